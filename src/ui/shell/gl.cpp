// The OpenGL 3.3 core back end: ImGui's own OpenGL 3 renderer plus our textures.
#include "ui/shell/renderer.hpp"
#include "ui/shell/spares.hpp"

#include <imgui_impl_opengl3.h>

// Declarations only, for the types of the calls below; nothing is linked against them.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace ui::shell::detail {
namespace {

// The few GL calls of our own, taken from the context rather than linked: linking the GL
// libraries costs every start about ten milliseconds, even when Vulkan draws (ImGui's
// renderer loads its own calls the same way).
struct GlCalls {
#define PELAGRIN_GL_CALLS(X)                                                                                  \
    X(glBindSampler) X(glBindTexture) X(glClear) X(glClearColor) X(glDeleteSamplers) X(glDeleteTextures)          \
    X(glDisable) X(glGenSamplers) X(glGenTextures) X(glGetError) X(glGetIntegerv) X(glPixelStorei)                \
    X(glSamplerParameteri) X(glTexImage2D) X(glTexParameteri) X(glTexParameteriv) X(glTexSubImage2D) X(glViewport)
#define PELAGRIN_GL_MEMBER(name) decltype(&::name) name = nullptr;
    PELAGRIN_GL_CALLS(PELAGRIN_GL_MEMBER)
#undef PELAGRIN_GL_MEMBER

    // With the context current. False when the driver lacks one of them.
    bool load() {
        bool all = true;
#define PELAGRIN_GL_LOAD(name)                                                   \
    name = reinterpret_cast<decltype(&::name)>(glfwGetProcAddress(#name));        \
    all = all && name != nullptr;
        PELAGRIN_GL_CALLS(PELAGRIN_GL_LOAD)
#undef PELAGRIN_GL_LOAD
        return all;
    }
#undef PELAGRIN_GL_CALLS
};

// The start of ImGui 1.86's ImGui_ImplOpenGL3_Data (imgui_impl_opengl3.cpp), as far as we write it.
struct ImGuiGlData {
    GLuint GlVersion;
    char GlslVersionString[32];
    GLuint FontTexture;
};
// Where Debian's libimgui.a (1.86, x86-64) keeps the font texture, seen in its machine code.
static_assert(offsetof(ImGuiGlData, FontTexture) == 0x24);

class GlRenderer;
GlRenderer* drawing = nullptr;  // the renderer whose frame ImGui's renderer is drawing

class GlRenderer final : public Renderer {
public:
    void window_hints() override {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    }

    ShellResult<void> attach(GLFWwindow* window) override {
        window_ = window;
        glfwMakeContextCurrent(window);
        glfwSwapInterval(1);
        if (!gl_.load())
            return std::unexpected(ShellError{ShellErrorKind::Graphics, "the OpenGL driver lacks basic calls"});
        if (!ImGui_ImplOpenGL3_Init("#version 330 core"))
            return std::unexpected(ShellError{ShellErrorKind::Graphics, "the OpenGL renderer could not start"});
        initialised_ = true;
        gl_.glGenSamplers(1, &nearest_);
        for (auto [name, value] : {std::pair{GL_TEXTURE_MIN_FILTER, GL_NEAREST}, {GL_TEXTURE_MAG_FILTER, GL_NEAREST},
                                   {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE}, {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}})
            gl_.glSamplerParameteri(nearest_, name, value);
        return {};
    }

    ShellResult<void> new_frame() override {
        ImGui_ImplOpenGL3_NewFrame();  // makes its objects the first time, an RGBA font texture among them
        ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
        if (!fonts.IsBuilt() || !fonts_ours_) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            if (!upload_fonts())
                return std::unexpected(ShellError{ShellErrorKind::Graphics, "the font texture could not be made"});
        }
        // GL copied the pixels; a rebuild rasterises the atlas afresh anyway.
        if (fonts.TexID) fonts.ClearTexData();
        return {};
    }

    ShellResult<void> render(ImDrawData* data, std::uint64_t serial) override {
        int width = 0, height = 0;
        glfwGetFramebufferSize(window_, &width, &height);
        gl_.glViewport(0, 0, width, height);
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        gl_.glClearColor(bg.x, bg.y, bg.z, 1.0f);
        gl_.glClear(GL_COLOR_BUFFER_BIT);
        wrap_opaque_commands(data);
        drawing = this;
        ImGui_ImplOpenGL3_RenderDrawData(data);
        drawing = nullptr;
        glfwSwapBuffers(window_);
        // The frame has been handed over; GL keeps what it still needs of a deleted texture.
        free_dropped(serial);
        return {};
    }

    void skip(std::uint64_t serial) override { free_dropped(serial); }

    // Every dropped texture was freed or kept at the end of its frame: only the spares wait.
    std::optional<SpareTextures::Clock::time_point> tidy_due() const override { return spares_.next_expiry(); }

    void tidy() override {
        for (auto id : spares_.expire(SpareTextures::Clock::now())) delete_texture(static_cast<GLuint>(id));
    }

    std::size_t spare_bytes() const override { return spares_.bytes(); }

    ShellResult<std::uint64_t> create_texture(int width, int height, std::span<const std::uint8_t> pixels,
                                              TextureFilter filter, TextureAlpha alpha, TexturePixels layout) override {
        // OpenGL spreads RGB to the texture's RGBA itself, with an alpha of one.
        const GLenum source = layout == TexturePixels::Rgb ? GL_RGB : GL_RGBA;
        while (gl_.glGetError() != GL_NO_ERROR) {}
        const TextureShape shape{width, height, static_cast<int>(filter)};
        GLint previous = 0;
        if (auto spare = spares_.take(shape)) {
            auto texture = static_cast<GLuint>(*spare);
            note_alpha(texture, alpha);
            gl_.glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
            gl_.glBindTexture(GL_TEXTURE_2D, texture);
            gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            gl_.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, source, GL_UNSIGNED_BYTE, pixels.data());
            gl_.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
            if (GLenum error = gl_.glGetError(); error != GL_NO_ERROR) {
                delete_texture(texture);
                return std::unexpected(ShellError{ShellErrorKind::Texture, "OpenGL error " + std::to_string(error)});
            }
            return *spare;
        }
        GLuint texture = 0;
        gl_.glGenTextures(1, &texture);
        if (texture == 0)
            return std::unexpected(ShellError{ShellErrorKind::Texture, "OpenGL gave no texture name"});
        gl_.glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        gl_.glBindTexture(GL_TEXTURE_2D, texture);
        GLint gl_filter = filter == TextureFilter::Linear ? GL_LINEAR : GL_NEAREST;
        gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter);
        gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter);
        gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, source, GL_UNSIGNED_BYTE, pixels.data());
        gl_.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        if (GLenum error = gl_.glGetError(); error != GL_NO_ERROR) {
            gl_.glDeleteTextures(1, &texture);
            return std::unexpected(ShellError{ShellErrorKind::Texture, "OpenGL error " + std::to_string(error)});
        }
        live_[texture] = shape;
        note_alpha(texture, alpha);
        return static_cast<std::uint64_t>(texture);
    }

    // GL orders the write after the frames already sent that read the texture.
    bool refill_texture(std::uint64_t id, int width, int height, std::span<const std::uint8_t> pixels,
                        TexturePixels layout) override {
        const auto texture = static_cast<GLuint>(id);
        auto found = live_.find(texture);
        if (found == live_.end() || found->second.width != width || found->second.height != height) return false;
        while (gl_.glGetError() != GL_NO_ERROR) {}
        GLint previous = 0;
        gl_.glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        gl_.glBindTexture(GL_TEXTURE_2D, texture);
        gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl_.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, layout == TexturePixels::Rgb ? GL_RGB : GL_RGBA,
                            GL_UNSIGNED_BYTE, pixels.data());
        gl_.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        return gl_.glGetError() == GL_NO_ERROR;
    }

    void shut_down() override {
        if (!initialised_) return;
        store->take_all();
        spares_.take_all();
        for (auto& [texture, shape] : live_) gl_.glDeleteTextures(1, &texture);
        live_.clear();
        opaque_.clear();
        if (nearest_) gl_.glDeleteSamplers(1, &nearest_);
        nearest_ = 0;
        ImGui_ImplOpenGL3_Shutdown();
        initialised_ = false;
    }

private:
    // The atlas as one channel of coverage, sampled as white with that alpha (what ImGui's RGBA
    // texture holds in four times the memory), in ImGui's own slot.
    bool upload_fonts() {
        auto* data = static_cast<ImGuiGlData*>(ImGui::GetIO().BackendRendererUserData);
        if (!data || data->FontTexture) return false;
        ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        fonts.GetTexDataAsAlpha8(&pixels, &width, &height);
        if (!pixels) return false;
        while (gl_.glGetError() != GL_NO_ERROR) {}
        GLuint texture = 0;
        gl_.glGenTextures(1, &texture);
        if (texture == 0) return false;
        GLint previous = 0;
        gl_.glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        gl_.glBindTexture(GL_TEXTURE_2D, texture);
        gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const GLint white_with_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        gl_.glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
        gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
        gl_.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        if (gl_.glGetError() != GL_NO_ERROR) {
            gl_.glDeleteTextures(1, &texture);
            return false;
        }
        data->FontTexture = texture;  // ImGui deletes it when its renderer shuts down
        fonts.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)));
        fonts_ours_ = true;
        return true;
    }

    void note_alpha(GLuint texture, TextureAlpha alpha) {
        if (alpha == TextureAlpha::Opaque)
            opaque_.insert(texture);
        else
            opaque_.erase(texture);
    }

    // Called by ImGui's renderer before an opaque image; the reset after it blends again.
    static void stop_blending(const ImDrawList*, const ImDrawCmd*) {
        if (drawing) drawing->gl_.glDisable(GL_BLEND);
    }
    // The same for an untinted one drawn a texel to a pixel, sampled nearest; the reset after
    // it also takes the sampler away.
    static void stop_blending_sample_nearest(const ImDrawList* list, const ImDrawCmd* cmd) {
        stop_blending(list, cmd);
        if (drawing) drawing->gl_.glBindSampler(0, drawing->nearest_);
    }

    void wrap_opaque_commands(ImDrawData* data) {
        if (opaque_.empty()) return;
        for (int n = 0; n < data->CmdListsCount; ++n) {
            ImDrawList* list = data->CmdLists[n];
            auto of_opaque_texture = [&](const ImDrawCmd& cmd) {
                return !cmd.UserCallback && opaque_.contains(static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(cmd.TextureId)));
            };
            if (std::none_of(list->CmdBuffer.begin(), list->CmdBuffer.end(), of_opaque_texture)) continue;
            ImVector<ImDrawCmd> wrapped;
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                const ImageDraw draw = of_opaque_texture(cmd) ? read_image_draw(*list, cmd) : ImageDraw{};
                if (draw.tint == VertexTint::Translucent) {
                    wrapped.push_back(cmd);
                    continue;
                }
                ImDrawCmd before = cmd;
                const auto shape = live_.find(static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(cmd.TextureId)));
                const bool plain = nearest_ && shape != live_.end() && draw.tint == VertexTint::White &&
                                   draws_texels_one_to_one(draw, shape->second.width, shape->second.height,
                                                           data->FramebufferScale);
                before.UserCallback = plain ? &GlRenderer::stop_blending_sample_nearest : &GlRenderer::stop_blending;
                before.ElemCount = 0;
                wrapped.push_back(before);
                wrapped.push_back(cmd);
                ImDrawCmd reset = cmd;
                reset.UserCallback = ImDrawCallback_ResetRenderState;
                reset.ElemCount = 0;
                wrapped.push_back(reset);
            }
            list->CmdBuffer.swap(wrapped);
        }
    }

    // The dropped textures no frame may draw any more become spares for the next of their shape.
    void free_dropped(std::uint64_t serial) {
        const auto now = SpareTextures::Clock::now();
        for (auto id : store->take_freeable(serial)) {
            auto found = live_.find(static_cast<GLuint>(id));
            if (found == live_.end()) continue;
            for (auto freed : spares_.keep(id, found->second, now)) delete_texture(static_cast<GLuint>(freed));
        }
        for (auto id : spares_.expire(now)) delete_texture(static_cast<GLuint>(id));
    }

    void delete_texture(GLuint texture) {
        opaque_.erase(texture);
        if (live_.erase(texture)) gl_.glDeleteTextures(1, &texture);
    }

    GLFWwindow* window_ = nullptr;
    GlCalls gl_;
    bool initialised_ = false;
    bool fonts_ours_ = false;  // the font texture is the one-channel one
    std::unordered_map<GLuint, TextureShape> live_;
    std::unordered_set<GLuint> opaque_;
    GLuint nearest_ = 0;  // a sampler
    SpareTextures spares_ = SpareTextures::for_pages();
};

}  // namespace

std::unique_ptr<Renderer> make_gl_renderer() { return std::make_unique<GlRenderer>(); }

}  // namespace ui::shell::detail
