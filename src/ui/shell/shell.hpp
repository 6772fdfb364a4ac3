// The window layer: one native window (GLFW) drawn by Dear ImGui through one of two graphics
// back ends, the event loop that runs a frame only when something asks for one, and the
// window services the rest of the UI uses (textures, fonts, pointer shapes, clipboard,
// title, icon, dropped files, close requests, repaint requests from any thread).
#pragma once

#include "core/pdf/bytes.hpp"
#include "core/pdf/error.hpp"
#include "ui/shell/vulkan_driver.hpp"

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct GLFWwindow;
struct GLFWcursor;

namespace ui::shell {

// The two back ends. `DirectX12` keeps its name in settings and options ("directx"), but on
// this platform it is served by Vulkan.
enum class GraphicsBackend : std::uint8_t { OpenGl = 0, DirectX12 = 1 };

GraphicsBackend fallback_of(GraphicsBackend backend);
// "opengl" or "directx": the word in settings, options and the log.
std::string_view settings_value(GraphicsBackend backend);
// "OpenGL" or "Vulkan": what the user is told.
std::string_view user_name(GraphicsBackend backend);

enum class ShellErrorKind {
    WindowSystem,  // the window system could not be reached or the window not made
    Graphics,      // the graphics driver or context refused
    Texture,       // a texture could not be made
    Font,          // a font file could not be read or used
};

struct ShellError {
    ShellErrorKind kind = ShellErrorKind::Graphics;
    std::string detail;  // the library's own words
};

// One sentence for the kind, then the library's words.
std::string shell_error_text(const ShellError& error);

template <class T>
using ShellResult = core::pdf::Checked<T, ShellError>;

// ---- Raw input ---------------------------------------------------------------------------
// Positions are in points (window pixels divided by the pixels per point).

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Extra1, Extra2 };

struct PointerMoved { float x = 0, y = 0; };
struct PointerButtonEvent { PointerButton button{}; bool down = false; float x = 0, y = 0; };
struct PointerGone {};
struct WindowFocus { bool focused = false; };
struct ScrollEvent { float dx = 0, dy = 0; };   // in lines, as the window system gives them
struct KeyEvent { int key = 0; bool down = false; int mods = 0; };  // GLFW key codes and mods
struct TextEvent { char32_t ch = 0; };

using InputEvent = std::variant<PointerMoved, PointerButtonEvent, PointerGone, WindowFocus,
                                ScrollEvent, KeyEvent, TextEvent>;

// One frame's input, handed to the raw-input hook before ImGui sees it. The hook may remove,
// change or add events.
struct RawInput {
    std::vector<InputEvent> events;
    double time = 0;             // seconds since the window opened
    float pixels_per_point = 1;
};

// ---- Repaint requests --------------------------------------------------------------------

namespace detail { struct RepaintState; }

// Wakes the event loop from any thread. Copies share one state; requests after the window
// closed do nothing.
class RepaintHandle {
public:
    RepaintHandle() = default;
    void request_repaint() const;
    void request_repaint_after(std::chrono::milliseconds delay) const;

private:
    friend class Shell;
    explicit RepaintHandle(std::shared_ptr<detail::RepaintState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::RepaintState> state_;
};

// ---- Textures ----------------------------------------------------------------------------

namespace detail { class TextureStore; }

enum class TextureFilter : std::uint8_t { Linear, Nearest };
// Opaque: every pixel's alpha is 255, as in a page image. Drawn untinted, such a texture hides
// whatever lies under it, so the back ends draw it without blending (a software rasteriser
// then never reads what is under a page).
enum class TextureAlpha : std::uint8_t { Translucent, Opaque };
// The bytes a texture is made from: R, G, B, A, or R, G, B for an opaque picture (a page
// image), which the back end spreads to RGBA in its one copy into the GPU's memory.
enum class TexturePixels : std::uint8_t { Rgba, Rgb };

// An RGBA texture on the GPU. Dropping it frees it only after the frame being built was drawn.
class Texture {
public:
    Texture() = default;
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture();

    explicit operator bool() const { return id_ != 0; }
    ImTextureID id() const { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id_)); }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    friend class detail::TextureStore;
    void release();
    std::weak_ptr<detail::TextureStore> store_;
    std::uint64_t id_ = 0;
    int width_ = 0, height_ = 0;
};

// ---- Pointer shapes ----------------------------------------------------------------------

// A pointer shape painted by the program (RGBA, straight alpha), owned.
class PointerShape {
public:
    PointerShape() = default;
    PointerShape(PointerShape&& other) noexcept;
    PointerShape& operator=(PointerShape&& other) noexcept;
    PointerShape(const PointerShape&) = delete;
    PointerShape& operator=(const PointerShape&) = delete;
    ~PointerShape();

private:
    friend class Shell;
    GLFWcursor* cursor_ = nullptr;
};

// ---- Fonts -------------------------------------------------------------------------------

// Adds a font face at `size_points` to the atlas, rasterised for `pixels_per_point`. The bytes
// are copied. `glyph_ranges` must stay alive while the atlas is built (ImGui keeps the
// pointer); null means Latin. With `merge` the glyphs go into the font added before.
ShellResult<ImFont*> add_font(ImFontAtlas& atlas, std::span<const std::uint8_t> bytes, float size_points,
                              float pixels_per_point, int face_index = 0,
                              const ImWchar* glyph_ranges = nullptr, bool merge = false);
// The same, with the atlas reading `bytes` in place, no copy: they must stay alive while the
// atlas may be built again (`Shell::keep_font_bytes`).
ShellResult<ImFont*> add_font_in_place(ImFontAtlas& atlas, const core::pdf::SharedBytes& bytes,
                                       float size_points, float pixels_per_point, int face_index = 0,
                                       const ImWchar* glyph_ranges = nullptr, bool merge = false);
ShellResult<ImFont*> add_font_file(ImFontAtlas& atlas, const std::filesystem::path& path, float size_points,
                                   float pixels_per_point, int face_index = 0,
                                   const ImWchar* glyph_ranges = nullptr, bool merge = false);

// An atlas of its own, made and freed with ImGui's allocator. Fonts can be added to it and it
// can be built on any thread, with no ImGui context, and then handed to a shell
// (`Shell::use_font_atlas`).
struct FontAtlasDeleter {
    void operator()(ImFontAtlas* atlas) const;
};
using FontAtlas = std::unique_ptr<ImFontAtlas, FontAtlasDeleter>;
FontAtlas make_font_atlas();
// Builds the atlas and its RGBA pixels, which the back ends otherwise do in the first frame.
ShellResult<void> build_font_atlas(ImFontAtlas& atlas);
// The same, taken from the record in `kept` when that was made from these very fonts and
// settings; otherwise built and kept there for the next time.
ShellResult<void> build_font_atlas(ImFontAtlas& atlas, const std::filesystem::path& kept);
// Where the UI's atlas is kept between starts: `$XDG_CACHE_HOME/pelagrin-pdf`, else
// `~/.cache/pelagrin-pdf`; empty without either.
std::filesystem::path font_atlas_cache_file();

// Glyphs loaded when text first needs them. A font registered here gets, before the frame
// after some text was noted (`note_text`) with characters it lacks, those characters from
// an installed face that has them (fontconfig's choice, the preferred family's first),
// merged in at its own size; the atlas is then built and sent to the GPU again.
struct GlyphTarget {
    ImFont* font = nullptr;
    float size_points = 0;
};

// Notes the characters of `text` that the registered fonts cannot draw yet, for the shell
// whose ImGui context is current. Cheap for text they can draw. Each character is looked
// for once per run, so one that no face has never makes the atlas build again.
void note_text(std::string_view text);

// ---- The window and its loop -------------------------------------------------------------

struct WindowOptions {
    std::string app_name = "PelagrinPDF";  // the window class
    std::string title;
    int width = 1180, height = 800;         // inner size in points
    int min_width = 760, min_height = 480;
    // The icon is set once painted (`Shell::set_icon`), so its painting never holds up the window.
};

// ---- Starting the graphics early ----------------------------------------------------------

namespace detail { struct EarlyVulkan; }

// The part of a back end's start that needs no window system (for Vulkan: loading the drivers,
// making the instance and the device), begun on a worker thread as soon as the back end is
// known, so that it runs beside the window system's own start. `run` waits for it when it
// needs it. What failed there, or does not suit the window system, is dropped and `run`
// starts the graphics as it does without a head start.
class GraphicsHeadStart {
public:
    GraphicsHeadStart() = default;  // nothing begun
    explicit GraphicsHeadStart(std::shared_ptr<detail::EarlyVulkan> vulkan) : vulkan_(std::move(vulkan)) {}
    GraphicsHeadStart(GraphicsHeadStart&&) noexcept = default;
    GraphicsHeadStart& operator=(GraphicsHeadStart&&) noexcept = default;
    GraphicsHeadStart(const GraphicsHeadStart&) = delete;
    GraphicsHeadStart& operator=(const GraphicsHeadStart&) = delete;

    // For the window layer. Dropping the part unused waits for the worker and frees what it made.
    std::shared_ptr<detail::EarlyVulkan> take_vulkan() { return std::move(vulkan_); }

private:
    std::shared_ptr<detail::EarlyVulkan> vulkan_;
};

// `remembered` is the Vulkan driver of the last run (`Shell::vulkan_driver`): where it still
// fits (`driver_to_restrict_to`) only that driver is loaded for `backend`. Called before any
// other thread starts, as it sets the loader's variable.
void restrict_graphics_drivers(GraphicsBackend backend, const VulkanDriver& remembered);
// Begins the early part of `backend`'s start; nothing for OpenGL, whose start needs the window.
// Loading the drivers holds the dynamic loader's lock for tens of milliseconds, and a thread
// started or a library opened meanwhile waits for it: start the other workers at once after.
GraphicsHeadStart start_graphics_early(GraphicsBackend backend);

class Shell;

// What the loop drives: built once by the creator, then called every frame on the UI thread.
class Application {
public:
    virtual ~Application() = default;
    // Sees this frame's input before ImGui does and may change it.
    virtual void raw_input_hook(Shell& shell, RawInput& input) {}
    // Builds the frame between ImGui::NewFrame and ImGui::Render.
    virtual void update(Shell& shell) = 0;
    // Once the window has drawn nothing for a while, between frames and before the heap is
    // handed back: what is kept only for frames to come may go.
    virtual void at_rest(Shell& shell) {}
};

using Creator = std::function<std::unique_ptr<Application>(Shell& shell)>;

namespace detail { class Renderer; struct Platform; class GlyphSupply; }

// The open window as the application sees it during creation and every frame.
class Shell {
public:
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    GraphicsBackend backend() const { return backend_; }
    GLFWwindow* native_window() const { return window_; }
    // The Vulkan driver drawing this window, to be remembered for the next start; none for
    // OpenGL or when its manifest is not known.
    std::optional<VulkanDriver> vulkan_driver() const;
    float pixels_per_point() const;
    double time() const;  // seconds since the window opened

    // Files dropped on the window since the previous frame, in the order given. (GLFW 3.3
    // says nothing while files are only dragged over the window.)
    const std::vector<std::filesystem::path>& dropped_files() const;

    // The cursor in window pixels, only while this window has the focus and the cursor is
    // inside it: what the window system itself sees, whatever ImGui was told.
    std::optional<std::pair<int, int>> cursor_in_window() const;

    // The user asked to close the window this frame. Unless cancelled in the same frame,
    // the window closes after it.
    bool close_requested() const;
    void cancel_close();
    // Closes the window after this frame, as if the user had asked and nobody cancelled.
    void close();

    void set_title(const std::string& title);
    void set_icon(std::span<const std::uint8_t> rgba, int size);

    std::string clipboard_text() const;
    void set_clipboard_text(const std::string& text);

    ShellResult<PointerShape> create_pointer_shape(std::span<const std::uint8_t> rgba, int width, int height,
                                                   int hot_x, int hot_y);
    // The window system's own crosshair, which ImGui's set of shapes lacks.
    ShellResult<PointerShape> create_crosshair_pointer_shape();
    // This frame shows `shape` instead of the pointer ImGui asks for; reset every frame.
    void use_pointer_shape(const PointerShape& shape);

    ShellResult<Texture> create_texture(int width, int height, std::span<const std::uint8_t> pixels,
                                        TextureFilter filter = TextureFilter::Linear,
                                        TextureAlpha alpha = TextureAlpha::Translucent,
                                        TexturePixels layout = TexturePixels::Rgba);
    // New pixels of the same size into a texture that no frame still being drawn reads, and that
    // nothing drawn earlier in this frame shows: its storage serves another picture without a
    // second one beside it. False when the back end cannot, the sizes differ, or a frame on the
    // GPU may still read it; the texture then keeps its pixels, unless the write itself failed.
    bool refill_texture(const Texture& texture, std::span<const std::uint8_t> pixels,
                        TexturePixels layout = TexturePixels::Rgba);

    // Adds a font to ImGui's atlas at the current pixels per point; the atlas is sent to the
    // GPU again before the next frame. Only between frames (the creator): ImGui locks the
    // atlas while a frame is built, and then this fails.
    ShellResult<ImFont*> add_font(std::span<const std::uint8_t> bytes, float size_points, int face_index = 0,
                                  const ImWchar* glyph_ranges = nullptr, bool merge = false);

    // Puts `atlas` in place of the fonts added so far, which are freed. Only before the first
    // frame, while no back end has the fonts; it fails after. The fonts given glyphs on demand
    // are forgotten with the old atlas: call `supply_glyphs` again.
    ShellResult<void> use_font_atlas(FontAtlas atlas);

    // Fonts that get the missing glyphs of noted text; `preferred_family` is looked in first.
    // At most `max_extra_glyphs` characters are added in a run, which bounds the atlas.
    void supply_glyphs(std::vector<GlyphTarget> targets, std::string preferred_family,
                       std::size_t max_extra_glyphs = 2048);
    // How many times missing glyphs made the atlas build again.
    std::uint64_t glyph_rebuilds() const;
    // The bytes the atlas's fonts read in place, held as long as the atlas. Mapped files'
    // pages leave memory whenever the atlas has been built.
    void keep_font_bytes(std::vector<core::pdf::SharedBytes> bytes);

    RepaintHandle repaint_handle() const { return RepaintHandle(repaint_); }
    void request_repaint() const { repaint_handle().request_repaint(); }
    void request_repaint_after(std::chrono::milliseconds delay) const {
        repaint_handle().request_repaint_after(delay);
    }

    // How many frames were drawn; tests and the log use it.
    std::uint64_t frame_count() const { return frame_serial_; }
    // How many of those looked exactly as the one before and were not sent to the GPU.
    std::uint64_t frames_skipped() const { return frames_skipped_; }
    // Whether the graphics were taken over from a head start; tests use it.
    bool graphics_started_early() const;
    // The bytes of texture storage the back end keeps for textures to come, as of the last
    // frame or tidying between frames; any thread may ask (tests do).
    std::size_t spare_texture_bytes() const { return spare_bytes_; }
    // Whether the back end holds the window's images, as of the same moment.
    bool holds_window_images() const { return window_images_held_; }
    // How many times the heap was handed back at rest; tests use it.
    std::uint64_t heap_trims() const { return heap_trims_; }

    // ---- Without a window, for tests of what is drawn ----
    // An ImGui context and the window services without a window or GPU: textures get ids but
    // no pixels, the clipboard is kept here, pointer shapes are refused.
    static std::unique_ptr<Shell> headless(GraphicsBackend backend = GraphicsBackend::OpenGl, float width = 1180,
                                           float height = 800);
    // One frame as the loop runs it, with this input (hook, ImGui, update, render).
    ShellResult<void> run_headless_frame(Application& app, RawInput input = {},
                                         std::vector<std::filesystem::path> dropped = {},
                                         bool close_requested = false);
    const std::string& title() const;  // as last set
    bool closing() const;              // the window closes after the last frame
    std::optional<std::chrono::steady_clock::time_point> repaint_due() const;
    // The last frame left a window still fitting itself to its content: the loop runs
    // another at once.
    bool layout_settling() const;
    // The last frame asked for the keyboard focus somewhere: the loop runs another at once.
    bool focus_landing() const;

private:
    friend ShellResult<void> run(const WindowOptions&, GraphicsBackend, const Creator&, GraphicsHeadStart);
    Shell(GraphicsBackend backend, std::unique_ptr<detail::Renderer> renderer);
    ShellResult<void> open(const WindowOptions& options);
    void make_imgui_context();
    ShellResult<void> loop(Application& app);
    ShellResult<void> run_frame(Application& app);

    GraphicsBackend backend_;
    GLFWwindow* window_ = nullptr;
    std::unique_ptr<detail::Platform> platform_;
    std::shared_ptr<detail::RepaintState> repaint_;  // the platform's, shared with the handles
    std::unique_ptr<detail::Renderer> renderer_;
    std::unique_ptr<detail::GlyphSupply> glyphs_;
    std::vector<core::pdf::SharedBytes> font_bytes_;
    std::uint64_t frame_serial_ = 0;
    std::uint64_t frames_skipped_ = 0;
    std::atomic<std::size_t> spare_bytes_{0};
    std::atomic<bool> window_images_held_{true};
    std::atomic<std::uint64_t> heap_trims_{0};
    bool glfw_ready_ = false;
};

// Opens the window with the back end, calls the creator once after the window and the
// graphics exist, and runs frames until the window closes. Returns an error when the window
// or the graphics cannot be started; the application is never created then. `head_start`, from
// `start_graphics_early(backend)`, is used where it fits.
ShellResult<void> run(const WindowOptions& options, GraphicsBackend backend, const Creator& creator,
                      GraphicsHeadStart head_start = {});

}  // namespace ui::shell
