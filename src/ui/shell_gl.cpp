// The OpenGL 3.3 core back end: ImGui's own OpenGL 3 renderer plus our textures.
#include "ui/shell_renderer.hpp"

#include <imgui_impl_opengl3.h>

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <string>
#include <unordered_set>

namespace ui::shell::detail {
namespace {

// Calls follow the window's life: hints before it is made, attach once it exists, then new_frame
// and render for each frame, and shut_down while its context is still current. Textures are known
// by their GL name, and `live_` holds those not yet deleted.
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
        // The context comes first: the swap interval and the renderer's start both act on the
        // current one.
        glfwMakeContextCurrent(window);
        glfwSwapInterval(1);
        if (!ImGui_ImplOpenGL3_Init("#version 330 core"))
            return std::unexpected(ShellError{ShellErrorKind::Graphics, "the OpenGL renderer could not start"});
        // Set only after a successful start, so shut_down does nothing after a failed attach.
        initialised_ = true;
        return {};
    }

    ShellResult<void> new_frame() override {
        ImGui_ImplOpenGL3_NewFrame();  // makes the font texture the first time
        // The call above makes the font texture only once. An atlas changed since then is no
        // longer built, so its texture is dropped and made again before ImGui::NewFrame needs it.
        if (!ImGui::GetIO().Fonts->IsBuilt()) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            if (!ImGui_ImplOpenGL3_CreateFontsTexture())
                return std::unexpected(ShellError{ShellErrorKind::Graphics, "the font texture could not be made"});
        }
        return {};
    }

    ShellResult<void> render(ImDrawData* data, std::uint64_t serial) override {
        int width = 0, height = 0;
        // The size in pixels, which can differ from the window's size in screen units on a dense
        // display.
        glfwGetFramebufferSize(window_, &width, &height);
        glViewport(0, 0, width, height);
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        glClearColor(bg.x, bg.y, bg.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(data);
        glfwSwapBuffers(window_);
        // The frame has been handed over; GL keeps what it still needs of a deleted texture.
        for (auto id : store->take_freeable(serial)) free_texture(id);
        return {};
    }

    ShellResult<std::uint64_t> create_texture(int width, int height, std::span<const std::uint8_t> rgba,
                                              TextureFilter filter) override {
        // Clears errors left by earlier calls, so that the check after the upload reports only
        // this texture's.
        while (glGetError() != GL_NO_ERROR) {}
        GLuint texture = 0;
        glGenTextures(1, &texture);
        if (texture == 0)
            return std::unexpected(ShellError{ShellErrorKind::Texture, "OpenGL gave no texture name"});
        // The binding is put back afterwards, so an upload does not disturb other code that draws.
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint gl_filter = filter == TextureFilter::Linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Unpack settings are context state that other code may have changed. These read `rgba` as
        // rows without padding, so it must hold width × height × 4 bytes: 16 for a 2 × 2 image.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        if (GLenum error = glGetError(); error != GL_NO_ERROR) {
            glDeleteTextures(1, &texture);
            return std::unexpected(ShellError{ShellErrorKind::Texture, "OpenGL error " + std::to_string(error)});
        }
        live_.insert(texture);
        return static_cast<std::uint64_t>(texture);
    }

    // Waiting textures go first, and each leaves `live_` as it is freed, so the loop deletes just
    // those their owners still hold. The renderer is stopped last, and a second call returns at
    // once.
    void shut_down() override {
        if (!initialised_) return;
        for (auto id : store->take_all()) free_texture(id);
        for (GLuint texture : live_) glDeleteTextures(1, &texture);
        live_.clear();
        ImGui_ImplOpenGL3_Shutdown();
        initialised_ = false;
    }

private:
    // An id that is not in `live_`, such as one already freed, is ignored.
    void free_texture(std::uint64_t id) {
        auto texture = static_cast<GLuint>(id);
        if (live_.erase(texture)) glDeleteTextures(1, &texture);
    }

    GLFWwindow* window_ = nullptr;
    bool initialised_ = false;
    std::unordered_set<GLuint> live_;
};

}  // namespace

std::unique_ptr<Renderer> make_gl_renderer() { return std::make_unique<GlRenderer>(); }

}  // namespace ui::shell::detail
