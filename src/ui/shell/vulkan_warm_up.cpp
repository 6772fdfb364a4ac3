/*
 * Builds the three Vulkan pieces of a warm-up: a single-colour render pass, the bytes of one
 * triangle, and the commands that draw it. The bytes go into a buffer that serves as vertex and
 * index buffer at once, split at a shared offset that the writer and the recorder both use. The
 * recorder then draws that buffer through each pipeline it is given. Nothing here allocates,
 * submits or waits: the caller owns the handles and does that work.
 */
#include "ui/shell/vulkan_warm_up.hpp"

#include <imgui.h>

#include <cstring>

namespace ui::shell::detail {

// With ImGui's default vertex of 20 bytes this is 60, a multiple of both 2 and 4, as Vulkan asks
// of an index buffer offset. The header's extern declaration is what gives this const external
// linkage.
const std::size_t kWarmUpIndexOffset = 3 * sizeof(ImDrawVert);

VkResult make_colour_pass(VkDevice device, VkFormat format, VkAttachmentLoadOp load, VkImageLayout final_layout,
                          VkRenderPass& pass) {
    VkAttachmentDescription attachment{};
    attachment.format = format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = load;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // An undefined start lets the driver drop the image's old pixels, so `load` should be an
    // operation that does not need them, such as a clear.
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachment.finalLayout = final_layout;
    VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &color;
    // Holds the layout change and the first colour write until earlier colour output is done,
    // which also covers a semaphore waited on at that stage.
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &attachment;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    return vkCreateRenderPass(device, &info, nullptr, &pass);
}

std::vector<std::uint8_t> warm_up_geometry(float side) {
    const ImDrawVert vertices[3] = {{ImVec2(0, 0), ImVec2(0, 0), IM_COL32_WHITE},
                                    {ImVec2(side, 0), ImVec2(1, 0), IM_COL32_WHITE},
                                    {ImVec2(0, side), ImVec2(0, 1), IM_COL32_WHITE}};
    const ImDrawIdx indices[3] = {0, 1, 2};
    // With 16-bit indices this is 60 + 6 = 66 bytes.
    std::vector<std::uint8_t> bytes(kWarmUpIndexOffset + sizeof indices);
    std::memcpy(bytes.data(), vertices, sizeof vertices);
    std::memcpy(bytes.data() + kWarmUpIndexOffset, indices, sizeof indices);
    return bytes;
}

// `cmd` must already be recording and outside a render pass. With no draws the pass still begins
// and ends, so its load operation and layout change take place.
void record_warm_up_draws(VkCommandBuffer cmd, VkRenderPass pass, VkFramebuffer framebuffer, std::uint32_t side,
                          VkBuffer geometry, std::span<const WarmUpDraw> draws) {
    VkClearValue clear{};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = pass;
    begin.framebuffer = framebuffer;
    begin.renderArea.extent = {side, side};
    begin.clearValueCount = 1;
    begin.pClearValues = &clear;
    vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
    const VkDeviceSize at = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &geometry, &at);
    // ImDrawIdx can be configured as 16 or 32 bits wide, so the type follows its size.
    vkCmdBindIndexBuffer(cmd, geometry, kWarmUpIndexOffset, sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    const float f = static_cast<float>(side);
    const VkViewport viewport{0, 0, f, f, 0, 1};
    const VkRect2D scissor{{0, 0}, {side, side}};
    // Set once for the whole loop, for pipelines that take viewport and scissor as dynamic state.
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    // ImGui's vertex shader maps the target's pixels onto clip space with these.
    const float push[4] = {2.0f / f, 2.0f / f, -1.0f, -1.0f};
    for (const WarmUpDraw& draw : draws) {
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, draw.pipeline);
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, draw.layout, 0, 1, &draw.set, 0, nullptr);
        // For a side of 16 the scale is 0.125, so x = 0 lands on -1 and x = 16 on 1. Pushed for
        // each draw because the layouts may differ.
        vkCmdPushConstants(cmd, draw.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, push);
        vkCmdDrawIndexed(cmd, 3, 1, 0, 0, 0);
    }
    vkCmdEndRenderPass(cmd);
}

}  // namespace ui::shell::detail
