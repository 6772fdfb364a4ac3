/*
 * Splits Unix seconds into civil fields and prints them with a literal Z, converting no zone, so
 * the formatters need fields already in UTC; reading goes only as far as a date's leading digits.
 */
#include "core/pdf/date.hpp"

#include "core/base/calendar.hpp"

#include <fmt/format.h>

#include <chrono>

namespace core::pdf {

DateTime date_time_from_unix(int64_t seconds) {
    // Division truncates toward zero, so a negative count would leave negative hours, minutes or
    // seconds.
    if (seconds < 0) seconds = 0;
    const int64_t rest = seconds % 86400;
    DateTime t;
    base::civil_from_days(seconds / 86400, t.year, t.month, t.day);
    // 90061 seconds is day 1 with rest 3661: 1970-01-02 01:01:01.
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
    // Shifting the instant makes the UTC split yield local fields: at +120 minutes, 23:30 becomes
    // 01:30 the next day.
    return date_time_from_unix(now.count() + int64_t{base::system_offset_minutes()} * 60);
}

std::string pdf_date(const DateTime& t) {
    return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}Z", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string pdf_date(int64_t unix_seconds) { return pdf_date(date_time_from_unix(unix_seconds)); }

std::string pdf_date_now() { return pdf_date(utc_date_time()); }

std::string xmp_date(const DateTime& t) {
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Returns a view into the caller's text, valid only as long as that is: "D:D:20240131Z" gives
// "20240131".
std::string_view pdf_date_digits(std::string_view text) {
    while (text.starts_with("D:")) text.remove_prefix(2);
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    return text.substr(0, digits);
}

}  // namespace core::pdf
