// The redaction search behind "Mark all": every occurrence of a phrase becomes areas marked
// for redaction, a few pages per frame while the progress card shows how far it has come.
#pragma once

#include "core/render/render.hpp"
#include "ui/view/view.hpp"

#include <cstdint>
#include <string>

namespace ui {
struct App;
}

namespace ui::jobs {

struct RedactionSearch {
    std::string query;  // trimmed, never empty
    std::uint64_t next_page = 0;
    std::uint64_t marked = 0;  // occurrences, however many areas each gave
};

inline constexpr std::size_t kSearchPagesPerFrame = 8;
inline constexpr std::string_view kSearchTitle = "Searching the document";

// The area marked for one quad of a match: its bounding box drawn in a little, so that the
// neighbouring lines and letters are not touched; never inverted.
view::RedactionArea redaction_area(const core::render::Quad& quad, std::uint64_t page);

// Searches up to 8 pages from `next_page`, without regard to case, appending the areas to
// the document's marks. Stops at a page whose text layer has not arrived (it is asked for).
// True while pages remain.
bool step_redaction_search(RedactionSearch& search, view::Document& doc);

// The notice at the end: how many occurrences were marked, or that there were none.
std::string redaction_search_notice(const RedactionSearch& search);

// Starts a search of the active document, replacing whatever job the slot held; nothing for
// a blank phrase.
void start_redaction_search(App& app, std::string_view phrase);

}  // namespace ui::jobs
