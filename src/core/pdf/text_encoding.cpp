/*
 * Converts text between UTF-8 and PDFDocEncoding, prepares passwords with ICU's SASLprep profile
 * and filters text for XML. Both directions of the PDFDocEncoding conversion rest on
 * pdf_doc_decode and its two tables, so a table change reaches encoder and decoder together. Of
 * these functions, only the password preparation reports an error.
 */
#include "core/pdf/text_encoding.hpp"

#include "core/base/utf.hpp"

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
// Indexed by byte minus 0x7F, so 0xA0 lands on the last entry, 33. U+FFFD marks bytes without a
// character.
constexpr std::array<char16_t, 34> high_block = {
    0xFFFD,                                                          // 0x7F
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 0x80
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 0x88
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 0x90
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD,  // 0x98
    0x20AC,                                                          // 0xA0
};

}  // namespace

char32_t pdf_doc_decode(unsigned char byte) {
    if (byte >= 0x18 && byte <= 0x1F) return low_block[byte - 0x18];
    if (byte >= 0x7F && byte <= 0xA0) return high_block[byte - 0x7F];
    return byte;
}

std::string pdf_doc_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) base::append_utf8(out, pdf_doc_decode(b));
    return out;
}

// Characters the encoding lacks are left out without an error, so the result can be shorter than
// the text or empty.
std::string utf8_to_pdf_doc(std::string_view text) {
    std::string out;
    for (char32_t c : base::utf8_decode(text)) {
        // Must come before the search, which would otherwise match the U+FFFD entry at 0x7F and
        // write that byte.
        if (c == base::replacement_character) continue;
        // U+00E9 decodes to itself and is written directly. U+00A0 fails here because byte 0xA0
        // decodes to U+20AC; the search finds no other byte, so it is dropped.
        if (c <= 0xFF && pdf_doc_decode(static_cast<unsigned char>(c)) == c) {
            out += static_cast<char>(c);
            continue;
        }
        // Covers both tables: U+2022 is found at 0x80, through high_block[1].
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

    // Each ICU conversion runs twice: the first call has no buffer and only measures, so its
    // overflow status is expected.
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return fail();
    // ICU functions do nothing when handed a failing status, so the overflow must be cleared
    // before the second call.
    status = U_ZERO_ERROR;
    std::vector<UChar> input(static_cast<size_t>(length) + 1);
    u_strFromUTF8(input.data(), length + 1, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return fail();

    // Mapping can grow the text (NFKC), so size the output by asking first.
    int32_t prepared_length = usprep_prepare(profile.get(), input.data(), length, nullptr, 0, USPREP_DEFAULT,
                                             nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return fail();
    status = U_ZERO_ERROR;
    // One unit more than measured leaves room for the terminator. The ligature U+FB01, for
    // example, grows from one unit to two, "fi".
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
    // Cuts off the terminator's byte, which would otherwise count as part of the password.
    out.resize(static_cast<size_t>(utf8_length));
    return out;
}

bool xml_valid_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

std::string xml_valid_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : base::utf8_decode(text))
        if (xml_valid_char(c)) base::append_utf8(out, c);
    return out;
}

}  // namespace core::pdf
