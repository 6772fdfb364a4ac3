// The Forms tool's side panel, "Field settings": the selected field's settings, each change
// written back as one edit, with its place in the Tab order, "Duplicate" and "Delete". Its
// rows for the value format, the value source, the sizes and the Tab order are drawn by
// functions of their own that edit the same working copy and say whether something changed.
#pragma once

#include "core/forms/forms.hpp"
#include "core/forms/properties.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
struct App;
}

namespace ui::side {

// The kind line's label and icon, from the field as the document holds it.
struct KindLine {
    std::string_view label;
    std::uint8_t icon = 0;
};
KindLine field_kind_line(const core::forms::FormField& field);

// The "Choices (one per line)" box read back: lines trimmed, empty ones left out, a carriage
// return before a line feed dropped.
std::vector<std::string> split_choices(std::string_view text);
std::string join_choices(const std::vector<std::string>& choices);

// Where "Duplicate" puts the copy: just below, or just above when there is no room below.
core::pdf::Rect copy_rect(const core::pdf::Rect& rect);

// "Size {w} × {h} mm", whole millimetres.
std::string size_label(const core::pdf::Rect& rect);

// The "Accepts" entries in list order and the format each gives; the entry shown for a
// format (none for a script of the author's own).
inline constexpr std::string_view FORMAT_ENTRIES[] = {
    "Any text", "Number", "Amount (1,234.50)", "Money ($1,234.50)", "Percent (25%)", "Date", "Time", "ZIP code",
    "Phone number", "Social security number"};
core::forms::FieldFormat preset_format(std::size_t entry);
std::optional<std::size_t> format_entry(const core::forms::FieldFormat& format);

inline constexpr std::string_view DATE_PATTERNS[] = {
    "dd/mm/yyyy", "mm/dd/yyyy", "yyyy-mm-dd", "m/d",         "m/d/yy",       "mm/dd/yy",
    "mm/yy",      "d-mmm",      "d-mmm-yy",   "dd-mmm-yy",   "yy-mm-dd",     "mmm-yy",
    "mmmm-yy",    "mmm d, yyyy", "mmmm d, yyyy", "m/d/yy h:MM tt", "m/d/yy HH:MM"};
inline constexpr std::string_view TIME_PATTERNS[] = {"HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"};
inline constexpr std::string_view CALCULATION_ENTRIES[] = {"Typed in",    "Sum of",      "Product of",
                                                           "Average of",  "Smallest of", "Largest of"};

// The calculation of that pick-list entry (0 typed in, 1 to 5 sum to largest) over `names`.
core::forms::FieldCalculation calculation_of(std::size_t entry, std::vector<std::string> names);

// One check box per candidate, ticked when the names hold it; ticking appends, clearing
// removes every copy. Sets `changed` on a click.
void calculation_sources(const std::vector<std::string>& candidates, std::vector<std::string>& names, bool& changed);

// The rows of the panel; each returns true when the author changed something this frame.
bool field_format_picker(core::forms::FieldProperties& working, float width);
bool value_source_section(const std::vector<std::string>& candidates, core::forms::FieldProperties& working,
                          float width);
bool size_row(core::forms::FieldProperties& working, bool text_field);
// The position to move to, when one of the two buttons was clicked.
std::optional<std::size_t> tab_order_row(std::size_t position, std::size_t count);

// The whole panel for the active document and the selected field.
void field_properties_panel(App& app);

}  // namespace ui::side
