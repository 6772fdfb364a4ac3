// Paragraph reading order by recursive cuts at white channels.
#include "core/paragraph/reading.hpp"

#include "core/paragraph/records.hpp"

#include <algorithm>

namespace core::paragraph {

// Turns paragraph boxes into a reading order by cutting the set at white channels and appending
// item indices to one shared `order` vector. reading_order cuts into columns first; only a set
// without a vertical channel is cut into bands, and neighbouring bands that share channels are
// joined again before the recursion, so that their columns read whole. A set that can be cut
// neither way falls to order_by_position.
void order_by_position(std::vector<ReadingItem> items, std::vector<std::size_t>& order) {
    std::stable_sort(items.begin(), items.end(), [](const ReadingItem& a, const ReadingItem& b) {
        if (total_less(b.box.y1, a.box.y1)) return true;
        if (total_less(a.box.y1, b.box.y1)) return false;
        return total_less(a.box.x0, b.box.x0);
    });
    for (const auto& item : items) order.push_back(item.index);
}

std::vector<Gap> item_gaps(const std::vector<ReadingItem>& items) {
    std::vector<Gap> out;
    if (items.empty()) return out;
    std::vector<std::pair<double, double>> spans;
    for (const auto& item : items) spans.emplace_back(item.box.x0, item.box.x1);
    std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
    double greatest = spans.front().second;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        // `greatest` is the furthest right edge so far, not the previous span's: spans 0..100,
        // 10..20 and 110..150 give the one gap (100, 110).
        if (spans[i].first - greatest >= 2) out.emplace_back(greatest, spans[i].first);
        greatest = std::max(greatest, spans[i].second);
    }
    return out;
}

bool gaps_covered(const std::vector<Gap>& gaps, const std::vector<ReadingItem>& items) {
    // A band with no channel of its own passes, so a single box can still join a band of columns.
    for (const Gap& own : item_gaps(items)) {
        const bool covered = std::any_of(gaps.begin(), gaps.end(), [&](const Gap& g) {
            return std::min(own.second, g.second) - std::max(own.first, g.first) >= 2;
        });
        if (!covered) return false;
    }
    return true;
}

void reading_order(std::vector<ReadingItem> items, std::vector<std::size_t>& order, unsigned depth) {
    // The depth limit bounds the recursion; beyond it the items are still all appended, only by
    // plain position.
    if (depth > 48 || items.size() < 2) {
        order_by_position(std::move(items), order);
        return;
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const ReadingItem& a, const ReadingItem& b) { return total_less(a.box.x0, b.box.x0); });
    std::vector<std::vector<ReadingItem>> columns{{items.front()}};
    double greatest = items.front().box.x1;
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (items[i].box.x0 - greatest < 2) columns.back().push_back(items[i]);
        else columns.push_back({items[i]});
        greatest = std::max(greatest, items[i].box.x1);
    }
    if (columns.size() >= 2) {
        for (auto& column : columns) reading_order(std::move(column), order, depth + 1);
        return;
    }

    std::stable_sort(items.begin(), items.end(),
                     [](const ReadingItem& a, const ReadingItem& b) { return total_less(b.box.y1, a.box.y1); });
    std::vector<std::vector<ReadingItem>> bands{{items.front()}};
    double lowest = items.front().box.y0;
    for (std::size_t i = 1; i < items.size(); ++i) {
        // A box whose top only touches the lowest edge so far starts a new band: after a box
        // spanning 100..120, a top of 100 is a new band and 101 is not.
        if (lowest < items[i].box.y1) bands.back().push_back(items[i]);
        else bands.push_back({items[i]});
        lowest = std::min(lowest, items[i].box.y0);
    }
    if (bands.size() == 1) {
        order_by_position(std::move(items), order);
        return;
    }

    std::vector<std::vector<ReadingItem>> merged{std::move(bands.front())};
    for (std::size_t b = 1; b < bands.size(); ++b) {
        auto& last = merged.back();
        std::vector<ReadingItem> both = last;
        both.insert(both.end(), bands[b].begin(), bands[b].end());
        const auto gaps = item_gaps(both);
        const auto multi = [](const std::vector<ReadingItem>& band) {
            return std::any_of(band.begin(), band.end(), [](const ReadingItem& i) { return !i.single_line; });
        };
        // Two bands with columns 0..100 and 120..220 share the gap (100, 120) and join, so the
        // left column is read through both. When both hold nothing but single lines they stay
        // apart and read row by row.
        if (!gaps.empty() && gaps_covered(gaps, last) && gaps_covered(gaps, bands[b]) && (multi(last) || multi(bands[b])))
            last.insert(last.end(), bands[b].begin(), bands[b].end());
        else
            merged.push_back(std::move(bands[b]));
    }
    // This ends: a join needs a gap in the union, and a set with a gap was already cut into
    // columns above, so the bands cannot all join into one.
    for (auto& band : merged) reading_order(std::move(band), order, depth + 1);
}

}  // namespace core::paragraph
