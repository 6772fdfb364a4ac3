// The application creator that start-up hands to the window layer.
#pragma once

#include "ui/shell.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace ui {

// What start-up hands to the creator, moved in once.
struct StartupArgs {
    std::optional<std::filesystem::path> first_file;
    std::optional<std::filesystem::path> second_file;
    shell::GraphicsBackend backend = shell::GraphicsBackend::DirectX12;
    bool log = false;
};

// Called once by the window layer after the window and its graphics exist.
std::unique_ptr<shell::Application> create_app(StartupArgs args, shell::Shell& shell);

}  // namespace ui
