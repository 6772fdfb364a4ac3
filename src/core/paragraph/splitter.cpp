// The block paragraph splitter.
#include "core/paragraph/splitter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core::paragraph {

// Closes a run of glyph indexes into one segment. Trailing blanks are dropped first, so a run of
// blanks alone gives nothing and a surviving run ends in a visible glyph; the medians below
// therefore have at least one value. Blanks inside the run stay in `glyphs` but count towards
// neither the extent nor the baseline and size.
std::optional<LineSegment> finish_segment(std::vector<std::size_t> run, const GlyphContext& context) {
    while (!run.empty() && context.rotated[run.back()].blank) run.pop_back();
    if (run.empty()) return std::nullopt;
    LineSegment out;
    std::vector<double> baselines, sizes;
    for (std::size_t index : run) {
        const RotatedGlyph& g = context.rotated[index];
        if (g.blank) continue;
        out.start = baselines.empty() ? g.start : std::min(out.start, g.start);
        out.end = baselines.empty() ? g.end : std::max(out.end, g.end);
        baselines.push_back(g.baseline);
        sizes.push_back(g.size);
    }
    out.baseline = upper_median(std::move(baselines));
    out.size = upper_median(std::move(sizes));
    out.glyphs = std::move(run);
    return out;
}

// Cuts each line of the block wherever the space before a visible glyph is at least that glyph's
// own size. With size 10 and ink reaching 100, a glyph starting at 110 opens a new segment and one
// at 109 stays. Blanks never open a segment and are not measured, so a gap filled with spaces
// counts the same as an empty one.
std::vector<LineSegment> line_segments(const Lines& block, const GlyphContext& context) {
    std::vector<LineSegment> out;
    auto finish = [&](std::vector<std::size_t>& run) {
        if (auto segment = finish_segment(std::move(run), context)) out.push_back(std::move(*segment));
        run.clear();
    };
    for (const auto& line : block) {
        std::vector<std::size_t> run;
        double reach = 0;
        for (std::size_t index : line) {
            const RotatedGlyph& g = context.rotated[index];
            if (g.blank) {
                if (!run.empty()) run.push_back(index);
                continue;
            }
            if (!run.empty() && g.start - reach >= g.size) {
                finish(run);
                reach = g.end;
            } else {
                // The furthest end so far, not the last glyph's end: a glyph lying inside the
                // extent of an earlier one must not make the next gap look wider.
                reach = run.empty() ? g.end : std::max(reach, g.end);
            }
            run.push_back(index);
        }
        finish(run);
    }
    return out;
}

// Picks the gaps of one row that really part columns. A gap wide by itself is enough; a narrower
// one needs a gap at the same place in a nearby row. The result keeps the left-to-right order of
// `gaps[row]`, which the caller's single pass over the cuts relies on.
std::vector<RowGap> split_gaps(std::size_t row, const std::vector<TextRow>& rows,
                               const std::vector<std::vector<RowGap>>& gaps, double split_width) {
    const TextRow& r = rows[row];
    auto lines_up = [&](const RowGap& gap) {
        auto visit = [&](std::size_t q) -> std::optional<bool> {  // nothing: too far, stop
            const TextRow& other = rows[q];
            // Distance is measured from the row being judged, not from row to row, so the walk
            // cannot creep down the page. At size 10 it stops at the first row more than 26 away.
            if (!(std::abs(other.baseline - r.baseline) <= 2.6 * std::max(r.size, other.size))) return std::nullopt;
            // At size 10, gaps 100 to 112 and 103 to 115 share 9, which is at least 8, so they
            // line up; a gap 106 to 118 would share only 6.
            for (const RowGap& g : gaps[q])
                if (std::min(gap.end, g.end) - std::max(gap.start, g.start) >= 0.8 * std::min(r.size, other.size))
                    return true;
            return false;
        };
        for (std::size_t q = row; q-- > 0;) {
            auto hit = visit(q);
            if (!hit) break;
            if (*hit) return true;
        }
        for (std::size_t q = row + 1; q < rows.size(); ++q) {
            auto hit = visit(q);
            if (!hit) break;
            if (*hit) return true;
        }
        return false;
    };
    std::vector<RowGap> out;
    for (const RowGap& gap : gaps[row]) {
        const double w = gap.end - gap.start;
        if (w >= split_width || w >= 2.5 * r.size || lines_up(gap)) out.push_back(gap);
    }
    return out;
}

namespace {

// A stretch of one row between column cuts, the unit that paragraphs are chained from. `up`,
// `down` and `predecessor` are indexes into the vector of pieces. `up` is merely the piece found
// above, while `down` and `predecessor` are set in pairs, only when both sides found each other.
struct LinePiece {
    std::vector<std::size_t> glyphs;
    double start = 0, end = 0, baseline = 0, size = 0;
    std::size_t row = 0;
    std::size_t word_count = 0;
    double first_word_width = 0;
    double word_gap = 0;
    double bold_share = 0;
    double second_start = 0;
    bool follows_marker = false;
    ListMarker marker = ListMarker::None;
    std::optional<std::size_t> up, down, predecessor;

    double width() const { return end - start; }
};

// Groups segments into rows from the highest baseline down. A row keeps the baseline of its first
// segment while its size grows to the largest member, so a staircase of slightly lower segments is
// measured from the top one and not from its neighbour. At size 10 the tolerance is 2.
std::vector<TextRow> make_rows(std::vector<LineSegment> segments) {
    std::stable_sort(segments.begin(), segments.end(),
                     [](const LineSegment& a, const LineSegment& b) { return total_less(b.baseline, a.baseline); });
    std::vector<TextRow> rows;
    for (auto& s : segments) {
        if (!rows.empty()) {
            TextRow& r = rows.back();
            const double m = std::max(r.size, s.size);
            if (std::abs(r.baseline - s.baseline) <= 0.2 * m) {
                r.size = m;
                r.segments.push_back(std::move(s));
                continue;
            }
        }
        TextRow row;
        row.baseline = s.baseline;
        row.size = s.size;
        row.segments.push_back(std::move(s));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Superscripts, subscripts and small text set beside a line join that line's row.
std::vector<TextRow> join_small_rows(std::vector<TextRow> rows) {
    const std::size_t n = rows.size();
    // Row `r` hangs on row `a` when it is clearly smaller, its baseline lies near, and each of its
    // segments stays within one size of the extent of `a`. A size 7 subscript 3 below a size 12
    // line passes: 7 is under 10.2 and 3 under 5.4.
    auto attaches = [&](std::size_t r, std::size_t a) {
        const TextRow& R = rows[r];
        const TextRow& A = rows[a];
        if (!(R.size <= 0.85 * A.size)) return false;
        if (!(A.baseline - 0.45 * A.size <= R.baseline && R.baseline <= A.baseline + 0.8 * A.size)) return false;
        double left = std::numeric_limits<double>::infinity(), right = -left;
        for (const auto& s : A.segments) {
            left = std::min(left, s.start);
            right = std::max(right, s.end);
        }
        for (const auto& s : R.segments)
            if (!(s.start >= left - A.size && s.end <= right + A.size)) return false;
        return true;
    };
    std::vector<std::optional<std::size_t>> target(n);
    for (std::size_t r = 0; r < n; ++r) {
        if (r > 0 && attaches(r, r - 1)) target[r] = r - 1;
        else if (r + 1 < n && attaches(r, r + 1)) target[r] = r + 1;
    }
    std::vector<bool> gone(n, false);
    for (std::size_t r = 0; r < n; ++r) {
        // A row whose target is itself about to be moved stays a row of its own; otherwise its
        // segments would land in a row that is dropped below and be lost.
        if (!target[r] || target[*target[r]]) continue;
        auto& into = rows[*target[r]].segments;
        for (auto& s : rows[r].segments) into.push_back(std::move(s));
        gone[r] = true;
    }
    std::vector<TextRow> out;
    for (std::size_t r = 0; r < n; ++r)
        if (!gone[r]) out.push_back(std::move(rows[r]));
    return out;
}

// The widest space inside any one segment. `reach` starts afresh for each segment, so the spaces
// between segments, which are the ones being judged as column gaps, do not raise the measure.
double widest_inner_gap(const TextRow& row, const GlyphContext& context) {
    double widest = 0;
    for (const auto& s : row.segments) {
        bool any = false;
        double reach = 0;
        for (std::size_t index : s.glyphs) {
            const RotatedGlyph& g = context.rotated[index];
            if (g.blank) continue;
            if (any) widest = std::max(widest, g.start - reach);
            reach = any ? std::max(reach, g.end) : g.end;
            any = true;
        }
    }
    return widest;
}

// Merges neighbouring segments of a row into one piece; `parts` must not be empty. Baseline and
// size come from the segment with the most glyphs (the later one on a tie), so a joined
// superscript does not shift the line or change its size.
LinePiece make_piece(std::vector<const LineSegment*> parts, std::size_t row, const GlyphContext& context) {
    LinePiece p;
    p.row = row;
    const LineSegment* fullest = parts.front();
    p.start = parts.front()->start;
    p.end = parts.front()->end;
    for (const LineSegment* s : parts) {
        p.glyphs.insert(p.glyphs.end(), s->glyphs.begin(), s->glyphs.end());
        p.start = std::min(p.start, s->start);
        p.end = std::max(p.end, s->end);
        if (s->glyphs.size() >= fullest->glyphs.size()) fullest = s;
    }
    p.baseline = fullest->baseline;
    p.size = fullest->size;
    auto words = line_words(context, p.glyphs);
    p.word_count = words.size();
    if (!words.empty()) {
        p.first_word_width = words[0].end - words[0].start;
        p.marker = list_marker(words[0].text);
    }
    if (words.size() >= 2) {
        std::vector<double> gaps;
        for (std::size_t i = 1; i < words.size(); ++i) gaps.push_back(words[i].start - words[i - 1].end);
        p.word_gap = upper_median(std::move(gaps));
        p.second_start = words[1].start;
    } else {
        // With a single word there is no second start, so the end of the piece stands in.
        p.second_start = p.end;
    }
    std::size_t bold = 0, non_blank = 0;
    for (std::size_t index : p.glyphs) {
        if (context.rotated[index].blank) continue;
        ++non_blank;
        if (context.glyphs[index].style.bold) ++bold;
    }
    p.bold_share = static_cast<double>(bold) / static_cast<double>(std::max<std::size_t>(non_blank, 1));
    return p;
}

// Requires a shared width of more than half the smallest size or width involved. Taking the widths
// in lets a very short piece, such as a lone digit 4 wide, match with just over 2 in common.
bool overlaps(const LinePiece& p, const LinePiece& c) {
    const double overlap = std::min(p.end, c.end) - std::max(p.start, c.start);
    return overlap > 0.5 * std::min({p.size, c.size, p.width(), c.width()});
}

}  // namespace

// Works in stages that each need the one before: segments become rows, rows are cut into pieces at
// column gaps, pieces are linked to the one above and below, and each linked chain is cut into
// paragraphs where `goes_on` refuses the next line. Paragraphs come out in order of their chain's
// top piece, row by row and left to right.
std::vector<Lines> split_block(const Lines& block, const GlyphContext& context) {
    // Joining appends the small segments at the end of their new row, hence the sort by start
    // afterwards. Gaps, cuts and the order of pieces all depend on it.
    std::vector<TextRow> rows = join_small_rows(make_rows(line_segments(block, context)));
    for (auto& row : rows)
        std::stable_sort(row.segments.begin(), row.segments.end(),
                         [](const LineSegment& a, const LineSegment& b) { return total_less(a.start, b.start); });

    std::vector<std::vector<RowGap>> gaps(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& segments = rows[r].segments;
        double reach = segments.front().end;
        for (std::size_t i = 1; i < segments.size(); ++i) {
            // 0.9 rather than a whole size: two-column TeX sets its columns one em apart, and
            // rounding leaves some of those gaps a hair under it, so the columns would merge.
            if (segments[i].start - reach >= 0.9 * rows[r].size) gaps[r].push_back({reach, segments[i].start, i});
            reach = std::max(reach, segments[i].end);
        }
    }

    std::vector<LinePiece> pieces;
    std::vector<std::vector<std::size_t>> row_pieces(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // At size 10 with inner gaps up to 3 the width is 15; with loosely spaced words 8 apart it
        // rises to 24, so stretched justified text is not cut. `split_gaps` accepts 2.5 sizes in
        // any case.
        const double split_width = 1.5 * std::max(rows[r].size, 2 * widest_inner_gap(rows[r], context));
        std::vector<const LineSegment*> part;
        std::size_t next_cut = 0;
        const auto cuts = split_gaps(r, rows, gaps, split_width);
        for (std::size_t i = 0; i < rows[r].segments.size(); ++i) {
            // A cut names the segment after its gap, which is at least 1, so `part` already holds
            // a segment whenever a piece is closed here.
            if (next_cut < cuts.size() && cuts[next_cut].segment == i) {
                ++next_cut;
                row_pieces[r].push_back(pieces.size());
                pieces.push_back(make_piece(std::move(part), r, context));
                part.clear();
            }
            part.push_back(&rows[r].segments[i]);
        }
        row_pieces[r].push_back(pieces.size());
        pieces.push_back(make_piece(std::move(part), r, context));
    }

    for (const auto& list : row_pieces)
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            const LinePiece& p = pieces[list[i]];
            LinePiece& q = pieces[list[i + 1]];
            if (p.word_count == 1 && p.marker != ListMarker::None && 6 * p.size > q.start - p.end) q.follows_marker = true;
        }

    // The one piece of the nearest row within reach that overlaps `p`; nothing when none, or
    // when two of a row do.
    auto search = [&](std::size_t index, bool upwards) -> std::optional<std::size_t> {
        const LinePiece& p = pieces[index];
        const std::size_t n = rows.size();
        for (std::size_t step = 1; step <= n; ++step) {
            if (upwards ? step > p.row : p.row + step >= n) break;
            const std::size_t r = upwards ? p.row - step : p.row + step;
            if (row_pieces[r].empty()) continue;
            const LinePiece& first = pieces[row_pieces[r].front()];
            // The row's first piece stands for the whole row. Rows without an overlapping piece
            // are skipped, but the search ends once one lies too far off.
            if (std::abs(first.baseline - p.baseline) > 3.05 * std::max(p.size, first.size)) return std::nullopt;
            std::optional<std::size_t> found;
            for (std::size_t c : row_pieces[r]) {
                if (!overlaps(p, pieces[c])) continue;
                if (found) return std::nullopt;
                found = c;
            }
            if (found) return found;
        }
        return std::nullopt;
    };
    // Every `up` must be known before the next loop compares against it. A heading above two
    // columns finds two pieces below and gets no `down`; both columns find the heading as `up`,
    // yet neither gets a predecessor, so each starts its own chain.
    for (std::size_t i = 0; i < pieces.size(); ++i) pieces[i].up = search(i, true);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto below = search(i, false);
        if (below && pieces[*below].up == i) {
            pieces[i].down = below;
            pieces[*below].predecessor = i;
        }
    }

    // Decides whether `next` belongs to the paragraph in `chain`, which must not be empty. The
    // early tests look for reasons to break; the last ones ask whether the line above was full,
    // that is, whether the first word of `next` had no room left there.
    auto goes_on = [&](const std::vector<std::size_t>& chain, std::size_t next) {
        const LinePiece& L = pieces[chain.back()];
        const LinePiece& N = pieces[next];
        const LinePiece& c0 = pieces[chain.front()];
        const std::size_t k = chain.size();
        const double s = N.size;
        const double d = L.baseline - N.baseline;
        const double m = std::max(L.size, s);
        // Here and below, the form !(a <= b) also ends the paragraph when a value is NaN. Sizes 10
        // and 10.5 pass; 10 and 10.6 do not.
        if (!(std::abs(L.size - s) <= 0.05 * m)) return false;                  // sizes
        if (!(std::abs(L.bold_share - N.bold_share) <= 0.6)) return false;      // boldness
        if (!(0.4 * m <= d && d <= 3 * m)) return false;                         // spacing range
        // One pair of short cells, under four words each and linked from row to row, parts the two
        // rows for all their pieces, including a column of longer text beside them.
        if (row_pieces[L.row].size() >= 2 && row_pieces[N.row].size() >= 2) {  // rows of short cells
            for (std::size_t c : row_pieces[L.row]) {
                const LinePiece& piece = pieces[c];
                if (piece.word_count < 4 && piece.down && pieces[*piece.down].word_count < 4 &&
                    pieces[*piece.down].row == N.row)
                    return false;
            }
        }
        if (N.follows_marker) return false;  // text after a marker
        if (N.marker == ListMarker::Strong) return false;  // list markers
        // A weak marker may be an ordinary wrapped word, so it breaks only with support: the
        // paragraph itself began with a marker, or the line below has one or is indented past this
        // line, as under a hanging item.
        if (N.marker == ListMarker::Weak) {
            if (c0.marker != ListMarker::None) return false;
            if (N.down) {
                const LinePiece& A = pieces[*N.down];
                if (A.marker != ListMarker::None || A.start > N.start + 0.15 * s) return false;
            }
        }
        // From the third line on, spacing must match the previous step: at size 10, steps of 12
        // and then 18 break. For a second line there is no earlier step, so the spacing below it
        // is used, then the spacing above the first line, and with neither a plain limit of 1.75
        // sizes.
        if (k >= 2) {  // even spacing
            const LinePiece& P = pieces[chain[k - 2]];
            if (!(std::abs(d - (P.baseline - L.baseline)) <= 0.07 * s)) return false;
        } else if (N.down && std::abs(pieces[*N.down].size - s) <= 0.05 * s) {
            if (!(d <= (N.baseline - pieces[*N.down].baseline) + 0.07 * s)) return false;
        } else if (c0.predecessor && std::abs(pieces[*c0.predecessor].size - s) <= 0.05 * s) {
            const LinePiece& U = pieces[*c0.predecessor];
            if (!(d <= 1.75 * s || U.baseline - c0.baseline > d + 0.07 * s)) return false;
        } else if (!(d <= 1.75 * s)) {
            return false;
        }
        // Alignment, and how full the last line is.
        bool left = true, right = true, centred = true;
        double widest = N.width(), reach = N.end;
        for (std::size_t c : chain) {
            const LinePiece& piece = pieces[c];
            left = left && std::abs(piece.start - N.start) <= 0.15 * s;
            right = right && std::abs(piece.end - N.end) <= 0.15 * s;
            centred = centred && std::abs((piece.start + piece.end) / 2 - (N.start + N.end) / 2) <= 0.2 * s;
            widest = std::max(widest, piece.width());
            reach = std::max(reach, piece.end);
        }
        // An estimate of the space the wrapped word would have needed, kept between 0.15 and 0.4
        // of the size so that justified lines do not inflate it.
        const double w = L.word_gap > 0 ? std::clamp(L.word_gap * 0.9, 0.15 * s, 0.4 * s) : 0.22 * s;
        // Without a common left edge, widths are compared instead of ends. With a widest line of
        // 300, a last line of 280, a space of 2.5 and a next word of 30, the sum 312.5 exceeds the
        // limit, so the text goes on; a last line of 200 would end it.
        if (!left && (right || centred)) return w + L.width() + N.first_word_width > widest - 0.05 * s;
        // The first line may be indented by any amount, or may start with a marker whose second
        // word the next line aligns with. From the third line on, the second line sets the margin.
        bool start_agrees;
        if (k == 1)
            start_agrees = c0.start >= N.start - 0.15 * s ||
                           (c0.marker != ListMarker::None && std::abs(N.start - c0.second_start) <= 0.6 * s);
        else
            start_agrees = std::abs(pieces[chain[1]].start - N.start) <= 0.15 * s;
        if (!start_agrees) return false;
        // In a narrow column of short lines the lines' own ends say little about the room
        // available, so the next piece to the right sets the limit. If it starts at 200 and the
        // size is 10, the reach becomes at least 185. Pieces of a row run left to right, so the
        // first match is the nearest.
        if (L.word_count <= 3) {
            for (std::size_t c : row_pieces[L.row])
                if (pieces[c].start > L.end) {
                    reach = std::max(reach, pieces[c].start - 1.5 * s);
                    break;
                }
        }
        return L.end + w + N.first_word_width > reach - 0.05 * s;
    };

    std::vector<Lines> out;
    auto emit = [&](const std::vector<std::size_t>& chain) {
        Lines paragraph;
        for (std::size_t c : chain) paragraph.push_back(pieces[c].glyphs);
        out.push_back(std::move(paragraph));
    };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // A piece with a predecessor is reached through that piece's chain; starting here too
        // would emit it twice.
        if (pieces[i].predecessor) continue;
        std::vector<std::size_t> chain{i};
        while (auto next = pieces[chain.back()].down) {
            // The refused piece opens the next paragraph, so the later tests measure from it and
            // not from the old first line.
            if (!goes_on(chain, *next)) {
                emit(chain);
                chain.clear();
            }
            chain.push_back(*next);
        }
        emit(chain);
    }
    return out;
}

}  // namespace core::paragraph
