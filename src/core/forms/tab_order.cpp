/*
 * Works out the order in which the Tab key visits the fields, and writes a new order into a page.
 * tab_order sorts field indices by page, then rearranges each page's run by its /Tabs entry: rows,
 * columns, structure tree, or otherwise the order of the field list. Rows and columns both work on
 * boxes that reading_boxes has turned to the page as displayed. set_tab_order uses the same row
 * sort and hands the result to write_tab_order, which stores it as the order of /Annots.
 */
#include "core/forms/tab_order.hpp"

#include "core/forms/forms.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace core::forms {

namespace {

struct ReadingBox {
    std::size_t index = 0;  // into the field list
    pdf::Rect box;
    double middle() const { return box.centre().y; }
};

// IEEE 754 total order: a negative NaN first, a positive NaN last.
bool total_less(double a, double b) {
    // stable_sort needs a strict weak order, which plain < does not give once a NaN is among the
    // values. NaNs get the keys -2 and 2 and so stand at the ends; two with the same sign count as
    // equal.
    auto key = [](double v) {
        if (std::isnan(v)) return std::signbit(v) ? -2 : 2;
        return 0;
    };
    int ka = key(a), kb = key(b);
    if (ka != kb) return ka < kb;
    if (ka != 0) return false;
    if (a == b) return std::signbit(a) && !std::signbit(b);
    return a < b;
}

// The boxes of the page's fields as the page is displayed: x to the right, y down from the
// crop box's top-left corner, the rotation taken into account.
std::vector<ReadingBox> reading_boxes(const pdf::PageGeometry& geometry, const std::vector<FormField>& fields,
                                      const std::vector<std::size_t>& on_page) {
    const double cx0 = geometry.crop_box.x0, cy0 = geometry.crop_box.y0;
    const double cx1 = geometry.crop_box.x1, cy1 = geometry.crop_box.y1;
    auto reading = [&](double x, double y) -> std::pair<double, double> {
        // In each case the corner shown at the top left maps to (0, 0). With the crop box starting
        // at the origin and a rotation of 90, the point (50, 100) becomes (100, 50).
        switch (geometry.rotation) {
        case 90: return {y - cy0, x - cx0};
        case 180: return {cx1 - x, y - cy0};
        case 270: return {cy1 - y, cx1 - x};
        default: return {x - cx0, cy1 - y};
        }
    };
    std::vector<ReadingBox> boxes;
    for (std::size_t i : on_page) {
        const auto& r = fields[i].rect;
        ReadingBox box{i, pdf::kNoBounds};
        for (auto [x, y] : {std::pair{r.x0, r.y0}, std::pair{r.x1, r.y0}, std::pair{r.x0, r.y1}, std::pair{r.x1, r.y1}}) {
            auto [rx, ry] = reading(x, y);
            box.box = pdf::unite(box.box, pdf::Point{rx, ry});
        }
        boxes.push_back(box);
    }
    return boxes;
}

// Rows from the top down, left to right within a row: a box whose middle lies above the
// lower quarter of the row's first box joins that row.
std::vector<std::size_t> in_rows(std::vector<ReadingBox> boxes) {
    // The loop below looks only at the last row, so the boxes must come sorted by their middles.
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const ReadingBox& a, const ReadingBox& b) { return total_less(a.middle(), b.middle()); });
    std::vector<std::vector<ReadingBox>> rows;
    for (const auto& box : boxes) {
        if (!rows.empty()) {
            const auto& first = rows.back().front();
            // Measured against the row's first box, so a row cannot creep down box by box. With a
            // first box from y 100 to 120 the limit is 115: a middle at 112 joins, one at 115
            // starts a new row.
            if (first.box.y1 - 0.25 * first.box.height() > box.middle()) {
                rows.back().push_back(box);
                continue;
            }
        }
        rows.push_back({box});
    }
    std::vector<std::size_t> order;
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [](const ReadingBox& a, const ReadingBox& b) { return total_less(a.box.x0, b.box.x0); });
        for (const auto& box : row) order.push_back(box.index);
    }
    return order;
}

// Columns from the left, top down within a column: the rows of the page turned on its side.
std::vector<std::size_t> in_columns(std::vector<ReadingBox> boxes) {
    // x and y trade places, so the row sort groups by horizontal middle and then orders by top
    // edge.
    for (auto& box : boxes) box = ReadingBox{box.index, {box.box.y0, box.box.x0, box.box.y1, box.box.x1}};
    return in_rows(std::move(boxes));
}

// Each widget's place in a depth-first walk of the structure tree, by its object reference
// (OBJR) there. Shared or looping nodes are walked once, and a huge tree only so far.
std::map<pdf::ObjectId, std::size_t> structure_places(pdf::PdfDocument& doc) {
    std::map<pdf::ObjectId, std::size_t> places;
    (void)pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto root = doc.qpdf().getRoot().getKey("/StructTreeRoot");
        std::vector<QPDFObjectHandle> stack{root};
        std::set<pdf::ObjectId> seen;
        constexpr std::size_t kMostNodes = 1'000'000;
        for (std::size_t walked = 0; !stack.empty() && walked < kMostNodes; ++walked) {
            auto node = stack.back();
            stack.pop_back();
            if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
            if (node.isArray()) {
                const auto items = node.getArrayAsVector();
                // Pushed in reverse because the stack gives back the last one first; children are
                // thus walked in the order the array lists them.
                for (auto item = items.rbegin(); item != items.rend(); ++item) stack.push_back(*item);
                continue;
            }
            if (!node.isDictionary()) continue;
            auto object = node.getKey("/Obj");
            // emplace keeps the first place of a widget met twice, and the size before the
            // insertion serves as the next number: 0, 1, 2.
            if (object.isIndirect()) places.emplace(object.getObjGen(), places.size());
            stack.push_back(node.getKey("/K"));
        }
        return {};
    });
    return places;
}

}  // namespace

std::vector<std::size_t> tab_order(pdf::PdfDocument& doc, const std::vector<FormField>& fields) {
    std::vector<std::size_t> order(fields.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Brings each page's fields together as one run. It must be stable, since the list order
    // within a page is the final one when /Tabs names no other.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return fields[a].page < fields[b].page; });
    const auto pages = pdf::page_ids(doc);
    std::optional<std::map<pdf::ObjectId, std::size_t>> places;
    for (auto run = order.begin(); run != order.end();) {
        const std::size_t page = fields[*run].page;
        auto end = std::find_if(run, order.end(), [&](std::size_t i) { return fields[i].page != page; });
        std::string tabs;
        // A page number past the last page leaves tabs empty, so pages[page] further down is not
        // reached with a bad index.
        if (page < pages.size())
            (void)pdf::guarded([&]() -> pdf::CoreResult<void> {
                auto entry = pdf::follow_references(doc.qpdf().getObject(pages[page]).getKey("/Tabs"));
                if (entry.isName()) tabs = entry.getName();
                return {};
            });
        const std::vector<std::size_t> on_page(run, end);
        std::vector<std::size_t> sorted = on_page;
        if (tabs == "/R" || tabs == "/C") {
            auto boxes = reading_boxes(pdf::page_geometry(doc, pages[page]), fields, on_page);
            sorted = tabs == "/R" ? in_rows(std::move(boxes)) : in_columns(std::move(boxes));
        } else if (tabs == "/S") {
            if (!places) places = structure_places(doc);
            auto place = [&](std::size_t i) {
                auto found = places->find(fields[i].widget);
                // Places run from 0 to size - 1, so widgets missing from the tree get a larger one
                // and follow at the end in list order.
                return found == places->end() ? places->size() : found->second;
            };
            std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) { return place(a) < place(b); });
        }
        std::copy(sorted.begin(), sorted.end(), run);
        run = end;
    }
    return order;
}

pdf::CoreResult<void> set_tab_order(pdf::PdfDocument& doc, std::size_t page_index) {
    auto page = pdf::page_id(doc, page_index);
    if (!page) return std::unexpected(page.error());
    const auto fields = read_fields(doc);
    std::vector<std::size_t> on_page;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].page == page_index) on_page.push_back(i);
    std::vector<pdf::ObjectId> widgets, order;
    for (std::size_t i : on_page) widgets.push_back(fields[i].widget);
    // Rows are used whatever /Tabs says. widgets and order end up holding the same ids, which
    // write_tab_order counts on.
    for (std::size_t i : in_rows(reading_boxes(pdf::page_geometry(doc, *page), fields, on_page)))
        order.push_back(fields[i].widget);
    return write_tab_order(doc, page_index, widgets, order);
}

pdf::CoreResult<void> write_tab_order(pdf::PdfDocument& doc, std::size_t page_index,
                                      const std::vector<pdf::ObjectId>& widgets,
                                      const std::vector<pdf::ObjectId>& order) {
    auto page_id = pdf::page_id(doc, page_index);
    if (!page_id) return std::unexpected(page_id.error());
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto page = doc.qpdf().getObject(*page_id);
        page.assertDictionary();
        if (!page.hasKey("/Annots")) return {};
        auto annots = pdf::follow_references(page.getKey("/Annots"));
        if (!annots.isArray()) return {};
        const std::set<pdf::ObjectId> listed(widgets.begin(), widgets.end());
        auto next = order.begin();
        auto rebuilt = QPDFObjectHandle::newArray();
        for (auto& entry : annots.getArrayAsVector()) {
            // Listed widgets are dealt out in the new order over the slots they held, and other
            // annotations stay put: [A, L, B] with widgets A, B and order B, A becomes [B, L, A].
            // Both lists must hold the same ids, or a widget could lose its slot or appear twice.
            if (entry.isIndirect() && listed.contains(entry.getObjGen()) && next != order.end())
                rebuilt.appendItem(doc.qpdf().getObject(*next++));
            else
                rebuilt.appendItem(entry);
        }
        page.replaceKey("/Annots", rebuilt);
        // With /R, /C or /S left in place, tab_order would sort the page again and the order
        // written here would not count.
        page.removeKey("/Tabs");
        return {};
    });
}

}  // namespace core::forms
