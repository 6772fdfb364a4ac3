// The bars of the window's edges: the hint line at the bottom and the page bar with its zoom
// menu in the top bar.
#include "ui/toolbar/toolbar.hpp"

#include "ui/icons/icons.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>


namespace ui::toolbar {
namespace {

constexpr ImU32 CAPTION = widgets::CAPTION_TEXT;

// Lays out and draws one piece of text. The dummy item reserves the space so that `SameLine` works
// after it, and the draw list paints the text there. Both ends of the text are passed because a
// `string_view` need not end in a null character.
void label(std::string_view text, ImFont* font, float size, ImU32 colour) {
    ImVec2 extent = widgets::text_size(font, size, text);
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(extent);
    ImGui::GetWindowDrawList()->AddText(font, size, at, colour, text.data(), text.data() + text.size());
}

// Puts the next item's top so that an item `height` high is centred on a row of `row_height`.
void centre_next(float row_top, float row_height, float height) {
    // Only the height changes; x stays where the layout put it. On a row 32 high, an item 22 high
    // starts 5 below `row_top`.
    ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, row_top + (row_height - height) / 2});
}

}  // namespace

// Takes up 9 by 22 points and draws its line through the middle, at 4.5. It starts at the cursor,
// so callers centre it for a height of 22 first.
void ribbon_separator() {
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({9, 22});
    ImGui::GetWindowDrawList()->AddLine({at.x + 4.5f, at.y}, {at.x + 4.5f, at.y + 22}, widgets::LIGHT_BORDER, 1);
}

// The checks run from general to specific: no document, then the tools whose hint ignores the
// mode, then the mode. The returned views refer to string literals, so they stay valid after the
// call.
std::string_view hint_text(const HintState& s) {
    if (!s.document_open) return "Open a file to get started, or drop one onto this window.";
    if (s.tool == Tool::Home) return "Pick a recent file or a task.";
    if (s.tool == Tool::Pages) return "Click to select pages (Ctrl or Shift for several). Drag a page to move it.";
    constexpr std::string_view arrange = "Click a field to select it. Drag it to move, drag a corner to resize, Del removes it.";
    switch (s.mode) {
        // Select is the default mode of several tools, so here the tool decides, and in Forms and
        // Sign also whether fields are being laid out or used.
        case ToolMode::Select:
            if (s.tool == Tool::Forms) return s.form_design ? arrange : "Click a field to fill it in.";
            if (s.tool == Tool::Sign) return s.arranging_request ? arrange : "Click a signature field to sign it.";
            return "Drag across text to select. Click a comment to select it.";
        case ToolMode::Markup: return "Drag across the text to mark.";
        case ToolMode::Note: return "Click where the note should go.";
        case ToolMode::TextBox: return "Drag a box, then type the comment.";
        case ToolMode::Shape: return "Drag to draw.";
        case ToolMode::Pen: return "Hold the mouse button and draw.";
        case ToolMode::SelectPicture: return "Click a picture. Drag it to move, drag a corner to resize.";
        case ToolMode::EditText:
            return "Click a paragraph and type. Click elsewhere to finish, Esc to leave it as it was. Alt+click "
                   "changes one line with font and size.";
        case ToolMode::AddText: return "Click where the text should start.";
        case ToolMode::PlacePicture: return "Drag a box for the picture, or just click.";
        case ToolMode::CropPicture: return "Drag over the part of the picture to keep.";
        case ToolMode::AddLink: return "Drag over the area that should become a link.";
        case ToolMode::CropPages: return "Drag over the part of the page to keep.";
        case ToolMode::PlaceField: return "Click where the field should go, or drag to give it a size.";
        case ToolMode::PlaceRequestField: return "Click where this signer's field should go, or drag to give it a size.";
        case ToolMode::PlaceSignature: return "Drag a box for your signature, or just click.";
        case ToolMode::PlaceDigitalSignature: return "Drag a box where the digital signature should appear.";
        case ToolMode::MarkArea: return "Drag over what must be removed, then press Apply redactions.";
        case ToolMode::MarkText: return "Drag across the text that must be removed, then press Apply redactions.";
    }
    return {};
}

// Draws either the status message or the hint, and returns true only for the message. While a
// message shows, `document_status` is not called, so nothing it does may be relied on to happen in
// every frame.
bool hint_line(const HintState& s, const std::function<void()>& document_status) {
    float row_top = ImGui::GetCursorScreenPos().y;
    // At least one frame height, so the centring still has a usable row when little space is left.
    float row_height = std::max(ImGui::GetContentRegionAvail().y, ImGui::GetFrameHeight());
    ImGui::Dummy({6, 0});
    ImGui::SameLine(0, 0);
    // The comparison is strict: a message whose expiry equals the clock is already gone.
    if (s.status && s.status->expiry > s.clock) {
        ImU32 colour = s.status->error ? widgets::ERROR_RED : widgets::SUCCESS_GREEN;
        centre_next(row_top, row_height, 15);
        ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy({15, 15});
        icons::paint_icon(*ImGui::GetWindowDrawList(), at, {at.x + 15, at.y + 15}, s.status->error ? 0 : 5, colour);
        ImGui::SameLine();
        ImVec2 extent = widgets::text_size(widgets::semibold_font(), 13, s.status->text);
        centre_next(row_top, row_height, extent.y);
        label(s.status->text, widgets::semibold_font(), 13, colour);
        return true;
    }
    std::string_view hint = hint_text(s);
    ImVec2 extent = widgets::text_size(widgets::regular_font(), 12.5f, hint);
    centre_next(row_top, row_height, extent.y);
    label(hint, widgets::regular_font(), 12.5f, CAPTION);
    if (s.document_open && document_status) {
        ImGui::SameLine();
        // The hint was centred, which moved the cursor down; the child has to start at the top of
        // the row again to use its full height.
        ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, row_top});
        // A width of 0 takes the rest of the row, and the child clips whatever the callback draws
        // beyond it.
        ImGui::BeginChild("document status", {0, row_height}, false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        document_status();
        ImGui::EndChild();
    }
    return false;
}

bool hint_row(const HintState& state, const std::function<void()>& document_status) {
    return hint_line(state, document_status);
}

// Takes a zero-based page and limits it to the last one: asking for 99 in a document of 10 pages
// goes to 9. The empty case must return first, since `page_count - 1` would wrap around at 0. The
// current page is set along with the scroll request, so the bar shows the new number without
// waiting for the scroll.
void jump_to_page(PageBarState& s, std::uint64_t page) {
    if (!s.document_open || s.page_count == 0) return;
    std::uint64_t last = s.page_count - 1;
    // The limit is applied in 64 bits before narrowing, so a huge typed number cannot be cut down
    // to some other page.
    auto target = static_cast<std::size_t>(std::min(page, last));
    s.scroll_request = ScrollRequest{target, 0};
    s.current_page = target;
}

// Draws the page controls, and the zoom group only if `free_width` reaches `full_width`. Used both
// in the top bar and inside the "More" menu, so it places everything relative to the cursor it is
// given.
void page_bar(PageBarState& s, float free_width, float full_width) {
    ImGui::PushID("page bar");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2, ImGui::GetStyle().ItemSpacing.y});
    float row_top = ImGui::GetCursorScreenPos().y;
    const float row_height = 32;

    // A document without pages reads "0 of 0" and nothing in the bar moves.
    const bool has_pages = s.document_open && s.page_count > 0;
    if (widgets::small_icon_button(has_pages && s.current_page != 0, 40, "Previous page (Page Up)").clicked)
        jump_to_page(s, s.current_page == 0 ? 0 : s.current_page - 1);
    ImGui::SameLine();

    // The box's identity is fixed, so its focus can be followed from frame to frame.
    ImGuiID box = ImGui::GetID("page number");
    if (ImGui::GetActiveID() != box || !has_pages) s.page_number_text = has_pages ? std::to_string(s.current_page + 1) : "0";
    centre_next(row_top, row_height, ImGui::GetFrameHeight());
    ImGui::SetNextItemWidth(34);
    ImGui::BeginDisabled(!has_pages);
    bool entered = ImGui::InputText("##page number", &s.page_number_text, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::EndDisabled();
    if (has_pages && ImGui::IsItemHovered()) ImGui::SetTooltip("Type a page number and press Enter");
    if (entered) {
        // People count pages from 1 and the state from 0: a typed 7 becomes 6, and 0 goes to the
        // first page instead of wrapping around. Text that does not parse leaves the page
        // unchanged.
        if (auto number = parse_page_number(s.page_number_text)) jump_to_page(s, *number == 0 ? 0 : *number - 1);
    }
    ImGui::SameLine(0, 2 + 4);
    std::string of = "of " + std::to_string(s.page_count);
    centre_next(row_top, row_height, ImGui::GetFontSize());
    label(of, widgets::regular_font(), ImGui::GetFontSize(), CAPTION);
    ImGui::SameLine(0, 2 + 2);
    ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, row_top});
    // Adding 1 on the left avoids `page_count - 1`, which would wrap around for an empty document
    // and enable the button.
    if (widgets::small_icon_button(s.current_page + 1 < s.page_count, 62, "Next page (Page Down)").clicked)
        jump_to_page(s, s.current_page + 1);

    if (free_width >= full_width) {
        ImGui::SameLine();
        centre_next(row_top, row_height, 22);
        ribbon_separator();
        ImGui::SameLine();
        ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, row_top});
        zoom_group(s, row_top);
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

// Changes the zoom by a factor or through the menu. A step also sets the fit mode to None, because
// it chooses a zoom of its own. Spacing between the items comes from the caller's style.
void zoom_group(PageBarState& s, float row_top) {
    const float row_height = 32;
    if (widgets::icon_button(90, "Zoom out (Ctrl+\xe2\x88\x92)").clicked) {
        s.zoom = clamp_zoom(s.zoom / ZOOM_STEP);
        s.fit_mode = FitMode::None;
    }
    ImGui::SameLine();
    // ImGui takes the identity from "###zoom" on, so the button stays the same item while the text
    // before it changes with the zoom.
    std::string text = zoom_text(s.zoom, s.fit_mode) + "###zoom";
    centre_next(row_top, row_height, 28);
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::ICON_TEXT);
    ImGui::PushStyleColor(ImGuiCol_Button, widgets::WHITE);
    ImGui::PushStyleColor(ImGuiCol_Border, widgets::BORDER);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    // The `true` leaves the hidden "###zoom" out of the measurement. Text 40 wide gives the
    // minimum of 72, and text 70 wide gives 86.
    float width = std::max(72.0f, ImGui::CalcTextSize(text.c_str(), nullptr, true).x + 16);
    bool toggle = ImGui::Button(text.c_str(), {width, 28});
    // The button's style is popped before the tooltip and the menu are drawn, so neither takes on
    // its border and colours.
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Zoom: %ld%%. Click to choose.", zoom_percent(s.zoom));
    if (toggle) ImGui::OpenPopup("zoom menu");
    // Read while the button is still the last item, which puts the menu's top left corner at the
    // button's bottom left.
    ImGui::SetNextWindowPos({ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y});
    if (ImGui::BeginPopup("zoom menu")) {
        zoom_menu(s);
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, row_top});
    if (widgets::icon_button(89, "Zoom in (Ctrl++)").clicked) {
        s.zoom = clamp_zoom(s.zoom * ZOOM_STEP);
        s.fit_mode = FitMode::None;
    }
}

// Centres the bar in the window rather than in the gap, then pushes it into the gap if needed.
// With x0 = 0, x1 = 1000, edges at 500 and 1000 and a width of 200, the centred 400 becomes 508.
// The 16 is a margin of 8 on each side. Because the chosen width never exceeds `free_width`, the
// lower bound of the clamp cannot pass the upper one.
std::optional<PageBarPlace> place_page_bar(float x0, float x1, float left_edge, float right_edge) {
    float free_width = right_edge - left_edge - 16;
    if (free_width < PAGE_BAR_NARROW_WIDTH) return std::nullopt;
    float width = free_width >= PAGE_BAR_FULL_WIDTH ? PAGE_BAR_FULL_WIDTH : PAGE_BAR_NARROW_WIDTH;
    float x = std::clamp((x0 + x1) / 2 - width / 2, left_edge + 8, right_edge - width - 8);
    return PageBarPlace{x, width, free_width};
}

// Draws the left part of the top bar and reports the clicks without acting on them. It also writes
// `left_edge`, the point where the buttons end, and `more_at`, where the menu should open.
// `right_edge` is handed on to `find_bar`, which may change it.
TopBarRequests main_toolbar(const TopBarState& s, float& left_edge, float& right_edge, ImVec2& more_at,
                            const std::function<void(float& right_edge)>& find_bar) {
    TopBarRequests requests;
    float row_top = ImGui::GetCursorScreenPos().y;
    float row_height = std::max(ImGui::GetContentRegionAvail().y, 32.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2, ImGui::GetStyle().ItemSpacing.y});
    auto next = [&](float height) {
        ImGui::SameLine();
        centre_next(row_top, row_height, height);
    };
    centre_next(row_top, row_height, kLogoPoints);
    ImGui::Dummy({4, kLogoPoints});
    next(kLogoPoints);
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({kLogoPoints, kLogoPoints});
    if (s.logo) ImGui::GetWindowDrawList()->AddImage(s.logo, at, {at.x + kLogoPoints, at.y + kLogoPoints});
    ImGui::SameLine(0, 2 + 8);
    ImFont* title_font = widgets::semibold_font();
    centre_next(row_top, row_height, widgets::text_size(title_font, 15, "Pelagrin PDF").y);
    label("Pelagrin PDF", title_font, 15, widgets::STRONG_TEXT);
    ImGui::SameLine(0, 2 + 10);
    centre_next(row_top, row_height, 22);
    ribbon_separator();
    next(32);
    requests.open = widgets::icon_button(29, "Open a PDF (Ctrl+O)").clicked;
    next(32);
    // The whole response is kept, not just the click, because its rectangle places the dot that
    // marks unsaved changes in the button's upper right corner.
    widgets::Response save =
        widgets::small_icon_button(s.document_open, 65, s.modified ? "Save changes (Ctrl+S)" : "Save (Ctrl+S)");
    requests.save = save.clicked;
    if (s.document_open && s.modified)
        ImGui::GetWindowDrawList()->AddCircleFilled({save.max.x - 7, save.min.y + 7}, 3.5f, widgets::rgb(224, 138, 30));
    next(32);
    requests.print = widgets::small_icon_button(s.document_open, 56, "Print (Ctrl+P)").clicked;
    next(32);
    requests.share = widgets::small_icon_button(s.document_open, 69, "Share this document").clicked;
    next(22);
    ribbon_separator();
    next(32);
    requests.undo = widgets::small_icon_button(s.document_open && s.undo_count > 0, 83, "Undo (Ctrl+Z)").clicked;
    next(32);
    requests.redo = widgets::small_icon_button(s.document_open && s.redo_count > 0, 60, "Redo (Ctrl+Y)").clicked;
    next(32);
    // Only marks the popup as open; `more_menu_popup` draws it. Both must run in the same window
    // and ID scope with the same name, or the menu would not appear.
    if (widgets::icon_button(13, "More").clicked) ImGui::OpenPopup("more menu");
    // Both reads refer to the "More" button as the last item, so no other item may be added before
    // them.
    more_at = {ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y};
    left_edge = ImGui::GetItemRectMax().x + 2;
    // Popped before the find box, which is therefore drawn with the usual spacing.
    ImGui::PopStyleVar();
    if (find_bar) {
        ImGui::SameLine();
        ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, row_top});
        ImGui::BeginChild("find box", {0, row_height}, false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        find_bar(right_edge);
        ImGui::EndChild();
    }
    return requests;
}

// The order matters: `main_toolbar` settles both edges, the page bar is then placed between them,
// and the menu comes last because it offers what did not fit. The returned requests are for the
// caller to carry out, while page and zoom changes go straight into `page_bar_state`.
TopBarRequests top_bar(const TopBarState& s, PageBarState& page_bar_state, const std::function<void()>& more_menu,
                       const std::function<void(float& right_edge)>& find_bar) {
    ImVec2 min = ImGui::GetCursorScreenPos();
    ImVec2 available = ImGui::GetContentRegionAvail();
    float x0 = min.x, x1 = min.x + available.x;
    float left_edge = x0, right_edge = x1;
    ImVec2 more_at;
    TopBarRequests requests = main_toolbar(s, left_edge, right_edge, more_at, find_bar);
    const bool wanted = s.document_open && s.tool != Tool::Home;
    auto place = wanted ? place_page_bar(x0, x1, left_edge, right_edge) : std::nullopt;
    if (place) {
        // Set in screen coordinates, since the bar's place does not follow from where the toolbar
        // left the cursor.
        ImGui::SetCursorScreenPos({place->x, min.y});
        ImGui::BeginChild("page bar area", {place->width, available.y}, false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        // Centres the bar's 32 points inside the child: a height of 44 gives 6. A lower bar starts
        // at 0 instead of above the child.
        ImGui::SetCursorPosY(std::max(0.0f, (available.y - 32) / 2));
        page_bar(page_bar_state, place->free_width);
        ImGui::EndChild();
    }
    // Called in every frame, open or not; it returns at once while the menu is closed.
    more_menu_popup(more_at, page_bar_state, place, wanted, more_menu);
    return requests;
}

void more_menu_popup(ImVec2 at, PageBarState& s, const std::optional<PageBarPlace>& shown, bool page_bar_wanted,
                     const std::function<void()>& more_menu) {
    ImGui::SetNextWindowPos(at);
    // `EndPopup` may only follow a `BeginPopup` that returned true, hence the plain return.
    if (!ImGui::BeginPopup("more menu")) return;
    // An invisible item that keeps the menu at least 210 wide inside its padding.
    ImGui::Dummy({210, 0});
    // What a narrow window left out of the bar is offered here, so the page box is always
    // within reach.
    const bool pages_left_out = page_bar_wanted && !shown;
    // Without a place, both groups are missing from the bar; with a place narrower than the full
    // width, only the zoom is. On the Home tool or without a document, neither is offered.
    const bool zoom_left_out = page_bar_wanted && (!shown || shown->free_width < PAGE_BAR_FULL_WIDTH);
    if (pages_left_out || zoom_left_out) {
        ImGui::PushID("overflow");
        // A copy from before the controls run, so that a jump made in this menu can be told from a
        // request that was already waiting. A request for the same page as the waiting one leaves
        // the menu open.
        const auto jump = s.scroll_request;
        if (pages_left_out) {
            widgets::caption("Page");
            ImGui::BeginGroup();
            // A free width of 0 leaves the zoom group out of the bar, as the section below draws
            // it under its own caption.
            page_bar(s, 0);
            ImGui::EndGroup();
        }
        if (zoom_left_out) {
            widgets::caption("Zoom");
            ImGui::BeginGroup();
            // `page_bar` normally pushes this tight spacing around the zoom group; called on its
            // own, the group needs it pushed here.
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2, ImGui::GetStyle().ItemSpacing.y});
            zoom_group(s, ImGui::GetCursorScreenPos().y);
            ImGui::PopStyleVar();
            ImGui::EndGroup();
        }
        ImGui::PopID();
        ImGui::Separator();
        // A page chosen here is shown at once: the menu gives way to it.
        if (s.scroll_request && (!jump || jump->page != s.scroll_request->page)) ImGui::CloseCurrentPopup();
    }
    if (more_menu) more_menu();
    ImGui::EndPopup();
}

// The two fit entries change only the mode and leave `zoom` as it is, whereas a preset sets the
// zoom and ends any fitting.
void zoom_menu(PageBarState& s) {
    ImGui::Dummy({130, 0});
    if (ImGui::MenuItem("Fit width")) s.fit_mode = FitMode::Width;
    if (ImGui::MenuItem("Fit page")) s.fit_mode = FitMode::Page;
    ImGui::Separator();
    for (int preset : ZOOM_PRESETS) {
        std::string name = std::to_string(preset) + "%";
        if (ImGui::MenuItem(name.c_str())) {
            // Divided as a float: 150 becomes 1.5, where whole-number division would give 1.
            s.zoom = clamp_zoom(preset / 100.0f);
            s.fit_mode = FitMode::None;
        }
    }
}

}  // namespace ui::toolbar
