// Comparing the active document with another file: the "compare" thread, its starter, the
// bar shown in place of the tool ribbon while a comparison is open, and the two page columns.
#pragma once

#include "core/compare/compare.hpp"
#include "core/render/render.hpp"
#include "core/threads/channel.hpp"
#include "ui/jobs/jobs.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace ui {
struct App;
}

namespace ui::jobs {

struct CompareJobInput {
    core::threads::Sender<CompareJobMessage> sender;
    std::filesystem::path other_path;
    worker::SharedBytes bytes;  // the active document as it was when the job started
};

inline constexpr std::string_view kComparePasswordProtected =
    "that file is password-protected. Open it, remove the protection under Protect, save it, and compare again";
inline constexpr std::string_view kCompareStoppedUnexpectedly = "the comparison stopped unexpectedly";

// The text layers of every page, in page order.
core::pdf::Checked<std::vector<core::render::PageText>, std::string> page_texts_for_compare(const worker::SharedBytes& bytes);

// The body of the "compare" thread: sends exactly one message.
void compare_job(CompareJobInput input);

// Puts a comparison job into the slot, or shows "Could not start the comparison."; nothing
// without a document.
void start_comparison(App& app, std::filesystem::path other_path);

// The comparison bar: counts, the steps through the changed pages, "Close comparison".
void comparison_bar(App& app);

// What the central view laid out for the comparison this frame.
struct ComparisonPages {
    float content_width = 0, content_height = 0;
    float column_width = 0;
    float scale = 0;  // screen units per point
    const std::vector<float>& row_tops;
    view::Document& left;
    view::Document* right;  // none: only the left column
    const std::vector<core::compare::PageDifferences>& left_changes;
    const std::vector<core::compare::PageDifferences>& right_changes;
    float pixels_per_point = 1;
};

// Both documents side by side, page n beside page n, the changed words tinted, and the line
// between the columns. Draws inside the current scroll area and takes no input; rows wholly
// outside the visible part are skipped before anything is drawn or asked for.
void comparison_pages(const ComparisonPages& pages);

}  // namespace ui::jobs
