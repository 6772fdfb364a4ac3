// Probe command of the redaction engine: marked areas applied to a file, written with the
// full save.
#include "core/audit/audit.hpp"
#include "core/audit/report.hpp"
#include "core/esign/signature.hpp"
#include "core/pdf/save.hpp"
#include "core/redact/redact.hpp"
#include "tools/probe.hpp"
#include "ui/saving.hpp"
#include "ui/toolbar/redaction.hpp"
#include "ui/toolbar/toolbar.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using probe::Args;

// "PAGE:X0,Y0,X1,Y1" with the page counted from 1.
bool parse_area(const std::string& text, core::redact::RedactionArea& area) {
    unsigned long page = 0;
    double v[4];
    // %n stores how many characters were read and is not counted in sscanf's result, so 5 still
    // means that all the numbers were found.
    int used = 0;
    if (std::sscanf(text.c_str(), "%lu:%lf,%lf,%lf,%lf%n", &page, &v[0], &v[1], &v[2], &v[3], &used) != 5) return false;
    // Refuses text after the last number, and page 0, whose page - 1 would wrap round to a huge
    // index. "2:10,20,110,40" uses all its 14 characters and gives page index 1; with an "x"
    // behind it 14 is not 15 and it is refused.
    if (used != static_cast<int>(text.size()) || page == 0) return false;
    area = {{v[0], v[1], v[2], v[3]}, page - 1};
    return true;
}

// Drives the engine directly, without the window's document record: the areas are applied to the
// opened document in memory, and OUT is written only if that succeeds.
int cmd_redact(const Args& args) {
    if (args.positional.size() < 3) return probe::usage();
    core::redact::RedactionOptions options;
    const std::string mode = args.option("options").value_or("full");
    // "full" and "uncovered" differ only in the colour, black against none. "text" sets nothing
    // and so runs with the defaults of RedactionOptions.
    if (mode == "full") {
        options = {core::content::Colour{0, 0, 0}, true, true, true};
    } else if (mode == "uncovered") {
        options = {std::nullopt, true, true, true};
    } else if (mode != "text") {
        return probe::usage();
    }
    std::vector<core::redact::RedactionArea> areas;
    // All areas are parsed before the input is read, so one malformed area ends the command with
    // nothing opened or written.
    for (std::size_t i = 2; i < args.positional.size(); ++i) {
        core::redact::RedactionArea area;
        if (!parse_area(args.positional[i], area)) return probe::usage();
        areas.push_back(area);
    }
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto opened = core::pdf::open_pdf(*bytes, std::nullopt);
    if (!opened) return probe::fail(opened.error());
    auto result = core::redact::apply_redactions(opened->document, areas, options);
    if (!result) return probe::fail(result.error());
    auto saved = core::pdf::save_pdf_file(opened->document, args.positional[1], std::nullopt);
    if (!saved) return probe::fail(saved.error());
    std::printf("removed: %s\n", core::redact::counts_phrase(*result).c_str());
    std::printf("kept geometry: %llu\n", static_cast<unsigned long long>(result->kept_geometry));
    return 0;
}

// Opens IN as a tab does, applies the marks as the confirmation does and saves as Ctrl+S
// then would.
int cmd_redact_apply(const Args& args) {
    if (args.positional.size() < 3) return probe::usage();
    const std::string metadata = args.option("metadata").value_or("yes");
    if (metadata != "yes" && metadata != "no") return probe::usage();
    std::vector<ui::view::RedactionArea> marks;
    for (std::size_t i = 2; i < args.positional.size(); ++i) {
        core::redact::RedactionArea area;
        if (!parse_area(args.positional[i], area)) return probe::usage();
        // The window has its own type for a mark; the parsed area is carried over field by field,
        // the page still counted from 0.
        marks.push_back({area.rect, area.page});
    }
    const std::filesystem::path in = args.positional[0];
    auto file = core::pdf::read_file_bytes(in);
    if (!file) return probe::fail(file.error());
    auto opened = core::pdf::open_pdf(*file, std::nullopt);
    if (!opened) return probe::fail(opened.error());
    const bool encrypted = opened->was_encrypted;
    // Must come before the next line, which moves the document out of opened.
    auto serialised = core::pdf::serialize_opened_pdf(opened->document);
    auto doc = ui::view::document_record(std::move(opened->document), in.filename().string(), in, std::move(serialised));
    if (!doc) return probe::fail(doc.error());
    doc->signed_file = core::esign::rewrite_breaks_signatures(doc->pdf);
    // The bytes as read are kept only for a signed file that was not encrypted. Otherwise
    // opened_bytes stays as document_record left it.
    if (!encrypted && doc->signed_file) doc->opened_bytes = ui::view::make_snapshot(*file);
    if (doc->signed_file)
        std::printf("warning: this file is signed; its signatures will no longer be valid once the marks are removed\n");
    doc->redaction_marks = marks;
    // Hashed now, as a string of its own, because applying the marks may replace doc->bytes. Two
    // equal hashes in the output show that the bytes did not change.
    const std::string before = core::audit::sha256_hex(*doc->bytes);
    std::optional<ui::StatusNotice> status;
    const bool applied =
        ui::toolbar::apply_redactions_to(*doc, status, 0, metadata == "yes", args.option("by").value_or(""));
    // The notice, hashes and counts are printed before applied is looked at, so a refused run also
    // shows what state it left the document in.
    if (status) std::printf("%s%s\n", status->error ? "error: " : "notice: ", status->text.c_str());
    std::printf("bytes before: %s\n", before.c_str());
    std::printf("bytes after: %s\n", core::audit::sha256_hex(*doc->bytes).c_str());
    std::printf("undo steps: %zu\nmarks left: %zu\n", doc->undo.size(), doc->redaction_marks.size());
    // When the marks were not applied nothing is saved, and OUT is not touched.
    if (!applied) return 1;
    // Planned after the marks are applied, so that the plan is made from the document as it then
    // stands; the same plan is printed and handed to the write.
    const ui::SavePlan plan = ui::plan_save(*doc);
    std::printf("save: %s\n", plan.mode == ui::SaveMode::Incremental ? "incremental" : "full");
    if (auto written = ui::write_document(*doc, plan, args.positional[1]); !written) return probe::fail(written.error());
    return 0;
}

// The exit status tells only whether the check could be made. A file that is NOT VERIFIED, or a
// step marked CHECK FAILED, still returns 0, so a caller has to read the output.
int cmd_redact_check(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto check = core::audit::check_saved_file(std::make_shared<const std::string>(std::move(*bytes)));
    if (!check) return probe::fail(check.error());
    std::printf("steps: %zu\nsha256: %s\nchars left: %llu\nearlier versions: %llu\nverdict: %s\n", check->steps.size(),
                check->sha256.c_str(), static_cast<unsigned long long>(check->chars_left),
                static_cast<unsigned long long>(check->earlier_versions),
                core::audit::verified(*check) ? "VERIFIED" : "NOT VERIFIED");
    for (std::size_t i = 0; i < check->steps.size(); ++i) {
        const auto& s = check->steps[i];
        const std::string repainted = core::audit::repainted_text(s.pictures_repainted);
        std::printf("step %zu: %s by \"%s\" from \"%s\", %s removed%s, %zu areas%s\n", i + 1,
                    core::audit::format_pdf_date(s.when).c_str(), s.by.c_str(), s.source.c_str(),
                    core::audit::removed_counts_text(s.removed).c_str(),
                    repainted.empty() ? "" : ("; " + repainted).c_str(), s.areas.size(),
                    core::audit::step_clean(s) ? "" : ", CHECK FAILED");
    }
    return 0;
}

// What "Save report…" does, with OUT in place of the place picked in the dialog.
int cmd_redact_report(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto made = core::audit::make_redaction_report(args.positional[0]);
    if (!made) return probe::fail(made.error());
    std::optional<ui::StatusNotice> status;
    // The outcome comes back only through status. The verdict goes along with the bytes, so a
    // report on a file that did not verify is still written.
    ui::toolbar::write_report(status, 0, args.positional[1], {std::move(made->bytes), core::audit::verified(made->check)});
    if (status) std::printf("%s%s\n", status->error ? "error: " : "notice: ", status->text.c_str());
    // Failure is recognised by the opening words of the notice, so this text must change together
    // with the message in write_report; otherwise a failed save would return 0. No notice at all
    // counts as success.
    return status && status->text.starts_with("The report could not be saved") ? 1 : 0;
}

// The trailing dots stand for more areas: the handler takes each argument from the third on as
// one, and needs at least one.
probe::Registration redact_apply_command{
    {"redact-apply", "IN OUT [--by NAME] [--metadata yes|no] PAGE:X0,Y0,X1,Y1...", cmd_redact_apply}};
probe::Registration redact_check_command{{"redact-check", "FILE", cmd_redact_check}};
probe::Registration redact_report_command{{"redact-report", "FILE OUT.pdf", cmd_redact_report}};

// The names after --options are the ones cmd_redact compares against; another name gets the usage
// text.
probe::Registration redact_command{{"redact", "IN OUT [--options full|uncovered|text] PAGE:X0,Y0,X1,Y1...", cmd_redact}};

}  // namespace
