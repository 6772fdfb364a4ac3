/*
 * Compares two documents word by word and marks where they differ. Glyphs are grouped into words,
 * equal words get equal ids, and a shortest-edit search over the ids flags the words without a
 * partner. When the whole documents differ too much for its limit, the search is run again page
 * against page. The flags are then turned into counts and highlighted areas, so words, ids and
 * flags must keep the same order and indices throughout.
 */
#include "core/compare/compare.hpp"

#include "core/content/page_scan.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace core::compare {

// A word ends at a white-space glyph, at a wide gap or at the end of its line, so a word
// hyphenated over two lines counts as two. `end` is one past the last glyph, and the indices refer
// to the page's own glyph list.
std::vector<CompareWord> page_words(const std::vector<render::PageText>& pages) {
    std::vector<CompareWord> words;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto& glyphs = pages[p].glyphs;
        for (const auto& line : pages[p].lines) {
            std::optional<CompareWord> open;
            for (std::size_t i = line.start; i < line.end && i < glyphs.size(); ++i) {
                const auto& glyph = glyphs[i];
                bool gap = false;
                if (i > line.start) {
                    const auto& before = glyphs[i - 1].quad[1];
                    const auto& here = glyph.quad[0];
                    // The straight-line distance works for rotated text too. At size 10 a break
                    // needs more than 2 units between the end of one glyph and the start of the
                    // next.
                    double distance = std::hypot(here.x - before.x, here.y - before.y);
                    gap = distance > 0.2 * glyph.size;  // NaN compares false: no break
                }
                bool blank = !content::has_non_white_space(glyph.text);
                if (!blank && !gap && open) {
                    open->text += glyph.text;
                    open->end = i + 1;
                    continue;
                }
                if (open) words.push_back(std::move(*open));
                // Moving the word out leaves the optional engaged, so it is cleared explicitly.
                open.reset();
                if (!blank) open = CompareWord{glyph.text, p, i, i + 1};
            }
            if (open) words.push_back(std::move(*open));
        }
    }
    return words;
}

// Gives a flag per element, true for those only in `a` (first) or only in `b` (second), or nothing
// when more than `limit` edits are needed. It is Myers' greedy search. For a = 1 2 and b = 2 3 it
// flags the 1 on the left and the 3 on the right, two edits.
std::optional<std::pair<std::vector<bool>, std::vector<bool>>> diff_ids(const std::vector<std::uint32_t>& a,
                                                                        const std::vector<std::uint32_t>& b,
                                                                        std::size_t limit) {
    std::vector<bool> left(a.size(), false), right(b.size(), false);
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    std::size_t suffix = 0;
    // The bounds leave out the prefix, so no element is matched twice: for 1 2 3 against 1 3,
    // prefix and suffix are both 1 and only the 2 remains.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    const std::uint32_t* A = a.data() + prefix;
    const std::uint32_t* B = b.data() + prefix;
    const long n = static_cast<long>(a.size() - prefix - suffix);
    const long m = static_cast<long>(b.size() - prefix - suffix);
    // With one side used up, the rest of the other is all changes. The limit does not apply here,
    // so a long pure insertion still succeeds.
    if (n == 0 || m == 0) {
        for (long i = 0; i < n; ++i) left[prefix + i] = true;
        for (long i = 0; i < m; ++i) right[prefix + i] = true;
        return std::pair{std::move(left), std::move(right)};
    }

    const long dmax = std::min<long>(n + m, static_cast<long>(limit));
    const long offset = dmax + 1;
    // V(k) is the furthest x reached on diagonal k = x - y. Steps read one diagonal beyond their
    // own at both ends, hence room for -dmax-1 to dmax+1.
    std::vector<long> v(static_cast<std::size_t>(2 * dmax + 3), 0);
    auto V = [&](long k) -> long& { return v[static_cast<std::size_t>(k + offset)]; };
    // history[d] holds V over diagonals -d-1 .. d+1 as it was when step d began.
    std::vector<std::vector<long>> history;
    long found = -1;
    for (long d = 0; d <= dmax && found < 0; ++d) {
        // Saved before the step overwrites V, since the way back needs the earlier values. The
        // copies grow with the square of the step count, to (dmax + 1) * (dmax + 3) numbers at
        // most, which is what the limit holds down.
        history.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
        for (long k = -d; k <= d; k += 2) {
            // Reaches diagonal k either from k + 1, taking an element of `b` with x unchanged, or
            // from k - 1, taking one of `a`. The end diagonals have only one neighbour reached so
            // far. A step writes every second diagonal and reads those between, so one array is
            // enough.
            long x = (k == -d || (k != d && V(k - 1) < V(k + 1))) ? V(k + 1) : V(k - 1) + 1;
            long y = x - k;
            while (x < n && y < m && A[x] == B[y]) ++x, ++y;
            V(k) = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0) return std::nullopt;

    long x = n, y = m;
    // Walks back from the end, undoing one edit per step. Step 0 holds matches only, so the loop
    // stops at 1.
    for (long d = found; d >= 1; --d) {
        const auto& saved = history[static_cast<std::size_t>(d)];
        auto H = [&](long k) { return saved[static_cast<std::size_t>(k + d + 1)]; };
        long k = x - y;
        // Must make the same choice as the forward search, ties included, or the path would leave
        // the one that was found.
        bool down = k == -d || (k != d && H(k - 1) < H(k + 1));
        long prev_k = down ? k + 1 : k - 1;
        long prev_x = H(prev_k);
        long prev_y = prev_x - prev_k;
        if (down)
            right[prefix + static_cast<std::size_t>(prev_y)] = true;
        else
            left[prefix + static_cast<std::size_t>(prev_x)] = true;
        x = prev_x;
        y = prev_y;
    }
    return std::pair{std::move(left), std::move(right)};
}

// Joins neighbouring changed words of one page into a run and asks for the areas of the whole run
// at once. A word beyond the end of `changed` counts as unchanged.
std::vector<PageDifferences> page_differences(const std::vector<CompareWord>& words, const std::vector<bool>& changed,
                                              const std::vector<render::PageText>& pages) {
    std::vector<PageDifferences> out(pages.size());
    std::size_t i = 0;
    while (i < words.size()) {
        if (i >= changed.size() || !changed[i]) {
            ++i;
            continue;
        }
        std::uint64_t page = words[i].page;
        std::vector<std::size_t> glyphs;
        std::size_t j = i;
        for (; j < words.size() && j < changed.size() && changed[j] && words[j].page == page; ++j) {
            // Starts at the end of the word before, so the spaces between are highlighted too:
            // words at glyphs 0-2 and 4-6 give 0 to 6 without a hole.
            std::size_t from = j == i ? words[j].first : std::min(words[j - 1].end, words[j].first);
            for (std::size_t g = from; g < words[j].end; ++g) glyphs.push_back(g);
            if (page < out.size()) ++out[page].changed_words;
        }
        if (page < out.size()) {
            auto areas = render::selection_rects(pages[page], glyphs);
            out[page].areas.insert(out[page].areas.end(), areas.begin(), areas.end());
        }
        i = j;
    }
    return out;
}

ComparisonResult compare_page_texts(const std::vector<render::PageText>& left_pages,
                                    const std::vector<render::PageText>& right_pages) {
    auto left = page_words(left_pages);
    auto right = page_words(right_pages);
    // One table serves both documents; with a table each, equal ids would not mean equal words.
    // "the cat the" becomes 0 1 0, and "the dog" after it 0 2.
    std::unordered_map<std::string, std::uint32_t> table;
    auto ids_of = [&](const std::vector<CompareWord>& words) {
        std::vector<std::uint32_t> ids;
        ids.reserve(words.size());
        for (const auto& word : words)
            ids.push_back(table.try_emplace(word.text, static_cast<std::uint32_t>(table.size())).first->second);
        return ids;
    };
    auto left_ids = ids_of(left);
    auto right_ids = ids_of(right);

    ComparisonResult result;
    std::vector<bool> left_changed, right_changed;
    if (auto flags = diff_ids(left_ids, right_ids, kDocumentEditLimit)) {
        left_changed = std::move(flags->first);
        right_changed = std::move(flags->second);
    } else {
        // From here words are matched only within pages of the same number, so text that moved to
        // another page shows as changed on both sides.
        result.whole_document = false;
        left_changed.assign(left.size(), false);
        right_changed.assign(right.size(), false);
        // Words are in page order, so each page's words are one stretch.
        auto stretch = [](const std::vector<CompareWord>& words, std::uint64_t page) {
            auto from = std::lower_bound(words.begin(), words.end(), page,
                                         [](const CompareWord& w, std::uint64_t p) { return w.page < p; });
            auto to = std::upper_bound(from, words.end(), page,
                                       [](std::uint64_t p, const CompareWord& w) { return p < w.page; });
            return std::pair<std::size_t, std::size_t>(from - words.begin(), to - words.begin());
        };
        std::size_t pages = std::max(left_pages.size(), right_pages.size());
        for (std::size_t k = 0; k < pages; ++k) {
            // A page that exists on one side only has an empty stretch on the other, and all its
            // words come out changed.
            auto [l0, l1] = stretch(left, k);
            auto [r0, r1] = stretch(right, k);
            std::vector<std::uint32_t> l(left_ids.begin() + l0, left_ids.begin() + l1);
            std::vector<std::uint32_t> r(right_ids.begin() + r0, right_ids.begin() + r1);
            auto flags = diff_ids(l, r, kPageEditLimit);
            // A page past its own limit is flagged in full, and the other pages keep their exact
            // result.
            for (std::size_t i = l0; i < l1; ++i) left_changed[i] = flags ? flags->first[i - l0] : true;
            for (std::size_t i = r0; i < r1; ++i) right_changed[i] = flags ? flags->second[i - r0] : true;
        }
    }
    result.left_pages = page_differences(left, left_changed, left_pages);
    result.right_pages = page_differences(right, right_changed, right_pages);
    result.left_changed = static_cast<std::uint64_t>(std::count(left_changed.begin(), left_changed.end(), true));
    result.right_changed = static_cast<std::uint64_t>(std::count(right_changed.begin(), right_changed.end(), true));
    // Unflagged words pair off one to one, so counting from the right side would give the same
    // number.
    result.unchanged = left.size() - result.left_changed;
    return result;
}

}  // namespace core::compare
