// Comparing the active document with another file: the job thread, the poller installing the
// result, the command line's second file, and the probe's summary.
#include "ui/jobs/compare_job.hpp"

#include "ui/app.hpp"
#include "ui/tabs/tabs.hpp"
#include "support/test_support.hpp"
#include "ui/headless_frame.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using ui::shell::Shell;

// A page per text, each in Helvetica at 12 points.
std::string pages_pdf(const std::vector<std::string>& texts) {
    // Object numbers are index + 1: the catalog is object 1 and the page tree object 2. The tree's
    // slot stays empty until the loop has collected the list of kids.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (const auto& text : texts) {
        // Each text adds two objects, the page and then its content stream, so pages get the
        // numbers 3, 5, 7 and their streams 4, 6, 8. The two pushes below must keep this order.
        std::size_t page = objects.size() + 1;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents " + std::to_string(page + 1) +
                          " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
        // The text goes into a PDF literal string unescaped, so callers must pass no backslashes
        // or unbalanced parentheses.
        objects.push_back(test::stream_object("BT /F1 12 Tf 20 150 Td (" + text + ") Tj ET"));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(texts.size()) + " >>";
    return test::make_pdf(objects, "/Root 1 0 R");
}

// Gives each test its own directory, headless shell and app. Members are destroyed in reverse
// order, so the app goes before the shell and the directory goes last.
struct Comparing : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<Shell> shell = Shell::headless();
    ui::App app;
    // Keeps the settings in the test's own directory, away from those of the user running the
    // tests.
    void SetUp() override { app.settings_file = {dir / "PelagrinPDF.ini", true}; }
    fs::path file(const std::string& name, const std::string& bytes) {
        test::write_file(dir / name, bytes);
        return dir / name;
    }
    // Opens a file as a tab without going through a job. A failed ASSERT here returns only from
    // this helper: the test is marked as failed but its body carries on.
    void open(const fs::path& path) {
        auto bytes = test::read_file(path);
        auto opened = core::pdf::open_pdf(bytes, std::nullopt);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(ui::tabs::install_document(app, std::move(*opened), path, false, ui::view::make_snapshot(bytes)));
    }
    // Draws frames until no job runs and no file waits. Both conditions are needed: a file that is
    // still pending has no job yet, so testing the job alone would end the wait before the
    // comparison began.
    void until_done() {
        ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return !app.job && !app.pending_comparison; },
                                             "the comparison's end"));
    }
};

TEST_F(Comparing, OneChangedWordOpensTheComparison) {
    auto left = file("left.pdf", pages_pdf({"Same first page", "The quick fox", "Unchanged end"}));
    auto right = file("right.pdf", pages_pdf({"Same first page", "The quick brown fox", "Unchanged end"}));
    open(left);
    ui::jobs::start_comparison(app, right);
    ASSERT_TRUE(app.job);
    until_done();
    ASSERT_TRUE(app.comparison) << (app.status ? app.status->text : "");
    const auto& state = *app.comparison;
    // "brown" is an insertion, so it counts on the right only; the left has no word that the right
    // lacks.
    EXPECT_EQ(state.result.left_changed, 0u);
    EXPECT_EQ(state.result.right_changed, 1u);
    EXPECT_TRUE(state.result.whole_document);
    // Page indices count from 0, so 1 is the second page.
    EXPECT_EQ(state.changed_pages, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(state.other.name, "right.pdf");
    EXPECT_EQ(state.other.pages.size(), 3u);
    EXPECT_FALSE(app.status);

    // Shown: the bar instead of the ribbon and both columns, each asking its own render
    // thread for its pages; choosing a tool ends it.
    ASSERT_TRUE(test_frame::frames_until(
        *shell, app, [&] { return !app.comparison->other.page_textures.empty() && !app.active->page_textures.empty(); },
        "both columns' pages"));
    EXPECT_TRUE(app.comparison_shown);
    EXPECT_FALSE(app.comparison->other.page_textures.empty());
    EXPECT_FALSE(app.active->page_textures.empty());
    ui::jobs::step_change(*app.comparison, true);
    EXPECT_EQ(app.comparison->jump_to_page, 1u);
    // The jump is a one-time request: stepping sets it and drawing the next frame clears it.
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_FALSE(app.comparison->jump_to_page);  // the view took it
    ui::activate_tool(app, ui::Tool::Comment);
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_FALSE(app.comparison);
}

TEST_F(Comparing, SteppingToAFarChangeLetsThePagesLeftBehindGo) {
    // Twelve pages put the only change, at index 11, far from the first page. The left file must
    // be written before the last text is replaced, or both files would be the same.
    std::vector<std::string> texts;
    for (int i = 0; i < 12; ++i) texts.push_back("Page number " + std::to_string(i + 1));
    auto left = file("left.pdf", pages_pdf(texts));
    texts.back() = "Page number twelve";
    open(left);
    ui::jobs::start_comparison(app, file("right.pdf", pages_pdf(texts)));
    until_done();
    ASSERT_TRUE(app.comparison);
    ASSERT_EQ(app.comparison->changed_pages, (std::vector<std::uint64_t>{11}));
    // This reference is valid only while the app keeps this same comparison.
    auto& other = app.comparison->other;
    // Page 0 must be loaded in both columns first; otherwise its absence at the end would prove
    // nothing about pages being released.
    ASSERT_TRUE(test_frame::frames_until(
        *shell, app, [&] { return other.page_textures.contains(0) && app.active->page_textures.contains(0); },
        "both columns' first pages"));
    ASSERT_TRUE(other.page_textures.contains(0));
    ui::jobs::step_change(*app.comparison, true);
    ASSERT_TRUE(test_frame::frames_until(
        *shell, app, [&] { return other.page_textures.contains(11) && app.active->page_textures.contains(11); },
        "both columns' last pages"));
    EXPECT_TRUE(other.page_textures.contains(11));
    EXPECT_FALSE(other.page_textures.contains(0));
    EXPECT_FALSE(app.active->page_textures.contains(0));
}

// A comparison belongs to its tab: opening another document parks it with the first one, switching
// back restores it, and closing the document drops it.
TEST_F(Comparing, ATabKeepsItsComparison) {
    auto left = file("left.pdf", pages_pdf({"Alpha beta"}));
    auto other = file("other.pdf", pages_pdf({"Gamma"}));
    open(left);
    ui::jobs::start_comparison(app, file("right.pdf", pages_pdf({"Alpha gamma"})));
    until_done();
    ASSERT_TRUE(app.comparison);
    open(other);  // a new tab: shown alone
    // Checked before any frame is drawn, so installing the document must itself have put the
    // comparison away.
    EXPECT_FALSE(app.comparison);
    EXPECT_FALSE(app.comparison_shown);
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_EQ(app.parked.size(), 1u);
    EXPECT_TRUE(app.parked[0].comparison);
    ui::tabs::switch_tab(app, 0);
    ASSERT_TRUE(app.comparison);
    EXPECT_TRUE(app.comparison_shown);
    EXPECT_EQ(app.comparison->other.name, "right.pdf");
    ui::tabs::close_document(app);
    EXPECT_FALSE(app.comparison);
}

TEST_F(Comparing, TheCommandLinesSecondFileIsComparedOnceTheFirstIsOpen) {
    auto left = file("left.pdf", pages_pdf({"Alpha beta"}));
    // Set before any document is open. The frame below must leave it waiting rather than start or
    // discard it; after the open, later frames pick it up.
    app.pending_comparison = file("right.pdf", pages_pdf({"Alpha gamma"}));
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_TRUE(app.pending_comparison);  // nothing open yet
    open(left);
    until_done();
    ASSERT_TRUE(app.comparison);
    // A replaced word counts once on each side: "beta" on the left, "gamma" on the right.
    EXPECT_EQ(app.comparison->result.left_changed, 1u);
    EXPECT_EQ(app.comparison->result.right_changed, 1u);
}

// Needs the qpdf tool to make the encrypted files. The failing cases must leave an error in the
// status and no comparison.
TEST_F(Comparing, FilesThatCannotBeComparedSayWhy) {
    auto left = file("left.pdf", pages_pdf({"Alpha"}));
    auto plain = file("plain.pdf", pages_pdf({"Alpha"}));
    auto locked = dir / "locked.pdf";
    ASSERT_EQ(test::run({"qpdf", "--encrypt", "user", "owner", "256", "--", plain.string(), locked.string()}).exit_code, 0);
    auto owner_only = dir / "owner_only.pdf";
    ASSERT_EQ(test::run({"qpdf", "--encrypt", "", "owner", "256", "--print=none", "--", plain.string(), owner_only.string()})
                  .exit_code,
              0);
    open(left);
    struct Case {
        fs::path path;
        std::string text;
    };
    for (const auto& c : {Case{locked, std::string("Comparison failed: ") + std::string(ui::jobs::kComparePasswordProtected)},
                          Case{dir / "gone.pdf", "Comparison failed: No such file or directory"}}) {
        // Clears the previous case's message, so that the check below can only see one set by this
        // comparison.
        app.status.reset();
        ui::jobs::start_comparison(app, c.path);
        until_done();
        ASSERT_TRUE(app.status) << c.path;
        EXPECT_EQ(app.status->text, c.text);
        EXPECT_TRUE(app.status->error);
        EXPECT_FALSE(app.comparison);
    }
    // Only an owner password: it opens and compares as identical.
    ui::jobs::start_comparison(app, owner_only);
    until_done();
    ASSERT_TRUE(app.comparison);
    EXPECT_EQ(app.comparison->result.left_changed + app.comparison->result.right_changed, 0u);
    EXPECT_TRUE(app.comparison->changed_pages.empty());
}

// Runs the probe as a separate process and reads its printed summary, without using the fixture's
// shell or app.
TEST_F(Comparing, TheProbeSummarisesAComparison) {
    auto a = file("a.pdf", pages_pdf({"One two three", "Four five six"}));
    auto b = file("b.pdf", pages_pdf({"One two three", "Four seven six", "Eight"}));
    auto result = test::run({test::probe_path().string(), "compare", a.string(), b.string()});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("left changed: 1\n"), std::string::npos) << result.out;
    // "seven" replaces "five" on page 2, one change on each side; "Eight" is on a page the left
    // file lacks, which makes 2 on the right. The newline in the searched text keeps a count such
    // as 20 from matching.
    EXPECT_NE(result.out.find("right changed: 2\n"), std::string::npos) << result.out;
    // The probe prints page numbers from 1, unlike the indices in changed_pages.
    EXPECT_NE(result.out.find("changed pages: 2 3\n"), std::string::npos) << result.out;
}

}  // namespace
