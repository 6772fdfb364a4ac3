// The images the Vulkan back end makes: how they are made and filled, and ImGui's font atlas
// among them as the back end sends it: one channel of coverage, sampled as white with that
// alpha, which is what ImGui's own RGBA copy of it holds in four times the memory.
#pragma once

#include "ui/shell/shell.hpp"

#include <imgui.h>
#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace ui::shell::detail {

// A 2D image of one level and one sample, for one queue family.
VkImageCreateInfo image_info(VkFormat format, std::uint32_t width, std::uint32_t height, VkImageTiling tiling,
                             VkImageUsageFlags usage, VkImageLayout initial_layout);

// A layout change of a whole colour image of one level, on one queue family.
VkImageMemoryBarrier layout_barrier(VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src_access,
                                    VkAccessFlags dst_access);

// The source's rows into RGBA rows `pitch` bytes apart: RGB gains an opaque alpha on the way,
// so the picture is read once and no RGBA copy of it is ever made outside the GPU's memory.
void copy_rows(std::span<const std::uint8_t> pixels, TexturePixels layout, int width, int height, std::uint8_t* target,
               std::size_t pitch);

// Memory of the first type that `needs` allows with all of `flags`.
VkResult allocate_memory(VkDevice device, VkPhysicalDevice physical, const VkMemoryRequirements& needs,
                         VkMemoryPropertyFlags flags, VkDeviceMemory& memory);

// Where ImGui's renderer keeps its font texture and the buffer it is copied from. ImGui frees
// what is there: the buffer once the copy has run, the rest when its renderer shuts down.
struct FontTextureSlots {
    VkSampler sampler = VK_NULL_HANDLE;  // ImGui's, linear
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDeviceMemory* memory = nullptr;
    VkImage* image = nullptr;
    VkImageView* view = nullptr;
    VkDeviceMemory* upload_memory = nullptr;
    VkBuffer* upload_buffer = nullptr;
};

// Points a combined image sampler set at the view (the sampler being the set layout's own
// when it has one).
void write_image_set(VkDevice device, VkDescriptorSet set, VkSampler sampler, VkImageView view, VkImageLayout layout);

// A view of a one-channel image that samples as the atlas does: white, with the value as alpha.
VkResult make_coverage_view(VkDevice device, VkImage image, VkImageView& view);

// Makes the atlas's texture into the slots and records its copy into `cmd`; the atlas's id
// becomes the image, as with ImGui's own upload. The slots must be empty.
VkResult record_font_upload(VkDevice device, VkPhysicalDevice physical, VkCommandBuffer cmd, ImFontAtlas& atlas,
                            const FontTextureSlots& slots);

}  // namespace ui::shell::detail
