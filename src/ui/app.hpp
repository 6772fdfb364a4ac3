// The application object: every open document, the view and tool state of the active one,
// the job and dialog slots, the status line and the settings. It lives on the UI thread.
//
// WAITING FOR ISSUE 8 (view, render thread), ISSUE 9 (widgets, dialogs, tool model) and the
// jobs: the frame update, the panels and the dialogs join here once those exist. Until
// then `tool` and `mode` are plain bytes and the job slot holds only its kind.
#pragma once

#include "ui/edit.hpp"
#include "ui/saving.hpp"
#include "ui/settings.hpp"
#include "ui/view.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ui {

enum class FitMode : std::uint8_t { Free = 0, FitWidth = 1, FitPage = 2 };

inline constexpr std::uint8_t kToolHome = 0;
inline constexpr std::uint8_t kToolView = 1;
inline constexpr std::uint8_t kNoPendingTool = 255;

// WAITING FOR THE JOBS ISSUE: the running background job; only its presence matters here.
struct Job {
    std::string label;
};

enum class FileActionKind { OpenDialog, Open, New, Close, Quit };
struct FileAction {
    FileActionKind kind = FileActionKind::OpenDialog;
    std::filesystem::path path;  // Open only
};

// WAITING FOR ISSUE 9 (dialogs): the dialog slot holds the kinds this module opens; the
// dialog host draws them.
struct SaveChangesDialog {
    FileAction then;
};
// The full rewrite of a signed, encrypted file ends its signatures: asked before saving.
struct SignaturesEndDialog {
    std::filesystem::path target;
};
using Dialog = std::variant<std::monostate, SaveChangesDialog, SignaturesEndDialog>;

struct ScrollRequest {
    std::uint64_t page = 0;
    double offset = 0;
};

// A tab that is not shown: its document and the view state it was left in.
struct ParkedTab {
    std::optional<std::uint64_t> acting_signer;
    view::Document document;
    std::uint64_t current_page = 0;
    std::array<float, 2> scroll_offset{};
    std::vector<std::uint64_t> selected_pages;
    std::uint64_t request_signer = 0;
    float zoom = 1.0f;
    std::uint8_t mode = 0;
    std::uint8_t mode_kind = 0;
    bool form_design = false;
    bool signer_bar_hidden = false;
    FitMode fit_mode = FitMode::FitWidth;
    std::uint8_t tool = kToolView;
};

struct App {
    // View of the active document.
    std::optional<ScrollRequest> scroll_request;
    std::uint64_t current_page = 0;
    std::string page_number_text = "1";
    std::array<float, 2> scroll_offset{};
    std::optional<std::array<float, 2>> scroll_restore;
    float zoom = 1.0f;
    FitMode fit_mode = FitMode::FitWidth;
    std::vector<std::uint64_t> selected_pages;

    // Tabs and documents.
    std::optional<view::Document> active;
    std::vector<ParkedTab> parked;  // strip order, the active tab left out
    std::size_t active_tab = 0;
    std::deque<std::filesystem::path> pending_opens;
    std::optional<std::filesystem::path> pending_comparison;

    // Tools.
    std::uint8_t tool = kToolHome;
    std::uint8_t mode = 0;
    std::uint8_t mode_kind = 0;
    std::uint8_t pending_tool = kNoPendingTool;
    bool pending_design = false;
    bool form_design = false;
    std::optional<std::uint64_t> acting_signer;
    std::uint64_t request_signer = 0;

    // Panels, messages and work.
    std::optional<Job> job;
    Dialog dialog;
    std::optional<StatusNotice> status;

    // Window and program.
    double clock = 0;
    std::string window_title;
    bool close_allowed = false;
    Settings settings;
    SettingsFile settings_file;
    std::string user_name;
    // Injected by tests: the edit path's limits and reopening.
    EditPolicy edit_policy;
};

void set_status(App& app, std::string text);
void set_status_text(App& app, std::string_view text);
void set_error_status(App& app, std::string text);

// The one edit path for the active document; nothing without one.
template <class Edit>
auto apply_edit(App& app, Edit&& edit) -> decltype(apply_edit_to(*app.active, app.status, app.clock,
                                                                  std::forward<Edit>(edit), app.edit_policy)) {
    if (!app.active) return std::nullopt;
    return apply_edit_to(*app.active, app.status, app.clock, std::forward<Edit>(edit), app.edit_policy);
}

void undo_redo(App& app, bool redo);

// Saves the active document to `target` (its own path when none is given). A signed,
// encrypted file is only rewritten after the user agreed (`confirmed`); until then the
// question is put in the dialog slot and false comes back. True when the file was written.
// WAITING FOR THE NATIVE DIALOG LAYER: save-as without a chosen target is not handled here.
bool save_document(App& app, std::optional<std::filesystem::path> target = std::nullopt, bool confirmed = false);

// "Pelagrin PDF", or the document's name, " *" while unsaved, " - Pelagrin PDF".
std::string window_title_for(const App& app);

}  // namespace ui
