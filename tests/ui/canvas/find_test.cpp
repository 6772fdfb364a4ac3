// Find in document: the per-frame step over cached text layers, moving from hit to hit, the
// count text, and the whole window finding what the probe finds and visiting it with Enter.
#include "ui/canvas/find.hpp"

#include "ui/app.hpp"
#include "ui/widgets/widgets.hpp"

#include "support/test_support.hpp"
#include "ui/document_window.hpp"
#include "ui/drawn.hpp"
#include "ui/headless_frame.hpp"
#include "ui/text_pages.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

namespace {

using ui::canvas::FindState;
using ui::canvas::FindWake;

// Each inner vector is one page and each string one of its lines, so every page comes out with the
// same text.
std::vector<std::vector<std::string>> repeated(int pages, const std::vector<std::string>& lines) {
    return std::vector<std::vector<std::string>>(pages, lines);
}

// One call to advance_find goes through at most eight pages, so 20 pages take three calls: 8, 16,
// then the last four. Every page holds one "beta", which is why the number of hits equals
// next_page in every row. Now asks for another frame at once, Nothing says the search is over.
TEST(FindStep, EightPagesAFrameWithAPlusUntilTheLast) {
    auto doc = test_pages::text_document(test_pages::text_pages_pdf(repeated(20, {"alpha beta"})));
    FindState find;
    find.query = "beta";
    const struct {
        FindWake wake;
        std::uint64_t next_page;
        const char* count;
    } frames[] = {
        {FindWake::Now, 8, "8+ found"},
        {FindWake::Now, 16, "16+ found"},
        {FindWake::Nothing, 20, "20 found"},
        {FindWake::Nothing, 20, "20 found"},  // finished: nothing is searched again
    };
    // The rows are successive calls on the same FindState, so their order matters and a row can't
    // be tried alone.
    for (const auto& frame : frames) {
        EXPECT_EQ(ui::canvas::advance_find(find, &doc), frame.wake);
        EXPECT_EQ(find.next_page, frame.next_page);
        EXPECT_EQ(ui::canvas::find_count_text(find, doc.pages.size()).text, frame.count);
    }
    // Hits are kept in page order, here exactly one for each page, so a hit's index is also its
    // page.
    for (std::size_t i = 0; i < find.hits.size(); ++i) {
        EXPECT_EQ(find.hits[i].page, i);
        ASSERT_EQ(find.hits[i].quads.size(), 1u);
    }
    EXPECT_EQ(ui::canvas::advance_find(find, nullptr), FindWake::Nothing);  // no document: untouched
    EXPECT_EQ(find.hits.size(), 20u);
}

TEST(FindStep, AMissingLayerHoldsTheSearchAndIsAskedFor) {
    auto doc = test_pages::text_document(test_pages::text_pages_pdf(repeated(5, {"alpha beta"})));
    // This has to be a copy taken before the erase, since a reference into the map would dangle
    // once the entry is gone.
    auto late = doc.text_layers.at(2);
    doc.text_layers.erase(2);
    FindState find;
    find.query = "alpha";
    // Pages 0 and 1 are searched, then the step stops at page 2. Pages 3 and 4 have their layers
    // but are left alone, because going past the gap would break the page order of the hits.
    EXPECT_EQ(ui::canvas::advance_find(find, &doc), FindWake::Later);
    EXPECT_EQ(find.next_page, 2u);
    EXPECT_EQ(find.hits.size(), 2u);
    EXPECT_TRUE(doc.pending.contains({ui::worker::RequestKind::TextLayer, 2}));
    EXPECT_EQ(ui::canvas::find_count_text(find, 5).text, "2+ found");
    EXPECT_EQ(ui::canvas::advance_find(find, &doc), FindWake::Later);  // still waiting, nothing skipped
    EXPECT_EQ(find.next_page, 2u);

    // With the layer back, the search goes on from page 2 rather than page 0. The three pages left
    // fit in one step, so the answer is Nothing straight away, and five hits rather than seven
    // show that pages 0 and 1 weren't searched twice.
    doc.text_layers[2] = late;
    EXPECT_EQ(ui::canvas::advance_find(find, &doc), FindWake::Nothing);
    EXPECT_EQ(find.hits.size(), 5u);
    EXPECT_EQ(find.hits[2].page, 2u);
}

// Callers only set the fields of FindState and never reset it. advance_find compares query,
// match_case and the document's generation with those of its last search, and a difference in one
// of them drops the hits and the current hit and starts at page 0.
TEST(FindStep, QueryCaseOrAnEditStartAgainAndBlankQueriesSearchNothing) {
    auto doc = test_pages::text_document(test_pages::text_pages_pdf({{"Beta beta"}, {"BETA"}}));
    FindState find;
    find.query = "beta";
    ui::canvas::advance_find(find, &doc);
    ASSERT_EQ(find.hits.size(), 3u);
    // Set by hand, so that a restart that forgot to clear it would show.
    find.current = 2;

    // With case respected only the second word of page 0 matches, so three hits become one.
    find.match_case = true;  // "Aa"
    ui::canvas::advance_find(find, &doc);
    EXPECT_FALSE(find.current);
    EXPECT_EQ(find.hits.size(), 1u);
    EXPECT_TRUE(find.searched_match_case);

    find.match_case = false;
    // Ignoring case, "BETA" matches the same three words as "beta" did; with match_case still on
    // it would be one.
    find.query = "BETA";
    ui::canvas::advance_find(find, &doc);
    EXPECT_EQ(find.hits.size(), 3u);

    // An edit raises the generation: the hits belong to old bytes.
    find.current = 0;
    ++doc.generation;
    // Without page 1's layer the new search stops after the two hits of page 0. With the layer
    // left in place it would end at three again, and the count couldn't tell new hits from old
    // ones.
    doc.text_layers.erase(1);
    EXPECT_EQ(ui::canvas::advance_find(find, &doc), FindWake::Later);
    EXPECT_FALSE(find.current);
    EXPECT_EQ(find.hits.size(), 2u);
    EXPECT_EQ(find.searched_generation, doc.generation);

    // A query of spaces alone clears the hits and doesn't wait for page 1's layer, which is still
    // missing. The count text is empty rather than "No matches", as nothing was searched.
    find.query = "   ";
    EXPECT_EQ(ui::canvas::advance_find(find, &doc), FindWake::Nothing);
    EXPECT_TRUE(find.hits.empty());
    EXPECT_EQ(find.next_page, 0u);
    EXPECT_EQ(ui::canvas::find_count_text(find, 2).text, "");
}

TEST(FindStep, TheQueryIsMatchedAsTypedSpacesIncluded) {
    // "alpha " matches before a space or a line break, not inside "alphabet".
    auto doc = test_pages::text_document(test_pages::text_pages_pdf({{"one alpha", "alphabet", "alpha two"}}));
    FindState find;
    find.query = "alpha ";
    ui::canvas::advance_find(find, &doc);
    EXPECT_EQ(find.hits.size(), 2u);
    find.query = "alpha";
    ui::canvas::advance_find(find, &doc);
    EXPECT_EQ(find.hits.size(), 3u);
}

TEST(FindStep, AHebrewWordIsFoundAsTypedInOneBox) {
    // fc-list prints nothing when no installed font covers Hebrew.
    TEST_NEEDS(!test::run({"fc-list", ":lang=he"}).out.empty(), "a Hebrew font");
    test::TempDir dir;
    test::write_file(dir / "he.txt", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D 2024\n");
    auto convert = test::run({test::probe_path().string(), "convert", (dir / "he.txt").string(), (dir / "he.pdf").string()});
    ASSERT_EQ(convert.exit_code, 0) << convert.out;
    auto doc = test_pages::text_document(test::read_file(dir / "he.pdf"));
    FindState find;
    find.query = "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D 2024";  // "עולם 2024", as typed
    ui::canvas::advance_find(find, &doc);
    ASSERT_EQ(find.hits.size(), 1u);
    // The word runs right to left and the digits left to right, yet the match has to come back as
    // one quad rather than one for each run.
    ASSERT_EQ(find.hits[0].quads.size(), 1u);
    const auto& q = find.hits[0].quads[0];
    EXPECT_GT(q[1].x - q[0].x, 20);  // the word and the number, not a glyph of them
}

// A hit on `page` whose one quad is centred on (x, y).
ui::canvas::FindHit hit_at(std::uint64_t page, double x = 100, double y = 500) {
    // The corners go round from low x and low y: for the defaults (90, 495), (110, 495), (110,
    // 505), (90, 505).
    core::render::Quad quad{{{x - 10, y - 5}, {x + 10, y - 5}, {x + 10, y + 5}, {x - 10, y + 5}}};
    return {page, {quad}};
}

TEST(FindHits, NextAndPreviousWrapAndTheFirstStepStartsAtTheViewedPage) {
    FindState find;
    for (std::uint64_t page : {1, 1, 4, 6}) find.hits.push_back(hit_at(page));
    const struct {
        std::optional<std::size_t> current;
        bool forward;
        std::uint64_t viewed;
        std::size_t expected;
    } cases[] = {
        {std::nullopt, true, 5, 3}, {std::nullopt, false, 5, 3},  // first hit on page 5 or later
        {std::nullopt, true, 4, 2}, {std::nullopt, true, 0, 0},
        {std::nullopt, false, 7, 0},                               // none that late: the first
        {3, true, 0, 0},            {0, false, 0, 3},              // wrapping both ways
        {1, true, 6, 2},            {2, false, 0, 1},
    };
    // The viewed page counts only while no hit is current: from hit 1, forward leads to hit 2 even
    // with page 6 in view. The two hits on page 1 are separate stops. No page list is passed, so
    // only the choice of hit is tested here.
    for (const auto& c : cases) {
        find.current = c.current;
        ui::canvas::step_find_hit(find, c.forward, c.viewed, nullptr);
        // 99 stands for "no current hit" in the message, as real indices end at 3.
        EXPECT_EQ(find.current, c.expected) << c.current.value_or(99) << " " << c.forward << " " << c.viewed;
    }
    FindState empty;
    EXPECT_FALSE(ui::canvas::step_find_hit(empty, true, 0, nullptr));
    EXPECT_FALSE(empty.current);
}

TEST(FindHits, TheHitComesToRest120PointsBelowTheTopOfThePageAsShown) {
    // A hit centred on (100, 500) of a 612 × 792 page.
    const struct {
        int rotation;
        double offset;
    } cases[] = {{0, 792 - 500 - 120}, {90, 0 /* 100 below the top: the page top */}, {180, 500 - 120}, {270, 512 - 120}};
    // The offset is the distance from the shown top edge to the hit's centre, less 120, and not
    // below 0. Unturned that is 792 - 500 = 292, giving 172. At 90 degrees the distance is x
    // itself, 100 - 120 = -20, which becomes 0. At 270 it is 612 - 100 = 512, giving 392.
    for (const auto& c : cases) {
        core::pdf::PageList pages(3, core::pdf::PageGeometry{});
        core::pdf::PageGeometry turned;
        turned.rotation = c.rotation;
        // Only the hit's own page is turned, so taking the rotation from another page would give a
        // wrong offset.
        pages.set(2, turned);
        FindState find;
        find.hits = {hit_at(2)};
        auto request = ui::canvas::step_find_hit(find, true, 0, &pages);
        ASSERT_TRUE(request) << c.rotation;
        EXPECT_EQ(request->page, 2u);
        EXPECT_DOUBLE_EQ(request->offset, c.offset) << c.rotation;
    }
    // Without quads, or on a page that is gone, the hit becomes current but nothing scrolls.
    const core::pdf::PageList pages(2, core::pdf::PageGeometry{});
    FindState find;
    find.hits = {ui::canvas::FindHit{0, {}}, hit_at(5)};
    // An empty result doesn't mean that the step failed: current moves to 0 here and to 1 on the
    // next call.
    EXPECT_FALSE(ui::canvas::step_find_hit(find, true, 0, &pages));
    EXPECT_EQ(find.current, 0u);
    EXPECT_FALSE(ui::canvas::step_find_hit(find, true, 0, &pages));
    EXPECT_EQ(find.current, 1u);
}

TEST(FindCount, TextsAndColour) {
    FindState find;
    find.query = "x";
    const struct {
        std::size_t hits;
        std::optional<std::size_t> current;
        std::uint64_t next_page;
        const char* text;
        bool red;
    } cases[] = {
        {12, 2, 10, "3 of 12", false}, {12, 2, 4, "3 of 12+", false}, {12, std::nullopt, 10, "12 found", false},
        {12, std::nullopt, 4, "12+ found", false}, {0, std::nullopt, 4, "Searching\xe2\x80\xa6", false},
        {0, std::nullopt, 10, "No matches", true},
    };
    // The search counts as finished when next_page reaches the page count, 10 here; until then a
    // "+" marks the number as a lower bound. Index 2 is shown as 3. Red needs both no hits and a
    // finished search.
    for (const auto& c : cases) {
        find.hits.assign(c.hits, ui::canvas::FindHit{});
        find.current = c.current;
        find.next_page = c.next_page;
        auto count = ui::canvas::find_count_text(find, 10);
        EXPECT_EQ(count.text, c.text);
        EXPECT_EQ(count.none_found, c.red) << c.text;
    }
}

// ---- The whole window ------------------------------------------------------------------

using namespace ui::shell;

RawInput key(int glfw_key, int mods = 0) { return RawInput{{KeyEvent{glfw_key, true, mods}, KeyEvent{glfw_key, false, mods}}}; }
// The window layer reads Shift off the key itself: it stays down through the frame.
RawInput shift_enter() {
    return RawInput{{KeyEvent{GLFW_KEY_LEFT_SHIFT, true, GLFW_MOD_SHIFT}, KeyEvent{GLFW_KEY_ENTER, true, GLFW_MOD_SHIFT},
                     KeyEvent{GLFW_KEY_ENTER, false, GLFW_MOD_SHIFT}}};
}
// Needed after every shift_enter, which leaves Shift pressed.
RawInput shift_up() { return RawInput{{KeyEvent{GLFW_KEY_LEFT_SHIFT, false, 0}}}; }

struct FindInWindow : ::testing::Test, test_frame::DocumentWindow {
    FindInWindow() : DocumentWindow("find.pdf") {}

    // Frames until the search has been through every page (the render thread answers).
    void search_to_the_end() {
        // A failed ASSERT returns from this helper only and the test carries on, so callers still
        // check the number of hits themselves. A document must be open, as the condition reads
        // app.active.
        ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return !ui::canvas::find_unfinished(app.find(), app.active->pages.size()); },
                                             "the search's end"));
    }
};

TEST_F(FindInWindow, TheHitsAreWhereTheProbeFindsThem) {
    ASSERT_TRUE(open(test_pages::text_pages_pdf({{"a needle here", "none"}, {"nothing"}, {"needle", "and a needle", "x"}})));
    app.find().query = "needle";
    search_to_the_end();

    // The probe reads the same file from disk and prints one line for each hit, in the same order
    // as the window's hits.
    auto probe = test::run({test::probe_path().string(), "find", file.string(), "needle"});
    ASSERT_EQ(probe.exit_code, 0) << probe.out;
    std::istringstream lines(probe.out);
    std::string line;
    std::size_t k = 0;
    while (std::getline(lines, line)) {
        unsigned page = 0;
        double x0, y0, x1, y1;
        ASSERT_EQ(std::sscanf(line.c_str(), "page %u: %lf %lf %lf %lf", &page, &x0, &y0, &x1, &y1), 5) << line;
        ASSERT_LT(k, app.find().hits.size());
        const auto& hit = app.find().hits[k++];
        // The probe counts pages from 1, the hits from 0.
        EXPECT_EQ(hit.page + 1, page);
        ASSERT_EQ(hit.quads.size(), 1u);
        // The left and right edges must agree to half a point. Vertically only the mean of the
        // four corners has to lie inside the probe's box, so the two boxes may differ in height.
        double hx0 = 1e9, hx1 = -1e9, hy = 0;
        for (const auto& corner : hit.quads[0]) {
            hx0 = std::min(hx0, corner.x);
            hx1 = std::max(hx1, corner.x);
            hy += corner.y / 4;
        }
        EXPECT_NEAR(hx0, x0, 0.5) << line;
        EXPECT_NEAR(hx1, x1, 0.5) << line;
        EXPECT_GT(hy, y0);
        EXPECT_LT(hy, y1);
    }
    // Without this a probe that printed nothing would pass, as the loop would never run.
    EXPECT_EQ(k, 3u);
    EXPECT_EQ(app.find().hits.size(), 3u);
}

TEST_F(FindInWindow, CtrlFThenEnterVisitsTheHitsAndTheyAreDrawn) {
    ASSERT_TRUE(open(test_pages::text_pages_pdf({{"needle one"}, {"two"}, {"needle three", "needle four"}})));
    ASSERT_TRUE(shell->run_headless_frame(app, key(GLFW_KEY_F, GLFW_MOD_CONTROL)));
    EXPECT_FALSE(app.find().focus_request);  // taken by the box
    // A frame of its own between shortcut and typing, so that the text arrives at a box that
    // already has the focus.
    ASSERT_TRUE(shell->run_headless_frame(app));
    // The focused box takes the typed text.
    RawInput typed;
    for (char c : std::string("needle")) typed.events.push_back(TextEvent{static_cast<char32_t>(c)});
    ASSERT_TRUE(shell->run_headless_frame(app, typed));
    EXPECT_EQ(app.find().query, "needle");
    search_to_the_end();
    ASSERT_EQ(app.find().hits.size(), 3u);

    // No hit is current yet, so this Enter picks the first one from the viewed page on; the later
    // ones step from the current hit.
    ASSERT_TRUE(shell->run_headless_frame(app, key(GLFW_KEY_ENTER)));
    EXPECT_EQ(app.find().current, 0u);
    ASSERT_TRUE(shell->run_headless_frame(app));  // the box has the keyboard back
    ASSERT_TRUE(shell->run_headless_frame(app, key(GLFW_KEY_ENTER)));
    EXPECT_EQ(app.find().current, 1u);
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(shell->run_headless_frame(app, shift_enter()));
    EXPECT_EQ(app.find().current, 0u);
    ASSERT_TRUE(shell->run_headless_frame(app, shift_up()));
    ASSERT_TRUE(shell->run_headless_frame(app, shift_enter()));
    EXPECT_EQ(app.find().current, 2u);  // round to the last
    ASSERT_TRUE(shell->run_headless_frame(app, shift_up()));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_EQ(app.current_page, 2u);  // the view went to the hit's page
    // Page 2 holds hits 1 and 2 and only the second is current, so both highlight colours should
    // be on screen together.
    EXPECT_TRUE(test_drawn::drawn_in(ui::widgets::from_premultiplied(110, 52, 0, 110)));
    EXPECT_TRUE(test_drawn::drawn_in(ui::widgets::from_premultiplied(90, 81, 0, 90)));
}

TEST_F(FindInWindow, AnotherTabKeepsTheQueryAndSearchesFromItsFirstPage) {
    ASSERT_TRUE(open(test_pages::text_pages_pdf({{"needle"}})));
    app.find().query = "needle";
    // Turned on here so that the check in the second tab can tell a reset from a value that was
    // never changed.
    app.find().match_case = true;
    search_to_the_end();
    ASSERT_EQ(app.find().hits.size(), 1u);

    auto second = dir / "second.pdf";
    test::write_file(second, test_pages::text_pages_pdf({{"no"}, {"needle needle"}}));
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {second}));
    EXPECT_EQ(app.find().query, "needle");
    EXPECT_FALSE(app.find().match_case);
    search_to_the_end();
    ASSERT_EQ(app.find().hits.size(), 2u);
    // Page 0 of the second file has no match, so both hits lie on page 1. A hit left over from the
    // first tab would come first, with page 0.
    EXPECT_EQ(app.find().hits[0].page, 1u);
}

}  // namespace
