// The toolbars drawn from the tool model (ui/tool_model.hpp): the top bar, page bar, tool
// tabs, ribbon and hint line.
#pragma once

#include "ui/tool_model.hpp"

namespace ui::toolbar {

// A 9 × 22 slot with a vertical line through its middle.
void ribbon_separator();

// ---- The hint line ----------------------------------------------------------------------

// What the hint line reads of the App.
struct HintState {
    const StatusNotice* status = nullptr;
    double clock = 0;
    bool document_open = false;
    Tool tool = Tool::Home;
    ToolMode mode = ToolMode::Select;
    bool form_design = false;
    bool arranging_request = false;
};

// The sentence saying what the mouse does now.
std::string_view hint_text(const HintState& state);

// Draws the line; `document_status` draws the right end while a document is open. True when a
// notice was shown: the caller asks for a frame 0.4 s later so that it goes on time.
bool hint_line(const HintState& state, const std::function<void()>& document_status);
// The same inside a row over the whole area, items centred vertically.
bool hint_row(const HintState& state, const std::function<void()>& document_status);

// ---- The page bar -----------------------------------------------------------------------

// The App's fields the page bar reads and writes.
struct PageBarState {
    bool document_open = false;
    std::size_t page_count = 0;
    std::size_t current_page = 0;
    std::optional<ScrollRequest> scroll_request;
    std::string page_number_text;
    float zoom = 1.0f;
    FitMode fit_mode = FitMode::Width;
};

inline constexpr float PAGE_BAR_FULL_WIDTH = 372, PAGE_BAR_NARROW_WIDTH = 196;

void jump_to_page(PageBarState& state, std::uint64_t page);
void page_bar(PageBarState& state, float free_width, float full_width = PAGE_BAR_FULL_WIDTH);
void zoom_menu(PageBarState& state);
// Zoom out, the zoom with its menu, and zoom in, on a row whose top is `row_top`.
void zoom_group(PageBarState& state, float row_top);

// ---- The top bar ------------------------------------------------------------------------

// What the top bar reads of the App and its active document.
struct TopBarState {
    bool document_open = false;
    bool modified = false;
    std::size_t undo_count = 0, redo_count = 0;
    Tool tool = Tool::Home;
    ImTextureID logo = nullptr;  // drawn when present, `kLogoPoints` square
};
inline constexpr float kLogoPoints = 26;

// The clicks of the main toolbar, for the application to carry out.
struct TopBarRequests {
    bool open = false;   // the file action that opens the file dialog
    bool save = false;   // save in place
    bool print = false;
    bool share = false;  // save first when changed or without a path, then the share dialog
    bool undo = false;
    bool redo = false;
};

// Where the page bar goes between the toolbar's end and the find box's start, in a content
// area from x0 to x1: nothing below 196 free units.
struct PageBarPlace {
    float x = 0, width = 0, free_width = 0;
};
std::optional<PageBarPlace> place_page_bar(float x0, float x1, float left_edge, float right_edge);

// The toolbar row; `left_edge` comes back as the row's end. `find_bar` draws the find box at
// the right end and moves `right_edge` to its left end. The "More" button opens the menu
// that `more_menu_popup` draws below `more_at`.
TopBarRequests main_toolbar(const TopBarState& state, float& left_edge, float& right_edge, ImVec2& more_at,
                            const std::function<void(float& right_edge)>& find_bar);
// The "More" menu below `at`: first the page and zoom controls the bar had no room for (what
// `shown` says it drew), then `more_menu`.
void more_menu_popup(ImVec2 at, PageBarState& page_bar_state, const std::optional<PageBarPlace>& shown,
                     bool page_bar_wanted, const std::function<void()>& more_menu);
TopBarRequests top_bar(const TopBarState& state, PageBarState& page_bar_state,
                       const std::function<void()>& more_menu,
                       const std::function<void(float& right_edge)>& find_bar);

// ---- The tool ribbon --------------------------------------------------------------------

// The ribbon panel's fill: white blended with the tool's light accent (the Tools one while a
// comparison is shown).
ImU32 ribbon_fill(Tool tool, bool comparison_shown);

bool ribbon_button(AccentPair accents, std::uint8_t icon, std::string_view label, std::string_view tooltip);
// A tool button drawn selected or not, with its tooltip; true when clicked.
bool tool_button_with_tooltip(std::uint8_t icon, std::string_view label, bool selected, AccentPair accents,
                              std::string_view tooltip);
bool enabled_ribbon_button(bool enabled, AccentPair accents, std::uint8_t icon, std::string_view label,
                           std::string_view tooltip);
// Selected in `mode` (and `variant`, for the modes that have one); a click restarts the mode.
void mode_button(ToolState& tools, AccentPair accents, ToolMode mode, std::uint8_t variant, std::uint8_t icon,
                 std::string_view label, std::string_view tooltip);
// Selected in `mode` whatever the variant; a click switches to the mode and leaves the variant.
void tool_kind_button(AccentPair accents, ToolState& tools, ToolMode mode, std::uint8_t icon, std::string_view label,
                      std::string_view tooltip);
void ribbon_label(std::string_view text);

// The App's fields the ribbon frame and the View row read and write, by reference.
struct RibbonState {
    ToolState& tools;
    float& zoom;
    FitMode& fit_mode;
    bool& show_thumbnails;
    bool& focus_find;
    bool* show_side_list = nullptr;  // the comments list; the Comment row's "List" flips it
    // The active tool's row when it is drawn from the whole App, in place of the rows here.
    std::function<void()> tool_row = {};
};

// What the View row asks of the application.
struct RibbonRequests {
    bool copy = false;        // copy the text selection and say "Copied."
    bool properties = false;  // open the document properties dialog
    bool edit_comment = false;    // "Edit note" on the selected comment
    bool delete_comment = false;  // "Delete" the selected comment
    bool flatten = false;         // make the comments part of the pages
    bool recognize_text = false;  // open the text recognition dialog
    bool compare = false;         // ask for a file to compare with
    bool merge_files = false;     // open the merge dialog
    bool split = false;           // open the split dialog
    bool reduce_size = false;     // open the reduce file size dialog
    bool print = false;           // open the print dialog
    bool export_copy = false;     // open the export dialog
    bool new_blank = false;       // start an empty document
    bool close_document = false;  // close it, asking first when it has changes
    // The Edit row's page marks: 1 watermark, 2 header & footer, 3 page numbers, 4 Bates
    // numbers; 0 for none.
    std::uint8_t mark_dialog = 0;
    // The Edit row's actions on the selected picture (PictureAction); 0 for none.
    std::uint8_t picture_action = 0;
    bool add_picture = false;      // ask for a picture file to place
    bool replace_picture = false;  // ask for a picture to put in the selected one's place
    // The row's width changed this frame: the next frame lays it out again (its arrows).
    bool layout_changed = false;
};

RibbonRequests view_row(RibbonState& state, AccentPair accents);
RibbonRequests tools_row(RibbonState& state, AccentPair accents);

// The Comment row's colour swatches, in row order.
inline constexpr std::array<Rgb, 6> COMMENT_SWATCHES = {
    Rgb{255, 221, 51}, Rgb{120, 220, 130}, Rgb{110, 180, 255}, Rgb{255, 140, 190}, Rgb{220, 38, 38}, Rgb{20, 20, 20}};
RibbonRequests comment_row(RibbonState& state, AccentPair accents);
// The active tool's row. The other tools' rows are drawn by their own issues.
RibbonRequests tool_ribbon(RibbonState& state);
// The scroll area with its arrow areas; `comparison_bar` replaces the row while a comparison
// is shown.
RibbonRequests ribbon_panel(RibbonState& state, const std::function<void()>& comparison_bar = {});

}  // namespace ui::toolbar
