/*
 * Builds a password-protected PKCS#12 file from a DER certificate and a private key, together with
 * the key derivation and encryption it needs. The password is first turned into two byte forms:
 * the UTF-8 form feeds PBES2, which encrypts the certificate and the key separately, and the
 * UTF-16 form feeds the older derivation that yields the MAC key. The structure is assembled from
 * the inside out, because each DER wrapper needs the finished bytes of its contents and the MAC
 * needs the finished pair of encrypted parts. Random or encryption errors end the writing before
 * any file bytes are returned.
 */
#include "pki/pkcs12.hpp"

#include "pki/asn1.hpp"
#include "pki/x509.hpp"
#include "platform/util/crypto.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

using platform::util::crypto;

namespace pki::pkcs12 {

namespace {

using asn1::encode_tlv;

constexpr std::uint8_t kPbes2[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0D};
constexpr std::uint8_t kPbkdf2[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0C};
constexpr std::uint8_t kHmacSha256[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x09};
constexpr std::uint8_t kAes256Cbc[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2A};
constexpr std::uint8_t kData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
constexpr std::uint8_t kEncryptedData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x06};
constexpr std::uint8_t kCertBag[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x03};
constexpr std::uint8_t kShroudedKeyBag[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x02};
constexpr std::uint8_t kX509Certificate[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x16, 0x01};
constexpr std::uint8_t kLocalKeyId[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x15};
constexpr std::uint8_t kFriendlyName[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x14};
constexpr std::uint8_t kSha256[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};

Bytes oid(ByteView contents) { return encode_tlv(0x06, contents); }
// The four bytes keep their leading zeros (10000 gives 00 00 27 10), so the minimal form DER
// demands rests on encode_integer.
Bytes small_integer(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return asn1::encode_integer(b);
}

// The utf16 units of a UTF-8 text, each as two bytes, high byte first.
template <class Out>
void append_utf16be(Out& out, std::string_view text) {
    for (char32_t c : x509::decode_utf8_lossy(view(text))) {
        auto unit = [&out](char32_t u) {
            out.push_back(static_cast<std::uint8_t>(u >> 8));
            out.push_back(static_cast<std::uint8_t>(u));
        };
        // Characters above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600 after the
        // subtraction, its upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
}

// AES-256-CBC with the padding of RFC 8018 B.2.5 (the primitive's block padding is the same).
Bytes aes256_cbc_encrypt(ByteView key, ByteView iv, ByteView plaintext) {
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(crypto().EVP_CIPHER_CTX_new(),
                                                                   crypto().EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes, a whole block when the plaintext already fills its last one (32
    // bytes become 48), so 16 spare bytes suffice. The resize below cuts to what was really
    // written.
    Bytes out(plaintext.size() + 16);
    int len = 0, last = 0;
    if (!ctx ||
        crypto().EVP_EncryptInit_ex(ctx.get(), crypto().EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
        crypto().EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) !=
            1 ||
        crypto().EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &last) != 1)
        std::abort();  // only memory exhaustion fails here
    out.resize(static_cast<std::size_t>(len + last));
    return out;
}

}  // namespace

PasswordForm password_form(std::string_view password) {
    PasswordForm form;
    // Room for a surrogate pair per input byte plus the terminator, so that growing does not leave
    // copies of the password in abandoned buffers.
    form.bmp.reserve(password.size() * 4 + 2);
    append_utf16be(form.bmp, password);
    // The two zero bytes are part of the password in the PKCS#12 derivation; without them other
    // readers would compute a different MAC key.
    form.bmp.push_back(0);
    form.bmp.push_back(0);
    form.utf8.assign(password.begin(), password.end());
    return form;
}

Bytes utf16be_bytes(std::string_view text) {
    Bytes out;
    append_utf16be(out, text);
    return out;
}

// Hashes a block of id bytes followed by the stretched salt and password, repeats the hash, and
// collects output until there is enough. The id keeps keys for different uses apart even when
// password and salt are equal.
SecretBytes derive_key(hash::HashAlg alg, ByteView password, ByteView salt, std::uint8_t id,
                       std::uint32_t iterations, std::size_t length) {
    const std::size_t u = hash::digest_length(alg), v = hash::block_length(alg);
    const Bytes d(v, id);
    auto stretch = [v](ByteView in) {
        SecretBytes out;
        if (in.empty()) return out;
        // Repeats the input up to the next multiple of the hash's block length: with v = 64, a
        // 16-byte salt is written four times and a 70-byte input fills 128 bytes. An empty input
        // stays empty.
        const std::size_t n = v * ((in.size() + v - 1) / v);
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.push_back(in[i % in.size()]);
        return out;
    };
    SecretBytes i = stretch(salt);
    SecretBytes p = stretch(password);
    i.insert(i.end(), p.begin(), p.end());
    SecretBytes out;
    out.reserve(length + u);
    SecretBytes a;
    while (out.size() < length) {
        Bytes first = hash::digest(alg, {d, view(i)});
        a.assign(first.begin(), first.end());
        wipe(first.data(), first.size());
        // Starts at 1 because the hash above counts as the first iteration; 0 and 1 iterations
        // therefore give the same result.
        for (std::uint32_t r = 1; r < iterations; ++r) {
            Bytes next = hash::digest(alg, {view(a)});
            std::copy(next.begin(), next.end(), a.begin());
            wipe(next.data(), next.size());
        }
        out.insert(out.end(), a.begin(), a.end());
        // The update below only prepares another round. A 32-byte key from SHA-256 is complete
        // after one, while 48 bytes would take two, with the surplus cut off at the end.
        if (out.size() >= length) break;
        SecretBytes b = stretch(view(a));
        b.resize(v);
        for (std::size_t block = 0; block < i.size(); block += v) {
            // Adds b + 1 to each v-byte block as one big-endian number; the initial carry supplies
            // the 1. A last byte of 0xFF plus 0x00 plus 1 stores 0x00 and carries 1 leftwards. The
            // carry out of the first byte is dropped, so the block keeps its size.
            unsigned carry = 1;
            for (std::size_t k = v; k-- > 0;) {
                const unsigned sum = i[block + k] + b[k] + carry;
                i[block + k] = static_cast<std::uint8_t>(sum);
                carry = sum >> 8;
            }
        }
    }
    out.resize(length);
    return out;
}

PkiResult<Pbes2Encryption> encrypt_pbes2(ByteView password, ByteView plaintext) {
    std::array<std::uint8_t, 16> salt{}, iv{};
    if (!system_random(salt) || !system_random(iv)) return std::unexpected(PkiError::random_unavailable());
    const SecretBytes key = hash::pbkdf2(hash::HashAlg::Sha256, password, salt, kIterations, 32);

    // The PRF has to be written out, since a PBKDF2 parameter block without one means HMAC-SHA-1
    // and a reader would derive another key.
    const Bytes prf = asn1::encode_sequence({oid(kHmacSha256), asn1::encode_null()});
    const Bytes kdf_params = asn1::encode_sequence({encode_tlv(0x04, salt), small_integer(kIterations), prf});
    const Bytes kdf = asn1::encode_sequence({oid(kPbkdf2), kdf_params});
    const Bytes scheme = asn1::encode_sequence({oid(kAes256Cbc), encode_tlv(0x04, iv)});
    Pbes2Encryption out;
    out.algorithm = asn1::encode_sequence({oid(kPbes2), asn1::encode_sequence({kdf, scheme})});
    out.ciphertext = aes256_cbc_encrypt(view(key), iv, plaintext);
    return out;
}

Bytes bag_attribute(ByteView oid9, ByteView value) {
    std::vector<Bytes> one;
    one.push_back(to_bytes(value));
    return asn1::encode_sequence({oid(oid9), asn1::encode_set_of(std::move(one))});
}

PkiResult<Bytes> write_pkcs12(ByteView certificate, ByteView private_key_info, std::string_view friendly_name,
                              std::string_view password) {
    if (password.empty()) return std::unexpected(PkiError::message(kEmptyPassword));
    const PasswordForm form = password_form(password);

    // The certificate's SHA-1 digest serves only as a label. Both bags carry the same attribute
    // set, which lets a reader pair the key with its certificate.
    const Bytes key_id = hash::digest(hash::HashAlg::Sha1, {certificate});
    std::vector<Bytes> attributes;
    attributes.push_back(bag_attribute(kLocalKeyId, encode_tlv(0x04, key_id)));
    attributes.push_back(bag_attribute(kFriendlyName, encode_tlv(0x1E, utf16be_bytes(friendly_name))));
    const Bytes attribute_set = asn1::encode_set_of(std::move(attributes));

    const Bytes cert_bag = asn1::encode_sequence(
        {oid(kX509Certificate), asn1::encode_explicit(0xA0, encode_tlv(0x04, certificate))});
    const Bytes cert_contents = asn1::encode_sequence(
        {asn1::encode_sequence({oid(kCertBag), asn1::encode_explicit(0xA0, cert_bag), attribute_set})});
    auto cert_encrypted = encrypt_pbes2(view(form.utf8), cert_contents);
    if (!cert_encrypted) return std::unexpected(cert_encrypted.error());
    // Tag 0x80 takes the place of the octet string tag, so the ciphertext sits directly under it;
    // the shrouded key below uses a plain 0x04 instead.
    const Bytes encrypted_data = asn1::encode_sequence(
        {asn1::encode_integer(std::array<std::uint8_t, 1>{0}),
         asn1::encode_sequence({oid(kData), cert_encrypted->algorithm, encode_tlv(0x80, cert_encrypted->ciphertext)})});
    const Bytes first = asn1::encode_sequence({oid(kEncryptedData), asn1::encode_explicit(0xA0, encrypted_data)});

    // A second call draws a new salt and IV, so the key and the certificate are encrypted under
    // different AES keys despite the shared password.
    auto key_encrypted = encrypt_pbes2(view(form.utf8), private_key_info);
    if (!key_encrypted) return std::unexpected(key_encrypted.error());
    const Bytes shrouded = asn1::encode_sequence({key_encrypted->algorithm, encode_tlv(0x04, key_encrypted->ciphertext)});
    const Bytes key_contents = asn1::encode_sequence(
        {asn1::encode_sequence({oid(kShroudedKeyBag), asn1::encode_explicit(0xA0, shrouded), attribute_set})});
    // This part is marked as plain data because the key inside its bag is already encrypted; only
    // the bag's type and attributes remain readable.
    const Bytes second = asn1::encode_sequence({oid(kData), asn1::encode_explicit(0xA0, encode_tlv(0x04, key_contents))});

    const Bytes authenticated_safe = asn1::encode_sequence({first, second});
    std::array<std::uint8_t, 16> mac_salt{};
    if (!system_random(mac_salt)) return std::unexpected(PkiError::random_unavailable());
    // Takes the UTF-16 form with its terminator, unlike the encryption above, and id 3 for a MAC
    // key. Salt and iteration count must be the ones stored in mac_data, or the check fails on
    // reading.
    const SecretBytes mac_key = derive_key(hash::HashAlg::Sha256, view(form.bmp), mac_salt, 3, kIterations, 32);
    // Covers the contents of the octet string built below, without its tag and length. Any change
    // to authenticated_safe has to come before this line.
    const SecretBytes mac = hash::hmac(hash::HashAlg::Sha256, view(mac_key), authenticated_safe);

    const Bytes mac_data = asn1::encode_sequence(
        {asn1::encode_sequence({asn1::encode_sequence({oid(kSha256), asn1::encode_null()}), encode_tlv(0x04, view(mac))}),
         encode_tlv(0x04, mac_salt), small_integer(kIterations)});
    const Bytes auth_safe_info =
        asn1::encode_sequence({oid(kData), asn1::encode_explicit(0xA0, encode_tlv(0x04, authenticated_safe))});
    return asn1::encode_sequence({small_integer(3), auth_safe_info, mac_data});
}

}  // namespace pki::pkcs12
