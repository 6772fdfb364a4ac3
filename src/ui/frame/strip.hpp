// The tab strip as the window shows it: one tab per open document, what a click or a middle
// click on it asks for carried out.
#pragma once

#include <cstddef>

namespace ui {
struct App;
}

namespace ui::frame {

// Every tab (the parked ones with the active document at its position): draws the strip in the
// current window's width and carries out what was asked, a close before a switch.
void tab_strip(App& app);

// A close request for the tab at `position`: a modified document is made active and asked
// about first; the others close at once.
void close_tab(App& app, std::size_t position);

}  // namespace ui::frame
