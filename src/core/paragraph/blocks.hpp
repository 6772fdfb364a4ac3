// What earlier rewrites left in a page's content (their marked blocks with the layout they
// stored), and where the content starts showing text, with the font it uses.
#pragma once

#include "core/content/content.hpp"
#include "core/paragraph/surroundings.hpp"
#include "core/pdf/document.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace core::paragraph {

inline constexpr std::string_view kBlockTag = "PelagrinPara";

struct StoredBlock {
    std::optional<pdf::Point> first_origin;
    std::vector<pdf::Point> line_origins;  // of the "Tm"s whose next "TJ" shows text
    std::vector<std::string> font_names;       // resource names of its "Tf"s, repeats kept
    std::optional<LayoutParameters> layout;
    std::size_t first_op = 0;  // the block's "q"
    std::size_t last_op = 0;   // the block's "Q"
    bool shows_no_text = true;
};

// The rewrite blocks of the page's parsed content, in content order. Only blocks standing
// in the page's default coordinates count.
std::vector<StoredBlock> find_stored_blocks(const std::vector<content::ContentOperation>& ops);

struct TextStart {
    pdf::Point origin;  // page space
    std::string base_font;
};

// Appends where the content (and the form objects it draws) starts showing text, in page
// space, with the BaseFont of the font it shows it in.
void walk_text_starts(pdf::PdfDocument& doc, std::vector<TextStart>& records, std::string_view content,
                      QPDFObjectHandle resources, const pdf::Matrix& start);

}  // namespace core::paragraph
