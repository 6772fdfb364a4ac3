/*
 * Makes a window's swap chain images and, for frames shown without any pipeline, works out and
 * records the copies that replace drawing. stand_in_copy turns one ImGui draw command into a
 * clipped rectangle with a pointer to its first texel, stand_in_bytes sizes the staging memory for
 * a list of them, and record_stand_in packs the texels there in list order and records the
 * transfer commands. A StandInCopy only borrows its texels, so the picture must stay in place
 * until record_stand_in has read them. Nothing here submits or presents.
 */
#include "ui/shell/vulkan_stand_in.hpp"

#include "ui/shell/renderer.hpp"
#include "ui/shell/vulkan_images.hpp"
#include "ui/shell/vulkan_warm_up.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

// Defined in ImGui 1.86's Vulkan renderer (libimgui.a) though its header leaves them out.
void ImGui_ImplVulkanH_CreateWindowCommandBuffers(VkPhysicalDevice physical_device, VkDevice device,
                                                  ImGui_ImplVulkanH_Window* wd, uint32_t queue_family,
                                                  const VkAllocationCallbacks* allocator);
void ImGui_ImplVulkanH_DestroyFrame(VkDevice device, ImGui_ImplVulkanH_Frame* fd,
                                    const VkAllocationCallbacks* allocator);
void ImGui_ImplVulkanH_DestroyFrameSemaphores(VkDevice device, ImGui_ImplVulkanH_FrameSemaphores* fsd,
                                              const VkAllocationCallbacks* allocator);

namespace ui::shell::detail {
namespace {

// Both the test for usable formats and the swap of red and blue in record_stand_in ask this, so
// what is accepted and what is swapped agree.
bool blue_first(VkFormat format) { return format == VK_FORMAT_B8G8R8A8_UNORM; }

// Without ClearEnable the image's old contents are undefined when the pass begins, so a frame must
// then paint every pixel itself.
VkResult make_render_pass(VkDevice device, const ImGui_ImplVulkanH_Window& window, VkRenderPass& pass) {
    return make_colour_pass(device, window.SurfaceFormat.format,
                            window.ClearEnable ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                            VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, pass);
}

}  // namespace

// The window's Surface, SurfaceFormat, PresentMode and ClearEnable must be set before the call.
// False has two meanings: the images take no copies, or there is no swap chain; in the second case
// Swapchain is null and ImageCount is 0.
bool make_window_images(VkPhysicalDevice physical, VkDevice device, ImGui_ImplVulkanH_Window& window,
                        std::uint32_t family, int width, int height, std::uint32_t min_image_count, bool copies) {
    // As ImGui's helper: everything but the old swap chain goes first, which the new one replaces.
    VkSwapchainKHR old = std::exchange(window.Swapchain, VK_NULL_HANDLE);
    // Earlier frames may still be running on the GPU with the views, framebuffers and command
    // buffers destroyed next.
    vkDeviceWaitIdle(device);
    // ImageCount still holds the old count here and is reset only after the loop. For a window
    // that has no images yet it is 0 and nothing is destroyed.
    for (std::uint32_t i = 0; i < window.ImageCount; ++i) {
        ImGui_ImplVulkanH_DestroyFrame(device, &window.Frames[i], nullptr);
        ImGui_ImplVulkanH_DestroyFrameSemaphores(device, &window.FrameSemaphores[i], nullptr);
    }
    IM_FREE(window.Frames);
    IM_FREE(window.FrameSemaphores);
    window.Frames = nullptr;
    window.FrameSemaphores = nullptr;
    window.ImageCount = 0;
    if (window.RenderPass) vkDestroyRenderPass(device, window.RenderPass, nullptr);
    window.RenderPass = VK_NULL_HANDLE;
    if (window.Pipeline) vkDestroyPipeline(device, window.Pipeline, nullptr);
    window.Pipeline = VK_NULL_HANDLE;

    VkSurfaceCapabilitiesKHR can{};
    // The old swap chain is no longer in `window`, so each way out from here on has to destroy it
    // or the handle is lost.
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, window.Surface, &can) != VK_SUCCESS) {
        if (old) vkDestroySwapchainKHR(device, old, nullptr);
        return false;
    }
    copies = copies && (can.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0;
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = window.Surface;
    info.minImageCount = std::max(min_image_count, can.minImageCount);
    // A maximum of 0 means that the surface sets no limit, so it must not be used as a bound.
    // Asked for 2 images, a surface with minimum 3 and maximum 0 gets 3.
    if (can.maxImageCount != 0) info.minImageCount = std::min(info.minImageCount, can.maxImageCount);
    info.imageFormat = window.SurfaceFormat.format;
    info.imageColorSpace = window.SurfaceFormat.colorSpace;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (copies ? VK_IMAGE_USAGE_TRANSFER_DST_BIT : 0);
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;  // the graphics family presents
    info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = window.PresentMode;
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    // This special width means that the surface takes its size from the swap chain, and only then
    // do the caller's width and height count. Otherwise the surface's current extent is used, and
    // it may differ from what was asked.
    if (can.currentExtent.width == 0xffffffff) {
        window.Width = width;
        window.Height = height;
    } else {
        window.Width = static_cast<int>(can.currentExtent.width);
        window.Height = static_cast<int>(can.currentExtent.height);
    }
    info.imageExtent = {static_cast<std::uint32_t>(window.Width), static_cast<std::uint32_t>(window.Height)};
    const VkResult made = vkCreateSwapchainKHR(device, &info, nullptr, &window.Swapchain);
    // Passing the old chain to the create call retires it even when that call fails, so it is
    // destroyed in both cases, and only after the call that refers to it.
    if (old) vkDestroySwapchainKHR(device, old, nullptr);
    if (made != VK_SUCCESS) {
        window.Swapchain = VK_NULL_HANDLE;
        return false;
    }
    // The driver may make more images than the minimum asked for, so the count is read back before
    // the arrays are sized.
    std::uint32_t count = 0;
    vkGetSwapchainImagesKHR(device, window.Swapchain, &count, nullptr);
    std::vector<VkImage> images(count);
    vkGetSwapchainImagesKHR(device, window.Swapchain, &count, images.data());
    // Freed by ImGui's helpers, which free with IM_FREE.
    window.ImageCount = count;
    window.Frames = static_cast<ImGui_ImplVulkanH_Frame*>(IM_ALLOC(sizeof(ImGui_ImplVulkanH_Frame) * count));
    window.FrameSemaphores =
        static_cast<ImGui_ImplVulkanH_FrameSemaphores*>(IM_ALLOC(sizeof(ImGui_ImplVulkanH_FrameSemaphores) * count));
    // IM_ALLOC returns raw memory and runs no constructors; zeroing makes each handle null until
    // it is filled in.
    std::memset(static_cast<void*>(window.Frames), 0, sizeof(ImGui_ImplVulkanH_Frame) * count);
    std::memset(static_cast<void*>(window.FrameSemaphores), 0, sizeof(ImGui_ImplVulkanH_FrameSemaphores) * count);
    for (std::uint32_t i = 0; i < count; ++i) window.Frames[i].Backbuffer = images[i];

    // The pass comes before the loop because each framebuffer is created against it, and each
    // framebuffer also needs its image's view first.
    if (make_render_pass(device, window, window.RenderPass) != VK_SUCCESS) window.RenderPass = VK_NULL_HANDLE;
    for (std::uint32_t i = 0; i < count; ++i) {
        ImGui_ImplVulkanH_Frame& frame = window.Frames[i];
        VkImageViewCreateInfo view{};
        view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view.image = frame.Backbuffer;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = window.SurfaceFormat.format;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCreateImageView(device, &view, nullptr, &frame.BackbufferView);
        VkFramebufferCreateInfo framebuffer{};
        framebuffer.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        framebuffer.renderPass = window.RenderPass;
        framebuffer.attachmentCount = 1;
        framebuffer.pAttachments = &frame.BackbufferView;
        framebuffer.width = static_cast<std::uint32_t>(window.Width);
        framebuffer.height = static_cast<std::uint32_t>(window.Height);
        framebuffer.layers = 1;
        vkCreateFramebuffer(device, &framebuffer, nullptr, &frame.Framebuffer);
    }
    // Reads ImageCount, Frames and FrameSemaphores, so it has to come after they are set. It adds
    // each frame's command pool, command buffer and fence, and the semaphores.
    ImGui_ImplVulkanH_CreateWindowCommandBuffers(physical, device, &window, family, nullptr);
    return copies;
}

bool stand_in_format(VkFormat format) { return blue_first(format) || format == VK_FORMAT_R8G8B8A8_UNORM; }

// Works in two halves: first it proves from the vertices that the command is a plain rectangle,
// then it turns that rectangle into pixels and cuts it to the clip and the framebuffer. A check
// that fails gives nullopt.
std::optional<StandInCopy> stand_in_copy(const ImDrawData& data, const ImDrawList& list, const ImDrawCmd& cmd,
                                         const std::uint8_t* texels, std::size_t pitch, int width, int height) {
    // Two triangles over the four corners of one rectangle.
    if (!texels || cmd.ElemCount != 6 || cmd.IdxOffset + cmd.ElemCount > static_cast<unsigned>(list.IdxBuffer.Size))
        return std::nullopt;
    // The bounds start inside out, so the first vertex sets both minimum and maximum.
    ImVec2 pos_min(INFINITY, INFINITY), pos_max(-INFINITY, -INFINITY);
    ImVec2 uv_min = pos_min, uv_max = pos_max;
    std::vector<ImDrawVert> corners;
    for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
        // Indices are relative to the command's VtxOffset, so the sum is what has to lie within
        // the vertex buffer.
        const unsigned v = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(i)];
        if (v >= static_cast<unsigned>(list.VtxBuffer.Size)) return std::nullopt;
        const ImDrawVert& vertex = list.VtxBuffer[static_cast<int>(v)];
        // Any other vertex colour would multiply the texels, which a copy cannot do.
        if (vertex.col != IM_COL32_WHITE) return std::nullopt;
        corners.push_back(vertex);
        pos_min = ImVec2(std::min(pos_min.x, vertex.pos.x), std::min(pos_min.y, vertex.pos.y));
        pos_max = ImVec2(std::max(pos_max.x, vertex.pos.x), std::max(pos_max.y, vertex.pos.y));
        uv_min = ImVec2(std::min(uv_min.x, vertex.uv.x), std::min(uv_min.y, vertex.uv.y));
        uv_max = ImVec2(std::max(uv_max.x, vertex.uv.x), std::max(uv_max.y, vertex.uv.y));
    }
    // Upright: every corner's texel coordinates grow with its place, as a copy puts them.
    for (const ImDrawVert& corner : corners) {
        // The comparisons are exact on purpose: the corners of one rectangle repeat the same
        // floats, and anything rotated or skewed has a corner that matches neither side. A
        // mirrored picture fails at the next test, as its left corners carry the larger u.
        const bool left = corner.pos.x == pos_min.x, top = corner.pos.y == pos_min.y;
        if ((!left && corner.pos.x != pos_max.x) || (!top && corner.pos.y != pos_max.y)) return std::nullopt;
        if (corner.uv.x != (left ? uv_min.x : uv_max.x) || corner.uv.y != (top ? uv_min.y : uv_max.y))
            return std::nullopt;
    }
    const ImVec2 scale = data.FramebufferScale;
    const ImageDraw draw{VertexTint::White, ImVec2(pos_max.x - pos_min.x, pos_max.y - pos_min.y),
                         ImVec2(uv_max.x - uv_min.x, uv_max.y - uv_min.y)};
    if (!draws_texels_one_to_one(draw, width, height, scale)) return std::nullopt;

    // In framebuffer pixels: the pixel that shows the picture's first texel when sampled
    // nearest at pixel centres, and what of it the clip and the framebuffer leave (the clip as
    // ImGui's renderer cuts its scissor).
    const auto x0 = static_cast<long>(std::ceil((pos_min.x - data.DisplayPos.x) * scale.x - 0.5f));
    const auto y0 = static_cast<long>(std::ceil((pos_min.y - data.DisplayPos.y) * scale.y - 0.5f));
    // Texture coordinates are fractions of the picture: u = 0.25 of 400 texels is texel 100.
    // Rounding absorbs the float error of the product.
    const auto tx = static_cast<long>(std::lround(uv_min.x * static_cast<float>(width)));
    const auto ty = static_cast<long>(std::lround(uv_min.y * static_cast<float>(height)));
    const auto shown_w = static_cast<long>(std::lround(draw.uv_size.x * static_cast<float>(width)));
    const auto shown_h = static_cast<long>(std::lround(draw.uv_size.y * static_cast<float>(height)));
    const long fb_w = std::lround(data.DisplaySize.x * scale.x), fb_h = std::lround(data.DisplaySize.y * scale.y);
    // The casts drop the fraction of the clip's edges, and the 0 keeps a picture that starts off
    // screen within the framebuffer.
    const long left = std::max({x0, 0L, static_cast<long>((cmd.ClipRect.x - data.DisplayPos.x) * scale.x)});
    const long top = std::max({y0, 0L, static_cast<long>((cmd.ClipRect.y - data.DisplayPos.y) * scale.y)});
    const long right = std::min({x0 + shown_w, fb_w, static_cast<long>((cmd.ClipRect.z - data.DisplayPos.x) * scale.x)});
    const long bottom =
        std::min({y0 + shown_h, fb_h, static_cast<long>((cmd.ClipRect.w - data.DisplayPos.y) * scale.y)});
    // Pixels cut off at the left or top skip as many texels. At scale 1 in an 800 by 600 window, a
    // 400 by 1000 picture at (200, -300) under a clip from (0, 40) to (800, 600) has y0 = -300 and
    // top = 40, so first_y = 340, and 400 by 560 pixels are copied to (200, 40).
    const long first_x = tx + (left - x0), first_y = ty + (top - y0);
    // An empty rectangle would make a copy of zero extent, which Vulkan forbids; the other tests
    // keep the read within the picture's texels.
    if (right <= left || bottom <= top || first_x < 0 || first_y < 0 || first_x + (right - left) > width ||
        first_y + (bottom - top) > height)
        return std::nullopt;
    StandInCopy copy;
    copy.x = static_cast<std::int32_t>(left);
    copy.y = static_cast<std::int32_t>(top);
    copy.width = static_cast<std::uint32_t>(right - left);
    copy.height = static_cast<std::uint32_t>(bottom - top);
    copy.texels = texels + static_cast<std::size_t>(first_y) * pitch + static_cast<std::size_t>(first_x) * 4;
    copy.pitch = pitch;
    return copy;
}

std::size_t stand_in_bytes(std::span<const StandInCopy> copies) {
    std::size_t bytes = 0;
    // The width is widened first so that the product is formed in size_t. A 1920 by 1080 copy
    // takes 8,294,400 bytes. The sum must match the way record_stand_in advances its offset.
    for (const StandInCopy& copy : copies) bytes += std::size_t{copy.width} * copy.height * 4;
    return bytes;
}

// `cmd` must be recording outside a render pass, and the image must have been made with transfer
// destination usage. The texels are read before this returns, but `staging` must live until the
// GPU has run the commands. Nothing is flushed here, so memory that is not host coherent needs a
// flush before the submit.
void record_stand_in(VkCommandBuffer cmd, VkImage image, VkFormat format, VkClearColorValue background,
                     std::span<const StandInCopy> copies, VkBuffer staging, std::uint8_t* mapped) {
    std::vector<VkBufferImageCopy> regions;
    const bool swap = blue_first(format);
    // Copies are packed end to end: after one of 100 by 50 the next starts at byte 20000. Each
    // size is a multiple of 4, which keeps the offsets aligned as Vulkan asks for four-byte
    // texels.
    std::size_t offset = 0;
    for (const StandInCopy& copy : copies) {
        std::uint8_t* out = mapped + offset;
        for (std::uint32_t row = 0; row < copy.height; ++row) {
            const std::uint8_t* in = copy.texels + row * copy.pitch;
            if (!swap) {
                std::memcpy(out, in, std::size_t{copy.width} * 4);
            } else {
                // Whole texels at a time, which the compiler turns into vector shuffles.
                for (std::uint32_t x = 0; x < copy.width; ++x) {
                    std::uint32_t texel;
                    std::memcpy(&texel, in + 4 * x, 4);
                    // Green and alpha stay while red and blue change places. On a little-endian
                    // machine the bytes 11 22 33 44 (hex) load as 0x44332211, become 0x44112233
                    // and are stored as 33 22 11 44.
                    texel = (texel & 0xff00ff00u) | ((texel & 0xffu) << 16) | ((texel >> 16) & 0xffu);
                    std::memcpy(out + 4 * x, &texel, 4);
                }
            }
            out += std::size_t{copy.width} * 4;
        }
        VkBufferImageCopy region{};
        // Row length and image height stay 0, which tells Vulkan that the rows are tightly packed,
        // as the loop above wrote them without the source's pitch.
        region.bufferOffset = offset;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageOffset = {copy.x, copy.y, 0};
        region.imageExtent = {copy.width, copy.height, 1};
        regions.push_back(region);
        offset += std::size_t{copy.width} * copy.height * 4;
    }
    // Coming from the undefined layout lets the driver discard the old contents, which costs
    // nothing as the clear covers the whole image.
    VkImageMemoryBarrier barrier =
        layout_barrier(image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                       VK_ACCESS_TRANSFER_WRITE_BIT);
    // The source stage is transfer so that the barrier chains onto a semaphore wait at that stage.
    // The submit must therefore wait for the acquired image at the transfer stage; a wait at
    // colour output alone would not hold this back.
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    const VkImageSubresourceRange whole{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The clear colour is given as red, green, blue, alpha whatever the format, so the background
    // needs no swap.
    vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &background, 1, &whole);
    // Vulkan does not allow a copy with no regions; without pictures the frame is the background
    // alone.
    if (!regions.empty()) {
        // The pictures land on the cleared image, not under it.
        barrier = layout_barrier(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                 VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                             nullptr, 1, &barrier);
        vkCmdCopyBufferToImage(cmd, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               static_cast<std::uint32_t>(regions.size()), regions.data());
    }
    // No access follows on the destination side, because presenting makes the image visible to the
    // display itself; the ordering comes from the semaphore that the present waits for.
    barrier = layout_barrier(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                             VK_ACCESS_TRANSFER_WRITE_BIT, 0);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
}

}  // namespace ui::shell::detail
