// Writing the active document to a file: an incremental update that keeps existing
// signatures valid, or the full rewrite.
#pragma once

#include "core/pdf/error.hpp"
#include "ui/view/view.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace ui {

enum class SaveMode { Incremental, Full };

struct SavePlan {
    SaveMode mode = SaveMode::Full;
    bool new_protection = false;    // AES-256 with the Protect tool's passwords
    bool keep_encryption = false;   // the opened file's own encryption, unchanged
    // A signed file that must be rewritten whole: its signatures stop being valid, so the
    // user is asked first.
    bool ends_signatures = false;
    // An update appended to a signed file: its signatures stay valid, and the notice says so.
    bool keeps_signatures = false;
};

// Incremental when the tab kept the bytes as opened and no new password is set.
SavePlan plan_save(const view::Document& doc);

std::string_view saved_notice(const SavePlan& plan);
inline constexpr std::string_view kNothingToSave = "Nothing was changed, so the file was left as it was.";

inline constexpr std::string_view kSignaturesEndQuestion =
    "This file is signed and password-protected, so it cannot be saved in a way that keeps its "
    "signatures. Saving rewrites the whole file and the existing signatures will no longer be valid. "
    "Save anyway?";

// A chosen name without an extension gets ".pdf"; one with another extension is kept.
std::filesystem::path with_pdf_extension(std::filesystem::path chosen);

// Writes the document to `target` as planned, through a temporary file and a rename (the
// target is left untouched on any failure), then takes the target as the document's name
// and path and clears `modified`. The error is shown through save_failed_text. False when
// nothing needed writing: an incremental save with nothing changed onto the file it would
// append to writes no empty update. A save onto the document's own file is refused
// (CoreErrorKind::Changed) when another program changed or replaced it since it was read,
// unless `overwrite`; the file written is then the one remembered.
// "Could not save: <the error's text>", for every save that fails.
std::string save_failed_text(const core::pdf::CoreError& error);

core::pdf::CoreResult<bool> write_document(view::Document& doc, const SavePlan& plan, const std::filesystem::path& target,
                                           bool overwrite = false);

}  // namespace ui
