// The tab order of a page's widgets: the order the page's Tabs entry names, and the command
// that rewrites Annots in reading order (rows from the top of the displayed page down and
// left to right within a row).
#pragma once

#include "core/forms/forms.hpp"
#include "core/pdf/document.hpp"

#include <cstddef>
#include <vector>

namespace core::forms {

// The order Tab visits `fields` (read_fields' records, maybe fewer), as indices into it: page
// by page, and within a page by its Tabs: /R rows of the displayed page from the top, left to
// right within a row; /C columns from the left, top down within a column; /S the order of
// their references in the structure tree (those outside it after, in list order); anything
// else, or none, list order, which is Annots order. Never fails: what cannot be read keeps
// list order.
std::vector<std::size_t> tab_order(pdf::PdfDocument& doc, const std::vector<FormField>& fields);

// Puts the page's widgets into reading order (the page's rotation taken into account).
pdf::CoreResult<void> set_tab_order(pdf::PdfDocument& doc, std::size_t page);

// Refills the slots of `widgets` in the page's Annots with `order`, leaving every other
// annotation where it stands, and drops Tabs so that the array order is the tab order.
pdf::CoreResult<void> write_tab_order(pdf::PdfDocument& doc, std::size_t page, const std::vector<pdf::ObjectId>& widgets,
                                      const std::vector<pdf::ObjectId>& order);

}  // namespace core::forms
