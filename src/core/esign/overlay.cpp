#include "core/esign/overlay.hpp"

#include "core/forms/shown.hpp"
#include "core/render/pool.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace core::esign {

namespace {

// One point per pixel: small print still spans a few pixels, and a page costs little.
constexpr float kScale = 1.0f;
// How far a colour channel must move to count: anti-aliasing of the same drawing never does.
constexpr int kChannelStep = 64;
// Changed pixels of signed text or paint inside an area before it counts as drawing over.
constexpr std::size_t kChangedPixels = 4;

struct PixelBox {
    long x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) × [y0, y1), clamped to the picture
};

// Page space to the picture's pixels, as the renderer turns the page clockwise.
struct PageToPixels {
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;

    PageToPixels(const render::DisplayGeometry& g, double s) {
        const double x1 = g.x0 + g.width, y1 = g.y0 + g.height;
        switch (g.rotation) {
            case 90: c = s; e = -s * g.y0; b = s; f = -s * g.x0; break;
            case 180: a = -s; e = s * x1; d = s; f = -s * g.y0; break;
            case 270: c = -s; e = s * y1; b = -s; f = s * x1; break;
            default: a = s; e = -s * g.x0; d = -s; f = s * y1; break;
        }
    }

    PixelBox box(double x0, double y0, double x1, double y1, std::uint32_t w, std::uint32_t h) const {
        double px0 = INFINITY, py0 = INFINITY, px1 = -INFINITY, py1 = -INFINITY;
        for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
            const double px = a * x + c * y + e, py = b * x + d * y + f;
            px0 = std::min(px0, px), py0 = std::min(py0, py), px1 = std::max(px1, px), py1 = std::max(py1, py);
        }
        auto clamp = [](double v, std::uint32_t side) {
            if (!std::isfinite(v)) return 0L;
            return static_cast<long>(std::clamp(v, 0.0, static_cast<double>(side)));
        };
        return {clamp(std::floor(px0), w), clamp(std::floor(py0), h), clamp(std::ceil(px1), w), clamp(std::ceil(py1), h)};
    }
};

int channel_step(const std::uint8_t* p, const std::uint8_t* q) {
    return std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
}

int luminance(const std::uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000; }

// Per pixel: 1 where the signed page's text or paint shows otherwise now, 2 more where its
// ink was made lighter (hidden rather than written over).
using PixelMarks = std::vector<std::uint8_t>;
constexpr std::uint8_t kChanged = 1, kHidden = 2;

// The marks of one usage, into `marks`; false when the page cannot be compared.
bool mark_pixels(render::DisplayDocument& s, render::DisplayDocument& c, std::size_t page,
                 const std::vector<std::uint8_t>& protect, render::Usage usage, PixelMarks& marks) {
    auto before = render::render_page(s, page, kScale, {}, render::PixelFormat::rgb, usage);
    auto after = render::render_page(c, page, kScale, {}, render::PixelFormat::rgb, usage);
    if (!before || !after || before->width != after->width || before->height != after->height) return false;
    if (marks.size() != protect.size() || before->pixels.size() != 3 * marks.size()) return false;
    static const std::uint8_t white[3] = {255, 255, 255};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const std::uint8_t* p = before->pixels.data() + 3 * i;
        const std::uint8_t* q = after->pixels.data() + 3 * i;
        if (channel_step(p, q) <= kChannelStep) continue;
        const bool ink = channel_step(p, white) > kChannelStep;
        if (protect[i] || ink) marks[i] |= kChanged;
        if (ink && luminance(q) - luminance(p) > kChannelStep) marks[i] |= kHidden;
    }
    return true;
}

// The marks of the signed page's text or paint that the current picture shows otherwise, on
// screen and, with `prints`, on paper; none when the page cannot be compared.
std::optional<PixelMarks> changed_signed_pixels(render::DisplayDocument& s, render::DisplayDocument& c,
                                                std::size_t page, bool prints, render::DisplayGeometry& geometry) {
    auto g = render::display_geometry(s, page);
    if (!g) return std::nullopt;
    geometry = *g;
    const auto size = render::image_size(geometry, kScale);
    const std::uint32_t w = size[0], h = size[1];
    std::vector<std::uint8_t> protect(std::size_t{w} * h, 0);
    // The glyphs' boxes, not only their ink: writing into the gaps of signed words changes them too.
    auto text = render::page_text(s, page);
    if (!text) return std::nullopt;
    const PageToPixels to_pixels(geometry, render::effective_scale(geometry, kScale));
    for (const auto& glyph : text->glyphs) {
        if (glyph.invisible) continue;
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const auto& p : glyph.quad)
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        const PixelBox box = to_pixels.box(x0, y0, x1, y1, w, h);
        for (long y = box.y0; y < box.y1; ++y)
            std::fill(protect.begin() + y * w + box.x0, protect.begin() + y * w + box.x1, 1);
    }
    PixelMarks marks(std::size_t{w} * h, 0);
    if (!mark_pixels(s, c, page, protect, render::Usage::view, marks)) return std::nullopt;
    if (prints && !mark_pixels(s, c, page, protect, render::Usage::print, marks)) return std::nullopt;
    return marks;
}

}  // namespace

std::vector<bool> drawn_over(std::string_view signed_bytes, std::string_view current_bytes,
                             const std::vector<AreaOnPage>& areas) {
    std::vector<bool> out(areas.size(), true);
    if (areas.empty()) return out;
    std::map<std::size_t, std::vector<std::size_t>> by_page;
    for (std::size_t i = 0; i < areas.size(); ++i) by_page[areas[i].page].push_back(i);
    std::vector<std::size_t> pages;
    for (const auto& entry : by_page) pages.push_back(entry.first);
    // Both versions of each page are drawn on the page workers; a page that cannot be
    // compared (or a version that cannot be read) leaves its areas counted as drawn over.
    std::set<std::size_t> printing;
    for (const auto& area : areas)
        if (area.prints) printing.insert(area.page);
    struct Compared {
        std::optional<PixelMarks> changed;
        render::DisplayGeometry geometry;
    };
    auto work = [&](std::span<render::DisplayDocument> shown, std::size_t item) -> pdf::CoreResult<Compared> {
        Compared compared;
        const std::size_t page = pages[item];
        if (page < shown[0].page_count() && page < shown[1].page_count())
            compared.changed =
                changed_signed_pixels(shown[0], shown[1], page, printing.contains(page), compared.geometry);
        return compared;
    };
    // Both drawn as the window draws them, fields without an appearance of their own too.
    render::PageRun<Compared> runs({forms::shown_bytes(std::make_shared<const std::string>(signed_bytes)),
                                    forms::shown_bytes(std::make_shared<const std::string>(current_bytes))},
                                   pages.size(), work, {.thread_name = "signed pages"});
    for (std::size_t page : pages) {
        auto result = runs.next();
        if (!result || !*result || !(*result)->changed) continue;
        const auto& changed = (*result)->changed;
        const render::DisplayGeometry& geometry = (*result)->geometry;
        const auto& indices = by_page[page];
        const auto size = render::image_size(geometry, kScale);
        const PageToPixels to_pixels(geometry, render::effective_scale(geometry, kScale));
        for (std::size_t i : indices) {
            const auto& r = areas[i].rect;
            // A pixel of slack: an appearance's edge is anti-aliased into its neighbours.
            PixelBox box = to_pixels.box(std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]),
                                         std::max(r[1], r[3]), size[0], size[1]);
            box.x0 = std::max(box.x0 - 1, 0L), box.y0 = std::max(box.y0 - 1, 0L);
            box.x1 = std::min<long>(box.x1 + 1, size[0]), box.y1 = std::min<long>(box.y1 + 1, size[1]);
            const std::uint8_t counted = areas[i].set_aside ? kHidden : kChanged;
            std::size_t count = 0;
            for (long y = box.y0; y < box.y1; ++y)
                for (long x = box.x0; x < box.x1; ++x) count += ((*changed)[y * size[0] + x] & counted) != 0;
            out[i] = count >= kChangedPixels;
        }
    }
    return out;
}

}  // namespace core::esign
