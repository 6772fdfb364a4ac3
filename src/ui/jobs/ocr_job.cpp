/*
 * Recognises the text of chosen pages on a worker thread and turns the results into one edit of
 * the document. start_ocr gathers page numbers, geometries, bytes and a cancel flag into one
 * input, so the thread works without App itself. ocr_job then goes page by page: it decides
 * whether to read the page, renders and recognises it through read_page, filters the words against
 * the text already there and sends them off. The pages read come back to apply_edit_add_ocr_text,
 * which needs App again.
 */
#include "ui/jobs/ocr_job.hpp"

#include "core/content/page_scan.hpp"
#include "core/pdf/document.hpp"
#include "platform/ocr/ocr.hpp"
#include "ui/app.hpp"

#include <cmath>

namespace ui::jobs {
namespace {

std::vector<core::ocr::RecognisedLine> from_engine(std::vector<platform::ocr::Line> lines) {
    std::vector<core::ocr::RecognisedLine> out;
    out.reserve(lines.size());
    for (auto& line : lines) {
        core::ocr::RecognisedLine words;
        for (auto& word : line.words) words.push_back({std::move(word.text), word.x0, word.y0, word.x1, word.y1});
        out.push_back(std::move(words));
    }
    return out;
}

}  // namespace

std::expected<core::ocr::ScanWords, ReadError> read_page(core::render::DisplayDocument& display, std::size_t page,
                                                           const core::pdf::PageGeometry& geometry,
                                                           const std::optional<std::string>& language) {
    // Stays two pixels under the engine's maximum, so an image that comes out a pixel larger than
    // computed is still accepted.
    double limit = static_cast<double>(platform::ocr::max_image_dimension()) - 2;
    double scale = core::ocr::recognition_scale(geometry, limit);
    auto image = core::render::render_page(display, page, static_cast<float>(scale));
    if (!image) return std::unexpected(ReadError{core::pdf::core_error_text(image.error()), false});
    // PDF units are 72 to the inch, so the scale times 72 is the image's resolution: a scale of 3
    // gives 216 dots per inch.
    auto lines = platform::ocr::recognize(image->pixels, image->width, image->height, language, scale * 72);
    if (!lines) return std::unexpected(ReadError{std::move(lines.error().text), true});
    // The scale handed back is measured from the image actually rendered, not the one asked for,
    // because pixel widths are whole numbers: 1224 pixels for a page 612 wide gives 2.0. The floor
    // of 1.0 keeps a page without width from dividing by zero.
    double width = std::max(core::ocr::displayed_size(geometry).first, 1.0);
    return core::ocr::ScanWords{from_engine(std::move(*lines)), image->width / width};
}

bool page_needs_reading(core::pdf::PdfDocument& doc, std::optional<core::pdf::ObjectId> page,
                        const core::render::PageText& text) {
    const auto scan = page ? core::content::page_scan_summary(doc, *page) : core::content::ScanSummary{};
    return core::content::page_needs_text_recognition(scan.picture_share, scan.no_content, text.glyphs);
}

void ocr_job(OcrJobInput input) {
    auto send = [&](OcrJobMessage message) {
        // The UI may have gone; the job still runs to its end.
        (void)input.sender.send(std::move(message));
        // Requested after the send, so the message is already in the channel when the UI wakes to
        // look for it.
        input.repaint.request_repaint();
    };
    try {
        auto opened = core::pdf::open_pdf(*input.bytes, std::nullopt);
        if (!opened) return send(OcrFailed{core::pdf::core_error_text(opened.error())});
        auto display = core::render::load_for_display(input.bytes);
        if (!display) return send(OcrFailed{core::pdf::core_error_text(display.error())});
        // Found once, and only to judge pages: by index, each would walk the page tree again.
        const auto ids = input.skip_pages_with_text ? core::pdf::page_ids(opened->document)
                                                    : std::vector<core::pdf::ObjectId>{};
        for (std::uint64_t n : input.pages) {
            // Looked at between pages only, so a page under way is completed first. A cancelled
            // run still leaves the loop normally and ends with OcrFinished.
            if (input.cancel->load()) break;
            if (n >= display->page_count() || n >= input.geometries.size()) continue;
            // A failure here does not stop the job: the page is then treated as having no text of
            // its own.
            auto text = core::render::page_text(*display, n);
            if (input.skip_pages_with_text) {
                core::render::PageText none;
                // The page count checked above is the renderer's, while the ids come from the
                // object model, so the two may differ in length.
                const auto page = n < ids.size() ? std::optional(ids[n]) : std::nullopt;
                if (!page_needs_reading(opened->document, page, text ? *text : none)) {
                    send(OcrSkipped{});
                    continue;
                }
            }
            auto words = read_page(*display, n, input.geometries[n], input.language);
            // The first page that cannot be read ends the whole job; pages sent before it have
            // already reached the channel.
            if (!words) return send(OcrFailed{std::move(words.error().text)});
            core::render::PageText none;
            auto kept = core::ocr::drop_words_on_text(words->lines, words->scale, text ? *text : none, input.geometries[n]);
            send(OcrPageRead{std::move(kept), n, words->scale});
        }
        send(OcrFinished{});
    } catch (...) {
        send(OcrFailed{std::string(kOcrStoppedUnexpectedly)});
    }
}

std::optional<Job> start_ocr(App& app, std::vector<std::uint64_t> pages, std::optional<std::string> language,
                             bool skip_pages_with_text) {
    if (!app.active) return std::nullopt;
    auto [sender, receiver] = core::threads::make_channel<OcrJobMessage>();
    TextRecognitionJob job{std::move(receiver)};
    // Must be read before the pages are moved into the input below.
    job.total_pages = pages.size();
    OcrJobInput input{std::move(sender),     std::move(pages), app.active->pages, std::move(language),
                      app.active->bytes,     job.cancel,       app.repaint,       skip_pages_with_text};
    // The closure is mutable so that it can move its input on into ocr_job, which means it can run
    // only once.
    auto started = app.start_thread(core::threads::ThreadKind::Document, "ocr",
                                    [input = std::move(input)]() mutable { ocr_job(std::move(input)); });
    if (!started) {
        set_error_status(app, "Could not start text recognition.");
        return std::nullopt;
    }
    return Job{"Recognizing text", std::move(job)};
}

std::optional<std::uint64_t> apply_edit_add_ocr_text(App& app, const std::vector<OcrPageRead>& pages) {
    std::vector<core::ocr::OcrPage> layer;
    layer.reserve(pages.size());
    for (const auto& page : pages) layer.push_back({page.page, page.scale, page.lines});
    // The closure refers to the local layer, so it is valid only until this function returns.
    return apply_edit(app, [&](core::pdf::PdfDocument& pdf) { return core::ocr::add_ocr_text(pdf, layer); });
}

}  // namespace ui::jobs
