// A page's whole content, content added to it, and its resources.
#include "core/base/utf.hpp"
#include "core/content/content.hpp"

#include "core/content/walk.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/page_geometry.hpp"

#include <fmt/format.h>

namespace core::content {

namespace {

// The page dictionary, or the error every changing operation gives for anything else.
pdf::CoreResult<QPDFObjectHandle> page_dictionary(pdf::PdfDocument& doc, pdf::ObjectId page) {
    return pdf::guarded([&]() -> pdf::CoreResult<QPDFObjectHandle> {
        auto dict = doc.qpdf().getObject(page);
        if (dict.isDictionary()) return dict;
        return std::unexpected(pdf::CoreError::not_a_dictionary(page.getObj(), page.getGen()));
    });
}

// A copy of the category dictionary of the page's effective Resources; empty when there is none.
QPDFObjectHandle category_copy(pdf::PdfDocument& doc, pdf::ObjectId page, std::string_view category) {
    // The effective Resources may be inherited and shared with other pages, so callers get a copy
    // to edit. Until one of them stores that copy in the page's own Resources, the document is
    // unchanged.
    if (auto resources = pdf::inherited_attribute(doc, page, "/Resources"); resources && resources->isDictionary()) {
        auto entry = pdf::follow_references(resources->getKey(pdf::pdf_key(category)));
        if (entry.isDictionary()) return entry.shallowCopy();
    }
    return QPDFObjectHandle::newDictionary();
}

// The category may come with or without its slash: "Font" and "/Font" both give "MF". Any other
// category, such as "Pattern", gets "MR".
std::string_view prefix_for(std::string_view category) {
    if (category == "Font" || category == "/Font") return "MF";
    if (category == "XObject" || category == "/XObject") return "MX";
    if (category == "ExtGState" || category == "/ExtGState") return "MG";
    return "MR";
}

// Whether content stands wholly inside balanced q/Q, and what it leaves open or pops.
struct Balance : ContentVisitor {
    size_t depth = 0;  // "q"s left open
    size_t stray = 0;  // "Q"s that would pop a state the content never saved
    // Stays true for empty content and for content made up of nothing but matched "q" and "Q", so
    // neither gets a wrapper.
    bool wrapped = true;

    // An ignored "Q" counts as stray, and any other operator met while nothing is saved shows that
    // content draws or changes state outside a pair. Because depth is overwritten at each step, it
    // holds the last operation's value once the walk is over.
    pdf::CoreResult<void> operation(const WalkStep& step, WalkState&) override {
        const bool q = step.operation.op == Operator::q;
        const bool closing = step.operation.op == Operator::Q;
        if (closing && step.ignored) {
            wrapped = false;
            ++stray;
        } else if (!q && !closing && step.saved == 0) {
            wrapped = false;
        }
        depth = step.saved;
        return {};
    }
};

}  // namespace

std::vector<pdf::ObjectId> page_content_ids(pdf::PdfDocument& doc, pdf::ObjectId page) {
    std::vector<pdf::ObjectId> ids;
    try {
        auto dict = doc.qpdf().getObject(page);
        if (!dict.isDictionary()) return ids;
        auto contents = dict.getKey("/Contents");
        // A reference may lead to one stream or to an array of streams. The array case is left to
        // the next branch, so what is listed there is the ids of the items and not the id of the
        // array.
        if (contents.isIndirect() && !contents.isArray()) {
            ids.push_back(contents.getObjGen());
        } else if (contents.isArray()) {
            for (auto& item : contents.getArrayAsVector())
                if (item.isIndirect()) ids.push_back(item.getObjGen());
        }
    } catch (const std::exception&) {
        // an unreadable page names no content streams; nothing is changed through the list
    }
    return ids;
}

std::string page_content_bytes(pdf::PdfDocument& doc, pdf::ObjectId page) {
    std::string out;
    for (pdf::ObjectId id : page_content_ids(doc, page)) {
        try {
            auto stream = doc.qpdf().getObject(id);
            if (!stream.isStream()) continue;
            std::string data;
            try {
                // This throws when a filter cannot be decoded, and the stored bytes then stand in,
                // so one such stream does not cost the page the rest of its content.
                data = pdf::buffer_string(stream.getStreamData(qpdf_dl_all));
            } catch (const std::exception&) {
                data = pdf::buffer_string(stream.getRawStreamData());
            }
            out += data;
            // Without the line feed, a stream ending in "10" and a next one starting with "20"
            // would be read as the single number 1020.
            out += '\n';
        } catch (const std::exception&) {
            // a stream that cannot be read at all has no bytes to give
        }
    }
    return out;
}

// The old streams are kept as they are and wrapped by separate streams, since another page may
// refer to them too. The new bytes go in without q/Q of their own: with behind = true, any
// graphics state they leave changed carries over into the old content, so the caller has to
// balance them.
pdf::CoreResult<void> append_page_content(pdf::PdfDocument& doc, pdf::ObjectId page, std::string_view bytes, bool behind) {
    auto dict = page_dictionary(doc, page);
    if (!dict) return std::unexpected(dict.error());
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        std::vector<pdf::ObjectId> ids = page_content_ids(doc, page);
        const std::string old = page_content_bytes(doc, page);

        Balance balance;
        // Only its visitor could fail the walk, and it never does.
        (void)walk_content(std::string_view(old), QPDFObjectHandle::newNull(), balance);
        const size_t depth = balance.depth;
        const size_t stray = balance.stray;
        const bool wrapped = balance.wrapped && depth == 0;

        std::vector<QPDFObjectHandle> streams;
        for (pdf::ObjectId id : ids) streams.push_back(doc.qpdf().getObject(id));
        if (!wrapped) {
            // Every stray "Q" pops one of the opening "q"s instead of the page's own state,
            // so one "q" stays to be closed after the old content.
            std::string open;
            // For old content "Q 1 0 0 1 5 5 cm q", stray and depth are both 1. Two "q"s go in
            // front; the stray "Q" pops one and the last "q" adds one, which leaves two open for
            // the two "Q"s written after it.
            for (size_t i = 0; i <= stray; ++i) open += "q\n";
            // The leading line feed keeps the first "Q" apart from the last token of the old
            // content, and ends a comment left open there.
            std::string close = "\n";
            for (size_t i = 0; i <= depth; ++i) close += "Q\n";
            streams.insert(streams.begin(), doc.qpdf().newStream(open));
            streams.push_back(doc.qpdf().newStream(close));
        }
        // Added after the wrapper is in place, so the new stream lies outside it at either end.
        auto added = doc.qpdf().newStream(std::string(bytes));
        if (behind)
            streams.insert(streams.begin(), added);
        else
            streams.push_back(added);
        // A new array replaces the entry even where the old one was a reference, so an array
        // object shared with another page is not altered.
        dict->replaceKey("/Contents", QPDFObjectHandle::newArray(streams));
        return {};
    });
}

// The copy is shallow: category dictionaries inside it can still be shared with the source.
// Callers therefore replace a whole category instead of editing it in place. Each call also
// installs a new copy, so a handle from an earlier call no longer reaches the page's Resources.
pdf::CoreResult<QPDFObjectHandle> own_page_resources(pdf::PdfDocument& doc, pdf::ObjectId page) {
    auto dict = page_dictionary(doc, page);
    if (!dict) return std::unexpected(dict.error());
    return pdf::guarded([&]() -> pdf::CoreResult<QPDFObjectHandle> {
        QPDFObjectHandle copy;
        if (auto resources = pdf::inherited_attribute(doc, page, "/Resources"); resources && resources->isDictionary())
            copy = resources->shallowCopy();
        else
            copy = QPDFObjectHandle::newDictionary();
        dict->replaceKey("/Resources", copy);
        return dict->getKey("/Resources");
    });
}

pdf::CoreResult<std::string> add_page_resource(pdf::PdfDocument& doc, pdf::ObjectId page, std::string_view category,
                                          pdf::ObjectId object) {
    return pdf::guarded([&]() -> pdf::CoreResult<std::string> {
        QPDFObjectHandle working = category_copy(doc, page, category);
        // Adding the same object twice gives the same name, and a match returns before the page is
        // touched.
        for (const auto& [key, value] : working.getDictAsMap())
            if (value.isIndirect() && value.getObjGen() == object) return base::utf8_sanitise(std::string_view(key).substr(1));

        const std::string_view prefix = prefix_for(category);
        // Counting starts at the number of entries, which is usually free at once. With "F1" and
        // "MF2" present it starts at 2, finds "MF2" taken and settles on "MF3".
        size_t counter = working.getKeys().size();
        while (working.hasKey(fmt::format("/{}{}", prefix, counter))) ++counter;
        std::string name = fmt::format("{}{}", prefix, counter);
        working.replaceKey("/" + name, doc.qpdf().getObject(object));

        auto resources = own_page_resources(doc, page);
        if (!resources) return std::unexpected(resources.error());
        resources->replaceKey(pdf::pdf_key(category), working);
        return name;
    });
}

// "ca" is the fill opacity and "CA" the stroke opacity, from 0 (transparent) to 1 (opaque); the
// range is not checked here. Each call makes a new object, so equal opacities still get separate
// names.
pdf::CoreResult<std::string> opacity_gstate(pdf::PdfDocument& doc, pdf::ObjectId page, double opacity) {
    return pdf::guarded([&]() -> pdf::CoreResult<std::string> {
        auto gstate = QPDFObjectHandle::newDictionary();
        gstate.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
        gstate.replaceKey("/ca", pdf::single_real(opacity));
        gstate.replaceKey("/CA", pdf::single_real(opacity));
        // The dictionary has to be an object of its own, because add_page_resource takes an id.
        auto object = doc.qpdf().makeIndirectObject(gstate);
        return add_page_resource(doc, page, "ExtGState", object.getObjGen());
    });
}

pdf::CoreResult<void> remove_page_resource(pdf::PdfDocument& doc, pdf::ObjectId page, std::string_view category,
                                      std::string_view name) {
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        QPDFObjectHandle working = category_copy(doc, page, category);
        const std::string key = pdf::pdf_key(name);
        // Checked before own_page_resources, so a page without the name goes on inheriting its
        // Resources. The object behind a removed name stays in the document.
        if (!working.hasKey(key)) return {};
        working.removeKey(key);
        auto resources = own_page_resources(doc, page);
        if (!resources) return std::unexpected(resources.error());
        resources->replaceKey(pdf::pdf_key(category), working);
        return {};
    });
}

pdf::CoreResult<void> set_page_contents(pdf::PdfDocument& doc, pdf::ObjectId page, std::string_view bytes) {
    auto dict = page_dictionary(doc, page);
    if (!dict) return std::unexpected(dict.error());
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        // Just the page's reference changes: the former streams are not edited, and ids taken
        // earlier from page_content_ids no longer describe this page.
        dict->replaceKey("/Contents", doc.qpdf().newStream(std::string(bytes)));
        return {};
    });
}

}  // namespace core::content
