/*
 * Marks each occurrence of a phrase for redaction, spread over several frames.
 * start_redaction_search puts the trimmed phrase into the job slot, step_redaction_search does one
 * frame's share, and redaction_search_notice words the outcome. RedactionSearch carries the next
 * page and the running count between steps, while the areas go straight into the document.
 */
#include "ui/jobs/search.hpp"

#include "core/pdf/geometry.hpp"
#include "ui/app.hpp"
#include "ui/jobs/jobs.hpp"

#include <algorithm>

namespace ui::jobs {

view::RedactionArea redaction_area(const core::render::Quad& quad, std::uint64_t page) {
    core::pdf::Rect box{quad[0].x, quad[0].y, quad[0].x, quad[0].y};
    for (const auto& corner : quad) box = core::pdf::unite(box, corner);
    // A box 100 by 10 loses 0.4 at each side and 1.4 at top and bottom, leaving 99.2 by 7.2.
    const double dx = std::min(0.02 * box.width(), 0.4);
    const double dy = 0.14 * box.height();
    view::RedactionArea area;
    area.rect = core::pdf::normalised({box.x0 + dx, box.y0 + dy, box.x1 - dx, box.y1 - dy});
    area.page = page;
    return area;
}

bool step_redaction_search(RedactionSearch& search, view::Document& doc) {
    const std::uint64_t pages = doc.pages.size();
    std::size_t budget = kSearchPagesPerFrame;
    while (search.next_page < pages && budget >= 1) {
        view::TextLayer layer = view::page_text_layer(doc, search.next_page);
        // Leaves next_page unchanged, so the page is neither skipped nor marked twice.
        if (!layer) break;  // asked for; a later frame goes on with this page
        for (const auto& match : core::render::find_text(*layer, search.query, 0)) {
            // A match may give several areas but counts once.
            for (const auto& quad : core::render::selection_rects(*layer, match))
                doc.redaction_marks.push_back(redaction_area(quad, search.next_page));
            ++search.marked;
        }
        ++search.next_page;
        --budget;
    }
    return search.next_page < pages;
}

std::string redaction_search_notice(const RedactionSearch& search) {
    const std::string quoted = "\"" + search.query + "\"";
    if (search.marked == 0) return quoted + " was not found.";
    return std::to_string(search.marked) + " occurrence(s) of " + quoted +
           " marked. Review them, then press Apply redactions.";
}

void start_redaction_search(App& app, std::string_view phrase) {
    const auto first = phrase.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return;
    const auto last = phrase.find_last_not_of(" \t\r\n\f\v");
    app.job = Job{"", RedactionSearchJob{std::string(phrase.substr(first, last - first + 1))}};
    // Started while the panels are drawn, after this frame's job step: the next frame begins it.
    app.repaint.request_repaint();
}

}  // namespace ui::jobs
