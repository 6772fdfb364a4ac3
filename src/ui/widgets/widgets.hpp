// The window's own widgets: light and primary buttons, icon and tool buttons, captions, the
// segmented chooser, notice rows, the dialog button row, panel headers and the tool strip.
// Each is a free function called once per frame inside the current ImGui window.
//
// Colours are ImGui's packed colours with straight alpha, which is what its back ends blend.
// The design's colours are premultiplied; opaque ones are the same either way, and the few
// translucent ones are converted once where they are defined (`from_premultiplied`).
#pragma once

#include "ui/icons/icons.hpp"
#include "ui/tool_model.hpp"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace ui {
struct App;
}

namespace ui::widgets {

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

// A premultiplied colour as ImGui's straight-alpha colour.
constexpr ImU32 from_premultiplied(int r, int g, int b, int a) {
    if (a == 0) return 0;
    auto un = [a](int c) { return (c * 255 + a / 2) / a > 255 ? 255 : (c * 255 + a / 2) / a; };
    return IM_COL32(un(r), un(g), un(b), a);
}

inline constexpr ImU32 WHITE = rgb(255, 255, 255);
inline constexpr ImU32 TRANSPARENT = 0;
inline constexpr ImU32 STRONG_TEXT = rgb(11, 31, 59);
inline constexpr ImU32 ICON_TEXT = rgb(44, 62, 90);      // icons and secondary text
inline constexpr ImU32 CAPTION_TEXT = rgb(90, 102, 118);  // captions and hints
inline constexpr ImU32 DISABLED = rgb(154, 165, 180);
inline constexpr ImU32 HOVER_FILL = rgb(238, 241, 246);
inline constexpr ImU32 PRESSED_FILL = rgb(221, 227, 236);
inline constexpr ImU32 BORDER = rgb(198, 205, 216);
inline constexpr ImU32 LIGHT_BORDER = rgb(220, 225, 232);
inline constexpr ImU32 DISABLED_FILL = rgb(185, 193, 204);
inline constexpr ImU32 TRACK = rgb(233, 237, 243);
inline constexpr ImU32 SEGMENT_HOVER = rgb(242, 244, 248);
inline constexpr ImU32 PRIMARY_BLUE = rgb(13, 110, 253);
inline constexpr ImU32 SUCCESS_GREEN = rgb(31, 122, 74);
inline constexpr ImU32 ERROR_RED = rgb(192, 52, 43);
inline constexpr ImU32 TOOL_STRIP_FILL = rgb(244, 247, 251);

// Blends as the design's premultiplied colours blend, so that fading in from transparent
// follows the same (darker) curve; the result is straight alpha.
ImU32 mix_colours(ImU32 a, ImU32 b, float t);

// The creator loads the UI face and its "semibold" face and hands them here; without them
// both are ImGui's default font.
struct Fonts {
    ImFont* regular = nullptr;
    ImFont* semibold = nullptr;
};
void set_fonts(Fonts fonts);
ImFont* regular_font();
// Every character beyond ASCII that the interface's own labels draw. The UI face may lack
// some (the arrows), so the creator asks for all of them from other faces at once.
inline constexpr std::string_view INTERFACE_CHARACTERS = "…·×—−▸°▲▼•\xC2\xA0";  // the last a no-break space
ImFont* semibold_font();

// Text from outside (file names, document strings) is measured and drawn through these two:
// they note characters the fonts lack, which are then loaded before the next frame. Text
// shown through ImGui's own widgets is noted with `shell::note_text`.
// The layout size of one line of text at `size` points.
ImVec2 text_size(ImFont* font, float size, std::string_view text);
void draw_text(ImDrawList& painter, ImFont* font, float size, ImVec2 at, ImU32 colour, std::string_view text);

// What a widget reports: its rectangle, id and the pointer's relation to it this frame.
struct Response {
    ImVec2 min, max;
    ImGuiID id = 0;
    bool hovered = false;
    bool held = false;
    bool clicked = false;  // released over it after a press, or activated from the keyboard
    bool enabled = true;
    bool visible = false;
};

bool enabled();  // the current scope is not disabled

// 0 to 1: the linear 0.12 s fade of "enabled and hovered" kept per widget.
float hover_amount(const Response& response);
// A fade of any condition kept under `id`, over `seconds`.
float animate_bool(ImGuiID id, bool on, float seconds);
// True while a fade moved in the frame being built: the update asks for another frame then.
bool animating();

Response button(std::uint8_t icon, std::string_view label);
// With a `size`, the button fills exactly that; otherwise it fits its label.
Response primary_button(std::uint8_t icon, std::string_view label, ImU32 fill, ImVec2 size = {0, 0});
Response icon_button(std::uint8_t icon, std::string_view tooltip);
Response small_icon_button(bool enabled, std::uint8_t icon, std::string_view tooltip);
Response tool_button(std::uint8_t icon, std::string_view label, bool selected, AccentPair accents);
// The width `tool_button` takes for this label.
float tool_button_width(std::string_view label, bool selected = false);
bool press_tool_button(AccentPair accents, std::uint8_t icon, std::string_view label, std::string_view tooltip);
void caption(std::string_view text);
// `selected` is the caller's; true when the user picked another segment this frame.
bool segmented_choice(std::size_t& selected, std::span<const std::string_view> labels);

enum class NoticeTone { Information, Warning, Success };
ImU32 notice_icon_colour(NoticeTone tone);
ImU32 notice_fill(NoticeTone tone);
void notice_row(std::uint8_t icon, ImU32 icon_colour, std::string_view text);
// The notice's frame with its row inside, `width` wide, or as wide as the space left. A window
// that fits its content gives a width: the space left there is the window's own last width,
// which a wrapped notice would only widen.
void notice_box(NoticeTone tone, std::uint8_t icon, std::string_view text, float width = 0);

// Dialog outcomes.
inline constexpr std::uint8_t OUTCOME_CLOSE = 0;
inline constexpr std::uint8_t OUTCOME_CONFIRM = 1;
inline constexpr std::uint8_t OUTCOME_STAY = 2;

// The confirm and "Cancel" row at a dialog's foot; Escape anywhere cancels.
std::uint8_t dialog_buttons(std::string_view confirm_label, bool confirm_enabled);

// Sets `hide` when the user asks to hide the panel.
void hide_panel_button(bool& hide);
// The accent-tinted title row of a side panel; true when the user asked to hide it.
bool panel_header(std::uint8_t icon, std::string_view title, Tool tool);

// The ten tool tiles, top to bottom; a click is carried out on `state` at once and what it
// asks of the caller is returned (the last click's, if several).
ToolActivation tool_tabs(ToolState& state);

// One task of the home page's task picker.
struct HomeTask {
    std::string_view title;
    std::string_view subtitle;
    std::uint8_t icon;
    Tool tool;
    std::uint8_t follow_up;  // a TaskFollowUp value
};

enum TaskFollowUp : std::uint8_t { FOLLOW_NOTHING = 0, FOLLOW_MERGE = 1, FOLLOW_NEW_DOCUMENT = 2, FOLLOW_FORM_DESIGN = 3 };

// The task a card click chose: its tool and follow-up.
struct TaskChoice {
    Tool tool = Tool::View;
    std::uint8_t follow_up = FOLLOW_NOTHING;
    friend bool operator==(const TaskChoice&, const TaskChoice&) = default;
};

// One row of task cards `card_width` × 76 with `gap` between them; a click writes the card's
// task into `chosen`.
void task_card_row(std::span<const HomeTask> tasks, float card_width, float gap, std::optional<TaskChoice>& chosen);

// A top-down column centred across the tool strip, holding `tiles`.
void tool_strip_column(const std::function<void()>& tiles);

}  // namespace ui::widgets
