// The intake's end on the window's thread: rendered images made into the window's textures.
// Apart from the rest of the intake, which opens documents without any window (the jobs,
// the probe), so that only the window's own frame brings in the window layer.
#include "ui/view/intake.hpp"

#include <malloc.h>

namespace ui::view {

namespace {

// The first page drawn before the document was open, shown until (or instead of) the render
// thread's own: only when drawn from these very bytes and no image of the page is there yet.
void take_early_page(Document& doc, shell::Shell& shell) {
    doc.early_page_showing = false;
    if (!doc.early_page) return;
    std::optional<worker::EarlyPageImage> early;
    const core::threads::Received state = doc.early_page->try_receive(early);
    if (state == core::threads::Received::Empty) {
        doc.early_page_overdue = shell.time() >= doc.early_page_deadline;
        return;
    }
    doc.early_page.reset();
    // Read once at start-up, the two are one buffer: no need to compare a long file's bytes.
    if (state != core::threads::Received::Value || !early->bytes || !doc.bytes ||
        (early->bytes != doc.bytes && *early->bytes != *doc.bytes))
        return;
    if (doc.pages.empty() || doc.page_textures.find(0)) return;
    worker::PageImageReply& image = early->image;
    auto texture = shell.create_texture(static_cast<int>(image.width), static_cast<int>(image.height), image.pixels,
                                        shell::TextureFilter::Linear, shell::TextureAlpha::Opaque,
                                        shell::TexturePixels::Rgb);
    if (texture) {
        doc.page_textures.insert(0, PageTexture{std::move(*texture), doc.generation, image.scale});
        // What this frame asks of the render thread is asked in the next, drawn at once.
        doc.early_page_showing = true;
        shell.request_repaint();
    }
    (void)doc.render_channel.spent_pixels.send(std::move(image.pixels));
}

// The view's copy once nothing has read through it for a while: on a long file its parse is
// far more than the page list, held for nothing while the window only shows the page.
void let_resting_copy_go(Document& doc, shell::Shell& shell) {
    ReadingCopy& reading = doc.reading;
    if (!reading.model) return;
    const auto due = reading.last_read + kReadingCopyRest;
    const auto now = std::chrono::steady_clock::now();
    if (now >= due) {
        reading.model.reset();
        reading.pages_read = 0;
        return;
    }
    // Asked once for each time it falls due, not in every frame until then.
    if (reading.let_go_asked == due) return;
    reading.let_go_asked = due;
    shell.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(due - now));
}

// Pages are drawn on white: their images, and the thumbnails shrunk from them, are opaque. The
// texture holds its own copy: the pixels go back to be drawn into again. A texture the GPU
// refused leaves the blank sheet; the entry still stops the page from being asked for again
// every frame.
PageTexture make_page_texture(Document& doc, shell::Shell& shell, std::uint32_t width, std::uint32_t height,
                              std::uint64_t generation, float scale, std::vector<std::uint8_t> pixels) {
    auto texture = shell.create_texture(static_cast<int>(width), static_cast<int>(height), pixels,
                                        shell::TextureFilter::Linear, shell::TextureAlpha::Opaque,
                                        shell::TexturePixels::Rgb);
    (void)doc.render_channel.spent_pixels.send(std::move(pixels));
    return PageTexture{texture ? std::move(*texture) : shell::Texture{}, generation, scale};
}

// Page images taken in by every document since the last trim; the UI thread's alone.
std::uint32_t images_since_trim = 0;

}  // namespace

void show_held_page(Document& doc, shell::Shell& shell, std::uint64_t first, std::uint64_t last,
                    std::pair<std::uint64_t, std::uint64_t> kept) {
    if (!doc.held_page) return;
    if (doc.held_page->generation != doc.generation) {
        let_held_page_go(doc);
        return;
    }
    if (doc.held_page->page < first || doc.held_page->page > last) return;
    Document::HeldPage held = std::move(*doc.held_page);
    doc.held_page.reset();
    // The page left behind gives its storage: no second page's beside the one shown.
    auto leaving = doc.page_textures.take_unshown([&](std::uint64_t page, const PageTexture& entry) {
        return (page < kept.first || page > kept.second) && page != held.page && entry.texture &&
               entry.texture.width() == static_cast<int>(held.width) &&
               entry.texture.height() == static_cast<int>(held.height);
    });
    if (leaving && shell.refill_texture(leaving->texture, held.pixels, shell::TexturePixels::Rgb)) {
        (void)doc.render_channel.spent_pixels.send(std::move(held.pixels));
        doc.page_textures.insert(held.page, PageTexture{std::move(leaving->texture), held.generation, held.scale});
        return;
    }
    doc.page_textures.insert(held.page, make_page_texture(doc, shell, held.width, held.height, held.generation,
                                                          held.scale, std::move(held.pixels)));
}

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
    let_resting_copy_go(doc, shell);
    receive_scan_words(doc);
    take_early_page(doc, shell);
    std::optional<worker::RenderReply> reply;
    while (doc.render_channel.replies.try_receive(reply) == core::threads::Received::Value) {
        // The first answer of any kind (the first page, a text layer, a failure) lets the reader
        // start, once the full page list is in: its parse and the reader's would run together.
        if (std::visit([](const auto& r) { return r.generation; }, *reply) == doc.generation && !doc.pages_provisional)
            release_reader(doc);
        if (auto* image = std::get_if<worker::PageImageReply>(&*reply)) {
            if (image->generation != doc.generation) {
                (void)doc.render_channel.spent_pixels.send(std::move(image->pixels));
                continue;
            }
            doc.pending.erase({image->thumbnail ? RequestKind::Thumbnail : RequestKind::PageImage, image->page});
            if (!image->thumbnail) ++images_since_trim;
            // Asked ahead once (only a placed view asks): any later answer for the page is for a
            // view that shows it.
            const bool ahead = !image->thumbnail && doc.read_ahead_asked == image->page;
            if (ahead) doc.read_ahead_asked.reset();
            if (ahead && image->page == doc.pages_in_view.second + 1) {
                let_held_page_go(doc);
                doc.held_page = Document::HeldPage{image->page, image->generation, image->scale, image->width,
                                                   image->height, std::move(image->pixels)};
                continue;
            }
            auto& cache = image->thumbnail ? doc.thumbnails : doc.page_textures;
            cache.insert(image->page, make_page_texture(doc, shell, image->width, image->height, image->generation,
                                                        image->scale, std::move(image->pixels)));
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
