// Probe commands of signature checking: every signature of a file with its verdict, after
// the chain check thread has answered, and the card's rows in the panel's words.
#include "core/esign/check.hpp"
#include "core/threads/threads.hpp"
#include "platform/trust/trust.hpp"
#include "tools/probe.hpp"
#include "ui/signing/details.hpp"
#include "ui/signing/trust.hpp"

#include <cstdio>
#include <ctime>

namespace {

using probe::Args;

// The words are part of the probe's output, so changing one changes what a test reading it sees.
std::string_view change_name(core::esign::ChangeState state) {
    switch (state) {
        case core::esign::ChangeState::unchanged: return "unchanged";
        case core::esign::ChangeState::allowed_changes: return "allowed_changes";
        case core::esign::ChangeState::comments_added: return "comments_added";
        case core::esign::ChangeState::pages_changed: return "pages_changed";
    }
    return "?";
}

// "none" means that no verdict is present, which differs from "not_confirmed", a verdict in
// itself. For system_reports the text that came with the verdict follows the word.
std::string trust_text(const std::optional<core::esign::TrustVerdict>& trust) {
    if (!trust) return "none";
    switch (trust->kind) {
        case core::esign::TrustKind::trusted: return "trusted";
        case core::esign::TrustKind::not_confirmed: return "not_confirmed";
        case core::esign::TrustKind::expired: return "expired";
        case core::esign::TrustKind::revoked: return "revoked";
        case core::esign::TrustKind::system_reports: return "system_reports " + trust->text;
    }
    return "?";
}

// FILE [--nssdb DIR] [--chain no]
int cmd_sigcheck(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    // The file mapped and shared with the document, as the window holds it.
    auto bytes = core::pdf::read_shared_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto opened = core::pdf::open_pdf(*bytes, std::nullopt);
    if (!opened) return probe::fail(opened.error());
    // For an encrypted file no original bytes are passed on. Otherwise this is a view into the
    // mapping and owns nothing, so `bytes` must live as long as the view is used.
    const auto kept = opened->was_encrypted ? std::nullopt : std::optional<std::string_view>(**bytes);
    auto pass = core::esign::check_signatures(opened->document, kept, static_cast<std::int64_t>(std::time(nullptr)),
                                              [&] { bytes->let_pages_go(); });
    if (pass.note) std::printf("note: %s\n", pass.note->c_str());
    // Matches the exact value "no"; a missing option or any other value goes on to the chain
    // check. With no check to come, the pending marks are cleared so that the verdicts do not wait
    // for one.
    if (args.option("chain") == std::optional<std::string>("no")) {
        for (auto& r : pass.results) r.trust_pending = false;
    } else if (!pass.jobs.empty()) {
        // The database is the folder given with --nssdb, or the platform's default when the option
        // is absent.
        const std::filesystem::path db = args.option("nssdb") ? std::filesystem::path(*args.option("nssdb"))
                                                              : platform::trust::default_nss_database();
        // The jobs are moved to the checking thread while the results stay here, so a reply is
        // matched to its signature by index.
        auto receiver = ui::signing::start_trust_check(std::move(pass.jobs), {}, db, core::threads::spawn);
        // Without a running check no reply can come, so the results are printed with whatever
        // trust they already hold.
        if (!receiver) {
            for (auto& r : pass.results) r.trust_pending = false;
        } else {
            // Waits for each reply until the channel gives no more. The order of arrival does not
            // matter, since the index picks the result: index 0 fills the one printed as signature
            // 1.
            while (auto reply = receiver->receive()) {
                // An index outside the results is skipped, as using it would write past the end of
                // the vector.
                if (reply->index >= pass.results.size()) continue;
                pass.results[reply->index].trust = reply->verdict;
                pass.results[reply->index].trust_pending = false;
            }
            // A signature that got no reply is still marked pending here; clearing it lets the
            // printing below treat the check as finished.
            for (auto& r : pass.results) r.trust_pending = false;
        }
    }
    std::printf("signatures: %zu\n", pass.results.size());
    for (std::size_t i = 0; i < pass.results.size(); ++i) {
        const auto& check = pass.results[i];
        // Worked out after the replies are in, because the verdict is taken from the check as it
        // now stands, trust included.
        const auto verdict = core::esign::verdict(check);
        std::printf("signature: %zu %s\n", i + 1, check.info.field_name.c_str());
        std::printf("signer: %s\n", core::esign::signer_name(check).c_str());
        std::printf("verdict: %s\n", verdict.text.c_str());
        std::printf("tone: %s\n", std::string(core::esign::tone_name(verdict.tone)).c_str());
        std::printf("changes: %s\n", std::string(change_name(check.changes)).c_str());
        std::printf("trust: %s\n", trust_text(check.trust).c_str());
        std::printf("heading: %s\n", ui::signing::signature_subtitle(check, i).c_str());
        for (const auto& row : ui::signing::detail_rows(check)) {
            // Turns the panel's label into a short key for the output, so "ID valid:" prints as
            // "valid". The match is exact, colon included: a label that is reworded or new comes
            // out as "shown" until it is added here.
            std::string key = row.label == "Since then:"     ? "since"
                              : row.label == "ID issued by:" ? "issued_by"
                              : row.label == "ID valid:"     ? "valid"
                              : row.label == "Certified:"    ? "certified"
                              : row.label == "E-mail:"       ? "email"
                              : row.label == "Reason:"       ? "reason"
                              : row.label == "Place:"        ? "place"
                                                             : "shown";
            std::printf("%s: %s\n", key.c_str(), row.value.c_str());
        }
    }
    // An invalid or untrusted signature still ends with 0; the outcome is in the printed lines,
    // and exit code 1 means that the file could not be read or opened.
    return 0;
}

// Registers the command at start-up; the usage string must list the options that cmd_sigcheck
// reads.
const probe::Registration registrations[] = {
    probe::Registration({"sigcheck", "FILE [--nssdb DIR] [--chain no]", cmd_sigcheck}),
};

}  // namespace
