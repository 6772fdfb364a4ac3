// Footnotes and endnotes: after the body, a rule and every referenced note in the order of
// its references, each led by its superscript label.
#pragma once

#include "core/docx/document.hpp"
#include "core/package/package.hpp"

namespace core::docx {

void append_notes(WordReader& reader, const package::RelationshipMap& main_relationships, std::vector<flow::FlowBlock>& out);

}  // namespace core::docx
