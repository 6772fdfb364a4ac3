/*
 * start_split gathers what the split needs from the active document into a SplitJobInput and moves
 * it into the closure handed to start_conversion. On the conversion's side split_job opens the
 * bytes, cuts them into parts, saves them and reports through the sender.
 */
#include "ui/jobs/split_job.hpp"

#include "core/pages/pages.hpp"
#include "ui/app.hpp"

#include <fmt/format.h>

namespace ui::jobs {

void split_job(core::threads::Sender<ConversionJobMessage> sender, CancelFlag cancel, SplitJobInput input) {
    auto fail = [&](std::string text) { (void)sender.send(ConversionFailed{std::move(text)}); };
    try {
        auto opened = core::pdf::open_pdf(*input.bytes, std::nullopt);
        // Lets go of the job's hold on the snapshot at once; nothing below reads input.bytes
        // again.
        input.bytes.reset();
        if (!opened) return fail(core::pdf::core_error_text(opened.error()));
        auto parts = dialogs::split_parts(opened->document, input.options);
        if (!parts) return fail(core::pdf::core_error_text(parts.error()));
        // Parts and targets are paired by index, as the error text below also relies on, so three
        // parts with two targets stop here before a write.
        if (parts->count != input.targets.size()) return fail(std::string(kConversionStoppedUnexpectedly));
        auto saved = core::pages::save_parts(*parts, input.targets, input.protection, [&] { return cancel->load(); });
        if (!saved)
            return fail("could not write " + input.targets[saved.error().part].string() + ": " +
                        core::pdf::core_error_text(saved.error().error));
        if (!*saved) return;  // cancelled: nobody listens, nothing was written
        // front() is valid because start_split refuses an empty list.
        const auto folder = input.targets.front().parent_path();
        (void)sender.send(ConversionNotice{fmt::format("{} files written to {}", input.targets.size(), folder.string())});
    } catch (...) {
        fail(std::string(kConversionStoppedUnexpectedly));
    }
}

void start_split(App& app, dialogs::SplitOptions options, std::vector<std::filesystem::path> targets) {
    if (!app.active || !app.active->bytes || targets.empty()) return;
    // Built before targets is moved into the input, after which its size says nothing reliable.
    const std::string detail = targets.size() == 1 ? "Writing 1 file" : fmt::format("Writing {} files", targets.size());
    SplitJobInput input{app.active->bytes, std::move(options), std::move(targets), app.active->protection};
    auto job = start_conversion(app, "Splitting", detail,
                                [input = std::move(input)](core::threads::Sender<ConversionJobMessage> sender, CancelFlag cancel) mutable {
                                    split_job(std::move(sender), std::move(cancel), std::move(input));
                                });
    if (!job) return;  // start_conversion said why
    app.job = Job{"", std::move(*job)};
}

}  // namespace ui::jobs
