/*
 * Turns the filled-in form into a self-made ID file. save_self_made_id builds the request, has the
 * ID made under the form's password and writes it out, in that order; the caller passes the path
 * through id_file_path first. remember_new_id changes the settings in memory only, so the caller
 * has to write them.
 */
#include "ui/signing/id_dialog.hpp"

#include "ui/signing/ids.hpp"

#include "core/pdf/save.hpp"

#include <algorithm>

namespace ui::signing {

namespace {

constexpr std::uint32_t kDaysPerYear = 365;

std::optional<std::string> optional_text(std::string_view text) {
    std::string trimmed = pki::x509::trim_white_space(text);
    // Text of nothing but white space counts as not given.
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace

DigitalIdDialogState new_id_dialog_state(const Settings& settings) {
    DigitalIdDialogState state;
    state.name = settings.my_name;
    state.email = settings.my_email;
    return state;
}

pki::x509::SelfIdRequest self_id_request(const DigitalIdDialogState& state, std::int64_t now) {
    pki::x509::SelfIdRequest request;
    request.name = pki::x509::trim_white_space(state.name);
    request.email = optional_text(state.email);
    request.organisation = optional_text(state.organisation);
    // A clock before 1970 is raised to 0.
    request.not_before = std::max<std::int64_t>(now, 0);
    // Years outside 1 to 10 are pulled in: 0 gives 365 days, 3 gives 1095 and 25 gives 3650. Leap
    // days are not added.
    request.validity_days = std::clamp<std::uint32_t>(state.years, 1, 10) * kDaysPerYear;
    return request;
}

std::filesystem::path id_file_path(std::filesystem::path chosen) {
    // "ada" becomes "ada.pfx" and ".ada" becomes ".ada.pfx", while "ada.p12" stays, as any dot
    // after the first character counts.
    const std::string name = chosen.filename().string();
    // A leading dot names a hidden file, not an extension.
    if (name.find('.', 1) == std::string::npos) chosen += ".pfx";
    return chosen;
}

core::pdf::CoreResult<pki::Bytes> save_self_made_id(const DigitalIdDialogState& state, std::int64_t now,
                                                    const std::filesystem::path& path) {
    auto bytes = pki::x509::make_self_signed_id(self_id_request(state, now), state.password);
    if (!bytes) return std::unexpected(id_error(bytes.error()));
    auto written = core::pdf::write_file_atomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!written)
        return std::unexpected(core::pdf::CoreError::of(
            core::pdf::CoreErrorKind::Io, "The ID could not be saved: " + written.error().io.message() + "."));
    // The bytes are handed over only after the write succeeded, so an ID that is not on disk is
    // not added.
    return std::move(*bytes);
}

void remember_new_id(Settings& settings, const DigitalIdDialogState& state, const std::filesystem::path& path) {
    settings.last_id_file = path.string();
    if (settings.my_name.empty()) settings.my_name = pki::x509::trim_white_space(state.name);
    if (settings.my_email.empty()) settings.my_email = pki::x509::trim_white_space(state.email);
}

}  // namespace ui::signing
