/*
 * Checks the number handling behind the AF functions: reading typed text, cleaning it at commit,
 * writing it with separators and currency, and combining field values. An empty optional means
 * "not a number" when reading, "nothing to replace" at commit and "in range" for the range check.
 * The functions take plain values, so no document is needed.
 */
#include "core/formscript/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace core::formscript;

TEST(TextToNumber, Cases) {
    struct Case {
        const char* text;
        // One comma or point is taken as the decimal sign, so "1,5" is 1.5, but "1,234.5" has both
        // and is no number. Thirty characters are accepted and thirty-one are not.
        std::optional<double> number;
    } cases[] = {
        {"1,5", 1.5},
        {" -12 ", -12},
        {"+3", 3},
        {".5", 0.5},
        {"5.", 5},
        {"1,234.5", std::nullopt},
        {"", std::nullopt},
        {"12 345", std::nullopt},
        {"1e5", std::nullopt},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"--1", std::nullopt},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"1234567890123456789012345678901", std::nullopt},  // 31 characters
    };
    for (const auto& c : cases) EXPECT_EQ(text_to_number(c.text), c.number) << c.text;
}

TEST(RemoveChars, RemovesEveryListedCharacter) {
    // The no-break space takes two bytes in UTF-8, so the removal has to compare whole characters;
    // going by bytes could damage other text that shares one of them.
    std::string text = "1\u00a0234,5 %";
    remove_chars(text, ",' \u00a0%");
    EXPECT_EQ(text, "12345");
    EXPECT_FALSE(has_nonzero_digit("0.00"));
    EXPECT_TRUE(has_nonzero_digit("0.01"));
}

TEST(AfNumberText, NegativeAndCurrencyStyles) {
    struct Case {
        double x;
        unsigned decimals;
        unsigned separators;
        long long negative_style;
        const char* currency;
        bool prepend;
        // Style 0 writes a minus, 2 and 3 write parentheses around number and currency together,
        // and 1 leaves the number bare. The unlisted style 7 is also bare. Currency is placed
        // inside the minus sign: "-$1,234.50".
        std::string text;
        // Tells the caller that the written number is below zero, which the text does not show
        // under style 1. It follows the rounded text: -0.001 with two decimals is "0.00" and not
        // negative.
        bool negative;
    } cases[] = {
        {-1234.5, 2, 0, 0, "$", true, "-$1,234.50", true},
        {-1234.5, 2, 0, 2, "$", true, "($1,234.50)", true},
        {-1234.5, 2, 0, 0, "$", false, "-1,234.50$", true},
        {-1234.5, 2, 0, 1, "", false, "1,234.50", true},
        {-1234.5, 2, 2, 3, " €", false, "(1.234,50 €)", true},
        {-1234.5, 2, 0, 7, "", false, "1,234.50", true},
        {-0.001, 2, 0, 0, "", false, "0.00", false},
        {-0.001, 2, 0, 1, "", false, "0.00", false},
        {1234.5, 0, 1, 2, "", false, "1235", false},
        {0, 2, 0, 0, "", false, "0.00", false},
    };
    for (const auto& c : cases) {
        auto r = af_number_text(c.x, c.decimals, c.separators, c.negative_style, c.currency, c.prepend);
        EXPECT_EQ(r.text, c.text) << c.x << " style " << c.negative_style;
        EXPECT_EQ(r.negative, c.negative) << c.x << " style " << c.negative_style;
    }
}

TEST(AfPercentText, Cases) {
    EXPECT_EQ(af_percent_text(0.125, 1, 0), "12.5%");
    EXPECT_EQ(af_percent_text(-0.5, 0, 0), "-50%");
    EXPECT_EQ(af_percent_text(-0.004, 0, 0), "0%");
    // 12.345 times 100 is 1234.5, then style 2 swaps the separators to give "1.234,5%".
    EXPECT_EQ(af_percent_text(12.345, 1, 2), "1.234,5%");
}

TEST(AfNumberCommit, Cases) {
    struct Case {
        const char* typed;
        long long separators;
        const char* currency;
        bool percent;
        // A currency sign with no digits is refused although blank text passes. Group separators
        // follow the style: under style 0 "1,5" loses its comma and becomes 15, while under style
        // 2 the comma is the decimal sign and stays.
        bool accepted;
        // Set only if accepted text has to change. With accepted true and no value, the typed text
        // stays, as for "1234.5" and for blanks.
        std::optional<std::string> value;
    } cases[] = {
        {"€ 1,234.50 ", 0, "€", false, true, "1234.50"},
        {"12a", 0, "", false, false, std::nullopt},
        {"1234.5", 0, "", false, true, std::nullopt},  // already clean: left alone
        {"1.234,5", 2, "", false, true, "1234,5"},
        {"1'234.5", 0, "", false, true, "1234.5"},
        {"12.5%", 0, "", true, true, "0.125"},
        {"12.5", 0, "", true, true, std::nullopt},
        {"50%", 0, "", false, true, "50"},  // a number field drops the sign without dividing
        {"   ", 0, "", false, true, std::nullopt},
        {"$", 0, " $ ", false, false, std::nullopt},
        {"1,5", 0, "", false, true, "15"},  // the comma is a group separator under style 0
    };
    for (const auto& c : cases) {
        auto r = af_number_commit(c.typed, c.separators, c.currency, c.percent);
        EXPECT_EQ(r.accepted, c.accepted) << c.typed;
        EXPECT_EQ(r.value, c.value) << c.typed;
    }
}

TEST(AfRangeMessage, InclusiveBounds) {
    EXPECT_EQ(af_range_message(5, 0.0, 10.0), std::nullopt);
    // The bound itself is allowed.
    EXPECT_EQ(af_range_message(10, 0.0, 10.0), std::nullopt);
    EXPECT_EQ(af_range_message(11, 0.0, 10.0), "Please enter a value between 0 and 10.");
    EXPECT_EQ(af_range_message(-1, 0.5, std::nullopt), "Please enter a value of 0.5 or more.");
    EXPECT_EQ(af_range_message(100, std::nullopt, 99.0), "Please enter a value of 99 or less.");
    EXPECT_EQ(af_range_message(100, std::nullopt, std::nullopt), std::nullopt);
    // NaN bounds count as absent, as if both were left out.
    EXPECT_EQ(af_range_message(100, std::nan(""), std::nan("")), std::nullopt);
}

TEST(AfSimple, Operations) {
    double nan = std::nan("");
    EXPECT_EQ(af_simple("PRD", 3, 4), 12);
    EXPECT_EQ(af_simple("MIN", 3, 4), 3);
    EXPECT_EQ(af_simple("MAX", 3, 4), 4);
    // A NaN operand gives way to the other one, on either side.
    EXPECT_EQ(af_simple("MIN", nan, 4), 4);
    EXPECT_EQ(af_simple("MAX", 3, nan), 3);
    EXPECT_EQ(af_simple("SUM", 3, 4), 7);
    // With two operands AVG gives the sum, 7 and not 3.5; dividing by the count is af_combine's
    // part.
    EXPECT_EQ(af_simple("AVG", 3, 4), 7);
    EXPECT_EQ(af_simple("", 3, 4), 7);
    // Operation names are case-sensitive, and an unknown one falls back to the sum.
    EXPECT_EQ(af_simple("sum", 3, 4), 7);
}

TEST(AfCombine, Operations) {
    struct Case {
        const char* operation;
        std::vector<double> values;
        // Results are rounded to six decimals: 4 / 3 gives 1.333333. Empty input gives 0, except
        // for PRD, which starts from 1. MIN and MAX must start from the first value, not from 0,
        // or MIN of positive numbers would be 0.
        double result;
    } cases[] = {
        {"SUM", {0.1, 0.2}, 0.3},
        {"SUM", {}, 0},
        {"PRD", {}, 1},
        {"PRD", {2, 3, 4}, 24},
        {"AVG", {1, 2, 0}, 1},
        {"AVG", {}, 0},
        {"MIN", {5, -2, 7}, -2},
        {"MAX", {5, -2, 7}, 7},
        {"MIN", {}, 0},
        {"MAX", {}, 0},
        {"AVG", {1, 1, 2}, 1.333333},
        {"SUM", {0.0000005}, 0.000001},  // halves away from zero
        {"SUM", {-0.0000005}, -0.000001},
        {"SUM", {1e15, 0.25}, 1e15 + 0.25},  // large results stay unrounded
        {"Sum", {1, 2}, 3},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(af_combine(c.operation, c.values), c.result) << c.operation;
}
