// Probe commands of text recognition and comparison, through the same code the jobs run.
#include "core/compare/compare.hpp"
#include "core/ocr/ocr.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "tools/probe.hpp"
#include "tools/probe_ocr.hpp"
#include "ui/jobs/compare_job.hpp"
#include "ui/jobs/ocr_job.hpp"

#include <cstdio>

namespace probe_ocr {

// Runs the job to its end on the calling thread and collects its messages afterwards. The bytes
// must be those the document was read from, because the geometries come from the document while
// the job is handed the bytes.
std::vector<ui::jobs::OcrJobMessage> read_every_page(core::pdf::PdfDocument& doc,
                                                     core::pdf::SharedBytes bytes,
                                                     std::optional<std::string> language) {
    ui::jobs::OcrJobInput input;
    auto [sender, receiver] = core::threads::make_channel<ui::jobs::OcrJobMessage>();
    input.sender = std::move(sender);
    for (auto id : core::pdf::page_ids(doc)) {
        // The size before the push is the index the geometry is about to get, so the two lists
        // stay in step: three pages give 0, 1, 2. Swapping this line with the next would shift
        // each index by one.
        input.pages.push_back(input.geometries.size());
        input.geometries.push_back(core::pdf::page_geometry(doc, id));
    }
    input.language = std::move(language);
    input.bytes = std::move(bytes);
    // Only the job's input holds this flag, so nothing here can set it and the run is not
    // cancelled.
    input.cancel = std::make_shared<std::atomic<bool>>(false);
    input.skip_pages_with_text = true;
    ui::jobs::ocr_job(std::move(input));
    // By now the job has returned, so its messages are already queued and try_receive need not
    // wait. The loop ends at the first answer that is not a value.
    std::vector<ui::jobs::OcrJobMessage> messages;
    std::optional<ui::jobs::OcrJobMessage> message;
    while (receiver.try_receive(message) == core::threads::Received::Value) messages.push_back(std::move(*message));
    return messages;
}

}  // namespace probe_ocr

namespace {

using probe::Args;

// probe ocr IN OUT [--lang TAG]: reads the pages that need it and writes OUT with the
// invisible text layer.
int cmd_ocr(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto opened = core::pdf::open_pdf(*bytes, std::nullopt);
    if (!opened) return probe::fail(opened.error());
    // This must follow open_pdf: the move empties the string that the open reads from. The shared
    // copy then serves the recognition job.
    auto shared = std::make_shared<const std::string>(std::move(*bytes));

    std::vector<core::ocr::OcrPage> pages;
    std::uint64_t skipped = 0;
    // The lines are moved out of each message, hence the non-const reference. One failed message
    // ends the command before OUT is written, even if other pages were read.
    for (auto& message : probe_ocr::read_every_page(opened->document, shared, args.option("lang"))) {
        if (auto* page = std::get_if<ui::jobs::OcrPageRead>(&message))
            pages.push_back({page->page, page->scale, std::move(page->lines)});
        else if (std::holds_alternative<ui::jobs::OcrSkipped>(message))
            ++skipped;
        else if (auto* failed = std::get_if<ui::jobs::OcrFailed>(&message))
            return probe::fail(failed->text);
    }
    // The text is added in one go after the whole run. With no page read the list is empty, and
    // OUT is still saved with the counts printed.
    auto words = core::ocr::add_ocr_text(opened->document, pages);
    if (!words) return probe::fail(words.error());
    if (auto saved = core::pdf::save_pdf_file(opened->document, args.positional[1], std::nullopt); !saved)
        return probe::fail(saved.error());
    std::printf("pages read: %zu\npages skipped: %llu\nwords: %llu\n", pages.size(),
                static_cast<unsigned long long>(skipped), static_cast<unsigned long long>(*words));
    return 0;
}

// probe compare A B: the counts and the changed pages (from 1).
int cmd_compare(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto [sender, receiver] = core::threads::make_channel<ui::jobs::CompareJobMessage>();
    // The two files go in differently: A as bytes read here, B as a path. The job runs on this
    // thread, so its answer is in the channel when the call returns.
    ui::jobs::compare_job({std::move(sender), args.positional[1], std::make_shared<const std::string>(std::move(*bytes))});
    std::optional<ui::jobs::CompareJobMessage> message;
    // One message is taken and it is taken as the whole answer. As the job has already ended, an
    // empty channel means that none will come.
    if (receiver.try_receive(message) != core::threads::Received::Value) return probe::fail(std::string("no answer"));
    if (auto* failed = std::get_if<ui::jobs::CompareFailed>(&*message)) return probe::fail(failed->text);
    // The failure was dealt with above; std::get throws if the message is anything but a result.
    // The reference points into message, which therefore has to outlive the printing.
    const auto& result = std::get<ui::jobs::Compared>(*message).result;
    std::printf("left changed: %llu\nright changed: %llu\nunchanged: %llu\nwhole document: %s\nchanged pages:",
                static_cast<unsigned long long>(result.left_changed), static_cast<unsigned long long>(result.right_changed),
                static_cast<unsigned long long>(result.unchanged), result.whole_document ? "yes" : "no");
    for (auto page : ui::jobs::changed_pages(result)) std::printf(" %llu", static_cast<unsigned long long>(page + 1));
    std::printf("\n");
    return 0;
}

probe::Registration ocr_command({"ocr", "IN OUT [--lang TAG]", cmd_ocr});
probe::Registration compare_command({"compare", "A B", cmd_compare});

}  // namespace
