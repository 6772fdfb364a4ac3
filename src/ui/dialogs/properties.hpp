// "Document properties": title, author, subject and keywords to edit, facts about the file,
// and removing all metadata.
#pragma once

#include "ui/dialogs/dialogs.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ui::view {
struct Document;
}

namespace ui::dialogs {

inline constexpr std::string_view kPropertiesTitle = "Document properties";
inline constexpr float kPropertiesWidth = 480;

// The record for the document as it is now: its four Info entries and its facts.
PropertiesOptions document_facts(view::Document& doc);

// "PDF 1.7" for the version the file declares; "PDF 2.0 (ISO 32000-2)" for 2.0.
std::string version_text(std::string_view version);

// True when one of the four texts differs from the document's Info entry (absent = empty).
bool properties_changed(const PropertiesOptions& options, view::Document& doc);

// The four entries in the order they are written.
SetProperties properties_request(const PropertiesOptions& options);

// The editable rows, then the facts that have a value.
void metadata_rows(PropertiesOptions& options);

// The content; 1 OK, 0 Cancel or Escape, 2 nothing yet. `remove_metadata` is set by a click
// on "Remove all metadata".
std::uint8_t properties_dialog(float width, std::string_view title, PropertiesOptions& options, bool& remove_metadata);

std::optional<DialogRequest> properties_frame(Dialog& slot, PropertiesOptions options);
std::optional<DialogRequest> remove_metadata_signed_frame(Dialog& slot, RemoveMetadataSignedDialog dialog);

}  // namespace ui::dialogs
