/*
 * Checks the text and date helpers that form scripts call, straight against an interpreter and
 * with no PDF involved. The formatting cases go mostly through one helper that turns a failure
 * into text, so results and errors are compared in the same way. Dates are objects on the
 * interpreter's heap holding UTC milliseconds, so the date tests set the local offset first and
 * then compare with that shift applied. A run guard is held around the calls that need an
 * interpreter.
 */
#include "core/formscript/util.hpp"

#include "core/js/date.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace core::formscript;
using core::js::ScriptValue;

namespace {

// Uses a new interpreter for each call, so steps spent by one case can't count against the next.
// The text is copied into a std::string before the interpreter goes out of scope.
std::string printf_text(std::string_view format, std::vector<ScriptValue> values) {
    core::js::Interpreter interpreter;
    core::js::EmptyHost host;
    core::js::Interpreter::RunGuard guard(interpreter);
    auto result = util_printf(interpreter, host, format, values);
    if (!result) return "error: " + core::js::error_text(interpreter, result.error());
    return std::string(result->text.view());
}

ScriptValue num(double x) { return ScriptValue::from_number(x); }

}  // namespace

// Rounding comes before the sign: -0.001 with two decimals is "0.00", or "+0.00" when a sign is
// asked for. Zero padding goes between sign and digits, so -2.5 in width 6 is "-02.50", while text
// is padded with spaces even when zeros are requested. Hexadecimal wraps to 32 bits, so -1 gives
// FFFFFFFF.
TEST(UtilPrintf, Directives) {
    // An unknown directive such as %q is copied out as it stands but still uses up a value, which
    // is why "%q%d" with 1 and 2 ends in 2. An unfinished one at the end is dropped. Missing
    // values print as NaN or undefined and are not errors.
    struct Case {
        const char* format;
        std::vector<ScriptValue> values;
        std::string text;
    } cases[] = {
        {"%d", {num(3.9)}, "3"},
        {"%d", {num(-3.9)}, "-3"},
        {"%+d", {num(5)}, "+5"},
        {"% d", {num(5)}, " 5"},
        {"%.2f", {num(-0.001)}, "0.00"},
        {"%+.2f", {num(-0.001)}, "+0.00"},
        {"%06.2f", {num(-2.5)}, "-02.50"},
        {"%6.2f", {num(-2.5)}, " -2.50"},
        {"%5s", {ScriptValue::from_str("ab")}, "   ab"},
        {"%05s", {ScriptValue::from_str("ab")}, "   ab"},
        {"%,0d", {num(1234567)}, "1,234,567"},
        {"%d", {num(1234567)}, "1234567"},
        {"%,2.1f", {num(1234.56)}, "1.234,6"},
        {"%f", {num(1.5)}, "1.500000"},
        {"%x", {num(255)}, "FF"},
        {"%x", {num(-1)}, "FFFFFFFF"},
        {"%x", {num(std::nan(""))}, "0"},
        {"100%%", {}, "100%"},
        {"%q", {num(1)}, "%q"},
        {"%q%d", {num(1), num(2)}, "%q2"},
        {"%-5d", {num(1)}, "%-5d"},
        {"abc%5", {}, "abc"},
        {"%d %d", {num(1)}, "1 NaN"},
        {"%s", {}, "undefined"},
        {"%d", {num(-std::numeric_limits<double>::infinity())}, "-Infinity"},
        {"%s é", {ScriptValue::from_str("ü")}, "ü é"},
        {"%3s|", {ScriptValue::from_str("ü")}, "  ü|"},  // the width counts characters
    };
    for (const auto& c : cases) EXPECT_EQ(printf_text(c.format, c.values), c.text) << c.format;
}

TEST(UtilPrintf, WidthIsCappedAtFiveHundred) {
    std::string text = printf_text("%9999d", {num(1)});
    // 499 spaces and the digit make 500 characters, so the cap covers the whole field and not just
    // the padding.
    EXPECT_EQ(text, std::string(499, ' ') + "1");
}

TEST(UtilPrintf, StopsAHugeOutput) {
    std::vector<ScriptValue> values(3000, num(1));
    // Long literal text is fine by itself; the limit lies above 15000 characters.
    EXPECT_EQ(printf_text(std::string(15000, 'x'), {}).size(), 15000u);
    std::string format;
    // 3000 directives of width 500 ask for 1.5 million characters from a format of only 15000. The
    // call ends in an error and does not return a shortened text.
    for (int i = 0; i < 3000; ++i) format += "%500d";
    EXPECT_EQ(printf_text(format, values), "error: the text is too long");
}

TEST(UtilPrintf, ChargesOneStepPerPiece) {
    core::js::Interpreter interpreter;
    core::js::EmptyHost host;
    core::js::Interpreter::RunGuard guard(interpreter);
    // Read after the guard is in place, so the difference covers the formatting call alone.
    uint64_t before = interpreter.steps;
    std::vector<ScriptValue> values{num(1)};
    ASSERT_TRUE(util_printf(interpreter, host, "ab%dc", values));
    // The four pieces are a, b, %d and c, so literal characters are charged too and a long plain
    // format is not free.
    EXPECT_EQ(interpreter.steps - before, 4u);
}

TEST(ReadDigits, AtMostFour) {
    std::vector<char32_t> chars{U'1', U'2', U'3', U'4', U'5'};
    size_t cursor = 0;
    EXPECT_EQ(read_digits(chars, cursor), 1234u);
    // The cursor stops on the fifth digit, index 4, leaving it for whatever reads next.
    EXPECT_EQ(cursor, 4u);
    std::vector<char32_t> none{U'x'};
    cursor = 0;
    // No digit gives no value rather than zero, and the cursor stays where it was, so the caller
    // can tell the two apart.
    EXPECT_EQ(read_digits(none, cursor), std::nullopt);
    EXPECT_EQ(cursor, 0u);
}

namespace {

// Expects a date object: std::get throws on any other payload. The time is in UTC milliseconds.
double date_time_value(core::js::Interpreter& interpreter, const ScriptValue& v) {
    return std::get<core::js::DatePayload>(interpreter.heap[v.object].payload).time;
}

}  // namespace

TEST(ScanDate, ReadsLocalTimeInTheInterpretersZone) {
    for (int32_t offset : {0, 120, -300}) {
        core::js::Interpreter interpreter;
        interpreter.local_offset_minutes = offset;
        core::js::Interpreter::RunGuard guard(interpreter);
        auto leap = scan_date(interpreter, "2/29/24", "mm/dd/yy");
        ASSERT_TRUE(leap);
        ASSERT_TRUE(is_date_object(interpreter, *leap));
        // Months count from 0, so 1 is February. With an offset of 120 minutes, local midnight on
        // 29 February is 22:00 UTC the day before, so 7,200,000 ms are subtracted.
        EXPECT_EQ(date_time_value(interpreter, *leap),
                  core::js::make_time(2024, 1, 29, 0, 0, 0, 0) - offset * 60000.0)
            << offset;
        // 2023 has no 29 February. The call succeeds with a null value, so a script can test for
        // it, and the date does not roll over to 1 March.
        auto none = scan_date(interpreter, "2/29/23", "mm/dd/yy");
        ASSERT_TRUE(none);
        EXPECT_EQ(none->tag, core::js::Tag::Null);
    }
}

TEST(ScanDate, TakesTodayForMissingDateParts) {
    core::js::Interpreter interpreter;
    interpreter.local_offset_minutes = 0;
    core::js::Interpreter::RunGuard guard(interpreter);
    // Taken before the scan because midnight may pass during the test; the day may match either
    // this reading or a later one.
    auto before = core::js::time_to_fields(core::js::now_ms());
    auto time = scan_date(interpreter, "10:30", "HH:MM");
    ASSERT_TRUE(time);
    auto f = core::js::time_to_fields(date_time_value(interpreter, *time));
    EXPECT_EQ(f.hours, 10);
    EXPECT_EQ(f.minutes, 30);
    EXPECT_TRUE(f.day == before.day || f.day == core::js::time_to_fields(core::js::now_ms()).day);
    EXPECT_EQ(f.year, before.year);
}

TEST(UtilPrintd, PicturesAndTheLocalZone) {
    core::js::Interpreter interpreter;
    core::js::EmptyHost host;
    interpreter.local_offset_minutes = 90;
    core::js::Interpreter::RunGuard guard(interpreter);
    // 23:00:05 UTC on 5 March plus 90 minutes is 00:30:05 on 6 March, so a missed offset would
    // show in both the date and the time.
    auto date = interpreter.new_date(core::js::make_time(2024, 2, 5, 23, 0, 5, 0));  // UTC
    ASSERT_TRUE(date);
    auto text = [&](ScriptValue format, const ScriptValue& d) {
        auto r = util_printd(interpreter, host, format, d);
        return r ? std::string(r->text.view()) : "error";
    };
    EXPECT_EQ(text(num(0), *date), "D:20240306003005");
    EXPECT_EQ(text(num(1), *date), "2024.03.06 00:30:05");
    EXPECT_EQ(text(num(2), *date), "2024/03/06 00:30:05");
    // A number outside the known pictures is not an error; -7 gives the same picture as 2.
    EXPECT_EQ(text(num(-7), *date), "2024/03/06 00:30:05");
    // Half past midnight is hour 0, which the twelve-hour picture writes as 12 with "am".
    EXPECT_EQ(text(ScriptValue::from_str("dddd h:MM tt"), *date), "Wednesday 12:30 am");
    // Something that is not a date gives empty text instead of stopping the script, and so does a
    // date whose time is NaN.
    EXPECT_EQ(text(ScriptValue::from_str("yyyy"), ScriptValue::from_str("text")), "");
    auto invalid = interpreter.new_date(std::nan(""));
    ASSERT_TRUE(invalid);
    EXPECT_EQ(text(ScriptValue::from_str("yyyy"), *invalid), "");
}
