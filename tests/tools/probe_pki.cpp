// Probe commands of the certificates-and-keys library: making a self-made digital ID and
// summarising a certificate (DER, or the first certificate of a PEM file).
#include "core/pdf/save.hpp"
#include "pki/x509.hpp"
#include "platform/util/crypto.hpp"
#include "tools/probe.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using platform::util::crypto;

namespace {

using probe::Args;

// Lets a command hand on a pki error the way it hands on a core one: the error becomes text first,
// and the exit status comes from probe::fail.
int fail(const pki::PkiError& error) { return probe::fail(pki::error_text(error)); }

// Takes seconds since 1970 and writes them in UTC, so the output does not change with the
// machine's time zone: 0 gives 1970-01-01T00:00:00Z. The "?" stays when gmtime_r cannot express
// the time and returns null.
std::string utc_text(std::int64_t t) {
    const std::time_t time = static_cast<std::time_t>(t);
    std::tm tm{};
    char text[64] = "?";
    if (gmtime_r(&time, &tm)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// The DER of the first certificate of a PEM text; the bytes unchanged when not PEM.
std::string der_of(const std::string& bytes) {
    const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    const size_t a = bytes.find(begin);
    if (a == std::string::npos) return bytes;
    // Searched from the BEGIN line on, so an END line standing before it is not taken as its
    // partner.
    const size_t b = bytes.find(end, a);
    if (b == std::string::npos) return bytes;
    std::string b64;
    // The line breaks of the PEM body have to go: EVP_DecodeBlock refuses white space in the
    // middle of its input and wants a length that is a multiple of 4.
    for (char c : bytes.substr(a + begin.size(), b - a - begin.size()))
        if (!std::isspace(static_cast<unsigned char>(c))) b64 += c;
    // Four characters decode to three bytes; the extra 3 leave room beyond that when the length is
    // not a multiple of 4.
    std::string out(b64.size() / 4 * 3 + 3, '\0');
    const int n =
        crypto().EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                 reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    if (n < 0) return bytes;
    size_t len = static_cast<size_t>(n);
    // EVP_DecodeBlock counts padding as zero bytes, so each trailing '=' takes one off: "TWE="
    // decodes to 3 and is cut to 2, "TQ==" decodes to 3 and is cut to 1. Left in, those zeros
    // would trail the DER.
    if (b64.size() >= 1 && b64.back() == '=') --len;
    if (b64.size() >= 2 && b64[b64.size() - 2] == '=') --len;
    out.resize(len);
    return out;
}

int cmd_cert(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    const std::string der = der_of(*bytes);
    auto cert = pki::x509::parse_certificate(pki::view(der));
    if (!cert) return fail(cert.error());
    const pki::x509::CertificateSummary s = pki::x509::summarize_certificate(*cert);
    std::printf("subject: %s\n", s.subject_name.c_str());
    std::printf("subject_dn: %s\n", s.subject_dn.c_str());
    std::printf("issuer: %s\n", s.issuer_name.c_str());
    std::printf("issuer_dn: %s\n", s.issuer_dn.c_str());
    std::printf("serial: %s\n", s.serial_hex.c_str());
    std::printf("fingerprint: %s\n", s.fingerprint.c_str());
    std::printf("key: %s\n", s.key_description.c_str());
    std::printf("not_before: %s\n", utc_text(s.not_before).c_str());
    std::printf("not_after: %s\n", utc_text(s.not_after).c_str());
    // The one line that may be absent, so the output is best read by label and not by line number.
    if (s.email) std::printf("email: %s\n", s.email->c_str());
    std::printf("self_signed: %s\n", s.self_signed ? "yes" : "no");
    std::printf("ca: %s\n", s.is_ca ? "yes" : "no");
    return 0;
}

// OUT NAME PASSWORD [--email E] [--organisation O] [--country C] [--years N]
int cmd_pki_id(const Args& args) {
    if (args.positional.size() != 3) return probe::usage();
    pki::x509::SelfIdRequest request;
    request.name = args.positional[1];
    request.email = args.option("email");
    request.organisation = args.option("organisation");
    request.country = args.option("country");
    // Without --years it is 3, giving 1095 days, as a year counts as 365 days and leap days are
    // not added. Text that is no number reads as 0, and a negative number is raised to 0 before
    // the cast to unsigned.
    const long years = std::strtol(args.option("years").value_or("3").c_str(), nullptr, 10);
    request.validity_days = static_cast<std::uint32_t>(std::max(0L, years) * 365);
    const std::time_t now = std::time(nullptr);
    // std::time returns -1 when there is no clock to read; the start then falls back to 0, the
    // epoch.
    request.not_before = now > 0 ? static_cast<std::int64_t>(now) : 0;
    auto id = pki::x509::make_self_signed_id(request, args.positional[2]);
    if (!id) return fail(id.error());
    const std::string bytes(id->begin(), id->end());
    if (auto w = core::pdf::write_file_atomically(args.positional[0], bytes); !w) return probe::fail(w.error());
    std::printf("bytes: %zu\n", bytes.size());
    return 0;
}

// The usage texts are typed by hand, so an option added to a handler has to be added here too.
const probe::Registration registrations[] = {
    probe::Registration({"cert", "FILE", cmd_cert}),
    probe::Registration({"pki-id", "OUT.p12 NAME PASSWORD [--email E] [--organisation O] [--country C] [--years N]",
                         cmd_pki_id}),
};

}  // namespace
