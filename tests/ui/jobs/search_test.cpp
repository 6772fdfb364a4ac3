// The redaction search behind "Mark all": the areas made of a match, the pages searched per
// frame, and the job in a whole window ending with its notice or with Cancel.
#include "ui/jobs/search.hpp"

#include "ui/app.hpp"

#include "support/test_support.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/text_pages.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

namespace {

using ui::jobs::RedactionSearch;

// Tests the redaction search in three layers: redaction_area turns one matched quad into a
// rectangle, step_redaction_search is called by hand on a document, and start_redaction_search
// runs as a job in the frames of a headless window. Progress lives in the search (next_page,
// marked), while the areas go straight into the document's redaction_marks, so they outlast the
// search. A step returns true while pages remain and stops early at a page whose text layer has
// not arrived.
core::render::Quad box(double x0, double y0, double x1, double y1) {
    return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

TEST(RedactionSearch, AreasAreTheQuadsDrawnInALittle) {
    // A box 10 high loses 1.4 at the top and at the bottom. At the sides a width of 10 loses 0.2
    // each, and a width of 100 loses 0.4 and not ten times as much.
    const struct {
        core::render::Quad quad;
        double rect[4];
    } cases[] = {
        {box(0, 0, 100, 10), {0.4, 1.4, 99.6, 8.6}},  // 99.2 × 7.2: the side inset is capped
        {box(50, 0, 60, 10), {50.2, 1.4, 59.8, 8.6}},
        {box(5, 5, 5, 5), {5, 5, 5, 5}},              // nothing to shrink: still in order
        // A turned quad: its corners in any order give the same box.
        {{{{60, 0}, {60, 10}, {50, 10}, {50, 0}}}, {50.2, 1.4, 59.8, 8.6}},
    };
    for (const auto& c : cases) {
        auto area = ui::jobs::redaction_area(c.quad, 3);
        EXPECT_EQ(area.page, 3u);
        EXPECT_NEAR(area.rect.x0, c.rect[0], 1e-9) << "x0";
        EXPECT_NEAR(area.rect.y0, c.rect[1], 1e-9) << "y0";
        EXPECT_NEAR(area.rect.x1, c.rect[2], 1e-9) << "x1";
        EXPECT_NEAR(area.rect.y1, c.rect[3], 1e-9) << "y1";
        // The inset must never turn a rectangle inside out, not even one without any size.
        EXPECT_LE(area.rect.x0, area.rect.x1);
        EXPECT_LE(area.rect.y0, area.rect.y1);
    }
}

TEST(RedactionSearch, EightPagesAFrameWithoutRegardToCase) {
    // Each of the 20 pages has two matches in its first line, in different case, and none in the
    // second: 40 in all.
    auto doc = test_pages::text_document(test_pages::text_pages_pdf(
        std::vector<std::vector<std::string>>(20, {"Secret SECRET", "nothing"})));
    doc.redaction_marks.push_back({{1, 2, 3, 4}, 0});  // marked by hand before
    RedactionSearch search{"secret"};
    EXPECT_TRUE(ui::jobs::step_redaction_search(search, doc));
    EXPECT_EQ(search.next_page, 8u);
    EXPECT_TRUE(ui::jobs::step_redaction_search(search, doc));
    EXPECT_EQ(search.next_page, 16u);
    // The third step has only pages 16 to 19 left, so it ends at 20 and not at 24, and returns
    // false as nothing remains.
    EXPECT_FALSE(ui::jobs::step_redaction_search(search, doc));
    EXPECT_EQ(search.next_page, 20u);
    // Counts what this search found; the list is one longer because of the mark made by hand.
    EXPECT_EQ(search.marked, 40u);
    ASSERT_EQ(doc.redaction_marks.size(), 41u);
    EXPECT_EQ(doc.redaction_marks[0].rect.x0, 1);  // the earlier mark stays in front
    EXPECT_EQ(doc.redaction_marks[1].page, 0u);
    // Two marks a page follow the earlier one in page order, so indices 1 to 40 run from page 0 to
    // page 19.
    EXPECT_EQ(doc.redaction_marks[40].page, 19u);
    EXPECT_EQ(ui::jobs::redaction_search_notice(search),
              "40 occurrence(s) of \"secret\" marked. Review them, then press Apply redactions.");
    EXPECT_EQ(ui::jobs::redaction_search_notice(RedactionSearch{"a b", 3, 0}), "\"a b\" was not found.");
}

TEST(RedactionSearch, AnOccurrenceOverTwoLinesIsOneWithTwoAreasAndALateLayerWaits) {
    // The query's space matches the line break between "secret" and "plan", so the match has a
    // quad on each line.
    auto doc = test_pages::text_document(test_pages::text_pages_pdf({{"keep the secret", "plan safe"}, {"x"}}));
    doc.text_layers.erase(1);
    RedactionSearch search{"secret plan"};
    EXPECT_TRUE(ui::jobs::step_redaction_search(search, doc));
    EXPECT_EQ(search.next_page, 1u);  // page 2's text has not come: asked for, searched later
    EXPECT_TRUE(doc.pending.contains({ui::worker::RequestKind::TextLayer, 1}));
    // Occurrences are counted here, not areas: one match, two marks.
    EXPECT_EQ(search.marked, 1u);
    ASSERT_EQ(doc.redaction_marks.size(), 2u);
    // PDF coordinates grow upwards, so the bottom of the first line is above the top of the
    // second.
    EXPECT_GT(doc.redaction_marks[0].rect.y0, doc.redaction_marks[1].rect.y1);  // one line above the other
}

// ---- In the window ------------------------------------------------------------------------

using namespace ui::shell;

// The document is put into the App directly with its text layers in place, so the search has
// nothing to wait for unless a test removes some. Each of the 40 pages holds "name" once.
struct MarkAll : ::testing::Test {
    std::unique_ptr<Shell> shell = Shell::headless(GraphicsBackend::OpenGl, 1180, 800);
    ui::App app;
    void SetUp() override {
        app.active = test_pages::text_document(
            test_pages::text_pages_pdf(std::vector<std::vector<std::string>>(40, {"a name here"})));
        app.document_open = true;
        app.tool = ui::Tool::Redact;
    }
};

TEST_F(MarkAll, TheSearchEndsWithItsNotice) {
    // A query of spaces alone is empty once trimmed, and starts no job.
    ui::jobs::start_redaction_search(app, "   ");
    EXPECT_FALSE(app.job);
    ui::jobs::start_redaction_search(app, "  NAME ");
    ASSERT_TRUE(app.job && std::holds_alternative<ui::jobs::RedactionSearchJob>(app.job->kind));
    // Trimmed but not put into lower case: the notice repeats the word as it was typed, although
    // matching ignores case.
    EXPECT_EQ(std::get<ui::jobs::RedactionSearchJob>(app.job->kind).query, "NAME");
    // 40 pages at eight a frame take five frames, so this limit leaves no frame to spare.
    for (int i = 0; i < 5 && app.job; ++i) ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_FALSE(app.job);
    EXPECT_EQ(app.active->redaction_marks.size(), 40u);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "40 occurrence(s) of \"NAME\" marked. Review them, then press Apply redactions.");
}

TEST_F(MarkAll, CancelKeepsTheAreasMarkedSoFarAndSaysNothing) {
    // Pages 0 to 15 keep their text. Two frames search them, then the job waits at page 16 and is
    // still there to be cancelled.
    for (std::uint64_t p = 16; p < 40; ++p) app.active->text_layers.erase(p);  // they never come
    ui::jobs::start_redaction_search(app, "name");
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(app.job);
    EXPECT_EQ(std::get<ui::jobs::RedactionSearchJob>(app.job->kind).next_page, 16u);
    // The card is a window only after a frame has drawn it, so it is looked up after the frames
    // above.
    ImGuiWindow* card = ImGui::FindWindowByName("##job progress");
    ASSERT_TRUE(card);
    // A point inside the Cancel button, measured from the card's lower left corner; it has to
    // follow if the card's layout changes.
    const ImVec2 cancel(card->Pos.x + 40, card->Pos.y + card->Size.y - 36);
    // The pointer gets a frame of its own first, so that the button is already under it when the
    // press comes.
    ASSERT_TRUE(shell->run_headless_frame(app, RawInput{{PointerMoved{cancel.x, cancel.y}}}));
    ASSERT_TRUE(shell->run_headless_frame(
        app, RawInput{{PointerButtonEvent{PointerButton::Primary, true, cancel.x, cancel.y},
                       PointerButtonEvent{PointerButton::Primary, false, cancel.x, cancel.y}}}));
    // The click may take effect a frame later, so up to two more are allowed.
    for (int i = 0; i < 2 && app.job; ++i) ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_FALSE(app.job);
    // One area for each of the 16 pages searched: Cancel ends the job but takes nothing back.
    EXPECT_EQ(app.active->redaction_marks.size(), 16u);
    EXPECT_FALSE(app.status);
}

}  // namespace
