// Whether later drawing hides or overprints what a signed page showed: the page is drawn as
// the signed revision's reader saw it and as the whole file shows it, and the two pictures
// are compared where the signed page had text or anything painted.
#pragma once

#include "core/pdf/geometry.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace core::esign {

struct AreaOnPage {
    std::size_t page = 0;
    pdf::Rect rect{};  // x0, y0, x1, y1 in page space
    // A field the signed page kept empty for someone to fill in or sign: writing into it is
    // what it is there for, so only hiding what the signed page showed counts.
    bool set_aside = false;
    // What is drawn there only prints: the page is also compared as it prints.
    bool prints = false;
};

// The pages of one file's current revision, compared with those of its signed revisions. The
// current revision is read once, and only when a signed page has text or paint where an area
// lies: elsewhere nothing can be drawn over. One thread uses it.
class PageComparison {
public:
    explicit PageComparison(std::string_view current_bytes);  // must outlive this
    ~PageComparison();
    PageComparison(const PageComparison&) = delete;
    PageComparison& operator=(const PageComparison&) = delete;

    // For each area, whether the current picture differs there from the signed one on the
    // signed page's text or paint (for a set-aside area: whether it hides signed ink). A page
    // that cannot be drawn in either revision counts as drawn over in all its areas: nothing
    // then vouches for what it shows.
    std::vector<bool> drawn_over(std::string_view signed_bytes, const std::vector<AreaOnPage>& areas);

private:
    struct Current;
    struct Fonts;
    std::string_view current_bytes_;
    std::unique_ptr<Fonts> fonts_;
    std::unique_ptr<Current> current_;
    bool current_read_ = false;
};

}  // namespace core::esign
