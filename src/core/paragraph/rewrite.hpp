// Rewriting one paragraph of a page in place: the old glyphs taken out (directly where an
// earlier rewrite wrote them, otherwise by redaction) with proof that no other text moved,
// and the new text set in an embedded substitute font into the paragraph's own box. All
// or nothing: the work is done on a copy that takes the document's place only at the end.
#pragma once

#include "core/fonts/fonts.hpp"
#include "core/paragraph/records.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"
#include "core/render/render.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::paragraph {

inline constexpr std::string_view kTurnedText =
    "This text is turned or slanted on the page and cannot be rewritten in place. Remove it and add new text instead.";
inline constexpr std::string_view kPageChanged =
    "The page has changed since this paragraph was selected. Please select the paragraph again.";
inline constexpr std::string_view kNotTakenOut =
    "This text could not be taken out of the page cleanly (it may belong to a form field, a comment or an unusual "
    "font), so nothing was changed.";
inline constexpr std::string_view kUnreadableContent =
    "Part of this page's content cannot be read, so its text cannot be changed without losing it.";

struct RewriteOptions {
    std::optional<double> size;
    std::optional<fonts::FaceData> font;
    std::optional<std::array<float, 3>> colour;
    double min_scale = 0.75;
    bool allow_shrink = false;
    std::optional<std::uint8_t> alignment;  // 0 left, 1 centre, 2 right
};

struct RewriteOutcome {
    std::string font_name;  // empty when the paragraph was only removed
    double size = 0;
    std::size_t line_count = 0;
    pdf::Rect bounds{};  // page space
    std::size_t unshown = 0;
    bool shrunk = false;
    bool overflows = false;
};

// `text` is the page text the paragraph was found in. An empty (or blank) new text removes
// the paragraph.
pdf::CoreResult<RewriteOutcome> rewrite_paragraph(pdf::PdfDocument& doc, std::size_t page_index,
                                                  const render::PageText& text, const PageParagraph& paragraph,
                                                  std::string_view new_text, const RewriteOptions& options);

}  // namespace core::paragraph
