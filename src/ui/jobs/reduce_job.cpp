/*
 * Makes a smaller copy of the active document on a worker thread and reports the outcome in a
 * single message. start_reduce_size settles the level and the size to quote, then hands both to
 * reduce_size_job together with the bytes. That job sends a failure, a notice that nothing was
 * worth shrinking, or the replacement bytes with their closing message. The sentence helpers
 * return an empty string when they have nothing to tell, so callers append them without checking.
 */
#include "ui/jobs/reduce_job.hpp"

#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace ui::jobs {

namespace {

// The pictures left as they were, named by page and object, as a sentence after the others.
std::string unreadable_text(const std::vector<core::compress::UnreadablePicture>& pictures) {
    // Every sentence built below begins with a space, because it follows another one directly.
    if (pictures.empty()) return {};
    std::string names;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // The last name is joined with "and", those before it with commas: three pictures read
        // "page 1 (object 5), page 3 (object 9) and page 4 (object 12)". Pages are counted from
        // zero inside, hence the added one.
        if (i) names += i + 1 == pictures.size() ? " and " : ", ";
        names += fmt::format("page {} (object {})", pictures[i].page + 1, pictures[i].id.getObj());
    }
    if (pictures.size() == 1) return " The picture on " + names + " could not be read and is left as it was.";
    return " The pictures on " + names + " could not be read and are left as they were.";
}

// The page-piece data that could not be taken out, as a sentence after the others.
std::string kept_data_text(std::size_t kept) {
    if (kept == 0) return {};
    if (kept == 1) return " The private application data of one part of the file could not be read and stays in it.";
    return fmt::format(" The private application data of {} parts of the file could not be read and stays in them.", kept);
}

}  // namespace

std::string reduced_message(const core::compress::Reduction& reduction, std::optional<std::uint64_t> file_size) {
    return fmt::format(
        "Reduced from {} to {} ({} of {} pictures made smaller). Save to write the smaller file; Undo brings the "
        "pictures back.{}{}",
        dialogs::file_size_text(file_size.value_or(reduction.old_size)), dialogs::file_size_text(reduction.new_size),
        reduction.pictures_smaller, reduction.pictures_seen, unreadable_text(reduction.unreadable_pictures),
        kept_data_text(reduction.piece_data_kept));
}

void reduce_size_job(core::threads::Sender<ConversionJobMessage> sender, view::Snapshot bytes,
                     core::compress::CompressLevel level, std::optional<std::uint64_t> file_size) {
    try {
        auto reduced = core::compress::reduce_document(*bytes, level);
        bytes.reset();
        if (!reduced) {
            (void)sender.send(ConversionFailed{core::pdf::core_error_text(reduced.error())});
        } else if (!reduced->bytes) {
            (void)sender.send(ConversionNotice{"This file is already compact: there was nothing worth making smaller." +
                                               unreadable_text(reduced->unreadable_pictures) +
                                               kept_data_text(reduced->piece_data_kept)});
        } else {
            // Built while the reduction is still whole, since the next line moves its bytes away.
            std::string message = reduced_message(*reduced, file_size);
            (void)sender.send(ReplaceDocument{std::move(*reduced->bytes), std::move(message)});
        }
    } catch (...) {
        (void)sender.send(ConversionFailed{std::string(kConversionStoppedUnexpectedly)});
    }
}

void start_reduce_size(App& app, std::size_t level) {
    if (!app.active || !app.active->bytes) return;
    // A level past the end of the table picks the last entry instead of reading beyond it.
    const auto chosen = core::compress::kLevels[std::min<std::size_t>(level, core::compress::kLevels.size() - 1)];
    // The file as the user knows it, unless it was changed since it was opened or saved.
    std::optional<std::uint64_t> file_size;
    // With an error code the size query reports failure without throwing; file_size then stays
    // empty and reduced_message quotes the reduction's old_size.
    std::error_code error;
    if (app.active->path && !app.active->modified)
        if (auto size = std::filesystem::file_size(*app.active->path, error); !error) file_size = size;
    // The closure holds its own handle on the bytes, so it does not reach back into App from the
    // thread. It ignores the cancel flag: a reduction once begun runs to its end.
    auto job = start_conversion(app, "Reducing file size", "Looking at the pictures",
                                [bytes = app.active->bytes, chosen, file_size](core::threads::Sender<ConversionJobMessage> sender,
                                                                                CancelFlag) {
                                    reduce_size_job(std::move(sender), bytes, chosen, file_size);
                                });
    if (!job) {
        set_error_status(app, std::string(kConversionNotStarted));
        return;
    }
    // The slot is filled only after a successful start, so a failed one leaves app.job as it was.
    app.job = Job{"", std::move(*job)};
}

}  // namespace ui::jobs
