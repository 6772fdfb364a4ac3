/*
 * Builds a graphics pipeline that draws ImGui's triangles with blending off, and the sampler,
 * layouts and fragment shader that plain images need with it. PlainImagePipeline::make creates its
 * objects in order of dependence, each handle going straight into its member, and ends with
 * make_unblended_pipeline, which fills in the fixed state. A step that fails runs destroy, which
 * releases the members that are set and nulls them, so the struct ends up complete or empty. The
 * render pass and the vertex shader module belong to the caller and are not destroyed here.
 */
#include "ui/shell/vulkan_pipelines.hpp"

#include <imgui.h>

#include <cstddef>
#include <cstdint>

namespace ui::shell::detail {
namespace {

// SPIR-V of:
//   #version 450 core
//   layout(location = 0) out vec4 fColor;
//   layout(set = 0, binding = 0) uniform sampler2D sTexture;
//   layout(location = 0) in struct { vec4 Color; vec2 UV; } In;
//   void main() { fColor = texture(sTexture, In.UV.st); }
// (glslangValidator -V). The input is ImGui's vertex shader output, whose colour it leaves out.
constexpr std::uint32_t kPlainFragment[] = {
    0x07230203, 0x00010000, 0x0008000b, 0x00000019, 0x00000000, 0x00020011, 0x00000001, 0x0006000b, 0x00000001,
    0x4c534c47, 0x6474732e, 0x3035342e, 0x00000000, 0x0003000e, 0x00000000, 0x00000001, 0x0007000f, 0x00000004,
    0x00000004, 0x6e69616d, 0x00000000, 0x00000009, 0x00000012, 0x00030010, 0x00000004, 0x00000007, 0x00030003,
    0x00000002, 0x000001c2, 0x00040005, 0x00000004, 0x6e69616d, 0x00000000, 0x00040005, 0x00000009, 0x6c6f4366,
    0x0000726f, 0x00050005, 0x0000000d, 0x78655473, 0x65727574, 0x00000000, 0x00030005, 0x00000010, 0x00000000,
    0x00050006, 0x00000010, 0x00000000, 0x6f6c6f43, 0x00000072, 0x00040006, 0x00000010, 0x00000001, 0x00005655,
    0x00030005, 0x00000012, 0x00006e49, 0x00040047, 0x00000009, 0x0000001e, 0x00000000, 0x00040047, 0x0000000d,
    0x00000022, 0x00000000, 0x00040047, 0x0000000d, 0x00000021, 0x00000000, 0x00040047, 0x00000012, 0x0000001e,
    0x00000000, 0x00020013, 0x00000002, 0x00030021, 0x00000003, 0x00000002, 0x00030016, 0x00000006, 0x00000020,
    0x00040017, 0x00000007, 0x00000006, 0x00000004, 0x00040020, 0x00000008, 0x00000003, 0x00000007, 0x0004003b,
    0x00000008, 0x00000009, 0x00000003, 0x00090019, 0x0000000a, 0x00000006, 0x00000001, 0x00000000, 0x00000000,
    0x00000000, 0x00000001, 0x00000000, 0x0003001b, 0x0000000b, 0x0000000a, 0x00040020, 0x0000000c, 0x00000000,
    0x0000000b, 0x0004003b, 0x0000000c, 0x0000000d, 0x00000000, 0x00040017, 0x0000000f, 0x00000006, 0x00000002,
    0x0004001e, 0x00000010, 0x00000007, 0x0000000f, 0x00040020, 0x00000011, 0x00000001, 0x00000010, 0x0004003b,
    0x00000011, 0x00000012, 0x00000001, 0x00040015, 0x00000013, 0x00000020, 0x00000001, 0x0004002b, 0x00000013,
    0x00000014, 0x00000001, 0x00040020, 0x00000015, 0x00000001, 0x0000000f, 0x00050036, 0x00000002, 0x00000004,
    0x00000000, 0x00000003, 0x000200f8, 0x00000005, 0x0004003d, 0x0000000b, 0x0000000e, 0x0000000d, 0x00050041,
    0x00000015, 0x00000016, 0x00000012, 0x00000014, 0x0004003d, 0x0000000f, 0x00000017, 0x00000016, 0x00050057,
    0x00000007, 0x00000018, 0x0000000e, 0x00000017, 0x0003003e, 0x00000009, 0x00000018, 0x000100fd, 0x00010038
};

}  // namespace

// The create info points into the locals below, which need to live only until
// vkCreateGraphicsPipelines returns. The render pass must have a first subpass with one colour
// attachment of one sample, and `layout` must fit both shaders. Modules and layout stay the
// caller's, on failure too.
VkResult make_unblended_pipeline(VkDevice device, VkRenderPass render_pass, VkShaderModule vertex,
                                 VkShaderModule fragment, VkPipelineLayout layout, VkPipeline& pipeline) {
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vertex;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fragment;
    stages[1].pName = "main";
    // One interleaved vertex buffer. The stride and offsets are taken from ImDrawVert itself, so
    // they follow its definition; with ImGui's default one they are a stride of 20 bytes and
    // offsets 0, 8 and 16.
    VkVertexInputBindingDescription binding{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
    // Locations 0, 1 and 2 are what ImGui's vertex shader reads as position, texture coordinate
    // and colour. UNORM turns a colour byte of 255 into 1.0. The colour stays bound even where the
    // fragment shader ignores it, as the vertex shader still takes it in.
    VkVertexInputAttributeDescription attributes[3] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, pos))},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, uv))},
        {2, 0, VK_FORMAT_R8G8B8A8_UNORM, static_cast<std::uint32_t>(offsetof(ImDrawVert, col))}};
    VkPipelineVertexInputStateCreateInfo vertex_input{};
    vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertex_input.vertexBindingDescriptionCount = 1;
    vertex_input.pVertexBindingDescriptions = &binding;
    vertex_input.vertexAttributeDescriptionCount = 3;
    vertex_input.pVertexAttributeDescriptions = attributes;
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are given: the rectangles are dynamic state, so a command buffer must set a
    // viewport and a scissor before it draws with this pipeline, and a resized window needs no new
    // pipeline for it.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // With no culling the winding of a triangle does not matter, so frontFace drops nothing.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState attachment{};
    // The fragment's four channels replace the pixel's, alpha included: a texel of alpha 128 is
    // stored as it is and not mixed half and half with what lies below. The blend factors left at
    // zero are not read.
    attachment.blendEnable = VK_FALSE;
    attachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    // Depth and stencil tests stay off through the zeroed fields, so what is drawn later lies on
    // top.
    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = 1;
    blend.pAttachments = &attachment;
    VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = render_pass;
    // No pipeline cache is used. When creation fails Vulkan sets `pipeline` to null, so a destroy
    // after it has no pipeline to release.
    return vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
}

// The struct must be empty on entry, since each create call overwrites its member without
// releasing an earlier handle. `imgui_vertex` is only used to build the pipeline and is not kept.
VkResult PlainImagePipeline::make(VkDevice device, VkRenderPass render_pass, VkShaderModule imgui_vertex) {
    // The result is taken by value and handed back after the clean-up, so the caller sees the
    // error of the step that failed.
    auto fail = [&](VkResult r) {
        destroy(device);
        return r;
    };
    VkSamplerCreateInfo sampling{};
    sampling.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    // With a texel to a pixel, the nearest texel at each pixel centre is the picture's own value,
    // unmixed with its neighbours even when the image sits at a fraction of a pixel.
    sampling.magFilter = VK_FILTER_NEAREST;
    sampling.minFilter = VK_FILTER_NEAREST;
    sampling.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sampling.addressModeU = sampling.addressModeV = sampling.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampling.maxAnisotropy = 1.0f;
    sampling.minLod = -1000;
    sampling.maxLod = 1000;
    if (VkResult r = vkCreateSampler(device, &sampling, nullptr, &sampler); r != VK_SUCCESS) return fail(r);

    VkDescriptorSetLayoutBinding binding{};
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    // The sampler is built into the set layout, so a set of this layout needs only an image view
    // written to it. In return the sampler must outlive the layout's use, which is why destroy
    // releases it last. The binding number is left at 0, as the fragment shader declares it.
    binding.pImmutableSamplers = &sampler;
    VkDescriptorSetLayoutCreateInfo set{};
    set.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    set.bindingCount = 1;
    set.pBindings = &binding;
    if (VkResult r = vkCreateDescriptorSetLayout(device, &set, nullptr, &set_layout); r != VK_SUCCESS) return fail(r);

    // ImGui's: scale and translation, four floats for the vertex shader.
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(float) * 4};
    VkPipelineLayoutCreateInfo pipeline_layout{};
    pipeline_layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pipeline_layout.setLayoutCount = 1;
    pipeline_layout.pSetLayouts = &set_layout;
    pipeline_layout.pushConstantRangeCount = 1;
    pipeline_layout.pPushConstantRanges = &push;
    if (VkResult r = vkCreatePipelineLayout(device, &pipeline_layout, nullptr, &layout); r != VK_SUCCESS) return fail(r);

    VkShaderModuleCreateInfo shader{};
    shader.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // codeSize counts bytes while pCode points at 32-bit words; sizeof the array gives the bytes.
    shader.codeSize = sizeof(kPlainFragment);
    shader.pCode = kPlainFragment;
    if (VkResult r = vkCreateShaderModule(device, &shader, nullptr, &fragment); r != VK_SUCCESS) return fail(r);
    if (VkResult r = make_unblended_pipeline(device, render_pass, imgui_vertex, fragment, layout, pipeline);
        r != VK_SUCCESS)
        return fail(r);
    return VK_SUCCESS;
}

// Releases in the reverse order of make and skips null handles, so it also serves a half-built
// struct. The GPU must have finished with the pipeline. The reset at the end makes a second call
// harmless and the bool conversion false.
void PlainImagePipeline::destroy(VkDevice device) {
    if (pipeline) vkDestroyPipeline(device, pipeline, nullptr);
    if (fragment) vkDestroyShaderModule(device, fragment, nullptr);
    if (layout) vkDestroyPipelineLayout(device, layout, nullptr);
    if (set_layout) vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
    if (sampler) vkDestroySampler(device, sampler, nullptr);
    *this = {};
}

}  // namespace ui::shell::detail
