// Opening a web or mail address in the user's browser or mail program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ui::native {

// The argument vector that opens the address: the opener's name, then the address.
std::vector<std::string> open_address_arguments(std::string_view address);

// Hands an http, https or mailto address to the system's opener (xdg-open), started with an
// argument vector, never through a shell; anything else is refused. False when refused or
// when the opener could not be started. Nothing is reported of what the opener then does.
bool open_address(std::string_view address, const std::filesystem::path& opener = "xdg-open");

}  // namespace ui::native
