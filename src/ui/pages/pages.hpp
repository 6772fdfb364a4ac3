// Pages as tiles: the page thumbnail strip beside the page column and the painting of one
// thumbnail; the Pages tool's row and the page edits it and the organiser grid start.
#pragma once

#include "ui/dialogs/page_files.hpp"
#include "ui/native/dialog.hpp"
#include "ui/toolbar/toolbar.hpp"
#include "ui/view/view.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>

namespace ui {
struct App;
}

namespace ui::pages {

// The longer side of a thumbnail in the strip, in screen units.
inline constexpr float kStripThumbnailSide = 110;
// The longer side of the image asked for, in screen units (the organiser's tiles use it too).
inline constexpr float kThumbnailImageSide = view::kThumbnailImageSide;

// The cell a page takes in the strip: its thumbnail with 4 units all round.
ImVec2 strip_cell_size(const core::pdf::PageGeometry& page);

// Shadow, white sheet and the cached thumbnail over the rectangle; asks for the thumbnail
// when none of this generation exists and `ask` allows.
void paint_page_tile(ImDrawList& painter, view::Document& doc, std::uint64_t page, const view::ScreenRect& rect,
                     float pixels_per_point, bool ask = true);

// Where the strip's cells lie: the first one's top, and the gap and label height each cell
// is followed by.
struct StripSteps {
    float first_top = 0;
    float spacing = 0;
    float label_height = 0;
};
// The top of the cell after one at `top` with this size.
float next_strip_cell_top(float top, ImVec2 cell, const StripSteps& steps);
// The scroll that shows the current page's cell whole with as little movement as possible,
// or nothing when it shows already. Known before the strip begins, so the strip moves in the
// frame the page changes rather than one later.
std::optional<float> strip_scroll_to(const core::pdf::PageList& pages, std::uint64_t current,
                                     const StripSteps& steps, float scroll, float view_height);

// The strip's content, inside its vertical scroll area: every page's thumbnail with its number,
// the current page marked and brought into view when `current_changed`; a click on a page
// makes it current and scrolls the page column to its top.
// Missing thumbnails are asked for only with `ask_thumbnails`. Returns where its cells lay.
StripSteps page_strip(view::Document& doc, float pixels_per_point, std::uint64_t& current_page,
                      std::optional<ScrollRequest>& scroll_request, bool current_changed, bool ask_thumbnails = true);

// ---- Page operations on the active document ------------------------------------------------

// The selected pages in ascending order, or the current page alone; never empty.
std::vector<std::size_t> target_pages(const App& app);

// Moves the target pages, gathered in ascending order, before the page now at `drop`
// (0 to the page count; the count puts them last) as one edit; the moved block is selected.
void move_selected_pages(App& app, std::size_t drop);

// Deletes the target pages as one edit; refused when no page would be left.
void delete_selected_pages(App& app);

// The Pages tool's own edits over the model (each run by the caller through the edit path).
core::pdf::CoreResult<void> duplicate_pages(core::pdf::PdfDocument& pdf, const std::vector<std::size_t>& targets);
core::pdf::CoreResult<void> add_blank_page(core::pdf::PdfDocument& pdf, std::size_t last_target,
                                           const core::pdf::PageList& records);
core::pdf::CoreResult<void> remove_crop(core::pdf::PdfDocument& pdf, const std::vector<std::size_t>& targets);

// Writes the target pages to `path` (".pdf" added when it has no extension), asking first
// when a file is there unless `replace_agreed`.
void extract_pages_to(App& app, std::filesystem::path path, std::vector<std::size_t> pages,
                      bool replace_agreed = false);

// Inserts the pages of the PDF at `path` after the last target page, as one edit.
void insert_from_file(App& app, const std::filesystem::path& path);

// The Pages tool's row in the ribbon.
void pages_tool(App& app, AccentPair accents);

// Merges the files: into a new "Merged.pdf" tab without a document, else appended to the
// active document as one edit. The first unreadable file stops it before anything changes.
void merge_files(App& app, const std::vector<std::filesystem::path>& files);

// Cuts the active document into parts and writes them into the folder on a job with
// "Cancel"; asks first when files of those names exist, unless `replace_agreed`. Page ranges
// that cannot be read are reported at once.
void split_document(App& app, const dialogs::SplitOptions& options, bool replace_agreed = false);

// The merge and split dialogs as their openers fill them.
void open_merge_dialog(App& app);
void open_split_dialog(App& app);

// Takes a file dialog's answer that belongs to the page tools; false when it is another's.
bool receive_answer(App& app, const native::DialogAnswer& answer);

}  // namespace ui::pages
