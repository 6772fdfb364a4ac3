/*
 * Checks text conversion in both directions between PDFDocEncoding bytes and UTF-8, the SASLprep
 * step, and the filter for characters that XML allows. The decoding tests compare against a second
 * table and a few fixed codes. The encoding test then sends decoded bytes back, so it relies on
 * the decoder being right. The SASLprep and XML tests stand alone, and no test shares state with
 * another.
 */
#include "core/pdf/text_encoding.hpp"

#include "core/base/utf.hpp"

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
    EXPECT_EQ(pdf_doc_decode(0x7F), base::replacement_character);
    EXPECT_EQ(pdf_doc_decode(0x9F), base::replacement_character);
    EXPECT_EQ(pdf_doc_decode(0x09), U'\t');
    EXPECT_EQ(pdf_doc_decode(0xE9), U'\u00E9');
}

TEST(PdfDocEncoding, EncodeRoundTripsAndDropsWhatHasNoCode) {
    for (int b = 0; b < 256; ++b) {
        // These two bytes decode to the replacement character, which has no code to go back to, so
        // they cannot make the round trip.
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
    // In order: a control character, a code point unassigned in Unicode 3.2, a right-to-left
    // letter followed by a digit, which breaks the bidirectional rule, and a UTF-8 lead byte with
    // nothing after it.
    for (const char* in : {"a\u0007b", "\u0221", "\u0627" "1", "\xC3"}) {
        auto prepared = saslprep(in);
        ASSERT_FALSE(prepared.has_value()) << in;
        EXPECT_EQ(prepared.error().kind, CoreErrorKind::Invalid);
    }
}

TEST(XmlText, DropsCharactersXmlForbids) {
    EXPECT_TRUE(xml_valid_char(U'\t'));
    EXPECT_TRUE(xml_valid_char(U'\U0001F600'));
    EXPECT_FALSE(xml_valid_char(0x0B));
    EXPECT_FALSE(xml_valid_char(0xFFFE));
    EXPECT_FALSE(xml_valid_char(0xD800));
    // The three bytes before z are U+FFFE in UTF-8. The literal is split after \x0B because b is a
    // hexadecimal digit and would join the escape.
    EXPECT_EQ(xml_valid_text("a\x01\x0B" "b\n\xEF\xBF\xBEz"), "ab\nz");
}
