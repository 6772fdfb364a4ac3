// Keys and self-signed certificates made once per test run by openssl's command line, the
// independent implementation our parser and verifier are checked against.
#pragma once

#include "pki/keys.hpp"
#include "pki_test_util.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>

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

inline pki::Bytes bn_param(EVP_PKEY* key, const char* name) {
    BIGNUM* b = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &b), 1) << name;
    pki::Bytes out(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, out.data());
    BN_clear_free(b);
    return out;
}

// The numbers of an openssl-made RSA key, read through the primitive library.
inline pki::keys::RsaNumbers numbers_of(const std::filesystem::path& pem, bool with_crt) {
    FILE* f = std::fopen(pem.c_str(), "r");
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    pki::keys::RsaNumbers n;
    n.n = bn_param(key, OSSL_PKEY_PARAM_RSA_N);
    n.e = bn_param(key, OSSL_PKEY_PARAM_RSA_E);
    auto secret = [&](const char* name) {
        const pki::Bytes b = bn_param(key, name);
        return pki::SecretBytes(b.begin(), b.end());
    };
    n.d = secret(OSSL_PKEY_PARAM_RSA_D);
    if (with_crt) {
        n.p = secret(OSSL_PKEY_PARAM_RSA_FACTOR1);
        n.q = secret(OSSL_PKEY_PARAM_RSA_FACTOR2);
        n.dp = secret(OSSL_PKEY_PARAM_RSA_EXPONENT1);
        n.dq = secret(OSSL_PKEY_PARAM_RSA_EXPONENT2);
        n.qinv = secret(OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
    }
    EVP_PKEY_free(key);
    return n;
}

}  // namespace pki_test

namespace pki_test {

// The openssl-made key as unencrypted PKCS#8 DER.
inline pki::Bytes pkcs8_of(const std::filesystem::path& pem) {
    test::TempDir dir;
    openssl({"pkcs8", "-topk8", "-nocrypt", "-in", pem.string(), "-outform", "DER", "-out", (dir / "k.der").string()});
    return bytes_of(test::read_file(dir / "k.der"));
}

}  // namespace pki_test
