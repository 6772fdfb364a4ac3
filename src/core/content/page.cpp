// A page's whole content, content added to it, and its resources.
#include "core/content.hpp"

#include "core/objects.hpp"
#include "core/pages.hpp"
#include "core/text_encoding.hpp"

#include <fmt/format.h>

namespace core::content {

namespace {

// The page dictionary, or the error every changing operation gives for anything else.
CoreResult<QPDFObjectHandle> page_dictionary(PdfDocument& doc, ObjectId page) {
    try {
        auto dict = doc.qpdf().getObject(page);
        if (dict.isDictionary()) return dict;
    } catch (const std::exception& e) {
        return std::unexpected(core_error_from_pdf_error(e));
    }
    return std::unexpected(CoreError::pdf(fmt::format("object {} {} is not a dictionary", page.getObj(), page.getGen())));
}

// A copy of the category dictionary of the page's effective Resources; empty when there is none.
QPDFObjectHandle category_copy(PdfDocument& doc, ObjectId page, std::string_view category) {
    if (auto resources = pages::inherited_attribute(doc, page, "/Resources"); resources && resources->isDictionary()) {
        auto entry = follow_references(resources->getKey(pdf_key(category)));
        if (entry.isDictionary()) return entry.shallowCopy();
    }
    return QPDFObjectHandle::newDictionary();
}

std::string_view prefix_for(std::string_view category) {
    if (category == "Font" || category == "/Font") return "MF";
    if (category == "XObject" || category == "/XObject") return "MX";
    if (category == "ExtGState" || category == "/ExtGState") return "MG";
    return "MR";
}

template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        return std::unexpected(core_error_from_pdf_error(e));
    }
}

}  // namespace

std::vector<ObjectId> page_content_ids(PdfDocument& doc, ObjectId page) {
    std::vector<ObjectId> ids;
    try {
        auto dict = doc.qpdf().getObject(page);
        if (!dict.isDictionary()) return ids;
        auto contents = dict.getKey("/Contents");
        if (contents.isIndirect() && !contents.isArray()) {
            ids.push_back(contents.getObjGen());
        } else if (contents.isArray()) {
            for (auto& item : contents.getArrayAsVector())
                if (item.isIndirect()) ids.push_back(item.getObjGen());
        }
    } catch (const std::exception&) {
    }
    return ids;
}

std::string page_content_bytes(PdfDocument& doc, ObjectId page) {
    std::string out;
    for (ObjectId id : page_content_ids(doc, page)) {
        try {
            auto stream = doc.qpdf().getObject(id);
            if (!stream.isStream()) continue;
            std::string data;
            try {
                data = buffer_string(stream.getStreamData(qpdf_dl_all));
            } catch (const std::exception&) {
                data = buffer_string(stream.getRawStreamData());
            }
            out += data;
            out += '\n';
        } catch (const std::exception&) {
        }
    }
    return out;
}

CoreResult<void> append_page_content(PdfDocument& doc, ObjectId page, std::string_view bytes, bool behind) {
    auto dict = page_dictionary(doc, page);
    if (!dict) return std::unexpected(dict.error());
    return guarded([&]() -> CoreResult<void> {
        std::vector<ObjectId> ids = page_content_ids(doc, page);
        const std::string old = page_content_bytes(doc, page);

        size_t depth = 0;
        size_t stray = 0;  // "Q"s that would pop a state the old content never saved
        bool wrapped = true;
        for (const auto& operation : parse_content(old)) {
            if (operation.op == "q") {
                ++depth;
            } else if (operation.op == "Q") {
                if (depth == 0) {
                    wrapped = false;
                    ++stray;
                } else {
                    --depth;
                }
            } else if (depth == 0) {
                wrapped = false;
            }
        }

        if (depth != 0) wrapped = false;

        std::vector<QPDFObjectHandle> streams;
        for (ObjectId id : ids) streams.push_back(doc.qpdf().getObject(id));
        if (!wrapped) {
            // Every stray "Q" pops one of the opening "q"s instead of the page's own state,
            // so one "q" stays to be closed after the old content.
            std::string open;
            for (size_t i = 0; i <= stray; ++i) open += "q\n";
            std::string close = "\n";
            for (size_t i = 0; i <= depth; ++i) close += "Q\n";
            streams.insert(streams.begin(), doc.qpdf().newStream(open));
            streams.push_back(doc.qpdf().newStream(close));
        }
        auto added = doc.qpdf().newStream(std::string(bytes));
        if (behind)
            streams.insert(streams.begin(), added);
        else
            streams.push_back(added);
        dict->replaceKey("/Contents", QPDFObjectHandle::newArray(streams));
        return {};
    });
}

CoreResult<QPDFObjectHandle> own_page_resources(PdfDocument& doc, ObjectId page) {
    auto dict = page_dictionary(doc, page);
    if (!dict) return std::unexpected(dict.error());
    return guarded([&]() -> CoreResult<QPDFObjectHandle> {
        QPDFObjectHandle copy;
        if (auto resources = pages::inherited_attribute(doc, page, "/Resources"); resources && resources->isDictionary())
            copy = resources->shallowCopy();
        else
            copy = QPDFObjectHandle::newDictionary();
        dict->replaceKey("/Resources", copy);
        return dict->getKey("/Resources");
    });
}

CoreResult<std::string> add_page_resource(PdfDocument& doc, ObjectId page, std::string_view category,
                                          ObjectId object) {
    return guarded([&]() -> CoreResult<std::string> {
        QPDFObjectHandle working = category_copy(doc, page, category);
        for (const auto& [key, value] : working.getDictAsMap())
            if (value.isIndirect() && value.getObjGen() == object) return utf8_sanitise(std::string_view(key).substr(1));

        const std::string_view prefix = prefix_for(category);
        size_t counter = working.getKeys().size();
        while (working.hasKey(fmt::format("/{}{}", prefix, counter))) ++counter;
        std::string name = fmt::format("{}{}", prefix, counter);
        working.replaceKey("/" + name, doc.qpdf().getObject(object));

        auto resources = own_page_resources(doc, page);
        if (!resources) return std::unexpected(resources.error());
        resources->replaceKey(pdf_key(category), working);
        return name;
    });
}

CoreResult<std::string> opacity_gstate(PdfDocument& doc, ObjectId page, double opacity) {
    return guarded([&]() -> CoreResult<std::string> {
        auto gstate = QPDFObjectHandle::newDictionary();
        gstate.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
        gstate.replaceKey("/ca", single_real(opacity));
        gstate.replaceKey("/CA", single_real(opacity));
        auto object = doc.qpdf().makeIndirectObject(gstate);
        return add_page_resource(doc, page, "ExtGState", object.getObjGen());
    });
}

CoreResult<void> remove_page_resource(PdfDocument& doc, ObjectId page, std::string_view category,
                                      std::string_view name) {
    return guarded([&]() -> CoreResult<void> {
        QPDFObjectHandle working = category_copy(doc, page, category);
        const std::string key = pdf_key(name);
        if (!working.hasKey(key)) return {};
        working.removeKey(key);
        auto resources = own_page_resources(doc, page);
        if (!resources) return std::unexpected(resources.error());
        resources->replaceKey(pdf_key(category), working);
        return {};
    });
}

CoreResult<void> set_page_contents(PdfDocument& doc, ObjectId page, std::string_view bytes) {
    auto dict = page_dictionary(doc, page);
    if (!dict) return std::unexpected(dict.error());
    return guarded([&]() -> CoreResult<void> {
        dict->replaceKey("/Contents", doc.qpdf().newStream(std::string(bytes)));
        return {};
    });
}

}  // namespace core::content
