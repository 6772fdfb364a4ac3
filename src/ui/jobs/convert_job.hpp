// Opening a file that is not a PDF: its bytes go to the "convert" thread, which makes a new
// PDF of them and sends it back to be shown as a new, unsaved tab.
#pragma once

#include "core/ebook/kind.hpp"
#include "ui/jobs/jobs.hpp"

#include <filesystem>
#include <string>

namespace ui {
struct App;
}

namespace ui::jobs {

// "{stem}.pdf": the name the new document carries.
std::string conversion_output_name(const std::filesystem::path& path);

// "1 page", "{n} pages".
std::string page_count_text(std::size_t pages);

// Fills the job slot with the conversion of `bytes` (taken over), or shows why it could not
// start.
void start_conversion(App& app, const std::filesystem::path& path, core::ebook::ImportKind kind, std::string bytes);

// The body of the "convert" thread: one NewDocument or ConversionFailed. `source_name` is
// the opened file's name, which the notice needs when it claims to be a PDF.
void convert_job(core::threads::Sender<ConversionJobMessage> sender, std::string bytes, std::string output_name,
                 std::string kind_name, core::ebook::ImportKind kind, std::string source_name);

}  // namespace ui::jobs
