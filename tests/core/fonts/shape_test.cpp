// Shaping a paragraph: Latin as the character path sets it, Arabic joined and right to left,
// Hebrew with numbers and Latin inside in bidirectional order, ligatures and missing
// characters mapped back to the characters they stand for.
#include "core/base/utf.hpp"
#include "core/fonts/shape.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace fonts = core::fonts;

namespace {

const std::filesystem::path kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

fonts::FontBytes dejavu_sans() {
    static const fonts::FontBytes bytes = std::make_shared<const std::string>(test::read_file(kDejaVuSans));
    return bytes;
}

const fonts::Shaper& shaper() {
    static const fonts::Shaper s = *fonts::Shaper::create(dejavu_sans(), 0);
    return s;
}

const fonts::ParsedFace& face() {
    static const fonts::ParsedFace f = *fonts::ParsedFace::parse(dejavu_sans(), 0);
    return f;
}

std::string cluster_text(std::string_view text, const fonts::ShapedCluster& c) {
    return std::string(text.substr(c.begin, c.end - c.begin));
}

// The clusters' texts read in visual order.
std::string visual_text(std::string_view text, const fonts::ShapedText& shaped) {
    std::string out;
    for (const auto& c : shaped.clusters) out += cluster_text(text, c);
    return out;
}

std::string reversed(std::string_view utf8) {
    std::u32string points = core::base::utf8_decode(utf8);
    std::reverse(points.begin(), points.end());
    std::string out;
    for (char32_t c : points) core::base::append_utf8(out, c);
    return out;
}

// Every glyph names a cluster, each cluster's glyphs sit side by side, and the clusters
// cover every byte of the text once.
void expect_sound(std::string_view text, const fonts::ShapedText& shaped) {
    SCOPED_TRACE(std::string(text));
    ASSERT_FALSE(shaped.glyphs.empty());
    for (size_t i = 0; i < shaped.glyphs.size(); ++i) {
        ASSERT_LT(shaped.glyphs[i].cluster, shaped.clusters.size());
        if (i > 0) {
            EXPECT_GE(shaped.glyphs[i].cluster, shaped.glyphs[i - 1].cluster);
        }
    }
    EXPECT_EQ(shaped.glyphs.back().cluster + 1, shaped.clusters.size());
    std::vector<fonts::ShapedCluster> sorted = shaped.clusters;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.begin < b.begin; });
    size_t at = 0;
    for (const auto& c : sorted) {
        EXPECT_EQ(c.begin, at);
        EXPECT_LT(c.begin, c.end);
        at = c.end;
    }
    EXPECT_EQ(at, text.size());
}

}  // namespace

TEST(Shape, LatinGivesTheCharacterPathsGlyphsAndAdvances) {
    // Text without ligature or kerning pairs in this face, then text with kerning pairs,
    // whose advances move by the pairs' kerning, never more than a fifth of an em.
    struct Case {
        std::string text;
        bool kerned;
    };
    for (const Case& c : {Case{"minimum 0123456789", false}, Case{"nim\tmu\u00a0mini", false},
                          Case{"AVATAR Yo, To LT", true}, Case{"Grumpy wizards make toxic brew.", true}}) {
        SCOPED_TRACE(c.text);
        fonts::ShapedText shaped = shaper().shape(c.text);
        expect_sound(c.text, shaped);
        EXPECT_FALSE(shaped.rtl);
        std::u32string points = core::base::utf8_decode(c.text);
        ASSERT_EQ(shaped.glyphs.size(), points.size());
        double nominal_total = 0;
        size_t byte = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            char32_t ch = points[i] == U'\t' || points[i] == 0xA0 ? U' ' : points[i];
            uint32_t glyph = fonts::glyph_index(face(), ch).value_or(0);
            EXPECT_EQ(shaped.glyphs[i].glyph, glyph) << i;
            double nominal = *face().advance(glyph) / face().metrics().units_per_em * 1000;
            nominal_total += nominal;
            if (c.kerned) {
                EXPECT_NEAR(shaped.glyphs[i].advance, nominal, 200) << i;
            } else {
                EXPECT_DOUBLE_EQ(shaped.glyphs[i].advance, nominal) << i;
            }
            EXPECT_EQ(shaped.clusters[shaped.glyphs[i].cluster].begin, byte) << i;
            std::string encoded;
            core::base::append_utf8(encoded, points[i]);
            byte += encoded.size();
        }
        if (c.kerned) {
            EXPECT_LT(shaped.width(), nominal_total);
            EXPECT_GT(shaped.width(), nominal_total * 0.9);
        } else {
            EXPECT_DOUBLE_EQ(shaped.width(), nominal_total);
        }
        EXPECT_EQ(visual_text(c.text, shaped), c.text);
    }
}

TEST(Shape, ArabicJoinsAndRunsRightToLeft) {
    const std::string text = "مرحبا بكم";
    fonts::ShapedText shaped = shaper().shape(text);
    expect_sound(text, shaped);
    EXPECT_TRUE(shaped.rtl);
    // Read left to right, the glyphs give the text backwards, one letter per cluster.
    EXPECT_EQ(visual_text(text, shaped), reversed(text));
    for (const auto& c : shaped.clusters) EXPECT_TRUE(c.rtl);
    // Every letter here has a neighbour to join, so none keeps the isolated form that the
    // character map gives.
    size_t joined = 0;
    for (const auto& g : shaped.glyphs) {
        char32_t ch = core::base::utf8_decode(cluster_text(text, shaped.clusters[g.cluster]))[0];
        EXPECT_NE(g.glyph, 0u);
        if (ch != U' ' && g.glyph != fonts::glyph_index(face(), ch).value_or(0)) ++joined;
    }
    EXPECT_EQ(joined, 8u);
}

TEST(Shape, HebrewWithNumbersAndLatinInsideReadsInBidirectionalOrder) {
    struct Case {
        std::string text;
        fonts::BaseDirection direction;
        std::string visual;
        bool rtl;
    };
    const std::string shalom = "שלום", olam = "עולם";
    const std::vector<Case> cases = {
        {shalom + " 123 abc " + olam, fonts::BaseDirection::Auto, reversed(olam) + " abc 123 " + reversed(shalom), true},
        // A number keeps its digits in order, with its separators, inside right-to-left text.
        {shalom + " 3.14 " + olam, fonts::BaseDirection::Auto, reversed(olam) + " 3.14 " + reversed(shalom), true},
        // Hebrew inside a left-to-right paragraph is reversed in place.
        {"abc " + shalom + " def", fonts::BaseDirection::Auto, "abc " + reversed(shalom) + " def", false},
        {"abc " + shalom, fonts::BaseDirection::RightToLeft, reversed(shalom) + " abc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fonts::ShapedText shaped = shaper().shape(c.text, c.direction);
        expect_sound(c.text, shaped);
        EXPECT_EQ(shaped.rtl, c.rtl);
        EXPECT_EQ(visual_text(c.text, shaped), c.visual);
        for (const auto& g : shaped.glyphs) EXPECT_NE(g.glyph, 0u);
    }
}

TEST(Shape, LigatureClusterStandsForAllItsCharacters) {
    const std::string text = "fine flour";
    fonts::ShapedText shaped = shaper().shape(text);
    expect_sound(text, shaped);
    // "fi" and "fl" each become one glyph, the face's ligature, standing for both letters.
    EXPECT_EQ(shaped.glyphs.size(), text.size() - 2);
    std::vector<std::string> texts;
    for (const auto& c : shaped.clusters) texts.push_back(cluster_text(text, c));
    EXPECT_EQ(texts, (std::vector<std::string>{"fi", "n", "e", " ", "fl", "o", "u", "r"}));
    EXPECT_EQ(shaped.glyphs[0].glyph, fonts::glyph_index(face(), U'\uFB01').value_or(0));
    EXPECT_EQ(shaped.glyphs[4].glyph, fonts::glyph_index(face(), U'\uFB02').value_or(0));
}

TEST(Shape, MissingCharactersKeepTheMissingGlyphWithItsWidth) {
    // This face has no Devanagari, Thai or Ethiopic.
    const double missing = *face().advance(0) / face().metrics().units_per_em * 1000;
    ASSERT_GT(missing, 0);
    for (std::string text : {"नमस्ते", "สวัสดี", "ሰላም", "a नमस्ते b"}) {
        SCOPED_TRACE(text);
        fonts::ShapedText shaped = shaper().shape(text);
        expect_sound(text, shaped);
        size_t missing_glyphs = 0;
        for (const auto& g : shaped.glyphs) {
            EXPECT_GT(g.advance, 0);
            if (g.glyph == 0) {
                ++missing_glyphs;
                EXPECT_DOUBLE_EQ(g.advance, missing);
            }
        }
        // One box for each character the face lacks.
        size_t lacking = 0;
        for (char32_t c : core::base::utf8_decode(text)) lacking += fonts::glyph_index(face(), c) ? 0 : 1;
        EXPECT_GT(lacking, 0u);
        EXPECT_EQ(missing_glyphs, lacking);
    }
}

TEST(Shape, EmptyAndMalformedText) {
    EXPECT_TRUE(shaper().shape("").glyphs.empty());
    // A byte that starts no character stands for itself as a replacement character.
    const std::string text = "a\xff" "b";
    fonts::ShapedText shaped = shaper().shape(text);
    expect_sound(text, shaped);
    ASSERT_EQ(shaped.clusters.size(), 3u);
    EXPECT_EQ(cluster_text(text, shaped.clusters[1]), "\xff");
    EXPECT_FALSE(fonts::Shaper::create(std::make_shared<const std::string>("not a font"), 0).has_value());
}
