/*
 * Replaces the text of one paragraph, either as a trial that only tells whether the new text
 * overflows, or as an edit of the document. Both paths first check that the caller's paragraph
 * list is the one the document still holds for that page, then call the same core rewrite with the
 * same options, so the trial matches what the edit would do. The trial works on a PDF parsed from
 * the document's bytes and then dropped, while the edit goes through apply_edit_to and its outcome
 * becomes the report.
 */
#include "ui/editing/rewrite.hpp"

#include "ui/app.hpp"

namespace ui::editing {

view::ParagraphRewrite rewrite_report(const core::paragraph::RewriteOutcome& outcome) {
    view::ParagraphRewrite report;
    // An outcome of zero lines is reported as a removal; with one line or more the paragraph still
    // stands.
    report.removed = outcome.line_count == 0;
    report.font = outcome.font_name;
    report.missing = outcome.unshown;
    report.shrunk = outcome.shrunk;
    report.overflows = outcome.overflows;
    return report;
}

namespace {

// A text that no longer fits is made smaller, down to three quarters of its size, before
// it is said to run into what follows.
core::paragraph::RewriteOptions view_options() {
    core::paragraph::RewriteOptions options;
    options.allow_shrink = true;
    // At 0.75 a 12 point text may go down to 9 points and no further.
    options.min_scale = 0.75;
    return options;
}

}  // namespace

std::optional<bool> rewrite_overflows(view::Document& doc, std::uint64_t page,
                                      const core::paragraph::PageParagraph& paragraph,
                                      const view::ParagraphList& paragraphs, const std::string& text) {
    auto entry = doc.paragraphs.find(page);
    // An empty result means unknown, not that the text fits, so callers must keep it apart from
    // false.
    if (entry == doc.paragraphs.end() || !paragraphs || entry->second.paragraphs != paragraphs ||
        !entry->second.source || !doc.bytes || doc.model_stale)
        return std::nullopt;
    auto opened = core::pdf::open_pdf(*doc.bytes, std::nullopt);
    if (!opened) return std::nullopt;
    try {
        auto outcome = core::paragraph::rewrite_paragraph(opened->document, page, *entry->second.source, paragraph,
                                                          text, view_options());
        if (!outcome) return std::nullopt;
        return outcome->overflows;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<view::ParagraphRewrite> apply_edit_rewrite_paragraph(App& app, view::Document& doc,
                                                                   std::uint64_t page,
                                                                   const core::paragraph::PageParagraph& paragraph,
                                                                   const view::ParagraphList& paragraphs,
                                                                   const std::string& text) {
    // The paragraph's glyph indices only mean something in the text layer it was found in.
    auto entry = doc.paragraphs.find(page);
    if (entry == doc.paragraphs.end() || !paragraphs || entry->second.paragraphs != paragraphs ||
        !entry->second.source) {
        set_error_status(app, std::string(core::paragraph::kPageChanged));
        return std::nullopt;
    }
    // The lambda reads through this handle, so it does not depend on the map entry staying in
    // place during the edit.
    const view::TextLayer layer = entry->second.source;
    auto outcome = apply_edit_to(
        doc, app.status, app.clock,
        [&](core::pdf::PdfDocument& pdf) {
            return core::paragraph::rewrite_paragraph(pdf, page, *layer, paragraph, text, view_options());
        },
        app.edit_policy);
    if (!outcome) return std::nullopt;
    return rewrite_report(*outcome);
}

}  // namespace ui::editing
