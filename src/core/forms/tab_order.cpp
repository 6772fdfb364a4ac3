#include "core/forms/tab_order.hpp"

#include "core/forms/forms.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace core::forms {

namespace {

struct ReadingBox {
    pdf::ObjectId widget;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double centre() const { return (y0 + y1) / 2; }
};

// IEEE 754 total order: a negative NaN first, a positive NaN last.
bool total_less(double a, double b) {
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

}  // namespace

pdf::CoreResult<void> set_tab_order(pdf::PdfDocument& doc, std::size_t page_index) {
    auto page = pdf::page_id(doc, page_index);
    if (!page) return std::unexpected(page.error());
    const auto geometry = pdf::page_geometry(doc, *page);
    const double cx0 = geometry.crop_box[0], cy0 = geometry.crop_box[1];
    const double cx1 = geometry.crop_box[2], cy1 = geometry.crop_box[3];
    auto reading = [&](double x, double y) -> std::pair<double, double> {
        switch (geometry.rotation) {
        case 90: return {y - cy0, x - cx0};
        case 180: return {cx1 - x, y - cy0};
        case 270: return {cy1 - y, cx1 - x};
        default: return {x - cx0, cy1 - y};
        }
    };
    std::vector<ReadingBox> boxes;
    std::vector<pdf::ObjectId> widgets;
    for (const auto& f : read_fields(doc)) {
        if (f.page != page_index) continue;
        ReadingBox box{f.widget, INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (auto [x, y] : {std::pair{f.rect[0], f.rect[1]}, std::pair{f.rect[2], f.rect[1]},
                            std::pair{f.rect[0], f.rect[3]}, std::pair{f.rect[2], f.rect[3]}}) {
            auto [rx, ry] = reading(x, y);
            box.x0 = std::min(box.x0, rx);
            box.x1 = std::max(box.x1, rx);
            box.y0 = std::min(box.y0, ry);
            box.y1 = std::max(box.y1, ry);
        }
        boxes.push_back(box);
        widgets.push_back(f.widget);
    }
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const ReadingBox& a, const ReadingBox& b) { return total_less(a.centre(), b.centre()); });
    std::vector<std::vector<ReadingBox>> rows;
    for (const auto& box : boxes) {
        if (!rows.empty()) {
            const auto& first = rows.back().front();
            if (first.y1 - 0.25 * (first.y1 - first.y0) > box.centre()) {
                rows.back().push_back(box);
                continue;
            }
        }
        rows.push_back({box});
    }
    std::vector<pdf::ObjectId> order;
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [](const ReadingBox& a, const ReadingBox& b) { return total_less(a.x0, b.x0); });
        for (const auto& box : row) order.push_back(box.widget);
    }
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
            if (entry.isIndirect() && listed.contains(entry.getObjGen()) && next != order.end())
                rebuilt.appendItem(doc.qpdf().getObject(*next++));
            else
                rebuilt.appendItem(entry);
        }
        page.replaceKey("/Annots", rebuilt);
        page.removeKey("/Tabs");
        return {};
    });
}

}  // namespace core::forms
