#pragma once
// The one result type of the program: every layer's results are this template with its own
// error, so none of them can be dropped unread.

#include <expected>
#include <utility>

namespace platform::util {

// std::expected that may not be dropped unread: a failure is either handled or dropped on
// purpose, with a (void) and the reason beside it.
template <class T, class E>
class [[nodiscard]] Checked : public std::expected<T, E> {
public:
    using Base = std::expected<T, E>;
    using Base::Base;
    Checked(Base result) : Base(std::move(result)) {}
};

}  // namespace platform::util
