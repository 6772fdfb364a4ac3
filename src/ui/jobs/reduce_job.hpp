// The reduce-size job: a smaller copy of the document made on its own thread, which the
// poller puts into the tab as one undoable edit.
#pragma once

#include "core/compress/compress.hpp"
#include "core/threads/channel.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/view/view.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ui {
struct App;
}

namespace ui::jobs {

// The closing message of a kept reduction. It starts from the file's size on disk when it is
// known, the size the user knows the file by; else from the size of a plain save.
std::string reduced_message(const core::compress::Reduction& reduction,
                            std::optional<std::uint64_t> file_size = std::nullopt);

// The body of the "convert" thread: sends exactly one message, then drops its sender.
void reduce_size_job(core::threads::Sender<ConversionJobMessage> sender, view::Snapshot bytes,
                     core::compress::CompressLevel level, std::optional<std::uint64_t> file_size = std::nullopt);

// Starts the job at the level (0 to 2) on the active document's bytes.
void start_reduce_size(App& app, std::size_t level);

}  // namespace ui::jobs
