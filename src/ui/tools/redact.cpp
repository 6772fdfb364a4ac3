#include "ui/tools/redact.hpp"

#include "ui/app.hpp"
#include "ui/jobs/search.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

namespace ui::tools {

void redact_row(App& app) {
    const AccentPair accents = accent_pair(Tool::Redact);
    const float row_top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(row_top + (32 - ImGui::GetFrameHeight()) / 2);
    ImGui::SetNextItemWidth(130);
    ImGui::InputTextWithHint("##redaction phrase", "Word or phrase", &app.redaction_phrase);
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top);
    const bool phrase = app.redaction_phrase.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
    if (toolbar::enabled_ribbon_button(phrase, accents, 66, "Mark all", "Mark every occurrence in the whole document"))
        jobs::start_redaction_search(app, app.redaction_phrase);
    ImGui::SameLine();
    toolbar::ribbon_separator();
    ImGui::SameLine();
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
}

}  // namespace ui::tools
