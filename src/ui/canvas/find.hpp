// Find in document: the search state shared by the whole window, the step that searches a
// few pages per frame, moving from hit to hit, and the find box at the top bar's right end.
#pragma once

#include "core/render/render.hpp"
#include "ui/toolbar/toolbar.hpp"
#include "ui/view/find_state.hpp"
#include "ui/view/hit.hpp"
#include "ui/view/view.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
struct App;
}

namespace ui::canvas {


using view::FindHit;
using view::FindState;
using view::fresh_find_state;

// Pages searched per frame at most.
inline constexpr std::size_t kFindPagesPerFrame = 8;

// What the frame loop should do after a step.
enum class FindWake { Nothing, Now, Later };

// The per-frame step over `doc` (none: nothing happens). Restarts on any change of query,
// case or generation; then searches up to 8 pages in order from `next_page`, stopping at a
// page whose text layer has not arrived (it is asked for).
FindWake advance_find(FindState& find, view::Document* doc);

// True while pages remain to be searched for a non-blank query.
bool find_unfinished(const FindState& find, std::size_t page_count);

// The count text and whether it is the "No matches" red; empty for a blank query.
struct FindCount {
    std::string text;
    bool none_found = false;
};
FindCount find_count_text(const FindState& find, std::size_t page_count);

// Makes the next (or previous) hit current, wrapping round; with none current, the first
// hit on `current_page` or after it (else the first). The scroll request that brings the
// hit 120 points below the top of the view, when it has quads and its page exists.
std::optional<ScrollRequest> step_find_hit(FindState& find, bool forward, std::uint64_t current_page,
                                           const core::pdf::PageList* pages);

using view::distance_below_top;
using view::rect_below_top;

// The App's step: advances the search of the active document and asks for the next frame.
void advance_find(App& app);
// Next (forward) or Previous on the App: moves the current hit and scrolls the view to it.
void goto_find_match(App& app, bool forward);

// The find box and its buttons, right to left from `right_edge`, which comes back as the
// left end of what was drawn. Only while a document is open.
void find_bar(App& app, float& right_edge);

}  // namespace ui::canvas
