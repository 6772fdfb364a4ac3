// The paragraph rewrite as one edit of a document: the page view's in-place editor commits
// through it.
#pragma once

#include "core/paragraph/rewrite.hpp"
#include "ui/view/paragraph_editor.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui {
struct App;
}

namespace ui::editing {

inline constexpr std::string_view kRewriteTooLong =
    "This text needs more room than the paragraph has, even made smaller, and would run into what follows. "
    "Shorten it, or leave the editor once more to apply it as it is.";

// What the view tells the user of a rewrite's outcome.
view::ParagraphRewrite rewrite_report(const core::paragraph::RewriteOutcome& outcome);

// Whether the text, set as the rewrite would set it, runs into what follows even made as
// small as the view allows; worked out on a copy. Nothing when that cannot be told.
std::optional<bool> rewrite_overflows(view::Document& doc, std::uint64_t page,
                                      const core::paragraph::PageParagraph& paragraph,
                                      const view::ParagraphList& paragraphs, const std::string& text);

// Rewrites the paragraph (picked from `paragraphs`, the page's list) with the view's options
// in one edit with undo. Nothing, with the error shown, when it was refused or failed; the
// document is then as it was.
std::optional<view::ParagraphRewrite> apply_edit_rewrite_paragraph(App& app, view::Document& doc,
                                                                   std::uint64_t page,
                                                                   const core::paragraph::PageParagraph& paragraph,
                                                                   const view::ParagraphList& paragraphs,
                                                                   const std::string& text);

}  // namespace ui::editing
