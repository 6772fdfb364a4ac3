// Checking every signature of a document against the bytes as opened: the signed bytes,
// the signature value, the signer's ID at the signing moment and what was added after the
// signed range. The chain of the signer's ID is judged elsewhere (a thread of its own);
// this module makes its jobs and reads its answers into the one-line verdict.
#pragma once

#include "core/esign/changes.hpp"
#include "core/esign/read.hpp"

#include "pki/x509.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::esign {

enum class TrustKind : std::uint8_t { trusted, not_confirmed, expired, revoked, system_reports };

struct TrustVerdict {
    TrustKind kind = TrustKind::not_confirmed;
    std::string text;  // system_reports only
    bool operator==(const TrustVerdict&) const = default;
};

// One signer's chain to check, at the signing moment, with the signature's certificates
// as intermediates.
struct TrustJob {
    pki::Bytes signer_der;
    std::vector<pki::Bytes> certificates;
    std::size_t index = 0;
    std::int64_t moment = 0;
};

struct TrustReply {
    std::size_t index = 0;
    std::optional<TrustVerdict> verdict;  // none: the chain could not be checked
};

struct SignatureCheck {
    SignatureInfo info;
    std::optional<std::string> failure;       // set: nothing below was checked
    std::optional<std::int64_t> signing_time;  // from the signed attributes
    std::optional<pki::x509::CertificateSummary> signer;
    std::vector<pki::Bytes> certificates;
    bool intact = false;
    bool signature_valid = false;
    bool valid_at_signing = false;
    std::optional<TrustVerdict> trust;
    bool trust_pending = false;
    ChangeState changes = ChangeState::unchanged;
    // Later additions whose drawing changes the signed pages' text or paint.
    std::vector<Overlay> overlays;
    // Fields the later updates added or took away, by name.
    std::vector<std::string> fields_added, fields_removed;
    // What later updates rewrote of this signature's own dictionary, and how many other
    // signatures' dictionaries they rewrote. The entries in `info` are the signed ones.
    std::vector<std::string> rewritten_entries;
    std::size_t other_signatures_rewritten = 0;
    // A certification whose permission the later updates overstep.
    bool certification_broken = false;

    bool checked() const { return !failure; }
};

struct CheckPass {
    std::vector<SignatureCheck> results;
    std::optional<std::string> note;
    std::vector<TrustJob> jobs;
};


// `opened` is the file as it was read, none when it was not kept (encrypted or rewritten).
// `now` is the moment of the pass, in seconds since 1970. `read_through`, when given, is told
// after each stretch of the file the digests have read: for a mapped file, it lets the pages
// read go, so a file of gigabytes is never resident all at once.
CheckPass check_signatures(pdf::PdfDocument& doc, std::optional<std::string_view> opened, std::int64_t now,
                           const std::function<void()>& read_through = {});

// Whether [b, c) of the file is exactly "<", the signature's /Contents in hexadecimal
// (zeros may follow the signature) and ">", and the rest of the range is well formed.
bool range_is_clear(std::string_view file, const SignatureInfo& info);

enum class Tone : std::uint8_t { error, warning, valid };
struct Verdict {
    std::string text;
    Tone tone = Tone::warning;
};
Verdict verdict(const SignatureCheck& check);
std::string_view tone_name(Tone tone);

// "the field "Amount" on page 1 and a Square comment on page 2".
std::string overlay_list(const std::vector<Overlay>& overlays);
// "a", "a and b", "a, b and c".
std::string word_list(const std::vector<std::string>& words);

// The certificate's name, else the signature's /Name, else "Unknown signer".
std::string signer_name(const SignatureCheck& check);

// The chain problems as bits of the status word the verdict is read from.
namespace chain {
inline constexpr std::uint32_t not_time_valid = 0x1;
inline constexpr std::uint32_t not_time_nested = 0x2;
inline constexpr std::uint32_t revoked = 0x4;
inline constexpr std::uint32_t bad_signature = 0x8;
inline constexpr std::uint32_t wrong_usage = 0x10;
inline constexpr std::uint32_t untrusted_root = 0x20;
inline constexpr std::uint32_t revocation_unknown = 0x40;
inline constexpr std::uint32_t cyclic = 0x80;
inline constexpr std::uint32_t invalid_extension = 0x100;
inline constexpr std::uint32_t invalid_policy = 0x200;
inline constexpr std::uint32_t invalid_basic_constraints = 0x400;
inline constexpr std::uint32_t name_constraint = 0x800;
inline constexpr std::uint32_t partial_chain = 0x10000;
inline constexpr std::uint32_t weak_signature = 0x100000;
inline constexpr std::uint32_t distrusted = 0x04000000;
inline constexpr std::uint32_t unsupported_critical_extension = 0x08000000;
}  // namespace chain

TrustVerdict trust_verdict(std::uint32_t status);

}  // namespace core::esign
