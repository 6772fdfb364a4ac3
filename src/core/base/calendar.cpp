/*
 * Turns dates into day counts and back by arithmetic on 400-year eras of 146097 days, with years
 * taken to start in March so that a leap day falls last, and reads the local UTC offset from the C
 * library.
 */
#include "core/base/calendar.hpp"

#include <ctime>

namespace core::base {

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // January and February belong to the year before: 1970-01-01 becomes day 306 of 1969, and the
    // sum ends as 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    if (m <= 2) ++y;
}

int32_t system_offset_minutes() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return 0;
    return int32_t(local.tm_gmtoff / 60);
}

}  // namespace core::base
