// What the window keeps of a comparison while it is shown.
#pragma once

#include "core/compare/compare.hpp"
#include "ui/view/view.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ui::view {

// The comparison shown side by side: the other file with its own render thread, the
// differences, and the changed pages in ascending order.
struct ComparisonState {
    std::optional<std::size_t> current_change;
    std::optional<std::uint64_t> jump_to_page;  // the view takes it (clearing it) when it draws
    Document other;
    core::compare::ComparisonResult result;
    std::vector<std::uint64_t> changed_pages;
};

}  // namespace ui::view
