// Form script services: the civil date and time now, in UTC and in the system time zone.
#pragma once

#include <cstdint>

namespace core::formscript {

struct DateTime {
    int64_t year = 1970;
    int month = 1;   // 1-12
    int day = 1;     // 1-31
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-59

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Seconds since 1970-01-01 00:00:00 UTC as a civil date and time; an instant before 1970
// counts as 1970-01-01.
DateTime date_time_from_unix(int64_t seconds);

// The system clock now, in UTC.
DateTime utc_date_time();

// The system clock now, in the system time zone: the "today" of form scripts.
DateTime local_date_time();

}  // namespace core::formscript
