/*
 * Reads a field's editable properties, writes an edited set back, and keeps the rest of the form
 * in step with the change. apply_field_properties compares the edit with a fresh
 * read_field_properties, writes the dictionaries, follows a rename through the scripts, places the
 * field in the calculation order and finally redraws its widgets. The shared state is the document
 * itself: a FormField is a snapshot taken before the edit, so rebuild_widget_appearance reads the
 * fields again and must run after the writes. Failures come back as CoreResult errors.
 */
#include "core/forms/properties.hpp"

#include "core/base/utf.hpp"
#include "core/forms/appearance.hpp"
#include "core/forms/create.hpp"
#include "core/forms/entries.hpp"
#include "core/forms/format.hpp"
#include "core/forms/shown.hpp"
#include "core/pdf/objects.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>

namespace core::forms {

namespace {

// The handle refers to the document's own object, so replaceKey on it edits the document at once.
// assertDictionary throws for anything else, so calls belong inside pdf::guarded.
QPDFObjectHandle dictionary_for_writing(pdf::PdfDocument& doc, pdf::ObjectId id) {
    auto dict = doc.qpdf().getObject(id);
    dict.assertDictionary();
    return dict;
}

std::vector<std::string> source_names(const FieldCalculation& calculation) {
    return std::visit(
        [](const auto& c) -> std::vector<std::string> {
            // Picks out the calculation kinds that have a list of names at compile time; the
            // others depend on no field and give an empty list.
            if constexpr (requires { c.names; }) return c.names;
            else return {};
        },
        calculation);
}

bool covers(const std::string& source, const std::string& full) {
    // A source may name a group: "order" covers "order" and "order.tax", but not "orders", because
    // the next character has to be a dot.
    return full == source || (full.size() > source.size() && full.starts_with(source) && full[source.size()] == '.');
}

// The name with `from` (or a prefix of it at a dot) renamed to `to`.
std::optional<std::string> renamed(const std::string& name, const std::string& from, const std::string& to) {
    // Renaming "a.b" to "a.x" turns "a.b.c" into "a.x.c"; a name that is not covered gives
    // nothing.
    if (!covers(from, name)) return std::nullopt;
    return to + name.substr(from.size());
}

// The script with each getField("…") of a renamed field naming it by its new name.
std::optional<std::string> rename_in_script(std::string_view script, const std::string& from, const std::string& to) {
    std::string out;
    bool changed = false;
    std::size_t at = 0;
    while (true) {
        const std::size_t call = script.find("getField", at);
        if (call == std::string_view::npos) break;
        std::size_t i = call + 8;
        while (i < script.size() && (script[i] == ' ' || script[i] == '\t')) ++i;
        if (i >= script.size() || script[i] != '(') {
            at = call + 8;
            continue;
        }
        ++i;
        while (i < script.size() && (script[i] == ' ' || script[i] == '\t')) ++i;
        if (i >= script.size() || (script[i] != '"' && script[i] != '\'')) {
            at = i;
            continue;
        }
        const char quote = script[i];
        std::size_t end = i + 1;
        std::string name;
        bool plain = true;  // escapes other than a plain character are left alone
        while (end < script.size() && script[end] != quote) {
            if (script[end] == '\\') {
                // Unicode and hex escapes are not decoded, so the name collected here would be
                // wrong; such a literal is copied as written.
                if (end + 1 >= script.size() || script[end + 1] == 'u' || script[end + 1] == 'x') plain = false;
                ++end;
            }
            if (end < script.size()) name += script[end];
            ++end;
        }
        // A literal that never closes ends the scan, and the tail from the last copied position is
        // appended below.
        if (end >= script.size()) break;
        if (auto fresh = plain ? renamed(name, from, to) : std::nullopt) {
            // Copies up to, but not including, the opening quote; the new literal brings its own
            // quotes, and the scan resumes after the old closing one.
            out.append(script.substr(at, i - at));
            out += js_string_literal(*fresh);
            changed = true;
        } else {
            out.append(script.substr(at, end + 1 - at));
        }
        at = end + 1;
    }
    // No match gives nothing rather than an equal text, so the caller leaves that action object
    // untouched.
    if (!changed) return std::nullopt;
    out.append(script.substr(at));
    return out;
}

// Renaming a field must not break what names it: the simple calculations' lists and the
// getField calls in the scripts of every field's actions follow the new name.
void rename_in_scripts(pdf::PdfDocument& doc, const std::string& from, const std::string& to) {
    std::set<pdf::ObjectId> seen;
    for (const auto& record : read_fields(doc)) {
        for (pdf::ObjectId holder : {record.field, record.widget}) {
            // Widgets can share a field, and a field can be its own widget; the set makes sure
            // each dictionary is rewritten once.
            if (!seen.insert(holder).second) continue;
            auto actions = field_additional_actions(doc, holder);
            if (!actions) continue;
            // getKeys returns a set of its own, so replacing entries inside the loop does not
            // disturb the iteration.
            for (const auto& key : actions->getKeys()) {
                auto action = pdf::follow_references(actions->getKey(key));
                if (!action.isDictionary()) continue;
                std::optional<std::string> script;
                // A recognised calculation is edited as data and its script generated again,
                // because its names need not stand in getField calls. If no name changed, the text
                // search below still runs.
                if (key == "/C" && holder == record.field) {
                    FieldCalculation calculation = read_calculation(doc, holder);
                    bool changed = false;
                    std::visit(
                        [&](auto& c) {
                            if constexpr (requires { c.names; })
                                for (auto& name : c.names)
                                    if (auto fresh = renamed(name, from, to)) {
                                        name = *fresh;
                                        changed = true;
                                    }
                        },
                        calculation);
                    if (changed) script = calculation_script_text(calculation);
                }
                if (!script)
                    if (auto text = action_script_text(doc, action)) script = rename_in_script(*text, from, to);
                if (!script) continue;
                auto fresh = javascript_action(*script);
                // The action is built anew, so a chain of following actions has to be carried over
                // or it would be lost.
                if (action.hasKey("/Next")) fresh.replaceKey("/Next", action.getKey("/Next"));
                actions->replaceKey(key, fresh);
            }
        }
    }
}

pdf::CoreResult<void> new_radio_state(pdf::PdfDocument& doc, const FormField& f, const std::string& wanted) {
    const std::string state = radio_state_name(wanted);
    std::vector<pdf::ObjectId> widgets;
    collect_widgets(doc, f.field, widgets, 0);
    // All buttons of the group are compared before anything is written, so a refusal here leaves
    // the button as it was.
    for (const auto& w : widgets) {
        if (w == f.widget) continue;
        auto dict = doc.qpdf().getObject(w);
        if (!dict.isDictionary()) continue;
        // Two buttons with the same state name would be on together, since the group's value is
        // just that name.
        if (on_state_name(doc, dict) == state)
            return std::unexpected(pdf::CoreError::invalid("another button of this group already stands for \"" + state + "\""));
    }
    auto widget = dictionary_for_writing(doc, f.widget);
    auto as = widget.getKey("/AS");
    // Only a button that is on gets the new name; one showing Off stays Off.
    if (as.isName() && as.getName() != "/Off") widget.replaceKey("/AS", QPDFObjectHandle::newName("/" + state));
    // The group's V names the chosen button's state, so it must follow the rename, or no button
    // would match it.
    if (f.checked) dictionary_for_writing(doc, f.field).replaceKey("/V", QPDFObjectHandle::newName("/" + state));
    // The state name is also the key inside AP N. AS, V and this key have to agree for the button
    // to show as on.
    widget.replaceKey("/AP", on_off_appearance(doc, state, f.rect.x1 - f.rect.x0, f.rect.y1 - f.rect.y0, true));
    clear_need_appearances(doc);
    return {};
}

}  // namespace

void dict_set_integer(QPDFObjectHandle dictionary, std::string_view key, long long value) {
    dictionary.replaceKey(pdf::pdf_key(key), QPDFObjectHandle::newInteger(value));
}

std::string radio_state_name(std::string_view export_value) {
    std::string out;
    // Each code point that is not an ASCII letter, digit, hyphen or underscore becomes one
    // underscore: "Size 1/2" gives "Size_1_2". Different export values can therefore end up as the
    // same state.
    for (char32_t c : base::utf8_decode(base::trim_unicode_white_space(export_value))) {
        bool keep = c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == '-' || c == '_');
        out += keep ? static_cast<char>(c) : '_';
    }
    // "Off" is the name of the unselected state, so it cannot stand for a choice; empty text
    // cannot either.
    if (out.empty() || out == "Off") return "Choice";
    return out;
}

std::optional<std::string> calculation_script(const FieldProperties& properties) {
    return calculation_script_text(properties.calculation);
}

FieldProperties read_field_properties(pdf::PdfDocument& doc, const FormField& f) {
    FieldProperties p;
    auto style = read_widget_style(doc, f.widget);
    p.font_size = style.font_size;
    p.alignment = style.alignment;
    try {
        // The T entry may sit on an ancestor of the widget. Only that one part of the name is
        // offered for editing, not the full dotted name.
        auto entry = inherited_field_entry(doc, f.widget, "/T");
        auto holder = doc.qpdf().getObject(entry ? entry->holder : f.widget);
        if (holder.isDictionary()) {
            auto t = pdf::follow_references(holder.getKey("/T"));
            if (t.isString()) p.name = pdf::pdf_text_to_string(t.getStringValue());
        }
    } catch (const std::exception&) {
        // An unreadable name reads as none.
    }
    p.tooltip = f.tooltip;
    p.required = f.required;
    p.read_only = f.read_only;
    p.format = f.format;
    p.max_len = f.max_len;
    // Only the display texts are taken; the export values do not pass through the properties.
    if (const auto* choice = std::get_if<kind::Choice>(&f.kind))
        for (const auto& option : choice->options) p.choices.push_back(option.second);
    p.export_value = f.on_state;
    p.calculation = read_calculation(doc, f.field);
    return p;
}

std::vector<std::string> calculation_source_names(pdf::PdfDocument& doc) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& f : read_fields(doc)) {
        if (std::holds_alternative<kind::PushButton>(f.kind) || std::holds_alternative<kind::Signature>(f.kind)) continue;
        // Several widgets of one field carry the same name, which is listed once, at its first
        // place in page order.
        if (f.name.empty() || !seen.insert(f.name).second) continue;
        names.push_back(f.name);
    }
    return names;
}

pdf::CoreResult<void> draw_every_value(pdf::PdfDocument& doc) {
    // One batch: the whole form in one embedded font.
    auto batch = AppearanceBatch::start(doc);
    if (!batch) return std::unexpected(batch.error());
    // The pointers lead into `fields`, which stays unchanged and alive until the function returns.
    std::vector<const FormField*> bare_buttons;  // check boxes and radio buttons with no states drawn
    const auto fields = read_fields(doc);
    for (const auto& f : fields) {
        auto added = add_value_appearance(*batch, f);
        if (!added) return std::unexpected(added.error());
        // What remains below are check boxes and radio buttons for which the batch added nothing.
        if (*added || !(std::holds_alternative<kind::CheckBox>(f.kind) || std::holds_alternative<kind::RadioButton>(f.kind)))
            continue;
        auto ap = doc.qpdf().getObject(f.widget).getKey("/AP");
        if (!ap.isDictionary() || !ap.getKey("/N").isDictionary()) bare_buttons.push_back(&f);
    }
    // Finishing consumes the batch, and its failure ends the work before any bare button is drawn.
    if (auto finished = std::move(*batch).finish(); !finished) return finished;
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        for (const FormField* f : bare_buttons) {
            auto dict = dictionary_for_writing(doc, f->widget);
            const bool radio = std::holds_alternative<kind::RadioButton>(f->kind);
            dict.replaceKey("/AP", on_off_appearance(doc, f->on_state, f->rect.x1 - f->rect.x0, f->rect.y1 - f->rect.y0, radio));
            // An existing AS name is respected; only a missing one is filled in from the checked
            // state.
            if (!dict.getKey("/AS").isName())
                dict.replaceKey("/AS", QPDFObjectHandle::newName(f->checked ? "/" + f->on_state : "/Off"));
        }
        return {};
    });
}

pdf::CoreResult<void> rebuild_widget_appearance(pdf::PdfDocument& doc, pdf::ObjectId widget) {
    std::optional<FormField> found;
    // Reading again picks up the current Rect, value and style, which a caller's older FormField
    // would not have. The first record of a widget listed twice is enough.
    for (auto& f : read_fields(doc))
        if (f.widget == widget) {
            found = std::move(f);
            break;
        }
    // A widget that is on no page has nothing to redraw and counts as success.
    if (!found) return {};
    const FormField& f = *found;
    if (std::holds_alternative<kind::Text>(f.kind) || std::holds_alternative<kind::Choice>(f.kind)) {
        auto batch = AppearanceBatch::start(doc);
        if (!batch) return std::unexpected(batch.error());
        if (auto added = add_value_appearance(*batch, f); !added) return std::unexpected(added.error());
        return std::move(*batch).finish();
    }
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        const double w = f.rect.x1 - f.rect.x0, h = f.rect.y1 - f.rect.y0;
        auto dict = dictionary_for_writing(doc, widget);
        if (std::holds_alternative<kind::Signature>(f.kind)) {
            // A signed field keeps the appearance it was signed with; an unsigned one gets a blank
            // one of its size.
            if (f.is_signed) return {};
            auto ap = QPDFObjectHandle::newDictionary();
            ap.replaceKey("/N", doc.qpdf().getObject(blank_appearance(doc, w, h)));
            // A push button falls through both branches and keeps its appearance.
            dict.replaceKey("/AP", ap);
        } else if (!std::holds_alternative<kind::PushButton>(f.kind)) {
            const bool radio = std::holds_alternative<kind::RadioButton>(f.kind);
            dict.replaceKey("/AP", on_off_appearance(doc, f.on_state, w, h, radio));
        }
        return {};
    });
}

pdf::CoreResult<void> update_calculation_order(pdf::PdfDocument& doc, pdf::ObjectId field,
                                               const FieldProperties& properties) {
    auto acroform_id = pdf::ensure_acroform(doc);
    if (!acroform_id) return std::unexpected(acroform_id.error());
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto acroform = dictionary_for_writing(doc, *acroform_id);
        std::vector<pdf::ObjectId> list;
        // The field's former index, counted in the list without the field itself, so it can serve
        // directly as an insert position below.
        std::optional<std::size_t> former;
        auto co = pdf::follow_references(acroform.getKey("/CO"));
        if (co.isArray())
            for (auto& item : co.getArrayAsVector()) {
                // Direct objects have no id to identify a field by, so they drop out of the
                // rebuilt list, as do repeated entries.
                if (!item.isIndirect()) continue;
                auto id = item.getObjGen();
                if (id == field) {
                    if (!former) former = list.size();
                    continue;
                }
                if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
            }
        // A field whose value is typed in has no calculation, so it simply stays out of the order.
        if (!std::holds_alternative<calc::TypedIn>(properties.calculation)) {
            const std::string name = field_full_name(doc, field);
            const auto sources = source_names(properties.calculation);
            // `after` is one past the last entry this calculation reads; `before` is the first
            // entry that reads this field, with the list's size meaning none.
            std::size_t after = 0, before = list.size();
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string entry_name = field_full_name(doc, list[i]);
                for (const auto& s : sources)
                    if (covers(s, entry_name)) after = i + 1;
            }
            for (std::size_t i = 0; i < list.size() && before == list.size(); ++i)
                for (const auto& s : source_names(read_calculation(doc, list[i])))
                    if (covers(s, name)) {
                        before = i;
                        break;
                    }
            // The former place is kept where it fits. For [A, B, C] and a field reading B, `after`
            // is 2: former place 0 moves to 2, giving [A, B, F, C]. If C also reads the field,
            // `before` is 2 and a new field lands there too. When both limits cannot hold, as in a
            // circle, coming after the sources wins.
            const std::size_t wanted = former.value_or(list.size());
            const std::size_t at = (before < after || wanted < after) ? after : std::min(wanted, before);
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(at, list.size())), field);
        }
        acroform = dictionary_for_writing(doc, *acroform_id);
        // An empty order is removed instead of being stored as an empty array.
        if (list.empty()) {
            acroform.removeKey("/CO");
        } else {
            auto array = QPDFObjectHandle::newArray();
            for (const auto& id : list) array.appendItem(doc.qpdf().getObject(id));
            acroform.replaceKey("/CO", array);
        }
        return {};
    });
}

pdf::CoreResult<void> apply_field_properties(pdf::PdfDocument& doc, const FormField& f, const FieldProperties& edited) {
    if (f.is_signed) return std::unexpected(pdf::CoreError::refused("a signed field cannot be changed"));
    const FieldProperties current = read_field_properties(doc, f);
    std::string name(base::trim_unicode_white_space(edited.name));
    if (name.empty()) return std::unexpected(pdf::CoreError::invalid("a field needs a name"));
    // A dot separates the levels of a full name, so one inside a single part would read as another
    // level: "a.b" becomes "a b".
    std::replace(name.begin(), name.end(), '.', ' ');
    const bool is_text = std::holds_alternative<kind::Text>(f.kind);
    const bool is_choice = std::holds_alternative<kind::Choice>(f.kind);
    auto written = pdf::guarded([&]() -> pdf::CoreResult<void> {
        if (name != current.name) {
            auto entry = inherited_field_entry(doc, f.widget, "/T");
            const pdf::ObjectId holder = entry ? entry->holder : f.widget;
            // The old full name has to be taken before T is replaced, because the scripts still
            // use it. It is the holder's name, so renaming a group also reaches the fields below
            // it.
            const std::string former = field_full_name(doc, holder);
            dictionary_for_writing(doc, holder).replaceKey("/T", pdf::string_to_pdf_text(name));
            const std::string full = field_full_name(doc, f.widget);
            // Other widgets of the same field share its name rightly; only a different field
            // counts as a clash.
            for (const auto& other : read_fields(doc))
                if (other.field != f.field && other.name == full)
                    return std::unexpected(pdf::CoreError::invalid("another field is already called \"" + full + "\""));
            // A holder that had no name before cannot be named in any script.
            if (!former.empty()) rename_in_scripts(doc, former, field_full_name(doc, holder));
        }
        auto field = dictionary_for_writing(doc, f.field);
        long long flags = 0;
        // Only the lowest two bits are edited: 4099 is first cut to 4096, and required alone makes
        // it 4098. The inherited value is the base because the field's own Ff hides it from then
        // on.
        if (auto ff = inherited_field_entry(doc, f.widget, "/Ff"); ff && ff->value.isInteger())
            flags = ff->value.getIntValue() & ~3LL;
        if (edited.read_only) flags |= 1;
        if (edited.required) flags |= 2;
        dict_set_integer(field, "/Ff", flags);
        std::string tooltip(base::trim_unicode_white_space(edited.tooltip));
        if (tooltip.empty()) field.removeKey("/TU");
        else field.replaceKey("/TU", pdf::string_to_pdf_text(tooltip));
        if (is_text) {
            // Zero stands for no limit, which is expressed by leaving the entry out.
            if (edited.max_len == 0) field.removeKey("/MaxLen");
            else dict_set_integer(field, "/MaxLen", edited.max_len);
            dict_set_integer(field, "/Q", edited.alignment);
        }
        const bool calculation_changed = edited.calculation != current.calculation;
        // A scripted format is not written back, so the field's existing K and F scripts stay in
        // place.
        const bool format_changed = is_text && edited.format != current.format &&
                                    !std::holds_alternative<format::Scripted>(edited.format);
        if (calculation_changed || format_changed) {
            auto old = pdf::follow_references(field.getKey("/AA"));
            // The changes go into a new dictionary, so an AA object that other fields also refer
            // to is not altered. Actions under other keys are carried over.
            auto aa = QPDFObjectHandle::newDictionary();
            if (old.isDictionary())
                for (const auto& key : old.getKeys()) aa.replaceKey(key, old.getKey(key));
            if (format_changed) {
                // Both scripts go first, since the new format may have no format script, or no
                // scripts at all, and a leftover would still run.
                aa.removeKey("/K");
                aa.removeKey("/F");
                if (auto scripts = format_scripts(edited.format)) {
                    aa.replaceKey("/K", javascript_action(scripts->keystroke));
                    if (scripts->format) aa.replaceKey("/F", javascript_action(*scripts->format));
                }
            }
            if (calculation_changed) {
                // No script means the field is typed in, so its calculation action is removed.
                if (auto script = calculation_script(edited)) aa.replaceKey("/C", javascript_action(*script));
                else aa.removeKey("/C");
            }
            if (aa.getKeys().empty()) field.removeKey("/AA");
            else field.replaceKey("/AA", aa);
            if (calculation_changed)
                if (auto ordered = update_calculation_order(doc, f.field, edited); !ordered) return ordered;
        }
        if (is_text || is_choice) {
            const double size = std::clamp(edited.font_size, 0.0, 72.0);
            // The colour is read before DA is replaced, as it is not among the edited properties
            // and would otherwise be lost. Trailing line breaks are cut so that the entry stays on
            // one line.
            std::string colour = text::fill_colour_op(read_widget_style(doc, f.widget).text_colour);
            while (!colour.empty() && colour.back() == '\n') colour.pop_back();
            field.replaceKey("/DA", QPDFObjectHandle::newString("/Helv " + pdf::write_number(size) + " Tf " + colour));
            // A DA on the widget itself would take precedence over the one just written to the
            // field.
            if (f.widget != f.field) dictionary_for_writing(doc, f.widget).removeKey("/DA");
        }
        if (is_choice && edited.choices != current.choices) {
            std::vector<std::string> choices;
            // Blank lines are dropped and the rest trimmed. Each option is written as a single
            // string, which then serves as both export value and display text.
            for (const auto& c : edited.choices)
                if (auto t = base::trim_unicode_white_space(c); !t.empty()) choices.emplace_back(t);
            if (choices.empty()) return std::unexpected(pdf::CoreError::invalid("a list needs at least one choice"));
            auto opt = QPDFObjectHandle::newArray();
            for (const auto& c : choices) opt.appendItem(pdf::string_to_pdf_text(c));
            field.replaceKey("/Opt", opt);
            field.removeKey("/I");
            // A value that is no longer among the choices is cleared, so the field does not show
            // something that cannot be picked.
            if (std::find(choices.begin(), choices.end(), f.value) == choices.end()) field.removeKey("/V");
        }
        return {};
    });
    if (!written) return written;
    if (std::holds_alternative<kind::RadioButton>(f.kind)) {
        std::string wanted(base::trim_unicode_white_space(edited.export_value));
        // A button's new export value ends the edit: it is neither text nor a choice.
        if (wanted != current.export_value) return pdf::guarded([&] { return new_radio_state(doc, f, wanted); });
    }
    if (is_text || is_choice) {
        // The entries were written to the field, so every widget below it has to be redrawn, not
        // just the one edited; the set skips repeats.
        std::vector<pdf::ObjectId> widgets;
        collect_widgets(doc, f.field, widgets, 0);
        std::set<pdf::ObjectId> done;
        for (const auto& w : widgets)
            if (done.insert(w).second)
                if (auto rebuilt = rebuild_widget_appearance(doc, w); !rebuilt) return rebuilt;
    }
    // Reached only once the redrawing has succeeded; an error above returns with NeedAppearances
    // as it was.
    clear_need_appearances(doc);
    return {};
}

pdf::CoreResult<void> move_field(pdf::PdfDocument& doc, const FormField& f, double x1, double y1, double x2, double y2) {
    if (f.is_signed) return std::unexpected(pdf::CoreError::refused("a signed field cannot be moved"));
    // The corners may come in any order. If one coordinate is not a number the other is used for
    // both sides, so the width or height becomes 0 and is refused below.
    auto low = [](double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); };
    auto high = [](double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); };
    const double left = low(x1, x2), right = high(x1, x2), bottom = low(y1, y2), top = high(y1, y2);
    // Written as a negated comparison so that a side that is not a number, where every comparison
    // is false, is refused as well.
    if (!(right - left >= 4) || !(top - bottom >= 4))
        return std::unexpected(pdf::CoreError::invalid("the field would be too small"));
    auto moved = pdf::guarded([&]() -> pdf::CoreResult<void> {
        dictionary_for_writing(doc, f.widget).replaceKey("/Rect", pdf::rect_to_array(left, bottom, right, top));
        return {};
    });
    if (!moved) return std::unexpected(moved.error());
    // A plain shift keeps the appearance, which is drawn relative to the rectangle. Only a change
    // of size beyond 0.01 needs a new one, and Rect must already be written because the rebuild
    // reads it back.
    if (std::abs((right - left) - (f.rect.x1 - f.rect.x0)) > 0.01 || std::abs((top - bottom) - (f.rect.y1 - f.rect.y0)) > 0.01)
        return rebuild_widget_appearance(doc, f.widget);
    return {};
}

}  // namespace core::forms
