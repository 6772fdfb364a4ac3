// Splitting into several files on a "convert" thread: the parts are made from the
// document's bytes and written beside their targets, and only replace them when all are
// written and the job was not cancelled.
#pragma once

#include "core/pdf/save.hpp"
#include "core/threads/channel.hpp"
#include "ui/dialogs/page_files.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/view/view.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace ui {
struct App;
}

namespace ui::jobs {

struct SplitJobInput {
    view::Snapshot bytes;  // the document as it was when the split started
    dialogs::SplitOptions options;
    std::vector<std::filesystem::path> targets;  // one a part, in order
    std::optional<core::pdf::Protection> protection;
};

// The body of the thread: sends one message ("N files written to FOLDER", or why not), or
// nothing once `cancel` is set, and then no target has changed.
void split_job(core::threads::Sender<ConversionJobMessage> sender, CancelFlag cancel, SplitJobInput input);

// Puts the split into the job slot ("Splitting", "Writing N files"), or shows why it could
// not start.
void start_split(App& app, dialogs::SplitOptions options, std::vector<std::filesystem::path> targets);

}  // namespace ui::jobs
