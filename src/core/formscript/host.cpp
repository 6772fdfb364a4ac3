/*
 * Runs form scripts against the fields of a document and keeps track of what they change. The
 * constructor groups the widgets into entries, one for each field object, and later calls name a
 * field by its entry index. A change of value gets a number in last_change, from which recalculate
 * decides on further passes, and a place in changed_entries, from which finish writes formatted
 * values and appearances. While a savepoint is open, set_object_entry copies an object before
 * editing it, so that restore_savepoint can put it back. finish moves the outcome out and
 * therefore comes last.
 */
#include "core/formscript/host.hpp"

#include "core/forms/entries.hpp"
#include "core/formscript/entries.hpp"
#include "core/formscript/fields.hpp"
#include "core/formscript/methods.hpp"
#include "core/formscript/objects.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>

namespace core::formscript {

namespace {

constexpr std::size_t kMaxProblems = 100;
// Applies to messages and to requests separately.
constexpr std::size_t kMaxQueued = 20;
// Bounds the calculation scripts gathered by one recalculate taken together, not each script.
constexpr std::size_t kCalculationBytes = 0x2000000;
constexpr int kCalculationPasses = 4;
// More live objects than this after an outermost run start a garbage collection; a failed run
// starts one at any count.
constexpr std::size_t kCollectAfterObjects = 50'000;

// A copy that shares nothing direct with the original, so that later edits of the object in
// place leave the copy as it was; references stay references.
QPDFObjectHandle deep_copy(QPDFObjectHandle object, int depth = 0) {
    // Only the outermost object is looked at through its reference. Indirect children stay
    // references, which also ends cycles, and direct nesting below level 32 is shared instead of
    // copied.
    if (depth > 32 || (object.isIndirect() && depth > 0)) return object;
    if (object.isDictionary() && !object.isStream()) {
        auto copy = QPDFObjectHandle::newDictionary();
        for (const auto& key : object.getKeys()) copy.replaceKey(key, deep_copy(object.getKey(key), depth + 1));
        return copy;
    }
    if (object.isArray()) {
        auto copy = QPDFObjectHandle::newArray();
        for (int i = 0; i < object.getArrayNItems(); ++i) copy.appendItem(deep_copy(object.getArrayItem(i), depth + 1));
        return copy;
    }
    return object.isIndirect() ? object.shallowCopy() : object;
}

// Judges from the script's text alone whether it may read a field changed after since. The full
// name counts anywhere in the script, a dotted prefix only within quotes: for a.b.c the quoted "a"
// and "a.b" count as well, as a script can ask for a group by its prefix. The entry's own changes
// are left out, or a calculation that stores a result would call for itself again.
bool script_mentions_changed_field(const FormHost& host, uint32_t own, std::string_view script, uint64_t since) {
    for (const auto& [entry, seq] : host.last_change) {
        if (seq <= since || entry == own || entry >= host.entries.size()) continue;
        const std::string& name = host.entries[entry].name;
        if (name.empty()) continue;
        if (script.find(name) != std::string_view::npos) return true;
        for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
            const std::string part = name.substr(0, dot);
            if (script.find("\"" + part + "\"") != std::string_view::npos ||
                script.find("'" + part + "'") != std::string_view::npos)
                return true;
        }
    }
    return false;
}

bool is_check_kind(const forms::FormField& f) {
    return std::holds_alternative<forms::kind::CheckBox>(f.kind) ||
           std::holds_alternative<forms::kind::RadioButton>(f.kind);
}

}  // namespace

FormHost::FormHost(pdf::PdfDocument& doc, SessionState& state) : document(doc), session(state) {
    widgets = forms::read_fields(doc);
    // Widgets of one field share its object id, so the first makes the entry and the others only
    // add their position. The index put into by_object is the size before push_back, which is
    // where the new entry lands. If two field objects have the same name, by_name keeps the first.
    for (uint32_t i = 0; i < widgets.size(); ++i) {
        auto [it, added] = by_object.emplace(widgets[i].field, static_cast<uint32_t>(entries.size()));
        if (added) {
            entries.push_back({widgets[i].name, {}, widgets[i].field});
            by_name.emplace(widgets[i].name, it->second);
        }
        entries[it->second].widgets.push_back(i);
    }
    event.value = js::ScriptValue::from_str("");
}

js::ScriptResult<std::optional<js::ScriptValue>> FormHost::get_property(js::Interpreter& interpreter, uint32_t type,
                                                                        uint32_t index, std::string_view name) {
    return host_get_property(*this, interpreter, type, index, name);
}

js::ScriptResult<bool> FormHost::set_property(js::Interpreter& interpreter, uint32_t type, uint32_t index,
                                              std::string_view name, const js::ScriptValue& value) {
    return host_set_property(*this, interpreter, type, index, name, value);
}

js::ScriptResult<std::optional<js::ScriptValue>> FormHost::call_method(js::Interpreter& interpreter, uint32_t type,
                                                                       uint32_t index, std::string_view name,
                                                                       std::vector<js::ScriptValue>& arguments) {
    return host_call_method(*this, interpreter, type, index, name, arguments);
}

// Runs one script with given as the current event and returns that event as the script left it. An
// empty result means that the script was not run or failed.
std::optional<FormEvent> FormHost::run_script(js::Interpreter& interpreter, std::string_view title,
                                              std::string_view script, FormEvent given) {
    // Stopped scripts are known by their whole text, so the same text is skipped under any title.
    if (session.stopped_scripts.contains(std::string(script))) return std::nullopt;
    if (steps_left == 0) {
        // The message shares the title set with script failures, under its own key, and so is
        // added once.
        if (session.reported.emplace("budget").second && session.problems.size() < kMaxProblems)
            session.problems.emplace_back(kBudgetMessage);
        return std::nullopt;
    }
    // Runs can nest, so the event of the outer script is set aside and put back afterwards.
    FormEvent saved = std::exchange(event, std::move(given));
    ++script_depth;
    auto result = interpreter.run(*this, script);
    --script_depth;
    FormEvent left = std::exchange(event, std::move(saved));
    if (script_depth == 0) {
        // Only the outermost run is charged, and with at least one step, so short scripts use up
        // the budget too. The min keeps the unsigned counter from wrapping below 0.
        steps_left -= std::min(steps_left, std::max<uint64_t>(interpreter.steps, 1));
        // The roots below do not cover values that an outer script still holds, so collection
        // waits for depth 0. left.value is a root because the caller has yet to read it.
        if (!result || interpreter.live_objects() > kCollectAfterObjects) {
            std::vector<js::ScriptValue> roots;
            for (const auto& [entry, object] : field_objects) roots.push_back(object);
            roots.push_back(left.value);
            roots.push_back(event.value);
            interpreter.collect_garbage(roots);
        }
    }
    if (!result) {
        // Only a stopped script is barred from later runs. After another failure it may run again,
        // though its title is reported once.
        if (result.error().kind == js::ScriptFailure::Kind::Stopped) session.stopped_scripts.emplace(script);
        report_script_failure(session.problems, session.reported, title, result.error().text);
        return std::nullopt;
    }
    return left;
}

void FormHost::run_document_scripts(js::Interpreter& interpreter,
                                    const std::vector<std::pair<std::string, std::string>>& scripts) {
    for (const auto& [title, text] : scripts) run_script(interpreter, title, text, FormEvent{{}, {}, js::ScriptValue::from_str("")});
    // A change_seq of 0 means that no field value has changed on this host, so there is nothing to
    // recalculate.
    if (change_seq != 0) recalculate(interpreter, std::nullopt);
}

// Runs the calculations in the document's order, then repeats those that mention fields changed
// since their last run. If A reads B but stands before it, pass 0 runs A and then B; B's change is
// newer than A's last run, so pass 1 runs A again and skips B unless B mentions A.
void FormHost::recalculate(js::Interpreter& interpreter, std::optional<uint32_t> source) {
    // A call made while a calculation is under way returns at once, and the passes of the outer
    // call pick up the change.
    if (calculating || !session.calculate) return;
    calculating = true;
    struct Calculation {
        uint32_t entry;
        std::string script;
        uint64_t last_run = 0;
    };
    std::vector<Calculation> calculations;
    std::set<uint32_t> collected;
    std::size_t bytes = 0;
    for (const auto& id : calculation_order(document)) {
        auto entry = entry_of_object(*this, id);
        // Ids without an entry are passed over, and a field listed twice keeps its first place.
        if (!entry || !collected.insert(*entry).second) continue;
        auto script = collect_field_actions(document, id, "C");
        if (!script) continue;
        // bytes stays within the limit, so the subtraction cannot wrap. The first script that does
        // not fit ends the gathering, and later ones are left out even if they are smaller.
        if (script->size() > kCalculationBytes - bytes) break;
        bytes += script->size();
        calculations.push_back({*entry, std::move(*script)});
    }
    for (int pass = 0; pass < kCalculationPasses; ++pass) {
        bool ran = false;
        for (auto& calc : calculations) {
            // Pass 0 runs every calculation. A skipped one also moves its last_run on, as the
            // changes up to here have just been looked at.
            if (pass > 0 && !script_mentions_changed_field(*this, calc.entry, calc.script, calc.last_run)) {
                calc.last_run = change_seq;
                continue;
            }
            ran = true;
            const std::string old_text = field_value_text(*this, calc.entry);
            const std::string& name = entries[calc.entry].name;
            FormEvent ev{calc.entry, source, js::ScriptValue::from_str(old_text), "Calculate", "Field"};
            auto left = run_script(interpreter, script_title("C", name), calc.script, std::move(ev));
            // A failed run, or an event left with rc false, leaves the field as it was.
            if (left && left->rc) {
                std::string text = value_text(interpreter, left->value, old_text);
                if (text != old_text) {
                    bool keep = true;
                    // The field's validation sees the new text before it is stored. It can reject
                    // the text through rc or replace it through the value it leaves. If the
                    // validation fails or is not run, checked is empty and the calculated text
                    // stands.
                    if (auto validate = collect_field_actions(document, *entries[calc.entry].object, "V")) {
                        FormEvent check{calc.entry, {}, js::ScriptValue::from_str(text), "Validate", "Field"};
                        auto checked = run_script(interpreter, script_title("V", name), *validate, std::move(check));
                        if (checked && !checked->rc)
                            keep = false;
                        else if (checked)
                            text = value_text(interpreter, checked->value, text);
                    }
                    if (keep) set_field_value_text(*this, calc.entry, text);
                }
            }
            calc.last_run = change_seq;
        }
        if (!ran) break;
        // Ends the passes as soon as no script mentions a newer change. Two calculations that keep
        // changing each other are cut off by the pass limit.
        bool again = false;
        for (const auto& calc : calculations)
            again = again || script_mentions_changed_field(*this, calc.entry, calc.script, calc.last_run);
        if (!again) break;
    }
    calculating = false;
}

pdf::CoreResult<FormRunOutcome> FormHost::finish(js::Interpreter& interpreter, bool accepted) {
    // From here on note_changed_field adds nothing, so a format script that sets a field does not
    // lengthen the list being worked through.
    finishing = true;
    const auto changed = std::move(changed_entries);
    changed_entries.clear();
    for (uint32_t entry : changed) {
        const forms::FormField* first = first_widget(*this, entry);
        if (!first) continue;
        // A copy stays valid whatever the format script does to the host's widget list.
        const forms::FormField record = *first;
        // For check boxes and radio buttons this is all that happens here, as neither branch below
        // takes them.
        for (const auto& w : entry_widget_records(*this, entry)) add_touched(*this, w.widget);
        const auto* text = std::get_if<forms::kind::Text>(&record.kind);
        const bool choice = std::holds_alternative<forms::kind::Choice>(record.kind);
        if ((text && !text->password) || choice) {
            const std::string value = field_value_text(*this, entry);
            // Shapes only the appearance; V receives the plain value. If there is no format script
            // or it fails, this stays empty and the plain value is drawn. The rc it leaves is not
            // looked at.
            std::optional<std::string> formatted;
            if (auto format = collect_field_actions(document, record.field, "F")) {
                FormEvent ev{entry, {}, js::ScriptValue::from_str(value), "Format", "Field"};
                if (auto left = run_script(interpreter, script_title("F", entries[entry].name), *format, std::move(ev)))
                    formatted = value_text(interpreter, left->value, value);
            }
            if (auto stored = store_field_value(document, record, value, formatted); !stored)
                return std::unexpected(stored.error());
        } else if (text) {
            // A password is written masked; its value never reaches the file.
            if (auto stored = store_field_value(document, record, field_value_text(*this, entry), std::nullopt);
                !stored)
                return std::unexpected(stored.error());
        }
    }
    outcome.accepted = accepted;
    return std::move(outcome);
}

// Null and undefined give an empty text. Converting an object can run its own toString and fail,
// and then the fallback comes back. recalculate passes the old text as fallback, so a failed
// conversion counts as no change.
std::string FormHost::value_text(js::Interpreter& interpreter, const js::ScriptValue& value,
                                 std::string_view fallback) {
    if (value.is_nullish()) return {};
    js::Interpreter::RunGuard guard(interpreter);
    auto text = js::value_to_text(interpreter, *this, value);
    if (!text) return std::string(fallback);
    return std::string(text->view());
}

std::optional<uint32_t> entry_of_object(const FormHost& host, pdf::ObjectId id) {
    auto it = host.by_object.find(id);
    if (it == host.by_object.end()) return std::nullopt;
    return it->second;
}

// Null for an index out of range or an entry without widgets, so callers must test it. The pointer
// leads into host.widgets and holds only while that vector is not changed.
const forms::FormField* first_widget(const FormHost& host, uint32_t entry) {
    if (entry >= host.entries.size() || host.entries[entry].widgets.empty()) return nullptr;
    uint32_t position = host.entries[entry].widgets.front();
    return position < host.widgets.size() ? &host.widgets[position] : nullptr;
}

namespace {

bool is_password(const forms::FormField* widget) {
    const auto* text = widget ? std::get_if<forms::kind::Text>(&widget->kind) : nullptr;
    return text && text->password;
}

}  // namespace

std::string field_value_text(FormHost& host, uint32_t entry) {
    if (entry >= host.entries.size() || !host.entries[entry].object) return {};
    // A password typed in this session comes before V; without one the lookup goes on to V as for
    // other fields.
    if (is_password(first_widget(host, entry)))
        if (auto kept = host.session.passwords.find(*host.entries[entry].object); kept != host.session.passwords.end())
            return kept->second;
    std::string text;
    // V may stand on a parent of the field, so the lookup follows inheritance.
    if (auto v = forms::inherited_field_entry(host.document, *host.entries[entry].object, "/V"))
        text = forms::object_text(host.document, v->value);
    const forms::FormField* first = first_widget(host, entry);
    // Off is the name PDF uses for the unchecked state, so a box without a V compares equal to one
    // switched off.
    if (text.empty() && first && is_check_kind(*first)) return "Off";
    return text;
}

std::vector<forms::FormField> entry_widget_records(const FormHost& host, uint32_t entry) {
    std::vector<forms::FormField> records;
    if (entry >= host.entries.size()) return records;
    for (uint32_t position : host.entries[entry].widgets)
        if (position < host.widgets.size()) records.push_back(host.widgets[position]);
    return records;
}

// Joins the script actions under the key with line breaks, so that they run as one script with one
// event. No result means there is no script action, which differs from an empty script.
std::optional<std::string> collect_field_actions(pdf::PdfDocument& doc, pdf::ObjectId field, std::string_view key) {
    std::optional<std::string> joined;
    for (const auto& action : field_actions(doc, field, key)) {
        if (action.kind != FieldAction::Kind::RunScript) continue;
        if (joined)
            *joined += "\n" + action.script;
        else
            joined = action.script;
    }
    return joined;
}

// Must run before the object is edited. The first copy within a savepoint is kept and later calls
// change nothing, as only the first shows the state to go back to. An object that is null at this
// point is recorded without a state, and a rewind makes it null again.
void remember_original_object(FormHost& host, pdf::ObjectId id) {
    if (!host.savepoint || host.savepoint->originals.contains(id)) return;
    std::optional<QPDFObjectHandle> state;
    try {
        auto object = host.document.qpdf().getObject(id);
        if (!object.isNull()) state = deep_copy(object);
    } catch (const std::exception&) {
        // Not kept as absent, which a rewind would null: what cannot be read here cannot be
        // changed by the scripts either, so a rewind leaves it as it is.
        return;
    }
    host.savepoint->originals.emplace(id, std::move(state));
}

void restore_savepoint(FormHost& host) {
    if (!host.savepoint) return;
    FormSavepoint point = std::move(*host.savepoint);
    // Closed before the work starts, so a savepoint is used once and the steps below are not
    // recorded in it.
    host.savepoint.reset();
    auto& qpdf = host.document.qpdf();
    // Each object is put back on its own: one that cannot be does not keep the others as
    // the scripts left them.
    bool restored = true;
    for (auto& [id, state] : point.originals) {
        try {
            auto object = qpdf.getObject(id);
            if (!state) {
                qpdf.replaceObject(id, QPDFObjectHandle::newNull());
            } else if (object.isDictionary() && state->isDictionary() && !object.isStream()) {
                // The dictionary is emptied and refilled in place, so handles already held to it
                // see the old entries again, and keys added by the scripts go away.
                for (const auto& key : object.getKeys()) object.removeKey(key);
                for (const auto& key : state->getKeys()) object.replaceKey(key, state->getKey(key));
            } else if (!object.isStream()) {
                qpdf.replaceObject(id, *state);
            }
        } catch (const std::exception&) {
            restored = false;
        }
    }
    try {
        // Objects the scripts made are gone again: nothing refers to them any more.
        const int count = static_cast<int>(qpdf.getObjectCount());
        // With a highest_object of 120 and a count of 123, objects 121 to 123 are set to null.
        for (int n = point.highest_object + 1; n <= count; ++n)
            if (!qpdf.getObject(n, 0).isNull()) qpdf.replaceObject(n, 0, QPDFObjectHandle::newNull());
    } catch (const std::exception&) {
        // Left over, they are written only where something still refers to them.
    }
    if (!restored)
        report_script_failure(host.session.problems, host.session.reported, "The form",
                              "some of the scripts' changes could not be taken back");
    // These lists grow at the end, so cutting them to the recorded length drops what came later.
    // The min keeps resize from lengthening a list that is already shorter.
    host.outcome.touched_widgets.resize(std::min(host.outcome.touched_widgets.size(), point.touched));
    host.outcome.requests.resize(std::min(host.outcome.requests.size(), point.requests));
    host.changed_entries.resize(std::min(host.changed_entries.size(), point.changed));
}

void set_object_entry(FormHost& host, pdf::ObjectId id, std::string_view key, std::optional<QPDFObjectHandle> value) {
    // The copy must come before the edit, or a rewind would bring back the edited state.
    remember_original_object(host, id);
    try {
        auto object = host.document.qpdf().getObject(id);
        if (!object.isDictionary()) return;
        // Set for each edit of a dictionary, even if the new value equals the old one.
        host.outcome.document_changed = true;
        const std::string k = pdf::pdf_key(key);
        if (value)
            object.replaceKey(k, *value);
        else
            object.removeKey(k);
    } catch (const std::exception&) {
        // The entry stays as it was, and that is what the scripts read back.
    }
}

// Stores a text as the field's value in the way its kind needs and notes the change. A text equal
// to the current one returns without a new change number, which lets the passes of recalculate
// settle. Kinds other than check box, radio button, text and choice are left alone.
void set_field_value_text(FormHost& host, uint32_t entry, std::string_view text) {
    if (entry >= host.entries.size() || !host.entries[entry].object) return;
    const forms::FormField* first = first_widget(host, entry);
    if (!first) return;
    const pdf::ObjectId field = *host.entries[entry].object;
    if (is_check_kind(*first)) {
        if (text == field_value_text(host, entry)) return;
        auto records = entry_widget_records(host, entry);
        if (records.empty()) return;
        // The text names an on state here. If a widget has that state it is switched on; any other
        // text, such as Off, switches the field off through its first record.
        auto on = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.on_state == text; });
        if (on != records.end())
            set_check_box(host, *on, true);
        else
            set_check_box(host, records.front(), false);
        note_field_change(host, entry);
        return;
    }
    if (!std::holds_alternative<forms::kind::Text>(first->kind) &&
        !std::holds_alternative<forms::kind::Choice>(first->kind))
        return;
    if (is_password(first)) {
        if (text == field_value_text(host, entry)) return;
        // Kept under the field's object id, which is where field_value_text looks first.
        host.session.passwords[field] = std::string(text);
        if (forms::inherited_field_entry(host.document, field, "/V")) set_object_entry(host, field, "V", std::nullopt);
        note_field_change(host, entry);
        return;
    }
    if (text == field_value_text(host, entry) &&
        (text.empty() || forms::inherited_field_entry(host.document, field, "/V")))
        return;
    set_object_entry(host, field, "V", pdf::string_to_pdf_text(text));
    try {
        // The indices in /I belong to the old value and must not outlive it.
        if (host.document.qpdf().getObject(field).hasKey("/I")) set_object_entry(host, field, "I", std::nullopt);
    } catch (const std::exception&) {
        // A field that cannot be read again was not changed above either.
    }
    note_field_change(host, entry);
}

// Keeps each entry once, in the order of first change, which is the order in which finish writes
// the fields.
void note_changed_field(FormHost& host, uint32_t entry) {
    if (host.finishing) return;
    if (std::find(host.changed_entries.begin(), host.changed_entries.end(), entry) == host.changed_entries.end())
        host.changed_entries.push_back(entry);
}

void note_field_change(FormHost& host, uint32_t entry) {
    // One counter serves all fields, so its numbers order changes across the form. For a
    // calculation with a last_run of 7, change 8 is new and change 7 is not.
    host.last_change[entry] = ++host.change_seq;
    note_changed_field(host, entry);
}

void add_touched(FormHost& host, pdf::ObjectId widget) {
    auto& touched = host.outcome.touched_widgets;
    if (std::find(touched.begin(), touched.end(), widget) == touched.end()) touched.push_back(widget);
}

void push_message(FormHost& host, std::string text) {
    auto& messages = host.outcome.messages;
    // Only a repeat of the message just before is dropped, so A, B, A keeps all three. Once the
    // queue is full, the earlier messages stay and new ones are lost.
    if (messages.size() >= kMaxQueued || (!messages.empty() && messages.back() == text)) return;
    messages.push_back(std::move(text));
}

void push_request(FormHost& host, ViewerRequest request) {
    // Requests beyond the limit are dropped without a message.
    if (host.outcome.requests.size() < kMaxQueued) host.outcome.requests.push_back(std::move(request));
}

}  // namespace core::formscript
