/*
 * Checks the date code against known instants, the C library and the running clock: conversion
 * from Unix seconds, the PDF and XMP spellings, and the digits pulled out of a date string. Fixed
 * cases and gmtime_r pin down date_time_from_unix, which then serves as the measure for
 * utc_date_time. Tests that read the clock take it before and after the call and accept either
 * reading, since a second can turn in between.
 */
#include "core/pdf/date.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

using namespace core::pdf;

TEST(DateTimeFromUnix, KnownInstants) {
    struct Case {
        int64_t seconds;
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
    // The step is 88 days, 14 hours, 12 minutes and 1 second, so the 523 samples drift through
    // months and times of day instead of landing on midnight each time.
    for (int64_t s = 0; s < 4'000'000'000; s += 7'654'321) {
        std::time_t t = static_cast<std::time_t>(s);
        std::tm tm{};
        gmtime_r(&t, &tm);
        auto d = date_time_from_unix(s);
        // The C library counts years from 1900 and months from 0, DateTime from year 0 and month
        // 1.
        ASSERT_EQ(d, (DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}))
            << s;
    }
}

TEST(UtcDateTime, ReadsTheSystemClock) {
    // Not std::time: it reads the coarse clock, which trails this one by up to a tick just
    // after a second begins.
    auto seconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const auto before = seconds();
    auto now = utc_date_time();
    const auto after = seconds();
    EXPECT_TRUE(now == date_time_from_unix(before) || now == date_time_from_unix(after));
}

TEST(PdfDate, WritesUtcInBothSpellings) {
    const DateTime t{2024, 1, 31, 9, 45, 7};
    EXPECT_EQ(pdf_date(t), "D:20240131094507Z");
    EXPECT_EQ(xmp_date(t), "2024-01-31T09:45:07Z");
    // A five-digit year is written in full, so this date has 15 digits instead of 14.
    EXPECT_EQ(pdf_date(DateTime{10000, 12, 1, 0, 0, 0}), "D:100001201000000Z");
    EXPECT_EQ(pdf_date(int64_t{1706694307}), "D:20240131094507Z");
    EXPECT_EQ(pdf_date(int64_t{0}), "D:19700101000000Z");
}

TEST(PdfDate, NowIsTheClockInUtc) {
    std::time_t before = std::time(nullptr);
    const std::string now = pdf_date_now();
    std::time_t after = std::time(nullptr);
    EXPECT_TRUE(now == pdf_date(int64_t{before}) || now == pdf_date(int64_t{after})) << now;
}

TEST(PdfDateDigits, DropsEveryPrefixAndStopsAtTheFirstOtherCharacter) {
    struct Case {
        const char* in;
        const char* digits;
    } cases[] = {
        {"D:20240305123000+01'00'", "20240305123000"},
        {"D:D:20240305", "20240305"},
        {"20240305Z", "20240305"},
        {"D:", ""},
        {"", ""},
        {"d:2024", ""},
        {"D: 2024", ""},
    };
    // The prefix is matched exactly: a lower-case d or a space after the colon already counts as
    // the first other character and leaves no digits.
    for (const auto& c : cases) EXPECT_EQ(pdf_date_digits(c.in), c.digits) << c.in;
}

TEST(LocalDateTime, IsTheClockInTheSystemZone) {
    // The clock local_date_time reads: time() is the coarse clock, up to a tick behind it,
    // and a second that turns between them failed the test now and then.
    auto clock = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    std::time_t before = clock();
    auto now = local_date_time();
    std::time_t after = clock();
    std::tm tb{}, ta{};
    localtime_r(&before, &tb);
    localtime_r(&after, &ta);
    auto civil = [](const std::tm& tm) {
        return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    };
    EXPECT_TRUE(now == civil(tb) || now == civil(ta));
}
