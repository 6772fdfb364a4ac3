// Page edits that add pages of our own making: copies of pages and blank pages; and taking
// setting or taking away a crop.
#include "core/pages/pages.hpp"

#include "core/pdf/objects.hpp"

#include <algorithm>

namespace core::pages {

// Puts a copy straight after each listed page; an index given twice is copied once. The highest
// index goes first, so an insertion never shifts a page still to be copied: 1 and 3 of A B C D E
// give A B C D D' E, then A B B' C D D' E. It also means that an index past the end is refused
// before any copy is made. A later failure leaves the copies already inserted.
pdf::CoreResult<void> duplicate_pages(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages) {
    std::vector<std::size_t> order = pages;
    std::sort(order.begin(), order.end(), std::greater<>());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (auto index : order) {
        auto root = flatten_page_tree(doc);
        if (!root) return std::unexpected(root.error());
        auto ids = pdf::page_ids(doc);
        if (index >= ids.size()) return std::unexpected(pdf::CoreError::no_such_page(index));
        auto copied = pdf::guarded([&]() -> pdf::CoreResult<void> {
            auto source = doc.qpdf().getObject(ids[index]);
            if (auto is = pdf::require_dictionary(source); !is) return std::unexpected(is.error());
            auto copy = QPDFObjectHandle::newDictionary();
            // A shallow copy: an indirect value, such as a content stream, is shared by both
            // pages, so changing that object changes both.
            for (const auto& key : source.getKeys()) copy.replaceKey(key, source.getKey(key));
            // Made indirect before the annotations are copied, since each twin's /P has to refer
            // to it.
            auto page = doc.qpdf().makeIndirectObject(copy);
            auto annots = QPDFObjectHandle::newArray();
            for (auto& entry : pdf::dict_array(source, "/Annots")) {
                if (!entry.isIndirect()) continue;
                auto annot = pdf::follow_references(entry);
                // Widgets stay with their field's page; a popup would belong to the original's
                // note, and the copied note is written without one.
                if (!annot.isDictionary() || annot.getKey("/Subtype").isNameAndEquals("/Widget") ||
                    annot.getKey("/Subtype").isNameAndEquals("/Popup"))
                    continue;
                auto twin = QPDFObjectHandle::newDictionary();
                // Both keys refer to annotations of the original page: its popup, and the note
                // this one replies to.
                for (const auto& key : annot.getKeys())
                    if (key != "/Popup" && key != "/IRT") twin.replaceKey(key, annot.getKey(key));
                twin.replaceKey("/P", page);
                annots.appendItem(doc.qpdf().makeIndirectObject(twin));
            }
            // The shallow copy brought the source's /Annots along, so it must be replaced or
            // removed, or the new page would list the original's annotations.
            if (annots.getArrayNItems() > 0)
                page.replaceKey("/Annots", annots);
            else if (page.hasKey("/Annots"))
                page.removeKey("/Annots");
            ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(index) + 1, page.getObjGen());
            if (auto set = set_kids(doc, *root, ids); !set) return std::unexpected(set.error());
            return {};
        });
        if (!copied) return std::unexpected(copied.error());
    }
    return {};
}

// Inserts an empty page behind the zero-based index `after`. The page joins the document's page
// list only through set_kids at the end.
pdf::CoreResult<void> add_blank_page(pdf::PdfDocument& doc, std::size_t after, double width, double height) {
    auto root = flatten_page_tree(doc);
    if (!root) return std::unexpected(root.error());
    auto ids = pdf::page_ids(doc);
    auto added = pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/Parent", doc.qpdf().getObject(*root));
        page.replaceKey("/MediaBox", pdf::rect_to_array(0, 0, width, height));
        // An empty dictionary of its own keeps the page from inheriting an ancestor's resources.
        page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
        auto id = doc.qpdf().makeIndirectObject(page).getObjGen();
        // An index at or past the last page appends. The largest size_t wraps to 0 when 1 is
        // added, which puts the page first.
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(std::min(after + 1, ids.size())), id);
        return {};
    });
    if (!added) return std::unexpected(added.error());
    return set_kids(doc, *root, ids);
}

// Takes away only the page's own /CropBox; a page without one is left as it is, and entries on
// ancestors are not touched.
pdf::CoreResult<void> remove_crop(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages) {
    for (auto index : pages) {
        auto id = pdf::page_id(doc, index);
        if (!id) return std::unexpected(id.error());
        auto uncropped = pdf::guarded([&]() -> pdf::CoreResult<void> {
            auto page = doc.qpdf().getObject(*id);
            if (auto is = pdf::require_dictionary(page); !is) return std::unexpected(is.error());
            if (page.hasKey("/CropBox")) page.removeKey("/CropBox");
            return {};
        });
        if (!uncropped) return std::unexpected(uncropped.error());
    }
    return {};
}

// The fractions are two opposite corners, in either order, measured on the page as displayed
// within its current crop box. A further crop therefore narrows the one before: half the width
// taken twice leaves a quarter. When a page fails, those before it in the list keep their new
// crop.
pdf::CoreResult<void> crop_pages(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages,
                                 const std::array<double, 4>& fractions) {
    for (auto index : pages) {
        auto id = pdf::page_id(doc, index);
        if (!id) return std::unexpected(id.error());
        auto cropped = pdf::guarded([&]() -> pdf::CoreResult<void> {
            const auto geometry = pdf::page_geometry(doc, *id);
            double w = geometry.crop_box.x1 - geometry.crop_box.x0, h = geometry.crop_box.y1 - geometry.crop_box.y0;
            // A quarter turn swaps the displayed sides: a 612 by 792 page is seen as 792 by 612,
            // so fractions 0 0 0.5 1 select 396 by 612.
            if (geometry.rotation == 90 || geometry.rotation == 270) std::swap(w, h);
            const pdf::Rect view = {std::min(fractions[0], fractions[2]) * w, std::min(fractions[1], fractions[3]) * h,
                                      std::max(fractions[0], fractions[2]) * w, std::max(fractions[1], fractions[3]) * h};
            auto box = pdf::page_box(geometry, view);
            const auto& media = geometry.media_box;
            // Fractions outside 0 to 1 can reach past the current crop, but never past the media
            // box.
            box = {std::max(box.x0, media.x0), std::max(box.y0, media.y0), std::min(box.x1, media.x1),
                   std::min(box.y1, media.y1)};
            // Tested before the size, so an empty overlap is reported as outside the page, not as
            // too small.
            if (box.x0 >= box.x1 || box.y0 >= box.y1)
                return std::unexpected(pdf::CoreError::invalid("the crop area lies outside the page"));
            if (box.x1 - box.x0 < 4 || box.y1 - box.y0 < 4)
                return std::unexpected(pdf::CoreError::invalid("the crop area is too small"));
            // Nothing is written until every check has passed, so a refused page keeps its boxes.
            auto page = doc.qpdf().getObject(*id);
            if (!page.isDictionary()) return std::unexpected(pdf::type_error("Dictionary", page));
            page.replaceKey("/CropBox", pdf::rect_to_array(box));
            // These boxes could reach beyond the new crop; once removed from the page and not
            // inherited, PDF readers take the crop box for them.
            for (const char* key : {"/TrimBox", "/BleedBox", "/ArtBox"})
                if (page.hasKey(key)) page.removeKey(key);
            return {};
        });
        if (!cropped) return std::unexpected(cropped.error());
    }
    return {};
}

}  // namespace core::pages
