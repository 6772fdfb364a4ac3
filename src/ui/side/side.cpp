/*
 * Draws the right-hand panel for the active tool, building the comments list here and handing the
 * form and signing tools to their own functions. Each frame the list reads a window of pages into
 * rows, paints them and notes which row was clicked; that row is acted on after the loop through
 * select_comment, which changes the selection, mode and scroll request in app. Row width comes
 * from the item width that side_panel_frame pushes, so the list has to be drawn inside that frame.
 */
#include "ui/side/side.hpp"

#include "ui/app.hpp"
#include "ui/canvas/comments.hpp"
#include "ui/icons/icons.hpp"
#include "ui/side/field_panel.hpp"
#include "ui/signing/panel.hpp"
#include "ui/signing/requests.hpp"
#include "ui/view/hit.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

namespace ui::side {
namespace {

constexpr std::uint64_t kAllPagesUpTo = 400;
constexpr std::uint64_t kWindowHalf = 100;
constexpr float kRowHeight = 44;
constexpr double kCommentMargin = 90;  // a comment rests this far below the top of the view
constexpr ImU32 kGrey = widgets::rgb(90, 102, 118);
constexpr ImU32 kPaleGrey = widgets::rgb(154, 165, 180);
constexpr ImU32 kNavy = widgets::rgb(11, 31, 59);
constexpr ImU32 kSelectedFill = widgets::rgb(255, 241, 204);
constexpr ImU32 kHoverFill = widgets::rgb(238, 241, 246);
constexpr ImU32 kIconBrown = widgets::rgb(148, 101, 0);

// ImGui adds its item spacing after the dummy, so that spacing is taken off first: with a spacing
// of 4, gap(6) places a dummy of 2 and the cursor moves 6. A height below the spacing still moves
// by the whole spacing.
void gap(float height) { ImGui::Dummy({0, std::max(0.0f, height - ImGui::GetStyle().ItemSpacing.y)}); }

// The text is painted straight onto the draw list, which moves no cursor, so the dummy reserves
// its space. The position has to be read before the dummy advances it.
void text_line(ImFont* font, float size, ImU32 colour, std::string_view text) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 extent = widgets::text_size(font, size, text);
    ImGui::Dummy(extent);
    widgets::draw_text(*ImGui::GetWindowDrawList(), font, size, at, colour, text);
}

// Returns a view into the caller's text, so that text must outlive the result. Blank text gives an
// empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

bool is_selected(const Selection& selection, const CommentRow& row) {
    const auto* comment = std::get_if<CommentSelection>(&selection);
    // Comments written straight into the page's list share the number 0 and cannot be told apart.
    return comment && row.annotation.object_number != 0 && comment->page == row.page &&
           comment->object == row.annotation.object_number &&
           comment->generation == row.annotation.generation_number;
}

}  // namespace

void side_panel_frame(const std::function<void()>& content) {
    ImVec2 start = ImGui::GetCursorPos();
    float width = ImGui::GetContentRegionAvail().x - 1 - 11;
    ImGui::SetCursorPos({start.x + 1, start.y + 1});
    ImGui::BeginGroup();
    // comments_list reads this width back through CalcItemWidth to size its rows; with 300
    // available it is 288.
    ImGui::PushItemWidth(width);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    if (content) content();
    ImGui::PopTextWrapPos();
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::Dummy({0, 1});
}

std::string annotation_kind_label(std::string_view subtype) {
    static constexpr std::pair<std::string_view, std::string_view> labels[] = {
        {"Ink", "Drawing"},      {"Text", "Note"},        {"Square", "Rectangle"},
        {"Circle", "Ellipse"},   {"FreeText", "Text box"}, {"StrikeOut", "Strike-out"},
    };
    for (auto [name, label] : labels)
        if (subtype == name) return std::string(label);
    return std::string(subtype);
}

std::uint8_t comment_icon(std::string_view subtype) {
    static constexpr std::pair<std::string_view, std::uint8_t> icons[] = {
        {"Text", 49},  {"FreeText", 79}, {"Highlight", 33}, {"Underline", 82}, {"StrikeOut", 76}, {"Squiggly", 74},
        {"Square", 58}, {"Circle", 18},  {"Line", 41},      {"Ink", 54},       {"Stamp", 75},
    };
    for (const auto& [name, icon] : icons)
        if (name == subtype) return icon;
    // Subtypes not in the table share the icon that also heads the comments list.
    return 8;
}

// With 1000 pages, page index 250 gives [150, 350), index 50 gives [0, 150) and index 990 gives
// [890, 1000). Clamping both ends keeps first <= end even for a current page past the count, which
// then gives an empty window.
std::pair<std::uint64_t, std::uint64_t> comment_page_window(std::uint64_t page_count, std::uint64_t current_page) {
    if (page_count <= kAllPagesUpTo) return {0, page_count};
    const std::uint64_t first = current_page > kWindowHalf ? current_page - kWindowHalf : 0;
    return {std::min(first, page_count), std::min(current_page + kWindowHalf, page_count)};
}

// Each row holds its own copy of the annotation, so the rows do not depend on the page lists after
// this returns.
std::vector<CommentRow> comment_rows(view::Document& doc, std::uint64_t current_page) {
    std::vector<CommentRow> rows;
    const auto [first, end] = comment_page_window(doc.pages.size(), current_page);
    view::read_annotations_of_pages(doc, first, end);
    for (std::uint64_t page = first; page < end; ++page) {
        view::AnnotationList list = view::page_annotations(doc, page);
        for (const auto& annotation : *list)
            if (annotation.subtype != "Link") rows.push_back({page, annotation});
    }
    return rows;
}

std::string annotation_kind_label(const view::PageAnnotation& annotation) {
    if (annotation.subtype == "Line" && annotation.arrow) return "Arrow";
    return annotation_kind_label(annotation.subtype);
}

// Trimming comes before the emptiness test, so a comment of blanks alone is titled by its kind.
// Inner line feeds become spaces: "Check\nthis" reads "Check this".
std::string comment_title(const view::PageAnnotation& annotation) {
    std::string title(trimmed(annotation.contents));
    if (title.empty()) return annotation_kind_label(annotation);
    std::replace(title.begin(), title.end(), '\n', ' ');
    return title;
}

std::string comment_subtitle(const view::PageAnnotation& annotation) {
    const std::string kind = annotation_kind_label(annotation);
    if (annotation.author.empty()) return kind;
    return annotation.author + " \xc2\xb7 " + kind;
}

void select_comment(App& app, const CommentRow& row) {
    // One written straight into the page's list has no number to name it by: it is shown,
    // not selected, as a selection of 0 would name every such comment of the page at once.
    if (row.annotation.object_number != 0)
        app.selection = CommentSelection{row.page, row.annotation.object_number, row.annotation.generation_number};
    else
        app.selection = NoSelection{};
    app.tool_mode = ToolMode::Select;
    if (!app.active || row.page >= app.active->pages.size()) return;
    const auto& geometry = app.active->pages[row.page];
    const double top = view::rect_below_top(geometry, row.annotation.rect);
    // A comment 300 below the page top scrolls to 210; one at 60 would give -30 and is held at the
    // top of the page.
    app.scroll_request = ScrollRequest{row.page, std::max(top - kCommentMargin, 0.0)};
}

void comments_list(App& app) {
    if (widgets::panel_header(8, "Comments", Tool::Comment)) app.show_side_list = false;
    if (!app.active) return;
    const std::vector<CommentRow> rows = comment_rows(*app.active, app.current_page);
    ImFont* regular = widgets::regular_font();
    if (rows.empty()) {
        gap(8);
        text_line(regular, ImGui::GetFontSize(), kGrey, "No comments yet.");
        text_line(regular, 12, kPaleGrey, "Pick a tool above, then mark the page.");
        return;
    }
    text_line(regular, 12, kGrey, std::to_string(rows.size()) + " in this document");
    gap(6);

    // Clicks are remembered and handled after the loop, so every row in a frame is painted against
    // the same selection. The pointers stay valid because rows is not changed meanwhile.
    const CommentRow* clicked = nullptr;
    const CommentRow* double_clicked = nullptr;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CommentRow& row = rows[i];
        // Rows arrive in page order, so comparing with the previous row is enough to start a page
        // heading. Page indices count from 0, the shown number from 1.
        if (i == 0 || rows[i - 1].page != row.page) {
            gap(4);
            text_line(widgets::semibold_font(), 12, kGrey, "Page " + std::to_string(row.page + 1));
        }
        // Every row's button has the same label; the pushed index is what gives each its own ImGui
        // id.
        ImGui::PushID(static_cast<int>(i));
        // ImGui asserts on an invisible button of zero width, hence the minimum of 1.
        const float width = std::max(ImGui::CalcItemWidth(), 1.0f);  // the frame's inner width
        if (ImGui::InvisibleButton("##comment", {width, kRowHeight})) clicked = &row;
        const bool hovered = ImGui::IsItemHovered();
        if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) double_clicked = &row;
        const float hover = widgets::animate_bool(ImGui::GetCurrentContext()->LastItemData.ID, hovered, 0.12f);
        // Rows scrolled out of sight skip the painting, but their buttons are still laid out,
        // which keeps the scroll height right.
        if (ImGui::IsItemVisible()) {
            const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
            const ImU32 fill = is_selected(app.selection, row) ? kSelectedFill
                                                                : widgets::mix_colours(widgets::WHITE, kHoverFill, hover);
            painter.AddRectFilled(min, max, fill, 8);
            const float middle = (min.y + max.y) / 2;
            icons::paint_icon(painter, {min.x + 8, middle - 8}, {min.x + 24, middle + 8},
                              comment_icon(row.annotation.subtype), kIconBrown);
            // Cuts long titles off 6 short of the row's right edge. Passing true intersects with
            // the current clip, so text cannot spill outside the scroll area either.
            painter.PushClipRect({min.x + 6, min.y}, {max.x - 6, max.y}, true);
            widgets::draw_text(painter, regular, 13, {min.x + 32, min.y + 6}, kNavy, comment_title(row.annotation));
            widgets::draw_text(painter, regular, 11, {min.x + 32, min.y + 25}, kGrey, comment_subtitle(row.annotation));
            painter.PopClipRect();
        }
        ImGui::PopID();
    }
    if (clicked) select_comment(app, *clicked);
    if (double_clicked) {
        // ImGui reports a double click on the second press, before the button's own click on
        // release. The selection is set first because the edit call is given nothing but app.
        select_comment(app, *double_clicked);
        canvas::edit_selected_comment(app);
    }
}

void side_panel(App& app) {
    switch (app.tool) {
        case Tool::Comment: comments_list(app); break;
        case Tool::Forms: field_properties_panel(app); break;
        case Tool::Sign:
            if (app.signer_bar_hidden) signing::request_panel(app);
            else signing::signatures_panel(app);
            break;
        default: break;
    }
}

}  // namespace ui::side
