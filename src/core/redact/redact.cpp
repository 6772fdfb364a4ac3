#include "core/redact/redact.hpp"

#include "core/content/walk.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/redact/blank.hpp"
#include "core/redact/fonts.hpp"
#include "core/text/text.hpp"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace core::redact {

using content::Operator;

using content::ContentOperand;
using content::ContentOperation;
using pdf::Matrix;
using pdf::Point;

bool quad_meets_rect(const Quad& quad, const pdf::Rect& rect) {
    pdf::Rect box{quad[0].x, quad[0].y, quad[0].x, quad[0].y};
    for (const auto& p : quad) box = pdf::unite(box, p);
    if (!(box.x1 > rect.x0 && rect.x1 > box.x0 && box.y1 > rect.y0 && rect.y1 > box.y0)) return false;
    const Point corners[4] = {{rect.x0, rect.y0}, {rect.x1, rect.y0}, {rect.x1, rect.y1}, {rect.x0, rect.y1}};
    // The quad's own edges are the other separating axes of two convex shapes.
    for (int i = 0; i < 4; ++i) {
        const Point a = quad[i], b = quad[(i + 1) % 4];
        const double nx = -(b.y - a.y), ny = b.x - a.x;
        if (nx == 0 && ny == 0) continue;
        double qmin = 1e300, qmax = -1e300, rmin = 1e300, rmax = -1e300;
        for (const auto& p : quad) {
            const double d = nx * p.x + ny * p.y;
            qmin = std::min(qmin, d);
            qmax = std::max(qmax, d);
        }
        for (const auto& p : corners) {
            const double d = nx * p.x + ny * p.y;
            rmin = std::min(rmin, d);
            rmax = std::max(rmax, d);
        }
        if (!(qmax > rmin && rmax > qmin)) return false;
    }
    return true;
}

std::string counts_phrase(const RedactionResult& r) {
    auto part = [](std::uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    const std::uint64_t repainted = r.pictures - r.pictures_removed_whole;
    return part(r.characters, "character", "characters") + ", " +
           part(r.pictures_removed_whole, "picture", "pictures") + ", " + part(r.drawings, "drawing", "drawings") +
           ", " + part(r.comments_and_fields, "comment or field", "comments or fields") +
           (repainted > 0 ? "; " + part(repainted, "picture", "pictures") + " repainted" : std::string());
}

namespace {

using pdf::CoreError;
using pdf::CoreResult;

struct Page {
    std::vector<pdf::Rect> rects;
    std::size_t number = 0;  // from 1, for messages
};

Quad transform_quad(const Matrix& m, double x0, double y0, double x1, double y1) {
    return {pdf::transform_point(m, {x0, y0}), pdf::transform_point(m, {x1, y0}),
            pdf::transform_point(m, {x1, y1}), pdf::transform_point(m, {x0, y1})};
}

double number_or(const std::vector<ContentOperand>& operands, std::size_t i, double fallback) {
    if (i < operands.size())
        if (const double* n = operands[i].number()) return *n;
    return fallback;
}

std::string write_string_operand(const std::string& bytes) {
    std::string out;
    content::write_operand(out, ContentOperand::make_string(bytes));
    return out;
}

// The operation that shows `pieces` in place of `op`: a TJ array, after what a quote
// operator did besides showing.
std::string written_show(const ContentOperation& op, const std::vector<ContentOperand>& pieces) {
    // Whole-number adjustments stay readable; others keep what precision they need.
    std::string array = "[";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) array += ' ';
        if (const double* n = pieces[i].number()) {
            array += pdf::write_number(*n);
        } else {
            array += write_string_operand(*pieces[i].string());
        }
    }
    array += "] TJ";
    if (op.op == Operator::Quote) return "T*\n" + array;
    if (op.op == Operator::DoubleQuote)
        return pdf::write_number(number_or(op.operands, 0, 0)) + " Tw\n" + pdf::write_number(number_or(op.operands, 1, 0)) +
               " Tc\nT*\n" + array;
    return array;
}

// What the rewrite of one content stream (the page's, or a form's) keeps while it is walked.
struct Frame {
    Frame(std::span<const ContentOperation> operations, QPDFObjectHandle own_resources, QPDFObjectHandle stream)
        : ops(operations), resources(own_resources), form(stream), lines(ops.size()), changed(ops.size(), false),
          dropped(ops.size(), false) {}

    void replace(std::size_t i, std::string line) {
        lines[i] = std::move(line);
        changed[i] = true;
        any = true;
    }
    void drop(std::size_t i) {
        dropped[i] = true;
        any = true;
    }

    std::span<const ContentOperation> ops;
    QPDFObjectHandle resources;  // the stream's own copy, which new names go into
    QPDFObjectHandle form;       // the form's stream; null for the page's content
    std::vector<std::string> lines;
    std::vector<bool> changed;
    std::vector<bool> dropped;
    std::set<std::size_t> marked_to_scrub;  // BDCs around removed glyphs
    std::vector<std::size_t> path_ops;      // construction operations of the current path
    bool clipping = false;
    bool any = false;
    std::set<std::string> gone;  // XObject names whose placements were dropped or replaced
};

// The rewrite of a page's content, a visitor of its walk that enters every form it draws:
// a form with something removed is drawn as a changed copy.
class Rewriter : public content::ContentVisitor {
public:
    Rewriter(pdf::PdfDocument& doc, const Page& page, const RedactionOptions& options, FontMeasurer& fonts,
             RedactionResult& counts, bool dry = false)
        : doc_(doc), page_(page), options_(options), fonts_(fonts), counts_(counts), dry_(dry) {}

    // The boxes of the removed glyphs, in page space.
    const std::vector<pdf::Rect>& glyph_boxes() const { return glyph_boxes_; }
    // The objects whose placements were replaced or dropped.
    const std::vector<QPDFObjGen>& retired() const { return retired_; }

    // New bytes, or nothing when no operation changed. `resources` is the page's own copy:
    // the names of new pictures and forms go into it.
    CoreResult<std::optional<std::string>> rewrite(std::string_view bytes, QPDFObjectHandle resources);

    CoreResult<void> operation(const content::WalkStep& step, content::WalkState& state) override;
    bool enter_form(const content::WalkStep&, const content::WalkState&) override { return true; }
    CoreResult<void> form_refused(const content::WalkStep&, content::FormRefusal why) override;
    void begin_form(const content::WalkStep& call, content::FormStream& form) override;
    CoreResult<void> end_form(const content::WalkStep& call) override;

private:
    bool meets(const Quad& q) const {
        return std::any_of(page_.rects.begin(), page_.rects.end(), [&](const pdf::Rect& r) { return quad_meets_rect(q, r); });
    }
    bool point_inside(Point p) const {
        return std::any_of(page_.rects.begin(), page_.rects.end(),
                           [&](const pdf::Rect& r) { return p.x > r.x0 && p.x < r.x1 && p.y > r.y0 && p.y < r.y1; });
    }
    CoreError page_error(const std::string& why) const {
        return CoreError::refused("Page " + std::to_string(page_.number) + " was not redacted: " + why);
    }
    CoreResult<std::optional<std::string>> show_text(const ContentOperation& op, content::WalkState& state);
    CoreResult<void> show(const content::WalkStep& step, content::WalkState& state);
    void paint_path(const content::WalkStep& step, const Matrix& ctm);
    bool keeps_subpath(Frame& frame, const std::vector<std::size_t>& sub, Operator paint, const Matrix& ctm);
    bool keeps_clip(Frame& frame, const std::vector<std::size_t>& sub, const pdf::Rect& box, const Matrix& ctm);
    bool keeps_line(Frame& frame, const std::vector<std::size_t>& sub, const std::vector<Point>& points,
                    const Matrix& ctm);
    void draw_image(const content::WalkStep& step, const Matrix& ctm);
    std::string register_xobject(Frame& frame, QPDFObjectHandle object);
    std::optional<std::string> finish(Frame& frame);

    pdf::PdfDocument& doc_;
    const Page& page_;
    const RedactionOptions& options_;
    FontMeasurer& fonts_;
    RedactionResult& counts_;
    bool dry_ = false;  // work out what would go, create nothing
    std::vector<pdf::Rect> glyph_boxes_;
    std::vector<QPDFObjGen> retired_;
    int name_counter_ = 0;
    std::vector<Frame> frames_;  // the streams being walked, the page's first
};

CoreResult<std::optional<std::string>> Rewriter::show_text(const ContentOperation& op, content::WalkState& state) {
    // The shown pieces as they come: strings and the adjustments between them.
    std::vector<ContentOperand> pieces;
    if (op.op == Operator::TJ) {
        if (op.operands.empty() || !op.operands.back().array()) return std::nullopt;
        pieces = *op.operands.back().array();
    } else {
        if (op.operands.empty() || !op.operands.back().string()) return std::nullopt;
        pieces.push_back(op.operands.back());
    }
    Matrix& tm = state.text_matrix;
    const double th = state.text.scale / 100.0;
    const double size = state.text.size;
    int font_number = state.text.font.isIndirect() ? state.text.font.getObjectID() : 0;
    const bool vertical = font_number > 0 && fonts_.vertical(font_number);

    std::vector<ContentOperand> out;  // new TJ array
    auto push_adjust = [&](double n) {
        if (!out.empty() && out.back().number()) {
            out.back() = ContentOperand::make_number(*out.back().number() + n);
        } else {
            out.push_back(ContentOperand::make_number(n));
        }
    };
    bool changed = false;
    for (const auto& piece : pieces) {
        if (const double* n = piece.number()) {
            tm = pdf::concat(vertical ? content::translation_matrix(0, -*n / 1000.0 * size) : content::translation_matrix(-*n / 1000.0 * size * th, 0), tm);
            push_adjust(*n);
            continue;
        }
        const std::string* shown = piece.string();
        if (!shown) continue;
        std::optional<std::vector<MeasuredCode>> codes;
        if (font_number > 0) codes = fonts_.measure(font_number, *shown);
        if (!codes) {
            if (state.text.font.isNull() && shown->empty()) continue;
            return std::unexpected(page_error("a font it uses could not be read."));
        }
        std::string kept;
        std::size_t at = 0;
        for (const auto& code : *codes) {
            const double w0 = code.width / 1000.0, w1 = code.vertical / 1000.0;
            const double spacing = state.text.char_spacing + (code.space ? state.text.word_spacing : 0);
            // The move along the writing direction: across in text space scaled by Th, or down.
            const double tx = vertical ? w1 * size + spacing : (w0 * size + spacing) * th;
            const Matrix trm = pdf::concat({size * th, 0, 0, size, 0, state.text.rise}, pdf::concat(tm, state.ctm));
            bool hit = false;
            if (size != 0 && th != 0) {
                // The middle of the advance, in the band of the letters: neighbours that an
                // area only grazes stay.
                if (vertical) {
                    const double w = std::abs(w1) < 0.001 ? -1.0 : w1;
                    hit = meets(transform_quad(trm, -0.35, std::min(0.15 * w, 0.85 * w), 0.35, std::max(0.15 * w, 0.85 * w)));
                } else {
                    const double w = std::abs(w0) < 0.001 ? 0.5 : w0;
                    hit = meets(transform_quad(trm, std::min(0.15 * w, 0.85 * w), -0.07, std::max(0.15 * w, 0.85 * w), 0.63));
                }
            } else {
                hit = point_inside(pdf::transform_point(pdf::concat(tm, state.ctm), {0, state.text.rise}));
            }
            if (hit && size != 0 && th != 0) {
                // The glyph's whole box, descenders and capitals included: the cover is drawn
                // over it as well as the area, so nothing removed is left showing a gap.
                const double w = vertical ? (std::abs(w1) < 0.001 ? -1.0 : w1) : (std::abs(w0) < 0.001 ? 0.5 : w0);
                const Quad box = vertical ? transform_quad(trm, -0.5, std::min(0.0, w), 0.5, std::max(0.0, w))
                                          : transform_quad(trm, std::min(0.0, w), -0.22, std::max(0.0, w), 0.8);
                pdf::Rect r{1e300, 1e300, -1e300, -1e300};
                for (const auto& p : box) {
                    r.x0 = std::min(r.x0, p.x);
                    r.y0 = std::min(r.y0, p.y);
                    r.x1 = std::max(r.x1, p.x);
                    r.y1 = std::max(r.y1, p.y);
                }
                glyph_boxes_.push_back(r);
            }
            if (hit) {
                if (tx != 0 && (size == 0 || th == 0))
                    return std::unexpected(page_error("it shows text at size 0 with spacing under a marked area."));
                if (!kept.empty()) {
                    out.push_back(ContentOperand::make_string(kept));
                    kept.clear();
                }
                if (tx != 0) push_adjust(vertical ? -tx * 1000.0 / size : -tx * 1000.0 / (size * th));
                ++counts_.characters;
                changed = true;
            } else {
                kept.append(*shown, at, code.length);
            }
            at += code.length;
            tm = pdf::concat(vertical ? content::translation_matrix(0, tx) : content::translation_matrix(tx, 0), tm);
        }
        if (!kept.empty()) out.push_back(ContentOperand::make_string(kept));
    }
    if (!changed) return std::nullopt;
    return written_show(op, out);
}

}  // namespace

PathCover path_cover(const pdf::Rect& box, bool stroke_only, std::span<const pdf::Rect> areas) {
    const double w = box.x1 - box.x0, h = box.y1 - box.y0;
    const double half_area = 0.5 * (w + 0.5) * (h + 0.5);
    const pdf::Rect grown{box.x0 - 0.25, box.y0 - 0.25, box.x1 + 0.25, box.y1 + 0.25};
    bool partly = false;
    for (const pdf::Rect& area : areas) {
        const pdf::Rect a{area.x0 - 0.05, area.y0 - 0.05, area.x1 + 0.05, area.y1 + 0.05};
        if (box.x0 >= a.x0 && box.x1 <= a.x1 && box.y0 >= a.y0 && box.y1 <= a.y1) return PathCover::Covered;
        const double ow = std::min(grown.x1, a.x1) - std::max(grown.x0, a.x0);
        const double oh = std::min(grown.y1, a.y1) - std::max(grown.y0, a.y0);
        if (ow > 0 && oh > 0) {
            if (!stroke_only && ow * oh >= half_area) return PathCover::Covered;
            partly = true;
        }
    }
    return partly ? PathCover::Partly : PathCover::Apart;
}

namespace {

// The parts of the segment from a to b (user space) that stay a point clear of every area, as
// "m l" pairs in user space; nothing when the matrix cannot be inverted.
std::optional<std::string> cut_segment(Point a, Point b, const Matrix& ctm, std::span<const pdf::Rect> areas) {
    if (!pdf::invert(ctm)) return std::nullopt;
    const Point p = pdf::transform_point(ctm, a), q = pdf::transform_point(ctm, b);
    std::vector<std::pair<double, double>> kept{{0.0, 1.0}};
    for (const pdf::Rect& area : areas) {
        // Liang-Barsky: the stretch of t inside the grown area.
        const double x0 = area.x0 - 1, y0 = area.y0 - 1, x1 = area.x1 + 1, y1 = area.y1 + 1;
        double t0 = 0, t1 = 1;
        const double dx = q.x - p.x, dy = q.y - p.y;
        bool outside = false;
        for (auto [num_lo, num_hi, d] : {std::tuple{x0 - p.x, x1 - p.x, dx}, std::tuple{y0 - p.y, y1 - p.y, dy}}) {
            if (d == 0) {
                if (num_lo > 0 || num_hi < 0) outside = true;
                continue;
            }
            double ta = num_lo / d, tb = num_hi / d;
            if (ta > tb) std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
        }
        if (outside || t0 >= t1) continue;
        std::vector<std::pair<double, double>> next;
        for (auto [s, e] : kept) {
            if (e <= t0 || s >= t1) {
                next.push_back({s, e});
                continue;
            }
            if (s < t0) next.push_back({s, t0});
            if (t1 < e) next.push_back({t1, e});
        }
        kept = std::move(next);
    }
    auto user = [&](double t) {
        return *pdf::untransform_point(ctm, {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
    };
    std::string out;
    for (auto [s, e] : kept) {
        const Point u = user(s), v = user(e);
        if (!out.empty()) out += '\n';
        out += pdf::write_number(u.x) + " " + pdf::write_number(u.y) + " m\n" + pdf::write_number(v.x) + " " +
               pdf::write_number(v.y) + " l";
    }
    return out;
}

// Every area the box meets lies wholly inside it.
bool encloses_areas_it_meets(const pdf::Rect& box, std::span<const pdf::Rect> areas) {
    return std::all_of(areas.begin(), areas.end(), [&](const pdf::Rect& a) {
        const bool meets = box.x0 < a.x1 && a.x0 < box.x1 && box.y0 < a.y1 && a.y0 < box.y1;
        return !meets || (box.x0 <= a.x0 && box.x1 >= a.x1 && box.y0 <= a.y0 && box.y1 >= a.y1);
    });
}

bool is_fill(Operator op) { return op == Operator::f || op == Operator::F || op == Operator::fStar; }

// The parts of a page-space rectangle outside the areas (grown as the cover test grows them),
// as "re" operations in the user space of the upright matrix `ctm`; empty when nothing is left.
std::string cut_rectangle(const pdf::Rect& box, const Matrix& ctm, std::span<const pdf::Rect> areas) {
    std::vector<pdf::Rect> pieces{box};
    for (const pdf::Rect& area : areas) {
        const pdf::Rect a{area.x0 - 0.05, area.y0 - 0.05, area.x1 + 0.05, area.y1 + 0.05};
        std::vector<pdf::Rect> next;
        for (const pdf::Rect& p : pieces) {
            if (!(p.x0 < a.x1 && a.x0 < p.x1 && p.y0 < a.y1 && a.y0 < p.y1)) {
                next.push_back(p);
                continue;
            }
            if (p.y0 < a.y0) next.push_back({p.x0, p.y0, p.x1, a.y0});
            if (a.y1 < p.y1) next.push_back({p.x0, a.y1, p.x1, p.y1});
            const double y0 = std::max(p.y0, a.y0), y1 = std::min(p.y1, a.y1);
            if (p.x0 < a.x0) next.push_back({p.x0, y0, a.x0, y1});
            if (a.x1 < p.x1) next.push_back({a.x1, y0, p.x1, y1});
        }
        pieces = std::move(next);
    }
    std::string out;
    for (const pdf::Rect& p : pieces) {
        const double x0 = (p.x0 - ctm.e) / ctm.a, x1 = (p.x1 - ctm.e) / ctm.a;
        const double y0 = (p.y0 - ctm.f) / ctm.d, y1 = (p.y1 - ctm.f) / ctm.d;
        if (!out.empty()) out += '\n';
        out += pdf::write_number(std::min(x0, x1)) + " " + pdf::write_number(std::min(y0, y1)) + " " +
               pdf::write_number(std::abs(x1 - x0)) + " " + pdf::write_number(std::abs(y1 - y0)) + " re";
    }
    return out;
}

bool text_property(std::string_view key) { return key == "ActualText" || key == "Alt" || key == "E"; }

// Removes the entries that repeat the text of what they mark from an inline property list; a
// named list that holds one is no longer used: the span becomes a plain BMC of its tag.
std::string scrub_marked_content(const ContentOperation& op, QPDFObjectHandle resources) {
    if (op.op == Operator::BDC && op.operands.size() == 2 && op.operands[0].name() && op.operands[1].name() &&
        resources.isDictionary()) {
        auto group = resources.getKey("/Properties");
        auto list = group.isDictionary() ? group.getKey("/" + *op.operands[1].name()) : QPDFObjectHandle::newNull();
        if (list.isDictionary())
            for (const auto& key : list.getKeys())
                if (text_property(std::string_view(key).substr(1)))
                    return content::write_operation({{op.operands[0]}, std::nullopt, {}, Operator::BMC});
    }
    ContentOperation copy = op;
    for (auto& operand : copy.operands) {
        if (auto* dict = std::get_if<content::OperandDictionary>(&operand.value)) {
            std::erase_if(*dict, [](const auto& entry) { return text_property(entry.first); });
        }
    }
    return content::write_operation(copy);
}

// The construction operations of the current path, split where each subpath starts.
std::vector<std::vector<std::size_t>> subpaths_of(const Frame& frame) {
    std::vector<std::vector<std::size_t>> subpaths;
    for (auto p : frame.path_ops) {
        if (frame.ops[p].op == Operator::m || frame.ops[p].op == Operator::re || subpaths.empty()) subpaths.emplace_back();
        subpaths.back().push_back(p);
    }
    return subpaths;
}

// The points a subpath's operations name, in user space.
std::vector<Point> subpath_points(const Frame& frame, const std::vector<std::size_t>& sub) {
    std::vector<Point> points;
    for (auto p : sub) {
        const auto& po = frame.ops[p].operands;
        if (frame.ops[p].op == Operator::re) {
            const double x = number_or(po, 0, 0), y = number_or(po, 1, 0);
            const double w = number_or(po, 2, 0), h = number_or(po, 3, 0);
            points.insert(points.end(), {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
        } else {
            for (std::size_t k = 0; k + 1 < po.size(); k += 2)
                points.push_back({number_or(po, k, 0), number_or(po, k + 1, 0)});
        }
    }
    return points;
}

// Maps user space to page space without turning or shearing.
bool upright(const Matrix& ctm) { return ctm.b == 0 && ctm.c == 0 && ctm.a != 0 && ctm.d != 0; }

bool is_rectangle(const Frame& frame, const std::vector<std::size_t>& sub) {
    return sub.size() == 1 && frame.ops[sub[0]].op == Operator::re;
}

CoreResult<std::optional<std::string>> Rewriter::rewrite(std::string_view bytes, QPDFObjectHandle resources) {
    const auto ops = content::parse_content(bytes);
    frames_.clear();
    frames_.emplace_back(ops, resources, QPDFObjectHandle::newNull());
    if (auto walked = content::walk_content(ops, resources, *this); !walked) return std::unexpected(walked.error());
    return finish(frames_.back());
}

CoreResult<void> Rewriter::operation(const content::WalkStep& step, content::WalkState& state) {
    Frame& frame = frames_.back();
    const Operator name = step.operation.op;
    if (name == Operator::Tj || name == Operator::TJ || name == Operator::Quote || name == Operator::DoubleQuote) return show(step, state);
    if (content::is_path_construction(name)) {
        frame.path_ops.push_back(step.index);
    } else if (name == Operator::W || name == Operator::WStar) {
        frame.clipping = true;
    } else if (content::is_path_painting(name)) {
        paint_path(step, state.ctm);
    } else if (name == Operator::Do && step.xobject->kind == content::XObjectKind::Image) {
        draw_image(step, state.ctm);
    } else if (name == Operator::Do && step.xobject->kind == content::XObjectKind::Unreadable) {
        return std::unexpected(page_error("something it draws cannot be read."));
    } else if (name == Operator::sh) {
        // A shading fills the clip, which may reach under an area.
        if (options_.drawings) ++counts_.kept_geometry;
    } else if (name == Operator::BI) {
        if (options_.pictures && meets(transform_quad(state.ctm, 0, 0, 1, 1))) {
            // Inline pictures are never repainted: they go whole.
            frame.drop(step.index);
            ++counts_.pictures;
            ++counts_.pictures_removed_whole;
        }
    }
    return {};
}

CoreResult<void> Rewriter::show(const content::WalkStep& step, content::WalkState& state) {
    auto text = show_text(step.operation, state);
    if (!text) return std::unexpected(text.error());
    if (*text) {
        Frame& frame = frames_.back();
        frame.replace(step.index, std::move(**text));
        for (auto m : step.marked) frame.marked_to_scrub.insert(m);
    }
    return {};
}

void Rewriter::paint_path(const content::WalkStep& step, const Matrix& ctm) {
    Frame& frame = frames_.back();
    const Operator name = step.operation.op;
    if (options_.drawings && (frame.clipping || name != Operator::n)) {
        // Each subpath goes whole when any part of its outline meets an area.
        const auto subpaths = subpaths_of(frame);
        std::size_t kept = 0;
        for (const auto& sub : subpaths)
            if (keeps_subpath(frame, sub, name, ctm)) ++kept;
        if (kept == 0 && !subpaths.empty()) frame.drop(step.index);
    }
    frame.path_ops.clear();
    frame.clipping = false;
}

// One subpath of a painted path as the areas leave it; false when nothing of it is drawn.
bool Rewriter::keeps_subpath(Frame& frame, const std::vector<std::size_t>& sub, Operator paint,
                             const Matrix& ctm) {
    const std::vector<Point> points = subpath_points(frame, sub);
    pdf::Rect box{1e300, 1e300, -1e300, -1e300};
    for (auto pt : points) {
        auto d = pdf::transform_point(ctm, pt);
        box = {std::min(box.x0, d.x), std::min(box.y0, d.y), std::max(box.x1, d.x), std::max(box.y1, d.y)};
    }
    const bool stroke_only = paint == Operator::S || paint == Operator::s;
    const PathCover cover = points.empty() ? PathCover::Apart : path_cover(box, stroke_only, page_.rects);
    if (cover != PathCover::Apart && frame.clipping) return keeps_clip(frame, sub, box, ctm);
    if (cover == PathCover::Covered) {
        for (auto p : sub) frame.drop(p);
        ++counts_.drawings;
        return false;
    }
    if (cover == PathCover::Partly && is_fill(paint) && is_rectangle(frame, sub) && upright(ctm)) {
        // An upright filled rectangle (a background, a table cell) is cut around the areas.
        frame.replace(sub[0], cut_rectangle(box, ctm, page_.rects));
        ++counts_.drawings;
        if (!frame.lines[sub[0]].empty()) return true;
        frame.drop(sub[0]);
        return false;
    }
    if (cover == PathCover::Partly && paint == Operator::S && sub.size() == 2 && frame.ops[sub[0]].op == Operator::m &&
        frame.ops[sub[1]].op == Operator::l && points.size() == 2)
        return keeps_line(frame, sub, points, ctm);
    // Other paths are not cut: one reaching under an area stays whole and is said to, so that
    // the check afterwards does not call the page clean.
    if (cover == PathCover::Partly) ++counts_.kept_geometry;
    return true;
}

// A clip shapes what other operations draw; it stays, and is said to, unless it is an upright
// rectangle whose edges pass around the areas (a page-wide clip shows nothing of what was
// under them).
bool Rewriter::keeps_clip(Frame& frame, const std::vector<std::size_t>& sub, const pdf::Rect& box, const Matrix& ctm) {
    const bool upright_rect = is_rectangle(frame, sub) && upright(ctm);
    if (upright_rect && !encloses_areas_it_meets(box, page_.rects)) {
        // A rectangle (a table cell's clip) is cut around the areas: what it clips under them
        // is gone or covered anyway. Nothing left clips all.
        std::string pieces = cut_rectangle(box, ctm, page_.rects);
        frame.replace(sub[0], pieces.empty() ? std::string("0 0 0 0 re") : pieces);
    } else if (!upright_rect) {
        ++counts_.kept_geometry;
    }
    return true;
}

// A straight stroked line (a rule, a table border) is cut where it crosses the areas.
bool Rewriter::keeps_line(Frame& frame, const std::vector<std::size_t>& sub, const std::vector<Point>& points,
                          const Matrix& ctm) {
    auto pieces = cut_segment(points[0], points[1], ctm, page_.rects);
    if (!pieces) {
        ++counts_.kept_geometry;
        return true;
    }
    const bool left = !pieces->empty();
    frame.replace(sub[0], std::move(*pieces));
    frame.drop(sub[1]);
    if (!left) frame.drop(sub[0]);
    ++counts_.drawings;
    return left;
}

void Rewriter::draw_image(const content::WalkStep& step, const Matrix& ctm) {
    if (!options_.pictures || !meets(transform_quad(ctm, 0, 0, 1, 1))) return;
    Frame& frame = frames_.back();
    ++counts_.pictures;
    frame.gone.insert(step.xobject->name);
    if (step.xobject->object.isIndirect()) retired_.push_back(step.xobject->object.getObjGen());
    if (dry_) {
        const auto object = step.xobject->object;
        if (!object.isIndirect() || !fonts_.picture(object.getObjectID())) ++counts_.pictures_removed_whole;
        frame.drop(step.index);
        return;
    }
    // The covered pixels of this placement are painted in a copy; a picture that cannot be
    // repainted goes whole.
    if (auto copy = blank_image(doc_, step.xobject->object, page_.rects, ctm, options_.cover, fonts_)) {
        frame.replace(step.index, "/" + register_xobject(frame, doc_.qpdf().getObject(*copy)) + " Do");
    } else {
        ++counts_.pictures_removed_whole;
        frame.drop(step.index);
    }
}

CoreResult<void> Rewriter::form_refused(const content::WalkStep&, content::FormRefusal why) {
    if (why == content::FormRefusal::Unreadable)
        return std::unexpected(page_error("a form it draws cannot be decoded."));
    return std::unexpected(page_error("its forms are nested too deeply to be checked."));
}

void Rewriter::begin_form(const content::WalkStep&, content::FormStream& form) {
    // New names go into a copy of the form's resources, which only its changed copy uses.
    QPDFObjectHandle own =
        form.resources.isDictionary() ? form.resources.shallowCopy() : QPDFObjectHandle::newDictionary();
    form.resources = own;
    frames_.emplace_back(form.operations, own, form.stream);
}

CoreResult<void> Rewriter::end_form(const content::WalkStep& call) {
    Frame done = std::move(frames_.back());
    frames_.pop_back();
    auto result = finish(done);
    if (!result) return {};
    if (call.xobject->object.isIndirect()) retired_.push_back(call.xobject->object.getObjGen());
    if (dry_) {
        frames_.back().any = true;
        return {};
    }
    // A shared form stays as it was for every other placement: this one draws a copy under
    // a fresh name.
    auto dict = done.form.getDict();
    auto copy = doc_.qpdf().newStream();
    auto copy_dict = copy.getDict();
    for (const auto& key : dict.getKeys()) {
        if (key == "/Length" || key == "/Filter" || key == "/DecodeParms") continue;
        copy_dict.replaceKey(key, dict.getKey(key));
    }
    copy_dict.replaceKey("/Resources", done.resources);
    copy.replaceStreamData(*result, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    Frame& frame = frames_.back();
    frame.replace(call.index, "/" + register_xobject(frame, copy) + " Do");
    frame.gone.insert(call.xobject->name);
    return {};
}

// A fresh "MR" name in the stream's resources; the category may be shared with other pages or
// forms, so a copy of it is changed.
std::string Rewriter::register_xobject(Frame& frame, QPDFObjectHandle object) {
    QPDFObjectHandle resources = frame.resources;
    if (!resources.getKey("/XObject").isDictionary())
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    auto group = resources.getKey("/XObject").shallowCopy();
    resources.replaceKey("/XObject", group);
    std::string fresh;
    do {
        fresh = "MR" + std::to_string(name_counter_++);
    } while (group.hasKey("/" + fresh));
    group.replaceKey("/" + fresh, object);
    return fresh;
}

// The stream's new bytes, or nothing when no operation changed.
std::optional<std::string> Rewriter::finish(Frame& frame) {
    if (!frame.any) return std::nullopt;
    const auto& ops = frame.ops;
    // What nothing draws any more must not stay reachable through these resources.
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (!frame.dropped[i] && !frame.changed[i] && ops[i].op == Operator::Do && !ops[i].operands.empty() &&
            ops[i].operands[0].name())
            frame.gone.erase(*ops[i].operands[0].name());
    QPDFObjectHandle resources = frame.resources;
    if (!frame.gone.empty() && resources.isDictionary() && resources.getKey("/XObject").isDictionary()) {
        auto group = resources.getKey("/XObject").shallowCopy();
        for (const auto& name : frame.gone) group.removeKey("/" + name);
        resources.replaceKey("/XObject", group);
    }
    std::string out;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (frame.dropped[i]) continue;
        if (frame.changed[i]) {
            out += frame.lines[i];
        } else if (frame.marked_to_scrub.contains(i)) {
            out += scrub_marked_content(ops[i], resources);
        } else {
            out += ops[i].source;
        }
        out += '\n';
    }
    return out;
}

// The page's content decoded, or why it cannot be.
CoreResult<std::string> decoded_content(pdf::PdfDocument& doc, pdf::ObjectId page, std::size_t number) {
    std::string out;
    for (auto id : content::page_content_ids(doc, page)) {
        try {
            auto stream = doc.qpdf().getObject(id);
            if (!stream.isStream()) continue;
            auto data = stream.getStreamData(qpdf_dl_all);
            out.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            out += '\n';
        } catch (const std::exception&) {
            return std::unexpected(CoreError::damaged("Page " + std::to_string(number) +
                                                      " was not redacted: its content cannot be decoded."));
        }
    }
    return out;
}

struct PagePlan {
    pdf::ObjectId id;
    std::optional<std::string> content;
    QPDFObjectHandle resources;
    std::vector<pdf::Rect> rects;
    std::vector<pdf::Rect> glyph_boxes;
    std::vector<QPDFObjGen> retired;
    bool lost_glyphs = false;
};

// Visits every dictionary and stream reachable from `root`, noting each indirect object met
// in `seen` and passing by those already there.
template <class Visit>
void visit_reachable(QPDFObjectHandle root, std::set<QPDFObjGen>& seen, Visit visit) {
    std::vector<QPDFObjectHandle> stack{root};
    while (!stack.empty()) {
        QPDFObjectHandle object = stack.back();
        stack.pop_back();
        if (object.isIndirect() && !seen.insert(object.getObjGen()).second) continue;
        if (object.isArray()) {
            for (auto& item : object.getArrayAsVector()) stack.push_back(item);
        } else if (object.isDictionary() || object.isStream()) {
            visit(object);
            QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
            for (const auto& key : dict.getKeys()) stack.push_back(dict.getKey(key));
        }
    }
}

// Every indirect object reachable from `root` (itself included when indirect).
void collect_reachable(QPDFObjectHandle root, std::set<QPDFObjGen>& seen) {
    visit_reachable(root, seen, [](QPDFObjectHandle) {});
}

// What the document's content still draws with "Do": the pages through their own or
// inherited resources and the forms they draw, and every other stream with resources of its
// own (patterns, appearances, Type 3 glyphs, forms drawn from there) except what the
// redaction retired; a form without resources draws from those of its caller.
class DrawnObjects {
public:
    DrawnObjects(pdf::PdfDocument& doc, const std::set<QPDFObjGen>& retired) {
        for (auto page : pdf::page_ids(doc)) {
            auto resources = pdf::inherited_attribute(doc, page, "/Resources");
            walk(content::page_content_bytes(doc, page), resources ? *resources : QPDFObjectHandle::newNull(), page, 0);
        }
        std::set<QPDFObjGen> seen;
        visit_reachable(doc.trailer(), seen, [&](QPDFObjectHandle object) {
            if (object.isIndirect() && retired.contains(object.getObjGen())) return;
            QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
            QPDFObjectHandle resources = pdf::follow_references(dict.getKey("/Resources"));
            if (!resources.isDictionary()) return;
            if (object.isStream()) {
                walk_stream(object, resources, object.getObjGen(), 0);
            } else if (auto procs = pdf::follow_references(dict.getKey("/CharProcs")); procs.isDictionary()) {
                for (const auto& key : procs.getKeys())
                    if (auto proc = pdf::follow_references(procs.getKey(key)); proc.isStream())
                        walk_stream(proc, resources, proc.getObjGen(), 0);
            }
        });
    }

    bool contains(QPDFObjGen id) const { return drawn_.contains(id); }

private:
    // Each stream once for the resources it draws with (named by whose they are).
    void walk_stream(QPDFObjectHandle stream, QPDFObjectHandle resources, QPDFObjGen context, int depth) {
        if (!walked_.insert({stream.getObjGen(), context}).second) return;
        try {
            walk(pdf::buffer_string(stream.getStreamData(qpdf_dl_all)), resources, context, depth);
        } catch (const std::exception&) {
            // Unreadable: it may draw anything its resources name.
            QPDFObjectHandle xobjects = pdf::follow_references(resources.getKey("/XObject"));
            if (xobjects.isDictionary())
                for (const auto& key : xobjects.getKeys())
                    if (auto value = xobjects.getKey(key); value.isIndirect()) drawn_.insert(value.getObjGen());
        }
    }

    void walk(std::string_view bytes, QPDFObjectHandle resources, QPDFObjGen context, int depth) {
        resources = pdf::follow_references(resources);
        QPDFObjectHandle xobjects =
            resources.isDictionary() ? pdf::follow_references(resources.getKey("/XObject")) : QPDFObjectHandle();
        if (!xobjects.isDictionary()) return;
        content::OperationReader reader(bytes);
        while (auto op = reader.next()) {
            if (op->op != Operator::Do || op->operands.empty() || !op->operands[0].name()) continue;
            QPDFObjectHandle value = xobjects.getKey("/" + *op->operands[0].name());
            if (!value.isIndirect()) continue;
            drawn_.insert(value.getObjGen());
            QPDFObjectHandle form = pdf::follow_references(value);
            if (!form.isStream() || depth >= content::kMaxFormDepth) continue;
            QPDFObjectHandle own = pdf::follow_references(form.getDict().getKey("/Resources"));
            if (own.isDictionary())
                walk_stream(form, own, form.getObjGen(), depth + 1);
            else
                walk_stream(form, resources, context, depth + 1);
        }
    }

    std::set<QPDFObjGen> drawn_;
    std::set<std::pair<QPDFObjGen, QPDFObjGen>> walked_;
};

// Resource entries that lead to a picture or form the redaction retired keep it in the file
// however the page that drew it got its new resources: inherited from a node of the page
// tree, shared with other pages, or lent to a form without resources of its own. Every such
// entry that nothing draws any more is taken out.
void drop_undrawn_xobjects(pdf::PdfDocument& doc, const std::set<QPDFObjGen>& retired) {
    std::vector<QPDFObjectHandle> holding;
    std::set<QPDFObjGen> seen;
    visit_reachable(doc.trailer(), seen, [&](QPDFObjectHandle object) {
        QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
        QPDFObjectHandle xobjects = pdf::follow_references(dict.getKey("/XObject"));
        if (!xobjects.isDictionary()) return;
        for (const auto& key : xobjects.getKeys())
            if (auto value = xobjects.getKey(key); value.isIndirect() && retired.contains(value.getObjGen())) {
                holding.push_back(xobjects);
                return;
            }
    });
    if (holding.empty()) return;
    const DrawnObjects drawn(doc, retired);
    for (auto& xobjects : holding)
        for (const auto& key : xobjects.getKeys())
            if (auto value = xobjects.getKey(key);
                value.isIndirect() && retired.contains(value.getObjGen()) && !drawn.contains(value.getObjGen()))
                xobjects.removeKey(key);
}

bool rect_of(QPDFObjectHandle annot, pdf::Rect& out) {
    auto array = annot.getKey("/Rect");
    if (!array.isArray() || array.getArrayNItems() != 4) return false;
    const auto r = pdf::read_rect(array);
    if (!r) return false;
    out = *r;
    return true;
}

bool rects_overlap(const pdf::Rect& a, const pdf::Rect& b) { return a.x1 > b.x0 && b.x1 > a.x0 && a.y1 > b.y0 && b.y1 > a.y0; }

// Takes `item` out of the array held under `key`; true when the array is left empty.
bool remove_from_array(QPDFObjectHandle holder, const char* key, QPDFObjGen item) {
    auto array = holder.getKey(key);
    if (!array.isArray()) return false;
    for (int i = array.getArrayNItems() - 1; i >= 0; --i)
        if (array.getArrayItem(i).getObjGen() == item) array.eraseItem(i);
    return array.getArrayNItems() == 0;
}

// A hit widget goes; its field goes only when no widget is left, each parent only when emptied.
void remove_annotation(pdf::PdfDocument& doc, QPDFObjectHandle annot) {
    auto& qpdf = doc.qpdf();
    auto acroform = qpdf.getRoot().getKey("/AcroForm");
    if (auto popup = annot.getKey("/Popup"); popup.isIndirect()) qpdf.replaceObject(popup.getObjGen(), QPDFObjectHandle::newNull());
    constexpr int kWalked = 1 + pdf::kFieldTreeLevels;
    QPDFObjectHandle node = annot;
    int levels = 0;
    bool emptied = true;
    for (QPDFObjectHandle parent : pdf::Lineage(annot, kWalked)) {
        if (levels++ == 0) continue;
        if (!remove_from_array(parent, "/Kids", node.getObjGen())) {
            emptied = false;
            break;
        }
        node = parent;
    }
    // The top of the chain is listed in the form when it is a field.
    const bool top = emptied && levels < kWalked;
    if (top && (node.hasKey("/FT") || node.hasKey("/T")) && acroform.isDictionary())
        remove_from_array(acroform, "/Fields", node.getObjGen());
    if (annot.isIndirect()) qpdf.replaceObject(annot.getObjGen(), QPDFObjectHandle::newNull());
}

std::uint64_t remove_annotations(pdf::PdfDocument& doc, QPDFObjectHandle page, const std::vector<pdf::Rect>& rects) {
    auto annots = page.getKey("/Annots");
    if (!annots.isArray()) return 0;
    std::vector<QPDFObjectHandle> kept, hit;
    for (auto& entry : annots.getArrayAsVector()) {
        pdf::Rect r;
        if (entry.isDictionary() && rect_of(entry, r) &&
            std::any_of(rects.begin(), rects.end(), [&](const pdf::Rect& a) { return rects_overlap(r, a); })) {
            hit.push_back(entry);
        } else {
            kept.push_back(entry);
        }
    }
    if (hit.empty()) return 0;
    page.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
    for (auto& entry : hit) remove_annotation(doc, entry);
    // Other pages' lists and the calculation order must not keep the removed ones as nulls.
    auto acroform = doc.qpdf().getRoot().getKey("/AcroForm");
    if (acroform.isDictionary()) {
        for (const char* key : {"/Fields", "/CO"}) {
            auto array = acroform.getKey(key);
            if (!array.isArray()) continue;
            for (int i = array.getArrayNItems() - 1; i >= 0; --i)
                if (array.getArrayItem(i).isNull()) array.eraseItem(i);
        }
    }
    return hit.size();
}

// Alternate texts of structure elements on the page repeat what its glyphs said. An element's
// content is on the page its marked-content kids name (their own Pg, else the nearest one
// above them); an element whose content lies elsewhere keeps its texts.
bool clear_alternate_texts(QPDFObjectHandle element, QPDFObjGen page, QPDFObjGen inherited,
                           std::set<QPDFObjGen>& seen, int depth) {
    if (depth > 64 || !element.isDictionary()) return false;
    if (element.isIndirect() && !seen.insert(element.getObjGen()).second) return false;
    if (auto pg = element.getKey("/Pg"); pg.isIndirect()) inherited = pg.getObjGen();
    bool on_page = false;
    auto kid_on_page = [&](QPDFObjectHandle kid) {
        if (kid.isInteger()) return inherited == page;
        if (!kid.isDictionary()) return false;
        auto type = kid.getKey("/Type");
        const bool content = kid.hasKey("/MCID") || kid.hasKey("/Obj") ||
                             (type.isName() && (type.getName() == "/MCR" || type.getName() == "/OBJR"));
        if (!content) return clear_alternate_texts(kid, page, inherited, seen, depth + 1);
        auto pg = kid.getKey("/Pg");
        return (pg.isIndirect() ? pg.getObjGen() : inherited) == page;
    };
    auto kids = element.getKey("/K");
    if (kids.isArray()) {
        for (auto& kid : kids.getArrayAsVector()) on_page = kid_on_page(kid) || on_page;
    } else {
        on_page = kid_on_page(kids);
    }
    if (on_page)
        for (const char* key : {"/Alt", "/ActualText", "/E"}) element.removeKey(key);
    return on_page;
}

std::string cover_boxes(const content::Colour& colour, const std::vector<pdf::Rect>& rects,
                        const std::vector<pdf::Rect>& glyphs) {
    std::string out = "q\n" + text::fill_colour_op(colour) + "\n";
    std::vector<pdf::Rect> all = rects;
    all.insert(all.end(), glyphs.begin(), glyphs.end());
    for (const auto& r : all)
        out += pdf::write_number(r.x0) + " " + pdf::write_number(r.y0) + " " + pdf::write_number(r.x1 - r.x0) + " " +
               pdf::write_number(r.y1 - r.y0) + " re\n";
    out += "f\nQ\n";
    return out;
}

}  // namespace

CoreResult<RedactionResult> apply_redactions(pdf::PdfDocument& doc, std::span<const RedactionArea> areas,
                                             const RedactionOptions& options) {
    RedactionResult counts;
    if (areas.empty()) return counts;
    std::map<std::uint64_t, std::vector<pdf::Rect>> groups;
    for (const auto& a : areas) {
        if (!(a.rect.width() > 0.01 && a.rect.height() > 0.01)) continue;
        groups[a.page].push_back(a.rect);
    }
    if (groups.empty()) return counts;
    for (const auto& [index, rects] : groups) {
        if (!pdf::page_id(doc, index))
            return std::unexpected(CoreError::no_such_page(index));
    }
    auto bytes = pdf::serialize_pdf(doc);
    if (!bytes) return std::unexpected(bytes.error());
    FontMeasurer fonts(std::move(*bytes));

    // Every page is worked out first, so that a refused page changes nothing.
    std::vector<PagePlan> plans;
    auto applied = pdf::guarded([&]() -> pdf::CoreResult<void> {
        for (const auto& [index, rects] : groups) {
            PagePlan plan{*pdf::page_id(doc, index), std::nullopt, {}, rects};
            auto content = decoded_content(doc, plan.id, index + 1);
            if (!content) return std::unexpected(content.error());
            auto inherited = pdf::inherited_attribute(doc, plan.id, "/Resources");
            plan.resources = inherited && inherited->isDictionary() ? inherited->shallowCopy()
                                                                    : QPDFObjectHandle::newDictionary();
            Page page{rects, index + 1};
            const auto characters_before = counts.characters;
            Rewriter rewriter(doc, page, options, fonts, counts);
            auto rewritten = rewriter.rewrite(*content, plan.resources);
            if (!rewritten) return std::unexpected(rewritten.error());
            plan.content = std::move(*rewritten);
            plan.lost_glyphs = counts.characters > characters_before;
            plan.glyph_boxes = rewriter.glyph_boxes();
            plan.retired = rewriter.retired();
            plans.push_back(std::move(plan));
        }
        // What the pages no longer draw must not stay in the bytes: what was reachable from
        // the replaced pictures, forms, contents, thumbnails and removed annotations, and is
        // no longer reachable from the trailer afterwards, becomes null.
        std::set<QPDFObjGen> retired;
        for (auto& plan : plans) {
            auto page = doc.qpdf().getObject(plan.id);
            std::vector<QPDFObjectHandle> roots;
            for (const auto& id : plan.retired) roots.push_back(doc.qpdf().getObject(id));
            if (plan.content)
                for (auto id : content::page_content_ids(doc, plan.id)) roots.push_back(doc.qpdf().getObject(id));
            if (page.isDictionary()) {
                roots.push_back(page.getKey("/Thumb"));
                if (options.comments_and_fields) roots.push_back(page.getKey("/Annots"));
            }
            for (auto& root : roots)
                if (root.isIndirect() || root.isArray()) collect_reachable(root, retired);
            if (page.isDictionary() && page.getKey("/Annots").isIndirect()) retired.erase(page.getKey("/Annots").getObjGen());
        }
        for (auto& plan : plans) {
            auto page = doc.qpdf().getObject(plan.id);
            if (!page.isDictionary()) return std::unexpected(CoreError::damaged("A marked page is not a page."));
            if (plan.content) {
                page.replaceKey("/Resources", plan.resources);
                auto set = content::set_page_contents(doc, plan.id, *plan.content);
                if (!set) return std::unexpected(set.error());
            }
            if (options.comments_and_fields) counts.comments_and_fields += remove_annotations(doc, page, plan.rects);
            page.removeKey("/Thumb");
            if (plan.lost_glyphs) {
                std::set<QPDFObjGen> seen;
                clear_alternate_texts(doc.qpdf().getRoot().getKey("/StructTreeRoot"), plan.id, QPDFObjGen(), seen, 0);
            }
            if (options.cover) {
                auto added = content::append_page_content(
                    doc, plan.id, cover_boxes(*options.cover, plan.rects, plan.glyph_boxes), false);
                if (!added) return std::unexpected(added.error());
            }
        }
        if (!retired.empty()) {
            drop_undrawn_xobjects(doc, retired);
            std::set<QPDFObjGen> live;
            collect_reachable(doc.trailer(), live);
            for (const auto& id : retired)
                if (!live.contains(id)) doc.qpdf().replaceObject(id, QPDFObjectHandle::newNull());
        }
        return {};
    });
    if (!applied) return std::unexpected(applied.error());
    return counts;
}

CoreResult<RedactionPreview> preview_redactions(pdf::PdfDocument& doc, std::span<const RedactionArea> areas,
                                                bool pictures) {
    RedactionPreview preview;
    std::map<std::uint64_t, std::vector<pdf::Rect>> groups;
    for (const auto& a : areas)
        if (a.rect.width() > 0.01 && a.rect.height() > 0.01) groups[a.page].push_back(a.rect);
    if (groups.empty()) return preview;
    auto bytes = pdf::serialize_pdf(doc);
    if (!bytes) return std::unexpected(bytes.error());
    FontMeasurer fonts(std::move(*bytes));
    RedactionOptions options;
    options.pictures = pictures;
    auto worked = pdf::guarded([&]() -> CoreResult<void> {
        for (const auto& [index, rects] : groups) {
            auto id = pdf::page_id(doc, index);
            if (!id) continue;
            auto content = decoded_content(doc, *id, index + 1);
            if (!content) continue;
            auto inherited = pdf::inherited_attribute(doc, *id, "/Resources");
            QPDFObjectHandle resources =
                inherited && inherited->isDictionary() ? inherited->shallowCopy() : QPDFObjectHandle::newDictionary();
            Page page{rects, index + 1};
            RedactionResult counts;
            Rewriter rewriter(doc, page, options, fonts, counts, true);
            // A page the engine would refuse shows nothing more; the apply says why.
            if (!rewriter.rewrite(*content, resources)) continue;
            for (const auto& r : rewriter.glyph_boxes()) preview.glyphs.push_back({r, index});
            for (std::uint64_t i = 0; i < counts.pictures_removed_whole; ++i) preview.whole_pictures.push_back(index);
        }
        return {};
    });
    if (!worked) return std::unexpected(worked.error());
    return preview;
}

}  // namespace core::redact
