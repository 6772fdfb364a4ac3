/*
 * Works in two stages. check_signatures takes each signature through the shape of its byte range,
 * the digest and signature value, and the changes after the signed range, gathering the findings
 * in a SignatureCheck and queuing a chain job for each signature that could be checked. verdict
 * then turns such a record into one sentence and a tone, and gives a different answer once the
 * trust result is filled in. trust_verdict makes that result from a chain status word.
 */
#include "core/esign/check.hpp"

#include "pki/cms.hpp"

#include <array>
#include <limits>

namespace core::esign {

namespace {

constexpr std::string_view kNotKept =
    "The signatures of this document cannot be checked here because the file is password-protected or was rewritten.";

// Gives -1 for anything but a hex digit, so callers must test the result before shifting it.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_pdf_white(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The signed ranges in stretches of this size, each told to `read_through` once read.
constexpr std::size_t kStretch = 16u << 20;

// Cuts the ranges, in order, into views of at most kStretch bytes without copying, so a digest
// over the parts equals one over the ranges. A range of 40 MiB gives parts of 16, 16 and 8 MiB.
// The test comes after the body, so an empty range still gives one empty part.
std::vector<pki::ByteView> in_stretches(std::initializer_list<pki::ByteView> ranges) {
    std::vector<pki::ByteView> out;
    for (pki::ByteView range : ranges) {
        do {
            const std::size_t n = std::min(range.size(), kStretch);
            out.push_back(range.first(n));
            range = range.subspan(n);
        } while (!range.empty());
    }
    return out;
}

// Needs a range that range_is_clear has accepted, since subspan does not check its bounds. The
// first error sets failure and leaves the later fields at their defaults; a normal return without
// failure means signer is set, which check_signatures and verdict rely on when they dereference
// it.
void check_one(SignatureCheck& check, std::string_view file, std::int64_t now, const std::function<void()>& read_through) {
    const auto& r = check.info.byte_range;
    const pki::ByteView whole = pki::view(file);
    // Without a callback nobody needs telling between stretches, so the two ranges go in whole.
    const std::vector<pki::ByteView> parts =
        read_through ? in_stretches({whole.subspan(0, r[1]), whole.subspan(r[2], r[3])})
                     : std::vector<pki::ByteView>{whole.subspan(0, r[1]), whole.subspan(r[2], r[3])};
    auto checked = pki::cms::check_signed_data(pki::view(check.info.contents), parts, read_through);
    if (!checked) {
        check.failure = pki::error_text(checked.error());
        return;
    }
    auto certificate = pki::x509::parse_certificate(pki::view(checked->signer_certificate));
    if (!certificate) {
        check.failure = pki::error_text(certificate.error());
        return;
    }
    check.signer = pki::x509::summarize_certificate(*certificate);
    check.certificates = std::move(checked->certificates);
    check.intact = checked->intact;
    check.signature_valid = checked->signature_valid;
    check.signing_time = checked->signing_time;
    // A signature that states no time is judged at the time of the pass. The trust job uses the
    // same fallback, so validity and chain are judged at one moment. Both ends of the validity
    // period count as valid.
    const std::int64_t moment = check.signing_time.value_or(now);
    check.valid_at_signing = check.signer->not_before <= moment && moment <= check.signer->not_after;
}

// What the later updates did that the signature's certification does not allow: at level 1
// anything; at 2 anything but filling in the fields that were there and signing the signature
// fields that were there; at 3 also comments. Rewriting what a signature says of itself, and
// drawing over what was certified, are allowed at no level.
bool oversteps_certification(const SignatureCheck& check) {
    if (!check.info.doc_mdp) return false;
    const std::uint8_t level = *check.info.doc_mdp;
    // Level 1 is broken by any state but unchanged, even by changes that would be allowed to an
    // ordinary signature.
    if (level == 1 && check.changes != ChangeState::unchanged) return true;
    if (level == 2 && check.changes == ChangeState::comments_added) return true;
    // These break a certification at every level. A pages_changed state alone is not caught here
    // at levels 2 and 3, but verdict reports it before it looks at the certification flag.
    return !check.overlays.empty() || !check.fields_added.empty() || !check.fields_removed.empty() ||
           !check.rewritten_entries.empty() || check.other_signatures_rewritten > 0;
}

// The reasons a certification is broken, each a clause: "the field "Note" was added".
std::vector<std::string> certification_reasons(const SignatureCheck& check) {
    // Can stay empty: at level 1 an allowed change breaks the certification but has no clause
    // here. verdict then ends its sentence without a colon.
    std::vector<std::string> out;
    if (!check.overlays.empty())
        out.push_back(overlay_list(check.overlays) + (check.overlays.size() == 1 ? " draws" : " draw") +
                      " over the certified pages");
    if (!check.fields_added.empty())
        out.push_back(word_list(check.fields_added) + (check.fields_added.size() == 1 ? " was" : " were") + " added");
    if (!check.fields_removed.empty())
        out.push_back(word_list(check.fields_removed) + (check.fields_removed.size() == 1 ? " was" : " were") +
                      " taken away");
    // At level 3 comments are permitted, so they are not listed even when something else broke the
    // certification. An empty doc_mdp would compare as less than 3, but the flag that leads here
    // is only set when a level exists.
    if (check.changes == ChangeState::comments_added && check.info.doc_mdp < 3) out.push_back("comments were added");
    if (!check.rewritten_entries.empty())
        out.push_back("its own entries were rewritten after it was made (" + word_list(check.rewritten_entries) + ")");
    if (check.other_signatures_rewritten > 0) out.push_back("another signature's details were rewritten");
    return out;
}

}  // namespace

// The range is two pairs of offset and length: a and b before the gap, c and d after it. As a must
// be 0, b is also where the gap starts, and c is where it ends.
bool range_is_clear(std::string_view file, const SignatureInfo& info) {
    const auto [a, b, c, d] = info.byte_range;
    const std::uint64_t size = file.size();
    // b must be below the file size because file[b] is read further down.
    if (a != 0 || b > c || c == 0 || b >= size) return false;
    // The overflow test has to come first, or c + d could wrap to a small number and pass. A sum
    // below the file size is accepted: the rest is what later updates appended.
    if (c > std::numeric_limits<std::uint64_t>::max() - d || c + d > size) return false;
    // The gap needs room for both brackets. This also keeps c - b - 2 from wrapping below zero.
    if (c - b < 2 || file[b] != '<' || file[c - 1] != '>') return false;
    // The gap must be this signature's own /Contents and nothing else; it is compared as it is
    // decoded, since the gap can be large.
    const std::string_view contents = info.contents;
    std::size_t at = 0;
    int high = -1;
    // Matches the next decoded byte against the contents; past their end only zero bytes fit,
    // which is the padding. It counts every byte, so the end can tell whether the gap was too
    // short.
    auto take = [&](char byte) {
        const bool fits = at < contents.size() ? byte == contents[at] : byte == '\0';
        ++at;
        return fits;
    };
    for (char ch : file.substr(b + 1, c - b - 2)) {
        // White space may fall even between the two digits of a byte, so the pending high digit is
        // kept.
        if (is_pdf_white(ch)) continue;
        const int v = hex_value(ch);
        if (v < 0) return false;
        if (high < 0) {
            high = v;
        } else {
            if (!take(static_cast<char>(high << 4 | v))) return false;
            high = -1;
        }
    }
    // A last digit without a partner counts as if followed by 0: "<4A6>" decodes to the bytes 4A
    // and 60.
    if (high >= 0 && !take(static_cast<char>(high << 4))) return false;
    // A gap that ran out before the contents did is refused.
    return at >= contents.size();
}

CheckPass check_signatures(pdf::PdfDocument& doc, std::optional<std::string_view> opened, std::int64_t now,
                           const std::function<void()>& read_through) {
    CheckPass pass;
    std::vector<SignatureInfo> signatures = read_signatures(doc);
    // Without the bytes nothing can be compared, so the results stay empty; the note is given only
    // if there are signatures.
    if (!opened) {
        if (!signatures.empty()) pass.note = std::string(kNotKept);
        return pass;
    }
    if (now < 0) now = 0;
    const std::string_view file = *opened;
    // One comparison object serves all signatures, each asking from the end of its own range.
    ChangeCheck changes(file);
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        SignatureCheck check;
        check.info = std::move(signatures[i]);
        if (check.info.unusable || check.info.damage) {
            // What was read of it tells nothing of what it covers.
            check.failure = check.info.unusable ? *check.info.unusable : pdf::core_error_text(*check.info.damage);
            pass.results.push_back(std::move(check));
            continue;
        }
        // A failure here or in check_one does not skip the comparison below, so the change fields
        // are filled in for such a signature too.
        if (!range_is_clear(file, check.info)) check.failure = std::string(kUnclearRange);
        else check_one(check, file, now, read_through);

        const auto& r = check.info.byte_range;
        // The range may have been refused above, so its sum can overflow. It is held at the
        // maximum, which is never below the file size, and the comparison is skipped.
        const std::uint64_t end = r[2] > std::numeric_limits<std::uint64_t>::max() - r[3]
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : r[2] + r[3];
        if (end < file.size()) {
            auto report = changes.since(end, &check.info);
            check.changes = report.state;
            check.overlays = std::move(report.overlays);
            check.fields_added = std::move(report.fields_added);
            check.fields_removed = std::move(report.fields_removed);
            check.rewritten_entries = std::move(report.rewritten_entries);
            check.other_signatures_rewritten = report.other_signatures_rewritten;
        }
        // Must follow the change report, as it reads the fields just copied from it.
        check.certification_broken = oversteps_certification(check);

        if (check.checked()) {
            check.trust_pending = true;
            // Every pass of the loop pushes exactly one result, so i is also the index in results
            // by which a reply finds its signature. The job is built before check is moved away.
            pass.jobs.push_back({check.signer->der, check.certificates, i, check.signing_time.value_or(now)});
        }
        pass.results.push_back(std::move(check));
    }
    return pass;
}

Verdict verdict(const SignatureCheck& check) {
    // The order of the tests is the order of importance, as the first match hides the rest: failed
    // checks and forbidden changes come before the milder warnings, and trust is only considered
    // when none of these apply.
    if (!check.checked()) return {"Cannot be verified: " + *check.failure, Tone::error};
    if (!check.intact) return {"The document was altered after it was signed.", Tone::error};
    if (!check.signature_valid) return {"The signature does not match its certificate.", Tone::error};
    if (check.changes == ChangeState::pages_changed)
        return {"The pages were changed after this signature was made.", Tone::error};
    if (check.certification_broken) {
        std::string text = "Changed after certification in a way the certification does not allow";
        const auto reasons = certification_reasons(check);
        for (std::size_t i = 0; i < reasons.size(); ++i) text += (i == 0 ? ": " : "; ") + reasons[i];
        return {text + ".", Tone::error};
    }
    if (!check.rewritten_entries.empty())
        return {"Intact, but its own entries were rewritten after it was made (" + word_list(check.rewritten_entries) +
                    "); the details shown are the signed ones.",
                Tone::warning};
    if (check.other_signatures_rewritten > 0)
        return {"Intact, but another signature's details were rewritten after this one was made.", Tone::warning};
    if (!check.valid_at_signing)
        return {"Intact, but the signer's ID was not valid at the time of signing.", Tone::warning};
    if (!check.overlays.empty())
        return {"Intact, but later additions draw over the signed pages: " + overlay_list(check.overlays) + ".",
                Tone::warning};
    if (check.changes == ChangeState::comments_added)
        return {"Intact, but comments were added to the pages after signing.", Tone::warning};

    // Later updates of allowed kinds must never read as "not altered".
    const bool later = check.changes == ChangeState::allowed_changes;
    const std::string intact = later ? "Intact; later only fields, signatures or document details were added."
                                     : "Not altered since it was signed.";
    const std::string self_made = intact + " The ID is self-made, so no authority confirms who the signer is.";
    if (check.trust_pending) return {intact + " Checking the signer's ID\u2026", Tone::warning};
    // No longer pending and still without an answer: the chain could not be checked. A self-made
    // ID gets its own wording, since no authority could have vouched for it.
    if (!check.trust) {
        if (check.signer->self_signed) return {self_made, Tone::warning};
        return {intact + " Whether the signer's ID is trusted could not be checked here.", Tone::warning};
    }
    switch (check.trust->kind) {
        case TrustKind::trusted:
            return {later ? "Valid: signed with a trusted ID; later changes are of allowed kinds."
                          : "Valid: signed with a trusted ID and not altered since.",
                    Tone::valid};
        case TrustKind::not_confirmed:
            if (check.signer->self_signed) return {self_made, Tone::warning};
            return {"Intact, but the signer's identity is not confirmed by a trusted authority.", Tone::warning};
        case TrustKind::expired: return {"Intact, but the signer's ID has expired.", Tone::warning};
        case TrustKind::revoked: return {"The signer's ID was revoked by its issuer.", Tone::error};
        case TrustKind::system_reports: return {"Intact, but the system reports: " + check.trust->text, Tone::warning};
    }
    return {intact, Tone::warning};
}

std::string_view tone_name(Tone tone) {
    switch (tone) {
        case Tone::error: return "error";
        case Tone::warning: return "warning";
        case Tone::valid: return "valid";
    }
    return "warning";
}

std::string word_list(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The last word is joined by "and", the earlier ones by commas; an empty list gives an
        // empty text.
        if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
        out += words[i];
    }
    return out;
}

std::string overlay_list(const std::vector<Overlay>& overlays) {
    std::vector<std::string> words;
    // Pages are counted from 0 inside and from 1 for the reader.
    for (const auto& overlay : overlays) words.push_back(overlay.what + " on page " + std::to_string(overlay.page + 1));
    return word_list(words);
}

std::string signer_name(const SignatureCheck& check) {
    // The certificate's name is used only if the check succeeded; the fallback is merely what the
    // signature says of itself.
    if (check.checked() && check.signer && !check.signer->subject_name.empty()) return check.signer->subject_name;
    if (!check.info.name.empty()) return check.info.name;
    return "Unknown signer";
}

TrustVerdict trust_verdict(std::uint32_t status) {
    // One status can carry several problems, and the first test that matches decides. Revocation
    // outranks the rest, and 0x21, an untrusted root with an expired certificate, gives
    // not_confirmed rather than expired.
    if (status == 0) return {TrustKind::trusted, {}};
    if (status & chain::revoked) return {TrustKind::revoked, {}};
    if (status & (chain::untrusted_root | chain::partial_chain)) return {TrustKind::not_confirmed, {}};
    if (status & chain::not_time_valid) return {TrustKind::expired, {}};
    static constexpr std::pair<std::uint32_t, std::string_view> problems[] = {
        {0x04000000, "the certificate is explicitly distrusted"},
        {0x00000004, "a certificate has been revoked"},
        {0x00000008, "a certificate's signature is not valid"},
        {0x00000020, "the root certificate is not trusted"},
        {0x00010000, "the certificate chain is incomplete"},
        {0x00000001, "a certificate is expired or not yet valid"},
        {0x00000002, "the validity periods in the chain do not nest"},
        {0x00000010, "a certificate is not valid for this use"},
        {0x00000080, "the certificate chain is circular"},
        {0x00000100, "a certificate has an invalid extension"},
        {0x00000200, "a certificate has invalid policy constraints"},
        {0x00000400, "a certificate has invalid basic constraints"},
        {0x0000F800, "a name constraint is violated"},
        {0x08000000, "a certificate has an unsupported critical extension"},
        {0x00300000, "a certificate uses a weak signature or key"},
        {0x02000000, "the chain has no valid issuance policy"},
        {0x01000040, "the revocation status could not be checked"},
        {0x000E0000, "the certificate trust list is not valid"},
    };
    std::string text;
    std::uint32_t known = 0;
    for (const auto& [mask, problem] : problems) {
        // Collected before the skip, so that known ends up holding every bit the table covers. A
        // mask may span several bits and still gives one phrase.
        known |= mask;
        if (!(status & mask)) continue;
        if (!text.empty()) text += "; ";
        text += problem;
    }
    // Bits outside the table are still reported: 0x80000002 names the nesting problem and then
    // adds "unknown problem".
    if (text.empty() || (status & ~known)) text += text.empty() ? "unknown problem" : "; unknown problem";
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex(8, '0');
    // Fills the digits from the right, the lowest four bits first, so 0x82 is shown as 0x00000082.
    for (int i = 0; i < 8; ++i) hex[7 - i] = digits[status >> (4 * i) & 0xF];
    return {TrustKind::system_reports, text + " (trust status 0x" + hex + ")"};
}

}  // namespace core::esign
