// The program's own file dialog, drawn in the window: used whenever zenity is missing or
// fails. It takes the same requests as zenity (its argument vectors), so every command that
// asks for a file, a set of files or a folder is served the same way by either.
#pragma once

#include "ui/native/dialog.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ui::native {

// The name of the chooser's window.
inline constexpr const char* kChooserWindow = "##file chooser";

// Whether the chooser is shown in the current ImGui context as its last drawing left it (a
// choice made then has closed it already): the dialog frame then leaves the keyboard to it.
bool chooser_shown();

enum class ChooserMode { OpenOne, OpenMany, Save, Folder };

// What a dialog asks for, read from zenity's arguments.
struct ChooserRequest {
    ChooserMode mode = ChooserMode::OpenOne;
    std::vector<FileFilter> filters;    // none: every file
    std::filesystem::path start;        // a folder, or a file in one (the save name)
    std::string title;
};
ChooserRequest read_zenity_arguments(const std::vector<std::string>& arguments);

// Whether the file name is shown under the filter (case is ignored; "*" takes any file).
bool filter_takes(const FileFilter& filter, const std::filesystem::path& name);

struct FolderEntry {
    std::string name;
    bool folder = false;
};
// The folders (hidden ones left out), then the files the filter takes, each by name without
// regard to case; none when the folder cannot be read.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder, const FileFilter* filter);

// The path a typed text names: "~" is the home folder, a relative text lies in `folder`.
std::filesystem::path typed_path(const std::filesystem::path& folder, const std::string& text);

// Dialogs drawn by the program itself; each answer also wakes the frame loop.
std::unique_ptr<FileDialogs> in_window_dialogs(shell::RepaintHandle repaint);

// zenity when `program` is given, falling back to the in-window dialog when zenity cannot
// start or ends in failure; the in-window dialog alone without it.
std::unique_ptr<FileDialogs> system_dialogs(std::optional<std::filesystem::path> program, shell::RepaintHandle repaint);

}  // namespace ui::native
