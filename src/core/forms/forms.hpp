// The document's form fields: one record per widget as read from the page annotations, the
// field tree, check box and radio state, the AcroForm dictionary, deleting a widget, and
// the helpers every forms operation shares. Appearances are in appearance.hpp, formats and
// calculations in format.hpp, new fields in create.hpp, properties in properties.hpp and tab
// order in tab_order.hpp; flattening draws comments too, so it is core/annots/flatten.hpp.
#pragma once

#include "core/forms/format.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/geometry.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace core::forms {

namespace kind {
struct Text {
    bool multiline = false;
    bool password = false;
    friend bool operator==(const Text&, const Text&) = default;
};
struct CheckBox { friend bool operator==(const CheckBox&, const CheckBox&) = default; };
struct RadioButton { friend bool operator==(const RadioButton&, const RadioButton&) = default; };
struct Choice {
    std::vector<std::pair<std::string, std::string>> options;  // (export value, display text)
    bool combo = false;
    bool editable = false;
    friend bool operator==(const Choice&, const Choice&) = default;
};
struct PushButton { friend bool operator==(const PushButton&, const PushButton&) = default; };
struct Signature { friend bool operator==(const Signature&, const Signature&) = default; };
}  // namespace kind

using FieldKind = std::variant<kind::Text, kind::CheckBox, kind::RadioButton, kind::Choice, kind::PushButton,
                               kind::Signature>;

// One widget annotation with the field it belongs to, as read; a snapshot of the document.
struct FormField {
    pdf::ObjectId widget;
    pdf::ObjectId field;  // the widget itself when it carries T, else its readable Parent
    std::size_t page = 0;
    std::string name;
    FieldKind kind;
    std::string value;
    bool checked = false;
    std::string on_state;
    bool read_only = false;
    bool required = false;
    std::string tooltip;
    FieldFormat format;
    uint32_t max_len = 0;
    bool is_signed = false;  // a signature field whose V is a signature dictionary
    std::optional<uint64_t> signer;
    std::string role;
    pdf::Rect rect{};
    bool hidden = false;
};

// The short name of a kind ("text", "check box", ...).
std::string_view kind_name(const FieldKind& kind);

// Every widget of every page, in page order and then Annots order. Never fails: what cannot
// be read is left out; a widget listed twice gives two records.
std::vector<FormField> read_fields(pdf::PdfDocument& doc);
// The same over a page list already read (`pdf::page_ids`), without walking the tree again.
std::vector<FormField> read_fields(pdf::PdfDocument& doc, std::span<const pdf::ObjectId> pages);

// The field's own AA dictionary (not inherited).
std::optional<QPDFObjectHandle> field_additional_actions(pdf::PdfDocument& doc, pdf::ObjectId field);

// Three runs of d, m and y, each once, out of d, dd, m, mm, yy, yyyy, with only separators
// (neither letters nor digits) between them.
bool is_simple_date_pattern(std::string_view pattern);

// The first key of AP N other than "Off"; "Yes" when there is none.
std::string on_state_name(pdf::PdfDocument& doc, QPDFObjectHandle widget);

// Appends the widgets under the object (its Kids, at most 17 levels deep).
void collect_widgets(pdf::PdfDocument& doc, pdf::ObjectId id, std::vector<pdf::ObjectId>& widgets, int depth);

// The faults of asking a field for what its kind does not do, each sentence written once.
pdf::CoreError field_takes_no_text();
pdf::CoreError field_is_no_toggle();

// Turns a check box or radio button on or off: V, every widget's AS and, for check boxes
// without appearances, new ones.
pdf::CoreResult<void> set_checked_state(pdf::PdfDocument& doc, const FormField& field, bool checked);

// Drops AcroForm NeedAppearances once the program has written appearances itself.
void clear_need_appearances(pdf::PdfDocument& doc);

// Takes one widget off its page, its parent's Kids and the AcroForm Fields, and deletes it
// with every ancestor it leaves empty. Signed fields are refused.
pdf::CoreResult<void> delete_field(pdf::PdfDocument& doc, const FormField& field);

}  // namespace core::forms
