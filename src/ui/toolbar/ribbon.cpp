// The tool ribbon: its frame with the arrow areas that scroll it, the controls every options
// row is made of, and the View tool's row.
#include "ui/toolbar/toolbar.hpp"

#include "ui/icons/icons.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace ui::toolbar {
namespace {

constexpr float ARROW_WIDTH = 34, ARROW_STEP = 240;

// One arrow area at the visible left or right end of the row; true when clicked. At its end
// of the row it stays, greyed, so that the pointer resting on it never lands on a button.
bool arrow_area(ImVec2 min, ImVec2 max, bool left, bool enabled, ImU32 fill) {
    ImGuiID id = ImGui::GetID(left ? "back arrow" : "more arrow");
    ImRect box(min, max);
    // Registers the box for hovering and clicking without ItemSize, so the layout cursor stays
    // where it is and the arrow takes no room in the row.
    ImGui::ItemAdd(box, id);
    bool hovered = false, held = false;
    bool clicked = ImGui::ButtonBehavior(box, id, &hovered, &held);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(min, max, fill);
    // The dividing line runs on the side facing the buttons, half a unit inside the box: for a
    // left arrow from 0 to 34 it lies at 33.5.
    float edge = left ? max.x - 0.5f : min.x + 0.5f;
    painter.AddLine({edge, min.y}, {edge, max.y}, widgets::LIGHT_BORDER, 1);
    ImVec2 centre((min.x + max.x) / 2, (min.y + max.y) / 2);
    // The disabled colour is tested first, so a greyed arrow does not light up under the pointer.
    const ImU32 colour = !enabled ? widgets::DISABLED : hovered ? widgets::STRONG_TEXT : widgets::CAPTION_TEXT;
    icons::paint_icon(painter, {centre.x - 8, centre.y - 8}, {centre.x + 8, centre.y + 8}, left ? 40 : 62, colour);
    if (hovered && enabled) ImGui::SetTooltip(left ? "Back" : "More tools");
    // A greyed arrow still receives the click as an item, but reports nothing to the caller.
    return clicked && enabled;
}

}  // namespace

// The common base of the ribbon's buttons: it draws the button, shows the tip only while the
// button is visible, hovered and enabled, and passes on the click. What a click means is left to
// the caller.
bool tool_button_with_tooltip(std::uint8_t icon, std::string_view label, bool selected, AccentPair accents,
                              std::string_view tip) {
    widgets::Response r = widgets::tool_button(icon, label, selected, accents);
    // The explicit length is needed because a string_view need not end in a zero, and the fixed
    // format keeps a percent sign in a tip from being read as a placeholder.
    if (r.visible && r.hovered && r.enabled) ImGui::SetTooltip("%.*s", static_cast<int>(tip.size()), tip.data());
    return r.clicked;
}

// While a comparison is shown the tint is taken from the Tools accent, whichever tool is active.
ImU32 ribbon_fill(Tool tool, bool comparison_shown) {
    return widgets::mix_colours(widgets::WHITE, light_accent(accent_pair(comparison_shown ? Tool::Tools : tool)), 0.45f);
}

bool ribbon_button(AccentPair accents, std::uint8_t icon, std::string_view label, std::string_view tip) {
    return tool_button_with_tooltip(icon, label, false, accents, tip);
}

bool enabled_ribbon_button(bool enabled, AccentPair accents, std::uint8_t icon, std::string_view label,
                           std::string_view tip) {
    // The begin and end calls must stay paired around the button, even when nothing is disabled,
    // because ImGui keeps them on a stack.
    ImGui::BeginDisabled(!enabled);
    bool clicked = ribbon_button(accents, icon, label, tip);
    ImGui::EndDisabled();
    return clicked;
}

// A button that switches the tool to a mode and variant. Several buttons may share one mode, as
// the four Markup buttons of the Comment row do, and the variant then tells which of them is lit.
void mode_button(ToolState& tools, AccentPair accents, ToolMode mode, std::uint8_t variant, std::uint8_t icon,
                 std::string_view label, std::string_view tip) {
    // For a mode without variants the stored variant is ignored, so a number left from another
    // mode cannot keep the button from looking selected.
    bool selected = tools.tool_mode == mode && (!mode_has_variant(mode) || tools.tool_variant == variant);
    if (tool_button_with_tooltip(icon, label, selected, accents, tip)) {
        tools.tool_mode = mode;
        tools.tool_variant = variant;
        // Runs after mode and variant are set, so it sees the new choice. Clicking the button that
        // is already selected resets the tool too.
        reset_tool(tools);
    }
}

// Like mode_button, but it looks at the mode alone and leaves tool_variant as it was, for callers
// that manage the variant themselves.
void tool_kind_button(AccentPair accents, ToolState& tools, ToolMode mode, std::uint8_t icon, std::string_view label,
                      std::string_view tip) {
    if (tool_button_with_tooltip(icon, label, tools.tool_mode == mode, accents, tip)) {
        tools.tool_mode = mode;
        reset_tool(tools);
    }
}

void ribbon_label(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::ICON_TEXT);
    // Passing the end pointer avoids relying on a closing zero, and the text is shown as it is,
    // with no format characters interpreted.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// Fit, zoom, thumbnails and the search focus are written straight to the state; copying and the
// properties dialog are returned as requests.
RibbonRequests view_row(RibbonState& s, AccentPair accents) {
    RibbonRequests requests;
    auto next = [] { ImGui::SameLine(); };
    mode_button(s.tools, accents, ToolMode::Select, 0, 12, "Select",
                "Drag across text to select it; click links and form fields");
    next();
    bool text_selected = std::holds_alternative<TextSelection>(s.tools.selection);
    if (enabled_ribbon_button(text_selected, accents, 10, "Copy", "Copy the selected text (Ctrl+C)") && text_selected)
        requests.copy = true;
    next();
    ribbon_separator();
    next();
    // The two fit buttons act as a pair of choices, not as switches: clicking the selected one
    // leaves it on.
    if (tool_button_with_tooltip(25, "Fit width", s.fit_mode == FitMode::Width, accents,
                                 "Make the page as wide as the window (Ctrl+0)"))
        s.fit_mode = FitMode::Width;
    next();
    if (tool_button_with_tooltip(26, "Fit page", s.fit_mode == FitMode::Page, accents, "Show the whole page"))
        s.fit_mode = FitMode::Page;
    next();
    if (ribbon_button(accents, 89, "100%", "Show the page at its real size")) {
        // The fit mode is cleared along with setting the zoom, so neither fit button stays lit
        // beside a fixed 100%.
        s.zoom = 1.0f;
        s.fit_mode = FitMode::None;
    }
    next();
    ribbon_separator();
    next();
    if (tool_button_with_tooltip(71, "Thumbnails", s.show_thumbnails, accents,
                                 "Show or hide the small page pictures on the left"))
        s.show_thumbnails = !s.show_thumbnails;
    next();
    if (ribbon_button(accents, 66, "Find", "Search the document (Ctrl+F)")) s.focus_find = true;
    next();
    if (ribbon_button(accents, 36, "Properties", "Title, author and other document details")) requests.properties = true;
    return requests;
}

// Most buttons here choose a mode and act on a later gesture; the others only fill in requests.
// The picture group at the end is there only while a picture is selected.
RibbonRequests edit_row(RibbonState& s, AccentPair accents) {
    RibbonRequests requests;
    ToolState& t = s.tools;
    mode_button(t, accents, ToolMode::SelectPicture, 0, 12, "Select picture",
                "Click a picture to move, resize, rotate, flip, crop, replace or delete it");
    ImGui::SameLine();
    mode_button(t, accents, ToolMode::EditText, 0, 17, "Edit text", "Click a paragraph to rewrite it in place");
    ImGui::SameLine();
    mode_button(t, accents, ToolMode::AddText, 0, 78, "Add text", "Click where the new text should start");
    ImGui::SameLine();
    // Selected while a chosen picture waits for its place; choosing one is the frame's work.
    if (tool_button_with_tooltip(35, "Add picture", t.tool_mode == ToolMode::PlacePicture, accents,
                                 "Choose a picture, then drag where it should go"))
        requests.add_picture = true;
    ImGui::SameLine();
    mode_button(t, accents, ToolMode::AddLink, 0, 42, "Add link", "Drag over the area that should become clickable");
    ImGui::SameLine();
    ribbon_separator();
    ImGui::SameLine();
    // mark_dialog carries a number for the dialog to open: 1 watermark, 2 header and footer, 3
    // page numbers, 4 Bates numbers. The last two stand in the opposite order in the row.
    if (ribbon_button(accents, 15, "Watermark", "Put text or a picture behind or over every page"))
        requests.mark_dialog = 1;
    ImGui::SameLine();
    if (ribbon_button(accents, 32, "Header & footer", "Repeat text at the top or bottom of the pages"))
        requests.mark_dialog = 2;
    ImGui::SameLine();
    if (ribbon_button(accents, 3, "Bates numbers",
                      "Number the pages of a set of legal documents with a prefix and a running number"))
        requests.mark_dialog = 4;
    ImGui::SameLine();
    if (ribbon_button(accents, 31, "Page numbers", "Number the pages")) requests.mark_dialog = 3;
    if (std::holds_alternative<PictureSelection>(t.selection)) {
        ImGui::SameLine();
        ribbon_separator();
        ImGui::SameLine();
        ribbon_label("Picture:");
        // Icon, tooltip and action of each button, in row order.
        const std::tuple<std::uint8_t, const char*, std::uint8_t> actions[] = {
            {64, "Rotate left", 1}, {63, "Rotate right", 2}, {27, "Mirror left-right", 3}, {28, "Mirror top-bottom", 4}};
        for (const auto& [icon, tip, action] : actions) {
            ImGui::SameLine();
            // The empty label leaves just the icon, so the tip is the only wording the user gets.
            // Codes 1 to 4 come from the table above; the Delete button below uses 5.
            if (ribbon_button(accents, icon, "", tip)) requests.picture_action = action;
        }
        ImGui::SameLine();
        // Cropping is a mode, since it needs a drag on the page, while its neighbours act at once
        // through a request.
        mode_button(t, accents, ToolMode::CropPicture, 0, 11, "Crop", "Drag over the part of the picture to keep");
        ImGui::SameLine();
        if (ribbon_button(accents, 61, "Replace", "Swap for another picture, keeping place and size"))
            requests.replace_picture = true;
        ImGui::SameLine();
        if (ribbon_button(accents, 81, "Delete", "Remove the picture (Del)")) requests.picture_action = 5;
    }
    return requests;
}

// Every button here only raises a flag in the requests; the ribbon's own state stays unchanged.
RibbonRequests tools_row(RibbonState& s, AccentPair accents) {
    RibbonRequests requests;
    if (ribbon_button(accents, 50, "Recognize text", "Make scanned pages searchable and selectable (OCR)"))
        requests.recognize_text = true;
    ImGui::SameLine();
    if (ribbon_button(accents, 9, "Compare", "Show what changed between this document and another one"))
        requests.compare = true;
    ImGui::SameLine();
    if (ribbon_button(accents, 46, "Merge files", "Append other PDF files to this document")) requests.merge_files = true;
    ImGui::SameLine();
    if (ribbon_button(accents, 73, "Split", "Save this document as several files")) requests.split = true;
    ImGui::SameLine();
    if (ribbon_button(accents, 14, "Reduce size", "Make the file smaller for e-mail or upload")) requests.reduce_size = true;
    ImGui::SameLine();
    if (ribbon_button(accents, 20, "Export", "Write this document as a Word document, an Excel workbook or plain text"))
        requests.export_copy = true;
    ImGui::SameLine();
    ribbon_separator();
    ImGui::SameLine();
    if (ribbon_button(accents, 56, "Print", "Print the document (Ctrl+P)")) requests.print = true;
    ImGui::SameLine();
    if (ribbon_button(accents, 36, "Properties", "Title, author and other document details")) requests.properties = true;
    ImGui::SameLine();
    ribbon_separator();
    ImGui::SameLine();
    if (ribbon_button(accents, 24, "New blank", "Start an empty document")) requests.new_blank = true;
    ImGui::SameLine();
    if (ribbon_button(accents, 88, "Close", "Close this document")) requests.close_document = true;
    return requests;
}

// Picks the row for the active tool. A tool_row callback takes precedence over the built-in rows
// and returns no requests this way, so it has to act by itself. A tool with no row here draws
// nothing and gives empty requests.
RibbonRequests tool_ribbon(RibbonState& s) {
    AccentPair accents = accent_pair(s.tools.tool);
    if (s.tool_row) {
        s.tool_row();
        return {};
    }
    if (s.tools.tool == Tool::View) return view_row(s, accents);
    if (s.tools.tool == Tool::Comment) return comment_row(s, accents);
    if (s.tools.tool == Tool::Edit) return edit_row(s, accents);
    if (s.tools.tool == Tool::Tools) return tools_row(s, accents);
    return {};
}

// Draws the scrollable frame around the row. Whether arrows are needed is decided from the width
// measured in the last frame, because the row is laid out only after them. A click on an arrow is
// likewise stored and takes effect in the next frame.
RibbonRequests ribbon_panel(RibbonState& s, const std::function<void()>& comparison_bar) {
    RibbonRequests requests;
    // The arrow areas' scroll request lives one frame in the panel's storage, beside the
    // row's own width as the last frame laid it out.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Both ids are made before the child window begins, so they belong to the panel, as does the
    // storage.
    const ImGuiID request_key = ImGui::GetID("ribbon scroll request");
    const ImGuiID width_key = ImGui::GetID("ribbon row width");
    std::optional<float> scroll_to;
    // NaN stands for no request, since 0 is a real target: the start of the row.
    if (const float request = storage->GetFloat(request_key, NAN); !std::isnan(request)) scroll_to = request;
    // Cleared as soon as it is read; otherwise the row would be forced to the same place each
    // frame and could not be scrolled by other means.
    storage->SetFloat(request_key, NAN);
    // In the first frame no width is stored, so 0 is used and no arrows appear; the measurement at
    // the end then reports a changed layout.
    const float row_width = storage->GetFloat(width_key, 0);

    // Applies to the next window begun, so it must come directly before BeginChild.
    if (scroll_to) ImGui::SetNextWindowScroll({*scroll_to, 0});
    // The two scrollbar flags work together: one allows sideways scrolling, the other hides the
    // bar.
    ImGui::BeginChild("ribbon", {0, 0}, false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    ImVec2 visible_min = ImGui::GetWindowPos(), visible_size = ImGui::GetWindowSize();
    // A row wider than the panel keeps an arrow at each end, outside the buttons: the row
    // starts after the left one and ends before the right one, and the arrows never move.
    const bool overflows = row_width > visible_size.x + 0.5f;
    float overflow = ImGui::GetScrollMaxX();  // last frame's content against the visible width
    float offset = std::max(0.0f, ImGui::GetScrollX());
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // Two channels separate the order of submission from the order of painting: the arrows come
    // first for the pointer, yet end up on top when the channels are merged.
    painter.ChannelsSplit(2);
    std::optional<float> new_request;
    if (overflows) {
        // Drawn first so they take the pointer before the row's buttons under them, and
        // painted on the upper channel.
        painter.ChannelsSetCurrent(1);
        ImU32 fill = s.tools.comparison_shown ? widgets::WHITE : ribbon_fill(s.tools.tool, false);
        float top = visible_min.y, bottom = visible_min.y + visible_size.y;
        // One click moves the row by what lies between the arrows, less a little to keep a
        // button of the last view in sight.
        const float page = std::max(ARROW_WIDTH, visible_size.x - 2 * ARROW_WIDTH - 40);
        // In a panel 800 wide a page is 800 - 68 - 40 = 692, so going back from offset 500 gives
        // -192, which is clamped to 0. The half unit of tolerance greys the arrow when only a
        // rounding remainder is left.
        if (arrow_area({visible_min.x, top}, {visible_min.x + ARROW_WIDTH, bottom}, true, offset > 0.5f, fill))
            new_request = std::clamp(offset - page, 0.0f, overflow);
        float right = visible_min.x + visible_size.x;
        // With the same page of 692 and an overflow of 900, going on from 500 gives 1192, clamped
        // to 900, the far end.
        if (arrow_area({right - ARROW_WIDTH, top}, {right, bottom}, false, offset < overflow - 0.5f, fill))
            new_request = std::clamp(offset + page, 0.0f, overflow);
        // Nothing of the row under the arrows takes the pointer.
        ImGui::PushClipRect({visible_min.x + ARROW_WIDTH, top}, {right - ARROW_WIDTH, bottom}, true);
    }
    // Needed with or without arrows: the row always goes on the lower channel.
    painter.ChannelsSetCurrent(0);
    // The row: items centred on the ribbon's height, 3 apart.
    ImGui::SetCursorPosY(std::max(0.0f, (visible_size.y - 32) / 2));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {3, ImGui::GetStyle().ItemSpacing.y});
    if (overflows) {
        // SameLine adds the spacing of 3 after this filler, so 31 + 3 puts the first button
        // exactly 34 in, where the left arrow ends.
        ImGui::Dummy({ARROW_WIDTH - ImGui::GetStyle().ItemSpacing.x, 0});
        ImGui::SameLine();
    }
    // Taken after the filler so that the measured width leaves out the arrows' room. If it were
    // counted, a row of 790 in a panel of 800 would measure 858 once arrows were shown, and they
    // would never go away.
    const float row_start = ImGui::GetCursorPosX();
    // The comparison bar replaces the tool's row, and the requests then stay empty. If no bar was
    // supplied, the tool's row is drawn even while a comparison is shown.
    if (s.tools.comparison_shown && comparison_bar) comparison_bar();
    else requests = tool_ribbon(s);
    ImGui::SameLine();
    const float row_end = ImGui::GetCursorPosX();
    // The filler widens the scrollable content, so at the far end the last button can be brought
    // clear of the right arrow.
    ImGui::Dummy({6 + (overflows ? ARROW_WIDTH : 0), 0});
    ImGui::PopStyleVar();
    // Matches the PushClipRect above, which runs under the same condition; the two must change
    // together.
    if (overflows) ImGui::PopClipRect();
    painter.ChannelsMerge();
    ImGui::EndChild();
    // For a row from 34 to 537 this gives 537 - 34 + 6 = 509, the 6 being the margin of the filler
    // above.
    const float measured = row_end - row_start + 6;
    // The arrows of this frame were based on the old width, so the caller is told when it no
    // longer holds. Differences up to half a unit are ignored, so that rounding does not keep
    // reporting a change.
    if (std::abs(measured - row_width) > 0.5f) requests.layout_changed = true;
    storage->SetFloat(width_key, measured);
    // Kept for the next frame, because the child window of this one has already been laid out at
    // its old scroll position.
    if (new_request) storage->SetFloat(request_key, *new_request);
    return requests;
}

}  // namespace ui::toolbar
