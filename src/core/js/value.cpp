/*
 * Allocates and frees the counted storage behind Text, and compares and tests script values by
 * their tag. A Text starts with one reference, and the release that drops the last one frees the
 * block.
 */
#include "core/js/value.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace core::js {

Text::Text(std::string_view bytes) {
    if (bytes.empty()) return;
    // sizeof(Rep) already includes one byte of data, which leaves room for the closing zero.
    void* memory = std::malloc(sizeof(Rep) + bytes.size());
    if (!memory) throw std::bad_alloc();
    rep_ = static_cast<Rep*>(memory);
    new (&rep_->refs) std::atomic<uint32_t>(1);
    rep_->size = static_cast<uint32_t>(bytes.size());
    std::memcpy(rep_->data, bytes.data(), bytes.size());
    rep_->data[bytes.size()] = 0;
}

void Text::release() noexcept {
    // fetch_sub returns the count before the decrement, so 1 means this was the last owner. The
    // acquire-release order makes the other owners' accesses happen before the free.
    if (rep_ && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        rep_->refs.~atomic();
        std::free(rep_);
    }
    rep_ = nullptr;
}

bool strict_equals(const ScriptValue& a, const ScriptValue& b) {
    if (a.tag != b.tag) return false;
    switch (a.tag) {
        case Tag::Undefined:
        case Tag::Null: return true;
        case Tag::Boolean: return a.boolean == b.boolean;
        case Tag::Number: return a.number == b.number;
        case Tag::String: return a.text == b.text;
        case Tag::Object: return a.object == b.object;
    }
    return false;
}

bool truthy(const ScriptValue& v) {
    switch (v.tag) {
        case Tag::Undefined:
        case Tag::Null: return false;
        case Tag::Boolean: return v.boolean;
        // Zero, negative zero and NaN are false.
        case Tag::Number: return !(v.number == 0 || std::isnan(v.number));
        case Tag::String: return !v.text.empty();
        case Tag::Object: return true;
    }
    return false;
}

}  // namespace core::js
