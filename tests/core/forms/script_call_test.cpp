/*
 * Checks the reader that accepts a script only if it is a single function call with literal
 * arguments, and turns it into a name and a list of typed values. One table covers what is
 * accepted, and the other tests cover argument values, equality and the length limit.
 */
#include "core/forms/script_call.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace core::forms;

// Whitespace, one closing semicolon and one trailing comma are tolerated; a second statement, a
// comment or an array of numbers makes the whole text unreadable.
TEST(ScriptCall, ReadsOneCallOnly) {
    struct Case {
        std::string text;
        bool reads;
    } cases[] = {
        {"f(1)", true},
        {"f(1);", true},
        {"  f \n(\t1 ,\n 2 ) ; \n", true},
        {"f(1); g(2)", false},
        {"f(1) // note", false},
        {"f(1);;", false},
        {"f()", true},
        {"f(,1)", false},
        {"f(1 2)", false},
        {"f(1,)", true},
        {"f('abc)", false},
        {"f([1, 2])", false},
        {"f(new Array(1))", false},
        {"f(True)", false},
        {"f(new Thing('a'))", false},
        {"(1)", false},
        {"f", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_script_call(c.text).has_value(), c.reads) << c.text;
}

TEST(ScriptCall, Arguments) {
    auto call = parse_script_call("AF_x(true, false, -1.5e2, +3, 'a\\u0041', 'a\\x', \"it's\", new Array('a', 'b'), ['a', 'b',])");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "AF_x");
    // An escape with no valid meaning just loses its backslash, so 'a\x' gives "ax". Both array
    // spellings give the same list type.
    std::vector<ScriptArgument> expected = {
        ScriptBoolean{true}, ScriptBoolean{false}, ScriptNumeric{-150}, ScriptNumeric{3},
        ScriptString{"aA"}, ScriptString{"ax"}, ScriptString{"it's"}, ScriptStringList{{"a", "b"}},
        ScriptStringList{{"a", "b"}},
    };
    EXPECT_EQ(call->arguments, expected);
    EXPECT_FALSE(parse_script_call("f('\\uD800')"));  // a lone surrogate
    EXPECT_FALSE(parse_script_call("f('\\u00')"));
}

TEST(ScriptCall, NaNNeverEqualsAndLengthLimit) {
    EXPECT_NE((std::vector<ScriptArgument>{ScriptNumeric{NAN}}), (std::vector<ScriptArgument>{ScriptNumeric{NAN}}));
    EXPECT_EQ((std::vector<ScriptArgument>{ScriptNumeric{0.0}}), (std::vector<ScriptArgument>{ScriptNumeric{-0.0}}));
    std::string call = "f('')";
    // The empty call is 5 characters, so 65531 x's reach exactly 65536, the longest text accepted;
    // one more is refused.
    std::string fits = "f('" + std::string(65536 - call.size(), 'x') + "')";
    ASSERT_EQ(fits.size(), 65536u);
    EXPECT_TRUE(parse_script_call(fits));
    EXPECT_FALSE(parse_script_call("f('" + std::string(65537 - call.size(), 'x') + "')"));
}
