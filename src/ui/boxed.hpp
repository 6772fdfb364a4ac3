// An optional value kept on the heap, so that a holder can be declared where only the type's
// name is known: the App names the state of its tools without including their headers. It
// reads like std::optional. Making or assigning a value needs the whole type; emptying the
// box does not, as the value brings its own deleter (made where the type was whole).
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
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    template <class U = T>
        requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::remove_cvref_t<U>, Boxed>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
    Boxed& operator=(U&& value) {
        if (value_)
            *value_ = std::forward<U>(value);
        else
            value_ = make(std::forward<U>(value));
        return *this;
    }
    // Takes what an optional holds, or empties the box.
    Boxed& operator=(std::optional<T>&& value) {
        if (value)
            *this = std::move(*value);
        else
            value_.reset();
        return *this;
    }
    Boxed& operator=(std::nullopt_t) noexcept {
        value_.reset();
        return *this;
    }

    template <class... Args>
    T& emplace(Args&&... args) {
        value_.reset();
        value_ = make(std::forward<Args>(args)...);
        return *value_;
    }
    void reset() noexcept { value_.reset(); }

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    T& operator*() noexcept { return *value_; }
    const T& operator*() const noexcept { return *value_; }
    T* operator->() noexcept { return value_.get(); }
    const T* operator->() const noexcept { return value_.get(); }

private:
    using Deleter = void (*)(T*);
    template <class... Args>
    static std::unique_ptr<T, Deleter> make(Args&&... args) {
        return {new T(std::forward<Args>(args)...), [](T* value) { delete value; }};
    }
    std::unique_ptr<T, Deleter> value_{nullptr, nullptr};
};

}  // namespace ui
