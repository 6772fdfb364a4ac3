#include "ui/view/intake.hpp"

#include <malloc.h>

#include <cstring>

namespace ui::view {

core::pdf::CoreResult<Document> new_document(core::pdf::PdfDocument pdf, std::optional<std::filesystem::path> path,
                                              std::string name, shell::RepaintHandle repaint, bool read_scans,
                                              core::threads::Starter start) {
    return new_document(document_record(std::move(pdf), std::move(name), std::move(path)), std::move(repaint),
                        read_scans, start);
}

core::pdf::CoreResult<Document> new_document(core::pdf::CoreResult<Document> doc, shell::RepaintHandle repaint,
                                              bool read_scans, core::threads::Starter start) {
    if (!doc) return std::unexpected(doc.error());
    auto [request_sender, request_receiver] = core::threads::make_channel<worker::RenderRequest>();
    auto [reply_sender, reply_receiver] = core::threads::make_channel<worker::RenderReply>();
    auto [spent_sender, spent_receiver] = core::threads::make_channel<worker::SpentPixels>();
    auto started = start(core::threads::ThreadKind::Document, std::string(worker::kRenderThreadName),
                         [requests = std::move(request_receiver), replies = std::move(reply_sender), repaint,
                          spent = std::move(spent_receiver)]() mutable {
                             worker::render_thread(std::move(requests), std::move(replies), std::move(repaint), std::move(spent));
                         });
    // Without its render thread the document could never be shown: this open fails, the
    // program and the other tabs go on.
    if (!started)
        return std::unexpected(
            core::pdf::CoreError::internal(std::string("cannot start the render thread: ") + std::strerror(started.error().code)));
    doc->render_channel = worker::RenderChannel{std::move(request_sender), std::move(reply_receiver), std::move(spent_sender)};
    (void)doc->render_channel.requests.send(worker::OpenRequest{doc->generation, doc->bytes});
    // A reader the system refuses leaves scanned pages unread; the document opens all the same.
    if (read_scans) set_reader(*doc, true, repaint, start, true);
    return doc;
}

void receive_scan_words(Document& doc) {
    if (!doc.reader) return;
    std::optional<reader::ReaderReply> reply;
    while (doc.reader && doc.reader->replies.try_receive(reply) == core::threads::Received::Value) {
        if (auto* page = std::get_if<reader::ReaderPage>(&*reply)) {
            if (page->generation != doc.generation) continue;
            doc.scan_requested.erase(page->page);
            auto [entry, added] = doc.scan_words.try_emplace(page->page, page->words);
            if (!added) {
                if (entry->second) --doc.scan_words_found;
                entry->second = page->words;
            }
            if (page->words) ++doc.scan_words_found;
            if (auto raw = doc.raw_text_layers.find(page->page); raw != doc.raw_text_layers.end())
                doc.text_layers.insert_or_assign(page->page, merge_scan_words(doc, page->page, raw->second));
        } else if (auto* unavailable = std::get_if<reader::ReaderUnavailable>(&*reply)) {
            doc.scan_notice = std::move(unavailable->text);
        } else if (auto* unreadable = std::get_if<reader::ReaderUnreadable>(&*reply)) {
            if (unreadable->generation != doc.generation) continue;
            // No page will get words: answer them all, so that nothing waits for the reader.
            for (std::uint64_t p = 0; p < doc.pages.size(); ++p) doc.scan_words.try_emplace(p, nullptr);
            doc.scan_requested.clear();
        }
    }
}

namespace {

// The first page drawn before the document was open, shown until (or instead of) the render
// thread's own: only when drawn from these very bytes and no image of the page is there yet.
void take_early_page(Document& doc, shell::Shell& shell) {
    if (!doc.early_page) return;
    std::optional<worker::EarlyPageImage> early;
    const core::threads::Received state = doc.early_page->try_receive(early);
    if (state == core::threads::Received::Empty) return;
    doc.early_page.reset();
    // Read once at start-up, the two are one buffer: no need to compare a long file's bytes.
    if (state != core::threads::Received::Value || !early->bytes || !doc.bytes ||
        (early->bytes != doc.bytes && *early->bytes != *doc.bytes))
        return;
    if (doc.pages.empty() || doc.page_textures.find(0)) return;
    worker::PageImageReply& image = early->image;
    auto texture = shell.create_texture(static_cast<int>(image.width), static_cast<int>(image.height), image.pixels,
                                        shell::TextureFilter::Linear, shell::TextureAlpha::Opaque);
    if (texture) doc.page_textures.insert(0, PageTexture{std::move(*texture), doc.generation, image.scale});
    (void)doc.render_channel.spent_pixels.send(std::move(image.pixels));
}

// Page images taken in by every document since the last trim; the UI thread's alone.
std::uint32_t images_since_trim = 0;

}  // namespace

void receive_rendered(Document& doc, shell::Shell& shell) {
    doc.page_textures.next_frame();
    // Every page paged past leaves small holes in the heaps (the drivers', the renderer's,
    // ours) that the allocator keeps: without handing them back now and then, the process
    // grows with the number of pages shown rather than staying within its caches. Trimming
    // acts on the whole process, so it is counted over all documents.
    if (images_since_trim >= worker::kImagesPerTrim) {
        malloc_trim(0);
        images_since_trim = 0;
    }
    doc.thumbnails.next_frame();
    receive_scan_words(doc);
    take_early_page(doc, shell);
    std::optional<worker::RenderReply> reply;
    while (doc.render_channel.replies.try_receive(reply) == core::threads::Received::Value) {
        // The first answer of any kind (the first page, a text layer, a failure) lets the reader start.
        if (std::visit([](const auto& r) { return r.generation; }, *reply) == doc.generation) release_reader(doc);
        if (auto* image = std::get_if<worker::PageImageReply>(&*reply)) {
            if (image->generation != doc.generation) {
                (void)doc.render_channel.spent_pixels.send(std::move(image->pixels));
                continue;
            }
            doc.pending.erase({image->thumbnail ? RequestKind::Thumbnail : RequestKind::PageImage, image->page});
            if (!image->thumbnail) ++images_since_trim;
            // Pages are drawn on white: their images, and the thumbnails shrunk from them, are opaque.
            auto texture = shell.create_texture(static_cast<int>(image->width), static_cast<int>(image->height),
                                                image->pixels, shell::TextureFilter::Linear,
                                                shell::TextureAlpha::Opaque);
            // The texture holds its own copy: the pixels go back to be drawn into again.
            (void)doc.render_channel.spent_pixels.send(std::move(image->pixels));
            // A texture the GPU refused leaves the blank sheet; the entry still stops the page
            // from being asked for again every frame.
            PageTexture entry{texture ? std::move(*texture) : shell::Texture{}, image->generation, image->scale};
            auto& cache = image->thumbnail ? doc.thumbnails : doc.page_textures;
            cache.insert(image->page, std::move(entry));
        } else if (auto* text = std::get_if<worker::PageTextReply>(&*reply)) {
            if (text->generation != doc.generation) continue;
            doc.pending.erase({RequestKind::TextLayer, text->page});
            doc.raw_text_layers.insert_or_assign(text->page, text->text);
            doc.text_layers.insert_or_assign(text->page, merge_scan_words(doc, text->page, text->text));
        } else {
            auto& failed = std::get<worker::FailedReply>(*reply);
            if (failed.generation != doc.generation) continue;
            doc.pending.clear();
            doc.render_error = std::move(failed.message);
        }
    }
}

}  // namespace ui::view
