// Costs of the certificate work the program does interactively: making a self-made ID
// (dominated by the RSA key generation), writing the PKCS#12 file around a key, reading
// and summarising a certificate, and checking a signature.
#include "pki/pkcs12.hpp"
#include "pki/x509.hpp"

#include <benchmark/benchmark.h>

namespace {

// Name, start time and validity are constants instead of coming from the clock, so runs can be
// compared with each other.
pki::x509::SelfIdRequest request() {
    pki::x509::SelfIdRequest r;
    r.name = "Bench Signer";
    r.email = "bench@example.org";
    r.not_before = 1767225600;
    r.validity_days = 365;
    return r;
}

// A small certificate signed with a fresh key, made once for the reading benchmarks.
struct Fixture {
    std::unique_ptr<pki::keys::RsaKey> key;
    pki::Bytes certificate;
    Fixture() {
        key = std::move(*pki::keys::RsaKey::generate());
        auto numbers = *key->numbers();
        // The key information is a sequence of two parts: the algorithm with null parameters, then
        // the public key wrapped in a bit string.
        const pki::Bytes spki = pki::asn1::encode_sequence(
            {pki::asn1::encode_sequence({pki::asn1::encode_tlv(0x06, pki::keys::oid::rsa_encryption), pki::asn1::encode_null()}),
             pki::asn1::encode_bit_string(pki::keys::encode_rsa_public_key(numbers.n, numbers.e))});
        // Used twice below, inside the signed part and again beside the signature; X.509 requires
        // the two to be identical.
        const pki::Bytes alg = pki::asn1::encode_sequence(
            {pki::asn1::encode_tlv(0x06, std::array<std::uint8_t, 9>{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}),
             pki::asn1::encode_null()});
        const pki::Bytes name = pki::asn1::encode_sequence(
            {pki::x509::encode_name_attribute(std::array<std::uint8_t, 3>{0x55, 0x04, 0x03},
                                              pki::asn1::encode_tlv(0x0C, pki::view("Bench Signer")))});
        // The same name stands as issuer and subject, which makes the certificate self-issued. The
        // version field is left out, which X.509 reads as version 1.
        const pki::Bytes tbs = pki::asn1::encode_sequence(
            {pki::asn1::encode_integer(std::array<std::uint8_t, 1>{1}), alg, name,
             pki::asn1::encode_sequence({pki::asn1::encode_time(0), pki::asn1::encode_time(86400)}), name, spki});
        // The signature covers the hash of exactly these encoded bytes, so tbs must go into the
        // certificate unchanged or BM_verify_rsa would be checking different data.
        const auto sig = *key->sign(pki::hash::sha256(tbs));
        certificate = pki::asn1::encode_sequence({tbs, alg, pki::asn1::encode_bit_string(sig)});
    }
};

// The static is built on the first call and shared afterwards, so one RSA key serves the
// benchmarks that read the certificate.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_make_self_signed_id(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pki::x509::make_self_signed_id(request(), "password"));
}
BENCHMARK(BM_make_self_signed_id)->Unit(benchmark::kMillisecond);

void BM_write_pkcs12(benchmark::State& state) {
    // A constant block of 1200 bytes takes the place of key material, so no key is generated for
    // this argument.
    const pki::Bytes key(1200, 0x42);
    for (auto _ : state)
        benchmark::DoNotOptimize(pki::pkcs12::write_pkcs12(fixture().certificate, key, "Bench Signer", "password"));
}
BENCHMARK(BM_write_pkcs12)->Unit(benchmark::kMillisecond);

void BM_parse_and_summarize(benchmark::State& state) {
    for (auto _ : state) {
        auto cert = pki::x509::parse_certificate(fixture().certificate);
        benchmark::DoNotOptimize(pki::x509::summarize_certificate(*cert));
    }
}
BENCHMARK(BM_parse_and_summarize)->Unit(benchmark::kMicrosecond);

void BM_verify_rsa(benchmark::State& state) {
    // Parsing, key extraction and hashing happen before the loop, which leaves the signature check
    // alone in the timing.
    auto cert = *pki::x509::parse_certificate(fixture().certificate);
    auto key = *pki::keys::public_key_of(cert);
    const pki::Bytes digest = pki::hash::digest(pki::hash::HashAlg::Sha256, {cert.tbs});
    const pki::x509::SignatureAlgorithm alg{pki::x509::SignatureScheme::Pkcs1v15, pki::hash::HashAlg::Sha256, 0};
    for (auto _ : state) benchmark::DoNotOptimize(pki::x509::verify_signature(key, alg, digest, cert.signature));
}
BENCHMARK(BM_verify_rsa)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
