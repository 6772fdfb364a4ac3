// The certificate database's library (NSS), opened when the database or its trust is first
// asked for: linked, its seven libraries would be loaded at every start, also by the many
// runs that never touch a certificate.
#pragma once

#include <cert.h>
#include <certdb.h>
#include <cryptohi.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>

#include "platform/util/util.hpp"

namespace platform::util {

#define PELAGRIN_NSS_CALLS(X)                                                                                    \
    X(NSS_InitContext) X(NSS_ShutdownContext) X(PK11_ListCerts) X(CERT_DestroyCertList) X(CERT_GetCertTrust)    \
    X(CERT_DestroyCertificate) X(SECKEY_DestroyPrivateKey) X(PK11_FreeSlot) X(SECITEM_FreeItem) X(PORT_GetError) \
    X(PORT_SetError) X(PORT_Free) X(PR_ErrorToName) X(CERT_FindCertByDERCert) X(CERT_GetDefaultCertDB)          \
    X(PK11_ReferenceSlot) X(PK11_GetInternalKeySlot) X(CERT_GetCommonName) X(CERT_CheckCertValidTimes)          \
    X(SECOID_GetAlgorithmTag) X(CERT_GetCertChainFromCert) X(SECITEM_ItemsAreEqual) X(PK11_NeedLogin)           \
    X(PK11_IsLoggedIn) X(PK11_CheckUserPassword) X(PK11_FindKeyByAnyCert) X(SECKEY_GetPrivateKeyType)          \
    X(SGN_Digest) X(PK11_SignatureLen) X(PK11_Sign) X(DSAU_EncodeDerSigWithLen)

PELAGRIN_CALL_TABLE(NssCalls, PELAGRIN_NSS_CALLS)

// The calls, bound at the first use; null when the library or one of its calls is missing.
const NssCalls* nss_calls();

// The sentence for a missing library.
inline constexpr const char* kNoNssText =
    "The certificate database cannot be used: its library (NSS, libnss3) is not installed.";

}  // namespace platform::util
