// The pages of a document as the Word, Excel and text exports read them: the text layer with
// recognised words merged in, the painted boxes and tables, the geometry and the pictures.
#pragma once

#include "core/ocr/ocr.hpp"
#include "core/paragraph/paragraph.hpp"
#include "core/pdf/error.hpp"
#include "core/pdf/geometry.hpp"
#include "core/render/render.hpp"
#include "core/tables/tables.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core::office {

// Recognised words by page (from 0), as the background reader gathered them.
using ScanWordsByPage = std::unordered_map<std::uint64_t, ocr::SharedScanWords>;

// A picture as a file of its own, with the box it is placed in on the page.
struct PagePicture {
    std::shared_ptr<const std::string> data;  // PNG or JPEG bytes; shared by every placement
    bool jpeg = false;
    std::uint32_t pixel_width = 0, pixel_height = 0;
    pdf::Rect box;  // page space
};

struct PageContent {
    render::PageText text;  // every glyph marked visible and not recognised, so that all count
    std::vector<tables::Table> tables;
    render::DisplayGeometry geometry;
    // The reading frame in tenths, as the paragraph finder takes it: the direction most of
    // the page's text runs in, else the display rotation.
    std::uint32_t rotation = 0;
    std::vector<PagePicture> pictures;
};

struct ExportSource {
    std::string title;  // the Info Title; may be empty
    std::vector<PageContent> pages;
};

// How much of each page is read: each step adds to the one before.
enum class Detail : std::uint8_t { Text, Tables, Pictures };

// The bytes the renderer can read: an encrypted file opened with its password (none: the
// empty one) and written out without its encryption; any other file as it is.
pdf::CoreResult<pdf::SharedBytes> readable_bytes(pdf::SharedBytes bytes,
                                                                   std::optional<std::string_view> password);

// Reads the pages one after another, handing each to `take`; the Info Title, or nothing when
// `cancelled` said yes (asked between pages).
pdf::CoreResult<std::optional<std::string>> for_each_page(const pdf::SharedBytes& bytes,
                                                          const ScanWordsByPage& words, Detail detail,
                                                          const std::function<bool()>& cancelled,
                                                          const std::function<void(PageContent&&)>& take);

// Reads every page. `cancelled` is asked between pages; nothing when it said yes.
pdf::CoreResult<std::optional<ExportSource>> read_pages(const pdf::SharedBytes& bytes,
                                                        const ScanWordsByPage& words, Detail detail,
                                                        const std::function<bool()>& cancelled);

// The direction (tenths of a degree, as the paragraph finder takes it) that more than half
// of the page's glyphs run in, or `display` when no direction has them. A table printed
// sideways on an upright page then reads as its text runs, as the text layer reads it.
std::uint32_t reading_rotation(const render::PageText& text, std::uint32_t display);

// The text layer without the tables' glyphs, its lines kept as extracted.
render::PageText text_outside_tables(const PageContent& page);

struct Block {
    enum Kind { Paragraph, Table, Picture } kind = Paragraph;
    double top = 0;
    std::size_t index = 0;  // into the page's paragraphs, tables or pictures
};

struct PageBlocks {
    std::vector<paragraph::PageParagraph> paragraphs;  // of the text outside the tables
    render::PageText text;                            // that text
    std::vector<Block> order;
};

// Paragraphs in the finder's reading order, each table and picture before the first paragraph
// that starts below its top.
PageBlocks page_blocks(const PageContent& page);

// How a cell's text looks: bold or italic when most of its glyphs are, and its alignment from
// where the glyphs sit between the cell's edges `left` and `right` (page space).
struct CellLook {
    bool bold = false;
    bool italic = false;
    const char* alignment = nullptr;  // "center", "right", or none for the left
};
CellLook cell_look(const render::PageText& text, const std::vector<std::size_t>& glyphs, double left, double right);

// The page's text as the text export writes it: its paragraphs in reading order, one a line,
// and each table row by row, a line per row with its cells parted by tabs. Words part where
// the text layer has a blank or a gap wider than a tenth of the type's size (as other PDF
// text tools part them), so that words set close, as in formulas, stay apart. Right-to-left
// lines read in the order they were written.
std::string page_plain_text(const PageContent& page);

// A number growing down the displayed page, for ordering boxes top to bottom.
double display_top(const render::DisplayGeometry& geometry, const pdf::Rect& box);

}  // namespace core::office
