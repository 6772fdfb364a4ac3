/*
 * Converts between time values, which are milliseconds since 1970 held in a double, and calendar
 * fields or text. Going out, an offset in minutes is added to the time value, the sum is split
 * into fields and the fields are formatted. Coming in, a lenient scanner sorts the text into plain
 * numbers, clock parts, a month word and an offset, decides which number is which, and builds the
 * value through the same range-checked function that serves numeric parts. NaN stands for an
 * invalid date throughout.
 */
#include "core/js/date.hpp"

#include "core/base/calendar.hpp"
#include "core/base/utf.hpp"
#include "core/js/convert.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace core::js {

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kMonthNames = {
    "january", "february", "march", "april", "may", "june", "july", "august", "september", "october",
    "november", "december"};

std::string pad(int64_t value, int width) { return fmt::format("{:0{}}", value, width); }

}  // namespace

double now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // One unit is 100 nanoseconds, so 10,000 units make a millisecond and 15,000 units return 1.5.
    auto units = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(since).count();
    if (units < 0) return 0;
    return double(units) / 10000.0;
}

// Combines parts that may lie outside their usual ranges and lets them carry over. month counts
// from 0 and day from 1. A part that is not finite, or a result out of range, gives NaN.
double make_time(double year, double month, double day, double hours, double minutes, double seconds,
                 double milliseconds) {
    for (double v : {year, month, day, hours, minutes, seconds, milliseconds})
        if (!std::isfinite(v)) return NAN;
    year = std::trunc(year);
    month = std::trunc(month);
    day = std::trunc(day);
    // Parts this large can only give a value past the limit.
    if (std::fabs(year) > 400000 || std::fabs(month) > 1e7 || std::fabs(day) > 1e9) return NAN;
    // Floor division carries months into years in both directions: month 14 of 2020 becomes March
    // 2021, and month -1 becomes December of the year before.
    double y = year + std::floor(month / 12);
    double m = month - std::floor(month / 12) * 12;
    // The day is added to the first of the month, so day 0 is the last day of the previous month.
    // The size limits above keep these integer casts in range.
    int64_t days = base::days_from_civil(int64_t(y), int64_t(m) + 1, 1) + int64_t(day) - 1;
    double t = double(days) * kMsPerDay + std::trunc(hours) * 3600000.0 + std::trunc(minutes) * 60000.0 +
               std::trunc(seconds) * 1000.0 + std::trunc(milliseconds);
    // The limit is 100 million days either side of 1970. Written as a negated <=, the test also
    // rejects a NaN that arises when huge time parts overflow to opposite infinities.
    if (!(std::fabs(t) <= 8.64e15)) return NAN;
    return t;
}

// NaN is read as time 0, so a caller that must show an invalid date has to test for it first, as
// date_text does.
DateFields time_to_fields(double t) {
    if (std::isnan(t)) t = 0;
    t = std::floor(std::clamp(t, -8.64e15, 8.64e15));
    int64_t ms = int64_t(t);
    // Rounds towards the earlier day, as plain integer division would round towards zero. For ms =
    // -1 this gives d = -1 and in_day = 86399999, the last millisecond of 31 December 1969.
    int64_t d = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    int64_t in_day = ms - d * 86400000;
    DateFields f;
    int month;
    base::civil_from_days(d, f.year, month, f.day);
    f.month = month - 1;
    f.hours = int(in_day / 3600000);
    f.minutes = int(in_day / 60000 % 60);
    f.seconds = int(in_day / 1000 % 60);
    f.milliseconds = int(in_day % 1000);
    // Day 0 was a Thursday, hence the 4. The second % 7 keeps the result in 0-6 for days before
    // 1970: d = -5 gives -1, then 6, a Saturday.
    f.weekday = int(((d + 4) % 7 + 7) % 7);
    return f;
}

std::string date_part_text(const DateFields& f) {
    return fmt::format("{} {} {} {}", kDays[size_t(f.weekday)], kMonths[size_t(f.month)], pad(f.day, 2), f.year);
}

// The sign is taken from z and the digits from its absolute value, so -30 gives "GMT-0030", where
// -30 / 60 alone would have lost the sign.
std::string zone_text(int32_t z) {
    int32_t a = z < 0 ? -z : z;
    return fmt::format("GMT{}{}{}", z >= 0 ? "+" : "-", pad(a / 60, 2), pad(a % 60, 2));
}

std::string date_text(int32_t z, double t) {
    if (std::isnan(t)) return "Invalid Date";
    // Shifting the time by the offset makes the UTC field split yield local fields.
    DateFields f = time_to_fields(t + double(z) * 60000.0);
    return fmt::format("{} {}:{}:{} {}", date_part_text(f), pad(f.hours, 2), pad(f.minutes, 2), pad(f.seconds, 2),
                       zone_text(z));
}

long find_hyphen(const std::vector<char32_t>& chars) {
    for (size_t i = 0; i < chars.size(); ++i)
        if (chars[i] == '-') return long(i);
    return -1;
}

// Scans once, collecting numbers, clock parts and words in any order, and works out their roles
// afterwards. local_offset is in minutes and applies when the text fixes no offset itself.
double parse_date_text(std::string_view text, int32_t local_offset) {
    auto all = base::decode_utf8_as_written(trim_white_space(text, true, true));
    if (all.empty() || all.size() > 100) return NAN;
    const std::vector<char32_t>& c = all;
    struct DateNumber {
        int64_t value;
        size_t digits;
    };
    std::vector<DateNumber> numbers;
    std::vector<int64_t> times;
    int month_word = -1;
    enum { NoMeridiem, Am, Pm } meridiem = NoMeridiem;
    int64_t offset = 0;
    bool offset_fixed = false, offset_may_follow = false;
    auto digit = [](char32_t ch) { return ch >= '0' && ch <= '9'; };
    size_t i = 0;
    while (i < c.size()) {
        char32_t ch = c[i];
        // Scanning ends at a parenthesis, so a trailing zone name in brackets has no effect.
        if (ch == '(') break;
        if (digit(ch)) {
            size_t start = i;
            int64_t n = 0;
            while (i < c.size() && digit(c[i])) {
                // Further digits are dropped once n is this large, which keeps it within int64_t.
                // The digit count d still covers the whole run.
                if (n < 1000000000000LL) n = n * 10 + int64_t(c[i] - '0');
                ++i;
            }
            size_t d = i - start;
            char32_t prev = start > 0 ? c[start - 1] : ' ';
            char32_t next = i < c.size() ? c[i] : ' ';
            // A sign introduces an offset only after a clock part or "utc"/"gmt". Before that, the
            // hyphens in "2020-01-02" are plain separators.
            if (!offset_fixed && offset_may_follow && (prev == '+' || prev == '-')) {
                int64_t minutes;
                if (d == 4) {
                    // "+0530", and "+05:30" in the branch below, both give 330 minutes, while "+5"
                    // gives 300.
                    minutes = n / 100 * 60 + n % 100;
                } else if (next == ':') {
                    size_t p = i + 1;
                    int64_t m = 0;
                    while (p < c.size() && digit(c[p])) m = m * 10 + int64_t(c[p++] - '0');
                    minutes = n * 60 + m;
                    i = p;
                } else {
                    minutes = n * 60;
                }
                offset = prev == '-' ? -minutes : minutes;
                offset_fixed = offset_may_follow = true;
            } else if (prev == ':' || next == ':') {
                times.push_back(n);
                offset_may_follow = true;
                // A fraction of a second is skipped, so the result has whole seconds.
                if (next == '.') {
                    ++i;
                    while (i < c.size() && digit(c[i])) ++i;
                }
            } else {
                numbers.push_back({n, d});
            }
            continue;
        }
        bool letter = (ch < 0x80 && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) ||
                      (ch >= 0x80 && u_hasBinaryProperty(UChar32(ch), UCHAR_ALPHABETIC));
        if (!letter) {
            ++i;
            continue;
        }
        std::string word;
        while (i < c.size()) {
            char32_t w = c[i];
            bool is_letter = (w < 0x80 && ((w >= 'a' && w <= 'z') || (w >= 'A' && w <= 'Z'))) ||
                             (w >= 0x80 && u_hasBinaryProperty(UChar32(w), UCHAR_ALPHABETIC));
            if (!is_letter) break;
            if (w >= 'A' && w <= 'Z') w = w - 'A' + 'a';
            base::append_utf8_unchecked(word, w);
            ++i;
        }
        if (word == "a" || word == "am") meridiem = Am;
        else if (word == "p" || word == "pm") meridiem = Pm;
        else if (word == "z") {
            if (!offset_fixed) offset = 0;
            offset_fixed = true;
        } else if (word == "utc" || word == "gmt") {
            offset = 0;
            offset_fixed = offset_may_follow = true;
            // "GMT+0100" must leave the offset open, or the digits after the sign would not be
            // read as one.
            if (i < c.size() && (c[i] == '+' || c[i] == '-')) offset_fixed = false;
        } else if (word.size() >= 3 && month_word < 0) {
            // Three letters are enough to name a month, as in "mar" or "sept". Other words, such
            // as day names, match nothing and are ignored.
            for (size_t m = 0; m < kMonthNames.size(); ++m)
                if (kMonthNames[m].starts_with(word)) {
                    month_word = int(m);
                    break;
                }
        }
    }
    int64_t year, month, day = 1;
    // Recorded before the branches below overwrite numbers[0].digits, so that "01-02-2020" is not
    // taken for a year-first date.
    bool year_first = !numbers.empty() && numbers[0].digits >= 3;
    if (month_word < 0) {
        if (numbers.size() == 1 && numbers[0].digits >= 3) {
            year = numbers[0].value;
            month = 0;
        } else if (numbers.size() == 2 && numbers[0].digits >= 3) {
            year = numbers[0].value;
            month = numbers[1].value - 1;
        } else if (numbers.size() == 3) {
            if (numbers[0].digits >= 3) {
                year = numbers[0].value;
                month = numbers[1].value - 1;
                day = numbers[2].value;
            } else {
                // Without a leading year the order is month, day, year: "3/4/2021" is 4 March.
                month = numbers[0].value - 1;
                day = numbers[1].value;
                year = numbers[2].value;
                numbers[0].digits = numbers[2].digits;  // the year's digit count decides below
            }
        } else {
            return NAN;
        }
    } else {
        if (numbers.size() != 2) return NAN;
        month = month_word;
        if (numbers[0].digits >= 3) {
            year = numbers[0].value;
            day = numbers[1].value;
        } else {
            day = numbers[0].value;
            year = numbers[1].value;
            numbers[0].digits = numbers[1].digits;
        }
    }
    // Years of one or two digits are windowed: 49 means 2049 and 50 means 1950.
    if (numbers[0].digits < 3) year = year < 50 ? 2000 + year : 1900 + year;
    int64_t hours = times.empty() ? 0 : times[0];
    int64_t minutes = times.size() >= 2 ? times[1] : 0;
    int64_t seconds = times.size() >= 3 ? times[2] : 0;
    // 12 pm stays 12 and 12 am becomes 0.
    if (meridiem == Pm && hours < 12) hours += 12;
    if (meridiem == Am && hours == 12) hours = 0;
    // The day is not checked against its month. make_time carries the excess, so 31 February 2021
    // becomes 3 March, and hour 24 runs into the next day.
    if (month < 0 || month > 11 || day < 1 || day > 31 || hours > 24 || minutes > 59 || seconds > 59) return NAN;
    if (!offset_fixed) {
        // A bare "2020-01-02" is read as UTC, while "2020/01/02", or a date with a clock time but
        // no zone, uses local_offset.
        bool iso_date = month_word < 0 && times.empty() && year_first && find_hyphen(c) >= 0;
        offset = iso_date ? 0 : local_offset;
    }
    double t = make_time(double(year), double(month), double(day), double(hours), double(minutes),
                         double(seconds), 0);
    // The parts were taken as if UTC, so the offset is subtracted to reach the real time. A NaN
    // from make_time stays NaN.
    return t - double(offset) * 60000.0;
}

}  // namespace core::js
