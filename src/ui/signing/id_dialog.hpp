// The digital-ID dialog's form: adding an ID from a file or making a self-made one, which
// is saved as a password-protected .pfx file the user keeps and then added like a file.
// The form is drawn by the "Digital IDs" manager (id_manager.hpp).
#pragma once

#include "pki/x509.hpp"
#include "ui/dialogs/id_form.hpp"
#include "ui/dialogs/id_state.hpp"
#include "ui/settings.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace ui::signing {

// The form's record belongs to the dialogs; the Sign tool knows it by this name.
using dialogs::DigitalIdDialogState;

// A fresh form: name and e-mail from the settings, everything else empty.
DigitalIdDialogState new_id_dialog_state(const Settings& settings);

// The form's drawing and its rules belong to the dialogs too.
using dialogs::can_create_id;
using dialogs::create_id_problem;

// What the ID maker is asked for: trimmed texts (empty ones left out), from `now` for the
// chosen years of 365 days.
pki::x509::SelfIdRequest self_id_request(const DigitalIdDialogState& state, std::int64_t now);

// The chosen save name with ".pfx" added when it has no extension at all.
std::filesystem::path id_file_path(std::filesystem::path chosen);

// Makes the ID and writes it to `path` (as given to id_file_path); the bytes written, or
// the sentence to show in red under the form.
core::pdf::CoreResult<pki::Bytes> save_self_made_id(const DigitalIdDialogState& state, std::int64_t now,
                                                         const std::filesystem::path& path);

// After a successful add: the settings the form fills, only while they are empty.
void remember_new_id(Settings& settings, const DigitalIdDialogState& state, const std::filesystem::path& path);

}  // namespace ui::signing
