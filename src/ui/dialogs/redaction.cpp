#include "ui/dialogs/redaction.hpp"

#include "ui/widgets/widgets.hpp"

#include <imgui.h>

#include <set>

namespace ui::dialogs {

namespace {

constexpr ImU32 kVerifiedGreen = IM_COL32(31, 122, 74, 255);
constexpr ImU32 kFailedRed = IM_COL32(192, 52, 43, 255);
constexpr ImU32 kSummaryText = IM_COL32(44, 62, 90, 255);

void wrapped(float width, std::string_view text, ImU32 colour) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

void space(float units) { ImGui::Dummy({0, std::max(0.0f, units - ImGui::GetStyle().ItemSpacing.y)}); }

void label(ImFont* font, float size, ImU32 colour, std::string_view text) {
    const ImVec2 extent = widgets::text_size(font, size, text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(extent);
    widgets::draw_text(*ImGui::GetWindowDrawList(), font, size, at, colour, text);
}

}  // namespace

std::string whole_picture_text(std::uint64_t page) {
    return "The picture on page " + std::to_string(page + 1) + " cannot be repainted and will be removed whole.";
}

std::string redact_confirm_text(std::size_t marks) {
    return "Everything under the " + std::to_string(marks) +
           " marked areas — text, pictures, drawings, comments and form fields — will be deleted from the document "
           "itself, not just covered.";
}

std::uint8_t redact_confirm_form(float width, std::string_view title, const ApplyRedactionsDialog& dialog) {
    dialog_title(width, title);
    if (dialog.signed_file) {
        wrapped(width,
                "This file is signed. Its signatures will no longer be valid: the removal changes the signed content, "
                "and the next save rewrites the whole file.",
                kFailedRed);
        space(4);
    }
    wrapped(width, redact_confirm_text(dialog.marks), widgets::STRONG_TEXT);
    space(4);
    for (std::uint64_t page : dialog.whole_pictures) {
        wrapped(width, whole_picture_text(page), kFailedRed);
        space(4);
    }
    wrapped(width, "After you save, the removed content cannot be recovered from the file. Until then you can still use Undo.",
            widgets::STRONG_TEXT);
    space(4);
    wrapped(width,
            "Each area is checked afterwards, and the step is noted in the document's redaction record (places and "
            "counts only).",
            widgets::CAPTION_TEXT);
    space(10);
    return widgets::dialog_buttons("Remove permanently", dialog.marks > 0);
}

std::string step_summary(const core::audit::RedactionStep& step) {
    std::set<std::uint64_t> pages;
    for (const auto& a : step.areas) pages.insert(a.page);
    const std::size_t n = step.areas.size();
    return std::to_string(n) + (n == 1 ? " area" : " areas") + " on " + std::to_string(pages.size()) +
           (pages.size() == 1 ? " page" : " pages") + " · " + core::audit::removed_counts_text(step.removed) + " removed" +
           (step.pictures_repainted > 0 ? "; " + core::audit::repainted_text(step.pictures_repainted) : std::string());
}

void redaction_step_header(std::size_t number, const core::audit::RedactionStep& step, bool clean) {
    ImFont* semibold = widgets::semibold_font();
    label(semibold, 13, widgets::STRONG_TEXT, "Step " + std::to_string(number));
    ImGui::SameLine();
    const std::string when =
        core::audit::format_pdf_date(step.when) + " · " + (step.by.empty() ? std::string("unnamed") : step.by);
    ImGui::TextUnformatted(when.c_str());
    ImGui::SameLine();
    const std::string_view verdict = clean ? "Verified" : "CHECK FAILED";
    const float right = ImGui::GetWindowContentRegionMax().x - widgets::text_size(semibold, 13, verdict).x;
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    label(semibold, 13, clean ? kVerifiedGreen : kFailedRed, verdict);
}

void redaction_steps_list(const std::vector<core::audit::RedactionStep>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        redaction_step_header(i + 1, steps[i], core::audit::step_clean(steps[i]));
        const std::string summary = step_summary(steps[i]);
        ImGui::PushStyleColor(ImGuiCol_Text, kSummaryText);
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(summary.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        space(6);
        ImGui::PopID();
    }
}

void redaction_record_buttons(std::uint8_t& choice) {
    if (widgets::primary_button(icons::NO_ICON, "Save report…", widgets::PRIMARY_BLUE).clicked) choice = 1;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("A PDF with the record, the fingerprint (SHA-256) of the saved file and the result of reading "
                          "that file again");
    ImGui::SameLine();
    if (widgets::button(19, "Remove record from file").clicked) choice = 2;
    ImGui::SameLine();
    if (widgets::button(icons::NO_ICON, "Close").clicked) choice = 3;
}

void redaction_record_form(float width, std::string_view title, const RedactionRecordDialog& dialog,
                           std::uint8_t& choice) {
    // ImGuiKey_Escape names a slot of the key map, not the key itself.
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    dialog_title(width, title);
    wrapped(width,
            "What was removed where, when and by whom. The record names places and counts only; it holds none of the "
            "removed content. It is kept inside the document.",
            widgets::CAPTION_TEXT);
    space(8);
    const float list_height = std::min(240.0f, 56.0f * static_cast<float>(std::max<std::size_t>(dialog.steps.size(), 1)));
    ImGui::BeginChild("##redaction steps", {width, list_height});
    redaction_steps_list(dialog.steps);
    ImGui::EndChild();
    space(8);
    redaction_record_buttons(choice);
    if (choice == 0 && escape) choice = 3;
}

std::optional<DialogRequest> apply_redactions_frame(Dialog& slot, ApplyRedactionsDialog dialog) {
    const std::uint8_t outcome = show_modal([&] { return redact_confirm_form(430, kApplyRedactionsTitle, dialog); });
    if (outcome == widgets::OUTCOME_CONFIRM) return ApplyRedactions{};
    if (outcome == widgets::OUTCOME_STAY && std::holds_alternative<NoDialog>(slot)) slot = dialog;
    return std::nullopt;
}

std::optional<DialogRequest> redaction_record_frame(Dialog& slot, RedactionRecordDialog dialog) {
    std::uint8_t choice = 0;
    show_modal([&] {
        redaction_record_form(500, kRedactionRecordTitle, dialog, choice);
        return widgets::OUTCOME_STAY;
    });
    if (choice == 1) return SaveRedactionReport{};
    if (choice == 2) return RemoveRedactionRecord{};
    if (choice == 0 && std::holds_alternative<NoDialog>(slot)) slot = std::move(dialog);
    return std::nullopt;
}

}  // namespace ui::dialogs
