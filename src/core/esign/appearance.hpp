// The picture of a visible signature: the handwritten look on the left, the lines saying
// who signed and when on the right, as a Form XObject the widget shows.
#pragma once

#include "core/content/content.hpp"
#include "core/esign/look.hpp"
#include "core/pdf/document.hpp"

#include <optional>
#include <string>
#include <vector>

namespace core::esign {

// Adds the Form XObject of a width x height field (with the fonts and the picture it uses)
// and gives its id. Only font creation or embedding fails.
pdf::CoreResult<pdf::ObjectId> build_signature_appearance(pdf::PdfDocument& doc, double width, double height,
                                                          const std::optional<SignatureLook>& look,
                                                          const std::vector<std::string>& lines,
                                                          const content::Colour& ink);

// The text column's width: the lines get at least 54 % of the width, the look at most
// 3.2 times the height.
double text_column_width(double width, double height, bool has_look, bool has_lines);

}  // namespace core::esign
