// Carrying out what a confirmed dialog asks of the application.
#pragma once

#include "ui/dialogs/dialogs.hpp"

namespace ui {
struct App;
}

namespace ui::frame {

// Carries out what a confirmed dialog asks for.
void run_dialog_request(App& app, dialogs::DialogRequest request);

}  // namespace ui::frame
