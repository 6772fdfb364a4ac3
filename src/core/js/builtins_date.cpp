// Date methods: getters and setters in local time or UTC, and the date texts. Local time
// is the time value shifted by the interpreter's offset, which comes from the system zone.
#include "core/js/date.hpp"
#include "core/js/library.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace core::js {

namespace {

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr double kMaxTime = 8.64e15;

std::string time_of_day(const DateFields& f) { return fmt::format("{:02}:{:02}:{:02}", f.hours, f.minutes, f.seconds); }

std::optional<double> getter(std::string_view name, const DateFields& f) {
    if (name == "getFullYear") return double(f.year);
    if (name == "getYear") return double(f.year) - 1900;
    if (name == "getMonth") return f.month;
    if (name == "getDate") return f.day;
    if (name == "getDay") return f.weekday;
    if (name == "getHours") return f.hours;
    if (name == "getMinutes") return f.minutes;
    if (name == "getSeconds") return f.seconds;
    if (name == "getMilliseconds") return f.milliseconds;
    return std::nullopt;
}

// The first field a setter sets (year 0 .. milliseconds 6) and how many it may set.
std::optional<std::pair<int, int>> setter_fields(std::string_view name) {
    if (name == "setMilliseconds") return std::pair{6, 1};
    if (name == "setSeconds") return std::pair{5, 2};
    if (name == "setMinutes") return std::pair{4, 3};
    if (name == "setHours") return std::pair{3, 4};
    if (name == "setDate") return std::pair{2, 1};
    if (name == "setMonth") return std::pair{1, 2};
    if (name == "setFullYear" || name == "setYear") return std::pair{0, 3};
    return std::nullopt;
}

}  // namespace

std::optional<ValueResult> date_methods(Interpreter& in, ScriptHost& host, std::string_view name,
                                        const ScriptValue& receiver, std::vector<ScriptValue>& arguments) {
    double t = std::get<DatePayload>(in.heap[receiver.object].payload).time;
    int32_t tz = in.local_offset_minutes;
    std::string normal(name);
    for (size_t p; (p = normal.find("UTC")) != std::string::npos;) normal.erase(p, 3);
    bool utc = name.find("UTC") != std::string_view::npos;
    double offset = utc ? 0 : double(tz) * 60000.0;

    if (normal.starts_with("get")) {
        if (normal == "getTimezoneOffset") return ScriptValue::from_number(-double(tz));
        if (normal == "getTime") return ScriptValue::from_number(t);
        auto value = getter(normal, time_to_fields(t + offset));
        if (!value) return std::nullopt;
        return ScriptValue::from_number(std::isnan(t) ? NAN : *value);
    }
    if (normal.starts_with("set")) {
        std::vector<double> numbers;
        for (const auto& a : arguments) {
            auto n = in.to_number(host, a);
            if (!n) return std::unexpected(std::move(n.error()));
            numbers.push_back(*n);
        }
        // A conversion may have grown the heap; find the slot again.
        double& stored = std::get<DatePayload>(in.heap[receiver.object].payload).time;
        if (normal == "setTime") {
            double v = numbers.empty() ? NAN : numbers[0];
            stored = std::fabs(v) <= kMaxTime ? v : NAN;
            return ScriptValue::from_number(stored);
        }
        auto fields = setter_fields(normal);
        if (!fields) return std::nullopt;
        bool year_setter = fields->first == 0;
        if (std::isnan(t) && !year_setter) return ScriptValue::from_number(NAN);
        DateFields f = std::isnan(t) ? time_to_fields(0) : time_to_fields(t + offset);
        double parts[7] = {double(f.year), double(f.month), double(f.day),        double(f.hours),
                           double(f.minutes), double(f.seconds), double(f.milliseconds)};
        size_t count = std::min(numbers.size(), size_t(fields->second));
        for (size_t i = 0; i < count; ++i) parts[size_t(fields->first) + i] = numbers[i];
        if (normal == "setYear" && count > 0 && parts[0] >= 0 && parts[0] < 100) parts[0] += 1900;
        double v = make_time(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]) - offset;
        stored = std::fabs(v) <= kMaxTime ? v : NAN;
        return ScriptValue::from_number(stored);
    }
    if (name == "valueOf") return ScriptValue::from_number(t);
    static constexpr std::string_view kTexts[] = {
        "toString",    "toLocaleString", "toDateString", "toLocaleDateString", "toTimeString",
        "toLocaleTimeString", "toISOString", "toJSON", "toUTCString", "toGMTString"};
    if (std::find(std::begin(kTexts), std::end(kTexts), name) == std::end(kTexts)) return std::nullopt;
    if (std::isnan(t)) return ScriptValue::from_str("Invalid Date");
    DateFields local = time_to_fields(t + double(tz) * 60000.0);
    DateFields u = time_to_fields(t);
    std::string text;
    if (name == "toString" || name == "toLocaleString") text = date_text(tz, t);
    else if (name == "toDateString" || name == "toLocaleDateString") text = date_part_text(local);
    else if (name == "toTimeString" || name == "toLocaleTimeString")
        text = fmt::format("{} {}", time_of_day(local), zone_text(tz));
    else if (name == "toISOString" || name == "toJSON")
        text = fmt::format("{:04}-{:02}-{:02}T{}.{:03}Z", u.year, u.month + 1, u.day, time_of_day(u), u.milliseconds);
    else
        text = fmt::format("{}, {:02} {} {} {} GMT", kDayNames[u.weekday], u.day, kMonthNames[u.month], u.year,
                           time_of_day(u));
    return ScriptValue::from_string(text);
}

}  // namespace core::js
