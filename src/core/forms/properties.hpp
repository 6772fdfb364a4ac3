// The editable properties of a field as form design shows them, read from and written back
// into the document; moving and resizing a widget.
#pragma once

#include "core/forms/forms.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::forms {

struct FieldProperties {
    std::string name;  // the partial name (T of the nearest dictionary holding one)
    std::string tooltip;
    bool required = false;
    bool read_only = false;
    FieldFormat format;
    uint32_t max_len = 0;
    double font_size = 0;  // 0: automatic
    uint8_t alignment = 0;
    std::vector<std::string> choices;  // display texts
    std::string export_value;
    FieldCalculation calculation;

    friend bool operator==(const FieldProperties&, const FieldProperties&) = default;
};

// Never fails: what the document does not give takes its default.
FieldProperties read_field_properties(pdf::PdfDocument& doc, const FormField& field);

// The full names a calculation may be built from: text, check box, radio and choice fields,
// each once.
std::vector<std::string> calculation_source_names(pdf::PdfDocument& doc);

// Writes the edited properties into the field, its widget and the calculation order.
pdf::CoreResult<void> apply_field_properties(pdf::PdfDocument& doc, const FormField& field,
                                             const FieldProperties& properties);

// Gives the widget a new rectangle (corners in either order); the appearance is redrawn
// when the size changes.
pdf::CoreResult<void> move_field(pdf::PdfDocument& doc, const FormField& field, double x1, double y1, double x2,
                                 double y2);

// Redraws the widget's appearance from the field's current value.
pdf::CoreResult<void> rebuild_widget_appearance(pdf::PdfDocument& doc, pdf::ObjectId widget);
// Redraws every text and choice field's widgets from their values, and gives check boxes and
// radio buttons that have none their on and off appearances.
pdf::CoreResult<void> draw_every_value(pdf::PdfDocument& doc);

// Places the field in the AcroForm CO after its sources and before the fields that use it.
pdf::CoreResult<void> update_calculation_order(pdf::PdfDocument& doc, pdf::ObjectId field,
                                               const FieldProperties& properties);

std::optional<std::string> calculation_script(const FieldProperties& properties);

// An on-state name made of an export value: letters, digits, "-" and "_" kept, everything
// else "_"; "Choice" for an empty result or "Off".
std::string radio_state_name(std::string_view export_value);

void dict_set_integer(QPDFObjectHandle dictionary, std::string_view key, long long value);

}  // namespace core::forms
