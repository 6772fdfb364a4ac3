/*
 * Checks digests, HMAC, PBKDF2 and the PKCS#12 key derivation against fixed hex values and against
 * OpenSSL working on the same input. The fixed values pin known results, while the OpenSSL loops
 * sweep lengths around block and digest sizes, where padding and chaining change course. Those
 * loops pair kAll with a local table of EVP_MD pointers by index, so both must list the hashes in
 * the same order. A few checks compare the code only with itself, such as split input against
 * whole input.
 */
#include "pki/hash.hpp"
#include "pki/pkcs12.hpp"
#include "pki_test_util.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pkcs12.h>

namespace {

using namespace pki;
using pki::hash::HashAlg;
using pki_test::hex;
using pki_test::to_hex;

// The order matters: two tests below use an index into this array to pick the matching EVP_MD, so
// a new hash needs an entry at the same place in both mds tables.
const HashAlg kAll[] = {HashAlg::Sha1, HashAlg::Sha256, HashAlg::Sha384, HashAlg::Sha512};

TEST(Hash, KnownDigestsOverParts) {
    // The three parts join to "abc"; the empty one in the middle must leave the running digest
    // unchanged.
    const Bytes a = pki_test::bytes_of("a"), none, bc = pki_test::bytes_of("bc");
    const std::pair<HashAlg, std::string> cases[] = {
        {HashAlg::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {HashAlg::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {HashAlg::Sha384,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {HashAlg::Sha512,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce8"
         "0e2a9ac94fa54ca49f"},
    };
    for (const auto& [alg, want] : cases) {
        EXPECT_EQ(to_hex(hash::digest(alg, {a, none, bc})), want);
        EXPECT_EQ(hash::digest(alg, {}).size(), hash::digest_length(alg));
    }
    EXPECT_EQ(to_hex(hash::digest(HashAlg::Sha256, {})).substr(0, 8), "e3b0c442");
    // cases[1] is the SHA-256 row, so reordering the table would break this line.
    EXPECT_EQ(to_hex(hash::sha256(pki_test::bytes_of("abc"))), cases[1].second);
    EXPECT_EQ(hash::digest_length(HashAlg::Sha1), 20u);
    // SHA-384 works on 128-byte blocks like SHA-512, although its digest is only 48 bytes.
    EXPECT_EQ(hash::block_length(HashAlg::Sha384), 128u);
}

TEST(Hash, PartsAcrossBlockBoundaries) {
    Bytes data(400);
    // The factor 7 is odd, so the pattern repeats only after 256 bytes. Neighbouring blocks
    // differ, and a block that is skipped, repeated or swapped changes the digest.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // One byte either side of the 64 and 128 byte blocks. The two largest cuts take 129 + 129 =
    // 258 of the 400 bytes, so the third part still has 142, more than a full block of either
    // size.
    const size_t cuts[] = {1, 63, 64, 65, 127, 128, 129};
    for (HashAlg alg : kAll) {
        const Bytes whole = hash::digest(alg, {data});
        for (size_t first : cuts)
            for (size_t second : cuts) {
                const ByteView v(data);
                const Bytes parts =
                    hash::digest(alg, {v.first(first), v.subspan(first, second), v.subspan(first + second)});
                EXPECT_EQ(parts, whole) << first << "+" << second;
            }
    }
}

TEST(Hash, OidMapping) {
    // The OIDs are bare content bytes, without tag and length. Plain digest OIDs and the HMAC ones
    // map to the same HashAlg, and the SHA-224 entry of each family must give nullopt rather than
    // a neighbour.
    const std::pair<std::string, std::optional<HashAlg>> cases[] = {
        {"2b0e03021a", HashAlg::Sha1},
        {"608648016503040201", HashAlg::Sha256},
        {"608648016503040202", HashAlg::Sha384},
        {"608648016503040203", HashAlg::Sha512},
        {"608648016503040204", std::nullopt},  // SHA-224
        {"2a864886f70d0207", HashAlg::Sha1},
        {"2a864886f70d0209", HashAlg::Sha256},
        {"2a864886f70d020a", HashAlg::Sha384},
        {"2a864886f70d020b", HashAlg::Sha512},
        {"2a864886f70d0208", std::nullopt},  // hmacWithSHA224
        {"", std::nullopt},
    };
    for (const auto& [oid, want] : cases) EXPECT_EQ(hash::hash_from_oid(hex(oid)), want) << oid;
}

TEST(Hmac, PublishedVectors) {
    const Bytes key20(20, 0x0b), hi = pki_test::bytes_of("Hi There");
    // Used with keys of 80 and 131 bytes, which exceed the 64 and 128 byte blocks and so take the
    // path that hashes the key first; key20 is padded with zeros instead.
    const Bytes big = pki_test::bytes_of("Test Using Larger Than Block-Size Key - Hash Key First");
    EXPECT_EQ(to_hex(hash::hmac(HashAlg::Sha1, key20, hi)), "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(to_hex(hash::hmac(HashAlg::Sha1, Bytes(80, 0xaa), big)), "aa4ae5e15272d00e95705637ce8a3b55ed402112");
    EXPECT_EQ(to_hex(hash::hmac(HashAlg::Sha256, key20, hi)),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(to_hex(hash::hmac(HashAlg::Sha384, key20, hi)),
              "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6");
    EXPECT_EQ(to_hex(hash::hmac(HashAlg::Sha256, Bytes(131, 0xaa), big)),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    EXPECT_EQ(to_hex(hash::hmac(HashAlg::Sha512, Bytes(131, 0xaa), big)),
              "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63"
              "f0aec8b915a985d786598");
}

// Keys of exactly the block length are used unchanged, one byte more is hashed first:
// checked against the primitive library's own HMAC.
TEST(Hmac, KeysAroundTheBlockLength) {
    const Bytes message = pki_test::bytes_of("message");
    const EVP_MD* mds[] = {EVP_sha1(), EVP_sha256(), EVP_sha384(), EVP_sha512()};
    for (int i = 0; i < 4; ++i) {
        const size_t v = hash::block_length(kAll[i]);
        // For SHA-256 this gives 0, 63, 64 and 65 bytes; for SHA-512 0, 127, 128 and 129.
        for (size_t len : {size_t{0}, v - 1, v, v + 1}) {
            Bytes key(len);
            // Key bytes run from 1 to at most 129, so none is zero and a real key byte cannot be
            // mistaken for padding.
            for (size_t k = 0; k < len; ++k) key[k] = static_cast<std::uint8_t>(k + 1);
            // 64 bytes hold the longest digest here, SHA-512; out_len then trims the comparison to
            // the hash in use.
            unsigned char out[64];
            unsigned int out_len = 0;
            HMAC(mds[i], key.data(), static_cast<int>(key.size()), message.data(), message.size(), out, &out_len);
            EXPECT_EQ(to_hex(hash::hmac(kAll[i], key, message)), to_hex(ByteView(out, out_len))) << len;
        }
    }
}

TEST(Pbkdf2, PublishedVectors) {
    // Takes string_view so that the explicit lengths 9 and 5 below carry the embedded zero bytes
    // through; a plain literal would end at the first one.
    auto run = [](HashAlg alg, std::string_view p, std::string_view s, std::uint32_t c, size_t len) {
        return to_hex(hash::pbkdf2(alg, view(p), view(s), c, len));
    };
    EXPECT_EQ(run(HashAlg::Sha1, "password", "salt", 1, 20), "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6");
    EXPECT_EQ(run(HashAlg::Sha1, "password", "salt", 2, 20), "ea600e44311f192490414fa62d3027f05da0c066");
    EXPECT_EQ(run(HashAlg::Sha1, "password", "salt", 4096, 20), "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633");
    EXPECT_EQ(run(HashAlg::Sha1, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25),
              "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
    EXPECT_EQ(run(HashAlg::Sha1, std::string_view("pass\0word", 9), std::string_view("sa\0lt", 5), 4096, 16),
              "56fa6aa75548099dcc37d7f03425e0c3");
    EXPECT_EQ(run(HashAlg::Sha256, "passwd", "salt", 1, 64),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e3"
              "0bd509112041d3a19783");
    EXPECT_EQ(run(HashAlg::Sha256, "Password", "NaCl", 80000, 64),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1"
              "d078478f62b397f33c8d");
    // Iteration count 0 counts as 1; a length between multiples is a prefix of the next.
    EXPECT_EQ(run(HashAlg::Sha256, "p", "s", 0, 32), run(HashAlg::Sha256, "p", "s", 1, 32));
    // 50 bytes are one 48-byte SHA-384 block plus 2 bytes of the second, and 96 are two full
    // blocks. In hex, 50 bytes are 100 digits.
    EXPECT_EQ(run(HashAlg::Sha384, "p", "s", 3, 50), run(HashAlg::Sha384, "p", "s", 3, 96).substr(0, 100));
    EXPECT_EQ(run(HashAlg::Sha512, "p", "s", 3, 0), "");
}

// The PKCS#12 derivation against the primitive library's own implementation, over lengths
// that run the I-block update, empty inputs and several ids and hashes.
TEST(Pkcs12Kdf, AgreesWithIndependentImplementation) {
    const EVP_MD* mds[] = {EVP_sha1(), EVP_sha256(), EVP_sha384(), EVP_sha512()};
    // The last four bytes are one character outside the 16-bit range. Both sides receive the same
    // form.bmp, so this test checks the derivation and not the password encoding.
    const pkcs12::PasswordForm form = pkcs12::password_form("smeg\xF0\x9F\x98\x80");
    const Bytes salts[] = {hex(""), hex("0a58cf64530d823f"), Bytes(70, 0xff)};
    for (int h = 0; h < 4; ++h)
        for (const Bytes& salt : salts)
            for (std::uint8_t id : {1, 2, 3})
                for (int iterations : {1, 3})
                    for (size_t len : {size_t{8}, size_t{24}, size_t{100}, size_t{200}}) {
                        // Sized for the longest length in the loop. With SHA-1, 8 bytes fit in one
                        // 20-byte digest, while 24 need two and 200 need ten, each further one
                        // after an update of I.
                        unsigned char want[200];
                        // The OpenSSL function takes non-const pointers, hence the casts, and
                        // returns 1 on success. ASSERT stops here on failure because want would
                        // otherwise be compared without having been filled.
                        ASSERT_EQ(PKCS12_key_gen_uni(const_cast<unsigned char*>(form.bmp.data()),
                                                     static_cast<int>(form.bmp.size()),
                                                     const_cast<unsigned char*>(salt.data()),
                                                     static_cast<int>(salt.size()), id, iterations,
                                                     static_cast<int>(len), want, mds[h]),
                                  1);
                        const SecretBytes got =
                            pkcs12::derive_key(kAll[h], view(form.bmp), salt, id, iterations, len);
                        EXPECT_EQ(to_hex(view(got)), to_hex(ByteView(want, len)))
                            << h << " " << salt.size() << " " << int(id) << " " << iterations << " " << len;
                    }
    // Iterations 0 and 1 agree; with empty salt and password I is empty and the result is
    // the digest of D alone.
    EXPECT_EQ(pkcs12::derive_key(HashAlg::Sha256, {}, {}, 3, 0, 32), pkcs12::derive_key(HashAlg::Sha256, {}, {}, 3, 1, 32));
    const Bytes d(64, 3);
    EXPECT_EQ(to_hex(view(pkcs12::derive_key(HashAlg::Sha256, {}, {}, 3, 1, 32))), to_hex(hash::digest(HashAlg::Sha256, {d})));
}

}  // namespace
