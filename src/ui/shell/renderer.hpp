// Inside the window layer: what the event loop needs of a graphics back end, the texture
// book-keeping both back ends share and the repaint state shared with other threads.
#pragma once

#include "ui/shell/shell.hpp"

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <span>
#include <vector>

namespace ui::shell::detail {

struct RepaintState {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    // Every deadline asked for, earliest first: one asked for later than a pending one must
    // still get its frame once the earlier has had its own.
    std::vector<Clock::time_point> due;
    bool open = true;        // false once the window system is gone: wake-ups must not reach it
    bool wakes_loop = true;  // false without a window: requests are only noted
    void (*wake)() = nullptr;  // wakes the window system's wait; set by the window

    // With the mutex held. Deadlines less than a millisecond apart share the later one.
    void add(Clock::time_point at);
    // With the mutex held: whether a deadline has come by `now`; those that have are taken.
    bool take_passed(Clock::time_point now);
    std::optional<Clock::time_point> earliest() const {
        return due.empty() ? std::nullopt : std::optional(due.front());
    }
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
    // What the back end needs before it draws into a window, checked once the window exists
    // (still unseen) and before `attach`.
    virtual ShellResult<void> prepare() { return {}; }
    virtual ShellResult<void> attach(GLFWwindow* window) = 0;
    // Before ImGui::NewFrame: sends the font atlas again when it changed.
    virtual ShellResult<void> new_frame() = 0;
    // Draws and presents the frame `serial`, then frees what may be freed.
    virtual ShellResult<void> render(ImDrawData* data, std::uint64_t serial) = 0;
    // The frame `serial` would look exactly as the one on screen: nothing is drawn, only
    // what may be freed is freed.
    virtual void skip(std::uint64_t serial) = 0;
    // When what the back end holds between frames for the frames to come (dropped textures
    // still in flight, spares for paging) is next due to be let go; none when nothing is held.
    virtual std::optional<std::chrono::steady_clock::time_point> tidy_due() const { return std::nullopt; }
    // With no frame to draw: lets go what is due.
    virtual void tidy() {}
    // The bytes of texture storage kept as spares.
    virtual std::size_t spare_bytes() const { return 0; }
    // Whether the images the window is drawn through are held now (a resting window may let them go).
    virtual bool holds_window_images() const { return true; }
    // The last frame could not be shown (the window's images had to be made again), or was a
    // stand-in: the next one is drawn even when it looks the same.
    virtual bool needs_redraw() const { return false; }
    // A stand-in is on screen and the whole frame can now be drawn: draw it without waiting for input.
    virtual bool frame_due() const { return false; }
    // `pixels` holds exactly width × height pixels of `layout`.
    virtual ShellResult<std::uint64_t> create_texture(int width, int height, std::span<const std::uint8_t> pixels,
                                                      TextureFilter filter, TextureAlpha alpha,
                                                      TexturePixels layout) = 0;
    // Writes new pixels of the texture's own size into it, when no frame still on the GPU may
    // read it; false leaves it as it was (or, after a failed write, to be dropped).
    virtual bool refill_texture(std::uint64_t, int, int, std::span<const std::uint8_t>, TexturePixels) { return false; }
    // Frees everything; the window still exists.
    virtual void shut_down() = 0;
    // Whether what a head start made was taken over.
    virtual bool started_early() const { return false; }
    // The Vulkan driver's manifest, when the back end is Vulkan and its manifest is known.
    virtual std::optional<std::string> driver_manifest() const { return std::nullopt; }

    std::shared_ptr<TextureStore> store = std::make_shared<TextureStore>();
};

// The glyphs of noted text that the registered fonts lack, found and merged in between frames.
class GlyphSupply {
public:
    GlyphSupply(ImGuiContext* context, RepaintHandle repaint);
    ~GlyphSupply();
    GlyphSupply(const GlyphSupply&) = delete;
    GlyphSupply& operator=(const GlyphSupply&) = delete;

    void set_targets(std::vector<GlyphTarget> targets, std::string preferred_family, std::size_t max_extra);
    void note(std::string_view text);
    // Between frames: merges what was noted into the atlas. True when the atlas must be
    // built again.
    bool supply(ImFontAtlas& atlas, float pixels_per_point);
    std::uint64_t rebuilds() const { return rebuilds_; }
    // Once the atlas is built: the faces' file pages leave memory until it is built again.
    void let_pages_go() const;

private:
    struct Face;
    Face* face_for(char32_t ch);

    ImGuiContext* context_;
    RepaintHandle repaint_;
    std::vector<GlyphTarget> targets_;
    std::string family_;
    std::size_t max_extra_ = 0, extra_ = 0;
    std::unordered_set<char32_t> asked_;  // every character looked for, found or not
    std::vector<char32_t> pending_;
    std::vector<std::unique_ptr<Face>> faces_;
    std::uint64_t rebuilds_ = 0;
};

// The settings every font atlas of the shell is made with.
void configure_atlas(ImFontAtlas& atlas);

// What a frame looks like, kept to tell whether the next one would look any different: its
// vertices, indices and commands with the display's size and scale, the clear colour, and
// a count that changes whenever the font atlas is sent again under its old id. A texture made
// since the last frame counts only where the frame draws it (it can reuse the id of one
// freed): a page image read ahead, not yet shown, costs no frame.
class FrameRecord {
public:
    // True when `data` with this count looks as the frame last recorded and draws none of
    // the `fresh` textures; records it when not.
    bool same_as_last(const ImDrawData& data, const ImVec4& clear, std::uint64_t texture_count,
                      std::span<const ImTextureID> fresh = {});
    // The record and its working copy both go: a window resting without its images holds
    // neither, and the next frame is drawn whatever it looks like.
    void forget() {
        last_ = {};
        next_ = {};
    }

private:
    std::vector<unsigned char> last_, next_;
};

// How the vertices of a command tint its texture. An opaque texture drawn with full alpha needs
// no blending; drawn in plain white, not even the vertex colour.
enum class VertexTint { Translucent, Opaque, White };

// What the vertices `cmd` draws say of its image, read in one pass: their tint, and the extent
// of their places (in units) and of their texture coordinates. A command past its buffers is
// translucent and of no extent.
struct ImageDraw {
    VertexTint tint = VertexTint::Translucent;
    ImVec2 size{0, 0};
    ImVec2 uv_size{0, 0};
};
ImageDraw read_image_draw(const ImDrawList& list, const ImDrawCmd& cmd);

// Whether `draw` shows a texture of `width` by `height` texels one texel to a pixel (its size
// on screen its texels' to within rounding) at `scale` pixels per unit (turned by half turns
// at most). Sampling the nearest texel then shows what filtering would, sharper when the image
// sits between pixels, and costs a software rasteriser far less.
bool draws_texels_one_to_one(const ImageDraw& draw, int width, int height, ImVec2 scale);

// Feeds one frame's events to ImGui in order and returns those held back for the next frame:
// those from a second change of one button or key on, and with `hold_typing` those from the
// first typed character on.
std::vector<InputEvent> apply_input_events(std::vector<InputEvent> events, std::array<bool, 5>& buttons, ImGuiIO& io,
                                           bool hold_typing = false);
// Whether the last frame asked for the keyboard focus to move to an item in the next.
bool keyboard_focus_moving(const ImGuiContext& context);

// Whether a window of the frame just built will still change its size or show itself late.
bool layout_unsettled(const ImGuiContext& context);

std::unique_ptr<Renderer> make_gl_renderer();
// No GPU: textures are only numbered, for running frames without a window.
std::unique_ptr<Renderer> make_null_renderer();
// With `early`, `prepare` takes over what it made where that fits the window system.
std::unique_ptr<Renderer> make_vulkan_renderer(std::shared_ptr<EarlyVulkan> early = nullptr);
// The early part of the Vulkan start on a worker: an instance with those of `extensions` the
// loader offers (none without "VK_KHR_surface"), the first device with a graphics queue
// family, and a device made on that family. Null when the worker could not start. After
// `restrict_vulkan_loader`, a start with that driver that fails is made again with every driver.
std::shared_ptr<EarlyVulkan> start_vulkan_early(std::vector<std::string> extensions);
// The loader reads only `manifest` until the instance is made. Called before any other thread
// starts, as it sets the loader's variable.
void restrict_vulkan_loader(const std::string& manifest);
// The window-surface extensions GLFW may ask for here.
std::vector<std::string> surface_extensions();

}  // namespace ui::shell::detail
