// Page emission: the items placed on one page become a page of the output with one content
// stream (backgrounds, then text, then strokes), the resources it names and its web links.
// Internal links, anchors and headings are recorded for the document's finish.
#pragma once

#include "core/flow/blocks.hpp"
#include "core/flow/layout.hpp"
#include "core/pdf/geometry.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core::flow {

struct LinkArea {
    pdf::Rect box;  // page space
    std::string target;
};

struct AnchorMarker {
    std::optional<std::string> name;
    uint8_t level = 0;
    std::optional<std::string> title;
    double y = 0;  // page space
};

// One page's content while it is written; a fresh one per page, so every page begins
// with no font, no colour and fake bold off.
struct PageContent {
    std::string background;
    std::string text;
    std::string overlay;
    std::optional<std::pair<size_t, double>> font;  // index and size
    std::optional<Colour> colour;
    bool fake_bold = false;
    std::vector<size_t> fonts_used;     // first-use order
    std::vector<size_t> pictures_used;  // first-use order
    std::vector<LinkArea> links;
    std::vector<AnchorMarker> anchors;

    // Background, then the text in BT/ET, then the 0.5 pt black strokes.
    std::string assemble() const;
};

// Draws one line whose origin is at x0 (page space) and whose top is `top` below the
// page's top.
void emit_line(FlowLayout& layout, PageContent& page, const FlowLine& line, double x0, double top);

// A table row whose top is `top` below the page's top: backgrounds, borders, cell lines.
void emit_row(FlowLayout& layout, PageContent& page, const TableRowItem& row, double top);

// Adds the page to the output and empties the list.
void emit_page(FlowLayout& layout, std::vector<FlowPageItem>& items);

// Adds a page of the picture's own size that the picture fills.
void emit_picture_page(FlowLayout& layout, const PicturePageItem& item);

// Only these schemes (any letter case) make a link that opens something outside the
// document: http, https, ftp and mailto. Anything else could run or open local files.
bool is_safe_uri(std::string_view target);

}  // namespace core::flow
