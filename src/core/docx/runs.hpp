// The content of a Word paragraph's runs: text, breaks, tabs, symbols, links from hyperlinks
// and HYPERLINK fields, the open-field stack and the note reference marks.
#pragma once

#include "core/docx/paragraphs.hpp"

namespace core::docx {

void read_run_children(WordReader& reader, const xml::XmlNode& element, ParagraphBuilder& builder, size_t depth);
void read_run_content(WordReader& reader, const xml::XmlNode& run, const RunProps& props, ParagraphBuilder& builder,
                      size_t depth);

// The target of a HYPERLINK field instruction; none for any other field or an in-document place.
std::optional<std::string> hyperlink_target(std::string_view instruction);

// The character a "sym" element's "char" stands for.
char32_t symbol_character(std::optional<std::string_view> code);

}  // namespace core::docx
