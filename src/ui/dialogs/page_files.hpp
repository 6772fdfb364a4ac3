// The records of the dialogs that read and write whole files of pages: merging files,
// splitting into several files, and the question before existing files are replaced.
#pragma once

#include "core/pages/pages.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ui::dialogs {

// "Merge PDF files": the files in merge order (a file may be listed twice).
struct MergeOptions {
    std::vector<std::filesystem::path> files;
    bool document_open = false;  // whether the active tab held a document when it opened
};

// "Split into several files".
struct SplitOptions {
    std::string ranges;
    std::string prefix = "document";
    std::optional<std::filesystem::path> folder;
    std::uint64_t pages_per_file = 1;
    std::uint8_t mode = 1;  // 1: same number of pages in each file, 0: one file per page range
    std::size_t page_count = 0;
    std::string error;  // why the last "Split" was refused, shown in the dialog
};

// Pages to save as a new file, once the user has agreed to replace the file there.
struct PendingExtract {
    std::filesystem::path path;
    std::vector<std::size_t> pages;
};

// "Replace existing files?": asked before a split or an extract writes over files.
struct ReplaceFilesDialog {
    std::vector<std::filesystem::path> existing;
    std::optional<SplitOptions> split;
    std::optional<PendingExtract> extract;
};

// The file name without its folder (the whole path when it has none).
std::string display_name(const std::filesystem::path& path);

// The document's file name without trailing ".pdf", then trailing ".PDF"; "document" when
// nothing is left or there is no name.
std::string split_prefix(std::string_view file_name);

// The prefix trimmed; nullopt when it is blank or holds "/", "\", ".." or control
// characters, which would write outside the chosen folder or make unreadable names.
std::optional<std::string> safe_prefix(std::string_view prefix);

// What enables each dialog's confirm button.
bool merge_enabled(const MergeOptions& options);
bool split_enabled(const SplitOptions& options);

// How many files the split makes of `page_count` pages, without making them, or why the
// ranges cannot be read.
core::pdf::CoreResult<std::size_t> split_part_count(const SplitOptions& options, std::size_t page_count);

// The parts the split asks for, made one at a time, or the first error. `pdf` is used up.
core::pdf::CoreResult<core::pages::PartSource> split_parts(core::pdf::PdfDocument& pdf, const SplitOptions& options);

}  // namespace ui::dialogs
