// The form-script host: the record through which the scripts of one form event reach the
// document. Each event job builds one from the document's widgets, runs its scripts with
// the session's interpreter under the job's step budget, recalculates dependent fields and
// finishes into the outcome the view applies.
#pragma once

#include "core/forms/forms.hpp"
#include "core/formscript/sources.hpp"
#include "core/js/interpreter.hpp"
#include "core/pdf/document.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace core::formscript {

// The host object codes: the global object is the document.
enum HostType : uint32_t { DocType = 0, FieldType = 1, AppType = 2, EventType = 3, ConsoleType = 4, UtilType = 5 };

// The state of a document's form scripts that outlives one event.
struct SessionState {
    std::vector<std::string> problems;  // at most 100
    std::set<std::string> reported;     // titles reported, and "budget"
    std::set<std::string> stopped_scripts;
    bool calculate = true;
    // What scripts and typing put into password fields, by field: never written into the
    // file, however the value was set.
    std::map<pdf::ObjectId, std::string> passwords;
};

// A name scripts can reach: a field (with its object) or a group of fields named by a prefix.
struct FieldEntry {
    std::string name;
    std::vector<uint32_t> widgets;  // positions in FormHost::widgets
    std::optional<pdf::ObjectId> object;
};

struct FormEvent {
    std::optional<uint32_t> target, source;
    js::ScriptValue value;
    std::string name = "Open";
    std::string type = "Doc";
    bool rc = true;
    bool will_commit = true;
};

struct FormRunOutcome {
    std::vector<std::string> messages;  // at most 20
    std::vector<pdf::ObjectId> touched_widgets;
    std::vector<ViewerRequest> requests;  // at most 20
    bool accepted = false;
    // Any dictionary changed, also where no widget looks different (MaxLen, DV, TU).
    bool document_changed = false;
};

// What a refused commit puts back: every object as it was before its first change.
struct FormSavepoint {
    std::map<pdf::ObjectId, std::optional<QPDFObjectHandle>> originals;  // nullopt: did not exist
    std::size_t touched = 0, changed = 0, requests = 0;
    int highest_object = 0;
};

inline constexpr uint64_t kJobSteps = 24'000'000;
inline constexpr std::string_view kBudgetMessage =
    "The scripts of this form took too long, so some of them were skipped.";

class FormHost final : public js::ScriptHost {
public:
    FormHost(pdf::PdfDocument& document, SessionState& session);

    js::ScriptResult<std::optional<js::ScriptValue>> get_property(js::Interpreter& interpreter, uint32_t type,
                                                                  uint32_t index, std::string_view name) override;
    js::ScriptResult<bool> set_property(js::Interpreter& interpreter, uint32_t type, uint32_t index,
                                        std::string_view name, const js::ScriptValue& value) override;
    js::ScriptResult<std::optional<js::ScriptValue>> call_method(js::Interpreter& interpreter, uint32_t type,
                                                                 uint32_t index, std::string_view name,
                                                                 std::vector<js::ScriptValue>& arguments) override;

    // The event as the script left it; nothing when it failed, was skipped or the budget is spent.
    std::optional<FormEvent> run_script(js::Interpreter& interpreter, std::string_view title, std::string_view script,
                                        FormEvent event);
    void run_document_scripts(js::Interpreter& interpreter,
                              const std::vector<std::pair<std::string, std::string>>& scripts);
    void recalculate(js::Interpreter& interpreter, std::optional<uint32_t> source);
    // Formats and stores every changed field; the host is spent afterwards.
    pdf::CoreResult<FormRunOutcome> finish(js::Interpreter& interpreter, bool accepted);
    // A script's value as text ("" for undefined and null); the fallback when converting fails.
    std::string value_text(js::Interpreter& interpreter, const js::ScriptValue& value, std::string_view fallback);

    pdf::PdfDocument& document;
    SessionState& session;
    std::vector<forms::FormField> widgets;
    std::vector<FieldEntry> entries;
    FormRunOutcome outcome;
    std::vector<uint32_t> changed_entries;
    FormEvent event;
    std::unordered_map<std::string, uint32_t> by_name;
    std::map<pdf::ObjectId, uint32_t> by_object;
    std::unordered_map<uint32_t, js::ScriptValue> field_objects;
    std::unordered_map<uint32_t, uint64_t> last_change;
    uint64_t change_seq = 0;
    std::optional<FormSavepoint> savepoint;
    uint64_t steps_left = kJobSteps;
    uint64_t script_depth = 0;
    bool calculating = false;
    bool finishing = false;
};

// The entry of a field object id, when the host has one.
std::optional<uint32_t> entry_of_object(const FormHost& host, pdf::ObjectId id);

// "V" up the Parent chain as text; "Off" for a check box or radio button without one.
std::string field_value_text(FormHost& host, uint32_t entry);
// Copies of the entry's widget records, in the entry's order.
std::vector<forms::FormField> entry_widget_records(const FormHost& host, uint32_t entry);
const forms::FormField* first_widget(const FormHost& host, uint32_t entry);
// The script texts of the trigger, joined by line feeds; nothing without a script action.
std::optional<std::string> collect_field_actions(pdf::PdfDocument& doc, pdf::ObjectId field, std::string_view key);

// Notes the object's state before its first change while a commit's savepoint is held.
void remember_original_object(FormHost& host, pdf::ObjectId id);
// Puts every object back as the savepoint recorded it and drops what was queued since.
void restore_savepoint(FormHost& host);
// The one way scripts change a dictionary entry; nothing given removes the key.
void set_object_entry(FormHost& host, pdf::ObjectId id, std::string_view key, std::optional<QPDFObjectHandle> value);
// Writes a field's value from a text and notes the change.
void set_field_value_text(FormHost& host, uint32_t entry, std::string_view text);
void note_changed_field(FormHost& host, uint32_t entry);
void note_field_change(FormHost& host, uint32_t entry);
void add_touched(FormHost& host, pdf::ObjectId widget);

// At most 20 of each; a message equal to the last one is dropped.
void push_message(FormHost& host, std::string text);
void push_request(FormHost& host, ViewerRequest request);

}  // namespace core::formscript
