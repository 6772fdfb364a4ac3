// The page view: each visible page with its overlays, drawn again from the App and the
// Document every frame.
#include "core/redact/redact.hpp"
#include "ui/app.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/paragraph_editor.hpp"
#include "ui/view/column.hpp"
#include "ui/view/find_state.hpp"
#include "ui/view/intake.hpp"

#include "ui/canvas/field_editor.hpp"
#include "ui/canvas/input.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <variant>

namespace ui::canvas {

using view::ColumnLayout;
using view::Document;
using view::FindHit;
using view::FindState;
using view::MoveCommentGesture;
using view::MovePictureGesture;
using view::PageAnnotation;
using view::PagePicture;
using view::PagePlacement;
using view::ResizePictureGesture;
using view::ScreenPoint;
using view::ScreenRect;
using view::cached_text_layer;
using view::current_page_at;
using view::fill_around;
using view::kDocumentBackground;
using view::kPageTurnRest;
using view::kStripThumbnailDelay;
using view::kTextReadAheadDelay;
using view::keep_textures_of_view;
using view::page_annotations;
using view::page_box_to_screen;
using view::page_image_budget;
using view::page_paragraphs;
using view::page_pictures;
using view::page_rect_to_screen;
using view::paint_page;
using view::read_ahead_page;
using view::view_text_layer;
using view::visible_pages;
namespace {

constexpr ImU32 kSelectionBlue = IM_COL32(30, 110, 230, 255);
constexpr ImU32 kTextSelectionFill = IM_COL32(30, 110, 230, 70);
constexpr ImU32 kLinkOutline = IM_COL32(30, 110, 230, 160);
constexpr ImU32 kMarkBlack = IM_COL32(0, 0, 0, 110);
constexpr ImU32 kMarkRed = IM_COL32(210, 30, 30, 255);
// Premultiplied: a translucent orange for the current hit, yellow for the others.
constexpr ImU32 kCurrentHit = widgets::from_premultiplied(110, 52, 0, 110);
constexpr ImU32 kOtherHit = widgets::from_premultiplied(90, 81, 0, 90);

ImVec2 at(ScreenPoint p) { return {p.x, p.y}; }

ScreenRect offset(const ScreenRect& r, ImVec2 by) {
    return {r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y};
}

bool mode_reads_text(ToolMode mode) {
    return mode == ToolMode::Select || mode == ToolMode::Markup || mode == ToolMode::EditText ||
           mode == ToolMode::MarkText;
}

void draw_text_selection(ImDrawList& painter, Document& doc, const PagePlacement& placement,
                         const TextSelection& selection) {
    auto text = cached_text_layer(doc, placement.page);
    if (!text || text->glyphs.empty()) return;
    std::size_t from = std::min(selection.first, selection.last);
    std::size_t to = std::min(std::max(selection.first, selection.last), text->glyphs.size() - 1);
    if (from > to) return;
    std::vector<std::size_t> glyphs;
    glyphs.reserve(to - from + 1);
    for (std::size_t g = from; g <= to; ++g) glyphs.push_back(g);
    for (const auto& quad : core::render::selection_rects(*text, glyphs)) {
        auto p = page_rect_to_screen(placement, {quad[0].x, quad[0].y, quad[1].x, quad[1].y, quad[2].x, quad[2].y,
                                                 quad[3].x, quad[3].y});
        painter.AddQuadFilled(at(p[0]), at(p[1]), at(p[2]), at(p[3]), kTextSelectionFill);
    }
}

// Hits are in page order, so a page's hits are one run of the list.
void draw_find_hits(ImDrawList& painter, const FindState& find, const PagePlacement& placement) {
    auto first = std::partition_point(find.hits.begin(), find.hits.end(),
                                      [&](const FindHit& hit) { return hit.page < placement.page; });
    for (auto hit = first; hit != find.hits.end() && hit->page == placement.page; ++hit) {
        const bool current = find.current && *find.current == static_cast<std::size_t>(hit - find.hits.begin());
        const ImU32 fill = current ? kCurrentHit : kOtherHit;
        for (const auto& quad : hit->quads) {
            auto p = page_rect_to_screen(placement, {quad[0].x, quad[0].y, quad[1].x, quad[1].y, quad[2].x, quad[2].y,
                                                     quad[3].x, quad[3].y});
            painter.AddQuadFilled(at(p[0]), at(p[1]), at(p[2]), at(p[3]), fill);
        }
    }
}

bool same_marks(const std::vector<view::RedactionArea>& a, const std::vector<view::RedactionArea>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const view::RedactionArea& x, const view::RedactionArea& y) {
        return x.page == y.page && x.rect == y.rect;
    });
}

// Worked out again only when the marks or the document change.
void refresh_redaction_preview(Document& doc) {
    auto& preview = doc.redaction_preview;
    if (doc.redaction_marks.empty()) {
        preview = {};
        return;
    }
    if (preview.bytes == doc.bytes && same_marks(preview.marks, doc.redaction_marks)) return;
    preview.marks = doc.redaction_marks;
    preview.bytes = doc.bytes;
    preview.glyphs.clear();
    if (doc.model_stale) return;
    std::vector<core::redact::RedactionArea> areas;
    for (const auto& m : doc.redaction_marks) areas.push_back({m.rect, m.page});
    if (auto found = core::redact::preview_redactions(doc.pdf, areas, false))
        for (const auto& g : found->glyphs) preview.glyphs.push_back({g.rect, g.page});
}

void draw_redaction_marks(ImDrawList& painter, const Document& doc, const PagePlacement& placement) {
    // What the marks take beyond their own edges is shown as taken too.
    for (const auto& glyph : doc.redaction_preview.glyphs) {
        if (glyph.page != placement.page) continue;
        auto box = page_box_to_screen(placement, glyph.rect);
        painter.AddRectFilled({box.left, box.top}, {box.right, box.bottom}, kMarkBlack);
    }
    for (const auto& mark : doc.redaction_marks) {
        if (mark.page != placement.page) continue;
        auto box = page_box_to_screen(placement, mark.rect);
        painter.AddRectFilled({box.left, box.top}, {box.right, box.bottom}, kMarkBlack);
        painter.AddRect({box.left, box.top}, {box.right, box.bottom}, kMarkRed, 0, 0, 1.5f);
    }
}

void draw_link_outlines(ImDrawList& painter, const std::vector<PageAnnotation>& annotations, const PagePlacement& placement) {
    for (const auto& annotation : annotations) {
        if (annotation.subtype != "Link") continue;
        const core::pdf::Rect& r = annotation.rect;
        auto box = page_box_to_screen(placement, r);
        painter.AddRect({box.left, box.top}, {box.right, box.bottom}, kLinkOutline, 0, 0, 1.0f);
    }
}

// With the paragraph tool every paragraph of the page shows a faint frame, so the user sees
// what a click will pick.
void draw_paragraph_frames(ImDrawList& painter, const std::vector<core::paragraph::PageParagraph>& paragraphs,
                           const PagePlacement& placement) {
    for (const auto& p : paragraphs) {
        auto box = page_box_to_screen(placement, p.bbox);
        painter.AddRect({box.left - 2, box.top - 2}, {box.right + 2, box.bottom + 2}, IM_COL32(70, 120, 220, 70), 2, 0,
                        1.0f);
    }
}

void draw_comment_selection(ImDrawList& painter, const std::vector<PageAnnotation>& annotations, const PagePlacement& placement,
                            const CommentSelection& selection) {
    for (const auto& annotation : annotations) {
        if (annotation.object_number != selection.object || annotation.generation_number != selection.generation)
            continue;
        const core::pdf::Rect& r = annotation.rect;
        auto box = page_box_to_screen(placement, r);
        painter.AddRect({box.left - 2, box.top - 2}, {box.right + 2, box.bottom + 2}, kSelectionBlue, 2, 0, 1.5f);
        return;
    }
}

// The placement's outline with a handle on each corner.
void draw_picture_selection(ImDrawList& painter, const std::vector<PagePicture>& pictures,
                            const PagePlacement& placement, std::size_t index) {
    if (index >= pictures.size()) return;
    const auto& q = pictures[index].quad;
    auto corners = page_rect_to_screen(placement, {q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y});
    ImVec2 points[4] = {at(corners[0]), at(corners[1]), at(corners[2]), at(corners[3])};
    painter.AddPolyline(points, 4, kSelectionBlue, ImDrawFlags_Closed, 1.5f);
    for (const auto& p : points) {
        painter.AddRectFilled({p.x - 4, p.y - 4}, {p.x + 4, p.y + 4}, IM_COL32(255, 255, 255, 255), 2);
        painter.AddRect({p.x - 4, p.y - 4}, {p.x + 4, p.y + 4}, kSelectionBlue, 2, 0, 1.5f);
    }
}

}  // namespace

void page_view(App& app, Document& doc, const ColumnLayout& layout, shell::Shell& shell, std::optional<ImVec2> pointer,
               ImDrawList& backdrop, const ScreenRect& backdrop_area) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    canvas::PagePointer input;
    if (layout.content_size.x > 0 && layout.content_size.y > 0) {
        // An in-place editor drawn over the column later takes the pointer where it lies.
        const bool editor_open = app.field_editor.has_value() || app.paragraph_editor.has_value();
        ImGui::InvisibleButton("##page column", layout.content_size,
                               ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle |
                                   (editor_open ? ImGuiButtonFlags_AllowItemOverlap : 0));
        input = canvas::read_page_pointer(app);
        if (editor_open) ImGui::SetItemAllowOverlap();
    }
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 clip_min = painter.GetClipRectMin(), clip_max = painter.GetClipRectMax();

    const float pixels_per_point = shell.pixels_per_point();
    doc.page_textures.set_budget(page_image_budget((clip_max.x - clip_min.x) * pixels_per_point,
                                                   (clip_max.y - clip_min.y) * pixels_per_point));
    std::vector<ScreenRect> on_screen;
    on_screen.reserve(layout.pages.size());
    for (const auto& rect : layout.pages) on_screen.push_back(offset(rect, origin));
    // A page that only touches the view, or meets it by less than half a unit, shows nothing:
    // holding its image, and reading the page after it ahead, would be for nothing.
    auto visible = visible_pages(on_screen, clip_min.y + 0.5f, clip_max.y - 0.5f);
    {
        // Only what the column shows of a page keeps the grey out: the scroll bars lie outside.
        std::vector<ScreenRect> holes;
        if (visible)
            for (std::size_t i = visible->first; i <= visible->second; ++i) {
                const ScreenRect& r = on_screen[i];
                holes.push_back({std::max(r.left, clip_min.x), std::max(r.top, clip_min.y), std::min(r.right, clip_max.x),
                                 std::min(r.bottom, clip_max.y)});
            }
        fill_around(backdrop, backdrop_area, holes, kDocumentBackground);
    }
    if (!visible) return;

    const bool moved_down = visible->first > doc.pages_in_view.first;
    if (doc.pages_in_view != *visible) {
        doc.view_moved = doc.view_placed;
        doc.pages_in_view = *visible;
        doc.paging_on = app.clock - doc.in_view_since < kStripThumbnailDelay;
        doc.in_view_since = app.clock;
    }
    doc.view_placed = true;
    const double resting = app.clock - doc.in_view_since;
    // A frame when a wait on the view's rest ends, with nothing else asking for one.
    auto repaint_after_rest = [&](double rest) {
        shell.request_repaint_after(std::chrono::milliseconds(static_cast<int>((rest - resting) * 1000) + 1));
    };
    const bool turning = doc.view_moved && resting < kPageTurnRest;
    // The frame that lets the pages beside the view go, once it has rested.
    if (turning) repaint_after_rest(kPageTurnRest);
    view::show_held_page(doc, shell, visible->first, visible->second,
                         view::kept_pages(visible->first, visible->second, moved_down, turning));
    keep_textures_of_view(doc, visible->first, visible->second, moved_down, turning);
    const bool read_ahead = mode_reads_text(app.tool_mode) && resting >= kTextReadAheadDelay;
    if (mode_reads_text(app.tool_mode) && !read_ahead) repaint_after_rest(kTextReadAheadDelay);

    refresh_redaction_preview(doc);
    // Drawn this frame as the tree's word has them; from the next, each as it is.
    if (view::read_shown_geometry(doc, visible->first, visible->second)) shell.request_repaint();
    std::vector<PagePlacement> placements;
    for (std::size_t i = visible->first; i <= visible->second; ++i) {
        PagePlacement placement{on_screen[i], doc.pages[i], layout.scale, i};
        placements.push_back(placement);
        paint_page(painter, doc, i, placement.rect, layout.scale, shell.pixels_per_point());
        // Asked for before it is needed, so that text can be selected without a wait.
        if (read_ahead) (void)view_text_layer(doc, i);
        if (app.tool_mode == ToolMode::EditText)
            if (auto paragraphs = page_paragraphs(doc, i)) draw_paragraph_frames(painter, *paragraphs, placement);
        draw_find_hits(painter, app.find(), placement);
        if (auto* text = std::get_if<TextSelection>(&app.selection); text && text->page == i)
            draw_text_selection(painter, doc, placement, *text);
        draw_redaction_marks(painter, doc, placement);
        // Reading the fields reads every page: not in the frame that first shows a long file.
        if ((app.tool == Tool::View || app.tool == Tool::Forms || app.tool == Tool::Sign) && !doc.pages_provisional)
            draw_field_overlay(painter, app, doc, placement);
        if (app.tool == Tool::Edit) draw_link_outlines(painter, *page_annotations(doc, i), placement);
        if (pointer && pointer->x >= placement.rect.left && pointer->x <= placement.rect.right &&
            pointer->y >= placement.rect.top && pointer->y <= placement.rect.bottom)
            draw_paragraph_hover(painter, app, doc, placement, canvas::screen_to_page(placement, *pointer));
        if (auto* comment = std::get_if<CommentSelection>(&app.selection);
            comment && comment->page == i && !std::holds_alternative<MoveCommentGesture>(app.gesture()))
            draw_comment_selection(painter, *page_annotations(doc, i), placement, *comment);
        if (auto* picture = std::get_if<PictureSelection>(&app.selection); picture && picture->page == i &&
            !std::holds_alternative<MovePictureGesture>(app.gesture()) &&
            !std::holds_alternative<ResizePictureGesture>(app.gesture()))
            draw_picture_selection(painter, *page_pictures(doc, i), placement, picture->placement);
    }
    // Paging on then finds the next page ready.
    if (turning) read_ahead_page(doc, visible->second + 1, layout.scale, shell.pixels_per_point(), !doc.paging_on);
    app.current_page = current_page_at(on_screen, *visible, (clip_min.y + clip_max.y) * 0.5f);
    // The in-place editors, before the pointer: a click elsewhere commits them first. An
    // editor opened or asking for the keyboard needs the frames that give it the keyboard
    // before the first key arrives, or that key would be lost.
    const auto notice = [&] { return app.status ? std::optional(std::pair(app.status->text, app.status->expiry)) : std::nullopt; };
    const auto notice_before = notice();
    bool more_frames = field_editor_step(app, doc, placements, {clip_min.x, clip_min.y, clip_max.x, clip_max.y});
    more_frames = paragraph_editor_step(app, doc, placements) || more_frames;
    // Panning starts from where this frame's scroll left the column.
    app.scroll_offset = {std::max(ImGui::GetScrollX(), 0.0f), std::max(ImGui::GetScrollY(), 0.0f)};
    const bool had_dialog = app.dialog_shown();
    canvas::page_pointer(app, doc, placements, input);
    // A dialog a click opened is measured in its first frame and shown in the next.
    if (!had_dialog && app.dialog_shown()) more_frames = true;
    // So is a notice: the status line was drawn before the pages.
    if (notice() != notice_before) more_frames = true;
    if (more_frames || (app.field_editor && app.field_editor->take_focus) ||
        (app.paragraph_editor && app.paragraph_editor->take_focus))
        shell.request_repaint();
    if (pointer && !app.dialog_shown() && !doc.pages_provisional)
        if (auto shape = canvas::pointer_shape(app, doc, placements, *pointer))
            canvas::show_pointer_shape(app, shell, *shape);
    canvas::gesture_preview(painter, app, doc, placements);
}

}  // namespace ui::canvas
