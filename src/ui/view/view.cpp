#include "ui/view/view.hpp"

#include "core/esign/signature.hpp"
#include "core/formscript/runner.hpp"
#include "core/pdf/objects.hpp"

#include <malloc.h>

#include <cmath>

namespace ui::view {
namespace {

struct PagesRead {
    core::pdf::PageList pages;
    std::vector<core::pdf::ObjectId> objects;
};

PagesRead read_pages(core::pdf::PdfDocument& pdf) {
    PagesRead list;
    try {
        list.objects = core::pdf::page_ids(pdf);
        for (auto id : list.objects) list.pages.push_back(core::pdf::page_geometry(pdf, id));
    } catch (const std::exception&) {
        return {};  // an unreadable page tree gives no pages
    }
    return list;
}

void reopen_installed(Document& doc, core::pdf::PdfDocument pdf, Snapshot snapshot) {
    doc.pdf = std::move(pdf);
    doc.model_stale = false;
    install_document_bytes(doc, std::move(snapshot));
    doc.reading.use_editing_model = false;  // parsed afresh: it has read nothing yet
    forget_page_textures(doc);
    doc.thumbnails.clear();
}

}  // namespace

Snapshot make_snapshot(std::string bytes) { return std::make_shared<const std::string>(std::move(bytes)); }

core::pdf::CoreResult<core::pdf::PdfDocument> reopen(std::string_view bytes) {
    auto opened = core::pdf::open_pdf(bytes, std::nullopt);
    if (!opened) return std::unexpected(opened.error());
    return std::move(opened->document);
}

core::pdf::CoreResult<core::pdf::PdfDocument> open_snapshot(const Snapshot& snapshot) {
    return core::pdf::guarded([&]() -> core::pdf::CoreResult<core::pdf::PdfDocument> {
        return core::pdf::load_pdf_raw(snapshot, "");
    });
}

core::pdf::CoreResult<Document> document_record(core::pdf::PdfDocument pdf, std::string name,
                                           std::optional<std::filesystem::path> path) {
    auto bytes = core::pdf::serialize_pdf(pdf);
    if (!bytes) return std::unexpected(bytes.error());
    // A file kept as it came shares the buffer its model reads from rather than a copy of it.
    const auto& source = pdf.source();
    Snapshot shared = source && *source == *bytes ? source : make_snapshot(std::move(*bytes));
    return document_record(std::move(pdf), std::move(name), std::move(path), std::move(shared));
}

core::pdf::CoreResult<Document> document_record(core::pdf::PdfDocument pdf, std::string name,
                                           std::optional<std::filesystem::path> path,
                                           core::pdf::CoreResult<Snapshot> bytes,
                                           std::optional<core::pdf::PageList> pages) {
    if (!bytes) return std::unexpected(bytes.error());
    Document doc{std::move(pdf)};
    doc.name = std::move(name);
    doc.path = std::move(path);
    doc.bytes = std::move(*bytes);
    if (pages) {
        doc.pages = std::move(*pages);
    } else {
        PagesRead list = read_pages(doc.pdf);
        doc.pages = std::move(list.pages);
        doc.page_objects = std::move(list.objects);
    }
    return doc;
}

OpeningFacts opening_facts(core::pdf::PdfDocument& pdf) {
    PagesRead list = read_pages(pdf);
    // Read over the page list just read; without one the fields are left to their first use.
    FormFieldList fields = list.objects.empty() ? nullptr : shown_fields(core::forms::read_fields(pdf, list.objects));
    return {std::move(list.pages), std::move(list.objects), core::formscript::run_compile_check(pdf), std::move(fields)};
}

namespace {

// The tab's model is still a plain parse of its bytes that nothing has changed: another parse
// of the same bytes may take its place. A model that cannot say is kept.
bool model_is_plain_parse(Document& doc) {
    if (doc.model_stale || doc.modified || doc.reading.use_editing_model || !doc.bytes || doc.pdf.source() != doc.bytes)
        return false;
    try {
        return core::pdf::is_its_source(doc.pdf);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool adopt_unread_model(Document& doc, core::pdf::PdfDocument model) {
    if (model.source() != doc.bytes || !model_is_plain_parse(doc)) return false;
    // A tree not yet checked is checked on the model about to go, not on the fresh one; a tree
    // that calls for opening the file again keeps the model until then.
    if (!check_page_tree(doc)) return false;
    model.set_xref_form(doc.pdf.xref_form());
    model.set_version(doc.pdf.version());
    doc.pdf = std::move(model);
    return true;
}

bool let_document_rest(Document& doc) {
    // Rebuilt from the page list at the next link it reads.
    doc.page_numbers.clear();
    // A page list that may never be wanted keeps nothing: the parse goes meanwhile.
    const bool list_coming = doc.pages_provisional && doc.page_list_wanted;
    // A pending signature check reads a parse of its own bytes again when it is asked.
    if (!doc.pdf.parse_held() || list_coming || doc.page_list_read || doc.tree_unchecked ||
        doc.tree_reopen || doc.form_session || !model_is_plain_parse(doc))
        return false;
    doc.pdf.let_parse_go();
    return true;
}

core::pdf::PdfDocument& reading_model(Document& doc) {
    if (doc.reading.use_editing_model && !doc.model_stale) return doc.pdf;
    if (!doc.reading.model)
        if (auto copy = open_snapshot(doc.bytes)) doc.reading.model = std::move(*copy);
    if (!doc.reading.model) return doc.pdf;
    doc.reading.last_read = std::chrono::steady_clock::now();
    return *doc.reading.model;
}

bool check_page_tree(Document& doc) {
    if (!doc.tree_unchecked) return !doc.tree_reopen;
    doc.tree_unchecked = false;
    // As opening asks it: a tree that cannot even be judged is left as it is.
    auto lost = core::pdf::guarded([&]() -> core::pdf::CoreResult<bool> { return core::pdf::page_tree_lost(doc.pdf); });
    // Damage met on the way means opening would have written the file out anew.
    doc.tree_reopen = (lost && *lost) || !core::pdf::is_its_source(doc.pdf);
    return !doc.tree_reopen;
}

void check_signatures(Document& doc) {
    (void)check_page_tree(doc);
    if (!doc.signatures_unchecked) return;
    doc.signatures_unchecked = false;
    doc.signed_file = core::esign::rewrite_breaks_signatures(doc.pdf);
    if (doc.signed_file)
        doc.opened_bytes = doc.unchecked_bytes ? std::move(doc.unchecked_bytes)
                           : doc.kept_encryption ? doc.kept_encryption->bytes
                                                 : nullptr;
    doc.unchecked_bytes = nullptr;
}

void count_pages_read(Document& doc, std::size_t pages) {
    doc.reading.pages_read += pages;
    if (doc.reading.pages_read < kPagesPerReadingCopy) return;
    doc.reading.model.reset();
    doc.reading.pages_read = 0;
    // The copy is many small objects the allocator would keep for itself: on a long file its
    // heap, not the page count's few bytes, is what opening leaves resident.
    malloc_trim(0);
}

bool read_shown_geometry(Document& doc, std::uint64_t first, std::uint64_t last) {
    if (!doc.pages_provisional || doc.tree_unchecked || doc.tree_reopen) return false;
    bool changed = false;
    for (std::uint64_t page = first; page <= last && page < doc.pages.size(); ++page) {
        if (!doc.geometry_read.insert(page).second) continue;
        std::optional<core::pdf::PageGeometry> geometry;
        try {
            if (auto id = core::pages::page_at(doc.pdf, page)) geometry = core::pdf::page_geometry(doc.pdf, *id);
        } catch (const std::exception&) {
            // Left as it is until the full list.
        }
        if (!geometry || core::pdf::same_geometry(*geometry, doc.pages[page])) continue;
        doc.pages.set(page, *geometry);
        changed = true;
    }
    return changed;
}

std::pair<double, double> displayed_size(const core::pdf::PageGeometry& page) {
    double w = page.crop_box.x1 - page.crop_box.x0;
    double h = page.crop_box.y1 - page.crop_box.y0;
    if (page.rotation % 180 != 0) std::swap(w, h);
    return {w, h};
}

void install_document_bytes(Document& doc, Snapshot bytes) {
    std::vector<std::pair<double, double>> old_sizes;
    for (const auto& page : doc.pages) old_sizes.push_back(displayed_size(page));

    doc.bytes = std::move(bytes);
    ++doc.generation;
    PagesRead list = read_pages(doc.pdf);
    doc.pages = std::move(list.pages);
    doc.page_objects = std::move(list.objects);
    doc.page_numbers.clear();
    doc.pages_provisional = false;
    // New bytes come from an edit, which has just written the editing model out whole.
    doc.reading = ReadingCopy{};
    doc.reading.use_editing_model = true;

    bool sizes_changed = old_sizes.size() != doc.pages.size();
    for (std::size_t i = 0; !sizes_changed && i < doc.pages.size(); ++i) {
        auto size = displayed_size(doc.pages[i]);
        // NaN never equals itself, so it counts as a change.
        sizes_changed = !(size.first == old_sizes[i].first && size.second == old_sizes[i].second);
    }
    if (sizes_changed) {
        forget_page_textures(doc);
        doc.thumbnails.clear();
    }
    // Answers to requests of the old bytes are dropped on arrival, so nothing pending can
    // ever be answered now.
    doc.pending.clear();
    doc.text_layers.clear();
    doc.raw_text_layers.clear();
    doc.pictures.clear();
    doc.paragraphs.clear();
    doc.annotations.clear();
    doc.form_field_list.reset();
    doc.field_tab_order.reset();
    doc.signature_request_cache.reset();
    doc.render_error.reset();
    std::erase_if(doc.redaction_marks, [&](const RedactionArea& mark) { return mark.page >= doc.pages.size(); });
    // A worker that has ended is no reason to fail.
    (void)doc.render_channel.requests.send(worker::OpenRequest{doc.generation, doc.bytes});
    doc.scan_words.clear();
    doc.scan_words_found = 0;
    doc.scan_requested.clear();
    doc.scan_whole = false;
    doc.reader_held = false;
    if (doc.reader) (void)doc.reader->requests.send(reader_version_request(doc));
}

core::pdf::CoreResult<void> restore_snapshot(Document& doc, Snapshot snapshot) {
    auto pdf = open_snapshot(snapshot);
    if (!pdf) return std::unexpected(pdf.error());
    reopen_installed(doc, std::move(*pdf), std::move(snapshot));
    doc.modified = true;
    return {};
}

core::pdf::CoreResult<void> rewind_to_snapshot(Document& doc, Snapshot snapshot, bool modified) {
    if (snapshot == doc.bytes) return {};
    for (std::size_t k = 0; k < doc.undo.size(); ++k) {
        if (doc.undo[k] == snapshot) {
            doc.undo.resize(k);
            break;
        }
    }
    doc.redo.clear();
    auto pdf = open_snapshot(snapshot);
    if (!pdf) return std::unexpected(pdf.error());
    reopen_installed(doc, std::move(*pdf), std::move(snapshot));
    doc.modified = modified;
    return {};
}

}  // namespace ui::view
