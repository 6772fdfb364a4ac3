// Annotations as the view reads them: where a link leads and the texts of an entry.
//
// WAITING FOR THE ANNOTATION EDITS ISSUE: the builders of new annotations (dictionary,
// appearance stream, attaching to a page) join this module there.
#pragma once

#include "core/pdf/document.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace core::annots {

// Page object id to its index in page-tree order.
using PageIndexMap = std::map<pdf::ObjectId, std::uint64_t>;

// "page:" and the 1-based page number when the destination is an array whose first element
// refers to one of the pages; nothing for a named destination or anything else.
std::optional<std::string> link_target_text(const PageIndexMap& pages, QPDFObjectHandle destination);

// The entry's string decoded as text; the empty text when it is missing or not a string.
std::string entry_text(QPDFObjectHandle dictionary, std::string_view key);

}  // namespace core::annots
