// Time values: the clock, their fields, date texts and the reader of date texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core::js {

struct DateFields {
    int64_t year = 1970;
    int month = 0;  // 0-11
    int day = 1;    // 1-31
    int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    int weekday = 4;  // 0 = Sunday
};

// Milliseconds since 1970-01-01 UTC with the clock's fraction; 0 before 1970.
double now_ms();
double make_time(double year, double month, double day, double hours, double minutes, double seconds,
                 double milliseconds);
DateFields time_to_fields(double t);
std::string date_part_text(const DateFields& fields);
std::string zone_text(int32_t offset_minutes);
// "Thu Jan 01 1970 00:00:00 GMT+0000"; "Invalid Date" for NaN.
std::string date_text(int32_t offset_minutes, double t);

// A date text read as a time value, or NaN.
double parse_date_text(std::string_view text, int32_t local_offset_minutes);
// Index of the first "-", or -1.
long find_hyphen(const std::vector<char32_t>& chars);

}  // namespace core::js
