// Script values, shared texts and the failures of script execution.
#pragma once

#include "core/base/checked.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace core::js {

using base::Checked;

// An immutable UTF-8 text with an atomic reference count. Copies share the bytes; the
// empty text holds no storage at all.
class Text {
public:
    Text() = default;
    explicit Text(std::string_view bytes);
    Text(const Text& other) noexcept : rep_(other.rep_) { retain(); }
    Text(Text&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
    Text& operator=(const Text& other) noexcept {
        if (rep_ != other.rep_) {
            other.retain();
            release();
            rep_ = other.rep_;
        }
        return *this;
    }
    Text& operator=(Text&& other) noexcept {
        if (this != &other) {
            release();
            rep_ = std::exchange(other.rep_, nullptr);
        }
        return *this;
    }
    ~Text() { release(); }

    std::string_view view() const { return rep_ ? std::string_view(rep_->data, rep_->size) : std::string_view(); }
    size_t size() const { return rep_ ? rep_->size : 0; }
    bool empty() const { return size() == 0; }
    // The storage's identity: what the memory recount counts once.
    const void* identity() const { return rep_; }
    bool operator==(const Text& other) const { return rep_ == other.rep_ || view() == other.view(); }
    bool operator==(std::string_view other) const { return view() == other; }

private:
    struct Rep {
        std::atomic<uint32_t> refs;
        uint32_t size;
        char data[1];
    };
    void retain() const noexcept {
        if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;
    Rep* rep_ = nullptr;
};

enum class Tag : uint8_t { Undefined, Null, Boolean, Number, String, Object };

// The tagged value of the language. A String shares its text; an Object is a heap slot.
struct ScriptValue {
    Tag tag = Tag::Undefined;
    bool boolean = false;
    uint32_t object = 0;
    double number = 0;
    Text text;

    static ScriptValue undefined() { return {}; }
    static ScriptValue null() { return make(Tag::Null); }
    static ScriptValue from_bool(bool b) {
        ScriptValue v = make(Tag::Boolean);
        v.boolean = b;
        return v;
    }
    static ScriptValue from_number(double n) {
        ScriptValue v = make(Tag::Number);
        v.number = n;
        return v;
    }
    static ScriptValue from_text(Text t) {
        ScriptValue v = make(Tag::String);
        v.text = std::move(t);
        return v;
    }
    static ScriptValue from_str(std::string_view s) { return from_text(Text(s)); }
    static ScriptValue from_string(const std::string& s) { return from_text(Text(s)); }
    static ScriptValue from_object(uint32_t index) {
        ScriptValue v = make(Tag::Object);
        v.object = index;
        return v;
    }
    ScriptValue clone() const { return *this; }

    bool is_undefined() const { return tag == Tag::Undefined; }
    bool is_nullish() const { return tag == Tag::Undefined || tag == Tag::Null; }
    bool is_number() const { return tag == Tag::Number; }
    bool is_string() const { return tag == Tag::String; }
    bool is_object() const { return tag == Tag::Object; }

private:
    static ScriptValue make(Tag t) {
        ScriptValue v;
        v.tag = t;
        return v;
    }
};

// Tags equal and: NaN equals nothing, 0 equals -0, texts by bytes, objects by slot.
bool strict_equals(const ScriptValue& a, const ScriptValue& b);

// The truth value of a value.
bool truthy(const ScriptValue& v);

// How an operation fails: a value a script may catch, or a fixed message that ends the run.
struct ScriptError {
    enum class Kind : uint8_t { Thrown, Stopped };
    Kind kind = Kind::Stopped;
    ScriptValue value;    // Thrown
    std::string message;  // Stopped

    static ScriptError thrown(ScriptValue v) { return {Kind::Thrown, std::move(v), {}}; }
    static ScriptError stopped(std::string text) { return {Kind::Stopped, {}, std::move(text)}; }
    bool is_thrown() const { return kind == Kind::Thrown; }
};

template <class T>
using ScriptResult = Checked<T, ScriptError>;
using ValueResult = ScriptResult<ScriptValue>;
using Status = ScriptResult<void>;

// The fixed texts of the budgets; scripts cannot catch them.
inline constexpr std::string_view kTooLong = "the script ran for too long and was stopped";
inline constexpr std::string_view kTooMuchMemory = "the script used too much memory and was stopped";
inline constexpr std::string_view kTooManyCalls = "the script called itself too many times and was stopped";
inline constexpr std::string_view kNestedTooDeeply = "the script is nested too deeply and was stopped";
inline constexpr std::string_view kTooLarge = "the script is too large";

inline std::unexpected<ScriptError> stop(std::string_view message) {
    return std::unexpected(ScriptError::stopped(std::string(message)));
}

}  // namespace core::js
