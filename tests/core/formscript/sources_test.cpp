// Where a document keeps its scripts: action chains, triggers, the calculation order and the
// inventories with their titles; and the probe commands over the order form.
#include "core/formscript/sources.hpp"

#include "core/formscript/runner.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace core::formscript;

namespace {

// Flattens actions to text so that a whole chain can be compared at once. An action that runs no
// script shows up as "kind" and its number, so it can't slip through unnoticed.
std::vector<std::string> scripts_of(const std::vector<FieldAction>& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions)
        out.push_back(a.kind == FieldAction::Kind::RunScript ? a.script : "kind " + std::to_string(int(a.kind)));
    return out;
}

}  // namespace

TEST(ScriptSources, ActionChainsDepthFirstAndBounded) {
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [] /Count 0 >>",
            "<< /S /JavaScript /JS (A) /Next [4 0 R 5 0 R] >>",
            "<< /S /JavaScript /JS (B) /Next 6 0 R >>",
            "<< /S /JavaScript /JS (C) >>",
            "<< /S /JavaScript /JS (D) >>",
            "<< /S /JavaScript /JS (loop) /Next 7 0 R >>",
            "<< /Next << /S /Hide /T (x) /H false >> >>",
        },
        "/Root 1 0 R"));
    // A leads to B and C, and B leads to D. B's own chain is finished before its sibling C, hence
    // A, B, D, C.
    EXPECT_EQ(scripts_of(walk_action_chain(doc, doc.qpdf().getObject(3, 0))),
              (std::vector<std::string>{"A", "B", "D", "C"}));
    // Object 7 names itself as its next action. The walk has no natural end there, so it is cut
    // off after 32 entries.
    EXPECT_EQ(walk_action_chain(doc, doc.qpdf().getObject(7, 0)).size(), 32u);
    // Object 8 has no action type of its own and adds no entry, yet its /Next is still followed.
    auto hide = walk_action_chain(doc, doc.qpdf().getObject(8, 0));
    ASSERT_EQ(hide.size(), 1u);
    EXPECT_EQ(hide[0].kind, FieldAction::Kind::HideFields);
    EXPECT_FALSE(hide[0].flag);
    EXPECT_EQ(hide[0].names, std::vector<std::string>{"x"});
    // The scheme is matched without regard to case, but the colon is needed: plain "mailto" is
    // taken as an ordinary submit address.
    EXPECT_EQ(submit_request("MAILTO:someone").kind, ViewerRequest::Kind::MailForm);
    EXPECT_EQ(submit_request("mailto").kind, ViewerRequest::Kind::Submit);
    EXPECT_EQ(named_action("Print").kind, ViewerRequest::Kind::Print);
}

TEST(ScriptSources, InventoryTitlesAndCalculationOrder) {
    auto doc = test::parse(test::read_file(std::string(PELAGRIN_FIXTURES_DIR) + "/forms/script_form.pdf"));
    auto document = document_scripts(doc);
    ASSERT_EQ(document.entries.size(), 1u);
    EXPECT_EQ(document.entries[0].first, "The document script \"rates\"");
    auto fields = field_event_scripts(doc);
    ASSERT_GE(fields.entries.size(), 3u);
    // Titles are what the user reads in problem messages, so their wording is part of the
    // behaviour. Within one field the keystroke script is listed before the format script.
    EXPECT_EQ(fields.entries[0].first, "The script that checks typing in \"qty\"");
    EXPECT_EQ(fields.entries[1].first, "The script that formats \"qty\"");
    EXPECT_EQ(fields.entries.back().first, "The script that runs when \"reset\" is clicked");
    auto order = calculation_order(doc);
    ASSERT_EQ(order.size(), 3u);
    // The order is the one the form states, even though grand depends on the two fields after it.
    EXPECT_EQ(order[0].getObj(), 14);  // grand
    EXPECT_EQ(is_xfa_form(doc), 0);
}

// The XFA form goes only where ordinary fields can stand in for it.
TEST(ScriptSources, XfaGoesOnlyBesideOrdinaryFields) {
    // The same reference list goes into the page and the form. An empty one leaves a form with XFA
    // and no ordinary fields, while object 5 exists but is not reachable.
    auto form = [](const std::string& widgets) {
        return test::parse(test::make_pdf(
            {
                "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /NeedsRendering true >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + widgets + "] >>",
                "<< /Fields [" + widgets + "] /XFA (<xdp/>) >>",
                "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 10 90 30] /P 3 0 R >>",
            },
            "/Root 1 0 R"));
    };
    auto beside = form("5 0 R");
    // The result is a number, not a yes or no: 0 without XFA, 1 with ordinary fields beside it, 2
    // with XFA alone.
    EXPECT_EQ(is_xfa_form(beside), 1);
    ASSERT_TRUE(remove_xfa(beside));
    EXPECT_FALSE(beside.qpdf().getObject(4, 0).hasKey("/XFA"));
    // /NeedsRendering sits in the catalog, away from the form dictionary, and has to go together
    // with /XFA.
    EXPECT_FALSE(beside.qpdf().getRoot().hasKey("/NeedsRendering"));
    EXPECT_EQ(is_xfa_form(beside), 0);

    auto alone = form("");
    EXPECT_EQ(is_xfa_form(alone), 2);
    // Leaving the XFA in place counts as success, so a caller can't read removal from the result;
    // the checks below look at the document itself.
    ASSERT_TRUE(remove_xfa(alone));
    EXPECT_TRUE(alone.qpdf().getObject(4, 0).hasKey("/XFA"));
    EXPECT_TRUE(alone.qpdf().getRoot().hasKey("/NeedsRendering"));
}

// Of 10 bytes the first script takes 5, and the second needs 6 where 5 are left. That closes the
// inventory, so the third is turned away although its single byte would still fit.
TEST(ScriptSources, InventoryBudgetClosesForGood) {
    ScriptInventory inventory;
    inventory.budget = 10;
    inventory.add("a", "12345");
    inventory.add("b", "123456");
    inventory.add("c", "1");
    ASSERT_EQ(inventory.entries.size(), 1u);
    EXPECT_TRUE(inventory.closed());
}

// Both broken scripts carry the title "bad" but fail for different reasons. They still give only
// one problem, and the good script after them is kept.
TEST(ScriptSources, UnreadableScriptsAreReportedOnceAndSkipped) {
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /Names << /JavaScript << /Names [(bad) 3 0 R (bad) 4 0 R (good) 5 0 R] "
            ">> >> >>",
            "<< /Type /Pages /Kids [] /Count 0 >>",
            "<< /S /JavaScript /JS (var = ;) >>",
            "<< /S /JavaScript /JS (if \\() >>",
            "<< /S /JavaScript /JS (var good = 1;) >>",
        },
        "/Root 1 0 R"));
    auto session = prepare_form_session(doc);
    ASSERT_EQ(session->state.problems.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the parser's own wording open.
    EXPECT_EQ(session->state.problems[0].rfind("The document script \"bad\" cannot be read and will be skipped (line 1: ", 0),
              0u);
    // Preparing the session finds syntax errors but does not run the script: it waits here until
    // it is needed.
    ASSERT_EQ(session->pending_scripts.size(), 1u);
    EXPECT_EQ(session->pending_scripts[0].first, "The document script \"good\"");
}

TEST(ScriptSources, ProbeFillRunsTheScriptsAndProbeScriptsListsThem) {
    test::TempDir dir;
    const std::string form = std::string(PELAGRIN_FIXTURES_DIR) + "/forms/script_form.pdf";
    auto filled = test::run({test::probe_path().string(), "fill", form, (dir / "out.pdf").string(), "qty=4",
                             "price=2", "code=x1"});
    // The refused code does not make the command fail; it is reported in the output, and the other
    // fields are still filled in.
    EXPECT_EQ(filled.exit_code, 0) << filled.out;
    // The line ends matter: without one, "total = 8" would also match a total of 8.8. 4 times 2 is
    // 8, and the tax of 0.8 brings the grand total to 8.8.
    for (const char* line : {"grand = 8.8\n", "total = 8\n", "form says: Letters are not allowed in a code.\n",
                             "refused: code\n"})
        EXPECT_NE(filled.out.find(line), std::string::npos) << line << " in " << filled.out;
    auto listed = test::run({test::probe_path().string(), "scripts", form});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_NE(listed.out.find("field\tThe script that calculates \"grand\"\t"), std::string::npos) << listed.out;
}
