// The graphics box collector: a device that records the page-space box of every painted path,
// shading and picture, and nothing of text.
#include "core/render/internal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace core::render {
namespace {

// Grows to hold the points given to it; `any` tells a path without points from one whose box is a
// single point.
struct Bounds {
    pdf::Rect box = pdf::kNoBounds;
    bool any = false;

    void add(double x, double y) {
        box = pdf::unite(box, pdf::Point{x, y});
        any = true;
    }
};

struct BoxCollector {
    std::vector<pdf::Rect> boxes;
    // Each entry is already cut to the one below it, so the last alone is the clip in force.
    std::vector<fz_rect> clips;  // page-space boxes of the clipping areas; the page box first
    int hidden_depth = 0;        // inside a soft mask's or a tile's content
};

struct BoxDevice {
    // Must stay the first member: MuPDF hands callbacks a pointer to it, and collector_of casts
    // that pointer back to the whole BoxDevice.
    fz_device super;
    BoxCollector* collector;
};

BoxCollector* collector_of(fz_device* dev) { return reinterpret_cast<BoxDevice*>(dev)->collector; }

// The user-space box of a path, each segment bounded by its extreme points (and, with
// `control_points`, by every point of the path).
struct PathBounds {
    // For a curve from (0,0) by (0,4) and (4,4) to (4,0), `points` is 4 high but `exact` only 3,
    // the height the curve really reaches.
    Bounds exact, points;
    // The current point, where the next segment starts: MuPDF passes a callback only the points
    // that follow it.
    double cx = 0, cy = 0;
};

// Appends the parameters at which one coordinate of a cubic turns. They may lie outside 0 to 1;
// the caller sorts those out. For 0, 4, 4, 0: a = 0, b = -8, c = 4, which gives t = 0.5, where the
// coordinate is 3.
void cubic_extremes(double p0, double p1, double p2, double p3, std::vector<double>& ts) {
    // Roots of the derivative a·t² + b·t + c.
    const double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
    // Without a square term the quadratic formula would divide by zero. With no linear term
    // either, the coordinate never turns and the segment's ends bound it.
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12) ts.push_back(-c / b);
        return;
    }
    const double d = b * b - 4 * a * c;
    // No real root: the coordinate runs one way only, so the ends are enough.
    if (d < 0) return;
    const double r = std::sqrt(d);
    ts.push_back((-b + r) / (2 * a));
    ts.push_back((-b - r) / (2 * a));
}

void walk_moveto(fz_context*, void* arg, float x, float y) {
    auto* b = static_cast<PathBounds*>(arg);
    b->exact.add(x, y);
    b->points.add(x, y);
    b->cx = x;
    b->cy = y;
}
// A straight line is bounded by its ends, and its start was counted when it became the current
// point.
void walk_lineto(fz_context* ctx, void* arg, float x, float y) { walk_moveto(ctx, arg, x, y); }
void walk_curveto(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
    auto* b = static_cast<PathBounds*>(arg);
    const double xs[4] = {b->cx, x1, x2, x3}, ys[4] = {b->cy, y1, y2, y3};
    // Turning points of x and y share one list. Evaluating both coordinates at each does no harm,
    // since the result is always a point of the curve.
    std::vector<double> ts;
    cubic_extremes(xs[0], xs[1], xs[2], xs[3], ts);
    cubic_extremes(ys[0], ys[1], ys[2], ys[3], ts);
    auto at = [](const double* p, double t) {
        const double u = 1 - t;
        return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
    };
    // Roots outside the open interval belong to the curve's continuation, which is not drawn; the
    // ends are counted apart.
    for (double t : ts)
        if (t > 0 && t < 1) b->exact.add(at(xs, t), at(ys, t));
    b->exact.add(x3, y3);
    for (int i = 1; i < 4; ++i) b->points.add(xs[i], ys[i]);
    b->cx = x3;
    b->cy = y3;
}
// Raises the quadratic to the same curve as a cubic, its control points two thirds of the way from
// each end to the quadratic's own: 0, 3, 6 becomes 0, 2, 4, 6.
void walk_quadto(fz_context* ctx, void* arg, float x1, float y1, float x2, float y2) {
    auto* b = static_cast<PathBounds*>(arg);
    const float cx = static_cast<float>(b->cx), cy = static_cast<float>(b->cy);
    walk_curveto(ctx, arg, cx + 2.0f / 3 * (x1 - cx), cy + 2.0f / 3 * (y1 - cy), x2 + 2.0f / 3 * (x1 - x2),
                 y2 + 2.0f / 3 * (y1 - y2), x2, y2);
}
// Here the first control point is the current point; in walk_curvetoy the second one is the end
// point.
void walk_curvetov(fz_context* ctx, void* arg, float x2, float y2, float x3, float y3) {
    auto* b = static_cast<PathBounds*>(arg);
    walk_curveto(ctx, arg, static_cast<float>(b->cx), static_cast<float>(b->cy), x2, y2, x3, y3);
}
void walk_curvetoy(fz_context* ctx, void* arg, float x1, float y1, float x3, float y3) {
    walk_curveto(ctx, arg, x1, y1, x3, y3, x3, y3);
}
// The closing line joins two points already counted, so the box does not grow.
void walk_closepath(fz_context*, void*) {}

// The box of a user-space rectangle mapped to page space; NaN corners pass over, and nothing
// when a coordinate is not finite.
std::optional<pdf::Rect> mapped(const Bounds& b, fz_matrix m) {
    // All four corners are mapped, since a rotation can make any of them the extreme one. A
    // quarter turn (a=0, b=1, c=-1, d=0) takes the unit square to x from -1 to 0 and y from 0 to
    // 1.
    if (!b.any) return std::nullopt;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN stands for "no value yet": the first usable coordinate replaces it, and a side that
    // never gets one fails the finite check below.
    pdf::Rect out{nan, nan, nan, nan};
    const double xs[2] = {b.box.x0, b.box.x1}, ys[2] = {b.box.y0, b.box.y1};
    for (double x : xs)
        for (double y : ys) {
            const double px = m.a * x + m.c * y + m.e, py = m.b * x + m.d * y + m.f;
            if (!std::isnan(px)) {
                out.x0 = std::isnan(out.x0) ? px : std::min(out.x0, px);
                out.x1 = std::isnan(out.x1) ? px : std::max(out.x1, px);
            }
            if (!std::isnan(py)) {
                out.y0 = std::isnan(out.y0) ? py : std::min(out.y0, py);
                out.y1 = std::isnan(out.y1) ? py : std::max(out.y1, py);
            }
        }
    for (double v : {out.x0, out.y0, out.x1, out.y1})
        if (!std::isfinite(v)) return std::nullopt;
    return out;
}

// `fill` turns on the hairline rule, with width and height scaled by the matrix first: a height of
// 0.002 is under 1/256 (about 0.0039) at scale 1, but not at scale 2. The walker's fields go by
// position; with its last one null, MuPDF reports rectangles as moves and lines.
std::optional<pdf::Rect> path_box(fz_context* ctx, const fz_path* path, fz_matrix ctm, bool fill) {
    static const fz_path_walker walker = {walk_moveto,  walk_lineto,   walk_curveto,  walk_closepath,
                                          walk_quadto,  walk_curvetov, walk_curvetoy, nullptr};
    PathBounds b;
    fz_walk_path(ctx, path, &walker, &b);
    // A fill this thin is painted as a hairline through all its points.
    if (fill && b.points.any &&
        (b.points.box.width() * std::hypot(ctm.a, ctm.b) <= 1.0 / 256 ||
         b.points.box.height() * std::hypot(ctm.c, ctm.d) <= 1.0 / 256))
        return mapped(b.points, ctm);
    return mapped(b.exact, ctm);
}

bool is_white(fz_context* ctx, fz_colorspace* cs, const float* color, fz_color_params params) {
    // A paint without a known colour counts as not white, so its box is kept.
    if (!cs || !color) return false;
    float rgb[3] = {0, 0, 0};
    fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, params);
    for (float v : rgb) {
        // White is judged after rounding to a byte: 0.999 gives 255 and passes, 0.998 gives 254
        // and does not.
        const double byte = std::clamp(std::floor(static_cast<double>(v) * 255 + 0.5), 0.0, 255.0);
        if (byte != 255) return false;
    }
    return true;
}

// The one way into `boxes`. The clip is not applied here: paths and pictures go in at full size,
// and only shadings and tiles are cut to it by clip_box.
void record(BoxCollector* c, std::optional<pdf::Rect> box) {
    if (c->hidden_depth == 0 && box) c->boxes.push_back(*box);
}

// Pushes an entry even without a box, repeating the enclosing clip, so that a later pop does not
// take away an outer one. A clip of 50 to 150 inside one of 0 to 100 leaves 50 to 100.
void push_clip(BoxCollector* c, std::optional<pdf::Rect> box) {
    fz_rect top = c->clips.empty() ? fz_infinite_rect : c->clips.back();
    if (box) top = fz_intersect_rect(top, fz_make_rect(box->x0, box->y0, box->x1, box->y1));
    c->clips.push_back(top);
}

void dev_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float, fz_color_params params) {
    if (is_white(ctx, cs, color, params)) return;
    record(collector_of(dev), path_box(ctx, path, ctm, true));
}
void dev_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*, fz_matrix ctm,
                     fz_colorspace* cs, const float* color, float, fz_color_params params) {
    if (is_white(ctx, cs, color, params)) return;
    // The box is that of the line's path; the stroke's width is not added.
    record(collector_of(dev), path_box(ctx, path, ctm, false));
}
void dev_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_rect) {
    push_clip(collector_of(dev), path_box(ctx, path, ctm, false));
}
void dev_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*, fz_matrix ctm,
                          fz_rect) {
    push_clip(collector_of(dev), path_box(ctx, path, ctm, false));
}
void dev_clip_text(fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_rect) {
    // The shape of the text is not worked out, so the enclosing clip stays in force, which can
    // only be wider.
    push_clip(collector_of(dev), std::nullopt);
}
void dev_clip_stroke_text(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*, fz_matrix, fz_rect) {
    push_clip(collector_of(dev), std::nullopt);
}

// MuPDF places a picture by mapping the unit square through its matrix, so that square's box is
// the picture's.
std::optional<pdf::Rect> unit_square(fz_matrix ctm) {
    Bounds b;
    b.add(0, 0);
    b.add(1, 1);
    return mapped(b, ctm);
}

void dev_clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, fz_rect) {
    push_clip(collector_of(dev), unit_square(ctm));
}
void dev_pop_clip(fz_context*, fz_device* dev) {
    BoxCollector* c = collector_of(dev);
    // The lowest entry, the page's box, is never popped, so clip_box keeps a limit to cut to.
    if (c->clips.size() > 1) c->clips.pop_back();
}
void dev_fill_image(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, float, fz_color_params) {
    record(collector_of(dev), unit_square(ctm));
}
void dev_fill_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace*, const float*, float,
                         fz_color_params) {
    record(collector_of(dev), unit_square(ctm));
}

// The part of `within` under the current clip, or nothing when they do not meet: a clip of 0 to
// 100 and a shading of 80 to 200 give 80 to 100.
std::optional<pdf::Rect> clip_box(const BoxCollector* c, fz_rect within) {
    fz_rect r = c->clips.empty() ? within : fz_intersect_rect(c->clips.back(), within);
    if (fz_is_empty_rect(r) || !std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) || !std::isfinite(r.y1))
        return std::nullopt;
    return pdf::Rect{r.x0, r.y0, r.x1, r.y1};
}

// "sh" paints the clipping area, cut to the shading's own bounds.
void dev_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float, fz_color_params) {
    BoxCollector* c = collector_of(dev);
    record(c, clip_box(c, fz_bound_shade(ctx, shade, ctm)));
}
// A pattern fill paints its clipping path's area; the tile's own drawing adds nothing.
int dev_begin_tile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int) {
    BoxCollector* c = collector_of(dev);
    // Must come before the depth is raised, or record would drop the tiled area along with the
    // tile's content.
    record(c, clip_box(c, fz_infinite_rect));
    // A count, not a flag, because tiles and masks can nest; recording resumes only when the
    // outermost one ends.
    c->hidden_depth++;
    // Zero tells MuPDF that no cached tile is held, so it goes on to run the tile's content.
    return 0;
}
void dev_end_tile(fz_context*, fz_device* dev) {
    BoxCollector* c = collector_of(dev);
    // Kept from going below zero, since record demands exactly zero and would then drop every
    // later box.
    if (c->hidden_depth > 0) c->hidden_depth--;
}
void dev_begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params) {
    collector_of(dev)->hidden_depth++;
}
void dev_end_mask(fz_context*, fz_device* dev) {
    BoxCollector* c = collector_of(dev);
    if (c->hidden_depth > 0) c->hidden_depth--;
}

// Callbacks not set here stay null and MuPDF skips them, which is how painted text leaves no box.
// The device only borrows the collector, which must outlive it.
fz_device* new_box_device(fz_context* ctx, BoxCollector* collector) {
    auto* dev = static_cast<BoxDevice*>(static_cast<void*>(fz_new_device_of_size(ctx, sizeof(BoxDevice))));
    dev->collector = collector;
    dev->super.fill_path = dev_fill_path;
    dev->super.stroke_path = dev_stroke_path;
    dev->super.clip_path = dev_clip_path;
    dev->super.clip_stroke_path = dev_clip_stroke_path;
    dev->super.clip_text = dev_clip_text;
    dev->super.clip_stroke_text = dev_clip_stroke_text;
    dev->super.clip_image_mask = dev_clip_image_mask;
    dev->super.pop_clip = dev_pop_clip;
    dev->super.fill_image = dev_fill_image;
    dev->super.fill_image_mask = dev_fill_image_mask;
    dev->super.fill_shade = dev_fill_shade;
    dev->super.begin_tile = dev_begin_tile;
    dev->super.end_tile = dev_end_tile;
    dev->super.begin_mask = dev_begin_mask;
    dev->super.end_mask = dev_end_mask;
    return &dev->super;
}

// Returns 1, or 0 with `message` set; no MuPDF error leaves it. MuPDF's errors jump rather than
// unwind, so `page` and `dev` are volatile to hold their values in the cleanup.
int collect_boxes_c(fz_context* ctx, pdf_document* doc, int number, const fz_rect* reach, BoxCollector* c,
                    FzMessage* message) {
    pdf_page* volatile page = nullptr;
    fz_device* volatile dev = nullptr;
    int ok = 1;
    fz_try(ctx) {
        page = load_walked_page(ctx, doc, number);
        fz_rect box;
        fz_matrix ctm;
        pdf_page_transform(ctx, page, &box, &ctm);
        // Pushed before the page runs, as the entry that dev_pop_clip leaves in place.
        c->clips.push_back(box);  // nothing clipped: the page's area
        dev = new_box_device(ctx, c);
        run_page_for_device(ctx, doc, page, dev, fz_identity, reach);
        // Reached only when the page ran to its end; after an error the device is just dropped.
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        drop_walked_page(ctx, doc, page);
    }
    fz_catch(ctx) {
        message->set(fz_caught_message(ctx));
        ok = 0;
    }
    return ok;
}

}  // namespace

pdf::CoreResult<std::vector<pdf::Rect>> painted_boxes(DisplayDocument& doc, std::size_t page,
                                                      std::optional<pdf::Rect> near) {
    // Checked before the number is narrowed to int for MuPDF.
    if (page >= doc.page_count())
        return std::unexpected(pdf::CoreError::no_such_page(page));
    // Owned by this frame, outside MuPDF's try block, so its vectors are freed normally even after
    // a failure, when boxes gathered so far are discarded.
    BoxCollector collector;
    FzMessage message;
    fz_rect area;
    if (!collect_boxes_c(doc.state().ctx.get(), doc.state().doc, static_cast<int>(page), reach_of(near, area),
                         &collector, &message))
        return std::unexpected(pdf::CoreError::damaged(fmt::format("cannot read this page: {}", message.text)));
    // A member is not moved out on return by itself; without std::move the list would be copied.
    return std::move(collector.boxes);
}

}  // namespace core::render
