// "Recognize text (OCR)": which pages to read, whether pages that already have text are
// skipped, and the language. Its Start asks the application to start the job.
#pragma once

#include "ui/dialogs/dialogs.hpp"

#include <cstdint>
#include <optional>

namespace ui::dialogs {

inline constexpr std::string_view kOcrTitle = "Recognize text (OCR)";
inline constexpr float kOcrWidth = 440;

// The dialog with the installed recognition languages, every page and the skip switch on.
TextRecognitionDialog text_recognition_dialog_start(std::uint64_t current_page, std::uint64_t page_count);

// The content; 1 Start, 0 Cancel or Escape, 2 nothing yet.
std::uint8_t text_recognition_form(float width, std::string_view title, TextRecognitionDialog& dialog);

// The label and, with languages, the drop-down list "ocr_lang".
void ocr_language_row(const std::vector<RecognizerLanguage>& languages, std::size_t& selected);

// What Start asks for: every page, or the current one (at most the last); the chosen tag.
StartTextRecognition text_recognition_request(const TextRecognitionDialog& dialog);

// Draws the open dialog for this frame; its request once Start was clicked.
std::optional<DialogRequest> text_recognition_frame(Dialog& slot, TextRecognitionDialog dialog);

}  // namespace ui::dialogs
