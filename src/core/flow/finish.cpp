/*
 * Completes the document after its pages are written. Internal links and the outline come first,
 * as they need the page ids, anchors and headings gathered during emission; the fonts are embedded
 * next, and then the finished document is taken out of the layout to receive its title and author.
 * The layout is used up on the way, and the first error ends the work.
 */
#include "core/flow/finish.hpp"
#include "core/base/utf.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include <map>

namespace core::flow {

namespace {

// Puts y at the top of the window with the left edge at 0; the null zoom keeps the magnification
// the reader has chosen.
QPDFObjectHandle destination(pdf::PdfDocument& doc, pdf::ObjectId page, double y) {
    return QPDFObjectHandle::newArray({doc.qpdf().getObject(page), QPDFObjectHandle::newName("/XYZ"),
                                       QPDFObjectHandle::newInteger(0), pdf::number_object(y),
                                       QPDFObjectHandle::newNull()});
}

void attach_internal_links(FlowLayout& layout) {
    pdf::PdfDocument& doc = layout.output.document();
    // Grouped first so that a page with several links has its annotations added in one call, in
    // the order the links were recorded.
    std::map<pdf::ObjectId, std::vector<QPDFObjectHandle>> per_page;
    for (const auto& link : layout.pending_links) {
        auto target = layout.anchors.find(link.anchor);
        if (target == layout.anchors.end()) continue;  // the text stays, not clickable
        QPDFObjectHandle annotation = new_link_annotation(doc, link.page, link.box);
        annotation.replaceKey("/Dest", destination(doc, target->second.page, target->second.y));
        per_page[link.page].push_back(annotation);
    }
    layout.pending_links.clear();
    for (const auto& page : layout.output.pages()) {
        auto found = per_page.find(page);
        if (found != per_page.end()) add_page_annotations(doc, page, std::move(found->second));
    }
}

void build_outline(FlowLayout& layout) {
    const auto& headings = layout.headings;
    if (headings.empty()) return;
    pdf::PdfDocument& doc = layout.output.document();
    QPDF& qpdf = doc.qpdf();
    // The numbers are handed out together, before any font object is written.
    QPDFObjectHandle root = QPDFObjectHandle::newReserved(&qpdf);
    // Entries point at each other in both directions, so an object is reserved for each heading
    // before any is filled: /Next and /First refer to items that come later in the loop.
    std::vector<QPDFObjectHandle> items;
    items.reserve(headings.size());
    for (size_t i = 0; i < headings.size(); ++i)
        items.push_back(QPDFObjectHandle::newReserved(&qpdf));

    const auto parents = heading_parents(headings);
    std::vector<size_t> top;
    // Levels 1, 2, 2, 1 give top {0, 3}, children[0] {1, 2} and positions 0, 0, 1, 1. These lists
    // must be complete before the next loop, which looks one sibling ahead for /Next.
    std::vector<std::vector<size_t>> children(headings.size());
    std::vector<size_t> position(headings.size(), 0);
    for (size_t i = 0; i < headings.size(); ++i) {
        auto& list = parents[i] ? children[*parents[i]] : top;
        position[i] = list.size();
        list.push_back(i);
    }

    for (size_t i = 0; i < headings.size(); ++i) {
        const auto& siblings = parents[i] ? children[*parents[i]] : top;
        QPDFObjectHandle item = QPDFObjectHandle::newDictionary();
        item.replaceKey("/Title", pdf::string_to_pdf_text(headings[i].title));
        item.replaceKey("/Parent", parents[i] ? items[*parents[i]] : root);
        item.replaceKey("/Dest", destination(doc, headings[i].page, headings[i].y));
        if (position[i] > 0) item.replaceKey("/Prev", items[siblings[position[i] - 1]]);
        if (position[i] + 1 < siblings.size()) item.replaceKey("/Next", items[siblings[position[i] + 1]]);
        if (!children[i].empty()) {
            item.replaceKey("/First", items[children[i].front()]);
            item.replaceKey("/Last", items[children[i].back()]);
            // Negative: the entry starts closed.
            item.replaceKey("/Count", QPDFObjectHandle::newInteger(-static_cast<long long>(children[i].size())));
        }
        qpdf.replaceReserved(items[i], item);
    }
    QPDFObjectHandle outlines = QPDFObjectHandle::newDictionary();
    outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    // The list cannot be empty here: there is at least one heading, and the first has no parent.
    outlines.replaceKey("/First", items[top.front()]);
    outlines.replaceKey("/Last", items[top.back()]);
    // Positive and limited to the top level, because entries with children start closed and theirs
    // are not visible.
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(top.size())));
    qpdf.replaceReserved(root, outlines);

    try {
        QPDFObjectHandle catalog = qpdf.getRoot();
        if (!catalog.isDictionary()) return;
        catalog.replaceKey("/Outlines", root);
        // Asks the viewer to show the outline panel when the document opens.
        catalog.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    } catch (const std::exception&) {
        // Without a catalog the outline stays unattached; the document is still good.
    }
}

// The result is a view into the given text, so that text must outlive it. A title of nothing but
// white space counts as absent.
std::optional<std::string_view> info_text(std::string_view text) {
    std::string_view trimmed = base::trim_unicode_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace

std::vector<std::optional<size_t>> heading_parents(const std::vector<FlowHeading>& headings) {
    std::vector<std::optional<size_t>> parents(headings.size());
    // Holds the open ancestors with strictly rising levels; entries at the same or a deeper level
    // are popped before the top becomes the parent. Levels 1, 3, 2 put both later headings under
    // the first, and levels 2, 1 leave both at the top.
    std::vector<size_t> stack;
    for (size_t i = 0; i < headings.size(); ++i) {
        while (!stack.empty() && headings[stack.back()].level >= headings[i].level) stack.pop_back();
        if (!stack.empty()) parents[i] = stack.back();
        stack.push_back(i);
    }
    return parents;
}

pdf::CoreResult<pdf::PdfDocument> finish_document(FlowLayout layout, const FlowDocument& doc) {
    auto linked = pdf::guarded([&]() -> pdf::CoreResult<void> {
        attach_internal_links(layout);
        build_outline(layout);
        return {};
    });
    if (!linked) return std::unexpected(linked.error());
    // Embedding waits until all pages are written, since a font can gain text up to the last one.
    // It must come before finish, which moves the document out of layout.output.
    for (auto& font : layout.fonts) {
        auto embedded = std::move(font.font).embed(layout.output.document());
        if (!embedded) return std::unexpected(embedded.error());
    }
    pdf::PdfDocument out = std::move(layout.output).finish();
    if (auto titled = pdf::set_info_entry(out, "Title", info_text(doc.title)); !titled)
        return std::unexpected(titled.error());
    if (auto authored = pdf::set_info_entry(out, "Author", info_text(doc.author)); !authored)
        return std::unexpected(authored.error());
    return out;
}

}  // namespace core::flow
