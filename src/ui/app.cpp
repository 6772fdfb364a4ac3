#include "ui/app.hpp"

#include <algorithm>

namespace ui {

void set_status(App& app, std::string text) { ui::set_status(app.status, app.clock, std::move(text)); }
void set_status_text(App& app, std::string_view text) { ui::set_status_text(app.status, app.clock, text); }
void set_error_status(App& app, std::string text) { ui::set_error_status(app.status, app.clock, std::move(text)); }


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

void undo_redo(App& app, bool redo) {
    if (!app.active) return;
    undo_redo_document(*app.active, redo ? UndoDirection::Redo : UndoDirection::Undo, app.status, app.clock);
    app.selected_pages.clear();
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

std::string window_title_for(const App& app) {
    if (!app.active) return "Pelagrin PDF";
    return app.active->name + (app.active->modified ? " *" : "") + " - Pelagrin PDF";
}

}  // namespace ui
