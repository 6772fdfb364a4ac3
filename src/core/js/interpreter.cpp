// The interpreter record: heap, budgets, built-in set-up, the run and the collector.
#include "core/js/interpreter.hpp"

#include "core/base/calendar.hpp"
#include "core/js/convert.hpp"
#include "core/js/date.hpp"
#include "core/js/lexer.hpp"
#include "core/js/parser.hpp"

#include <cmath>
#include <unordered_set>

namespace core::js {

namespace {

// Compared with a strict greater-than, so the 3000000th step still passes and the next one stops
// the run.
constexpr uint64_t kStepLimit = 3000000;
// The fast limit (96 MiB) bounds the cheap running sum, which only grows, while the recount limit
// (48 MiB) bounds what the heap is found to hold. Keep the first well above the second: a run that
// passes a recount then has at least 48 MiB of new charges before the next full heap walk.
constexpr uint64_t kFastMemoryLimit = 0x6000000;
constexpr uint64_t kRecountLimit = 0x3000000;
constexpr size_t kObjectLimit = 400000;
constexpr size_t kArrayLimit = 0x100000;
constexpr size_t kTextLimit = 0x400000;
// An object gets its index when the 17th property is added. Up to 16, find_own scans the list.
constexpr size_t kIndexThreshold = 16;
constexpr size_t kProgramCacheLimit = 512;

// NativePayload keeps these pointers without copying the characters, so names handed to it must
// live as long as the interpreter, as string literals do.
constexpr const char* kGlobalFunctions[] = {
    "parseInt", "parseFloat", "isNaN", "isFinite", "eval", "String", "Number", "Boolean",
    "Array", "Object", "Date", "RegExp", "Error", "TypeError", "RangeError", "SyntaxError",
    "ReferenceError", "EvalError", "encodeURIComponent", "decodeURIComponent", "encodeURI",
    "decodeURI", "escape", "unescape"};
constexpr const char* kMathFunctions[] = {"abs", "floor", "ceil", "round", "max", "min", "pow",
                                          "sqrt", "random", "sin", "cos", "tan", "asin", "acos",
                                          "atan", "atan2", "exp", "log", "trunc", "sign"};

// Maps each name to its position in properties. The keys are views of the names stored there, not
// copies, so an entry must not outlive its property. An existing index is replaced as a whole.
void build_index(ScriptObject& o) {
    o.name_index = std::make_unique<std::unordered_map<std::string_view, uint32_t>>();
    o.name_index->reserve(o.properties.size() * 2);
    for (uint32_t i = 0; i < o.properties.size(); ++i) o.name_index->emplace(o.properties[i].name.view(), i);
}

}  // namespace

// ---- own properties

std::optional<uint32_t> ScriptObject::find_own(std::string_view name) const {
    // Once an index exists, a miss in it is final and the list is not scanned. Code that adds to
    // or erases from properties directly must therefore keep the index in step, as set_own and
    // delete_own_property do.
    if (name_index) {
        auto it = name_index->find(name);
        if (it == name_index->end()) return std::nullopt;
        return it->second;
    }
    for (uint32_t i = 0; i < properties.size(); ++i) {
        const Text& n = properties[i].name;
        if (n.size() == name.size() && n.view() == name) return i;
    }
    return std::nullopt;
}

bool ScriptObject::set_own(Text name, ScriptValue value) {
    // An existing property keeps its position and its stored name, and only the value changes, so
    // the index stays right.
    if (auto i = find_own(name.view())) {
        properties[*i].value = std::move(value);
        return false;
    }
    properties.push_back({std::move(name), std::move(value)});
    // The view is taken from the stored name, not from the parameter, which has been moved from by
    // now.
    if (name_index) name_index->emplace(properties.back().name.view(), uint32_t(properties.size() - 1));
    else if (properties.size() > kIndexThreshold) build_index(*this);
    return true;
}

bool delete_own_property(ScriptObject& object, std::string_view name) {
    auto i = object.find_own(name);
    if (!i) return false;
    object.properties.erase(object.properties.begin() + *i);
    // Erasing shifts all later properties down by one, so their indexed positions would be wrong.
    // With a, b, c at 0, 1, 2, deleting a moves b to 0 and c to 1. The index is kept even if the
    // object falls back under the threshold.
    if (object.name_index) build_index(object);
    return true;
}

std::string property_key_text(const PropertyKey& key) {
    return key.is_index ? std::to_string(key.index) : std::string(key.text.view());
}

// ---- construction

Interpreter::Interpreter() {
    heap.reserve(64);
    // These must be the first objects placed: with an empty heap and no free slots, place_object
    // hands out 0, 1, 2 and so on, which is what the fixed slot constants rely on. No budget is
    // charged here.
    place_object(ScriptObjectKind::Host, HostPayload{0, 0});
    for (int i = 1; i <= 7; ++i) place_object(ScriptObjectKind::Ordinary, std::monostate{});
    double ms = now_ms();
    // The clamps keep the conversion in range, since turning a negative or too large double into
    // uint64_t is undefined.
    uint64_t seed = ms <= 0 ? 0 : ms >= 1.8e19 ? UINT64_MAX : uint64_t(ms);
    // Clearing the lowest bit and then mixing in an odd constant leaves that bit set, so the state
    // can't start at zero. A zero state would stay zero in next_random for good.
    random_state = (seed & ~uint64_t(1)) ^ 0x9e3779b97f4a7c15ULL;
    // Local time follows the system's zone, so "today" in scripts is the user's today.
    local_offset_minutes = base::system_offset_minutes();
    install_builtins();
}

void Interpreter::install_builtins() {
    // The value holds a slot index, not a pointer, so it stays good when placing further objects
    // makes the heap vector move.
    ScriptValue g = ScriptValue::from_object(global);
    set_property(g, "undefined", ScriptValue::undefined());
    set_property(g, "NaN", ScriptValue::from_number(NAN));
    set_property(g, "Infinity", ScriptValue::from_number(INFINITY));
    for (const char* name : kGlobalFunctions)
        set_property(g, name, ScriptValue::from_object(place_object(ScriptObjectKind::NativeFunction, NativePayload{name, 0})));
    uint32_t math = place_object(ScriptObjectKind::Ordinary, std::monostate{});
    ScriptValue m = ScriptValue::from_object(math);
    for (const char* name : kMathFunctions)
        set_property(m, name, ScriptValue::from_object(place_object(ScriptObjectKind::NativeFunction, NativePayload{name, 1})));
    const std::pair<const char*, double> constants[] = {
        {"PI", 3.141592653589793},     {"E", 2.718281828459045},      {"LN2", 0.6931471805599453},
        {"LN10", 2.302585092994046},   {"LOG2E", 1.4426950408889634}, {"LOG10E", 0.4342944819032518},
        {"SQRT2", 1.4142135623730951}, {"SQRT1_2", 0.7071067811865476}};
    for (auto& [name, value] : constants) set_property(m, name, ScriptValue::from_number(value));
    set_property(g, "Math", m);
    struct Constructor {
        const char* name;
        uint32_t prototype;
        uint8_t group;
        std::vector<const char*> statics;
    };
    // The group tells apart functions that share a name: parseInt is placed with group 0 as a
    // global and with group 3 under Number.
    const Constructor constructors[] = {
        {"String", string_prototype, 2, {"fromCharCode"}},
        {"Number", number_prototype, 3, {"isInteger", "isNaN", "isFinite", "parseFloat", "parseInt"}},
        {"Object", object_prototype, 4, {"keys"}},
        {"Array", array_prototype, 5, {"isArray"}},
        {"Date", date_prototype, 6, {"now", "parse", "UTC"}},
        {"RegExp", regexp_prototype, 0, {}},
        {"Function", function_prototype, 0, {}}};
    for (const auto& c : constructors) {
        // Names already installed as global functions are extended, so String stays callable and
        // gains its prototype and statics. Function is not among them and gets a plain object. The
        // value is copied out before more objects are placed, because the pointer would not
        // survive a move of the heap.
        const ScriptValue* existing = heap[global].get_own(c.name);
        ScriptValue ctor = existing ? *existing
                                    : ScriptValue::from_object(place_object(ScriptObjectKind::Ordinary, std::monostate{}));
        set_property(ctor, "prototype", ScriptValue::from_object(c.prototype));
        for (const char* s : c.statics)
            set_property(ctor, s, ScriptValue::from_object(place_object(ScriptObjectKind::NativeFunction, NativePayload{s, c.group})));
        set_property(g, c.name, ctor);
    }
    ScriptValue number = *heap[global].get_own("Number");
    set_property(number, "MAX_VALUE", ScriptValue::from_number(1.7976931348623157e308));
    set_property(number, "MIN_VALUE", ScriptValue::from_number(5e-324));
    set_property(number, "NaN", ScriptValue::from_number(NAN));
    set_property(number, "POSITIVE_INFINITY", ScriptValue::from_number(INFINITY));
    set_property(number, "NEGATIVE_INFINITY", ScriptValue::from_number(-INFINITY));
}

// A xorshift step on the 64-bit state. The top 53 bits, as many as a double holds exactly, are
// scaled by 2^-53, so the result is at least 0 and below 1.
double Interpreter::next_random() {
    uint64_t x = random_state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    random_state = x;
    return double(x >> 11) * 0x1.0p-53;
}

// ---- runs

void Interpreter::begin_entry() {
    // Only the outermost entry resets the counters and the stack base. A nested run goes on
    // spending the budgets of the one around it, so nesting can't be used to gain fresh steps or
    // memory.
    if (run_depth == 0) {
        stack_base = stack_position();
        stack_allowance = stack_limit;
        steps = 0;
        memory_used = 0;
        call_depth = 0;
    }
    ++run_depth;
}

void Interpreter::end_entry() {
    if (run_depth > 0) --run_depth;
}

// Entry and exit are tied to the guard's lifetime, so the depth is also restored on early returns
// such as a failed compile.
Interpreter::RunGuard::RunGuard(Interpreter& interpreter) : interpreter_(interpreter) { interpreter_.begin_entry(); }
Interpreter::RunGuard::~RunGuard() { interpreter_.end_entry(); }

ScriptRunResult Interpreter::run(ScriptHost& host, std::string_view text) {
    RunGuard guard(*this);
    std::unordered_set<std::string> snapshot;
    // The names are copied before anything runs, so that the globals a script adds can be told
    // from those it found.
    for (const auto& p : heap[global].properties) snapshot.emplace(p.name.view());
    auto program = compile(text);
    if (!program) return std::unexpected(program.error());
    auto result = exec_program(host, *program, global);
    if (result) return std::move(*result);
    const ScriptError& error = result.error();
    // When the outermost run ends for lack of memory, the globals it created are removed, so that
    // they no longer keep their values reachable and a later collect_garbage can free them.
    // Globals that existed before keep whatever value the script gave them. A nested run leaves
    // this to the outermost one.
    if (run_depth == 1 && !error.is_thrown() && error.message == kTooMuchMemory) {
        // Names are gathered first and deleted afterwards, since deleting shifts the list being
        // walked. They are copied because a view would lose its text with the property.
        std::vector<std::string> fresh;
        for (const auto& p : heap[global].properties)
            if (!snapshot.contains(std::string(p.name.view()))) fresh.emplace_back(p.name.view());
        for (const auto& name : fresh) delete_own_property(heap[global], name);
    }
    return std::unexpected(ScriptFailure{error.is_thrown() ? ScriptFailure::Kind::Thrown : ScriptFailure::Kind::Stopped,
                                         error_text(*this, error)});
}

// Turns text into a shared program by way of the cache, the size check, the lexer and the parser.
// Failures are not cached, so a bad text is processed again each time.
Checked<SharedProgram, ScriptFailure> Interpreter::compile(std::string_view text) {
    // Nesting is a budget of the parser: the same text is stopped the same way every time.
    auto failed = [](std::string text) {
        // The message text decides the kind, so the lexer and parser must report nesting with
        // exactly kNestedTooDeeply. Any other message counts as a syntax error.
        const auto kind = text == kNestedTooDeeply ? ScriptFailure::Kind::Stopped : ScriptFailure::Kind::Syntax;
        return std::unexpected(ScriptFailure{kind, std::move(text)});
    };
    std::string key(text);
    // The lookup may come before the size check because only texts that passed that check are ever
    // stored.
    if (auto it = program_cache.find(key); it != program_cache.end()) return it->second;
    if (text.size() > kTextLimit) return std::unexpected(ScriptFailure{ScriptFailure::Kind::TooLarge, std::string(kTooLarge)});
    auto tokens = lex(text);
    if (!tokens) return failed(std::move(tokens.error()));
    // A compile outside any run still needs a stack base for the parser's guard.
    uintptr_t base = run_depth > 0 ? stack_base : stack_position();
    uint64_t allowance = run_depth > 0 ? stack_allowance : stack_limit;
    auto parsed = parse_program(std::move(*tokens), base, allowance);
    if (!parsed) return failed(std::move(parsed.error()));
    auto program = std::make_shared<const ScriptProgram>(std::move(*parsed));
    // A full cache is emptied outright instead of evicting single entries. Programs in use live on
    // through their shared pointers, for example in FunctionPayload.
    if (program_cache.size() >= kProgramCacheLimit) program_cache.clear();
    program_cache.emplace(std::move(key), program);
    return SharedProgram(program);
}

// ---- collector

void Interpreter::collect_garbage(const std::vector<ScriptValue>& extra_roots) {
    std::vector<uint8_t> marked(heap.size(), 0);
    // An explicit work list replaces recursion, so long chains of objects can't exhaust the native
    // stack.
    std::vector<uint32_t> work = {0, 1, 2, 3, 4, 5, 6, 7};
    for (const auto& v : extra_roots)
        if (v.is_object()) work.push_back(v.object);
    auto push = [&](const ScriptValue& v) {
        if (v.is_object()) work.push_back(v.object);
    };
    while (!work.empty()) {
        uint32_t i = work.back();
        work.pop_back();
        // The mark is checked on removal, so duplicates on the list are harmless and cycles end.
        if (i >= heap.size() || marked[i]) continue;
        marked[i] = 1;
        const ScriptObject& o = heap[i];
        if (o.prototype != kNone) work.push_back(o.prototype);
        for (const auto& p : o.properties) push(p.value);
        // Each kind whose payload refers to other heap objects needs a case here. A new kind that
        // holds values or slot indices and is left out would have them freed while still in use.
        switch (o.kind) {
            case ScriptObjectKind::Array:
                for (const auto& e : o.elements()) push(e);
                break;
            case ScriptObjectKind::Function: work.push_back(std::get<FunctionPayload>(o.payload).scope); break;
            case ScriptObjectKind::Bound: {
                const auto& b = *std::get<std::unique_ptr<BoundPayload>>(o.payload);
                push(b.target);
                push(b.this_value);
                for (const auto& a : b.arguments) push(a);
                break;
            }
            case ScriptObjectKind::Wrapper: push(std::get<WrapperPayload>(o.payload).value); break;
            case ScriptObjectKind::Scope: {
                const auto& s = std::get<ScopePayload>(o.payload);
                if (s.parent != kNone) work.push_back(s.parent);
                if (s.has_this) push(s.this_value);
                break;
            }
            default: break;
        }
    }
    // Slots already free are skipped, because freeing one again would list it twice and later give
    // two objects the same slot.
    for (uint32_t i = 0; i < heap.size(); ++i)
        if (!marked[i] && heap[i].kind != ScriptObjectKind::FreeSlot) free_object(i);
    // The completion value is not a root and may name a slot just freed, so it is cleared. A
    // caller that needs it must copy it and pass it as an extra root.
    completion = ScriptValue::undefined();
}

// ---- budgets

Status Interpreter::tick() {
    if (++steps > kStepLimit) return stop(kTooLong);
    uintptr_t here = stack_position();
    // The distance is taken in either direction, so the check doesn't depend on which way the
    // stack grows.
    uintptr_t distance = here > stack_base ? here - stack_base : stack_base - here;
    if (distance / kStackGrowth > stack_allowance) return stop(kNestedTooDeeply);
    return {};
}

Status Interpreter::charge_steps(uint64_t n) {
    // An overflowing sum wraps to less than the old value. It is then pinned to the maximum, so a
    // huge charge can't slip under the limit.
    steps = steps + n < steps ? UINT64_MAX : steps + n;
    if (steps > kStepLimit) return stop(kTooLong);
    return {};
}

// Estimates what the whole heap holds, including objects left by earlier runs: 128 per slot, free
// ones too, 64 per property, 16 per array element, plus the text bytes. A text shared by several
// values is counted once, by its identity.
uint64_t Interpreter::recount_memory() const {
    uint64_t total = 0;
    std::unordered_set<const void*> seen;
    auto text_bytes = [&](const ScriptValue& v) {
        if (v.is_string() && v.text.identity() && seen.insert(v.text.identity()).second) total += v.text.size();
    };
    for (const auto& o : heap) {
        total += 128;
        for (const auto& p : o.properties) {
            total += 64;
            text_bytes(p.value);
        }
        if (o.kind == ScriptObjectKind::Array)
            for (const auto& e : o.elements()) {
                total += 16;
                text_bytes(e);
            }
    }
    return total;
}

Status Interpreter::charge_memory(uint64_t bytes) {
    memory_used = memory_used + bytes < memory_used ? UINT64_MAX : memory_used + bytes;
    if (memory_used <= kFastMemoryLimit) return {};
    // The running sum includes garbage that was dropped long ago, so it is replaced by the
    // recount. With 97 MiB charged but 10 MiB held, the run goes on from 10; with 50 MiB held it
    // stops.
    memory_used = recount_memory();
    if (memory_used > kRecountLimit) return stop(kTooMuchMemory);
    return {};
}

// ---- heap

uint32_t Interpreter::place_object(ScriptObjectKind kind, Payload payload, uint32_t prototype) {
    ScriptObject o;
    o.kind = kind;
    o.payload = std::move(payload);
    o.prototype = prototype;
    if (!free_slots.empty()) {
        uint32_t i = free_slots.back();
        free_slots.pop_back();
        heap[i] = std::move(o);
        return i;
    }
    heap.push_back(std::move(o));
    return uint32_t(heap.size() - 1);
}

ScriptResult<uint32_t> Interpreter::alloc_object(ScriptObjectKind kind, Payload payload, uint32_t prototype) {
    // The charge equals the 128 per slot in recount_memory. A failed charge or a full heap returns
    // an error without collecting, so no live object is freed behind the caller's back.
    if (auto c = charge_memory(128); !c) return std::unexpected(c.error());
    if (live_objects() >= kObjectLimit) return stop(kTooMuchMemory);
    return place_object(kind, std::move(payload), prototype);
}

// The slot must not be free already. Its index may be handed out again by the next place_object,
// so no value may still refer to it.
void Interpreter::free_object(uint32_t index) {
    ScriptObject& o = heap[index];
    // Move the contents out first: releasing them must not see a half-freed slot.
    ScriptObject old = std::move(o);
    o = ScriptObject{};
    o.kind = ScriptObjectKind::FreeSlot;
    free_slots.push_back(index);
}

ValueResult Interpreter::new_string(std::string text) {
    if (text.size() > kTextLimit) return stop(kTooMuchMemory);
    // Long texts also cost steps, one per 512 bytes: 5000 bytes cost 9, and anything under 512
    // costs none.
    if (auto c = charge_steps(text.size() / 512); !c) return std::unexpected(c.error());
    if (auto c = charge_memory(text.size()); !c) return std::unexpected(c.error());
    return ScriptValue::from_text(Text(text));
}

ValueResult Interpreter::new_array(std::vector<ScriptValue> values) {
    if (values.size() > kArrayLimit) return stop(kTooMuchMemory);
    // Only the elements are charged here. alloc_object adds its 128, so an array of 100 values
    // costs 1600 + 128 = 1728 bytes.
    if (auto c = charge_memory(16 * uint64_t(values.size())); !c) return std::unexpected(c.error());
    auto i = alloc_object(ScriptObjectKind::Array, std::move(values));
    if (!i) return std::unexpected(i.error());
    return ScriptValue::from_object(*i);
}

ScriptValue Interpreter::new_error(std::string_view name, std::string_view message) {
    // Placed without budget checks, so that building an error can't itself fail.
    uint32_t i = place_object(ScriptObjectKind::Error, std::monostate{});
    heap[i].set_own(Text("name"), ScriptValue::from_str(name));
    heap[i].set_own(Text("message"), ScriptValue::from_str(message));
    return ScriptValue::from_object(i);
}

void Interpreter::set_property(const ScriptValue& receiver, std::string_view name, ScriptValue value) {
    if (!receiver.is_object()) return;
    // Writes straight to the object's own properties, without asking the ScriptHost even when the
    // receiver is a host object.
    heap[receiver.object].set_own(Text(name), std::move(value));
}

std::optional<std::vector<ScriptValue>> Interpreter::array_elements(const ScriptValue& value) const {
    if (!value.is_object() || heap[value.object].kind != ScriptObjectKind::Array) return std::nullopt;
    // Returns a copy, so the caller can run scripts that change the array while walking it.
    // array_slice_at avoids the copy, but its view must not be held across such changes.
    return heap[value.object].elements();
}

std::span<const ScriptValue> Interpreter::array_slice_at(uint32_t index) const {
    if (heap[index].kind != ScriptObjectKind::Array) return {};
    return heap[index].elements();
}

Status Interpreter::set_array_elements(uint32_t index, std::vector<ScriptValue> values) {
    if (values.size() > kArrayLimit) return stop(kTooMuchMemory);
    ScriptObject& o = heap[index];
    bool is_array = o.kind == ScriptObjectKind::Array;
    size_t old = is_array ? o.elements().size() : 0;
    // Only growth is charged: going from 100 to 150 elements costs 800 bytes, and shrinking costs
    // nothing. A failed charge leaves the old elements in place.
    if (values.size() > old)
        if (auto c = charge_memory(16 * uint64_t(values.size() - old)); !c) return c;
    if (is_array) heap[index].elements() = std::move(values);
    return {};
}

ValueResult Interpreter::new_object_with(std::vector<std::pair<std::string, ScriptValue>> properties) {
    auto i = alloc_object(ScriptObjectKind::Ordinary, std::monostate{});
    if (!i) return std::unexpected(i.error());
    // If a name occurs twice, the later value wins but stays at the position of the first.
    for (auto& [name, value] : properties) heap[*i].set_own(Text(name), std::move(value));
    return ScriptValue::from_object(*i);
}

ValueResult Interpreter::new_date(double time) {
    auto i = alloc_object(ScriptObjectKind::Date, DatePayload{time});
    if (!i) return std::unexpected(i.error());
    return ScriptValue::from_object(*i);
}

ValueResult Interpreter::wrap_primitive(bool wrap, ScriptValue value) {
    // Without wrapping, the value goes back as it is and no object is charged.
    if (!wrap) return value;
    auto i = alloc_object(ScriptObjectKind::Wrapper, WrapperPayload{std::move(value)});
    if (!i) return std::unexpected(i.error());
    return ScriptValue::from_object(*i);
}

// ---- texts of failures

std::string own_text_property(const Interpreter& interpreter, uint32_t object, std::string_view name) {
    const ScriptValue* v = interpreter.heap[object].get_own(name);
    // A missing property and one that is not a string both give an empty text. The prototype chain
    // is not searched.
    if (!v || !v->is_string()) return {};
    return std::string(v->text.view());
}

// Reads only what is already stored and never calls into the script, so it can be used after a
// budget has run out. A thrown object that is not an Error, or whose message is not a string, gets
// the fixed text at the end.
std::string error_text(const Interpreter& interpreter, const ScriptError& error) {
    if (!error.is_thrown()) return error.message;
    const ScriptValue& v = error.value;
    if (v.is_number()) return number_to_text(v.number);
    if (v.is_string()) return std::string(v.text.view());
    if (v.is_object() && interpreter.heap[v.object].kind == ScriptObjectKind::Error) {
        const ScriptValue* m = interpreter.heap[v.object].get_own("message");
        if (m && m->is_string()) return std::string(m->text.view());
    }
    return "the script reported an error";
}

}  // namespace core::js
