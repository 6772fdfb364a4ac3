// The interpreter record: built-in set-up, budgets, globals across runs, the host
// interface, nested runs and the collector.
#include "core/js/date.hpp"
#include "script_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <thread>

using core::js::EmptyHost;
using core::js::Interpreter;
using core::js::ScriptHost;
using core::js::ScriptObjectKind;
using core::js::ScriptResult;
using core::js::ScriptValue;
using js_test::result_text;
using js_test::run_fresh;

namespace {

// A host with one object (type 1) reachable as the global "doc", a value "answer", a
// method "twice" and a method "nested" that runs another script on the same interpreter.
class TestHost : public ScriptHost {
public:
    // Holds every name get_property was asked for, including those it does not answer, so a test
    // can prove that a lookup never took place.
    std::vector<std::string> asked;
    std::string stored;

    // Type 0 stands for the global names. An empty optional means the host does not know the name;
    // the interpreter then reports it as not defined, or yields "undefined" under typeof.
    ScriptResult<std::optional<ScriptValue>> get_property(Interpreter& in, uint32_t type, uint32_t index,
                                                          std::string_view name) override {
        asked.emplace_back(name);
        if (type == 0 && name == "answer") return std::optional(ScriptValue::from_number(42));
        if (type == 0 && name == "doc") {
            // The object is made on first use and its slot kept, so repeated reads of doc give the
            // same object and properties a script adds to it can be read back. The payload's 1 and
            // 7 return as type and index in later calls. The slot is an index into this
            // interpreter's heap, so one TestHost must not serve two interpreters.
            if (!doc_) doc_ = in.place_object(ScriptObjectKind::Host, core::js::HostPayload{1, 7});
            return std::optional(ScriptValue::from_object(*doc_));
        }
        return std::nullopt;
    }
    ScriptResult<bool> set_property(Interpreter&, uint32_t type, uint32_t, std::string_view name,
                                    const ScriptValue& value) override {
        // Returning false leaves the assignment to the interpreter, which stores the property on
        // the script object itself. That is why doc.own = 1 reads back as 1 while doc.title ends
        // up in stored.
        if (type == 1 && name == "title" && value.is_string()) {
            stored = std::string(value.text.view());
            return true;
        }
        return false;
    }
    ScriptResult<std::optional<ScriptValue>> call_method(Interpreter& in, uint32_t type, uint32_t index,
                                                         std::string_view name,
                                                         std::vector<ScriptValue>& args) override {
        // The type is not checked, so the same branch answers both the global twice(4) and
        // doc.twice(5).
        if (name == "twice" && !args.empty() && args[0].is_number())
            return std::optional(ScriptValue::from_number(args[0].number * 2));
        if (name == "nested" && !args.empty() && args[0].is_string()) {
            // Enters the interpreter again while the outer script is still in its call, with the
            // same host. A failure is passed on as a stop, so the outer script ends with the same
            // text instead of going on after the call.
            auto r = in.run(*this, std::string(args[0].text.view()));
            if (!r) return std::unexpected(core::js::ScriptError::stopped(r.error().text));
            return std::optional(*r);
        }
        if (type == 1 && name == "toString") return std::optional(ScriptValue::from_str("[doc " + std::to_string(index) + "]"));
        return std::nullopt;
    }

private:
    // Empty until a script first reads doc.
    std::optional<uint32_t> doc_;
};

// Properties keep their insertion order, so comparing the whole list catches a missing, an extra
// and a moved built-in. A new global therefore has to be added here at its exact place. Function
// is a plain object here, unlike String, which is callable.
TEST(JsInterpreter, FreshGlobalsInOrder) {
    Interpreter in;
    std::vector<std::string> names;
    for (const auto& p : in.heap[Interpreter::global].properties) names.emplace_back(p.name.view());
    std::vector<std::string> expected = {"undefined", "NaN", "Infinity", "parseInt", "parseFloat", "isNaN",
                                         "isFinite", "eval", "String", "Number", "Boolean", "Array", "Object",
                                         "Date", "RegExp", "Error", "TypeError", "RangeError", "SyntaxError",
                                         "ReferenceError", "EvalError", "encodeURIComponent", "decodeURIComponent",
                                         "encodeURI", "decodeURI", "escape", "unescape", "Math", "Function"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(run_fresh("typeof Function + typeof String + typeof Math.abs"), "objectfunctionfunction");
    EXPECT_EQ(run_fresh("Number.MIN_VALUE"), "5e-324");
    EXPECT_EQ(run_fresh("Math.SQRT1_2"), "0.7071067811865476");
    EXPECT_EQ(run_fresh("Number.prototype === Number.prototype && String.prototype !== Number.prototype"), "true");
    EXPECT_EQ(run_fresh("var r = Math.random(); r >= 0 && r < 1 && r !== Math.random()"), "true");
}

// Repeats the generator step by hand from seed 1: the state goes 1, 8193, 8257, 1082269761. A zero
// state would stay zero for good, because shifts and xors of zero give zero.
TEST(JsInterpreter, RandomStateAdvancesByXorshift) {
    Interpreter in;
    in.random_state = 1;
    uint64_t x = 1;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Dropping 11 bits leaves 53, as many as a double holds exactly, and scaling by 2^-53 keeps
    // the result below 1. Here 1082269761 >> 11 is 528452.
    EXPECT_EQ(in.next_random(), double(x >> 11) * 0x1.0p-53);
    EXPECT_EQ(in.random_state, x);
}

// Loops with an empty body must still use up steps, or they would never end. The short script
// after two exhausted runs shows that the count starts afresh for each outer run.
TEST(JsInterpreter, StepBudgetIsExactAndLeavesTheInterpreterUsable) {
    Interpreter in;
    EmptyHost host;
    EXPECT_EQ(result_text(in, host, "while (true) {}"), "error: the script ran for too long and was stopped");
    EXPECT_EQ(result_text(in, host, "for (;;) {}"), "error: the script ran for too long and was stopped");
    EXPECT_EQ(result_text(in, host, "1 + 1"), "2");
    // The 3,000,000th step passes; the next one fails.
    Interpreter::RunGuard guard(in);
    // Setting the counter directly reaches the edge of the budget without running millions of
    // steps.
    in.steps = 2999999;
    EXPECT_TRUE(in.tick().has_value());
    auto over = in.tick();
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, "the script ran for too long and was stopped");
}

// Two limits guard recursion. With the default stack allowance, the nesting message comes first;
// only with a larger allowance does a script get far enough to reach the limit on the number of
// calls.
TEST(JsInterpreter, RecursionAndNestingStop) {
    EXPECT_EQ(run_fresh("function r() { return r() } r()"), "error: the script is nested too deeply and was stopped");
    Interpreter in;
    EmptyHost host;
    in.stack_limit = 0x2000000;  // as on the large script thread; run on a big-stack thread below
    std::string out;
    // The test thread's stack may be small: run on a thread with room for the allowance.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 64 MiB is twice the interpreter's allowance of 0x2000000 bytes, so its own check is reached
    // well before the real stack ends.
    pthread_attr_setstacksize(&attr, 64 << 20);
    // A pthread entry function takes a single pointer, so the arguments are bundled. The job only
    // borrows locals of this test, which stay valid because the thread is joined before they go.
    struct Job {
        Interpreter* in;
        EmptyHost* host;
        std::string* out;
    } job{&in, &host, &out};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      auto* j = static_cast<Job*>(p);
                      *j->out = result_text(*j->in, *j->host, "function r(n) { return n == 0 ? 0 : 1 + r(n - 1) } r(400)");
                      *j->out += "|" + result_text(*j->in, *j->host, "r(401)");
                      *j->out += "|" + result_text(*j->in, *j->host, "r(399)");
                      return nullptr;
                  },
                  &job),
              0);
    // The thread writes out, so the text may be read only after the join.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // r(399) makes 400 nested calls, from n = 399 down to 0, and passes; r(400) needs one more and
    // fails. The function r from the first run is still there for the later ones although that run
    // failed.
    EXPECT_EQ(out, "error: the script called itself too many times and was stopped|"
                   "error: the script called itself too many times and was stopped|399");
}

// The parser recurses as well, so source text alone can exhaust the stack. The blocks are never
// closed, yet the nesting message must win, because the depth is exceeded before the end of the
// text is seen.
TEST(JsInterpreter, DeepTextsFailWithTheNestingMessage) {
    std::string deep(200000, '(');
    EXPECT_EQ(run_fresh(deep + "1" + std::string(200000, ')')), "error: the script is nested too deeply and was stopped");
    std::string blocks;
    for (int i = 0; i < 100000; ++i) blocks += "{";
    EXPECT_EQ(run_fresh(blocks), "error: the script is nested too deeply and was stopped");
    // Through eval the nesting failure still ends the run: scripts cannot catch a budget.
    EXPECT_EQ(run_fresh("try { eval('" + deep + "1') } catch (e) { 'caught' }"),
              "error: the script is nested too deeply and was stopped");
}

// The text s doubles on every pass, so memory runs out after few steps and the step budget does
// not interfere. Names made with var and by plain assignment are both removed, while keep survives
// because an earlier run defined it.
TEST(JsInterpreter, MemoryFailureRemovesOnlyTheFailedScriptsGlobals) {
    Interpreter in;
    EmptyHost host;
    EXPECT_EQ(result_text(in, host, "var keep = 1"), "undefined");
    EXPECT_EQ(result_text(in, host, "var fresh = 1; made = 2; var s = 'x'; for (;;) s = s + s"),
              "error: the script used too much memory and was stopped");
    // typeof is needed here because reading a removed name directly would throw.
    EXPECT_EQ(result_text(in, host, "typeof fresh + typeof made + keep"), "undefinedundefined1");
    // A step failure keeps what the script defined.
    EXPECT_EQ(result_text(in, host, "var stays = 3; for (;;) {}"), "error: the script ran for too long and was stopped");
    EXPECT_EQ(result_text(in, host, "stays"), "3");
}

TEST(JsInterpreter, LiveObjectLimit) {
    Interpreter in;
    EmptyHost host;
    while (in.live_objects() < 399999) in.place_object(ScriptObjectKind::Ordinary, std::monostate{});
    // The heap was filled to one below 400000, so this literal takes the last place and the next
    // run's literal finds none.
    EXPECT_EQ(result_text(in, host, "var o = {}; 'made'"), "made");
    EXPECT_EQ(result_text(in, host, "var p = {}"), "error: the script used too much memory and was stopped");
}

// Declaring counter again without a value must not reset it: the second run raises 1 to 2, not
// undefined to NaN.
TEST(JsInterpreter, GlobalsPersistBetweenRuns) {
    Interpreter in;
    EmptyHost host;
    EXPECT_EQ(result_text(in, host, "var counter = 1; function bump() { return ++counter }"), "undefined");
    EXPECT_EQ(result_text(in, host, "var counter; bump()"), "2");
    EXPECT_EQ(result_text(in, host, "bump()"), "3");
}

// Covers each host entry point together with what happens when the host declines. A missing method
// on a host object has its own message, different from that of a plain object.
TEST(JsInterpreter, HostAnswersNamesPropertiesAndCalls) {
    Interpreter in;
    TestHost host;
    EXPECT_EQ(result_text(in, host, "answer + 1"), "43");
    EXPECT_EQ(result_text(in, host, "twice(4)"), "8");
    EXPECT_EQ(result_text(in, host, "doc.twice(5)"), "10");
    EXPECT_EQ(result_text(in, host, "doc.title = 'T'; doc.own = 1; doc.own"), "1");
    EXPECT_EQ(host.stored, "T");
    EXPECT_EQ(result_text(in, host, "'' + doc"), "[doc 7]");
    EXPECT_EQ(result_text(in, host, "try { doc.missing() } catch (e) { e.message }"),
              "\"missing\" is not available in this program");
    EXPECT_EQ(result_text(in, host, "try { unknownName } catch (e) { e.message }"), "\"unknownName\" is not defined");
    EXPECT_EQ(result_text(in, host, "typeof unknownName"), "undefined");
    // Forgets the lookups of the scripts above, so the count below concerns this script alone.
    host.asked.clear();
    EXPECT_EQ(result_text(in, host, "try { f(g()) } catch (e) { e.message }"), "\"g\" is not defined");
    // g() fails as an argument before f is looked up, so the name f must never reach the host.
    EXPECT_EQ(std::count(host.asked.begin(), host.asked.end(), "f"), 0) << "arguments come before the host";
}

// The endless inner loop uses up the steps of the outer run too, so the outer script cannot
// continue after the call.
TEST(JsInterpreter, NestedRunsShareTheBudget) {
    Interpreter in;
    TestHost host;
    EXPECT_EQ(result_text(in, host, "nested('1 + 1') + 1"), "3");
    EXPECT_EQ(result_text(in, host, "var n = 0; nested('for (;;) {}'); 'not reached'"),
              "error: the script ran for too long and was stopped");
    // The depth must return to zero on the failure path as well, otherwise the next run would
    // count as nested. Reading n afterwards shows that globals outlive a step failure.
    EXPECT_EQ(in.run_depth, 0u);
    EXPECT_EQ(result_text(in, host, "n"), "0");
}

// Walks one heap through several collections, so the order matters: later checks use slots freed
// by earlier ones.
TEST(JsInterpreter, CollectorFreesUnreachableObjectsAndKeepsRoots) {
    Interpreter in;
    EmptyHost host;
    auto kept = in.run(host, "var global_kept = {a: 1}; ({b: 2})");
    ASSERT_TRUE(kept.has_value());
    ASSERT_TRUE(kept->is_object());
    // Makes 50 objects that nothing refers to afterwards. The final 1 keeps the run's result from
    // holding on to one of them.
    ASSERT_TRUE(in.run(host, "(function () { for (var i = 0; i < 50; i++) ({}) })(); 1").has_value());
    // The completion value is set on purpose to show that a collection clears it. The object
    // itself survives only because it is also passed as a root.
    in.completion = *kept;
    in.collect_garbage({*kept});
    EXPECT_TRUE(in.completion.is_undefined());
    EXPECT_EQ(in.heap[kept->object].kind, ScriptObjectKind::Ordinary);
    ASSERT_NE(in.heap[kept->object].get_own("b"), nullptr);
    EXPECT_EQ(result_text(in, host, "global_kept.a"), "1");
    // At least 50, not exactly 50, since set-up and the runs may leave other unreachable objects
    // behind.
    EXPECT_GE(in.free_slots.size(), 50u);
    // The slot freed last (the highest unmarked index) is reused first.
    uint32_t highest_free = 0;
    for (uint32_t i = 0; i < in.heap.size(); ++i)
        if (in.heap[i].kind == ScriptObjectKind::FreeSlot) highest_free = i;
    auto next = in.run(host, "({c: 3})");
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->object, highest_free);
    // Without roots the object goes too.
    in.collect_garbage({});
    EXPECT_EQ(in.heap[kept->object].kind, ScriptObjectKind::FreeSlot);
    // Closures keep their scopes alive through the collector.
    ASSERT_TRUE(in.run(host, "var counter = (function () { var n = 10; return function () { return ++n } })()").has_value());
    in.collect_garbage({});
    // n starts at 10, so the calls give 11 and 12, which add up to 23. A lost scope would break
    // this.
    EXPECT_EQ(result_text(in, host, "counter() + counter()"), "23");
}

// The first run defines f and sets the baseline. The 100 later calls each need a scope, and the
// test never asks for a collection, so an unchanged count means each scope was released when its
// call ended.
TEST(JsInterpreter, UncapturedCallScopesAreFreedAtOnce) {
    Interpreter in;
    EmptyHost host;
    ASSERT_TRUE(in.run(host, "function f(x) { return x + 1 } f(1)").has_value());
    size_t live = in.live_objects();
    ASSERT_TRUE(in.run(host, "for (var i = 0; i < 100; i++) f(i)").has_value());
    EXPECT_EQ(in.live_objects(), live);
}

// POSIX zone texts count hours west of UTC as positive, so "XST-5:30" lies east and gives +330,
// and "YST8" gives -480.
TEST(JsInterpreter, LocalOffsetComesFromTheSystemZone) {
    // A zone east of UTC by five and a half hours, and one west of it, given as POSIX
    // zone texts (no zone database needed).
    const char* saved = std::getenv("TZ");
    // The text is copied because the pointer from getenv may not survive the setenv calls below.
    std::string old = saved ? saved : "";
    const std::pair<const char*, int32_t> zones[] = {{"XST-5:30", 330}, {"YST8", -480}, {"UTC0", 0}};
    for (auto [zone, minutes] : zones) {
        setenv("TZ", zone, 1);
        // The C library has to take in the new zone before the interpreter is built, since the
        // offset is read from it right after construction. For that reason each zone gets its own
        // interpreter.
        tzset();
        Interpreter in;
        EXPECT_EQ(in.local_offset_minutes, minutes) << zone;
        // Local readings of date texts follow the offset.
        EXPECT_EQ(core::js::parse_date_text("2021/05/14", in.local_offset_minutes),
                  core::js::make_time(2021, 4, 14, 0, 0, 0, 0) - minutes * 60000.0);
    }
    // The zone belongs to the whole process, so it is put back for later tests. A variable that
    // was not set is removed again, not left as an empty text.
    if (saved) setenv("TZ", old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace

namespace {

TEST(JsHeap, MemoryRecountCountsSharedTextsOnce) {
    // Each call builds its own interpreter, so the two results differ only in whether both
    // properties share one text.
    auto recount_after = [](bool shared) {
        Interpreter in;
        Interpreter::RunGuard guard(in);
        uint32_t o = in.place_object(ScriptObjectKind::Ordinary, std::monostate{});
        core::js::Text big(std::string(100000, 'x'));
        in.heap[o].set_own(core::js::Text("a"), ScriptValue::from_text(big));
        in.heap[o].set_own(core::js::Text("b"), shared ? ScriptValue::from_text(big)
                                                       : ScriptValue::from_str(std::string(100000, 'x')));
        // The running figure is only an estimate and may be forced. Pushing it past the fast limit
        // makes charge_memory count what is really held and replace the figure.
        in.memory_used = 0x6000000;
        EXPECT_TRUE(in.charge_memory(1).has_value());  // above the fast limit: a recount that passes
        return in.memory_used;
    };
    uint64_t shared = recount_after(true), separate = recount_after(false);
    // The forced value was twice this bound, so passing proves that the count replaced it.
    EXPECT_LT(shared, 0x3000000u);
    // The second copy adds its 100000 bytes and nothing else, because all other contents are
    // equal.
    EXPECT_EQ(separate - shared, 100000u);
}

TEST(JsHeap, MemoryRecountAboveTheLimitFails) {
    Interpreter in;
    Interpreter::RunGuard guard(in);
    uint32_t o = in.place_object(ScriptObjectKind::Array, std::vector<ScriptValue>());
    // Thirteen separate texts of 4194304 bytes make 54525952 bytes really in use, so here counting
    // again cannot bring the figure down and the charge must fail.
    for (int i = 0; i < 13; ++i) in.heap[o].elements().push_back(ScriptValue::from_str(std::string(0x400000, char('a' + i))));
    in.memory_used = 0x6000000;
    auto r = in.charge_memory(1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "the script used too much memory and was stopped");
}

// Up to 16 properties are searched without an index; the 17th builds one. set_own returns true
// only for a new name, and overwriting p3 keeps its place.
TEST(JsHeap, NameIndexAndPropertyOrder) {
    core::js::ScriptObject o;
    for (int i = 0; i < 16; ++i) o.set_own(core::js::Text("p" + std::to_string(i)), ScriptValue::from_number(i));
    EXPECT_EQ(o.name_index, nullptr);
    EXPECT_TRUE(o.set_own(core::js::Text("p16"), ScriptValue::from_number(16)));
    ASSERT_NE(o.name_index, nullptr);
    EXPECT_FALSE(o.set_own(core::js::Text("p3"), ScriptValue::from_number(33)));
    EXPECT_EQ(*o.find_own("p3"), 3u);
    EXPECT_EQ(o.properties[3].value.number, 33);
    EXPECT_TRUE(core::js::delete_own_property(o, "p0"));
    // Deleting p0 moves each later property down by one, so the index must follow: p16 goes from
    // 16 to 15. A stale entry would return a neighbour's value.
    EXPECT_EQ(*o.find_own("p16"), 15u);
    EXPECT_EQ(o.properties[0].name.view(), "p1");
    EXPECT_FALSE(o.find_own("p0").has_value());
}

TEST(JsHeap, StrictEqualityAndSetPropertyOnPrimitives) {
    using core::js::strict_equals;
    EXPECT_FALSE(strict_equals(ScriptValue::from_number(NAN), ScriptValue::from_number(NAN)));
    EXPECT_TRUE(strict_equals(ScriptValue::from_number(0.0), ScriptValue::from_number(-0.0)));
    EXPECT_TRUE(strict_equals(ScriptValue::from_str("ab"), ScriptValue::from_str("ab")));
    EXPECT_FALSE(strict_equals(ScriptValue::from_str("1"), ScriptValue::from_number(1)));
    Interpreter in;
    size_t before = in.heap.size();
    // Writing to a number is silently dropped, and the unchanged heap size shows that no temporary
    // object was created for it.
    in.set_property(ScriptValue::from_number(3), "x", ScriptValue::from_number(1));
    EXPECT_EQ(in.heap.size(), before);
}

TEST(JsHeap, ErrorTexts) {
    Interpreter in;
    EmptyHost host;
    EXPECT_EQ(result_text(in, host, "throw 1.5"), "error: 1.5");
    // With an empty message the text is the bare name, without a colon. For an uncaught error,
    // error_text gives only the message.
    ScriptValue e = in.new_error("TypeError", "");
    Interpreter::RunGuard guard(in);
    auto text = core::js::value_to_text(in, host, e);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->view(), "TypeError");
    EXPECT_EQ(core::js::error_text(in, core::js::ScriptError::thrown(in.new_error("Error", "x"))), "x");
    EXPECT_EQ(core::js::own_text_property(in, e.object, "name"), "TypeError");
    // A missing property gives an empty text, so callers cannot tell it from a property that is
    // empty.
    EXPECT_EQ(core::js::own_text_property(in, e.object, "nothing"), "");
}

}  // namespace
