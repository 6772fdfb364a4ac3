/*
 * Fills texture memory from packed pixels and wraps the Vulkan calls for images, memory, barriers
 * and descriptors. record_font_upload joins most of these helpers into one sequence: it creates
 * the font image, fills a staging buffer and records the copy between two layout barriers. It
 * submits nothing, so the texture is ready only once the caller's command buffer has run. Created
 * handles go into the caller's slots, and the code keeps no Vulkan state of its own.
 */
#include "ui/shell/vulkan_images.hpp"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ui::shell::detail {
namespace {

#if defined(__x86_64__)
// Four pixels a step: sixteen bytes read, twelve of them spread into four RGBA pixels by one
// shuffle (SSSE3, on every x86-64 processor of the last fifteen years; about three times the
// speed of the plain loop). Returns the first pixel left to the plain loop: a read stays
// inside the row.
__attribute__((target("ssse3"))) std::size_t spread_row_ssse3(const std::uint8_t* from, std::uint8_t* to,
                                                               std::size_t width) {
    // An index of -1 makes the shuffle write a zero byte, leaving the fourth byte of each pixel
    // free for the OR with alpha. Bytes 12 to 15 of the load are not used in this step.
    const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    std::size_t x = 0;
    // Sixteen bytes reach into the sixth pixel, hence x + 6 although a step advances by four. With
    // width 10, the steps at x = 0 and x = 4 run, the second reading bytes 12 to 27 of 30, and 8
    // is returned. Below width 6 nothing is done here.
    for (; x + 6 <= width; x += 4) {
        const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x * 4), _mm_or_si128(_mm_shuffle_epi8(rgb, shuffle), alpha));
    }
    return x;
}
#endif

}  // namespace

// Source rows are packed without padding, while target rows start pitch bytes apart. The caller
// must supply width * height pixels of 4 bytes for Rgba, 3 otherwise, and a target whose pitch
// holds at least width * 4 bytes. Padding between target rows is left untouched.
void copy_rows(std::span<const std::uint8_t> pixels, TexturePixels layout, int width, int height, std::uint8_t* target,
               std::size_t pitch) {
    const auto w = static_cast<std::size_t>(width);
    if (layout == TexturePixels::Rgba) {
        for (int y = 0; y < height; ++y) std::memcpy(target + y * pitch, pixels.data() + y * w * 4, w * 4);
        return;
    }
#if defined(__x86_64__)
    // Tested once and kept. The SSSE3 function may be called only when this is true, since it is
    // compiled for instructions the processor might lack.
    static const bool shuffles = __builtin_cpu_supports("ssse3");
#endif
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = pixels.data() + y * w * 3;
        std::uint8_t* to = target + y * pitch;
        std::size_t x = 0;
#if defined(__x86_64__)
        if (shuffles) x = spread_row_ssse3(from, to, w);
#endif
        // Four bytes read for each pixel's three; the row's last pixel alone is read bytewise,
        // so nothing past the picture's end is read.
        for (; x + 1 < w; ++x) {
            std::uint32_t pixel;
            // memcpy rather than a pointer cast, because offsets in steps of three are not aligned
            // for a 32-bit read. The fourth byte belongs to the next pixel and is overwritten by
            // alpha.
            std::memcpy(&pixel, from + x * 3, 4);
            pixel |= 0xff000000u;  // little-endian: the fourth byte is alpha
            std::memcpy(to + x * 4, &pixel, 4);
        }
        for (; x < w; ++x) {
            to[x * 4 + 0] = from[x * 3 + 0];
            to[x * 4 + 1] = from[x * 3 + 1];
            to[x * 4 + 2] = from[x * 3 + 2];
            to[x * 4 + 3] = 255;
        }
    }
}

// Describes a plain 2D colour image with one mip level, one layer and one sample. Exclusive
// sharing means one queue family owns it at a time.
VkImageCreateInfo image_info(VkFormat format, std::uint32_t width, std::uint32_t height, VkImageTiling tiling,
                             VkImageUsageFlags usage, VkImageLayout initial_layout) {
    VkImageCreateInfo image{};
    image.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    image.imageType = VK_IMAGE_TYPE_2D;
    image.format = format;
    image.extent = {width, height, 1};
    image.mipLevels = 1;
    image.arrayLayers = 1;
    image.samples = VK_SAMPLE_COUNT_1_BIT;
    image.tiling = tiling;
    image.usage = usage;
    image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    image.initialLayout = initial_layout;
    return image;
}

// Covers the single mip level and layer that image_info creates. The caller supplies the matching
// pipeline stages when it records the barrier.
VkImageMemoryBarrier layout_barrier(VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src_access,
                                    VkAccessFlags dst_access) {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    // Left at zero, these fields would name queue family 0; IGNORED states that ownership does not
    // move.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    barrier.srcAccessMask = src_access;
    barrier.dstAccessMask = dst_access;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    return barrier;
}

// Takes the first memory type that the resource permits and that has all the requested flags. With
// memoryTypeBits 0b0110, type 0 is skipped and type 2 is used if type 1 lacks a flag. If no type
// fits, the result is an out-of-memory error and memory stays unwritten.
VkResult allocate_memory(VkDevice device, VkPhysicalDevice physical, const VkMemoryRequirements& needs,
                         VkMemoryPropertyFlags flags, VkDeviceMemory& memory) {
    VkPhysicalDeviceMemoryProperties props{};
    vkGetPhysicalDeviceMemoryProperties(physical, &props);
    for (std::uint32_t i = 0; i < props.memoryTypeCount; ++i) {
        if ((needs.memoryTypeBits & (1u << i)) && (props.memoryTypes[i].propertyFlags & flags) == flags) {
            VkMemoryAllocateInfo alloc{};
            alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
            alloc.allocationSize = needs.size;
            alloc.memoryTypeIndex = i;
            return vkAllocateMemory(device, &alloc, nullptr, &memory);
        }
    }
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// Writes binding 0, array element 0, through the zeroed fields. The update happens at once rather
// than in a command buffer, so the set must not be in use by pending work.
void write_image_set(VkDevice device, VkDescriptorSet set, VkSampler sampler, VkImageView view, VkImageLayout layout) {
    VkDescriptorImageInfo described{};
    described.sampler = sampler;
    described.imageView = view;
    described.imageLayout = layout;
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &described;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

// Lets a one-channel image be sampled as white with varying alpha: a stored 128 reads as (1, 1, 1,
// about 0.5). The image must have been created as R8_UNORM.
VkResult make_coverage_view(VkDevice device, VkImage image, VkImageView& view) {
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = VK_FORMAT_R8_UNORM;
    info.components = {VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_ONE,
                       VK_COMPONENT_SWIZZLE_R};
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return vkCreateImageView(device, &info, nullptr, &view);
}

// Needs cmd in the recording state and outside a render pass, as the copy requires. On failure,
// handles made so far stay in the slots and are not released here. The upload buffer and its
// memory must outlive the execution of cmd, because the copy reads them only then.
VkResult record_font_upload(VkDevice device, VkPhysicalDevice physical, VkCommandBuffer cmd, ImFontAtlas& atlas,
                            const FontTextureSlots& slots) {
    // A filled slot is refused, since creating over it would lose the earlier handle.
    if (*slots.image || *slots.upload_buffer) return VK_ERROR_INITIALIZATION_FAILED;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // The atlas owns these pixels, one byte each, and builds them first if needed.
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    if (!pixels || width <= 0 || height <= 0) return VK_ERROR_INITIALIZATION_FAILED;
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    // Widened before multiplying, so the product is formed in 64 bits.
    const VkDeviceSize bytes = VkDeviceSize{w} * h;

    const VkImageCreateInfo image =
        image_info(VK_FORMAT_R8_UNORM, w, h, VK_IMAGE_TILING_OPTIMAL,
                   VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_LAYOUT_UNDEFINED);
    if (VkResult r = vkCreateImage(device, &image, nullptr, slots.image); r != VK_SUCCESS) return r;
    VkMemoryRequirements needs{};
    vkGetImageMemoryRequirements(device, *slots.image, &needs);
    if (VkResult r = allocate_memory(device, physical, needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, *slots.memory);
        r != VK_SUCCESS)
        return r;
    if (VkResult r = vkBindImageMemory(device, *slots.image, *slots.memory, 0); r != VK_SUCCESS) return r;

    // Coverage as alpha under white, as ImGui's RGBA atlas has it.
    if (VkResult r = make_coverage_view(device, *slots.image, *slots.view); r != VK_SUCCESS) return r;

    // Names the layout the image will have after the second barrier below, not its present one.
    write_image_set(device, slots.set, slots.sampler, *slots.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

    VkBufferCreateInfo buffer{};
    buffer.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    buffer.size = bytes;
    buffer.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    buffer.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (VkResult r = vkCreateBuffer(device, &buffer, nullptr, slots.upload_buffer); r != VK_SUCCESS) return r;
    vkGetBufferMemoryRequirements(device, *slots.upload_buffer, &needs);
    // Host-visible memory need not be coherent, which is why the write is flushed explicitly
    // below.
    if (VkResult r = allocate_memory(device, physical, needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, *slots.upload_memory);
        r != VK_SUCCESS)
        return r;
    if (VkResult r = vkBindBufferMemory(device, *slots.upload_buffer, *slots.upload_memory, 0); r != VK_SUCCESS)
        return r;
    void* mapped = nullptr;
    if (VkResult r = vkMapMemory(device, *slots.upload_memory, 0, VK_WHOLE_SIZE, 0, &mapped); r != VK_SUCCESS)
        return r;
    std::memcpy(mapped, pixels, bytes);
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = *slots.upload_memory;
    range.size = VK_WHOLE_SIZE;
    // Flushing must happen while the memory is mapped. The result is held back so that unmapping
    // takes place on failure too.
    const VkResult flushed = vkFlushMappedMemoryRanges(device, 1, &range);
    vkUnmapMemory(device, *slots.upload_memory);
    if (flushed != VK_SUCCESS) return flushed;

    // UNDEFINED discards the old contents, which is fine for a new image about to be overwritten
    // in full; there are no earlier accesses to it to wait for.
    VkImageMemoryBarrier to_copy = layout_barrier(*slots.image, VK_IMAGE_LAYOUT_UNDEFINED,
                                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                         &to_copy);
    // Zero row length and image height mean tightly packed data, matching the single memcpy above.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {w, h, 1};
    vkCmdCopyBufferToImage(cmd, *slots.upload_buffer, *slots.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // Makes fragment shader reads wait for the copy and brings the image into the layout the
    // descriptor promises.
    VkImageMemoryBarrier to_read =
        layout_barrier(*slots.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                       VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &to_read);
    // The id is the image handle, not the descriptor set. It is set last, so a failed call leaves
    // the atlas's previous id in place.
    atlas.SetTexID(reinterpret_cast<ImTextureID>(*slots.image));
    return VK_SUCCESS;
}

}  // namespace ui::shell::detail
