/*
 * Lays out the redaction steps from left to right: marking by hand or by phrase, the count of
 * marks, clearing them, and applying. Nothing is removed from the pages here: marks only collect
 * in the active document, and Apply opens a dialog that receives what it needs to know about them.
 * The phrase and the metadata choice live in the App's redaction state, so they outlast the frame.
 */
#include "ui/tools/redact.hpp"

#include "core/audit/audit.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/jobs/search.hpp"
#include "ui/toolbar/redaction.hpp"
#include "ui/toolbar/toolbar.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

namespace ui::tools {

void redact_row(App& app) {
    const AccentPair accents = accent_pair(Tool::Redact);
    // The text field, count and checkbox are centred by moving the cursor down from this value,
    // and it is restored before each full-height button that follows them.
    const float row_top = ImGui::GetCursorPosY();
    toolbar::mode_button(app, accents, ToolMode::MarkText, 0, 76, "Mark text", "Drag across the text to remove");
    ImGui::SameLine();
    toolbar::mode_button(app, accents, ToolMode::MarkArea, 0, 58, "Mark area",
                         "Drag a box over anything to remove (text, pictures, drawings)");
    ImGui::SameLine();
    toolbar::ribbon_separator();
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top + (32 - ImGui::GetFrameHeight()) / 2);
    ImGui::SetNextItemWidth(130);
    ImGui::InputTextWithHint("##redaction phrase", "Word or phrase", &app.redaction().redaction_phrase);
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top);
    // A phrase of nothing but white space leaves the button disabled. The search gets the text as
    // typed, so spaces around a word are passed on too.
    const bool phrase = app.redaction().redaction_phrase.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
    if (toolbar::enabled_ribbon_button(phrase, accents, 66, "Mark all", "Mark every occurrence in the whole document"))
        jobs::start_redaction_search(app, app.redaction().redaction_phrase);
    ImGui::SameLine();
    toolbar::ribbon_separator();
    ImGui::SameLine();
    // Counted once for the label and both buttons, so after a click on "Clear marks" the zero
    // appears in the next frame.
    const std::size_t marks = app.active ? app.active->redaction_marks.size() : 0;
    const std::string count = std::to_string(marks) + " marked";
    ImFont* font = widgets::semibold_font();
    const ImVec2 size = widgets::text_size(font, 13, count);
    ImGui::SetCursorPosY(row_top + (32 - size.y) / 2);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    widgets::draw_text(*ImGui::GetWindowDrawList(), font, 13, at,
                       marks > 0 ? dark_accent(accents) : widgets::CAPTION_TEXT, count);
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top);
    if (toolbar::enabled_ribbon_button(marks > 0, accents, 19, "Clear marks", "Forget all marks without removing anything") &&
        app.active)
        app.active->redaction_marks.clear();
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top + (32 - ImGui::GetFrameHeight()) / 2);
    ImGui::Checkbox("Also remove metadata", &app.redaction().remove_metadata);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Deletes title, author and other hidden document information");
    // Leaves 4 units more than the usual item spacing before the button.
    ImGui::SameLine(0, 4 + ImGui::GetStyle().ItemSpacing.x);
    ImGui::SetCursorPosY(row_top);
    ImGui::BeginDisabled(marks == 0);
    // The dialog gets the number of marks, the signed state and the whole_pictures result as they
    // are at the click.
    if (widgets::primary_button(59, "Apply redactions", IM_COL32(192, 52, 43, 255)).clicked && app.active)
        app.dialog() = dialogs::ApplyRedactionsDialog{marks, app.active->signed_file, toolbar::whole_pictures(*app.active)};
    // ImGui reports a disabled item as not hovered unless this flag is given, and the tooltip
    // should also explain the greyed button.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Permanently delete the marked content");
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top);
    // Depends on a record found in the PDF itself and not on the current marks, so the button can
    // be enabled while the count is zero.
    const bool recorded = app.active && core::audit::has_redaction_record(app.active->pdf);
    if (toolbar::enabled_ribbon_button(recorded, accents, 70, "Record",
                                       "What was redacted where and when, checked, with a report for your files"))
        toolbar::open_redaction_record(app);
}

}  // namespace ui::tools
