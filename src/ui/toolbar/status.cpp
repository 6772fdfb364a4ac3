/*
 * Rebuilds the status strip from the document's current state on each call and keeps nothing
 * between calls. scan_progress_text reduces the scan counters to at most one phrase,
 * document_status_items puts that phrase among the other facts in drawing order, and
 * document_status goes over the list twice: once to measure it for right alignment, once to draw
 * it.
 */
#include "ui/toolbar/status.hpp"

#include "ui/widgets/widgets.hpp"

#include <algorithm>
#include <cmath>

namespace ui::toolbar {

// Nothing is said until a page has yielded words, even while requests are waiting. After that the
// first match wins: with scan_whole and 3 of 12 pages answered it gives "3 of 12"; once all 12 are
// answered it falls through to the waiting requests and then to the total.
std::optional<std::string> scan_progress_text(const view::Document& doc) {
    if (!doc.reader) return std::nullopt;
    const std::size_t answered = doc.scan_words.size();
    const std::size_t recognised = doc.scan_words_found;
    if (recognised == 0) return std::nullopt;
    // Only an export has every page read; otherwise the reader reads what is asked for.
    if (doc.scan_whole && answered < doc.pages.size())
        return "Reading scanned pages\u2026 " + std::to_string(answered) + " of " + std::to_string(doc.pages.size());
    if (!doc.scan_requested.empty()) return std::string("Reading scanned pages\u2026");
    if (recognised == 1) return std::string("Text recognised on 1 scanned page");
    return "Text recognised on " + std::to_string(recognised) + " scanned pages";
}

std::vector<StatusItem> document_status_items(const view::Document& doc, std::uint64_t current_page) {
    std::vector<StatusItem> items;
    if (doc.scan_notice) items.push_back({"Scanned pages not read", 0x8A5A00, *doc.scan_notice});
    if (auto progress = scan_progress_text(doc))
        items.push_back({*progress, 0xA1357A,
                         "The text of scanned pages is recognised automatically, so it can be found, selected and "
                         "copied. To keep it in the file, use Tools \u25B8 Recognize text and save."});
    // current_page counts from zero, so an empty document or a page past the end just gets no size
    // item.
    if (current_page < doc.pages.size()) {
        auto [w, h] = view::displayed_size(doc.pages[current_page]);
        // Points are 1/72 inch: a width of 595 becomes 595 × 25.4 / 72 = 209.9, shown as 210.
        auto mm = [](double points) { return std::to_string(static_cast<long long>(std::llround(points * 25.4 / 72))); };
        items.push_back({mm(w) + " \u00D7 " + mm(h) + " mm", 0x5A6676, {}});
    }
    if (doc.protection) items.push_back({"Protected", 0xA85210, {}});
    if (doc.opened_bytes) items.push_back({"Digitally signed", 0x4353C4, {}});
    if (doc.modified) items.push_back({"Unsaved changes", 0x8A5A00, {}});
    return items;
}

void document_status(const view::Document& doc, std::uint64_t current_page) {
    auto items = document_status_items(doc, current_page);
    if (items.empty()) return;
    ImFont* font = widgets::regular_font();
    constexpr float size = 12.5f, gap = 9;
    // Each item adds its own gap, the last one included, so the last text ends 8 + 9 = 17 units
    // short of the window's right edge.
    float width = 8;
    for (const auto& item : items) width += widgets::text_size(font, size, item.text).x + gap;
    float row_top = ImGui::GetCursorScreenPos().y;
    float row_height = ImGui::GetContentRegionAvail().y;
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x;
    // When the items don't fit, they start at the cursor and run past the right edge instead of
    // covering what was drawn before them.
    float x = std::max(ImGui::GetCursorScreenPos().x, right - width);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        ImVec2 extent = widgets::text_size(font, size, item.text);
        ImVec2 at{x, row_top + (row_height - extent.y) / 2};
        ImGui::SetCursorScreenPos(at);
        ImGui::PushID(static_cast<int>(i));
        // Painted text is no ImGui item, so this button supplies the hover test below. ImGui
        // asserts on a zero size, hence the minimum of 1, and the pushed index keeps the equal
        // labels apart.
        ImGui::InvisibleButton("item", {std::max(extent.x, 1.0f), std::max(extent.y, 1.0f)});
        ImGui::PopID();
        painter.AddText(font, size, at,
                        widgets::rgb((item.rgb >> 16) & 0xff, (item.rgb >> 8) & 0xff, item.rgb & 0xff),
                        item.text.c_str());
        // The text goes through "%s" because a percent sign in a notice would otherwise be read as
        // a format.
        if (!item.hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", item.hover.c_str());
        x += extent.x + gap;
        if (i + 1 < items.size()) {
            painter.AddLine({x - gap / 2, row_top + 6}, {x - gap / 2, row_top + row_height - 6}, widgets::LIGHT_BORDER, 1);
        }
    }
}

}  // namespace ui::toolbar
