// The tab order of a page: the order of its widgets in Annots, rows from the top of the
// displayed page down and left to right within a row.
#pragma once

#include "core/pdf/document.hpp"

#include <cstddef>
#include <vector>

namespace core::forms {

// Puts the page's widgets into reading order (the page's rotation taken into account).
pdf::CoreResult<void> set_tab_order(pdf::PdfDocument& doc, std::size_t page);

// Refills the slots of `widgets` in the page's Annots with `order`, leaving every other
// annotation where it stands, and drops Tabs so that the array order is the tab order.
pdf::CoreResult<void> write_tab_order(pdf::PdfDocument& doc, std::size_t page, const std::vector<pdf::ObjectId>& widgets,
                                      const std::vector<pdf::ObjectId>& order);

}  // namespace core::forms
