// What the signing probe commands share: the digital ID and the handwritten look named on
// the command line.
#pragma once

#include "core/esign/look.hpp"
#include "tools/probe.hpp"
#include "ui/signing/ids.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace probe_sign {

std::int64_t now();

// A .p12 file with --password, or nss:NICKNAME in the database of --nssdb (--pin unlocks it).
std::expected<ui::signing::DigitalId, std::string> digital_id(const probe::Args& args, const std::string& name);

// --look typed:NAME or picture:FILE; nothing without --look.
std::expected<std::optional<core::esign::SignatureLook>, std::string> look_of(const probe::Args& args);

}  // namespace probe_sign
