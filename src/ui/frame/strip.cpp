/*
 * Draws one row of tabs from the active document and the parked ones, then carries out what was
 * clicked in it. A tab position counts the active document, which is not in `parked`, so
 * `close_tab` turns positions into `parked` indices. Closing and switching wait until the row has
 * been drawn.
 */
#include "ui/frame/strip.hpp"

#include "ui/app.hpp"
#include "ui/files/files.hpp"
#include "ui/tabs/tabs.hpp"

#include <imgui.h>

#include <algorithm>
#include <vector>

namespace ui::frame {

void close_tab(App& app, std::size_t position) {
    if (!app.active || position > app.parked.size()) return;
    if (position == app.active_tab) {
        files::request_file_action(app, CloseDocumentAction{});
        return;
    }
    // `parked` has no slot for the active tab: with tab 1 active, position 2 is index 1, while
    // position 0 stays 0.
    std::size_t index = position > app.active_tab ? position - 1 : position;
    if (app.parked[index].document.modified) {
        tabs::switch_tab(app, position);
        // The request is for the active document, so it is made only if the switch really
        // happened.
        if (app.active_tab == position) files::request_file_action(app, CloseDocumentAction{});
        return;
    }
    app.parked.erase(app.parked.begin() + static_cast<std::ptrdiff_t>(index));
    // A tab left of the active one has gone, so the active one moves down a place.
    if (position < app.active_tab) --app.active_tab;
}

void tab_strip(App& app) {
    std::vector<tabs::TabLabel> labels;
    if (app.active) {
        for (const auto& tab : app.parked) labels.push_back({tab.document.name, tab.document.modified});
        std::size_t at = std::min(app.active_tab, labels.size());
        labels.insert(labels.begin() + static_cast<std::ptrdiff_t>(at), tabs::TabLabel{app.active->name, app.active->modified});
    }
    float width = ImGui::GetContentRegionAvail().x;
    ImVec2 top_left = ImGui::GetCursorScreenPos();
    float bottom = top_left.y + tabs::kStripHeight - 0.5f;
    ImGui::GetWindowDrawList()->AddLine({top_left.x, bottom}, {top_left.x + width, bottom}, IM_COL32(220, 225, 232, 255), 1);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    tabs::TabRequests requests;
    // Sideways only: tabs that do not fit are reached by scrolling.
    if (ImGui::BeginChild("tab strip", {width, tabs::kStripHeight}, false,
                          ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollbar))
        tabs::tab_row(width, tabs::kStripHeight, labels, app.active_tab, requests);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();

    if (requests.close) close_tab(app, *requests.close);
    else if (requests.show) tabs::switch_tab(app, *requests.show);
    if (requests.open_another) files::run_file_action(app, OpenFileDialogAction{});
}

}  // namespace ui::frame
