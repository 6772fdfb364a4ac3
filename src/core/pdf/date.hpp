// Dates as PDF files hold them: the civil date and time of an instant, the clock now, the
// "D:YYYYMMDDHHmmSSZ" strings of Info, annotations, signatures and our own records, and the
// XMP form of the same moment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core::pdf {

// Months count from 1 as PDF dates write them; the scripts' date fields count them from 0.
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

// The system clock now, in UTC, and in the system time zone (the "today" of form scripts
// and of the dates stamped in headers and footers).
DateTime utc_date_time();
DateTime local_date_time();

// "D:YYYYMMDDHHmmSSZ" of a date and time in UTC, of an instant, and of the clock now.
std::string pdf_date(const DateTime& t);
std::string pdf_date(int64_t unix_seconds);
std::string pdf_date_now();

// "YYYY-MM-DDTHH:mm:SSZ", the XMP spelling of a date and time in UTC.
std::string xmp_date(const DateTime& t);

// The digits a PDF date starts with once its "D:" prefixes are dropped (writers have been
// seen to repeat it); empty when there are none.
std::string_view pdf_date_digits(std::string_view text);

}  // namespace core::pdf
