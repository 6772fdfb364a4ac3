// A self-made digital ID made in memory, read back from its PKCS #12 file as the program
// reads one, for tests that sign.
#pragma once

#include "pki/keys.hpp"
#include "pki/pkcs12.hpp"
#include "pki/x509.hpp"

#include <gtest/gtest.h>

#include <string>

namespace test {

inline pki::x509::SigningCredentials self_made_credentials(const std::string& name) {
    pki::x509::SelfIdRequest request;
    request.name = name;
    request.not_before = 1700000000;
    request.validity_days = 36500;
    auto id = pki::x509::make_self_signed_id(request, "pw");
    EXPECT_TRUE(id);
    auto contents = pki::pkcs12::read_pkcs12(*id, "pw");
    EXPECT_TRUE(contents);
    return {contents->certificate, contents->others, pki::keys::signer_of(std::move(contents->key))};
}

}  // namespace test
