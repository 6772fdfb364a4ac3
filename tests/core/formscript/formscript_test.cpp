/*
 * Checks the conversion from Unix seconds to calendar fields, and the two clock readers built
 * around it for UTC and local time. The conversion is tested at chosen edges and against the C
 * library over a long span. The clock tests take a reading before and after the call, because the
 * time may move on in between.
 */
#include "core/formscript/formscript.hpp"

#include <gtest/gtest.h>

#include <ctime>

using namespace core::formscript;

TEST(DateTimeFromUnix, KnownInstants) {
    struct Case {
        int64_t seconds;
        // The edges sit one second apart where possible: 4107542399 is the last second of 28
        // February 2100 and the next one is already 1 March. Years past 9999 are not cut off.
        DateTime t;
    } cases[] = {
        {0, {1970, 1, 1, 0, 0, 0}},
        {-86400 * 400, {1970, 1, 1, 0, 0, 0}},  // before 1970 clamps
        {951782400, {2000, 2, 29, 0, 0, 0}},
        {1709251199, {2024, 2, 29, 23, 59, 59}},
        {4102444800, {2100, 1, 1, 0, 0, 0}},
        {4107542399, {2100, 2, 28, 23, 59, 59}},
        {4107542400, {2100, 3, 1, 0, 0, 0}},    // 2100 is not a leap year
        {253402300799, {9999, 12, 31, 23, 59, 59}},
        {253402300800, {10000, 1, 1, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(date_time_from_unix(c.seconds), c.t) << c.seconds;
}

TEST(DateTimeFromUnix, AgreesWithTheCLibrary) {
    // The step is about 88.6 days and not a whole number of days, so date and time of day both
    // vary. It gives 523 instants, from 1970 into 2096.
    for (int64_t s = 0; s < 4'000'000'000; s += 7'654'321) {
        std::time_t t = static_cast<std::time_t>(s);
        std::tm tm{};
        gmtime_r(&t, &tm);
        auto d = date_time_from_unix(s);
        // tm counts years from 1900 and months from 0, hence the two offsets.
        ASSERT_EQ(d, (DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}))
            << s;
    }
}

TEST(UtcDateTime, ReadsTheSystemClock) {
    std::time_t before = std::time(nullptr);
    auto now = utc_date_time();
    std::time_t after = std::time(nullptr);
    // If the second changes during the test, the result equals one reading or the other; a single
    // comparison would fail now and then.
    EXPECT_TRUE(now == date_time_from_unix(before) || now == date_time_from_unix(after));
}

#include "core/formscript/fields.hpp"

TEST(ScriptFailures, OncePerTitleAndAtMostAHundred) {
    std::vector<std::string> messages;
    std::set<std::string> reported;
    core::formscript::report_script_failure(messages, reported, "T", "boom");
    core::formscript::report_script_failure(messages, reported, "T", "again");
    EXPECT_EQ(messages, std::vector<std::string>{"T did not finish: boom."});
    for (int i = 0; i < 120; ++i) core::formscript::report_script_failure(messages, reported, std::to_string(i), "x");
    // The repeated title T added nothing, so 1 + 120 failures compete for 100 places.
    EXPECT_EQ(messages.size(), 100u);
    EXPECT_EQ(reported.size(), 121u);
}

TEST(LocalDateTime, IsTheClockInTheSystemZone) {
    std::time_t before = std::time(nullptr);
    auto now = core::formscript::local_date_time();
    std::time_t after = std::time(nullptr);
    std::tm tb{}, ta{};
    // The _r form writes into the caller's tm; localtime may share one buffer, and the second call
    // could overwrite the first result.
    localtime_r(&before, &tb);
    localtime_r(&after, &ta);
    auto civil = [](const std::tm& tm) {
        return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    };
    EXPECT_TRUE(now == civil(tb) || now == civil(ta));
}
