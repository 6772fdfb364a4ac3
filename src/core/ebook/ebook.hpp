// Helpers of the e-book and picture-book importers shared with the other package readers.
#pragma once

#include "core/pdf/error.hpp"
#include "core/xml/xml.hpp"

#include <compare>
#include <string_view>

namespace core::ebook {

inline constexpr std::size_t max_xml_depth = 200;

// xml::parse refusing more than 200 nested elements ("it is nested too deeply").
pdf::CoreResult<xml::XmlNode> parse_xml_limited(std::string_view text);

// The order people number pages in: runs of digits compare by value (page2 < page10),
// ASCII letters without case; only identical names are equal (img01 < img1).
std::strong_ordering natural_name_order(std::string_view a, std::string_view b);

}  // namespace core::ebook
