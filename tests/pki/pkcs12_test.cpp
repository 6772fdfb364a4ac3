/*
 * Checks the PKCS#12 writer from the inside out: first the two password encodings, then one PBES2
 * encryption, then whole files. Expected bytes are fixed hex, while the ciphertext and the MAC are
 * checked by deriving the keys again with OpenSSL's own functions. The whole-file tests share one
 * cached certificate and key, and a small DER walker takes each written file apart down to the
 * key's attributes. The last test hands a file to the openssl command line and to the project's
 * reader, so writer and reader cannot merely agree with each other on a wrong format.
 */
#include "openssl_keys.hpp"
#include "pki/pkcs12.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pkcs12.h>

namespace {

using namespace pki;
using asn1::DerCursor;
using asn1::DerElement;
using pki_test::hex;
using pki_test::openssl;
using pki_test::to_hex;

// Scoped switch for the process-wide random source: with draws = 1 one draw succeeds and the next
// fails. The destructor restores -1 even when an ASSERT leaves the test early, so later tests get
// random bytes again.
struct RandomFailure {
    explicit RandomFailure(int draws) { fail_system_random_after(draws); }
    ~RandomFailure() { fail_system_random_after(-1); }
};

TEST(PasswordForm, BothForms) {
    const auto abc = pkcs12::password_form("abc");
    // The BMP form is big-endian UTF-16 plus a two-byte zero terminator, which the PKCS#12 key
    // derivation counts as part of the password. The UTF-8 form has no terminator.
    EXPECT_EQ(to_hex(view(abc.bmp)), "0061006200630000");
    EXPECT_EQ(to_hex(view(abc.utf8)), "616263");
    const auto empty = pkcs12::password_form("");
    // An empty password still has its terminator in the BMP form, so that form is two bytes and
    // not zero.
    EXPECT_EQ(to_hex(view(empty.bmp)), "0000");
    EXPECT_TRUE(empty.utf8.empty());
    // U+1F600 lies outside the BMP and becomes the surrogate pair d83d de00; U+00E9 stays one
    // unit, 00e9.
    const auto emoji = pkcs12::password_form("\xF0\x9F\x98\x80\xC3\xA9");
    EXPECT_EQ(to_hex(view(emoji.bmp)), "d83dde0000e90000");
    EXPECT_EQ(to_hex(view(emoji.utf8)), "f09f9880c3a9");
    // The bare conversion adds no terminator, unlike password_form.
    EXPECT_EQ(to_hex(pkcs12::utf16be_bytes("A\xF0\x9F\x98\x80")), "0041d83dde00");
}

// Decrypts with the primitive library's own PBKDF2, taking salt and IV from the identifier.
Bytes decrypt(const Bytes& algorithm, const Bytes& ciphertext, const std::string& password) {
    // The offsets rely on the fixed 97-byte identifier: 32 bytes of headers, the salt at 32 to 47,
    // 33 bytes of further parameters, then the IV as the last 16 bytes. The caller must check that
    // size first.
    const Bytes salt(algorithm.begin() + 32, algorithm.begin() + 48), iv(algorithm.end() - 16, algorithm.end());
    unsigned char key[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                      10000, EVP_sha256(), 32, key);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // EVP_DecryptUpdate may need up to one block more room than its input, hence the extra 16
    // bytes.
    Bytes out(ciphertext.size() + 16);
    int len = 0, last = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv.data());
    EVP_CIPHER_CTX_set_padding(ctx, 0);  // the padding is checked by hand below
    EVP_DecryptUpdate(ctx, out.data(), &len, ciphertext.data(), static_cast<int>(ciphertext.size()));
    // With padding off, the final call adds no bytes for whole blocks, so the output keeps the
    // filler and is as long as the ciphertext.
    EVP_DecryptFinal_ex(ctx, out.data() + len, &last);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(len + last));
    return out;
}

TEST(Pbes2, LayoutPaddingAndDecryption) {
    const std::string password = "pa\xC3\x9F" "word";
    // The sizes lie on both sides of a block boundary: 0, 5 and 15 bytes pad to 16, 16 pads to 32
    // and 33 pads to 48.
    for (size_t size : {size_t{0}, size_t{5}, size_t{15}, size_t{16}, size_t{33}}) {
        Bytes plain(size);
        for (size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 13);
        auto enc = pkcs12::encrypt_pbes2(view(password), plain);
        ASSERT_TRUE(enc);
        ASSERT_EQ(enc->algorithm.size(), 97u);
        const std::string a = to_hex(enc->algorithm);
        // Hex positions are twice the byte offsets. These 32 bytes open the PBES2 and PBKDF2
        // sequences and end with 04 10, the header of the 16-byte salt.
        EXPECT_EQ(a.substr(0, 64), "305f06092a864886f70d01050d3052303106092a864886f70d01050c30240410");
        // Starts at byte 48, right after the salt: 02022710 is the iteration count 10000, followed
        // by HMAC-SHA256 and AES-256-CBC, and 04 10 announces the IV.
        EXPECT_EQ(a.substr(96, 66), "02022710300c06082a864886f70d02090500301d060960864801650304012a0410");
        // A whole block is added when the size is already a multiple of 16, so the padding is
        // never empty.
        const size_t padded = (size / 16 + 1) * 16;
        ASSERT_EQ(enc->ciphertext.size(), padded);
        const Bytes back = decrypt(enc->algorithm, enc->ciphertext, password);
        ASSERT_EQ(back.size(), padded);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back.begin()));
        // Every filler byte holds the filler's length: 5 bytes of data are followed by eleven
        // bytes of value 11.
        for (size_t i = size; i < padded; ++i) EXPECT_EQ(back[i], padded - size);
    }
    // Two encryptions differ in the salt, the IV and the ciphertext only.
    auto x = pkcs12::encrypt_pbes2(view(password), hex("00112233"));
    auto y = pkcs12::encrypt_pbes2(view(password), hex("00112233"));
    ASSERT_TRUE(x && y);
    size_t differing_outside = 0;
    // Counts differences outside the salt (32 to 47) and the IV (81 to 96); headers and parameters
    // must be equal in both.
    for (size_t i = 0; i < 97; ++i)
        if (x->algorithm[i] != y->algorithm[i] && !(i >= 32 && i < 48) && i < 81) ++differing_outside;
    EXPECT_EQ(differing_outside, 0u);
    EXPECT_NE(Bytes(x->algorithm.begin() + 32, x->algorithm.begin() + 48), Bytes(y->algorithm.begin() + 32, y->algorithm.begin() + 48));
    EXPECT_NE(Bytes(x->algorithm.end() - 16, x->algorithm.end()), Bytes(y->algorithm.end() - 16, y->algorithm.end()));
    EXPECT_NE(x->ciphertext, y->ciphertext);
}

TEST(Pbes2, RandomFailure) {
    // One encryption draws twice, for the salt and for the IV, so 0 and 1 make each of the two
    // draws fail in turn.
    for (int draws : {0, 1}) {
        RandomFailure failing(draws);
        auto enc = pkcs12::encrypt_pbes2(view("pw"), hex("00"));
        ASSERT_FALSE(enc);
        EXPECT_EQ(enc.error(), PkiError::random_unavailable());
        EXPECT_EQ(error_text(enc.error()), "The system random number generator is not available.");
    }
}

// ---- The file -------------------------------------------------------------------------------

struct Inputs {
    Bytes cert, key;  // DER certificate and PKCS#8 key of the openssl-made RSA key
};

// Built once on first use and then shared, so openssl is not run again for each test. The key is
// stored as unencrypted PKCS#8 DER, the form the writer takes and the form compared at the end.
const Inputs& inputs() {
    static Inputs in = [] {
        const auto& k = pki_test::openssl_key("rsa2048");
        test::TempDir dir;
        openssl({"pkcs8", "-topk8", "-nocrypt", "-in", k.key.string(), "-outform", "DER", "-out", (dir / "key.der").string()});
        const std::string key = test::read_file(dir / "key.der");
        return Inputs{k.der, Bytes(key.begin(), key.end())};
    }();
    return in;
}

// Records a failure but still returns an element, an empty one, so a decoding chain can go on to
// its next check.
DerElement read(ByteView bytes) {
    auto e = asn1::read_element(bytes);
    EXPECT_TRUE(e);
    return e.value_or(DerElement{});
}

// Stops at the first element that cannot be read and returns those before it. Damage therefore
// shows up as a wrong count, or as an exception from at() in decode.
std::vector<DerElement> children(const DerElement& e) {
    std::vector<DerElement> out;
    DerCursor c{e.content};
    while (!c.empty()) {
        auto x = asn1::read_any(c);
        if (!x) break;
        out.push_back(*x);
    }
    return out;
}

struct Decoded {
    std::vector<DerElement> pfx, safe, mac_data;
    Bytes authenticated_safe;
    DerElement key_bag_attributes;
};

// Follows the nesting PFX, ContentInfo, OCTET STRING, AuthenticatedSafe. The second ContentInfo is
// the unencrypted one, so its first bag can be reached without a password; the bag's third child
// is the attribute set.
Decoded decode(const Bytes& file) {
    Decoded d;
    d.pfx = children(read(file));
    const auto auth_info = children(d.pfx.at(1));
    const DerElement octets = read(children(auth_info.at(1)).at(0).encoding);
    // The MAC covers the content of the OCTET STRING without its tag and length, so exactly these
    // bytes are kept for recomputing it.
    d.authenticated_safe = to_bytes(octets.content);
    d.safe = children(read(octets.content));
    d.mac_data = children(d.pfx.at(2));
    const auto second = children(d.safe.at(1));
    const DerElement key_contents = read(children(second.at(1)).at(0).content);
    const auto bag = children(children(read(key_contents.encoding)).at(0));
    d.key_bag_attributes = bag.at(2);
    return d;
}

TEST(Pkcs12Writer, StructureAndMac) {
    auto file = pkcs12::write_pkcs12(inputs().cert, inputs().key, "Test Signer", "hunter2");
    ASSERT_TRUE(file);
    const Decoded d = decode(*file);
    ASSERT_EQ(d.pfx.size(), 3u);
    EXPECT_EQ(to_hex(d.pfx[0].encoding), "020103");
    ASSERT_EQ(d.safe.size(), 2u);
    EXPECT_EQ(to_hex(children(d.safe[0])[0].content), "2a864886f70d010706");  // encryptedData first
    EXPECT_EQ(to_hex(children(d.safe[1])[0].content), "2a864886f70d010701");  // then data
    const auto encrypted_data = children(read(children(d.safe[0])[1].content));
    EXPECT_EQ(to_hex(encrypted_data[0].encoding), "020100");
    const auto eci = children(encrypted_data[1]);
    EXPECT_EQ(eci[1].encoding.size(), 97u);
    // Tag 0x80 is an implicit, primitive [0]: the ciphertext sits directly in it, with no OCTET
    // STRING header inside.
    EXPECT_EQ(eci[2].tag, 0x80);

    ASSERT_EQ(d.mac_data.size(), 3u);
    const auto digest_info = children(d.mac_data[0]);
    EXPECT_EQ(to_hex(digest_info[0].encoding), "300d06096086480165030402010500");
    EXPECT_EQ(digest_info[1].content.size(), 32u);
    EXPECT_EQ(d.mac_data[1].content.size(), 16u);
    EXPECT_EQ(to_hex(d.mac_data[2].encoding), "02022710");

    // The MAC recomputed with the primitive library's own PKCS#12 derivation and HMAC.
    const auto form = pkcs12::password_form("hunter2");
    unsigned char key[32];
    // The _uni variant takes the password already in BMP form, terminator included. The 3 selects
    // the derivation of a MAC key, as opposed to a cipher key or an IV.
    ASSERT_EQ(PKCS12_key_gen_uni(const_cast<unsigned char*>(form.bmp.data()), static_cast<int>(form.bmp.size()),
                                 const_cast<unsigned char*>(d.mac_data[1].content.data()), 16, 3, 10000, 32, key,
                                 EVP_sha256()),
              1);
    unsigned char mac[32];
    unsigned int mac_len = 0;
    HMAC(EVP_sha256(), key, 32, d.authenticated_safe.data(), d.authenticated_safe.size(), mac, &mac_len);
    EXPECT_EQ(to_hex(ByteView(mac, mac_len)), to_hex(digest_info[1].content));
    Bytes changed = d.authenticated_safe;
    // A single flipped bit must change the MAC, which shows that the match above depends on the
    // content.
    changed[changed.size() / 2] ^= 1;
    HMAC(EVP_sha256(), key, 32, changed.data(), changed.size(), mac, &mac_len);
    EXPECT_NE(to_hex(ByteView(mac, mac_len)), to_hex(digest_info[1].content));

    // Same inputs, same length; the random parts differ.
    auto again = pkcs12::write_pkcs12(inputs().cert, inputs().key, "Test Signer", "hunter2");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), file->size());
    EXPECT_NE(*again, *file);
}

TEST(Pkcs12Writer, AttributeOrderFollowsTheNameLength) {
    const std::string friendly = "2a864886f70d010914", local = "2a864886f70d010915";
    // DER sorts a SET OF by encoded bytes, so the length byte decides first. The friendly name
    // attribute takes 17 + 2n bytes for n UTF-16 units, the local one 37. At n = 10 both are 37
    // and the identifier ending in 14 sorts before 15; at n = 11 the name takes 39 and goes last.
    // The emoji counts as two units, so eight more digits make 10.
    const std::pair<std::string, std::string> cases[] = {
        {"", friendly}, {"0123456789", friendly}, {"0123456789A", local}, {"\xF0\x9F\x98\x80" "12345678", friendly},
        {"\xF0\x9F\x98\x80" "123456789", local}};
    for (const auto& [name, first] : cases) {
        auto file = pkcs12::write_pkcs12(inputs().cert, inputs().key, name, "pw");
        ASSERT_TRUE(file);
        const auto attributes = children(decode(*file).key_bag_attributes);
        ASSERT_EQ(attributes.size(), 2u);
        EXPECT_EQ(to_hex(children(attributes[0])[0].content), first) << name;
        for (const auto& a : attributes)
            if (to_hex(children(a)[0].content) == local) {
                EXPECT_EQ(a.encoding.size(), 37u);
            } else if (name.empty()) {
                // An empty name is still written, as a BMPString of length zero with no
                // terminator.
                EXPECT_EQ(to_hex(children(a)[1].content), "1e00");
            } else if (name[0] == '\xF0') {
                // Skips the four hex digits of tag and length, then compares four UTF-16 units:
                // the surrogate pair, "1" and "2".
                EXPECT_EQ(to_hex(children(a)[1].content).substr(4, 16), "d83dde0000310032");
            }
    }
}

TEST(Pkcs12Writer, RefusesEmptyPasswordAndFailedRandom) {
    auto empty = pkcs12::write_pkcs12(inputs().cert, inputs().key, "Name", "");
    ASSERT_FALSE(empty);
    EXPECT_EQ(error_text(empty.error()), "A digital ID needs a password that is not empty.");
    // Each encryption uses two draws, so the second one starts after 2 and the MAC salt is drawn
    // after 4.
    for (int draws : {0, 2, 4}) {  // the first encryption, the second, the MAC salt
        RandomFailure failing(draws);
        auto file = pkcs12::write_pkcs12(inputs().cert, inputs().key, "Name", "pw");
        ASSERT_FALSE(file) << draws;
        EXPECT_EQ(file.error(), PkiError::random_unavailable());
    }
}

// openssl and our own reader open the file with its password (and not with another), find
// the same certificate and key, and openssl reads the friendly name (openssl 3.0 shows only ASCII names
// faithfully; the BMPString of others is checked above).
TEST(Pkcs12Writer, OpensInOpenssl) {
    const std::string name = "Test Signer (self-made)";
    // The accented letter makes the two password forms differ in more than zero bytes: the MAC
    // uses the BMP form and the encryption the UTF-8 form, so mixing them up would stop the file
    // from opening.
    auto file = pkcs12::write_pkcs12(inputs().cert, inputs().key, name, "s3cr\xC3\xA9t");
    ASSERT_TRUE(file);
    test::TempDir dir;
    const auto p12 = (dir / "id.p12").string();
    test::write_file(p12, std::string(file->begin(), file->end()));
    openssl({"pkcs12", "-info", "-noout", "-in", p12, "-passin", "pass:s3cr\xC3\xA9t"});
    // Uses openssl_status because a refusal is expected here; the openssl helper would record the
    // non-zero exit as a failure.
    EXPECT_NE(pki_test::openssl_status({"pkcs12", "-info", "-noout", "-in", p12, "-passin", "pass:s3cret"}), 0);
    const std::string certs = openssl({"pkcs12", "-in", p12, "-passin", "pass:s3cr\xC3\xA9t", "-nokeys"});
    EXPECT_NE(certs.find("friendlyName: " + name), std::string::npos) << certs;
    const auto found = pki_test::pem_certificates(certs);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], inputs().cert);
    openssl({"pkcs12", "-in", p12, "-passin", "pass:s3cr\xC3\xA9t", "-nocerts", "-noenc", "-out", (dir / "key.pem").string()});
    // Brings the extracted key back to the same PKCS#8 DER form as the input, so the two can be
    // compared byte for byte.
    openssl({"pkcs8", "-topk8", "-nocrypt", "-in", (dir / "key.pem").string(), "-outform", "DER", "-out",
             (dir / "key.der").string()});
    EXPECT_EQ(test::read_file(dir / "key.der"), std::string(inputs().key.begin(), inputs().key.end()));

    auto ours = pkcs12::read_pkcs12(*file, "s3cr\xC3\xA9t");
    ASSERT_TRUE(ours) << error_text(ours.error());
    EXPECT_EQ(ours->certificate, inputs().cert);
    EXPECT_TRUE(ours->others.empty());
    const auto& rsa = std::get<std::unique_ptr<keys::RsaKey>>(ours->key);
    auto numbers = rsa->numbers();
    ASSERT_TRUE(numbers);
    const auto want = pki_test::numbers_of(pki_test::openssl_key("rsa2048").key, true);
    EXPECT_EQ(numbers->n, want.n);
    // The order of the primes matters too: qinv is the inverse of q modulo p, so swapped primes
    // would not match.
    EXPECT_TRUE(numbers->d == want.d && numbers->p == want.p && numbers->q == want.q && numbers->qinv == want.qinv);
    auto wrong = pkcs12::read_pkcs12(*file, "s3cret");
    ASSERT_FALSE(wrong);
    // The reader must name the password as the cause and not report a damaged file.
    EXPECT_EQ(wrong.error().kind, PkiErrorKind::WrongPassword);
}

}  // namespace
