// The window-wide keyboard shortcuts: the key presses that ask for them, and carrying them
// out; and the system file dialogs' answers handed to whoever asked for them.
#pragma once

#include "ui/app.hpp"

#include <cstdint>
#include <vector>

namespace ui::frame {

// What the frame's shortcut step carries out, queued on the App by the keys and by a form's
// print request (`App::prints_requested`).
enum class Shortcut : std::uint8_t {
    OpenDialog, SaveAs, Save, Redo, Undo, Find, Close, PreviousTab, NextTab, Print, ZoomIn, ZoomOut,
    FitWidth, NextPage, PreviousPage, FirstPage, LastPage, Escape, Delete, Quit
};

enum class Key : std::uint8_t {
    O, S, Z, Y, F, W, Tab, P, Plus, Equals, Minus, Zero, PageDown, PageUp, Home, End, Escape, Delete, Q
};

// One key press of the frame with the modifiers held.
struct KeyPress {
    Key key;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

struct ShortcutContext {
    bool document_open = false;
    bool tabs_parked = false;
    bool text_field_focused = false;
};

// The window-wide shortcuts the presses ask for, in table order, each at most once. A
// matched press is taken out of `presses`. Ctrl must match exactly; Shift or Alt held in
// addition still match, so each Shift form is tried before its plain form.
std::vector<Shortcut> match_shortcuts(std::vector<KeyPress>& presses, const ShortcutContext& context);

// Queues a print dialog for each one a form asked for, behind the shortcuts already queued.
void take_print_requests(App& app);

// Takes in the answer of a file dialog that has closed.
void receive_dialog_answer(App& app);

// Carries out one shortcut. Only while no dialog is open and no job runs (the caller checks).
void run_shortcut(App& app, Shortcut shortcut);

}  // namespace ui::frame
