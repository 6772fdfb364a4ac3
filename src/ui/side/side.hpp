// The right-hand side panel: its frame, and its content by tool; the comments list is drawn
// here, the field settings and the signature panels by their own modules.
#pragma once

#include "ui/view/view.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {
struct App;
}

namespace ui::side {

// Insets the content by 1 point on the left, top and bottom and 11 on the right; no fill.
void side_panel_frame(const std::function<void()>& content);

// How the comments list names an annotation subtype: "Drawing" for Ink, "Note" for Text and
// so on; other subtypes by their own name.
std::string annotation_kind_label(std::string_view subtype);
// The same for a listed comment: a line with an arrow head is an "Arrow".
std::string annotation_kind_label(const view::PageAnnotation& annotation);

// The panel's content for the active tool, inside its vertical scroll area.
void side_panel(App& app);
// The icon number shown beside a comment of this subtype.
std::uint8_t comment_icon(std::string_view subtype);

// One line of the comments list; rebuilt every frame.
struct CommentRow {
    std::uint64_t page = 0;
    view::PageAnnotation annotation;
};

// Pages whose comments are listed, [first, end): all of them up to 400 pages, else the 200
// around the current one.
std::pair<std::uint64_t, std::uint64_t> comment_page_window(std::uint64_t page_count, std::uint64_t current_page);

// The comments (links left out) of the window's pages, in page and list order.
std::vector<CommentRow> comment_rows(view::Document& doc, std::uint64_t current_page);

// The row's one-line title (the contents on one line, else the kind) and its subtitle.
std::string comment_title(const view::PageAnnotation& annotation);
std::string comment_subtitle(const view::PageAnnotation& annotation);

// A click on a row: the comment becomes the selection (none for one written straight into
// the page's list, which has no number), the mode Select, and the view scrolls so that its
// top comes 90 points below the top of the view.
void select_comment(App& app, const CommentRow& row);

// The "Comments" header and list.
void comments_list(App& app);

}  // namespace ui::side
