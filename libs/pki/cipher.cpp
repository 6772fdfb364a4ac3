// Decryption for the encrypted parts of digital-ID files. The primitives come from the
// crypto library; RC2 and RC4 live in its legacy provider, which is loaded into a private
// library context so that the rest of the process keeps the default algorithm set.
#include "pki/hash.hpp"
#include "platform/util/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <memory>

using platform::util::crypto;

namespace pki::hash {

namespace {

struct LibCtxFree {
    void operator()(OSSL_LIB_CTX* c) const { crypto().OSSL_LIB_CTX_free(c); }
};
struct ProviderFree {
    void operator()(OSSL_PROVIDER* p) const { crypto().OSSL_PROVIDER_unload(p); }
};
struct CipherFree {
    void operator()(EVP_CIPHER* c) const { crypto().EVP_CIPHER_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { crypto().EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

struct Shape {
    const char* name;
    std::size_t key, iv, block;  // block 1: a stream cipher without padding
    bool legacy;
};

constexpr Shape kShapes[] = {
    {"AES-128-CBC", 16, 16, 16, false}, {"AES-192-CBC", 24, 16, 16, false}, {"AES-256-CBC", 32, 16, 16, false},
    {"DES-EDE3-CBC", 24, 8, 8, false},  {"DES-EDE-CBC", 16, 8, 8, false},   {"RC2-CBC", 16, 8, 8, true},
    {"RC2-40-CBC", 5, 8, 8, true},      {"RC4", 16, 0, 1, true},            {"RC4-40", 5, 0, 1, true},
};

// The fetched ciphers, made once per process; an entry stays empty when the provider that
// holds it cannot be loaded.
class Ciphers {
public:
    Ciphers() : legacy_ctx_(crypto().OSSL_LIB_CTX_new()) {
        if (legacy_ctx_) {
            legacy_.reset(crypto().OSSL_PROVIDER_load(legacy_ctx_.get(), "legacy"));
            base_.reset(crypto().OSSL_PROVIDER_load(legacy_ctx_.get(), "default"));
        }
        for (std::size_t i = 0; i < std::size(kShapes); ++i) {
            OSSL_LIB_CTX* ctx = kShapes[i].legacy ? legacy_ctx_.get() : nullptr;
            if (kShapes[i].legacy && !legacy_) continue;
            fetched_[i].reset(crypto().EVP_CIPHER_fetch(ctx, kShapes[i].name, nullptr));
        }
    }
    const EVP_CIPHER* get(CipherKind kind) const { return fetched_[static_cast<std::size_t>(kind)].get(); }

private:
    std::unique_ptr<OSSL_LIB_CTX, LibCtxFree> legacy_ctx_;
    std::unique_ptr<OSSL_PROVIDER, ProviderFree> legacy_, base_;
    std::unique_ptr<EVP_CIPHER, CipherFree> fetched_[std::size(kShapes)];
};

const Ciphers& ciphers() {
    static const Ciphers instance;
    return instance;
}

}  // namespace

bool cipher_available(CipherKind kind) {
    return static_cast<std::size_t>(kind) < std::size(kShapes) && ciphers().get(kind) != nullptr;
}

std::optional<SecretBytes> decrypt(CipherKind kind, ByteView key, ByteView iv, ByteView ciphertext) {
    const auto index = static_cast<std::size_t>(kind);
    if (index >= std::size(kShapes)) return std::nullopt;
    const Shape& shape = kShapes[index];
    if (key.size() != shape.key || iv.size() != shape.iv) return std::nullopt;
    if (shape.block > 1 && (ciphertext.empty() || ciphertext.size() % shape.block != 0)) return std::nullopt;
    if (ciphertext.size() > static_cast<std::size_t>(INT32_MAX) - 32) return std::nullopt;
    SecretBytes out(ciphertext.size() + shape.block);
    if (ciphertext.empty()) return SecretBytes{};

    const EVP_CIPHER* cipher = ciphers().get(kind);
    CipherCtx ctx(crypto().EVP_CIPHER_CTX_new());
    if (!cipher || !ctx) return std::nullopt;
    int len = 0, last = 0;
    if (crypto().EVP_DecryptInit_ex2(ctx.get(), cipher, key.data(), shape.iv ? iv.data() : nullptr, nullptr) != 1 ||
        crypto().EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        crypto().EVP_DecryptUpdate(ctx.get(), out.data(), &len, ciphertext.data(),
                                   static_cast<int>(ciphertext.size())) != 1 ||
        crypto().EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &last) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(len + last));
    if (shape.block == 1) return out;

    // The padding is checked over its whole claimed length before the answer is taken.
    const std::size_t p = out.back();
    if (p == 0 || p > shape.block) return std::nullopt;
    std::uint8_t differ = 0;
    for (std::size_t i = out.size() - p; i < out.size(); ++i) differ |= static_cast<std::uint8_t>(out[i] ^ p);
    if (differ) return std::nullopt;
    out.resize(out.size() - p);
    return out;
}

}  // namespace pki::hash
