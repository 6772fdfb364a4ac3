// The "More" menu of the top bar.
#pragma once

namespace ui {
struct App;
}

namespace ui::frame {

// The "More" menu's content: save as, properties, new, close, then the three settings, each
// written to the settings file the moment it changes. Carried out at once.
void settings_menu(App& app);

}  // namespace ui::frame
