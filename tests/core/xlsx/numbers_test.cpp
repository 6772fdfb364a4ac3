/*
 * Checks how spreadsheet numbers become text, either through a format code or in the general
 * style. Tables pair a value and a code with the exact text expected, covering scaling, sections,
 * dates, elapsed time and literals. format_cell_number returns an optional that is empty when the
 * code cannot be applied, while format_general_number returns text even for NaN. Very long runs of
 * placeholders are checked by the length of their output.
 */
#include "core/xlsx/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace core;

// Each trailing comma divides by 1000: 1234567.891 under "#,##0," becomes 1234.567891 and shows as
// 1,235. Rounding follows the decimal digits, so 1.005 gives 1.01 although the stored double lies
// just below it. A value that rounds to zero loses its sign, as -0.001 does. Times are fractions
// of a day: 1.5 under [h] is 36 hours, and 0.0038194444 * 86400 is just under 330 seconds and
// rounds up to it.
TEST(XlsxNumberFormat, WritesValuesAsTheWorkbookShowsThem) {
    struct Case {
        double value;
        const char* code;
        // Chooses the day count's start. The same serial falls 1462 days later with it set: 45000
        // is 2023-03-15 without and 2027-03-16 with it. The default count keeps the nonexistent
        // 1900-02-29 as serial 60.
        bool date1904;
        const char* text;
    } cases[] = {
        {1234567.891, "#,##0", false, "1,234,568"},
        {1234567.891, "#,##0.00", false, "1,234,567.89"},
        {1234567.891, "#,##0,", false, "1,235"},
        {1234567.891, "0.0,,", false, "1.2"},
        {0.1234, "0.00%", false, "12.34%"},
        {12345, "0.00E+00", false, "1.23E+04"},
        {99999, "0.00E+00", false, "1.00E+05"},
        {1.005, "0.00", false, "1.01"},
        {1.5, "0.0#", false, "1.5"},
        {1.25, "0.0#", false, "1.25"},
        {1, "0.##", false, "1"},
        {0.5, "#.00", false, ".50"},
        {0, "#", false, "0"},
        {-1.5, "0.00;(0.00)", false, "(1.50)"},
        {-1.5, "0.00", false, "-1.50"},
        {0, "0;-0;\"zero\"", false, "zero"},
        {-0.001, "0.00", false, "0.00"},
        {-5, "$0", false, "-$5"},
        {123456789, "000-00-0000", false, "123456789--"},
        {45000, "yyyy-mm-dd", false, "2023-03-15"},
        {45000, "yyyy-mm-dd", true, "2027-03-16"},
        {60, "yyyy-mm-dd dddd", false, "1900-02-29 Wednesday"},
        {0, "yyyy-mm-dd", false, "1899-12-31"},
        {1, "ddd d mmmm yy", false, "Mon 1 January 00"},
        {45000, "mmm mmmmm", false, "Mar M"},
        {0.75, "h:mm AM/PM", false, "6:00 PM"},
        {0, "h:mm AM/PM", false, "12:00 AM"},
        {0.25, "h a/p", false, "6 A"},
        {1.5, "[h]:mm:ss", false, "36:00:00"},
        {0.0038194444, "mm:ss.0", false, "05:30.0"},
        {0.0038194444, "[s]", false, "330"},
        {45000.5, "hh:mm", false, "12:00"},
        {45000.0423611, "m/d/yy h:mm", false, "3/15/23 1:01"},
        {12.5, "[Red]0.00", false, "12.50"},
        {1234.5, "[$\xE2\x82\xAC-407]#,##0.00", false, "\xE2\x82\xAC" "1,234.50"},
        {0.5, "[$-409]h:mm", false, "12:00"},
        {7, "\"n=\"0\\!_)", false, "n=7! "},
        {3, "0 \"items\"", false, "3 items"},
        {2, "@ \"each\"", false, "2 each"},
        {1234.5, "General", false, "1234.5"},
        {0.5, "0%;0%", false, "50%"},
    };
    for (const auto& c : cases) {
        auto text = xlsx::format_cell_number(c.value, c.code, c.date1904);
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(text.has_value()) << c.code << " " << c.value;
        EXPECT_EQ(*text, c.text) << c.code << " " << c.value;
    }
}

// 2958466 is one day past 9999-12-31, the last date serial, and a negative serial has no date
// either. Infinity is refused even under General.
TEST(XlsxNumberFormat, CodesThatCannotApplyGiveNothing) {
    struct Case {
        double value;
        const char* code;
    } cases[] = {
        {150, "[>100]0;0"},
        {0.5, "# ?/?"},
        {1, "[Red0.00"},
        {-1, "yyyy-mm-dd"},
        {2958466, "yyyy-mm-dd"},
        {NAN, "0.00"},
        {INFINITY, "General"},
    };
    for (const auto& c : cases) EXPECT_FALSE(xlsx::format_cell_number(c.value, c.code, false)) << c.code << " " << c.value;
}

TEST(XlsxNumberFormat, HugePlaceholderRunsNeitherFailNorHang) {
    const std::string zeros(100'000, '0');
    auto integer = xlsx::format_cell_number(1.5, zeros, false);
    ASSERT_TRUE(integer);
    // 100,000 placeholders are cut to 65,535 digits.
    EXPECT_EQ(integer->size(), 65'535u);
    auto fraction = xlsx::format_cell_number(1.5, "0." + zeros, false);
    ASSERT_TRUE(fraction);
    // The cap counts the decimals alone; the 2 is for the leading "1.".
    EXPECT_EQ(fraction->size(), 2u + 65'535u);
}

// 1e10 is still written out while 1e11 turns scientific; on the small side 0.1 stays plain and
// 1e-10 does not. One third stops at nine decimals, yet 123456789012 keeps its twelve digits in
// scientific form. Negative zero prints without its sign.
TEST(XlsxGeneralNumber, TenSignificantDigitsThenScientific) {
    const std::pair<double, const char*> cases[] = {
        {1e10, "10000000000"}, {10, "10"},         {1e11, "1E+11"},          {123456789012, "1.23456789012E+11"},
        {1e-10, "1E-10"},      {0.1, "0.1"},       {1.0 / 3, "0.333333333"}, {2.0 / 3, "0.666666667"},
        {1234567.891, "1234567.891"}, {-0.5, "-0.5"}, {0, "0"},            {-0.0, "0"},
        {NAN, "0"},            {-2.5e-12, "-2.5E-12"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(xlsx::format_general_number(value), text) << value;
}
