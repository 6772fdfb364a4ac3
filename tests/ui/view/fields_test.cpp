// The checks a value typed into a form field passes: accepted inputs in their normal form and
// refused ones with what the field takes.
#include "ui/view/fields.hpp"

#include <gtest/gtest.h>

namespace {

using ui::view::FieldFormat;

struct Case {
    FieldFormat format;
    const char* typed;
    const char* value;    // the normal form, when accepted
    const char* refusal;  // the message, when refused
};

namespace f = core::forms::format;
const FieldFormat number{f::Number{}}, percent{f::Percent{}}, date{f::Date{}}, iso_date{f::Date{"yyyy-mm-dd"}},
    time_default{f::Time{}}, time_12{f::Time{"h:MM tt"}}, time_seconds{f::Time{"HH:MM:ss"}}, money{f::Money{"$", 2}},
    euro{f::Money{"€", 2}}, zip{f::ZipCode{}}, phone{f::Phone{}}, ssn{f::SocialSecurity{}}, any{f::Any{}},
    amount{f::Amount{2}}, scripted{f::Scripted{}};

constexpr const char* kNumber = "This field takes a number.";
constexpr const char* kPercent = "This field takes a percentage.";
constexpr const char* kDate = "Please enter a date as dd/mm/yyyy.";
constexpr const char* kTime = "Please enter a time as HH:MM.";

const Case kCases[] = {
    // Blank clears the field, whatever the format.
    {number, "   ", "", nullptr},
    {date, "\t", "", nullptr},
    // Any text is kept as typed, blanks included.
    {any, " a b ", " a b ", nullptr},
    // Numbers in the "1,234.56" style: spaces out, commas only group thousands.
    {number, " 1 234.5 ", "1234.5", nullptr},
    {number, "1,234,567", "1234567", nullptr},
    {number, "1,234.5", "1234.5", nullptr},
    {amount, "12.50", "12.50", nullptr},
    {number, "12,5", nullptr, kNumber},  // a lone comma is never a decimal point
    {number, "1,23,456", nullptr, kNumber},
    {scripted, " anything ", " anything ", nullptr},
    {number, "-2.5e3", "-2.5e3", nullptr},
    {number, "12a", nullptr, kNumber},
    {number, "1e999", nullptr, kNumber},
    {number, ".", nullptr, kNumber},
    {number, "١٢", nullptr, kNumber},  // other scripts' digits are not digits here
    // Money: the sign is removed wherever it stands.
    {money, "$12", "12", nullptr},
    {money, "12 $", "12", nullptr},
    {euro, "€ 3.50", "3.50", nullptr},
    {euro, "€ 3,50", nullptr, "This field takes an amount of money."},
    {money, "$", nullptr, "This field takes an amount of money."},
    // Percent: with "%" a fraction written without an exponent, without it the number as is.
    {percent, "50%", "0.5", nullptr},
    {percent, "12.5%", "0.125", nullptr},
    {percent, "7 %", "0.07", nullptr},
    {percent, "0.001%", "0.00001", nullptr},
    {percent, "50", "50", nullptr},
    {percent, "x%", nullptr, kPercent},
    {percent, "%", nullptr, kPercent},
    // Dates in the pattern's order of day, month and year.
    {date, "29/2/2024", "29/02/2024", nullptr},
    {date, "29/02/00", "29/02/2000", nullptr},
    {date, "31/4/2024", nullptr, kDate},
    {date, "29/2/1900", nullptr, kDate},
    {date, "1/13/2024", nullptr, kDate},
    {date, "1/2", nullptr, kDate},
    {date, "1/2/2024/99999999999", "01/02/2024", nullptr},  // the overlong run is left out
    {iso_date, "2024-02-29", "2024-02-29", nullptr},
    {iso_date, "29.2.2024", nullptr, "Please enter a date as yyyy-mm-dd."},
    // Times.
    {time_default, "7pm", "19:00", nullptr},
    {time_default, "12am", "00:00", nullptr},
    {time_default, "12 PM", "12:00", nullptr},
    {time_default, "13pm", nullptr, kTime},
    {time_default, "7", nullptr, kTime},  // one number needs a marker
    {time_default, "10:30:99999999999", nullptr, kTime},
    {time_default, "24:00", nullptr, kTime},
    {time_default, "9:60", nullptr, kTime},
    {time_default, "9h30", nullptr, kTime},  // letters other than a, m and p
    {time_default, "9:30 ü", nullptr, kTime},
    {time_default, "9:05", "09:05", nullptr},
    {time_12, "21:05", "9:05 pm", nullptr},
    {time_12, "0:15", "12:15 am", nullptr},
    {time_seconds, "1:2:3 pm", "13:02:03", nullptr},
    // ZIP, phone and social security numbers: digits counted, separators limited.
    {zip, " 12345 ", "12345", nullptr},
    {zip, "12345-6789", nullptr, "This field takes a 5-digit ZIP code."},
    {phone, "(555) 123-4567", "(555) 123-4567", nullptr},
    {phone, "555.1234", "555.1234", nullptr},
    {phone, "555-1234-5", nullptr, "This field takes a phone number with 7 or 10 digits."},
    {phone, "555/123/4567", nullptr, "This field takes a phone number with 7 or 10 digits."},
    {ssn, "123-45-6789", "123-45-6789", nullptr},
    {ssn, "123-45-678", nullptr, "This field takes a social security number with 9 digits."},
};

}  // namespace

TEST(FieldInput, AcceptedAndRefusedInputs) {
    for (const auto& c : kCases) {
        auto got = ui::view::check_field_input(c.format, c.typed);
        if (c.value) {
            auto* value = std::get_if<ui::view::FieldValue>(&got);
            ASSERT_NE(value, nullptr) << c.typed << ": " << std::get<ui::view::FieldRefusal>(got).message;
            EXPECT_EQ(value->text, c.value) << c.typed;
        } else {
            auto* refusal = std::get_if<ui::view::FieldRefusal>(&got);
            ASSERT_NE(refusal, nullptr) << c.typed << " was taken as " << std::get<ui::view::FieldValue>(got).text;
            EXPECT_EQ(refusal->message, c.refusal) << c.typed;
        }
    }
}

TEST(FieldInput, SignerColoursRepeatEverySixSigners) {
    EXPECT_EQ(ui::view::signer_colours(7).strong, ui::view::signer_colours(1).strong);
    EXPECT_EQ(ui::view::signer_colours(1).strong, 0x1052A8u);
    EXPECT_EQ(ui::view::signer_colours(2).strong, ui::view::kFieldGreen);
}
