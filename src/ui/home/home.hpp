// The home page shown while no document is shown: the open column (drop area, "Open a file"
// and the recent files) and the task picker. The pieces draw from plain records and hand
// what the user asked for back as requests; `task_picker` over the App carries them out.
#pragma once

#include "ui/settings.hpp"
#include "ui/widgets/widgets.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ui {
struct App;
}

namespace ui::home {

// The "Open a file" button, filling `size` when one is given; the start screen carries out
// its click.
widgets::Response open_file_button(ImVec2 size = {0, 0});

// The task column's width and left margin for an available width.
struct ColumnLayout {
    float width = 0;
    float margin = 0;  // to the nearest 1/32 point
};
ColumnLayout task_column_layout(float available_width);

// Centres the task picker in a column of bounded width; the picker gets the column's width.
void task_column(const std::function<void(float width)>& task_picker);

// What the home page asks of the application once it has been drawn. Both open requests
// drop a pending task first, so the document opened starts in the View tool.
struct HomeRequests {
    bool open_dialog = false;                        // "Open a file"
    std::optional<std::filesystem::path> open_path;  // a recent file that is still there
    std::optional<std::string> error;                // shown as an error notice
    std::optional<widgets::TaskChoice> task;         // a task card, carried out by `choose_task`
    bool back_to_document = false;                   // the "Back to" bar, by `return_to_document`
};

// ---- Recent files ------------------------------------------------------------------------

// "just now", "12 min ago", "3 h ago" or "4 days ago" for an age in seconds.
std::string age_text(std::int64_t age);
// A row's first line: the file name, or the whole path when it names no file.
std::string recent_name(const std::filesystem::path& path);
// A row's second line: the folder, empty when the path has none.
std::string recent_folder(const std::filesystem::path& path);

// Takes every entry for `path` off the list (a file that has gone), writes the file and
// returns the notice to show.
std::string drop_missing_recent_file(Settings& settings, const SettingsFile& file, const std::filesystem::path& path);

// "Recent", with "Clear list" at the end of a row `width` wide while the list has entries.
void recent_header(float width, Settings& settings, const SettingsFile& file);
void clear_recent_button(Settings& settings, const SettingsFile& file);
// The context menu of row `index`: "Remove from this list" records the row in `removal`.
void recent_row_menu(std::size_t index, std::optional<std::size_t>& removal);
// The header, then the rows or the texts of an empty list; edits are written at once.
void recent_section(float width, Settings& settings, const SettingsFile& file, HomeRequests& requests);

// ---- The open column ---------------------------------------------------------------------

// The drop area with "Open a file", then the recent files. `files_hovering` is true while
// files are dragged over the window.
void open_column(float width, Settings& settings, const SettingsFile& file, bool files_hovering,
                 HomeRequests& requests);

// ---- The task picker ---------------------------------------------------------------------

extern const std::array<widgets::HomeTask, 12> HOME_TASKS;

// What the page reads of the App.
struct HomePage {
    Settings& settings;
    const SettingsFile& settings_file;
    std::optional<std::string> document_name;  // the active document's, when one is active
    bool files_hovering = false;
};

// Side by side from 760 on: the open column floor(0.44 × width), the task grid the rest less
// a 24 gap; else both the full width, one below the other.
struct HomeLayout {
    bool wide = false;
    float left = 0, right = 0;
};
HomeLayout home_layout(float width);

// 3 columns from a grid 660 wide, 2 from 400, else 1; the cards share the width less 10
// between them.
struct TaskGridLayout {
    int columns = 1;
    float card_width = 0;
};
TaskGridLayout task_grid_layout(float width);

// The whole page in a column `width` wide: the "Back to" bar while a document is active, the
// heading, then the open column and the task grid.
void task_picker(float width, HomePage& page, HomeRequests& requests);
void home_columns(float left, float right, bool wide, HomePage& page, HomeRequests& requests);
// "Tasks" and the cards; the chosen card goes into `requests`.
void task_grid(float width, bool wide, HomeRequests& requests);

// What a task asks of the application beyond the tool state it changed.
struct TaskOutcome {
    bool open_dialog = false;      // the open-dialog file action; the tool waits in pending_tool
    bool merge_dialog = false;     // the merge dialog with no files, in place of any open dialog
    bool new_document = false;     // the new-document file action
    bool leave_form_test = false;  // leave a running form test without resetting the tool
};

// Carries a chosen task out on the tool state: with no document it waits in `pending_tool`
// (with the wish for form design) for the file the open dialog gives; with one, the tool is
// made active in its default mode.
TaskOutcome choose_task(ToolState& tools, bool& form_design, bool& pending_form_design, widgets::TaskChoice choice);

// The "Back to" bar's click: the document in the View tool.
TaskOutcome return_to_document(ToolState& tools);

// The page over the App: drawn, then what was asked carried out.
void task_picker(float width, App& app, bool files_hovering);
void carry_out(App& app, const HomeRequests& requests);

}  // namespace ui::home
