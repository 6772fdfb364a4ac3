// The second back end: Vulkan through ImGui's Vulkan renderer. ImGui 1.86's renderer binds its
// font texture once per draw list and ignores other texture ids, so before drawing, every
// command that uses one of our textures is wrapped in two callbacks: one binds the texture's
// descriptor set, the other restores ImGui's render state. The sets must be made with the
// renderer's own descriptor set layout and bound with its own pipeline layout (its layout
// holds its font sampler as a fixed sampler, and a look-alike layout is not compatible), and
// 1.86 does not hand those out: they are read from its private data, whose layout is
// pinned below and checked when the renderer starts. The instance and the device made early on
// a worker (vulkan_start) are taken over only when they suit what GLFW needs to show a window.
#include "ui/shell/renderer.hpp"
#include "ui/shell/spares.hpp"
#include "ui/shell/vulkan_images.hpp"
#include "ui/shell/vulkan_pipelines.hpp"
#include "ui/shell/vulkan_stand_in.hpp"
#include "ui/shell/vulkan_start.hpp"
#include "ui/shell/vulkan_warm_up.hpp"
#include "ui/shell/vulkan_driver.hpp"

#include <imgui_impl_vulkan.h>

#include <dlfcn.h>

#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ui::shell::detail {
namespace {

ShellError unexpected_imgui_build() {
    return {ShellErrorKind::Graphics, "this build of the ImGui Vulkan renderer is not the one expected"};
}

std::string vk_result_text(VkResult result) {
    switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of graphics memory";
    case VK_ERROR_INITIALIZATION_FAILED: return "initialisation failed";
    case VK_ERROR_DEVICE_LOST: return "the graphics device was lost";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "a needed extension is missing";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "a needed feature is missing";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "no compatible Vulkan driver";
    case VK_ERROR_SURFACE_LOST_KHR: return "the window surface was lost";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "the window is already in use";
    default: return "Vulkan error " + std::to_string(static_cast<int>(result));
    }
}

std::unexpected<ShellError> vk_failure(std::string_view what, VkResult result) {
    return std::unexpected(ShellError{ShellErrorKind::Graphics, std::string(what) + ": " + vk_result_text(result)});
}

// The start of ImGui 1.86's ImGui_ImplVulkan_Data (imgui_impl_vulkan.cpp), as far as we read it.
struct ImGuiVulkanData {
    ImGui_ImplVulkan_InitInfo VulkanInitInfo;
    VkRenderPass RenderPass;
    VkDeviceSize BufferMemoryAlignment;
    VkPipelineCreateFlags PipelineCreateFlags;
    VkDescriptorSetLayout DescriptorSetLayout;
    VkPipelineLayout PipelineLayout;
    VkDescriptorSet DescriptorSet;
    VkPipeline Pipeline;
    std::uint32_t Subpass;
    VkShaderModule ShaderModuleVert;
    VkShaderModule ShaderModuleFrag;
    VkSampler FontSampler;
    VkDeviceMemory FontMemory;
    VkImage FontImage;
    VkImageView FontView;
    VkDeviceMemory UploadBufferMemory;
    VkBuffer UploadBuffer;
};
// Where Debian's libimgui.a (1.86, x86-64) stores the font sampler, seen in its machine code;
// the font texture's handles follow it.
static_assert(offsetof(ImGuiVulkanData, FontSampler) == 0xa8);
static_assert(offsetof(ImGuiVulkanData, UploadBuffer) == 0xd0);

// ImGui's slots for its font texture, filled by our one-channel upload.
std::optional<FontTextureSlots> font_slots(VkDevice device) {
    auto* data = static_cast<ImGuiVulkanData*>(ImGui::GetIO().BackendRendererUserData);
    if (!data || data->VulkanInitInfo.Device != device || !data->FontSampler || !data->DescriptorSet)
        return std::nullopt;
    return FontTextureSlots{data->FontSampler, data->DescriptorSet, &data->FontMemory, &data->FontImage,
                            &data->FontView, &data->UploadBufferMemory, &data->UploadBuffer};
}

// The renderer's layouts, when its data is the one described above.
struct ImGuiLayouts {
    VkDescriptorSetLayout set = VK_NULL_HANDLE;
    VkPipelineLayout pipeline = VK_NULL_HANDLE;
    VkShaderModule vertex = VK_NULL_HANDLE, fragment = VK_NULL_HANDLE;
    VkPipeline imgui = VK_NULL_HANDLE;  // its own, blending
};

std::optional<ImGuiLayouts> imgui_layouts(VkDevice device, VkRenderPass render_pass) {
    const auto* data = static_cast<const ImGuiVulkanData*>(ImGui::GetIO().BackendRendererUserData);
    if (!data || data->VulkanInitInfo.Device != device || data->RenderPass != render_pass ||
        !data->DescriptorSetLayout || !data->PipelineLayout || !data->Pipeline)
        return std::nullopt;
    return ImGuiLayouts{data->DescriptorSetLayout, data->PipelineLayout, data->ShaderModuleVert, data->ShaderModuleFrag,
                        data->Pipeline};
}

struct GpuTexture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;  // in ImGui's layout
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet plain_set = VK_NULL_HANDLE;  // in the plain image pipeline's, when there is one
    VkDescriptorPool plain_pool = VK_NULL_HANDLE;
    TextureShape shape;
    // Written by the CPU in place: a linear image in memory mapped for good, in the general
    // layout (the only one besides the first where the host may write into an image).
    std::uint8_t* mapped = nullptr;
    VkDeviceSize row_pitch = 0;
    bool general = false;  // moved to the general layout (or sent to be)
    bool opaque = false;
    std::uint64_t last_drawn = 0;  // the serial of the last frame that drew it
};

class VulkanRenderer;
VulkanRenderer* drawing = nullptr;  // the renderer whose command buffer is being recorded

class VulkanRenderer final : public Renderer {
public:
    explicit VulkanRenderer(std::shared_ptr<EarlyVulkan> early) : early_(std::move(early)) {}
    ~VulkanRenderer() override { shut_down(); }

    bool started_early() const override { return started_early_; }

    // The library vkQueueSubmit is in is the driver's (the loader hands device functions out
    // from the driver itself); a layer in between names no manifest, and nothing is kept.
    std::optional<std::string> driver_manifest() const override {
        if (!device_) return std::nullopt;
        auto submit = vkGetDeviceProcAddr(device_, "vkQueueSubmit");
        Dl_info info{};
        if (!submit || !dladdr(reinterpret_cast<void*>(submit), &info) || !info.dli_fname) return std::nullopt;
        auto manifest = manifest_of_library(info.dli_fname, manifest_folders());
        if (!manifest) return std::nullopt;
        return manifest->string();
    }

    void window_hints() override { glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API); }

    ShellResult<void> prepare() override {
        if (auto early = std::exchange(early_, nullptr)) {
            // Asked while the worker may still be making the device: GLFW's own look at the
            // loader needs nothing of it. Should the worker fall back to every driver meanwhile,
            // GLFW may have looked with the remembered one alone; the surface extensions it
            // asks for are the loader's either way, and a look that failed starts anew below.
            const auto required = glfw_instance_extensions();
            auto made = early->take();
            // GLFW has asked the loader what it needs by now; a start made anew searches
            // every driver, and programs started from here see the user's environment.
            const bool taken = made && required && take_over(*made, *required);
            lift_loader_restriction();
            if (taken) return {};
        }  // what was not taken over is freed here, before it is made again
        lift_loader_restriction();

        if (!glfwVulkanSupported())
            return std::unexpected(ShellError{ShellErrorKind::Graphics, "no Vulkan driver was found"});
        std::uint32_t count = 0;
        const char** extensions = glfwGetRequiredInstanceExtensions(&count);
        if (!extensions)
            return std::unexpected(ShellError{ShellErrorKind::Graphics, "Vulkan cannot draw into windows here"});
        if (VkResult r = make_instance({extensions, count}, instance_); r != VK_SUCCESS)
            return vk_failure("the Vulkan instance could not be made", r);
        auto chosen = choose_family(instance_, [&](VkPhysicalDevice device, std::uint32_t family) {
            return glfwGetPhysicalDevicePresentationSupport(instance_, device, family) == GLFW_TRUE;
        });
        if (!chosen)
            return std::unexpected(ShellError{ShellErrorKind::Graphics, "no Vulkan device can show a window here"});
        physical_ = chosen->physical;
        family_ = chosen->family;
        if (VkResult r = make_device(physical_, family_, device_); r != VK_SUCCESS)
            return vk_failure("the Vulkan device could not be made", r);
        vkGetDeviceQueue(device_, family_, 0, &queue_);
        return {};
    }

    ShellResult<void> attach(GLFWwindow* window) override {
        window_ = window;
        if (VkResult r = glfwCreateWindowSurface(instance_, window, nullptr, &surface_); r != VK_SUCCESS)
            return vk_failure("the window surface could not be made", r);
        VkBool32 supported = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(physical_, family_, surface_, &supported);
        if (!supported)
            return std::unexpected(ShellError{ShellErrorKind::Graphics, "the Vulkan device cannot show this window"});

        if (auto made = make_pools(); !made) return made;
        VkPhysicalDeviceProperties device{};
        vkGetPhysicalDeviceProperties(physical_, &device);
        choose_direct_writes(device.deviceType);
        window_images_ours_ = device.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;

        wd_.Surface = surface_;
        const VkFormat formats[] = {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8_UNORM,
                                    VK_FORMAT_R8G8B8_UNORM};
        wd_.SurfaceFormat = ImGui_ImplVulkanH_SelectSurfaceFormat(physical_, surface_, formats, 4,
                                                                   VK_COLORSPACE_SRGB_NONLINEAR_KHR);
        wd_.PresentMode = VK_PRESENT_MODE_FIFO_KHR;  // always there; no busy presenting
        stand_in_ok_ = window_images_ours_ && direct_ && stand_in_format(wd_.SurfaceFormat.format);
        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        make_images(width, height);
        if (!wd_.Swapchain)
            return std::unexpected(ShellError{ShellErrorKind::Graphics, "the Vulkan swap chain could not be made"});
        if (auto ready = init_imgui(); !ready) return ready;
        warm_up();
        return {};
    }

    ShellResult<void> new_frame() override {
        finish_font_upload(false);
        if (!fonts_uploaded_ || !ImGui::GetIO().Fonts->IsBuilt()) {
            if (fonts_uploaded_) {
                // ImGui 1.86 cannot replace its font texture: start its renderer again (its
                // pipelines, which the warm-up may still name, go with it).
                finish_font_upload(true);
                finish_warm_up();
                vkDeviceWaitIdle(device_);
                ImGui_ImplVulkan_Shutdown();
                imgui_ready_ = false;
                vkResetDescriptorPool(device_, imgui_pool_, 0);
                if (auto again = init_imgui(); !again) return again;
            }
            if (auto uploaded = upload_fonts(); !uploaded) return uploaded;
            // The pixels went into ImGui's upload buffer as it recorded the copy; a rebuild
            // rasterises the atlas afresh anyway.
            ImGui::GetIO().Fonts->ClearTexData();
        }
        ImGui_ImplVulkan_NewFrame();
        return {};
    }

    ShellResult<void> render(ImDrawData* data, std::uint64_t serial) override {
        int width = 0, height = 0;
        glfwGetFramebufferSize(window_, &width, &height);
        if (width <= 0 || height <= 0) {
            in_flight_.push_back({serial, true});  // nothing drawn while minimised
            free_finished();
            return {};
        }
        if (rebuild_ || width != swap_width_ || height != swap_height_) {
            vkDeviceWaitIdle(device_);
            mark_all_finished();
            ImGui_ImplVulkan_SetMinImageCount(min_image_count);
            make_images(width, height);
            wd_.FrameIndex = 0;
            rebuild_ = false;
        }
        // Until the pipelines are compiled, a frame of copies stands in.
        const bool stand_in = standing_in();
        std::vector<StandInCopy> copies;
        if (stand_in) {
            copies = stand_in_copies(*data);
        } else {
            send_warm_up();  // held for a stand-in that can no longer be drawn
            finish_warm_up(false);
            wrap_texture_commands(data, serial);
        }

        VkSemaphore acquired = wd_.FrameSemaphores[wd_.SemaphoreIndex].ImageAcquiredSemaphore;
        VkSemaphore complete = wd_.FrameSemaphores[wd_.SemaphoreIndex].RenderCompleteSemaphore;
        VkResult r = vkAcquireNextImageKHR(device_, wd_.Swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE,
                                           &wd_.FrameIndex);
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
            rebuild_ = true;
            in_flight_.push_back({serial, true});
            free_finished();
            glfwPostEmptyEvent();  // draw again with a new swap chain
            return {};
        }
        if (r != VK_SUCCESS) return vk_failure("the next window image could not be had", r);

        ImGui_ImplVulkanH_Frame& frame = wd_.Frames[wd_.FrameIndex];
        vkWaitForFences(device_, 1, &frame.Fence, VK_TRUE, UINT64_MAX);
        mark_finished(slot_serial_[wd_.FrameIndex]);
        vkResetFences(device_, 1, &frame.Fence);
        vkResetCommandPool(device_, frame.CommandPool, 0);
        if (!stand_in) destroy_staging(std::exchange(stand_in_staging_[wd_.FrameIndex], {}));

        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(frame.CommandBuffer, &begin);
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        wd_.ClearValue.color = {{bg.x, bg.y, bg.z, 1.0f}};
        if (stand_in) {
            if (VkResult r = record_stand_in_frame(frame, copies); r != VK_SUCCESS) {
                vkEndCommandBuffer(frame.CommandBuffer);
                return vk_failure("the first frame could not be made", r);
            }
        } else {
            record_frame(data, frame);
        }
        vkEndCommandBuffer(frame.CommandBuffer);

        const VkPipelineStageFlags wait_stage =
            stand_in ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &acquired;
        submit.pWaitDstStageMask = &wait_stage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &frame.CommandBuffer;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &complete;
        if (VkResult s = vkQueueSubmit(queue_, 1, &submit, frame.Fence); s != VK_SUCCESS)
            return vk_failure("the frame could not be sent to the graphics device", s);
        slot_serial_[wd_.FrameIndex] = serial;
        in_flight_.push_back({serial, false});

        VkPresentInfoKHR present{};
        present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &complete;
        present.swapchainCount = 1;
        present.pSwapchains = &wd_.Swapchain;
        present.pImageIndices = &wd_.FrameIndex;
        VkResult p = vkQueuePresentKHR(queue_, &present);
        if (p == VK_ERROR_OUT_OF_DATE_KHR || p == VK_SUBOPTIMAL_KHR)
            rebuild_ = true;
        else if (p != VK_SUCCESS)
            return vk_failure("the frame could not be shown", p);
        wd_.SemaphoreIndex = (wd_.SemaphoreIndex + 1) % wd_.ImageCount;
        last_shown_ = SpareTextures::Clock::now();
        if (stand_in) {
            stood_in(!copies.empty());
        } else {
            stand_in_shown_ = false;
            warm_up_the_rest();
        }
        free_finished();
        return {};
    }

    // The frame ImGui draws, into the window's image.
    void record_frame(ImDrawData* data, ImGui_ImplVulkanH_Frame& frame) {
        VkRenderPassBeginInfo pass{};
        pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        pass.renderPass = wd_.RenderPass;
        pass.framebuffer = frame.Framebuffer;
        pass.renderArea.extent.width = static_cast<std::uint32_t>(wd_.Width);
        pass.renderArea.extent.height = static_cast<std::uint32_t>(wd_.Height);
        pass.clearValueCount = 1;
        pass.pClearValues = &wd_.ClearValue;
        vkCmdBeginRenderPass(frame.CommandBuffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
        drawing = this;
        recording_ = frame.CommandBuffer;
        ImGui_ImplVulkan_RenderDrawData(data, frame.CommandBuffer);
        drawing = nullptr;
        vkCmdEndRenderPass(frame.CommandBuffer);
    }

    void skip(std::uint64_t serial) override {
        // Nothing of this frame reaches the GPU, so it is finished as soon as those before are.
        in_flight_.push_back({serial, true});
        free_finished();
    }

    // A stand-in on screen is no record of what the frame holds once the whole frame can be
    // drawn; until then another stand-in of the same frame would show the same.
    bool needs_redraw() const override { return rebuild_ || frame_due(); }

    bool frame_due() const override { return stand_in_shown_ && warm_up_drawn(); }

    std::optional<SpareTextures::Clock::time_point> tidy_due() const override {
        // Frames and copies still on the GPU: the textures they drop become spares once they end.
        if (stand_in_shown_) return looked_ + kStandInLook;
        const bool stand_in_pixels = std::any_of(stand_in_staging_.begin(), stand_in_staging_.end(),
                                                 [](const Staging& staging) { return staging.buffer != VK_NULL_HANDLE; });
        if (!in_flight_.empty() || !uploads_.empty() || stand_in_pixels) return looked_ + kInFlightLook;
        auto due = spare_textures_.next_expiry();
        if (spare_.buffer && (!due || spare_.kept + kStagingRest < *due)) due = spare_.kept + kStagingRest;
        if (window_images_resting() && (!due || last_shown_ + kWindowImagesRest < *due))
            due = last_shown_ + kWindowImagesRest;
        return due;
    }

    void tidy() override {
        free_finished();
        const auto now = SpareTextures::Clock::now();
        // A stand-in without a picture waits a little for one before the compiling starts.
        if (stand_in_shown_ && now >= stand_in_since_ + kPictureWait) send_warm_up();
        // Every frame has finished: no stand-in reads its pixels any more.
        if (!stand_in_shown_ && in_flight_.empty())
            for (Staging& staging : stand_in_staging_) destroy_staging(std::exchange(staging, {}));
        if (spare_.buffer && now >= spare_.kept + kStagingRest) {
            destroy_staging(spare_.buffer, spare_.memory);
            spare_ = {};
        }
        if (window_images_resting() && in_flight_.empty() && uploads_.empty() && now >= last_shown_ + kWindowImagesRest)
            let_window_images_go();
    }

    bool holds_window_images() const override { return wd_.Swapchain != VK_NULL_HANDLE; }

    std::size_t spare_bytes() const override { return spare_textures_.bytes() + spare_.capacity; }

    bool refill_texture(std::uint64_t id, int width, int height, std::span<const std::uint8_t> pixels,
                        TexturePixels layout) override {
        auto found = textures_.find(id);
        if (found == textures_.end() || !(found->second->shape == TextureShape{width, height, 0})) return false;
        free_finished();
        if (found->second->last_drawn > finished_serial_) return false;
        return fill(*found->second, Source{pixels, layout}) == VK_SUCCESS;
    }

    ShellResult<std::uint64_t> create_texture(int width, int height, std::span<const std::uint8_t> pixels,
                                              TextureFilter, TextureAlpha alpha, TexturePixels layout) override {
        constexpr std::string_view not_made = "the texture could not be made";
        constexpr std::string_view no_view = "the texture view could not be made";
        constexpr std::string_view not_filled = "the texture could not be filled";
        constexpr std::string_view no_room = "no room for another texture";
        const Source source{pixels, layout};
        // The sampler is fixed by the layout ImGui's pipeline shares: always linear.
        const TextureShape shape{width, height, 0};
        if (auto spare = spare_textures_.take(shape)) {
            GpuTexture& texture = *textures_.at(*spare);
            texture.opaque = alpha == TextureAlpha::Opaque;
            if (VkResult r = fill(texture, source); r != VK_SUCCESS) {
                erase_texture(*spare);
                return vk_failure(not_filled, r);
            }
            return *spare;
        }
        auto owned = std::make_unique<GpuTexture>();
        GpuTexture& texture = *owned;
        texture.shape = shape;
        texture.opaque = alpha == TextureAlpha::Opaque;
        auto fail = [&](std::string_view what, VkResult r) {
            destroy(texture);
            return vk_failure(what, r);
        };
        if (VkResult r = make_direct(texture); r != VK_SUCCESS) return fail(not_made, r);
        if (texture.mapped) {
            if (VkResult r = make_view(texture); r != VK_SUCCESS)
                return fail(no_view, r);
            if (VkResult r = fill(texture, source); r != VK_SUCCESS) return fail(not_filled, r);
            if (VkResult r = describe(texture); r != VK_SUCCESS) return fail(no_room, r);
            auto id = reinterpret_cast<std::uint64_t>(owned.get());
            textures_[id] = std::move(owned);
            return id;
        }
        const VkImageCreateInfo image =
            image_info(VK_FORMAT_R8G8B8A8_UNORM, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                       VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                       VK_IMAGE_LAYOUT_UNDEFINED);
        if (VkResult r = vkCreateImage(device_, &image, nullptr, &texture.image); r != VK_SUCCESS)
            return fail(not_made, r);
        VkMemoryRequirements needs{};
        vkGetImageMemoryRequirements(device_, texture.image, &needs);
        auto memory = allocate(needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, texture.memory);
        if (!memory) return fail("no memory for the texture", memory.error());
        vkBindImageMemory(device_, texture.image, texture.memory, 0);
        if (VkResult r = make_view(texture); r != VK_SUCCESS) return fail(no_view, r);
        if (VkResult r = fill(texture, source); r != VK_SUCCESS) return fail(not_filled, r);

        if (VkResult r = describe(texture); r != VK_SUCCESS) return fail(no_room, r);

        // The id is the record's address: never one of the driver's handles, and it stays when
        // the descriptor set is made again.
        auto id = reinterpret_cast<std::uint64_t>(owned.get());
        textures_[id] = std::move(owned);
        return id;
    }

    void shut_down() override {
        if (device_) vkDeviceWaitIdle(device_);
        finish_warm_up();
        free_finished_uploads(true);
        spare_textures_.take_all();  // freed with the others below
        for (const Staging& staging : std::exchange(stand_in_staging_, {})) destroy_staging(staging);
        destroy_staging(spare_.buffer, spare_.memory);
        spare_ = {};
        finish_font_upload(true);
        for (auto& [id, texture] : textures_) destroy(*texture);
        textures_.clear();
        if (store) store->take_all();
        if (imgui_ready_) ImGui_ImplVulkan_Shutdown();
        imgui_ready_ = false;
        destroy_opaque_pipelines();
        if (device_) {
            if (wd_.Swapchain || wd_.RenderPass) {
                ImGui_ImplVulkanH_DestroyWindow(instance_, device_, &wd_, nullptr);  // the surface too
                surface_ = VK_NULL_HANDLE;
            }
            if (upload_pool_) vkDestroyCommandPool(device_, upload_pool_, nullptr);
            for (auto& pool : texture_pools_) vkDestroyDescriptorPool(device_, pool.pool, nullptr);
            texture_pools_.clear();
            if (imgui_pool_) vkDestroyDescriptorPool(device_, imgui_pool_, nullptr);
            vkDestroyDevice(device_, nullptr);
            device_ = VK_NULL_HANDLE;
        }
        if (instance_) {
            if (surface_) vkDestroySurfaceKHR(instance_, surface_, nullptr);
            vkDestroyInstance(instance_, nullptr);
            instance_ = VK_NULL_HANDLE;
        }
    }

    // Called by ImGui's renderer in the middle of a draw list.
    static void bind_texture(const ImDrawList*, const ImDrawCmd* cmd) {
        if (!drawing) return;
        auto set = static_cast<VkDescriptorSet>(cmd->UserCallbackData);
        vkCmdBindDescriptorSets(drawing->recording_, VK_PIPELINE_BIND_POINT_GRAPHICS, drawing->layouts_.pipeline, 0, 1,
                                &set, 0, nullptr);
    }
    // The same with blending off; the reset after the command brings ImGui's pipeline back.
    static void bind_opaque_texture(const ImDrawList* list, const ImDrawCmd* cmd) {
        if (!drawing) return;
        vkCmdBindPipeline(drawing->recording_, VK_PIPELINE_BIND_POINT_GRAPHICS, drawing->opaque_);
        bind_texture(list, cmd);
    }
    // The plain pipeline, with the set made for it.
    static void bind_plain_texture(const ImDrawList*, const ImDrawCmd* cmd) {
        if (!drawing) return;
        vkCmdBindPipeline(drawing->recording_, VK_PIPELINE_BIND_POINT_GRAPHICS, drawing->plain_.pipeline);
        auto set = static_cast<VkDescriptorSet>(cmd->UserCallbackData);
        vkCmdBindDescriptorSets(drawing->recording_, VK_PIPELINE_BIND_POINT_GRAPHICS, drawing->plain_.layout, 0, 1,
                                &set, 0, nullptr);
    }

private:
    static constexpr std::uint32_t min_image_count = 2;
    static constexpr std::uint32_t textures_per_pool = 1024;
    static constexpr std::size_t max_pending_upload_bytes = 16u << 20;
    // How often, between frames, the fences of what is still on the GPU are looked at.
    static constexpr std::chrono::milliseconds kInFlightLook{100};
    // The staging buffer kept for the next page goes as the spare textures do.
    static constexpr std::chrono::seconds kStagingRest{1};
    // A software driver's window images are the program's own memory, one of them written by
    // every frame; a window left alone keeps on screen what was last sent to it.
    static constexpr std::chrono::seconds kWindowImagesRest{2};
    // How often the compiling is looked at while a stand-in is shown, and how long a stand-in
    // without a picture holds it back.
    static constexpr std::chrono::milliseconds kStandInLook{10};
    static constexpr std::chrono::milliseconds kPictureWait{150};

    // The swap chain's images and what goes with them, for this size.
    void make_images(int width, int height) {
        copies_ = make_window_images(physical_, device_, wd_, family_, width, height, min_image_count, stand_in_ok_);
        swap_width_ = width;
        swap_height_ = height;
        slot_serial_.assign(wd_.ImageCount, 0);
        for (const Staging& staging : stand_in_staging_) destroy_staging(staging);  // the device is idle
        stand_in_staging_.assign(wd_.ImageCount, {});
    }

    // Whether frames stand in: a software driver's, its pipelines not yet compiled.
    bool standing_in() const { return stand_in_ok_ && copies_ && !warm_up_drawn(); }

    // The pictures of the frame that a copy can put on screen.
    std::vector<StandInCopy> stand_in_copies(const ImDrawData& data) const {
        std::vector<StandInCopy> copies;
        const ImTextureID font = ImGui::GetIO().Fonts->TexID;
        for (int n = 0; n < data.CmdListsCount; ++n) {
            const ImDrawList& list = *data.CmdLists[n];
            for (const ImDrawCmd& cmd : list.CmdBuffer) {
                if (cmd.UserCallback || cmd.TextureId == font) continue;
                auto found = textures_.find(reinterpret_cast<std::uint64_t>(cmd.TextureId));
                if (found == textures_.end() || !found->second->opaque || !found->second->mapped) continue;
                const GpuTexture& texture = *found->second;
                if (auto copy = stand_in_copy(data, list, cmd, texture.mapped, texture.row_pitch, texture.shape.width,
                                              texture.shape.height))
                    copies.push_back(*copy);
            }
        }
        return copies;
    }

    // Into the frame's command buffer, its staging memory its slot's own (that slot's last frame
    // has finished).
    VkResult record_stand_in_frame(ImGui_ImplVulkanH_Frame& frame, std::span<const StandInCopy> copies) {
        Staging& staging = stand_in_staging_[wd_.FrameIndex];
        const std::size_t bytes = std::max<std::size_t>(stand_in_bytes(copies), 4);
        if (staging.capacity < bytes) {
            destroy_staging(std::exchange(staging, {}));
            Upload made;
            if (VkResult r = new_staging(bytes, made); r != VK_SUCCESS) {
                destroy_staging(made.staging, made.memory);
                return r;
            }
            staging = {made.staging, made.memory, made.capacity, {}};
        }
        void* mapped = nullptr;
        if (VkResult r = vkMapMemory(device_, staging.memory, 0, bytes, 0, &mapped); r != VK_SUCCESS) return r;
        record_stand_in(frame.CommandBuffer, frame.Backbuffer, wd_.SurfaceFormat.format, wd_.ClearValue.color, copies,
                        staging.buffer, static_cast<std::uint8_t*>(mapped));
        vkUnmapMemory(device_, staging.memory);
        return VK_SUCCESS;
    }

    // After a stand-in is on its way: the compiling starts once one has shown a picture (the
    // page): sent before, it would hold up the copies behind it on the queue.
    void stood_in(bool picture) {
        const auto now = SpareTextures::Clock::now();
        if (!std::exchange(stand_in_shown_, true)) stand_in_since_ = now;
        if (picture || now >= stand_in_since_ + kPictureWait) send_warm_up();
    }

    bool window_images_resting() const { return window_images_ours_ && wd_.Swapchain != VK_NULL_HANDLE; }

    // The swap chain goes with its frames; the next frame makes it again, as after a resize.
    void let_window_images_go() {
        vkDeviceWaitIdle(device_);
        mark_all_finished();
        free_finished();
        for (std::uint32_t i = 0; i < wd_.ImageCount; ++i) {
            ImGui_ImplVulkanH_Frame& frame = wd_.Frames[i];
            vkDestroyFence(device_, frame.Fence, nullptr);
            vkFreeCommandBuffers(device_, frame.CommandPool, 1, &frame.CommandBuffer);
            vkDestroyCommandPool(device_, frame.CommandPool, nullptr);
            vkDestroyImageView(device_, frame.BackbufferView, nullptr);
            vkDestroyFramebuffer(device_, frame.Framebuffer, nullptr);
            vkDestroySemaphore(device_, wd_.FrameSemaphores[i].ImageAcquiredSemaphore, nullptr);
            vkDestroySemaphore(device_, wd_.FrameSemaphores[i].RenderCompleteSemaphore, nullptr);
        }
        IM_FREE(wd_.Frames);
        IM_FREE(wd_.FrameSemaphores);
        wd_.Frames = nullptr;
        wd_.FrameSemaphores = nullptr;
        wd_.ImageCount = 0;
        wd_.FrameIndex = wd_.SemaphoreIndex = 0;
        vkDestroySwapchainKHR(device_, wd_.Swapchain, nullptr);
        wd_.Swapchain = VK_NULL_HANDLE;
        slot_serial_.clear();
        rebuild_ = true;
    }

    // Takes over what the early worker made when it is what GLFW needs to show a window:
    // every instance extension GLFW asks for, and a family that can present here.
    // The instance extensions GLFW draws into windows with; nothing without a usable loader.
    static std::optional<std::vector<std::string>> glfw_instance_extensions() {
        if (!glfwVulkanSupported()) return std::nullopt;
        std::uint32_t count = 0;
        const char** required = glfwGetRequiredInstanceExtensions(&count);
        if (!required) return std::nullopt;
        return std::vector<std::string>(required, required + count);
    }

    bool take_over(EarlyMade& made, const std::vector<std::string>& required) {
        for (const std::string& name : required)
            if (std::find(made.extensions.begin(), made.extensions.end(), name) == made.extensions.end()) return false;
        if (!glfwGetPhysicalDevicePresentationSupport(made.instance, made.physical, made.family)) return false;
        instance_ = std::exchange(made.instance, VK_NULL_HANDLE);
        device_ = std::exchange(made.device, VK_NULL_HANDLE);
        physical_ = made.physical;
        family_ = made.family;
        vkGetDeviceQueue(device_, family_, 0, &queue_);
        started_early_ = true;
        return true;
    }

    ShellResult<void> make_pools() {
        VkDescriptorPoolSize sizes{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16};
        VkDescriptorPoolCreateInfo pool{};
        pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        pool.maxSets = 16;
        pool.poolSizeCount = 1;
        pool.pPoolSizes = &sizes;
        if (VkResult r = vkCreateDescriptorPool(device_, &pool, nullptr, &imgui_pool_); r != VK_SUCCESS)
            return vk_failure("the descriptor pool could not be made", r);

        VkCommandPoolCreateInfo commands{};
        commands.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        commands.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        commands.queueFamilyIndex = family_;
        if (VkResult r = vkCreateCommandPool(device_, &commands, nullptr, &upload_pool_); r != VK_SUCCESS)
            return vk_failure("the command pool could not be made", r);
        return {};
    }

    ShellResult<void> init_imgui() {
        ImGui_ImplVulkan_InitInfo info{};
        info.Instance = instance_;
        info.PhysicalDevice = physical_;
        info.Device = device_;
        info.QueueFamily = family_;
        info.Queue = queue_;
        info.DescriptorPool = imgui_pool_;
        info.MinImageCount = min_image_count;
        // The swap chain may be resting, without images, when the atlas is rebuilt; ImGui sizes only
        // its own per-frame buffers by this.
        info.ImageCount = std::max(wd_.ImageCount, min_image_count);
        info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
        if (!ImGui_ImplVulkan_Init(&info, wd_.RenderPass))
            return std::unexpected(ShellError{ShellErrorKind::Graphics, "the Vulkan renderer could not start"});
        imgui_ready_ = true;
        fonts_uploaded_ = false;
        auto layouts = imgui_layouts(device_, wd_.RenderPass);
        if (!layouts)
            return std::unexpected(
                unexpected_imgui_build());
        layouts_ = *layouts;
        destroy_opaque_pipelines();
        // Without them opaque images are blended like the rest: slower, the same on screen.
        if (make_unblended_pipeline(device_, wd_.RenderPass, layouts_.vertex, layouts_.fragment, layouts_.pipeline,
                                    opaque_) != VK_SUCCESS)
            opaque_ = VK_NULL_HANDLE;
        else
            (void)plain_.make(device_, wd_.RenderPass, layouts_.vertex);  // all or nothing
        // A renderer started again has new layouts: the textures' sets are made anew with them.
        for (auto& [id, texture] : textures_) {
            free_sets(*texture);
            if (VkResult r = describe(*texture); r != VK_SUCCESS)
                return vk_failure("the textures could not be made again", r);
        }
        return {};
    }

    // The texture's descriptor sets pointing at its image: in ImGui's layout, and in the plain
    // image pipeline's.
    VkResult describe(GpuTexture& texture) {
        if (VkResult r = allocate_set(layouts_.set, texture.set, texture.pool); r != VK_SUCCESS) return r;
        if (plain_)
            if (VkResult r = allocate_set(plain_.set_layout, texture.plain_set, texture.plain_pool); r != VK_SUCCESS)
                return r;
        VkDescriptorImageInfo described{};
        described.imageView = texture.view;
        described.imageLayout = texture.mapped ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        VkWriteDescriptorSet writes[2]{};
        for (VkWriteDescriptorSet& write : writes) {
            write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            write.descriptorCount = 1;
            write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            write.pImageInfo = &described;
        }
        writes[0].dstSet = texture.set;
        writes[1].dstSet = texture.plain_set;
        vkUpdateDescriptorSets(device_, texture.plain_set ? 2 : 1, writes, 0, nullptr);
        return VK_SUCCESS;
    }

    // A descriptor set from the first pool with room; a new pool when all are full. (Asking a
    // full pool is not allowed in Vulkan 1.0, so the sets are counted here.)
    VkResult allocate_set(VkDescriptorSetLayout layout, VkDescriptorSet& set, VkDescriptorPool& from) {
        auto pool = std::find_if(texture_pools_.begin(), texture_pools_.end(),
                                 [](const TexturePool& p) { return p.used < textures_per_pool; });
        if (pool == texture_pools_.end()) {
            VkDescriptorPoolSize sizes{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, textures_per_pool};
            VkDescriptorPoolCreateInfo info{};
            info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
            info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
            info.maxSets = textures_per_pool;
            info.poolSizeCount = 1;
            info.pPoolSizes = &sizes;
            VkDescriptorPool made = VK_NULL_HANDLE;
            if (VkResult r = vkCreateDescriptorPool(device_, &info, nullptr, &made); r != VK_SUCCESS) return r;
            texture_pools_.push_back({made, 0});
            pool = texture_pools_.end() - 1;
        }
        VkDescriptorSetAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        alloc.descriptorPool = pool->pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &layout;
        if (VkResult r = vkAllocateDescriptorSets(device_, &alloc, &set); r != VK_SUCCESS) return r;
        from = pool->pool;
        ++pool->used;
        return VK_SUCCESS;
    }

    void free_set(VkDescriptorSet& set, VkDescriptorPool from) {
        if (!set) return;
        vkFreeDescriptorSets(device_, from, 1, &set);
        for (auto& pool : texture_pools_)
            if (pool.pool == from) --pool.used;
        set = VK_NULL_HANDLE;
    }

    void free_sets(GpuTexture& texture) {
        free_set(texture.set, texture.pool);
        free_set(texture.plain_set, texture.plain_pool);
    }

    // A one-off command buffer sent with a fence of its own.
    struct Submission {
        VkFence fence = VK_NULL_HANDLE;
        VkCommandBuffer cmd = VK_NULL_HANDLE;
        bool submitted = false;  // a fence never submitted never signals
    };

    // Records commands into a one-off buffer and sends it. On failure nothing of it runs (a
    // failed vkQueueSubmit leaves what it names untouched); `sent` still wants `release`.
    template <class Record>
    VkResult submit_once(Record record, Submission& sent) {
        VkFenceCreateInfo fence{};
        fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        if (VkResult r = vkCreateFence(device_, &fence, nullptr, &sent.fence); r != VK_SUCCESS) return r;
        VkCommandBufferAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        alloc.commandPool = upload_pool_;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        if (VkResult r = vkAllocateCommandBuffers(device_, &alloc, &sent.cmd); r != VK_SUCCESS) return r;
        VkCommandBuffer cmd = sent.cmd;
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cmd, &begin);
        record(cmd);
        vkEndCommandBuffer(cmd);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        VkResult r = vkQueueSubmit(queue_, 1, &submit, sent.fence);
        sent.submitted = r == VK_SUCCESS;
        return r;
    }

    // Whether the commands have run (or never will); with `wait`, once they have.
    bool settled(const Submission& sent, bool wait) {
        if (!sent.submitted) return true;
        if (wait) {
            vkWaitForFences(device_, 1, &sent.fence, VK_TRUE, UINT64_MAX);
            return true;
        }
        return vkGetFenceStatus(device_, sent.fence) == VK_SUCCESS;
    }

    void release(Submission& sent) {
        if (sent.cmd) vkFreeCommandBuffers(device_, upload_pool_, 1, &sent.cmd);
        if (sent.fence) vkDestroyFence(device_, sent.fence, nullptr);
        sent = {};
    }

    // The font pixels are copied while the frame is laid out: the copy is sent with a fence
    // and, being ahead in the queue, done before anything draws with them. ImGui's staging
    // buffer is freed once the fence has signalled. The atlas goes as one channel into ImGui's
    // own slots, where its renderer samples it as before.
    ShellResult<void> upload_fonts() {
        finish_font_upload(true);
        auto slots = font_slots(device_);
        if (!slots)
            return std::unexpected(
                unexpected_imgui_build());
        VkResult recorded = VK_SUCCESS;
        VkResult r = submit_once([&](VkCommandBuffer cmd) {
            recorded = record_font_upload(device_, physical_, cmd, *ImGui::GetIO().Fonts, *slots);
        }, font_upload_);
        if (r == VK_SUCCESS) r = recorded;
        if (r != VK_SUCCESS) {
            finish_font_upload(true);
            return vk_failure("the font texture could not be made", r);
        }
        fonts_uploaded_ = true;
        return {};
    }

    // Frees what the font upload used: with `wait`, once its copy has run; else only if it has.
    void finish_font_upload(bool wait) {
        if (!font_upload_.fence || !settled(font_upload_, wait)) return;
        if (imgui_ready_) ImGui_ImplVulkan_DestroyFontUploadObjects();
        release(font_upload_);
    }

    core::pdf::Checked<void, VkResult> allocate(const VkMemoryRequirements& needs, VkMemoryPropertyFlags flags,
                                           VkDeviceMemory& memory) {
        if (VkResult r = allocate_memory(device_, physical_, needs, flags, memory); r != VK_SUCCESS)
            return std::unexpected(r);
        return {};
    }

    // The first frame waits only for the pipelines a page and text are drawn with; the others
    // are warmed once a frame with one of our textures is on screen. Best effort.
    struct WarmUp {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        // A one-channel texture sampled as the font atlas is: its own variant of ImGui's pipeline.
        VkImage coverage = VK_NULL_HANDLE;
        VkDeviceMemory coverage_memory = VK_NULL_HANDLE;
        VkImageView coverage_view = VK_NULL_HANDLE;
        VkDescriptorSet coverage_set = VK_NULL_HANDLE;
        VkDescriptorPool coverage_pool = VK_NULL_HANDLE;
        VkRenderPass pass = VK_NULL_HANDLE;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        VkBuffer geometry = VK_NULL_HANDLE;
        VkDeviceMemory geometry_memory = VK_NULL_HANDLE;
        Submission first, later;
        std::vector<WarmUpDraw> first_draws, later_draws;
        bool first_held = false;  // made, not yet sent: a stand-in goes first
        bool later_due = false;
        std::uint64_t texture = 0;
    };
    static constexpr std::uint32_t kWarmUpSide = 4;

    void warm_up() {
        WarmUp& w = warm_up_;
        // A software driver compiles a shader for each texture it meets that differs in what its
        // sampling code is made for, sides of a power of two or not among it: pages and the logo
        // are of any size, so the texture is 3 × 3.
        constexpr int texels = 3;
        auto texture = create_texture(texels, texels, std::vector<std::uint8_t>(texels * texels * 4, 255),
                                      TextureFilter::Linear, TextureAlpha::Opaque, TexturePixels::Rgba);
        if (!texture) return;
        w.texture = *texture;
        const VkFormat format = wd_.SurfaceFormat.format;
        const VkImageCreateInfo image = image_info(format, kWarmUpSide, kWarmUpSide, VK_IMAGE_TILING_OPTIMAL,
                                                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_LAYOUT_UNDEFINED);
        if (vkCreateImage(device_, &image, nullptr, &w.image) != VK_SUCCESS) return finish_warm_up();
        VkMemoryRequirements needs{};
        vkGetImageMemoryRequirements(device_, w.image, &needs);
        if (!allocate(needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, w.memory)) return finish_warm_up();
        vkBindImageMemory(device_, w.image, w.memory, 0);
        VkImageViewCreateInfo view{};
        view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view.image = w.image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = format;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (vkCreateImageView(device_, &view, nullptr, &w.view) != VK_SUCCESS) return finish_warm_up();
        if (make_warm_up_pass(device_, format, w.pass) != VK_SUCCESS) return finish_warm_up();
        VkFramebufferCreateInfo framebuffer{};
        framebuffer.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        framebuffer.renderPass = w.pass;
        framebuffer.attachmentCount = 1;
        framebuffer.pAttachments = &w.view;
        framebuffer.width = kWarmUpSide;
        framebuffer.height = kWarmUpSide;
        framebuffer.layers = 1;
        if (vkCreateFramebuffer(device_, &framebuffer, nullptr, &w.framebuffer) != VK_SUCCESS) return finish_warm_up();
        if (!make_warm_up_geometry()) return finish_warm_up();

        // What the first frame of a document draws: its text and shapes from the atlas, and the
        // page, a texel to a pixel when the plain pipeline is there.
        const GpuTexture& rgba = *textures_.at(w.texture);
        const WarmUpDraw imgui{layouts_.imgui, layouts_.pipeline, rgba.set};
        const WarmUpDraw opaque{opaque_, layouts_.pipeline, rgba.set};
        const WarmUpDraw plain{plain_.pipeline, plain_.layout, rgba.plain_set};
        std::vector<WarmUpDraw> first;
        const bool coverage = make_warm_up_coverage();
        if (coverage) first.push_back({layouts_.imgui, layouts_.pipeline, w.coverage_set});
        if (plain.pipeline && plain.set) {
            first.push_back(plain);
            if (opaque.pipeline) w.later_draws.push_back(opaque);
        } else if (opaque.pipeline) {
            first.push_back(opaque);
        } else {
            first.push_back(imgui);
        }
        if (first.back().pipeline != imgui.pipeline) w.later_draws.push_back(imgui);
        w.first_draws = std::move(first);
        w.first_held = true;
        if (!(stand_in_ok_ && copies_)) send_warm_up();
    }

    void send_warm_up() {
        WarmUp& w = warm_up_;
        if (!std::exchange(w.first_held, false)) return;
        VkResult r = submit_once([&](VkCommandBuffer cmd) {
            if (w.coverage_set) {
                const VkImageMemoryBarrier readable =
                    layout_barrier(w.coverage, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0,
                                   VK_ACCESS_SHADER_READ_BIT);
                vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0,
                                     0, nullptr, 0, nullptr, 1, &readable);
            }
            record_warm_up_draws(cmd, w.pass, w.framebuffer, kWarmUpSide, w.geometry, w.first_draws);
        }, w.first);
        if (r != VK_SUCCESS) finish_warm_up();
    }

    // Whether the first frame's pipelines have drawn (or will not be warmed at all).
    bool warm_up_drawn() const {
        const WarmUp& w = warm_up_;
        if (!w.framebuffer) return true;
        if (w.first_held) return false;
        return !w.first.submitted || vkGetFenceStatus(device_, w.first.fence) == VK_SUCCESS;
    }

    // The rest, sent after the frame that asked for it is on its way to the screen.
    void warm_up_the_rest() {
        WarmUp& w = warm_up_;
        if (!std::exchange(w.later_due, false) || w.later_draws.empty() || !w.framebuffer) return;
        const std::vector<WarmUpDraw> draws = std::exchange(w.later_draws, {});
        (void)submit_once([&](VkCommandBuffer cmd) {
            record_warm_up_draws(cmd, w.pass, w.framebuffer, kWarmUpSide, w.geometry, draws);
        }, w.later);
    }

    bool make_warm_up_geometry() {
        WarmUp& w = warm_up_;
        const std::vector<std::uint8_t> bytes = warm_up_geometry(static_cast<float>(kWarmUpSide));
        VkBufferCreateInfo buffer{};
        buffer.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        buffer.size = bytes.size();
        buffer.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
        buffer.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (vkCreateBuffer(device_, &buffer, nullptr, &w.geometry) != VK_SUCCESS) return false;
        VkMemoryRequirements needs{};
        vkGetBufferMemoryRequirements(device_, w.geometry, &needs);
        if (!allocate(needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                      w.geometry_memory))
            return false;
        vkBindBufferMemory(device_, w.geometry, w.geometry_memory, 0);
        void* mapped = nullptr;
        if (vkMapMemory(device_, w.geometry_memory, 0, bytes.size(), 0, &mapped) != VK_SUCCESS) return false;
        std::memcpy(mapped, bytes.data(), bytes.size());
        vkUnmapMemory(device_, w.geometry_memory);
        return true;
    }

    // Its pixels are never seen: what it holds does not matter, only its format, its view and
    // the kind of its sides: the atlas is a power of two wide and of any height.
    bool make_warm_up_coverage() {
        WarmUp& w = warm_up_;
        const VkImageCreateInfo image = image_info(VK_FORMAT_R8_UNORM, 4, 3, VK_IMAGE_TILING_OPTIMAL,
                                                   VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_LAYOUT_UNDEFINED);
        if (vkCreateImage(device_, &image, nullptr, &w.coverage) != VK_SUCCESS) return false;
        VkMemoryRequirements needs{};
        vkGetImageMemoryRequirements(device_, w.coverage, &needs);
        if (!allocate(needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, w.coverage_memory)) return false;
        vkBindImageMemory(device_, w.coverage, w.coverage_memory, 0);
        if (make_coverage_view(device_, w.coverage, w.coverage_view) != VK_SUCCESS) return false;
        if (allocate_set(layouts_.set, w.coverage_set, w.coverage_pool) != VK_SUCCESS) return false;
        write_image_set(device_, w.coverage_set, VK_NULL_HANDLE, w.coverage_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        return true;
    }

    // Frees the warm-up once both of its parts have run (with `wait`, once they have).
    void finish_warm_up(bool wait = true) {
        WarmUp& w = warm_up_;
        if (!wait && (w.first_held || !w.later_draws.empty() || !settled(w.first, false) || !settled(w.later, false)))
            return;
        settled(w.first, true);
        settled(w.later, true);
        release(w.first);
        release(w.later);
        free_set(w.coverage_set, w.coverage_pool);
        if (w.coverage_view) vkDestroyImageView(device_, w.coverage_view, nullptr);
        if (w.coverage) vkDestroyImage(device_, w.coverage, nullptr);
        if (w.coverage_memory) vkFreeMemory(device_, w.coverage_memory, nullptr);
        if (w.geometry) vkDestroyBuffer(device_, w.geometry, nullptr);
        if (w.geometry_memory) vkFreeMemory(device_, w.geometry_memory, nullptr);
        if (w.framebuffer) vkDestroyFramebuffer(device_, w.framebuffer, nullptr);
        if (w.pass) vkDestroyRenderPass(device_, w.pass, nullptr);
        if (w.view) vkDestroyImageView(device_, w.view, nullptr);
        if (w.image) vkDestroyImage(device_, w.image, nullptr);
        if (w.memory) vkFreeMemory(device_, w.memory, nullptr);
        if (auto found = textures_.find(w.texture); w.texture && found != textures_.end()) {
            destroy(*found->second);
            textures_.erase(found);
        }
        w = {};
    }

    // What a texture is filled from.
    struct Source {
        std::span<const std::uint8_t> pixels;
        TexturePixels layout;
    };

    // A copy into a texture still running on the GPU, and what it reads from.
    struct Upload {
        VkImage image = VK_NULL_HANDLE;
        Submission copy;
        VkBuffer staging = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        std::size_t bytes = 0;
        std::size_t capacity = 0;  // of the staging buffer
    };

    // The staging buffer of the last finished copy of a page's size, kept for the next one:
    // paging brings image after image of one size, and fresh host memory costs a page fault
    // for every 4 KiB written into it.
    struct Staging {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        std::size_t capacity = 0;
        SpareTextures::Clock::time_point kept{};
    };

    void destroy_staging(VkBuffer buffer, VkDeviceMemory memory) {
        if (buffer) vkDestroyBuffer(device_, buffer, nullptr);
        if (memory) vkFreeMemory(device_, memory, nullptr);
    }
    void destroy_staging(const Staging& staging) { destroy_staging(staging.buffer, staging.memory); }

    // Only once its copy has been read (or was never sent).
    void free_upload(Upload& upload, bool keep_staging = true) {
        release(upload.copy);
        if (keep_staging && upload.staging && upload.memory && upload.capacity >= spare_.capacity) {
            destroy_staging(spare_.buffer, spare_.memory);
            spare_ = {upload.staging, upload.memory, upload.capacity, SpareTextures::Clock::now()};
        } else {
            destroy_staging(upload.staging, upload.memory);
        }
        upload = {};
    }

    // Frees the uploads that have finished (all of them once the device is idle).
    void free_finished_uploads(bool device_idle = false) {
        std::erase_if(uploads_, [&](Upload& upload) {
            if (!device_idle && !settled(upload.copy, false)) return false;
            free_upload(upload);
            return true;
        });
    }

    VkResult new_staging(std::size_t bytes, Upload& sent) {
        VkBufferCreateInfo buffer{};
        buffer.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        buffer.size = bytes;
        buffer.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        buffer.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (VkResult r = vkCreateBuffer(device_, &buffer, nullptr, &sent.staging); r != VK_SUCCESS) return r;
        VkMemoryRequirements needs{};
        vkGetBufferMemoryRequirements(device_, sent.staging, &needs);
        auto memory = allocate(needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                               sent.memory);
        if (!memory) return memory.error();
        vkBindBufferMemory(device_, sent.staging, sent.memory, 0);
        sent.capacity = bytes;
        return VK_SUCCESS;
    }

    // Fills the image from `source` without waiting: the copy is sent now, on the queue the frames
    // use, and ends with a barrier that every later draw on that queue waits for. The staging
    // buffer stays until the copy's fence says it has been read.
    VkResult upload(VkImage image, int width, int height, Source source) {
        free_finished_uploads();
        const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        // Paging fast through a document sends many copies: the staging memory they hold is
        // bounded by waiting for the oldest.
        std::size_t pending = bytes;
        for (const Upload& upload : uploads_) pending += upload.bytes;
        while (pending > max_pending_upload_bytes && !uploads_.empty()) {
            settled(uploads_.front().copy, true);
            pending -= uploads_.front().bytes;
            free_upload(uploads_.front());
            uploads_.erase(uploads_.begin());
        }
        Upload sent{image};
        sent.bytes = bytes;
        auto fail = [&](VkResult r) {
            free_upload(sent, false);
            return r;
        };
        // The spare serves images of about its size; a thumbnail would only hold it.
        if (spare_.buffer && spare_.capacity >= bytes && spare_.capacity / 2 < bytes) {
            sent.staging = std::exchange(spare_.buffer, VK_NULL_HANDLE);
            sent.memory = std::exchange(spare_.memory, VK_NULL_HANDLE);
            sent.capacity = std::exchange(spare_.capacity, 0);
        } else if (VkResult r = new_staging(bytes, sent); r != VK_SUCCESS) {
            return fail(r);
        }
        void* mapped = nullptr;
        if (VkResult r = vkMapMemory(device_, sent.memory, 0, bytes, 0, &mapped); r != VK_SUCCESS) return fail(r);
        copy_rows(source.pixels, source.layout, width, height, static_cast<std::uint8_t*>(mapped),
                  static_cast<std::size_t>(width) * 4);
        vkUnmapMemory(device_, sent.memory);

        VkResult r = submit_once([&](VkCommandBuffer cmd) {
            VkImageMemoryBarrier barrier = layout_barrier(image, VK_IMAGE_LAYOUT_UNDEFINED,
                                                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                                                          VK_ACCESS_TRANSFER_WRITE_BIT);
            vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                                 nullptr, 1, &barrier);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1};
            vkCmdCopyBufferToImage(cmd, sent.staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            barrier = layout_barrier(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                                     VK_ACCESS_SHADER_READ_BIT);
            vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                                 nullptr, 0, nullptr, 1, &barrier);
        }, sent.copy);
        if (r != VK_SUCCESS) return fail(r);
        uploads_.push_back(sent);
        return VK_SUCCESS;
    }

    // Frames that drew a dropped texture have finished, and so has its copy then; but a texture
    // dropped while nothing was drawn (a minimised window) may still be being filled.
    void wait_for_fill(const GpuTexture& texture) {
        for (Upload& upload : uploads_)
            if (upload.image == texture.image && texture.image) settled(upload.copy, true);
    }

    // On a device whose images live in memory the CPU writes anyway (a software driver, or an
    // integrated GPU sharing the system's memory), a staging copy would only add a full pass
    // over every page and a buffer to hold it.
    void choose_direct_writes(VkPhysicalDeviceType type) {
        if (type != VK_PHYSICAL_DEVICE_TYPE_CPU && type != VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU) return;
        VkFormatProperties format{};
        vkGetPhysicalDeviceFormatProperties(physical_, VK_FORMAT_R8G8B8A8_UNORM, &format);
        const VkFormatFeatureFlags needed =
            VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
        if ((format.linearTilingFeatures & needed) != needed) return;
        VkImageFormatProperties limits{};
        if (vkGetPhysicalDeviceImageFormatProperties(physical_, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TYPE_2D,
                                                     VK_IMAGE_TILING_LINEAR, VK_IMAGE_USAGE_SAMPLED_BIT, 0,
                                                     &limits) != VK_SUCCESS)
            return;
        max_direct_extent_ = limits.maxExtent;
        direct_ = true;
    }

    // A linear image the CPU writes into, when this device suits it and has such memory;
    // else nothing is made and the texture goes the staging way.
    VkResult make_direct(GpuTexture& texture) {
        const auto width = static_cast<std::uint32_t>(texture.shape.width);
        const auto height = static_cast<std::uint32_t>(texture.shape.height);
        if (!direct_ || width > max_direct_extent_.width || height > max_direct_extent_.height) return VK_SUCCESS;
        const VkImageCreateInfo image = image_info(VK_FORMAT_R8G8B8A8_UNORM, width, height, VK_IMAGE_TILING_LINEAR,
                                                   VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_LAYOUT_PREINITIALIZED);
        if (VkResult r = vkCreateImage(device_, &image, nullptr, &texture.image); r != VK_SUCCESS) return r;
        VkMemoryRequirements needs{};
        vkGetImageMemoryRequirements(device_, texture.image, &needs);
        if (!allocate(needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                 VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                      texture.memory)) {
            const TextureShape shape = texture.shape;
            destroy(texture);
            texture.shape = shape;
            return VK_SUCCESS;
        }
        vkBindImageMemory(device_, texture.image, texture.memory, 0);
        void* mapped = nullptr;
        if (VkResult r = vkMapMemory(device_, texture.memory, 0, VK_WHOLE_SIZE, 0, &mapped); r != VK_SUCCESS) return r;
        VkImageSubresource first{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
        VkSubresourceLayout layout{};
        vkGetImageSubresourceLayout(device_, texture.image, &first, &layout);
        texture.mapped = static_cast<std::uint8_t*>(mapped) + layout.offset;
        texture.row_pitch = layout.rowPitch;
        return VK_SUCCESS;
    }

    VkResult make_view(GpuTexture& texture) {
        VkImageViewCreateInfo view{};
        view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view.image = texture.image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = VK_FORMAT_R8G8B8A8_UNORM;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        return vkCreateImageView(device_, &view, nullptr, &texture.view);
    }

    // Puts the pixels into the texture, a new one or a spare whose frames have all finished.
    VkResult fill(GpuTexture& texture, Source source) {
        if (!texture.mapped) return upload(texture.image, texture.shape.width, texture.shape.height, source);
        wait_for_fill(texture);
        copy_rows(source.pixels, source.layout, texture.shape.width, texture.shape.height, texture.mapped,
                  texture.row_pitch);
        // The memory is coherent and a submission makes earlier host writes visible to what it
        // runs: a spare, already in the general layout, needs no command at all.
        if (texture.general) return VK_SUCCESS;
        Upload sent{texture.image};
        VkResult r = submit_once([&](VkCommandBuffer cmd) {
            const VkImageMemoryBarrier barrier =
                layout_barrier(texture.image, VK_IMAGE_LAYOUT_PREINITIALIZED, VK_IMAGE_LAYOUT_GENERAL,
                               VK_ACCESS_HOST_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
            vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                                 nullptr, 0, nullptr, 1, &barrier);
        }, sent.copy);
        if (r != VK_SUCCESS) {
            free_upload(sent, false);
            return r;
        }
        uploads_.push_back(sent);
        texture.general = true;
        return VK_SUCCESS;
    }

    void destroy(GpuTexture& texture) {
        wait_for_fill(texture);
        free_sets(texture);
        if (texture.view) vkDestroyImageView(device_, texture.view, nullptr);
        if (texture.image) vkDestroyImage(device_, texture.image, nullptr);
        if (texture.memory) vkFreeMemory(device_, texture.memory, nullptr);
        texture = {};
    }

    void destroy_opaque_pipelines() {
        if (opaque_) vkDestroyPipeline(device_, opaque_, nullptr);
        opaque_ = VK_NULL_HANDLE;
        plain_.destroy(device_);
    }

    // Every command drawing one of our textures gets a bind before it and a reset after it.
    void wrap_texture_commands(ImDrawData* data, std::uint64_t serial) {
        const ImTextureID font = ImGui::GetIO().Fonts->TexID;
        for (int n = 0; n < data->CmdListsCount; ++n) {
            ImDrawList* list = data->CmdLists[n];
            bool any = false;
            for (const ImDrawCmd& cmd : list->CmdBuffer)
                if (!cmd.UserCallback && cmd.TextureId != font) any = true;
            if (!any) continue;
            ImVector<ImDrawCmd> wrapped;
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.UserCallback || cmd.TextureId == font) {
                    wrapped.push_back(cmd);
                    continue;
                }
                auto found = textures_.find(reinterpret_cast<std::uint64_t>(cmd.TextureId));
                if (found == textures_.end()) continue;  // a texture that no longer exists is not drawn
                ImDrawCmd bind = cmd;
                GpuTexture& texture = *found->second;
                texture.last_drawn = serial;
                warm_up_.later_due = true;
                const ImageDraw draw = texture.opaque && opaque_ ? read_image_draw(*list, cmd) : ImageDraw{};
                const VertexTint tint = draw.tint;
                if (tint == VertexTint::White && texture.plain_set &&
                    draws_texels_one_to_one(draw, texture.shape.width, texture.shape.height, data->FramebufferScale)) {
                    bind.UserCallback = &VulkanRenderer::bind_plain_texture;
                    bind.UserCallbackData = texture.plain_set;
                } else {
                    bind.UserCallback = tint == VertexTint::Translucent ? &VulkanRenderer::bind_texture
                                                                       : &VulkanRenderer::bind_opaque_texture;
                    bind.UserCallbackData = texture.set;
                }
                bind.ElemCount = 0;
                wrapped.push_back(bind);
                wrapped.push_back(cmd);
                ImDrawCmd reset = cmd;
                reset.UserCallback = ImDrawCallback_ResetRenderState;
                reset.UserCallbackData = nullptr;
                reset.ElemCount = 0;
                wrapped.push_back(reset);
            }
            list->CmdBuffer.swap(wrapped);
        }
    }

    struct InFlight { std::uint64_t serial; bool finished; };

    void mark_finished(std::uint64_t serial) {
        for (auto& f : in_flight_)
            if (f.serial == serial) f.finished = true;
    }

    void mark_all_finished() {
        for (auto& f : in_flight_) f.finished = true;
    }

    // Frees the textures whose last frame, and every frame before it, has finished drawing.
    void free_finished() {
        looked_ = SpareTextures::Clock::now();
        for (auto& f : in_flight_) {
            if (f.finished) continue;
            for (std::size_t slot = 0; slot < slot_serial_.size(); ++slot)
                if (slot_serial_[slot] == f.serial &&
                    vkGetFenceStatus(device_, wd_.Frames[slot].Fence) == VK_SUCCESS)
                    f.finished = true;
        }
        while (!in_flight_.empty() && in_flight_.front().finished) {
            finished_serial_ = in_flight_.front().serial;
            in_flight_.pop_front();
        }
        free_finished_uploads();
        const auto now = SpareTextures::Clock::now();
        for (auto id : store->take_freeable(finished_serial_)) {
            auto found = textures_.find(id);
            if (found == textures_.end()) continue;
            for (auto freed : spare_textures_.keep(id, found->second->shape, now)) erase_texture(freed);
        }
        for (auto id : spare_textures_.expire(now)) erase_texture(id);
    }

    void erase_texture(std::uint64_t id) {
        auto found = textures_.find(id);
        if (found == textures_.end()) return;
        destroy(*found->second);
        textures_.erase(found);
    }

    std::shared_ptr<EarlyVulkan> early_;
    bool started_early_ = false;
    GLFWwindow* window_ = nullptr;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    std::uint32_t family_ = 0;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkDescriptorPool imgui_pool_ = VK_NULL_HANDLE;
    struct TexturePool {
        VkDescriptorPool pool;
        std::uint32_t used;
    };
    std::vector<TexturePool> texture_pools_;
    ImGuiLayouts layouts_;
    VkPipeline opaque_ = VK_NULL_HANDLE;
    PlainImagePipeline plain_;
    VkCommandPool upload_pool_ = VK_NULL_HANDLE;
    VkCommandBuffer recording_ = VK_NULL_HANDLE;
    ImGui_ImplVulkanH_Window wd_;
    int swap_width_ = 0, swap_height_ = 0;
    bool rebuild_ = false;
    bool window_images_ours_ = false;
    SpareTextures::Clock::time_point last_shown_{}, looked_{};
    bool imgui_ready_ = false;
    bool fonts_uploaded_ = false;
    std::vector<std::uint64_t> slot_serial_;
    std::deque<InFlight> in_flight_;
    std::uint64_t finished_serial_ = 0;
    std::unordered_map<std::uint64_t, std::unique_ptr<GpuTexture>> textures_;
    std::vector<Upload> uploads_;
    Staging spare_;
    SpareTextures spare_textures_ = SpareTextures::for_pages();
    bool direct_ = false;  // page pixels written straight into linear images
    VkExtent3D max_direct_extent_{};
    Submission font_upload_;
    WarmUp warm_up_;
    bool copies_ = false;  // the window's images take copies
    bool stand_in_ok_ = false;
    bool stand_in_shown_ = false;  // the last frame shown was a stand-in
    SpareTextures::Clock::time_point stand_in_since_{};
    std::vector<Staging> stand_in_staging_;  // a stand-in's pixels, by window image
};

}  // namespace

std::unique_ptr<Renderer> make_vulkan_renderer(std::shared_ptr<EarlyVulkan> early) {
    return std::make_unique<VulkanRenderer>(std::move(early));
}

}  // namespace ui::shell::detail
