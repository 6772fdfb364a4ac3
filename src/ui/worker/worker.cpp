#include "ui/worker/worker.hpp"

#include "core/forms/shown.hpp"
#include "core/pdf/save.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include <malloc.h>

namespace ui::worker {
namespace {

using core::render::DisplayDocument;

// A failure of the renderer's own code (rather than an error it returns) is contained to
// the one call: the thread and its loaded document survive it.
template <class Call>
auto contained(Call&& call) -> std::optional<decltype(call())> {
    try {
        return call();
    } catch (...) {
        return std::nullopt;
    }
}

bool thumbnail_of(const PageImageReply& image, const RenderPageRequest& request) {
    return request.thumbnail && !image.thumbnail && image.width > 1 && image.generation == request.generation &&
           image.page == request.page && request.scale > 0 && request.scale <= image.scale;
}

PageImageReply thumbnail_reply(const PageImageReply& image, const RenderPageRequest& request, SparePixels& spares) {
    const double ratio = request.scale / image.scale;
    const auto width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.width * ratio)));
    const auto height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.height * ratio)));
    return {shrink_image(image.pixels, image.width, image.height, width, height,
                         spares.take(std::size_t{width} * height * 3)),
            width, height, request.generation, request.page, request.scale, true};
}

PageImageReply page_image(std::optional<DisplayDocument>& loaded, const RenderPageRequest& request, SparePixels& spares) {
    PageImageReply reply{{}, 1, 1, request.generation, request.page, request.scale, request.thumbnail};
    if (request.page < loaded->page_count()) {
        auto rendered = contained([&] {
            std::vector<std::uint8_t> reuse;
            if (auto geometry = core::render::display_geometry(*loaded, request.page)) {
                const auto [width, height] = core::render::image_size(*geometry, request.scale);
                reuse = spares.take(std::size_t{width} * height * 3);
            }
            // Opaque pages as RGB: the window spreads them to RGBA in its copy into the GPU.
            return core::render::render_page(*loaded, request.page, request.scale, std::move(reuse),
                                             core::render::PixelFormat::rgb);
        });
        if (rendered && *rendered && (*rendered)->width > 0 && (*rendered)->height > 0) {
            reply.pixels = std::move((*rendered)->pixels);
            reply.width = (*rendered)->width;
            reply.height = (*rendered)->height;
            return reply;
        }
    }
    // Past the last page, a page that could not be drawn, or a page too small for one pixel.
    reply.pixels.assign(std::begin(kFallbackPixel), std::end(kFallbackPixel));
    return reply;
}

// A thumbnail asked for at the scale of its page's image: the page drawn at that scale and
// shrunk, the same pixels as a thumbnail made from the image when both were asked together.
PageImageReply shrunk_thumbnail(std::optional<DisplayDocument>& loaded, const RenderPageRequest& request,
                                SparePixels& spares) {
    PageImageReply image = page_image(loaded, {false, request.drawn_at, request.generation, request.page}, spares);
    if (!thumbnail_of(image, request)) return page_image(loaded, request, spares);
    PageImageReply thumbnail = thumbnail_reply(image, request, spares);
    spares.keep(std::move(image.pixels));
    return thumbnail;
}

PageTextReply page_text(std::optional<DisplayDocument>& loaded, const PageTextRequest& request) {
    core::render::PageText text;
    if (request.page < loaded->page_count()) {
        auto extracted = contained([&] { return core::render::page_text(*loaded, request.page); });
        if (extracted && *extracted) text = std::move(**extracted);
    }
    return {std::make_shared<const core::render::PageText>(std::move(text)), request.generation, request.page};
}

}  // namespace

namespace {

// Page images and their thumbnails: R, G, B.
constexpr std::size_t kChannels = 3;

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Sums16 = std::uint16_t __attribute__((vector_size(32)));

// A source row added into the row sums. 16-bit sums take 16 bytes per step (the compiler
// does not widen the plain loop into vectors at this optimisation level); they hold up to
// 257 rows of 255.
void add_row(std::uint16_t* sums, const std::uint8_t* row, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Bytes16 bytes;
        Sums16 sum;
        std::memcpy(&bytes, row + i, sizeof bytes);
        std::memcpy(&sum, sums + i, sizeof sum);
        sum += __builtin_convertvector(bytes, Sums16);
        std::memcpy(sums + i, &sum, sizeof sum);
    }
    for (; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + row[i]);
}

void add_row(std::uint32_t* sums, const std::uint8_t* row, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sums[i] += row[i];
}

// Rows are summed whole first, then the columns of that sum: one add per source byte
// instead of a walk per output pixel.
template <class Sum>
void shrink_into(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, std::uint32_t to_width,
                 std::uint32_t to_height, std::uint8_t* out) {
    // The source columns of each output column, found once.
    std::vector<std::uint32_t> first_column(to_width + 1);
    for (std::uint32_t x = 0; x <= to_width; ++x)
        first_column[x] = static_cast<std::uint32_t>(std::uint64_t{x} * width / to_width);
    std::vector<Sum> rows(static_cast<std::size_t>(width) * kChannels);
    for (std::uint32_t y = 0; y < to_height; ++y) {
        const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t{y} * height / to_height);
        const std::uint32_t y1 = std::max(y0 + 1, static_cast<std::uint32_t>(std::uint64_t{y + 1} * height / to_height));
        std::fill(rows.begin(), rows.end(), Sum{0});
        for (std::uint32_t sy = y0; sy < y1; ++sy)
            add_row(rows.data(), pixels.data() + static_cast<std::size_t>(sy) * width * kChannels, rows.size());
        std::uint8_t* target = out + static_cast<std::size_t>(y) * to_width * kChannels;
        for (std::uint32_t x = 0; x < to_width; ++x) {
            const std::uint32_t x0 = first_column[x];
            const std::uint32_t x1 = std::max(x0 + 1, first_column[x + 1]);
            std::uint32_t sum[kChannels] = {};
            for (std::uint32_t sx = x0; sx < x1; ++sx)
                for (std::size_t c = 0; c < kChannels; ++c) sum[c] += rows[static_cast<std::size_t>(sx) * kChannels + c];
            const std::uint32_t count = (y1 - y0) * (x1 - x0);
            for (std::size_t c = 0; c < kChannels; ++c)
                target[x * kChannels + c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
        }
    }
}

}  // namespace

std::vector<std::uint8_t> shrink_image(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t to_width, std::uint32_t to_height, std::vector<std::uint8_t> reuse) {
    std::vector<std::uint8_t> out = std::move(reuse);
    const std::size_t size = static_cast<std::size_t>(to_width) * to_height * kChannels;
    // Every byte is written below, so a buffer of the right size is not cleared first.
    if (out.size() != size) out.assign(size, 0);
    if (width == 0 || height == 0 || pixels.size() < static_cast<std::size_t>(width) * height * kChannels) {
        std::fill(out.begin(), out.end(), 0);
        return out;
    }
    if (size == 0) return out;
    const std::uint32_t tallest = (height + to_height - 1) / to_height;
    if (tallest <= 257)
        shrink_into<std::uint16_t>(pixels, width, height, to_width, to_height, out.data());
    else
        shrink_into<std::uint32_t>(pixels, width, height, to_width, to_height, out.data());
    return out;
}

void SparePixels::keep(std::vector<std::uint8_t> buffer, Clock::time_point now) {
    collect(now);
    add(std::move(buffer));
}

std::vector<std::uint8_t> SparePixels::take(std::size_t bytes, Clock::time_point now) {
    collect(now);
    auto fits = std::find_if(spares_.begin(), spares_.end(), [&](const auto& b) { return b.size() == bytes; });
    if (fits == spares_.end()) return {};
    std::vector<std::uint8_t> buffer = std::move(*fits);
    spares_.erase(fits);
    return buffer;
}

std::optional<SparePixels::Clock::time_point> SparePixels::rest_deadline() const {
    // Armed by every use, held or not: the buffer of the image just sent is still on its way back.
    if (!armed_) return std::nullopt;
    return last_used_ + kSparePixelsRest;
}

bool SparePixels::let_go_if_rested(Clock::time_point now) {
    if (!armed_ || now < last_used_ + kSparePixelsRest) return false;
    collect(last_used_);
    spares_.clear();
    armed_ = false;
    return true;
}

std::size_t SparePixels::held_bytes() const {
    std::size_t bytes = 0;
    for (const auto& b : spares_) bytes += b.size();
    return bytes;
}

void SparePixels::collect(Clock::time_point now) {
    if (now > last_used_) {
        last_used_ = now;
        armed_ = true;
    }
    std::optional<SpentPixels> buffer;
    while (spent_.try_receive(buffer) == core::threads::Received::Value) add(std::move(*buffer));
}

void SparePixels::add(std::vector<std::uint8_t> buffer) {
    // Small buffers are left to the allocator's own bins.
    constexpr std::size_t kWorthKeeping = 64u << 10;
    if (buffer.size() < kWorthKeeping) return;
    // One of each size: paging brings a page and its thumbnail, and a second page
    // buffer would only wait while the first is drawn into again.
    std::erase_if(spares_, [&](const auto& b) { return b.size() == buffer.size(); });
    spares_.push_front(std::move(buffer));
    if (spares_.size() > kSpareBuffers) spares_.pop_back();
}

void render_thread(core::threads::Receiver<RenderRequest> requests, core::threads::Sender<RenderReply> replies, shell::RepaintHandle repaint,
                   core::threads::Receiver<SpentPixels> spent_pixels) {
    SparePixels spares(std::move(spent_pixels));
    std::optional<DisplayDocument> loaded;
    SharedBytes loaded_bytes;
    std::size_t pages_drawn = 0;  // since `loaded` was parsed
    bool used_since_parse = false;
    std::uint64_t generation = 0;
    std::optional<RenderRequest> request, next;
    // A fresh parse of the same bytes in place of `loaded`; bytes that fail to load again
    // keep the document as it is.
    auto parse_again = [&] {
        auto again = contained([&] { return core::render::load_for_display(loaded_bytes); });
        if (!again || !*again) return false;
        loaded.emplace(std::move(**again));
        pages_drawn = 0;
        used_since_parse = false;
        return true;
    };
    for (;;) {
        if (next) {
            request = std::move(next);
            next.reset();
        } else if (auto rest = spares.rest_deadline()) {
            const core::threads::Received got = requests.receive_until(*rest, request);
            if (got == core::threads::Received::Closed) break;
            if (got == core::threads::Received::Empty) {
                // The view has rested: its buffers, the renderer's caches, and whatever the
                // allocator kept free around them, go back to the system.
                if (spares.let_go_if_rested(SparePixels::Clock::now())) {
                    // What was drawn since the parse left its pages' objects in it, and the
                    // caches' blocks on its heap: a fresh parse of the same bytes holds neither.
                    if (loaded && used_since_parse && !parse_again()) loaded->let_caches_go();
                    loaded_bytes.let_pages_go();
                    malloc_trim(0);
                }
                continue;
            }
        } else if (!(request = requests.receive())) {
            break;
        }
        if (auto* open = std::get_if<OpenRequest>(&*request)) {
            // The old bytes are given up even when the new ones cannot be loaded.
            loaded.reset();
            // Taken only when already made: waiting for a first page still being drawn would
            // hold back every other page.
            std::optional<EarlyParse> early;
            if (open->early && open->early->try_receive(early) == core::threads::Received::Value && early->source &&
                early->source == open->bytes) {
                loaded.emplace(std::move(early->document));
                loaded_bytes = std::move(early->shown_bytes);
                pages_drawn = 0;
                used_since_parse = true;  // the first page's objects are in it
                generation = open->generation;
                continue;
            }
            early.reset();
            // Fields without an appearance of their own are drawn, and read, with ours.
            auto result = contained([&] { return core::forms::load_shown(open->bytes); });
            if (result && *result) {
                loaded.emplace(std::move((*result)->document));
                loaded_bytes = std::move((*result)->bytes);
                pages_drawn = 0;
                used_since_parse = false;
                generation = open->generation;
                continue;
            }
            std::string message = result ? core::pdf::core_error_text(result->error()) : std::string(kUnreadableForDisplay);
            (void)replies.send(FailedReply{std::move(message), open->generation});
            repaint.request_repaint();
            continue;
        }
        // Nothing loaded (before the first Open or after a failed one): requests go unanswered.
        if (!loaded) continue;
        RenderReply reply;
        std::optional<RenderReply> thumbnail;
        if (auto* page = std::get_if<RenderPageRequest>(&*request)) {
            if (page->generation != generation) continue;
            if (page->thumbnail && page->drawn_at > page->scale)
                reply = shrunk_thumbnail(loaded, *page, spares);
            else
                reply = page_image(loaded, *page, spares);
            // The view asks for a page's thumbnail right after its image: made from the image
            // now, before the image leaves, it costs no drawing and no copy of the image, and
            // both show in the same frame.
            auto& image = std::get<PageImageReply>(reply);
            if (!image.thumbnail && requests.try_receive(next) == core::threads::Received::Value)
                if (auto* thumb = std::get_if<RenderPageRequest>(&*next); thumb && thumbnail_of(image, *thumb)) {
                    thumbnail = thumbnail_reply(image, *thumb, spares);
                    next.reset();
                }
        } else {
            auto& text = std::get<PageTextRequest>(*request);
            if (text.generation != generation) continue;
            reply = page_text(loaded, text);
        }
        const bool drawn = std::holds_alternative<PageImageReply>(reply) && !std::get<PageImageReply>(reply).thumbnail;
        used_since_parse = true;
        // Nobody left to take the answer: the document was dropped.
        if (!replies.send(std::move(reply))) return;
        if (thumbnail && !replies.send(std::move(*thumbnail))) return;
        repaint.request_repaint();
        // MuPDF keeps the objects of every page it has drawn: parsed again now and then, a
        // long file paged through holds those of the last pages only.
        if (drawn && ++pages_drawn >= kPagesPerRenderParse && !parse_again()) pages_drawn = 0;
    }
}

std::optional<core::threads::Receiver<EarlyPageImage>> draw_first_page_early(std::filesystem::path path, float window_width,
                                                                              FirstPageScale start_scale,
                                                                              core::threads::Sender<ReadBytes> read_to,
                                                                              core::threads::Receiver<shell::RepaintHandle> wake_by,
                                                                              core::threads::Sender<core::render::PageTreeWord> tree_to,
                                                                              core::threads::Sender<EarlyParse> parse_to) {
    auto [sender, receiver] = core::threads::make_channel<EarlyPageImage>();
    auto body = [path = std::move(path), window_width, start_scale, sender = std::move(sender),
                 read_to = std::move(read_to), wake_by = std::move(wake_by), tree_to = std::move(tree_to),
                 parse_to = std::move(parse_to)]() mutable {
        // However the drawing ends, the window is woken once the page, or that there is none,
        // can be seen; a handle that comes after this look finds it already known.
        struct WakeAtEnd {
            core::threads::Sender<EarlyPageImage>& sender;
            core::threads::Receiver<shell::RepaintHandle>& wake_by;
            core::threads::Sender<core::render::PageTreeWord>& tree_to;
            core::threads::Sender<EarlyParse>& parse_to;
            ~WakeAtEnd() {
                tree_to.close();  // the opening worker may be waiting for it
                sender.close();
                parse_to.close();
                std::optional<shell::RepaintHandle> wake;
                if (wake_by.try_receive(wake) == core::threads::Received::Value) wake->request_repaint();
            }
        } wake_at_end{sender, wake_by, tree_to, parse_to};
        auto read = core::pdf::read_shared_bytes(path);
        if (!read) {
            (void)read_to.send(std::unexpected(read.error()));
            return;
        }
        SharedBytes bytes = std::move(*read);
        (void)read_to.send(bytes);
        read_to.close();
        auto loaded = contained([&] { return core::forms::load_shown(bytes); });
        if (!loaded || !*loaded || (*loaded)->document.page_count() == 0) return;
        std::optional<DisplayDocument> doc(std::move((*loaded)->document));
        // The opening worker waits for this before it reads the page tree itself.
        if (auto word = contained([&] { return core::render::page_tree_word(*doc); }); word && *word)
            (void)tree_to.send(**word);
        tree_to.close();
        auto geometry = contained([&] { return core::render::display_geometry(*doc, 0); });
        if (!geometry || !*geometry) return;
        const bool turned = (*geometry)->rotation % 180 != 0;
        const double width = turned ? (*geometry)->height : (*geometry)->width;
        const double height = turned ? (*geometry)->width : (*geometry)->height;
        const float scale = start_scale(window_width, width, height, 1.0f);
        SparePixels none;
        PageImageReply image = page_image(doc, RenderPageRequest{false, scale, 0, 0}, none);
        if (image.width <= 1) return;  // not drawn: the render thread will try
        SharedBytes source = bytes;
        (void)sender.send(EarlyPageImage{std::move(bytes), std::move(image)});
        // The page's objects stay parsed in it for the render thread's first drawing of it.
        (void)parse_to.send(EarlyParse{std::move(source), std::move(*doc), std::move((*loaded)->bytes)});
    };
    auto started = core::threads::spawn(core::threads::ThreadKind::Document, "first page", std::move(body));
    if (!started) return std::nullopt;
    return std::move(receiver);
}

}  // namespace ui::worker
