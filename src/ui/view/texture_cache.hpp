// Page images and thumbnails on the GPU, kept within a byte budget: when one more arrives,
// the least recently shown go until the rest fit. What is on screen is never dropped (those
// shown in this frame or the one before), so a view larger than the budget still draws; a
// page dropped earlier is simply asked for again when it is shown.
#pragma once

#include "ui/shell/shell.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace ui::view {

// A page image on the GPU with the generation and scale it was rendered for. Dropping the
// entry frees the texture.
struct PageTexture {
    shell::Texture texture;
    std::uint64_t generation = 0;
    float scale = 0;
};

class TextureCache {
public:
    explicit TextureCache(std::size_t budget_bytes) : budget_(budget_bytes) {}

    // The page's entry without counting it as shown; null when there is none.
    const PageTexture* find(std::uint64_t page) const;
    // The same for a page drawn in this frame: it becomes the most recently shown.
    const PageTexture* show(std::uint64_t page);
    // Keeps (or replaces) the page's entry as shown in this frame, then drops the least
    // recently shown others while the cache holds more than its budget.
    void insert(std::uint64_t page, PageTexture entry);

    // Called once per frame before anything is drawn.
    void next_frame() { ++frame_; }
    // A lower budget takes effect at the next insert.
    void set_budget(std::size_t budget_bytes) { budget_ = budget_bytes; }

    bool contains(std::uint64_t page) const { return entries_.contains(page); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::size_t bytes() const { return bytes_; }
    std::size_t budget() const { return budget_; }
    void clear();
    // Takes out the entry of a page that `leaving(page, entry)` names and that no frame has
    // shown since this one began, or nothing.
    template <class Predicate>  // (page, entry)
    std::optional<PageTexture> take_unshown(Predicate leaving) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.shown >= frame_ || !leaving(it->first, it->second.texture)) continue;
            PageTexture taken = std::move(it->second.texture);
            bytes_ -= it->second.bytes;
            entries_.erase(it);
            return taken;
        }
        return std::nullopt;
    }
    template <class Predicate>  // (page, entry)
    void erase_if(Predicate drop) {
        std::erase_if(entries_, [&](const auto& item) {
            if (!drop(item.first, item.second.texture)) return false;
            bytes_ -= item.second.bytes;
            return true;
        });
    }

private:
    struct Entry {
        PageTexture texture;
        std::size_t bytes = 0;
        std::uint64_t shown = 0;  // the frame it was last drawn in
    };
    void shrink();

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::uint64_t frame_ = 1;
    std::unordered_map<std::uint64_t, Entry> entries_;
};

// The bytes a texture holds on the GPU (RGBA).
std::size_t texture_bytes(const shell::Texture& texture);

}  // namespace ui::view
