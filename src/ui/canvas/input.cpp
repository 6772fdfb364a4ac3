/*
 * Turns the mouse over the page column into gestures, clicks, panning, pointer shapes and a live
 * preview. read_page_pointer condenses ImGui's state for the column's item into a PagePointer, and
 * page_pointer acts on it: a drag start creates a gesture in the App, later frames update it, and
 * the release hands it to apply_page_gesture. Until then the document's content is left as it is,
 * and gesture_preview draws the outcome from the gesture alone. The gesture remembers the tool,
 * mode and tab it began in and is dropped when one of them changes. Presses, clicks and hovering
 * test fields, pictures and comments in matching order, so that the pointer shape tells what a
 * press would meet.
 */
#include "ui/canvas/input.hpp"

#include "ui/app.hpp"
#include "ui/canvas/comments.hpp"
#include "ui/canvas/field_editor.hpp"
#include "ui/canvas/gesture.hpp"
#include "ui/canvas/paragraph_editor.hpp"
#include "ui/view/hit.hpp"
#include "ui/view/paragraph_editor.hpp"
#include "ui/widgets/widgets.hpp"

#include <algorithm>
#include <cmath>

namespace ui::canvas {

using view::Point;
namespace {

using view::Point;

constexpr ImU32 kSelectionBlue = IM_COL32(30, 110, 230, 255);
constexpr ImU32 kMarkRed = IM_COL32(210, 30, 30, 255);

// The modes in which a press starts a plain rectangle whose meaning is settled on release.
// start_gesture asks this before any hit test, and pointer_shape gives the same modes the
// crosshair, so a new rectangle mode belongs in this list.
bool drag_mode(ToolMode mode) {
    switch (mode) {
        case ToolMode::TextBox: case ToolMode::Shape: case ToolMode::PlacePicture: case ToolMode::CropPicture:
        case ToolMode::AddLink: case ToolMode::CropPages: case ToolMode::PlaceField: case ToolMode::PlaceRequestField:
        case ToolMode::PlaceSignature: case ToolMode::PlaceDigitalSignature: case ToolMode::MarkArea:
            return true;
        default:
            return false;
    }
}

using canvas::field_designer;

ImVec2 at(view::ScreenPoint p) { return {p.x, p.y}; }

// Matches both the object number and the generation and hands back a copy. Empty means that the
// annotation is no longer on the page, and the callers then start no move and draw no outline.
std::optional<view::PageAnnotation> annotation_by_id(view::Document& doc, std::uint64_t page, std::uint32_t object,
                                                     std::uint16_t generation) {
    for (const auto& a : *view::page_annotations(doc, page))
        if (a.object_number == object && a.generation_number == generation) return a;
    return std::nullopt;
}

// Empty while the page's text is not there yet: a press then starts no text selection, and a
// running one keeps the last glyph it reached.
std::optional<std::size_t> glyph_near(view::Document& doc, std::uint64_t page, Point p) {
    auto layer = view::view_text_layer(doc, page);
    if (!layer) return std::nullopt;
    return core::render::nearest_glyph(layer->glyphs, p.x, p.y);
}

// The selected picture's placement on this page, when it is still there.
const view::PagePicture* selected_picture(const App& app, const std::vector<view::PagePicture>& pictures,
                                          std::uint64_t page) {
    // The selection holds an index, which can outlive the list it was taken from, so it is checked
    // against the page and the list's length. The result points into the caller's vector and lasts
    // no longer than that.
    const auto* selected = std::get_if<PictureSelection>(&app.selection);
    if (!selected || selected->page != page || selected->placement >= pictures.size()) return nullptr;
    return &pictures[selected->placement];
}

// The Sign tool's Select picks placed signatures and pictures as the Edit tool's does, where
// no form field lies: a click on a field still signs it.
bool sign_picks_pictures(const App& app) {
    return app.tool == Tool::Sign && app.tool_mode == ToolMode::Select && !field_designer(app);
}

// A form field at the point rules the picture out, even when the picture lies there as well, so
// that signing by a click keeps working on top of a placed image.
std::optional<std::size_t> sign_picture_at(App& app, view::Document& doc, std::uint64_t page, Point p) {
    if (!sign_picks_pictures(app) || view::field_at(*view::form_fields(doc), page, p)) return std::nullopt;
    return view::picture_at(*view::page_pictures(doc, page), p);
}

// A press on the selected picture's corner resizes it, one on a picture selects and moves
// it; false when the press met no picture.
bool start_picture_gesture(App& app, view::Document& doc, const view::PagePlacement& placement, ImVec2 press,
                           std::optional<std::size_t> hit) {
    const std::uint64_t page = placement.page;
    const Point p = screen_to_page(placement, press);
    auto pictures = view::page_pictures(doc, page);
    if (const auto* picture = selected_picture(app, *pictures, page)) {
        // Corners are tried before the body, and only those of the picture already selected. The
        // reach is measured on the screen and so does not change with the zoom: a press 6 right
        // and 6 down of a corner is about 8.5 away and counts, one 7 and 7 away is about 9.9 and
        // does not.
        for (unsigned corner = 0; corner < 4; ++corner) {
            auto s = view::page_point_to_screen(placement, picture->quad[corner].x, picture->quad[corner].y);
            if (std::hypot(s.x - press.x, s.y - press.y) < 9) {
                app.gesture() = view::ResizePictureGesture{page, std::get<PictureSelection>(app.selection).placement,
                                                         corner, p};
                return true;
            }
        }
    }
    // The caller does the hit test, because the Sign tool lets fields win over pictures and the
    // picture mode of the Edit tool does not.
    if (!hit) return false;
    app.selection = PictureSelection{page, static_cast<std::uint32_t>(*hit)};
    // Start and current are the same point at first, so a release without real movement selects
    // the picture and changes nothing else.
    app.gesture() = view::MovePictureGesture{page, *hit, p, p};
    return true;
}

// Chooses the gesture for a press that has become a drag. The order is the rule here: rectangle
// modes first, then the field designer, then the Sign tool's pictures, then a selected comment,
// and text last, because a text gesture takes whatever the earlier steps left. Most branches
// return once they have stored a gesture or found that none applies.
void start_gesture(App& app, view::Document& doc, const view::PagePlacement& placement, ImVec2 press) {
    const Point p = screen_to_page(placement, press), v = screen_to_view(placement, press);
    const std::uint64_t page = placement.page;
    const ToolMode mode = app.tool_mode;
    app.snap_guides.clear();
    // page_pointer compares this with the current tool, mode and tab in each later frame and drops
    // the gesture on a difference, so it has to be set along with the gesture.
    app.gesture_owner = {app.tool, mode, app.active_tab};
    app.field_editor.reset();
    if (drag_mode(mode)) {
        app.gesture() = view::DragGesture{page, v, v};
        return;
    }
    if (mode == ToolMode::Select && field_designer(app)) {
        // Signed fields stay put; the Sign tool arranges only the fields of a request.
        auto movable = [&](const core::forms::FormField& f) { return !f.is_signed && (app.tool == Tool::Forms || f.signer); };
        // The selected field's corners come before the general hit test; otherwise a corner lying
        // over a neighbouring field would select that one instead of resizing this one.
        if (const auto* selected = std::get_if<FieldSelection>(&app.selection); selected && selected->page == page) {
            auto field = view::field_by_widget(doc, selected->object, selected->generation);
            if (field && movable(*field))
                if (auto corner = view::field_corner_at(placement, *field, press)) {
                    // The gesture keeps the opposite corner as its fixed anchor, found by flipping
                    // bit 1 (corner 3 for a press on corner 1), and the pressed point as the
                    // moving one. Both are view-space points.
                    app.gesture() = view::ResizeFieldGesture{page, selected->object, selected->generation,
                                                           view::view_corner(placement.geometry, field->rect, *corner ^ 2u), v};
                    return;
                }
        }
        auto hit = view::field_at(*view::form_fields(doc), page, p);
        // A press beside the fields, or on one that may not be moved, clears the selection and
        // starts nothing; it does not fall through to text or comments while fields are being
        // designed.
        if (!hit || !movable(*hit)) {
            app.selection = NoSelection{};
            return;
        }
        const auto object = static_cast<std::uint32_t>(hit->widget.getObj());
        const auto generation = static_cast<std::uint16_t>(hit->widget.getGen());
        canvas::select_field(app, doc, page, object, generation);
        app.gesture() = view::MoveFieldGesture{page, object, generation, p, p};
        return;
    }
    if (sign_picks_pictures(app)) {
        if (start_picture_gesture(app, doc, placement, press, sign_picture_at(app, doc, page, p))) return;
        // Only a picture selection is cleared. A selected comment must survive to this point,
        // since the next step needs it to start a move.
        if (std::holds_alternative<PictureSelection>(app.selection)) app.selection = NoSelection{};
    }
    if (mode == ToolMode::Select) {
        // A comment can be dragged only once it is selected, so the first click selects it and a
        // later drag moves it. A drag over an unselected comment goes on to text selection.
        if (const auto* comment = std::get_if<CommentSelection>(&app.selection); comment && comment->page == page) {
            if (auto a = annotation_by_id(doc, page, comment->object, comment->generation)) {
                const core::pdf::Rect& r = a->rect;
                // The box is widened by 2 page units on each side, which makes thin or small
                // comments easier to take hold of.
                if (p.x >= r.x0 - 2 && p.x <= r.x1 + 2 && p.y >= r.y0 - 2 && p.y <= r.y1 + 2) {
                    app.gesture() = view::MoveCommentGesture{page, comment->object, comment->generation, p, p};
                    return;
                }
            }
        }
    }
    if (mode == ToolMode::Select || mode == ToolMode::Markup || mode == ToolMode::MarkText) {
        // The old selection goes only when a glyph was found; while the text is still missing, the
        // press changes nothing.
        if (auto glyph = glyph_near(doc, page, p)) {
            app.selection = NoSelection{};
            app.gesture() = view::TextSelectGesture{page, *glyph, *glyph};
        }
        return;
    }
    if (mode == ToolMode::Pen) {
        // The first point is stored at once in page space. follow_gesture relies on there being a
        // last point, and the release needs at least two for a stroke.
        app.gesture() = view::StrokeGesture{page, {p}};
        return;
    }
    // The picture gesture is tried as part of the condition; only when the press met neither a
    // corner nor a picture is the selection cleared.
    if (mode == ToolMode::SelectPicture &&
        !start_picture_gesture(app, doc, placement, press, view::picture_at(*view::page_pictures(doc, page), p)))
        app.selection = NoSelection{};
    // Note, EditText and AddText act on a click only.
}

// Updates the running gesture from the pointer, once per frame of the drag. The placement must be
// that of the gesture's own page, so that a pointer beyond its edge is still measured from it. The
// guides are cleared first and set again only by a snap in this frame, and holding Alt turns the
// snapping off.
void follow_gesture(App& app, view::Document& doc, const view::PagePlacement& placement, ImVec2 pointer, bool alt) {
    app.snap_guides.clear();
    const Point p = screen_to_page(placement, pointer);
    std::visit(
        [&](auto& g) {
            using G = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<G, view::TextSelectGesture>) {
                if (auto glyph = glyph_near(doc, g.page, p)) g.current = *glyph;
            } else if constexpr (std::is_same_v<G, view::DragGesture>) {
                const auto& r = placement.rect;
                // The rectangle's end is held to the page: a pointer 40 pixels past the right edge
                // counts as being on that edge.
                ImVec2 held{std::clamp(pointer.x, r.left, r.right), std::clamp(pointer.y, r.top, r.bottom)};
                g.end = screen_to_view(placement, held);
                // Only new fields snap while they are drawn. The other fields' boxes are in page
                // space, so the end point goes there, is snapped and comes back to view space. A
                // tolerance of 4 divided by the scale means 4 pixels on the screen, or 2 page
                // units at scale 2.
                if (!alt && (app.tool_mode == ToolMode::PlaceField || app.tool_mode == ToolMode::PlaceRequestField)) {
                    const core::pdf::Rect& c = placement.geometry.crop_box;
                    auto snapped = view::snap_point(view::page_field_rects(*view::form_fields(doc), g.page),
                                                    c,
                                                    view::view_to_page(placement.geometry, g.end),
                                                    4.0 / placement.scale);
                    g.end = view::page_to_view(placement.geometry, snapped.point);
                    app.snap_guides = std::move(snapped.guides);
                }
            } else if constexpr (std::is_same_v<G, view::StrokeGesture>) {
                const Point last = g.points.back();
                // Points closer than 1.5 pixels to the last kept one are skipped, which keeps a
                // slow stroke from piling up points. At scale 2 a step of 0.5 units is 1 pixel and
                // is dropped; a step of 1 unit is 2 pixels and is kept.
                if (std::hypot(p.x - last.x, p.y - last.y) * placement.scale > 1.5) g.points.push_back(p);
            } else if constexpr (std::is_same_v<G, view::MoveCommentGesture> ||
                                 std::is_same_v<G, view::MovePictureGesture> ||
                                 std::is_same_v<G, view::MoveFieldGesture>) {
                // The raw point is kept for fields too; the preview and the drop each work out the
                // snapped box from it.
                g.current = p;
            } else if constexpr (std::is_same_v<G, view::ResizePictureGesture>) {
                g.point = p;
            } else if constexpr (std::is_same_v<G, view::ResizeFieldGesture>) {
                // The free point is stored before Alt is looked at, so with Alt held the corner
                // still follows the pointer, just without snapping.
                g.point = screen_to_view(placement, pointer);
                if (alt) return;
                const core::pdf::Rect& c = placement.geometry.crop_box;
                const core::pdf::ObjectId field(static_cast<int>(g.object), g.generation);
                auto snapped = view::snap_resize_corner(view::page_field_rects(*view::form_fields(doc), g.page, field),
                                                        c,
                                                        view::view_to_page(placement.geometry, g.anchor),
                                                        view::view_to_page(placement.geometry, g.point),
                                                        4.0 / placement.scale);
                g.point = view::page_to_view(placement.geometry, snapped.point);
                app.snap_guides = std::move(snapped.guides);
            }
        },
        app.gesture());
}

// Handles a click in the Select mode by what lies under it: a field, then a picture for the Sign
// tool, then a comment or link. When nothing is hit, the selection is cleared.
void click_select(App& app, view::Document& doc, std::uint64_t page, Point p, bool double_click) {
    // The field click comes first; only without a field does the click reach pictures,
    // comments and links.
    if (canvas::field_click(app, doc, page, p)) return;
    if (auto picture = sign_picture_at(app, doc, page, p)) {
        app.selection = PictureSelection{page, static_cast<std::uint32_t>(*picture)};
        return;
    }
    auto hit = view::comment_at(*view::page_annotations(doc, page), p);
    if (!hit) {
        app.selection = NoSelection{};
        return;
    }
    const bool link = hit->subtype == "Link";
    // In the Edit tool a link is an object to select, like a comment; in the other tools a click
    // follows it. A double click opens the note for comments only, and only when there is an
    // object number through which the dialog can address the annotation.
    if (!link || app.tool == Tool::Edit) {
        app.selection = CommentSelection{page, hit->object_number, hit->generation_number};
        if (double_click && !link && hit->object_number != 0) {
            app.dialog() = dialogs::NoteDialog{std::nullopt, view::annotation_text(doc, page, hit->object_number,
                                                                                 hit->generation_number)
                                                               .value_or(hit->contents),
                                             page,
                                             core::pdf::ObjectId(static_cast<int>(hit->object_number),
                                                                 hit->generation_number)};
        }
        return;
    }
    // The answer depends on the target and the number of pages. A jump scrolls to the top of its
    // page, a link to the outside goes through a dialog first, and any other answer leaves the
    // view as it is.
    const auto answer = link_click(hit->target.value_or(""), doc.pages.size());
    if (const auto* jump = std::get_if<JumpToPage>(&answer)) {
        app.scroll_request = ScrollRequest{jump->page, 0};
        // Set together with the scroll request, so that code reading the current page in the
        // meantime, such as the find step when it has no current hit, already works from the page
        // jumped to.
        app.current_page = jump->page;
    } else if (const auto* ask = std::get_if<dialogs::OpenLinkDialog>(&answer)) {
        app.dialog() = *ask;
    }
}

// Carries out a click by the tool mode. View-space and page-space points are both at hand because
// the dialogs differ: a note is given the page point, added text the view point.
void click(App& app, view::Document& doc, const view::PagePlacement& placement, ImVec2 at, bool double_click) {
    const Point p = screen_to_page(placement, at), v = screen_to_view(placement, at);
    const std::uint64_t page = placement.page;
    switch (app.tool_mode) {
        case ToolMode::Select:
            click_select(app, doc, page, p, double_click);
            return;
        case ToolMode::Note:
            app.dialog() = dialogs::NoteDialog{std::array<double, 2>{p.x, p.y}, {}, page, std::nullopt};
            return;
        case ToolMode::TextBox: case ToolMode::PlacePicture: case ToolMode::PlaceField:
        case ToolMode::PlaceRequestField: case ToolMode::PlaceSignature: case ToolMode::PlaceDigitalSignature:
            // A click is run as a drag whose two ends are the same point, so click and drag share
            // one path and apply_drag picks the default size. Shapes, links, crops and marked
            // areas are not listed, since they need an extent and would ignore such a drag.
            app.gesture() = view::DragGesture{page, v, v};
            canvas::apply_page_gesture(app, doc);
            return;
        case ToolMode::SelectPicture: {
            auto pictures = view::page_pictures(doc, page);
            if (auto hit = view::picture_at(*pictures, p))
                app.selection = PictureSelection{page, static_cast<std::uint32_t>(*hit)};
            else
                app.selection = NoSelection{};
            return;
        }
        case ToolMode::EditText: {
            auto layer = view::view_text_layer(doc, page);
            // Nothing can be found under the pointer before the text is read, so the user is told
            // to wait instead of the click being swallowed.
            if (!layer) {
                set_status(app, "Still reading the text of this page; try again in a moment.");
                return;
            }
            auto line = core::render::line_at_point(layer->lines, p.x, p.y);
            if (!line) return;
            const auto& first = layer->lines[*line];
            // An empty line has no first glyph, so the range is tested before indexing. The first
            // glyph speaks for the whole line: if it was recognised from a scan, the line is
            // refused.
            if (first.start < first.end && layer->glyphs[first.start].recognised) {
                set_status(app, "This text is part of a scanned picture: it can be found, selected and copied, but "
                                "not changed. To cover or remove it, use Redact.");
                return;
            }
            if (canvas::edit_text_click(app, doc, page, p, ImGui::GetIO().KeyAlt)) return;
            // With Alt held, or on a turned paragraph, the line goes to the one-line text dialog.
            if (page < doc.pages.size())
                if (auto dialog = dialogs::edit_text_dialog_for_line(*layer, *line, page, doc.pages[page]))
                    app.dialog() = std::move(*dialog);
            return;
        }
        case ToolMode::AddText:
            app.dialog() = dialogs::add_text_dialog(page, {v.x, v.y});
            return;
        default:
            return;
    }
}

}  // namespace

// Condenses ImGui's state into one frame of input. It asks about the item submitted last, so it
// has to be called right after the page column's item. Two things are carried in the App between
// frames: whether the held button has become a drag, and whether a double click is waiting for its
// release.
PagePointer read_page_pointer(App& app) {
    const ImGuiIO& io = ImGui::GetIO();
    PagePointer out;
    const bool active = ImGui::IsItemActive();
    const bool hovered = ImGui::IsItemHovered();
    // While the item is active the pointer counts even outside the column, so a drag that leaves
    // it goes on being followed.
    if (ImGui::IsMousePosValid() && (hovered || active)) out.pointer = io.MousePos;
    out.press = io.MouseClickedPos[0];
    out.movement = io.MouseDelta;
    out.alt = io.KeyAlt;
    // ImGui reports the double click at the second press, but clicks are acted on at the release,
    // so it is remembered until then.
    if (hovered && io.MouseDoubleClicked[0]) app.double_click_pending = true;

    const bool primary_drag = active && io.MouseDown[0] && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    // page_dragging still holds last frame's answer here, so this is true in just the first frame
    // of a drag. ImGui reports a drag only after the pointer has moved past its threshold, which
    // is what keeps a slightly shaky click a click.
    out.drag_started = primary_drag && !app.page_dragging;
    out.dragging = primary_drag;
    if (io.MouseReleased[0]) {
        // One release is either the end of a drag or a click, not both. The flags are read before
        // they are reset below; resetting them first would turn each drag end into a possible
        // click.
        if (app.page_dragging)
            out.drag_stopped = true;
        else if (ImGui::IsItemDeactivated() && hovered)
            out.clicked = true;
        out.double_click = out.clicked && app.double_click_pending;
        app.double_click_pending = false;
        app.page_dragging = false;
    } else if (primary_drag) {
        app.page_dragging = true;
    } else if (!io.MouseDown[0]) {
        // A release the column never saw (the window lost the pointer) ends the drag too.
        app.page_dragging = false;
    }
    out.middle_dragging = active && io.MouseDown[2];
    out.primary_down = io.MouseDown[0];
    return out;
}

// Edges count as inside, and where two boxes touch, the earlier page wins. The result points into
// the caller's vector; null means that the point lies between or beside the pages.
const view::PagePlacement* placement_at(const std::vector<view::PagePlacement>& pages, ImVec2 at) {
    for (const auto& p : pages)
        if (at.x >= p.rect.left && at.x <= p.rect.right && at.y >= p.rect.top && at.y <= p.rect.bottom) return &p;
    return nullptr;
}

// View space starts at the displayed page's top left corner and is free of the zoom: with the
// page's left edge at 100 and a scale of 2, a pointer at 300 has x = 100. No limit is applied, so
// a point off the page gives values outside it.
view::Point screen_to_view(const view::PagePlacement& placement, ImVec2 at) {
    return {(at.x - placement.rect.left) / placement.scale, (at.y - placement.rect.top) / placement.scale};
}

view::Point screen_to_page(const view::PagePlacement& placement, ImVec2 at) {
    return view::view_to_page(placement.geometry, screen_to_view(placement, at));
}

// Acts on one frame of input in a fixed order: drop a stale gesture, start, follow, finish, pan,
// click. Start and follow can both happen in the same frame, so a new gesture catches up with the
// pointer at once, and the finish sees the gesture as last followed.
void page_pointer(App& app, view::Document& doc, const std::vector<view::PagePlacement>& pages,
                  const PagePointer& input) {
    // A gesture belongs to the tool, mode and tab it began in, and to a held button; changing
    // one of them, or a release the column never saw, drops it.
    if (!std::holds_alternative<view::NoGesture>(app.gesture()) &&
        (app.gesture_owner != std::tuple{app.tool, app.tool_mode, app.active_tab} ||
         (!input.primary_down && !input.drag_stopped))) {
        app.gesture() = view::NoGesture{};
        app.snap_guides.clear();
    }
    if (input.drag_started) {
        // The place of the press is used and not the pointer, which has already moved past the
        // drag threshold; small targets such as corners would be missed otherwise.
        if (const auto* placement = placement_at(pages, input.press)) start_gesture(app, doc, *placement, input.press);
    }
    if (input.dragging && input.pointer) {
        // The gesture stays with the page it began on, even when the pointer is over another. If
        // that page is not among those laid out this frame, the gesture keeps its last state.
        if (auto page = view::gesture_page(app.gesture())) {
            for (const auto& placement : pages)
                if (placement.page == *page) follow_gesture(app, doc, placement, *input.pointer, input.alt);
        }
    }
    // A drag that began off the pages left no gesture, and applying that does no more than clear
    // the guides.
    if (input.drag_stopped) canvas::apply_page_gesture(app, doc);
    // The offset moves against the mouse so that the page follows the hand: 10 pixels down lowers
    // the vertical offset by 10.
    if (input.middle_dragging)
        app.scroll_restore = std::array<float, 2>{app.scroll_offset[0] - input.movement.x,
                                                  app.scroll_offset[1] - input.movement.y};
    if (input.clicked && input.pointer) {
        const auto* placement = placement_at(pages, *input.pointer);
        if (!placement) {
            app.selection = NoSelection{};
            return;
        }
        click(app, doc, *placement, *input.pointer, input.double_click);
    }
}

// Picks the pointer's shape from the tool mode and what lies below it. Nothing is returned off the
// pages, where the caller decides. The tests follow the order and conditions of the press and
// click handling; if one side is changed, the other has to follow, or the shape promises something
// else than what happens.
std::optional<Shape> pointer_shape(App& app, view::Document& doc, const std::vector<view::PagePlacement>& pages,
                                   ImVec2 pointer) {
    const auto* placement = placement_at(pages, pointer);
    if (!placement) return std::nullopt;
    const Point p = screen_to_page(*placement, pointer);
    switch (app.tool_mode) {
        case ToolMode::Pen:
            return Shape::Crosshair;
        case ToolMode::Markup: case ToolMode::EditText: case ToolMode::AddText: case ToolMode::MarkText:
            return Shape::Text;
        case ToolMode::Note:
            return Shape::Hand;
        case ToolMode::SelectPicture:
            return view::picture_at(*view::page_pictures(doc, placement->page), p) ? Shape::Move : Shape::Default;
        case ToolMode::Select: {
            const auto fields = view::form_fields(doc);
            if (field_designer(app)) {
                if (const auto* selected = std::get_if<FieldSelection>(&app.selection);
                    selected && selected->page == placement->page) {
                    auto field = view::field_by_widget(doc, selected->object, selected->generation);
                    if (field && !field->is_signed && (app.tool == Tool::Forms || field->signer))
                        if (auto corner = view::field_corner_at(*placement, *field, pointer))
                            return *corner % 2 == 0 ? Shape::ResizeNwSe : Shape::ResizeNeSw;
                }
                auto hit = view::field_at(*fields, placement->page, p);
                return hit && !hit->is_signed && (app.tool == Tool::Forms || hit->signer) ? Shape::Move
                                                                                          : Shape::Default;
            }
            // Fields come before pictures and comments, as they do in click_select. A link shows
            // the hand only where a click would follow it, thus not in the Edit tool.
            if (view::field_at(*fields, placement->page, p)) return Shape::Hand;
            if (sign_picture_at(app, doc, placement->page, p)) return Shape::Move;
            if (auto hit = view::comment_at(*view::page_annotations(doc, placement->page), p))
                return hit->subtype == "Link" && app.tool != Tool::Edit ? Shape::Hand : Shape::Default;
            auto layer = view::cached_text_layer(doc, placement->page);
            if (layer && core::render::line_at_point(layer->lines, p.x, p.y)) return Shape::Text;
            return Shape::Default;
        }
        default:
            // The modes not named above end here: the rectangle modes get the crosshair and the
            // rest the plain arrow.
            return drag_mode(app.tool_mode) ? std::optional(Shape::Crosshair) : std::optional(Shape::Default);
    }
}

namespace {

// A 24 × 24 shape in black with a white rim, drawn by a test of each pixel.
template <class Inside>
std::vector<std::uint8_t> paint_shape(Inside inside) {
    constexpr int n = 24;
    // Four bytes per pixel, all zero at first, so each pixel that is not set stays fully
    // transparent.
    std::vector<std::uint8_t> rgba(n * n * 4, 0);
    auto set = [&](int x, int y, std::uint8_t v) {
        std::uint8_t* px = &rgba[(y * n + x) * 4];
        px[0] = px[1] = px[2] = v;
        px[3] = 255;
    };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // A pixel belongs to the rim when it or one of its eight neighbours is inside. The
            // test therefore also runs for coordinates from -1 to 24, just off the image, and a
            // shape must be able to answer for those.
            bool rim = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) rim = rim || inside(x + dx, y + dy);
            if (inside(x, y))
                set(x, y, 0);
            else if (rim)
                set(x, y, 255);
        }
    return rgba;
}

void paint_shapes(pointer::PointerState& state, shell::Shell& shell) {
    // Set before the painting, so it is tried once: a shape that cannot be made is not attempted
    // again in each frame.
    state.shapes_painted = true;
    auto cross = [](int x, int y) { return (x == 12 && y >= 2 && y <= 22) || (y == 12 && x >= 2 && x <= 22); };
    auto move = [](int x, int y) {
        // The arms reach 10 pixels from the centre. The heads are the points where both distances
        // add up to 10 and the smaller is at most 3, so from a tip at (10, 0) they slant back
        // through (9, 1) and (8, 2) to (7, 3).
        const int dx = std::abs(x - 12), dy = std::abs(y - 12);
        return (dx == 0 && dy <= 10) || (dy == 0 && dx <= 10) || (dx + dy == 10 && std::min(dx, dy) <= 3);
    };
    auto diagonal = [](bool falling) {
        return [falling](int x, int y) {
            // Mirroring x makes one drawing serve both diagonals: for the rising one, x = 20 is
            // treated as column 3. The head and tail are short bars along the rows and columns at
            // each end of the line.
            const int u = falling ? x : 23 - x;
            const bool line = u == y && u >= 3 && u <= 20;
            const bool head = (y == 3 && u >= 3 && u <= 8) || (u == 3 && y >= 3 && y <= 8);
            const bool tail = (y == 20 && u >= 15 && u <= 20) || (u == 20 && y >= 15 && y <= 20);
            return line || head || tail;
        };
    };
    std::vector<std::uint8_t> images[4] = {paint_shape(cross), paint_shape(move), paint_shape(diagonal(true)),
                                           paint_shape(diagonal(false))};
    // The order of the images is what show_pointer_shape counts on: cross, move, falling diagonal,
    // rising diagonal. All have their active point at (12, 12), and a failed one leaves its slot
    // untouched.
    for (int i = 0; i < 4; ++i)
        if (auto made = shell.create_pointer_shape(images[i], 24, 24, 12, 12)) state.painted_shapes[i] = std::move(*made);
    // The window system's own crosshair where it has one.
    if (auto standard = shell.create_crosshair_pointer_shape()) state.painted_shapes[0] = std::move(*standard);
}

}  // namespace

// The arrow, hand and text shapes come from ImGui. The others are handed to the shell and are
// painted the first time one is needed, so a session that never needs them never makes them.
void show_pointer_shape(App& app, shell::Shell& shell, Shape shape) {
    switch (shape) {
        case Shape::Default: ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow); return;
        case Shape::Hand: ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); return;
        case Shape::Text: ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput); return;
        default: break;
    }
    if (!app.pointer.shapes_painted) paint_shapes(app.pointer, shell);
    const std::size_t index = shape == Shape::Crosshair ? 0 : shape == Shape::Move ? 1 : shape == Shape::ResizeNwSe ? 2 : 3;
    shell.use_pointer_shape(app.pointer.painted_shapes[index]);
}

// Draws what the running gesture would do if the button were released now, reading the gesture and
// the document but changing neither. It has to use the same scale, snapping and fixed corners as
// the functions that apply the gesture, or the result would jump on release. Nothing is drawn when
// the gesture's page is not on the screen.
void gesture_preview(ImDrawList& painter, App& app, view::Document& doc, const std::vector<view::PagePlacement>& pages) {
    auto page = view::gesture_page(app.gesture());
    if (!page) return;
    const view::PagePlacement* placement = nullptr;
    for (const auto& p : pages)
        if (p.page == *page) placement = &p;
    if (!placement) return;
    const float k = placement->scale;
    const Rgb c = app.tool_colour;
    const ImU32 tool = IM_COL32(c.r, c.g, c.b, 255);
    auto screen = [&](Point p) { return at(view::page_point_to_screen(*placement, p.x, p.y)); };
    // View-space points need just the page's corner and the scale, while the page-space points
    // above go through the page's geometry as well.
    auto view_screen = [&](Point v) { return ImVec2{placement->rect.left + float(v.x) * k, placement->rect.top + float(v.y) * k}; };
    auto field_box = [&](ImVec2 lo, ImVec2 hi) {
        painter.AddRectFilled(lo, hi, widgets::from_premultiplied(7, 17, 33, 40), 2);
        painter.AddRect(lo, hi, widgets::rgb(13, 110, 253), 2, 0, 1.5f);
    };
    auto outline = [&](const std::array<Point, 4>& q) {
        ImVec2 pts[4] = {screen(q[0]), screen(q[1]), screen(q[2]), screen(q[3])};
        painter.AddPolyline(pts, 4, kSelectionBlue, ImDrawFlags_Closed, 1.5f);
    };
    std::visit(
        [&](const auto& g) {
            using G = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<G, view::TextSelectGesture>) {
                auto layer = view::cached_text_layer(doc, g.page);
                // The test for no glyphs also protects the subtraction below, which would wrap
                // round to a huge index on an empty list.
                if (!layer || layer->glyphs.empty()) return;
                ImU32 fill = IM_COL32(30, 110, 230, 70);
                if (app.tool_mode == ToolMode::Markup) fill = IM_COL32(c.r, c.g, c.b, app.tool_variant == 0 ? 110 : 60);
                if (app.tool_mode == ToolMode::MarkText) fill = IM_COL32(0, 0, 0, 110);
                std::vector<std::size_t> glyphs;
                const std::size_t last = std::min(std::max(g.anchor, g.current), layer->glyphs.size() - 1);
                for (std::size_t i = std::min(g.anchor, g.current); i <= last; ++i) glyphs.push_back(i);
                for (const auto& q : core::render::selection_rects(*layer, glyphs))
                    painter.AddQuadFilled(screen({q[0].x, q[0].y}), screen({q[1].x, q[1].y}),
                                          screen({q[2].x, q[2].y}), screen({q[3].x, q[3].y}), fill);
            } else if constexpr (std::is_same_v<G, view::DragGesture>) {
                const ImVec2 a = view_screen(g.start), b = view_screen(g.end);
                const ImVec2 lo{std::min(a.x, b.x), std::min(a.y, b.y)}, hi{std::max(a.x, b.x), std::max(a.y, b.y)};
                if (app.tool_mode == ToolMode::Shape) {
                    // The stroke width is in page units, so it is multiplied by the scale and the
                    // preview grows with the zoom as the finished shape does.
                    const float w = k * app.stroke_width;
                    switch (app.tool_variant) {
                        case 1: {
                            const ImVec2 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
                            // The ellipse is drawn as a closed polygon of 48 points, 7.5 degrees
                            // apart, with half the box's width and height as its radii.
                            for (int i = 0; i < 48; ++i) {
                                const float t = 6.2831853f * static_cast<float>(i) / 48;
                                painter.PathLineTo({centre.x + (hi.x - lo.x) / 2 * std::cos(t),
                                                    centre.y + (hi.y - lo.y) / 2 * std::sin(t)});
                            }
                            painter.PathStroke(tool, ImDrawFlags_Closed, w);
                            break;
                        }
                        case 2: painter.AddLine(a, b, tool, w); break;
                        case 3: {
                            painter.AddLine(a, b, tool, w);
                            // The two head strokes start at the end point and run back towards the
                            // start, each turned by about 36 degrees and a quarter of the line's
                            // length: a line of 80 pixels gets strokes of 20.
                            const float dx = a.x - b.x, dy = a.y - b.y, length = std::hypot(dx, dy) / 4;
                            const float angle = std::atan2(dy, dx);
                            for (float turn : {0.6283185f, -0.6283185f})
                                painter.AddLine(b, {b.x + length * std::cos(angle + turn), b.y + length * std::sin(angle + turn)},
                                                tool, w);
                            break;
                        }
                        default: painter.AddRect(lo, hi, tool, 0, 0, w); break;
                    }
                } else if (app.tool_mode == ToolMode::MarkArea) {
                    painter.AddRectFilled(lo, hi, IM_COL32(0, 0, 0, 110));
                    painter.AddRect(lo, hi, kMarkRed, 0, 0, 1.5f);
                } else {
                    // The remaining rectangle modes share this look. The guides are filled only
                    // while a field is being placed, so for the others this draws none.
                    view::paint_snap_guides(painter, *placement, app.snap_guides);
                    painter.AddRectFilled(lo, hi, IM_COL32(30, 110, 230, 30));
                    painter.AddRect(lo, hi, kSelectionBlue, 0, 0, 1.2f);
                }
            } else if constexpr (std::is_same_v<G, view::StrokeGesture>) {
                const float w = k * app.stroke_width;
                // A width of zero or less, or one that is not a number, draws nothing, and neither
                // does a single point.
                if (!(w > 0) || g.points.size() < 2) return;
                std::vector<ImVec2> pts;
                for (const auto& p : g.points) pts.push_back(screen(p));
                painter.AddPolyline(pts.data(), static_cast<int>(pts.size()), tool, 0, w);
            } else if constexpr (std::is_same_v<G, view::MoveCommentGesture>) {
                auto a = annotation_by_id(doc, g.page, g.object, g.generation);
                if (!a) return;
                const double dx = g.current.x - g.start.x, dy = g.current.y - g.start.y;
                // Only a shifted outline is shown; the comment itself stays where it is until the
                // release applies the move.
                auto box = view::page_box_to_screen(*placement, view::moved_rect(a->rect, dx, dy));
                painter.AddRect({box.left, box.top}, {box.right, box.bottom}, kSelectionBlue, 2, 0, 1.5f);
            } else if constexpr (std::is_same_v<G, view::MoveFieldGesture>) {
                auto field = view::field_by_widget(doc, g.object, g.generation);
                if (!field) return;
                // The same snapping the drop applies, so the box lands where it is shown.
                const auto snapped = view::snap_field_rect(
                    doc, g.page, field->widget,
                    view::moved_rect(field->rect, g.current.x - g.start.x, g.current.y - g.start.y),
                    4.0 / placement->scale);
                view::paint_snap_guides(painter, *placement, snapped.guides);
                const auto& r = snapped.rect;
                auto box = view::page_box_to_screen(*placement, r);
                field_box({box.left, box.top}, {box.right, box.bottom});
            } else if constexpr (std::is_same_v<G, view::ResizeFieldGesture>) {
                view::paint_snap_guides(painter, *placement, app.snap_guides);
                // Anchor and point are view-space corners in no fixed order, so the lower and
                // higher values are sorted out for the box, which also covers a corner dragged
                // past its anchor.
                const ImVec2 a = view_screen(g.anchor), b = view_screen(g.point);
                field_box({std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)});
            } else if constexpr (std::is_same_v<G, view::MovePictureGesture>) {
                auto pictures = view::page_pictures(doc, g.page);
                if (g.placement >= pictures->size()) return;
                const double dx = g.current.x - g.start.x, dy = g.current.y - g.start.y;
                std::array<Point, 4> q;
                // All four corners are shifted rather than a bounding box, so a turned picture
                // keeps its slant in the outline.
                for (int i = 0; i < 4; ++i) q[i] = {(*pictures)[g.placement].quad[i].x + dx, (*pictures)[g.placement].quad[i].y + dy};
                outline(q);
            } else if constexpr (std::is_same_v<G, view::ResizePictureGesture>) {
                auto pictures = view::page_pictures(doc, g.page);
                if (g.placement >= pictures->size()) return;
                const auto& quad = (*pictures)[g.placement].quad;
                const double s = view::picture_scale(quad, g.corner, g.point);
                const Point o = quad[(g.corner ^ 2u) & 3u];
                std::array<Point, 4> q;
                // Each corner's distance from the fixed one is scaled, which equals the matrix
                // used on release: with o.x = 100, a corner at 180 and s = 1.5, this gives 100 +
                // 80 * 1.5 = 220, and the matrix gives 180 * 1.5 - 50 = 220.
                for (int i = 0; i < 4; ++i) q[i] = {o.x + (quad[i].x - o.x) * s, o.y + (quad[i].y - o.y) * s};
                outline(q);
            }
        },
        app.gesture());
}

}  // namespace ui::canvas
