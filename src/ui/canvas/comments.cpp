/*
 * Turns comment, markup, shape, ink and link actions into edits of the PDF, and drags, clicks and
 * dialog answers into the dialogs or edits that follow. Each edit runs through the shared edit
 * path under the Annotate permission. Markup, shapes and ink work on a document passed in; notes,
 * text boxes, links and comment text go through the App's active document. Dialog answers arrive
 * in run_comment_request, which also starts the browser for web links.
 */
#include "ui/canvas/comments.hpp"

#include "ui/app.hpp"
#include "ui/native/browser.hpp"

#include <algorithm>
#include <cmath>

namespace ui::canvas {
namespace annots = core::annots;
using core::pdf::ObjectId;
using core::pdf::PdfDocument;

// Maps 0 to 255 onto 0 to 1: 255 gives 1 and 51 gives 0.2.
core::content::Colour colour_components(const Rgb& colour) {
    return {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f};
}

// `filled` counts only for rectangles and ellipses; other kinds keep an empty fill. The fill is
// the stroke colour mixed with three parts white, so a component of 0.2 becomes 0.05 + 0.75 = 0.8.
annots::ShapeStyle shape_style(const Rgb& colour, float width, bool filled, annots::ShapeKind kind) {
    annots::ShapeStyle style{std::nullopt, width, 1, colour_components(colour)};
    if (filled && (kind == annots::ShapeKind::Rectangle || kind == annots::ShapeKind::Ellipse)) {
        auto light = [](float c) { return 0.25f * c + 0.75f; };
        style.fill = core::content::Colour{light(style.stroke.red), light(style.stroke.green), light(style.stroke.blue)};
    }
    return style;
}

// Edits the `doc` it is given because `app.active` is empty while document_view draws the page
// column, and apply_edit would then return nothing. The shape and ink edits below do the same for
// that reason.
std::optional<ObjectId> apply_edit_text_markup(App& app, view::Document& doc, std::size_t page,
                                               annots::MarkupKind kind, const std::vector<annots::Quad>& quads,
                                               const core::content::Colour& colour, std::string_view author) {
    return apply_edit_to(doc, app.status, app.clock, [&](PdfDocument& pdf) {
        return annots::add_text_markup(pdf, page, kind, quads, colour, author);
    }, needing(app.edit_policy, Permission::Annotate));
}

std::optional<ObjectId> apply_edit_shape(App& app, view::Document& doc, std::size_t page, annots::ShapeKind kind,
                                         annots::PathPoint start, annots::PathPoint end,
                                         const annots::ShapeStyle& style, std::string_view author) {
    return apply_edit_to(doc, app.status, app.clock, [&](PdfDocument& pdf) {
        return annots::add_shape(pdf, page, kind, start, end, style, author);
    }, needing(app.edit_policy, Permission::Annotate));
}

std::optional<ObjectId> apply_edit_ink(App& app, view::Document& doc, std::size_t page,
                                       const std::vector<std::vector<annots::PathPoint>>& strokes,
                                       const annots::ShapeStyle& style, std::string_view author) {
    return apply_edit_to(doc, app.status, app.clock, [&](PdfDocument& pdf) {
        return annots::add_ink(pdf, page, strokes, style, author);
    }, needing(app.edit_policy, Permission::Annotate));
}

// Goes through `app.active`, so it has an effect only while the document is in its place in the
// App; otherwise the result is empty.
std::optional<ObjectId> apply_edit_add_note(App& app, std::size_t page, double x, double y, std::string_view text,
                                            const core::content::Colour& colour, std::string_view author) {
    return apply_edit(app, Permission::Annotate, [&](PdfDocument& pdf) { return annots::add_note(pdf, page, x, y, text, colour, author); });
}

std::optional<ObjectId> apply_edit_add_text_box(App& app, std::size_t page, const core::pdf::Rect& box,
                                                std::string_view text, double size,
                                                const core::content::Colour& border, std::string_view author) {
    return apply_edit(app, Permission::Annotate, [&](PdfDocument& pdf) {
        return annots::add_text_box(pdf, page, box, text, size, border, author);
    });
}

std::optional<ObjectId> apply_edit_add_link(App& app, std::size_t page, const core::pdf::Rect& rect,
                                            const annots::LinkTarget& target) {
    return apply_edit(app, Permission::Annotate, [&](PdfDocument& pdf) { return annots::add_link(pdf, page, rect, target); });
}

bool apply_edit_set_comment_text(App& app, ObjectId annotation, std::string_view text) {
    return apply_edit(app, Permission::Annotate, [&](PdfDocument& pdf) { return annots::set_comment_text(pdf, annotation, text); })
        .has_value();
}

// Does nothing unless a comment is selected. The dialog opens with empty text when there is no
// active document or the annotation's text is not found.
void edit_selected_comment(App& app) {
    const auto* comment = std::get_if<CommentSelection>(&app.selection);
    if (!comment) return;
    std::string text;
    if (app.active)
        text = view::annotation_text(*app.active, comment->page, comment->object, comment->generation).value_or("");
    app.dialog() = dialogs::NoteDialog{std::nullopt, std::move(text), comment->page,
                                     ObjectId(static_cast<int>(comment->object), comment->generation)};
}

// Movement under 4 on both axes counts as a click and gives a box of 180 by 60 from the press:
// press (100, 200), release (102, 203) gives 100, 200, 280, 260. A longer drag is kept as drawn,
// even if it is thin on one axis.
dialogs::TextBoxDialog text_box_dialog_for_drag(std::uint64_t page, std::array<double, 2> press,
                                                std::array<double, 2> release) {
    dialogs::TextBoxDialog dialog;
    dialog.page = page;
    if (std::abs(release[0] - press[0]) < 4 && std::abs(release[1] - press[1]) < 4)
        dialog.box = {press[0], press[1], press[0] + 180, press[1] + 60};
    else
        dialog.box = {std::min(press[0], release[0]), std::min(press[1], release[1]), std::max(press[0], release[0]),
                      std::max(press[1], release[1])};
    return dialog;
}

// Here a click gives no dialog, as a link has no default size. Corners are sorted, so a drag from
// (300, 500) to (200, 450) gives 200, 450, 300, 500.
std::optional<dialogs::LinkDialog> link_dialog_for_drag(std::uint64_t page, std::array<double, 2> press,
                                                        std::array<double, 2> release) {
    if (std::abs(release[0] - press[0]) < 4 && std::abs(release[1] - press[1]) < 4) return std::nullopt;
    dialogs::LinkDialog dialog;
    dialog.page = page;
    dialog.rect = {std::min(press[0], release[0]), std::min(press[1], release[1]), std::max(press[0], release[0]),
                   std::max(press[1], release[1])};
    return dialog;
}

LinkClick link_click(std::string_view target, std::size_t page_count) {
    if (target.starts_with("page:")) {
        auto number = parse_page_number(target.substr(5));
        // A document without pages must stop here: the clamp below would give 0, and taking 1 from
        // it would wrap round to a huge index.
        if (!number || page_count == 0) return std::monostate{};
        // Numbers count from 1 and are clamped before becoming an index: of 10 pages, 12 leads to
        // index 9 and 0 to index 0.
        return JumpToPage{std::min<std::uint64_t>(std::max<std::uint64_t>(*number, 1), page_count) - 1};
    }
    // An address only yields a dialog; nothing is opened until its answer comes back as an
    // OpenAddress request.
    if (core::annots::openable_address(target)) return dialogs::OpenLinkDialog{std::string(target)};
    return std::monostate{};
}

// Returns true for each kind of request handled here, even if the edit was refused or failed;
// false means the request is of another kind. The colour is the tool's at the time the answer is
// carried out.
bool run_comment_request(App& app, dialogs::DialogRequest& request) {
    const auto colour = colour_components(app.tool_colour);
    if (auto* note = std::get_if<dialogs::AddNote>(&request)) {
        apply_edit_add_note(app, note->page, note->x, note->y, note->text, colour, app.user_name);
    } else if (auto* edit = std::get_if<dialogs::SetCommentText>(&request)) {
        apply_edit_set_comment_text(app, edit->annotation, edit->text);
    } else if (auto* box = std::get_if<dialogs::AddTextBox>(&request)) {
        apply_edit_add_text_box(app, box->page, box->box, box->text, box->size, colour, app.user_name);
    } else if (auto* link = std::get_if<dialogs::AddLink>(&request)) {
        if (apply_edit_add_link(app, link->page, link->rect, link->target)) set_status_text(app, "Link added.");
    } else if (auto* open = std::get_if<dialogs::OpenAddress>(&request)) {
        // Tested again here, so that an address reaches the opener only after passing this check,
        // whichever way the request was made.
        if (!core::annots::openable_address(open->address))
            set_error_status(app, "This link was not opened: only web and mail addresses are.");
        else {
            // The sending end goes with the opener and the receiving end is kept only if the start
            // succeeded, so `opener_reports` holds no entry for an opener that never ran.
            auto [to, from] = core::threads::make_channel<std::string>();
            if (native::open_address(open->address, "xdg-open", native::OpenerReport{std::move(to), app.repaint}))
                app.opener_reports.push_back(std::move(from));
            else
                set_error_status(app, "The browser could not be started (xdg-open is missing).");
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace ui::canvas
