/*
 * Translates between character positions and byte offsets in UTF-8 texts, and searches, cuts and
 * builds texts on top of that. The two find functions return byte offsets; the char_index
 * functions turn those into character indexes, with -1 for not found. Cutting goes the other way,
 * through char_to_byte_offset.
 */
#include "core/js/text.hpp"

#include "core/base/utf.hpp"

namespace core::js {

namespace {

// Expects the first byte of a sequence; a continuation byte would be taken for a two-byte lead.
size_t sequence_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

}  // namespace

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

Text new_shared_text(std::string_view bytes) { return Text(bytes); }

// Walks one sequence per character and stops at the end of the text, so a large n gives the text's
// size. For "aéz" and n = 2 the result is 1 + 2 = 3.
size_t char_to_byte_offset(std::string_view text, size_t n) {
    if (is_ascii(text)) return std::min(n, text.size());
    size_t offset = 0;
    for (size_t i = 0; i < n && offset < text.size(); ++i)
        offset = std::min(text.size(), offset + sequence_length(static_cast<unsigned char>(text[offset])));
    return offset;
}

std::string substring_by_chars(std::string_view text, size_t from, size_t to) {
    if (from >= to) return {};
    size_t a = char_to_byte_offset(text, from), b = char_to_byte_offset(text, to);
    return std::string(text.substr(a, b - a));
}

size_t char_count(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::optional<size_t> find_text(std::string_view text, std::string_view searched) {
    size_t p = text.find(searched);
    if (p == std::string_view::npos) return std::nullopt;
    return p;
}

std::optional<size_t> find_last_text(std::string_view text, std::string_view searched) {
    size_t p = text.rfind(searched);
    if (p == std::string_view::npos) return std::nullopt;
    return p;
}

double char_index_of_byte(std::optional<size_t> found, std::string_view text) {
    if (!found) return -1;
    return double(char_count(text.substr(0, *found)));
}

// base is the number of characters before tail, while found is a byte offset within tail.
double char_index_of_byte_from(std::optional<size_t> found, size_t base, std::string_view tail) {
    if (!found) return -1;
    return double(base + char_count(tail.substr(0, *found)));
}

// n counts characters of the result, not repetitions: "ab" with 5 gives "ababa". The early return
// for an empty filler also avoids a modulo by zero.
std::string repeat_chars(std::string_view filler, size_t n) {
    std::string out;
    if (filler.empty()) return out;
    auto chars = base::decode_utf8_as_written(filler);
    for (size_t i = 0; i < n; ++i) base::append_utf8_unchecked(out, chars[i % chars.size()]);
    return out;
}

std::string text_from_chars(const std::vector<char32_t>& chars, size_t start, size_t end) {
    std::string out;
    for (size_t i = start; i < end && i < chars.size(); ++i) base::append_utf8_unchecked(out, chars[i]);
    return out;
}

}  // namespace core::js
