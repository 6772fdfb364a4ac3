// The crypto library (OpenSSL 3), opened at the first key, hash, cipher, certificate check
// or page fingerprint rather than at every start: loading it costs each process about
// 1.4 MiB of mapped and relocated pages, also in the many runs that never use it. Its
// callers reach it only through this table.
#pragma once

#include "util.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace platform::util {

#define PELAGRIN_CRYPTO_CALLS(X) \
    X(BN_CTX_free) X(BN_CTX_new) X(BN_MONT_CTX_free) X(BN_MONT_CTX_new) X(BN_MONT_CTX_set) \
    X(BN_bin2bn) X(BN_bn2binpad) X(BN_clear_free) X(BN_cmp) X(BN_div) X(BN_dup) X(BN_is_odd) \
    X(BN_is_one) X(BN_is_word) X(BN_is_zero) X(BN_mod_add_quick) X(BN_mod_exp_mont_consttime) \
    X(BN_mod_inverse) X(BN_mod_mul) X(BN_mod_mul_montgomery) X(BN_mul) X(BN_new) X(BN_nnmod) \
    X(BN_num_bits) X(BN_set_flags) X(BN_set_word) X(BN_sub) X(BN_sub_word) X(BN_to_montgomery) \
    X(BN_value_one) X(CRYPTO_memcmp) X(EC_GROUP_free) X(EC_GROUP_get0_order) X(EC_GROUP_get_curve) \
    X(EC_GROUP_new_by_curve_name) X(EC_POINT_clear_free) X(EC_POINT_get_affine_coordinates) \
    X(EC_POINT_is_at_infinity) X(EC_POINT_is_on_curve) X(EC_POINT_mul) X(EC_POINT_new) \
    X(EC_POINT_oct2point) X(EC_POINT_point2oct) X(EC_POINT_set_affine_coordinates) \
    X(EC_POINT_set_compressed_coordinates) X(EVP_CIPHER_CTX_free) X(EVP_CIPHER_CTX_new) \
    X(EVP_CIPHER_CTX_set_padding) X(EVP_CIPHER_fetch) X(EVP_CIPHER_free) X(EVP_DecodeBlock) \
    X(EVP_DecryptFinal_ex) X(EVP_DecryptInit_ex2) X(EVP_DecryptUpdate) X(EVP_DigestFinal_ex) \
    X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_EncryptFinal_ex) X(EVP_EncryptInit_ex) \
    X(EVP_EncryptUpdate) \
    X(EVP_MD_CTX_copy_ex) X(EVP_MD_CTX_free) \
    X(EVP_MD_CTX_new) X(EVP_MD_fetch) X(EVP_PKEY_CTX_free) X(EVP_PKEY_CTX_new_from_name) \
    X(EVP_PKEY_CTX_new_from_pkey) X(EVP_PKEY_CTX_set1_rsa_keygen_pubexp) \
    X(EVP_PKEY_CTX_set_rsa_keygen_bits) X(EVP_PKEY_CTX_set_rsa_keygen_primes) \
    X(EVP_PKEY_CTX_set_rsa_mgf1_md) X(EVP_PKEY_CTX_set_rsa_padding) \
    X(EVP_PKEY_CTX_set_rsa_pss_saltlen) X(EVP_PKEY_CTX_set_signature_md) X(EVP_PKEY_free) \
    X(EVP_PKEY_fromdata) X(EVP_PKEY_fromdata_init) X(EVP_PKEY_generate) X(EVP_PKEY_get_bn_param) \
    X(EVP_PKEY_keygen_init) X(EVP_PKEY_pairwise_check) X(EVP_PKEY_sign) X(EVP_PKEY_sign_init) \
    X(EVP_PKEY_verify) X(EVP_PKEY_verify_init) X(EVP_PKEY_verify_recover) \
    X(EVP_PKEY_verify_recover_init) X(EVP_aes_256_cbc) X(EVP_sha1) X(EVP_sha256) X(EVP_sha384) \
    X(EVP_sha512) X(OPENSSL_cleanse) X(OPENSSL_sk_free) X(OPENSSL_sk_new_null) X(OPENSSL_sk_num) \
    X(OPENSSL_sk_pop_free) X(OPENSSL_sk_push) X(OPENSSL_sk_value) X(OSSL_LIB_CTX_free) \
    X(OSSL_LIB_CTX_new) X(OSSL_PARAM_BLD_free) X(OSSL_PARAM_BLD_new) X(OSSL_PARAM_BLD_push_BN) \
    X(OSSL_PARAM_BLD_push_octet_string) X(OSSL_PARAM_BLD_push_utf8_string) \
    X(OSSL_PARAM_BLD_to_param) \
    X(OSSL_PARAM_free) X(OSSL_PROVIDER_load) X(OSSL_PROVIDER_unload) \
    X(RAND_priv_bytes) X(X509_STORE_CTX_free) X(X509_STORE_CTX_get0_param) \
    X(X509_STORE_CTX_get_error) X(X509_STORE_CTX_get_ex_data) X(X509_STORE_CTX_init) \
    X(X509_STORE_CTX_new) X(X509_STORE_CTX_set_ex_data) X(X509_STORE_CTX_set_verify_cb) \
    X(X509_STORE_add_cert) X(X509_STORE_free) X(X509_STORE_get1_all_certs) X(X509_STORE_load_file) \
    X(X509_STORE_load_path) X(X509_STORE_new) X(X509_VERIFY_PARAM_set_flags) \
    X(X509_VERIFY_PARAM_set_purpose) X(X509_VERIFY_PARAM_set_time) X(X509_free) \
    X(X509_get_default_cert_dir) X(X509_get_default_cert_dir_env) X(X509_get_default_cert_file) \
    X(X509_get_default_cert_file_env) X(X509_get_key_usage) X(X509_verify_cert) X(d2i_X509)
PELAGRIN_CALL_TABLE(CryptoCalls, PELAGRIN_CRYPTO_CALLS)

// The calls. The program is installed with the library, as it was linked with it before:
// without it the first use ends the process with the loader's own status (127), where the
// start itself used to fail.
const CryptoCalls& crypto();

// Whether the library is where the loader finds it: the window asks at its start, so that a
// missing library stops it before any document is open rather than at a first use with edits
// unsaved.
bool crypto_available();

}  // namespace platform::util
