// Which Vulkan driver served the last run. The loader starts every installed driver when the
// first instance is made (each one's library, and for some LLVM), though one device is used:
// remembered, the next start has the loader read only that driver's manifest. Only while
// nothing about the installed drivers and devices changed, only when the user set none of
// the loader's own driver variables, and with the full search again when that start fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ui::shell {

// The driver a run used, as the settings keep it.
struct VulkanDriver {
    std::string manifest;  // the loader's manifest file of the driver
    std::string machine;   // `installed_drivers_print()` when it was chosen
};

// The loader's variables that choose or filter drivers; one set means the user chose.
bool drivers_chosen_by_user();

// A print of what decides the loader's choice: the manifests in its search folders (name,
// size, time) and the graphics devices (the render nodes' PCI ids).
std::string installed_drivers_print();

// The folders the loader reads driver manifests from, in its order, for this environment.
std::vector<std::filesystem::path> manifest_folders();

// The manifest in `folders` whose library is the file `library` (as loaded); none when no
// manifest names it.
std::optional<std::filesystem::path> manifest_of_library(const std::filesystem::path& library,
                                                         const std::vector<std::filesystem::path>& folders);

// The library a manifest names, as written in it; none when it names none.
std::optional<std::string> manifest_library(const std::string& manifest_text);

// The manifest to restrict the loader to at this start: the remembered one when the user
// chose nothing, the machine looks as it did, and the file is still there.
std::optional<std::string> driver_to_restrict_to(const VulkanDriver& remembered);

}  // namespace ui::shell
