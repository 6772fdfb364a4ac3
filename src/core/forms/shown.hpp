// Fields whose look a file leaves to its reader (a widget without an appearance of its own,
// or a form asking readers to draw its fields with NeedAppearances) shown with the
// appearances this program builds from their values. Whatever draws or reads pages (the
// window, printing, page text and find, the signature check) is given the document's bytes
// followed by an update holding those appearances; the document itself is not changed.
#pragma once

#include "core/forms/appearance.hpp"
#include "core/forms/forms.hpp"
#include "core/pdf/bytes.hpp"
#include "core/pdf/document.hpp"
#include "core/render/render.hpp"

#include <vector>

namespace core::forms {

// Whether the widget shows its value only through an appearance its reader builds:
// it has no normal appearance, or `form_asks` (NeedAppearances) and it shows text.
// Hidden widgets and signature fields never do.
bool needs_built_appearance(pdf::PdfDocument& doc, const FormField& field, bool form_asks);

// Whether the form sets NeedAppearances.
bool form_asks_for_appearances(pdf::PdfDocument& doc);

// The widget of a text or choice field drawn with its value into the batch (a password
// masked, a choice by its display text); false for the kinds that show no text.
pdf::CoreResult<bool> add_value_appearance(AppearanceBatch& batch, const FormField& field);

// Gives one widget the appearance its value calls for: text and choice fields, check boxes
// and radio buttons (their on and off states), push buttons (their box and caption).
// False for a kind that has none (signatures).
pdf::CoreResult<bool> build_value_appearance(pdf::PdfDocument& doc, const FormField& field);

// Builds the appearance of every widget that needs_built_appearance, all text in one
// embedded font; the widgets given one.
pdf::CoreResult<std::vector<pdf::ObjectId>> build_missing_appearances(pdf::PdfDocument& doc);

// The bytes as readers of the pages should draw them: these bytes followed by an update
// holding the appearances built for their fields, or these bytes themselves when no field
// needs one or none can be built. `parsed`, when given, is the renderer's parse of them.
pdf::SharedBytes shown_bytes(const pdf::SharedBytes& bytes);
pdf::SharedBytes shown_bytes(const pdf::SharedBytes& bytes, render::DisplayDocument& parsed);

// The renderer's document of the bytes as shown, and those bytes (to parse again later).
struct ShownDocument {
    render::DisplayDocument document;
    pdf::SharedBytes bytes;
};
// render::load_for_display of shown_bytes; fails as it does for the bytes themselves.
pdf::CoreResult<ShownDocument> load_shown(pdf::SharedBytes bytes);

}  // namespace core::forms
