// Which cell texts become numbers, with what value and number format.
#include "core/office/cell_values.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using core::office::read_number;

// Feeds short cell texts to read_number and checks both outcomes: texts in the first test must
// give a value and a number format, and those in the second must give nothing. The expected format
// mirrors the way the text was written, so decimals, grouping, percent, currency and parentheses
// show up in it, while a plain integer leaves it empty.
TEST(ReadNumber, NumbersAndTheirFormats) {
    struct Case {
        const char* text;
        double value;
        const char* format;
    };
    const Case cases[] = {
        {"42", 42, ""},
        {"-17", -17, ""},
        {"+5", 5, ""},
        {"\u22123", -3, ""},
        {"0", 0, ""},
        {"-0", 0, ""},
        {"  7 ", 7, ""},
        {"3.50", 3.5, "0.00"},
        {"0.125", 0.125, "0.000"},
        {".5", 0.5, "0.0"},
        {"1,234.50", 1234.5, "#,##0.00"},
        {"12,345,678", 12345678, "#,##0"},
        {"12%", 0.12, "0%"},
        {"3.5%", 0.035, "0.0%"},
        {"-0.07%", -0.0007, "0.00%"},
        {"(7.25)", -7.25, "0.00;(0.00)"},
        {"(1,000)", -1000, "#,##0;(#,##0)"},
        {"(12%)", -0.12, "0%;(0%)"},
        {"$99.00", 99, "\"$\"0.00"},
        {"$ 1,234.00", 1234, "\"$\"#,##0.00"},
        {"-$5", -5, "\"$\"0"},
        {"$-5", -5, "\"$\"0"},
        {"($2.50)", -2.5, "\"$\"0.00;(\"$\"0.00)"},
        {"\u20AC1,000", 1000, "\"\u20AC\"#,##0"},
        {"\u00A310", 10, "\"\u00A3\"0"},
        {"999999999999999", 999999999999999, ""},
        {"0.000000000000000000001", 1e-21, "0.000000000000000000000"},
    };
    for (const auto& c : cases) {
        auto n = read_number(c.text);
        ASSERT_TRUE(n) << c.text;
        // The comparison has no tolerance: "-0.07%" must give the very double that the literal
        // -0.0007 stands for.
        EXPECT_EQ(n->value, c.value) << c.text;
        // Negative zero compares equal to 0, so the line above lets it through; only the sign bit
        // tells "-0" read as -0.0.
        EXPECT_FALSE(std::signbit(n->value) && n->value == 0) << c.text;
        EXPECT_EQ(n->format, c.format) << c.text;
    }
}

TEST(ReadNumber, TextsThatStayText) {
    // The limit is 15 significant digits: 999999999999999 is a number above, 1234567890123456
    // stays text.
    for (const char* text : {"", " ", "-", "+", "$", "%", "()", ".", "5.", "1.2.3", "12 apples", "apples 12",
                             "2020-01-02", "12/03/2020", "12:30", "1e5", "0x1F", "007", "00.5", "1,5", "1,2345",
                             ",123", "1,234,", "12,34,567", "1 234", "--5", "-(5)", "(-5)", "5-", "(5", "12%%", "$12%",
                             "5 $", "1\n2", "1234567890123456", "12.3456789012345678", "inf", "NaN", "\u0661\u0662"})
        EXPECT_FALSE(read_number(text)) << '"' << text << '"';
}

}  // namespace
