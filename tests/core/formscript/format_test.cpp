/*
 * Checks the text layer under the scripts: numbers to text, template filling, dates to text and
 * text to dates. Format strings are read left to right, and the longest known token wins, which
 * decides how odd runs of letters come out. Parsing takes a fallback date for the parts a text
 * leaves out. Limits on decimals and template length are tested as well, since scripts choose
 * those values.
 */
#include "core/formscript/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace core::formscript;

TEST(FormatNumber, SeparatorStylesAndDecimals) {
    struct Case {
        double x;
        unsigned decimals;
        unsigned style;
        // The sign is dropped, so callers have to add it themselves: -1234.5 gives "1,234.50".
        // Style 99 is treated like style 4. 0.125 is exact in binary, so it is a true tie and
        // gives "0.13"; 1e21 comes out in exponent form with no decimals added.
        std::string text;
    } cases[] = {
        {-1234.5, 2, 0, "1,234.50"},
        {-1234.5, 2, 1, "1234.50"},
        {-1234.5, 2, 2, "1.234,50"},
        {-1234.5, 2, 3, "1234,50"},
        {-1234.5, 2, 4, "1'234.50"},
        {-1234.5, 2, 99, "1'234.50"},
        {1234567, 0, 0, "1,234,567"},
        {123456, 0, 0, "123,456"},
        {999, 0, 0, "999"},
        {0, 2, 0, "0.00"},
        {0.125, 2, 0, "0.13"},  // an exact tie rounds up
        {1e21, 2, 0, "1e+21"},
        {0.5, 0, 0, "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_number(c.x, c.decimals, c.style), c.text) << c.x << " " << c.style;
}

TEST(FormatNumber, AtMostTwentyDecimals) {
    std::string text = format_number(1, 25, 0);
    EXPECT_EQ(text, "1." + std::string(20, '0'));
}

TEST(Printx, Templates) {
    struct Case {
        const char* format;
        const char* source;
        // A placeholder skips source characters that do not fit: A9 on "1x2" passes over 1, takes
        // x, then 2. A template that runs out of source stops there, keeping what it has written,
        // so 999-99 on "1a2" gives "12-".
        std::string text;
    } cases[] = {
        {"(999) 999-9999", "5551234567", "(555) 123-4567"},
        {">A*", "john", "JOHN"},
        {"\\9", "12", "9"},
        {"\\9?", "12", "91"},
        {"999-99", "1a2", "12-"},     // the source runs out
        {"X", "--é1", "é"},            // letters beyond ASCII count
        {"A9", "1x2", "x2"},
        {"<*", "ABC", "abc"},
        {">?=?", "ab", "Ab"},
        {">?", "ß", "SS"},
        {"ab\\", "", "ab"},            // a backslash at the end adds nothing
        {"?", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(util_printx(c.format, c.source), c.text) << c.format << " / " << c.source;
}

TEST(Printx, ReadsAtMostAThousandTemplateCharacters) {
    std::string format(1500, '?');
    std::string source(1500, 'a');
    // Both strings are 1500 long, so the limit comes from the template and not from a lack of
    // source.
    EXPECT_EQ(util_printx(format, source).size(), 1000u);
}

TEST(FormatDate, Pictures) {
    // Months count from 0, so 2 is March, and the last member is the weekday counted from Sunday
    // as 0, so 2 is Tuesday.
    core::js::DateFields tuesday{2024, 2, 5, 0, 7, 9, 0, 2};  // 2024-03-05 00:07:09
    core::js::DateFields evening{987, 11, 31, 15, 4, 0, 0, 9};
    struct Case {
        const char* format;
        core::js::DateFields parts;
        // Runs longer than a token are split: yyyyyy is yyyy then yy, giving "202424", and mmmmm
        // is mmmm then m, giving "March3". A single y is no token and is copied. A month below the
        // range takes the first name.
        std::string text;
    } cases[] = {
        {"dddd, mmmm d, yyyy", tuesday, "Tuesday, March 5, 2024"},
        {"yyy", tuesday, "24y"},
        {"hh:MM tt", tuesday, "12:07 am"},
        {"h:MM:ss t", evening, "3:04:00 p"},
        {"HH H", evening, "15 15"},
        {"yyyy-mm-dd", evening, "0987-12-31"},
        {"ddd mmm", tuesday, "Tue Mar"},
        {"mmmmm", tuesday, "March3"},
        {"\\d\\m d", tuesday, "dm 5"},
        {"yyyyyy", tuesday, "202424"},
        {"m/d", tuesday, "3/5"},
        {"dddd", evening, "Saturday"},  // a day of the week past 6 takes the last name
        {"mmm", core::js::DateFields{2024, -3, 1, 0, 0, 0, 0, 0}, "Jan"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_date(c.format, c.parts), c.text) << c.format;
}

namespace {

std::string shown(const ParsedDate& d) {
    // Checked first, so that the other members are not read after a failed parse.
    if (!d.found) return "no match";
    char buffer[64];
    // The members are doubles, so %.0f prints them as whole numbers; zero padding keeps the
    // expected strings at a fixed width.
    std::snprintf(buffer, sizeof buffer, "%04.0f-%02.0f-%02.0f %02.0f:%02.0f:%02.0f", d.year, d.month, d.day, d.hour,
                  d.minute, d.second);
    return buffer;
}

}  // namespace

TEST(ParseDate, Cases) {
    DefaultDate fallback{2023, 7, 14};
    struct Case {
        const char* text;
        const char* format;
        // A time alone takes the whole fallback date, but "march" takes the fallback year and day
        // 1, not day 14. Two-digit years split by century: 24 is 2024 and 87 is 1987. 1900 is not
        // a leap year and 2000 is, so 2/29 fails in one and parses in the other. A weekday name in
        // front is skipped.
        std::string parsed;
    } cases[] = {
        {"2/29/24", "mm/dd/yy", "2024-02-29 00:00:00"},
        {"2/29/23", "mm/dd/yy", "no match"},
        {"31 jan 2024 3:05 pm", "dd mmm yyyy h:MM tt", "2024-01-31 15:05:00"},
        {"13:00 pm", "h:MM", "no match"},
        {"12:30 am", "h:MM", "2023-07-14 00:30:00"},
        {"20240131", "yyyymmdd", "2024-01-31 00:00:00"},
        {"2024131", "yyyymmdd", "no match"},
        {"10:30", "HH:MM", "2023-07-14 10:30:00"},
        {"1/2/87", "m/d/yy", "1987-01-02 00:00:00"},
        {"  SEPT 3, 2020 ", "mmmm d, yyyy", "2020-09-03 00:00:00"},
        {"tue 3/5/2024", "m/d/yyyy", "2024-03-05 00:00:00"},
        {"3 foo 2024", "d mmm yyyy", "no match"},
        {"1/2/3/4", "m/d/y", "no match"},
        {"", "mm/dd/yyyy", "no match"},
        {"march", "mm/dd/yyyy", "2023-03-01 00:00:00"},
        {"5/2024", "mm/yyyy", "2024-05-01 00:00:00"},
        {"1/1/1234567", "m/d/yyyy", "no match"},
        {"4/31/2024", "m/d/yyyy", "no match"},
        {"2/29/1900", "m/d/yyyy", "no match"},
        {"2/29/2000", "m/d/yyyy", "2000-02-29 00:00:00"},
        {"1/1/123", "m/d/yyyy", "0123-01-01 00:00:00"},
        {"10:61", "HH:MM", "no match"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(parse_date(c.text, c.format, fallback)), c.parsed) << c.text;
}
