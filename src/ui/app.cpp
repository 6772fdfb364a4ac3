#include "ui/app.hpp"

#include "ui/canvas/find.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/export.hpp"
#include "ui/jobs/compare_job.hpp"
#include "ui/jobs/export_job.hpp"
#include "ui/jobs/reduce_job.hpp"
#include "ui/toolbar/redaction.hpp"

#include "ui/canvas/deleting.hpp"
#include "ui/canvas/field_editor.hpp"
#include "ui/canvas/marks.hpp"
#include "ui/canvas/pictures.hpp"
#include "ui/dialogs/properties.hpp"
#include "ui/dialogs/protect.hpp"
#include "ui/pages/pages.hpp"
#include "ui/signing/flow.hpp"
#include "ui/tabs/tabs.hpp"

#include "core/ebook/kind.hpp"
#include "core/pdf/text_encoding.hpp"
#include "ui/jobs/convert_job.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>

#include <chrono>

namespace ui {

namespace {

void no_dialog_available(App& app) {
    if (app.file_dialogs && app.file_dialogs->is_open()) return;  // the open one answers first
    set_error_status(app, "No file dialog could be shown: install zenity to choose files.");
}

}  // namespace

void set_status(App& app, std::string text) { ui::set_status(app.status, app.clock, std::move(text)); }
void set_status_text(App& app, std::string_view text) { ui::set_status_text(app.status, app.clock, text); }
void set_error_status(App& app, std::string text) { ui::set_error_status(app.status, app.clock, std::move(text)); }

namespace {

// Passwords of a protection that is replaced or dropped are overwritten, not left in memory.
void forget_protection(view::Document& doc) {
    if (!doc.protection) return;
    dialogs::wipe(doc.protection->user_password);
    dialogs::wipe(doc.protection->owner_password);
    doc.protection.reset();
}

}  // namespace

void set_protection(App& app, core::pdf::Protection protection) {
    if (app.active) {
        forget_protection(*app.active);
        app.active->protection = std::move(protection);
        app.active->modified = true;
    }
    set_status(app, "Protection is applied when you save the document.");
}

void apply_edit_set_properties(App& app, const std::array<std::pair<std::string, std::string>, 4>& entries) {
    if (!app.active) return;
    dialogs::PropertiesOptions now{entries[0].second, entries[1].second, entries[2].second, entries[3].second, {}};
    if (!dialogs::properties_changed(now, *app.active)) return;
    apply_edit(app, [&](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        // An emptied field is written as an empty text, so the entry stays and reads as cleared.
        for (const auto& [key, text] : entries)
            if (auto set = core::pdf::set_info_entry(pdf, key, std::string_view(text)); !set) return set;
        return {};
    });
}

void apply_edit_remove_metadata(App& app, bool agreed) {
    if (!app.active) return;
    if (app.active->opened_bytes && !agreed) {
        app.dialog() = dialogs::RemoveMetadataSignedDialog{};
        return;
    }
    auto done = apply_edit(app, [](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        core::pdf::strip_metadata(pdf);
        return {};
    });
    if (!done) return;
    app.active->opened_bytes = nullptr;
    set_status(app, "Metadata removed.");
}

bool apply_edit_replace_document(App& app, const std::string& bytes) {
    if (!app.active) return false;
    auto replaced = apply_edit(app, [&](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        auto opened = core::pdf::open_pdf(bytes, std::nullopt);
        if (!opened) return std::unexpected(opened.error());
        pdf = std::move(opened->document);
        return {};
    });
    if (!replaced) return false;
    // The signed file as opened no longer matches: the next save writes it whole.
    app.active->opened_bytes.reset();
    return true;
}

void open_properties(App& app) {
    if (app.active) app.dialog() = dialogs::document_facts(*app.active);
}

void remove_protection(App& app) {
    if (!app.active || (!app.active->protection && !app.active->kept_encryption)) return;
    forget_protection(*app.active);
    if (app.active->kept_encryption) {
        dialogs::wipe(app.active->kept_encryption->password);
        app.active->kept_encryption.reset();
    }
    app.active->modified = true;
    set_status(app, "Protection will be removed when you save.");
}

void undo_redo(App& app, bool redo) {
    if (!app.active) return;
    undo_redo_document(*app.active, redo ? UndoDirection::Redo : UndoDirection::Undo, app.status, app.clock);
    app.selected_pages.clear();
}

bool save_document(App& app, std::optional<std::filesystem::path> target, bool confirmed) {
    if (!app.active) return false;
    // What was typed in a form test is never saved; when it cannot be taken out, nothing is.
    const bool preview_closed = app.form_test.has_value();
    if (preview_closed && !leave_form_test(app, true)) return false;
    // The value being typed belongs in the file that is written.
    if (!canvas::commit_open_editors(app)) return false;
    view::Document& doc = *app.active;
    if (!target) target = doc.path;
    if (!target) {
        save_document_as(app);
        return false;
    }
    SavePlan plan = plan_save(doc);
    if (plan.ends_signatures && !confirmed) {
        app.dialog() = dialogs::SignaturesEndDialog{*target, std::nullopt};
        return false;
    }
    if (auto written = write_document(doc, plan, *target); !written) {
        set_error_status(app, "Could not save: " + core::pdf::core_error_text(written.error()));
        return false;
    }
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    add_recent_file(app.settings, app.settings_file, *target, now.count());
    set_status_text(app, preview_closed ? "Preview closed: the test entries were not saved." : saved_notice(plan));
    return true;
}

void open_file_by_kind(App& app, const std::filesystem::path& path) {
    if (auto tab = tabs::find_open_tab(app, path)) {
        if (*tab == app.active_tab) {
            // Opened again from the home page: show it to read.
            if (app.tool == Tool::Home) {
                app.tool = Tool::View;
                reset_tool(app);
            }
            return;
        }
        tabs::switch_tab(app, *tab);
        return;
    }
    if (app.job || std::holds_alternative<dialogs::PasswordDialog>(app.dialog())) {
        app.pending_opens.push_back(path);
        return;
    }
    open_prepared(app, prepare_pdf(path));
}

PreparedPdf prepare_pdf(std::filesystem::path path, bool pages_later) {
    auto bytes = core::pdf::read_file_bytes(path);
    PreparedPdf prepared{std::move(path), std::move(bytes), std::nullopt, std::nullopt, std::nullopt, std::nullopt, false};
    if (!prepared.file_bytes) return prepared;
    const std::string name = jobs::path_display_name(prepared.path);
    auto kind = core::ebook::decide_kind(*prepared.file_bytes, name);
    std::string lower = name;
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    // A refused file named .pdf is still tried as a PDF: its header may lie past the sniff.
    if (!kind && lower.ends_with(".pdf")) kind = core::ebook::ImportKind::Pdf;
    if (kind)
        prepared.kind = *kind;
    else
        prepared.kind = std::unexpected(core::pdf::core_error_text(kind.error()));
    if (!kind || *kind != core::ebook::ImportKind::Pdf) return prepared;
    prepared.opened = core::pdf::open_pdf(*prepared.file_bytes, std::nullopt);
    if (*prepared.opened) prepared.serialised = core::pdf::serialize_opened_pdf((*prepared.opened)->document);
    if (!prepared.serialised || !*prepared.serialised) return prepared;
    core::pdf::PdfDocument& document = (*prepared.opened)->document;
    if (pages_later)
        if (auto pages = core::pages::provisional_pages(document)) {
            prepared.facts = view::OpeningFacts{std::move(*pages), {}, {}};
            prepared.pages_provisional = true;
            return prepared;
        }
    // The model the tab keeps would hold every page of a long file parsed for as long as it
    // is open: a file kept as it came is read through a second parse of its bytes. One that
    // was written out anew has had every object parsed already.
    if (core::pdf::is_its_source(document)) {
        try {
            auto copy = core::pdf::load_pdf_raw(document.source(), "");
            prepared.facts = view::opening_facts(copy);
            return prepared;
        } catch (const std::exception&) {
            // a second parse that fails leaves the facts to the model in hand, below
        }
    }
    prepared.facts = view::opening_facts(document);
    return prepared;
}

void open_prepared(App& app, PreparedPdf prepared) {
    auto& bytes = prepared.file_bytes;
    if (!bytes) {
        set_error_status(app, "Cannot open " + core::pdf::utf8_sanitise(prepared.path.string()) + ": " +
                                  core::pdf::core_error_text(bytes.error()));
        return;
    }
    const std::string name = jobs::path_display_name(prepared.path);
    auto& kind = *prepared.kind;
    if (!kind) {
        set_error_status(app, "Cannot open " + name + ". " + kind.error());
        return;
    }
    if (*kind != core::ebook::ImportKind::Pdf) {
        jobs::start_conversion(app, prepared.path, *kind, std::move(*bytes));
        return;
    }
    auto& opened = *prepared.opened;
    if (!opened) {
        if (opened.error().kind == core::pdf::CoreErrorKind::PasswordRequired ||
            opened.error().kind == core::pdf::CoreErrorKind::WrongPassword) {
            app.dialog() = dialogs::PasswordDialog{prepared.path, std::make_shared<const std::string>(std::move(*bytes))};
            return;
        }
        set_error_status(app, "Cannot open " + name + ": " + core::pdf::core_error_text(opened.error()));
        return;
    }
    tabs::install_document(app, std::move(*opened), prepared.path, false, std::move(*bytes),
                           std::move(prepared.serialised), std::move(prepared.facts), prepared.pages_provisional);
}

void run_file_action(App& app, const FileAction& action) {
    if (std::holds_alternative<OpenFileDialogAction>(action)) {
        if (!app.file_dialogs || !app.file_dialogs->show_open(native::open_filters())) no_dialog_available(app);
    } else if (auto* open = std::get_if<OpenPathAction>(&action)) {
        open_file_by_kind(app, open->path);
    } else if (std::holds_alternative<NewBlankAction>(action)) {
        if (app.job) {
            set_status_text(app, tabs::kWaitForTask);
            return;
        }
        if (tabs::install_document(app, core::pdf::new_pdf(), std::nullopt, false, std::nullopt)) app.active->modified = true;
    } else if (std::holds_alternative<CloseDocumentAction>(action)) {
        if (app.job) {
            set_status_text(app, tabs::kWaitForTask);
            return;
        }
        tabs::close_document(app);
        if (app.parked.empty()) {
            app.active_tab = 0;
            return;
        }
        std::size_t i = std::min(app.active_tab, app.parked.size() - 1);
        ParkedTab tab = std::move(app.parked[i]);
        app.parked.erase(app.parked.begin() + static_cast<std::ptrdiff_t>(i));
        app.active_tab = i;
        tabs::restore_parked_tab(app, std::move(tab));
    } else if (std::holds_alternative<QuitAction>(action)) {
        auto modified = std::find_if(app.parked.begin(), app.parked.end(),
                                     [](const ParkedTab& t) { return t.document.modified; });
        if (modified == app.parked.end()) {
            app.close_allowed = true;
            app.close_window = true;
            return;
        }
        auto i = static_cast<std::size_t>(modified - app.parked.begin());
        tabs::switch_tab(app, i >= app.active_tab ? i + 1 : i);
        app.dialog() = dialogs::SaveChangesDialog{action};
    }
}

void request_file_action(App& app, const FileAction& action) {
    // An open editor is committed first (as before a save, a tab switch and the window's close
    // request), so that the value typed is in the document that is closed or left; a refused
    // value keeps its editor open and the action waits.
    if (!canvas::commit_open_editors(app)) return;
    bool held = std::holds_alternative<CloseDocumentAction>(action) || std::holds_alternative<QuitAction>(action);
    if (held && app.active && app.active->modified) {
        app.dialog() = dialogs::SaveChangesDialog{action};
        return;
    }
    run_file_action(app, action);
}

namespace {

struct Alternative {
    Shortcut shortcut;
    Key key;
    bool ctrl;
    bool shift;  // required when set; otherwise Shift may or may not be held
};

enum class Needs : std::uint8_t { Nothing, Document, DocumentAndParkedTabs, NoTextFocus, DocumentNoTextFocus };

struct Group {
    Needs needs;
    std::vector<Alternative> alternatives;
};

const std::vector<Group>& shortcut_table() {
    using enum Shortcut;
    static const std::vector<Group> table = {
        {Needs::Nothing, {{OpenDialog, Key::O, true, false}}},
        {Needs::Nothing, {{SaveAs, Key::S, true, true}, {Save, Key::S, true, false}}},
        {Needs::Nothing, {{Redo, Key::Z, true, true}, {Redo, Key::Y, true, false}, {Undo, Key::Z, true, false}}},
        {Needs::Nothing, {{Find, Key::F, true, false}}},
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

void go_to_page(App& app, std::uint64_t page) {
    app.current_page = page;
    app.scroll_request = ScrollRequest{page, 0};
}

}  // namespace

std::vector<Shortcut> match_shortcuts(std::vector<KeyPress>& presses, const ShortcutContext& context) {
    std::vector<Shortcut> matched;
    for (const auto& group : shortcut_table()) {
        if (!allowed(group.needs, context)) continue;
        for (const auto& alt : group.alternatives) {
            auto press = std::find_if(presses.begin(), presses.end(), [&](const KeyPress& p) {
                return p.key == alt.key && p.ctrl == alt.ctrl && (!alt.shift || p.shift);
            });
            if (press == presses.end()) continue;
            presses.erase(press);
            matched.push_back(alt.shortcut);
            break;
        }
    }
    return matched;
}

void run_shortcut(App& app, Shortcut shortcut) {
    const bool has_pages = app.active && !app.active->pages.empty();
    const std::uint64_t last_page = has_pages ? app.active->pages.size() - 1 : 0;
    switch (shortcut) {
    case Shortcut::Save:
        save_document(app);
        break;
    case Shortcut::Undo:
    case Shortcut::Redo:
        undo_redo(app, shortcut == Shortcut::Redo);
        break;
    case Shortcut::PreviousTab:
    case Shortcut::NextTab: {
        std::size_t n = app.parked.size();
        std::size_t step = shortcut == Shortcut::NextTab ? 1 : n;
        tabs::switch_tab(app, (app.active_tab + step) % (n + 1));
        break;
    }
    case Shortcut::ZoomIn:
    case Shortcut::ZoomOut: {
        app.zoom = clamp_zoom(shortcut == Shortcut::ZoomIn ? app.zoom * ZOOM_STEP : app.zoom / ZOOM_STEP);
        app.fit_mode = FitMode::None;
        break;
    }
    case Shortcut::OpenDialog:
        run_file_action(app, OpenFileDialogAction{});
        break;
    case Shortcut::SaveAs:
        save_document_as(app);
        break;
    case Shortcut::Close:
        request_file_action(app, CloseDocumentAction{});
        break;
    case Shortcut::FitWidth:
        app.fit_mode = FitMode::Width;
        break;
    case Shortcut::NextPage:
        if (has_pages) go_to_page(app, std::min(app.current_page + 1, last_page));
        break;
    case Shortcut::PreviousPage:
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
        app.gesture = view::NoGesture{};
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

namespace {

std::optional<Key> key_of(int glfw_key) {
    switch (glfw_key) {
    case GLFW_KEY_O: return Key::O;
    case GLFW_KEY_S: return Key::S;
    case GLFW_KEY_Z: return Key::Z;
    case GLFW_KEY_Y: return Key::Y;
    case GLFW_KEY_F: return Key::F;
    case GLFW_KEY_W: return Key::W;
    case GLFW_KEY_TAB: return Key::Tab;
    case GLFW_KEY_P: return Key::P;
    case GLFW_KEY_KP_ADD: return Key::Plus;
    case GLFW_KEY_EQUAL: return Key::Equals;
    case GLFW_KEY_MINUS:
    case GLFW_KEY_KP_SUBTRACT: return Key::Minus;
    case GLFW_KEY_0:
    case GLFW_KEY_KP_0: return Key::Zero;
    case GLFW_KEY_PAGE_DOWN: return Key::PageDown;
    case GLFW_KEY_PAGE_UP: return Key::PageUp;
    case GLFW_KEY_HOME: return Key::Home;
    case GLFW_KEY_END: return Key::End;
    case GLFW_KEY_ESCAPE: return Key::Escape;
    case GLFW_KEY_DELETE: return Key::Delete;
    default: return std::nullopt;
    }
}

}  // namespace

void App::raw_input_hook(shell::Shell& shell, shell::RawInput& input) {
    const ImGuiIO& io = ImGui::GetIO();
    pointer::Before before{ImGui::IsMousePosValid(), false, input.pixels_per_point};
    for (bool down : io.MouseDown) before.button_held = before.button_held || down;
    if (pointer::handle_raw_input(pointer, input, before, [&] { return shell.cursor_in_window(); }))
        shell.request_repaint_after(std::chrono::milliseconds(250));

    if (!std::holds_alternative<dialogs::NoDialog>(dialog()) || job) return;
    // Whether a text field has the keyboard is known from the frame before.
    ShortcutContext context{active.has_value(), !parked.empty(), ImGui::GetIO().WantTextInput};
    std::vector<KeyPress> presses;
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < input.events.size(); ++i) {
        auto* event = std::get_if<shell::KeyEvent>(&input.events[i]);
        if (!event || !event->down) continue;
        auto key = key_of(event->key);
        if (!key) continue;
        presses.push_back({*key, (event->mods & GLFW_MOD_CONTROL) != 0, (event->mods & GLFW_MOD_SHIFT) != 0,
                           (event->mods & GLFW_MOD_ALT) != 0});
        where.push_back(i);
    }
    if (presses.empty()) return;
    auto remaining = presses;
    auto matched = match_shortcuts(remaining, context);
    if (matched.empty()) return;
    // The matched presses never reach the widgets. `remaining` keeps the unmatched presses
    // in their order, so one walk pairs them up again.
    std::vector<bool> taken(input.events.size(), false);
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
    shortcut_queue.insert(shortcut_queue.end(), matched.begin(), matched.end());
}

void save_document_as(App& app) {
    if (!app.active) return;
    if (!canvas::commit_open_editors(app)) return;
    std::optional<std::filesystem::path> folder;
    if (app.active->path) folder = app.active->path->parent_path();
    if (!app.file_dialogs || !app.file_dialogs->show_save(native::pdf_filter(), app.active->name, folder))
        no_dialog_available(app);
}

void ask_export_file(App& app, std::size_t target) {
    if (!app.active) {
        app.dialog() = dialogs::NoDialog{};
        return;
    }
    if (app.file_dialogs && app.file_dialogs->is_open()) return;
    const auto& row = dialogs::export_target(target);
    std::optional<std::filesystem::path> folder;
    if (app.active->path && app.active->path->has_parent_path()) folder = app.active->path->parent_path();
    native::FileFilter filter{std::string(row.filter_name), {std::string(row.extension)}};
    if (!app.file_dialogs ||
        !app.file_dialogs->show_with(native::DialogPurpose::ExportTarget,
                                     native::zenity_save_arguments(
                                         filter, dialogs::export_suggested_name(app.active->name, target), folder))) {
        no_dialog_available(app);
        return;
    }
    app.export_target_waiting = target;
}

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
        if (target && !answer->paths.empty() && std::holds_alternative<dialogs::ExportChoice>(app.dialog()) &&
            jobs::start_export(app, answer->paths.front(), *target))
            app.dialog() = dialogs::NoDialog{};
        return;
    }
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
        for (const auto& path : answer->paths) open_file_by_kind(app, path);
        return;
    }
    if (!answer->paths.empty()) save_document(app, with_pdf_extension(answer->paths.front()));
}

std::string window_title_for(const App& app) {
    if (!app.active) return "Pelagrin PDF";
    return app.active->name + (app.active->modified ? " *" : "") + " - Pelagrin PDF";
}

}  // namespace ui
