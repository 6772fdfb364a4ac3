// The ciphers of digital-ID files, checked against openssl's command line (its legacy
// provider for RC2 and RC4) and on the refusals that show a wrong password.
#include "pki/hash.hpp"
#include "pki_test_util.hpp"

#include <gtest/gtest.h>

namespace {

using namespace pki;
using hash::CipherKind;
using pki_test::hex;
using pki_test::to_hex;

// Encrypts with openssl enc (its own padding) and returns the ciphertext.
Bytes openssl_encrypt(const std::string& cipher, const std::string& key, const std::string& iv, const Bytes& plain,
                      bool legacy) {
    // Plaintext and ciphertext go through files because they are arbitrary bytes; key and IV are
    // passed as hex.
    test::TempDir dir;
    test::write_file(dir / "in", std::string(plain.begin(), plain.end()));
    std::vector<std::string> args = {"enc", "-e", "-" + cipher, "-K", key, "-in", (dir / "in").string(), "-out",
                                     (dir / "out").string()};
    // RC4 is called with an empty IV, and the option is then left out altogether.
    if (!iv.empty()) args.insert(args.end(), {"-iv", iv});
    // Naming a provider stops openssl from loading the default one by itself, so both are named.
    if (legacy) args.insert(args.end(), {"-provider", "legacy", "-provider", "default"});
    pki_test::openssl(args);
    return pki_test::bytes_of(test::read_file(dir / "out"));
}

// Each kind is tried with the key length it needs, cut from one long hex string. Two digits make a
// byte, so 32 digits are a 16-byte key and 10 digits a 40-bit one.
TEST(Cipher, DecryptsWhatOpensslEncrypted) {
    struct Case {
        CipherKind kind;
        const char* openssl_name;
        std::string key, iv;
        bool legacy;
    };
    const std::string k32 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    const std::string iv16 = "f0e1d2c3b4a5968778695a4b3c2d1e0f", iv8 = "0123456789abcdef";
    const Case cases[] = {
        {CipherKind::Aes128Cbc, "aes-128-cbc", k32.substr(0, 32), iv16, false},
        {CipherKind::Aes192Cbc, "aes-192-cbc", k32.substr(0, 48), iv16, false},
        {CipherKind::Aes256Cbc, "aes-256-cbc", k32, iv16, false},
        {CipherKind::DesEde3Cbc, "des-ede3-cbc", k32.substr(0, 48), iv8, false},
        {CipherKind::DesEde2Cbc, "des-ede-cbc", k32.substr(0, 32), iv8, false},
        {CipherKind::Rc2Cbc128, "rc2-cbc", k32.substr(0, 32), iv8, true},
        {CipherKind::Rc2Cbc40, "rc2-40-cbc", k32.substr(0, 10), iv8, true},
        {CipherKind::Rc4Key128, "rc4", k32.substr(0, 32), "", true},
        {CipherKind::Rc4Key40, "rc4-40", k32.substr(0, 10), "", true},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(hash::cipher_available(c.kind)) << c.openssl_name;
        // Sizes 8 and 16 fill whole blocks of DES or RC2 and of AES, where padding adds a full
        // extra block; 1 and 45 end inside a block.
        for (std::size_t size : {std::size_t{1}, std::size_t{8}, std::size_t{16}, std::size_t{45}}) {
            Bytes plain(size);
            // The bytes differ from each other within these sizes, so swapped or repeated blocks
            // would show.
            for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
            const Bytes ct = openssl_encrypt(c.openssl_name, c.key, c.iv, plain, c.legacy);
            auto back = hash::decrypt(c.kind, hex(c.key), hex(c.iv), ct);
            ASSERT_TRUE(back) << c.openssl_name << " " << size;
            EXPECT_EQ(to_hex(view(*back)), to_hex(plain)) << c.openssl_name;
        }
    }
}

// Bytes that decrypt (no padding removed) to `last_block` under AES-256 with a zero key and IV.
Bytes aes_block_for(const Bytes& last_block) {
    const std::string zero32(64, '0'), zero16(32, '0');
    // Sixteen bytes of input come back as 32, because openssl appends a padding block of its own.
    // Dropping that block leaves the caller's bytes in last place, where decrypt has to take them
    // for padding.
    Bytes ct = openssl_encrypt("aes-256-cbc", zero32, zero16, last_block, false);
    ct.resize(16);  // the first block is exactly last_block XOR IV (zero) encrypted
    return ct;
}

// Padding of n bytes must consist of n bytes of value n, with n from 1 to the block size. A wrong
// password usually breaks this rule, so these refusals are how it is noticed.
TEST(Cipher, PaddingAndLengthRefusals) {
    const Bytes zero_key(32, 0), zero_iv(16, 0);
    // A whole block of padding leaves nothing of that block.
    auto full = hash::decrypt(CipherKind::Aes256Cbc, zero_key, zero_iv, aes_block_for(Bytes(16, 0x10)));
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->empty());
    // 0x11 claims 17 bytes of padding in a 16-byte block, and the 0x00 of the next case claims
    // none; both are refused.
    EXPECT_FALSE(hash::decrypt(CipherKind::Aes256Cbc, zero_key, zero_iv, aes_block_for(Bytes(16, 0x11))));
    EXPECT_FALSE(hash::decrypt(CipherKind::Aes256Cbc, zero_key, zero_iv, aes_block_for(Bytes(16, 0x00))));
    Bytes mixed(16, 0x41);
    // The last byte announces four padding bytes, but the one at index 14 is 3. Checking the final
    // byte alone would let this through.
    mixed[12] = 4, mixed[13] = 4, mixed[14] = 3, mixed[15] = 4;
    EXPECT_FALSE(hash::decrypt(CipherKind::Aes256Cbc, zero_key, zero_iv, aes_block_for(mixed)));
    mixed[14] = 4;
    auto four = hash::decrypt(CipherKind::Aes256Cbc, zero_key, zero_iv, aes_block_for(mixed));
    ASSERT_TRUE(four);
    // With index 14 put right, 16 - 4 = 12 bytes of text remain.
    EXPECT_EQ(four->size(), 12u);

    EXPECT_FALSE(hash::decrypt(CipherKind::Aes256Cbc, zero_key, zero_iv, Bytes(24, 1)));  // not whole blocks
    EXPECT_FALSE(hash::decrypt(CipherKind::Aes256Cbc, zero_key, zero_iv, Bytes{}));
    // The IV is one byte short of the AES block, while key and data fit.
    EXPECT_FALSE(hash::decrypt(CipherKind::Aes256Cbc, zero_key, Bytes(15, 0), Bytes(16, 1)));
    // From here the key lengths are wrong while IV and data fit: 16 bytes where three-key DES
    // needs 24, then the 40-bit and 128-bit RC2 lengths exchanged.
    EXPECT_FALSE(hash::decrypt(CipherKind::DesEde3Cbc, Bytes(16, 1), Bytes(8, 0), Bytes(8, 1)));
    EXPECT_FALSE(hash::decrypt(CipherKind::Rc2Cbc40, Bytes(16, 1), Bytes(8, 0), Bytes(8, 1)));
    EXPECT_FALSE(hash::decrypt(CipherKind::Rc2Cbc128, Bytes(5, 1), Bytes(8, 0), Bytes(8, 1)));
    // The key length is right here; the refusal comes from the IV, which a stream cipher does not
    // take.
    EXPECT_FALSE(hash::decrypt(CipherKind::Rc4Key128, Bytes(16, 1), Bytes(8, 0), Bytes(8, 1)));
}

// The 24-byte key is the 16-byte key followed by its first 8 bytes again. Encrypting with the long
// form and decrypting with the short one shows that the kind expands its key in this order.
TEST(Cipher, TwoKeyTripleDesIsThreeKeyWithK1Again) {
    const Bytes k12 = hex("0123456789abcdeffedcba9876543210"), k121 = hex("0123456789abcdeffedcba98765432100123456789abcdef");
    const Bytes iv = hex("0011223344556677");
    const Bytes ct = openssl_encrypt("des-ede3-cbc", to_hex(k121), to_hex(iv), pki_test::bytes_of("twelve bytes"), false);
    auto two = hash::decrypt(CipherKind::DesEde2Cbc, k12, iv, ct);
    ASSERT_TRUE(two);
    EXPECT_EQ(std::string(two->begin(), two->end()), "twelve bytes");
}

TEST(Cipher, Rc4IsItsOwnInverseAndTakesEmptyInput) {
    const Bytes key = hex("00112233445566778899aabbccddeeff");
    // No input is fine for a stream cipher, whereas the CBC case above refuses it because at least
    // one padding block must be there.
    auto empty = hash::decrypt(CipherKind::Rc4Key128, key, {}, Bytes{});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    const Bytes text = pki_test::bytes_of("stream cipher text");
    auto once = hash::decrypt(CipherKind::Rc4Key128, key, {}, text);
    ASSERT_TRUE(once);
    // Without this check, a decrypt that returned its input unchanged would pass the round trip
    // below.
    EXPECT_NE(to_hex(view(*once)), to_hex(text));
    // Each call starts the key stream afresh, so the second XOR with the same bytes cancels the
    // first.
    auto twice = hash::decrypt(CipherKind::Rc4Key128, key, {}, view(*once));
    ASSERT_TRUE(twice);
    EXPECT_EQ(to_hex(view(*twice)), to_hex(text));
}

}  // namespace
