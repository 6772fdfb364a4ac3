// What opens, makes or closes a document, or quits.
#pragma once

#include <filesystem>
#include <variant>

namespace ui {

// Everything that opens, makes or closes a document, or quits: the application carries them
// out (`ui::files::run_file_action`); "Save your changes?" holds one until it is answered.
struct OpenFileDialogAction {};
struct OpenPathAction { std::filesystem::path path; };
struct NewBlankAction {};
struct CloseDocumentAction {};
struct QuitAction {};
using FileAction = std::variant<OpenFileDialogAction, OpenPathAction, NewBlankAction, CloseDocumentAction, QuitAction>;

}  // namespace ui
