// The page organiser: selecting tiles, where a drag drops, moving pages as one edit that undo
// takes back, dragging and double clicks in headless frames, and thumbnails asked for only
// where tiles are in view.
#include "ui/pages/organiser.hpp"

#include "core/pdf/save.hpp"
#include "core/render/render.hpp"
#include "ui/app.hpp"
#include "ui/pages/pages.hpp"

#include "ui/drawn.hpp"
#include "ui/headless_frame.hpp"
#include "ui/text_pages.hpp"
#include "support/test_support.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace {

using Pages = std::vector<std::uint64_t>;

TEST(OrganiserSelection, PlainCtrlAndShiftClicks) {
    Pages selected;
    std::uint64_t anchor = 0;
    ui::pages::click_page(selected, anchor, 2, false, false);  // the tile numbered 3
    ui::pages::click_page(selected, anchor, 6, true, false);   // Shift: 3 to 7
    EXPECT_EQ(selected, (Pages{2, 3, 4, 5, 6}));
    ui::pages::click_page(selected, anchor, 0, true, true);  // Shift wins over Ctrl; the anchor stays
    EXPECT_EQ(selected, (Pages{0, 1, 2}));
    EXPECT_EQ(anchor, 2u);

    ui::pages::click_page(selected, anchor, 1, false, true);  // Ctrl on a selected page
    EXPECT_EQ(selected, (Pages{0, 2}));
    EXPECT_EQ(anchor, 1u);
    ui::pages::click_page(selected, anchor, 5, false, true);
    EXPECT_EQ(selected, (Pages{0, 2, 5}));
    ui::pages::click_page(selected, anchor, 3, true, false);  // from the Ctrl-clicked anchor
    EXPECT_EQ(selected, (Pages{3, 4, 5}));
    ui::pages::click_page(selected, anchor, 4, false, false);
    EXPECT_EQ(selected, (Pages{4}));
}

TEST(OrganiserDrop, TheTileUnderThePointerGrownByFourUnits) {
    // Two tiles in the first row, one in the second.
    const std::vector<ui::view::ScreenRect> tiles = {{0, 0, 224, 240}, {230, 0, 454, 240}, {0, 250, 224, 490}};
    const struct {
        ImVec2 pointer;
        std::optional<std::uint64_t> target;
    } cases[] = {
        {{100, 100}, 0},           {{112, 100}, 1},  // the middle counts as right
        {{227, 100}, 1},           {{229, 100}, 1},  // the gap between two tiles
        {{100, 245}, std::nullopt},                  // between the rows, more than 4 from both
        {{100, 247}, 2},           {{200, 300}, 3},  // the right half of the last tile: the end
        {{227, 300}, 3},           {{229, 300}, std::nullopt}, {{-4, -4}, 0}, {{-5, 100}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::pages::drop_target(tiles, c.pointer), c.target) << c.pointer.x << ", " << c.pointer.y;
    EXPECT_EQ(ui::pages::drop_target({}, {1, 1}), std::nullopt);
}

TEST(OrganiserTiles, ThumbnailsAreTwoHundredUnitsOnTheirLongerSideAsShown) {
    core::pdf::PageGeometry portrait;
    const ui::view::ScreenRect tile{0, 0, 224, 240};
    auto upright = ui::pages::tile_thumbnail(tile, portrait);
    EXPECT_FLOAT_EQ(upright.bottom - upright.top, 200);
    EXPECT_FLOAT_EQ(upright.right - upright.left, 200 * 612.0f / 792);
    EXPECT_FLOAT_EQ((upright.top + upright.bottom) / 2, 110);
    EXPECT_FLOAT_EQ((upright.left + upright.right) / 2, 112);
    portrait.rotation = 90;
    auto turned = ui::pages::tile_thumbnail(tile, portrait);
    EXPECT_FLOAT_EQ(turned.right - turned.left, 200);
    EXPECT_FLOAT_EQ(turned.bottom - turned.top, 200 * 612.0f / 792);
}

// ---- Moving pages on a whole application object ----------------------------------------

std::string page_words(const ui::view::Document& doc, std::size_t page) {
    auto display = core::render::load_for_display(doc.bytes);
    EXPECT_TRUE(display.has_value());
    auto text = core::render::page_text(*display, page);
    EXPECT_TRUE(text.has_value());
    return core::render::plain_text(*text, 0, text->glyphs.size());
}

struct Moving : ::testing::Test {
    ui::App app;
    void SetUp() override {
        app.active = test_pages::text_document(test_pages::text_pages_pdf({{"one"}, {"two"}, {"three"}, {"four"}}), false);
        app.document_open = true;
        app.tool = ui::Tool::Pages;
    }
    std::vector<std::string> words() {
        std::vector<std::string> out;
        for (std::size_t p = 0; p < app.active->pages.size(); ++p) out.push_back(page_words(*app.active, p));
        return out;
    }
};

TEST_F(Moving, TheSelectionMovesAsOneEditThatUndoTakesBack) {
    const auto before = app.active->bytes;
    app.selected_pages = {0, 2};
    app.active->thumbnails.insert(1, {});
    ui::pages::move_selected_pages(app, 4);
    EXPECT_EQ(words(), (std::vector<std::string>{"two", "four", "one", "three"}));
    EXPECT_EQ(app.selected_pages, (Pages{2, 3}));
    EXPECT_EQ(app.current_page, 2u);
    EXPECT_EQ(app.active->undo.size(), 1u);
    EXPECT_TRUE(app.active->modified);
    EXPECT_TRUE(app.active->thumbnails.empty());  // no tile shows another page's picture
    EXPECT_FALSE(app.status);
    // The font still reaches every page (it was inherited from the old tree).
    auto check = test::TempDir();
    test::write_file(check / "moved.pdf", *app.active->bytes);
    auto qpdf = test::run({"qpdf", "--check", (check / "moved.pdf").string()});
    EXPECT_EQ(qpdf.exit_code, 0) << qpdf.out;

    ui::undo_redo(app, false);
    EXPECT_EQ(words(), (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_EQ(app.active->bytes, before);
}

TEST_F(Moving, WithNothingSelectedTheCurrentPageMovesAndAMoveToWhereItIsChangesNothing) {
    app.current_page = 3;
    ui::pages::move_selected_pages(app, 0);
    EXPECT_EQ(words(), (std::vector<std::string>{"four", "one", "two", "three"}));
    EXPECT_EQ(app.selected_pages, (Pages{0}));

    const auto bytes = app.active->bytes;
    app.selected_pages = {1, 2};
    for (std::uint64_t drop : {1, 2, 3}) ui::pages::move_selected_pages(app, drop);
    EXPECT_EQ(app.active->bytes, bytes);
    EXPECT_EQ(app.active->undo.size(), 1u);
    EXPECT_EQ(app.selected_pages, (Pages{1, 2}));
}

TEST_F(Moving, APageThatIsGoneIsRefusedAndTheDocumentStaysAsItWas) {
    const auto bytes = app.active->bytes;
    app.selected_pages = {1, 7};
    ui::pages::move_selected_pages(app, 0);
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->error);
    EXPECT_EQ(app.status->text, "page 8 does not exist");
    EXPECT_EQ(app.active->bytes, bytes);
    EXPECT_TRUE(app.active->undo.empty());
    EXPECT_EQ(app.selected_pages, (Pages{1, 7}));
}

TEST(SetPageOrder, PagesKeepWhatTheyInheritedFromANestedTree) {
    // Page 5 sits under a node that turns it and gives it a smaller media box.
    auto pdf = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
            "<< /Type /Page /Parent 2 0 R >>",
            "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /Rotate 90 /MediaBox [0 0 300 400] >>",
            "<< /Type /Page /Parent 4 0 R >>",
        },
        "/Root 1 0 R"));
    ASSERT_TRUE(core::pages::set_page_order(pdf, {1, 0}));
    auto ids = core::pdf::page_ids(pdf);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], core::pdf::ObjectId(5, 0));
    auto first = core::pdf::page_geometry(pdf, ids[0]);
    EXPECT_EQ(first.rotation, 90);
    EXPECT_EQ(first.media_box.x1, 300);
    EXPECT_EQ(core::pdf::page_geometry(pdf, ids[1]).media_box.x1, 612);
    auto bytes = core::pdf::serialize_pdf(pdf);
    ASSERT_TRUE(bytes);
    test::TempDir dir;
    test::write_file(dir / "flat.pdf", *bytes);
    auto check = test::run({"qpdf", "--check", (dir / "flat.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;

    for (const auto& bad : {std::vector<std::size_t>{0, 0}, {0, 2}}) {
        auto refused = core::pages::set_page_order(pdf, bad);
        EXPECT_FALSE(refused) << bad.size();
    }
}

// ---- The grid in headless frames ----------------------------------------------------------

using namespace ui::shell;

struct Grid {
    test_frame::Harness harness{800, 600};
    ui::view::Document doc;
    Pages selected;
    std::uint64_t anchor = 0, current = 0;
    ui::pages::OrganiserResult last;
    std::optional<float> scroll;

    explicit Grid(int pages) : doc(test_pages::text_document(test::make_blank_pages_pdf(pages), false)) {}
    std::function<void()> draw() {
        return [this] {
            if (scroll) ImGui::SetNextWindowScroll({0, *scroll});
            ImGui::BeginChild("grid", ImGui::GetContentRegionAvail());
            last = ui::pages::organiser_grid(doc, 1, selected, anchor, current);
            ImGui::EndChild();
        };
    }
    // The centre of tile p: three tiles a row in this window, 230 apart across and 250 down.
    ImVec2 centre(int p, float dx = 0) const { return {8 + 112 + (p % 3) * 230.0f + dx, 8 + 10 + 120 + (p / 3) * 250.0f}; }
    bool frame(std::vector<InputEvent> events = {}) { return harness.frame(draw(), std::move(events)); }
};

TEST(OrganiserGrid, DraggingATileDropsItWhereThePointerIsReleased) {
    Grid grid(6);
    grid.selected = {4, 5};
    const ImVec2 from = grid.centre(0), to = grid.centre(2, 60);
    ASSERT_TRUE(grid.frame({PointerMoved{from.x, from.y}}));
    ASSERT_TRUE(grid.frame({PointerButtonEvent{PointerButton::Primary, true, from.x, from.y}}));
    ASSERT_TRUE(grid.frame({PointerMoved{from.x + 40, from.y}}));
    // A drag on an unselected page moves that page alone.
    EXPECT_EQ(grid.selected, (Pages{0}));
    ASSERT_TRUE(grid.frame({PointerMoved{to.x, to.y}}));
    EXPECT_FALSE(grid.last.drop_index);
    EXPECT_TRUE(test_drawn::drawn_in(IM_COL32(13, 110, 253, 255)));  // the insertion mark
    ASSERT_TRUE(grid.frame({PointerButtonEvent{PointerButton::Primary, false, to.x, to.y}}));
    EXPECT_EQ(grid.last.drop_index, 3u);
    EXPECT_FALSE(test_drawn::drawn_in(IM_COL32(13, 110, 253, 255)));  // none on the release frame
    EXPECT_EQ(grid.selected, (Pages{0}));  // the release is not a click on page 3
    ASSERT_TRUE(grid.frame());
    EXPECT_FALSE(grid.last.drop_index);  // the drag is over
}

TEST(OrganiserGrid, ReleasingAwayFromEveryTileDropsNothing) {
    Grid grid(4);
    const ImVec2 from = grid.centre(1);
    const ImVec2 away{from.x, 8 + 10 + 240 + 5};  // the gap below the first row
    ASSERT_TRUE(grid.frame({PointerMoved{from.x, from.y}}));
    ASSERT_TRUE(grid.frame({PointerButtonEvent{PointerButton::Primary, true, from.x, from.y}}));
    ASSERT_TRUE(grid.frame({PointerMoved{away.x, away.y}}));
    ASSERT_TRUE(grid.frame({PointerButtonEvent{PointerButton::Primary, false, away.x, away.y}}));
    EXPECT_FALSE(grid.last.drop_index);
}

TEST(OrganiserGrid, ADragCutShortByAnotherViewDropsNothingWhenTheGridReturns) {
    Grid grid(4);
    const ImVec2 from = grid.centre(0), to = grid.centre(2, 60);
    ASSERT_TRUE(grid.frame({PointerMoved{from.x, from.y}}));
    ASSERT_TRUE(grid.frame({PointerButtonEvent{PointerButton::Primary, true, from.x, from.y}}));
    ASSERT_TRUE(grid.frame({PointerMoved{to.x, to.y}}));
    // The grid is not drawn while the button comes up elsewhere.
    ASSERT_TRUE(grid.harness.frame([] {}, {PointerButtonEvent{PointerButton::Primary, false, to.x, to.y}}));
    ASSERT_TRUE(grid.harness.frame([] {}));
    ASSERT_TRUE(grid.frame());
    EXPECT_FALSE(grid.last.drop_index);
    EXPECT_FALSE(test_drawn::drawn_in(IM_COL32(13, 110, 253, 255)));
}

TEST(OrganiserGrid, ClicksSelectAndADoubleClickOpensThePage) {
    Grid grid(6);
    ASSERT_TRUE(grid.harness.click(grid.draw(), grid.centre(4)));
    EXPECT_EQ(grid.selected, (Pages{4}));
    EXPECT_EQ(grid.current, 4u);
    const ImVec2 at = grid.centre(1);
    ASSERT_TRUE(grid.frame({PointerMoved{at.x, at.y}}));
    std::optional<std::uint64_t> opened;
    for (bool down : {true, false, true, false, false}) {
        ASSERT_TRUE(grid.harness.frame(grid.draw(), {PointerButtonEvent{PointerButton::Primary, down, at.x, at.y}}, 0.05f));
        if (grid.last.open_page) opened = grid.last.open_page;
    }
    EXPECT_EQ(opened, 1u);
    EXPECT_EQ(grid.selected, (Pages{1}));

    // A Shift range from an anchor past the last page stops at the last page.
    grid.anchor = 40;
    const ImVec2 fifth = grid.centre(4);
    ASSERT_TRUE(grid.frame({KeyEvent{GLFW_KEY_LEFT_SHIFT, true, GLFW_MOD_SHIFT}}));
    ASSERT_TRUE(grid.harness.click(grid.draw(), fifth));
    ASSERT_TRUE(grid.frame({KeyEvent{GLFW_KEY_LEFT_SHIFT, false, 0}}));
    EXPECT_EQ(grid.selected, (Pages{4, 5}));

    ui::App app;
    app.active = std::move(grid.doc);
    app.tool = ui::Tool::Pages;
    app.tool_mode = ui::ToolMode::CropPages;
    app.selection = ui::CommentSelection{0, 4, 0};
    ui::pages::open_page_in_view(app, 9);  // past the end: the last page
    EXPECT_EQ(app.tool, ui::Tool::View);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::Select);
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(app.selection));
    EXPECT_EQ(app.current_page, 5u);
    ASSERT_TRUE(app.scroll_request);
    EXPECT_EQ(app.scroll_request->page, 5u);
    EXPECT_EQ(app.scroll_request->offset, 0);
}

TEST(OrganiserGrid, OnlyTilesInViewAskForThumbnails) {
    Grid grid(1000);
    auto [tx, rx] = core::threads::make_channel<ui::worker::RenderRequest>();
    grid.scroll = 250.0f * 200;  // the row of pages 601 to 603 at the top
    // The first frame learns the grid's height, so the scroll holds only from the second.
    ASSERT_TRUE(grid.frame());
    grid.doc.pending.clear();
    grid.doc.render_channel.requests = std::move(tx);
    ASSERT_TRUE(grid.frame());
    ASSERT_TRUE(grid.frame());
    std::optional<ui::worker::RenderRequest> sent;
    int count = 0;
    while (rx.try_receive(sent) == core::threads::Received::Value) {
        auto* page = std::get_if<ui::worker::RenderPageRequest>(&*sent);
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->thumbnail);
        EXPECT_GE(page->page, 600u);
        EXPECT_LT(page->page, 612u);
        ++count;
    }
    EXPECT_EQ(count, 2);  // the render limit; the rest are asked for as answers come
}

}  // namespace
