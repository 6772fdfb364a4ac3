// The form that adds a digital ID: open a .pfx or .p12 file with its password, or make a
// self-made ID saved as a password-protected file. Drawn by the "Digital IDs" manager and by
// the sign and send dialogs' "Add another…" panel; the Sign tool carries out what it asks.
#pragma once

#include "ui/dialogs/id_state.hpp"

#include <cstdint>
#include <string>

namespace ui::dialogs {

enum class IdFormAction : std::uint8_t { None, ChooseFile, AddFile, Create };

// "Create and save as…" is offered: a name, a password of at least 4 characters, typed
// the same twice.
bool can_create_id(const DigitalIdDialogState& state);
// The sentence under the greyed button once a password was typed: why it is grey. Empty while
// nothing is wrong or nothing was typed yet.
std::string create_id_problem(const DigitalIdDialogState& state);

// The form, `width` wide, with its error in red under it.
IdFormAction digital_id_form(float width, DigitalIdDialogState& form);

}  // namespace ui::dialogs
