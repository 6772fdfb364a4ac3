// Keys and self-signed certificates made once per test run by openssl's command line, the
// independent implementation our parser and verifier are checked against.
#pragma once

#include "pki_test_util.hpp"

#include <map>

namespace pki_test {

struct OpensslKey {
    std::filesystem::path key;   // PEM private key
    std::filesystem::path cert;  // PEM certificate
    pki::Bytes der;              // DER certificate
};

// Names: "rsa2048", "rsa3072", "rsapss" (an RSA-PSS key, PSS-signed certificate),
// "rsa-pss-signed" (an RSA key whose certificate is PSS-signed), "p256", "p384".
inline const OpensslKey& openssl_key(const std::string& name) {
    static test::TempDir dir;
    static std::map<std::string, OpensslKey> made;
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    OpensslKey k{dir / (name + ".key"), dir / (name + ".pem"), {}};
    std::vector<std::string> gen = {"genpkey", "-out", k.key.string()};
    std::vector<std::string> sigopts;
    if (name == "rsa2048" || name == "rsa-pss-signed") gen.insert(gen.end(), {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
    else if (name == "rsa3072") gen.insert(gen.end(), {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:3072"});
    else if (name == "rsapss") gen.insert(gen.end(), {"-algorithm", "RSA-PSS", "-pkeyopt", "rsa_keygen_bits:2048"});
    else if (name == "p256") gen.insert(gen.end(), {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
    else if (name == "p384") gen.insert(gen.end(), {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384"});
    openssl(gen);
    std::vector<std::string> req = {"req", "-x509", "-new", "-key", k.key.string(), "-subj",
                                    "/C=DE/O=Sample Org/CN=Test Signer " + name, "-days", "30", "-sha384",
                                    "-out", k.cert.string()};
    if (name == "rsa-pss-signed" || name == "rsapss")
        req.insert(req.end(), {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:48"});
    openssl(req);
    auto certs = pem_certificates(test::read_file(k.cert));
    EXPECT_EQ(certs.size(), 1u);
    if (!certs.empty()) k.der = certs[0];
    return made.emplace(name, std::move(k)).first->second;
}

}  // namespace pki_test
