/*
 * Draws form fields over a page and turns clicks and keys on them into selection, editing,
 * ticking, choosing or signing. The open editor lives in app.field_editor: a click or Tab puts it
 * there, and the per-frame step takes it out, draws it, and puts it back while editing goes on.
 * When text editing ends, the step commits the text, and Tab moves on to the next field only if
 * the commit was accepted. Check boxes, radio buttons and lists reached by Tab use the same slot
 * but show just a focus frame. Fields that belong to a signature request pass an ownership check
 * before they are filled in or signed.
 */
#include "ui/canvas/field_editor.hpp"

#include "core/base/utf.hpp"
#include "core/formscript/fields.hpp"
#include "ui/app.hpp"
#include "ui/canvas/paragraph_editor.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/editing/commit.hpp"
#include "ui/editing/form_actions.hpp"
#include "ui/editing/form_commands.hpp"
#include "ui/shell/shell.hpp"
#include "ui/signing/sign_dialog.hpp"
#include "ui/view/column.hpp"
#include "ui/view/hit.hpp"
#include "ui/view/paragraph_editor.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace ui::canvas {

using view::Document;
using view::FieldEditor;
using view::FieldInputAction;
using view::FieldRefusal;
using view::FieldValue;
using view::FormField;
using view::generation_number;
using view::object_number;
using view::MoveFieldGesture;
using view::PagePlacement;
using view::Point;
using view::Press;
using view::ResizeFieldGesture;
using view::ScreenRect;
using view::SetChecked;
using view::SetText;
using view::SignatureRequest;
using view::check_field_input;
using view::field_at;
using view::field_by_widget;
using view::field_colour;
using view::field_kind_label;
using view::field_owner_notice;
using view::form_fields;
using view::is_acting_signer;
using view::kUnitsPerPoint;
using view::next_fillable_field;
using view::page_box_to_screen;
using view::page_to_view;
using view::request_field_empty;
using view::signature_request;
using view::signer_field_kind;
using view::signer_name_at;
namespace {

namespace k = core::forms::kind;

constexpr ImU32 kSelectionBlue = IM_COL32(30, 110, 230, 255);
constexpr ImU32 kFieldBlue = IM_COL32(13, 110, 253, 255);
// Channels here are already multiplied by alpha, so none may exceed the alpha given last: 128 at
// alpha 170 is a full red of about 192.
constexpr ImU32 kRequiredRed = widgets::from_premultiplied(128, 35, 29, 170);
constexpr ImU32 kInactiveRequest = widgets::from_premultiplied(8, 9, 10, 18);

// Takes the colour as 0xRRGGBB and ignores the top byte: 0x0D6EFD with alpha 34 becomes 13, 110,
// 253, 34.
ImU32 with_alpha(std::uint32_t rgb, int alpha) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}


// The pointer refers into the given vector, so it holds only while that vector is unchanged. Null
// means the page is not among the placements.
const PagePlacement* placement_of(const std::vector<PagePlacement>& pages, std::uint64_t page) {
    for (const auto& p : pages)
        if (p.page == page) return &p;
    return nullptr;
}

// Text centred in the box.
void centred_text(ImDrawList& painter, ImFont* font, float size, ImVec2 a, ImVec2 b, ImU32 colour,
                  std::string_view text) {
    // Half the leftover space goes on each side: text 40 wide in a box from 100 to 200 starts at
    // 130. Text larger than the box spills equally past both edges, since nothing is clipped here.
    const ImVec2 extent = widgets::text_size(font, size, text);
    widgets::draw_text(painter, font, size, {(a.x + b.x - extent.x) * 0.5f, (a.y + b.y - extent.y) * 0.5f}, colour,
                       text);
}

// The label pill at the box's top-left corner: radius 2 there, 4 at the bottom right.
void label_pill(ImDrawList& painter, ImVec2 a, ImVec2 b, ImU32 fill) {
    // PathArcToFast counts twelfths of a circle, so 6 to 9 runs from the left edge to the top and
    // 0 to 3 from the right edge to the bottom. The points go clockwise around a convex outline,
    // as the anti-aliased PathFillConvex expects.
    painter.PathArcToFast({a.x + 2, a.y + 2}, 2, 6, 9);
    painter.PathLineTo({b.x, a.y});
    painter.PathArcToFast({b.x - 4, b.y - 4}, 4, 0, 3);
    painter.PathLineTo({a.x, b.y});
    painter.PathFillConvex(fill);
}

// Tinted box with the field's kind in a pill. The signer's name is added when the field has one,
// the document has a request, and the name found there is not empty.
void draw_design_look(ImDrawList& painter, Document& doc, const FormField& field, ImVec2 a, ImVec2 b, float s3) {
    const std::uint32_t colour = field_colour(field);
    painter.AddRectFilled(a, b, with_alpha(colour, 34), 2);
    painter.AddRect(a, b, with_alpha(colour, 190), 2, 0, 1.0f);
    std::string label = field_kind_label(field);
    if (field.signer)
        if (auto request = signature_request(doc))
            if (auto name = signer_name_at(std::move(request), *field.signer); name && !name->empty())
                label += " \xC2\xB7 " + *name;
    ImFont* font = widgets::semibold_font();
    shell::note_text(label);
    const ImVec2 size = widgets::text_size(font, s3, label);
    // The label is left out rather than cut: text 60 wide needs a box at least 68 wide and more
    // than 18 high. The tint and border are drawn either way.
    if (size.x + 8 > b.x - a.x || b.y - a.y <= 18) return;
    label_pill(painter, a, {a.x + size.x + 8, a.y + size.y + 2}, with_alpha(colour, 215));
    widgets::draw_text(painter, font, s3, {a.x + 4, a.y + 1}, IM_COL32(255, 255, 255, 255), label);
}

// The caller must have checked that field.signer is set, because it is dereferenced without a
// test.
void draw_request_look(ImDrawList& painter, App& app, const SignatureRequest& request, const FormField& field,
                       ImVec2 a, ImVec2 b, float s2) {
    // Another signer's field gets a faint fill and no words, so that the acting signer's own
    // fields stand out.
    if (!is_acting_signer(request, app.acting_signer, *field.signer)) {
        painter.AddRectFilled(a, b, kInactiveRequest, 2);
        return;
    }
    const std::uint32_t colour = field_colour(field);
    // Emptiness drives fill, outline strength and line width together, so a field still to be
    // filled shows more strongly than one that is done.
    const bool empty = request_field_empty(field);
    painter.AddRectFilled(a, b, with_alpha(colour, empty ? 46 : 18), 2);
    painter.AddRect(a, b, with_alpha(colour, empty ? 230 : 110), 2, 0, empty ? 1.5f : 1.0f);
    const auto role = signer_field_kind(field.role);
    // Words appear only for role kinds 0 and 1, in an empty box more than 16 pixels high. The role
    // text itself then chooses between the two wordings.
    if (empty && role && *role <= 1 && b.y - a.y > 16)
        centred_text(painter, widgets::semibold_font(), s2, a, b, with_alpha(colour, 235),
                     field.role == "Initials" ? "Initial here" : "Sign here");
}

// A password's dots, from memory: the file holds no text of it to draw.
void draw_password_dots(ImDrawList& painter, const Document& doc, const FormField& field, ImVec2 a, ImVec2 b,
                        float scale) {
    const auto* text = std::get_if<k::Text>(&field.kind);
    if (!text || !text->password) return;
    // Passwords are looked up by the field's own id, not its widget, in the values the document
    // keeps in memory. With none kept, no dots are drawn.
    auto kept = doc.password_values.find(field.field);
    if (kept == doc.password_values.end() || kept->second.empty()) return;
    std::string dots;
    // One dot for each decoded character, not each byte: an accented letter stored in two bytes
    // still gives one dot.
    for (std::size_t n = core::base::utf8_decode(kept->second).size(); n > 0; --n) dots += "\xE2\x80\xA2";
    shell::note_text(dots);
    const float height = static_cast<float>(field.rect.y1 - field.rect.y0);
    // The same size rule as the single-line editor, so text does not change size when editing
    // ends. A field 14 points high gives 10, one 30 high is held to 12, and both are then
    // multiplied by the page scale.
    const float size = std::clamp(height - 4, 6.0f, 12.0f) * scale;
    const ImVec2 extent = widgets::text_size(widgets::regular_font(), size, dots);
    painter.PushClipRect(a, b, true);
    widgets::draw_text(painter, widgets::regular_font(), size, {a.x + 2 * scale, (a.y + b.y - extent.y) * 0.5f},
                       IM_COL32(20, 20, 20, 255), dots);
    painter.PopClipRect();
}

// The first matching case wins: a filled field gets no overlay, a request's field gets the request
// look, and the rest get the plain tint. A field with a signer in a document without a request
// falls through to the plain look.
void draw_fill_in_look(ImDrawList& painter, App& app, Document& doc, const PagePlacement& placement,
                       const FormField& field, ImVec2 a, ImVec2 b, float s1, float s2) {
    if (core::esign::request_field_filled(field)) return;
    if (field.signer) {
        if (auto request = signature_request(doc)) {
            draw_request_look(painter, app, *request, field, a, b, s2);
            return;
        }
    }
    const std::uint32_t colour = field_colour(field);
    const bool signature = std::holds_alternative<k::Signature>(field.kind);
    painter.AddRectFilled(a, b, with_alpha(colour, 22));
    // The View tool keeps the tint but drops the outline.
    if (app.tool != Tool::View) painter.AddRect(a, b, with_alpha(colour, 130), 0, 0, 1.0f);
    if (signature && b.y - a.y > 16 && b.x - a.x > 50)
        centred_text(painter, widgets::regular_font(), s1, a, b, with_alpha(colour, 210), "Click to sign");
    // A ticked box counts as answered even with an empty value, so both are tested. Signature
    // fields are left out of the red frame.
    if (field.required && field.value.empty() && !field.checked && !signature)
        painter.AddRect(a, b, kRequiredRed, 0, 0, 1.2f);
    draw_password_dots(painter, doc, field, a, b, placement.scale);
}

// Outline plus an 8 pixel square handle centred on each corner, so the handles reach 4 pixels
// outside the box.
void draw_selected_field(ImDrawList& painter, ImVec2 a, ImVec2 b) {
    painter.AddRect(a, b, kFieldBlue, 2, 0, 1.8f);
    for (ImVec2 c : {a, ImVec2{b.x, a.y}, b, ImVec2{a.x, b.y}}) {
        painter.AddRectFilled({c.x - 4, c.y - 4}, {c.x + 4, c.y + 4}, IM_COL32(255, 255, 255, 255), 2);
        painter.AddRect({c.x - 4, c.y - 4}, {c.x + 4, c.y + 4}, kFieldBlue, 2, 0, 1.5f);
    }
}

// An empty signature field is signed in place: the sign dialog opens for it by its full name;
// a request's field may take the handwritten signature, or the initials it asks for.
void field_signing_target(App& app, const FormField& field) {
    if (field.signer) signing::open_request_sign_dialog(app, field);
    else signing::open_sign_dialog(app, field.name);
}

// Moves the keyboard to the field after or before the given one in tab order, scrolling to it if
// needed. When there is no next field, or it belongs to another signer, app.field_editor stays as
// the caller left it.
void open_next_field(App& app, Document& doc, const FieldEditor& from, bool backwards,
                     const std::vector<PagePlacement>& pages, ScreenRect clip) {
    const auto fields = form_fields(doc);
    const auto next = next_fillable_field(*fields, *view::field_tab_order(doc), from.field.widget, backwards);
    if (!next) return;
    const FormField& field = (*fields)[*next];
    if (!may_use_request_field(app, doc, field.signer.has_value(), field.signer.value_or(0))) return;
    // The page index is checked against doc.pages before its geometry is read. A page that is not
    // laid out counts as not visible, so it is scrolled to.
    if (!rect_fully_visible(pages, clip, field.page, field.rect) && field.page < doc.pages.size()) {
        const auto& geometry = doc.pages[field.page];
        const auto& r = field.rect;
        // On a rotated page any corner of the box can end up on top, so the smallest view y of all
        // four is taken.
        double top = page_to_view(geometry, {r.x0, r.y0}).y;
        for (Point corner : {Point{r.x1, r.y0}, Point{r.x1, r.y1}, Point{r.x0, r.y1}})
            top = std::min(top, page_to_view(geometry, corner).y);
        // Leaves 140 units of view space above the field, held at the page's start: a top of 500
        // scrolls to 360, a top of 100 to 0.
        app.scroll_request = ScrollRequest{field.page, std::max(0.0, top - 140)};
    }
    open_field_editor(app, doc, field, true);
}

// A check box, radio button or list that Tab reached holds the keyboard without a text box:
// Space sets it, Enter or Alt+Down opens its list, Tab moves on.
bool field_focus_step(App& app, Document& doc, FieldEditor editor, const PagePlacement& placement,
                      const std::vector<PagePlacement>& pages, ScreenRect clip) {
    // Its copy follows what Space or the list changed.
    auto now = field_by_widget(doc, object_number(editor.field), generation_number(editor.field));
    // The widget has gone, so the editor is not put back; the caller has already emptied the slot,
    // and this ends the focus.
    if (!now) return false;
    editor.field = std::move(*now);
    editor.text = editor.field.value;
    const auto& r = editor.field.rect;
    const auto box = page_box_to_screen(placement, r);
    ImGui::GetWindowDrawList()->AddRect({box.left - 2, box.top - 2}, {box.right + 2, box.bottom + 2}, kSelectionBlue,
                                        2, 0, 1.5f);
    // Remembered before the flag is cleared, because the frame that takes the focus reads no keys
    // and reports true to the caller.
    const bool focus_asked = editor.take_focus;
    if (editor.take_focus) ImGui::FocusWindow(ImGui::GetCurrentWindow());
    editor.take_focus = false;
    // While a dialog is open (the list this field opened among them) the keys are the dialog's.
    if (focus_asked || app.dialog_shown() || !ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
        app.field_editor = std::move(editor);
        return focus_asked;
    }
    const auto pressed = [](ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key)); };
    const ImGuiIO& io = ImGui::GetIO();
    if (pressed(ImGuiKey_Tab)) {
        // A copy is needed: the editor is moved into the app on the next line, and opening the
        // next field then overwrites that slot. Putting it back first keeps the focus here when
        // there is nowhere to go.
        const FieldEditor from = editor;
        app.field_editor = std::move(editor);
        open_next_field(app, doc, from, io.KeyShift, pages, clip);
        return true;
    }
    const bool check_box = std::holds_alternative<k::CheckBox>(editor.field.kind);
    // Space toggles a check box, but a radio button is only ever switched on, as pressing it again
    // must not leave the group without a choice.
    if ((check_box || std::holds_alternative<k::RadioButton>(editor.field.kind)) && pressed(ImGuiKey_Space))
        editing::run_form_action(app, doc, editor.field, SetChecked{check_box ? !editor.field.checked : true});
    else if (std::holds_alternative<k::Choice>(editor.field.kind) &&
             (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter) || (io.KeyAlt && pressed(ImGuiKey_DownArrow))))
        app.dialog() = dialogs::ChoiceDialog{editor.field, editor.field.value};
    app.field_editor = std::move(editor);
    return false;
}

// Handed to the text callback as a raw pointer, so it must outlive the input call. A limit of 0
// means no maximum.
struct EditLimits {
    std::uint32_t limit = 0;
    bool select_all = false;
};

// The keyboard given to the editor leaves the cursor after the text, where typing goes on, or
// selects the whole text (which the toolkit does by itself for one line only); and the typed
// text is held to the field's maximum number of characters.
int edit_callback(ImGuiInputTextCallbackData* data) {
    const auto& limits = *static_cast<const EditLimits*>(data->UserData);
    // The two events share this callback: the always event only places cursor and selection, and
    // the edit event only trims the text.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        data->CursorPos = data->SelectionEnd = data->BufTextLen;
        data->SelectionStart = limits.select_all ? 0 : data->BufTextLen;
        return 0;
    }
    const auto limit = limits.limit;
    if (limit == 0) return 0;
    std::uint32_t count = 0;
    for (int i = 0; i < data->BufTextLen; ++i) {
        // UTF-8 continuation bytes are skipped, so characters are counted and the cut falls on a
        // lead byte. With a limit of 3, "abéd" counts a, b and é, then cuts from d at byte 4,
        // never through the middle of é.
        if ((static_cast<unsigned char>(data->Buf[i]) & 0xC0) == 0x80) continue;
        if (count == limit) {
            data->DeleteChars(i, data->BufTextLen - i);
            break;
        }
        ++count;
    }
    return 0;
}

}  // namespace

// True when a click selects a field for design instead of filling it in: the Forms tool in design
// mode, or the Sign tool with the signer bar hidden.
bool field_designer(const App& app) {
    return (app.tool == Tool::Forms && app.form_design) || (app.tool == Tool::Sign && app.signer_bar_hidden);
}

// Wider than field_designer: while a new field is being placed the existing ones show their design
// look, though clicks on them are not treated as design clicks.
bool field_design_look(const App& app) {
    return field_designer(app) || app.tool_mode == ToolMode::PlaceField || app.tool_mode == ToolMode::PlaceRequestField;
}

// Called for one page placement at a time; fields on other pages are skipped.
void draw_field_overlay(ImDrawList& painter, App& app, Document& doc, const PagePlacement& placement) {
    const auto fields = form_fields(doc);
    const bool design = field_design_look(app);
    // Zoom relative to one view unit per pixel. Text follows it within limits: the 10.5 size is
    // 10.5 at zoom 1, but held to 9 at zoom 0.5 and to 14 at zoom 2.
    const float z = placement.scale / kUnitsPerPoint;
    const float s1 = std::min(14.0f, std::max(9.0f, 10.5f * z));
    const float s2 = std::min(15.0f, std::max(9.0f, 11.0f * z));
    const float s3 = std::min(12.0f, std::max(8.5f, 9.5f * z));
    const auto* selected = std::get_if<FieldSelection>(&app.selection);
    for (const auto& field : *fields) {
        if (field.page != placement.page) continue;
        const auto& r = field.rect;
        // Written as negated comparisons so that a rectangle with NaN in it is skipped too, along
        // with those under 1 point wide or high.
        if (!(r.x1 - r.x0 >= 1.0) || !(r.y1 - r.y0 >= 1.0)) continue;
        const auto box = page_box_to_screen(placement, r);
        const ImVec2 a{box.left, box.top}, b{box.right, box.bottom};
        if (design)
            draw_design_look(painter, doc, field, a, b, s3);
        else
            draw_fill_in_look(painter, app, doc, placement, field, a, b, s1, s2);
        // While it is dragged the gesture draws its outline where it goes.
        const bool dragged = std::holds_alternative<MoveFieldGesture>(app.gesture()) ||
                             std::holds_alternative<ResizeFieldGesture>(app.gesture());
        // Object and generation together identify the widget, so two fields with the same name are
        // not both marked.
        if (selected && !dragged && selected->page == placement.page && selected->object == object_number(field) &&
            selected->generation == generation_number(field))
            draw_selected_field(painter, a, b);
    }
}

// Returns true when the click has been used up, which includes clicks answered with just a status
// message. False leaves it to the caller.
bool field_click(App& app, Document& doc, std::uint64_t page, Point p) {
    auto hit = field_at(*form_fields(doc), page, p);
    if (field_designer(app)) {
        // Signed fields cannot be selected for design, and outside the Forms tool only fields
        // assigned to a signer can.
        if (!hit || hit->is_signed || (app.tool != Tool::Forms && !hit->signer)) return false;
        select_field(app, doc, page, object_number(*hit), generation_number(*hit));
        return true;
    }
    if (!hit) return false;
    app.selection = NoSelection{};
    // Signature fields branch off before the ownership and read-only checks, because
    // click_signature_field must report a finished signature whoever owns it, and does its own
    // ownership check.
    if (std::holds_alternative<k::Signature>(hit->kind)) {
        click_signature_field(app, doc, *hit);
        return true;
    }
    // A refusal still returns true: the status line explains it, and the click must not reach what
    // lies under the field.
    if (!may_use_request_field(app, doc, hit->signer.has_value(), hit->signer.value_or(0))) return true;
    if (hit->read_only) {
        set_status(app, "This field is read-only.");
        return true;
    }
    if (std::holds_alternative<k::Text>(hit->kind))
        open_field_editor(app, doc, *hit, false);
    else if (std::holds_alternative<k::CheckBox>(hit->kind))
        editing::run_form_action(app, doc, *hit, SetChecked{!hit->checked});
    else if (std::holds_alternative<k::RadioButton>(hit->kind))
        editing::run_form_action(app, doc, *hit, SetChecked{true});
    else if (std::holds_alternative<k::Choice>(hit->kind))
        app.dialog() = dialogs::ChoiceDialog{*hit, hit->value};
    else
        editing::run_form_action(app, doc, *hit, Press{});
    return true;
}

// The editor starts with its text equal to the field's value and asks for the keyboard on its
// first frame in view.
void open_field_editor(App& app, Document& doc, const FormField& field, bool select_all) {
    FieldEditor editor{field, field.value, true, select_all};
    if (const auto* text = std::get_if<k::Text>(&field.kind); text && text->password) {
        auto kept = doc.password_values.find(field.field);
        // The password kept in memory is put in both the value and the text, so that they start
        // out equal as for other fields.
        editor.field.value = kept == doc.password_values.end() ? std::string() : kept->second;
        editor.text = editor.field.value;
    }
    app.field_editor = std::move(editor);
}

// All four edges must lie within the clip; touching an edge still counts as visible.
bool rect_fully_visible(const std::vector<PagePlacement>& pages, ScreenRect clip, std::uint64_t page,
                        const core::pdf::Rect& rect) {
    const auto* placement = placement_of(pages, page);
    if (!placement) return false;
    const auto box = page_box_to_screen(*placement, rect);
    return box.left >= clip.left && box.right <= clip.right && box.top >= clip.top && box.bottom <= clip.bottom;
}

// Runs once a frame and returns true only when the keyboard was asked for or Tab was handled in a
// focused non-text field.
bool field_editor_step(App& app, Document& doc, const std::vector<PagePlacement>& pages, ScreenRect clip) {
    if (!app.field_editor) return false;
    // Taken out of the app first, so that each path which continues editing must put it back; a
    // path that does not ends the editor.
    FieldEditor editor = std::move(*app.field_editor);
    app.field_editor.reset();
    const PagePlacement* placement = placement_of(pages, editor.field.page);
    if (!placement) {
        app.field_editor = std::move(editor);  // waits until its page is in view
        return false;
    }
    if (!std::holds_alternative<k::Text>(editor.field.kind))
        return field_focus_step(app, doc, std::move(editor), *placement, pages, clip);
    const bool focus_asked = editor.take_focus;
    const auto& r = editor.field.rect;
    const auto box = page_box_to_screen(*placement, r);
    // At least 1 pixel each way, because ImGui reads a zero or negative size as a request for its
    // own default or for the space left.
    const ImVec2 size{std::max(box.right - box.left, 1.0f), std::max(box.bottom - box.top, 1.0f)};
    const auto* text_kind = std::get_if<k::Text>(&editor.field.kind);
    const bool multiline = text_kind && text_kind->multiline;
    const bool password = text_kind && text_kind->password;
    const float height = static_cast<float>(r.y1 - r.y0);
    const float font_size = (multiline ? 10.0f : std::clamp(height - 4, 6.0f, 12.0f)) * placement->scale;

    // Object and generation are part of the ImGui ID, so the next field does not inherit the
    // active state or undo text of the one before.
    ImGui::PushID("##field editor");
    ImGui::PushID(static_cast<int>(object_number(editor.field)));
    ImGui::PushID(static_cast<int>(generation_number(editor.field)));
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({box.left, box.top});
    ImGui::SetWindowFontScale(1.0f);
    // The scale is reset first so that GetFontSize gives the unscaled size to divide by: 24 wanted
    // over a base of 16 gives a scale of 1.5.
    ImGui::SetWindowFontScale(font_size / ImGui::GetFontSize());
    // A single line is centred through its padding: a box 30 high with a font of 18 gets 6 above
    // and below. Multiline text starts near the top.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        multiline ? ImVec2{3, 2} : ImVec2{3, std::max(0.0f, (size.y - font_size) * 0.5f)});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(255, 255, 255, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(20, 20, 20, 255));
    // Tab is this editor's own key: it moves to the next field, never to another widget.
    ImGui::PushAllowKeyboardFocus(false);
    if (editor.take_focus) {
        // The keyboard goes to the pages' window first, wherever it was.
        ImGui::FocusWindow(ImGui::GetCurrentWindow());
        ImGui::SetKeyboardFocusHere();
    }
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_None;
    if (password) flags |= ImGuiInputTextFlags_Password;
    if (editor.select_all) flags |= ImGuiInputTextFlags_AutoSelectAll;
    EditLimits limits{editor.field.max_len, editor.select_all};
    if (limits.limit > 0) flags |= ImGuiInputTextFlags_CallbackEdit;
    // Only until the editor has the keyboard: then the cursor is the user's.
    if (ImGui::GetActiveID() != ImGui::GetID("##text")) flags |= ImGuiInputTextFlags_CallbackAlways;
    shell::note_text(editor.text);
    if (multiline) {
        ImGui::InputTextMultiline("##text", &editor.text, size, flags, edit_callback, &limits);
    } else {
        ImGui::SetNextItemWidth(size.x);
        ImGui::InputText("##text", &editor.text, flags, edit_callback, &limits);
    }
    // These ask about the last item submitted, so they must come straight after the text input and
    // before anything else is drawn.
    const bool active = ImGui::IsItemActive();
    const bool lost_focus = ImGui::IsItemDeactivated();
    // Claims Tab for the active text input, so ImGui's own keyboard navigation leaves the key for
    // the test below.
    if (active) ImGui::GetCurrentContext()->ActiveIdUsingKeyInputMask |= ImU64(1) << ImGuiKey_Tab;
    ImGui::PopAllowKeyboardFocus();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    // Font scale and cursor belong to the window, so both are restored for whatever is drawn in it
    // next.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::SetCursorScreenPos(cursor);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::GetWindowDrawList()->AddRect({box.left, box.top}, {box.right, box.bottom}, kSelectionBlue, 0, 0, 1.5f);

    editor.take_focus = false;
    // Kept until the input is really active, since the focus request may take effect in a later
    // frame and the selection would otherwise be lost.
    if (active) editor.select_all = false;
    const bool tab = active && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab));
    if (!lost_focus && !tab) {
        app.field_editor = std::move(editor);
        return focus_asked;
    }
    // Losing the focus and pressing Tab both commit, but only Tab goes on, and only after an
    // accepted text.
    const bool accepted = editing::commit_field_text(app, doc, editor);
    if (tab && accepted) open_next_field(app, doc, editor, ImGui::GetIO().KeyShift, pages, clip);
    return false;
}


// The order matters: finished fields are reported first, whoever owns them, and only an unsigned,
// unfilled one goes through the ownership check to the sign dialog.
void click_signature_field(App& app, Document& doc, const FormField& field) {
    if (!field.is_signed && core::esign::request_field_filled(field)) {
        set_status(app, "This field has been signed.");
        return;
    }
    if (field.is_signed) {
        editing::enter_tool(app, Tool::Sign);
        app.show_side_list = true;
        set_status(app, "This field is signed. The panel on the right shows whether the signature is valid.");
        return;
    }
    if (!may_use_request_field(app, doc, field.signer.has_value(), field.signer.value_or(0))) return;
    field_signing_target(app, field);
}

// Ordinary fields, and documents without a request, are always allowed. The signer number is read
// only for a request's field, so callers may pass 0 when there is none.
bool may_use_request_field(App& app, Document& doc, bool request_field, std::uint64_t signer) {
    if (!request_field) return true;
    auto request = signature_request(doc);
    if (!request || is_acting_signer(*request, app.acting_signer, signer)) return true;
    set_status(app, field_owner_notice(*request, signer));
    return false;
}

void select_field(App& app, Document& doc, std::uint64_t page, std::uint32_t object, std::uint16_t generation) {
    auto field = field_by_widget(doc, object, generation);
    const auto* current = std::get_if<FieldSelection>(&app.selection);
    // Selecting the same widget again keeps the properties being edited; a change of page, object
    // or generation drops them, as they belong to the old field.
    if (!current || current->page != page || current->object != object || current->generation != generation) {
        app.selection = FieldSelection{page, field ? field->name : std::string(), object, generation};
        app.field_properties.reset();
    }
    // Done on every call, even when the selection did not change, so the chosen signer follows the
    // clicked field.
    if (field && field->signer) app.request_signer = *field->signer;
}

}  // namespace ui::canvas
