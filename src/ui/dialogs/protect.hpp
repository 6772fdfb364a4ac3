// "Protect with password": the opening password, the password that guards the settings and
// the six permissions that the next save applies with AES-256.
#pragma once

#include "ui/dialogs/dialogs.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui::dialogs {

inline constexpr std::string_view kProtectTitle = "Protect with password";
inline constexpr float kProtectWidth = 440;

// Overwrites the text's bytes before emptying it, so a password does not linger in memory.
void wipe(std::string& text);

// The record the dialog opens with: empty and everything allowed, or the pending protection's
// values (the second password shown empty when it only repeats the first).
ProtectOptions protect_options_for(const std::optional<core::pdf::Protection>& pending);

// "Protect" is offered once either password is typed.
bool protect_allowed(const ProtectOptions& options);

// What "Protect" hands on: the second password falls back to the first.
core::pdf::Protection protection_from(const ProtectOptions& options);

// The two labelled password fields, masked unless `show` is set.
void password_rows(std::string& open_password, std::string& change_password, bool show);

// The content; 1 Protect, 0 Cancel or Escape, 2 nothing yet.
std::uint8_t protect_dialog(float width, std::string_view title, ProtectOptions& options);

// Draws the open dialog for this frame; its request once "Protect" was clicked.
std::optional<DialogRequest> protect_frame(Dialog& slot, ProtectOptions options);

}  // namespace ui::dialogs
