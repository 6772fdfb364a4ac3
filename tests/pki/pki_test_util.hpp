// Helpers of the certificates-and-keys tests: hex, PEM, and openssl's command line.
#pragma once

#include "pki/common.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pki_test {

// Characters that are not hex digits are skipped, so spaces may separate bytes. A digit left
// without a partner at the end is dropped: "0a 1" gives the single byte 0a.
inline pki::Bytes hex(std::string_view text) {
    pki::Bytes out;
    // The pending high digit, or -1 when the next digit starts a new byte.
    int hi = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (hi < 0) hi = v;
        else {
            out.push_back(static_cast<std::uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

// Lowercase and without separators, so byte i starts at character 2i; tests cut substrings by that
// rule.
inline std::string to_hex(pki::ByteView bytes) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += d[b >> 4];
        out += d[b & 15];
    }
    return out;
}

inline pki::Bytes bytes_of(const std::string& s) { return pki::Bytes(s.begin(), s.end()); }

// Runs openssl with the arguments; fails the test when it exits non-zero.
inline std::string openssl(std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    auto r = test::run(args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return r.out;
}

// Returns the exit code without checking it, for calls that are meant to fail.
inline int openssl_status(std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    return test::run(args).exit_code;
}

// DER of each certificate in a PEM text, in order (base64 decoded here).
inline std::vector<pki::Bytes> pem_certificates(const std::string& pem) {
    static const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    std::vector<pki::Bytes> out;
    for (size_t a = pem.find(begin); a != std::string::npos; a = pem.find(begin, a + 1)) {
        const size_t b = pem.find(end, a);
        // A block without its end marker is left out, and the search stops there.
        if (b == std::string::npos) break;
        pki::Bytes der;
        unsigned acc = 0;
        int bits = 0;
        for (char c : pem.substr(a + begin.size(), b - a - begin.size())) {
            int v;
            if (c >= 'A' && c <= 'Z') v = c - 'A';
            else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
            else if (c >= '0' && c <= '9') v = c - '0' + 52;
            else if (c == '+') v = 62;
            else if (c == '/') v = 63;
            else continue;
            acc = (acc << 6) | static_cast<unsigned>(v);
            bits += 6;
            // Emits a byte as soon as eight bits are waiting: for "TWFu" the first two characters
            // give 12 bits, so 4d goes out and four bits stay. Bits left over at the end are
            // dropped, and acc may overflow because only its low bits are still needed.
            if (bits >= 8) {
                bits -= 8;
                der.push_back(static_cast<std::uint8_t>(acc >> bits));
            }
        }
        out.push_back(std::move(der));
    }
    return out;
}

}  // namespace pki_test
