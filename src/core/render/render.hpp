// Page pictures and page text, drawn from the renderer's own parse of a document's bytes
// (never from the editing object model), and the questions asked of a page's text layer.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"
#include "core/pdf/geometry.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::render {

// A page picture's bytes a pixel: R, G, B, A where alpha is wanted, R, G, B for the page
// view and pictures written out (a page is opaque; three channels are painted faster), or one
// byte of grey for text recognition, which reads nothing else.
enum class PixelFormat : std::uint8_t { rgba, rgb, grey };

// A page as it shows on screen, or as it prints: with the annotations that print (those that
// only print included) and the optional content as set for printing.
enum class Usage : std::uint8_t { view, print };

// One rasterised page: rows from the top of the displayed page, R, G, B (, A) bytes or grey,
// drawn over opaque white so every alpha is 255.
struct RenderedPage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelFormat format = PixelFormat::rgba;
};

// The renderer's document: its own parse of shared, read-only bytes, and the caches that
// serve all its pages (resolved fonts, decoded resources, glyphs). It belongs to the thread
// that loaded it: MuPDF contexts are never shared between threads, so each document carries
// its own. Move-only.
class DisplayDocument {
public:
    struct State;
    explicit DisplayDocument(std::unique_ptr<State> state);
    DisplayDocument(DisplayDocument&&) noexcept;
    DisplayDocument& operator=(DisplayDocument&&) noexcept;
    ~DisplayDocument();

    std::size_t page_count() const;
    State& state() { return *state_; }
    // Lets go of the fonts, pictures and glyphs kept between pages: a viewer at rest holds
    // only its document, and what a page needs is read again when it is next drawn.
    void let_caches_go();

private:
    std::unique_ptr<State> state_;
};

// A file the object model cannot read, read by the renderer (which rebuilds a damaged
// cross-reference table and trailer as it parses) and written out again whole: the bytes a
// damaged file gives a reader. Fails when the renderer cannot read it either.
pdf::CoreResult<std::string> repaired_pdf_bytes(std::string_view bytes);

// open_pdf without a password, and when the object model cannot read the file (a damage
// its own repair gives up on), open_pdf of repaired_pdf_bytes; `repaired` then holds those
// bytes. A page tree that leads to no page while the file holds pages is rebuilt of them
// (see rebuild_page_tree), and `repaired` holds the document written out with it; with no
// page in the file either, the file is refused as damaged. The file itself is not touched.
struct OpenedOrRepaired {
    pdf::OpenedPdf opened;
    pdf::SharedBytes repaired;  // null when the file needed no repair
    // The page tree was not looked at (`tree_sound` vouched for it): the document's owner
    // asks `pdf::page_tree_lost` before anything acts on it.
    bool tree_unchecked = false;
};
inline constexpr std::string_view kRepairedNotice =
    "The file was damaged and has been repaired. Saving writes the repaired document; the file stays as it is until then.";
pdf::CoreResult<OpenedOrRepaired> open_or_repair(std::string_view bytes);
// The same, the document reading from these bytes rather than a copy. When the file opens
// as it is, holds its own bytes (`pdf::is_its_source`) and `tree_sound` answers true, the
// page tree is left unchecked: on a long file reading its root is most of the opening.
pdf::CoreResult<OpenedOrRepaired> open_or_repair(pdf::SharedBytes bytes,
                                                 const std::function<bool()>& tree_sound = {});

// Parses the bytes without copying them (the document keeps one more reference). Fails
// with "cannot display this document: " and the load error's name.
pdf::CoreResult<DisplayDocument> load_for_display(pdf::SharedBytes bytes);

// The renderer's word on its parse's page tree, read without walking it: the root's page
// count and the first page's object. Given only when the parse needed no repair, the file is
// not encrypted, the count lies between 1 and the cross-reference table's size, and the first kid
// at each level is an object of its own, down to a page: what `pdf::page_tree_lost` asks
// first (the tree then needs no rebuilding) and the page `pages::provisional_pages` reads.
struct PageTreeWord {
    std::size_t pages = 0;
    pdf::ObjectId first_page;
    // Some node above the first page holds a box or a turn it may inherit; without one, the
    // page's own entries are its geometry (`pdf::own_page_geometry`), and its parents, on a
    // long flat file a list of every page, need not be read for it.
    bool parents_hold_geometry = true;
};
std::optional<PageTreeWord> page_tree_word(DisplayDocument& doc);

// Whether the document's form leaves the look of some field to its reader: it asks readers
// to draw its fields (NeedAppearances), or a text, choice or button field's widget has no
// normal appearance. Read from the form's field tree alone, without loading a page.
bool form_lacks_appearances(DisplayDocument& doc);

// The page model of the renderer, which differs from the object model's on one point: a
// Rotate other than 90, 180 or 270 counts as 0. A page without a usable media box is Letter.
struct DisplayGeometry {
    double x0 = 0, y0 = 0;           // lower-left corner of the visible box
    double width = 0, height = 0;    // visible box, Letter when degenerate, at least 1 unit
    int rotation = 0;                // 0, 90, 180 or 270, clockwise
};
pdf::CoreResult<DisplayGeometry> display_geometry(DisplayDocument& doc, std::size_t page);

// The scale actually used for a requested one: the longer side stays at or below 12000
// pixels, and the scale at or above 0.01; a scale that is not a number becomes the cap.
float effective_scale(const DisplayGeometry& geometry, float scale);

// Page space to the pixels of the page drawn at `scale`, turned clockwise as it is shown.
pdf::Matrix page_to_pixels(const DisplayGeometry& geometry, double scale);

// The picture's size in pixels for a requested scale: each side the displayed side times the
// effective scale, rounded up (a part pixel still shows the page), at most 65535. Every side
// is at least one pixel, since a page is at least one unit and the scale at least 0.01.
std::array<std::uint32_t, 2> image_size(const DisplayGeometry& geometry, float scale);

// Draws one page (index from 0) with its annotations' normal appearances. Damaged content
// is skipped by the interpreter; only a failure of the renderer itself (a page that cannot be
// loaded, no memory for the picture) is an error, and it concerns this page only.
// `reuse` is an earlier picture's buffer to draw into: its memory is kept when it is large
// enough, its old pixels never show. RGBA is painted as RGB, which MuPDF fills faster, its
// alpha added after.
// With `part`, only those pixels of the picture are drawn (clamped to it), the picture of
// that size: what lies around costs nothing to fill.
struct PicturePart {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) × [y0, y1) of the whole picture
};
pdf::CoreResult<RenderedPage> render_page(DisplayDocument& doc, std::size_t page, float scale,
                                          std::vector<std::uint8_t> reuse = {},
                                          PixelFormat format = PixelFormat::rgba, Usage usage = Usage::view,
                                          std::optional<PicturePart> part = std::nullopt);

// Four corners in page space: lower start, lower end, upper end, upper start.
using Quad = std::array<pdf::Point, 4>;

struct GlyphStyle {
    bool serif = false;
    bool mono = false;
    bool bold = false;
    bool italic = false;
    friend bool operator==(const GlyphStyle&, const GlyphStyle&) = default;
};

struct Glyph {
    std::string text;     // UTF-8; U+FFFD when the font gives no Unicode value
    Quad quad;            // em box: 0.22 em below to 0.78 em above the baseline, the advance wide
    double size = 0;      // one em in page units
    GlyphStyle style;
    bool invisible = false;   // render mode 3 or 7
    bool recognised = false;  // only on glyphs added from recognised words
    std::array<std::uint8_t, 3> rgb{};
};

struct TextLine {
    pdf::Rect box;
    std::size_t start = 0, end = 0;  // glyphs [start, end)
};

// A page's text layer, in page space (default user space, neither Rotate nor the crop box
// applied). Glyphs in drawing order: page content, then annotation appearances. The lines
// partition the glyphs in order. Never changes once made.
struct PageText {
    std::vector<Glyph> glyphs;
    std::vector<TextLine> lines;
};

// The most glyphs one page's text layer holds: a hundred times the text of a dense page. A
// page that draws more (a generated file of millions of text operators) is refused as soon as
// it passes this, before its text takes gigabytes and the interpreter minutes.
inline constexpr std::size_t kMaxPageGlyphs = 500'000;

// Collects the text a page draws, including text clipped away or outside the crop box. Text
// painted both filled and stroked (render modes 2 and 6, used for fake bold) is collected once,
// in the fill colour. A page that cannot be loaded at all is an error, and so is one drawing
// more than kMaxPageGlyphs glyphs (too large: "cannot read the text of this page: it draws
// more than 500,000 characters"). `reuse` is an earlier page's text to make this one in: its
// memory is kept (reading a document page by page then takes no fresh memory for each page),
// nothing of its glyphs stays. With `near` (a page-space box x0, y0, x1, y1), annotations
// whose appearance cannot show there are left out, the text they clip away too: their fonts
// are never loaded.
pdf::CoreResult<PageText> page_text(DisplayDocument& doc, std::size_t page, PageText reuse = {},
                                    std::optional<pdf::Rect> near = std::nullopt);

// The line grouping of a glyph list (each glyph compared with its predecessor).
std::vector<TextLine> build_lines(const std::vector<Glyph>& glyphs);

// Where the page paints graphics, in painting order: page content, then the visible
// annotations' appearances; one page-space box (x0 <= x1, y0 <= y1, finite) for each painted
// path, shading or picture. White fills and strokes, text, clips and hidden optional content
// add nothing; pictures count whole, whatever clips them. Only a page that cannot be loaded
// is an error. With `near`, as for page_text.
pdf::CoreResult<std::vector<pdf::Rect>> painted_boxes(DisplayDocument& doc, std::size_t page,
                                                      std::optional<pdf::Rect> near = std::nullopt);

// ---- Queries over a text layer ---------------------------------------------------------

// A text with one entry per character (code point): the glyph it came from, or -1 for a line
// break or space inserted here.
struct TextWithMap {
    std::string text;
    std::vector<std::int64_t> map;
};

TextWithMap text_of_glyphs(const PageText& page, std::size_t from, std::size_t to);
std::string plain_text(const PageText& page, std::size_t from, std::size_t to);

std::optional<std::size_t> nearest_glyph(const std::vector<Glyph>& glyphs, double x, double y);
std::optional<std::size_t> line_at_point(const std::vector<TextLine>& lines, double x, double y);

// Bit 0 of the flags: match case.
inline constexpr std::uint8_t kMatchCase = 1;

// The characters of a text, each lower-cased (first character of its mapping) unless the
// match-case flag is set; never changes the number of characters.
std::u32string search_chars(std::string_view text, std::uint8_t flags);

// Occurrences of the query in the page's text, in text order, never overlapping; each match
// lists the glyphs it covers. White space of any kind matches any other, so a query with a
// space matches across a line break.
std::vector<std::vector<std::size_t>> find_text(const PageText& page, std::string_view query, std::uint8_t flags);

// One quad per run of consecutive glyph indices on each line.
std::vector<Quad> selection_rects(const PageText& page, const std::vector<std::size_t>& selected);

}  // namespace core::render
