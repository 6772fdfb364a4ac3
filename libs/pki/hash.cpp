/*
 * Computes SHA-1 and SHA-2 digests through OpenSSL and builds HMAC and PBKDF2 on top of them. A
 * digest starts in new_context, is fed by update and closed by finish; these end the process on
 * failure, so callers have no error to handle. KeyedHmac holds two prepared states that each
 * message copies instead of hashing the key again, and both hmac and pbkdf2 run on it.
 * hash_from_oid stands apart and maps encoded identifiers to algorithms.
 */
#include "pki/hash.hpp"
#include "platform/util/crypto.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

using platform::util::crypto;

namespace pki::hash {

namespace {

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { crypto().EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Fetched once: an implicit fetch on every digest costs more than hashing a small input,
// and the PKCS#12 derivation takes ten thousand small digests.
const EVP_MD* md_of(HashAlg alg) {
    // The order has to follow the values of HashAlg, 0 for Sha1 up to 3 for Sha512, because the
    // enum value is the index. As a function-local static the table is filled once, even when
    // several threads arrive together.
    static EVP_MD* const fetched[] = {
        crypto().EVP_MD_fetch(nullptr, "SHA1", nullptr), crypto().EVP_MD_fetch(nullptr, "SHA256", nullptr),
        crypto().EVP_MD_fetch(nullptr, "SHA384", nullptr), crypto().EVP_MD_fetch(nullptr, "SHA512", nullptr)};
    const EVP_MD* md = fetched[static_cast<int>(alg) & 3];
    if (!md) std::abort();  // the default provider always has these
    return md;
}

// Memory exhaustion is the only way the primitives fail on these inputs; like everywhere
// else in the program it ends the process.
[[noreturn]] void primitive_failed() { std::abort(); }

MdCtx new_context(HashAlg alg) {
    MdCtx ctx(crypto().EVP_MD_CTX_new());
    if (!ctx || crypto().EVP_DigestInit_ex(ctx.get(), md_of(alg), nullptr) != 1) primitive_failed();
    return ctx;
}

void update(EVP_MD_CTX* ctx, ByteView part) {
    if (!part.empty() && crypto().EVP_DigestUpdate(ctx, part.data(), part.size()) != 1) primitive_failed();
}

void finish(EVP_MD_CTX* ctx, std::uint8_t* out) {
    unsigned int len = 0;
    if (crypto().EVP_DigestFinal_ex(ctx, out, &len) != 1) primitive_failed();
}

// HMAC with the key folded into two hash states once, so that every later message costs
// two block compressions from copies of them (PBKDF2 runs thousands of these).
class KeyedHmac {
public:
    KeyedHmac(HashAlg alg, ByteView key) : alg_(alg), inner_(new_context(alg)), outer_(new_context(alg)) {
        const std::size_t v = block_length(alg);
        // The key is brought to exactly one block: a longer one is replaced by its digest, a
        // shorter one keeps a zero tail. For SHA-256 a 100-byte key becomes 32 digest bytes and 32
        // zeros, and a 10-byte key is followed by 54 zeros.
        SecretBytes k(v, 0);
        if (key.size() > v) {
            Bytes d = digest(alg, {key});
            std::copy(d.begin(), d.end(), k.begin());
            wipe(d.data(), d.size());
        } else {
            std::copy(key.begin(), key.end(), k.begin());
        }
        SecretBytes pad(v);
        for (std::size_t i = 0; i < v; ++i) pad[i] = k[i] ^ 0x36;
        update(inner_.get(), view(pad));
        for (std::size_t i = 0; i < v; ++i) pad[i] = k[i] ^ 0x5C;
        update(outer_.get(), view(pad));
        work_.reset(crypto().EVP_MD_CTX_new());
        if (!work_) primitive_failed();
    }

    // out receives digest_length bytes.
    void mac(ByteView message, std::uint8_t* out) { mac2(message, {}, out); }
    // Hashes a and b as if joined, which spares pbkdf2 a copy of the salt with the block index.
    // out may be the same memory as the message, because the message is absorbed completely before
    // anything is written to out.
    void mac2(ByteView a, ByteView b, std::uint8_t* out) {
        std::uint8_t inner[EVP_MAX_MD_SIZE];
        if (crypto().EVP_MD_CTX_copy_ex(work_.get(), inner_.get()) != 1) primitive_failed();
        update(work_.get(), a);
        update(work_.get(), b);
        finish(work_.get(), inner);
        // The copy replaces the finished inner state in work_ and leaves outer_ untouched for the
        // next message.
        if (crypto().EVP_MD_CTX_copy_ex(work_.get(), outer_.get()) != 1) primitive_failed();
        update(work_.get(), ByteView(inner, digest_length(alg_)));
        finish(work_.get(), out);
        wipe(inner, sizeof inner);
    }

private:
    HashAlg alg_;
    MdCtx inner_, outer_, work_;
};

}  // namespace

std::size_t digest_length(HashAlg alg) {
    switch (alg) {
    case HashAlg::Sha1: return 20;
    case HashAlg::Sha256: return 32;
    case HashAlg::Sha384: return 48;
    case HashAlg::Sha512: return 64;
    }
    return 32;
}

std::size_t block_length(HashAlg alg) { return alg == HashAlg::Sha384 || alg == HashAlg::Sha512 ? 128 : 64; }

Bytes digest(HashAlg alg, std::span<const ByteView> parts, const PartDone& part_done) {
    MdCtx ctx = new_context(alg);
    for (ByteView part : parts) {
        update(ctx.get(), part);
        // Called after an empty part as well, so there are as many calls as parts.
        if (part_done) part_done();
    }
    Bytes out(digest_length(alg));
    finish(ctx.get(), out.data());
    return out;
}

Bytes digest(HashAlg alg, std::initializer_list<ByteView> parts) {
    return digest(alg, std::span<const ByteView>(parts.begin(), parts.size()));
}

std::array<std::uint8_t, 32> sha256(ByteView data) {
    Bytes d = digest(HashAlg::Sha256, {data});
    std::array<std::uint8_t, 32> out{};
    std::copy(d.begin(), d.end(), out.begin());
    return out;
}

std::optional<HashAlg> hash_from_oid(ByteView oid) {
    static const std::uint8_t sha1[] = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
    static const std::uint8_t nist[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02};
    static const std::uint8_t rsadsi_digest[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02};
    auto is = [&](const std::uint8_t* prefix, std::size_t n, std::size_t total) {
        return oid.size() == total && std::equal(prefix, prefix + n, oid.begin());
    };
    if (is(sha1, sizeof sha1, sizeof sha1)) return HashAlg::Sha1;
    // The last byte selects the algorithm under a shared prefix, so the length must be the prefix
    // plus one; that also guarantees a byte for oid.back(). Identifiers under the prefix that
    // HashAlg has no value for, such as a last byte of 4, give none.
    if (is(nist, sizeof nist, sizeof nist + 1)) {
        switch (oid.back()) {
        case 1: return HashAlg::Sha256;
        case 2: return HashAlg::Sha384;
        case 3: return HashAlg::Sha512;
        default: return std::nullopt;
        }
    }
    if (is(rsadsi_digest, sizeof rsadsi_digest, sizeof rsadsi_digest + 1)) {
        switch (oid.back()) {
        case 7: return HashAlg::Sha1;
        case 9: return HashAlg::Sha256;
        case 10: return HashAlg::Sha384;
        case 11: return HashAlg::Sha512;
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

SecretBytes hmac(HashAlg alg, ByteView key, ByteView message) {
    KeyedHmac keyed(alg, key);
    SecretBytes out(digest_length(alg));
    keyed.mac(message, out.data());
    return out;
}

SecretBytes pbkdf2(HashAlg prf, ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length) {
    const std::uint32_t c = iterations == 0 ? 1 : iterations;
    const std::size_t h = digest_length(prf);
    KeyedHmac keyed(prf, password);
    SecretBytes out(length, 0);
    SecretBytes u(h);
    // The output is made in digest-sized blocks numbered from 1, the last one cut to fit. With
    // SHA-256 and a length of 48, block 1 fills bytes 0 to 31 and block 2 adds 16 more; take keeps
    // the writes inside out. A length of 0 skips the loop.
    for (std::size_t done = 0, block = 1; done < length; done += h, ++block) {
        const std::uint8_t index[4] = {static_cast<std::uint8_t>(block >> 24), static_cast<std::uint8_t>(block >> 16),
                                       static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
        const std::size_t take = std::min(h, length - done);
        keyed.mac2(salt, ByteView(index, 4), u.data());
        for (std::size_t i = 0; i < take; ++i) out[done + i] ^= u[i];
        for (std::uint32_t round = 1; round < c; ++round) {
            // Each round needs the whole previous u, even when only take bytes of it go into the
            // output.
            keyed.mac(view(u), u.data());
            for (std::size_t i = 0; i < take; ++i) out[done + i] ^= u[i];
        }
    }
    return out;
}

}  // namespace pki::hash
