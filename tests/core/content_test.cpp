/*
 * Checks how a PDF array becomes a colour: a table of source texts is put one by one into a tiny
 * document as the catalog's /C value, read back and compared, with nullopt standing for a refusal.
 */
#include "core/content.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

using namespace core;
using content::Colour;

TEST(ColourFromArray, GrayRgbCmykAndOtherCounts) {
    struct Case {
        std::string array;
        // The count of numbers left picks the colour model. Four are CMYK, where red is
        // (1-C)(1-K): [0.5 0 0 0.5] gives 0.5 * 0.5 = 0.25.
        std::optional<Colour> out;
    } cases[] = {
        {"[0.5]", Colour{0.5f, 0.5f, 0.5f}},
        {"[1 0 0.25]", Colour{1, 0, 0.25f}},
        {"[0 0 0 1]", Colour{0, 0, 0}},
        {"[0 1 0 0]", Colour{1, 0, 1}},
        {"[0.5 0 0 0.5]", Colour{0.25f, 0.5f, 0.5f}},
        {"[(x) 1 /N 0 null 0]", Colour{1, 0, 0}},  // non-numbers are skipped
        {"[3 0 R 0 0]", Colour{0.75f, 0, 0}},
        {"[2 -1 0]", Colour{2, -1, 0}},            // not clamped
        {"[1 0]", std::nullopt},
        {"[]", std::nullopt},
        {"[0 0 0 0 0]", std::nullopt},
        {"1", std::nullopt},
        {"4 0 R", Colour{0, 1, 0}},
    };
    for (const auto& c : cases) {
        // Objects 3 and 4 exist so that cases can refer to a number and to a whole array.
        auto doc = test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R /C " + c.array + " >>",
                                               "<< /Type /Pages /Kids [] /Count 0 >>", "0.75", "[0 1 0]"},
                                              "/Root 1 0 R"));
        EXPECT_EQ(content::colour_from_array(doc.qpdf().getRoot().getKey("/C")), c.out) << c.array;
    }
}
