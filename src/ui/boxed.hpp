// An optional value kept on the heap, so that a holder can be declared where only the type's
// name is known: the App names the state of its tools without including their headers. It
// reads like std::optional, and like one keeps its value's address: the slot is made with
// the first value and kept until the box goes, so emptying and filling the box again (the
// canvas takes the document out and puts it back every frame) neither allocates nor moves
// it. Making or assigning a value needs the whole type; emptying the box does not, as the
// slot brings its own clearing and deleting (made where the type was whole).
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace ui {

template <class T>
class Boxed {
public:
    Boxed() noexcept = default;
    Boxed(std::nullopt_t) noexcept {}
    Boxed(Boxed&& other) noexcept
        : slot_(std::move(other.slot_)), clear_(other.clear_), full_(std::exchange(other.full_, false)) {}
    // The value moves into this box's own slot, as an optional's would; the other is emptied.
    Boxed& operator=(Boxed&& other) {
        if (this == &other) return *this;
        if (other.full_) {
            *this = std::move(*other);
            other.reset();
        } else {
            reset();
        }
        return *this;
    }
    ~Boxed() = default;

    template <class U = T>
        requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::remove_cvref_t<U>, Boxed>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
    Boxed& operator=(U&& value) {
        if (full_)
            **slot_ = std::forward<U>(value);
        else
            emplace(std::forward<U>(value));
        return *this;
    }
    // Takes what an optional holds, or empties the box.
    Boxed& operator=(std::optional<T>&& value) {
        if (value)
            *this = std::move(*value);
        else
            reset();
        return *this;
    }
    Boxed& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }

    template <class... Args>
    T& emplace(Args&&... args) {
        reset();
        if (!slot_) {
            slot_ = {new std::optional<T>, [](std::optional<T>* slot) { delete slot; }};
            clear_ = [](std::optional<T>* slot) { slot->reset(); };
        }
        T& made = slot_->emplace(std::forward<Args>(args)...);
        full_ = true;
        return made;
    }
    void reset() noexcept {
        if (!full_) return;
        full_ = false;
        clear_(slot_.get());
    }

    bool has_value() const noexcept { return full_; }
    explicit operator bool() const noexcept { return full_; }
    T& operator*() noexcept { return **slot_; }
    const T& operator*() const noexcept { return **slot_; }
    T* operator->() noexcept { return &**slot_; }
    const T* operator->() const noexcept { return &**slot_; }

private:
    using Slot = std::optional<T>;
    std::unique_ptr<Slot, void (*)(Slot*)> slot_{nullptr, nullptr};
    void (*clear_)(Slot*) = nullptr;
    bool full_ = false;
};

}  // namespace ui
