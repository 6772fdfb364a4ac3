// Carrying out what a confirmed dialog asks of the application.
#pragma once

#include "ui/dialogs/dialogs.hpp"

namespace ui {
struct App;
}

namespace ui::frame {

// Carries out what a confirmed dialog asks for.
void run_dialog_request(App& app, dialogs::DialogRequest request);

// A dialog just put in the slot whose action the document's permissions deny is taken out
// again with the permission's notice, before the user fills it in; true when it was.
bool refuse_denied_dialog(App& app);

}  // namespace ui::frame
