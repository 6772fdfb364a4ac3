// Number texts, text to number, parseFloat/parseInt readers, percent coding and dates.
#include "core/js/convert.hpp"
#include "core/js/date.hpp"
#include "core/js/text.hpp"
#include "script_runner.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace core::js;

namespace {

TEST(JsConversion, NumberTexts) {
    // Plain digits are used below 1e21 and down to 0.000001; beyond either end the text takes an
    // exponent. Otherwise the shortest digits that read back as the same double are written, which
    // is why 0.1 + 0.2 shows its last 4.
    const std::pair<double, const char*> cases[] = {
        {1e21, "1e+21"}, {1e20, "100000000000000000000"}, {1e-7, "1e-7"}, {0.000001, "0.000001"},
        {123.456, "123.456"}, {-1.5, "-1.5"}, {-0.0, "0"}, {0.1 + 0.2, "0.30000000000000004"},
        {1.5e-7, "1.5e-7"}, {std::pow(2.0, 70), "1.1805916207174113e+21"}, {NAN, "NaN"},
        {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"}, {100, "100"}, {0.125, "0.125"}, {5e-324, "5e-324"}};
    for (auto [x, text] : cases) EXPECT_EQ(number_to_text(x), text) << text;
}

TEST(JsConversion, TextToNumber) {
    // Blank text counts as 0, and the spaces trimmed from the ends include Unicode ones such as
    // U+00A0 and U+2003.
    const std::pair<const char*, double> cases[] = {
        {"  12  ", 12}, {"", 0}, {" ", 0}, {"0x1F", 31}, {"1e3", 1000}, {"1.", 1}, {".5", 0.5},
        {"\xC2\xA0" "7\xE2\x80\x83", 7}, {"Infinity", INFINITY}, {"-Infinity", -INFINITY}, {"+5", 5}};
    for (auto [text, value] : cases) EXPECT_EQ(string_to_number(text), value) << text;
    // The whole text has to be a number, so trailing letters, a bare prefix or sign, and a signed
    // hex number all give NaN. NaN is unequal to itself, hence isnan.
    for (const char* nan : {"0x", "0x11111111111111111", "-0x1", ".", "12px", "infinity", "1e", "+"})
        EXPECT_TRUE(std::isnan(string_to_number(nan))) << nan;
    // -0 compares equal to 0, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(string_to_number("-0")));
}

TEST(JsConversion, ParseFloatAndParseInt) {
    EXPECT_EQ(parse_float("Infinityx"), INFINITY);
    // The longest leading part that forms a number counts; an exponent without digits is dropped
    // rather than spoiling the result.
    EXPECT_EQ(parse_float("1e"), 1);
    EXPECT_EQ(parse_float("-.5e-1x"), -0.05);
    EXPECT_EQ(parse_float("3.5abc"), 3.5);
    EXPECT_EQ(parse_float("0x10"), 0);
    EXPECT_TRUE(std::isnan(parse_float("x1")));
    // Radix 0 means none was given: a 0x prefix selects 16, so 1A is 16 + 10, and other texts are
    // decimal. A leading zero does not select octal, as "08" shows.
    EXPECT_EQ(parse_int("  -0x1A", 0), -26);
    EXPECT_TRUE(std::isnan(parse_int("0x", 0)));
    EXPECT_EQ(parse_int("08", 0), 8);
    // Radixes outside 2 to 36 give NaN, as does a text whose first character is no digit in the
    // radix.
    EXPECT_TRUE(std::isnan(parse_int("12", 1)));
    EXPECT_TRUE(std::isnan(parse_int("12", 37)));
    EXPECT_EQ(parse_int("z", 36), 35);
    EXPECT_TRUE(std::isnan(parse_int("9", 8)));
    EXPECT_EQ(parse_int("1e3", 0), 1);
    EXPECT_TRUE(std::signbit(parse_int("-0", 0)));
    EXPECT_EQ(insert_exponent_plus("1e21"), "1e+21");
    EXPECT_EQ(insert_exponent_plus("1e-7"), "1e-7");
}

TEST(JsConversion, PercentCoding) {
    // The second argument lists the characters left alone besides letters and digits. The third
    // selects the form: true writes %uXXXX for characters beyond one byte, false writes each UTF-8
    // byte as %XX.
    EXPECT_EQ(percent_encode("a b", "@*_+-./", true), "a%20b");
    EXPECT_EQ(percent_encode("\xE2\x82\xAC", "@*_+-./", true), "%u20AC");
    // The %u form holds 16 bits, so a character past U+FFFF is written as a surrogate pair.
    EXPECT_EQ(percent_encode("\xF0\x9F\x98\x80", "@*_+-./", true), "%uD83D%uDE00");
    EXPECT_EQ(percent_encode("\xE2\x82\xAC", "-_.!~*'()", false), "%E2%82%AC");
    EXPECT_EQ(percent_encode("/a?b", "-_.!~*'();/?:@&=+$,#", false), "/a?b");
    EXPECT_EQ(percent_encode("/a?b", "-_.!~*'()", false), "%2Fa%3Fb");
    // A malformed escape such as %zz is copied through unchanged.
    EXPECT_EQ(percent_decode("%u20AC%41%zz", true), "\xE2\x82\xAC" "A%zz");
    // Two bytes of a three-byte character cannot be decoded, and together they give a single
    // U+FFFD.
    EXPECT_EQ(percent_decode("%E2%82", false), "\xEF\xBF\xBD");
    EXPECT_EQ(percent_decode("%41%2F", false), "A/");
    EXPECT_EQ(percent_decode("%uD800x", true), "\xEF\xBF\xBD" "x");
    // An escaped pair joins, and a character past U+FFFF written as itself comes back whole.
    EXPECT_EQ(percent_decode("%uD83D%uDE00\xF0\x9F\x98\x80", true), "\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
}

TEST(JsConversion, CalendarArithmetic) {
    // Months count from 0, so month 1, day 29 is 29 February, here one day before 1 March of a
    // leap year.
    EXPECT_EQ(make_time(2024, 1, 29, 0, 0, 0, 0), make_time(2024, 2, 1, 0, 0, 0, 0) - 86400000.0);
    EXPECT_EQ(make_time(2024, 1, 29, 0, 0, 0, 0), 1709164800000.0);
    // Fields outside their range carry over: 29 February 2023 becomes 1 March, month -1 is the
    // December before, and day 0 is the last day of the previous month.
    EXPECT_EQ(make_time(2023, 1, 29, 0, 0, 0, 0), make_time(2023, 2, 1, 0, 0, 0, 0));
    EXPECT_EQ(make_time(2024, -1, 1, 0, 0, 0, 0), make_time(2023, 11, 1, 0, 0, 0, 0));
    EXPECT_EQ(make_time(2024, 0, 0, 0, 0, 0, 0), make_time(2023, 11, 31, 0, 0, 0, 0));
    EXPECT_EQ(make_time(2024.9, 0.9, 1.9, 1.5, 0, 0, 0.7), make_time(2024, 0, 1, 1, 0, 0, 0));
    EXPECT_TRUE(std::isnan(make_time(NAN, 0, 1, 0, 0, 0, 0)));
    EXPECT_TRUE(std::isnan(make_time(275760, 8, 14, 0, 0, 0, 0)));
    EXPECT_EQ(make_time(275760, 8, 13, 0, 0, 0, 0), 8.64e15);
    EXPECT_EQ(make_time(1970, 0, 1, 0, 0, 0, 0), 0);
    // One millisecond before the epoch has to round down to the previous day. Rounding toward zero
    // would give 1 January 1970 with negative fields. Weekdays count from Sunday as 0, so 3 is
    // Wednesday.
    DateFields f = time_to_fields(-1);
    EXPECT_EQ(f.year, 1969);
    EXPECT_EQ(f.month, 11);
    EXPECT_EQ(f.day, 31);
    EXPECT_EQ(f.milliseconds, 999);
    EXPECT_EQ(f.weekday, 3);
    f = time_to_fields(-8.64e15);
    EXPECT_EQ(f.year, -271821);
    EXPECT_EQ(f.month, 3);
    EXPECT_EQ(f.day, 20);
    EXPECT_EQ(date_text(0, 0), "Thu Jan 01 1970 00:00:00 GMT+0000");
    EXPECT_EQ(date_text(90, 0), "Thu Jan 01 1970 01:30:00 GMT+0130");
    EXPECT_EQ(date_text(0, NAN), "Invalid Date");
}

TEST(JsConversion, DateTexts) {
    // Builds the expected time from UTC fields, with months from 0, so May is 4.
    auto utc = [](double y, double mo, double d, double h = 0, double mi = 0, double s = 0) {
        return make_time(y, mo, d, h, mi, s, 0);
    };
    EXPECT_EQ(parse_date_text("2021-05-14", 0), utc(2021, 4, 14));
    EXPECT_EQ(parse_date_text("2021-05-14", 120), utc(2021, 4, 14)) << "an ISO date alone is UTC";
    EXPECT_EQ(parse_date_text("2021/05/14", 120), utc(2021, 4, 14) - 120 * 60000.0) << "local midnight";
    // Slashed dates with the year last put the month first, and PM adds twelve hours: 3:04 becomes
    // 15:04. At 12 AM the hour is 0.
    EXPECT_EQ(parse_date_text("5/14/2021 3:04 PM", 0), utc(2021, 4, 14, 15, 4));
    EXPECT_EQ(parse_date_text("14 May 2021 12:00 AM", 0), utc(2021, 4, 14, 0, 0));
    // The two-digit year 21 is read as 2021.
    EXPECT_EQ(parse_date_text("May 14, 21", 0), utc(2021, 4, 14));
    // A zone in the text replaces the offset argument and is subtracted: 10:00 at +0200 is 08:00
    // UTC.
    EXPECT_EQ(parse_date_text("Fri, 14 May 2021 10:00:00 GMT+0200", 0), utc(2021, 4, 14, 8));
    // The expected time has no milliseconds, so the .250 does not count.
    EXPECT_EQ(parse_date_text("2021-05-14T10:00:00.250Z", 0), utc(2021, 4, 14, 10));
    EXPECT_EQ(parse_date_text("2021-05-14T10:00:00-05:30", 0), utc(2021, 4, 14, 15, 30));
    EXPECT_EQ(parse_date_text("Sept 3 1999", 0), utc(1999, 8, 3));
    // A time without a date, month 13, minute 60 and empty text are refused; they do not carry
    // over as they do in make_time.
    for (const char* bad : {"10:00 Tue (Pacific Standard Time)", "13/14/2021", "1/1/2021 12:60", ""})
        EXPECT_TRUE(std::isnan(parse_date_text(bad, 0))) << bad;
    EXPECT_TRUE(std::isnan(parse_date_text("2021-05-14" + std::string(91, ' ') + "x", 0)));
}

TEST(JsConversion, DateConstructorArguments) {
    Interpreter in;
    EmptyHost host;
    Interpreter::RunGuard guard(in);
    // One hour east of UTC, local midnight falls 3600000 milliseconds earlier in UTC, which
    // explains the subtraction in the checks below.
    in.local_offset_minutes = 60;
    auto t = in.date_from_arguments(host, {ScriptValue::from_number(99), ScriptValue::from_number(0)});
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, make_time(1999, 0, 1, 0, 0, 0, 0) - 3600000.0);
    // Years 0 to 99 are the short form and get 1900 added; 100 is the first taken literally.
    t = in.date_from_arguments(host, {ScriptValue::from_number(100), ScriptValue::from_number(0)});
    EXPECT_EQ(*t, make_time(100, 0, 1, 0, 0, 0, 0) - 3600000.0);
    t = in.date_from_arguments(host, {ScriptValue::from_str("2021/05/14")});
    EXPECT_EQ(*t, make_time(2021, 4, 14, 0, 0, 0, 0) - 3600000.0);
    t = in.date_from_arguments(host, {ScriptValue::from_number(1e300)});
    EXPECT_TRUE(std::isnan(*t));
    // The clock is read before the call, so the result cannot be earlier if the clock runs
    // forward; the one-minute margin allows for a slow machine.
    double before = now_ms();
    t = in.date_from_arguments(host, {});
    EXPECT_GE(*t, before);
    EXPECT_LT(*t - before, 60000);
}

TEST(JsConversion, CharacterHelpers) {
    // The four characters take 1, 2, 4 and 1 bytes, 8 in all, so character and byte positions
    // differ from index 2 on.
    std::string text = "a\xC3\xA9\xF0\x9D\x84\x9E" "b";  // a é 𝄞 b
    EXPECT_EQ(char_count(text), 4u);
    EXPECT_EQ(substring_by_chars(text, 1, 3), "\xC3\xA9\xF0\x9D\x84\x9E");
    EXPECT_EQ(substring_by_chars(text, 2, 10), "\xF0\x9D\x84\x9E" "b");
    EXPECT_EQ(substring_by_chars(text, 2, 2), "");
    // Character 3 starts after 1 + 2 + 4 = 7 bytes; an index past the end gives the full length of
    // 8.
    EXPECT_EQ(char_to_byte_offset(text, 3), 7u);
    EXPECT_EQ(char_to_byte_offset(text, 9), 8u);
    // find_text answers in bytes, which must be converted before a script sees it; a failed search
    // comes through as -1.
    EXPECT_EQ(char_index_of_byte(find_text(text, "b"), text), 3);
    EXPECT_EQ(char_index_of_byte(find_text(text, "z"), text), -1);
    // The number is the length of the result in characters, not a count of repeats, so the last
    // copy may be cut short.
    EXPECT_EQ(repeat_chars("ab", 5), "ababa");
    EXPECT_EQ(repeat_chars("ab", 0), "");
}

TEST(JsConversion, ArraysAtTheElementLimit) {
    Interpreter in;
    Interpreter::RunGuard guard(in);
    // 0x100000 is 1048576, the largest array allowed; one element more fails with the memory
    // message.
    EXPECT_TRUE(in.new_array(std::vector<ScriptValue>(0x100000)).has_value());
    auto over = in.new_array(std::vector<ScriptValue>(0x100001));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, kTooMuchMemory);
}

}  // namespace
