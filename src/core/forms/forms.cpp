/*
 * Reads form fields from the pages' widget annotations into FormField records, and changes or
 * deletes fields through those records. A record keeps the widget's id and the id of the field
 * dictionary it belongs to, and set_checked_state and delete_field look both up again in the
 * document. Reading passes over damaged entries without an error, while the two edits report
 * failures through pdf::guarded. A text field's format is not stored as such: recognise_format
 * derives it from the K and F scripts. After a toggle, clear_need_appearances runs last, because
 * it may draw values that must already be in place.
 */
#include "core/forms/forms.hpp"

#include "core/base/utf.hpp"
#include "core/forms/appearance.hpp"
#include "core/forms/script_call.hpp"
#include "core/forms/entries.hpp"
#include "core/forms/properties.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <limits>
#include <set>
#include <stdexcept>

namespace core::forms {

namespace {

// The position is the number passed to AFDate_Keystroke and AFDate_Format, so the order must not
// change: 2 means "mm/dd/yy". match_format has the last index, 13, written out as its bound.
constexpr const char* kDatePatterns[] = {"m/d",       "m/d/yy",   "mm/dd/yy", "mm/yy",       "d-mmm",
                                         "d-mmm-yy",  "dd-mmm-yy", "yy-mm-dd", "mmm-yy",     "mmmm-yy",
                                         "mmm d, yyyy", "mmmm d, yyyy", "m/d/yy h:MM tt", "m/d/yy HH:MM"};
// Used in two ways: by position for AFTime_Keystroke, and by text as the patterns accepted from
// AFTime_KeystrokeEx.
constexpr const char* kTimePatterns[] = {"HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"};

// A whole number of decimals from 0 to 10.
std::optional<uint8_t> decimals_of(double d) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. 2.0
    // gives 2, while 2.5 and 11 give nothing.
    if (!(d >= 0 && d <= 10) || d != std::trunc(d)) return std::nullopt;
    return static_cast<uint8_t>(d);
}

// Turns a script number into an index without an out-of-range conversion, which C++ leaves
// undefined. NaN and negatives give 0, fractions are cut (2.9 gives 2), and huge values give the
// maximum, which fails the callers' bound checks.
uint64_t table_index(double n) {
    if (std::isnan(n) || n < 0) return 0;
    // As a double this constant rounds to 2 to the power 64, the first value that no longer fits.
    if (n >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(n);
}

// Null stands both for a missing argument and for one that is not a number. The pointer goes into
// args and is valid as long as that vector is unchanged.
const double* numeric(const std::vector<ScriptArgument>& args, std::size_t i) {
    if (i >= args.size()) return nullptr;
    const auto* n = std::get_if<ScriptNumeric>(&args[i]);
    return n ? &n->value : nullptr;
}

// Takes the arguments from the keystroke call alone, since recognise_format has checked that the
// format call has the same ones. A call with details FieldFormat cannot hold becomes Scripted
// rather than a near match. AFNumber_Keystroke(2, 0, 0, 0, "$", true) with AFNumber_Format gives
// Money with "$" and 2 decimals.
FieldFormat match_format(const ScriptCall& k, const std::string& f_name) {
    const auto& a = k.arguments;
    auto pair = [&](std::string_view stem) {
        return k.name == "AF" + std::string(stem) + "_Keystroke" && f_name == "AF" + std::string(stem) + "_Format";
    };
    if (pair("Number") && a.size() == 6) {
        const double* d = numeric(a, 0);
        const double* sep = numeric(a, 1);
        const double* neg = numeric(a, 2);
        const auto* currency = std::get_if<ScriptString>(&a[4]);
        const auto* prepend = std::get_if<ScriptBoolean>(&a[5]);
        // The fourth argument must be a number, but its value does not matter. Reading a[4] and
        // a[5] relies on the size test above.
        if (d && sep && *sep == 0 && neg && *neg == 0 && numeric(a, 3) && currency && prepend) {
            auto decimals = decimals_of(*d);
            if (!decimals) return format::Scripted{};
            if (currency->text.empty()) return format::Amount{*decimals};
            // Money has no place for the currency's position, so a currency with false here falls
            // through to Scripted. Without currency text the flag is not looked at.
            if (prepend->value) return format::Money{currency->text, *decimals};
        }
        return format::Scripted{};
    }
    if (pair("Percent") && a.size() == 2) {
        const double* d = numeric(a, 0);
        const double* sep = numeric(a, 1);
        if (d && sep && *sep == 0)
            if (auto decimals = decimals_of(*d)) return format::Percent{*decimals};
        return format::Scripted{};
    }
    // The calls matched below take one argument, so a[0] exists from here on.
    if (a.size() != 1) return format::Scripted{};
    if (k.name == "AFDate_KeystrokeEx" && f_name == "AFDate_FormatEx") {
        const auto* p = std::get_if<ScriptString>(&a[0]);
        if (p && is_simple_date_pattern(p->text)) return format::Date{p->text};
        return format::Scripted{};
    }
    if (k.name == "AFTime_KeystrokeEx" && f_name == "AFTime_FormatEx") {
        const auto* p = std::get_if<ScriptString>(&a[0]);
        if (p)
            for (const char* t : kTimePatterns)
                if (p->text == t) return format::Time{p->text};
        return format::Scripted{};
    }
    if (pair("Date") && numeric(a, 0)) {
        auto i = table_index(*numeric(a, 0));
        // The index test has to come first, as it guards the table read. Table entries such as
        // "m/d" or "d-mmm-yy" are not simple patterns, so their indexes 0 and 5 end as Scripted,
        // while 1 gives Date with "m/d/yy".
        if (i <= 13 && is_simple_date_pattern(kDatePatterns[i])) return format::Date{kDatePatterns[i]};
        return format::Scripted{};
    }
    if (pair("Time") && numeric(a, 0)) {
        auto i = table_index(*numeric(a, 0));
        if (i <= 3) return format::Time{kTimePatterns[i]};
        return format::Scripted{};
    }
    if (pair("Special") && numeric(a, 0)) {
        double s = *numeric(a, 0);
        // Fractions are cut as for the tables, so 2.5 counts as 2. Code 1 has no kind of its own
        // and ends as Scripted.
        double t = std::isnan(s) ? 0 : std::trunc(s);
        if (t == 0) return format::ZipCode{};
        if (t == 2) return format::Phone{};
        if (t == 3) return format::SocialSecurity{};
    }
    return format::Scripted{};
}

// An action whose script cannot be read counts as absent. With neither script the format is Any,
// and with F alone it is Scripted.
FieldFormat recognise_format(pdf::PdfDocument& doc, pdf::ObjectId field) {
    std::optional<std::string> k, f;
    if (auto actions = field_additional_actions(doc, field)) {
        if (actions->hasKey("/K")) k = action_script_text(doc, actions->getKey("/K"));
        if (actions->hasKey("/F")) f = action_script_text(doc, actions->getKey("/F"));
    }
    if (!k) return f ? FieldFormat{format::Scripted{}} : FieldFormat{format::Any{}};
    auto k_call = parse_script_call(*k);
    if (!k_call) return format::Scripted{};
    // The arguments are not compared here: a lone AFNumber_Keystroke is Number whatever it is
    // called with.
    if (!f) return k_call->name == "AFNumber_Keystroke" ? FieldFormat{format::Number{}} : format::Scripted{};
    auto f_call = parse_script_call(*f);
    // One FieldFormat describes both scripts, so calls that differ, say 2 decimals while typing
    // and 0 when shown, cannot be named.
    if (!f_call || f_call->arguments != k_call->arguments) return format::Scripted{};
    return match_format(*k_call, f_call->name);
}

std::optional<long long> inherited_integer(pdf::PdfDocument& doc, pdf::ObjectId id, std::string_view key) {
    auto entry = inherited_field_entry(doc, id, key);
    if (!entry) return std::nullopt;
    return pdf::integer_value(entry->value);
}

}  // namespace

// index() picks the name, so the table must follow the order of FieldKind's alternatives.
std::string_view kind_name(const FieldKind& kind) {
    static constexpr std::string_view names[] = {"text", "check box", "radio button", "choice", "push button",
                                                 "signature"};
    return names[kind.index()];
}

// Looks at the given dictionary alone, not its parents, so callers must pass the field's id rather
// than that of an unnamed widget below it.
std::optional<QPDFObjectHandle> field_additional_actions(pdf::PdfDocument& doc, pdf::ObjectId field) {
    try {
        auto dict = doc.qpdf().getObject(field);
        if (!dict.isDictionary() || !dict.hasKey("/AA")) return std::nullopt;
        auto aa = pdf::follow_references(dict.getKey("/AA"));
        if (!aa.isDictionary()) return std::nullopt;
        return aa;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Splits the pattern into runs of d, m and y and accepts one run of each, in any order.
// "mm/dd/yyyy" gives the runs mm, dd, yyyy and passes; "d-mmm-yy" fails on mmm. Separators may be
// missing, so "ddmmyy" passes, but any other letter or digit fails at once.
bool is_simple_date_pattern(std::string_view pattern) {
    std::vector<std::u32string> runs;
    char32_t previous = 0;
    for (char32_t c : base::utf8_decode(pattern)) {
        if (c == 'd' || c == 'm' || c == 'y') {
            // previous is nonzero only after a run was added, so back() has an element. A
            // separator resets it, which makes "d/d" two runs instead of one "dd".
            if (c == previous) runs.back() += c;
            else runs.emplace_back(1, c);
            previous = c;
            continue;
        }
        // std::isalnum is defined only for unsigned char values and EOF, so characters from 0x80
        // up go to the wide version.
        bool letter_or_digit = c < 0x80 ? std::isalnum(static_cast<int>(c)) != 0 : std::iswalnum(static_cast<wint_t>(c)) != 0;
        if (letter_or_digit) return false;
        previous = 0;
    }
    // Three runs with no letter repeated can only be a day, a month and a year.
    if (runs.size() != 3) return false;
    bool seen[3] = {false, false, false};
    for (const auto& run : runs) {
        int which = run[0] == 'd' ? 0 : run[0] == 'm' ? 1 : 2;
        if (seen[which]) return false;
        seen[which] = true;
        bool allowed = run == U"d" || run == U"dd" || run == U"m" || run == U"mm" || run == U"yy" || run == U"yyyy";
        if (!allowed) return false;
    }
    return true;
}

// The name comes back without its slash. "Yes" stands in when N is not a dictionary or holds no
// state but Off, and set_checked_state then builds the missing appearance of a check box under
// that same name.
std::string on_state_name(pdf::PdfDocument& doc, QPDFObjectHandle widget) {
    try {
        widget = pdf::follow_references(widget);
        if (!widget.isDictionary()) return "Yes";
        auto ap = pdf::follow_references(widget.getKey("/AP"));
        if (!ap.isDictionary()) return "Yes";
        auto n = pdf::follow_references(ap.getKey("/N"));
        if (!n.isDictionary()) return "Yes";
        // qpdf keeps keys sorted, not in file order; the first non-Off key is the usual single one.
        for (const auto& key : n.getKeys())
            if (key != "/Off") return base::utf8_sanitise(std::string_view(key).substr(1));
    } catch (const std::exception&) {
        // The usual on state stands for an unreadable one.
    }
    return "Yes";
}

std::vector<FormField> read_fields(pdf::PdfDocument& doc) { return read_fields(doc, pdf::page_ids(doc)); }

// Gives one record per widget, not per field, so a group of three radio buttons gives three.
// f.page is the position in the list passed in, which is the document's page index when the list
// comes from pdf::page_ids.
std::vector<FormField> read_fields(pdf::PdfDocument& doc, std::span<const pdf::ObjectId> pages) {
    std::vector<FormField> fields;
    for (std::size_t page_index = 0; page_index < pages.size(); ++page_index) {
        std::vector<QPDFObjectHandle> annots;
        try {
            auto page = doc.qpdf().getObject(pages[page_index]);
            if (!page.isDictionary() || !page.hasKey("/Annots")) continue;
            auto array = pdf::follow_references(page.getKey("/Annots"));
            if (!array.isArray()) continue;
            annots = array.getArrayAsVector();
        } catch (const std::exception&) {
            continue;
        }
        for (auto& entry : annots) {
            try {
                // A record is tied to its widget by object id, which a direct dictionary does not
                // have.
                if (!entry.isIndirect()) continue;
                auto widget = doc.qpdf().getObject(entry.getObjGen());
                if (!widget.isDictionary()) continue;
                auto subtype = widget.getKey("/Subtype");
                if (!subtype.isName() || subtype.getName() != "/Widget") continue;
                if (!widget.hasKey("/Rect")) continue;
                auto rect = pdf::read_rect(widget.getKey("/Rect"));
                if (!rect) continue;
                const pdf::ObjectId widget_id = entry.getObjGen();
                auto ft = inherited_field_entry(doc, widget_id, "/FT");
                if (!ft || !ft->value.isName()) continue;
                const std::string type = ft->value.getName();
                if (type != "/Tx" && type != "/Btn" && type != "/Ch" && type != "/Sig") continue;

                FormField f;
                f.widget = widget_id;
                f.page = page_index;
                f.rect = *rect;
                f.field = widget_id;
                // A widget without T is a kid of the real field, so value changes must go to its
                // parent. With T, one dictionary is both field and widget, and the two ids stay
                // equal.
                if (!widget.hasKey("/T"))
                    if (auto parent = pdf::parent_of(widget)) f.field = parent->getObjGen();
                long long flags = inherited_integer(doc, widget_id, "/Ff").value_or(0);
                f.read_only = (flags & 1) != 0;
                f.required = (flags & 2) != 0;
                auto v = inherited_field_entry(doc, widget_id, "/V");
                if (v) f.value = object_text(doc, v->value);
                auto annot_flags = widget.getKey("/F");
                // These are the Hidden (0x02) and NoView (0x20) annotation flags; either one is
                // enough. F is read from the widget itself, as annotation flags are not inherited.
                f.hidden = annot_flags.isInteger() && (annot_flags.getIntValue() & 0x22) != 0;

                if (type == "/Tx") {
                    f.kind = kind::Text{(flags & 0x1000) != 0, (flags & 0x2000) != 0};
                } else if (type == "/Btn" && (flags & 0x10000)) {
                    // Tested before the radio flag, so a button with both flags set counts as a
                    // push button and gets no on state.
                    f.kind = kind::PushButton{};
                } else if (type == "/Btn") {
                    f.on_state = on_state_name(doc, widget);
                    auto as = widget.getKey("/AS");
                    // AS says what this widget shows and wins over V when it is a name: AS /Off
                    // with V /Yes reads as unchecked.
                    f.checked = as.isName() ? as.getName() != "/Off" : f.value == f.on_state;
                    if (flags & 0x8000) f.kind = kind::RadioButton{};
                    else f.kind = kind::CheckBox{};
                } else if (type == "/Ch") {
                    kind::Choice choice;
                    choice.combo = (flags & 0x20000) != 0;
                    choice.editable = (flags & 0x40000) != 0;
                    if (auto opt = inherited_field_entry(doc, widget_id, "/Opt"); opt && opt->value.isArray()) {
                        for (auto& item : opt->value.getArrayAsVector()) {
                            auto resolved = pdf::follow_references(item);
                            // A pair keeps its two texts in order, and any other item gives one
                            // text used for both: (Red) becomes "Red", "Red".
                            if (resolved.isArray() && resolved.getArrayNItems() >= 2)
                                choice.options.emplace_back(object_text(doc, resolved.getArrayItem(0)),
                                                            object_text(doc, resolved.getArrayItem(1)));
                            else {
                                auto text = object_text(doc, resolved);
                                choice.options.emplace_back(text, text);
                            }
                        }
                    }
                    f.kind = std::move(choice);
                } else {
                    f.kind = kind::Signature{};
                    // A signature field that has not been signed has no dictionary in V.
                    // delete_field relies on this flag to refuse signed fields.
                    if (v) f.is_signed = pdf::follow_references(v->value).isDictionary();
                }
                if (auto tu = inherited_field_entry(doc, widget_id, "/TU"); tu && tu->value.isString())
                    f.tooltip = pdf::pdf_text_to_string(tu->value.getStringValue());
                // Clamped before the cast to 32 bits: -5 gives 0 and 250000 gives 100000. Without
                // the entry max_len keeps its default.
                if (auto n = inherited_integer(doc, widget_id, "/MaxLen"))
                    f.max_len = *n <= 0 ? 0 : *n >= 100000 ? 100000 : static_cast<uint32_t>(*n);
                // The scripts are looked up on the field, so an unnamed widget gets its parent's
                // format.
                f.format = std::holds_alternative<kind::Text>(f.kind) ? recognise_format(doc, f.field)
                                                                      : FieldFormat{format::Any{}};
                auto field_dict = doc.qpdf().getObject(f.field);
                if (field_dict.isDictionary()) {
                    auto signer = field_dict.getKey("/PelagrinSigner");
                    // A negative number is ignored, since the cast would turn it into a huge one.
                    if (signer.isInteger() && signer.getIntValue() >= 0)
                        f.signer = static_cast<uint64_t>(signer.getIntValue());
                    auto role = field_dict.getKey("/PelagrinRole");
                    if (role.isName()) f.role = base::utf8_sanitise(std::string_view(role.getName()).substr(1));
                }
                f.name = field_full_name(doc, widget_id);
                // Added last, so an exception halfway through leaves no partly filled record in
                // the list.
                fields.push_back(std::move(f));
            } catch (const std::exception&) {
                continue;
            }
        }
    }
    return fields;
}

namespace {

// A damaged tree whose Kids list the same node several times would branch at every level:
// the walk pays one unit per node it enters and stops when the budget is spent.
constexpr std::size_t kWidgetWalkBudget = 10000;

// Walks down Kids depth first. A node with indirect kids is only passed through, and a node
// without them is added if it is a widget, so a field merged with its widget yields itself. The
// budget is shared by reference across the whole walk, not per branch.
void collect_widgets_within(pdf::PdfDocument& doc, pdf::ObjectId id, std::vector<pdf::ObjectId>& widgets, int depth,
                            std::size_t& budget) {
    if (budget == 0) return;
    --budget;
    try {
        auto dict = doc.qpdf().getObject(id);
        if (!dict.isDictionary()) return;
        std::vector<pdf::ObjectId> kids;
        auto array = pdf::follow_references(dict.getKey("/Kids"));
        if (array.isArray())
            for (auto& kid : array.getArrayAsVector())
                if (kid.isIndirect()) kids.push_back(kid.getObjGen());
        // The depth limit ends a Kids loop. A node beyond it is judged as if it had no kids.
        if (!kids.empty() && depth <= 16) {
            for (const auto& kid : kids) collect_widgets_within(doc, kid, widgets, depth + 1, budget);
            return;
        }
        auto subtype = dict.getKey("/Subtype");
        if (subtype.isName() && subtype.getName() == "/Widget") widgets.push_back(id);
    } catch (const std::exception&) {
        // The widgets found so far are the field's.
    }
}

}  // namespace

// Appends to widgets without clearing it, and a node listed twice in Kids is added twice. Each
// call starts with a full budget.
void collect_widgets(pdf::PdfDocument& doc, pdf::ObjectId id, std::vector<pdf::ObjectId>& widgets, int depth) {
    std::size_t budget = kWidgetWalkBudget;
    collect_widgets_within(doc, id, widgets, depth, budget);
}

// Does its best and reports nothing: a caller such as set_checked_state still succeeds when the
// flag has to stay.
void clear_need_appearances(pdf::PdfDocument& doc) {
    auto id = pdf::ensure_acroform(doc);
    if (!id) return;
    try {
        auto acroform = doc.qpdf().getObject(*id);
        if (!acroform.isDictionary()) return;
        // Some writers leave every field's appearance empty and the flag set, so that viewers
        // draw the values: the fields this program has not drawn are drawn before it goes,
        // and it stays when one of them cannot be.
        auto need = acroform.getKey("/NeedAppearances");
        if (need.isBool() && need.getBoolValue() && !draw_every_value(doc)) return;
        acroform.removeKey("/NeedAppearances");
    } catch (const std::exception&) {
        // The flag stays: viewers then rebuild the appearances, which show the same values.
    }
}

pdf::CoreError field_takes_no_text() { return pdf::CoreError::invalid("this field does not take text"); }
pdf::CoreError field_is_no_toggle() {
    return pdf::CoreError::invalid("this field is not a check box or radio button");
}

// Writes the state name to the field's V and then brings AS of each widget in line. Check box
// widgets go on together if they share f's on state; among radio buttons only the widget in f goes
// on. With on states "Yes" and "No" and f on "Yes", checking sets AS to /Yes on the first and /Off
// on the second.
pdf::CoreResult<void> set_checked_state(pdf::PdfDocument& doc, const FormField& f, bool checked) {
    const bool radio = std::holds_alternative<kind::RadioButton>(f.kind);
    if (!radio && !std::holds_alternative<kind::CheckBox>(f.kind))
        return std::unexpected(field_is_no_toggle());
    auto toggled = pdf::guarded([&]() -> pdf::CoreResult<void> {
        const std::string state = checked ? f.on_state : "Off";
        auto field = doc.qpdf().getObject(f.field);
        if (!field.isDictionary()) pdf::throw_pdf_error(pdf::CoreError::not_a_dictionary("the field"));
        field.replaceKey("/V", QPDFObjectHandle::newName("/" + state));
        std::vector<pdf::ObjectId> widgets;
        collect_widgets(doc, f.field, widgets, 0);
        for (const auto& id : widgets) {
            auto widget = doc.qpdf().getObject(id);
            if (!widget.isDictionary()) pdf::throw_pdf_error(pdf::CoreError::not_a_dictionary("a widget of the field"));
            const std::string own = on_state_name(doc, widget);
            if (!radio) {
                auto ap = pdf::follow_references(widget.getKey("/AP"));
                bool has_normal = ap.isDictionary() && pdf::follow_references(ap.getKey("/N")).isDictionary();
                // AS has to name a state present in the appearance, so a check box without a
                // normal appearance dictionary gets one first. Its size comes from its own Rect,
                // or from f's when that cannot be read.
                if (!has_normal) {
                    auto rect = pdf::read_rect(widget.getKey("/Rect")).value_or(f.rect);
                    const double w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
                    widget.replaceKey("/AP", on_off_appearance(doc, own, w, h, false));
                }
                const bool on = checked && own == f.on_state;
                widget.replaceKey("/AS", QPDFObjectHandle::newName(on ? "/" + own : "/Off"));
            } else {
                // Compared by id, not by state name, so a second button with the same on state
                // stays off.
                const bool on = checked && id == f.widget;
                widget.replaceKey("/AS", QPDFObjectHandle::newName(on ? "/" + own : "/Off"));
            }
        }
        return {};
    });
    if (!toggled) return std::unexpected(toggled.error());
    clear_need_appearances(doc);
    return {};
}

}  // namespace core::forms

namespace core::forms {

// Cuts the links first and removes the objects last. Deleting one of three radio buttons leaves
// the group with two kids; deleting the last one removes the group's dictionary and its Fields
// entry as well.
pdf::CoreResult<void> delete_field(pdf::PdfDocument& doc, const FormField& f) {
    if (f.is_signed)
        return std::unexpected(
            pdf::CoreError::refused("a signed field cannot be deleted; signatures stay part of the document"));
    // Looked up before any change, so a page that cannot be found leaves the document as it was.
    auto page_id = pdf::page_id(doc, f.page);
    if (!page_id) return std::unexpected(page_id.error());
    // Builds a new array instead of editing the one passed in. Direct items are kept, repeated
    // references to id all go, and anything that is not an array gives an empty one.
    auto without = [&](QPDFObjectHandle array, pdf::ObjectId id) {
        auto kept = QPDFObjectHandle::newArray();
        if (array.isArray())
            for (auto& item : array.getArrayAsVector())
                if (!item.isIndirect() || item.getObjGen() != id) kept.appendItem(item);
        return kept;
    };
    std::set<pdf::ObjectId> removed{f.widget};
    auto unlinked = pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto page = doc.qpdf().getObject(*page_id);
        if (!page.isDictionary()) pdf::throw_pdf_error(pdf::CoreError::not_a_dictionary("the page"));
        auto annots = pdf::follow_references(page.getKey("/Annots"));
        if (annots.isArray()) page.replaceKey("/Annots", without(annots, f.widget));

        // The widget and its parents; a parent is removed once its last kid is.
        constexpr int kWalked = 1 + pdf::kFieldTreeLevels;
        pdf::ObjectId current = f.widget;
        bool top_level = true;
        int levels = 0;
        for (QPDFObjectHandle parent : pdf::Lineage(doc.qpdf().getObject(f.widget), kWalked)) {
            // The chain starts with the widget itself, which was already taken off the page; the
            // count still includes it, hence the 1 in kWalked.
            if (levels++ == 0) continue;
            auto left = without(pdf::follow_references(parent.getKey("/Kids")), current);
            parent.replaceKey("/Kids", left);
            // Kids are left, so this parent stays, and with it the links above it and the Fields
            // entry.
            if (left.getArrayNItems() > 0) {
                top_level = false;
                break;
            }
            // The emptied parent is now the one to unlink from its own parent, or from Fields if
            // it has none.
            current = parent.getObjGen();
            removed.insert(current);
        }
        // A walk that used up its limit may have more ancestors above, so current cannot be taken
        // for an entry of Fields.
        if (levels == kWalked) top_level = false;
        if (top_level) {
            if (auto acroform_id = pdf::ensure_acroform(doc)) {
                auto acroform = doc.qpdf().getObject(*acroform_id);
                if (!acroform.isDictionary()) pdf::throw_pdf_error(pdf::CoreError::not_a_dictionary("the form dictionary"));
                acroform.replaceKey("/Fields",
                                    without(pdf::follow_references(acroform.getKey("/Fields")), current));
            }
        }
        return {};
    });
    if (!unlinked) return std::unexpected(unlinked.error());
    // Reached only when the unlinking succeeded; the set holds the widget and the parents it left
    // empty.
    pages::remove_objects(doc, removed);
    return {};
}

}  // namespace core::forms
