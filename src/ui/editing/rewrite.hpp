// The paragraph rewrite as one edit of a document: the page view's in-place editor commits
// through it.
#pragma once

#include "core/paragraph/rewrite.hpp"
#include "ui/view/paragraph_editor.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace ui {
struct App;
}

namespace ui::editing {


// What the view tells the user of a rewrite's outcome.
view::ParagraphRewrite rewrite_report(const core::paragraph::RewriteOutcome& outcome);

// Rewrites the paragraph (picked from `paragraphs`, the page's list) with the view's options
// in one edit with undo. Nothing, with the error shown, when it was refused or failed; the
// document is then as it was.
std::optional<view::ParagraphRewrite> apply_edit_rewrite_paragraph(App& app, view::Document& doc,
                                                                   std::uint64_t page,
                                                                   const core::paragraph::PageParagraph& paragraph,
                                                                   const view::ParagraphList& paragraphs,
                                                                   const std::string& text);

}  // namespace ui::editing
