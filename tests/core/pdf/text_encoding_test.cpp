#include "core/pdf/text_encoding.hpp"

#include <gtest/gtest.h>
#include <qpdf/QUtil.hh>

using namespace core;
using namespace core::pdf;

TEST(PdfDocEncoding, DecodesEveryByteLikeAnIndependentTable) {
    // qpdf carries its own table; it differs from ours only on 0xAD, which we keep as
    // Latin-1's soft hyphen.
    for (int b = 0; b < 256; ++b) {
        if (b == 0xAD) continue;
        std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(pdf_doc_to_utf8(byte), QUtil::pdf_doc_to_utf8(byte)) << "byte " << b;
    }
    EXPECT_EQ(pdf_doc_decode(0xAD), U'\u00AD');
}

TEST(PdfDocEncoding, KeyCodes) {
    EXPECT_EQ(pdf_doc_decode(0x80), U'\u2022');
    EXPECT_EQ(pdf_doc_decode(0xA0), U'\u20AC');
    EXPECT_EQ(pdf_doc_decode(0x18), U'\u02D8');
    EXPECT_EQ(pdf_doc_decode(0x7F), replacement_character);
    EXPECT_EQ(pdf_doc_decode(0x9F), replacement_character);
    EXPECT_EQ(pdf_doc_decode(0x09), U'\t');
    EXPECT_EQ(pdf_doc_decode(0xE9), U'\u00E9');
}

TEST(PdfDocEncoding, EncodeRoundTripsAndDropsWhatHasNoCode) {
    for (int b = 0; b < 256; ++b) {
        if (b == 0x7F || b == 0x9F) continue;
        std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(utf8_to_pdf_doc(pdf_doc_to_utf8(byte)), byte) << "byte " << b;
    }
    // U+0080 and U+00A0 lost their codes to the bullet and the euro; CJK has none.
    EXPECT_EQ(utf8_to_pdf_doc("a\u0080\u00A0\u65E5\u20AC\u2022b"), "a\xA0\x80" "b");
    EXPECT_EQ(utf8_to_pdf_doc("caf\xC3\xA9"), "caf\xE9");
    EXPECT_EQ(utf8_to_pdf_doc("\xFF" "x"), "x");
}

TEST(Saslprep, MapsAndNormalises) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"user", "user"},
        {"I\u00ADX", "IX"},         // soft hyphen maps to nothing
        {"\u00AA", "a"},            // NFKC
        {"\u2168", "IX"},           // roman numeral nine
        {"a\u00A0b", "a b"},        // non-ASCII space maps to space
        {"", ""},
    };
    for (const auto& c : cases) {
        auto prepared = saslprep(c.in);
        ASSERT_TRUE(prepared.has_value()) << c.in;
        EXPECT_EQ(*prepared, c.out) << c.in;
    }
}

TEST(Saslprep, RejectsProhibitedUnassignedAndInvalid) {
    for (const char* in : {"a\u0007b", "\u0221", "\u0627" "1", "\xC3"}) {
        auto prepared = saslprep(in);
        ASSERT_FALSE(prepared.has_value()) << in;
        EXPECT_EQ(prepared.error().kind, CoreErrorKind::Invalid);
    }
}

TEST(Utf8, DecodeReplacesEachMaximalBadSequence) {
    struct Case {
        std::string in;
        std::u32string out;
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600"},
        {"\x80" "a", U"\uFFFDa"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xE2\x82" "a", U"\uFFFDa"},             // truncated, then ASCII
        {"\xF0\x9F\x98", U"\uFFFD"},              // truncated at the end
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xFF", U"\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_decode(c.in), c.out);
}

TEST(Utf8, EncodeEveryLength) {
    EXPECT_EQ(utf32_to_utf8(U"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    std::string out;
    append_utf8(out, 0xD800);
    append_utf8(out, 0x110000);
    EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf16, DecodePairsAndUnpairedSurrogates) {
    EXPECT_EQ(utf16be_decode(std::string("\x00" "A\xD8\x3D\xDE\x00", 6)), U"A\U0001F600");
    EXPECT_EQ(utf16le_decode(std::string("A\x00=\xD8\x00\xDE", 6)), U"A\U0001F600");
    // A lone high surrogate before a normal unit, a lone low one, a high one at the end.
    EXPECT_EQ(utf16be_decode(std::string("\xD8\x00\x00" "B\xDC\x00\xD8\x00", 8)), U"\uFFFDB\uFFFD\uFFFD");
    EXPECT_EQ(utf16be_decode(std::string("\x00" "A\x00", 3)), U"A");  // odd byte ignored
}

TEST(Utf16, EncodeUsesSurrogatePairs) {
    EXPECT_EQ(utf16be_encode(U"A\U0001F600"), std::string("\x00" "A\xD8\x3D\xDE\x00", 6));
    EXPECT_EQ(utf16be_decode(utf16be_encode(U"\U0010FFFF\u00E9")), U"\U0010FFFF\u00E9");
}

TEST(XmlText, DropsCharactersXmlForbids) {
    EXPECT_TRUE(xml_valid_char(U'\t'));
    EXPECT_TRUE(xml_valid_char(U'\U0001F600'));
    EXPECT_FALSE(xml_valid_char(0x0B));
    EXPECT_FALSE(xml_valid_char(0xFFFE));
    EXPECT_FALSE(xml_valid_char(0xD800));
    EXPECT_EQ(xml_valid_text("a\x01\x0B" "b\n\xEF\xBF\xBEz"), "ab\nz");
}

// A bad byte is found wherever it falls in a long ASCII run, and trimming treats an ASCII
// end like any other.
TEST(Utf8, ValidityAndTrimAcrossAsciiRuns) {
    const std::string run(23, 'a');
    for (size_t at = 0; at <= run.size(); ++at) {
        std::string bad = run;
        bad.insert(at, "\xC3");
        EXPECT_FALSE(utf8_valid(bad)) << at;
        std::string good = run;
        good.insert(at, "\xC3\xA9");
        EXPECT_TRUE(utf8_valid(good)) << at;
    }
    struct Case {
        std::string_view text, trimmed;
    } cases[] = {
        {"A12", "A12"},     {" A12\t", "A12"},      {"a b", "a b"},
        {"\u3000x\u00A0", "x"}, {"x\u2003", "x"}, {"\u00A0x", "x"},
        {"\x7F", "\x7F"},   {" \n ", ""},           {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
}
