/*
 * Draws the central panel and the page strip, and carries out select-all and copy on page text.
 * The panel shows the comparison, the organiser or the page column, in that order of preference.
 * For the column and the strip the Document is moved out of `app.active` and moved back at the
 * end, so code running in between must use the `doc` it is given. Scroll wishes left in the App
 * are settled before the scroll area begins, and the resulting offset is stored for the next
 * frame.
 */
#include "ui/canvas/canvas.hpp"

#include "ui/app.hpp"
#include "ui/jobs/compare_job.hpp"
#include "ui/pages/organiser.hpp"
#include "ui/pages/pages.hpp"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <utility>
#include <variant>


namespace ui::canvas {

using view::ColumnLayout;
using view::ComparisonLayout;
using view::Document;
using view::ScreenRect;
using view::cached_text_layer;
using view::comparison_scroll_target;
using view::fitted_zoom;
using view::kDocumentBackground;
using view::kStripThumbnailDelay;
using view::layout_column;
using view::layout_comparison;
using view::pointer_zoom;
using view::render_failure_label;
using view::scroll_request_target;
using view::view_text_layer;
using view::wheel_zoom_factor;
namespace {

// Settles zoom first, then layout, then scroll, and only then opens the scroll area: each step
// needs the result of the one before. Scroll wishes narrow down to `scroll_restore`, which is used
// up once per frame.
void page_column(App& app, Document& doc, shell::Shell& shell, ImDrawList& backdrop, const ScreenRect& backdrop_area) {
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const ImVec2 panel = ImGui::GetCursorScreenPos();
    const ImGuiIO& io = ImGui::GetIO();
    const ImRect area(panel, {panel.x + available.x, panel.y + available.y});
    std::optional<ImVec2> pointer;
    if (ImGui::IsMousePosValid() && area.Contains(io.MousePos)) pointer = io.MousePos;

    if (pointer && !app.dialog_shown()) {
        const ImVec2 at{pointer->x - panel.x, pointer->y - panel.y};
        if (auto zoomed = pointer_zoom(app.zoom, wheel_zoom_factor(io), at, app.scroll_offset)) {
            app.zoom = zoomed->zoom;
            // Fit mode is dropped because fitted_zoom runs next with it and the wheel's zoom has
            // to be the one that stays.
            app.fit_mode = FitMode::None;
            app.scroll_restore = zoomed->scroll_restore;
        }
    }
    app.zoom = fitted_zoom(app.fit_mode, app.zoom, available, doc.pages, app.current_page);
    const ColumnLayout layout = layout_column(doc.pages, app.zoom, available.x);
    // A zoom by key or button, or a new width, keeps the point at the centre of the view; a fit
    // mode just chosen shows the top of the current page. Ctrl+wheel and scroll requests
    // bring their own place.
    const App::ColumnShape shape{app.zoom, available.x, doc.pages.size(), app.fit_mode};
    // The new shape is stored even when the rest of the condition fails, so the next frame
    // compares with this one. A changed page count is left out because the old column is rebuilt
    // from today's pages and would not be the one that was on screen.
    if (auto last = std::exchange(app.column_shape, shape);
        last && !app.scroll_request && !app.scroll_restore && last->pages == shape.pages) {
        if (shape.fit != last->fit && shape.fit != FitMode::None)
            app.scroll_request = ScrollRequest{app.current_page, 0};
        else if (last->zoom != shape.zoom || last->width != shape.width)
            app.scroll_restore = view::keep_point_in_view(layout_column(doc.pages, last->zoom, last->width), layout,
                                                          app.scroll_offset, {available.x / 2, available.y / 2});
    }

    // A request replaces a pending restore but takes its horizontal place from it, or from the
    // present offset when there is none.
    if (auto request = std::exchange(app.scroll_request, std::nullopt)) {
        float x = app.scroll_restore ? (*app.scroll_restore)[0] : app.scroll_offset[0];
        app.scroll_restore = scroll_request_target(layout, *request, x);
    }
    // Clamped at zero because ImGui reads a negative value as "leave this axis alone".
    if (auto restore = std::exchange(app.scroll_restore, std::nullopt))
        ImGui::SetNextWindowScroll({std::max((*restore)[0], 0.0f), std::max((*restore)[1], 0.0f)});
    // Known before the area begins, so that a scroll target in a grown column is not cut
    // to last frame's size.
    ImGui::SetNextWindowContentSize(layout.content_size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::BeginChild("##document column", available, false, ImGuiWindowFlags_HorizontalScrollbar);
    // BeginChild has read the padding by now; popping it at once keeps the zero from reaching
    // windows opened inside the column.
    ImGui::PopStyleVar();
    page_view(app, doc, layout, shell, pointer, backdrop, backdrop_area);
    // Read before EndChild, while the column is still the current window; afterwards these calls
    // would report the panel's scroll.
    app.scroll_offset = {std::max(ImGui::GetScrollX(), 0.0f), std::max(ImGui::GetScrollY(), 0.0f)};
    ImGui::EndChild();

    // A text field with the keyboard (the find box) has its own select-all and copy, and the
    // page's keys wait while a dialog or a job holds the window (its box may not have the
    // keyboard yet in the frame it was clicked).
    if (io.WantTextInput || !io.KeyCtrl || app.dialog_shown() || app.job) return;
    if (ImGui::IsKeyPressed(GLFW_KEY_A, false)) select_page_text(app, doc);
    if (ImGui::IsKeyPressed(GLFW_KEY_C, false)) copy_text_selection(app, doc, shell);
}

// Both documents of the comparison in one vertically scrolled area.
void comparison_columns(App& app, shell::Shell& shell) {
    view::ComparisonState& state = *app.comparison;
    Document& left = *app.active;
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const ComparisonLayout layout = layout_comparison(left.pages, state.other.pages, available.x);
    // The jump is taken once, so the user can scroll freely afterwards; -1 leaves the horizontal
    // scroll as it is.
    if (auto row = std::exchange(state.jump_to_page, std::nullopt))
        ImGui::SetNextWindowScroll({-1, std::max(comparison_scroll_target(layout, *row), 0.0f)});
    ImGui::SetNextWindowContentSize(layout.content_size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::BeginChild("##comparison", available, false, ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    jobs::comparison_pages({layout.content_size.x, layout.content_size.y, layout.column_width, layout.scale,
                            layout.row_tops, left, &state.other, state.result.left_pages, state.result.right_pages,
                            shell.pixels_per_point()});
    ImGui::EndChild();
}

}  // namespace

void document_view(App& app, shell::Shell& shell) {
    if (!app.active || app.tool == Tool::Home) return;
    // The panel has no fill of its own: the page column paints the grey only around its pages.
    ImDrawList& backdrop = *ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const ScreenRect area{at.x, at.y, at.x + size.x, at.y + size.y};
    if (app.comparison || app.tool == Tool::Pages || app.active->render_error || app.active->pages.empty())
        backdrop.AddRectFilled(at, {area.right, area.bottom}, kDocumentBackground);
    // Handled while the document is still in place, since comparison_columns reads it through
    // `app.active`.
    if (app.comparison) {
        comparison_columns(app, shell);
        return;
    }
    if (app.tool == Tool::Pages) {
        pages::organiser_view(app, shell);
        return;
    }
    // From here to the move back `app.active` is empty, and apply_edit on the App returns nothing.
    // An early return in between would lose the document.
    Document doc = std::move(*app.active);
    app.active.reset();
    if (doc.render_error)
        render_failure_label(*doc.render_error);
    else if (!doc.pages.empty())
        page_column(app, doc, shell, backdrop, area);
    app.active = std::move(doc);
}

// Both ends of the selection are inclusive: 12 glyphs give 0 to 11. The check for an empty layer
// also keeps `size() - 1` from wrapping round.
void select_page_text(App& app, Document& doc) {
    if (app.current_page >= doc.pages.size()) return;
    auto text = view_text_layer(doc, app.current_page);
    if (!text || text->glyphs.empty()) return;
    app.selection = TextSelection{app.current_page, 0, text->glyphs.size() - 1};
}

// True means that the user was told something, so a refused copy returns true as well. Permission
// is checked before the text layer is looked up, so the refusal shows even when the text is not
// here.
bool copy_text_selection(App& app, const Document& doc, shell::Shell& shell) {
    const auto* selected = std::get_if<TextSelection>(&app.selection);
    if (!selected) return false;
    if (auto notice = denied(doc, Permission::Copy)) {
        set_error_status(app, std::string(*notice));
        return true;
    }
    auto text = cached_text_layer(doc, selected->page);
    if (!text) return false;
    // A selection may run backwards. With first 9 and last 4 the range becomes 4 to 9, passed as 4
    // and 10 because the end given to plain_text is exclusive.
    const std::size_t from = std::min(selected->first, selected->last);
    const std::size_t to = std::max(selected->first, selected->last);
    shell.set_clipboard_text(core::render::plain_text(*text, from, to + 1));
    set_status(app, "Copied.");
    return true;
}

// Scrolls to the current page using the cell positions stored in the last frame, because the
// scroll must be set before the child window begins. What this frame lays out is stored for the
// next one.
void page_strip_panel(App& app, shell::Shell& shell) {
    if (!app.active) return;
    Document doc = std::move(*app.active);
    app.active.reset();
    // The page seen last frame is remembered with the strip's area; none before its first.
    const ImGuiID id = ImGui::GetID("##page strip");
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The default of -1 matches no page, so the strip's first frame counts as a page change.
    const int seen = storage->GetInt(id, -1);
    const int now = static_cast<int>(std::min<std::uint64_t>(app.current_page, INT_MAX));
    storage->SetInt(id, now);
    // Where the strip laid its cells last frame, to scroll it before it begins.
    const ImGuiID top_id = ImGui::GetID("##strip first top"), label_id = ImGui::GetID("##strip label"),
                  scroll_id = ImGui::GetID("##strip scroll");
    const float first_top = storage->GetFloat(top_id, -1);
    bool scrolled = false;
    // Without stored positions `scrolled` stays false, and page_strip is told to bring the page
    // into view itself.
    if (seen != now && first_top >= 0) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const pages::StripSteps steps{first_top, style.ItemSpacing.y, storage->GetFloat(label_id)};
        const float scroll = storage->GetFloat(scroll_id);
        if (auto target = pages::strip_scroll_to(doc.pages, app.current_page, steps, scroll,
                                                 ImGui::GetContentRegionAvail().y))
            ImGui::SetNextWindowScroll({-1, *target});
        // Set even when strip_scroll_to gives no target, so page_strip is not asked to scroll as
        // well.
        scrolled = true;
    }
    const double resting = app.clock - doc.in_view_since;
    const bool ask_thumbnails = resting >= kStripThumbnailDelay;
    // The cast cuts off fractions, so one millisecond is added to keep the wake-up from coming
    // before the delay is over: 0.0304 s left gives 30 + 1 = 31 ms.
    if (!ask_thumbnails)
        shell.request_repaint_after(std::chrono::milliseconds(static_cast<int>((kStripThumbnailDelay - resting) * 1000) + 1));
    ImGui::BeginChild(id, ImGui::GetContentRegionAvail());
    const pages::StripSteps steps = pages::page_strip(doc, shell.pixels_per_point(), app.current_page, app.scroll_request,
                                                      seen != now && !scrolled, ask_thumbnails);
    storage->SetFloat(top_id, steps.first_top);
    storage->SetFloat(label_id, steps.label_height);
    // Must come before EndChild, while the strip is the current window.
    storage->SetFloat(scroll_id, ImGui::GetScrollY());
    ImGui::EndChild();
    app.active = std::move(doc);
}

}  // namespace ui::canvas
