// Texture storage kept after its owner dropped it, for the next texture of the same shape:
// paging brings page after page of one size, and fresh driver memory costs a page fault for
// every 4 KiB first written. The back ends own the storage; this only keeps the books.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ui::shell::detail {

struct TextureShape {
    int width = 0, height = 0;
    int kind = 0;  // what else the back end cannot change on reuse (filter, tiling)

    std::size_t bytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4; }
    bool operator==(const TextureShape&) const = default;
};

class SpareTextures {
public:
    using Clock = std::chrono::steady_clock;

    SpareTextures(std::size_t max_count, std::size_t max_bytes, Clock::duration max_idle)
        : max_count_(max_count), max_bytes_(max_bytes), max_idle_(max_idle) {}

    // What the back ends keep: paging drops one page image about when it makes the next of
    // the same size, so one spare serves it; a jump that drops more has them drawn afresh.
    // Paging asks for a page every few hundred milliseconds at most: a view resting longer
    // gets the memory back.
    static SpareTextures for_pages() { return SpareTextures(1, 24u << 20, std::chrono::seconds(1)); }

    // The most recently kept spare of exactly this shape, no longer a spare.
    std::optional<std::uint64_t> take(TextureShape shape);
    // Keeps a dropped texture. Returns the ids to free now: this one when it alone is over the
    // bounds or room for it would push out a larger spare, else the oldest spares that no
    // longer fit.
    std::vector<std::uint64_t> keep(std::uint64_t id, TextureShape shape, Clock::time_point now);
    // The spares kept longer than the idle time, no longer spares.
    std::vector<std::uint64_t> expire(Clock::time_point now);
    // When the oldest spare is due to expire; none when none is kept.
    std::optional<Clock::time_point> next_expiry() const;
    std::vector<std::uint64_t> take_all();

    std::size_t count() const { return spares_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    struct Spare {
        std::uint64_t id;
        TextureShape shape;
        Clock::time_point kept;
    };

    std::size_t max_count_, max_bytes_;
    Clock::duration max_idle_;
    std::vector<Spare> spares_;  // oldest first
    std::size_t bytes_ = 0;
};

}  // namespace ui::shell::detail
