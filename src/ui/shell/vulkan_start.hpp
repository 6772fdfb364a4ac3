// The start of the Vulkan back end that needs no window: the instance and the device, made
// early on a worker while the rest of the program starts (loading the drivers is the slow
// part), and the loader kept to the driver remembered from the last run meanwhile.
#pragma once

#include "core/threads/channel.hpp"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ui::shell::detail {

// Lifts the loader's restriction to the remembered driver, when this process set one.
void lift_loader_restriction();

VkResult make_instance(std::span<const char* const> extensions, VkInstance& instance);

struct Chosen {
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    std::uint32_t family = 0;
};

// The first graphics queue family, in the drivers' order, that `shows` accepts.
template <class Shows>
std::optional<Chosen> choose_family(VkInstance instance, Shows shows) {
    std::uint32_t device_count = 0;
    vkEnumeratePhysicalDevices(instance, &device_count, nullptr);
    std::vector<VkPhysicalDevice> devices(device_count);
    vkEnumeratePhysicalDevices(instance, &device_count, devices.data());
    devices.resize(device_count);
    for (VkPhysicalDevice device : devices) {
        std::uint32_t family_count = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(device, &family_count, nullptr);
        std::vector<VkQueueFamilyProperties> families(family_count);
        vkGetPhysicalDeviceQueueFamilyProperties(device, &family_count, families.data());
        for (std::uint32_t i = 0; i < family_count; ++i)
            if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && shows(device, i)) return Chosen{device, i};
    }
    return std::nullopt;
}

VkResult make_device(VkPhysicalDevice physical, std::uint32_t family, VkDevice& device);

// What the early worker made; freed unless the renderer takes it over.
struct EarlyMade {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    std::uint32_t family = 0;
    VkDevice device = VK_NULL_HANDLE;
    std::vector<std::string> extensions;  // enabled on the instance

    EarlyMade() = default;
    EarlyMade(EarlyMade&& other) noexcept
        : instance(std::exchange(other.instance, VK_NULL_HANDLE)), physical(other.physical), family(other.family),
          device(std::exchange(other.device, VK_NULL_HANDLE)), extensions(std::move(other.extensions)) {}
    EarlyMade& operator=(EarlyMade&&) = delete;
    ~EarlyMade() {
        if (device) vkDestroyDevice(device, nullptr);
        if (instance) vkDestroyInstance(instance, nullptr);
    }
};

// The worker's result, handed over once. Dropped unreceived, it waits for the worker, so that
// no driver work outlives the window layer's use of Vulkan.
struct EarlyVulkan {
    core::threads::Receiver<EarlyMade> made;

    // Blocks until the worker is done; nothing when it failed.
    std::optional<EarlyMade> take() {
        std::optional<EarlyMade> taken = made.receive();
        made.close();
        return taken;
    }
    ~EarlyVulkan() {
        if (made.is_open()) (void)made.receive();
    }
};

}  // namespace ui::shell::detail
