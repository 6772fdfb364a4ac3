// The proleptic Gregorian calendar counted in days from 1970-01-01, and the system's time zone.
#pragma once

#include <cstdint>

namespace core::base {

// Days from 1970-01-01 of a date (month 1-12), without overflow in the valid range.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);
// The date (month 1-12) of a count of days from 1970-01-01.
void civil_from_days(int64_t days, int64_t& year, int& month, int& day);

// The system time zone's offset east of UTC, in minutes, at this moment.
int32_t system_offset_minutes();

}  // namespace core::base
