#include "core/tables/tables.hpp"

#include "core/base/utf.hpp"
#include "core/paragraph/words.hpp"
#include "core/tables/bidi.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace core::tables {
namespace {

// Anything thinner than this is a rule; thicker boxes give their four sides.
constexpr double kRuleThickness = 3.0;
// Shorter thin marks are dots and bullets, not rules.
constexpr double kMinRuleLength = 4.0;
// Rules this close still touch: strokes seldom meet exactly.
constexpr double kTouch = 2.0;
// Grid lines closer than this are one line (double borders, overshooting joins).
constexpr double kSameEdge = 3.5;
// A page of hatching or a chart's fine grid is no table, and pairing its rules costs.
constexpr std::size_t kMaxRules = 4000;
// Graph paper, not a table: a grid this fine is left alone.
constexpr std::size_t kMaxCells = 20000;

struct Rule {
    double at = 0;           // y of a horizontal rule, x of a vertical one
    double from = 0, to = 0; // its extent along the other axis
};

bool finite_box(const pdf::Rect& b) {
    return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

void collect_rules(const std::vector<pdf::Rect>& painted, std::vector<Rule>& across, std::vector<Rule>& down) {
    for (const auto& b : painted) {
        if (!finite_box(b)) continue;
        const double w = b.x1 - b.x0, h = b.y1 - b.y0;
        if (w <= kRuleThickness && h <= kRuleThickness) continue;
        if (h <= kRuleThickness) {
            if (w >= kMinRuleLength) across.push_back({(b.y0 + b.y1) / 2, b.x0, b.x1});
        } else if (w <= kRuleThickness) {
            if (h >= kMinRuleLength) down.push_back({(b.x0 + b.x1) / 2, b.y0, b.y1});
        } else {
            // A stroked cell or a shaded one: its sides draw the grid.
            across.push_back({b.y0, b.x0, b.x1});
            across.push_back({b.y1, b.x0, b.x1});
            down.push_back({b.x0, b.y0, b.y1});
            down.push_back({b.x1, b.y0, b.y1});
        }
    }
}

// Rules on one line that overlap or nearly touch become one, so shared cell sides count once.
std::vector<Rule> merge_rules(std::vector<Rule> rules) {
    std::sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) { return a.at < b.at; });
    std::vector<Rule> out;
    std::size_t i = 0;
    while (i < rules.size()) {
        std::size_t j = i + 1;
        while (j < rules.size() && rules[j].at - rules[i].at <= kTouch) ++j;
        std::vector<Rule> line(rules.begin() + static_cast<std::ptrdiff_t>(i), rules.begin() + static_cast<std::ptrdiff_t>(j));
        std::sort(line.begin(), line.end(), [](const Rule& a, const Rule& b) { return a.from < b.from; });
        Rule current = line.front();
        double sum = current.at;
        std::size_t count = 1;
        auto flush = [&] {
            current.at = sum / static_cast<double>(count);
            out.push_back(current);
        };
        for (std::size_t k = 1; k < line.size(); ++k) {
            if (line[k].from <= current.to + kTouch) {
                current.to = std::max(current.to, line[k].to);
                sum += line[k].at;
                ++count;
            } else {
                flush();
                current = line[k];
                sum = current.at;
                count = 1;
            }
        }
        flush();
        i = j;
    }
    return out;
}

struct Sets {
    std::vector<std::size_t> parent;
    explicit Sets(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    std::size_t find(std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }
    void join(std::size_t a, std::size_t b) { parent[find(a)] = find(b); }
};

bool crosses(const Rule& h, const Rule& v) {
    return v.at >= h.from - kTouch && v.at <= h.to + kTouch && h.at >= v.from - kTouch && h.at <= v.to + kTouch;
}

// Sorted positions, those within kSameEdge of the previous one folded into their mean.
std::vector<double> cluster(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::vector<double> out;
    std::size_t i = 0;
    while (i < values.size()) {
        std::size_t j = i + 1;
        double sum = values[i];
        while (j < values.size() && values[j] - values[j - 1] <= kSameEdge) sum += values[j++];
        out.push_back(sum / static_cast<double>(j - i));
        i = j;
    }
    return out;
}

// How much of [from, to] the rules lying on `at` cover; the rules are sorted by position.
double covered_length(const std::vector<Rule>& rules, double at, double from, double to) {
    std::vector<std::pair<double, double>> parts;
    auto it = std::lower_bound(rules.begin(), rules.end(), at - kSameEdge,
                               [](const Rule& r, double x) { return r.at < x; });
    for (; it != rules.end() && it->at <= at + kSameEdge; ++it) {
        const Rule& r = *it;
        const double a = std::max(from, r.from), b = std::min(to, r.to);
        if (b > a) parts.emplace_back(a, b);
    }
    std::sort(parts.begin(), parts.end());
    double total = 0, reach = from;
    for (const auto& [a, b] : parts) {
        const double start = std::max(a, reach);
        if (b > start) total += b - start;
        reach = std::max(reach, b);
    }
    return total;
}

struct Grid {
    bool ruled = true;       // drawn with rules, rather than set out by alignment alone
    std::vector<double> xs;  // ascending
    std::vector<double> ys;  // descending
    // Whether each outer edge is a drawn rule rather than the reach of the others.
    bool left_ruled = true, right_ruled = true, top_ruled = true, bottom_ruled = true;
    std::vector<Rule> across, down;  // the rules drawing it
};

std::optional<Grid> grid_of(std::vector<const Rule*> across, std::vector<const Rule*> down) {
    pdf::Rect reach = pdf::kNoBounds;  // of all the rules
    std::vector<double> xs, ys;
    for (const Rule* r : across) {
        reach.x0 = std::min(reach.x0, r->from);
        reach.x1 = std::max(reach.x1, r->to);
        reach.y0 = std::min(reach.y0, r->at);
        reach.y1 = std::max(reach.y1, r->at);
        ys.push_back(r->at);
    }
    for (const Rule* r : down) {
        reach.y0 = std::min(reach.y0, r->from);
        reach.y1 = std::max(reach.y1, r->to);
        reach.x0 = std::min(reach.x0, r->at);
        reach.x1 = std::max(reach.x1, r->at);
        xs.push_back(r->at);
    }
    Grid g;
    const auto near = [](const std::vector<double>& v, double x) {
        return std::any_of(v.begin(), v.end(), [x](double e) { return std::abs(e - x) <= kSameEdge; });
    };
    g.left_ruled = near(xs, reach.x0);
    g.right_ruled = near(xs, reach.x1);
    g.bottom_ruled = near(ys, reach.y0);
    g.top_ruled = near(ys, reach.y1);
    xs.push_back(reach.x0);
    xs.push_back(reach.x1);
    ys.push_back(reach.y0);
    ys.push_back(reach.y1);
    g.xs = cluster(std::move(xs));
    g.ys = cluster(std::move(ys));
    std::reverse(g.ys.begin(), g.ys.end());
    if (g.xs.size() < 3 || g.ys.size() < 3 || (g.xs.size() - 1) * (g.ys.size() - 1) > kMaxCells) return std::nullopt;
    for (const Rule* r : across) g.across.push_back(*r);
    for (const Rule* r : down) g.down.push_back(*r);
    for (auto* rules : {&g.across, &g.down})
        std::sort(rules->begin(), rules->end(), [](const Rule& a, const Rule& b) { return a.at < b.at; });
    return g;
}

// Tables drawn one right under the other share a rule and so one grid. Where neither of two
// neighbouring rows has its column rules within the other's, the grid is cut in two, and each
// part keeps the columns its own rules draw.
std::vector<Grid> split_stacked(const Grid& g) {
    const std::size_t rows = g.ys.size() - 1, inner = g.xs.size() - 2;
    std::vector<std::vector<bool>> ruled(rows, std::vector<bool>(inner));
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < inner; ++c)
            ruled[r][c] = covered_length(g.down, g.xs[c + 1], g.ys[r + 1], g.ys[r]) >= 0.5 * (g.ys[r] - g.ys[r + 1]);
    auto within = [inner](const std::vector<bool>& a, const std::vector<bool>& b) {
        for (std::size_t c = 0; c < inner; ++c)
            if (a[c] && !b[c]) return false;
        return true;
    };
    std::vector<Grid> out;
    std::size_t first = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        if (r + 1 < rows && (within(ruled[r], ruled[r + 1]) || within(ruled[r + 1], ruled[r]))) continue;
        Grid band = g;
        band.ys.assign(g.ys.begin() + static_cast<std::ptrdiff_t>(first), g.ys.begin() + static_cast<std::ptrdiff_t>(r + 2));
        band.xs = {g.xs.front()};
        for (std::size_t c = 0; c < inner; ++c)
            for (std::size_t k = first; k <= r; ++k)
                if (ruled[k][c]) {
                    band.xs.push_back(g.xs[c + 1]);
                    break;
                }
        band.xs.push_back(g.xs.back());
        if (first > 0) band.top_ruled = true;
        if (r + 1 < rows) band.bottom_ruled = true;
        if (band.xs.size() >= 3 && band.ys.size() >= 3) out.push_back(std::move(band));
        first = r + 1;
    }
    return out;
}

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\n\r\u00A0") == std::string_view::npos;
}

pdf::Point centre(const render::Glyph& g) {
    pdf::Point c;
    for (const auto& p : g.quad) {
        c.x += p.x / 4;
        c.y += p.y / 4;
    }
    return c;
}

// The grid cell holding the point: column from the ascending edges, row from the falling ones.
std::optional<std::pair<std::size_t, std::size_t>> cell_at(const Grid& g, pdf::Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    if (p.x < g.xs.front() || p.x > g.xs.back() || p.y > g.ys.front() || p.y < g.ys.back()) return std::nullopt;
    auto col = static_cast<std::size_t>(std::upper_bound(g.xs.begin(), g.xs.end(), p.x) - g.xs.begin());
    auto row = static_cast<std::size_t>(
        std::upper_bound(g.ys.begin(), g.ys.end(), p.y, [](double y, double e) { return y > e; }) - g.ys.begin());
    col = std::clamp<std::size_t>(col, 1, g.xs.size() - 1) - 1;
    row = std::clamp<std::size_t>(row, 1, g.ys.size() - 1) - 1;
    return std::pair{row, col};
}

// One visual line of a cell: the glyphs on one baseline, left to right.
struct CellLine {
    double baseline = 0;
    double size = 0;
    double start = 0;
    std::vector<std::size_t> glyphs;
};

std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

void fill_cell(const render::PageText& text, const std::vector<std::size_t>& line_of, Cell& cell) {
    // Glyphs of one text line stay together; lines on one baseline are read left to right.
    std::vector<CellLine> pieces;
    for (std::size_t gi : cell.glyphs) {
        const auto& g = text.glyphs[gi];
        if (!pieces.empty() && line_of[pieces.back().glyphs.back()] == line_of[gi]) {
            pieces.back().glyphs.push_back(gi);
            continue;
        }
        CellLine piece;
        piece.baseline = (g.quad[0].y + g.quad[1].y) / 2;
        piece.size = std::isfinite(g.size) ? g.size : 0;
        piece.start = g.quad[0].x;
        piece.glyphs.push_back(gi);
        pieces.push_back(std::move(piece));
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const CellLine& a, const CellLine& b) {
        return a.baseline > b.baseline;
    });
    std::vector<std::vector<CellLine>> lines;
    for (auto& p : pieces) {
        if (!lines.empty()) {
            const CellLine& top = lines.back().front();
            if (std::abs(top.baseline - p.baseline) <= 0.3 * std::max({top.size, p.size, 1.0})) {
                lines.back().push_back(std::move(p));
                continue;
            }
        }
        lines.push_back({std::move(p)});
    }
    std::string letters;
    for (std::size_t gi : cell.glyphs) letters += text.glyphs[gi].text;
    const bool right_to_left = mostly_right_to_left(letters);
    cell.glyphs.clear();
    std::string out;
    for (auto& line : lines) {
        std::stable_sort(line.begin(), line.end(), [](const CellLine& a, const CellLine& b) { return a.start < b.start; });
        std::string joined;
        const std::size_t first = cell.glyphs.size();
        for (const auto& piece : line) {
            cell.glyphs.insert(cell.glyphs.end(), piece.glyphs.begin(), piece.glyphs.end());
            if (right_to_left) continue;
            std::string part = glyph_text(text, piece.glyphs);
            if (part.empty()) continue;
            if (!joined.empty()) joined += ' ';
            joined += part;
        }
        if (right_to_left) {
            const std::span<const std::size_t> placed(cell.glyphs.data() + first, cell.glyphs.size() - first);
            joined = trimmed(base::utf8_sanitise(right_to_left_text(text, placed_left_to_right(text, placed))));
        }
        if (joined.empty()) continue;
        if (!out.empty()) out += '\n';
        out += joined;
    }
    cell.text = std::move(out);
}

// Neighbouring grid cells with no rule between them are one cell.
void join_cells(const Grid& g, Table& table) {
    const std::size_t rows = g.ys.size() - 1, cols = g.xs.size() - 1;
    Sets sets(rows * cols);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            const double top = g.ys[r], bottom = g.ys[r + 1], left = g.xs[c], right = g.xs[c + 1];
            if (c + 1 < cols && covered_length(g.down, right, bottom, top) < 0.5 * (top - bottom))
                sets.join(r * cols + c, r * cols + c + 1);
            if (r + 1 < rows && covered_length(g.across, bottom, left, right) < 0.5 * (right - left))
                sets.join(r * cols + c, (r + 1) * cols + c);
        }
    struct Span {
        std::size_t r0 = SIZE_MAX, c0 = SIZE_MAX, r1 = 0, c1 = 0, count = 0;
    };
    std::vector<Span> spans(rows * cols);
    for (std::size_t i = 0; i < rows * cols; ++i) {
        Span& s = spans[sets.find(i)];
        s.r0 = std::min(s.r0, i / cols);
        s.c0 = std::min(s.c0, i % cols);
        s.r1 = std::max(s.r1, i / cols);
        s.c1 = std::max(s.c1, i % cols);
        ++s.count;
    }
    for (const Span& s : spans) {
        // Only whole rectangles merge; a ragged gap in the rules leaves the cells apart.
        if (s.count < 2 || s.count != (s.r1 - s.r0 + 1) * (s.c1 - s.c0 + 1)) continue;
        Cell& anchor = table.rows[s.r0][s.c0];
        anchor.row_span = s.r1 - s.r0 + 1;
        anchor.column_span = s.c1 - s.c0 + 1;
        for (std::size_t r = s.r0; r <= s.r1; ++r)
            for (std::size_t c = s.c0; c <= s.c1; ++c)
                if (r != s.r0 || c != s.c0) table.rows[r][c].covered = true;
    }
}

// For each grid position, row by row, the cell that owns it: its own, or the anchor of the span
// covering it.
std::vector<std::pair<std::size_t, std::size_t>> owners(const Table& t) {
    const std::size_t rows = t.rows.size(), cols = rows ? t.rows[0].size() : 0;
    std::vector<std::pair<std::size_t, std::size_t>> out(rows * cols);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) out[r * cols + c] = {r, c};
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            const Cell& cell = t.rows[r][c];
            if (cell.covered) continue;
            for (std::size_t rr = r; rr < std::min(rows, r + cell.row_span); ++rr)
                for (std::size_t cc = c; cc < std::min(cols, c + cell.column_span); ++cc) out[rr * cols + cc] = {r, c};
        }
    return out;
}

bool empty_column(const Table& t, std::size_t c) {
    return std::all_of(t.rows.begin(), t.rows.end(), [c](const auto& row) { return row[c].glyphs.empty(); });
}
bool empty_row(const Table& t, std::size_t r) {
    return std::all_of(t.rows[r].begin(), t.rows[r].end(), [](const Cell& cell) { return cell.glyphs.empty(); });
}

// Rules that overshoot the outer ones leave empty strips at the sides: drawn nowhere, they
// are not columns or rows. Strips are dropped only while no span reaches into them.
void drop_open_strips(const Grid& g, Table& t) {
    auto spans_into_column = [&t](std::size_t c) {
        for (const auto& row : t.rows)
            if (row[c].covered || row[c].column_span > 1) return true;
        return false;
    };
    auto spans_into_row = [&t](std::size_t r) {
        for (const auto& cell : t.rows[r])
            if (cell.covered || cell.row_span > 1) return true;
        return false;
    };
    if (!g.left_ruled && t.column_edges.size() > 3 && empty_column(t, 0) && !spans_into_column(0)) {
        t.column_edges.erase(t.column_edges.begin());
        for (auto& row : t.rows) row.erase(row.begin());
    }
    if (!g.right_ruled && t.column_edges.size() > 3 && empty_column(t, t.column_edges.size() - 2) &&
        !spans_into_column(t.column_edges.size() - 2)) {
        t.column_edges.pop_back();
        for (auto& row : t.rows) row.pop_back();
    }
    if (!g.top_ruled && t.row_edges.size() > 3 && empty_row(t, 0) && !spans_into_row(0)) {
        t.row_edges.erase(t.row_edges.begin());
        t.rows.erase(t.rows.begin());
    }
    if (!g.bottom_ruled && t.row_edges.size() > 3 && empty_row(t, t.rows.size() - 1) &&
        !spans_into_row(t.rows.size() - 1)) {
        t.row_edges.pop_back();
        t.rows.pop_back();
    }
    t.box.x0 = t.column_edges.front();
    t.box.x1 = t.column_edges.back();
    t.box.y1 = t.row_edges.front();
    t.box.y0 = t.row_edges.back();
}

// Cells of a ruled table hold fewer words than this, most of them.
constexpr std::size_t kMaxRuledCellWords = 15;

std::size_t word_count(std::string_view text) {
    std::size_t n = 0;
    bool in_word = false;
    for (char ch : text) {
        const bool space = ch == ' ' || ch == '\n';
        if (!space && !in_word) ++n;
        in_word = !space;
    }
    return n;
}

std::size_t median(std::vector<std::size_t> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Drawings (axes, curves, frames around figures) make grids too, but their labels fill few
// of the cells, or the cells merge into a single row or column.
bool looks_like_table(const Table& t) {
    std::size_t cells = 0, filled = 0;
    std::vector<std::size_t> words;
    std::vector<bool> rows(t.rows.size()), columns(t.column_edges.size() - 1);
    for (std::size_t r = 0; r < t.rows.size(); ++r)
        for (std::size_t c = 0; c < t.rows[r].size(); ++c) {
            const Cell& cell = t.rows[r][c];
            if (cell.covered) continue;
            ++cells;
            rows[r] = columns[c] = true;
            if (cell.text.empty()) continue;
            ++filled;
            words.push_back(word_count(cell.text));
        }
    const auto count = [](const std::vector<bool>& v) { return std::count(v.begin(), v.end(), true); };
    // Boxes that frame a page's regions (title bar, sidebar, body) hold paragraphs, not cells.
    return filled >= 3 && 5 * filled >= 2 * cells && count(rows) >= 2 && count(columns) >= 2 &&
           median(words) <= kMaxRuledCellWords;
}

std::vector<Grid> ruled_grids(const std::vector<pdf::Rect>& painted) {
    std::vector<Rule> across, down;
    collect_rules(painted, across, down);
    across = merge_rules(std::move(across));
    down = merge_rules(std::move(down));
    if (across.empty() || down.empty() || across.size() > kMaxRules || down.size() > kMaxRules) return {};

    Sets sets(across.size() + down.size());
    for (std::size_t h = 0; h < across.size(); ++h)
        for (std::size_t v = 0; v < down.size(); ++v)
            if (crosses(across[h], down[v])) sets.join(h, across.size() + v);

    std::vector<std::vector<const Rule*>> group_across(across.size() + down.size()), group_down(group_across.size());
    for (std::size_t h = 0; h < across.size(); ++h) group_across[sets.find(h)].push_back(&across[h]);
    for (std::size_t v = 0; v < down.size(); ++v) group_down[sets.find(across.size() + v)].push_back(&down[v]);

    std::vector<Grid> grids;
    for (std::size_t k = 0; k < group_across.size(); ++k) {
        if (group_across[k].empty() || group_down[k].empty()) continue;
        if (auto g = grid_of(std::move(group_across[k]), std::move(group_down[k])))
            for (auto& band : split_stacked(*g)) grids.push_back(std::move(band));
    }
    return grids;
}

// ---- Tables set out by alignment alone -------------------------------------------------

// White space this many ems wide parts a row into cells; a justified space stays narrower.
constexpr double kCellGap = 1.2;
// Rows of one table follow each other closely.
constexpr double kMaxRowStep = 2.5;
constexpr std::size_t kMinAlignedRows = 3;
// Cells hold a few words; lines of prose hold more.
constexpr std::size_t kMaxCellWords = 4;

struct Piece {
    double x0 = 0, x1 = 0;
};

struct TextRow {
    double baseline = 0, size = 0, top = 0, bottom = 0;
    std::vector<Piece> pieces;
};

bool upright(const render::Glyph& g) {
    const double dx = g.quad[1].x - g.quad[0].x, dy = g.quad[1].y - g.quad[0].y;
    for (const auto& p : g.quad)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return std::isfinite(g.size) && g.size > 0 && dx > 0 && std::abs(dy) <= 0.01 * dx;
}

// The page's upright text as rows of one baseline, top first, each cut at wide gaps.
std::vector<TextRow> text_rows(const render::PageText& text) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < text.glyphs.size(); ++i)
        if (upright(text.glyphs[i]) && !blank(text.glyphs[i].text)) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return text.glyphs[a].quad[0].y > text.glyphs[b].quad[0].y;
    });
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i : order) {
        const auto& g = text.glyphs[i];
        if (!groups.empty()) {
            const auto& first = text.glyphs[groups.back().front()];
            if (first.quad[0].y - g.quad[0].y <= 0.3 * std::max(first.size, g.size)) {
                groups.back().push_back(i);
                continue;
            }
        }
        groups.push_back({i});
    }
    std::vector<TextRow> rows;
    for (auto& group : groups) {
        std::stable_sort(group.begin(), group.end(),
                         [&](std::size_t a, std::size_t b) { return text.glyphs[a].quad[0].x < text.glyphs[b].quad[0].x; });
        TextRow row;
        row.baseline = text.glyphs[group.front()].quad[0].y;
        row.top = -INFINITY;
        row.bottom = INFINITY;
        for (std::size_t i : group) {
            const auto& g = text.glyphs[i];
            row.size = std::max(row.size, g.size);
            row.top = std::max({row.top, g.quad[2].y, g.quad[3].y});
            row.bottom = std::min({row.bottom, g.quad[0].y, g.quad[1].y});
            const double x0 = g.quad[0].x, x1 = g.quad[1].x;
            if (!row.pieces.empty() && x0 - row.pieces.back().x1 < kCellGap * g.size) {
                row.pieces.back().x1 = std::max(row.pieces.back().x1, x1);
                continue;
            }
            row.pieces.push_back({x0, x1});
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Rows of one table follow at a line's distance in one size of text; the stacked baselines of
// formulas come closer, and headings change the size.
bool next_row(const TextRow& upper, const TextRow& lower) {
    const double size = std::max(upper.size, lower.size);
    const double step = upper.baseline - lower.baseline;
    return step >= 0.9 * size && step <= kMaxRowStep * size && std::min(upper.size, lower.size) >= size / 1.3;
}

// Runs of at least three close rows, each parted into cells, whose cells line up in columns
// with white channels running through every row.
std::vector<Grid> aligned_grids(const render::PageText& text) {
    const std::vector<TextRow> rows = text_rows(text);
    std::vector<Grid> grids;
    std::size_t first = 0;
    while (first < rows.size()) {
        if (rows[first].pieces.size() < 2) {
            ++first;
            continue;
        }
        std::size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1].pieces.size() >= 2 && next_row(rows[last], rows[last + 1]))
            ++last;
        const std::size_t next = last + 1;
        if (last + 1 - first < kMinAlignedRows) {
            first = next;
            continue;
        }
        std::vector<Piece> pieces;
        double size = 0;
        for (std::size_t r = first; r <= last; ++r) {
            pieces.insert(pieces.end(), rows[r].pieces.begin(), rows[r].pieces.end());
            size = std::max(size, rows[r].size);
        }
        std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.x0 < b.x0; });
        std::vector<Piece> columns;
        for (const Piece& p : pieces) {
            if (!columns.empty() && p.x0 - columns.back().x1 < 0.5 * size) {
                columns.back().x1 = std::max(columns.back().x1, p.x1);
                continue;
            }
            columns.push_back(p);
        }
        const auto used = [&columns](const TextRow& row) {
            std::vector<bool> in(columns.size());
            for (const Piece& p : row.pieces)
                for (std::size_t c = 0; c < columns.size(); ++c)
                    if (p.x0 >= columns[c].x0 && p.x1 <= columns[c].x1) in[c] = true;
            return in;
        };
        // A cell pushed to the next tab stop by a long neighbour opens a column of its own; two
        // neighbouring columns that no row fills both are one.
        for (std::size_t c = 0; c + 1 < columns.size();) {
            bool both = false;
            for (std::size_t r = first; !both && r <= last; ++r) {
                const auto in = used(rows[r]);
                both = in[c] && in[c + 1];
            }
            if (both) {
                ++c;
                continue;
            }
            columns[c].x1 = columns[c + 1].x1;
            columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(c + 1));
        }
        // Every row must reach at least two columns, or a cell spans the channels.
        bool spread = columns.size() >= 2;
        for (std::size_t r = first; spread && r <= last; ++r) {
            const auto in = used(rows[r]);
            spread = std::count(in.begin(), in.end(), true) >= 2;
        }
        if (spread) {
            Grid g;
            g.ruled = false;
            g.xs.push_back(columns.front().x0 - 1);
            for (std::size_t c = 1; c < columns.size(); ++c) g.xs.push_back((columns[c - 1].x1 + columns[c].x0) / 2);
            g.xs.push_back(columns.back().x1 + 1);
            g.ys.push_back(rows[first].top + 1);
            for (std::size_t r = first; r < last; ++r) {
                // Between the rows' boxes, or between their middles where the boxes overlap.
                const double mid = rows[r].bottom >= rows[r + 1].top
                                       ? (rows[r].bottom + rows[r + 1].top) / 2
                                       : (rows[r].top + rows[r].bottom + rows[r + 1].top + rows[r + 1].bottom) / 4;
                g.ys.push_back(mid);
            }
            g.ys.push_back(rows[last].bottom - 1);
            grids.push_back(std::move(g));
        }
        first = next;
    }
    return grids;
}

// Aligned text is a table only when each row reads in two cells or more, its cells are short
// and its first column is not the markers of a list.
bool looks_aligned(const Table& t) {
    const auto readable = [](const std::string& text) {
        for (char32_t c : base::utf8_decode(text))
            if (c != 0xFFFD && c != U' ' && c != U'\n') return true;
        return false;
    };
    for (const auto& row : t.rows)
        if (std::count_if(row.begin(), row.end(), [&](const Cell& c) { return readable(c.text); }) < 2) return false;
    const std::size_t columns = t.column_edges.size() - 1;
    bool markers = true;
    for (std::size_t c = 0; c < columns; ++c) {
        std::vector<std::size_t> words;
        for (const auto& row : t.rows) {
            const Cell& cell = row[c];
            if (cell.text.empty()) continue;
            const std::size_t n = word_count(cell.text);
            words.push_back(n);
            if (c == 0 && (n != 1 || paragraph::list_marker(cell.text) == paragraph::ListMarker::None)) markers = false;
        }
        if (!words.empty() && median(words) > kMaxCellWords) return false;
    }
    return !markers;
}

}  // namespace

std::string glyph_text(const render::PageText& text, const std::vector<std::size_t>& glyphs) {
    // The line of a glyph by bisection: a page of scattered glyphs has as many lines as glyphs.
    const auto line_of = [&text](std::size_t i) {
        return std::upper_bound(text.lines.begin(), text.lines.end(), i,
                                [](std::size_t g, const render::TextLine& l) { return g < l.start; }) -
               text.lines.begin();
    };
    std::string out;
    std::optional<std::size_t> previous;
    for (std::size_t i : glyphs) {
        if (i >= text.glyphs.size()) continue;
        const render::Glyph& g = text.glyphs[i];
        if (previous) {
            const render::Glyph& p = text.glyphs[*previous];
            // Neighbours on one line keep the text layer's spacing; any other step is a space.
            const bool joined = i == *previous + 1 && line_of(i) == line_of(*previous) &&
                                !(std::hypot(g.quad[0].x - p.quad[1].x, g.quad[0].y - p.quad[1].y) > 0.2 * g.size);
            if (!joined && !out.empty() && out.back() != ' ' && !g.text.starts_with(' ')) out += ' ';
        }
        out += g.text;
        previous = i;
    }
    std::replace(out.begin(), out.end(), '\n', ' ');
    return trimmed(base::utf8_sanitise(out));
}

std::vector<Table> find_tables(const render::PageText& text, const std::vector<pdf::Rect>& painted) {
    std::vector<Grid> grids = ruled_grids(painted);
    // Alignment alone is weaker evidence: it is only asked where the rules give nothing.
    if (grids.empty()) grids = aligned_grids(text);

    std::vector<std::size_t> line_of(text.glyphs.size(), SIZE_MAX);
    for (std::size_t l = 0; l < text.lines.size(); ++l)
        for (std::size_t i = text.lines[l].start; i < text.lines[l].end && i < line_of.size(); ++i) line_of[i] = l;

    std::vector<Table> tables;
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> owner;
    for (const Grid& g : grids) {
        Table t;
        t.column_edges = g.xs;
        t.row_edges = g.ys;
        t.rows.assign(g.ys.size() - 1, std::vector<Cell>(g.xs.size() - 1));
        if (g.ruled) join_cells(g, t);
        owner.push_back(owners(t));
        tables.push_back(std::move(t));
    }

    // Each glyph belongs to the first table whose grid holds its centre.
    struct Place {
        std::size_t table = SIZE_MAX, row = 0, column = 0;
    };
    std::vector<Place> places(text.glyphs.size());
    for (std::size_t i = 0; i < text.glyphs.size(); ++i) {
        const auto c = centre(text.glyphs[i]);
        for (std::size_t k = 0; k < grids.size(); ++k) {
            const auto at = cell_at(grids[k], c);
            if (!at) continue;
            const auto [r, col] = owner[k][at->first * (grids[k].xs.size() - 1) + at->second];
            tables[k].rows[r][col].glyphs.push_back(i);
            places[i] = {k, r, col};
            break;
        }
    }
    // A word cut by a cell side is a label on a drawing: in a table, text stays in its cell.
    std::vector<bool> cut(tables.size(), false);
    for (const auto& line : text.lines)
        for (std::size_t i = line.start + 1; i < line.end && i < places.size(); ++i) {
            const Place& a = places[i - 1];
            const Place& b = places[i];
            if (a.table == SIZE_MAX || a.table != b.table || (a.row == b.row && a.column == b.column)) continue;
            const auto& g = text.glyphs[i];
            const auto& p = text.glyphs[i - 1];
            const double gap = std::hypot(g.quad[0].x - p.quad[1].x, g.quad[0].y - p.quad[1].y);
            if (!blank(g.text) && !blank(p.text) && gap <= 0.2 * g.size) cut[a.table] = true;
        }

    std::vector<Table> out;
    for (std::size_t k = 0; k < tables.size(); ++k) {
        Table& t = tables[k];
        for (auto& row : t.rows)
            for (auto& cell : row) fill_cell(text, line_of, cell);
        if (cut[k] || !looks_like_table(t) || (!grids[k].ruled && !looks_aligned(t))) continue;
        drop_open_strips(grids[k], t);
        out.push_back(std::move(t));
    }
    std::stable_sort(out.begin(), out.end(), [](const Table& a, const Table& b) { return a.box.y1 > b.box.y1; });
    return out;
}

}  // namespace core::tables
