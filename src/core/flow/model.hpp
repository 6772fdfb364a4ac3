// The flow model: a document without fixed pages that the importers fill and the layout
// engine only reads, with the rules that turn any number an importer leaves (NaN, out of
// range) into one the engine can use. Lengths are points, colours 0..1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace core::flow {

using Colour = std::array<float, 3>;

// No page side is longer, in points.
inline constexpr double max_page_side = 14400;

struct FlowPicture {
    std::optional<double> width;
    std::optional<double> height;
    std::string data;  // the encoded picture as found
    uint8_t alignment = 0;  // 0 left, 1 centre, 2 right; Picture blocks only
};

struct FlowRun {
    std::optional<FlowPicture> picture;  // an inline picture; the text is then unused
    std::string text;
    std::optional<std::string> font_family;
    std::optional<Colour> highlight;
    double size = 11;
    Colour colour = {0, 0, 0};
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    uint8_t generic_family = 0;     // 0 serif, 1 sans-serif, 2 monospace
    uint8_t vertical_position = 0;  // 0 normal, 1 superscript, 2 subscript
    std::optional<std::string> link;
};

struct FlowParagraph {
    std::vector<FlowRun> runs;
    std::optional<std::string> list_marker;
    // Word's way with a marker: it starts at the first line's indent and the text follows at
    // the hanging indent, or at the next tab stop when the marker reaches past it. Otherwise
    // the marker hangs before the first line's text.
    bool marker_at_indent = false;
    std::optional<std::string> anchor;
    std::optional<std::string> outline_title;
    std::optional<Colour> shading;
    double left_indent = 0;
    double right_indent = 0;
    double first_line_indent = 0;
    double space_before = 0;
    double space_after = 0;
    double line_spacing = 0;
    double tab_interval = 0;
    bool heading = false;
    uint8_t heading_level = 1;
    bool justify = false;
    bool keep_with_next = false;
    uint8_t alignment = 0;  // 0 left, 1 centre, anything else right
};

struct FlowBlock;

struct FlowTableCell {
    std::vector<FlowBlock> blocks;
    std::optional<Colour> background;
    size_t column_span = 1;
    uint8_t vertical_alignment = 0;  // 0 top, 1 centre, anything else bottom
};

struct FlowTableRow {
    std::vector<FlowTableCell> cells;
    bool header = false;
};

struct FlowTable {
    std::vector<double> column_widths;
    std::vector<FlowTableRow> rows;
    bool borders = false;

    FlowTable() = default;
    FlowTable(const FlowTable&) = default;
    FlowTable(FlowTable&&) noexcept = default;
    FlowTable& operator=(const FlowTable&) = default;
    FlowTable& operator=(FlowTable&&) noexcept = default;
    // Releases nested tables one at a time, so no depth of nesting overflows the stack.
    ~FlowTable();
};

struct PageBreak {};
struct HorizontalRule {};

// A picture that is a page of its own, as a picture book's pages are: the page takes the
// picture's size (0.75 pt a pixel, less past 14,400 pt) whatever the document's page size,
// and what follows starts on a new page. Inside a table it is an ordinary picture.
struct PicturePage {
    std::string data;  // the encoded picture as found
    std::optional<std::string> anchor;  // links to this name land on the page
};

struct FlowBlock {
    std::variant<FlowParagraph, FlowTable, FlowPicture, PageBreak, HorizontalRule, PicturePage> content;
};

struct FlowDocument {
    std::string title;
    std::string author;
    std::vector<FlowBlock> blocks;
    double page_width = 595.276;
    double page_height = 841.89;
    double margin_top = 0;
    double margin_right = 0;
    double margin_bottom = 0;
    double margin_left = 0;
    // What the importer could not draw, as a sentence for the conversion's notice; empty
    // when everything was.
    std::string left_out;
};

// The page every output page has, after the size and margin rules.
struct PageFrame {
    double width = 595.276;
    double height = 841.89;
    double margin_top = 0;
    double margin_right = 0;
    double margin_bottom = 0;
    double margin_left = 0;

    double content_width() const { return width - margin_left - margin_right; }
    double content_height() const { return height - margin_top - margin_bottom; }
};

PageFrame page_frame(const FlowDocument& doc);

// A run's size: 11 when not finite, else within 1..1000.
double run_size(double size);
// The size a run is drawn at: 0.65 of its size when raised or lowered.
double effective_size(const FlowRun& run);
// The paragraph's line-spacing multiplier: 1.2 for 0, negative or not finite, else 0.5..10.
double line_spacing(double spacing);
// The distance between default tab stops: the value when finite and at least 1, else 36.
double tab_interval(double interval);
// Space before or after: the value when finite and positive, else 0.
double paragraph_space(double space);
// A table cell's span: 0 counts as 1, above 64 as 64.
size_t column_span(size_t span);

}  // namespace core::flow
