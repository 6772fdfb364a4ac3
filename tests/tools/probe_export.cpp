// Probe command of the export to Word, Excel and plain text, through the job the Export
// dialog starts.
#include "core/office/page_content.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/document.hpp"
#include "tools/probe.hpp"
#include "tools/probe_ocr.hpp"
#include "ui/jobs/export_job.hpp"
#include "ui/jobs/ocr_job.hpp"

#include <cstdio>

namespace {

using probe::Args;

// The words the background reader would find on the pages that have no text.
std::variant<ui::jobs::ScanWordsMap, std::string> recognised_words(const core::pdf::SharedBytes& bytes) {
    // No password is passed on here: cmd_export has already given it to readable_bytes, and these
    // are the bytes that call returned.
    auto opened = core::pdf::open_pdf(*bytes, std::nullopt);
    if (!opened) return core::pdf::core_error_text(opened.error());
    ui::jobs::ScanWordsMap words;
    // Pages are keyed by their page number, not by arrival. One failed message drops the words
    // gathered so far and returns its text instead, and messages of other kinds are passed over.
    for (auto& message : probe_ocr::read_every_page(opened->document, bytes, std::nullopt)) {
        if (auto* page = std::get_if<ui::jobs::OcrPageRead>(&message))
            words[page->page] =
                std::make_shared<const core::ocr::ScanWords>(core::ocr::ScanWords{std::move(page->lines), page->scale});
        else if (auto* failed = std::get_if<ui::jobs::OcrFailed>(&message))
            return failed->text;
    }
    return words;
}

// probe export IN OUT docx|xlsx|txt [--password P] [--ocr]
int cmd_export(const Args& args) {
    // A copy, because the handling of "--ocr" below takes entries out of the list.
    std::vector<std::string> positional = args.positional;
    std::optional<std::string> password = args.option("password");
    // "--ocr" takes no value: last it stays positional; before "--password" it took that name.
    bool ocr = std::erase(positional, "--ocr") > 0;
    // For "IN OUT docx --ocr --password P" the option ocr holds "--password" and P is left as a
    // fourth positional argument, so P is moved back to being the password. The count of three is
    // checked only after this.
    if (auto value = args.option("ocr")) {
        ocr = true;
        if (*value == "--password" && positional.size() == 4) {
            password = positional.back();
            positional.pop_back();
        }
    }
    if (positional.size() != 3) return probe::usage();
    // The number is the index of the target format that export_job expects: 0 for docx, 1 for
    // xlsx, 2 for txt.
    std::size_t target = 0;
    if (positional[2] == "docx") target = 0;
    else if (positional[2] == "xlsx") target = 1;
    else if (positional[2] == "txt") target = 2;
    else return probe::usage();

    auto bytes = core::pdf::read_file_bytes(positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto readable = core::office::readable_bytes(std::make_shared<const std::string>(std::move(*bytes)), password);
    if (!readable) return probe::fail(readable.error());
    ui::jobs::ScanWordsMap words;
    if (ocr) {
        auto found = recognised_words(*readable);
        if (auto* error = std::get_if<std::string>(&found)) return probe::fail(*error);
        words = std::move(std::get<ui::jobs::ScanWordsMap>(found));
    }
    auto [sender, receiver] = core::threads::make_channel<ui::jobs::ConversionJobMessage>();
    // Counted before the call below, which moves the words away.
    const std::size_t pages_read = words.size();
    // The job runs on this thread, so its answer has to be in the channel by the time it returns.
    // That is why try_receive, which does not wait, is enough. The flag stays false for the whole
    // run.
    ui::jobs::export_job(positional[1], target, std::move(*readable), std::move(words), std::move(sender),
                         std::make_shared<std::atomic<bool>>(false));
    std::optional<ui::jobs::ConversionJobMessage> message;
    if (receiver.try_receive(message) != core::threads::Received::Value) return probe::fail(std::string("no answer"));
    if (auto* failed = std::get_if<ui::jobs::ConversionFailed>(&*message)) return probe::fail(failed->text);
    // A notice is the job's successful ending; an answer that is neither a failure nor a notice
    // ends the command with an error.
    if (auto* notice = std::get_if<ui::jobs::ConversionNotice>(&*message)) {
        if (ocr) std::printf("pages recognised: %zu\n", pages_read);
        std::printf("notice: %s\n", notice->text.c_str());
        return 0;
    }
    return probe::fail(std::string("unexpected answer"));
}

probe::Registration export_command({"export", "IN OUT docx|xlsx|txt [--password P] [--ocr]", cmd_export});

}  // namespace
