/*
 * Prepares, draws and answers the dialog that starts a text recognition job. A record is filled
 * once with the languages and page numbers, then passed by value into the frame function, which
 * draws the form on it and so collects the edits in its own copy. Start turns that copy into a
 * request, staying puts it back into the slot for the next frame, and closing lets it go.
 */
#include "ui/dialogs/ocr.hpp"

#include "platform/ocr/ocr.hpp"
#include "ui/widgets/widgets.hpp"

#include <algorithm>

namespace ui::dialogs {

TextRecognitionDialog text_recognition_dialog_start(std::uint64_t current_page, std::uint64_t page_count) {
    TextRecognitionDialog dialog;
    for (auto& language : platform::ocr::available_languages())
        dialog.languages.push_back({std::move(language.tag), std::move(language.display_name)});
    // The user's own language first when it is installed, as the engine would choose it.
    auto wanted = platform::ocr::user_language_codes();
    // Only the first of the user's codes counts. Tags are compared in the engine's form, and
    // without a match, or without any code, the selection keeps its initial value.
    for (std::size_t i = 0; i < dialog.languages.size() && !wanted.empty(); ++i)
        if (platform::ocr::engine_code(dialog.languages[i].tag) == wanted.front()) dialog.selected = i;
    dialog.current_page = current_page;
    dialog.page_count = page_count;
    return dialog;
}

void ocr_language_row(const std::vector<RecognizerLanguage>& languages, std::size_t& selected) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Language");
    ImGui::SameLine();
    if (languages.empty()) {
        ImGui::TextUnformatted("(as set in your system)");
        return;
    }
    // An index past the list shows an empty box instead of reading beyond the end.
    const char* shown = selected < languages.size() ? languages[selected].display_name.c_str() : "";
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##ocr_lang", shown)) {
        for (std::size_t i = 0; i < languages.size(); ++i) {
            // ImGui derives an entry's identity from its label, so the tag also keeps two
            // languages with the same display name apart.
            std::string entry = languages[i].display_name + " (" + languages[i].tag + ")";
            if (ImGui::Selectable(entry.c_str(), i == selected)) selected = i;
        }
        ImGui::EndCombo();
    }
}

std::uint8_t text_recognition_form(float width, std::string_view title, TextRecognitionDialog& dialog) {
    dialog_title(width, title);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextWrapped(
        "Scanned pages are pictures. Pelagrin PDF reads their text by itself while a document is open. This goes one "
        "step further: it writes the text into the file, invisibly and exactly on top of the picture, so that it is "
        "kept when you save and other programs can find and copy it too.");
    ImGui::Dummy({0, 6 - ImGui::GetStyle().ItemSpacing.y});
    if (ImGui::RadioButton("All pages", dialog.all_pages)) dialog.all_pages = true;
    ImGui::SameLine();
    // Pages count from 0 in the record and from 1 on screen: current_page 4 reads "Only page 5".
    std::string only = "Only page " + std::to_string(dialog.current_page + 1);
    if (ImGui::RadioButton(only.c_str(), !dialog.all_pages)) dialog.all_pages = false;
    ImGui::Checkbox("Skip pages that already contain text", &dialog.skip_pages_with_text);
    ocr_language_row(dialog.languages, dialog.selected);
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::rgb(90, 90, 90));
    ImGui::TextWrapped(
        "Uses the Tesseract text recognition engine. More languages can be added by installing their "
        "tesseract-ocr packages.");
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    // Returned only after the colour and wrap position are popped, so that ImGui's stacks stay
    // balanced. The buttons are not drawn in that frame.
    if (ImGui::IsKeyPressed(ImGuiKey_Escape)) return widgets::OUTCOME_CLOSE;
    return widgets::dialog_buttons("Start", true);
}

StartTextRecognition text_recognition_request(const TextRecognitionDialog& dialog) {
    StartTextRecognition request;
    if (dialog.all_pages) {
        for (std::uint64_t i = 0; i < dialog.page_count; ++i) request.pages.push_back(i);
    } else {
        // The zero test comes first because 0 - 1 would wrap around in unsigned arithmetic. With 5
        // pages, a current_page of 7 becomes 4, the last index.
        request.pages.push_back(dialog.page_count == 0 ? 0 : std::min(dialog.current_page, dialog.page_count - 1));
    }
    // With no languages listed, the request's language stays as it was constructed.
    if (dialog.selected < dialog.languages.size()) request.language = dialog.languages[dialog.selected].tag;
    request.skip_pages_with_text = dialog.skip_pages_with_text;
    return request;
}

std::optional<DialogRequest> text_recognition_frame(Dialog& slot, TextRecognitionDialog dialog) {
    std::uint8_t outcome = show_modal([&] { return text_recognition_form(kOcrWidth, kOcrTitle, dialog); });
    if (outcome == widgets::OUTCOME_CONFIRM) return text_recognition_request(dialog);
    // Stored only while the slot holds no dialog, so that one opened in the meantime is not
    // overwritten.
    if (outcome == widgets::OUTCOME_STAY && std::holds_alternative<NoDialog>(slot)) slot = std::move(dialog);
    return std::nullopt;
}

}  // namespace ui::dialogs
