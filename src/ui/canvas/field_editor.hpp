// Form fields over the pages: the field overlay (fill-in and design looks, signature and
// request fields), clicks on fields, the in-place field editor with its Tab order, the road
// from a typed value to the document, and committing open editors before the document is
// saved, closed or left.
#pragma once

#include "ui/view/fields.hpp"
#include "ui/view/gesture.hpp"

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace ui {
struct App;
}

namespace ui::canvas {

using view::Document;
using view::FieldInputAction;
using view::FormField;
using view::PagePlacement;
using view::Point;
using view::ScreenRect;

// The Forms tool in design mode, or the Sign tool while a signature request is arranged.
bool field_designer(const App& app);
// The design look: the field designer, or a field or request field being placed.
bool field_design_look(const App& app);

// Draws the page's fields (only called with the View, Forms or Sign tool), each followed by
// the selected field's outline when it is that field.
void draw_field_overlay(ImDrawList& painter, App& app, Document& doc, const PagePlacement& placement);

// A click in the Select mode at a page-space point: selects a field in the designer, or fills
// the field in (editor, check box, radio button, choice dialog, button, signature). False when
// no field took the click, which then goes on to comments and links.
bool field_click(App& app, Document& doc, std::uint64_t page, Point p);

// Opens the editor on the field with its current value (a password field's from memory).
void open_field_editor(App& app, Document& doc, const FormField& field, bool select_all);

// Shows the open field editor over its field when its page is visible, and commits it when it
// lost the keyboard or Tab was pressed (Tab and Shift+Tab then open the next field). True when
// it asked for the keyboard this frame: the next frame gives it, so the caller asks for one.
bool field_editor_step(App& app, Document& doc, const std::vector<PagePlacement>& pages, ScreenRect clip);

// Whether the field's screen box lies wholly inside `clip` on a visible page.
bool rect_fully_visible(const std::vector<PagePlacement>& pages, ScreenRect clip, std::uint64_t page,
                        const core::pdf::Rect& rect);


// A click on a signature field: a signed one shows the signatures panel, an unsigned one
// starts signing into it.
void click_signature_field(App& app, Document& doc, const FormField& field);

// Whether a (request) field of that signer may be used now; says why not.
bool may_use_request_field(App& app, Document& doc, bool request_field, std::uint64_t signer);

// Makes the field the selection; a request field's signer becomes `request_signer`.
void select_field(App& app, Document& doc, std::uint64_t page, std::uint32_t object, std::uint16_t generation);

}  // namespace ui::canvas
