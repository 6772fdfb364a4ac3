// The paragraphs of a page, found from its extracted text alone.
#pragma once

#include "core/paragraph/attributes.hpp"
#include "core/paragraph/reading.hpp"
#include "core/paragraph/records.hpp"
#include "core/paragraph/splitter.hpp"
#include "core/paragraph/words.hpp"

#include <cstdint>
#include <vector>

namespace core::paragraph {

// The page's paragraphs in reading order. `rotation` is the display rotation in tenths
// (display_rotation_tenths). Pure and never fails: unusable text is left out.
std::vector<PageParagraph> find_paragraphs(const render::PageText& text, std::uint32_t rotation);

// A line's direction as the finder groups it: tenths of a degree (0 to 3599; within 0.3° of a
// quarter turn counts as that quarter turn) from the summed baseline vector.
std::uint32_t angle_tenths(double dx, double dy);

}  // namespace core::paragraph
