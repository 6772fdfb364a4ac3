// The reduce-size job: a smaller copy of the document made on its own thread, which the
// poller puts into the tab as one undoable edit.
#pragma once

#include "core/compress/compress.hpp"
#include "core/threads/channel.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/view/view.hpp"

#include <cstddef>
#include <string>

namespace ui {
struct App;
}

namespace ui::jobs {

// The closing message of a kept reduction.
std::string reduced_message(const core::compress::Reduction& reduction);

// The body of the "convert" thread: sends exactly one message, then drops its sender.
void reduce_size_job(core::threads::Sender<ConversionJobMessage> sender, view::Snapshot bytes, core::compress::CompressLevel level);

// Starts the job at the level (0 to 2) on the active document's bytes.
void start_reduce_size(App& app, std::size_t level);

}  // namespace ui::jobs
