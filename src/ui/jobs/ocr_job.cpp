#include "ui/jobs/ocr_job.hpp"

#include "core/content/page_scan.hpp"
#include "core/pdf/document.hpp"
#include "ui/reader/reader.hpp"
#include "ui/app.hpp"

#include <cmath>

namespace ui::jobs {
bool page_needs_reading(core::pdf::PdfDocument& doc, std::optional<core::pdf::ObjectId> page,
                        const core::render::PageText& text) {
    const auto scan = page ? core::content::page_scan_summary(doc, *page) : core::content::ScanSummary{};
    return core::content::page_needs_text_recognition(scan.picture_share, scan.no_content, text.glyphs);
}

void ocr_job(OcrJobInput input) {
    auto send = [&](OcrJobMessage message) {
        // The UI may have gone; the job still runs to its end.
        (void)input.sender.send(std::move(message));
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
            if (input.cancel->load()) break;
            if (n >= display->page_count() || n >= input.geometries.size()) continue;
            auto text = core::render::page_text(*display, n);
            if (input.skip_pages_with_text) {
                core::render::PageText none;
                const auto page = n < ids.size() ? std::optional(ids[n]) : std::nullopt;
                if (!page_needs_reading(opened->document, page, text ? *text : none)) {
                    send(OcrSkipped{});
                    continue;
                }
            }
            auto words = reader::read_page(*display, n, input.geometries[n], input.language);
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
    job.total_pages = pages.size();
    OcrJobInput input{std::move(sender),     std::move(pages), app.active->pages, std::move(language),
                      app.active->bytes,     job.cancel,       app.repaint,       skip_pages_with_text};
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
    return apply_edit(app, [&](core::pdf::PdfDocument& pdf) { return core::ocr::add_ocr_text(pdf, layer); });
}

}  // namespace ui::jobs
