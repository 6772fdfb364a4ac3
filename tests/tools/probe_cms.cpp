// Probe commands of CMS signatures: signing a file's bytes with a digital-ID file and
// checking a detached signature against them.
#include "core/pdf/save.hpp"
#include "pki/cms.hpp"
#include "pki/pkcs12.hpp"
#include "tools/probe.hpp"

#include <cstdio>
#include <ctime>

namespace {

using probe::Args;

// The pki library has its own error type, which is turned into text here. Core errors and plain
// strings go to probe::fail, written with its namespace because this overload does not take them.
int fail(const pki::PkiError& error) { return probe::fail(pki::error_text(error)); }

// The switch has no default, so a compiler can warn when a new key kind is not handled. The last
// return covers a value outside the enum.
const char* kind_name(pki::keys::KeyKind kind) {
    switch (kind) {
    case pki::keys::KeyKind::Rsa: return "RSA";
    case pki::keys::KeyKind::P256: return "ECDSA P-256";
    case pki::keys::KeyKind::P384: return "ECDSA P-384";
    }
    return "?";
}

// ID.p12 PASSWORD DATA OUT.der
int cmd_cms_sign(const Args& args) {
    if (args.positional.size() != 4) return probe::usage();
    auto id = core::pdf::read_file_bytes(args.positional[0]);
    if (!id) return probe::fail(id.error());
    auto data = core::pdf::read_file_bytes(args.positional[2]);
    if (!data) return probe::fail(data.error());
    // The password opens the digital-ID file; a failure here comes before anything is signed or
    // written.
    auto contents = pki::pkcs12::read_pkcs12(pki::view(*id), args.positional[1]);
    if (!contents) return fail(contents.error());
    // The certificate, the other certificates and the key are moved out, so `contents` must not be
    // used after this.
    pki::x509::SigningCredentials credentials{std::move(contents->certificate), std::move(contents->others),
                                              pki::keys::signer_of(std::move(contents->key))};
    // The signed bytes are passed as a list of ranges. The data is one piece, so the second range
    // is empty and adds nothing; cmd_cms_verify passes the same pair to cover the same bytes.
    const pki::ByteView ranges[] = {pki::view(*data), {}};
    auto signature = pki::x509::sign_detached(credentials, ranges, static_cast<std::int64_t>(std::time(nullptr)));
    if (!signature) return fail(signature.error());
    const std::string bytes(signature->begin(), signature->end());
    if (auto w = core::pdf::write_file_atomically(args.positional[3], bytes); !w) return probe::fail(w.error());
    std::printf("key: %s\n", kind_name(credentials.key->kind()));
    std::printf("chain: %zu\n", credentials.chain.size());
    std::printf("bytes: %zu\n", bytes.size());
    // Printed beside the real size so that a test can compare the two.
    std::printf("estimate: %zu\n", pki::cms::estimate_signature_size(credentials.certificate, credentials.chain));
    return 0;
}

// SIG.der DATA
int cmd_cms_verify(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto signature = core::pdf::read_file_bytes(args.positional[0]);
    if (!signature) return probe::fail(signature.error());
    auto data = core::pdf::read_file_bytes(args.positional[1]);
    if (!data) return probe::fail(data.error());
    const pki::ByteView parts[] = {pki::view(*data), {}};
    auto checked = pki::cms::check_signed_data(pki::view(*signature), parts);
    // This is for a signature that could not be checked at all. One that was checked and does not
    // match gets its own messages below, after the details are printed.
    if (!checked) return probe::fail("Cannot be verified: " + pki::error_text(checked.error()));
    // A signer certificate that does not parse just leaves out this line; the verdict does not
    // depend on it.
    if (auto cert = pki::x509::parse_certificate(checked->signer_certificate))
        std::printf("signer: %s\n", pki::x509::summarize_certificate(*cert).subject_name.c_str());
    if (checked->signing_time) std::printf("signing_time: %lld\n", static_cast<long long>(*checked->signing_time));
    std::printf("certificates: %zu\n", checked->certificates.size());
    std::printf("intact: %s\n", checked->intact ? "yes" : "no");
    std::printf("signature_valid: %s\n", checked->signature_valid ? "yes" : "no");
    // Altered data is reported first, so when both checks fail the message is about the document.
    // Either failure gives exit code 1, with the yes and no lines already printed.
    if (!checked->intact) return probe::fail("The document was altered after it was signed.");
    if (!checked->signature_valid) return probe::fail("The signature does not match its certificate.");
    return 0;
}

// The array exists for its constructors, which add both commands before main runs.
const probe::Registration registrations[] = {
    probe::Registration({"cms-sign", "ID.p12 PASSWORD DATA OUT.der", cmd_cms_sign}),
    probe::Registration({"cms-verify", "SIG.der DATA", cmd_cms_verify}),
};

}  // namespace
