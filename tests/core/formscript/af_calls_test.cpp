// The AF functions as a field's scripts call them, against the event of one script run.
#include "core/formscript/af_calls.hpp"

#include "core/formscript/runner.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace core::formscript;

namespace {

// A form with the text fields f (no value), a (4), b (empty) and c (0.2) and d (0.1).
std::string form_bytes() {
    // The list entries become objects 1, 2, 3 and so on in order, so field f is object 4 and d is
    // object 8. References such as 4 0 R depend on that order: an entry put in the middle shifts
    // those after it. Only f has its own /DA, which the recolouring test reads back from object 4.
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [10 10 110 30] /DA (/Helv 12 Tf 0 g) >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (4) /Rect [10 40 110 60] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [10 70 110 90] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (c) /V (0.1) /Rect [10 100 110 120] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (d) /V (0.2) /Rect [10 130 110 150] >>",
        },
        "/Root 1 0 R");
}

// What one run leaves behind: the text of event.value, event.rc and the messages shown. If the
// script does not finish, value holds "failed: " and the first recorded problem instead.
struct Result {
    std::string value;
    // The failure return of run_af sets value alone, so rc stays true there. A failed script shows
    // up in value, not in rc.
    bool rc = true;
    std::vector<std::string> messages;
};

// Parses a new document and prepares a new session per call, so a script that changes a field
// cannot affect the next case.
Result run_af(const std::string& script, const std::string& value, bool commit = true) {
    auto doc = test::parse(form_bytes());
    auto session = prepare_form_session(doc);
    FormHost host(doc, session->state);
    // The event is named Keystroke for the format and calculate functions too. The last member is
    // the commit flag; with false, the keystroke functions accept text they would otherwise
    // refuse.
    FormEvent ev{0, {}, core::js::ScriptValue::from_string(value), "Keystroke", "Field", true, commit};
    auto left = host.run_script(session->interpreter, "test", script, ev);
    if (!left) return {"failed: " + (session->state.problems.empty() ? "" : session->state.problems[0])};
    return {host.value_text(session->interpreter, left->value, "?"), left->rc, host.outcome.messages};
}

}  // namespace

TEST(AfCalls, FormatsAndKeystrokes) {
    // The AF functions work on the event: they read event.value, write the new text back and clear
    // event.rc to refuse. Helpers that return a result, such as AFMakeNumber, are assigned to
    // event.value in the script so that the same check can read them.
    struct Case {
        const char* script;
        // The value the event starts with. The calculate cases start from "x" to show that it is
        // overwritten, not used.
        const char* value;
        // AVG over a and b is (4 + 0) / 2 = 2, as the empty b counts as zero. SUM over c and d
        // adds 0.1 and 0.2, which in doubles gives 0.30000000000000004, so "0.3" needs the
        // rounding. AFExactMatch gives a position counted from 1, and /a|ab/ fails on "ab" because
        // its match stops after "a".
        const char* result;
        // A refused value stays as typed: "12a" is still "12a" with rc false. Text that cannot be
        // formatted, or is no number for the range check, is left alone with rc true.
        bool rc;
    } cases[] = {
        {"AFNumber_Format(2, 0, 0, 0, '$', true)", "-1234.5", "-$1,234.50", true},
        {"AFNumber_Format(2, 0, 2, 0, '$', true)", "-1234.5", "($1,234.50)", true},
        {"AFNumber_Format(2, 0, 0, 0, '$', false)", "-1234.5", "-1,234.50$", true},
        {"AFNumber_Format(2, 2, 0, 0, '', false)", "1234.5", "1.234,50", true},
        {"AFNumber_Format(25, 1, 0, 0, '', false)", "1", "1.00000000000000000000", true},
        {"AFNumber_Format(2, 0, 0, 0, '', false)", "abc", "abc", true},
        {"AFNumber_Format(2, 0, 0, 0, '', false)", "-0.001", "0.00", true},
        {"AFPercent_Format(1, 0)", "0.125", "12.5%", true},
        {"AFPercent_Format(0, 0)", "-0.004", "0%", true},
        {"AFNumber_Keystroke(2, 0, 0, 0, '\\u20ac', true)", "\xE2\x82\xAC 1,234.50 ", "1234.50", true},
        {"AFNumber_Keystroke(2, 0, 0, 0, '', true)", "12a", "12a", false},
        {"AFNumber_Keystroke(2, 2, 0, 0, '', true)", "1.234,5", "1234,5", true},
        {"AFPercent_Keystroke(2, 0)", "12.5%", "0.125", true},
        {"AFRange_Validate(true, 0, true, 100)", "100", "100", true},
        {"AFRange_Validate(true, 0, true, 100)", "100.5", "100.5", false},
        {"AFRange_Validate(true, 0, true, 100)", "abc", "abc", true},
        {"AFDate_FormatEx('yyyy-mm-dd')", "2024-3-5", "2024-03-05", true},
        {"AFDate_Format(2)", "2/30/24", "2/30/24", true},
        {"AFTime_Keystroke(0)", "25:99", "25:99", false},
        {"AFTime_Keystroke(0)", "   ", "   ", true},
        {"AFSpecial_Format(2)", "5551234567", "(555) 123-4567", true},
        {"AFSpecial_Format(2)", "5551234", "555-1234", true},
        {"AFSpecial_Keystroke(0)", "1234", "1234", false},
        {"AFSpecial_Keystroke(0)", " 12345 ", " 12345 ", true},
        {"AFSpecial_KeystrokeEx('999-AAA')", "123-abc", "123-abc", true},
        {"AFSpecial_KeystrokeEx('999-AAA')", "123-ab1", "123-ab1", false},
        {"AFSimple_Calculate('AVG', 'a, b')", "x", "2", true},
        {"AFSimple_Calculate('SUM', new Array('c', 'd'))", "x", "0.3", true},
        {"AFSimple_Calculate('PRD', '')", "x", "1", true},
        {"event.value = AFSimple('MIN', NaN, 3)", "", "3", true},
        {"event.value = AFMakeNumber('1,5')", "", "1.5", true},
        {"event.value = String(AFMakeNumber(true))", "", "null", true},
        {"event.value = AFExtractNums('a1b22c333').join('|')", "", "1|22|333", true},
        {"event.value = AFExactMatch([/x/, /\\d+/], '123')", "", "2", true},
        {"event.value = AFExactMatch(/a|ab/, 'ab')", "", "false", true},
        {"event.value = AFMakeArrayFromList('a, b,c').length", "", "3", true},
        {"event.value = AFMergeChange()", "merged", "merged", true},
    };
    for (const auto& c : cases) {
        auto r = run_af(c.script, c.value);
        EXPECT_EQ(r.value, c.result) << c.script << " on " << c.value;
        EXPECT_EQ(r.rc, c.rc) << c.script << " on " << c.value;
    }
}

TEST(AfCalls, RejectionsSayWhy) {
    // Comparing the whole vector also proves that a refusal shows one message, not several.
    EXPECT_EQ(run_af("AFNumber_Keystroke(2, 0, 0, 0, '', true)", "12a").messages,
              std::vector<std::string>{"This field takes a number."});
    // The two missing arguments leave the range without an upper bound, which selects the "or
    // more" wording.
    EXPECT_EQ(run_af("AFRange_Validate(true, 1.5)", "1").messages,
              std::vector<std::string>{"Please enter a value of 1.5 or more."});
    // The text fits the picture, but February has no 31st day, so the calendar check refuses it.
    EXPECT_EQ(run_af("AFDate_KeystrokeEx('dd.mm.yyyy')", "31.02.2024").messages,
              std::vector<std::string>{"Please enter a date as dd.mm.yyyy."});
    // The text has seven digits, a valid count; the letter alone causes the refusal.
    EXPECT_EQ(run_af("AFSpecial_Keystroke(2)", "5551234x").messages,
              std::vector<std::string>{"This field takes a phone number with 7 or 10 digits."});
    // Nothing is checked before the value is committed.
    EXPECT_TRUE(run_af("AFNumber_Keystroke(2, 0, 0, 0, '', true)", "12a", false).rc);
}

TEST(AfCalls, NamesOutsideTheLibraryAreNotCalled) {
    // The argument would throw if it were converted.
    for (const char* name : {"afnumber_format", "AFNumber_FormatX", "AFFoo"}) {
        // Had the call reached argument conversion, valueOf would throw 1 and the problem would
        // not say "is not defined". That text therefore shows that the name lookup failed first,
        // and that names match by exact case and length.
        auto r = run_af(std::string(name) + "({valueOf: function () { throw 1; }})", "");
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(r.value.rfind("failed: ", 0), 0u) << name;
        EXPECT_NE(r.value.find("is not defined"), std::string::npos) << name << r.value;
    }
}

TEST(AfCalls, NegativeStylesRecolourTheTarget) {
    auto doc = test::parse(form_bytes());
    auto session = prepare_form_session(doc);
    FormHost host(doc, session->state);
    // The value -5 is negative and the script below passes negative style 1, which shows the sign
    // by colour rather than by a minus.
    FormEvent ev{0, {}, core::js::ScriptValue::from_str("-5"), "Format", "Field"};
    ASSERT_TRUE(host.run_script(session->interpreter, "t", "AFNumber_Format(2, 0, 1, 0, '', false)", ev));
    auto da = doc.qpdf().getObject(4, 0).getKey("/DA").getStringValue();
    // Font and size survive; just the colour operator changes, from 0 g (black) to 1 0 0 rg (red).
    EXPECT_EQ(da, "/Helv 12 Tf 1 0 0 rg");
}
