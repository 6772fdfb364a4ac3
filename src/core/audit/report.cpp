/*
 * Turns the check of a saved file into a PDF report. make_redaction_report reads the file once and
 * gives those bytes to check_saved_file; report_flow then lists the findings as lines of label and
 * value, table_row styles them, and redaction_report lays the document out for saving. A failure
 * at one stage goes straight back to the caller. Emphasis in the table depends on the wording of
 * the lines, so the texts made in area_value and report_flow must change together with the
 * searches in table_row.
 */
#include "core/audit/report.hpp"

#include "core/flow/flow.hpp"
#include "core/pdf/save.hpp"

#include <cmath>
#include <optional>

namespace core::audit {

namespace {

constexpr std::uint8_t kSans = 1, kMono = 2;

flow::FlowBlock paragraph(std::string text, double size, bool bold, bool italic, std::uint8_t family,
                          double space_after, std::optional<flow::Colour> shading = std::nullopt) {
    flow::FlowRun run;
    run.text = std::move(text);
    run.size = size;
    run.bold = bold;
    run.italic = italic;
    run.generic_family = family;
    flow::FlowParagraph p;
    p.runs.push_back(std::move(run));
    p.space_after = space_after;
    p.line_spacing = 1.2;
    p.shading = shading;
    return {std::move(p)};
}

// Under the default rounding mode a tie goes to the even neighbour: 2.5 prints as 2 and 3.5 as 4.
std::string whole(double v) {
    const double r = std::nearbyint(v);  // ties to even
    return std::to_string(static_cast<long long>(r == 0 ? 0 : r));
}

struct Line {
    std::optional<std::string> label;  // none: a heading line
    std::string value;
};

// Stored pages count from 0, printed ones from 1. Corner and size are rounded separately: x from
// 10.4 to 20.6 prints as 10 with a width of 10, though the right edge alone would round to 21.
std::string area_label(const RecordedArea& a) {
    return "Page " + std::to_string(a.page + 1) + " at " + whole(a.rect.x0) + ", " + whole(a.rect.y0) + " (" +
           whole(a.rect.width()) + " x " + whole(a.rect.height()) + " pt)";
}

// The count left is the one stored with the step, not the one from reading the saved file again.
// An area left blank with 0 characters left passes; one with 2 left fails even when covered.
std::string area_value(const RecordedArea& a) {
    const char* cover = a.cover_check == CoverCheck::Covered      ? "covered"
                        : a.cover_check == CoverCheck::NotCovered ? "NOT covered"
                                                                  : "left blank";
    return std::to_string(a.chars_removed) + " characters removed, " + std::to_string(a.chars_left) + " left, " + cover +
           (area_clean(a) ? "" : " - CHECK FAILED");
}

flow::FlowTableRow table_row(const Line& line) {
    flow::FlowTableRow row;
    if (!line.label) {
        flow::FlowTableCell cell;
        // A heading has one cell, which must fill both columns of the table; other rows bring two
        // cells.
        cell.column_span = 2;
        cell.background = flow::Colour{0.93f, 0.95f, 0.98f};
        cell.blocks.push_back(paragraph(line.value, 10.5, true, false, kSans, 0));
        row.cells.push_back(std::move(cell));
        return row;
    }
    flow::FlowTableCell label;
    label.blocks.push_back(paragraph(*line.label, 10, false, false, kSans, 0));
    flow::FlowTableCell value;
    // The prefix matches both fingerprint labels, that of the redacted file and that of the
    // source; a label reworded at the front would lose the fixed-width type.
    if (line.label->starts_with("SHA-256")) {
        value.blocks.push_back(paragraph(line.value, 8, false, false, kMono, 0));
    } else {
        // Failures are found by their text: "NOT covered", "NOT CLEAN", "NOT VERIFIED" and "CHECK
        // FAILED" all match. The space after NOT is part of the search.
        const bool bold = line.value.find("NOT ") != std::string::npos || line.value.find("FAILED") != std::string::npos;
        value.blocks.push_back(paragraph(line.value, 10, bold, false, kSans, 0));
    }
    row.cells.push_back(std::move(label));
    row.cells.push_back(std::move(value));
    return row;
}

}  // namespace

pdf::CoreResult<flow::FlowDocument> report_flow(std::string_view file_name, const SavedFileCheck& check) {
    // Has to come before verified, which can be true for a record with no steps.
    if (check.steps.empty()) return std::unexpected(pdf::CoreError::invalid(std::string(kNoRecord)));
    // Held once and used for both the Result line and the shaded paragraph at the top, so the two
    // cannot disagree.
    const bool ok = verified(check);
    const std::string name(file_name);

    std::vector<Line> lines;
    lines.push_back({"Redacted file", name});
    lines.push_back({"SHA-256 of the redacted file", check.sha256});
    // Comes from the new reading of the file and covers the areas of all steps together; the lines
    // for single areas further down show what was stored when each step was recorded.
    lines.push_back({"Text left under redacted areas", check.chars_left == 0
                                                           ? "None (checked by reading the saved file again)"
                                                           : std::to_string(check.chars_left) + " characters - NOT CLEAN"});
    lines.push_back({"Earlier versions kept inside the file",
                     check.earlier_versions == 0 ? "None (the file was written new in one piece)"
                                                 : std::to_string(check.earlier_versions) + " - NOT CLEAN"});
    lines.push_back({"Result", ok ? "VERIFIED" : "NOT VERIFIED"});
    for (std::size_t i = 0; i < check.steps.size(); ++i) {
        const RedactionStep& s = check.steps[i];
        // An empty label makes this a heading line. Steps keep the order of the record, and
        // numbering starts at 1.
        lines.push_back({std::nullopt, "Step " + std::to_string(i + 1) + " - " + format_pdf_date(s.when)});
        lines.push_back({"Done by", s.by});
        lines.push_back({"Source file", s.source});
        lines.push_back({"SHA-256 of the source file", s.source_sha256});
        lines.push_back({"Removed", removed_counts_text(s.removed)});
        if (s.pictures_repainted > 0) lines.push_back({"Repainted", repainted_text(s.pictures_repainted)});
        lines.push_back({"Document properties", s.metadata_removed ? "Removed" : "Kept"});
        // Shown only above 0, and then the result is NOT VERIFIED as well, since step_clean
        // requires kept to be 0.
        if (s.kept > 0)
            lines.push_back({"Left under the areas", std::to_string(s.kept) + " drawings the removal could not cut - NOT CLEAN"});
        for (const auto& a : s.areas) lines.push_back({area_label(a), area_value(a)});
    }

    flow::FlowDocument doc;
    doc.title = "Redaction report - " + name;
    doc.page_width = 595.276;
    doc.page_height = 841.89;
    doc.margin_top = doc.margin_right = doc.margin_bottom = doc.margin_left = 56.7;
    doc.blocks.push_back(paragraph("Redaction report", 20, true, false, kSans, 4));
    doc.blocks.push_back(paragraph(name, 11, false, false, kSans, 10));
    doc.blocks.push_back(paragraph(
        ok ? "VERIFIED: every marked area was checked after the removal, and the saved file holds no earlier version of "
             "the document."
           : "NOT VERIFIED: at least one check failed. Read the lines marked below before passing this file on.",
        11, true, false, kSans, 12,
        ok ? flow::Colour{0.90f, 0.96f, 0.91f} : flow::Colour{0.99f, 0.91f, 0.90f}));
    flow::FlowTable table;
    // Two widths, for the label and the value cell that table_row builds.
    table.column_widths = {36, 64};
    table.borders = true;
    for (const auto& line : lines) table.rows.push_back(table_row(line));
    doc.blocks.push_back({std::move(table)});
    doc.blocks.push_back(paragraph(
        "This report names places and counts only; it holds none of the removed content. The SHA-256 value identifies "
        "the redacted file exactly: a file with another value is not the file that was checked.",
        9, false, true, kSans, 0));
    return doc;
}

pdf::CoreResult<pdf::PdfDocument> redaction_report(std::string_view file_name, const SavedFileCheck& check) {
    auto flow_doc = report_flow(file_name, check);
    if (!flow_doc) return std::unexpected(flow_doc.error());
    auto laid_out = flow::layout_document(*flow_doc);
    if (!laid_out) return std::unexpected(laid_out.error());
    // Set on the laid-out document before make_redaction_report saves it, so the entry is part of
    // the returned bytes. If it cannot be set, no report is returned.
    if (auto creator = pdf::set_info_entry(*laid_out, "Creator", "Pelagrin PDF"); !creator)
        return std::unexpected(creator.error());
    return laid_out;
}

// Drops the folder and only the last extension: "a.b.pdf" gives "a.b - redaction report.pdf".
std::string report_file_name(const std::filesystem::path& saved) {
    return saved.stem().string() + " - redaction report.pdf";
}

pdf::CoreResult<MadeReport> make_redaction_report(const std::filesystem::path& saved) {
    auto bytes = pdf::read_file_bytes(saved);
    if (!bytes) return std::unexpected(bytes.error());
    // The fingerprint, the record and the page text all come from this one buffer, so a change on
    // disk during the check cannot mix two states of the file.
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    auto check = check_saved_file(shared);
    if (!check) return std::unexpected(check.error());
    const auto name = saved.filename();
    // filename() is empty for a path that ends in a separator; the whole path then stands in as
    // the name.
    auto report = redaction_report(name.empty() ? saved.string() : name.string(), *check);
    if (!report) return std::unexpected(report.error());
    auto out = pdf::save_pdf(*report, std::nullopt);
    if (!out) return std::unexpected(out.error());
    // The check is moved out only here, after redaction_report has finished reading it.
    return MadeReport{std::move(*check), std::move(*out)};
}

}  // namespace core::audit
