/*
 * Turns key presses into shortcuts, carries shortcuts out, and routes the answers of the file
 * dialogs. raw_input_hook reduces a batch of input events to key presses, has match_shortcuts test
 * them against a fixed table, cuts the matched ones out of the batch and appends their shortcuts
 * to shortcut_queue. run_shortcut then performs a single shortcut on the App, so matching and
 * acting are separate steps with the queue between them. File dialogs answer later:
 * receive_dialog_answer polls for one answer per call and picks its receiver by purpose and by
 * what the App noted down as waiting.
 */
#include "ui/frame/shortcuts.hpp"
#include "ui/canvas/deleting.hpp"
#include "ui/canvas/find.hpp"
#include "ui/canvas/marks.hpp"
#include "ui/canvas/pictures.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/files/files.hpp"
#include "ui/jobs/compare_job.hpp"
#include "ui/jobs/export_job.hpp"
#include "ui/jobs/open.hpp"
#include "ui/native/dialog.hpp"
#include "ui/pages/pages.hpp"
#include "ui/print/dialog.hpp"
#include "ui/saving.hpp"
#include "ui/signing/flow.hpp"
#include "ui/tabs/tabs.hpp"
#include "ui/toolbar/redaction.hpp"
#include "ui/toolbar/toolbar.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>

namespace ui::frame {
namespace {

// One key combination for a shortcut. Ctrl has to be exactly as given, so a plain Delete entry
// does not match Ctrl+Delete.
struct Alternative {
    Shortcut shortcut;
    Key key;
    bool ctrl;
    bool shift;  // required when set; otherwise Shift may or may not be held
};

// The condition under which a group is tried at all. Groups without a NoTextFocus condition also
// fire while a text field has the keyboard, and the field then does not get that press.
enum class Needs : std::uint8_t { Nothing, Document, DocumentAndParkedTabs, NoTextFocus, DocumentNoTextFocus };

// Alternatives are tried in order and the first with a matching press wins, so a group yields at
// most one shortcut per batch.
struct Group {
    Needs needs;
    std::vector<Alternative> alternatives;
};

const std::vector<Group>& shortcut_table() {
    using enum Shortcut;
    // Within a group, entries that require Shift must come before those that do not, because the
    // latter accept a held Shift too. With Save listed first, Ctrl+Shift+S would save instead of
    // opening "Save as". The order of the groups is the order of the result: Ctrl+Q and then
    // Ctrl+S in one batch give Save, Quit.
    static const std::vector<Group> table = {
        {Needs::Nothing, {{OpenDialog, Key::O, true, false}}},
        {Needs::Nothing, {{SaveAs, Key::S, true, true}, {Save, Key::S, true, false}}},
        {Needs::Nothing, {{Redo, Key::Z, true, true}, {Redo, Key::Y, true, false}, {Undo, Key::Z, true, false}}},
        {Needs::Nothing, {{Find, Key::F, true, false}}},
        {Needs::Nothing, {{Quit, Key::Q, true, false}}},
        {Needs::Document, {{Close, Key::W, true, false}}},
        {Needs::DocumentAndParkedTabs, {{PreviousTab, Key::Tab, true, true}, {NextTab, Key::Tab, true, false}}},
        {Needs::Nothing, {{Print, Key::P, true, false}}},
        {Needs::Nothing, {{ZoomIn, Key::Plus, true, false}, {ZoomIn, Key::Equals, true, false}}},
        {Needs::Nothing, {{ZoomOut, Key::Minus, true, false}}},
        {Needs::Nothing, {{FitWidth, Key::Zero, true, false}}},
        {Needs::DocumentNoTextFocus, {{NextPage, Key::PageDown, false, false}}},
        {Needs::DocumentNoTextFocus, {{PreviousPage, Key::PageUp, false, false}}},
        {Needs::DocumentNoTextFocus, {{FirstPage, Key::Home, false, false}}},
        {Needs::DocumentNoTextFocus, {{LastPage, Key::End, false, false}}},
        {Needs::NoTextFocus, {{Escape, Key::Escape, false, false}}},
        {Needs::NoTextFocus, {{Delete, Key::Delete, false, false}}},
    };
    return table;
}

bool allowed(Needs needs, const ShortcutContext& c) {
    switch (needs) {
    case Needs::Nothing: return true;
    case Needs::Document: return c.document_open;
    case Needs::DocumentAndParkedTabs: return c.document_open && c.tabs_parked;
    case Needs::NoTextFocus: return !c.text_field_focused;
    case Needs::DocumentNoTextFocus: return c.document_open && !c.text_field_focused;
    }
    return false;
}

// Moves the current page and the scroll position together. The page is stored as given, so callers
// clamp it first.
void go_to_page(App& app, std::uint64_t page) {
    app.current_page = page;
    app.scroll_request = ScrollRequest{page, 0};
}

}  // namespace

// Removes each matched press from `presses` and leaves the others in their order, which the caller
// relies on to find out which were taken.
std::vector<Shortcut> match_shortcuts(std::vector<KeyPress>& presses, const ShortcutContext& context) {
    std::vector<Shortcut> matched;
    for (const auto& group : shortcut_table()) {
        // Presses of a group that is not allowed stay in the list, so Delete or Home still reaches
        // a focused text field.
        if (!allowed(group.needs, context)) continue;
        for (const auto& alt : group.alternatives) {
            auto press = std::find_if(presses.begin(), presses.end(), [&](const KeyPress& p) {
                return p.key == alt.key && p.ctrl == alt.ctrl && (!alt.shift || p.shift);
            });
            if (press == presses.end()) continue;
            presses.erase(press);
            matched.push_back(alt.shortcut);
            // A second press for the same group is left over: two Ctrl+S in one batch give one
            // Save, and Ctrl+Shift+Z together with Ctrl+Z gives only Redo.
            break;
        }
    }
    return matched;
}

// Queues one Print per request and counts down to zero, so no request is queued twice.
void take_print_requests(App& app) {
    for (; app.prints_requested > 0; --app.prints_requested) app.shortcut_queue.push_back(Shortcut::Print);
}

void run_shortcut(App& app, Shortcut shortcut) {
    const bool has_pages = app.active && !app.active->pages.empty();
    // Without pages, size() - 1 would wrap around to a huge number; the page shortcuts test
    // has_pages before they use this.
    const std::uint64_t last_page = has_pages ? app.active->pages.size() - 1 : 0;
    switch (shortcut) {
    case Shortcut::Save:
        files::save_document(app);
        break;
    case Shortcut::Undo:
    case Shortcut::Redo:
        undo_redo(app, shortcut == Shortcut::Redo);
        break;
    case Shortcut::PreviousTab:
    case Shortcut::NextTab: {
        std::size_t n = app.parked.size();
        // There are n + 1 tabs, the parked ones and the active one, so a step of n is one step
        // back without going below zero. With 3 parked tabs, PreviousTab from 0 gives (0 + 3) % 4
        // = 3, and NextTab from 3 gives 0.
        std::size_t step = shortcut == Shortcut::NextTab ? 1 : n;
        tabs::switch_tab(app, (app.active_tab + step) % (n + 1));
        break;
    }
    case Shortcut::ZoomIn:
    case Shortcut::ZoomOut: {
        app.zoom = clamp_zoom(shortcut == Shortcut::ZoomIn ? app.zoom * ZOOM_STEP : app.zoom / ZOOM_STEP);
        // A zoom chosen by hand ends a fit such as FitWidth.
        app.fit_mode = FitMode::None;
        break;
    }
    case Shortcut::OpenDialog:
        files::run_file_action(app, OpenFileDialogAction{});
        break;
    case Shortcut::SaveAs:
        files::save_document_as(app);
        break;
    case Shortcut::Close:
        files::request_file_action(app, CloseDocumentAction{});
        break;
    case Shortcut::Quit:
        files::request_file_action(app, QuitAction{});
        break;
    case Shortcut::FitWidth:
        app.fit_mode = FitMode::Width;
        break;
    case Shortcut::NextPage:
        if (has_pages) go_to_page(app, std::min(app.current_page + 1, last_page));
        break;
    case Shortcut::PreviousPage:
        // The test for 0 keeps the unsigned subtraction from wrapping around; the minimum brings
        // back a current page that lies past the end.
        if (has_pages) go_to_page(app, std::min(app.current_page == 0 ? 0 : app.current_page - 1, last_page));
        break;
    case Shortcut::FirstPage:
        if (has_pages) go_to_page(app, 0);
        break;
    case Shortcut::LastPage:
        if (has_pages) go_to_page(app, last_page);
        break;
    case Shortcut::Find:
        app.find().focus_request = true;
        break;
    case Shortcut::Escape:
        app.field_editor.reset();
        app.paragraph_editor.reset();
        app.gesture() = view::NoGesture{};
        app.snap_guides.clear();
        // Escape leaves a crop unmade and the picture selected, as before "Crop".
        if (app.tool_mode == ToolMode::CropPicture) {
            app.tool_mode = ToolMode::SelectPicture;
            break;
        }
        app.selection = NoSelection{};
        break;
    case Shortcut::Delete:
        canvas::delete_selection(app);
        break;
    case Shortcut::Print:
        print::open_print_dialog(app);
        break;
    }
}

// Each receiver returns true when the answer was its own, and the first to do so ends the routing.
// An empty path list means that the dialog was cancelled.
void receive_dialog_answer(App& app) {
    if (!app.file_dialogs) return;
    auto answer = app.file_dialogs->poll();
    if (!answer) return;
    if (pages::receive_answer(app, *answer)) return;
    if (signing::receive_signing_answer(app, *answer)) return;
    if (toolbar::receive_report_answer(app, *answer)) return;
    if (canvas::receive_mark_answer(app, *answer)) return;
    if (canvas::receive_picture_answer(app, *answer)) return;
    if (answer->purpose == native::DialogPurpose::ExportTarget) {
        // Cancelled: the Export dialog stays open with its choice.
        auto target = std::exchange(app.export_target_waiting, std::nullopt);
        // The Export dialog may have been closed in the meantime, so it is checked again before
        // the export starts. It is closed only once start_export has succeeded.
        if (target && !answer->paths.empty() && std::holds_alternative<dialogs::ExportChoice>(app.dialog()) &&
            jobs::start_export(app, answer->paths.front(), *target))
            app.dialog() = dialogs::NoDialog{};
        return;
    }
    // Stands before the comparison branch so that a file picked for comparison also updates the
    // folder. A cancelled dialog leaves the folder as it was.
    if ((answer->purpose == native::DialogPurpose::Open || answer->purpose == native::DialogPurpose::SaveAs) &&
        !answer->paths.empty())
        app.last_folder = answer->paths.front().parent_path();
    // The flag is cleared on a cancelled dialog too; otherwise the next ordinary Open would be
    // taken for a comparison.
    if (answer->purpose == native::DialogPurpose::Open && std::exchange(app.picking_comparison, false)) {
        // The window stays live while the file is chosen: a job started meanwhile is kept.
        if (!answer->paths.empty() && app.job)
            set_status_text(app, tabs::kWaitForTask);
        else if (!answer->paths.empty())
            jobs::start_comparison(app, answer->paths.front());
        return;
    }
    if (answer->purpose == native::DialogPurpose::Open) {
        if (answer->paths.empty()) app.pending_tool = NO_TOOL;  // a task picked first is forgotten
        for (const auto& path : answer->paths) jobs::open_file_by_kind(app, path);
        return;
    }
    // Taken out before the save, so a cancelled or failed save drops the waiting action and a
    // later "Save as" does not run it. The action runs only after a successful save.
    auto then = std::exchange(app.after_save_as, std::nullopt);
    if (!answer->paths.empty() && files::save_document(app, with_pdf_extension(answer->paths.front())) && then)
        files::run_file_action(app, *then);
}

}  // namespace ui::frame

namespace ui {
namespace {

// Keys without a shortcut give nullopt, and their events stay in the batch. Main and keypad keys
// for minus and zero share one Key.
std::optional<frame::Key> key_of(int glfw_key) {
    switch (glfw_key) {
    case GLFW_KEY_O: return frame::Key::O;
    case GLFW_KEY_Q: return frame::Key::Q;
    case GLFW_KEY_S: return frame::Key::S;
    case GLFW_KEY_Z: return frame::Key::Z;
    case GLFW_KEY_Y: return frame::Key::Y;
    case GLFW_KEY_F: return frame::Key::F;
    case GLFW_KEY_W: return frame::Key::W;
    case GLFW_KEY_TAB: return frame::Key::Tab;
    case GLFW_KEY_P: return frame::Key::P;
    case GLFW_KEY_KP_ADD: return frame::Key::Plus;
    case GLFW_KEY_EQUAL: return frame::Key::Equals;
    case GLFW_KEY_MINUS:
    case GLFW_KEY_KP_SUBTRACT: return frame::Key::Minus;
    case GLFW_KEY_0:
    case GLFW_KEY_KP_0: return frame::Key::Zero;
    case GLFW_KEY_PAGE_DOWN: return frame::Key::PageDown;
    case GLFW_KEY_PAGE_UP: return frame::Key::PageUp;
    case GLFW_KEY_HOME: return frame::Key::Home;
    case GLFW_KEY_END: return frame::Key::End;
    case GLFW_KEY_ESCAPE: return frame::Key::Escape;
    case GLFW_KEY_DELETE: return frame::Key::Delete;
    default: return std::nullopt;
    }
}

}  // namespace

void App::raw_input_hook(shell::Shell& shell, shell::RawInput& input) {
    // What a click or a key may start (a save, an edit, signing) needs the signature check's
    // answer; a pointer only moving starts nothing.
    if (active && active->signatures_unchecked &&
        std::ranges::any_of(input.events, [](const shell::InputEvent& event) {
            return !std::holds_alternative<shell::PointerMoved>(event) &&
                   !std::holds_alternative<shell::PointerGone>(event) && !std::holds_alternative<shell::WindowFocus>(event);
        }))
        view::check_signatures(*active);
    const ImGuiIO& io = ImGui::GetIO();
    pointer::Before before{ImGui::IsMousePosValid(), false, input.pixels_per_point};
    for (bool down : io.MouseDown) before.button_held = before.button_held || down;
    if (pointer::handle_raw_input(pointer, input, before, [&] { return shell.cursor_in_window(); }))
        shell.request_repaint_after(std::chrono::milliseconds(250));

    // Under a dialog or during a job the batch goes on with all its keys, and no shortcut is
    // matched.
    if (dialog_shown() || job) return;
    // Whether a text field has the keyboard is known from the frame before.
    frame::ShortcutContext context{active.has_value(), !parked.empty(), ImGui::GetIO().WantTextInput};
    std::vector<frame::KeyPress> presses;
    // Runs parallel to `presses`: where[p] is the index in input.events of presses[p].
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < input.events.size(); ++i) {
        auto* event = std::get_if<shell::KeyEvent>(&input.events[i]);
        // Only presses are collected, so a release stays in the batch even when its press is
        // taken.
        if (!event || !event->down) continue;
        auto key = key_of(event->key);
        if (!key) continue;
        presses.push_back({*key, (event->mods & GLFW_MOD_CONTROL) != 0, (event->mods & GLFW_MOD_SHIFT) != 0,
                           (event->mods & GLFW_MOD_ALT) != 0});
        where.push_back(i);
    }
    if (presses.empty()) return;
    // Matching erases from its list, so it works on a copy and `presses` stays aligned with
    // `where`.
    auto remaining = presses;
    auto matched = frame::match_shortcuts(remaining, context);
    if (matched.empty()) return;
    // The matched presses never reach the widgets. `remaining` keeps the unmatched presses
    // in their order, so one walk pairs them up again.
    std::vector<bool> taken(input.events.size(), false);
    // A press equal to the next remaining one was not matched and is kept; any other was taken.
    // For presses O, A-like unmatched, S with only the middle one remaining, the first and third
    // are marked. Of two equal presses with one match, the second is marked, which makes no
    // difference to the fields compared.
    for (std::size_t p = 0, r = 0; p < presses.size(); ++p) {
        if (r < remaining.size() && remaining[r].key == presses[p].key && remaining[r].ctrl == presses[p].ctrl &&
            remaining[r].shift == presses[p].shift && remaining[r].alt == presses[p].alt) {
            ++r;
            continue;
        }
        taken[where[p]] = true;
    }
    std::vector<shell::InputEvent> kept;
    for (std::size_t i = 0; i < input.events.size(); ++i)
        if (!taken[i]) kept.push_back(std::move(input.events[i]));
    input.events = std::move(kept);
    // Print requests already waiting go into the queue ahead of this batch's shortcuts.
    frame::take_print_requests(*this);
    shortcut_queue.insert(shortcut_queue.end(), matched.begin(), matched.end());
}

}  // namespace ui
