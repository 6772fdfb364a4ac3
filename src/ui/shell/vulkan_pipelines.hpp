// The pipelines the Vulkan back end draws with beside ImGui's own, for images that hide what
// lies under them: a software rasteriser writes such an image without reading the pixels under
// it. Most of a window while reading is pages, drawn a texel to a pixel, and the plain pipeline
// below samples them nearest, without ImGui's filtering sampler or its vertex colour.
#pragma once

#include <vulkan/vulkan.h>

namespace ui::shell::detail {

// ImGui 1.86's pipeline, its vertex layout and render state, with blending off and the given
// shaders and layout.
VkResult make_unblended_pipeline(VkDevice device, VkRenderPass render_pass, VkShaderModule vertex,
                                 VkShaderModule fragment, VkPipelineLayout layout, VkPipeline& pipeline);

// Untinted opaque images drawn a texel to a pixel: ImGui's vertex shader, a fragment shader
// that only samples (no vertex colour), and a nearest sampler of its own. Its sets are its own; its
// pipeline layout has ImGui's push constants, so ImGui's stay valid across it.
struct PlainImagePipeline {
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;

    // All or nothing: on failure what was made is destroyed again.
    VkResult make(VkDevice device, VkRenderPass render_pass, VkShaderModule imgui_vertex);
    void destroy(VkDevice device);
    explicit operator bool() const { return pipeline != VK_NULL_HANDLE; }
};

}  // namespace ui::shell::detail
