#include "core/esign/overlay.hpp"

#include "core/forms/shown.hpp"
#include "core/render/fonts.hpp"
#include "core/render/render.hpp"

#include <algorithm>
#include <climits>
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
// How far around the areas the signed page's text and paint are read, in points: beyond the
// slack of the overlap test and of an area's pixels.
constexpr double kNear = 4;

struct PixelBox {
    long x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) × [y0, y1), clamped to the picture
};

// Page space to the picture's pixels, as the renderer turns the page clockwise.
struct PageToPixels {
    pdf::Matrix m;

    PageToPixels(const render::DisplayGeometry& g, double s) : m(render::page_to_pixels(g, s)) {}

    PixelBox box(const pdf::Rect& r, std::uint32_t w, std::uint32_t h) const {
        pdf::Rect pixels = pdf::kNoBounds;
        for (pdf::Point corner : {pdf::Point{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}})
            pixels = pdf::unite(pixels, pdf::transform_point(m, corner));
        auto clamp = [](double v, std::uint32_t side) {
            if (!std::isfinite(v)) return 0L;
            return static_cast<long>(std::clamp(v, 0.0, static_cast<double>(side)));
        };
        return {clamp(std::floor(pixels.x0), w), clamp(std::floor(pixels.y0), h), clamp(std::ceil(pixels.x1), w),
                clamp(std::ceil(pixels.y1), h)};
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

// The marks over `part` of one usage, into `marks`; false when the page cannot be compared.
bool mark_pixels(render::DisplayDocument& s, render::DisplayDocument& c, std::size_t page, render::PicturePart part,
                 const std::vector<std::uint8_t>& protect, render::Usage usage, PixelMarks& marks) {
    auto before = render::render_page(s, page, kScale, {}, render::PixelFormat::rgb, usage, part);
    auto after = render::render_page(c, page, kScale, {}, render::PixelFormat::rgb, usage, part);
    if (!before || !after || before->width != after->width || before->height != after->height) return false;
    if (marks.size() != protect.size() || before->pixels.size() != 3 * marks.size()) return false;
    static const std::uint8_t white[3] = {255, 255, 255};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const std::uint8_t* p = before->pixels.data() + 3 * i;
        const std::uint8_t* q = after->pixels.data() + 3 * i;
        // Most of the part is drawn alike in both.
        if ((p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) || channel_step(p, q) <= kChannelStep) continue;
        const bool ink = channel_step(p, white) > kChannelStep;
        if (protect[i] || ink) marks[i] |= kChanged;
        if (ink && luminance(q) - luminance(p) > kChannelStep) marks[i] |= kHidden;
    }
    return true;
}

// An area's pixels in the page's picture, with a pixel of slack: an appearance's edge is
// anti-aliased into its neighbours.
PixelBox area_pixels(const render::DisplayGeometry& geometry, const pdf::Rect& r) {
    const auto size = render::image_size(geometry, kScale);
    const PageToPixels to_pixels(geometry, render::effective_scale(geometry, kScale));
    PixelBox box = to_pixels.box(pdf::normalised(r), size[0], size[1]);
    box.x0 = std::max(box.x0 - 1, 0L), box.y0 = std::max(box.y0 - 1, 0L);
    box.x1 = std::min<long>(box.x1 + 1, size[0]), box.y1 = std::min<long>(box.y1 + 1, size[1]);
    return box;
}

struct Compared {
    PixelMarks marks;  // over `part`
    PixelBox part;
    render::DisplayGeometry geometry;
};

// Whether two page-space boxes overlap, a point of slack around the first.
bool overlaps(const pdf::Rect& r, const pdf::Rect& b) {
    return std::min(r.x0, r.x1) - 1 < b.x1 && b.x0 < std::max(r.x0, r.x1) + 1 && std::min(r.y0, r.y1) - 1 < b.y1 &&
           b.y0 < std::max(r.y0, r.y1) + 1;
}

// The marks of the signed page's text or paint that the current picture shows otherwise in
// the areas' part of the page, on screen and, with `prints`, on paper; none when the page
// cannot be compared.
std::optional<Compared> changed_signed_pixels(render::DisplayDocument& s, render::DisplayDocument& c,
                                              std::size_t page, const render::PageText& text,
                                              const std::vector<pdf::Rect>& rects, bool prints) {
    auto g = render::display_geometry(s, page);
    if (!g) return std::nullopt;
    Compared out;
    out.geometry = *g;
    out.part = {LONG_MAX, LONG_MAX, 0, 0};
    for (const auto& r : rects) {
        const PixelBox box = area_pixels(out.geometry, r);
        out.part.x0 = std::min(out.part.x0, box.x0), out.part.y0 = std::min(out.part.y0, box.y0);
        out.part.x1 = std::max(out.part.x1, box.x1), out.part.y1 = std::max(out.part.y1, box.y1);
    }
    if (out.part.x0 >= out.part.x1 || out.part.y0 >= out.part.y1) out.part = {0, 0, 0, 0};
    const long w = out.part.x1 - out.part.x0, h = out.part.y1 - out.part.y0;
    std::vector<std::uint8_t> protect(static_cast<std::size_t>(w * h), 0);
    out.marks.assign(protect.size(), 0);
    if (protect.empty()) return out;
    // The glyphs' boxes, not only their ink: writing into the gaps of signed words changes them too.
    const auto size = render::image_size(out.geometry, kScale);
    const PageToPixels to_pixels(out.geometry, render::effective_scale(out.geometry, kScale));
    for (const auto& glyph : text.glyphs) {
        if (glyph.invisible) continue;
        pdf::Rect bounds = pdf::kNoBounds;
        for (const auto& p : glyph.quad) bounds = pdf::unite(bounds, p);
        const PixelBox box = to_pixels.box(bounds, size[0], size[1]);
        const long bx0 = std::max(box.x0, out.part.x0), bx1 = std::min(box.x1, out.part.x1);
        for (long y = std::max(box.y0, out.part.y0); y < std::min(box.y1, out.part.y1) && bx0 < bx1; ++y)
            std::fill(protect.begin() + (y - out.part.y0) * w + (bx0 - out.part.x0),
                      protect.begin() + (y - out.part.y0) * w + (bx1 - out.part.x0), 1);
    }
    const render::PicturePart part{static_cast<std::uint32_t>(out.part.x0), static_cast<std::uint32_t>(out.part.y0),
                                   static_cast<std::uint32_t>(out.part.x1), static_cast<std::uint32_t>(out.part.y1)};
    if (!mark_pixels(s, c, page, part, protect, render::Usage::view, out.marks)) return std::nullopt;
    if (prints && !mark_pixels(s, c, page, part, protect, render::Usage::print, out.marks)) return std::nullopt;
    return out;
}

}  // namespace

struct PageComparison::Current {
    forms::ShownDocument shown;
};

// The revisions of one file mostly draw with the same fonts: read once for all of them.
struct PageComparison::Fonts {
    render::SharedFonts shared;
};

PageComparison::PageComparison(std::string_view current_bytes)
    : current_bytes_(current_bytes), fonts_(std::make_unique<Fonts>()) {}

PageComparison::~PageComparison() = default;

std::vector<bool> PageComparison::drawn_over(std::string_view signed_bytes, const std::vector<AreaOnPage>& areas) {
    std::vector<bool> out(areas.size(), true);
    if (areas.empty()) return out;
    render::SharedFonts::Scope sharing(fonts_->shared);
    // Both revisions drawn as the window draws them, fields without an appearance of their own too.
    auto signed_doc = forms::load_shown(std::make_shared<const std::string>(signed_bytes));
    if (!signed_doc) return out;
    render::DisplayDocument& s = signed_doc->document;
    std::map<std::size_t, std::vector<std::size_t>> by_page;
    for (std::size_t i = 0; i < areas.size(); ++i) by_page[areas[i].page].push_back(i);
    for (const auto& [page, indices] : by_page) {
        if (page >= s.page_count()) continue;
        // Only what shows near the areas counts, so annotations drawn away from them are not read.
        pdf::Rect near{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (std::size_t i : indices) {
            const auto& r = areas[i].rect;
            near = {std::min({near.x0, r.x0, r.x1}) - kNear, std::min({near.y0, r.y0, r.y1}) - kNear,
                    std::max({near.x1, r.x0, r.x1}) + kNear, std::max({near.y1, r.y0, r.y1}) + kNear};
        }
        auto text = render::page_text(s, page, {}, near);
        auto painted = render::painted_boxes(s, page, near);
        if (!text || !painted) continue;
        // An area where the signed page shows nothing cannot be drawn over.
        std::vector<std::size_t> over_something;
        for (std::size_t i : indices) {
            const auto& r = areas[i].rect;
            const bool under_text = std::any_of(text->glyphs.begin(), text->glyphs.end(), [&](const render::Glyph& g) {
                if (g.invisible) return false;
                pdf::Rect bounds = pdf::kNoBounds;
                for (const auto& p : g.quad) bounds = pdf::unite(bounds, p);
                return overlaps(r, bounds);
            });
            const bool under_paint = std::any_of(painted->begin(), painted->end(), [&](const pdf::Rect& b) {
                return overlaps(r, b);
            });
            if (under_text || under_paint) over_something.push_back(i);
            else out[i] = false;
        }
        if (over_something.empty()) continue;
        if (!current_read_) {
            current_read_ = true;
            if (auto shown = forms::load_shown(std::make_shared<const std::string>(current_bytes_)))
                current_ = std::make_unique<Current>(Current{std::move(*shown)});
        }
        if (!current_ || page >= current_->shown.document.page_count()) continue;
        std::vector<pdf::Rect> rects;
        bool prints = false;
        for (std::size_t i : over_something) {
            rects.push_back(areas[i].rect);
            prints = prints || areas[i].prints;
        }
        const auto compared = changed_signed_pixels(s, current_->shown.document, page, *text, rects, prints);
        if (!compared) continue;
        const long w = compared->part.x1 - compared->part.x0;
        for (std::size_t i : over_something) {
            const PixelBox box = area_pixels(compared->geometry, areas[i].rect);
            const std::uint8_t counted = areas[i].set_aside ? kHidden : kChanged;
            std::size_t count = 0;
            for (long y = box.y0; y < box.y1; ++y)
                for (long x = box.x0; x < box.x1; ++x)
                    count += (compared->marks[(y - compared->part.y0) * w + (x - compared->part.x0)] & counted) != 0;
            out[i] = count >= kChangedPixels;
        }
    }
    return out;
}

}  // namespace core::esign
