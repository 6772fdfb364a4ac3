// Inside the window layer: what the event loop needs of a graphics back end, the texture
// book-keeping both back ends share and the repaint state shared with other threads.
#pragma once

#include "ui/shell.hpp"

#include <array>
#include <chrono>
#include <mutex>
#include <optional>

namespace ui::shell::detail {

struct RepaintState {
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> due;
    bool open = true;        // false once the window system is gone: wake-ups must not reach it
    bool wakes_loop = true;  // false without a window: requests are only noted
};

// Textures dropped by their owners wait here until the frame that may still draw them is done.
class TextureStore {
public:
    Texture make(std::shared_ptr<TextureStore> self, std::uint64_t id, int width, int height);
    void retire(std::uint64_t id) { retired_.push_back({id, building_serial}); }

    // Ids whose last possible frame is at most `drawn_serial`; removed from the waiting list.
    std::vector<std::uint64_t> take_freeable(std::uint64_t drawn_serial);
    std::vector<std::uint64_t> take_all();

    std::uint64_t building_serial = 0;  // the frame being built now

private:
    struct Retired { std::uint64_t id, serial; };
    std::vector<Retired> retired_;
};

class Renderer {
public:
    virtual ~Renderer() = default;
    // GLFW window hints for this back end, before the window is made.
    virtual void window_hints() = 0;
    // Anything that can be checked before a window exists.
    virtual ShellResult<void> prepare() { return {}; }
    virtual ShellResult<void> attach(GLFWwindow* window) = 0;
    // Before ImGui::NewFrame: sends the font atlas again when it changed.
    virtual ShellResult<void> new_frame() = 0;
    // Draws and presents the frame `serial`, then frees what may be freed.
    virtual ShellResult<void> render(ImDrawData* data, std::uint64_t serial) = 0;
    virtual ShellResult<std::uint64_t> create_texture(int width, int height, std::span<const std::uint8_t> rgba,
                                                      TextureFilter filter) = 0;
    // Frees everything; the window still exists.
    virtual void shut_down() = 0;

    std::shared_ptr<TextureStore> store = std::make_shared<TextureStore>();
};

// Feeds one frame's events to ImGui in order and returns those held back for the next frame.
std::vector<InputEvent> apply_input_events(std::vector<InputEvent> events, std::array<bool, 5>& buttons, ImGuiIO& io);

std::unique_ptr<Renderer> make_gl_renderer();
// No GPU: textures are only numbered, for running frames without a window.
std::unique_ptr<Renderer> make_null_renderer();
std::unique_ptr<Renderer> make_vulkan_renderer();

}  // namespace ui::shell::detail
