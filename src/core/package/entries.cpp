/*
 * Orders entry names as people number them and sorts out pictures by their suffix. Letter case is
 * folded for ASCII alone, byte by byte and without the locale, so the bytes of UTF-8 letters pass
 * through unchanged.
 */
#include "core/package/entries.hpp"

#include <algorithm>

namespace core::package {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

char lower(char c) { return static_cast<char>(fold(static_cast<unsigned char>(c))); }

bool ends_with_nocase(std::string_view s, std::string_view suffix) {
    // Without this check the start of the comparison below would lie before the start of `s`.
    if (s.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace

std::strong_ordering natural_name_order(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    auto at = [](std::string_view s, size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < a.size() && j < b.size()) {
        if (is_digit(at(a, i)) && is_digit(at(b, j))) {
            size_t a_end = i, b_end = j;
            while (a_end < a.size() && is_digit(at(a, a_end))) ++a_end;
            while (b_end < b.size() && is_digit(at(b, b_end))) ++b_end;
            while (i < a_end && at(a, i) == '0') ++i;
            while (j < b_end && at(b, j) == '0') ++j;
            // Compared as digit strings, so runs of any length never overflow.
            if (auto c = (a_end - i) <=> (b_end - j); c != 0) return c;
            // The leading zeros are gone and both runs have the same length, so comparing them as
            // text is comparing them by value.
            if (auto c = a.substr(i, a_end - i).compare(b.substr(j, b_end - j)); c != 0) return c <=> 0;
            i = a_end;
            j = b_end;
            continue;
        }
        if (auto c = fold(at(a, i)) <=> fold(at(b, j)); c != 0) return c;
        ++i;
        ++j;
    }
    // One name has run out: "page" comes before "page2".
    if (auto c = (a.size() - i) <=> (b.size() - j); c != 0) return c;
    // Names that differ only in case or leading zeros end here, and their bytes decide, so
    // "page02" comes before "page2".
    return a.compare(b) <=> 0;
}

// "Scan.tar.GZ" gives "gz", and a name ending in a dot gives an empty text.
std::string file_extension(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(file_name.substr(dot + 1));
    std::ranges::transform(ext, ext.begin(), lower);
    return ext;
}

bool is_picture_name(std::string_view name) {
    for (std::string_view extension : {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".tif", ".tiff", ".jp2", ".jpx", ".webp"})
        if (ends_with_nocase(name, extension)) return true;
    return false;
}

}  // namespace core::package
