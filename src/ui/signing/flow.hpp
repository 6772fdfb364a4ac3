// The Sign tool's row and the application's side of the signing dialogs: what a confirmed
// or cancelled dialog asks for, and the answers of the file dialogs they opened.
#pragma once

#include "ui/dialogs/dialogs.hpp"
#include "ui/native/dialog.hpp"
#include "ui/tool_model.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace ui {
struct App;
}

namespace ui::signing {

// One control of the Sign tool's ordinary row, left to right.
struct SignRowItem {
    enum class Kind : std::uint8_t { Mode, Press, Toggle, Separator };
    enum class Does : std::uint8_t { None, SetMode, MakeLook, StartRequest, DigitalIds, ShowList };
    Kind kind = Kind::Separator;
    std::uint8_t icon = 0;
    std::string_view label, tooltip;
    Does does = Does::None;
    ToolMode mode = ToolMode::Select;  // for Does::SetMode
    bool selected = false;
    bool enabled = true;
};

// The ordinary row for this state. "Place signature" keeps its place, disabled until a
// handwritten look is kept, so no later button moves when the look is made.
std::vector<SignRowItem> sign_row_items(bool has_look, ToolMode mode, bool list_shown);

// The ordinary row, or the request row while a request is being arranged.
void sign_row(App& app);

// Carries out a request of the signing dialogs; false for any other request.
bool run_signing_request(App& app, dialogs::DialogRequest& request);

// Takes the answer of a file dialog the signing flows opened; false for any other.
bool receive_signing_answer(App& app, const native::DialogAnswer& answer);

}  // namespace ui::signing
