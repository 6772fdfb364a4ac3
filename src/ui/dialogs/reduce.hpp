// "Reduce file size": three levels, and a warning when the file is signed.
#pragma once

#include "ui/dialogs/dialogs.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace ui::dialogs {

inline constexpr std::string_view kReduceSizeTitle = "Reduce file size";
inline constexpr float kReduceSizeWidth = 440;

// Wrapped text on a filled, rounded frame `width` wide: the warnings of the dialogs.
void framed_note(float width, ImU32 fill, ImU32 colour, std::string_view text);

// What the chosen level does, in the words the dialog shows under the levels.
std::string_view reduce_level_text(std::size_t level);

// The content; 1 "Reduce size", 0 "Cancel" or Escape, 2 nothing yet.
std::uint8_t reduce_size_dialog(ReduceSizeOptions& options);

// Draws the open dialog for this frame; its request once "Reduce size" was clicked.
std::optional<DialogRequest> reduce_size_frame(Dialog& slot, ReduceSizeOptions options);

}  // namespace ui::dialogs
