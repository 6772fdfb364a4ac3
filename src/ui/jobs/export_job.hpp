// The export job: a copy of the document written as another kind of file on the "convert"
// thread. The PDF itself is not changed.
#pragma once

#include "core/office/page_content.hpp"
#include "core/pdf/error.hpp"
#include "core/threads/channel.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/view/view.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace ui {
struct App;
}

namespace ui::jobs {

// Recognised words by page (from 0), as the background reader gathered them.
using ScanWordsMap = core::office::ScanWordsByPage;

// The document's words as UTF-8 text: each page's paragraphs in reading order, one per line,
// recognised words of scanned pages included, an empty line between pages. `cancelled` is
// asked between pages; nothing when it said yes.
core::pdf::CoreResult<std::optional<std::string>> plain_text_of(const view::Snapshot& bytes, const ScanWordsMap& words,
                                                               const std::function<bool()>& cancelled);

// The written file's bytes for the target kind (0 Word, 1 Excel, 2 plain text); nothing when
// `cancelled` said yes.
core::pdf::CoreResult<std::optional<std::string>> export_bytes(const view::Snapshot& bytes, const ScanWordsMap& words,
                                                               std::size_t target,
                                                               const std::function<bool()>& cancelled);

// The body of the "convert" thread: writes `path` as the target kind (0 Word, 1 Excel, 2 plain
// text) through a temporary file and a rename, and sends exactly one message: "Exported to "
// and the file's name, or the failure. Cancelled, it writes nothing.
void export_job(std::filesystem::path path, std::size_t target, view::Snapshot bytes, ScanWordsMap words,
                core::threads::Sender<ConversionJobMessage> sender, CancelFlag cancel);

// Starts the job for the active document into the job slot; false (with the notice "Could not
// start the conversion.") when its thread could not be started.
bool start_export(App& app, const std::filesystem::path& path, std::size_t target);

}  // namespace ui::jobs
