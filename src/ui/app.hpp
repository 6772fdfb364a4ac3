// The application object: every open document, the view and tool state of the active one,
// the job and dialog slots, the status line and the settings. It lives on the UI thread.
#pragma once

#include "core/content/picture.hpp"
#include "core/threads/channel.hpp"
#include "core/threads/threads.hpp"
#include "ui/boxed.hpp"
#include "ui/edit.hpp"
#include "ui/file_actions.hpp"
#include "ui/pointer/pointer.hpp"
#include "ui/settings.hpp"
#include "ui/shell/shell.hpp"
#include "ui/tool_model.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace ui::dialogs {
struct Dialog;
}
namespace ui::frame {
enum class Shortcut : std::uint8_t;
}
namespace ui::jobs {
struct Job;
}
namespace ui::native {
class FileDialogs;
}
namespace ui::signing {
struct SigningState;
}
namespace ui::toolbar {
struct RedactionState;
}
namespace ui::tabs {
struct ParkedTab;
}
namespace ui::view {
struct ComparisonState;
struct Document;
struct FieldEditor;
struct FindState;
struct PageGesture;
struct ParagraphEditor;
struct SnapGuide;
}

namespace ui {

struct FieldPropertiesEditor;
struct FormPreview;

// How a tab's document is being viewed and worked on: the App holds the active tab's, a
// parked tab keeps its own, and switching tabs moves the record as a whole.
struct TabView {
    std::uint64_t current_page = 0;
    std::array<float, 2> scroll_offset{};
    std::vector<std::uint64_t> selected_pages;
    float zoom = 1.0f;
    FitMode fit_mode = FitMode::Width;
    bool form_design = false;
    std::optional<std::uint64_t> acting_signer;
    std::uint64_t request_signer = 0;
};

// The tool fields (`tool`, `tool_mode`, `selection`, `pending_tool`, ...) are the App's own
// through `ToolState`, so the tool strip and the ribbon work on the App itself. Its making,
// its end and its frame reach every tool, so they are defined in ui/frame, above them all.
struct App final : shell::Application, TabView, ToolState {
    App();
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // One frame, in a fixed order (see ui/frame/frame.cpp).
    void update(shell::Shell& shell) override;
    // Takes this frame's shortcut presses out of the input before the widgets see them.
    void raw_input_hook(shell::Shell& shell, shell::RawInput& input) override;
    // Lets every tab rest (`view::let_document_rest`).
    void at_rest(shell::Shell& shell) override;

    // View of the active document, besides its TabView.
    std::optional<ScrollRequest> scroll_request;
    std::string page_number_text = "1";
    std::optional<std::array<float, 2>> scroll_restore;
    // The column as it was last laid out, so that a zoom by key or button, a fit mode or a
    // new width keeps the reading place.
    struct ColumnShape {
        float zoom = 0, width = 0;
        std::size_t pages = 0;
        FitMode fit = FitMode::None;
    };
    std::optional<ColumnShape> column_shape;

    // Tabs and documents.
    Boxed<view::Document> active;
    std::vector<tabs::ParkedTab> parked;  // strip order, the active tab left out
    std::size_t active_tab = 0;
    std::deque<std::filesystem::path> pending_opens;
    // When fontconfig's configuration was last due to go (tabs::let_font_configuration_rest).
    std::optional<std::chrono::steady_clock::time_point> font_configuration_due;
    std::optional<std::filesystem::path> pending_comparison;

    // Tools: the rest are ToolState's.
    bool pending_design = false;
    bool page_strip_open = true;  // the left page strip ("Thumbnails")
    bool show_side_list = true;   // the comments list beside the pages
    // The fixed end of a Shift range in the page organiser.
    std::uint64_t selection_anchor = 0;

    // The guides the gesture on a page shows (see `gesture()`), and the tool, mode and tab it
    // began in (the view drops it when one of them changes).
    std::vector<view::SnapGuide> snap_guides;
    std::tuple<Tool, ToolMode, std::size_t> gesture_owner{};
    // Pointer input between frames: a drag is under way; a double click waits for its release.
    bool page_dragging = false;
    bool double_click_pending = false;
    // The in-place editor of a text field, while one is open.
    Boxed<view::FieldEditor> field_editor;
    // The running form test ("Preview"), the field settings panel's working copy, and the
    // radio group the next radio button placed joins.
    Boxed<FormPreview> form_test;
    Boxed<FieldPropertiesEditor> field_properties;
    std::optional<std::string> radio_group;
    // The in-place editor of a paragraph in the Edit text mode, while one is open.
    Boxed<view::ParagraphEditor> paragraph_editor;
    // Set while a signature request is being arranged in the Sign tool: fields show the
    // design look there.
    bool signer_bar_hidden = false;
    bool crop_all_pages = false;  // the Pages tool's "all pages alike"
    // The Edit tool's picture waiting for its place on a page, and the tab and placement
    // that the picture being chosen in the file dialog will replace.
    std::optional<core::content::DecodedPicture> picture_to_place;
    std::optional<std::pair<std::size_t, PictureSelection>> picture_to_replace;

    // Panels, messages and work.
    Boxed<jobs::Job> job;
    // The comparison shown instead of the active document alone; a parked tab keeps its own.
    Boxed<view::ComparisonState> comparison;
    // The open dialog on screen was asked for by "Compare": its file is compared, not opened.
    bool picking_comparison = false;
    // The export target whose file the save dialog is being asked for.
    std::optional<std::size_t> export_target_waiting;
    // Why scanned pages were not read has been said once in this run.
    bool scan_notice_shown = false;
    std::optional<StatusNotice> status;

    // Window and program.
    double clock = 0;
    std::string window_title;
    bool close_allowed = false;
    bool close_window = false;  // the frame sends the window its close command
    Settings settings;
    SettingsFile settings_file;
    std::string user_name;
    shell::Texture logo;
    // The window's icon, painted once the first frame is drawn (none without a window).
    bool icon_wanted = false;
    std::optional<core::threads::Receiver<std::vector<std::uint8_t>>> icon_painting;
    // Injected by tests: the edit path's limits and reopening.
    EditPolicy edit_policy;
    // The pointer log ("--log") and the pointer-kept rule.
    pointer::PointerState pointer;
    bool first_page_logged = false;
    // Wakes the frame loop from the workers; set by the creator before any document opens.
    shell::RepaintHandle repaint;
    // The failures of outside openers still running, told once they end.
    std::vector<core::threads::Receiver<std::string>> opener_reports;
    // How document workers are started; tests inject a refusal.
    core::threads::Starter start_thread = core::threads::spawn;
    // The system's file dialogs; none where no helper is installed.
    std::unique_ptr<native::FileDialogs> file_dialogs;
    // The kind of dialog drawn in the last frame: another is placed afresh.
    std::size_t drawn_dialog_kind = 0;
    // The folder of the file last chosen to open or save: where "Open" starts without a document.
    std::optional<std::filesystem::path> last_folder;
    // What "Save" in "Save your changes?" was to be followed by, while an untitled document's
    // file is being chosen: it runs once that file is written, and is dropped on a cancel.
    std::optional<FileAction> after_save_as;
    // Shortcuts matched by the raw-input hook, carried out in the frame's shortcut step.
    std::vector<frame::Shortcut> shortcut_queue;
    // The print dialogs a form's scripts asked for since the queue last took them; they join
    // it in their place among the keys, as Ctrl+P would (`frame::take_print_requests`).
    std::size_t prints_requested = 0;

    // The state each tool keeps between frames, declared in the tool's own header, so that a
    // file that works with one tool includes that tool alone.
    // The dialog on screen (or none).
    dialogs::Dialog& dialog() { return *dialog_; }
    bool dialog_shown() const;
    // One search for the whole window, not one per tab.
    view::FindState& find() { return *find_; }
    toolbar::RedactionState& redaction() { return *redaction_; }
    signing::SigningState& signing() { return *signing_; }
    // The gesture on a page while the primary button is held (`view::NoGesture` when none).
    view::PageGesture& gesture() { return *gesture_; }

private:
    std::unique_ptr<dialogs::Dialog> dialog_;
    std::unique_ptr<view::FindState> find_;
    std::unique_ptr<toolbar::RedactionState> redaction_;
    std::unique_ptr<signing::SigningState> signing_;
    std::unique_ptr<view::PageGesture> gesture_;
};

void set_status(App& app, std::string text);
void set_status_text(App& app, std::string_view text);
void set_error_status(App& app, std::string text);

// Puts a whole new document (a job's result) in place of the active one as one edit. The
// file's bytes kept for incremental saves go with it, so the next save is a full one.
bool apply_edit_replace_document(App& app, const std::string& bytes);

// The one edit path for the active document; nothing without one.
template <class Edit>
auto apply_edit(App& app, Edit&& edit) -> decltype(apply_edit_to(*app.active, app.status, app.clock,
                                                                  std::forward<Edit>(edit), app.edit_policy)) {
    if (!app.active) return std::nullopt;
    return apply_edit_to(*app.active, app.status, app.clock, std::forward<Edit>(edit), app.edit_policy);
}

// The same for an edit that needs another permission than changing the document.
template <class Edit>
auto apply_edit(App& app, Permission need, Edit&& edit)
    -> decltype(apply_edit_to(*app.active, app.status, app.clock, std::forward<Edit>(edit), app.edit_policy)) {
    if (!app.active) return std::nullopt;
    return apply_edit_to(*app.active, app.status, app.clock, std::forward<Edit>(edit), needing(app.edit_policy, need));
}

void undo_redo(App& app, bool redo);

// "Pelagrin PDF", or the document's name, " *" while unsaved, " - Pelagrin PDF".
std::string window_title_for(const App& app);

}  // namespace ui
