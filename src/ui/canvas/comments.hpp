// The comment edits: markup over selected text, shapes, notes, text boxes, links and a
// comment's new text, each one undoable step through the edit path, and what a confirmed
// comment dialog asks for. The page gestures and the comments list call them.
#pragma once

#include "core/annots/comments.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/view/view.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace ui {
struct App;
struct Rgb;
}  // namespace ui

namespace ui::canvas {


// The tool colour as the edits take it: each byte divided by 255.
core::content::Colour colour_components(const Rgb& colour);

// The style a shape drag draws with: the tool colour as stroke, the ribbon's width, opaque,
// and for a filled rectangle or ellipse a fill of each stroke component lightened to
// 0.25 × c + 0.75.
core::annots::ShapeStyle shape_style(const Rgb& colour, float width, bool filled, core::annots::ShapeKind kind);

// The page gestures call these with the tab's document, which they hold for the frame.
std::optional<core::pdf::ObjectId> apply_edit_text_markup(App& app, view::Document& doc, std::size_t page,
                                                          core::annots::MarkupKind kind,
                                                          const std::vector<core::annots::Quad>& quads,
                                                          const core::content::Colour& colour, std::string_view author);
std::optional<core::pdf::ObjectId> apply_edit_shape(App& app, view::Document& doc, std::size_t page,
                                                    core::annots::ShapeKind kind, core::annots::PathPoint start,
                                                    core::annots::PathPoint end, const core::annots::ShapeStyle& style,
                                                    std::string_view author);
// Freehand strokes of the pen (page space) as one Ink annotation.
std::optional<core::pdf::ObjectId> apply_edit_ink(App& app, view::Document& doc, std::size_t page,
                                                  const std::vector<std::vector<core::annots::PathPoint>>& strokes,
                                                  const core::annots::ShapeStyle& style, std::string_view author);

// The dialogs call these on the active document; nothing without one.
std::optional<core::pdf::ObjectId> apply_edit_add_note(App& app, std::size_t page, double x, double y,
                                                       std::string_view text, const core::content::Colour& colour,
                                                       std::string_view author);
std::optional<core::pdf::ObjectId> apply_edit_add_text_box(App& app, std::size_t page, const core::pdf::Rect& box,
                                                           std::string_view text, double size,
                                                           const core::content::Colour& border,
                                                           std::string_view author);
std::optional<core::pdf::ObjectId> apply_edit_add_link(App& app, std::size_t page, const core::pdf::Rect& rect,
                                                       const core::annots::LinkTarget& target);
// True when the text was set.
bool apply_edit_set_comment_text(App& app, core::pdf::ObjectId annotation, std::string_view text);

// "Edit note" for the selected comment: the note dialog with its current text (empty when it
// has gone). Nothing without a selected comment.
void edit_selected_comment(App& app);

// The dialogs the page gestures open (the drag's ends as given: view space for a text box,
// page space for a link).
// A text box over the dragged box; a drag under 4 points both ways gives 180 × 60 at the press.
dialogs::TextBoxDialog text_box_dialog_for_drag(std::uint64_t page, std::array<double, 2> press,
                                                std::array<double, 2> release);
// "Add link" over the dragged area; nothing for a drag under 4 points both ways.
std::optional<dialogs::LinkDialog> link_dialog_for_drag(std::uint64_t page, std::array<double, 2> press,
                                                        std::array<double, 2> release);

// What a click on a link does by its target: jump to a page (0-based, held to the last), ask
// before opening a web or mail address, or nothing.
struct JumpToPage {
    std::uint64_t page = 0;
};
using LinkClick = std::variant<std::monostate, JumpToPage, dialogs::OpenLinkDialog>;
LinkClick link_click(std::string_view target, std::size_t page_count);

// Carries out a confirmed note, text box or link dialog, or opens an address; false for any
// other request.
bool run_comment_request(App& app, dialogs::DialogRequest& request);

}  // namespace ui::canvas
