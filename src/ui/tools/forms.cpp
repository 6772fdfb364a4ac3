/*
 * Draws the Forms row in one of three shapes, chosen afresh each frame from the App's flags: the
 * preview banner while form_test is set, the filling-in row, or the design row. The first two
 * return early, so the design buttons are reached only when neither applies. Clicks either change
 * the tool state here, through choose_field_kind and set_form_design, or go to the editing
 * functions that work on the form itself.
 */
#include "ui/tools/forms.hpp"

#include "ui/app.hpp"
#include "ui/editing/form_commands.hpp"
#include "ui/icons/icons.hpp"
#include "ui/toolbar/toolbar.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>

#include <string>

namespace ui::tools {
namespace {

// Labels and small slots sit on the middle of the row's 32-unit height.
void centre_on_row(float middle, float height) { ImGui::SetCursorPosY(middle - height / 2); }

// "Back to design" and the banner saying that nothing typed is kept.
void test_row(App& app, AccentPair accents) {
    const ImU32 strong = dark_accent(accents);
    // Taken before anything is drawn, because each widget moves the cursor; centre_on_row places
    // the later items around this line.
    const float middle = ImGui::GetCursorPosY() + 16;
    widgets::Response back = widgets::primary_button(40, "Back to design", strong);
    if (back.hovered) ImGui::SetTooltip("Leave the preview and go on arranging the fields");
    if (back.clicked) {
        editing::leave_form_test(app, true);
        // Leaving the test changes the state this row is drawn from, so the rest of the banner is
        // skipped for this frame.
        return;
    }
    ImGui::SameLine(0, 6);
    centre_on_row(middle, 17);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The painter doesn't advance the layout. The position is read first, then Dummy reserves the
    // space so that the next SameLine continues after the icon.
    ImGui::Dummy({17, 17});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    icons::paint_icon(painter, at, {at.x + 17, at.y + 17}, 21, strong);
    ImGui::SameLine();
    const ImVec2 size = widgets::text_size(widgets::semibold_font(), 13, "Preview");
    centre_on_row(middle, size.y);
    const ImVec2 label_at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    widgets::draw_text(painter, widgets::semibold_font(), 13, label_at, strong, "Preview");
    ImGui::SameLine();
    centre_on_row(middle, 22);
    toolbar::ribbon_separator();
    ImGui::SameLine();
    centre_on_row(middle, ImGui::GetTextLineHeight());
    toolbar::ribbon_label(
        "Try the form as the person filling it in gets it. Entries made here are only a test and are not kept.");
}

}  // namespace

// The radio group is cleared on each pick, even when Radio is picked again, so the buttons placed
// next don't join the earlier group.
void choose_field_kind(App& app, std::uint8_t kind) {
    app.tool_mode = ToolMode::PlaceField;
    app.tool_variant = kind;
    app.radio_group.reset();
    reset_tool(app);
}

// Both directions return to Select with variant 0, so a field kind picked for placing doesn't stay
// active after switching to filling in. The side list is overwritten as well, whatever the user
// had set it to.
void set_form_design(App& app, bool design) {
    app.form_design = design;
    app.tool_mode = ToolMode::Select;
    app.tool_variant = 0;
    reset_tool(app);
    app.show_side_list = design;
}

void forms_row(App& app) {
    const AccentPair accents = accent_pair(Tool::Forms);
    if (app.form_test) {
        test_row(app, accents);
        return;
    }
    // Tests for an active document first, since form_fields needs one; without a document the row
    // behaves as for a form with no fields.
    const bool has_fields = app.active && !view::form_fields(*app.active)->empty();
    const float middle = ImGui::GetCursorPosY() + 16;
    // The switch works on this local index, and only set_form_design writes the choice back. The
    // test of form_design further down reads the new value, so the row changes shape in the same
    // frame.
    std::size_t segment = app.form_design ? 1 : 0;
    static constexpr std::string_view kModes[] = {"Fill in", "Design form"};
    if (widgets::segmented_choice(segment, kModes)) set_form_design(app, segment == 1);
    ImGui::SameLine(0, 4);
    toolbar::ribbon_separator();
    ImGui::SameLine();
    if (!app.form_design) {
        centre_on_row(middle, ImGui::GetTextLineHeight());
        if (!has_fields) {
            toolbar::ribbon_label("This document has no fields yet. Choose Design form to add some.");
            return;
        }
        toolbar::ribbon_label("Click a field and type. Tab moves to the next one.");
        ImGui::SameLine();
        centre_on_row(middle, 22);
        toolbar::ribbon_separator();
        ImGui::SameLine();
        // A height of 32 gives middle - 16, which is the row's top again, where the full-height
        // buttons start.
        centre_on_row(middle, 32);
        if (toolbar::ribbon_button(accents, 39, "Flatten form", "Turn all fields and what was typed into fixed page content"))
            editing::flatten_form(app);
        return;
    }
    if (toolbar::enabled_ribbon_button(has_fields, accents, 21, "Preview",
                                       "Try the form the way the person filling it in will get it. Nothing you type "
                                       "there is kept.")) {
        editing::start_form_test(app);
        return;
    }
    ImGui::SameLine();
    toolbar::ribbon_separator();
    ImGui::SameLine();
    toolbar::mode_button(app, accents, ToolMode::Select, 0, 12, "Select", "Pick a field to move, resize or change it");
    ImGui::SameLine();
    toolbar::ribbon_separator();
    // The position in FIELD_KINDS is the value stored as tool_variant, so Radio, sixth in the
    // table, is variant 5. Reordering the table changes the variant each button sets.
    for (std::size_t kind = 0; kind < FIELD_KINDS.size(); ++kind) {
        const auto& button = FIELD_KINDS[kind];
        ImGui::SameLine();
        const bool selected = app.tool_mode == ToolMode::PlaceField && app.tool_variant == kind;
        // The index keeps the ImGui IDs of the buttons made in this loop distinct.
        ImGui::PushID(static_cast<int>(kind));
        const std::string tip = std::string(button.description) + ". Click or drag on the page.";
        if (toolbar::tool_button_with_tooltip(button.icon, button.label, selected, accents, tip))
            choose_field_kind(app, static_cast<std::uint8_t>(kind));
        ImGui::PopID();
    }
    ImGui::SameLine();
    toolbar::ribbon_separator();
    ImGui::SameLine();
    if (toolbar::ribbon_button(accents, 51, "Auto order", "Set the Tab order of this page: top to bottom, left to right"))
        editing::set_page_tab_order(app, app.current_page);
    ImGui::SameLine();
    // Flips the same flag that set_form_design sets, so a list hidden here comes back the next
    // time design is switched on.
    if (toolbar::tool_button_with_tooltip(53, "Properties", app.show_side_list, accents,
                             "Show or hide the settings of the selected field"))
        app.show_side_list = !app.show_side_list;
}

}  // namespace ui::tools
