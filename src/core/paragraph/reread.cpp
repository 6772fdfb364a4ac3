// Page re-read and untouched-text check.
#include "core/paragraph/reread.hpp"

#include "core/pdf/save.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace core::paragraph {
namespace {

// Reads a changed page back from its serialised bytes and checks that the text outside the
// paragraph is still where it was. reread_page supplies the glyphs and painted boxes;
// check_rest_untouched files those glyphs in a grid by their first corner and pairs each remaining
// selection glyph with one of them. Glyphs left without a partner are returned, and a selection
// glyph without one is a refusal.
std::int64_t saturate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

using Cell = std::pair<std::int64_t, std::int64_t>;

Cell cell_of(const render::Glyph& g) {
    // Cells are 0.05 wide, more than the 0.02 tolerance, so a match lies in the same or an
    // adjoining cell: x = 10.04 falls in cell 200 and x = 10.051 in 201.
    return {saturate(std::floor(g.quad[0].x / 0.05)), saturate(std::floor(g.quad[0].y / 0.05))};
}

std::int64_t step(std::int64_t k, int d) {
    // At the ends of the range the index stays put instead of overflowing. The same cell is then
    // searched twice, which does no harm.
    if (d < 0 && k == std::numeric_limits<std::int64_t>::min()) return k;
    if (d > 0 && k == std::numeric_limits<std::int64_t>::max()) return k;
    return k + d;
}

}  // namespace

GlyphIndexSet glyph_index_set(const std::vector<std::vector<std::size_t>>& lines) {
    GlyphIndexSet out;
    for (const auto& line : lines) out.insert(line.begin(), line.end());
    return out;
}

pdf::CoreResult<PageReread> reread_page(pdf::PdfDocument& doc, std::size_t page_index) {
    auto bytes = pdf::serialize_pdf(doc);
    if (!bytes) return std::unexpected(bytes.error());
    auto display = render::load_for_display(std::make_shared<const std::string>(std::move(*bytes)));
    if (!display) return std::unexpected(display.error());
    // The count comes from the freshly loaded bytes, so an index that no longer exists is reported
    // before the page is read.
    if (page_index >= display->page_count())
        return std::unexpected(pdf::CoreError::invalid(
            "The page has changed since this paragraph was selected. Please select the paragraph again."));
    auto text = render::page_text(*display, page_index);
    if (!text) return std::unexpected(text.error());
    auto boxes = render::painted_boxes(*display, page_index);
    if (!boxes) return std::unexpected(boxes.error());
    return PageReread{std::move(*text), std::move(*boxes)};
}

pdf::CoreResult<std::vector<std::size_t>> check_rest_untouched(const std::vector<render::Glyph>& selection,
                                                               const GlyphIndexSet& paragraph, const PageReread& reread) {
    const auto& glyphs = reread.text.glyphs;
    std::map<Cell, std::vector<std::size_t>> grid;
    for (std::size_t i = 0; i < glyphs.size(); ++i) grid[cell_of(glyphs[i])].push_back(i);
    // A re-read glyph can answer for one selection glyph only. Where the same letter was drawn
    // twice on one spot, both copies must still be there.
    std::vector<bool> used(glyphs.size(), false);
    for (std::size_t j = 0; j < selection.size(); ++j) {
        const render::Glyph& wanted = selection[j];
        // The paragraph's own glyphs are not looked for, so those still on the page normally end
        // up among the leftovers.
        if (wanted.recognised || paragraph.contains(j)) continue;
        const auto [kx, ky] = cell_of(wanted);
        bool found = false;
        for (int dx = -1; dx <= 1 && !found; ++dx)
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                auto cell = grid.find({step(kx, dx), step(ky, dy)});
                if (cell == grid.end()) continue;
                for (std::size_t i : cell->second) {
                    const render::Glyph& g = glyphs[i];
                    if (used[i] || g.text != wanted.text) continue;
                    // Written as a negated test so that a NaN coordinate counts as no match.
                    if (!(std::abs(g.quad[0].x - wanted.quad[0].x) <= 0.02 && std::abs(g.quad[0].y - wanted.quad[0].y) <= 0.02))
                        continue;
                    used[i] = true;
                    found = true;
                    break;
                }
            }
        if (!found)
            return std::unexpected(pdf::CoreError::refused(
                "This paragraph cannot be changed without disturbing other text on the page, so nothing was changed. "
                "Select the paragraph again and retry."));
    }
    std::vector<std::size_t> leftovers;
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        if (!used[i]) leftovers.push_back(i);
    return leftovers;
}

}  // namespace core::paragraph
