// The App's frame update: the fixed order of one frame, and the panels it draws.
#include "ui/app.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/find.hpp"
#include "ui/canvas/pictures.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/export.hpp"
#include "ui/editing/form_commands.hpp"
#include "ui/frame/create_app.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/frame/menu.hpp"
#include "ui/frame/strip.hpp"
#include "ui/signing/requests.hpp"
#include "ui/view/intake.hpp"

#include "ui/canvas/comments.hpp"
#include "ui/canvas/deleting.hpp"
#include "ui/canvas/field_editor.hpp"
#include "ui/canvas/marks.hpp"
#include "ui/dialogs/ocr.hpp"
#include "ui/editing/commit.hpp"
#include "ui/files/files.hpp"
#include "ui/frame/shortcuts.hpp"
#include "ui/home/home.hpp"
#include "ui/jobs/compare_job.hpp"
#include "ui/jobs/open.hpp"
#include "ui/jobs/search.hpp"
#include "ui/pages/organiser.hpp"
#include "ui/pages/pages.hpp"
#include "ui/print/dialog.hpp"
#include "ui/print/share.hpp"
#include "ui/side/side.hpp"
#include "ui/signing/flow.hpp"
#include "ui/signing/id_manager.hpp"
#include "ui/signing/send.hpp"
#include "ui/tabs/tabs.hpp"
#include "ui/toolbar/status.hpp"
#include "ui/toolbar/toolbar.hpp"
#include "ui/tools/forms.hpp"
#include "ui/tools/protect.hpp"
#include "ui/tools/redact.hpp"
#include "ui/view/column.hpp"
#include "ui/widgets/widgets.hpp"
#include "ui/worker/worker.hpp"

#include <algorithm>
#include <iterator>
#include <array>
#include <optional>
#include <chrono>
#include <cstdio>
#include <functional>

namespace ui {
namespace {

// Whether the user did anything this frame: moved or pressed the pointer, turned the wheel,
// pressed a key or typed.
bool user_input(const ImGuiIO& io) {
    if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0 || io.MouseWheel != 0 || io.MouseWheelH != 0) return true;
    if (!io.InputQueueCharacters.empty()) return true;
    if (std::any_of(std::begin(io.MouseDown), std::end(io.MouseDown), [](bool down) { return down; })) return true;
    return std::any_of(std::begin(io.KeysDown), std::end(io.KeysDown), [](bool down) { return down; });
}

// While the program's own file dialog lies over the dialog slot, the slot's dialog is drawn
// without the frame's key presses: Escape and Enter belong to the file dialog.
class KeysMuted {
public:
    KeysMuted() {
        ImGuiIO& io = ImGui::GetIO();
        std::copy(std::begin(io.KeysDownDuration), std::end(io.KeysDownDuration), saved_.begin());
        std::fill(std::begin(io.KeysDownDuration), std::end(io.KeysDownDuration), -1.0f);
    }
    ~KeysMuted() { std::copy(saved_.begin(), saved_.end(), std::begin(ImGui::GetIO().KeysDownDuration)); }
    KeysMuted(const KeysMuted&) = delete;
    KeysMuted& operator=(const KeysMuted&) = delete;

private:
    std::array<float, sizeof(ImGuiIO::KeysDownDuration) / sizeof(float)> saved_{};
};

}  // namespace

namespace {

using namespace std::chrono_literals;

constexpr ImU32 HOME_BACKGROUND = widgets::rgb(244, 247, 251);

// The part of the window the panels drawn so far left free. Each panel takes its strip from
// it, so the drawing order decides the layout.
struct Area {
    ImVec2 min, max;

    Area take_top(float height) {
        Area strip{min, {max.x, std::min(max.y, min.y + height)}};
        min.y = strip.max.y;
        return strip;
    }
    Area take_bottom(float height) {
        Area strip{{min.x, std::max(min.y, max.y - height)}, max};
        max.y = strip.min.y;
        return strip;
    }
    Area take_left(float width) {
        Area strip{min, {std::min(max.x, min.x + width), max.y}};
        min.x = strip.max.x;
        return strip;
    }
    Area take_right(float width) {
        Area strip{{std::max(min.x, max.x - width), min.y}, max};
        max.x = strip.min.x;
        return strip;
    }
};

// A fixed, borderless window over `area` filled with `fill`, holding `body`.
void panel(const char* name, Area area, ImU32 fill, ImVec2 padding, ImGuiWindowFlags flags,
           const std::function<void()>& body) {
    ImGui::SetNextWindowPos(area.min);
    ImGui::SetNextWindowSize({area.max.x - area.min.x, area.max.y - area.min.y});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1, 1});  // the hint line is lower than the default
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
    ImGui::Begin(name, nullptr,
                 flags | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);
    body();
    ImGui::End();
}

constexpr ImGuiWindowFlags FIXED = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

bool anything_modified(const App& app) {
    if (app.active && app.active->modified) return true;
    return std::any_of(app.parked.begin(), app.parked.end(), [](const tabs::ParkedTab& t) { return t.document.modified; });
}

void top_panel(App& app, Area area) {
    panel("##top bar", area, widgets::WHITE, {8, 0}, FIXED, [&] {
        toolbar::TopBarState top{app.document_open, app.active && app.active->modified,
                                 app.active ? app.active->undo.size() : 0, app.active ? app.active->redo.size() : 0,
                                 app.tool, app.logo ? app.logo.id() : nullptr};
        toolbar::PageBarState pages{app.document_open, app.active ? app.active->pages.size() : 0, app.current_page,
                                    std::nullopt, app.page_number_text, app.zoom, app.fit_mode};
        toolbar::TopBarRequests requests = toolbar::top_bar(
            top, pages, [&] { frame::settings_menu(app); }, [&](float& right_edge) { canvas::find_bar(app, right_edge); });
        app.current_page = pages.current_page;
        app.page_number_text = std::move(pages.page_number_text);
        app.zoom = pages.zoom;
        app.fit_mode = pages.fit_mode;
        if (pages.scroll_request) app.scroll_request = pages.scroll_request;
        if (requests.open) files::run_file_action(app, OpenFileDialogAction{});
        if (requests.save) files::save_document(app);
        if (requests.undo) undo_redo(app, false);
        if (requests.redo) undo_redo(app, true);
        if (requests.print) print::open_print_dialog(app);
        if (requests.share) print::open_share_dialog(app);
    });
}

void hint_panel(App& app, shell::Shell& shell, Area area) {
    panel("##hint line", area, widgets::WHITE, {0, 0}, FIXED, [&] {
        toolbar::HintState hint{app.status ? &*app.status : nullptr, app.clock, app.document_open, app.tool,
                                app.tool_mode, app.form_design, false};
        auto status = [&] {
            if (app.active) toolbar::document_status(*app.active, app.current_page);
        };
        if (toolbar::hint_row(hint, status)) shell.request_repaint_after(400ms);
    });
}

void tool_rail(App& app, Area area) {
    ToolActivation activation;
    panel("##tool rail", area, widgets::TOOL_STRIP_FILL, {0, 0}, 0,
          [&] { widgets::tool_strip_column([&] { activation = widgets::tool_tabs(app); }); });
    // The tool waits in `pending_tool` until a chosen file is open.
    if (activation.open_file_dialog) files::run_file_action(app, OpenFileDialogAction{});
    if (activation.switched) editing::leave_form_test(app, false);
}

void ribbon(App& app, shell::Shell& shell, Area area) {
    toolbar::RibbonRequests requests;
    panel("##ribbon", area, toolbar::ribbon_fill(app.tool, app.comparison_shown), {10, 0}, FIXED, [&] {
        toolbar::RibbonState state{app, app.zoom, app.fit_mode, app.page_strip_open, app.find().focus_request};
        state.show_side_list = &app.show_side_list;
        if (app.tool == Tool::Redact) state.tool_row = [&] { tools::redact_row(app); };
        if (app.tool == Tool::Pages) state.tool_row = [&] { pages::pages_tool(app, accent_pair(Tool::Pages)); };
        if (app.tool == Tool::Protect) state.tool_row = [&] { tools::protect_row(app); };
        if (app.tool == Tool::Forms) state.tool_row = [&] { tools::forms_row(app); };
        if (app.tool == Tool::Sign) state.tool_row = [&] { signing::sign_row(app); };
        requests = toolbar::ribbon_panel(state, [&] { jobs::comparison_bar(app); });
    });
    if (requests.layout_changed) shell.request_repaint();
    if (requests.copy && app.active) canvas::copy_text_selection(app, *app.active, shell);
    if (requests.edit_comment) canvas::edit_selected_comment(app);
    if (requests.delete_comment) canvas::delete_selection(app);
    if (requests.flatten && app.active) editing::flatten_comments(app);
    if (requests.recognize_text && app.active)
        app.dialog() = dialogs::text_recognition_dialog_start(app.current_page, app.active->pages.size());
    if (requests.compare && app.active) {
        if (app.file_dialogs && app.file_dialogs->show_open({native::pdf_filter()}, files::dialog_folder(app)))
            app.picking_comparison = true;
        else
            set_error_status(app, std::string(native::kNoFileDialogText));
    }
    if (requests.merge_files && app.active) pages::open_merge_dialog(app);
    if (requests.split && app.active) pages::open_split_dialog(app);
    if (requests.reduce_size && app.active)
        app.dialog() = dialogs::ReduceSizeOptions{1, app.active->signed_file};
    if (requests.export_copy && app.active) {
        // The words of every scanned page go into the copy: the reader reads them all from now.
        view::request_all_scan_words(*app.active);
        app.dialog() = dialogs::export_choice(*app.active);
    }
    if (requests.properties) files::open_properties(app);
    if (requests.print) print::open_print_dialog(app);
    if (requests.new_blank) files::run_file_action(app, NewBlankAction{});
    if (requests.close_document && app.active) files::request_file_action(app, CloseDocumentAction{});
    if (requests.mark_dialog > 0) canvas::open_mark_dialog(app, static_cast<canvas::MarkDialogKind>(requests.mark_dialog - 1));
    if (requests.picture_action > 0) canvas::apply_picture_action(app, static_cast<canvas::PictureAction>(requests.picture_action));
    if (requests.add_picture) canvas::ask_picture_file(app, native::DialogPurpose::PlacePicture);
    if (requests.replace_picture) canvas::ask_picture_file(app, native::DialogPurpose::ReplacePicture);
}

void central_panel(App& app, shell::Shell& shell, Area area) {
    if (app.active && app.tool != Tool::Home) {
        // Filled by the view itself, around the pages.
        panel("##central", area, IM_COL32(0, 0, 0, 0), {0, 0}, FIXED, [&] { canvas::document_view(app, shell); });
        return;
    }
    // The start screen scrolls when the window is too low for it. GLFW 3.3 reports no
    // files dragged over the window, only dropped ones.
    panel("##central", area, HOME_BACKGROUND, {0, 0}, 0,
          [&] { home::task_column([&](float width) { home::task_picker(width, app, false); }); });
}

// The panels in their drawing order.
void draw_panels(App& app, shell::Shell& shell) {
    ImGuiViewport* viewport = ImGui::GetMainViewport();
    Area rest{viewport->Pos, {viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y}};
    top_panel(app, rest.take_top(48));
    if (app.active)
        panel("##tab strip", rest.take_top(tabs::kStripHeight), widgets::TOOL_STRIP_FILL, {0, 0}, FIXED,
              [&] { frame::tab_strip(app); });
    hint_panel(app, shell, rest.take_bottom(26));
    tool_rail(app, rest.take_left(76));
    if (app.active && app.tool != Tool::Home) ribbon(app, shell, rest.take_top(44));
    if (app.tool != Tool::Home && signing::signer_bar_shown(app))
        panel("##signer bar", rest.take_top(40), widgets::rgb(226, 230, 253), {12, 8}, FIXED,
              [&] { signing::signer_bar(app); });
    std::optional<Area> strip;
    if (app.active && app.tool != Tool::Home && app.page_strip_open && app.tool != Tool::Pages && !app.comparison_shown)
        strip = rest.take_left(148);
    const bool side_tool =
        app.tool == Tool::Comment || app.tool == Tool::Sign || (app.tool == Tool::Forms && app.form_design);
    if (app.active && app.tool != Tool::Home && !app.comparison_shown && app.show_side_list && side_tool) {
        // Before the pages, so that a click in the list scrolls them in the same frame.
        panel("##side panel", rest.take_right(292), widgets::WHITE, {12, 12}, 0,
              [&] { side::side_panel_frame([&] { side::side_panel(app); }); });
    }
    // The pages ask the render thread before the strip does, so that the page in view never
    // waits behind thumbnails.
    central_panel(app, shell, rest);
    if (strip) panel("##page strip", *strip, widgets::WHITE, {0, 0}, FIXED, [&] { canvas::page_strip_panel(app, shell); });
}

}  // namespace

void App::at_rest(shell::Shell&) {
    if (active) (void)view::let_document_rest(*active);
    for (auto& tab : parked) (void)view::let_document_rest(tab.document);
}

void App::update(shell::Shell& shell) {
    // 1. The clock every expiry is measured on.
    clock = shell.time();
    // The workers of documents opened from now on wake this window's loop.
    repaint = shell.repaint_handle();
    frame::require_crypto_library_after_first_frame(shell);
    tabs::check_signatures_after_first_page(*this);
    tabs::notice_changed_on_disk(*this);
    frame::set_icon_when_painted(*this, shell);
    // A number box takes typing after one click that does not drag, as a text box does.
    ImGui::GetIO().ConfigDragClickToInputText = true;
    // Labels drawn by ImGui's own widgets are not noted as they are drawn: the characters they
    // use are asked for once the fonts are built, each only once.
    shell::note_text(widgets::INTERFACE_CHARACTERS);
    const std::size_t dialog_kind = dialog().index();
    // 2. Dropped files.
    for (const auto& path : shell.dropped_files()) files::request_file_action(*this, OpenPathAction{path});
    // 3. Closing the window while anything is unsaved asks first.
    // An open editor is committed first, so that its value counts as a change; a refused
    // value keeps the window open with its editor.
    if (shell.close_requested() && !close_allowed && !editing::commit_open_editors(*this)) {
        shell.cancel_close();
    } else if (shell.close_requested() && !close_allowed && anything_modified(*this)) {
        shell.cancel_close();
        if (active && active->modified)
            dialog() = dialogs::SaveChangesDialog{QuitAction{}};
        else
            files::run_file_action(*this, QuitAction{});
    }
    // 4. Keyboard shortcuts, and the print dialogs forms asked for.
    frame::take_print_requests(*this);
    auto shortcuts = std::move(shortcut_queue);
    shortcut_queue.clear();
    if (!dialog_shown() && !job)
        for (auto shortcut : shortcuts) frame::run_shortcut(*this, shortcut);
    // The answer of a file dialog that closed since the last frame.
    frame::receive_dialog_answer(*this);
    // What an outside opener said when it failed.
    std::erase_if(opener_reports, [&](core::threads::Receiver<std::string>& from) {
        std::optional<std::string> said;
        const auto got = from.try_receive(said);
        if (got == core::threads::Received::Empty) return false;
        if (said) set_error_status(*this, std::move(*said));
        return true;
    });
    // 5. The render thread's answers become textures and text layers.
    if (active) view::receive_rendered(*active, shell);
    // What the user does next may need any page (a link, the strip, a field): the full page
    // list is read from the first input, or as soon as a task tool is open.
    if (active && active->pages_provisional && (tool != Tool::View || user_input(ImGui::GetIO())))
        active->page_list_wanted = true;
    tabs::confirm_page_list(*this, shell);
    tabs::let_font_configuration_rest(*this);
    // 6. Once per run: scanned pages could not be read.
    if (!scan_notice_shown && active && active->scan_notice) {
        scan_notice_shown = true;
        set_error_status(*this, "The text of the scanned pages could not be read. Rest the pointer on \"Scanned pages "
                                "not read\" at the bottom right for the reason.");
    }
    // A settings write that failed since the last frame, in the foreground or not.
    if (auto failed = take_settings_write_failure())
        set_error_status(*this, "The settings could not be saved: " + core::pdf::core_error_text(*failed));
    // 7. The other document of the comparison has its own render thread.
    if (comparison) view::receive_rendered(comparison->other, shell);
    // 8. At most one queued file per frame.
    if (!job && !std::holds_alternative<dialogs::PasswordDialog>(dialog()) && !pending_opens.empty()) {
        auto path = std::move(pending_opens.front());
        pending_opens.pop_front();
        jobs::open_file_by_kind(*this, path);
    }
    // 9. The comparison the command line asked for, once its first document is open.
    if (active && !job && std::holds_alternative<dialogs::NoDialog>(dialog()) && pending_comparison)
        jobs::start_comparison(*this, *std::exchange(pending_comparison, std::nullopt));
    // 10. The running job.
    jobs::poll_job(*this, shell);
    // 11. Deferred UI commands: no tool defers one yet.
    // 12. The find step.
    canvas::advance_find(*this);
    // 13. The panels. Choosing a tool clears `comparison_shown`, which ends the comparison.
    if (!comparison_shown) comparison.reset();
    if (auto* ocr = std::get_if<dialogs::TextRecognitionDialog>(&dialog())) ocr->current_page = current_page;
    if (auto* apply = std::get_if<dialogs::ApplyRedactionsDialog>(&dialog())) apply->marks = active ? active->redaction_marks.size() : 0;
    draw_panels(*this, shell);
    if (!comparison_shown) comparison.reset();
    comparison_shown = comparison.has_value();
    // 14. The one modal dialog, and what its answer asks for.
    std::optional<KeysMuted> muted;
    if (file_dialogs && file_dialogs->holds_window()) muted.emplace();
    if (drawn_dialog_kind != dialog().index() && !frame::refuse_denied_dialog(*this)) dialogs::centre_next_dialog();
    drawn_dialog_kind = dialog().index();
    // Printing and sharing work on the App itself.
    if (std::holds_alternative<print::PrintDialog>(dialog())) {
        if (!print::print_dialog(*this, shell)) dialog() = dialogs::NoDialog{};
    } else if (std::holds_alternative<dialogs::ShareDialog>(dialog())) {
        if (!print::share_dialog(*this)) dialog() = dialogs::NoDialog{};
    } else if (std::holds_alternative<signing::DigitalIdManagerState>(dialog())) {
        if (!signing::run_digital_id_manager(*this)) dialog() = dialogs::NoDialog{};
    } else if (std::holds_alternative<signing::SendDialogState>(dialog())) {
        if (!signing::run_send_dialog(*this) && std::holds_alternative<signing::SendDialogState>(dialog()))
            dialog() = dialogs::NoDialog{};
    } else if (auto request = dialogs::show_dialogs(dialog(), active ? active->pages.size() : 0)) {
        frame::run_dialog_request(*this, std::move(*request));
    }
    muted.reset();
    // The program's own file dialog, over everything, the dialog slot's frame included.
    if (file_dialogs) {
        const bool chooser_before = file_dialogs->holds_window();
        file_dialogs->draw();
        if (chooser_before != file_dialogs->holds_window()) shell.request_repaint();
    }
    // With "--log", the moment the first page image is on screen (the benchmarks read it).
    if (pointer.log && !first_page_logged && active && !active->page_textures.empty()) {
        first_page_logged = true;
        auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        char line[64];
        std::snprintf(line, sizeof line, "first page drawn (unix time %.6f)", now);
        pointer::log_line(&*pointer.log, line);
    }
    // 15. The window title, sent only when it changed.
    if (auto title = window_title_for(*this); title != window_title) {
        shell.set_title(title);
        window_title = std::move(title);
    }
    if (widgets::animating()) shell.request_repaint();
    // A new dialog is measured in its first frame and shown whole in the next.
    if (dialog().index() != dialog_kind) shell.request_repaint();
    // The ribbon's "Find" asks for the box's focus after the box was drawn.
    if (find().focus_request && active) shell.request_repaint();
    if (close_window) {
        close_window = false;
        shell.close();
    }
}

}  // namespace ui
