// Editing one picture placed on a page: move, resize, rotate and mirror (a matrix change),
// crop, swap for another image object, or delete. Also the matrix product and the name
// writer that the content rewrites of other modules share.
#pragma once

#include "core/content/content.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace core::paragraph {

using Matrix = std::array<double, 6>;

// A·B: maps by A first, then by B (as "cm" does).
Matrix concat_matrix(const Matrix& a, const Matrix& b);
// T(−p)·M·T(p): M applied about the point p.
Matrix matrix_about_point(double px, double py, const Matrix& m);
// Appends "/" and the name, delimiters, "#", and bytes outside 0x21..0x7E written as #XX.
void write_pdf_name(std::string& out, std::string_view name);

struct PictureTransform {
    Matrix matrix;  // applied in page space after the placement's matrix
};
struct PictureCrop {
    double x0 = 0, y0 = 0, x1 = 1, y1 = 1;  // in the image's unit square
};
struct PictureReplace {
    pdf::ObjectId image;
};
struct PictureDelete {};
using PictureEdit = std::variant<PictureTransform, PictureCrop, PictureReplace, PictureDelete>;

// Rewrites the placement numbered `placement` (the position of its "Do" among the page's
// operations, as content::page_images lists it) and drops the old image name from the
// page's resources once nothing draws it. Refusals change nothing, except that a Replace
// whose later steps fail has already added its resource (callers run inside an edit
// transaction).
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
