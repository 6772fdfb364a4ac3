/*
 * Runs the export dialog from a snapshot of the document to the request that starts the export.
 * export_choice records once how many pages have been read, and export_frame then draws the form
 * frame by frame on its own copy of that record. A kept copy goes back into the slot, so the
 * chosen target survives to the next frame. The form only reports a choice; writing the file is
 * left to whoever receives StartExport.
 */
#include "ui/dialogs/export.hpp"

#include "ui/dialogs/reduce.hpp"
#include "ui/view/view.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>

#include <algorithm>

namespace ui::dialogs {

// The 2 is the last row of kExportTargets and has to follow the table's size; export_form repeats
// it when it marks the chosen block.
const ExportTarget& export_target(std::size_t index) { return kExportTargets[std::min<std::size_t>(index, 2)]; }

std::string export_suggested_name(std::string_view name, std::size_t target) {
    // At most one ending goes: "a.pdf.pdf" with target 0 becomes "a.pdf.docx".
    if (name.ends_with(".pdf") || name.ends_with(".PDF")) name.remove_suffix(4);
    return std::string(name) + "." + std::string(export_target(target).extension);
}

ExportChoice export_choice(const view::Document& doc) {
    ExportChoice choice;
    choice.page_count = doc.pages.size();
    // Capped so that the note can't claim more pages read than the document has.
    choice.pages_read = std::min<std::uint64_t>(doc.scan_words.size(), choice.page_count);
    choice.reading = doc.reader.has_value() && choice.pages_read < choice.page_count;
    return choice;
}

namespace {

// One target as a block to click: its title in semibold over its description.
bool target_block(float width, const ExportTarget& target, bool chosen) {
    constexpr float kPad = 10;
    constexpr float kTitleSize = 14;
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const float wrap = width - 2 * kPad;
    const auto& d = target.description;
    // The height must be known before the button is placed, so the description is measured first,
    // with the same wrap width that AddText uses below.
    const ImVec2 body = font->CalcTextSizeA(size, wrap, wrap, d.data(), d.data() + d.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = kPad + kTitleSize + 4 + body.y + kPad;
    // The blocks share the label "##target"; the extension keeps their ImGui IDs apart.
    ImGui::PushID(target.extension.data(), target.extension.data() + target.extension.size());
    const bool clicked = ImGui::InvisibleButton("##target", {width, height});
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 end{at.x + width, at.y + height};
    const ImU32 fill = chosen ? widgets::rgb(226, 236, 251) : hovered ? widgets::rgb(243, 246, 250) : widgets::WHITE;
    painter.AddRectFilled(at, end, fill, 8);
    painter.AddRect(at, end, chosen ? widgets::rgb(61, 110, 199) : widgets::rgb(214, 220, 228), 8, 0, chosen ? 2.f : 1.f);
    ImFont* bold = widgets::semibold_font();
    if (!bold) bold = font;
    painter.AddText(bold, kTitleSize, {at.x + kPad, at.y + kPad}, widgets::STRONG_TEXT, target.title.data(),
                    target.title.data() + target.title.size());
    painter.AddText(font, size, {at.x + kPad, at.y + kPad + kTitleSize + 4}, widgets::CAPTION_TEXT, d.data(),
                    d.data() + d.size(), wrap);
    return clicked;
}

}  // namespace

std::uint8_t export_form(float width, std::string_view title, std::size_t& target, const ExportChoice& choice) {
    dialog_title(width, title);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextWrapped("Writes a copy of this document in another format. The PDF itself is not changed.");
    ImGui::PopTextWrapPos();
    for (std::size_t k = 0; k < kExportTargets.size(); ++k)
        if (target_block(width, kExportTargets[k], std::min<std::size_t>(target, 2) == k)) target = k;
    if (choice.reading) {
        ImGui::Dummy({0, 4});
        framed_note(width, widgets::rgb(255, 241, 204), widgets::rgb(138, 90, 0),
                    "The scanned pages are still being read (" + std::to_string(choice.pages_read) + " of " +
                        std::to_string(choice.page_count) +
                        "). Pages not read yet would come out empty: wait a moment and open Export again.");
    }
    return widgets::dialog_buttons("Export\xe2\x80\xa6", true);
}

std::optional<DialogRequest> export_frame(Dialog& slot, ExportChoice choice) {
    // The form gets the same record twice, as a target it may change and as progress it reads, so
    // a click lands in this local copy.
    const std::uint8_t outcome = show_modal([&] { return export_form(kExportWidth, kExportTitle, choice.target, choice); });
    if (outcome == widgets::OUTCOME_CONFIRM) {
        slot = choice;  // stays open behind the save dialog; a cancelled save leaves it as it was
        return StartExport{choice};
    }
    // Written back only into an empty slot, so a dialog opened in the meantime is not overwritten.
    // After Cancel nothing is written.
    if (outcome == widgets::OUTCOME_STAY && std::holds_alternative<NoDialog>(slot)) slot = choice;
    return std::nullopt;
}

}  // namespace ui::dialogs
