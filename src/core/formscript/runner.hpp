// The form-event runner: a document's form-script session, prepared once, and the jobs of
// one user action (a click, a committed value, a toggled box) run on a thread with a big
// stack so that nested scripts meet the interpreter's limits rather than the thread's.
#pragma once

#include "core/formscript/host.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace core::formscript {

using ScriptList = std::vector<std::pair<std::string, std::string>>;  // (title, script)

struct FormSession {
    js::Interpreter interpreter;
    ScriptList pending_scripts;  // document scripts, run by the first event
    SessionState state;
};

inline constexpr uint64_t kBigStackAllowance = 0x2800000;
inline constexpr uint64_t kSmallStackAllowance = 0x28000;

inline constexpr std::string_view kXfaOnly =
    "This form was made with Adobe LiveCycle (XFA) and has no ordinary form fields, so it cannot be filled in here.";
inline constexpr std::string_view kNotPrepared = "The scripts of this form could not be prepared, so they will not run.";
inline constexpr std::string_view kRefused = "This value was not accepted by the form.";

// Runs the body on a form-script thread (core::threads) and waits; false when no thread
// could be started (the body has not run). A body that throws counts as run; `failed` tells.
bool run_on_script_thread(const std::function<void()>& body, bool& failed);

// Gathers and compiles the document's scripts and runs the prelude.
std::unique_ptr<FormSession> prepare_form_session(pdf::PdfDocument& doc);

// (title, message) of each script that cannot be compiled.
ScriptList compile_scripts(js::Interpreter& interpreter, const ScriptList& scripts);
// The compile messages of a fresh interpreter of its own, for the check when a file opens.
std::vector<std::string> check_scripts_compile(const ScriptList& scripts, bool big_stack);

// The messages of the document's scripts that cannot be compiled, found on the script thread
// in an interpreter of its own, for the check when a file opens.
std::vector<std::string> run_compile_check(pdf::PdfDocument& doc);

// What the user did to a field.
struct CommitAction {
    std::string text;
};
struct ToggleAction {
    bool on = false;
};
struct ClickAction {};
using FormAction = std::variant<CommitAction, ToggleAction, ClickAction>;

struct FormEventJob {
    js::Interpreter& interpreter;
    pdf::PdfDocument& document;
    SessionState& state;
    ScriptList pending_scripts;
    forms::FormField widget;
    FormAction action;
};

// The one-job slot a job travels through to the script thread.
class JobSlot {
public:
    void put(FormEventJob job);
    std::optional<FormEventJob> take();

private:
    std::mutex mutex_;
    std::optional<FormEventJob> job_;
};

// The job's steps; `big_stack` tells which stack allowance the interpreter gets.
pdf::CoreResult<FormRunOutcome> run_form_job(FormEventJob& job, bool big_stack);
void run_mouse_up(FormHost& host, js::Interpreter& interpreter, const forms::FormField& widget);

// What a form event ends with: nothing when the script thread stopped unexpectedly.
using FormEventResult = std::optional<pdf::CoreResult<FormRunOutcome>>;

// One user action on a field with the session's scripts, on the script thread (or on the
// calling thread with the small allowance when no thread can be started). The session's
// pending document scripts go with it, so they run once.
FormEventResult run_form_event(FormSession& session, pdf::PdfDocument& doc, const forms::FormField& widget,
                               FormAction action);

}  // namespace core::formscript
