// Probe commands of opening by kind and conversion: the kind a file's bytes decide.
#include "core/ebook/kind.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/save.hpp"
#include "tools/probe.hpp"
#include "ui/jobs/convert_job.hpp"

#include <cstdio>
#include <filesystem>

namespace {

using probe::Args;

// A refused kind is an answer here, not a failure: it is printed and the exit code stays 0. A file
// that cannot be read gives 1.
int cmd_kind(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    // The decision gets the file name without its folders, together with the bytes.
    const std::string name = std::filesystem::path(args.positional[0]).filename().string();
    auto kind = core::ebook::decide_kind(*bytes, name);
    if (!kind) {
        std::printf("refused: %s\n", core::pdf::core_error_text(kind.error()).c_str());
        return 0;
    }
    std::printf("kind %u %s\n", static_cast<unsigned>(*kind), std::string(core::ebook::kind_key(*kind)).c_str());
    return 0;
}

// The conversion job's body on this thread: the pages and the notice, or the failure.
int cmd_convert(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    const std::filesystem::path path = args.positional[0];
    auto bytes = core::pdf::read_file_bytes(path);
    if (!bytes) return probe::fail(bytes.error());
    auto kind = core::ebook::decide_kind(*bytes, path.filename().string());
    if (!kind) return probe::fail(kind.error());
    // The kind comes from decide_kind, so a PDF is stopped before a job is started for it.
    if (*kind == core::ebook::ImportKind::Pdf) return probe::fail("The file is already a PDF.");
    // The job runs to its end on this thread before receive() is called, so its reply waits in the
    // channel. The sender is moved into the job, which leaves none here to hold the channel open
    // if the job ends without a reply.
    auto [sender, receiver] = core::threads::make_channel<ui::jobs::ConversionJobMessage>();
    // `bytes` is moved into the job and must not be read afterwards.
    ui::jobs::convert_job(std::move(sender), std::move(*bytes), ui::jobs::conversion_output_name(path),
                          std::string(core::ebook::kind_name(*kind)), *kind, path.filename().string());
    auto reply = receiver.receive();
    if (!reply) return probe::fail("The conversion stopped unexpectedly.");
    // One message is read and it must be the final one: anything other than a failure is taken as
    // the new document, and std::get throws if it is not.
    if (auto* failed = std::get_if<ui::jobs::ConversionFailed>(&*reply)) return probe::fail(failed->text);
    auto& made = std::get<ui::jobs::NewDocument>(*reply);
    // The result is opened before it is written, so a conversion that gives an unreadable PDF
    // fails without touching OUT. The page count below comes from this same document.
    auto opened = core::pdf::open_pdf(made.bytes, std::nullopt);
    if (!opened) return probe::fail(opened.error());
    if (auto w = core::pdf::write_file_atomically(args.positional[1], made.bytes); !w) return probe::fail(w.error());
    std::printf("pages: %zu\n", opened->document.qpdf().getAllPages().size());
    std::printf("name: %s\n", made.name.c_str());
    std::printf("notice: %s\n", made.description.c_str());
    return 0;
}

// These objects register the commands as they are constructed, before main looks one up.
const probe::Registration registrations[] = {
    probe::Registration({"convert", "FILE OUT.pdf", cmd_convert}),
    probe::Registration({"kind", "FILE", cmd_kind}),
};

}  // namespace
