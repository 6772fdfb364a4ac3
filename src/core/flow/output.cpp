/*
 * Builds a PDF by replacing the blank page of a fresh document and appending further pages, then
 * writing the page tree in one go. OutputPdf keeps object ids, not handles, and looks the objects
 * up in its document when it needs them. Pages added so far are listed in pages_ but do not reach
 * the tree until finish, which also gives the document away and so comes last. The link functions
 * build annotation dictionaries that stay outside the document until add_page_annotations stores
 * them on a page.
 */
#include "core/flow/output.hpp"
#include "core/base/utf.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include <fmt/format.h>

namespace core::flow {

OutputPdf::OutputPdf(pdf::PdfDocument document, pdf::ObjectId root, pdf::ObjectId reserved)
    : document_(std::move(document)), pages_root_(root), reserved_(reserved) {}

pdf::CoreResult<OutputPdf> OutputPdf::create() {
    pdf::PdfDocument doc = std::move(pdf::new_pdf().document);
    auto first = pdf::page_id(doc, 0);
    if (!first) return std::unexpected(first.error());
    return pdf::guarded([&]() -> pdf::CoreResult<OutputPdf> {
        QPDFObjectHandle page = doc.qpdf().getObject(*first);
        if (!page.isDictionary()) return std::unexpected(pdf::CoreError::not_a_dictionary("the first page"));
        QPDFObjectHandle parent = page.getKey("/Parent");
        // The tree root is remembered by object id alone, so a parent written directly inside the
        // page could not be found again.
        if (!parent.isIndirect())
            return std::unexpected(pdf::CoreError::pdf(
                fmt::format("wrong type: expected Reference, found {}", parent.getTypeName())));
        pdf::ObjectId root = parent.getObjGen();
        return OutputPdf(std::move(doc), root, *first);
    });
}

pdf::ObjectId OutputPdf::add_page(double width, double height, std::string content, QPDFObjectHandle resources) {
    QPDF& qpdf = document_.qpdf();
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf, std::move(content));
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    // The handle fetched by id is indirect, so the page stores a reference to the root and not a
    // copy of it.
    page.replaceKey("/Parent", qpdf.getObject(pages_root_));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                             QPDFObjectHandle::newInteger(0),
                                                             pdf::number_object(width), pdf::number_object(height)}));
    // Anything but a dictionary becomes an empty one, so the page always has its own Resources
    // entry.
    page.replaceKey("/Resources", resources.isDictionary() ? resources : QPDFObjectHandle::newDictionary());
    page.replaceKey("/Contents", stream);
    pdf::ObjectId id;
    // The first page takes over the blank page's object id, so whatever already refers to that id
    // now reaches the new page. Later pages get ids of their own.
    if (reserved_) {
        id = *reserved_;
        reserved_.reset();
        qpdf.replaceObject(id, page);
    } else {
        id = qpdf.makeIndirectObject(page).getObjGen();
    }
    pages_.push_back(id);
    return id;
}

pdf::PdfDocument OutputPdf::finish() && {
    // The order of pages_ becomes the page order. Count and Kids are replaced together, because
    // readers rely on them agreeing.
    if (!pages_.empty()) {
        QPDFObjectHandle root = document_.qpdf().getObject(pages_root_);
        if (root.isDictionary()) {
            QPDFObjectHandle kids = QPDFObjectHandle::newArray();
            for (const auto& id : pages_) kids.appendItem(document_.qpdf().getObject(id));
            root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages_.size())));
            root.replaceKey("/Kids", kids);
            // The object model keeps its own page list, read when the builder started.
            try {
                document_.qpdf().updateAllPagesCache();
            } catch (const std::exception&) {
                // The tree written above is what a save writes; only the stale list is kept.
            }
        }
    }
    return std::move(document_);
}

QPDFObjectHandle new_link_annotation(pdf::PdfDocument& doc, pdf::ObjectId page, const pdf::Rect& rect) {
    QPDFObjectHandle link = QPDFObjectHandle::newDictionary();
    link.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    link.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
    link.replaceKey("/P", doc.qpdf().getObject(page));
    link.replaceKey("/Rect", pdf::rect_to_array(rect));
    link.replaceKey("/Border", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                           QPDFObjectHandle::newInteger(0),
                                                           QPDFObjectHandle::newInteger(0)}));
    // Flag value 4 is the Print bit; the zero Border above removes the frame viewers would
    // otherwise draw.
    link.replaceKey("/F", QPDFObjectHandle::newInteger(4));
    link.replaceKey("/H", QPDFObjectHandle::newName("/I"));
    return link;
}

QPDFObjectHandle add_uri_link(pdf::PdfDocument& doc, pdf::ObjectId page, const pdf::Rect& rect, std::string_view uri) {
    std::string escaped;
    // Works on UTF-8 bytes, not characters: a space becomes %20 and "é" becomes %C3%A9. The loop
    // variable is unsigned so that bytes above 7F format as two hex digits and not as negative
    // numbers.
    for (unsigned char c : base::trim_unicode_white_space(uri)) {
        if (c >= 0x21 && c <= 0x7E)
            escaped += static_cast<char>(c);
        else
            escaped += fmt::format("%{:02X}", c);
    }
    QPDFObjectHandle link = new_link_annotation(doc, page, rect);
    QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
    action.replaceKey("/Type", QPDFObjectHandle::newName("/Action"));
    action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
    action.replaceKey("/URI", QPDFObjectHandle::newString(escaped));
    link.replaceKey("/A", action);
    return link;
}

void add_page_annotations(pdf::PdfDocument& doc, pdf::ObjectId page, std::vector<QPDFObjectHandle> annotations) {
    // Returning early keeps a page without links free of an empty Annots array.
    if (annotations.empty()) return;
    QPDF& qpdf = doc.qpdf();
    std::vector<QPDFObjectHandle> refs;
    for (auto& annotation : annotations) refs.push_back(qpdf.makeIndirectObject(annotation));
    QPDFObjectHandle page_dict = qpdf.getObject(page);
    if (!page_dict.isDictionary()) return;
    QPDFObjectHandle annots = page_dict.getKey("/Annots");
    // An existing array is extended in place, since the handle shares the page's own object;
    // earlier annotations stay.
    if (annots.isArray()) {
        for (auto& ref : refs) annots.appendItem(ref);
    } else {
        page_dict.replaceKey("/Annots", QPDFObjectHandle::newArray(refs));
    }
}

}  // namespace core::flow
