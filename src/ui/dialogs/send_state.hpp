// The record of the dialog that sends a signature request on ("Send…" and "Finish…"): the
// message, the sealing choice with its digital ID, and the result once the copy is written.
// The Sign tool draws it and carries out the delivery.
#pragma once

#include "ui/dialogs/sign.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ui::dialogs {

enum class Delivery : std::uint8_t { Mail, Share, SaveOnly };

struct SendResult {
    std::filesystem::path path;
    Delivery delivery = Delivery::SaveOnly;
    std::string text;
};

struct SendDialogState {
    std::optional<std::uint64_t> finishing;  // none: the sender sends
    std::string message;
    bool seal = false;
    DigitalIdChooser chooser;
    std::string error;
    std::optional<SendResult> result;
    Delivery pending = Delivery::SaveOnly;  // chosen while the copy's name is asked for
};

}  // namespace ui::dialogs
