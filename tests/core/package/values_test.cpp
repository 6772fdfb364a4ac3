/*
 * Checks how colours, font names and theme fonts from office documents become the values used for
 * drawing. Text that does not fit must give nothing or the caller's fallback, not a guess.
 */
#include "core/package/values.hpp"

#include <gtest/gtest.h>

using namespace core;

TEST(OfficeValues, HexColours) {
    const auto red = flow::Colour{1, 0, 0};
    // Surrounding spaces and leading # signs are dropped. Of eight digits the first two go:
    // 80FF0000 is read as FF0000.
    for (const char* text : {"FF0000", "#FF0000", "##ff0000", " \u00A0FF0000\n", "80FF0000"}) {
        auto colour = package::parse_hex_color(text);
        ASSERT_TRUE(colour) << text;
        EXPECT_EQ(*colour, red) << text;
    }
    // The last two are six and eight bytes long, so length alone would let them pass. The split
    // literal keeps 0000 out of the hex escape.
    for (const char* text : {"F00", "auto", "FF00000", "GG0000", "FF00\xC3\xA9", "FF\xC3\xA9" "0000"}) {
        EXPECT_FALSE(package::parse_hex_color(text)) << text;
    }
}

TEST(OfficeValues, FontClasses) {
    using F = package::FontClass;
    const std::pair<const char*, F> cases[] = {
        {"Consolas", F::Monospace},       {"Courier New", F::Monospace},      {"Lucida Console", F::Monospace},
        {"Courier Sans", F::Monospace},   {"Calibri", F::SansSerif},         {"Arial Narrow", F::SansSerif},
        {"MS Gothic", F::SansSerif},      {"Aptos", F::SansSerif},           {"Microsoft Sans Serif", F::SansSerif},
        {"Winter Roman", F::SansSerif},   {"Cambria", F::Serif},             {"Times New Roman", F::Serif},
        {"MS Mincho", F::Serif},          {"Book Antiqua", F::Serif},        {"Wingdings", F::SansSerif},
        {"\xC3\x89LITE GARAMOND", F::Serif},
    };
    // The fallback is Serif, so Monospace or SansSerif can come only from the name.
    for (const auto& [name, expected] : cases) EXPECT_EQ(package::font_class(std::string_view(name), F::Serif), expected) << name;
    EXPECT_EQ(package::font_class(std::nullopt, F::Serif), F::Serif);
    EXPECT_EQ(package::font_class(std::nullopt, F::SansSerif), F::SansSerif);
}

TEST(OfficeValues, ThemeFonts) {
    auto root = xml::parse(
        "<a:theme xmlns:a='x'><a:themeElements><a:fontScheme><a:majorFont><a:latin typeface=''/></a:majorFont>"
        "<a:minorFont><a:latin typeface='Calibri'/></a:minorFont></a:fontScheme></a:themeElements></a:theme>");
    ASSERT_TRUE(root);
    // An empty typeface counts as no font.
    EXPECT_FALSE(package::theme_font(root->children, "majorFont"));
    EXPECT_EQ(package::theme_font(root->children, "minorFont").value_or(""), "Calibri");
}
