#include "core/formscript/formscript.hpp"

#include <gtest/gtest.h>

#include <ctime>

using namespace core::formscript;
using core::pdf::DateTime;

#include "core/formscript/fields.hpp"

TEST(ScriptFailures, OncePerTitleAndAtMostAHundred) {
    std::vector<std::string> messages;
    std::set<std::string> reported;
    core::formscript::report_script_failure(messages, reported, "T", "boom");
    core::formscript::report_script_failure(messages, reported, "T", "again");
    EXPECT_EQ(messages, std::vector<std::string>{"T did not finish: boom."});
    for (int i = 0; i < 120; ++i) core::formscript::report_script_failure(messages, reported, std::to_string(i), "x");
    EXPECT_EQ(messages.size(), 100u);
    EXPECT_EQ(reported.size(), 121u);
}

TEST(LocalDateTime, IsTheClockInTheSystemZone) {
    std::time_t before = std::time(nullptr);
    auto now = core::formscript::local_date_time();
    std::time_t after = std::time(nullptr);
    std::tm tb{}, ta{};
    localtime_r(&before, &tb);
    localtime_r(&after, &ta);
    auto civil = [](const std::tm& tm) {
        return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    };
    EXPECT_TRUE(now == civil(tb) || now == civil(ta));
}
