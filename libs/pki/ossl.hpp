// Owners of the crypto library's handles, one each, for the library's own files (not part
// of its interface).
#pragma once

#include "pki/common.hpp"
#include "platform/util/crypto.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <memory>

namespace pki::ossl {

// BN_clear_free wipes the number before releasing it, so a Bn can hold a secret value and still be
// dropped on an early return.
struct BnFree {
    void operator()(BIGNUM* b) const { ::platform::util::crypto().BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct BnCtxFree {
    void operator()(BN_CTX* c) const { ::platform::util::crypto().BN_CTX_free(c); }
};
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;
struct MontCtxFree {
    void operator()(BN_MONT_CTX* m) const { ::platform::util::crypto().BN_MONT_CTX_free(m); }
};
using MontCtx = std::unique_ptr<BN_MONT_CTX, MontCtxFree>;
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { ::platform::util::crypto().EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
// The builder keeps only a pointer to a pushed BIGNUM until the parameters are built, so the Bn
// behind it must outlive that step.
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD* b) const { ::platform::util::crypto().OSSL_PARAM_BLD_free(b); }
};
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree>;
struct ParamsFree {
    void operator()(OSSL_PARAM* p) const { ::platform::util::crypto().OSSL_PARAM_free(p); }
};
using Params = std::unique_ptr<OSSL_PARAM, ParamsFree>;
struct GroupFree {
    void operator()(EC_GROUP* g) const { ::platform::util::crypto().EC_GROUP_free(g); }
};
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
struct PointFree {
    void operator()(EC_POINT* p) const { ::platform::util::crypto().EC_POINT_clear_free(p); }
};
using Point = std::unique_ptr<EC_POINT, PointFree>;

// Reads the bytes as an unsigned big-endian number, so a set top bit does not make it negative.
// The result is null when allocation fails.
inline Bn bn_from(ByteView bytes) {
    return Bn(::platform::util::crypto().BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// Big-endian bytes of the value, left-padded to `size` (0: as few as the value needs).
template <class Out>
Out bn_bytes(const BIGNUM* b, std::size_t size = 0) {
    // Rounds the bit count up to whole bytes: 65537 has 17 bits and needs (17 + 7) / 8 = 3. Zero
    // needs none, so with size 0 it gives an empty result.
    const std::size_t need = static_cast<std::size_t>((::platform::util::crypto().BN_num_bits(b) + 7) / 8);
    Out out(size ? size : need);
    // A value too wide for the requested size gives an empty result, not a truncated one.
    if (need > out.size() || ::platform::util::crypto().BN_bn2binpad(b, out.data(), static_cast<int>(out.size())) < 0)
        return Out{};
    return out;
}

}  // namespace pki::ossl
