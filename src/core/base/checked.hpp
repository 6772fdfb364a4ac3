#pragma once
// The program's one result template, for the core's folders above this one.

#include "platform/util/checked.hpp"

namespace core::base {

using platform::util::Checked;

}  // namespace core::base
