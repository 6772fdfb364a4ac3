// The pictures a page draws, and whether a page is a scan whose text should be recognised.
#pragma once

#include "core/content/content.hpp"
#include "core/pdf/document.hpp"
#include "core/content/picture.hpp"


#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace core::content {

// One image XObject drawn by a "Do" of the page's own content.
struct PlacedImage {
    std::string name;      // the resource name, without the slash
    size_t op_index = 0;   // among the operations of the page's whole content
    pdf::ObjectId id;           // the image stream
    pdf::Matrix matrix = pdf::identity_matrix;  // the current matrix at the "Do"
    Quad quad;             // the unit square's corners (0,0) (1,0) (1,1) (0,1) in page space
    int32_t width = 0;     // the image's Width and Height; 0 when not Integers
    int32_t height = 0;
};

// The images the page's content draws directly, in content order (form XObjects are not
// entered, inline images not listed). Fails only when the page does not exist.
pdf::CoreResult<std::vector<PlacedImage>> page_images(pdf::PdfDocument& doc, size_t page_index);

Quad image_placement_quad(const Quad& points, const pdf::Matrix& m);

// A handwritten signature's strokes or name are written inside a marked span with this tag,
// whose property list holds under this key a matrix that maps the unit square onto the
// look's box in the space the span opens in, as a picture's placement matrix does.
inline constexpr std::string_view kSignatureTag = "HandwrittenSignature";
inline constexpr std::string_view kSignatureMatrixKey = "Matrix";

// "/HandwrittenSignature <</Matrix [...]>> BDC" and a line feed.
std::string signature_mark_open(const pdf::Matrix& matrix);
// The matrix of a span that the operation opens, when it opens one.
std::optional<pdf::Matrix> signature_mark_matrix(const content::ContentOperation& operation);

struct ScanSummary {
    double picture_share = 0;  // of the crop box covered by placed pictures, 0 to 1
    unsigned text_operator_count = 0;
    bool no_content = true;
};

ScanSummary page_scan_summary(pdf::PdfDocument& doc, size_t page_index);
// The same for a page already found: finding a page by its index walks the page tree, which
// over every page of a long document costs as much again per page.
ScanSummary page_scan_summary(pdf::PdfDocument& doc, pdf::ObjectId page);

// The decision once the page's glyphs are counted: `visible` and `invisible` count the
// glyphs that were not recognised and hold something other than white space.
bool text_recognition_needed(double picture_share, bool no_content, size_t visible, size_t invisible);

// True when the text holds a character that is not Unicode white space.
bool has_non_white_space(std::string_view utf8);

// Whether a page needs text recognition, from its scan summary and the glyphs of its text
// layer (anything with `text`, `invisible` and `recognised`).
template <class Glyphs>
bool page_needs_text_recognition(double picture_share, bool no_content, const Glyphs& glyphs) {
    size_t visible = 0;
    size_t invisible = 0;
    for (const auto& glyph : glyphs) {
        if (glyph.recognised || !has_non_white_space(glyph.text)) continue;
        ++(glyph.invisible ? invisible : visible);
    }
    return text_recognition_needed(picture_share, no_content, visible, invisible);
}

// SipHash-1-3 with both keys zero, 64-bit output. Our own: the cryptographic library's
// would be loaded and set up, a few MiB of it, only to fingerprint pages.
class PageHasher {
public:
    PageHasher() = default;
    PageHasher(const PageHasher&) = delete;
    PageHasher& operator=(const PageHasher&) = delete;

    void write(std::string_view bytes);
    void write_u64(uint64_t v);  // little-endian, as are the others
    void write_u32(uint32_t v);
    void write_u16(uint16_t v);
    void write_f64(double v);
    uint64_t finish();

private:
    void block(uint64_t m);

    uint64_t v_[4] = {0x736f6d6570736575ull, 0x646f72616e646f6dull, 0x6c7967656e657261ull, 0x7465646279746573ull};
    uint64_t tail_ = 0;      // the bytes of an unfinished block, little-endian
    uint64_t length_ = 0;    // of everything written
};

// A value that changes when the page's crop box, rotation, content or the image streams it
// uses change; 0 for a page that does not exist. Comparable only within one run.
uint64_t page_fingerprint(pdf::PdfDocument& doc, size_t page_index);
uint64_t page_fingerprint(pdf::PdfDocument& doc, pdf::ObjectId page);

void hash_page_resources(pdf::PdfDocument& doc, std::optional<QPDFObjectHandle> resources, int depth,
                         std::set<pdf::ObjectId>& visited, PageHasher& hasher);

}  // namespace core::content
