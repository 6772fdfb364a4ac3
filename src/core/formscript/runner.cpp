/*
 * Runs a PDF form's scripts, first preparing a session and then handling one user event at a time.
 * prepare_form_session compiles the scripts, sets up the script globals and keeps the document
 * scripts pending. run_form_event then packs the session's interpreter, its state and those
 * pending scripts into a job, which run_form_job carries out as a typed value, a check box toggle
 * or a mouse click. Script work goes to a dedicated script thread, and falls back to the calling
 * thread with a smaller stack allowance when that thread cannot run. run_compile_check stands
 * apart: it uses an interpreter of its own and only returns messages.
 */
#include "core/formscript/runner.hpp"

#include "core/formscript/entries.hpp"
#include "core/formscript/fields.hpp"
#include "core/formscript/objects.hpp"
#include "core/threads/threads.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>

namespace core::formscript {

namespace {

// The closing "this" makes the global object the result of the run, and prepare_document_scripts
// needs it to attach the host objects. color.convert goes through RGB: magenta, CMYK 0 1 0 0,
// becomes r 1, g 0, b 1, and in "G" 0.3 + 0.11 = 0.41. color.equal converts its second colour to
// the space of the first and allows a difference of 0.0001 per component.
constexpr std::string_view prelude = R"(var display = {visible: 0, hidden: 1, noPrint: 2, noView: 3};
var border = {s: "solid", d: "dashed", b: "beveled", i: "inset", u: "underline"};
var highlight = {n: "none", i: "invert", p: "push", o: "outline"};
var style = {ch: "check", cr: "cross", di: "diamond", ci: "circle", st: "star", sq: "square"};
var position = {textOnly: 0, iconOnly: 1, iconTextV: 2, textIconV: 3, iconTextH: 4, textIconH: 5, overlay: 6};
var font = {Times: "Times-Roman", TimesB: "Times-Bold", TimesI: "Times-Italic", TimesBI: "Times-BoldItalic",
  Helv: "Helvetica", HelvB: "Helvetica-Bold", HelvI: "Helvetica-Oblique", HelvBI: "Helvetica-BoldOblique",
  Cour: "Courier", CourB: "Courier-Bold", CourI: "Courier-Oblique", CourBI: "Courier-BoldOblique",
  Symbol: "Symbol", ZapfD: "ZapfDingbats"};
var zoomtype = {none: "NoVary", fitP: "FitPage", fitW: "FitWidth", fitH: "FitHeight", fitV: "FitVisibleWidth",
  pref: "Preferred", refW: "ReflowWidth"};
var color = {transparent: ["T"], black: ["G", 0], white: ["G", 1], red: ["RGB", 1, 0, 0], green: ["RGB", 0, 1, 0],
  blue: ["RGB", 0, 0, 1], cyan: ["CMYK", 1, 0, 0, 0], magenta: ["CMYK", 0, 1, 0, 0], yellow: ["CMYK", 0, 0, 1, 0],
  dkGray: ["G", 0.25], gray: ["G", 0.5], ltGray: ["G", 0.75]};
color.convert = function (c, space) {
  if (c[0] == space) return c;
  var r, g, b;
  if (c[0] == "G") { r = c[1]; g = c[1]; b = c[1]; }
  else if (c[0] == "RGB") { r = c[1]; g = c[2]; b = c[3]; }
  else if (c[0] == "CMYK") { r = (1 - c[1]) * (1 - c[4]); g = (1 - c[2]) * (1 - c[4]); b = (1 - c[3]) * (1 - c[4]); }
  else return space == "T" ? ["T"] : c;
  if (space == "G") return ["G", 0.3 * r + 0.59 * g + 0.11 * b];
  if (space == "RGB") return ["RGB", r, g, b];
  if (space == "CMYK") return ["CMYK", 1 - r, 1 - g, 1 - b, 0];
  return ["T"];
};
color.equal = function (a, b) {
  if (a[0] != b[0]) {
    if (a[0] == "T" || b[0] == "T") return false;
    b = color.convert(b, a[0]);
  }
  for (var i = 1; i < a.length; i++) if (Math.abs(a[i] - b[i]) > 0.0001) return false;
  return true;
};
var global = {};
this)";

// The interpreter must meet its own limit well before the thread's stack ends.
static_assert(kBigStackAllowance < threads::stack_size(threads::ThreadKind::Script));

// Document scripts are compiled once here, so the first run finds them in the cache; the
// titles that cannot be read are reported once and their scripts never run.
bool prepare_document_scripts(FormSession& session, const ScriptList& field_scripts, bool big_stack) {
    auto& in = session.interpreter;
    // Set before the first compile, because the allowance depends on which thread this call runs
    // on.
    in.stack_limit = big_stack ? kBigStackAllowance : kSmallStackAllowance;
    auto failures = compile_scripts(in, session.pending_scripts);
    auto field_failures = compile_scripts(in, field_scripts);
    failures.insert(failures.end(), field_failures.begin(), field_failures.end());
    // The title is inserted before the count is tested, so past 100 problems a failing title is
    // still recorded and its script still dropped below, just without a message.
    for (auto& [title, message] : failures)
        if (session.state.reported.insert(title).second && session.state.problems.size() < 100)
            session.state.problems.push_back(std::move(message));
    std::erase_if(session.pending_scripts,
                  [&](const auto& script) { return session.state.reported.contains(script.first); });
    js::EmptyHost null_host;
    auto global = in.run(null_host, prelude);
    if (!global) return false;
    const char* names[] = {"app", "event", "console", "util"};
    const HostType types[] = {AppType, EventType, ConsoleType, UtilType};
    // The two arrays are paired by index, so their order must match. An object that cannot be
    // allocated leaves its name undefined, and preparation still succeeds.
    for (int i = 0; i < 4; ++i) {
        auto made = in.alloc_object(js::ScriptObjectKind::Host, js::HostPayload{types[i], 0});
        if (made) in.set_property(*global, names[i], js::ScriptValue::from_object(*made));
    }
    return true;
}

// Passes the typed text through the field's "K" script and then its "V" script, and writes it only
// when neither refuses. A field without an entry gets the text stored directly, with no scripts
// and no recalculation.
pdf::CoreResult<FormRunOutcome> commit_typed_value(FormHost& host, FormEventJob& job, const std::string& typed) {
    auto& in = job.interpreter;
    auto entry = entry_of_object(host, job.widget.field);
    if (!entry) {
        if (auto stored = store_field_value(job.document, job.widget, typed, std::nullopt); !stored)
            return std::unexpected(stored.error());
        add_touched(host, job.widget.widget);
        host.outcome.document_changed = true;
        return host.finish(in, true);
    }
    // Records how long the lists of effects are now, so that a refusal can undo what the scripts
    // add from here on.
    FormSavepoint point;
    point.touched = host.outcome.touched_widgets.size();
    point.changed = host.changed_entries.size();
    point.requests = host.outcome.requests.size();
    point.highest_object = static_cast<int>(job.document.qpdf().getObjectCount());
    host.savepoint = std::move(point);
    std::string current = typed;
    // The order matters, since each script receives what the previous one left. If "12" is typed
    // and the "K" script turns it into "12.00", the "V" script sees "12.00", and that is what gets
    // stored.
    for (const char* key : {"K", "V"}) {
        auto script = collect_field_actions(job.document, job.widget.field, key);
        if (!script) continue;
        FormEvent ev{*entry, {}, js::ScriptValue::from_string(current), key[0] == 'K' ? "Keystroke" : "Validate",
                     "Field"};
        auto left = host.run_script(in, script_title(key, job.widget.name), *script, std::move(ev));
        // A run that gives no event back counts as neither a refusal nor a change, so the text
        // stays as it was.
        if (!left) continue;
        // A false rc refuses the value: the effects are rolled back first, and the general message
        // is added only if no other message is there to explain the refusal.
        if (!left->rc) {
            restore_savepoint(host);
            if (host.outcome.messages.empty()) push_message(host, std::string(kRefused));
            return host.finish(in, false);
        }
        current = host.value_text(in, left->value, current);
    }
    // Both scripts have accepted, so the savepoint goes before the value is written and the write
    // is not part of what a rollback would undo.
    host.savepoint.reset();
    set_field_value_text(host, *entry, current);
    note_field_change(host, *entry);
    host.recalculate(in, *entry);
    return host.finish(in, true);
}

// Sets the state before the mouse scripts run, so they see the new state, and recalculates last,
// so calculations see what those scripts changed.
pdf::CoreResult<FormRunOutcome> toggle_check_box(FormHost& host, FormEventJob& job, bool on) {
    auto& in = job.interpreter;
    if (auto done = forms::set_checked_state(job.document, job.widget, on); !done) return std::unexpected(done.error());
    host.outcome.document_changed = true;
    // The toggle may alter the look of the field's other widgets too, so all that are collected
    // are marked as touched, not just the clicked one.
    std::vector<pdf::ObjectId> widgets;
    forms::collect_widgets(job.document, job.widget.field, widgets, 0);
    for (const auto& w : widgets) add_touched(host, w);
    auto entry = entry_of_object(host, job.widget.field);
    if (entry) note_field_change(host, *entry);
    run_mouse_up(host, in, job.widget);
    host.recalculate(in, entry);
    return host.finish(in, true);
}

}  // namespace

// False means the body did not run on the script thread and failed is left untouched, so callers
// may run the body themselves. True means it ran, and failed tells whether it threw.
bool run_on_script_thread(const std::function<void()>& body, bool& failed) {
    bool threw = false;
    auto ran = threads::run_and_wait(threads::ThreadKind::Script, "form script", [&] {
        try {
            // The exception is stopped inside the thread's function and handed to the caller as a
            // flag. The reference captures hold because the caller waits for the thread to end.
            body();
        } catch (...) {
            threw = true;
        }
    });
    if (!ran) return false;
    failed = threw;
    return true;
}

// Returns title and message pairs for the scripts that fail, in input order; titles may repeat,
// and callers remove the repeats.
ScriptList compile_scripts(js::Interpreter& interpreter, const ScriptList& scripts) {
    ScriptList failures;
    for (const auto& [title, text] : scripts) {
        js::Interpreter::RunGuard guard(interpreter);
        if (auto program = interpreter.compile(text); !program)
            failures.emplace_back(title, title + " cannot be read and will be skipped (" + program.error().text + ").");
    }
    return failures;
}

std::vector<std::string> check_scripts_compile(const ScriptList& scripts, bool big_stack) {
    js::Interpreter interpreter;
    interpreter.stack_limit = big_stack ? kBigStackAllowance : kSmallStackAllowance;
    std::vector<std::string> messages;
    for (auto& [title, message] : compile_scripts(interpreter, scripts)) messages.push_back(std::move(message));
    return messages;
}

std::vector<std::string> run_compile_check(pdf::PdfDocument& doc) {
    ScriptList scripts = std::move(document_scripts(doc).entries);
    auto fields = field_event_scripts(doc).entries;
    scripts.insert(scripts.end(), std::make_move_iterator(fields.begin()), std::make_move_iterator(fields.end()));
    if (scripts.empty()) return {};
    std::vector<std::string> messages;
    bool failed = false;
    const std::function<void()> body = [&] { messages = check_scripts_compile(scripts, true); };
    if (!run_on_script_thread(body, failed)) messages = check_scripts_compile(scripts, false);
    // The same title may come from several scripts; it is reported once.
    std::set<std::string> seen;
    // The key is the text before " cannot be read", so two messages for one title with different
    // errors count as the same and the first one stays.
    std::erase_if(messages, [&](const std::string& m) { return !seen.insert(m.substr(0, m.find(" cannot be read"))).second; });
    return messages;
}

std::unique_ptr<FormSession> prepare_form_session(pdf::PdfDocument& doc) {
    auto session = std::make_unique<FormSession>();
    session->pending_scripts = std::move(document_scripts(doc).entries);
    if (is_xfa_form(doc) == 2) session->state.problems.emplace_back(kXfaOnly);
    const ScriptList field_scripts = std::move(field_event_scripts(doc).entries);
    bool prepared = false, failed = false;
    const std::function<void()> body = [&] { prepared = prepare_document_scripts(*session, field_scripts, true); };
    if (!run_on_script_thread(body, failed)) {
        // Here the body runs without the catch in run_on_script_thread, so an exception has to be
        // turned into a failed preparation on the spot.
        try {
            prepared = prepare_document_scripts(*session, field_scripts, false);
        } catch (...) {
            prepared = false;
        }
    }
    // The session is returned even after a failure, but without pending scripts, so the first
    // event will not run document scripts against globals that were not set up.
    if (!prepared || failed) {
        session->state.problems.emplace_back(kNotPrepared);
        session->pending_scripts.clear();
    }
    return session;
}

void JobSlot::put(FormEventJob job) {
    std::lock_guard lock(mutex_);
    job_.emplace(std::move(job));
}

// Empties the slot under the lock, so a job is handed out at most once and a second call gets
// nothing.
std::optional<FormEventJob> JobSlot::take() {
    std::lock_guard lock(mutex_);
    std::optional<FormEventJob> job;
    if (job_) {
        job.emplace(std::move(*job_));
        job_.reset();
    }
    return job;
}

// Runs the "D" actions first and then the "U" actions, with "A" standing in only when there are no
// "U" actions. It does not recalculate; callers do that afterwards.
void run_mouse_up(FormHost& host, js::Interpreter& interpreter, const forms::FormField& widget) {
    auto target = entry_of_object(host, widget.field);
    const std::string title = script_title("U", widget.name);
    auto actions = field_actions(host.document, widget.widget, "D");
    auto up = field_actions(host.document, widget.widget, "U");
    if (up.empty()) up = field_actions(host.document, widget.widget, "A");
    actions.insert(actions.end(), up.begin(), up.end());
    // Each break leaves just the switch, so the loop goes on to the next action, whatever a
    // script's result was.
    for (const auto& action : actions) switch (action.kind) {
            case FieldAction::Kind::RunScript: {
                FormEvent ev{target, {}, js::ScriptValue::from_str(""), "Mouse Up", target ? "Field" : "Doc"};
                host.run_script(interpreter, title, action.script, std::move(ev));
                break;
            }
            case FieldAction::Kind::ResetForm: reset_fields(host, action.names, action.flag); break;
            // A set flag hides the field (1) and a clear one shows it (0); names without an entry
            // are skipped.
            case FieldAction::Kind::HideFields:
                for (const auto& name : action.names)
                    if (auto entry = find_field_entry(host, name)) set_field_display(host, *entry, action.flag ? 1 : 0);
                break;
            case FieldAction::Kind::Request: push_request(host, action.request); break;
        }
}

// Pending document scripts run before the action, so event scripts can use the functions and
// variables they define.
pdf::CoreResult<FormRunOutcome> run_form_job(FormEventJob& job, bool big_stack) {
    job.interpreter.stack_limit = big_stack ? kBigStackAllowance : kSmallStackAllowance;
    FormHost host(job.document, job.state);
    host.run_document_scripts(job.interpreter, job.pending_scripts);
    if (const auto* commit = std::get_if<CommitAction>(&job.action)) return commit_typed_value(host, job, commit->text);
    if (const auto* toggle = std::get_if<ToggleAction>(&job.action)) return toggle_check_box(host, job, toggle->on);
    // Taken after the document scripts have run, so a plain click recalculates only if its own
    // actions changed something.
    const uint64_t before = host.change_seq;
    run_mouse_up(host, job.interpreter, job.widget);
    if (host.change_seq != before) host.recalculate(job.interpreter, std::nullopt);
    return host.finish(job.interpreter, true);
}

FormEventResult run_form_event(FormSession& session, pdf::PdfDocument& doc, const forms::FormField& widget,
                               FormAction action) {
    JobSlot slot;
    // The exchange leaves the session's list empty, so document scripts run with the first event
    // and not again.
    slot.put(FormEventJob{session.interpreter, doc, session.state, std::exchange(session.pending_scripts, {}), widget,
                          std::move(action)});
    FormEventResult result;
    bool failed = false;
    const std::function<void()> body = [&] {
        if (auto job = slot.take()) result = run_form_job(*job, true);
    };
    // If the thread did not run the body, the job is still in the slot and is taken here instead.
    if (!run_on_script_thread(body, failed)) {
        if (auto job = slot.take()) result = run_form_job(*job, false);
    }
    session.interpreter.collect_garbage({});
    if (failed) return std::nullopt;
    return result;
}

}  // namespace core::formscript
