// Editing one picture placed on a page: move, resize, rotate and mirror (a matrix change),
// crop, swap for another image object, or delete. A placed handwritten signature counts as
// a picture here. Also the matrix product and the name writer that the content rewrites of
// other modules share.
#pragma once

#include "core/content/content.hpp"
#include "core/content/page_scan.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"
#include "core/pdf/geometry.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace core::paragraph {

// T(−p)·M·T(p): M applied about the point p.
pdf::Matrix matrix_about_point(double px, double py, const pdf::Matrix& m);
// Appends "/" and the name, delimiters, "#", and bytes outside 0x21..0x7E written as #XX.
void write_pdf_name(std::string& out, std::string_view name);

struct PictureTransform {
    pdf::Matrix matrix;  // applied in page space after the placement's matrix
};
struct PictureCrop {
    pdf::Rect rect{0, 0, 1, 1};  // in the image's unit square
};
struct PictureReplace {
    pdf::ObjectId image;
};
struct PictureDelete {};
using PictureEdit = std::variant<PictureTransform, PictureCrop, PictureReplace, PictureDelete>;

// A picture as the page's content draws it: an image drawn by a "Do", or the marked span
// of a handwritten signature's strokes or name. A span has no image: its `op_index` is its
// BDC, `name` is empty, `id` null and the pixel size 0; its matrix and quad are those its
// property list gives, in page space.
struct PlacedPicture : content::PlacedImage {
    bool signature = false;
};

// The pictures of the page in content order. Fails only when the page does not exist.
pdf::CoreResult<std::vector<PlacedPicture>> page_pictures(pdf::PdfDocument& doc, std::size_t page_index);

// Rewrites the placement numbered `placement` (the position of its "Do", or of a
// signature's BDC, among the page's operations, as page_pictures lists it) and drops the old
// image name from the page's resources once nothing draws it. Refusals change nothing,
// except that a Replace whose later steps fail has already added its resource (callers run
// inside an edit transaction).
pdf::CoreResult<void> edit_picture(pdf::PdfDocument& doc, std::size_t page_index, std::uint64_t placement,
                                   const PictureEdit& edit);

// Whether every content stream of the page decodes. One that does not would be written back
// as whatever its raw bytes happen to parse into, losing its drawing, so content rewrites
// refuse such pages.
bool content_decodes(pdf::PdfDocument& doc, pdf::ObjectId page);

// Whether a form XObject of the page's resources draws with the page's resources (it has
// none of its own), so that a name the page content no longer uses may still be in use.
bool has_form_without_resources(pdf::PdfDocument& doc, pdf::ObjectId page);

}  // namespace core::paragraph
