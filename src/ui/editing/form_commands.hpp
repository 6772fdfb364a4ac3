// The form commands of the ribbon and the field settings panel that change the document, and
// the form test ("Preview") that lets the author try the form without keeping what was typed.
#pragma once

#include "core/forms/forms.hpp"
#include "core/forms/properties.hpp"
#include "ui/form_state.hpp"
#include "ui/tool_model.hpp"
#include "ui/view/view.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
struct App;
}

namespace ui::editing {

// "Flatten form": every field of the active document drawn into its page as one edit; the
// notice says how many went and how many had to stay.
void flatten_form(App& app);

// The Comment row's "Flatten": every comment of the active document drawn into its page as
// one edit; form fields and links stay live.
void flatten_comments(App& app);

// "Preview": keeps the current bytes and modified flag, switches to filling in and clears
// the selection. Nothing without an active document.
void start_form_test(App& app);

// Ends a running form test and takes the document back to the bytes it started from, so
// that nothing typed in it stays. With `return_to_design` the tool goes back to designing
// with the settings panel shown. Does nothing without a test. False only when the rewind
// failed: the test is over all the same, the entries are still in the document and the
// notice says so; a caller about to write the file must stop then.
bool leave_form_test(App& app, bool return_to_design);

// Ends a running form test without going back to design, then makes `tool` the active tool in
// its Select mode, with nothing selected and the tool's pending gesture reset.
void enter_tool(App& app, Tool tool);

// "Auto order": the page's fields in reading order, as one edit.
void set_page_tab_order(App& app, std::size_t page);

// Places a new field of the ribbon's kind (0 text to 8 signature) as one edit; a radio button
// given a group name joins that group. The new widget, or nothing after a failure (shown).
std::optional<core::pdf::ObjectId> apply_edit_place_field(App& app, view::Document& doc, std::size_t page,
                                                          const core::pdf::Rect& rect, std::uint8_t kind,
                                                          std::string_view group);

// The ribbon kind a copy of this field is placed as; none for a push button.
std::optional<std::uint8_t> copy_placement_kind(const core::forms::FormField& field);

// A copy of the field at `rect` on the same page with its settings, as one edit; a radio
// button's copy joins its group. The copy's widget, or nothing after a failure (shown).
std::optional<core::pdf::ObjectId> apply_edit_copy_field(App& app, const core::forms::FormField& field,
                                                         const core::pdf::Rect& rect);

// Moves the field to `target` among its page's fields in the Tab order, as one edit.
bool apply_edit_field_tab_order(App& app, const core::forms::FormField& field, std::size_t target);

// Gives the field a new rectangle (moved or resized), as one edit.
bool apply_edit_move_field(App& app, view::Document& doc, const core::forms::FormField& field,
                           const core::pdf::Rect& rect);

}  // namespace ui::editing
