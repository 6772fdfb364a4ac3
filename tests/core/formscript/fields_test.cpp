/*
 * Checks that script failures are reported once per title and that the message list stops growing
 * at a hundred.
 */
#include "core/formscript/fields.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

TEST(ScriptFailures, OncePerTitleAndAtMostAHundred) {
    std::vector<std::string> messages;
    std::set<std::string> reported;
    core::formscript::report_script_failure(messages, reported, "T", "boom");
    core::formscript::report_script_failure(messages, reported, "T", "again");
    EXPECT_EQ(messages, std::vector<std::string>{"T did not finish: boom."});
    for (int i = 0; i < 120; ++i) core::formscript::report_script_failure(messages, reported, std::to_string(i), "x");
    EXPECT_EQ(messages.size(), 100u);
    // Titles are still recorded after the messages stop: T plus 120 numbers makes 121.
    EXPECT_EQ(reported.size(), 121u);
}
