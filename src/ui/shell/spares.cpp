#include "ui/shell/spares.hpp"

#include <algorithm>

namespace ui::shell::detail {

std::optional<std::uint64_t> SpareTextures::take(TextureShape shape) {
    auto found = std::find_if(spares_.rbegin(), spares_.rend(), [&](const Spare& s) { return s.shape == shape; });
    if (found == spares_.rend()) return std::nullopt;
    std::uint64_t id = found->id;
    bytes_ -= found->shape.bytes();
    spares_.erase(std::next(found).base());
    return id;
}

std::vector<std::uint64_t> SpareTextures::keep(std::uint64_t id, TextureShape shape, Clock::time_point now) {
    if (max_count_ == 0 || shape.bytes() > max_bytes_) return {id};
    // The oldest that must go to make room. A smaller texture never pushes out a larger spare:
    // paging drops a thumbnail about as often as a page, and the page's storage is the one
    // whose fresh memory costs a fault every 4 KiB.
    std::size_t leaving = 0, count = spares_.size(), bytes = bytes_;
    while (leaving < spares_.size() && (count + 1 > max_count_ || bytes + shape.bytes() > max_bytes_)) {
        if (spares_[leaving].shape.bytes() > shape.bytes()) return {id};
        bytes -= spares_[leaving].shape.bytes();
        --count;
        ++leaving;
    }
    std::vector<std::uint64_t> freed;
    for (std::size_t i = 0; i < leaving; ++i) freed.push_back(spares_[i].id);
    spares_.erase(spares_.begin(), spares_.begin() + static_cast<std::ptrdiff_t>(leaving));
    bytes_ = bytes;
    spares_.push_back({id, shape, now});
    bytes_ += shape.bytes();
    return freed;
}

std::vector<std::uint64_t> SpareTextures::expire(Clock::time_point now) {
    std::vector<std::uint64_t> freed;
    std::erase_if(spares_, [&](const Spare& s) {
        if (now - s.kept <= max_idle_) return false;
        freed.push_back(s.id);
        bytes_ -= s.shape.bytes();
        return true;
    });
    return freed;
}

std::optional<SpareTextures::Clock::time_point> SpareTextures::next_expiry() const {
    if (spares_.empty()) return std::nullopt;
    return spares_.front().kept + max_idle_;  // oldest first
}

std::vector<std::uint64_t> SpareTextures::take_all() {
    std::vector<std::uint64_t> all;
    for (const Spare& s : spares_) all.push_back(s.id);
    spares_.clear();
    bytes_ = 0;
    return all;
}

}  // namespace ui::shell::detail
