#include "ui/jobs/export_job.hpp"

#include "core/pages/pages.hpp"
#include "core/paragraph/paragraph.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"
#include "ui/app.hpp"

namespace ui::jobs {

core::pdf::CoreResult<std::optional<std::string>> plain_text_of(const view::Snapshot& bytes, const ScanWordsMap& words,
                                                               const std::function<bool()>& cancelled) {
    auto display = core::render::load_for_display(bytes);
    if (!display) return std::unexpected(display.error());
    // Recognised words are placed by the object model's page geometry, so the document is
    // opened a second time only when there are some.
    std::optional<core::pdf::OpenedPdf> model;
    std::vector<core::pdf::ObjectId> ids;
    if (!words.empty()) {
        auto opened = core::pdf::open_pdf(*bytes, std::nullopt);
        if (!opened) return std::unexpected(opened.error());
        model = std::move(*opened);
        ids = core::pages::page_ids(model->document);
    }
    std::string out;
    const std::size_t count = display->page_count();
    for (std::size_t page = 0; page < count; ++page) {
        if (cancelled()) return std::optional<std::string>{};
        auto geometry = core::render::display_geometry(*display, page);
        if (!geometry) return std::unexpected(geometry.error());
        auto text = core::render::page_text(*display, page);
        if (!text) return std::unexpected(text.error());
        core::render::PageText layer = std::move(*text);
        if (auto found = words.find(page); found != words.end() && found->second && page < ids.size())
            layer = core::ocr::page_text_from_words(layer, *found->second,
                                                    core::pages::page_geometry(model->document, ids[page]));
        if (page > 0) out += '\n';
        for (const auto& paragraph :
             core::paragraph::find_paragraphs(layer, core::paragraph::display_rotation_tenths(geometry->rotation))) {
            out += paragraph.text;
            out += '\n';
        }
    }
    return std::optional<std::string>{std::move(out)};
}

void export_job(std::filesystem::path path, std::size_t target, view::Snapshot bytes, ScanWordsMap words,
                Sender<ConversionJobMessage> sender, CancelFlag cancel) {
    try {
        const auto cancelled = [&cancel] { return cancel && cancel->load(); };
        if (target < 2) {
            // WAITING FOR THE OFFICE-EXPORT ISSUE: the Word and Excel writers take these two
            // targets here, with the same temporary file and rename.
            (void)sender.send(ConversionFailed{"Export to Word and Excel is not available in this version yet."});
            return;
        }
        auto text = plain_text_of(bytes, words, cancelled);
        bytes.reset();
        words.clear();
        if (!text) {
            (void)sender.send(ConversionFailed{core::pdf::core_error_text(text.error())});
            return;
        }
        if (!*text) return;  // cancelled: the closed channel says so
        auto written = core::pdf::write_file_unless_cancelled(path, **text, cancelled);
        if (!written) {
            (void)sender.send(ConversionFailed{core::pdf::core_error_text(written.error())});
            return;
        }
        if (*written) (void)sender.send(ConversionNotice{"Exported to " + path_display_name(path) + "."});
    } catch (...) {
        (void)sender.send(ConversionFailed{"it stopped unexpectedly"});
    }
}

bool start_export(App& app, const std::filesystem::path& path, std::size_t target) {
    if (!app.active || !app.active->bytes) return false;
    // The words lists are shared with the document; only the map is new.
    ScanWordsMap words(app.active->scan_words.begin(), app.active->scan_words.end());
    auto job = start_conversion(app, "Exporting", "Writing " + path_display_name(path),
                                [path, target, bytes = app.active->bytes, words = std::move(words)](
                                    Sender<ConversionJobMessage> sender, CancelFlag cancel) mutable {
                                    export_job(path, target, std::move(bytes), std::move(words), std::move(sender),
                                               std::move(cancel));
                                });
    if (!job) {
        set_error_status(app, "Could not start the conversion.");
        return false;
    }
    app.job = Job{"", std::move(*job)};
    return true;
}

}  // namespace ui::jobs
