#include "core/base/utf.hpp"

#include <gtest/gtest.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

using namespace core::base;

namespace {

std::string encoded(char32_t c) {
    std::string out;
    append_utf8_unchecked(out, c);
    return out;
}

}  // namespace

TEST(BaseUtf8, EncodesEachLengthAtItsBounds) {
    struct Case {
        char32_t c;
        std::string bytes;
    } cases[] = {
        {0x00, std::string(1, '\0')},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // The interpreter's strings keep lone surrogates: they get their three bytes.
        {0xD800, "\xED\xA0\x80"},
        {0xDFFF, "\xED\xBF\xBF"},
    };
    for (const auto& c : cases) EXPECT_EQ(encoded(c.c), c.bytes) << std::hex << uint32_t(c.c);
}

TEST(BaseUtf8, AppendsAfterWhatIsThere) {
    std::string out = "x";
    append_utf8_unchecked(out, 0xE9);
    append_utf8_unchecked(out, 'y');
    EXPECT_EQ(out, "x\xC3\xA9y");
}

TEST(BaseUtf8, DecodesWellFormedAndLenientForms) {
    struct Case {
        std::string bytes;
        std::vector<char32_t> chars;
    } cases[] = {
        {"", {}},
        {"abc", {'a', 'b', 'c'}},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {'a', 0xE9, 0x20AC, 0x1F600}},
        // Read as written, not refused: overlong forms, surrogates, past U+10FFFF.
        {"\xC0\x80", {0}},
        {"\xE0\x80\xAF", {0x2F}},
        {"\xED\xA0\x80\xED\xB8\x80", {0xD800, 0xDE00}},
        {"\xF4\x90\x80\x80", {0x110000}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf8_as_written(c.bytes), c.chars) << c.bytes;
}

TEST(BaseUtf8, EachBrokenSequenceIsOneReplacement) {
    constexpr char32_t r = 0xFFFD;
    struct Case {
        std::string bytes;
        std::vector<char32_t> chars;
    } cases[] = {
        {"\x80", {r}},                             // a continuation without a lead
        {"\xBF" "a", {r, 'a'}},
        {"\xFF", {r}},                             // never a lead
        {"\xF8\x88\x80\x80\x80", {r, r, r, r, r}},  // five-byte forms: each byte alone
        {"\xE2\x82", {r}},                         // cut short at the end: one for both
        {"\xE2\x82" "A", {r, 'A'}},
        {"\xF0\x9F\x98", {r}},
        {"\xC3\xC3\xA9", {r, 0xE9}},               // a lead where a continuation belongs
        {"\xE2" "A\xE2\x82\xAC", {r, 'A', 0x20AC}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf8_as_written(c.bytes), c.chars) << c.bytes;
}

TEST(BaseUtf8, EveryCodePointRoundTrips) {
    std::string all;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        std::string one = encoded(c);
        auto back = decode_utf8_as_written(one);
        ASSERT_EQ(back.size(), 1u) << std::hex << uint32_t(c);
        ASSERT_EQ(back[0], c) << std::hex << uint32_t(c);
        all += one;
    }
    // Decoding them all in one run gives them back in order.
    auto chars = decode_utf8_as_written(all);
    ASSERT_EQ(chars.size(), 0x110000u);
    for (char32_t c = 0; c <= 0x10FFFF; c += 0x101) ASSERT_EQ(chars[c], c);
}

TEST(BaseUtf16, EncodesOneUnitOrAPair) {
    struct Case {
        char32_t c;
        std::u16string units;
    } cases[] = {
        {0x41, u"A"},
        {0xE9, u"\u00E9"},
        {0xFFFF, std::u16string(1, char16_t{0xFFFF})},
        {0x10000, u"\U00010000"},
        {0x1F600, u"\U0001F600"},
        {0x10FFFF, u"\U0010FFFF"},
        {0xD800, std::u16string(1, char16_t{0xD800})},  // unchecked: a lone surrogate stays one unit
    };
    for (const auto& c : cases) {
        std::u16string out = u"x";
        append_utf16_unchecked(out, c.c);
        EXPECT_EQ(out, u"x" + c.units) << std::hex << uint32_t(c.c);
    }
}

TEST(BaseUtf16, EveryScalarValueReadsBackAsItself) {
    std::u16string units;
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF) append_utf16_unchecked(units, c);
    size_t i = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        UChar32 read = 0;
        ASSERT_LT(i, units.size());
        U16_NEXT(units.data(), i, units.size(), read);
        ASSERT_EQ(static_cast<char32_t>(read), c);
    }
    EXPECT_EQ(i, units.size());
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

// The text layout and the page scan stepped with ICU's U8_NEXT before they used utf8_at:
// every lead byte with every second byte, and the edges of the third and fourth, step alike.
TEST(Utf8, StepsAsIcuDoes) {
    const unsigned char edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    std::string text;
    int differing = 0;
    auto compare = [&] {
        UChar32 expected = 0;
        int32_t next = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), next, static_cast<int32_t>(text.size()), expected);
        const Utf8At at = utf8_at(text, 0);
        if (at.c != static_cast<char32_t>(expected < 0 ? 0xFFFD : expected) || at.next != static_cast<size_t>(next))
            ++differing;
    };
    for (int b0 = 0; b0 < 256; ++b0)
        for (int b1 = 0; b1 < 256; ++b1) {
            text = {char(b0), char(b1)};
            compare();
            for (unsigned char b2 : edges) {
                text = {char(b0), char(b1), char(b2)};
                compare();
                for (unsigned char b3 : edges) {
                    text = {char(b0), char(b1), char(b2), char(b3)};
                    compare();
                }
            }
        }
    EXPECT_EQ(differing, 0);
}

TEST(Utf8, EncodeEveryLength) {
    EXPECT_EQ(utf32_to_utf8(U"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    std::string out;
    append_utf8(out, 0xD800);
    append_utf8(out, 0x110000);
    EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, SanitiseKeepsValidTextAndReplacesEachBadSequence) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"a\xC0\xAF" "b", "a" + r + r + "b"},  // overlong
        {"\xED\xA0\x80", r + r + r},           // encoded surrogate
        {"x\xE2\x82", "x" + r},                // cut short at the end
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_sanitise(c.in), c.out) << c.in;
}

TEST(Utf16, DecodePairsAndUnpairedSurrogates) {
    EXPECT_EQ(utf16be_decode(std::string("\x00" "A\xD8\x3D\xDE\x00", 6)), U"A\U0001F600");
    EXPECT_EQ(utf16le_decode(std::string("A\x00=\xD8\x00\xDE", 6)), U"A\U0001F600");
    // A lone high surrogate before a normal unit, a lone low one, a high one at the end.
    EXPECT_EQ(utf16be_decode(std::string("\xD8\x00\x00" "B\xDC\x00\xD8\x00", 8)), U"\uFFFDB\uFFFD\uFFFD");
    EXPECT_EQ(utf16be_decode(std::string("\x00" "A\x00", 3)), U"A");  // odd byte ignored
    // Code units already in memory follow the same rule.
    EXPECT_EQ(utf16_decode(u"A\U0001F600"), U"A\U0001F600");
    EXPECT_EQ(utf16_decode(std::u16string{0xD800, u'B', 0xDC00, 0xD800}), U"\uFFFDB\uFFFD\uFFFD");
}

TEST(Utf16, EncodeUsesSurrogatePairs) {
    EXPECT_EQ(utf16be_encode(U"A\U0001F600"), std::string("\x00" "A\xD8\x3D\xDE\x00", 6));
    EXPECT_EQ(utf16be_decode(utf16be_encode(U"\U0010FFFF\u00E9")), U"\U0010FFFF\u00E9");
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
