// How both signing flows end: the document's bytes taken so that earlier signatures stay
// valid, the signed copy's name chosen, the copy written and opened in the tab in place of
// the document that was signed.
#pragma once

#include "core/pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ui {
struct App;
}
namespace ui::view {
struct Document;
}

namespace ui::signing {

inline constexpr std::string_view kSignedSuffix = " - signed";
inline constexpr std::string_view kRemoveProtectionFirst =
    "Remove the password protection (Protect) before adding a digital signature.";

// The opened bytes as they are, or with one update for the changes; a full rewrite for a
// file that was opened without signatures.
core::pdf::CoreResult<std::string> document_bytes_for_signing(view::Document& doc);
// The password those bytes are read and updated with when the file is protected; empty otherwise.
std::string signing_password(const view::Document& doc);

// The name proposed for the copy: the file name without its ".pdf" endings, the suffix
// (never twice) and ".pdf".
std::string proposed_copy_name(std::string_view file_name, std::string_view suffix);

// A signed copy waiting for the save dialog's answer.
struct PendingCopy {
    std::string bytes;
};

// Shows the save dialog for the copy; the bytes wait in the App until it answers. Without a
// dialog the copy goes beside the document under the proposed name, when that name is free.
void choose_copy_path(App& app, std::string bytes, std::string_view suffix);

// The save dialog's answer: writes the copy and opens it in the tab.
void receive_copy_path(App& app, const std::optional<std::filesystem::path>& chosen);

// Opens the written file in the active tab in place of the current document; keeps the
// document when the file cannot be installed now.
void reopen_written_file(App& app, const std::filesystem::path& path);

std::uint64_t now_unix_seconds();

}  // namespace ui::signing
