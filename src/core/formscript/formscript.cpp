#include "core/formscript/formscript.hpp"

#include "core/js/date.hpp"

#include <chrono>

namespace core::formscript {

DateTime date_time_from_unix(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const int64_t days = seconds / 86400;
    const int64_t rest = seconds % 86400;

    // Civil date from a day count (proleptic Gregorian, eras of 400 years from 0000-03-01).
    const int64_t z = days + 719468;
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    DateTime t;
    t.year = year;
    t.month = static_cast<int>(month);
    t.day = static_cast<int>(day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest % 3600 / 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

DateTime utc_date_time() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return date_time_from_unix(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

DateTime local_date_time() {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return date_time_from_unix(now.count() + int64_t{js::system_offset_minutes()} * 60);
}

}  // namespace core::formscript
