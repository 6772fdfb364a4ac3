#include "core/pdf/text_encoding.hpp"

#include "core/base/utf.hpp"

#include <cstring>
#include <unicode/uchar.h>
#include <unicode/usprep.h>
#include <unicode/ustring.h>

#include <array>
#include <memory>
#include <vector>

namespace core::pdf {

namespace {

// 0x18-0x1F and 0x7F-0xA0 are where PDFDocEncoding departs from ISO 8859-1.
constexpr std::array<char16_t, 8> low_block = {
    0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC,
};
constexpr std::array<char16_t, 34> high_block = {
    0xFFFD,                                                          // 0x7F
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 0x80
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 0x88
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 0x90
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD,  // 0x98
    0x20AC,                                                          // 0xA0
};

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

char32_t pdf_doc_decode(unsigned char byte) {
    if (byte >= 0x18 && byte <= 0x1F) return low_block[byte - 0x18];
    if (byte >= 0x7F && byte <= 0xA0) return high_block[byte - 0x7F];
    return byte;
}

std::string pdf_doc_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) append_utf8(out, pdf_doc_decode(b));
    return out;
}

std::string utf8_to_pdf_doc(std::string_view text) {
    std::string out;
    for (char32_t c : utf8_decode(text)) {
        if (c == replacement_character) continue;
        if (c <= 0xFF && pdf_doc_decode(static_cast<unsigned char>(c)) == c) {
            out += static_cast<char>(c);
            continue;
        }
        for (unsigned b = 0x18; b <= 0xA0; ++b) {
            if (pdf_doc_decode(static_cast<unsigned char>(b)) == c) {
                out += static_cast<char>(b);
                break;
            }
        }
    }
    return out;
}

CoreResult<std::string> saslprep(std::string_view text) {
    auto fail = [] { return std::unexpected(CoreError::invalid("the password holds characters that cannot be used")); };
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UStringPrepProfile, decltype(&usprep_close)> profile(
        usprep_openByType(USPREP_RFC4013_SASLPREP, &status), &usprep_close);
    if (U_FAILURE(status) || !profile)
        return std::unexpected(CoreError::internal("password preparation is not available"));

    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return fail();
    status = U_ZERO_ERROR;
    std::vector<UChar> input(static_cast<size_t>(length) + 1);
    u_strFromUTF8(input.data(), length + 1, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return fail();

    // Mapping can grow the text (NFKC), so size the output by asking first.
    int32_t prepared_length = usprep_prepare(profile.get(), input.data(), length, nullptr, 0, USPREP_DEFAULT,
                                             nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return fail();
    status = U_ZERO_ERROR;
    std::vector<UChar> prepared(static_cast<size_t>(prepared_length) + 1);
    usprep_prepare(profile.get(), input.data(), length, prepared.data(), prepared_length + 1, USPREP_DEFAULT,
                   nullptr, &status);
    if (U_FAILURE(status)) return fail();

    int32_t utf8_length = 0;
    u_strToUTF8(nullptr, 0, &utf8_length, prepared.data(), prepared_length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return fail();
    status = U_ZERO_ERROR;
    std::string out(static_cast<size_t>(utf8_length) + 1, '\0');
    u_strToUTF8(out.data(), utf8_length + 1, nullptr, prepared.data(), prepared_length, &status);
    if (U_FAILURE(status)) return fail();
    out.resize(static_cast<size_t>(utf8_length));
    return out;
}

namespace {

// One step of UTF-8 decoding at `i`: the character, or U+FFFD for the longest invalid
// prefix; `length` is how many bytes it took.
struct Utf8Step {
    char32_t c;
    size_t length;
    bool valid;
};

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

std::u32string utf8_decode(std::string_view text) {
    std::u32string out;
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
            ++i;
            while (i + 8 <= text.size()) {
                uint64_t word;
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
    if (begin >= end) return text.substr(0, 0);
    return text.substr(begin, end - begin);
}

std::string utf8_sanitise(std::string_view text) {
    if (utf8_valid(text)) return std::string(text);
    return utf32_to_utf8(utf8_decode(text));
}


void append_utf8(std::string& out, char32_t c) {
    // The interpreter keeps lone surrogates in its strings; text of ours never holds one.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement_character;
    base::append_utf8(out, c);
}

std::string utf32_to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

namespace {

std::u32string utf16_decode(std::string_view bytes, bool big_endian) {
    std::u32string out;
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t k) -> char32_t {
        auto hi = static_cast<unsigned char>(bytes[2 * k + (big_endian ? 0 : 1)]);
        auto lo = static_cast<unsigned char>(bytes[2 * k + (big_endian ? 1 : 0)]);
        return (char32_t{hi} << 8) | lo;
    };
    for (size_t k = 0; k < units; ++k) {
        char32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            char32_t next = unit(k + 1);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out += 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00);
                ++k;
                continue;
            }
        }
        out += (u >= 0xD800 && u <= 0xDFFF) ? replacement_character : u;
    }
    return out;
}

}  // namespace

std::u32string utf16be_decode(std::string_view bytes) { return utf16_decode(bytes, true); }
std::u32string utf16le_decode(std::string_view bytes) { return utf16_decode(bytes, false); }

std::string utf16be_encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&](char32_t u) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    };
    for (char32_t c : text) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement_character;
        if (c >= 0x10000) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

bool xml_valid_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

std::string xml_valid_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : utf8_decode(text))
        if (xml_valid_char(c)) append_utf8(out, c);
    return out;
}

}  // namespace core::pdf
