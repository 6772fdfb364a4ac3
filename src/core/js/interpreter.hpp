// The script interpreter of form scripts: values on an object heap, compiled programs,
// execution under step, memory, object, text and nesting budgets.
//
// One name per thing, used throughout this module (where older notes use another name,
// that one is given after the slash):
//   ScriptError::Thrown / Throw     a thrown value that scripts may catch
//   ScriptError::Stopped / Fatal    a fixed message that ends the run (budgets, nesting,
//                                   compile errors); never caught
//   ScriptObjectKind::Host / HostObject   the host's objects, the global object included
//   Interpreter::heap / objects     the object slots; free_slots are reused last-in first-out
//   Interpreter::memory_used / memory     the run's charged bytes
//   Interpreter::stack_limit / stack_allowance_setting   the allowance a run starts with
//   Interpreter::local_offset_minutes / time_zone_minutes   local time east of UTC; taken
//                                   from the system's zone, so "today" is the user's today
//   Interpreter::place_object / insert_object   a slot without budget checks
//   ScriptObject::find_own, set_own / find_own_property, define_own_property
//   Interpreter::new_string / new_text_value   the budgeted way to make a script's text
//   Interpreter::put_value / set_member        every store through a reference
//   Interpreter::callee_of / describe_callable what a value is as a callee
//   Interpreter::date_from_arguments / date_value_from_args
//   own_text_property / own_string_property
//   parse_float, parse_int / parse_float_text, parse_int_text
//   percent_encode, percent_decode / encode_text, decode_text
//   insert_exponent_plus / exponent_with_sign
// The well-known objects are fixed slots 0 to 7: the global object, then the prototypes
// of Object, Array, String, Number, Function, Date and RegExp.
#pragma once

#include "core/js/syntax.hpp"
#include "core/js/value.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace core::js {

class Interpreter;

enum class ScriptObjectKind : uint8_t {
    Ordinary, Array, Function, NativeFunction, BuiltinMethod, HostMethod, Bound, Date, RegExp, Wrapper,
    Error, Host, Scope, FreeSlot
};

// A compiled pattern; the pattern engine defines it.
struct PatternProgram;

struct RegExpRecord {
    Text source;
    Text flags;
    std::shared_ptr<const PatternProgram> pattern;
    double last_index = 0;
    bool global = false, ignore_case = false, multiline = false;
};

struct FunctionPayload {
    SharedProgram program;
    FunctionId function = 0;
    uint32_t scope = 0;  // the scope the function closes over
};
struct NativePayload {
    const char* name = "";
    uint8_t group = 0;  // 0 global, 1 Math, 2 String, 3 Number, 4 Object, 5 Array, 6 Date
};
struct MethodPayload {
    const char* name = "";  // a name of the built-in method tables
};
struct HostMethodPayload {
    Text name;
    uint32_t type = 0, index = 0;
};
struct BoundPayload {
    std::vector<ScriptValue> arguments;
    ScriptValue target;
    ScriptValue this_value;
};
struct HostPayload {
    uint32_t type = 0, index = 0;
};
struct ScopePayload {
    uint32_t parent = kNone;
    bool has_this = false;
    ScriptValue this_value;
};
struct WrapperPayload {
    ScriptValue value;
};
struct DatePayload {
    double time = 0;
};

using Payload = std::variant<std::monostate, std::vector<ScriptValue>, FunctionPayload, NativePayload,
                             MethodPayload, HostMethodPayload, std::unique_ptr<BoundPayload>, DatePayload,
                             std::shared_ptr<RegExpRecord>, WrapperPayload, HostPayload, ScopePayload>;

struct Property {
    Text name;
    ScriptValue value;
};

struct ScriptObject {
    std::vector<Property> properties;
    std::unique_ptr<std::unordered_map<std::string_view, uint32_t>> name_index;
    ScriptObjectKind kind = ScriptObjectKind::Ordinary;
    uint32_t prototype = kNone;
    bool captured = false;
    Payload payload;

    std::optional<uint32_t> find_own(std::string_view name) const;
    // Replaces in place or appends; true when appended.
    bool set_own(Text name, ScriptValue value);
    const ScriptValue* get_own(std::string_view name) const {
        auto i = find_own(name);
        return i ? &properties[*i].value : nullptr;
    }

    std::vector<ScriptValue>& elements() { return std::get<std::vector<ScriptValue>>(payload); }
    const std::vector<ScriptValue>& elements() const { return std::get<std::vector<ScriptValue>>(payload); }
};

bool delete_own_property(ScriptObject& object, std::string_view name);

// Through this the scripts reach the document. "None" answers let the lookup go on.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    virtual ScriptResult<std::optional<ScriptValue>> get_property(Interpreter& interpreter, uint32_t type,
                                                                  uint32_t index, std::string_view name) = 0;
    // False: not handled, the interpreter stores an own property.
    virtual ScriptResult<bool> set_property(Interpreter& interpreter, uint32_t type, uint32_t index,
                                            std::string_view name, const ScriptValue& value) = 0;
    virtual ScriptResult<std::optional<ScriptValue>> call_method(Interpreter& interpreter, uint32_t type,
                                                                 uint32_t index, std::string_view name,
                                                                 std::vector<ScriptValue>& arguments) = 0;
};

// A host with no objects of its own: every question is answered with none.
class EmptyHost final : public ScriptHost {
public:
    ScriptResult<std::optional<ScriptValue>> get_property(Interpreter&, uint32_t, uint32_t, std::string_view) override {
        return std::nullopt;
    }
    ScriptResult<bool> set_property(Interpreter&, uint32_t, uint32_t, std::string_view, const ScriptValue&) override {
        return false;
    }
    ScriptResult<std::optional<ScriptValue>> call_method(Interpreter&, uint32_t, uint32_t, std::string_view,
                                                         std::vector<ScriptValue>&) override {
        return std::nullopt;
    }
};

struct Completion {
    enum class Type : uint8_t { Normal, Return, Break, Continue };
    Type type = Type::Normal;
    ScriptValue value;
    bool has_label = false;
    Text label;

    static Completion normal() { return {}; }
};
using CompletionResult = ScriptResult<Completion>;

struct PropertyKey {
    bool is_index = false;
    uint32_t index = 0;
    Text text;

    static PropertyKey from_text(Text t) { return {false, 0, std::move(t)}; }
    static PropertyKey from_index(uint32_t i) { return {true, i, {}}; }
};
std::string property_key_text(const PropertyKey& key);

struct Reference {
    bool is_name = false;
    Text name;
    ScriptValue base;
    PropertyKey key;
};

// What a value is as a callee.
struct Callee {
    enum class Kind : uint8_t { Script, Native, BuiltinMethod, HostMethod, Bound, NotCallable };
    Kind kind = Kind::NotCallable;
    FunctionPayload script;
    NativePayload native;
    const char* method = "";
    HostMethodPayload host_method;
    ScriptValue target, bound_this;
    std::vector<ScriptValue> bound_arguments;
};

// Why a script gave no value, in the kinds its callers tell apart, with the failure's text.
// Against the document core's kinds: Syntax is Damaged, TooLarge and Stopped are TooLarge,
// Thrown is the script's own refusal.
struct ScriptFailure {
    enum class Kind : uint8_t {
        Syntax,    // the text does not compile
        TooLarge,  // the text is longer than a script may be
        Stopped,   // a budget (time, memory, calls, nesting) ended it: running it again ends the same
        Thrown,    // the script threw and nothing caught it
    };
    Kind kind = Kind::Syntax;
    std::string text;
};

// The outcome of a run: the completion value, or why there is none.
using ScriptRunResult = Checked<ScriptValue, ScriptFailure>;

class Interpreter {
public:
    Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // ---- entry points
    [[nodiscard]] ScriptRunResult run(ScriptHost& host, std::string_view text);
    void collect_garbage(const std::vector<ScriptValue>& extra_roots);
    [[nodiscard]] Checked<SharedProgram, ScriptFailure> compile(std::string_view text);
    ValueResult exec_program(ScriptHost& host, const SharedProgram& program, uint32_t scope);

    // Brackets work done outside run (the stack guard and counters are set up for an
    // outermost entry), for hosts that compile or convert between runs.
    class RunGuard {
    public:
        explicit RunGuard(Interpreter& interpreter);
        ~RunGuard();
        RunGuard(const RunGuard&) = delete;
        RunGuard& operator=(const RunGuard&) = delete;

    private:
        Interpreter& interpreter_;
    };

    // ---- budgets
    Status tick();
    Status charge_steps(uint64_t n);
    Status charge_memory(uint64_t bytes);

    // ---- heap
    ScriptObject& object(uint32_t index) { return heap[index]; }
    const ScriptObject& object(uint32_t index) const { return heap[index]; }
    ScriptResult<uint32_t> alloc_object(ScriptObjectKind kind, Payload payload, uint32_t prototype = kNone);
    uint32_t place_object(ScriptObjectKind kind, Payload payload, uint32_t prototype = kNone);
    void free_object(uint32_t index);
    size_t live_objects() const { return heap.size() - free_slots.size(); }

    ValueResult new_string(std::string text);
    ValueResult new_array(std::vector<ScriptValue> values);
    ScriptValue new_error(std::string_view name, std::string_view message);
    std::unexpected<ScriptError> throw_error(std::string_view name, std::string_view message) {
        return std::unexpected(ScriptError::thrown(new_error(name, message)));
    }
    void set_property(const ScriptValue& receiver, std::string_view name, ScriptValue value);
    std::optional<std::vector<ScriptValue>> array_elements(const ScriptValue& value) const;
    // A read-only view of an Array's elements; empty for any other object.
    std::span<const ScriptValue> array_slice_at(uint32_t index) const;
    Status set_array_elements(uint32_t index, std::vector<ScriptValue> values);
    ValueResult new_object_with(std::vector<std::pair<std::string, ScriptValue>> properties);
    ValueResult new_date(double time);
    ValueResult wrap_primitive(bool wrap, ScriptValue value);

    // ---- conversions
    ValueResult to_primitive(ScriptHost& host, const ScriptValue& value, int hint);
    ScriptResult<double> to_number(ScriptHost& host, const ScriptValue& value);
    ScriptResult<Text> object_text(ScriptHost& host, uint32_t index);
    ScriptResult<double> integer_argument(ScriptHost& host, const std::vector<ScriptValue>& args, size_t i,
                                          double fallback);
    ScriptResult<Text> join_values(ScriptHost& host, const std::vector<ScriptValue>& values, std::string_view separator);
    ScriptResult<double> date_from_arguments(ScriptHost& host, const std::vector<ScriptValue>& args);

    // ---- statements, loops and scopes
    CompletionResult run_statement(ScriptHost& host, const SharedProgram& program, StmtId id, uint32_t scope);
    CompletionResult run_statements(ScriptHost& host, const SharedProgram& program, const std::vector<StmtId>& list,
                                    uint32_t scope);
    CompletionResult run_loop(ScriptHost& host, const SharedProgram& program, StmtId id, uint32_t scope,
                              const Text* label);
    ScriptResult<std::optional<ScriptValue>> read_variable(ScriptHost& host, uint32_t scope, std::string_view name);
    Status assign_variable(ScriptHost& host, uint32_t scope, const Text& name, ScriptValue value);
    void release_scope(uint32_t scope);
    void capture_chain(uint32_t scope);

    // ---- expressions and properties
    ValueResult eval_expression(ScriptHost& host, const SharedProgram& program, ExprId id, uint32_t scope);
    ScriptResult<Reference> evaluate_reference(ScriptHost& host, const SharedProgram& program, ExprId id,
                                               uint32_t scope);
    ValueResult get_reference_value(ScriptHost& host, const Reference& reference, uint32_t scope);
    ValueResult binary_operator(ScriptHost& host, BinaryOp op, const ScriptValue& left, const ScriptValue& right);
    ScriptResult<bool> loose_equals(ScriptHost& host, const ScriptValue& a, const ScriptValue& b);
    ValueResult concat_texts(std::string_view left, std::string_view right);
    ScriptResult<PropertyKey> to_property_key(ScriptHost& host, const ScriptValue& value);
    ScriptResult<std::optional<ScriptValue>> get_property(ScriptHost& host, const ScriptValue& receiver,
                                                          const PropertyKey& key);
    ValueResult get_member(ScriptHost& host, const ScriptValue& receiver, const PropertyKey& key);
    const char* builtin_method_table(const ScriptValue& receiver, std::string_view name) const;
    Status put_value(ScriptHost& host, const Reference& reference, ScriptValue value, uint32_t scope);

    // ---- calls
    ValueResult eval_call(ScriptHost& host, const SharedProgram& program, ExprId id, uint32_t scope);
    ScriptResult<std::vector<ScriptValue>> eval_arguments(ScriptHost& host, const SharedProgram& program,
                                                          const std::vector<ExprId>& list, uint32_t scope);
    ValueResult call_method(ScriptHost& host, const ScriptValue& receiver, const PropertyKey& key,
                            std::vector<ScriptValue> arguments);
    ValueResult call_found_value(ScriptHost& host, const ScriptValue& value, const ScriptValue& this_value,
                                 std::vector<ScriptValue> arguments, std::string_view name);
    ValueResult construct(ScriptHost& host, const ScriptValue& callee, std::vector<ScriptValue> arguments);
    Callee callee_of(const ScriptValue& value) const;
    bool is_callable(const ScriptValue& value) const;
    ValueResult call_value(ScriptHost& host, const ScriptValue& callee, const ScriptValue& this_value,
                           std::vector<ScriptValue> arguments);
    ValueResult call_script_function(ScriptHost& host, const FunctionPayload& function, const ScriptValue& this_value,
                                     const ScriptValue& called, std::vector<ScriptValue> arguments);
    ValueResult call_builtin_function(ScriptHost& host, std::string_view name, uint8_t group,
                                      std::vector<ScriptValue> arguments, bool construct);

    // ---- built-in support
    ValueResult eval_text(ScriptHost& host, const ScriptValue* argument, uint32_t scope);
    ScriptResult<std::vector<ScriptValue>> enumerable_keys(const ScriptValue& value);
    double next_random();

    // ---- state (the well-known slot indices are fixed)
    static constexpr uint32_t global = 0;
    static constexpr uint32_t object_prototype = 1;
    static constexpr uint32_t array_prototype = 2;
    static constexpr uint32_t string_prototype = 3;
    static constexpr uint32_t number_prototype = 4;
    static constexpr uint32_t function_prototype = 5;
    static constexpr uint32_t date_prototype = 6;
    static constexpr uint32_t regexp_prototype = 7;

    std::vector<ScriptObject> heap;
    std::vector<uint32_t> free_slots;
    ScriptValue completion;
    std::unordered_map<std::string, SharedProgram> program_cache;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const PatternProgram>> pattern_cache;
    uint64_t steps = 0;
    uint64_t memory_used = 0;
    uint64_t call_depth = 0;
    uintptr_t stack_base = 0;
    uint64_t stack_allowance = 0x28000;
    uint64_t stack_limit = 0x28000;
    uint64_t random_state = 0;
    uint32_t run_depth = 0;
    int32_t local_offset_minutes = 0;

private:
    void begin_entry();
    void end_entry();
    ValueResult eval_object_literal(ScriptHost& host, const SharedProgram& program, const Expr& e, uint32_t scope);
    ValueResult eval_unary(ScriptHost& host, const SharedProgram& program, const Expr& e, uint32_t scope);
    ValueResult eval_delete(ScriptHost& host, const SharedProgram& program, const Expr& e, uint32_t scope);
    ValueResult eval_update(ScriptHost& host, const SharedProgram& program, const Expr& e, uint32_t scope);
    ValueResult eval_assign(ScriptHost& host, const SharedProgram& program, const Expr& e, uint32_t scope);
    ValueResult instance_of(ScriptHost& host, const ScriptValue& left, const ScriptValue& right);
    ValueResult make_function(const SharedProgram& program, FunctionId function, uint32_t scope);
    ValueResult call_host_method(ScriptHost& host, uint32_t index, std::vector<ScriptValue>& arguments);
    ValueResult call_bound(ScriptHost& host, uint32_t index, std::vector<ScriptValue> arguments);
    bool is_global_eval(const ScriptValue& value) const;
    CompletionResult run_try(ScriptHost& host, const SharedProgram& program, const Stmt& s, uint32_t scope);
    CompletionResult run_switch(ScriptHost& host, const SharedProgram& program, const Stmt& s, uint32_t scope);
    CompletionResult run_for_in(ScriptHost& host, const SharedProgram& program, const Stmt& s, uint32_t scope,
                                const Text* label);
    ScriptResult<std::optional<ScriptValue>> chain_lookup(const ScriptValue& receiver, std::string_view name) const;
    Status resize_array(uint32_t index, uint64_t length);
    uint64_t recount_memory() const;
    void install_builtins();
};

// The language's texts of values.
ScriptResult<Text> value_to_text(Interpreter& interpreter, ScriptHost& host, const ScriptValue& value);
std::string error_text(const Interpreter& interpreter, const ScriptError& error);
std::string own_text_property(const Interpreter& interpreter, uint32_t object, std::string_view name);
std::string_view type_of(const Interpreter& interpreter, const ScriptValue& value);
ScriptValue next_char_text(std::string_view text, size_t& cursor, bool& at_end);

// Loop outcome of a body's completion: go on, leave with Normal, or leave with it.
enum class LoopStep { GoOn, LeaveNormal, LeaveWith };
LoopStep filter_loop_completion(const Completion& completion, const Text* label);

// Built-in methods run by name for a receiver; a name nothing handles is a TypeError.
ValueResult call_builtin_method(Interpreter& interpreter, ScriptHost& host, std::string_view name,
                                const ScriptValue& receiver, std::vector<ScriptValue> arguments);

// A pattern literal or RegExp made into a RegExp object.
ValueResult compile_pattern(Interpreter& interpreter, std::string_view source, std::string_view flags);

}  // namespace core::js
