// The record of the "Digital IDs" manager: the highlighted row and the form that adds an ID
// from a file or makes a self-made one. The Sign tool draws it and acts on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ui::dialogs {

struct DigitalIdDialogState {
    std::string password;
    std::string name;
    std::string email;
    std::string organisation;
    std::string repeat_password;
    std::string error;
    std::optional<std::filesystem::path> chosen_file;
    std::size_t mode = 0;  // 0 use a file, 1 make a new ID
    std::uint32_t years = 3;
};

struct DigitalIdManagerState {
    std::optional<std::size_t> highlighted;
    DigitalIdDialogState form;
};

}  // namespace ui::dialogs
