// A user's action on a form field, run with the form's scripts on a whole application object.
#include "ui/editing/form_actions.hpp"

#include "core/forms/forms.hpp"
#include "ui/app.hpp"
#include "ui/editing/commit.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/print/dialog.hpp"

#include "support/test_support.hpp"
#include "ui/document_window.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace ui::shell;
using core::formscript::ClickAction;
using core::formscript::CommitAction;
using core::formscript::ToggleAction;

// A document window opened on the given bytes. Fields are looked up by name in the live model on
// every call, so a test sees the value after the last action and not an older copy.
struct OpenForm : test_frame::DocumentWindow {
    explicit OpenForm(const std::string& bytes) : DocumentWindow("form.pdf") { EXPECT_TRUE(open(bytes)); }
    core::forms::FormField field(const std::string& name) {
        for (const auto& f : core::forms::read_fields(app.active->pdf))
            if (f.name == name) return f;
        // Does not stop the test; the empty field returned below lets it run on and report the
        // rest.
        ADD_FAILURE() << "no field " << name;
        return {};
    }
    bool act(const std::string& name, const ui::editing::FormActionRequest& request) {
        return ui::editing::run_form_action(app, *app.active, field(name), request);
    }
};

// The field "age" takes a number through its /K script and refuses values over 130 in its /V
// script. "quiet" runs a script that touches no field, "send" submits and then goes to the next
// page, and "name" has no script. The empty second page gives NextPage somewhere to go.
// Parentheses inside a PDF string are escaped with a backslash, which C++ needs doubled.
std::string form() {
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R] >> >>",
            "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R 6 0 R 7 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (age) /Rect [10 10 110 30] /AA << "
            "/K << /S /JavaScript /JS (AFNumber_Keystroke\\(0, 0, 0, 0, '', true\\);) >> "
            "/V << /S /JavaScript /JS (if \\(event.value > 130\\) { app.alert\\('Too old.'\\); "
            "app.alert\\('Really.'\\); event.rc = false; }) >> >> >>",
            "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (quiet) /Rect [10 40 110 60] "
            "/A << /S /JavaScript /JS (var x = 1;) >> >>",
            "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (send) /Rect [10 70 110 90] "
            "/A << /S /SubmitForm /F (https://example.com/in) /Next << /S /Named /N /NextPage >> >> >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 100 110 120] >>",
            "<< /Type /Page /Parent 2 0 R >>",
        },
        "/Root 1 0 R");
}

// 42 is a number and not above 130, so both scripts let it pass. Running them and storing the
// value together make a single undo entry.
TEST(FormActions, AcceptedCommitIsOneUndoStep) {
    OpenForm open(form());
    EXPECT_TRUE(open.act("age", CommitAction{"42"}));
    EXPECT_EQ(open.app.active->undo.size(), 1u);
    EXPECT_TRUE(open.app.active->modified);
    EXPECT_EQ(open.field("age").value, "42");
}

TEST(FormActions, RefusedCommitReturnsToTheSnapshotAndShowsTheMessages) {
    OpenForm open(form());
    const auto before = open.app.active->bytes;
    // 200 > 130, so the script shows two alerts and then sets event.rc to false, which refuses the
    // commit.
    EXPECT_FALSE(open.act("age", CommitAction{"200"}));
    EXPECT_TRUE(open.app.active->undo.empty());
    EXPECT_FALSE(open.app.active->modified);
    // Compares the contents, not the pointers: an equal buffer is good enough here.
    EXPECT_EQ(*open.app.active->bytes, *before);
    ASSERT_TRUE(open.app.status);
    EXPECT_TRUE(open.app.status->error);
    // Both alerts share one notice, joined by a line break, with the introduction given once.
    EXPECT_EQ(open.app.status->text, "The form says: Too old.\nReally.");
    EXPECT_EQ(open.field("age").value, "");
}

TEST(FormActions, AClickThatChangesNothingLeavesNoUndoStep) {
    OpenForm open(form());
    // True means that the action was carried out, not that the document changed.
    EXPECT_TRUE(open.act("quiet", ClickAction{}));
    EXPECT_TRUE(open.app.active->undo.empty());
    EXPECT_FALSE(open.app.active->modified);
}

TEST(FormActions, RequestsBecomeNoticesAndPageMovesNeverSending) {
    OpenForm open(form());
    EXPECT_TRUE(open.act("send", ClickAction{}));
    ASSERT_TRUE(open.app.status);
    EXPECT_EQ(open.app.status->text,
              "This form would send its contents to https://example.com/in. Pelagrin PDF never sends documents "
              "anywhere: save the filled-in form and send it the way its issuer asks.");
    // Pages count from 0, so this is the second page. The /Next action is followed even though the
    // submit before it only became a notice.
    EXPECT_EQ(open.app.current_page, 1u);
}

// A form asking to print opens the print dialog in the next frame, as Ctrl+P does.
TEST(FormActions, APrintRequestOpensThePrintDialogInTheNextFrame) {
    // The named action and the script call are two ways to ask for the same thing and must end
    // alike.
    const std::string actions[] = {"/S /Named /N /Print", "/S /JavaScript /JS (this.print\\(\\);)"};
    for (const auto& action : actions) {
        SCOPED_TRACE(action);
        OpenForm open(test::make_pdf(
            {
                "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
                "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
                "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (print) /Rect [10 10 110 30] /A << " +
                    action + " >> >>",
            },
            "/Root 1 0 R"));
        EXPECT_TRUE(open.act("print", ClickAction{}));
        // The action only leaves a request behind; the dialog appears once a frame has run.
        EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(open.app.dialog()));
        ASSERT_TRUE(open.frame());
        EXPECT_TRUE(std::holds_alternative<ui::print::PrintDialog>(open.app.dialog()));
    }
}

// Unlike a script that sets event.rc to false, one that throws does not refuse the value. The
// commit goes through and the failure is only reported.
TEST(FormActions, AFailingScriptIsReportedAndTheValueStands) {
    OpenForm open(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (x) /Rect [10 10 110 30] "
            "/AA << /K << /S /JavaScript /JS (throw new Error\\('boom'\\);) >> >> >>",
        },
        "/Root 1 0 R"));
    EXPECT_TRUE(open.act("x", CommitAction{"kept"}));
    ASSERT_TRUE(open.app.status);
    EXPECT_TRUE(open.app.status->error);
    // The notice names the script by its task, as /K is the one that checks typing, and carries
    // the thrown message.
    EXPECT_EQ(open.app.status->text, "The script that checks typing in \"x\" did not finish: boom.");
    EXPECT_EQ(open.field("x").value, "kept");
}

// Both scripts have syntax errors, one under /K and one under /F. No action is run, so the notice
// must come from opening the document.
TEST(FormActions, OpeningAFormNamesTheScriptsItCannotRead) {
    OpenForm open(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (x) /Rect [10 10 110 30] "
            "/AA << /K << /S /JavaScript /JS (var = 1;) >> /F << /S /JavaScript /JS (if \\() >> >> >>",
        },
        "/Root 1 0 R"));
    ASSERT_TRUE(open.app.status);
    EXPECT_TRUE(open.app.status->error);
    const auto& text = open.app.status->text;
    // Only the start is compared, because the text after the line number is the script parser's
    // own wording.
    EXPECT_EQ(text.rfind("The script that checks typing in \"x\" cannot be read and will be skipped (line 1: ", 0), 0u)
        << text;
    // The second script gets its own line in the same notice instead of replacing the first.
    EXPECT_NE(text.find("\nThe script that formats \"x\" cannot be read"), std::string::npos) << text;
}

TEST(FormActions, AWrongKindRunsNothing) {
    OpenForm open(form());
    // "name" is a text field, so a toggle does not fit its kind. It is turned down with an error
    // before any edit is recorded.
    EXPECT_FALSE(open.act("name", ToggleAction{true}));
    ASSERT_TRUE(open.app.status);
    EXPECT_EQ(open.app.status->text, "this field is not a check box or radio button");
    EXPECT_TRUE(open.app.active->undo.empty());
}

}  // namespace
