/*
 * Builds PDF annotations with their appearances, hooks them into pages and turns link destinations
 * into page numbers. A new annotation starts as a dictionary outside any document; its appearance
 * is stored in the document as a form stream, and add_annotation then joins the two, makes the
 * dictionary an object and lists it on the page. The appearance starts supply the resources and
 * the first operators of such a stream, which have to be used together. Link lookups go through a
 * sorted table of page ids.
 */
#include "core/annots/annots.hpp"

#include "core/pdf/date.hpp"
#include "core/pdf/objects.hpp"
#include "core/text/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace core::annots {

PageIndexMap::PageIndexMap(std::initializer_list<std::pair<pdf::ObjectId, std::uint64_t>> entries)
    : entries_(entries) {
    sort();
}

PageIndexMap::PageIndexMap(const std::vector<pdf::ObjectId>& pages) {
    entries_.reserve(pages.size());
    // The index is the zero-based position in the page list, kept beside the id because sorting
    // loses the order.
    for (std::size_t i = 0; i < pages.size(); ++i) entries_.emplace_back(pages[i], i);
    sort();
}

// Each constructor must end with this, since index_of searches by halving.
void PageIndexMap::sort() {
    // Stable, so that of an id listed twice the first index comes first.
    std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// lower_bound stops at the first of equal ids. Pages 7, 3, 7 are stored as (3,1), (7,0), (7,2), so
// looking up 7 gives 0.
std::optional<std::uint64_t> PageIndexMap::index_of(pdf::ObjectId page) const {
    auto found = std::lower_bound(entries_.begin(), entries_.end(), page,
                                  [](const auto& entry, const pdf::ObjectId& id) { return entry.first < id; });
    if (found == entries_.end() || found->first != page) return std::nullopt;
    return found->second;
}

std::optional<std::string> link_target_text(const PageIndexMap& pages, QPDFObjectHandle destination) {
    try {
        destination = pdf::follow_references(destination);
        // A named destination is a name or a string, not an array, and gives no text here; the
        // caller has to look it up first.
        if (!destination.isArray() || destination.getArrayNItems() < 1) return std::nullopt;
        // The first element stays unresolved: only a reference can name a page object.
        auto first = destination.getArrayItem(0);
        if (!first.isIndirect()) return std::nullopt;
        auto found = pages.index_of(first.getObjGen());
        if (!found) return std::nullopt;
        // Indexes count from 0 and the text from 1, so the first page is "page:1".
        return "page:" + std::to_string(*found + 1);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Gives the string's bytes as stored, without decoding them from PDF text encoding to UTF-8.
pdf::CoreResult<std::string> as_string_bytes(QPDFObjectHandle object) {
    if (object.isString()) return object.getStringValue();
    return std::unexpected(pdf::type_error("String", object));
}

std::uint32_t highest_object_number(pdf::PdfDocument& doc) {
    return static_cast<std::uint32_t>(doc.qpdf().getObjectCount());
}

// With highest_object 41 the /NM begins "plg-42-". The sum is made in 64 bits, so the largest
// 32-bit number does not wrap to 0. When adding several annotations, take the highest number anew
// after each one, or those of the same second get the same name.
QPDFObjectHandle new_annotation(std::uint32_t highest_object, std::uint32_t page_number, std::uint16_t page_generation,
                                std::string_view subtype, const pdf::Rect& rect, std::string_view author,
                                std::string_view text) {
    auto annotation = QPDFObjectHandle::newDictionary();
    annotation.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annotation.replaceKey("/Subtype", QPDFObjectHandle::newName("/" + std::string(subtype)));
    annotation.replaceKey("/Rect", pdf::rect_to_array(rect));
    annotation.replaceKey("/F", QPDFObjectHandle::newInteger(4));
    annotation.replaceKey("/M", QPDFObjectHandle::newString(pdf::pdf_date_now()));
    // The next object's number keeps names apart between annotations made in one second.
    annotation.replaceKey("/NM", QPDFObjectHandle::newString(
                                     fmt::format("plg-{}-{}", std::uint64_t(highest_object) + 1, pdf::pdf_date_now())));
    // An empty author or text leaves its key out instead of writing an empty string.
    if (!author.empty()) annotation.replaceKey("/T", pdf::string_to_pdf_text(author));
    if (!text.empty()) annotation.replaceKey("/Contents", pdf::string_to_pdf_text(text));
    // A reference needs the document, which this builder does not see: P holds the page's
    // number until `add_annotation` turns it into the reference.
    annotation.replaceKey("/P", QPDFObjectHandle::parse(fmt::format("[{} {}]", page_number, page_generation)));
    return annotation;
}

// The stream becomes an object of this document, so the returned id is only meaningful for
// add_annotation on the same document.
pdf::ObjectId appearance_stream(pdf::PdfDocument& doc, const pdf::Rect& bbox, std::string content,
                                QPDFObjectHandle resources, bool transparency_group) {
    auto stream = QPDFObjectHandle::newStream(&doc.qpdf());
    auto dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", pdf::rect_to_array(bbox));
    // A null handle or anything else that is no dictionary becomes an empty one, so the form
    // always has its /Resources.
    dict.replaceKey("/Resources", resources.isDictionary() ? resources : QPDFObjectHandle::newDictionary());
    if (transparency_group)
        dict.replaceKey("/Group", QPDFObjectHandle::parse("<< /S /Transparency >>"));
    // The filter has to agree with the bytes: /FlateDecode goes only with packed data, and a null
    // filter marks the content as plain.
    if (auto packed = pdf::deflate_if_smaller(content))
        stream.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    else
        stream.replaceStreamData(content, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    return stream.getObjGen();
}

pdf::CoreResult<pdf::ObjectId> add_annotation(pdf::PdfDocument& doc, std::uint32_t page_number,
                                              std::uint16_t page_generation, QPDFObjectHandle annotation,
                                              std::optional<pdf::ObjectId> appearance) {
    return pdf::guarded([&]() -> pdf::CoreResult<pdf::ObjectId> {
        if (appearance) {
            auto ap = QPDFObjectHandle::newDictionary();
            // Stored as a reference to the stream object, as PDF requires of streams; the stream
            // is not copied.
            ap.replaceKey("/N", doc.qpdf().getObject(*appearance));
            annotation.replaceKey("/AP", ap);
        }
        auto page = doc.qpdf().getObject(static_cast<int>(page_number), page_generation);
        // Checked before the annotation becomes an object, so a wrong page number adds no stray
        // object to the document.
        if (!page.isDictionary()) return std::unexpected(pdf::type_error("Dictionary", page));
        annotation.replaceKey("/P", page);  // the reference in place of the builder's number pair
        auto added = doc.qpdf().makeIndirectObject(annotation);
        // A fresh array is built because /Annots may be a reference to an array that another page
        // uses too; appending in place would change that page as well. A page without /Annots gets
        // a list of one.
        auto list = QPDFObjectHandle::newArray();
        auto old = pdf::follow_references(page.getKey("/Annots"));
        if (old.isArray())
            for (int i = 0; i < old.getArrayNItems(); ++i) list.appendItem(old.getArrayItem(i));
        list.appendItem(added);
        page.replaceKey("/Annots", list);
        return added.getObjGen();
    });
}

// For an annotation that is already an object of the document. Only the page's list changes: the
// annotation's own /P is not set here, and a second call lists it twice.
pdf::CoreResult<void> append_page_annot(pdf::PdfDocument& doc, std::uint32_t page_number, std::uint16_t page_generation,
                                        std::uint32_t annotation_number, std::uint16_t annotation_generation) {
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        pdf::ObjectId page_id(static_cast<int>(page_number), page_generation);
        auto page = doc.qpdf().getObject(page_id);
        if (!page.isDictionary()) return std::unexpected(pdf::type_error("Dictionary", page));
        // Entries written straight into the array are kept too: dropping them would lose
        // another program's annotations.
        auto list = QPDFObjectHandle::newArray();
        auto old = pdf::follow_references(page.getKey("/Annots"));
        if (old.isArray())
            for (int i = 0; i < old.getArrayNItems(); ++i) list.appendItem(old.getArrayItem(i));
        list.appendItem(doc.qpdf().getObject(static_cast<int>(annotation_number), annotation_generation));
        page.replaceKey("/Annots", list);
        return {};
    });
}

AppearanceStart opacity_ext_gstate(double opacity, bool multiply) {
    auto state = QPDFObjectHandle::newDictionary();
    state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
    // ca applies to fills and CA to strokes; both get the same value, so outline and interior fade
    // alike.
    state.replaceKey("/ca", pdf::single_real(opacity));
    state.replaceKey("/CA", pdf::single_real(opacity));
    if (multiply) state.replaceKey("/BM", QPDFObjectHandle::newName("/Multiply"));
    auto states = QPDFObjectHandle::newDictionary();
    states.replaceKey("/G0", state);
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/ExtGState", states);
    // The name G0 must match the key in the resources above, and the operator has to come before
    // whatever it should affect.
    return {resources, "/G0 gs\n"};
}

// Opacity 0.5 puts "/G0 gs" first and brings its resources; 1 or 0.9995 starts with an empty
// prefix and empty resources. Stroke colour, line width, cap and join follow in either case.
AppearanceStart shape_appearance(const ShapeStyle& style) {
    // NaN compares false: it counts as opaque.
    AppearanceStart start = style.opacity < 0.999 ? opacity_ext_gstate(style.opacity, false)
                                                  : AppearanceStart{QPDFObjectHandle::newDictionary(), ""};
    start.prefix += text::stroke_colour_op(style.stroke);
    start.prefix += pdf::write_number(style.width) + " w\n1 J\n1 j\n";
    // Without a fill no fill colour is set and PDF's initial black holds, so the path that follows
    // should then only be stroked.
    if (style.fill) start.prefix += text::fill_colour_op(*style.fill);
    return start;
}

}  // namespace core::annots
