// The ten tools, the gesture modes their ribbon rows choose, what is selected on the page,
// and what activating a tool sets. The toolbars drawn from this state come later.
#pragma once

#include "ui/edit.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ui {

enum class Tool : std::uint8_t { Home, View, Comment, Edit, Pages, Forms, Sign, Redact, Protect, Tools };
inline constexpr int TOOL_COUNT = 10;
inline constexpr std::uint8_t NO_TOOL = 255;  // `pending_tool` when none waits

struct ToolInfo {
    Tool tool;
    std::string_view name;         // the tile's label
    std::uint8_t icon;
    std::string_view description;  // the tile's tooltip
};

extern const std::array<ToolInfo, TOOL_COUNT> TOOLS;
// 0xRRGGBB by tool value.
extern const std::array<std::uint32_t, TOOL_COUNT> LIGHT_ACCENTS;
extern const std::array<std::uint32_t, TOOL_COUNT> DARK_ACCENTS;

// The light accent in the low 32 bits, the dark one in the high 32, each an opaque ImGui colour.
using AccentPair = std::uint64_t;
AccentPair accent_pair(Tool tool);
inline ImU32 light_accent(AccentPair pair) { return static_cast<ImU32>(pair & 0xffffffffu); }
inline ImU32 dark_accent(AccentPair pair) { return static_cast<ImU32>(pair >> 32); }

enum class ToolMode : std::uint8_t {
    Select, Markup, Note, TextBox, Shape, Pen, SelectPicture, EditText, AddText, PlacePicture, CropPicture,
    AddLink, CropPages, PlaceField, PlaceRequestField, PlaceSignature, PlaceDigitalSignature, MarkArea, MarkText,
};

// Only these modes give `tool_variant` a meaning.
bool mode_has_variant(ToolMode mode);
ToolMode default_mode(Tool tool);

struct NoSelection {};
struct TextSelection { std::size_t page = 0; std::size_t first = 0, last = 0; };  // glyphs, either order
struct CommentSelection { std::size_t page = 0; std::uint32_t object = 0; std::uint16_t generation = 0; };
struct PictureSelection { std::size_t page = 0; std::uint32_t placement = 0; };  // index in the page's pictures
// A field by its page, its full name and its widget's object number and generation.
struct FieldSelection {
    std::size_t page = 0;
    std::string name;
    std::uint32_t object = 0;
    std::uint16_t generation = 0;
};
using Selection = std::variant<NoSelection, TextSelection, CommentSelection, PictureSelection, FieldSelection>;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The tool fields of the App (which derives from this record), kept apart so the tool strip
// and the ribbon rows can be drawn and tested without a whole App.
struct ToolState {
    Tool tool = Tool::Home;
    std::uint8_t pending_tool = NO_TOOL;
    ToolMode tool_mode = ToolMode::Select;
    std::uint8_t tool_variant = 0;
    Rgb tool_colour{255, 221, 51};
    float stroke_width = 1.5f;
    bool shape_filled = false;
    Selection selection;
    bool document_open = false;
    bool comparison_shown = false;
};

// Clears the selection and chooses the mode's default colour, except where the selection
// belongs to the mode (a field in Select, a picture in SelectPicture or CropPicture): then
// both stay. The gesture in progress is the view's to drop.
void reset_tool(ToolState& state);

// What activating a tool asks of its caller beyond the state it changed.
struct ToolActivation {
    bool comparison_ended = false;  // discard the comparison
    bool open_file_dialog = false;  // run the open-dialog file action; the tool waits in pending_tool
    bool switched = false;          // the tool changed: leave a running form test (without reset)
};

ToolActivation activate_tool(ToolState& state, Tool tool);

// A page to bring into view and the offset in points below its top as shown; the page column
// takes it.
struct ScrollRequest {
    std::uint64_t page = 0;
    double offset = 0;
};

// ---- The zoom model ---------------------------------------------------------------------

enum class FitMode : std::uint8_t { None = 0, Width = 1, Page = 2 };

inline constexpr float MIN_ZOOM = 0.1f, MAX_ZOOM = 8.0f, ZOOM_STEP = 1.25f;
inline constexpr std::array<int, 7> ZOOM_PRESETS = {50, 75, 100, 125, 150, 200, 400};

float clamp_zoom(float zoom);
// The zoom × 100 to the nearest whole number, ties to even.
long zoom_percent(float zoom);
// "Fit width", "Fit page" or "156%".
std::string zoom_text(float zoom, FitMode fit);

// A page number as typed: an optional "+" and digits, blanks around; nothing else.
std::optional<std::uint64_t> parse_page_number(std::string_view text);

}  // namespace ui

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

// ---- The top bar ------------------------------------------------------------------------

// What the top bar reads of the App and its active document.
struct TopBarState {
    bool document_open = false;
    bool modified = false;
    std::size_t undo_count = 0, redo_count = 0;
    Tool tool = Tool::Home;
    ImTextureID logo = nullptr;  // drawn when present
};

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
// the right end and moves `right_edge` to its left end; `more_menu` is the "More" menu's content.
TopBarRequests main_toolbar(const TopBarState& state, float& left_edge, float& right_edge,
                            const std::function<void()>& more_menu,
                            const std::function<void(float& right_edge)>& find_bar);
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
