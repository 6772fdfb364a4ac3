// The ten tools, the gesture modes their ribbon rows choose, what is selected on the page,
// what activating a tool sets, and the zoom and page-number rules of the bars. The App owns
// this state; the toolbars draw it.
#pragma once

#include "ui/edit.hpp"
#include "ui/zoom/zoom.hpp"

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


// The zoom model and the scroll request, which the bars and the view column share.
using zoom::clamp_zoom;
using zoom::FitMode;
using zoom::MAX_ZOOM;
using zoom::MIN_ZOOM;
using zoom::ScrollRequest;
using zoom::ZOOM_PRESETS;
using zoom::ZOOM_STEP;
using zoom::zoom_percent;
using zoom::zoom_text;

// A page number as typed: an optional "+" and digits, blanks around; nothing else.
std::optional<std::uint64_t> parse_page_number(std::string_view text);

}  // namespace ui
