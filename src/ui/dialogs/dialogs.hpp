// The one modal dialog of the window: its slot, the frame every dialog is drawn in, the
// dispatcher that draws the open one each frame and reports what a confirmed one asks for,
// and the dialogs of opening and closing files.
#pragma once

#include "core/pdf/document.hpp"
#include "core/fonts/fonts.hpp"

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ui {

// Everything that opens, makes or closes a document, or quits: the application carries them
// out (`ui::run_file_action`); "Save your changes?" holds one until it is answered.
struct OpenFileDialogAction {};
struct OpenPathAction { std::filesystem::path path; };
struct NewBlankAction {};
struct CloseDocumentAction {};
struct QuitAction {};
using FileAction = std::variant<OpenFileDialogAction, OpenPathAction, NewBlankAction, CloseDocumentAction, QuitAction>;

}  // namespace ui

namespace ui::dialogs {

struct NoDialog {};

struct PasswordDialog {
    std::filesystem::path path;                  // as it was asked to be opened
    std::shared_ptr<const std::string> bytes;    // the whole file, read once
    std::string password;
    bool wrong = false;
    bool take_focus = true;  // the field takes the keyboard focus on the next frame
};

struct SaveChangesDialog {
    FileAction action;
};

// The full rewrite of a signed, encrypted file ends its signatures: asked before saving.
struct SignaturesEndDialog {
    std::filesystem::path target;
    std::optional<FileAction> then;  // run after the save, when "Save your changes?" asked for it
};

// "Recognize text (OCR)": the pages, the skip switch and the language (see ocr.hpp).
struct RecognizerLanguage {
    std::string tag;
    std::string display_name;
};
struct TextRecognitionDialog {
    std::vector<RecognizerLanguage> languages;
    std::size_t selected = 0;  // outside the list: the languages the user's settings name
    bool all_pages = true;
    bool skip_pages_with_text = true;
    std::uint64_t current_page = 0;  // the page bar's, set by the frame
    std::uint64_t page_count = 0;
};

// The dialog slot's value. Writing another value drops the one there without its action.
using Dialog = std::variant<NoDialog, PasswordDialog, SaveChangesDialog, SignaturesEndDialog, TextRecognitionDialog>;

// What a confirmed dialog asks the application to do.
struct InstallDocument {
    core::pdf::OpenedPdf opened;
    std::filesystem::path path;
    std::string password;
};
struct SaveThenRun { FileAction action; };     // run it only when the save succeeded
struct DiscardThenRun { FileAction action; };  // clear the modified flag of the active document first
struct ShowError { std::string text; };        // an error notice (9 seconds)
// The user agreed to end the signatures: save to `target` anyway, then run `then`.
struct SaveAnyway {
    std::filesystem::path target;
    std::optional<FileAction> then;
};
// "Start" in the text recognition dialog.
struct StartTextRecognition {
    std::vector<std::uint64_t> pages;
    std::optional<std::string> language;
    bool skip_pages_with_text = true;
};
using DialogRequest = std::variant<InstallDocument, SaveThenRun, DiscardThenRun, ShowError, SaveAnyway, StartTextRecognition>;

// Draws the open dialog for this frame over the dimmed window and acts on its outcome; the
// slot is left empty when the dialog closed. Nothing is drawn while the slot is empty.
std::optional<DialogRequest> show_dialogs(Dialog& slot);

// The modal frame: a veil over the whole window and the white frame centred on it with the
// content inside; returns what the content returned.
std::uint8_t show_modal(const std::function<std::uint8_t()>& content);

// The opening of every dialog content: its width, then the title.
void dialog_title(float width, std::string_view title);

// The contents; each draws the whole dialog inside the frame.
std::uint8_t password_form(float width, std::string_view title, PasswordDialog& dialog);
void save_changes_form(float width, std::string_view title, std::uint8_t& choice);
void save_changes_buttons(std::uint8_t& choice);
std::uint8_t signatures_end_form(float width, std::string_view title);

// The font names the text dialogs offer: the three default families, then every installed one.
inline constexpr std::string_view SANS_CHOICE = "Sans serif (default)";
inline constexpr std::string_view SERIF_CHOICE = "Serif (default)";
inline constexpr std::string_view MONO_CHOICE = "Monospace (default)";
std::vector<std::string> font_choices();
// The face a choice names; a family that is not installed gives the default sans face.
core::fonts::FaceData font_for_choice(std::string_view choice, bool bold, bool italic);

// "12 KB" below a mebibyte (at least 1), "4.8 MB" from there on.
std::string file_size_text(std::uint64_t bytes);

}  // namespace ui::dialogs
