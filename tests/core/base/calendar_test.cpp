/*
 * Checks the conversion between calendar dates and day counts from 1970-01-01 in both directions,
 * against fixed values, the leap year rule and the C library, and then the system's offset from
 * UTC. The last test changes the TZ variable of the whole process and has to put it back.
 */
#include "core/base/calendar.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace core::base;

namespace {

struct Civil {
    int64_t year;
    int month;
    int day;
    friend bool operator==(const Civil&, const Civil&) = default;
};

Civil civil(int64_t days) {
    Civil c{};
    civil_from_days(days, c.year, c.month, c.day);
    return c;
}

}  // namespace

TEST(Calendar, KnownDays) {
    struct Case {
        Civil date;
        int64_t days;
    } cases[] = {
        {{1970, 1, 1}, 0},
        {{1969, 12, 31}, -1},
        {{2000, 2, 29}, 11016},
        {{2000, 3, 1}, 11017},
        {{2024, 2, 29}, 19782},
        {{1900, 2, 28}, -25509},
        {{1900, 3, 1}, -25508},   // 1900 is not a leap year
        {{2100, 3, 1}, 47541},    // nor is 2100
        {{1600, 2, 29}, -135081}, // 1600 is
        {{0, 1, 1}, -719528},
        {{-1, 12, 31}, -719529},
        {{-400, 3, 1}, -865565},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(days_from_civil(c.date.year, c.date.month, c.date.day), c.days) << c.date.year;
        EXPECT_EQ(civil(c.days), c.date) << c.days;
    }
}

TEST(Calendar, TheDayBeforeMarchFirstFollowsTheLeapRule) {
    for (int64_t year = -800; year <= 2800; ++year) {
        // The remainder of a negative year may be negative, but comparing with zero still works.
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        ASSERT_EQ(civil(days_from_civil(year, 3, 1) - 1), (Civil{year, 2, leap ? 29 : 28})) << year;
        ASSERT_EQ(days_from_civil(year + 1, 1, 1) - days_from_civil(year, 1, 1), leap ? 366 : 365) << year;
    }
}

TEST(Calendar, DaysPastTheMonthCarryOn) {
    // Script dates build a day as the first of the month plus a count.
    EXPECT_EQ(days_from_civil(2000, 2, 30), days_from_civil(2000, 3, 1));
    EXPECT_EQ(days_from_civil(2001, 1, 0), days_from_civil(2000, 12, 31));
}

TEST(Calendar, AgreesWithTheCLibraryEitherSideOf1970) {
    // About 2190 years each way; the odd stride varies the month and day that are hit.
    for (int64_t days = -800'000; days <= 800'000; days += 997) {
        const std::time_t t = static_cast<std::time_t>(days * 86400);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&t, &tm), nullptr);
        const Civil expected{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
        ASSERT_EQ(civil(days), expected) << days;
        ASSERT_EQ(days_from_civil(expected.year, expected.month, expected.day), days);
    }
}

TEST(Calendar, SystemOffsetFollowsTheZone) {
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the text `old` points to; afterwards `old` only tells
    // whether TZ was set.
    const std::string kept = old ? old : "";
    // POSIX zones without summer time: the sign counts west of UTC.
    struct Case {
        const char* zone;
        int32_t minutes;
    } cases[] = {{"UTC0", 0}, {"AAA-09", 540}, {"BBB+05:30", -330}, {"CCC+12", -720}, {"DDD-14", 840}};
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        // The C library takes up the changed TZ here.
        tzset();
        EXPECT_EQ(system_offset_minutes(), c.minutes) << c.zone;
    }
    if (old) setenv("TZ", kept.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}
