// Documents drawn side by side, such as the revisions of one file, read the same fonts. Loaded
// while a SharedFonts is in use on the thread, they go on one renderer context, and a font
// whose dictionaries and program are the same byte for byte in two of them is read once and
// its glyphs drawn once: a font program costs more to read than most pages cost to draw.
#pragma once

#include <cstddef>
#include <memory>

namespace core::render {

struct FontShare;

// Owned by one thread, as are the documents loaded through it. The shared context lives until
// this and every document loaded on it are gone.
class SharedFonts {
public:
    SharedFonts();
    ~SharedFonts();
    SharedFonts(const SharedFonts&) = delete;
    SharedFonts& operator=(const SharedFonts&) = delete;

    // While it lives, load_for_display on this thread loads onto the shared context. Scopes nest.
    class Scope {
    public:
        explicit Scope(SharedFonts& fonts);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<FontShare> previous_;
    };

    // How many font loads were served by a font another load read: for tests.
    std::size_t fonts_shared() const;

private:
    std::shared_ptr<FontShare> share_;
};

}  // namespace core::render
