// Form events with their scripts, on the order form the fixture script writes and on small
// forms made here.
#include "core/formscript/runner.hpp"

#include "core/forms/forms.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace core::formscript;

namespace {

// Members are initialised in the order they are declared, so doc has to stand above session:
// prepare_form_session reads the parsed document. Each event gets both again through act, which
// keeps a session with the document it was prepared from.
struct Form {
    core::pdf::PdfDocument doc;
    std::unique_ptr<FormSession> session;

    explicit Form(const std::string& bytes) : doc(test::parse(bytes)), session(prepare_form_session(doc)) {}

    // Reads the fields afresh from the document on each call, so a test sees what the last event
    // wrote and not a copy kept by the session. An unknown name fails the test but returns an
    // empty field, so the test runs on to its other checks.
    const core::forms::FormField field(const std::string& name) {
        for (const auto& f : core::forms::read_fields(doc))
            if (f.name == name) return f;
        ADD_FAILURE() << "no field " << name;
        return {};
    }
    FormRunOutcome act(const std::string& name, FormAction action) {
        // The result has two layers: the call itself may fail, or it may succeed and hold no
        // outcome. Both count as a failed event here, which is different from a refusal, where an
        // outcome comes back with accepted set to false.
        auto result = run_form_event(*session, doc, field(name), std::move(action));
        if (!result || !*result) {
            ADD_FAILURE() << "the event failed on " << name;
            return {};
        }
        return **result;
    }
    // Hands back the outcome without judging it, since some tests want the text refused. Callers
    // check accepted themselves.
    FormRunOutcome commit(const std::string& name, const std::string& text) { return act(name, CommitAction{text}); }
    std::string value(const std::string& name) { return field(name).value; }
};

std::string order_form() { return test::read_file(std::string(PELAGRIN_FIXTURES_DIR) + "/forms/script_form.pdf"); }

// The text a renderer finds in the saved form, so that formatted appearances can be seen.
std::string drawn_text(core::pdf::PdfDocument& doc) {
    // mutool is a separate process, so the document must be on disk before it can be drawn. The
    // text comes back through standard output.
    test::TempDir dir;
    auto saved = core::pdf::save_pdf_file(doc, dir / "out.pdf", std::nullopt);
    EXPECT_TRUE(saved);
    return test::run({"mutool", "draw", "-q", "-F", "txt", "-o", "-", (dir / "out.pdf").string()}).out;
}

}  // namespace

// Follows one calculation through the document: 3 times 2.5 gives the total 7.5, the tax adds
// 0.75, and the grand total is 8.25. The stored values stay plain numbers; only the drawn text
// carries the currency sign and two decimals.
TEST(FormRunner, CommitRecalculatesInOrderAndFormats) {
    Form form(order_form());
    EXPECT_TRUE(form.commit("qty", "3").accepted);
    EXPECT_TRUE(form.commit("price", "$2.5").accepted);
    // The price's keystroke script took the currency out; the total comes before the tax in
    // the calculation order and the grand total before both, so it needs a second pass.
    EXPECT_EQ(form.value("price"), "2.5");
    EXPECT_EQ(form.value("total"), "7.5");
    // 7.5 times a rate of 0.1. The value can only be right if the document script ran before the
    // calculation.
    EXPECT_EQ(form.value("tax"), "0.75");  // the document script set the rate
    EXPECT_EQ(form.value("grand"), "8.25");
    // The field values above can't show the format scripts' work, so the document is saved and
    // drawn to see it.
    const auto text = drawn_text(form.doc);
    for (const char* shown : {"$2.50", "$7.50", "0.75", "$8.25"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
    EXPECT_TRUE(form.session->state.problems.empty());
}

// Three refusals: two bring a message of their own, one has none. In each case the outcome is an
// ordinary result with accepted false, not a failed event.
TEST(FormRunner, RefusedCommitsLeaveTheFieldAndSayWhy) {
    Form form(order_form());
    auto letters = form.commit("code", "12a3");
    EXPECT_FALSE(letters.accepted);
    EXPECT_EQ(letters.messages, std::vector<std::string>{"Letters are not allowed in a code."});
    // The field had no value before, so the refused text must not have been stored, not even the
    // digits in it.
    EXPECT_EQ(form.value("code"), "");
    auto range = form.commit("percent", "150");
    EXPECT_FALSE(range.accepted);
    EXPECT_EQ(range.messages, std::vector<std::string>{"Please enter a value between 0 and 100."});
    // A validate script refusing without a message gets the form's own sentence; the
    // keystroke script's upper case reached it.
    auto longer = form.commit("upper", "abcdef");
    // "abcdef" gets through the keystroke script and is turned down only at validation. As "abc"
    // passes below, it is the text that is refused and not the field.
    EXPECT_FALSE(longer.accepted);
    EXPECT_EQ(longer.messages, std::vector<std::string>{std::string(kRefused)});
    EXPECT_TRUE(form.commit("upper", "abc").accepted);
    EXPECT_EQ(form.value("upper"), "ABC");
    // The refusal of "12a3" leaves nothing behind that would block a later good value in the same
    // field.
    EXPECT_TRUE(form.commit("code", "1234").accepted);
    EXPECT_EQ(form.value("code"), "1234");
}

TEST(FormRunner, HostileScriptsStopAndTheFormGoesOn) {
    Form form(order_form());
    // A script that is stopped does not refuse the text: the commit is accepted and the trouble
    // goes to the session's problems. Otherwise a broken script would make its field impossible to
    // fill in.
    for (const char* name : {"loop", "deep", "huge"}) EXPECT_TRUE(form.commit(name, "1").accepted) << name;
    EXPECT_TRUE(form.commit("badformat", "4").accepted);
    const std::vector<std::string> expected = {
        "The script that checks typing in \"loop\" did not finish: the script ran for too long and was stopped.",
        "The script that checks typing in \"deep\" did not finish: the script called itself too many times and "
        "was stopped.",
        "The script that checks typing in \"huge\" did not finish: the script used too much memory and was stopped.",
        "The script that formats \"badformat\" did not finish: no format today.",
    };
    // Compares the whole list, so the order of the commits, the wording and the absence of further
    // problems are all checked.
    EXPECT_EQ(form.session->state.problems, expected);
    // A format script shapes only what is shown, so its failure leaves the committed value in
    // place.
    EXPECT_EQ(form.value("badformat"), "4");
    // Reported once; the stopped script is not run again.
    EXPECT_TRUE(form.commit("loop", "2").accepted);
    EXPECT_EQ(form.session->state.problems.size(), expected.size());
    EXPECT_TRUE(form.commit("qty", "2").accepted);
    EXPECT_TRUE(form.commit("price", "3").accepted);
    // 2 times 3 is 6, and the tax of 0.6 makes 6.6. The stopped scripts have not harmed the
    // calculations of the other fields.
    EXPECT_EQ(form.value("grand"), "6.6");
}

TEST(FormRunner, ToggleRunsTheClickScriptAndResetRunsItsChain) {
    Form form(order_form());
    auto toggled = form.act("agree", ToggleAction{true});
    EXPECT_TRUE(toggled.accepted);
    // The value stored for a ticked box is the name of its on state, here "Yes", and not a
    // boolean.
    EXPECT_EQ(form.value("agree"), "Yes");
    // The click script hid a field by its widget flags.
    const auto badformat = form.field("badformat");
    EXPECT_TRUE(badformat.hidden);
    // Gives the reset something to clear; on an empty field the last check would pass without any
    // reset.
    form.commit("qty", "5");
    auto clicked = form.act("reset", ClickAction{});
    EXPECT_EQ(clicked.messages, std::vector<std::string>{"Cleared."});
    EXPECT_EQ(form.value("qty"), "");
}

// The opening script adds one to a global each time it runs, and the keystroke script puts that
// count into the field. A second run would show "2", and a run after the keystroke script would
// leave opened undefined when it is read.
TEST(FormRunner, DocumentScriptsRunOnceAndFirst) {
    Form form(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /JavaScript /JS (var opened = (typeof opened == "
            "'number' ? opened : 0) + 1;) >> /AcroForm << /Fields [4 0 R] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (n) /Rect [10 10 110 30] "
            "/AA << /K << /S /JavaScript /JS (event.value = String(opened);) >> >> >>",
        },
        "/Root 1 0 R"));
    form.commit("n", "x");
    EXPECT_EQ(form.value("n"), "1");
    form.commit("n", "y");
    EXPECT_EQ(form.value("n"), "1");
}

// Document scripts stored as streams in UTF-16 with its mark and in PDFDocEncoding are read,
// so what they define is there for the scripts after them.
TEST(FormRunner, DocumentScriptsInUtf16AndPdfDocEncodingAreRead) {
    // The length counts bytes, including the zero bytes of the UTF-16 text, so it is taken from
    // the string's size and not from a C string.
    auto js_stream = [](const std::string& bytes) {
        return "<< /Length " + std::to_string(bytes.size()) + " >>\nstream\n" + bytes + "\nendstream";
    };
    std::string utf16 = "\xFE\xFF";
    // Big-endian UTF-16 puts a zero byte before each ASCII character. The braces build a string of
    // exactly two characters; a literal starting with a zero byte would be taken as empty.
    for (char c : std::string("var rate = 2;")) utf16 += std::string{'\0', c};
    Form form(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> "
            "/Names << /JavaScript << /Names [(a) 5 0 R (b) 6 0 R] >> >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (n) /Rect [10 10 110 30] "
            "/AA << /K << /S /JavaScript /JS (event.value = String(rate) + mark;) >> >> >>",
            "<< /S /JavaScript /JS 7 0 R >>",
            "<< /S /JavaScript /JS 8 0 R >>",
            js_stream(utf16),
            js_stream("var mark = '\x80';"),
        },
        "/Root 1 0 R"));
    form.commit("n", "x");
    // The "2" comes from the UTF-16 script. Byte 0x80 is the bullet in PDFDocEncoding, U+2022,
    // which is E2 80 A2 in UTF-8.
    EXPECT_EQ(form.value("n"), "2\xE2\x80\xA2");
}

// The keystroke script changes another field's value, text size and visibility first and sets
// event.rc to false last. The refusal therefore has to undo work already done, in a field the user
// did not touch.
TEST(FormRunner, RefusalPutsBackWhatTheScriptsChanged) {
    Form form(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [10 10 110 30] /AA << /K << /S /JavaScript "
            "/JS (var o = this.getField('other'); o.value = 'changed'; o.textSize = 30; o.hidden = true; "
            "event.rc = false;) >> >> >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (other) /V (kept) /F 4 /DA (/Helv 9 Tf 0 g) "
            "/Rect [10 40 110 60] >>",
        },
        "/Root 1 0 R"));
    auto outcome = form.commit("a", "x");
    EXPECT_FALSE(outcome.accepted);
    // With everything put back, no widget needs drawing again.
    EXPECT_TRUE(outcome.touched_widgets.empty());
    auto other = form.doc.qpdf().getObject(5, 0);
    EXPECT_EQ(other.getKey("/V").getStringValue(), "kept");
    EXPECT_EQ(other.getKey("/DA").getStringValue(), "/Helv 9 Tf 0 g");
    // 4 is the print flag alone. Hiding the field would have added the hidden flag, 2, so an
    // unchanged 4 shows that o.hidden was undone as well.
    EXPECT_EQ(other.getKey("/F").getIntValue(), 4);
}

// Field flag 8192 marks a password field and 65536 a push button. The value arrives by two ways,
// from the button's script and from a direct commit, and neither may store it.
TEST(FormRunner, PasswordsStayOutOfTheFileAlsoWhenAScriptSetsThem) {
    Form form(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 8192 /T (pin) /Rect [10 10 110 30] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /Rect [10 40 110 60] "
            "/A << /S /JavaScript /JS (this.getField('pin').value = '1234';) >> >>",
        },
        "/Root 1 0 R"));
    form.act("go", ClickAction{});
    form.commit("pin", "9876");
    test::TempDir dir;
    ASSERT_TRUE(core::pdf::save_pdf_file(form.doc, dir / "out.pdf", std::nullopt));
    const auto bytes = test::read_file(dir / "out.pdf");
    EXPECT_EQ(bytes.find("1234"), std::string::npos);
    EXPECT_EQ(bytes.find("9876"), std::string::npos);
    // Checks the field object in memory as well, since the value must not wait there for a later
    // save.
    EXPECT_FALSE(form.doc.qpdf().getObject(4, 0).hasKey("/V"));
}

// charLimit ends up in /MaxLen, and neither it nor userName alters what the widget shows.
// touched_widgets alone would make this click look like no change, so document_changed has to
// report it.
TEST(FormRunner, AClickThatChangesOnlyHiddenEntriesSaysSo) {
    Form form(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [10 10 110 30] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /Rect [10 40 110 60] /A << /S /JavaScript "
            "/JS (var t = this.getField('t'); t.charLimit = 12; t.userName = 'Tip';) >> >>",
        },
        "/Root 1 0 R"));
    auto outcome = form.act("go", ClickAction{});
    EXPECT_TRUE(outcome.touched_widgets.empty());
    EXPECT_TRUE(outcome.document_changed);
    EXPECT_EQ(form.doc.qpdf().getObject(4, 0).getKey("/MaxLen").getIntValue(), 12);
    // Field t has no click action, so this is the counterpart: an event that runs nothing must not
    // mark the document as changed.
    auto idle = form.act("t", ClickAction{});
    EXPECT_FALSE(idle.document_changed);
}

TEST(FormRunner, AJobStopsRunningScriptsOnceItsBudgetIsSpent) {
    // Nine calculations that each run until the interpreter stops them: eight use up the
    // job's steps, the ninth is skipped and said so once.
    std::vector<std::string> objects = {
        "", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>", "",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (in) /Rect [0 0 10 10] >>"};
    std::string refs = "4 0 R", co;
    for (int i = 0; i < 9; ++i) {
        // Object numbers follow the position in the list. Four objects come first, so calculation
        // i is object 5 + i, from 5 to 13.
        const int id = 5 + i;
        objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (c" + std::to_string(i) +
                          ") /Rect [0 0 10 10] /AA << /C << /S /JavaScript /JS (var n" + std::to_string(i) +
                          " = 0; while \\(true\\) n" + std::to_string(i) + "++;) >> >> >>");
        refs += " " + std::to_string(id) + " 0 R";
        co += " " + std::to_string(id) + " 0 R";
    }
    // The catalog and the page need the finished reference lists, so their places were held by
    // empty strings until now. Adding them at the end instead would shift the object numbers.
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs + "] /CO [" + co + "] >> >>";
    objects[2] = "<< /Type /Page /Parent 2 0 R /Annots [" + refs + "] >>";
    Form form(test::make_pdf(objects, "/Root 1 0 R"));
    EXPECT_TRUE(form.commit("in", "1").accepted);
    const auto& problems = form.session->state.problems;
    // Eight messages for stopped scripts and one for the spent budget. The later lines index into
    // the list, so a wrong count ends the test here.
    ASSERT_EQ(problems.size(), 9u);
    EXPECT_EQ(problems[7],
              "The script that calculates \"c7\" did not finish: the script ran for too long and was stopped.");
    EXPECT_EQ(problems[8], std::string(kBudgetMessage));
}
