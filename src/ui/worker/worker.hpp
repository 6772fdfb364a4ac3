// The render protocol: what a document's "render" thread and the UI say to each other, and
// the thread itself.
//
// Every request and answer carries the document's generation; answers about older bytes
// never reach the view. The thread parses its own copy of the bytes (shared, read-only) with
// its own renderer state, so nothing mutable is shared with the UI.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"
#include "core/render/render.hpp"
#include "core/threads/threads.hpp"
#include "core/threads/channel.hpp"
#include "ui/shell/shell.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace ui::worker {

// The document's serialised bytes, shared read-only (the same type as view::Snapshot).
using SharedBytes = core::pdf::SharedBytes;
// A page's text layer, shared read-only between the caches and whoever draws or searches it.
using TextLayer = std::shared_ptr<const core::render::PageText>;

// ---- Requests (UI to render thread) --------------------------------------------------------

// A parse of a file by the worker that drew its first page at start-up, handed on so that the
// document's render thread need not parse it again: `source` is the buffer it was made from,
// `shown_bytes` what it was loaded from (`core::forms::load_shown`).
struct EarlyParse {
    SharedBytes source;
    core::render::DisplayDocument document;
    SharedBytes shown_bytes;
};

// From now on render from these bytes, which belong to this generation. `early`, when the
// parse there is of this very buffer and already made, is taken instead of a parse.
struct OpenRequest {
    std::uint64_t generation = 0;
    SharedBytes bytes;
    std::optional<core::threads::Receiver<EarlyParse>> early;
};

// An RGBA image of the page. The thumbnail flag only comes back with the answer, so the
// image lands in the right cache.
struct RenderPageRequest {
    bool thumbnail = false;
    float scale = 1;  // image pixels per point
    std::uint64_t generation = 0;
    std::uint64_t page = 0;
    // A thumbnail drawn at this larger scale and shrunk, as one made from its page's image
    // is; otherwise (0) drawn at its own scale.
    float drawn_at = 0;
};

struct PageTextRequest {
    std::uint64_t generation = 0;
    std::uint64_t page = 0;
};

using RenderRequest = std::variant<OpenRequest, RenderPageRequest, PageTextRequest>;

// ---- Replies (render thread to UI) ---------------------------------------------------------

// Exactly width × height × 3 bytes, RGB (a page is opaque), top row first. Generation, page, scale and flag are
// the request's.
struct PageImageReply {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t generation = 0;
    std::uint64_t page = 0;
    float scale = 1;
    bool thumbnail = false;
};

struct PageTextReply {
    TextLayer text;
    std::uint64_t generation = 0;
    std::uint64_t page = 0;
};

// The bytes of this generation could not be loaded for display.
struct FailedReply {
    std::string message;
    std::uint64_t generation = 0;
};

using RenderReply = std::variant<PageImageReply, PageTextReply, FailedReply>;

// ---- Requests waiting for their answer -----------------------------------------------------

enum class RequestKind : std::uint8_t { PageImage = 0, Thumbnail = 1, TextLayer = 2 };

struct PendingRequest {
    RequestKind kind = RequestKind::PageImage;
    std::uint64_t page = 0;
    friend bool operator==(const PendingRequest&, const PendingRequest&) = default;
};

struct PendingRequestHash {
    std::size_t operator()(const PendingRequest& r) const noexcept {
        return std::hash<std::uint64_t>{}(r.page * 3 + static_cast<std::uint64_t>(r.kind));
    }
};

// Pixels of an image the UI has made its texture from, handed back for the next image.
using SpentPixels = std::vector<std::uint8_t>;

// The render thread's end of the spent buffers: the newest few, each handed out again only
// for an image of exactly its size, so no buffer is ever written past or left larger than
// the image it holds. They serve paging; once no image has been asked for a while (the view
// has rested), they are let go.
class SparePixels {
public:
    using Clock = std::chrono::steady_clock;

    SparePixels() = default;
    explicit SparePixels(core::threads::Receiver<SpentPixels> spent) : spent_(std::move(spent)) {}

    // A buffer of the thread's own that it is done with, kept as one that came back.
    void keep(std::vector<std::uint8_t> buffer, Clock::time_point now = Clock::now());
    // A buffer of exactly `bytes` bytes when one came back, otherwise an empty one.
    std::vector<std::uint8_t> take(std::size_t bytes, Clock::time_point now = Clock::now());
    // When the buffers are let go if no image is asked for before; none once they have been.
    std::optional<Clock::time_point> rest_deadline() const;
    // Lets every buffer go, those waiting on the channel too, once `now` is past the deadline.
    // True when it did (the allocator may then hand memory back).
    bool let_go_if_rested(Clock::time_point now);
    std::size_t held_bytes() const;

private:
    void collect(Clock::time_point now);
    void add(std::vector<std::uint8_t> buffer);

    core::threads::Receiver<SpentPixels> spent_;
    std::deque<std::vector<std::uint8_t>> spares_;  // newest first
    Clock::time_point last_used_{};
    bool armed_ = false;  // used since the last letting go
};

// The document's ends of its render thread's channels.
struct RenderChannel {
    core::threads::Sender<RenderRequest> requests;
    core::threads::Receiver<RenderReply> replies;
    core::threads::Sender<SpentPixels> spent_pixels;
};

// ---- The thread and the two ends -----------------------------------------------------------

inline constexpr std::string_view kRenderThreadName = "render";

// The fallback answer for a page that does not exist or could not be drawn: one white pixel.
inline constexpr std::uint8_t kFallbackPixel[3] = {255, 255, 255};

inline constexpr std::string_view kUnreadableForDisplay = "this document could not be read for display";

// The body of the "render" thread: serves requests in arrival order until the request
// channel closes, or until an answer can no longer be delivered. Buffers that come back on
// `spent_pixels` are drawn into again (a few kept, each for an image of its very size), so
// steady paging maps no new memory.
void render_thread(core::threads::Receiver<RenderRequest> requests, core::threads::Sender<RenderReply> replies, shell::RepaintHandle repaint,
                   core::threads::Receiver<SpentPixels> spent_pixels = {});

// An RGB image shrunk to the given size: each pixel the mean of the source pixels its square
// covers (a box filter, as smooth as drawing at the small size). The target is at most the
// source's size on each side. The result goes into `reuse`'s memory when it has room.
std::vector<std::uint8_t> shrink_image(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t to_width, std::uint32_t to_height,
                                       std::vector<std::uint8_t> reuse = {});

// How a worker thread is started; tests inject a refusal.
using ThreadStarter = core::threads::Starter;

// A file's first page drawn before its document is open (while the window starts), with the
// bytes it was drawn from.
struct EarlyPageImage {
    core::pdf::SharedBytes bytes;
    PageImageReply image;
};
// Draws the first page of the file at `path` on a worker, at the scale the view will ask for
// in a window `window_width` points wide (`start_scale` says at what scale); none when no
// thread could be started. Nothing is sent for a file the renderer cannot load. The file is
// read once: what was read (or why it could not be) goes to `read_to` before the page is
// drawn, so that opening the document does not read it a second time. The window's repaint
// handle, once sent to `wake_by`, is asked for a frame when the page is sent: the window may be
// asleep by then, with nothing else to draw it. The renderer's word on the page tree
// (`core::render::page_tree_word`) goes to `tree_to` once the file is parsed, before the page is
// drawn; `tree_to` is closed without it when there is none. The parse the page was drawn from
// goes to `parse_to` after the page (`EarlyParse`).
// The scale the view starts a page at, from the window's width, the page's displayed size and
// the pixels per point.
using FirstPageScale = float (*)(float window_width, double page_width, double page_height, float pixels_per_point);
using ReadBytes = core::pdf::CoreResult<SharedBytes>;
std::optional<core::threads::Receiver<EarlyPageImage>> draw_first_page_early(std::filesystem::path path, float window_width,
                                                                             FirstPageScale start_scale,
                                                                             core::threads::Sender<ReadBytes> read_to = {},
                                                                             core::threads::Receiver<shell::RepaintHandle> wake_by = {},
                                                                             core::threads::Sender<core::render::PageTreeWord> tree_to = {},
                                                                             core::threads::Sender<EarlyParse> parse_to = {});

// The page images taken in (by all documents) between two returns of freed heap memory to
// the system. Trimming less often, or only once the resident size has grown, lets the peak
// climb; paging cost the same CPU with and without trimming.
inline constexpr std::uint32_t kImagesPerTrim = 16;

// Page images the render thread draws before it parses its bytes again.
inline constexpr std::size_t kPagesPerRenderParse = 256;

// How many spent buffers the render thread keeps for the images to come, each of a size of
// its own (a page image and a thumbnail).
inline constexpr std::size_t kSpareBuffers = 2;

// How long the render thread keeps its spent buffers with no image asked for: paging asks
// every few hundred milliseconds at most, a reader resting on a page gets the memory back.
inline constexpr std::chrono::milliseconds kSparePixelsRest{1000};

}  // namespace ui::worker
