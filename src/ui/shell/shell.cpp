// The window, its input and the event loop. The loop sleeps in the window system until input,
// a repaint request or a repaint deadline arrives; then it runs one frame (a few after input,
// so ImGui can settle hover and release states).
#include "ui/shell/shell.hpp"

#include "ui/shell/renderer.hpp"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

namespace ui::shell {

GraphicsBackend fallback_of(GraphicsBackend backend) {
    return backend == GraphicsBackend::OpenGl ? GraphicsBackend::DirectX12 : GraphicsBackend::OpenGl;
}

std::string_view settings_value(GraphicsBackend backend) {
    return backend == GraphicsBackend::OpenGl ? "opengl" : "directx";
}

std::string_view user_name(GraphicsBackend backend) {
    return backend == GraphicsBackend::OpenGl ? "OpenGL" : "Vulkan";
}

void restrict_graphics_drivers(GraphicsBackend backend, const VulkanDriver& remembered) {
    if (backend == GraphicsBackend::OpenGl) return;
    if (auto only = driver_to_restrict_to(remembered)) detail::restrict_vulkan_loader(*only);
}

GraphicsHeadStart start_graphics_early(GraphicsBackend backend) {
    if (backend == GraphicsBackend::OpenGl) return {};
    return GraphicsHeadStart(detail::start_vulkan_early(detail::surface_extensions()));
}

std::string shell_error_text(const ShellError& error) {
    std::string text;
    switch (error.kind) {
    case ShellErrorKind::WindowSystem: text = "The window could not be opened."; break;
    case ShellErrorKind::Graphics: text = "The graphics driver could not be used."; break;
    case ShellErrorKind::Texture: text = "A picture could not be prepared for the screen."; break;
    case ShellErrorKind::Font: text = "A font could not be loaded."; break;
    }
    if (!error.detail.empty()) text += " (" + error.detail + ")";
    return text;
}

namespace detail {

namespace {

template <class T>
void append_bytes(std::vector<unsigned char>& out, const T* data, std::size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

}  // namespace

ImageDraw read_image_draw(const ImDrawList& list, const ImDrawCmd& cmd) {
    if (cmd.ElemCount == 0 || cmd.IdxOffset + cmd.ElemCount > static_cast<unsigned>(list.IdxBuffer.Size)) return {};
    bool opaque = true, white = true;
    ImVec2 pos_min(FLT_MAX, FLT_MAX), pos_max(-FLT_MAX, -FLT_MAX), uv_min = pos_min, uv_max = pos_max;
    for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
        const unsigned v = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(i)];
        if (v >= static_cast<unsigned>(list.VtxBuffer.Size)) return {};
        const ImDrawVert& vertex = list.VtxBuffer[static_cast<int>(v)];
        opaque = opaque && (vertex.col & IM_COL32_A_MASK) == IM_COL32_A_MASK;
        white = white && vertex.col == IM_COL32_WHITE;
        pos_min = ImVec2(std::min(pos_min.x, vertex.pos.x), std::min(pos_min.y, vertex.pos.y));
        pos_max = ImVec2(std::max(pos_max.x, vertex.pos.x), std::max(pos_max.y, vertex.pos.y));
        uv_min = ImVec2(std::min(uv_min.x, vertex.uv.x), std::min(uv_min.y, vertex.uv.y));
        uv_max = ImVec2(std::max(uv_max.x, vertex.uv.x), std::max(uv_max.y, vertex.uv.y));
    }
    return {!opaque ? VertexTint::Translucent : white ? VertexTint::White : VertexTint::Opaque, ImVec2(pos_max.x - pos_min.x, pos_max.y - pos_min.y),
            ImVec2(uv_max.x - uv_min.x, uv_max.y - uv_min.y)};
}

bool draws_texels_one_to_one(const ImageDraw& draw, int width, int height, ImVec2 scale) {
    // Exactly, but for rounding: an image even a fraction of a pixel larger or smaller than its
    // texels would have rows and columns dropped or shown twice when sampled nearest.
    auto matches = [](float pixels, float texels) { return texels > 0 && std::fabs(pixels - texels) <= 0.01f; };
    return matches(draw.size.x * scale.x, draw.uv_size.x * static_cast<float>(width)) &&
           matches(draw.size.y * scale.y, draw.uv_size.y * static_cast<float>(height));
}

bool FrameRecord::same_as_last(const ImDrawData& data, const ImVec4& clear, std::uint64_t texture_count,
                               std::span<const ImTextureID> fresh) {
    bool draws_fresh = false;
    next_.clear();
    const float head[] = {data.DisplayPos.x, data.DisplayPos.y, data.DisplaySize.x, data.DisplaySize.y,
                          data.FramebufferScale.x, data.FramebufferScale.y, clear.x, clear.y, clear.z, clear.w};
    append_bytes(next_, head, std::size(head));
    append_bytes(next_, &texture_count, 1);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        const std::size_t sizes[] = {static_cast<std::size_t>(list.VtxBuffer.Size),
                                     static_cast<std::size_t>(list.IdxBuffer.Size),
                                     static_cast<std::size_t>(list.CmdBuffer.Size)};
        append_bytes(next_, sizes, std::size(sizes));
        append_bytes(next_, list.VtxBuffer.Data, sizes[0]);
        append_bytes(next_, list.IdxBuffer.Data, sizes[1]);
        // Field by field: the padding inside a command is not ours to compare.
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            draws_fresh = draws_fresh || std::find(fresh.begin(), fresh.end(), cmd.TextureId) != fresh.end();
            const float clip[] = {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w};
            const std::uintptr_t words[] = {reinterpret_cast<std::uintptr_t>(cmd.TextureId), cmd.VtxOffset,
                                            cmd.IdxOffset, cmd.ElemCount,
                                            reinterpret_cast<std::uintptr_t>(cmd.UserCallback),
                                            reinterpret_cast<std::uintptr_t>(cmd.UserCallbackData)};
            append_bytes(next_, clip, std::size(clip));
            append_bytes(next_, words, std::size(words));
        }
    }
    if (next_ == last_ && !draws_fresh) return true;
    last_.swap(next_);
    return false;
}

// Feeds the events to ImGui in order. A button or key that changes twice in one frame would
// look unchanged to ImGui, so the events from the second change on wait for the next frame;
// so do moves after a press, which ImGui would take for where the press was, and a release
// after moves with its button held, which must first be seen held where the pointer went (or
// a quick drag would end short, or be taken for a click); with `hold_typing`, so do the
// events from the first typed character on.
std::vector<InputEvent> apply_input_events(std::vector<InputEvent> events, std::array<bool, 5>& buttons, ImGuiIO& io,
                                           bool hold_typing) {
    std::array<bool, 5> button_changed{};
    std::array<bool, 512> key_changed{};
    bool pressed = false, moved = false;
    std::size_t i = 0;
    for (; i < events.size(); ++i) {
        const auto& event = events[i];
        bool stop = false;
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, PointerMoved>) {
                    if (pressed) { stop = true; return; }
                    // A report of the place it already has is no move: a click stays one.
                    moved = moved || io.MousePos.x != e.x || io.MousePos.y != e.y;
                    io.MousePos = ImVec2(e.x, e.y);
                } else if constexpr (std::is_same_v<E, PointerGone>) {
                    if (pressed) { stop = true; return; }
                    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                } else if constexpr (std::is_same_v<E, PointerButtonEvent>) {
                    auto b = static_cast<std::size_t>(e.button);
                    if (b >= buttons.size()) return;
                    if (button_changed[b] || (moved && !e.down && buttons[b])) { stop = true; return; }
                    button_changed[b] = true;
                    pressed = pressed || e.down;
                    buttons[b] = e.down;
                    io.MouseDown[b] = e.down;
                    io.MousePos = ImVec2(e.x, e.y);
                } else if constexpr (std::is_same_v<E, ScrollEvent>) {
                    io.MouseWheelH += e.dx;
                    io.MouseWheel += e.dy;
                } else if constexpr (std::is_same_v<E, KeyEvent>) {
                    if (e.key < 0 || e.key >= 512) return;
                    auto k = static_cast<std::size_t>(e.key);
                    if (key_changed[k] && io.KeysDown[k] != e.down) { stop = true; return; }
                    key_changed[k] = true;
                    io.KeysDown[k] = e.down;
                } else if constexpr (std::is_same_v<E, TextEvent>) {
                    if (hold_typing) { stop = true; return; }
                    io.AddInputCharacter(static_cast<unsigned int>(e.ch));
                } else if constexpr (std::is_same_v<E, WindowFocus>) {
                    io.AddFocusEvent(e.focused);
                }
            },
            event);
        if (stop) break;
    }
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
    return {events.begin() + static_cast<std::ptrdiff_t>(i), events.end()};
}

bool keyboard_focus_moving(const ImGuiContext& context) {
    return (context.NavMoveSubmitted &&
            (context.NavMoveFlags & (ImGuiNavMoveFlags_FocusApi | ImGuiNavMoveFlags_Tabbing)) != 0) ||
           context.NavNextActivateId != 0;
}

bool layout_unsettled(const ImGuiContext& context) {
    for (const ImGuiWindow* w : context.Windows) {
        if (!w->Active) continue;
        if (w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0 || w->AutoFitFramesX > 0 ||
            w->AutoFitFramesY > 0)
            return true;
        if (!(w->Flags & ImGuiWindowFlags_AlwaysAutoResize)) continue;
        // What the next frame sizes the window from, against what this frame sized it from.
        const ImVec2 ideal{IM_FLOOR(ImMax(w->DC.CursorMaxPos.x, w->DC.IdealMaxPos.x) - w->DC.CursorStartPos.x),
                           IM_FLOOR(ImMax(w->DC.CursorMaxPos.y, w->DC.IdealMaxPos.y) - w->DC.CursorStartPos.y)};
        if ((w->ContentSizeExplicit.x == 0 && ideal.x != w->ContentSizeIdeal.x) ||
            (w->ContentSizeExplicit.y == 0 && ideal.y != w->ContentSizeIdeal.y))
            return true;
    }
    return false;
}

// ---- Input gathered from the window system -----------------------------------------------

struct Platform {
    std::vector<InputEvent> incoming;  // since the last frame, not yet seen by the hook
    std::vector<InputEvent> carried;   // seen by the hook, held back to the next frame
    std::vector<std::filesystem::path> dropped_incoming, dropped;
    bool close_incoming = false, close_this_frame = false, close_cancelled = false, close_forced = false;
    int frames_wanted = 2;
    int unsettled_frames = 0;  // in a row, each followed by another to settle the layout
    int focus_frames = 0;      // in a row, each followed by another where a focus asked for lands
    int typing_held = 0;       // frames in a row whose typing waited for a field to take the focus
    std::shared_ptr<RepaintState> repaint = std::make_shared<RepaintState>();
    std::array<GLFWcursor*, ImGuiMouseCursor_COUNT> standard_cursors{};
    GLFWcursor* frame_cursor = nullptr;
    GLFWcursor* shown_cursor = nullptr;
    bool cursor_hidden = false;
    std::array<bool, 5> buttons{};
    // Where the window system's last pointer event put the pointer (window coordinates).
    std::optional<std::pair<double, double>> pointer_at;
    double last_frame_time = 0;
    float pixels_per_point = 1;
    float window_to_points = 1;  // window coordinates to points
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // Without a window: its size in points, its title and clipboard kept here.
    ImVec2 headless_size{0, 0};
    std::string title;
    std::string headless_clipboard;
    bool closing = false;
    // What the window shows, to leave out frames that would look the same, and the textures
    // made since the last frame.
    FrameRecord shown;
    std::vector<ImTextureID> fresh_textures;

    void want_frames(int n) { frames_wanted = std::max(frames_wanted, n); }
};

}  // namespace detail


namespace {

ShellError no_window() { return {ShellErrorKind::WindowSystem, "there is no window"}; }

detail::Platform& platform_of(GLFWwindow* window) {
    return *static_cast<detail::Platform*>(glfwGetWindowUserPointer(window));
}

// Input is taken in one frame and settles in the next; a key's release settles nothing.
void push_input(GLFWwindow* window, InputEvent event, int frames = 2) {
    auto& p = platform_of(window);
    p.incoming.push_back(event);
    p.want_frames(frames);
}

void on_cursor_pos(GLFWwindow* window, double x, double y) {
    auto& p = platform_of(window);
    p.pointer_at = {x, y};
    push_input(window, PointerMoved{static_cast<float>(x) * p.window_to_points, static_cast<float>(y) * p.window_to_points});
}

void on_cursor_enter(GLFWwindow* window, int entered) {
    if (!entered) push_input(window, PointerGone{});
}

void on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
    if (button < 0 || button > 4 || action == GLFW_REPEAT) return;
    auto& p = platform_of(window);
    // A button acts where the pointer was when it went down or up, which the pointer events
    // before it tell: asking the window system gives where the pointer is by now, after the
    // moves still queued behind the press (a quick drag would start part way along).
    double x = 0, y = 0;
    if (p.pointer_at)
        std::tie(x, y) = *p.pointer_at;
    else
        glfwGetCursorPos(window, &x, &y);
    push_input(window, PointerButtonEvent{static_cast<PointerButton>(button), action == GLFW_PRESS,
                                          static_cast<float>(x) * p.window_to_points,
                                          static_cast<float>(y) * p.window_to_points});
}

void on_scroll(GLFWwindow* window, double dx, double dy) {
    push_input(window, ScrollEvent{static_cast<float>(dx), static_cast<float>(dy)});
}

void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    if (key == GLFW_KEY_UNKNOWN) return;
    push_input(window, KeyEvent{key, action != GLFW_RELEASE, mods}, action == GLFW_RELEASE ? 1 : 2);
}

void on_char(GLFWwindow* window, unsigned int ch) { push_input(window, TextEvent{ch}); }

void on_focus(GLFWwindow* window, int focused) { push_input(window, WindowFocus{focused != 0}); }

void on_drop(GLFWwindow* window, int count, const char** paths) {
    auto& p = platform_of(window);
    for (int i = 0; i < count; ++i) p.dropped_incoming.emplace_back(paths[i]);
    p.want_frames(2);
}

void on_close(GLFWwindow* window) {
    auto& p = platform_of(window);
    // The frame decides: keep the window until it has seen the request.
    glfwSetWindowShouldClose(window, GLFW_FALSE);
    p.close_incoming = true;
    p.want_frames(1);
}

// The window system lost what the window showed: the next frame is drawn whatever it holds.
void on_refresh(GLFWwindow* window) {
    platform_of(window).shown.forget();
    platform_of(window).want_frames(1);
}
void on_size(GLFWwindow* window, int, int) {
    platform_of(window).shown.forget();
    platform_of(window).want_frames(1);
}

const char* get_clipboard(void* user) {
    auto* shell = static_cast<Shell*>(user);
    thread_local std::string text;
    text = shell->clipboard_text();
    return text.c_str();
}

void set_clipboard(void* user, const char* text) { static_cast<Shell*>(user)->set_clipboard_text(text ? text : ""); }

void map_keys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
    io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
    io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
    io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
    io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
    io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
    io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
    io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
    io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
    io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

void make_standard_cursors(detail::Platform& p) {
    auto& c = p.standard_cursors;
    c[ImGuiMouseCursor_Arrow] = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
    c[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
    c[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
    c[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
    c[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
    // GLFW 3.3 has no diagonal, four-way or forbidden shapes.
    c[ImGuiMouseCursor_ResizeAll] = c[ImGuiMouseCursor_Arrow];
    c[ImGuiMouseCursor_ResizeNESW] = c[ImGuiMouseCursor_Arrow];
    c[ImGuiMouseCursor_ResizeNWSE] = c[ImGuiMouseCursor_Arrow];
    c[ImGuiMouseCursor_NotAllowed] = c[ImGuiMouseCursor_Arrow];
}

void free_standard_cursors(detail::Platform& p) {
    for (auto* cursor : {p.standard_cursors[ImGuiMouseCursor_Arrow], p.standard_cursors[ImGuiMouseCursor_TextInput],
                         p.standard_cursors[ImGuiMouseCursor_ResizeNS], p.standard_cursors[ImGuiMouseCursor_ResizeEW],
                         p.standard_cursors[ImGuiMouseCursor_Hand]})
        if (cursor) glfwDestroyCursor(cursor);
    p.standard_cursors.fill(nullptr);
}

void update_cursor(GLFWwindow* window, detail::Platform& p, ImGuiIO& io) {
    if (io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) return;
    GLFWcursor* wanted = p.frame_cursor;
    bool hide = false;
    if (!wanted) {
        ImGuiMouseCursor shape = ImGui::GetMouseCursor();
        if (io.MouseDrawCursor || shape == ImGuiMouseCursor_None)
            hide = true;
        else
            wanted = p.standard_cursors[static_cast<std::size_t>(shape)];
    }
    if (hide != p.cursor_hidden) {
        glfwSetInputMode(window, GLFW_CURSOR, hide ? GLFW_CURSOR_HIDDEN : GLFW_CURSOR_NORMAL);
        p.cursor_hidden = hide;
    }
    if (!hide && wanted != p.shown_cursor) {
        glfwSetCursor(window, wanted);
        p.shown_cursor = wanted;
    }
}

struct GlfwFailure {
    int code = GLFW_NO_ERROR;
    std::string text;
};

GlfwFailure glfw_failure() {
    const char* text = nullptr;
    int code = glfwGetError(&text);
    return {code, code == GLFW_NO_ERROR || !text ? "no reason given" : text};
}

std::string glfw_error_text() { return glfw_failure().text; }

// A window that could not be made: the graphics refused, unless the window system did.
ShellError window_failure() {
    GlfwFailure failure = glfw_failure();
    bool window_system = failure.code == GLFW_PLATFORM_ERROR && !failure.text.starts_with("GLX") &&
                         !failure.text.starts_with("EGL");
    return {window_system ? ShellErrorKind::WindowSystem : ShellErrorKind::Graphics, failure.text};
}

}  // namespace

// ---- Shell -------------------------------------------------------------------------------

Shell::Shell(GraphicsBackend backend, std::unique_ptr<detail::Renderer> renderer)
    : backend_(backend), platform_(std::make_unique<detail::Platform>()), repaint_(platform_->repaint),
      renderer_(std::move(renderer)) {
    repaint_->wake = glfwPostEmptyEvent;
}

Shell::~Shell() {
    if (renderer_) renderer_->shut_down();
    glyphs_.reset();
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    if (platform_) free_standard_cursors(*platform_);
    if (window_) glfwDestroyWindow(window_);
    if (glfw_ready_) {
        std::lock_guard lock(platform_->repaint->mutex);
        platform_->repaint->open = false;
        glfwTerminate();
    }
}

ShellResult<void> Shell::open(const WindowOptions& options) {
    if (!glfwInit()) return std::unexpected(ShellError{ShellErrorKind::WindowSystem, glfw_error_text()});
    glfw_ready_ = true;

    // The window is made (unseen) and the input set up before the back end waits for its
    // device, which the graphics worker may still be making.
    glfwDefaultWindowHints();
    renderer_->window_hints();
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    // Shown once the graphics are ready, so a failed back end does not flash a window.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
    window_ = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (!window_) return std::unexpected(window_failure());
    glfwSetWindowUserPointer(window_, platform_.get());
    float sx = 1, sy = 1;
    glfwGetWindowContentScale(window_, &sx, &sy);
    platform_->pixels_per_point = std::max(sx, 0.1f);
    glfwSetWindowSizeLimits(window_, static_cast<int>(options.min_width * platform_->pixels_per_point),
                            static_cast<int>(options.min_height * platform_->pixels_per_point), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);

    glfwSetCursorPosCallback(window_, on_cursor_pos);
    glfwSetCursorEnterCallback(window_, on_cursor_enter);
    glfwSetMouseButtonCallback(window_, on_mouse_button);
    glfwSetScrollCallback(window_, on_scroll);
    glfwSetKeyCallback(window_, on_key);
    glfwSetCharCallback(window_, on_char);
    glfwSetWindowFocusCallback(window_, on_focus);
    glfwSetDropCallback(window_, on_drop);
    glfwSetWindowCloseCallback(window_, on_close);
    glfwSetWindowRefreshCallback(window_, on_refresh);
    glfwSetFramebufferSizeCallback(window_, on_size);

    make_imgui_context();
    make_standard_cursors(*platform_);

    if (auto ready = renderer_->prepare(); !ready) return ready;
    if (auto attached = renderer_->attach(window_); !attached) return attached;
    glfwShowWindow(window_);
    return {};
}

std::optional<VulkanDriver> Shell::vulkan_driver() const {
    auto manifest = renderer_ ? renderer_->driver_manifest() : std::nullopt;
    if (!manifest) return std::nullopt;
    return VulkanDriver{std::move(*manifest), installed_drivers_print()};
}

void Shell::make_imgui_context() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    auto& io = ImGui::GetIO();
    detail::configure_atlas(*io.Fonts);
    io.IniFilename = nullptr;  // nothing of the window layout is kept between runs
    io.LogFilename = nullptr;
    io.BackendPlatformName = "pelagrin_glfw";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.SetClipboardTextFn = set_clipboard;
    io.GetClipboardTextFn = get_clipboard;
    io.ClipboardUserData = this;
    map_keys(io);
    glyphs_ = std::make_unique<detail::GlyphSupply>(ImGui::GetCurrentContext(), repaint_handle());
}

std::unique_ptr<Shell> Shell::headless(GraphicsBackend backend, float width, float height) {
    std::unique_ptr<Shell> shell(new Shell(backend, detail::make_null_renderer()));
    shell->platform_->headless_size = ImVec2(width, height);
    shell->platform_->repaint->wakes_loop = false;
    shell->make_imgui_context();
    return shell;
}

ShellResult<void> Shell::run_headless_frame(Application& app, RawInput input,
                                            std::vector<std::filesystem::path> dropped, bool close_requested) {
    platform_->incoming = std::move(input.events);
    platform_->dropped_incoming = std::move(dropped);
    platform_->close_incoming = close_requested;
    return run_frame(app);
}

bool Shell::graphics_started_early() const { return renderer_ && renderer_->started_early(); }

const std::string& Shell::title() const { return platform_->title; }

bool Shell::closing() const { return platform_->closing; }

std::optional<std::chrono::steady_clock::time_point> Shell::repaint_due() const {
    std::lock_guard lock(platform_->repaint->mutex);
    return platform_->repaint->earliest();
}

bool Shell::layout_settling() const { return platform_->unsettled_frames > 0; }

bool Shell::focus_landing() const { return platform_->focus_frames > 0; }

float Shell::pixels_per_point() const { return platform_->pixels_per_point; }

double Shell::time() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - platform_->started).count();
}

const std::vector<std::filesystem::path>& Shell::dropped_files() const { return platform_->dropped; }

std::optional<std::pair<int, int>> Shell::cursor_in_window() const {
    if (!window_) return std::nullopt;
    if (!glfwGetWindowAttrib(window_, GLFW_FOCUSED) || !glfwGetWindowAttrib(window_, GLFW_HOVERED)) return std::nullopt;
    double x = 0, y = 0;
    glfwGetCursorPos(window_, &x, &y);
    int width = 0, height = 0;
    glfwGetWindowSize(window_, &width, &height);
    if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
    return std::pair{static_cast<int>(x), static_cast<int>(y)};
}

bool Shell::close_requested() const { return platform_->close_this_frame; }

void Shell::cancel_close() { platform_->close_cancelled = true; }

void Shell::close() { platform_->close_forced = true; }

void Shell::set_title(const std::string& title) {
    platform_->title = title;
    if (window_) glfwSetWindowTitle(window_, title.c_str());
}

void Shell::set_icon(std::span<const std::uint8_t> rgba, int size) {
    if (!window_ || size <= 0 || rgba.size() < static_cast<std::size_t>(size) * size * 4) return;
    std::vector<unsigned char> pixels(rgba.begin(), rgba.end());
    GLFWimage image{size, size, pixels.data()};
    glfwSetWindowIcon(window_, 1, &image);
}

std::string Shell::clipboard_text() const {
    if (!window_) return platform_->headless_clipboard;
    const char* text = glfwGetClipboardString(window_);
    return text ? text : "";
}

void Shell::set_clipboard_text(const std::string& text) {
    if (!window_)
        platform_->headless_clipboard = text;
    else
        glfwSetClipboardString(window_, text.c_str());
}

PointerShape::PointerShape(PointerShape&& other) noexcept : cursor_(std::exchange(other.cursor_, nullptr)) {}

PointerShape& PointerShape::operator=(PointerShape&& other) noexcept {
    if (this != &other) {
        if (cursor_) glfwDestroyCursor(cursor_);
        cursor_ = std::exchange(other.cursor_, nullptr);
    }
    return *this;
}

PointerShape::~PointerShape() {
    if (cursor_) glfwDestroyCursor(cursor_);
}

ShellResult<PointerShape> Shell::create_pointer_shape(std::span<const std::uint8_t> rgba, int width, int height,
                                                      int hot_x, int hot_y) {
    if (!window_) return std::unexpected(no_window());
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4)
        return std::unexpected(ShellError{ShellErrorKind::Texture, "the pointer picture has no pixels"});
    std::vector<unsigned char> pixels(rgba.begin(), rgba.end());
    GLFWimage image{width, height, pixels.data()};
    PointerShape shape;
    shape.cursor_ = glfwCreateCursor(&image, hot_x, hot_y);
    if (!shape.cursor_) return std::unexpected(ShellError{ShellErrorKind::WindowSystem, glfw_error_text()});
    return shape;
}

ShellResult<PointerShape> Shell::create_crosshair_pointer_shape() {
    if (!window_) return std::unexpected(no_window());
    PointerShape shape;
    shape.cursor_ = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
    if (!shape.cursor_) return std::unexpected(ShellError{ShellErrorKind::WindowSystem, glfw_error_text()});
    return shape;
}

void Shell::use_pointer_shape(const PointerShape& shape) { platform_->frame_cursor = shape.cursor_; }

ShellResult<Texture> Shell::create_texture(int width, int height, std::span<const std::uint8_t> pixels,
                                           TextureFilter filter, TextureAlpha alpha, TexturePixels layout) {
    const std::size_t channels = layout == TexturePixels::Rgb ? 3 : 4;
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height * channels)
        return std::unexpected(ShellError{ShellErrorKind::Texture, "the picture's size does not match its pixels"});
    auto id = renderer_->create_texture(width, height, pixels, filter, alpha, layout);
    if (!id) return std::unexpected(id.error());
    platform_->fresh_textures.push_back(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*id)));
    return renderer_->store->make(renderer_->store, *id, width, height);
}

bool Shell::refill_texture(const Texture& texture, std::span<const std::uint8_t> pixels, TexturePixels layout) {
    const std::size_t channels = layout == TexturePixels::Rgb ? 3 : 4;
    if (!texture || pixels.size() != static_cast<std::size_t>(texture.width()) * texture.height() * channels)
        return false;
    const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(texture.id()));
    if (!renderer_->refill_texture(id, texture.width(), texture.height(), pixels, layout)) return false;
    // The same id with other pixels: a frame that looks like the last must still be drawn.
    platform_->fresh_textures.push_back(texture.id());
    return true;
}

ShellResult<ImFont*> Shell::add_font(std::span<const std::uint8_t> bytes, float size_points, int face_index,
                                     const ImWchar* glyph_ranges, bool merge) {
    return shell::add_font(*ImGui::GetIO().Fonts, bytes, size_points, platform_->pixels_per_point, face_index,
                           glyph_ranges, merge);
}

ShellResult<void> Shell::use_font_atlas(FontAtlas atlas) {
    ImGuiIO& io = ImGui::GetIO();
    if (!atlas || frame_serial_ > 0 || io.Fonts->Locked)
        return std::unexpected(ShellError{ShellErrorKind::Font, "the fonts can only be replaced before the first frame"});
    // The context made its own atlas (make_imgui_context) and frees whichever it holds.
    IM_DELETE(io.Fonts);
    font_bytes_.clear();
    io.Fonts = atlas.release();
    io.FontDefault = nullptr;
    // The fonts registered for glyphs on demand were the old atlas's.
    glyphs_ = std::make_unique<detail::GlyphSupply>(ImGui::GetCurrentContext(), repaint_handle());
    return {};
}

void Shell::supply_glyphs(std::vector<GlyphTarget> targets, std::string preferred_family, std::size_t max_extra_glyphs) {
    if (glyphs_) glyphs_->set_targets(std::move(targets), std::move(preferred_family), max_extra_glyphs);
}

std::uint64_t Shell::glyph_rebuilds() const { return glyphs_ ? glyphs_->rebuilds() : 0; }

void Shell::keep_font_bytes(std::vector<core::pdf::SharedBytes> bytes) {
    for (auto& kept : bytes) font_bytes_.push_back(std::move(kept));
}


ShellResult<void> Shell::run_frame(Application& app) {
    auto& p = *platform_;
    auto& io = ImGui::GetIO();

    float fw = p.headless_size.x, fh = p.headless_size.y;
    if (window_) {
        int ww = 0, wh = 0, iw = 0, ih = 0;
        glfwGetWindowSize(window_, &ww, &wh);
        glfwGetFramebufferSize(window_, &iw, &ih);
        float sx = 1, sy = 1;
        glfwGetWindowContentScale(window_, &sx, &sy);
        p.pixels_per_point = std::max(sx, 0.1f);
        float fb_scale = ww > 0 ? static_cast<float>(iw) / static_cast<float>(ww) : 1.0f;
        p.window_to_points = fb_scale / p.pixels_per_point;
        fw = static_cast<float>(iw);
        fh = static_cast<float>(ih);
    }

    RawInput input;
    input.events = std::exchange(p.incoming, {});
    input.time = time();
    input.pixels_per_point = p.pixels_per_point;
    p.dropped = std::exchange(p.dropped_incoming, {});
    p.close_this_frame = std::exchange(p.close_incoming, false);
    p.close_cancelled = false;
    p.frame_cursor = nullptr;

    app.raw_input_hook(*this, input);
    std::vector<InputEvent> events = std::exchange(p.carried, {});
    events.insert(events.end(), input.events.begin(), input.events.end());
    const std::size_t given = events.size();
    // Characters typed while the keyboard focus moves to a field (a dialog's box asking for
    // it, Tab) wait until it is there, with what came after them: ImGui would drop them in
    // between. A focus that never arrives holds them only a few frames.
    constexpr int kMostHeldFrames = 3;
    const bool hold_typing =
        p.typing_held < kMostHeldFrames && detail::keyboard_focus_moving(*ImGui::GetCurrentContext());
    // How many of the events, from the first, release a key.
    const auto first_other = std::find_if(events.begin(), events.end(), [](const InputEvent& e) {
        const auto* key = std::get_if<KeyEvent>(&e);
        return !key || key->down;
    });
    const auto leading_releases = static_cast<std::size_t>(first_other - events.begin());
    p.carried = detail::apply_input_events(std::move(events), p.buttons, io, hold_typing);
    const bool typing_waits = hold_typing && std::any_of(p.carried.begin(), p.carried.end(), [](const InputEvent& e) {
        return std::holds_alternative<TextEvent>(e);
    });
    p.typing_held = typing_waits ? p.typing_held + 1 : 0;
    // Every frame that takes input is followed by one more, where what it asked for is carried
    // out and hover and release states settle: the release of a tap, held back to the frame
    // after its press, gets that frame as a press does. Keys act when pressed: a frame that
    // took only key releases asks for nothing more (paging by key, it was one frame a key).
    const std::size_t taken = given - p.carried.size();
    if (taken > leading_releases) p.want_frames(1);
    if (!p.carried.empty()) p.want_frames(1);

    io.DisplaySize = ImVec2(fw / p.pixels_per_point, fh / p.pixels_per_point);
    io.DisplayFramebufferScale = ImVec2(p.pixels_per_point, p.pixels_per_point);
    io.FontGlobalScale = 1.0f / p.pixels_per_point;
    double now = time();
    io.DeltaTime = p.last_frame_time > 0 && now > p.last_frame_time ? static_cast<float>(now - p.last_frame_time)
                                                                     : 1.0f / 60.0f;
    p.last_frame_time = now;

    renderer_->store->building_serial = frame_serial_ + 1;
    // Glyphs noted in the last frame join the atlas; the back end then sends it again and
    // frees the old texture as it frees any other.
    if (glyphs_) glyphs_->supply(*io.Fonts, p.pixels_per_point);
    const bool fonts_built = io.Fonts->IsBuilt();
    if (auto ready = renderer_->new_frame(); !ready) return ready;
    // The faces are read only while the atlas is built: their pages wait in the system's cache.
    if (!fonts_built && io.Fonts->IsBuilt()) {
        for (const auto& bytes : font_bytes_) bytes.let_pages_go();
        if (glyphs_) glyphs_->let_pages_go();
    }
    ImGui::NewFrame();
    app.update(*this);
    ImGui::Render();
    // A window that fits its content is sized from the frame before, and one measured unseen
    // is shown a frame later: until neither is pending, another frame follows, so that a grown
    // dialog is never left cut off until the next input. A layout that never settles is let go.
    constexpr int kMostUnsettledFrames = 8;
    if (detail::layout_unsettled(*ImGui::GetCurrentContext()) && p.unsettled_frames < kMostUnsettledFrames) {
        ++p.unsettled_frames;
        p.want_frames(1);
    } else {
        p.unsettled_frames = 0;
    }
    // A keyboard focus asked for in this frame lands in the next, which follows at once: were
    // it the frame of the next input, the arriving focus would take over that input (a click
    // on another field, the keys typed there).
    constexpr int kMostFocusFrames = 3;
    if (detail::keyboard_focus_moving(*ImGui::GetCurrentContext()) && p.focus_frames < kMostFocusFrames) {
        ++p.focus_frames;
        p.want_frames(1);
    } else {
        p.focus_frames = 0;
    }
    if (window_) update_cursor(window_, p, io);
    ++frame_serial_;
    // Most frames after input or an answer change nothing on screen (a key's release, a text
    // layer arriving); drawing them anyway costs the most of all the frame's work.
    const std::uint64_t texture_count = glyphs_ ? glyphs_->rebuilds() : 0;
    if (renderer_->needs_redraw()) p.shown.forget();
    const auto fresh = std::exchange(p.fresh_textures, {});
    if (p.shown.same_as_last(*ImGui::GetDrawData(), ImGui::GetStyle().Colors[ImGuiCol_WindowBg], texture_count, fresh)) {
        renderer_->skip(frame_serial_);
        ++frames_skipped_;
    } else if (auto drawn = renderer_->render(ImGui::GetDrawData(), frame_serial_); !drawn) {
        p.shown.forget();
        return drawn;
    }
    if ((p.close_this_frame && !p.close_cancelled) || p.close_forced) {
        p.closing = true;
        if (window_) glfwSetWindowShouldClose(window_, GLFW_TRUE);
    }
    return {};
}

ShellResult<void> Shell::loop(Application& app) {
    auto& p = *platform_;
    using clock = std::chrono::steady_clock;
    // A second after the last frame or tidying, the heap's free pages go back to the system.
    // What the frames, the workers and the drivers freed since the last trim leaves holes among
    // live objects that the allocator keeps: after opening a long file they held none or 4-7
    // MiB, by which heap its parse happened to land in.
    constexpr auto kHeapRest = std::chrono::seconds(1);
    auto last_freeing = clock::now();
    bool heap_trimmed = false;
    while (!glfwWindowShouldClose(window_)) {
        // Sleep until something asks for a frame.
        for (;;) {
            glfwPollEvents();
            std::optional<clock::time_point> due;
            {
                std::lock_guard lock(p.repaint->mutex);
                if (p.repaint->take_passed(clock::now())) p.want_frames(1);
                due = p.repaint->earliest();
            }
            if (renderer_->frame_due()) p.want_frames(1);
            if (p.frames_wanted > 0) break;
            // Between frames, what the back end kept for frames to come goes once it is due.
            auto tidy = renderer_->tidy_due();
            if (tidy && *tidy <= clock::now()) {
                renderer_->tidy();
                last_freeing = clock::now();
                heap_trimmed = false;
                spare_bytes_ = renderer_->spare_bytes();
                window_images_held_ = renderer_->holds_window_images();
                if (!window_images_held_) p.shown.forget();
                tidy = renderer_->tidy_due();
            }
            if (tidy && (!due || *tidy < *due)) due = tidy;
            if (!heap_trimmed) {
                const auto settled = last_freeing + kHeapRest;
                if (clock::now() >= settled) {
                    app.at_rest(*this);
                    malloc_trim(0);
                    heap_trimmed = true;
                    ++heap_trims_;
                } else if (!due || settled < *due) {
                    due = settled;
                }
            }
            if (due)
                glfwWaitEventsTimeout(
                    std::max(0.0, std::chrono::duration<double>(*due - clock::now()).count()));
            else
                glfwWaitEvents();
        }
        --p.frames_wanted;
        if (auto ran = run_frame(app); !ran) return ran;
        spare_bytes_ = renderer_->spare_bytes();
        window_images_held_ = renderer_->holds_window_images();
        last_freeing = clock::now();
        heap_trimmed = false;
    }
    return {};
}

ShellResult<void> run(const WindowOptions& options, GraphicsBackend backend, const Creator& creator,
                      GraphicsHeadStart head_start) {
    Shell shell(backend, backend == GraphicsBackend::OpenGl ? detail::make_gl_renderer()
                                                            : detail::make_vulkan_renderer(head_start.take_vulkan()));
    if (auto opened = shell.open(options); !opened) return opened;
    std::unique_ptr<Application> app = creator(shell);
    ShellResult<void> result;
    if (app) result = shell.loop(*app);
    // The application's textures go back to the store before the renderer shuts down.
    app.reset();
    return result;
}

}  // namespace ui::shell
