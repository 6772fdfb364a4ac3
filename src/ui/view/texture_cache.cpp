/*
 * Holds textures by page with a running sum of their bytes. Showing or inserting an entry stamps
 * it with the current frame; each insert then erases the oldest stamps until the sum fits the
 * budget or nothing more may go.
 */
#include "ui/view/texture_cache.hpp"

#include <algorithm>
#include <vector>

namespace ui::view {

std::size_t texture_bytes(const shell::Texture& texture) {
    if (!texture) return 0;
    // Widened before multiplying, so the product is not formed in int.
    return static_cast<std::size_t>(std::max(texture.width(), 0)) * static_cast<std::size_t>(std::max(texture.height(), 0)) * 4;
}

const PageTexture* TextureCache::find(std::uint64_t page) const {
    auto found = entries_.find(page);
    return found == entries_.end() ? nullptr : &found->second.texture;
}

const PageTexture* TextureCache::show(std::uint64_t page) {
    auto found = entries_.find(page);
    if (found == entries_.end()) return nullptr;
    found->second.shown = frame_;
    return &found->second.texture;
}

void TextureCache::insert(std::uint64_t page, PageTexture texture) {
    Entry entry{std::move(texture), 0, frame_};
    entry.bytes = texture_bytes(entry.texture.texture);
    auto [at, added] = entries_.try_emplace(page);
    // A replaced entry's bytes leave the sum first, or the page would count twice.
    if (!added) bytes_ -= at->second.bytes;
    bytes_ += entry.bytes;
    at->second = std::move(entry);
    shrink();
}

void TextureCache::clear() {
    entries_.clear();
    bytes_ = 0;
}

void TextureCache::shrink() {
    if (bytes_ <= budget_) return;
    // What is on screen stays: drawn in this frame, or in the last one when this frame has
    // not drawn yet.
    const std::uint64_t kept_from = frame_ - 1;
    // At frame 10, entries last shown in frame 8 or earlier qualify; those of zero bytes stay,
    // since dropping them frees nothing.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> old;  // (shown, page)
    for (const auto& [page, entry] : entries_)
        if (entry.shown < kept_from && entry.bytes > 0) old.emplace_back(entry.shown, page);
    std::sort(old.begin(), old.end());
    for (const auto& [shown, page] : old) {
        if (bytes_ <= budget_) break;
        auto found = entries_.find(page);
        bytes_ -= found->second.bytes;
        entries_.erase(found);
    }
}

}  // namespace ui::view
