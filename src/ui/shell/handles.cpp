// What the window's users hold without needing the window itself: repaint requests from any
// thread and the textures' owners. Kept apart from the window layer so that code which only
// carries documents and their textures (the probe, the tests of the jobs) links no window
// system library.
#include "ui/shell/renderer.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace ui::shell {

// ---- Repaint handle ----------------------------------------------------------------------

void RepaintHandle::request_repaint() const { request_repaint_after(std::chrono::milliseconds(0)); }

void RepaintHandle::request_repaint_after(std::chrono::milliseconds delay) const {
    if (!state_) return;
    auto due = std::chrono::steady_clock::now() + delay;
    std::lock_guard lock(state_->mutex);
    if (!state_->open) return;
    state_->add(due);
    // The loop may be asleep with a later deadline: wake it so it looks again.
    if (state_->wakes_loop && state_->wake) state_->wake();
}

namespace detail {

void RepaintState::add(Clock::time_point at) {
    constexpr auto kShared = std::chrono::milliseconds(1);
    auto next = std::lower_bound(due.begin(), due.end(), at);
    if (next != due.end() && *next - at < kShared) return;  // a frame that soon serves it too
    if (next != due.begin() && at - *std::prev(next) < kShared) {
        *std::prev(next) = at;
        return;
    }
    due.insert(next, at);
}

bool RepaintState::take_passed(Clock::time_point now) {
    auto passed = std::upper_bound(due.begin(), due.end(), now);
    if (passed == due.begin()) return false;
    due.erase(due.begin(), passed);
    return true;
}

}  // namespace detail

// ---- Textures ----------------------------------------------------------------------------

Texture::Texture(Texture&& other) noexcept
    : store_(std::move(other.store_)), id_(std::exchange(other.id_, 0)), width_(other.width_), height_(other.height_) {}

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
        release();
        store_ = std::move(other.store_);
        id_ = std::exchange(other.id_, 0);
        width_ = other.width_;
        height_ = other.height_;
    }
    return *this;
}

Texture::~Texture() { release(); }

void Texture::release() {
    if (id_ == 0) return;
    if (auto store = store_.lock()) store->retire(id_);
    id_ = 0;
}

namespace detail {

Texture TextureStore::make(std::shared_ptr<TextureStore> self, std::uint64_t id, int width, int height) {
    Texture texture;
    texture.store_ = self;
    texture.id_ = id;
    texture.width_ = width;
    texture.height_ = height;
    return texture;
}

std::vector<std::uint64_t> TextureStore::take_freeable(std::uint64_t drawn_serial) {
    std::vector<std::uint64_t> ids;
    std::erase_if(retired_, [&](const Retired& r) {
        if (r.serial > drawn_serial) return false;
        ids.push_back(r.id);
        return true;
    });
    return ids;
}

std::vector<std::uint64_t> TextureStore::take_all() {
    std::vector<std::uint64_t> ids;
    for (auto& r : retired_) ids.push_back(r.id);
    retired_.clear();
    return ids;
}

}  // namespace detail

}  // namespace ui::shell
