// The search of the whole window as the view shows it: the matches found so far, the current
// one, and how far the search has come. Find in document (ui/canvas/find.hpp) fills it in.
#pragma once

#include "core/render/render.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui::view {

// One match: its page and one quad per line and run of glyphs it covers (page space). A
// match whose glyphs lie in no line has no quads; it still counts.
struct FindHit {
    std::uint64_t page = 0;
    std::vector<core::render::Quad> quads;
};

struct FindState {
    std::optional<std::size_t> current;  // below hits.size()
    std::string query;                   // what the box holds
    std::string searched_query;
    std::vector<FindHit> hits;  // page order; only appended, or cleared all at once
    std::uint64_t searched_generation = 0;
    std::uint64_t next_page = 0;  // pages before it are searched
    bool match_case = false;
    bool searched_match_case = false;
    bool focus_request = false;  // the box takes the keyboard on its next drawing
};

// A fresh state for another document: only the query text stays, so it is searched again.
inline FindState fresh_find_state(std::string query) {
    FindState state;
    state.query = std::move(query);
    return state;
}

}  // namespace ui::view
