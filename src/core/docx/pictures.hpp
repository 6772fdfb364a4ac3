// Pictures and text boxes in Word paragraphs: inline pictures as picture runs, anchored ones
// as picture blocks before the paragraph, text box contents after it. Picture parts are read
// within one budget for the whole document.
#pragma once

#include "core/docx/paragraphs.hpp"

namespace core::docx {

void read_drawing(WordReader& reader, const xml::XmlNode& element, ParagraphBuilder& builder, size_t depth);

// A copy of the PNG or JPEG bytes the relationship names, counted against the document's
// picture budget; none when missing, unreadable, of another format or past the budget.
std::optional<std::string> picture_bytes(WordReader& reader, std::optional<std::string_view> id);

// A length of a VML style ("width:2in;height:1in") in points.
std::optional<double> vml_style_length(std::string_view style, std::string_view property);

// "1 chart, 2 SmartArt graphics and 1 picture (EMF, WMF or another format) could not be
// drawn; boxes with their text stand in their place." Empty when everything was drawn.
std::string not_drawn_note(const WordReader& reader);

}  // namespace core::docx
