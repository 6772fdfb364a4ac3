/*
 * Checks how field formats and calculations turn into Acrobat-style JavaScript and back. Formats
 * are compared with exact script text. Calculations are read from small in-memory PDFs, then
 * written into a field and read again, so writer and reader must agree on quoting and list syntax.
 */
#include "core/forms/format.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

using namespace core;
using namespace core::forms;

TEST(FormatScripts, Texts) {
    EXPECT_FALSE(format_scripts(format::Any{}));
    EXPECT_FALSE(format_scripts(format::Scripted{}));
    auto number = format_scripts(format::Number{});
    ASSERT_TRUE(number);
    EXPECT_EQ(number->keystroke, "AFNumber_Keystroke(2, 1, 0, 0, \"\", true);");
    EXPECT_FALSE(number->format);
    auto money = format_scripts(format::Money{"\xE2\x82\xAC", 2});
    EXPECT_EQ(money->keystroke, "AFNumber_Keystroke(2, 0, 0, 0, \"\\u20AC\", true);");
    EXPECT_EQ(money->format, "AFNumber_Format(2, 0, 0, 0, \"\\u20AC\", true);");
    EXPECT_EQ(format_scripts(format::Date{"dd\"\\\t"})->format, "AFDate_FormatEx(\"dd\\\"\\\\\\u0009\");");
    EXPECT_EQ(format_scripts(format::Phone{})->keystroke, "AFSpecial_Keystroke(2);");
    EXPECT_EQ(format_scripts(format::Percent{1})->format, "AFPercent_Format(1, 0);");
    // U+1F600 lies above U+FFFF, so it needs the surrogate pair D83D DE00.
    EXPECT_EQ(js_string_literal("\xF0\x9F\x98\x80"), "\"\\uD83D\\uDE00\"");
}

TEST(Calculation, ReadsBackWhatIsWrittenAndKeepsForeignScripts) {
    // Only a call of the recognised shape becomes a typed calculation. A nested Array or an extra
    // argument keeps the whole script verbatim, and a null JS entry counts as typed in.
    struct Case {
        std::string js;  // the action's JS entry as written in the file
        FieldCalculation expected;
    } cases[] = {
        {"(AFSimple_Calculate\\('SUM', 'a, b,,c '\\);)", calc::Sum{{"a", "b", "c"}}},
        {"(AFSimple_Calculate\\('sum', new Array\\('a'\\)\\);)", calc::Script{"AFSimple_Calculate('sum', new Array('a'));"}},
        {"(AFSimple_Calculate\\('MAX', ['a'], 1\\);)", calc::Script{"AFSimple_Calculate('MAX', ['a'], 1);"}},
        {"(event.value = 1;)", calc::Script{"event.value = 1;"}},
        {"null", calc::TypedIn{}},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(test::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
             "<< /FT /Tx /T (t) /AA << /C << /S /JavaScript /JS " + c.js + " >> >> >>"},
            "/Root 1 0 R"));
        EXPECT_EQ(read_calculation(doc, pdf::ObjectId(3, 0)), c.expected) << c.js;
    }
    // Covers a dot and a quote inside names, and an empty list, which must not come back as a
    // foreign script.
    for (const FieldCalculation& written : {FieldCalculation{calc::Average{{"a.b", "c\"d"}}},
                                            FieldCalculation{calc::Product{{}}}}) {
        auto text = calculation_script_text(written);
        ASSERT_TRUE(text);
        auto doc = test::parse(test::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", "<< /FT /Tx /T (t) >>"},
            "/Root 1 0 R"));
        auto aa = QPDFObjectHandle::newDictionary();
        aa.replaceKey("/C", javascript_action(*text));
        doc.qpdf().getObject(3, 0).replaceKey("/AA", aa);
        EXPECT_EQ(read_calculation(doc, pdf::ObjectId(3, 0)), written) << *text;
    }
    // The no-break space is trimmed like a blank. The literal is split because "b" would otherwise
    // extend the hex escape.
    EXPECT_EQ(split_field_list(" a ,\xC2\xA0" "b,, "), (std::vector<std::string>{"a", "b"}));
}
