// The system's file dialogs, shown by a helper program (zenity) started with an argument
// vector. The dialog runs in its own process, so the frame loop keeps going while it is
// open; the answer is collected by a frame later. Without zenity, or when it fails, the
// program's own dialog (chooser.hpp) takes the same requests.
#pragma once

#include "core/threads/channel.hpp"
#include "ui/shell/shell.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::native {

// What a request for a file dialog tells when neither the system's dialog nor the program's own
// can be shown.
inline constexpr std::string_view kNoFileDialogText = "No file dialog is available on this system.";
// And when the name a copy would take without asking is taken.
inline std::string no_file_dialog_name_taken_text(const std::string& name) {
    return "No file dialog is available, and " + name + " already exists.";
}

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots; "*" for any file
};

// Open and SaveAs belong to opening and saving documents; the rest to the page tools, whose
// answers go back to the tool or dialog that asked.
enum class DialogPurpose {
    Open,
    SaveAs,
    InsertPages,
    ExtractPages,
    MergeFiles,
    SplitFolder,
    SignedCopy,
    RequestCopy,
    DigitalIdFile,
    DigitalIdSave,
    SignaturePicture,
    SaveReport,
    WatermarkPicture,
    PlacePicture,
    ReplacePicture,
    ExportTarget,
};

struct DialogAnswer {
    DialogPurpose purpose = DialogPurpose::Open;
    std::vector<std::filesystem::path> paths;  // empty: cancelled
    bool failed = false;                        // the helper could not show its dialog
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // False when no dialog could be shown (one is already open, or the helper is missing).
    // `folder`: where the dialog starts; none leaves it to the dialog.
    virtual bool show_open(const std::vector<FileFilter>& filters, const std::optional<std::filesystem::path>& folder) = 0;
    virtual bool show_save(const FileFilter& filter, const std::string& preset_name,
                           const std::optional<std::filesystem::path>& folder) = 0;
    // A dialog shown with the helper's own arguments, answered under `purpose`; false where
    // that cannot be done.
    virtual bool show_with(DialogPurpose purpose, const std::vector<std::string>& arguments) {
        (void)purpose;
        (void)arguments;
        return false;
    }
    // The answer once the dialog has closed; never blocks.
    virtual std::optional<DialogAnswer> poll() = 0;
    virtual bool is_open() const = 0;
    // A dialog drawn in the window draws itself here, once a frame after the others.
    virtual void draw() {}
    // Whether such a dialog is shown: the window behind it then takes no input.
    virtual bool holds_window() const { return false; }
};

// The open dialog's filters, in order.
const std::vector<FileFilter>& open_filters();
FileFilter pdf_filter();

std::vector<std::string> zenity_open_arguments(const std::vector<FileFilter>& filters,
                                               const std::optional<std::filesystem::path>& folder = std::nullopt);
std::vector<std::string> zenity_save_arguments(const FileFilter& filter, const std::string& preset_name,
                                               const std::optional<std::filesystem::path>& folder);

// One file to open, several files, and a folder.
std::vector<std::string> zenity_open_one_arguments(const FileFilter& filter);
std::vector<std::string> zenity_open_many_arguments(const FileFilter& filter);
std::vector<std::string> zenity_folder_arguments();

// Dialogs shown by `program` (zenity's arguments); each answer wakes the frame loop.
std::unique_ptr<FileDialogs> process_dialogs(std::filesystem::path program, shell::RepaintHandle repaint);

// zenity from PATH, or none when it is not installed.
std::optional<std::filesystem::path> find_zenity();

}  // namespace ui::native
