/*
 * Turns a snapshot of the active document into a Word, Excel or plain text file on a background
 * thread. start_export gathers what the thread needs and puts the job into the app's slot;
 * export_job then has export_bytes build the whole output in memory, writes it and sends the
 * outcome for the per-frame poller. Each stage can end in an error, a value, or an empty optional
 * (or false) for a cancelled run, which sends no message.
 */
#include "ui/jobs/export_job.hpp"

#include "core/office/docx_writer.hpp"
#include "core/office/xlsx_writer.hpp"
#include "core/pdf/save.hpp"
#include "ui/app.hpp"

#include <algorithm>

namespace ui::jobs {

namespace {

constexpr std::string_view kNoTextLayer =
    "This document has no text layer; recognise its text first (Tools > Recognize text).";

// True when at least one glyph holds more than blanks. A glyph that is exactly one no-break space,
// or is empty or only spaces, tabs and line ends, does not count.
bool has_words(const core::office::PageContent& page) {
    return std::any_of(page.text.glyphs.begin(), page.text.glyphs.end(), [](const core::render::Glyph& g) {
        return g.text != "\u00A0" && g.text.find_first_not_of(" \t\n\r") != std::string::npos;
    });
}

// Puts the separator before the page, so the text has no extra one at its end. `first` is passed
// in because `out` may still be empty after a first page without text: pages "" and "b" give
// "\nb".
void append_page_text(std::string& out, const core::office::PageContent& page, bool first) {
    if (!first) out += '\n';
    out += core::office::page_plain_text(page);
}

}  // namespace

core::pdf::CoreResult<std::optional<std::string>> plain_text_of(const view::Snapshot& bytes, const ScanWordsMap& words,
                                                               const std::function<bool()>& cancelled) {
    // Page by page, so that only one page's text layer is held at a time.
    std::string out;
    bool first = true;
    bool any_text = false;
    auto read = core::office::for_each_page(bytes, words, core::office::Detail::Tables, cancelled,
                                            [&](core::office::PageContent&& page) {
                                                any_text = any_text || has_words(page);
                                                append_page_text(out, page, first);
                                                first = false;
                                            });
    if (!read) return std::unexpected(read.error());
    // Must come before the check for text: a run cancelled after a few blank pages would otherwise
    // be refused for having no text layer.
    if (!*read) return std::optional<std::string>{};
    // An empty file would look like a failed export; a scan needs its text recognised first.
    if (!any_text) return std::unexpected(core::pdf::CoreError::refused(std::string(kNoTextLayer)));
    return std::optional<std::string>{std::move(out)};
}

core::pdf::CoreResult<std::optional<std::string>> export_bytes(const view::Snapshot& bytes, const ScanWordsMap& words,
                                                               std::size_t target,
                                                               const std::function<bool()>& cancelled) {
    // Plain text goes its own way, since read_pages below gathers all pages before anything is
    // built from them.
    if (target >= 2) return plain_text_of(bytes, words, cancelled);
    auto source = core::office::read_pages(
        bytes, words, target == 0 ? core::office::Detail::Pictures : core::office::Detail::Tables, cancelled);
    if (!source) return std::unexpected(source.error());
    if (!*source) return std::optional<std::string>{};
    // Pictures alone would make a document or workbook with nothing to read or edit.
    if (std::none_of((*source)->pages.begin(), (*source)->pages.end(), has_words))
        return std::unexpected(core::pdf::CoreError::refused(std::string(kNoTextLayer)));
    if (target == 0) {
        auto package = core::office::docx_package(**source);
        if (!package) return std::unexpected(package.error());
        return std::optional<std::string>{std::move(*package)};
    }
    auto package = core::office::xlsx_package((*source)->pages, (*source)->title);
    if (!package) return std::unexpected(package.error());
    return std::optional<std::string>{std::move(*package)};
}

void export_job(std::filesystem::path path, std::size_t target, view::Snapshot bytes, ScanWordsMap words,
                core::threads::Sender<ConversionJobMessage> sender, CancelFlag cancel) {
    try {
        // A null flag counts as not cancelled.
        const auto cancelled = [&cancel] { return cancel && cancel->load(); };
        auto written = export_bytes(bytes, words, std::min<std::size_t>(target, 2), cancelled);
        // `written` owns its own text, so the job lets go of the snapshot and the words before the
        // write to disk.
        bytes.reset();
        words.clear();
        if (!written) {
            (void)sender.send(ConversionFailed{core::pdf::core_error_text(written.error())});
            return;
        }
        if (!*written) return;  // cancelled: the closed channel says so
        auto saved = core::pdf::write_file_unless_cancelled(path, **written, cancelled);
        if (!saved) {
            (void)sender.send(ConversionFailed{core::pdf::core_error_text(saved.error())});
            return;
        }
        // False from the writer means it was cancelled, and then nothing is sent.
        if (*saved) (void)sender.send(ConversionNotice{"Exported to " + path_display_name(path) + "."});
    } catch (...) {
        (void)sender.send(ConversionFailed{std::string(kConversionStoppedUnexpectedly)});
    }
}

bool start_export(App& app, const std::filesystem::path& path, std::size_t target) {
    if (!app.active || !app.active->bytes) return false;
    // The words lists are shared with the document; only the map is new.
    ScanWordsMap words = app.active->scan_words.found();
    // The closure takes its own path and its own hold on the bytes, so the thread never reaches
    // into `app`, which stays with the UI.
    auto job = start_conversion(app, "Exporting", "Writing " + path_display_name(path),
                                [path, target, bytes = app.active->bytes, words = std::move(words)](
                                    core::threads::Sender<ConversionJobMessage> sender, CancelFlag cancel) mutable {
                                    export_job(path, target, std::move(bytes), std::move(words), std::move(sender),
                                               std::move(cancel));
                                });
    if (!job) {
        set_error_status(app, std::string(kConversionNotStarted));
        return false;
    }
    // The label stays empty because ConversionJob carries its own, which its poller uses for the
    // card and the notices.
    app.job = Job{"", std::move(*job)};
    return true;
}

}  // namespace ui::jobs
