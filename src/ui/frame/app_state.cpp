// The App's making and unmaking: every member's destructor, the tools' states and the
// documents' included, is compiled here alone rather than in each file that uses the App.
#include "ui/app.hpp"

#include "ui/dialogs/dialogs.hpp"
#include "ui/form_state.hpp"
#include "ui/native/dialog.hpp"
#include "ui/settings.hpp"
#include "ui/signing/state.hpp"
#include "ui/tabs/tabs.hpp"
#include "ui/toolbar/redaction_state.hpp"
#include "ui/toolbar/toolbar.hpp"
#include "ui/view/comparison.hpp"
#include "ui/view/fields.hpp"
#include "ui/view/find_state.hpp"
#include "ui/view/gesture.hpp"
#include "ui/view/paragraph_editor.hpp"
#include "ui/view/view.hpp"

#include <memory>
#include <variant>

namespace ui {

App::App()
    : dialog_(std::make_unique<dialogs::Dialog>()), find_(std::make_unique<view::FindState>()),
      redaction_(std::make_unique<toolbar::RedactionState>()), signing_(std::make_unique<signing::SigningState>()),
      gesture_(std::make_unique<view::PageGesture>()) {}
// A settings write started in the background ends before its App does, so that no write
// lands in the settings folder after the App that owns it has gone.
App::~App() { wait_for_settings_writes(); }

bool App::dialog_shown() const {
    return !std::holds_alternative<dialogs::NoDialog>(*dialog_) || (file_dialogs && file_dialogs->holds_window());
}

}  // namespace ui
