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
    std::vector<std::uint64_t> freed;
    while (!spares_.empty() && (spares_.size() + 1 > max_count_ || bytes_ + shape.bytes() > max_bytes_)) {
        freed.push_back(spares_.front().id);
        bytes_ -= spares_.front().shape.bytes();
        spares_.erase(spares_.begin());
    }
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

std::vector<std::uint64_t> SpareTextures::take_all() {
    std::vector<std::uint64_t> all;
    for (const Spare& s : spares_) all.push_back(s.id);
    spares_.clear();
    bytes_ = 0;
    return all;
}

}  // namespace ui::shell::detail
