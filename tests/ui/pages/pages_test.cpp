// The page thumbnail strip in headless frames: cell sizes, thumbnail requests, following the
// current page and clicks that move the page column.
#include "ui/app.hpp"
#include "ui/pages/pages.hpp"
#include "ui/view/column.hpp"

#include "support/test_support.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/drawn.hpp"
#include "ui/headless_frame.hpp"

#include <gtest/gtest.h>

namespace {

using namespace ui::shell;
using ui::worker::RenderPageRequest;
using ui::worker::RenderRequest;

constexpr ImU32 kCurrentBlue = IM_COL32(13, 110, 253, 255);


// The strip panel, 148 units wide, over a document whose requests the test reads.
struct Strip {
    std::unique_ptr<Shell> shell = Shell::headless(GraphicsBackend::OpenGl, 400, 600);
    ui::App app;
    core::threads::Receiver<RenderRequest> sent;

    explicit Strip(int pages) {
        auto doc = ui::view::document_record(test::parse(test::make_blank_pages_pdf(pages)), "a.pdf", std::nullopt);
        EXPECT_TRUE(doc.has_value());
        auto [tx, rx] = core::threads::make_channel<RenderRequest>();
        doc->render_channel.requests = std::move(tx);
        sent = std::move(rx);
        app.active = std::move(*doc);
        app.clock = 1;  // the view has rested on its pages
    }

    bool frame(std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        return test_frame::run(*shell, [&](Shell& s) {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({148, 600});
            ImGui::Begin("strip", nullptr, ImGuiWindowFlags_NoDecoration);
            ui::canvas::page_strip_panel(app, s);
            ImGui::End();
        }, std::move(input));
    }

    bool click(float x, float y) {
        return frame({PointerMoved{x, y}}) &&
               frame({PointerButtonEvent{PointerButton::Primary, true, x, y},
                      PointerButtonEvent{PointerButton::Primary, false, x, y}}) &&
               frame();
    }

    std::vector<RenderPageRequest> requests() {
        std::vector<RenderPageRequest> out;
        std::optional<RenderRequest> one;
        while (sent.try_receive(one) == core::threads::Received::Value)
            if (auto* r = std::get_if<RenderPageRequest>(&*one)) out.push_back(*r);
        return out;
    }
};

}  // namespace

TEST(PageStrip, CellSizes) {
    struct Case {
        const char* what;
        core::pdf::PageGeometry page;
        float w, h;
    } cases[] = {
        {"portrait A4", test::page_of_size(595.276, 841.89), 110 * 595.276f / 841.89f + 8, 118},
        {"landscape", test::page_of_size(842, 595), 118, 110 * 595.0f / 842 + 8},
        {"portrait turned a quarter", test::page_of_size(595, 842, 90), 118, 110 * 595.0f / 842 + 8},
        {"portrait turned half", test::page_of_size(595, 842, 180), 110 * 595.0f / 842 + 8, 118},
        {"square", test::page_of_size(300, 300), 118, 118},
    };
    for (const auto& c : cases) {
        auto size = ui::pages::strip_cell_size(c.page);
        EXPECT_NEAR(size.x, c.w, 1e-3) << c.what;
        EXPECT_NEAR(size.y, c.h, 1e-3) << c.what;
    }
    EXPECT_NEAR(ui::pages::strip_cell_size(test::page_of_size(595.276, 841.89)).x, 86, 0.5);
}

TEST(PageStrip, AsksForVisibleThumbnailsOnly) {
    Strip strip(40);
    ASSERT_TRUE(strip.frame());
    auto asked = strip.requests();
    // Two at most are outstanding; the first two cells are the first visible.
    ASSERT_EQ(asked.size(), 2u);
    for (std::uint64_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(asked[i].thumbnail);
        EXPECT_EQ(asked[i].page, i);
        EXPECT_FLOAT_EQ(asked[i].scale, 200.0f / 792);
    }
    // Answered: the next frame asks for the next visible pages, never for page 30.
    strip.app.active->pending.clear();
    for (int frame = 0; frame < 6; ++frame) {
        ASSERT_TRUE(strip.frame());
        for (const auto& r : strip.requests()) EXPECT_LT(r.page, 6u) << "not visible in 600 units";
        strip.app.active->pending.clear();
    }
}

// The thumbnails kept follow what shows them: a narrow strip keeps about three times its own
// area of them, within the bounds.
TEST(PageStrip, KeepsThumbnailsForAboutThreeTimesItsArea) {
    struct Case {
        float width, height;
        std::size_t budget;
    } cases[] = {{0, 0, 1u << 20}, {148, 600, 3 * 4 * 148 * 600}, {148, 1200, 3 * 4 * 148 * 1200},
                 {1180, 800, ui::view::kThumbnailBudget}};
    for (const auto& c : cases)
        EXPECT_EQ(ui::view::thumbnail_budget(c.width, c.height), c.budget) << c.width << " x " << c.height;
    Strip strip(40);
    strip.app.active->thumbnails.set_budget(ui::view::kThumbnailBudget);
    ASSERT_TRUE(strip.frame());
    const std::size_t kept = strip.app.active->thumbnails.budget();
    EXPECT_GE(kept, std::size_t{1u << 20});
    EXPECT_LT(kept, ui::view::kThumbnailBudget / 2);
}

TEST(PageStrip, AsksForThumbnailsOnlyOnceTheViewRests) {
    Strip strip(40);
    strip.app.clock = 10;
    strip.app.active->in_view_since = 9.9;  // the page column just moved
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(strip.frame());
        EXPECT_TRUE(strip.requests().empty());
    }
    strip.app.clock = 10.4;
    ASSERT_TRUE(strip.frame());
    auto asked = strip.requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].thumbnail);
    EXPECT_EQ(asked[0].page, 0u);
}

TEST(PageStrip, ScrollThatShowsTheCurrentCell) {
    // Letter pages: cells 118 high, each followed by a 14-unit label and two 4-unit gaps.
    std::vector<core::pdf::PageGeometry> pages(40, test::page_of_size(612, 792));
    const ui::pages::StripSteps steps{8, 4, 14};
    struct Case {
        const char* what;
        std::uint64_t current;
        float scroll;
        std::optional<float> wanted;
    } cases[] = {
        {"already in view", 1, 0, std::nullopt},
        {"below: its bottom edge comes up", 30, 0, 8 + 30 * 140 + 118 + 4 - 600.0f},
        {"above: its top edge comes down", 2, 1000, 8 + 2 * 140 - 4.0f},
        {"the first page from below", 0, 500, 4.0f},
        {"past the last page", 40, 0, std::nullopt},
        {"cut by the bottom edge", 4, 0, 8 + 4 * 140 + 118 + 4 - 600.0f},
    };
    for (const auto& c : cases) {
        auto got = ui::pages::strip_scroll_to(pages, c.current, steps, c.scroll, 600);
        ASSERT_EQ(got.has_value(), c.wanted.has_value()) << c.what;
        if (got) { EXPECT_FLOAT_EQ(*got, *c.wanted) << c.what; }
    }
}

TEST(PageStrip, FollowsTheCurrentPageUntilScrolledByHand) {
    Strip strip(40);
    ASSERT_TRUE(strip.frame());
    auto current_outline = [] {
        auto r = test_drawn::drawn_in(kCurrentBlue);
        return r && r->bottom > 0 && r->top < 600;
    };
    EXPECT_TRUE(current_outline());

    // In the frame the page changes, not one later: every frame drawn counts while paging.
    strip.app.current_page = 30;  // the page column scrolled there
    ASSERT_TRUE(strip.frame());
    EXPECT_TRUE(current_outline());
    ASSERT_TRUE(strip.frame());
    EXPECT_TRUE(current_outline());
    // And back up past the top of the view.
    strip.app.current_page = 3;
    ASSERT_TRUE(strip.frame());
    EXPECT_TRUE(current_outline());
    strip.app.current_page = 30;
    ASSERT_TRUE(strip.frame());

    // The wheel over the strip moves it away, and it stays away while page 30 stays current.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(strip.frame({PointerMoved{70, 300}, ScrollEvent{0, 5}}));
    ASSERT_TRUE(strip.frame());
    EXPECT_FALSE(current_outline());
    ASSERT_TRUE(strip.frame());
    EXPECT_FALSE(current_outline());

    strip.app.current_page = 31;
    ASSERT_TRUE(strip.frame());
    ASSERT_TRUE(strip.frame());
    EXPECT_TRUE(current_outline());
}

TEST(PageStrip, ClickScrollsTheColumnToThatPage) {
    Strip strip(5);
    // Each page's thumbnail, so that the test finds where page 2 is drawn.
    std::vector<ImTextureID> ids;
    const std::uint8_t white[4] = {255, 255, 255, 255};
    for (std::uint64_t p = 0; p < 5; ++p) {
        auto texture = strip.shell->create_texture(1, 1, white);
        ASSERT_TRUE(texture.has_value());
        ids.push_back(texture->id());
        strip.app.active->thumbnails.insert(p, {std::move(*texture), strip.app.active->generation, 0.25f});
    }
    ASSERT_TRUE(strip.frame());
    EXPECT_TRUE(strip.requests().empty());  // thumbnails of this generation are never asked again
    auto drawn = test_drawn::drawn_images(ids[2]);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_NEAR(drawn[0].right - drawn[0].left, 110 * 612.0f / 792, 0.01);
    EXPECT_NEAR(drawn[0].bottom - drawn[0].top, 110, 0.01);
    const float x = (drawn[0].left + drawn[0].right) / 2, y = (drawn[0].top + drawn[0].bottom) / 2;

    ASSERT_TRUE(strip.click(x, y));
    EXPECT_EQ(strip.app.current_page, 2u);
    ASSERT_TRUE(strip.app.scroll_request.has_value());
    EXPECT_EQ(strip.app.scroll_request->page, 2u);
    EXPECT_EQ(strip.app.scroll_request->offset, 0);

    // The current page's thumbnail again: the column goes back to its top.
    strip.app.scroll_request.reset();
    ASSERT_TRUE(strip.click(x, y));
    ASSERT_TRUE(strip.app.scroll_request.has_value());
    EXPECT_EQ(strip.app.scroll_request->page, 2u);

    // Without a document nothing is drawn and nothing breaks.
    strip.app.active.reset();
    EXPECT_TRUE(strip.frame());
}
