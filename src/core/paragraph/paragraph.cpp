// Page paragraphs: direction groups, runs of evenly spaced lines, blocks of lines that do not
// lie over each other, then the splitter, the attributes, lone-line alignment and reading order.
#include "core/paragraph/paragraph.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace core::paragraph {
namespace {

// Gathers a page's usable glyphs into lines grouped by direction and mirroring, and measures each
// group in a frame turned to its own angle. Lines join into runs, runs into blocks, and each block
// is split and built into paragraphs before its lone lines are aligned against their neighbours.
// The rotated glyphs and the glyph-to-line table are indexed by page glyph and shared by the later
// steps, so a group's glyphs must be rotated before its blocks are split. Reading order comes
// last, in the page's display frame.
struct LineExtent {
    double start = 0, end = 0, baseline = 0, size = 0;
};

// Groups this large skip runs and blocks: the pairwise block test would not finish in time.
constexpr std::size_t kMaxGroupLines = 4000;

// The thresholds below are multiples of the glyph size, so a zero or non-finite size would make
// them meaningless.
bool usable(const render::Glyph& g) { return !g.invisible && !g.recognised && std::isfinite(g.size) && g.size > 0.01; }

bool collide(const LineExtent& a, const LineExtent& b) {
    const double s = std::min(a.size, b.size);
    const double along = std::min(a.end, b.end) - std::max(a.start, b.start);
    const double shorter = std::min(a.end - a.start, b.end - b.start);
    // The shared length needed is capped by the shorter line: at size 10 a lone character 4 wide
    // collides from 2.4, not 10. The negated test also lets a NaN count as no collision.
    if (!(along >= std::min(s, 0.6 * shorter))) return false;
    // Each line fills a band from 0.22 of its size below the baseline to 0.78 above. At size 10,
    // baselines 100 and 88 leave a gap of 2, while 100 and 96 share 6, over the 5 needed to
    // collide.
    const double across = std::min(a.baseline + 0.78 * a.size, b.baseline + 0.78 * b.size) -
                          std::max(a.baseline - 0.22 * a.size, b.baseline - 0.22 * b.size);
    if (!(across >= 0.5 * s)) return false;
    // Text drawn twice in nearly the same place may stay in one block.
    const bool copies = std::abs(a.baseline - b.baseline) <= 0.1 * s && std::abs(a.start - b.start) <= 0.1 * s &&
                        std::abs(a.end - b.end) <= 0.1 * s;
    return !copies;
}

// Lines (positions in the group) gathered into blocks.
std::vector<std::vector<std::size_t>> make_blocks(const std::vector<LineExtent>& extents) {
    std::vector<std::vector<std::size_t>> runs;
    bool run_open = false;
    bool has_step = false;
    double step = 0;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        const LineExtent& L = extents[i];
        if (run_open) {
            const LineExtent& P = extents[runs.back().back()];
            const double s = P.size;
            const double d = P.baseline - L.baseline;
            const bool same_row = std::abs(d) <= 0.02 * s && L.start >= P.end - 0.1 * s;
            // Baselines fall from line to line, so d is positive going down. At size 10 the next
            // line lies more than 3 and up to 30 below, with a size within 0.5.
            const bool next_line = 0.3 * s < d && d <= 3 * s && std::abs(L.size - s) <= 0.05 * s;
            if (next_line && !has_step) {
                step = d;
                has_step = true;
                runs.back().push_back(i);
                continue;
            }
            // The step is compared with the previous one, not the first, so spacing may drift: at
            // size 10, steps of 12, 12.8 and 13.6 stay together, but 12 then 14 opens a new run.
            if (next_line && std::abs(step - d) <= 0.1 * s) {
                step = d;
                runs.back().push_back(i);
                continue;
            }
            if (same_row) {
                runs.back().push_back(i);
                continue;
            }
        }
        runs.push_back({i});
        run_open = true;
        has_step = false;
    }
    std::vector<std::vector<std::size_t>> blocks;
    for (auto& run : runs) {
        auto fits = [&](const std::vector<std::size_t>& block) {
            for (std::size_t a : run)
                for (std::size_t b : block)
                    if (collide(extents[a], extents[b])) return false;
            return true;
        };
        // A run goes whole into the first block where none of its lines collides with a line
        // already there; otherwise it starts a new block.
        auto found = std::find_if(blocks.begin(), blocks.end(), fits);
        if (found == blocks.end()) blocks.push_back(std::move(run));
        else found->insert(found->end(), run.begin(), run.end());
    }
    return blocks;
}

pdf::Rect box_of(const Frame& frame, const pdf::Rect& bbox) { return box_in_frame(frame, bbox); }

// A one-line paragraph takes centred or right alignment from a longer paragraph it stands
// over or under.
void align_lone_lines(std::vector<PageParagraph>& block, const Frame& frame) {
    std::vector<pdf::Rect> boxes;
    for (const auto& p : block) boxes.push_back(box_of(frame, p.bbox));
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (block[i].lines.size() != 1) continue;
        const double s = block[i].font_size;
        const auto& me = boxes[i];
        bool shares_start = false;
        for (std::size_t j = 0; j < block.size(); ++j)
            if (j != i && std::abs(boxes[j].x0 - me.x0) <= 0.15 * s) shares_start = true;
        // A left edge shared with another paragraph of the block speaks for left alignment, so the
        // line is left as it is.
        if (shares_start) continue;
        std::optional<std::size_t> best;
        double best_distance = 0;
        for (std::size_t j = 0; j < block.size(); ++j) {
            const auto& c = boxes[j];
            if (j == i || block[j].lines.size() < 2) continue;
            if (!(c.x0 <= me.x0 - s && c.x1 >= me.x1 - 0.15 * s)) continue;
            // Negative when the two boxes overlap in height, so such a paragraph beats one merely
            // near; on a tie the earlier one stays.
            const double distance = std::max(c.y0 - me.y1, me.y0 - c.y1);
            if (!(distance <= 6 * s)) continue;
            if (!best || distance < best_distance) {
                best = j;
                best_distance = distance;
            }
        }
        if (!best) continue;
        const auto& c = boxes[*best];
        // Centre is tried before right. At size 10, a line from 140 to 200 under a paragraph from
        // 0 to 200 has centres 70 apart but equal right edges, so it becomes right-aligned.
        if (std::abs((me.x0 + me.x1) / 2 - (c.x0 + c.x1) / 2) <= 0.3 * s) block[i].align = ParagraphAlign::Centre;
        else if (std::abs(me.x1 - c.x1) <= 0.15 * s) block[i].align = ParagraphAlign::Right;
    }
}

}  // namespace

std::uint32_t angle_tenths(double dx, double dy) {
    double a = std::fmod(std::atan2(dy, dx) * 180.0 / 3.14159265358979323846, 360.0);
    if (a < 0) a += 360;
    const double q = std::round(a / 90);
    // 89.8° snaps to 900, and 359.8° to 3600, which the modulo below brings back to 0. A NaN angle
    // ends as 0.
    const double tenths = std::abs(a - 90 * q) <= 0.3 ? 900 * q : std::round(10 * a);
    std::int64_t t = 0;
    if (!std::isnan(tenths))
        t = tenths >= 2147483647.0 ? 2147483647 : tenths <= -2147483648.0 ? -2147483648LL : static_cast<std::int64_t>(tenths);
    t %= 3600;
    if (t < 0) t += 3600;
    return static_cast<std::uint32_t>(t);
}

std::vector<PageParagraph> find_paragraphs(const render::PageText& text, std::uint32_t rotation) {
    const std::size_t count = text.glyphs.size();
    GlyphLineTable line_of_glyph(count);
    std::map<std::pair<std::uint32_t, bool>, std::vector<std::vector<std::size_t>>> groups;
    for (std::size_t l = 0; l < text.lines.size(); ++l) {
        const auto& line = text.lines[l];
        std::vector<std::size_t> glyphs;
        double dx = 0, dy = 0, cross = 0;
        for (std::size_t i = line.start; i < std::min(line.end, count); ++i) {
            const render::Glyph& g = text.glyphs[i];
            if (!usable(g)) continue;
            line_of_glyph[i] = l;
            glyphs.push_back(i);
            const double bx = g.quad[1].x - g.quad[0].x, by = g.quad[1].y - g.quad[0].y;
            const double sx = g.quad[3].x - g.quad[0].x, sy = g.quad[3].y - g.quad[0].y;
            // Summing the baseline edges weighs each glyph by its length, so one small odd glyph
            // hardly turns the line.
            dx += bx;
            dy += by;
            cross += bx * sy - by * sx;
        }
        if (glyphs.empty()) continue;
        // A negative cross sum means mirrored glyphs, which are kept apart from plain ones at the
        // same angle.
        groups[{angle_tenths(dx, dy), cross < 0}].push_back(std::move(glyphs));
    }

    std::vector<RotatedGlyph> rotated(count);
    const GlyphContext context{text.glyphs, rotated, count};
    const Frame upright = frame_of(rotation / 10.0);
    std::vector<PageParagraph> found;
    std::vector<ReadingItem> items;
    for (auto& [key, lines] : groups) {
        const double angle = key.first / 10.0;
        const Frame frame = frame_of(angle);
        const bool turned = key.first != rotation || key.second;
        std::vector<LineExtent> extents;
        for (const auto& line : lines) {
            LineExtent e;
            bool first = true;
            for (std::size_t i : line) {
                rotated[i] = rotate_glyph(text.glyphs[i], frame);
                const RotatedGlyph& g = rotated[i];
                e.start = first ? g.start : std::min(e.start, g.start);
                e.end = first ? g.end : std::max(e.end, g.end);
                // The last glyph's baseline stands for the line, while its size is the largest
                // found.
                e.baseline = g.baseline;
                e.size = std::max(e.size, g.size);
                first = false;
            }
            extents.push_back(e);
        }
        std::vector<std::vector<std::size_t>> blocks;
        if (lines.size() > kMaxGroupLines) {
            blocks.emplace_back();
            for (std::size_t i = 0; i < lines.size(); ++i) blocks.back().push_back(i);
        } else {
            blocks = make_blocks(extents);
        }
        for (const auto& block : blocks) {
            Lines block_lines;
            for (std::size_t i : block) block_lines.push_back(lines[i]);
            std::vector<PageParagraph> made;
            for (auto& paragraph : split_block(block_lines, context))
                made.push_back(build_paragraph(text, rotated, line_of_glyph, std::move(paragraph), angle, turned));
            align_lone_lines(made, frame);
            for (auto& p : made) {
                // The item's index is the place the paragraph takes on the next line, so the two
                // pushes must stay in this order.
                items.push_back({found.size(), box_in_frame(upright, p.bbox), p.lines.size() == 1});
                found.push_back(std::move(p));
            }
        }
    }

    std::vector<std::size_t> order;
    reading_order(std::move(items), order, 0);
    std::vector<PageParagraph> out;
    out.reserve(found.size());
    for (std::size_t i : order) out.push_back(std::move(found[i]));
    return out;
}

}  // namespace core::paragraph
