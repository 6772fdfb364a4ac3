/*
 * Turns a finished page gesture into its effect: a changed selection, new redaction marks, an
 * opened dialog or an edit of the document. apply_page_gesture takes the gesture out of the App
 * and hands it to the function for its type; a plain drag goes on to apply_drag, which chooses by
 * the current tool mode. Drags and field resizes hold points in view space, measured on the page
 * as displayed, while strokes and moves hold page-space points, so the first kind is converted
 * where an edit needs page coordinates. An edit can renumber a page's pictures, so picture
 * selections are not kept across it but made again from a point on the page.
 */
#include "ui/canvas/gesture.hpp"

#include "core/annots/edit.hpp"
#include "core/paragraph/placement.hpp"
#include "ui/app.hpp"
#include "ui/canvas/comments.hpp"
#include "ui/canvas/field_editor.hpp"
#include "ui/canvas/marks.hpp"
#include "ui/canvas/pictures.hpp"
#include "ui/editing/form_commands.hpp"
#include "ui/jobs/search.hpp"
#include "ui/signing/requests.hpp"
#include "ui/signing/sign_dialog.hpp"
#include "ui/signing/state.hpp"
#include "ui/view/hit.hpp"

#include <algorithm>
#include <cmath>
#include <utility>


namespace ui::canvas {

using view::Document;
using view::DragGesture;
using view::MoveCommentGesture;
using view::MoveFieldGesture;
using view::MovePictureGesture;
using view::NoGesture;
using view::PageCropRequest;
using view::PageGesture;
using view::Point;
using view::Rect;
using view::RedactionArea;
using view::ResizeFieldGesture;
using view::ResizePictureGesture;
using view::StrokeGesture;
using view::TextSelectGesture;
using view::cached_text_layer;
using view::displayed_size;
using view::field_by_widget;
using view::is_click;
using view::kMinimumFieldSide;
using view::moved_enough;
using view::moved_rect;
using view::page_pictures;
using view::picture_centre;
using view::picture_fractions;
using view::picture_scale;
using view::placed_picture_box;
using view::snap_field_rect;
using view::snap_tolerance;
using view::view_rect_to_page;
using view::view_to_page;
namespace {


// Default sizes of a click in the Place field mode, by field kind.
constexpr std::array<std::array<double, 2>, 9> kFieldSizes = {{
    {170, 22}, {220, 70}, {100, 22}, {100, 22}, {14, 14}, {14, 14}, {170, 22}, {170, 64}, {190, 48},
}};
// The two kinds that get square boxes. The numbers also index kFieldSizes, whose entries 4 and 5
// are both 14 by 14.
constexpr std::uint8_t kCheckBox = 4, kRadio = 5;

// Works out a new field's page rectangle from view-space points. A drag gives most kinds exactly
// the dragged box. A check box or radio button becomes a square of the shorter side at the box's
// top left, so 30 by 12 gives 12 by 12; if the longer side is under 8, as in a drag of 5 by 3, the
// default 14 by 14 is used as for a click.
Rect placed_field_rect(const core::pdf::PageGeometry& geometry, std::uint8_t kind, Point start, Point end,
                       bool click) {
    const bool square = kind == kCheckBox || kind == kRadio;
    const Rect view = view::spanned_rect(start, end);
    const double w = view.x1 - view.x0, h = view.y1 - view.y0;
    if (!click && !square) return view_rect_to_page(geometry, start, end);
    if (!click && square && std::max(w, h) >= 8) {
        const double side = std::min(w, h);
        return view_rect_to_page(geometry, {view.x0, view.y0}, {view.x0 + side, view.y0 + side});
    }
    // A kind past the table's end takes the last size instead of reading beyond it.
    const auto size = kFieldSizes[std::min<std::size_t>(kind, kFieldSizes.size() - 1)];
    // A square default is centred on the pressed point, so the mark sits where the pointer was;
    // the other kinds grow right and down from it.
    Point top_left = square ? Point{start.x - size[0] / 2, start.y - size[1] / 2} : start;
    return view_rect_to_page(geometry, top_left, {top_left.x + size[0], top_left.y + size[1]});
}

// Anchor and current are glyph indices and the range includes both ends. A drag that ends on the
// glyph it began on does nothing, and swapping the ends lets a backward drag give the same range
// as a forward one.
void apply_text_select(App& app, Document& doc, const TextSelectGesture& g) {
    auto layer = cached_text_layer(doc, g.page);
    if (!layer || g.anchor == g.current) return;
    const std::size_t first = std::min(g.anchor, g.current), last = std::max(g.anchor, g.current);
    // Checking the larger index covers both: if it no longer fits the layer's glyphs, the gesture
    // is dropped whole.
    if (last >= layer->glyphs.size()) return;
    if (app.tool_mode == ToolMode::Select) {
        app.selection = TextSelection{g.page, first, last};
        return;
    }
    if (app.tool_mode != ToolMode::Markup && app.tool_mode != ToolMode::MarkText) return;
    std::vector<std::size_t> glyphs;
    for (std::size_t i = first; i <= last; ++i) glyphs.push_back(i);
    auto quads = core::render::selection_rects(*layer, glyphs);
    if (app.tool_mode == ToolMode::Markup) {
        // The variant is held to 0 to 3 before the cast, so it cannot name a kind outside that
        // range.
        const auto kind = static_cast<core::annots::MarkupKind>(std::min<std::uint8_t>(app.tool_variant, 3));
        apply_edit_text_markup(app, doc, g.page, kind, quads, colour_components(app.tool_colour), app.user_name);
        return;
    }
    // The quads only join the document's list of marks here; no edit is applied to the page.
    for (const auto& quad : quads) doc.redaction_marks.push_back(jobs::redaction_area(quad, g.page));
}

// Makes the field, then settles which mode the tool is left in and selects the new widget. When
// the edit yields nothing, the mode, the radio group and the selection all stay as they were, so
// the user can try again.
void place_field(App& app, Document& doc, std::uint64_t page, const Rect& rect) {
    const std::uint8_t kind = app.tool_variant;
    const std::string group = kind == kRadio ? app.radio_group.value_or(std::string()) : std::string();
    auto made = editing::apply_edit_place_field(app, doc, page, rect, kind, group);
    if (!made) return;
    const auto object = static_cast<std::uint32_t>(made->getObj());
    const auto generation = static_cast<std::uint16_t>(made->getGen());
    // Radio buttons placed one after another form one group: the next joins this one's name.
    if (kind == kRadio) {
        // The name is read back from the placed field rather than kept from the call, because the
        // first button of a group may be sent with none. If the field cannot be found, the group
        // is forgotten and the next button starts afresh.
        auto field = field_by_widget(doc, object, generation);
        app.radio_group = field ? std::optional(field->name) : std::nullopt;
    }
    // Check boxes and radio buttons tend to come in rows, so their mode stays on for the next one;
    // after any other kind the tool goes back to Select.
    if (kind != kCheckBox && kind != kRadio) {
        app.tool_mode = ToolMode::Select;
        app.tool_variant = 0;
    }
    select_field(app, doc, page, object, generation);
}

void place_picture(App& app, Document& doc, const DragGesture& g) {
    if (!app.picture_to_place) return;
    const core::pdf::PageGeometry geometry = doc.pages[g.page];  // the edit renews the page list
    double width = 0, height = 0;
    // The picture is a variant; whichever alternative it holds, its width and height are what the
    // box is fitted from.
    std::visit([&](const auto& p) { width = p.width, height = p.height; }, *app.picture_to_place);
    const Rect box = placed_picture_box(width, height, displayed_size(geometry).first, g.start, g.end);
    if (!apply_edit_place_picture(app, doc, *app.picture_to_place, g.page, box)) return;
    // Used up: the next picture is chosen afresh.
    app.picture_to_place.reset();
    app.tool_mode = ToolMode::SelectPicture;
    reset_tool(app);
    // The box is in view space and the new picture's index is not known, so the box's centre is
    // turned into a page point and the picture there is selected.
    reselect_picture(app, doc, g.page, view_to_page(geometry, {(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2}));
}

void crop_picture(App& app, Document& doc, const DragGesture& g, const Rect& page_rect) {
    const auto* selected = std::get_if<PictureSelection>(&app.selection);
    if (!selected || selected->page != g.page) return;
    // Copied out first, because the selection that the pointer looks into is replaced further
    // down.
    const std::uint64_t placement = selected->placement;
    auto pictures = page_pictures(doc, g.page);
    // Cropping ends here even if the picture turns out to be gone. Without a selected picture on
    // the dragged page the function has already returned, and the crop mode stays on.
    app.tool_mode = ToolMode::SelectPicture;
    if (!pictures || placement >= pictures->size()) {
        app.selection = NoSelection{};
        return;
    }
    const auto& picture = (*pictures)[placement];
    // The dragged rectangle as fractions of the picture. Where none can be worked out, nothing is
    // cut and the selection stays.
    const auto fractions = picture_fractions(picture.matrix, page_rect);
    if (!fractions) return;
    const Rect& f = *fractions;
    // Found again by the centre of what is kept (or of the whole when nothing was cut).
    Point centre = picture_centre(picture);
    // The middle of the part that lies within the picture: fractions -0.2 and 0.6 are held to 0
    // and 0.6, giving 0.3.
    auto mid = [](double a, double b) { return (std::clamp(a, 0.0, 1.0) + std::clamp(b, 0.0, 1.0)) / 2; };
    if (apply_edit_picture(app, doc, {g.page, placement, f}))
        centre = core::pdf::transform_point(picture.matrix, {mid(f.x0, f.x1), mid(f.y0, f.y1)});
    reselect_picture(app, doc, g.page, centre);
}

// Carries out a rectangle drag, or a click that was turned into a drag without length. The start
// and end are view-space points and page_rect is the same box in page space; each case takes the
// form its builder needs. Cases that cannot use a click leave early, while placements with a
// default size accept it.
void apply_drag(App& app, Document& doc, const DragGesture& g) {
    if (g.page >= doc.pages.size()) return;
    const auto& geometry = doc.pages[g.page];
    const bool click = is_click(g.start, g.end);
    const Rect page_rect = view_rect_to_page(geometry, g.start, g.end);
    switch (app.tool_mode) {
        case ToolMode::TextBox:
            app.dialog() = text_box_dialog_for_drag(g.page, {g.start.x, g.start.y}, {g.end.x, g.end.y});
            return;
        case ToolMode::Shape: {
            if (click) return;
            const auto kind = static_cast<core::annots::ShapeKind>(std::min<std::uint8_t>(app.tool_variant, 3));
            // The two ends are converted one by one instead of taking page_rect, which has lost
            // the direction: a line or an arrow must still run from the press to the release.
            const Point start = view_to_page(geometry, g.start), end = view_to_page(geometry, g.end);
            apply_edit_shape(app, doc, g.page, kind, {start.x, start.y}, {end.x, end.y},
                             shape_style(app.tool_colour, app.stroke_width, app.shape_filled, kind), app.user_name);
            return;
        }
        case ToolMode::AddLink:
            if (click) return;
            if (auto dialog = link_dialog_for_drag(g.page, {page_rect.x0, page_rect.y0}, {page_rect.x1, page_rect.y1}))
                app.dialog() = std::move(*dialog);
            return;
        case ToolMode::CropPages: {
            if (click) return;
            auto [w, h] = displayed_size(geometry);
            const Rect view = view::spanned_rect(g.start, g.end);
            // The crop is passed as fractions of the displayed page: on a page 600 wide, a drag
            // from 60 to 540 gives 0.1 and 0.9. Fractions also carry over to pages of another size
            // when all pages are cropped.
            apply_edit_crop(app, doc,
                            PageCropRequest{g.page, {view.x0 / w, view.y0 / h, view.x1 / w, view.y1 / h},
                                            app.crop_all_pages, doc.pages.size()});
            // The crop gesture ends with its drag, whatever came of it.
            app.tool_mode = ToolMode::Select;
            app.tool = Tool::Pages;
            return;
        }
        case ToolMode::PlaceField:
            place_field(app, doc, g.page, placed_field_rect(geometry, app.tool_variant, g.start, g.end, click));
            return;
        case ToolMode::PlaceDigitalSignature:
            if (click) return;
            signing::open_sign_dialog(app, core::esign::NewBox{g.page, {page_rect.x0, page_rect.y0, page_rect.x1, page_rect.y1}});
            return;
        case ToolMode::MarkArea:
            if (!click) {
                RedactionArea area;
                area.rect = page_rect;
                area.page = g.page;
                doc.redaction_marks.push_back(area);
            }
            return;
        case ToolMode::PlacePicture:
            place_picture(app, doc, g);
            return;
        case ToolMode::CropPicture:
            if (!click) crop_picture(app, doc, g, page_rect);
            return;
        case ToolMode::PlaceSignature: {
            if (!app.signing().signature_look) return;  // nothing happens before a signature is set up
            const core::annots::SignatureLook look = placed_look(*app.signing().signature_look);
            // This box stays in view space for both branches. A click lets the look itself decide
            // the size, and a drag uses the spanned box as it is.
            const Rect view = view::spanned_rect(g.start, g.end);
            const core::pdf::Rect box = click ? signature_click_box(look, g.end.x, g.end.y)
                                                : core::pdf::Rect{view.x0, view.y0, view.x1, view.y1};
            if (apply_edit_place_signature(app, doc, g.page, look, box,
                                           {12 / 255.0f, 30 / 255.0f, 110 / 255.0f}))
                set_status_text(app, "Signature placed. It is now part of the page.");
            return;
        }
        case ToolMode::PlaceRequestField: {
            // A click gives the size of the form field kind the role is made as.
            static constexpr std::uint8_t kKindOfRole[] = {8, 8, 3, 0, 0, kCheckBox};
            // Held to the six entries of the table. Role 2 maps to kind 3, so a click gives 100 by
            // 22, and role 5 maps to the check box, which brings in the square rules too.
            const std::uint8_t role = std::min<std::uint8_t>(app.tool_variant, 5);
            signing::apply_edit_place_request_field(app, doc, g.page,
                                                    placed_field_rect(geometry, kKindOfRole[role], g.start, g.end, click),
                                                    role);
            return;
        }
        default:
            return;
    }
}

void apply_stroke(App& app, Document& doc, const StrokeGesture& g) {
    // A single point makes no line, so a press that never moved far enough leaves no ink.
    if (g.points.size() < 2 || g.page >= doc.pages.size()) return;
    std::vector<core::annots::PathPoint> stroke;
    stroke.reserve(g.points.size());
    for (const auto& p : g.points) stroke.emplace_back(p.x, p.y);
    apply_edit_ink(app, doc, g.page, {std::move(stroke)},
                   shape_style(app.tool_colour, app.stroke_width, false, core::annots::ShapeKind::Line),
                   app.user_name);
}

void apply_move_comment(App& app, Document& doc, const MoveCommentGesture& g) {
    // Object number 0 stands for no indirect object in a PDF, so such a comment has no id by which
    // the edit could find it.
    if (!moved_enough(g.start, g.current) || g.object == 0) return;
    const core::pdf::ObjectId id(static_cast<int>(g.object), g.generation);
    const double dx = g.current.x - g.start.x, dy = g.current.y - g.start.y;
    apply_edit_to(
        doc, app.status, app.clock,
        [&](core::pdf::PdfDocument& pdf) { return core::annots::move_annotation(pdf, id, dx, dy); }, app.edit_policy);
}

// Applies a page-space matrix to one picture and selects it again. The placement is an index into
// the page's current pictures and is traded for the operation index before the edit; the centre is
// the page point at which the picture is looked for afterwards. A placement that is past the list
// clears the selection.
void apply_picture_change(App& app, Document& doc, std::uint64_t page, std::uint64_t placement,
                          const core::pdf::Matrix& transform, Point centre) {
    auto pictures = page_pictures(doc, page);
    if (placement >= pictures->size()) {
        app.selection = NoSelection{};
        return;
    }
    const std::uint64_t op = (*pictures)[placement].op_index;
    apply_edit_to(
        doc, app.status, app.clock,
        [&](core::pdf::PdfDocument& pdf) {
            return core::paragraph::edit_picture(pdf, page, op, core::paragraph::PictureTransform{transform});
        },
        app.edit_policy);
    // The edit renumbers the page's operations: the picture is found again by its centre.
    reselect_picture(app, doc, page, centre);
}

void apply_move_picture(App& app, Document& doc, const MovePictureGesture& g) {
    if (!moved_enough(g.start, g.current)) return;
    auto pictures = page_pictures(doc, g.page);
    const double dx = g.current.x - g.start.x, dy = g.current.y - g.start.y;
    if (g.placement >= pictures->size()) {
        app.selection = NoSelection{};
        return;
    }
    // The centre is read before the edit and shifted by the same distance as the picture, which
    // gives the point where it will then lie.
    Point c = picture_centre((*pictures)[g.placement]);
    apply_picture_change(app, doc, g.page, g.placement, {1, 0, 0, 1, dx, dy}, {c.x + dx, c.y + dy});
}

// The field is looked up afresh by its widget's number and generation, so one that vanished during
// the drag is left alone. The moved box is snapped before it is stored, with a tolerance taken
// from the zoom.
void apply_move_field(App& app, Document& doc, const MoveFieldGesture& g) {
    if (!moved_enough(g.start, g.current)) return;
    auto field = field_by_widget(doc, g.object, g.generation);
    if (!field) return;
    const Rect moved = moved_rect(field->rect, g.current.x - g.start.x, g.current.y - g.start.y);
    editing::apply_edit_move_field(app, doc, *field,
                          snap_field_rect(doc, g.page, field->widget, moved, snap_tolerance(app.zoom)).rect);
}

void apply_resize_field(App& app, Document& doc, const ResizeFieldGesture& g) {
    auto field = field_by_widget(doc, g.object, g.generation);
    if (!field || g.page >= doc.pages.size()) return;
    // Both points are in view space, and the box is spanned between them, so dragging a corner
    // past the fixed one still gives a proper rectangle.
    const Rect rect = view_rect_to_page(doc.pages[g.page], g.anchor, g.point);
    // Written as a negated comparison so that a side that is not a number is refused along with
    // one that is too small.
    if (!(rect.x1 - rect.x0 >= kMinimumFieldSide) || !(rect.y1 - rect.y0 >= kMinimumFieldSide)) return;
    editing::apply_edit_move_field(app, doc, *field, rect);
}

void apply_resize_picture(App& app, Document& doc, const ResizePictureGesture& g) {
    auto pictures = page_pictures(doc, g.page);
    if (g.placement >= pictures->size()) return;
    const auto& picture = (*pictures)[g.placement];
    const double s = picture_scale(picture.quad, g.corner, g.point);
    // The corner opposite the dragged one stays put; flipping bit 1 finds it, so corner 1 pairs
    // with 3 and corner 0 with 2.
    const Point o = picture.quad[(g.corner ^ 2u) & 3u];
    // Scaling about the fixed corner needs a shift of o * (1 - s). With o.x = 100 and s = 1.5 the
    // shift is -50, and 100 * 1.5 - 50 is 100 again.
    apply_picture_change(app, doc, g.page, g.placement, {s, 0, 0, s, o.x * (1 - s), o.y * (1 - s)},
                         picture_centre(picture));
}

}  // namespace

void apply_page_gesture(App& app, Document& doc) {
    // The gesture is moved into a local before anything acts on it, so the functions below may
    // change the mode, the selection or a dialog while the App already counts as having no
    // gesture.
    PageGesture gesture = std::exchange(app.gesture(), NoGesture{});
    app.snap_guides.clear();
    std::visit(view::Overloaded{
                   [](const NoGesture&) {},
                   [&](const TextSelectGesture& g) { apply_text_select(app, doc, g); },
                   [&](const DragGesture& g) { apply_drag(app, doc, g); },
                   [&](const StrokeGesture& g) { apply_stroke(app, doc, g); },
                   [&](const MoveCommentGesture& g) { apply_move_comment(app, doc, g); },
                   [&](const MovePictureGesture& g) { apply_move_picture(app, doc, g); },
                   [&](const ResizePictureGesture& g) { apply_resize_picture(app, doc, g); },
                   [&](const MoveFieldGesture& g) { apply_move_field(app, doc, g); },
                   [&](const ResizeFieldGesture& g) { apply_resize_field(app, doc, g); },
               },
               gesture);
}

}  // namespace ui::canvas
