// A software driver compiles a pipeline's shaders at its first draw, for each kind of texture
// and target it meets, which would hold up the first frame. The warm-up draws one small
// triangle through each pipeline the window draws with, into an image of the window's format
// that is never shown, so that the compiling is done (and kept in the driver's own cache)
// before the frames need it. Its draws go straight to the pipelines, with buffers of their
// own: a warm-up still running never shares anything with a frame.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ui::shell::detail {

// One draw of the warm-up: a pipeline, the layout its set is bound with, and the set.
struct WarmUpDraw {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

// A render pass of one colour attachment in `format`, with ImGui's attachment and dependency:
// the window's own (`final_layout` the one it presents in) and the warm-up's, compatible with it.
VkResult make_colour_pass(VkDevice device, VkFormat format, VkAttachmentLoadOp load, VkImageLayout final_layout,
                          VkRenderPass& pass);

inline VkResult make_warm_up_pass(VkDevice device, VkFormat format, VkRenderPass& pass) {
    return make_colour_pass(device, format, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, pass);
}

// The triangle's bytes as the draws read them: three ImDrawVert covering a target `side`
// pixels square, then their three ImDrawIdx from `kWarmUpIndexOffset`.
std::vector<std::uint8_t> warm_up_geometry(float side);
extern const std::size_t kWarmUpIndexOffset;

// Records a render pass over the framebuffer (`side` pixels square) that draws the triangle
// in `geometry` once with each of `draws`, with ImGui's push constants (scale, translation).
void record_warm_up_draws(VkCommandBuffer cmd, VkRenderPass pass, VkFramebuffer framebuffer, std::uint32_t side,
                          VkBuffer geometry, std::span<const WarmUpDraw> draws);

}  // namespace ui::shell::detail
