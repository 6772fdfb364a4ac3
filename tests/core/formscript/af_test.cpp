/*
 * Checks the AF helpers directly, without a document or a script engine. The numbered date and
 * time formats resolve to picture strings, which the reformat and commit functions then apply to
 * typed text. Formatters return no text when the input does not fit, while commit checks return a
 * message to refuse and nothing to accept. The current date is passed in, so results do not depend
 * on the day the tests run.
 */
#include "core/formscript/af.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace core::formscript;

// Numbers outside the table do not fail: date formats 20 and -1 give m/d, and time format 7 gives
// HH:MM.
TEST(AfDateFormats, TablesAndFallback) {
    EXPECT_EQ(af_date_format(2), "mm/dd/yy");
    EXPECT_EQ(af_date_format(13), "m/d/yy HH:MM");
    EXPECT_EQ(af_date_format(20), "m/d");
    EXPECT_EQ(af_date_format(-1), "m/d");
    EXPECT_EQ(af_time_format(3), "h:MM:ss tt");
    EXPECT_EQ(af_time_format(7), "HH:MM");
}

TEST(AfDateReformat, Cases) {
    // Fills in date parts that the text lacks. "7/4" has no year, so it is read as 4 July 2025
    // before being written back as m/d.
    DefaultDate today{2025, 6, 15};
    struct Case {
        const char* value;
        std::string_view picture;
        // No text means that the value is not a real date and nothing should replace it. "2/30/24"
        // falls here: it is not rolled over into March.
        std::optional<std::string> text;
    } cases[] = {
        {"1/5/24", af_date_format(2), "01/05/24"},
        {"hello", af_date_format(2), std::nullopt},
        {"2/30/24", af_date_format(2), std::nullopt},
        {"2024-3-7", "yyyy-mm-dd", "2024-03-07"},
        {"March 5 2024", af_date_format(11), "March 5, 2024"},
        {"5 mar 24", af_date_format(6), "05-Mar-24"},
        {"7/4", af_date_format(0), "7/4"},
        {"14:05", af_time_format(1), "2:05 pm"},
        {"1/2/24 3:04 pm", af_date_format(13), "1/2/24 15:04"},
    };
    for (const auto& c : cases) EXPECT_EQ(af_date_reformat(c.value, c.picture, today), c.text) << c.value;
}

TEST(AfDateCommit, Messages) {
    DefaultDate today{2025, 6, 15};
    // The flag selects the word "time" or "date" in the message, and the picture is quoted
    // unchanged.
    EXPECT_EQ(af_date_commit_message("25:99", af_time_format(0), true, today), "Please enter a time as HH:MM.");
    // Blank input is accepted, so a user can clear the field.
    EXPECT_EQ(af_date_commit_message("   ", af_time_format(0), true, today), std::nullopt);
    EXPECT_EQ(af_date_commit_message("10:30", af_time_format(0), true, today), std::nullopt);
    EXPECT_EQ(af_date_commit_message("x", af_date_format(2), false, today), "Please enter a date as mm/dd/yy.");
    EXPECT_EQ(af_date_commit_message("32.01.2024", "dd.mm.yyyy", false, today),
              "Please enter a date as dd.mm.yyyy.");
}

TEST(AfSpecial, FormatMasks) {
    struct Case {
        int64_t kind;
        const char* value;
        // For kind 2 the digit count picks the mask: ten digits get an area code, seven do not.
        // Kinds 7 and -1 use the social security mask. Surplus digits are dropped, so "1234567"
        // becomes "12345" for kind 0, and blank input gives no text.
        std::optional<std::string> text;
    } cases[] = {
        {2, "5551234567", "(555) 123-4567"},
        {2, "5551234", "555-1234"},
        {7, "123456789", "123-45-6789"},
        {-1, "123456789", "123-45-6789"},
        {0, "1234567", "12345"},
        {1, "123456789", "12345-6789"},
        {0, "  ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(af_special_text(c.kind, c.value), c.text) << c.kind << " " << c.value;
}

TEST(AfSpecial, CommitChecks) {
    const std::string zip = "This field takes a 5-digit ZIP code.";
    const std::string phone = "This field takes a phone number with 7 or 10 digits.";
    struct Case {
        int64_t kind;
        const char* typed;
        // Digits are counted across separators: "12 345 6" has six and fails as a ZIP code, while
        // "555.123.4567" has ten and passes. A letter is refused whatever the count, as in
        // "5551234x".
        std::optional<std::string> message;
    } cases[] = {
        {0, "1234", zip},
        {0, "12 345 6", zip},
        {0, " 12345 ", std::nullopt},
        {0, "", std::nullopt},
        {1, "12345-6789", std::nullopt},
        {1, "1234-5678", "This field takes a 9-digit ZIP code, like 12345-6789."},
        {2, "(555) 123-4567", std::nullopt},
        {2, "555.123.4567", std::nullopt},
        {2, "555-1234", std::nullopt},
        {2, "5551234x", phone},
        {2, "55512345", phone},
        {3, "123-45-6789", std::nullopt},
        {3, "123-45-678", "This field takes a social security number with 9 digits."},
    };
    for (const auto& c : cases) EXPECT_EQ(af_special_commit_message(c.kind, c.typed), c.message) << c.typed;
}

TEST(AfSpecial, MaskChecks) {
    struct Case {
        const char* mask;
        const char* typed;
        // Positions are matched by character, not by byte: "ä" takes two bytes in UTF-8 but fills
        // one A. Other mask characters are literals, so mask "a9" takes "a1" and not "b1". Length
        // must match too, except that empty input passes.
        bool accepted;
    } cases[] = {
        {"999-AAA", "123-abc", true},   {"999-AAA", "123-äbc", true},  {"999-AAA", "123-ab1", false},
        {"999-AAA", "123-abcd", false}, {"999-AAA", "123_abc", false}, {"OOX", "a1!", true},
        {"OOX", "½b?", true},           {"a9", "a1", true},            {"a9", "b1", false},
        {"999", "", true},
    };
    for (const auto& c : cases) {
        auto message = af_mask_commit_message(c.mask, c.typed);
        EXPECT_EQ(!message.has_value(), c.accepted) << c.mask << " / " << c.typed;
        if (message) {
            EXPECT_EQ(*message, std::string("This field takes a value that looks like ") + c.mask +
                                    " (9 stands for a digit, A for a letter).");
        }
    }
}

TEST(DigitRuns, InOrderAndBounded) {
    // The decimal point ends a run, so 12.50 gives two entries.
    EXPECT_EQ(collect_digit_runs("12.50 for 3"), (std::vector<std::string>{"12", "50", "3"}));
    EXPECT_EQ(collect_digit_runs("a1b22c333"), (std::vector<std::string>{"1", "22", "333"}));
    EXPECT_TRUE(collect_digit_runs("abc").empty());
    std::string many;
    for (int i = 0; i < 1500; ++i) many += "1 ";
    // 1500 separate runs go in and the list stops at 1000, which bounds the memory a long text can
    // take.
    EXPECT_EQ(collect_digit_runs(many).size(), 1000u);
}
