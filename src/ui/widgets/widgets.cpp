/*
 * Draws the program's own controls straight onto Dear ImGui draw lists and reports their clicks.
 * Nearly all of them follow one path: measure the label, claim space and input through reserve(),
 * stop if the item is clipped, then paint from the returned Response. Hover and selection fades
 * live in the current window's ImGui storage, keyed by item ID, so a control fades smoothly only
 * while its ID stays the same from frame to frame. Two globals are shared, the fonts and the
 * number of the last frame in which a fade moved. Everything here must run between ImGui's
 * NewFrame and the end of the frame, with a window current.
 */
#include "ui/widgets/widgets.hpp"

#include "ui/shell/shell.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace ui::widgets {
namespace {

// Either pointer may be null; regular_font() and semibold_font() supply the fallback, so read the
// fonts through them rather than from here.
Fonts g_fonts;
// Starts at -1, which equals no frame count, so animating() is false until a fade has moved.
int g_animated_frame = -1;

ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }

std::uint8_t channel(ImU32 c, int shift) { return static_cast<std::uint8_t>((c >> shift) & 0xff); }

// Reserves `size` at the cursor; with `clickable` it senses clicks and keyboard activation.
Response reserve(ImGuiID id, ImVec2 size, bool clickable) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Response r;
    r.min = window->DC.CursorPos;
    r.max = r.min + size;
    r.id = id;
    r.enabled = enabled();
    ImRect box(r.min, r.max);
    // The cursor advances before the clipping test, so an item scrolled out of view still takes
    // its space and the layout and scroll range stay the same.
    ImGui::ItemSize(size);
    r.visible = ImGui::ItemAdd(box, id);
    // A clipped item returns with its rectangle and ID filled in but without having been tested
    // for input. Callers can therefore skip their painting and still pass the Response on.
    if (!r.visible) return r;
    if (clickable) r.clicked = ImGui::ButtonBehavior(box, id, &r.hovered, &r.held);
    else r.hovered = ImGui::ItemHoverable(box, id);
    // Only the press is cleared for a disabled item. `hovered` is left as ImGui reported it, which
    // is why hover_amount() and attach_tooltip() test `enabled` as well.
    if (!r.enabled) r.clicked = r.held = false;
    return r;
}

void attach_tooltip(const Response& r, std::string_view tooltip) {
    // The length goes in as the precision because a string_view need not end in a null character.
    if (r.visible && r.hovered && r.enabled && !tooltip.empty())
        ImGui::SetTooltip("%.*s", static_cast<int>(tooltip.size()), tooltip.data());
}

ImGuiID id_of(std::string_view text) { return ImGui::GetID(text.data(), text.data() + text.size()); }

// The icon is part of the ID, so equal labels with different icons stay apart. Two controls with
// the same icon and text in one ID scope would share clicks and fades; wrap them in PushID.
ImGuiID id_of(std::uint8_t icon, std::string_view text) {
    ImGui::PushID(icon);
    ImGuiID id = id_of(text);
    ImGui::PopID();
    return id;
}

// The icon-and-label block of the plain and primary buttons, centred in the button.
void paint_button_content(ImDrawList& painter, const Response& r, std::uint8_t icon, ImFont* font, float size,
                          std::string_view label, ImVec2 label_size, ImU32 colour) {
    bool has_icon = icon != icons::NO_ICON;
    // Icon 16, gap 6, then the label. In a button spanning x 0 to 100 with a label 40 wide, the
    // block is 62 wide and starts at 19: the icon covers 19 to 35 and the label 41 to 81, leaving
    // 19 free on both sides.
    float block = has_icon ? 16 + 6 + label_size.x : label_size.x;
    float centre_x = (r.min.x + r.max.x) / 2, centre_y = (r.min.y + r.max.y) / 2;
    float x0 = centre_x - block / 2;
    if (has_icon) {
        icons::paint_icon(painter, {x0, centre_y - 8}, {x0 + 16, centre_y + 8}, icon, colour);
        x0 += 22;
    }
    draw_text(painter, font, size, {x0, centre_y - label_size.y / 2}, colour, label);
}

}  // namespace

ImU32 mix_colours(ImU32 a, ImU32 b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto premultiplied = [](ImU32 c, int shift) {
        int alpha = channel(c, IM_COL32_A_SHIFT);
        if (shift == IM_COL32_A_SHIFT) return alpha;
        return static_cast<int>(std::lround(channel(c, shift) * alpha / 255.0));
    };
    ImU32 out = 0;
    for (int shift : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT, IM_COL32_A_SHIFT}) {
        double pa = premultiplied(a, shift), pb = premultiplied(b, shift);
        long v = std::lround(pa + (pb - pa) * t);  // half away from zero
        out |= static_cast<ImU32>(std::clamp(v, 0L, 255L)) << shift;
    }
    // Read back as an unpremultiplied colour, which is the straight form the back end blends.
    return channel(out, IM_COL32_A_SHIFT) == 0 ? 0 : out;
}

void set_fonts(Fonts fonts) { g_fonts = fonts; }
ImFont* regular_font() { return g_fonts.regular ? g_fonts.regular : ImGui::GetFont(); }
// Falls back in two steps, to the regular font and from there to ImGui's current one, so a missing
// semibold face changes the weight and nothing else.
ImFont* semibold_font() { return g_fonts.semibold ? g_fonts.semibold : regular_font(); }

// A wrap width of 0 turns wrapping off, so only line breaks in the text itself start a new line.
// Measure with the same font and size as the later draw_text() call, or centred labels drift.
ImVec2 text_size(ImFont* font, float size, std::string_view text) {
    shell::note_text(text);
    return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
}

void draw_text(ImDrawList& painter, ImFont* font, float size, ImVec2 at, ImU32 colour, std::string_view text) {
    shell::note_text(text);
    painter.AddText(font, size, at, colour, text.data(), text.data() + text.size());
}

// Reads the flag that BeginDisabled pushes, so the answer depends on where it is called. reserve()
// stores it in the Response, which stays right after EndDisabled.
bool enabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

// Moves a stored value between 0 and 1 at constant speed and returns it; `seconds` is the time for
// the full way and must be above 0. At 60 frames a second and 0.12 s a step is about 0.139, so the
// fade ends on the eighth frame. When `on` flips halfway, the value turns back from where it is
// instead of jumping.
float animate_bool(ImGuiID id, bool on, float seconds) {
    // Values, not references: the storage is a sorted vector that moves when it grows.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // A second slot beside the value holds the frame of the last advance. Other keys derived from
    // the same ID must not land on it.
    const ImGuiID advanced_key = id ^ 0x2545f491u;
    float value = storage->GetFloat(id, 0.0f);
    // Advanced once per frame, however often the frame asks.
    const int advanced = storage->GetInt(advanced_key, -1);
    // A second call in the same frame gets the stored value, and its `on` is ignored.
    if (advanced == ImGui::GetFrameCount()) return value;
    storage->SetInt(advanced_key, ImGui::GetFrameCount());
    float target = on ? 1.0f : 0.0f;
    // Met for the first time (a window just shown under the pointer, a tab chosen before its
    // first frame) it is drawn as it is: a fade shows a change the user watches happen.
    if (advanced < 0) {
        // A missing entry already reads as 0, so only a target of 1 needs storing.
        if (value != target) storage->SetFloat(id, target);
        return target;
    }
    if (value != target) {
        float step = ImGui::GetIO().DeltaTime / seconds;
        value = on ? std::min(target, value + step) : std::max(target, value - step);
        storage->SetFloat(id, value);
        // Also set on the step that reaches the target, so that frame still counts as animated;
        // the next one does not.
        g_animated_frame = ImGui::GetFrameCount();
    }
    return value;
}

// Covers only the fades advanced so far this frame, so ask after the controls have been drawn.
bool animating() { return g_animated_frame == ImGui::GetFrameCount(); }

// The offset gives the fade its own storage key, away from the item's bare ID. A control disabled
// under the pointer fades out rather than staying lit.
float hover_amount(const Response& r) { return animate_bool(r.id + 0x9e3779b9u, r.enabled && r.hovered, 0.12f); }

Response button(std::uint8_t icon, std::string_view label) {
    ImFont* font = regular_font();
    ImVec2 label_size = text_size(font, 13.5f, label);
    // A label 60 wide gives 88 without an icon and 110 with one; a label 40 wide would give 68 and
    // is raised to 76.
    float width = std::max(label_size.x + 14 + (icon != icons::NO_ICON ? 36 : 14), 76.0f);
    Response r = reserve(id_of(icon, label), {width, 32}, true);
    if (!r.visible) return r;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    float t = hover_amount(r);
    painter.AddRectFilled(r.min, r.max, mix_colours(WHITE, HOVER_FILL, t), 7);
    painter.AddRect(r.min + ImVec2(0.5f, 0.5f), r.max + ImVec2(-0.5f, -0.5f), BORDER, 7, 0, 1);
    paint_button_content(painter, r, icon, font, 13.5f, label, label_size, r.enabled ? STRONG_TEXT : DISABLED);
    return r;
}

// `size` is used only when both sides are positive; otherwise the width comes from the label, at
// least 84, and the height is 32. Hovering darkens the fill by up to 12 %, so a channel of 200
// falls to 176.
Response primary_button(std::uint8_t icon, std::string_view label, ImU32 fill, ImVec2 size) {
    ImFont* font = semibold_font();
    ImVec2 label_size = text_size(font, 13.5f, label);
    if (size.x <= 0 || size.y <= 0) size = {std::max(label_size.x + 16 + (icon != icons::NO_ICON ? 38 : 16), 84.0f), 32};
    Response r = reserve(id_of(icon, label), size, true);
    if (!r.visible) return r;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImU32 colour = r.enabled ? mix_colours(fill, rgb(0, 0, 0), 0.12f * hover_amount(r)) : DISABLED_FILL;
    painter.AddRectFilled(r.min, r.max, colour, 7);
    paint_button_content(painter, r, icon, font, 13.5f, label, label_size, WHITE);
    return r;
}

// The tooltip also feeds the ID. Changing its text between frames makes this a different control
// to ImGui: its fade starts afresh and a press in progress is lost.
Response icon_button(std::uint8_t icon, std::string_view tooltip) {
    Response r = reserve(id_of(icon, tooltip), {32, 32}, true);
    if (r.visible) {
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        // While the button is held hover_amount() is not called, so the fade pauses and resumes
        // from its stored value on release.
        ImU32 fill = r.enabled && r.held ? PRESSED_FILL : mix_colours(TRANSPARENT, HOVER_FILL, hover_amount(r));
        painter.AddRectFilled(r.min, r.max, fill, 6);
        ImVec2 centre((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
        icons::paint_icon(painter, centre + ImVec2(-9, -9), centre + ImVec2(9, 9), icon,
                          r.enabled ? ICON_TEXT : DISABLED);
    }
    attach_tooltip(r, tooltip);
    return r;
}

// The disabled state is already in the Response when the tooltip is attached, so a disabled button
// shows none.
Response small_icon_button(bool is_enabled, std::uint8_t icon, std::string_view tooltip) {
    ImGui::BeginDisabled(!is_enabled);
    Response r = icon_button(icon, tooltip);
    ImGui::EndDisabled();
    return r;
}

float tool_button_width(std::string_view label, bool selected) {
    // The label starts 32 from the left and keeps 10 free on its right, hence 42: a label 50 wide
    // gives 92. The selected state uses the semibold font, so the width can change with the
    // selection.
    return label.empty() ? 36 : text_size(selected ? semibold_font() : regular_font(), 13.0f, label).x + 42;
}

Response tool_button(std::uint8_t icon, std::string_view label, bool selected, AccentPair accents) {
    ImFont* font = selected ? semibold_font() : regular_font();
    ImVec2 label_size = text_size(font, 13.0f, label);
    float width = tool_button_width(label, selected);
    // The selection is not part of the ID, so the hover fade survives selecting the tool. Buttons
    // without a label are told apart by their icon alone.
    Response r = reserve(id_of(icon, label), {width, 32}, true);
    if (!r.visible) return r;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImU32 light = light_accent(accents), dark = dark_accent(accents);
    float t = hover_amount(r);
    ImU32 fill = selected ? light : mix_colours(TRANSPARENT, mix_colours(WHITE, light, 0.75f), t);
    painter.AddRectFilled(r.min, r.max, fill, 7);
    if (selected)
        painter.AddRect(r.min + ImVec2(0.5f, 0.5f), r.max + ImVec2(-0.5f, -0.5f), mix_colours(light, dark, 0.28f), 7, 0, 1);
    float centre_y = (r.min.y + r.max.y) / 2;
    icons::paint_icon(painter, {r.min.x + 9, centre_y - 8.5f}, {r.min.x + 26, centre_y + 8.5f}, icon,
                      r.enabled ? dark : DISABLED);
    // Disabled is tested first, so a selected but disabled tool has a grey label.
    ImU32 label_colour = !r.enabled ? DISABLED : selected ? dark : ICON_TEXT;
    draw_text(painter, font, 13.0f, {r.min.x + 32, centre_y - label_size.y / 2}, label_colour, label);
    return r;
}

bool press_tool_button(AccentPair accents, std::uint8_t icon, std::string_view label, std::string_view tooltip) {
    Response r = tool_button(icon, label, false, accents);
    attach_tooltip(r, tooltip);
    return r.clicked;
}

void caption(std::string_view text) {
    ImFont* font = regular_font();
    ImVec2 size = text_size(font, 12.0f, text);
    Response r = reserve(0, size, false);
    if (r.visible) draw_text(*ImGui::GetWindowDrawList(), font, 12.0f, r.min, r.enabled ? CAPTION_TEXT : DISABLED, text);
}

// Returns true only when a click moves the selection; clicking the chosen segment again returns
// false. A `selected` beyond the labels highlights nothing until a segment is clicked.
bool segmented_choice(std::size_t& selected, std::span<const std::string_view> labels) {
    ImFont* font = regular_font();
    std::vector<float> widths;
    // The 4 is a margin of 2 at each end. Labels 30 and 50 wide give segments of 54 and 74 and a
    // track of 132, with the segments starting at 2 and 56.
    float total = 4;
    for (std::string_view label : labels) {
        widths.push_back(text_size(font, 13.0f, label).x + 24);
        total += widths.back();
    }
    Response control = reserve(0, {total, 30}, false);
    if (!control.visible) return false;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(control.min, control.max, TRACK, 8);
    bool changed = false;
    float x = control.min.x + 2;
    std::size_t shown = selected;  // this frame draws the selection it started with
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // The index keeps segments with equal labels apart.
        ImGui::PushID(static_cast<int>(i));
        ImGuiID id = id_of(labels[i]);
        ImGui::PopID();
        ImRect box({x, control.min.y + 2}, {x + widths[i], control.min.y + 28});
        // The segments do not pass through ItemAdd, which normally keeps a pressed item's ID
        // alive. Without this call ImGui would drop the press before the button is released, and
        // no click would arrive.
        ImGui::KeepAliveID(id);
        bool hovered = false, held = false;
        bool clicked = control.enabled && ImGui::ButtonBehavior(box, id, &hovered, &held);
        ImVec2 label_size = text_size(font, 13.0f, labels[i]);
        ImVec2 label_at(box.Min.x + (widths[i] - label_size.x) / 2, box.Min.y + (26 - label_size.y) / 2);
        // A disabled chooser keeps its selection visible, all in the disabled grey.
        if (i == shown) {
            painter.AddRectFilled(box.Min, box.Max, WHITE, 6);
            painter.AddRect(box.Min + ImVec2(0.5f, 0.5f), box.Max + ImVec2(-0.5f, -0.5f), LIGHT_BORDER, 6, 0, 1);
            draw_text(painter, font, 13.0f, label_at, control.enabled ? STRONG_TEXT : DISABLED, labels[i]);
        } else {
            if (hovered) painter.AddRectFilled(box.Min, box.Max, SEGMENT_HOVER, 6);
            draw_text(painter, font, 13.0f, label_at, control.enabled ? ICON_TEXT : DISABLED, labels[i]);
        }
        if (clicked && i != selected) {
            selected = i;
            changed = true;
        }
        x += widths[i];
    }
    return changed;
}

// A tone that no case covers gets the ordinary icon colour, and notice_fill() answers it with
// white; a new tone needs a case in both.
ImU32 notice_icon_colour(NoticeTone tone) {
    switch (tone) {
        case NoticeTone::Information: return rgb(13, 110, 253);
        case NoticeTone::Warning: return rgb(138, 90, 0);
        case NoticeTone::Success: return rgb(31, 122, 74);
    }
    return ICON_TEXT;
}

ImU32 notice_fill(NoticeTone tone) {
    switch (tone) {
        case NoticeTone::Information: return rgb(223, 235, 255);
        case NoticeTone::Warning: return rgb(255, 241, 204);
        case NoticeTone::Success: return rgb(223, 245, 230);
    }
    return WHITE;
}

namespace {

// The text wraps within the width; the icon stays beside its first line.
void notice_row_of_width(float width, std::uint8_t icon, ImU32 icon_colour, std::string_view text) {
    const float size = ImGui::GetFontSize();
    const float indent = 18 + ImGui::GetStyle().ItemSpacing.x;
    // ImGui wraps only for a positive width, so the floor of 1 keeps a very narrow panel from
    // drawing the text as one long line.
    const float wrap = std::max(width - indent, 1.0f);
    // Wrapped text is measured and drawn without text_size() and draw_text(), so the shell is told
    // of it here.
    shell::note_text(text);
    const ImVec2 extent = regular_font()->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
    const float line = ImGui::GetFrameHeight();
    // Adds the frame's vertical padding to the text. With a font size of 13 and a frame height of
    // 19, one line takes 19 and three lines take 39 + 6 = 45.
    Response row = reserve(0, {width, std::max(line, extent.y + (line - size))}, false);
    if (!row.visible) return;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const float first_line_centre = row.min.y + line / 2;
    icons::paint_icon(painter, {row.min.x, first_line_centre - 9}, {row.min.x + 18, first_line_centre + 9}, icon,
                      icon_colour);
    painter.AddText(regular_font(), size, {row.min.x + indent, first_line_centre - size / 2}, ICON_TEXT, text.data(),
                    text.data() + text.size(), wrap);
}

}  // namespace

void notice_row(std::uint8_t icon, ImU32 icon_colour, std::string_view text) {
    notice_row_of_width(ImGui::GetContentRegionAvail().x, icon, icon_colour, text);
}

void notice_box(NoticeTone tone, std::uint8_t icon, std::string_view text, float width) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImVec2 start = ImGui::GetCursorScreenPos();
    if (width <= 0) width = ImGui::GetContentRegionAvail().x;
    // The fill goes under the row, drawn once the row's height is known.
    painter.ChannelsSplit(2);
    painter.ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(start + ImVec2(12, 9));
    notice_row_of_width(width - 24, icon, notice_icon_colour(tone), text);
    // Reads the rectangle of the last item, which is the row just reserved. An item added between
    // the two calls would give the box the wrong height.
    float bottom = ImGui::GetItemRectMax().y + 9;
    painter.ChannelsSetCurrent(0);
    painter.AddRectFilled(start, {start.x + width, bottom}, notice_fill(tone), 8);
    painter.ChannelsMerge();
    ImGui::SetCursorScreenPos({start.x, bottom});
    // An empty item at the bottom edge makes the next control start one item spacing below the
    // fill, not below the text.
    ImGui::Dummy({0, 0});
}

std::uint8_t dialog_buttons(std::string_view confirm_label, bool confirm_enabled) {
    ImGui::Dummy({0, 12});
    std::uint8_t result = OUTCOME_STAY;
    ImGui::BeginDisabled(!confirm_enabled);
    if (primary_button(icons::NO_ICON, confirm_label, PRIMARY_BLUE).clicked) result = OUTCOME_CONFIRM;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (button(icons::NO_ICON, "Cancel").clicked) result = OUTCOME_CLOSE;
    // Escape is tested last and returns at once, so it wins over a confirm click in the same
    // frame. The false turns key repeat off: a key held down counts once.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) return OUTCOME_CLOSE;
    return result;
}

// Only ever sets `hide` to true; the caller must start it at false.
void hide_panel_button(bool& hide) {
    if (icon_button(88, "Hide this panel").clicked) hide = true;
}

bool panel_header(std::uint8_t icon, std::string_view title, Tool tool) {
    AccentPair accents = accent_pair(tool);
    Response square = reserve(0, {26, 26}, false);
    float row_top = square.min.y;
    if (square.visible) {
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        painter.AddRectFilled(square.min, square.max, light_accent(accents), 9);
        float half = 0.56f * 26 / 2;
        ImVec2 centre = square.min + ImVec2(13, 13);
        icons::paint_icon(painter, centre + ImVec2(-half, -half), centre + ImVec2(half, half), icon, dark_accent(accents));
    }
    ImGui::SameLine(0, 2);
    ImFont* font = semibold_font();
    ImVec2 title_size = text_size(font, 15.0f, title);
    // Centres the title on the 26-high square: a title 15 high starts 5.5 below the row's top.
    ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, row_top + (26 - title_size.y) / 2});
    Response label = reserve(0, title_size, false);
    if (label.visible) draw_text(*ImGui::GetWindowDrawList(), font, 15.0f, label.min, STRONG_TEXT, title);
    // The hide button sits at the row's right end.
    float right = ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowPos().x;
    ImGui::SameLine();
    // The button is 32 high, so raising it by 3 centres it on the 26-high square. `right` had the
    // window position added because this call takes screen coordinates.
    ImGui::SetCursorScreenPos({right - 32, row_top - 3});
    bool hide = false;
    hide_panel_button(hide);
    ImGui::Dummy({0, 4});
    return hide;
}

ToolActivation tool_tabs(ToolState& state) {
    ToolActivation result;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 4});
    ImGui::Dummy({0, 6});
    float width = ImGui::GetContentRegionAvail().x;
    for (const ToolInfo& info : TOOLS) {
        // While the comparison is shown no tab is marked as chosen, whatever tool the state holds.
        bool chosen = info.tool == state.tool && !state.comparison_shown;
        // Centres the 64-wide tab: 100 available gives an offset of 18. In a narrower strip the
        // offset stays 0, so the tab's left edge is not pushed out of view.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - 64) / 2));
        ImGui::PushID(static_cast<int>(info.tool));
        Response r = reserve(ImGui::GetID("tool"), {64, 54}, true);
        ImGui::PopID();
        if (r.visible) {
            ImDrawList& painter = *ImGui::GetWindowDrawList();
            AccentPair accents = accent_pair(info.tool);
            // Two fades run on one item, so each needs its own key; the same key for both would
            // let the first call of the frame decide for the two.
            float selection = animate_bool(r.id + 1, chosen, 0.16f);
            float hover = animate_bool(r.id + 2, r.hovered, 0.12f);
            // Selection is laid over hover, so on a fully selected tab the hover fill no longer
            // shows.
            ImU32 fill = mix_colours(mix_colours(TRANSPARENT, HOVER_FILL, hover), light_accent(accents), selection);
            painter.AddRectFilled(r.min, r.max, fill, 10);
            float cx = (r.min.x + r.max.x) / 2, top = r.min.y;
            icons::paint_icon(painter, {cx - 11, top + 9}, {cx + 11, top + 31}, info.icon, dark_accent(accents));
            ImFont* font = chosen ? semibold_font() : regular_font();
            ImVec2 label_size = text_size(font, 11.5f, info.name);
            draw_text(painter, font, 11.5f, {cx - label_size.x / 2, top + 34}, chosen ? dark_accent(accents) : ICON_TEXT,
                      info.name);
        }
        attach_tooltip(r, info.description);
        // No click leaves `result` as it was constructed. The loop goes on after a click, so later
        // tabs compare against the state as activate_tool() left it.
        if (r.clicked) result = activate_tool(state, info.tool);
    }
    ImGui::PopStyleVar();
    return result;
}

// `chosen` is written only on a click and never cleared, so the caller resets it. Cards stay on
// one line and do not wrap, however narrow the window.
void task_card_row(std::span<const HomeTask> tasks, float card_width, float gap, std::optional<TaskChoice>& chosen) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {gap, ImGui::GetStyle().ItemSpacing.y});
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const HomeTask& task = tasks[i];
        if (i > 0) ImGui::SameLine();
        Response r = reserve(id_of(task.icon, task.title), {card_width, 76}, true);
        if (!r.visible) continue;
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        float t = animate_bool(r.id + 0x9e3779b9u, r.hovered, 0.14f);
        AccentPair accents = accent_pair(task.tool);
        ImU32 light = light_accent(accents), strong = dark_accent(accents);
        // The shadow sinks and darkens with the fade. At t = 0.5 it starts level with the card's
        // top, reaches 2 below its bottom and has alpha 7; at t = 1 it reaches 3 below with alpha
        // 14. It must be drawn before the card, which covers its middle.
        if (t > 0)
            painter.AddRectFilled(r.min + ImVec2(-1, -1 + 2 * t), r.max + ImVec2(1, 1 + 2 * t),
                                  IM_COL32(0, 0, 0, std::min(static_cast<int>(14 * t), 255)), 11);
        painter.AddRectFilled(r.min, r.max, WHITE, 10);
        painter.AddRect(r.min, r.max, mix_colours(LIGHT_BORDER, mix_colours(light, strong, 0.28f), t), 10, 0, 1);
        ImVec2 tile = r.min + ImVec2(12, 12);
        painter.AddRectFilled(tile, tile + ImVec2(34, 34), light, 9);
        float inset = (34 - 0.56f * 34) / 2;
        icons::paint_icon(painter, tile + ImVec2(inset, inset), tile + ImVec2(34 - inset, 34 - inset), task.icon, strong);
        // The title is not wrapped and a long subtitle can run past the card's height, so both are
        // cut 4 inside the border. The true intersects this with the clip already in force, so a
        // half-scrolled card stays within its window.
        painter.PushClipRect(r.min + ImVec2(4, 4), r.max + ImVec2(-4, -4), true);
        draw_text(painter, semibold_font(), 13.5f, r.min + ImVec2(56, 14), STRONG_TEXT, task.title);
        // Wraps in what remains after 56 on the left and 12 on the right: 152 for a card 220 wide.
        painter.AddText(regular_font(), 11.5f, r.min + ImVec2(56, 33), CAPTION_TEXT, task.subtitle.data(),
                        task.subtitle.data() + task.subtitle.size(), card_width - 56 - 12);
        painter.PopClipRect();
        if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (r.clicked) chosen = TaskChoice{task.tool, task.follow_up};
    }
    ImGui::PopStyleVar();
}

void tool_strip_column(const std::function<void()>& tiles) {
    // The tiles centre themselves across the available width.
    ImGui::BeginGroup();
    // Calling an empty std::function would throw, so without tiles the group is simply empty. The
    // group makes the column count as one item for whatever is laid out next.
    if (tiles) tiles();
    ImGui::EndGroup();
}

}  // namespace ui::widgets
