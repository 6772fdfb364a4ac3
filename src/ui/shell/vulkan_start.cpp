#include "ui/shell/vulkan_start.hpp"

#include "ui/shell/renderer.hpp"

#include "core/threads/threads.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

namespace ui::shell::detail {
namespace {

// Set when this process restricted the loader to the remembered driver, until it lifts that.
std::atomic<bool> restricted{false};

// The loader reads its variables at each instance it makes. Set before any other thread
// exists; lifted once the instance is made. The variable is the environment's last (a new
// one is appended), so removing it moves no other entry under a reader.
void restrict_loader_to(const std::string& manifest) {
    if (::setenv("VK_DRIVER_FILES", manifest.c_str(), 1) == 0) restricted = true;
}

std::optional<EarlyMade> make_early(const std::vector<std::string>& wanted) {
    std::uint32_t count = 0;
    if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) return std::nullopt;
    std::vector<VkExtensionProperties> offered(count);
    if (vkEnumerateInstanceExtensionProperties(nullptr, &count, offered.data()) != VK_SUCCESS) return std::nullopt;
    offered.resize(count);
    EarlyMade made;
    for (const std::string& name : wanted)
        if (std::any_of(offered.begin(), offered.end(), [&](const auto& p) { return name == p.extensionName; }))
            made.extensions.push_back(name);
    if (std::find(made.extensions.begin(), made.extensions.end(), VK_KHR_SURFACE_EXTENSION_NAME) ==
        made.extensions.end())
        return std::nullopt;
    std::vector<const char*> names;
    for (const std::string& name : made.extensions) names.push_back(name.c_str());
    if (make_instance(names, made.instance) != VK_SUCCESS) return std::nullopt;
    auto chosen = choose_family(made.instance, [](VkPhysicalDevice, std::uint32_t) { return true; });
    if (!chosen) return std::nullopt;
    made.physical = chosen->physical;
    made.family = chosen->family;
    if (make_device(made.physical, made.family, made.device) != VK_SUCCESS) return std::nullopt;
    return made;
}

}  // namespace

void lift_loader_restriction() {
    if (restricted.exchange(false)) ::unsetenv("VK_DRIVER_FILES");
}

VkResult make_instance(std::span<const char* const> extensions, VkInstance& instance) {
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "PelagrinPDF";
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    return vkCreateInstance(&info, nullptr, &instance);
}

VkResult make_device(VkPhysicalDevice physical, std::uint32_t family, VkDevice& device) {
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = family;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    const char* device_extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = device_extensions;
    return vkCreateDevice(physical, &info, nullptr, &device);
}

void restrict_vulkan_loader(const std::string& manifest) { restrict_loader_to(manifest); }

std::shared_ptr<EarlyVulkan> start_vulkan_early(std::vector<std::string> extensions) {
    auto [sender, receiver] = core::threads::make_channel<EarlyMade>();
    auto body = [sender = std::move(sender), wanted = std::move(extensions)]() mutable {
        if (auto made = make_early(wanted)) {
            (void)sender.send(std::move(*made));
        } else if (restricted) {
            // The remembered driver no longer starts here: every driver, as without it.
            lift_loader_restriction();
            if (auto again = make_early(wanted)) (void)sender.send(std::move(*again));
        }
    };
    auto started = core::threads::spawn(core::threads::ThreadKind::Plain, "vulkan start", std::move(body));
    if (!started) {
        lift_loader_restriction();
        return nullptr;
    }
    auto early = std::make_shared<EarlyVulkan>();
    early->made = std::move(receiver);
    return early;
}

std::vector<std::string> surface_extensions() {
    std::vector<std::string> names = {"VK_KHR_surface", "VK_KHR_xcb_surface", "VK_KHR_xlib_surface"};
    // Only in a Wayland session: with the extension on, the driver layer that picks the
    // default device tries to reach the Wayland server (and complains when there is none).
    // Without one, a window library that wants it is met by the usual start instead.
    if (const char* display = std::getenv("WAYLAND_DISPLAY"); display && *display)
        names.push_back("VK_KHR_wayland_surface");
    return names;
}

}  // namespace ui::shell::detail
