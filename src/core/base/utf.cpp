/*
 * Converts text between UTF-8, UTF-16 and code points. The strict UTF-8 readers share one decoding
 * step that reports the character, the bytes it took and whether they were valid; callers advance
 * by that length, which is at least 1, so their loops end. The UTF-16 readers share one template
 * that joins surrogate pairs. The strict UTF-8 writer replaces bad values and then hands over to
 * the unchecked one, while the lenient reader has a loop of its own.
 */
#include "core/base/utf.hpp"

#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>

namespace core::base {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// One step of UTF-8 decoding at `i`: the character, or U+FFFD for the longest invalid
// prefix; `length` is how many bytes it took.
struct Utf8Step {
    char32_t c;
    size_t length;
    bool valid;
};

// `i` must be below the size of the text, as the lead byte is read without a check. The lead gives
// the number of bytes to follow and the top bits of the character: for E2 82 AC, c goes from 0x2
// to 0x82 to 0x20AC.
Utf8Step utf8_step(std::string_view text, size_t i) {
    const size_t n = text.size();
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) return {b0, 1, true};
    size_t need;
    char32_t c;
    // Bounds of the second byte rule out overlong forms, surrogates and values past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        // ED A0 80 would otherwise decode to 0xD800, the first surrogate.
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {replacement_character, 1, false};
    }
    size_t k = 1;
    // Stops at the first byte that does not fit and leaves it for the next step, so a good
    // character after a cut-off one survives: E2 82 41 ends with k = 2 and gives one U+FFFD, then
    // 'A'.
    for (; k <= need && i + k < n; ++k) {
        unsigned char b = byte(i + k);
        if (k == 1 ? (b < lo || b > hi) : !is_continuation(b)) break;
        c = (c << 6) | (b & 0x3F);
    }
    // The longest valid prefix counts as one bad sequence.
    if (k <= need) return {replacement_character, k, false};
    return {c, need + 1, true};
}

}  // namespace

Utf8At utf8_sequence_at(std::string_view text, size_t offset) {
    const Utf8Step step = utf8_step(text, offset);
    return {step.c, offset + step.length};
}

std::u32string utf8_decode(std::string_view text) {
    std::u32string out;
    // Enough for any input, since a step takes at least one byte and yields one character.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto step = utf8_step(text, i);
        out += step.c;
        i += step.length;
    }
    return out;
}

bool utf8_valid(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // ASCII runs are the common case: eight bytes at a time.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            // Passing the byte just tested keeps the scan moving when the next word holds a
            // non-ASCII byte or fewer than eight bytes are left.
            ++i;
            while (i + 8 <= text.size()) {
                uint64_t word;
                // The copy allows a read at any alignment, and the mask tests the top bit of all
                // eight bytes whatever the byte order.
                std::memcpy(&word, text.data() + i, 8);
                if (word & 0x8080808080808080ull) break;
                i += 8;
            }
            continue;
        }
        auto step = utf8_step(text, i);
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    // Both ends plain ASCII letters, digits or marks: nothing to trim, nothing to walk.
    auto solid = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; };
    if (!text.empty() && solid(text.front()) && solid(text.back())) return text;
    // A begin equal to the size means that nothing to keep has been met yet; end moves past each
    // kept character, so white space inside the text stays.
    size_t begin = text.size();
    size_t end = 0;
    for (size_t i = 0; i < text.size();) {
        auto step = utf8_step(text, i);
        if (!step.valid || !u_isUWhiteSpace(static_cast<UChar32>(step.c))) {
            if (begin == text.size()) begin = i;
            end = i + step.length;
        }
        i += step.length;
    }
    // Empty text, or text of white space alone, leaves end at 0 and gives an empty view. Other
    // results are views into the caller's bytes, not copies.
    if (begin >= end) return text.substr(0, 0);
    return text.substr(begin, end - begin);
}

std::string utf8_sanitise(std::string_view text) {
    if (utf8_valid(text)) return std::string(text);
    return utf32_to_utf8(utf8_decode(text));
}

void append_utf8(std::string& out, char32_t c) {
    // The interpreter keeps lone surrogates in its strings; text of ours never holds one.
    if (!is_scalar_value(c)) c = replacement_character;
    append_utf8_unchecked(out, c);
}

std::string utf32_to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

namespace {

// `unit(k)` is the k-th of `units` code units.
template <class Unit>
std::u32string utf16_decode_units(size_t units, Unit unit) {
    std::u32string out;
    for (size_t k = 0; k < units; ++k) {
        char32_t u = unit(k);
        // A high surrogate followed by anything but a low one is replaced alone, and the next unit
        // gets its own turn. D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (is_high_surrogate(u) && k + 1 < units) {
            char32_t next = unit(k + 1);
            if (is_low_surrogate(next)) {
                out += joined_surrogates(u, next);
                ++k;
                continue;
            }
        }
        out += is_surrogate(u) ? replacement_character : u;
    }
    return out;
}

std::u32string utf16_decode(std::string_view bytes, bool big_endian) {
    return utf16_decode_units(bytes.size() / 2, [&](size_t k) -> char32_t {
        auto hi = static_cast<unsigned char>(bytes[2 * k + (big_endian ? 0 : 1)]);
        auto lo = static_cast<unsigned char>(bytes[2 * k + (big_endian ? 1 : 0)]);
        return (char32_t{hi} << 8) | lo;
    });
}

}  // namespace

std::u32string utf16be_decode(std::string_view bytes) { return utf16_decode(bytes, true); }
std::u32string utf16le_decode(std::string_view bytes) { return utf16_decode(bytes, false); }

std::u32string utf16_decode(std::u16string_view units) {
    return utf16_decode_units(units.size(), [&](size_t k) -> char32_t { return units[k]; });
}

std::string utf16be_encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&](char32_t u) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    };
    for (char32_t c : text) {
        if (!is_scalar_value(c)) c = replacement_character;
        if (c >= 0x10000) {
            // The 20 bits left are split in two halves: 0x1F600 leaves 0xF600, whose halves 0x3D
            // and 0x200 give D83D DE00.
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// The second byte is not held to narrower bounds here, so C0 80 gives 0, ED A0 80 gives 0xD800,
// and F4 90 80 80 gives 0x110000. Callers must expect values that is_scalar_value refuses.
std::vector<char32_t> decode_utf8_as_written(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c;
        size_t len;
        if (b < 0x80) { c = b; len = 1; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; len = 2; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; len = 3; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; len = 4; }
        else { out.push_back(0xFFFD); ++i; continue; }
        // A broken sequence becomes one U+FFFD covering its lead and the continuation
        // bytes that followed it.
        size_t k = 1;
        while (k < len && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            ++k;
        }
        if (k < len) { out.push_back(0xFFFD); i += k; continue; }
        out.push_back(c);
        i += len;
    }
    return out;
}

void append_utf8_unchecked(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// A lone surrogate is below 0x10000 and goes out as the single unit it is.
void append_utf16_unchecked(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
        return;
    }
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
}

}  // namespace core::base
