/*
 * Turns a file of another format into a new PDF on a background thread and reports the outcome
 * over a channel. The starter works out the names and texts first and hands them to the thread by
 * value; the worker converts, serialises and sends either the new document with a notice or an
 * error text.
 */
#include "ui/jobs/convert_job.hpp"

#include "core/ebook/convert.hpp"
#include "core/pdf/save.hpp"
#include "ui/app.hpp"

#include <fmt/format.h>

namespace ui::jobs {

// Replaces only the last extension: "a.tar.gz" becomes "a.tar.pdf". A path ending in a separator
// has no file name and gets the fixed one.
std::string conversion_output_name(const std::filesystem::path& path) {
    const auto file_name = path.filename();
    if (file_name.empty()) return "Untitled.pdf";
    const std::string name = path_display_name(path);
    // In ".." the last dot is at index 1, not 0, which is why that name needs a test of its own.
    const auto dot = name.rfind('.');
    // ".hidden" and ".." keep their whole name.
    const bool whole = dot == std::string::npos || dot == 0 || name == "..";
    return (whole ? name : name.substr(0, dot)) + ".pdf";
}

std::string page_count_text(std::size_t pages) { return pages == 1 ? "1 page" : fmt::format("{} pages", pages); }

void convert_job(core::threads::Sender<ConversionJobMessage> sender, std::string bytes, std::string output_name,
                 std::string kind_name, core::ebook::ImportKind kind, std::string source_name) {
    auto converted = core::ebook::convert_file(kind, bytes);
    // The input is not needed once converted; nothing below may read it.
    bytes = {};
    if (!converted) {
        (void)sender.send(ConversionFailed{core::pdf::core_error_text(converted.error())});
        return;
    }
    const std::size_t pages = converted->document.qpdf().getAllPages().size();
    auto serialised = core::pdf::serialize_pdf(converted->document);
    if (!serialised) {
        (void)sender.send(ConversionFailed{core::pdf::core_error_text(serialised.error())});
        return;
    }
    // The notice is built in order: the remark about a misnamed file if there is one, the main
    // sentence, then what was left out. Each optional part brings its own space, so no stray
    // blanks appear.
    std::string notice = core::ebook::misnamed_pdf_notice(kind, source_name);
    if (!notice.empty()) notice += ' ';
    notice += fmt::format("Opened the {} as a new PDF with {}. The original file is not changed; Save writes the PDF.", kind_name,
                          page_count_text(pages));
    if (!converted->left_out.empty()) notice += ' ' + converted->left_out;
    (void)sender.send(NewDocument{std::move(*serialised), std::move(output_name), std::move(notice)});
}

void start_conversion(App& app, const std::filesystem::path& path, core::ebook::ImportKind kind, std::string bytes) {
    const std::string kind_name(core::ebook::kind_name(kind));
    // Calls the overload that takes a thread body. The names are computed here and captured by
    // value, because path is a reference that may not outlive this call.
    auto job = start_conversion(
        app, "Opening " + path_display_name(path), "Making pages from the " + kind_name,
        [bytes = std::move(bytes), output = conversion_output_name(path), kind_name, kind, source = path_display_name(path)](
            core::threads::Sender<ConversionJobMessage> sender, CancelFlag) mutable {
            convert_job(std::move(sender), std::move(bytes), std::move(output), std::move(kind_name), kind, std::move(source));
        });
    // On failure app.job keeps whatever it held before.
    if (!job) {
        set_error_status(app, std::string(kConversionNotStarted));
        return;
    }
    app.job = Job{"", std::move(*job)};
}

}  // namespace ui::jobs
