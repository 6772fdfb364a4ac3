// The window-wide keyboard shortcuts carried out, and the system file dialogs' answers
// handed to whoever asked for them.
#pragma once

#include "ui/app.hpp"

namespace ui::frame {

// Takes in the answer of a file dialog that has closed.
void receive_dialog_answer(App& app);

// Carries out one shortcut. Only while no dialog is open and no job runs (the caller checks).
void run_shortcut(App& app, Shortcut shortcut);

}  // namespace ui::frame
