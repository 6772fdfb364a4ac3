/*
 * Searches the open document in small steps and turns the results into a count text, a current hit
 * and a scroll request. One FindState carries it all: the find box edits the query and the case
 * flag, advance_find compares them with the copies it last searched for and refills the hits page
 * by page, and find_count_text and step_find_hit read those hits. The functions that take a
 * FindState know nothing of the App; the App overloads hand them the active document and pass the
 * answers on as repaint and scroll requests. The step has to run each frame while a search is
 * unfinished, since nothing else adds hits.
 */
#include "ui/canvas/find.hpp"

#include "ui/app.hpp"
#include "ui/icons/icons.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>

namespace ui::canvas {
namespace {

using namespace std::chrono_literals;

constexpr ImU32 kCountGrey = widgets::rgb(90, 102, 118);
constexpr ImU32 kNoneRed = widgets::rgb(192, 52, 43);
constexpr ImU32 kBoxFill = widgets::rgb(244, 247, 251);
constexpr ImU32 kBoxOutline = widgets::rgb(220, 225, 232);
constexpr float kBoxWidth = 214, kBoxHeight = 32;
constexpr float kCountSize = 12.5f;
// A hit comes to rest this far below the top of the view.
constexpr double kHitMargin = 120;

// True for an empty text as well, since the search for another character then finds none. Spaces
// around a word do not make a query blank, and they still count in matching.
bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

}  // namespace

FindWake advance_find(FindState& find, view::Document* doc) {
    if (!doc) return FindWake::Nothing;
    if (find.query != find.searched_query || find.match_case != find.searched_match_case ||
        find.searched_generation != doc->generation) {
        // The copies are taken before any page is searched, so one change causes one restart and
        // not one per frame. The generation is among them because an edit of the document can move
        // or remove text, which makes the stored hits stale.
        find.searched_query = find.query;
        find.searched_match_case = find.match_case;
        find.searched_generation = doc->generation;
        find.hits.clear();
        find.next_page = 0;
        find.current.reset();
    }
    // This comes after the restart above, so clearing the box also drops the hits of the former
    // query.
    if (blank(find.query)) return FindWake::Nothing;
    const std::uint64_t pages = doc->pages.size();
    const std::uint8_t flags = find.match_case ? core::render::kMatchCase : 0;
    std::size_t budget = kFindPagesPerFrame;
    bool waiting = false;
    // Each page searched costs one from the budget, with or without hits. With 20 pages whose text
    // is ready, three frames search 8, 8 and 4 pages and answer Now, Now and Nothing.
    while (find.next_page < pages && budget >= 1) {
        view::TextLayer layer = view::page_text_layer(*doc, find.next_page);
        if (!layer) {
            waiting = true;  // asked for; a later frame goes on with this page
            // The pages after it are asked for too, within the limit, so that the render
            // thread never idles between two answers.
            for (std::uint64_t ahead = find.next_page + 1;
                 ahead < pages && ahead <= find.next_page + view::kScanRequestLimit; ++ahead)
                (void)view::page_text_layer(*doc, ahead);
            break;
        }
        // The query as typed: leading and trailing spaces take part in matching.
        for (const auto& match : core::render::find_text(*layer, find.query, flags))
            find.hits.push_back({find.next_page, core::render::selection_rects(*layer, match)});
        ++find.next_page;
        --budget;
    }
    if (find.next_page >= pages) return FindWake::Nothing;
    // After a missing text layer an immediate repaint would mostly find it still missing, so the
    // caller is told to wait a little; a spent budget means there is work to do at once.
    return waiting ? FindWake::Later : FindWake::Now;
}

bool find_unfinished(const FindState& find, std::size_t page_count) {
    return !blank(find.query) && find.next_page < page_count;
}

FindCount find_count_text(const FindState& find, std::size_t page_count) {
    if (blank(find.query)) return {};
    const bool unfinished = find.next_page < page_count;
    const std::string more = unfinished ? "+" : "";
    if (find.hits.empty()) {
        if (unfinished) return {"Searching\xe2\x80\xa6", false};
        return {"No matches", true};
    }
    // The plus sign marks a count that may still grow: with the third hit current and pages left,
    // the text is "3 of 12+".
    const std::string count = std::to_string(find.hits.size()) + more;
    if (find.current) return {std::to_string(*find.current + 1) + " of " + count, false};
    return {count + " found", false};
}

std::optional<ScrollRequest> step_find_hit(FindState& find, bool forward, std::uint64_t current_page,
                                           const core::pdf::PageList* pages) {
    const std::size_t count = find.hits.size();
    if (count == 0) return std::nullopt;
    std::size_t index = 0;
    if (find.current && *find.current < count) {
        // Adding the count before taking one away keeps the unsigned index from wrapping below
        // zero: from hit 0 of 5, Previous gives (0 + 5 - 1) % 5 = 4.
        index = forward ? (*find.current + 1) % count : (*find.current + count - 1) % count;
    } else {
        // Hits are appended in page order, so the first one that passes the test is the nearest
        // from the current page on. The direction plays no part here: Previous starts at the same
        // hit as Next.
        auto at = std::find_if(find.hits.begin(), find.hits.end(),
                               [&](const FindHit& hit) { return hit.page >= current_page; });
        index = at == find.hits.end() ? 0 : static_cast<std::size_t>(at - find.hits.begin());
    }
    // The hit becomes current even when no scroll can be worked out below, so the count text still
    // moves on.
    find.current = index;
    const FindHit& hit = find.hits[index];
    // A page past the records can only come from a change within this frame: no scroll.
    if (hit.quads.empty() || !pages || hit.page >= pages->size()) return std::nullopt;
    double cx = 0, cy = 0;
    // A quarter of each of the four corners adds up to the centre of the hit's first quad.
    for (const auto& corner : hit.quads.front()) {
        cx += corner.x / 4;
        cy += corner.y / 4;
    }
    const double distance = distance_below_top((*pages)[hit.page], cx, cy);
    // A hit 300 below the top of its page gives 180; one at 50 would give -70 and is held at 0,
    // the page's top.
    return ScrollRequest{hit.page, std::max(distance - kHitMargin, 0.0)};
}

void advance_find(App& app) {
    switch (advance_find(app.find(), app.active ? &*app.active : nullptr)) {
        case FindWake::Now: app.repaint.request_repaint(); break;
        case FindWake::Later: app.repaint.request_repaint_after(120ms); break;
        case FindWake::Nothing: break;
    }
}

void goto_find_match(App& app, bool forward) {
    auto request = step_find_hit(app.find(), forward, app.current_page, app.active ? &app.active->pages : nullptr);
    if (request) app.scroll_request = request;
}

void find_bar(App& app, float& right_edge) {
    if (!app.active) return;
    FindState& find = app.find();
    ImGui::PushID("find bar");
    const float row_top = ImGui::GetCursorScreenPos().y;
    const float row_height = std::max(ImGui::GetContentRegionAvail().y, kBoxHeight);
    const float middle = row_top + row_height / 2;
    ImDrawList& painter = *ImGui::GetWindowDrawList();

    // From here x is the left end of what has been placed so far, and each further item moves it
    // left. With a right edge of 1000 the box starts at 780 and the two buttons at 746 and 712.
    float x = right_edge - 6 - kBoxWidth;
    const ImVec2 box_min{x, middle - kBoxHeight / 2}, box_max{x + kBoxWidth, middle + kBoxHeight / 2};
    painter.AddRectFilled(box_min, box_max, kBoxFill, 16);
    painter.AddRect(box_min, box_max, kBoxOutline, 16, 0, 1);
    const ImVec2 icon_centre{box_min.x + 18, middle};
    icons::paint_icon(painter, {icon_centre.x - 7.5f, icon_centre.y - 7.5f}, {icon_centre.x + 7.5f, icon_centre.y + 7.5f}, 66,
                      kCountGrey);

    // The field fills the box less 32 on the left, 12 on the right and 4 above and below.
    const float field_width = kBoxWidth - 32 - 12, field_height = kBoxHeight - 8;
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        {4, std::max(0.0f, (field_height - ImGui::GetFontSize()) / 2)});
    ImGui::SetCursorScreenPos({box_min.x + 32, box_min.y + 4});
    ImGui::SetNextItemWidth(field_width);
    // The request is used up here and must come before the input, because ImGui gives the keyboard
    // to the item that follows the call.
    if (find.focus_request) {
        find.focus_request = false;
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::InputTextWithHint("##find", "Find in document", &find.query);
    // ImGui ends a single-line input on Enter, but also on Escape or a click elsewhere; the key
    // test picks out Enter.
    const bool left_with_enter = ImGui::IsItemDeactivated() &&
                                 (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
    if (left_with_enter) {
        goto_find_match(app, !ImGui::GetIO().KeyShift);
        ImGui::SetKeyboardFocusHere(-1);  // back into the box, so that Enter can be pressed again
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();

    if (!blank(find.query)) {
        auto place = [&](float width, float height) {
            x -= 2 + width;
            ImGui::SetCursorScreenPos({x, middle - height / 2});
        };
        place(32, 32);
        if (widgets::icon_button(14, "Next match (Enter)").clicked) goto_find_match(app, true);
        place(32, 32);
        if (widgets::icon_button(85, "Previous match (Shift+Enter)").clicked) goto_find_match(app, false);

        const FindCount count = find_count_text(find, app.active->pages.size());
        const ImVec2 size = widgets::text_size(widgets::regular_font(), kCountSize, count.text);
        place(size.x, size.y);
        ImGui::Dummy(size);
        widgets::draw_text(painter, widgets::regular_font(), kCountSize, {x, middle - size.y / 2},
                           count.none_found ? kNoneRed : kCountGrey, count.text);

        const ImVec2 aa = ImGui::CalcTextSize("Aa");
        const ImVec2 aa_size{aa.x + 8, aa.y + 6};
        place(aa_size.x, aa_size.y);
        // Only the flag changes here; the next advance_find sees that it differs from the searched
        // copy and starts again.
        if (ImGui::Selectable("Aa", find.match_case, 0, aa_size)) find.match_case = !find.match_case;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Match upper and lower case exactly");
    }
    right_edge = x;
    ImGui::PopID();
}

}  // namespace ui::canvas
