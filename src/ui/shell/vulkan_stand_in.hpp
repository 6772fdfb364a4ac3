// A frame drawn by copies alone. A software driver compiles a pipeline's shaders at its first
// draw, which on a first start (nothing in the driver's cache) takes longer than all the rest
// of the start together; copies need no shader. Until the pipelines have been compiled, the
// window shows its background with the pictures drawn a texel to a pixel (the page) copied
// into place, and the whole frame, its text and controls, follows once they can be drawn.
#pragma once

#include <imgui.h>
#include <imgui_impl_vulkan.h>
#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ui::shell::detail {

// ImGui's swap chain, render pass, views, framebuffers and per-image commands, made again for
// the window's size as its own helper makes them, with the images also the target of copies
// when `copies` asks for it and the surface allows it (a GPU may keep images that take none in
// a faster form). Returns whether they are.
bool make_window_images(VkPhysicalDevice physical, VkDevice device, ImGui_ImplVulkanH_Window& window,
                        std::uint32_t family, int width, int height, std::uint32_t min_image_count, bool copies);

// Whether a stand-in frame can be written into images of this format: four bytes a pixel, red
// first or blue first, and no sRGB encoding (the frames' colours are written as they are).
bool stand_in_format(VkFormat format);

// Where one picture goes in a stand-in frame: a rectangle of the framebuffer and the texels
// shown there, `pitch` bytes a row, RGBA.
struct StandInCopy {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    const std::uint8_t* texels = nullptr;
    std::size_t pitch = 0;
};

// The part of the picture that `cmd` draws which is on screen, when the command draws one
// untinted upright rectangle of the texture (`width` by `height` texels, RGBA rows `pitch`
// bytes apart) a texel to a pixel; else nothing, and the picture waits for the whole frame.
std::optional<StandInCopy> stand_in_copy(const ImDrawData& data, const ImDrawList& list, const ImDrawCmd& cmd,
                                         const std::uint8_t* texels, std::size_t pitch, int width, int height);

// The bytes of staging memory the copies need.
std::size_t stand_in_bytes(std::span<const StandInCopy> copies);

// Writes the copies' texels into `staging` (mapped, `stand_in_bytes` long) in the target's
// order and records into `cmd`: the image cleared to `background`, each copy put in place, and
// the image made ready to be shown. The image is in no known layout before.
void record_stand_in(VkCommandBuffer cmd, VkImage image, VkFormat format, VkClearColorValue background,
                     std::span<const StandInCopy> copies, VkBuffer staging, std::uint8_t* mapped);

}  // namespace ui::shell::detail
