/*
 * Checks how typed text becomes number text with a plain decimal point or is refused, which
 * characters count as number input, and how a date is laid out by a pattern. The number cases run
 * from one table through normalize_input_spaces, whose results use the point form that
 * parse_number_text reads. No state is shared between the tests.
 */
#include "core/forms/input.hpp"

#include <gtest/gtest.h>

using namespace core::forms;

// A grouping mark is accepted only where a full group of three digits follows, so under CommaDot
// "1,234.50" gives "1234.50" while "12,5" and "1,2345" are refused. Accepted digits stay as typed,
// trailing zero included.
TEST(TypedNumbers, FollowTheSeparatorStyle) {
    using S = SeparatorStyle;
    struct Case {
        S style;
        std::string typed;
        std::optional<std::string> out;
    } cases[] = {
        // 1,234.56: the comma only groups thousands.
        {S::CommaDot, "1 234.5", "1234.5"},
        {S::CommaDot, "1,234.50", "1234.50"},
        {S::CommaDot, "1,234,567", "1234567"},
        {S::CommaDot, " -3 ", "-3"},
        {S::CommaDot, "12,5", std::nullopt},  // never 12.5
        {S::CommaDot, "1,5,0", std::nullopt},
        {S::CommaDot, "1,5.0", std::nullopt},
        {S::CommaDot, "1,2345", std::nullopt},
        {S::CommaDot, "1.234,5", std::nullopt},
        {S::CommaDot, "12.5.1", std::nullopt},
        {S::CommaDot, "1e3", "1e3"},
        // 1234.56
        {S::Dot, "1234.56", "1234.56"},
        {S::Dot, "12,5", std::nullopt},
        // 1.234,56: the point only groups.
        {S::DotComma, "1.234,5", "1234.5"},
        {S::DotComma, "12,5", "12.5"},
        {S::DotComma, "1 234,5", "1234.5"},
        {S::DotComma, "1.5", std::nullopt},
        {S::DotComma, "1,234.5", std::nullopt},
        // 1234,56
        {S::Comma, "1234,56", "1234.56"},
        {S::Comma, "12.5", std::nullopt},
        // Not numbers in any style.
        {S::CommaDot, "abc", std::nullopt},
        {S::CommaDot, "", std::nullopt},
        {S::CommaDot, "1e999", std::nullopt},
        {S::CommaDot, "nan", std::nullopt},
        {S::CommaDot, "-", std::nullopt},
        {S::DotComma, ",", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_input_spaces(c.typed, c.style), c.out) << int(c.style) << " [" << c.typed << "]";
    EXPECT_EQ(parse_number_text("1234.50"), 1234.5);
    // No style is passed here, so a comma is refused even as a decimal mark.
    EXPECT_FALSE(parse_number_text("1,5"));
}

TEST(TypedNumbers, SeparatorsAndMessages) {
    EXPECT_TRUE(is_number_input("123-45-6789", "-. "));
    EXPECT_TRUE(is_number_input("123 45 6789", "-. "));
    // The second argument lists the characters allowed beside digits; the slash is not among them.
    EXPECT_FALSE(is_number_input("123/45/6789", "-. "));
    EXPECT_TRUE(is_number_input("(555) 123-4567", "()-. "));
    EXPECT_FALSE(is_number_input("\xD9\xA1", ""));  // digits of other scripts do not count
    EXPECT_EQ(percent_error_text(), "This field takes a percentage.");
}

TEST(DateByPattern, Runs) {
    EXPECT_EQ(format_date_by_pattern("dd.mm.yyyy", 5, 3, 2024), "05.03.2024");
    EXPECT_EQ(format_date_by_pattern("d/m/yy", 5, 3, 2024), "5/3/24");
    EXPECT_EQ(format_date_by_pattern("yyyy-mm-dd", 5, 3, 987), "0987-03-05");
    // The arguments run day, month, year. Three m's still give the two-digit month number, not a
    // name.
    EXPECT_EQ(format_date_by_pattern("mmm d, yyyy", 5, 3, 2024), "03 5, 2024");
    // Pattern letters are case-sensitive: capitals are copied through as literal text.
    EXPECT_EQ(format_date_by_pattern("DD/MM/YYYY", 5, 3, 2024), "DD/MM/YYYY");
}
