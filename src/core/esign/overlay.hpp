// Whether later drawing hides or overprints what a signed page showed: the page is drawn as
// the signed revision's reader saw it and as the whole file shows it, and the two pictures
// are compared where the signed page had text or anything painted.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace core::esign {

struct AreaOnPage {
    std::size_t page = 0;
    std::array<double, 4> rect{};  // x0, y0, x1, y1 in page space
};

// For each area, whether the current picture differs there from the signed one on the
// signed page's text or paint. A page that cannot be drawn in either revision counts as
// drawn over in all its areas: nothing then vouches for what it shows.
std::vector<bool> drawn_over(std::string_view signed_bytes, std::string_view current_bytes,
                             const std::vector<AreaOnPage>& areas);

}  // namespace core::esign
