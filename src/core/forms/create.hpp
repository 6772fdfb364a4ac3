// New fields placed on pages by form design and signing: one widget (for radio buttons a
// widget in a group) with its first appearance, listed in the page and the AcroForm.
#pragma once

#include "core/forms/forms.hpp"
#include "core/pdf/document.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace core::forms {

enum class PlacementKind : uint8_t { Text, Notes, Number, Date, CheckBox, RadioButton, Dropdown, List, Signature };

// A kind no field is placed as; its sentence is written once.
pdf::CoreError unplaceable_field_kind();

// The new widget's id. The name is made unique (a radio button named after an existing group
// joins it). A page that does not exist is refused before anything is written.
pdf::CoreResult<pdf::ObjectId> create_field(pdf::PdfDocument& doc, std::size_t page, const pdf::Rect& rect,
                                            PlacementKind kind, std::string_view name);

pdf::CoreResult<pdf::ObjectId> create_text_widget_field(pdf::PdfDocument& doc, std::size_t page, const pdf::Rect& rect,
                                                        std::string_view name, bool multiline);
pdf::CoreResult<pdf::ObjectId> create_choice_widget_field(pdf::PdfDocument& doc, std::size_t page, const pdf::Rect& rect,
                                                          std::string_view name, bool combo);

// The wanted name, or it followed by " 2", " 3" ... when a field has it already.
std::string unique_field_name(pdf::PdfDocument& doc, std::string_view wanted);

// Lists the field in the AcroForm's Fields, with the Helv default font and DA it needs.
pdf::CoreResult<void> register_field(pdf::PdfDocument& doc, pdf::ObjectId field);

pdf::CoreResult<void> add_widget_to_page(pdf::PdfDocument& doc, pdf::ObjectId page, pdf::ObjectId widget);

// An empty appearance stream w by h.
pdf::ObjectId blank_appearance(pdf::PdfDocument& doc, double w, double h);

}  // namespace core::forms
