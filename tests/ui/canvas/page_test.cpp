// The page column drawn in headless frames: which pages are drawn where, what is asked of the
// render thread, the scroll and zoom rules, and the overlays of the page view.
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/view/column.hpp"

#include "support/test_support.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/drawn.hpp"
#include "ui/frame/shortcuts.hpp"
#include "ui/headless_frame.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ui::shell;
using ui::view::ScreenRect;
using test_drawn::drawn_images;
using test_drawn::drawn_in;
using ui::worker::RenderPageRequest;
using ui::worker::RenderRequest;

constexpr float kWidth = 1000, kHeight = 800;

// `count` letter pages; the second lies on its side. The first carries a link and a note.
std::string column_pdf(int count) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    for (int i = 0; i < count; ++i) kids += std::to_string(i + 3) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    const int link = count + 3, note = count + 4;
    for (int i = 0; i < count; ++i) {
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]";
        if (i == 0) page += " /Annots [" + std::to_string(link) + " 0 R " + std::to_string(note) + " 0 R]";
        if (i == 1) page += " /Rotate 90";
        objects.push_back(page + " >>");
    }
    objects.push_back("<< /Subtype /Link /Rect [100 600 200 650] /A << /S /URI /URI (https://example.org) >> >>");
    objects.push_back("<< /Subtype /Text /Rect [300 100 320 120] /Contents (Note) >>");
    return test::make_pdf(objects, "/Root 1 0 R");
}

// The App with a document whose render requests land in a channel the test reads, drawn in
// a panel filling the display (or the given size) with no padding.
struct Column {
    std::unique_ptr<Shell> shell = Shell::headless(GraphicsBackend::OpenGl, kWidth, kHeight);
    ui::App app;
    core::threads::Receiver<RenderRequest> sent;
    ImVec2 panel{kWidth, kHeight};

    explicit Column(int pages = 12) {
        auto doc = ui::view::document_record(test::parse(column_pdf(pages)), "a.pdf", std::nullopt);
        EXPECT_TRUE(doc.has_value());
        auto [tx, rx] = core::threads::make_channel<RenderRequest>();
        doc->render_channel.requests = std::move(tx);
        sent = std::move(rx);
        app.active = std::move(*doc);
        app.tool = ui::Tool::View;
    }

    ui::view::Document& doc() { return *app.active; }

    bool borderless = false;  // the panel without its border, as the window's central panel is
    bool text_field = false;  // a focused text field beside the panel, as the find box is
    std::string field_text;

    bool frame(std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        return test_frame::run(*shell, [&](Shell& s) {
            if (text_field) {
                ImGui::SetNextWindowPos({0, kHeight - 40});
                ImGui::Begin("find", nullptr, ImGuiWindowFlags_NoDecoration);
                if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
                ImGui::InputText("##find", field_text.data(), field_text.capacity() + 1);
                ImGui::End();
            }
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(panel);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
            ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, borderless ? 0.0f : ImGui::GetStyle().WindowBorderSize);
            ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PopStyleVar(2);
            ui::canvas::document_view(app, s);
            ImGui::End();
        }, std::move(input));
    }

    std::vector<std::uint64_t> image_requests() {
        std::vector<std::uint64_t> pages;
        std::optional<RenderRequest> one;
        while (sent.try_receive(one) == core::threads::Received::Value)
            if (auto* page = std::get_if<RenderPageRequest>(&*one); page && !page->thumbnail) pages.push_back(page->page);
        return pages;
    }

    // A texture for every page, as if each image had arrived, current and at the wanted scale:
    // of the renderer's size, whole pixels of the page's displayed size.
    std::vector<ImTextureID> give_textures(float scale) {
        std::vector<ImTextureID> ids;
        for (std::uint64_t i = 0; i < doc().pages.size(); ++i) {
            auto [w, h] = ui::view::displayed_size(doc().pages[i]);
            const float s = ui::view::render_scale(w, h, scale, 1);
            const int width = static_cast<int>(std::floor(w * s)), height = static_cast<int>(std::floor(h * s));
            const std::vector<std::uint8_t> white(static_cast<std::size_t>(width) * height * 4, 255);
            auto texture = shell->create_texture(width, height, white);
            EXPECT_TRUE(texture.has_value());
            ids.push_back(texture->id());
            doc().page_textures.insert(i, {std::move(*texture), doc().generation, s});
        }
        return ids;
    }

    // The layout the column works from at the App's present zoom.
    ui::view::ColumnLayout layout() { return ui::view::layout_column(doc().pages, app.zoom, panel.x); }
};

void expect_rect_near(const ScreenRect& got, const ScreenRect& want, float tolerance = 1) {
    EXPECT_NEAR(got.left, want.left, tolerance);
    EXPECT_NEAR(got.top, want.top, tolerance);
    EXPECT_NEAR(got.right, want.right, tolerance);
    EXPECT_NEAR(got.bottom, want.bottom, tolerance);
}

}  // namespace

TEST(PageView, VisiblePagesAndTheCurrentPage) {
    // Pages 100 high with the 14-unit gap: tops at 14, 128, 242, 356, 470.
    std::vector<ScreenRect> pages;
    for (int i = 0; i < 5; ++i) pages.push_back({0, 14 + 114.0f * i, 50, 114 + 114.0f * i});
    using Run = std::optional<std::pair<std::size_t, std::size_t>>;
    struct Case {
        float top, bottom;
        Run run;
    } visible[] = {
        {0, 13, std::nullopt},      // above the first page
        {0, 14, Run({0, 0})},       // the first page's top touches the bottom
        {114, 127, Run({0, 0})},    // page 0's bottom touches the top; the gap below it
        {115, 127, std::nullopt},   // only the gap
        {100, 300, Run({0, 2})},
        {500, 900, Run({4, 4})},
        {600, 900, std::nullopt},   // below the last page
    };
    for (const auto& c : visible)
        EXPECT_EQ(ui::view::visible_pages(pages, c.top, c.bottom), c.run) << c.top << " to " << c.bottom;

    struct Current {
        float middle;
        std::uint64_t page;
    } current[] = {
        {360, 3},  // on page 3
        {465, 3},  // in the gap below page 3
        {470, 3},  // exactly on page 4's top: page 3's bottom + 14 still reaches it
        {471, 4},
        {10, 2},   // above every visible page: the first visible one
    };
    for (const auto& c : current) EXPECT_EQ(ui::view::current_page_at(pages, {2, 4}, c.middle), c.page) << c.middle;
}

TEST(PageView, BlankSheetsUntilImagesArriveThenTexturesAtThePageRectangles) {
    Column column;
    ASSERT_TRUE(column.frame());
    // Fit width: the widest page is the turned one, 792 points.
    EXPECT_FLOAT_EQ(column.app.zoom, (kWidth - 44) / (ui::view::kUnitsPerPoint * 792));
    EXPECT_EQ(column.image_requests(), (std::vector<std::uint64_t>{0}));  // only page 0 is in view
    EXPECT_EQ(column.app.current_page, 0u);
    auto layout = column.layout();
    auto sheet = drawn_in(IM_COL32_WHITE);
    ASSERT_TRUE(sheet.has_value());
    expect_rect_near(*sheet, layout.pages[0]);

    auto textures = column.give_textures(layout.scale);
    ASSERT_TRUE(column.frame());
    auto first = drawn_images(textures[0]);
    ASSERT_EQ(first.size(), 1u);
    expect_rect_near(first[0], layout.pages[0]);
    EXPECT_TRUE(drawn_images(textures[1]).empty());
    EXPECT_TRUE(column.image_requests().empty());  // the images are current: nothing more to ask
}

// At 90 % a page's place on screen has fractions of a pixel. An image rendered for the scale
// in use is shown at exactly its own size (a texel to a pixel, the rest of the sheet white);
// an image of another scale is stretched over the whole sheet.
TEST(PageView, ImagesAtTheScaleInUseAreShownAtTheirOwnSize) {
    Column column;
    ASSERT_TRUE(column.frame());
    column.app.fit_mode = ui::FitMode::None;
    column.app.zoom = 0.9f;
    ASSERT_TRUE(column.frame());
    auto layout = column.layout();
    const ScreenRect& sheet = layout.pages[0];
    ASSERT_NE(sheet.right - sheet.left, std::floor(sheet.right - sheet.left)) << "the sheet has no fraction to test";

    auto current = column.give_textures(layout.scale);
    ASSERT_TRUE(column.frame());
    auto shown = drawn_images(current[0]);
    ASSERT_EQ(shown.size(), 1u);
    auto [w, h] = ui::view::displayed_size(column.doc().pages[0]);
    const float s = ui::view::render_scale(w, h, layout.scale, 1);
    EXPECT_FLOAT_EQ(shown[0].right - shown[0].left, std::floor(static_cast<float>(w) * s));
    EXPECT_FLOAT_EQ(shown[0].bottom - shown[0].top, std::floor(static_cast<float>(h) * s));
    EXPECT_NEAR(shown[0].left, sheet.left, 0.01);

    auto stale = column.give_textures(layout.scale * 0.9f);
    ASSERT_TRUE(column.frame());
    auto stretched = drawn_images(stale[0]);
    ASSERT_EQ(stretched.size(), 1u);
    expect_rect_near(stretched[0], sheet, 0.01f);
}

TEST(PageView, ScrollRequestBringsThePageToTheTop) {
    Column column;
    ASSERT_TRUE(column.frame());
    column.app.fit_mode = ui::FitMode::None;
    column.app.zoom = 0.5f;
    auto layout = column.layout();
    auto textures = column.give_textures(layout.scale);
    column.app.scroll_request = ui::ScrollRequest{6, 100};
    ASSERT_TRUE(column.frame());
    const float target = layout.pages[6].top - 14 + 100 * layout.scale;
    EXPECT_NEAR(column.app.scroll_offset[1], target, 1);  // the scroll area keeps whole units
    EXPECT_FALSE(column.app.scroll_request.has_value());
    EXPECT_FALSE(column.app.scroll_restore.has_value());
    auto six = drawn_images(textures[6]);
    ASSERT_EQ(six.size(), 1u);
    EXPECT_NEAR(six[0].top, 14 - 100 * layout.scale, 1);
    EXPECT_EQ(column.app.current_page, 6u);
    // Paged down, the view holds the images of the pages it shows and the next one, and no
    // others: the page it just left above is let go too.
    const auto [first, last] = column.doc().pages_in_view;
    ASSERT_EQ(first, 6u);
    ASSERT_LT(last, 11u);
    for (std::uint64_t page = 0; page < 12; ++page)
        EXPECT_EQ(column.doc().page_textures.contains(page), page >= first && page <= last + 1) << page;

    // Paged back up, it keeps the one above as well, so that paging on up shows it at once.
    column.give_textures(layout.scale);
    column.app.scroll_request = ui::ScrollRequest{3, 0};
    ASSERT_TRUE(column.frame());
    const auto [up_first, up_last] = column.doc().pages_in_view;
    ASSERT_EQ(up_first, 3u);
    for (std::uint64_t page = 0; page < 12; ++page)
        EXPECT_EQ(column.doc().page_textures.contains(page), page + 1 >= up_first && page <= up_last + 1) << page;

    // Beyond the last page: the last page.
    column.app.scroll_request = ui::ScrollRequest{99, 0};
    ASSERT_TRUE(column.frame());
    EXPECT_EQ(column.app.current_page, 11u);
}

// Paged down at Fit width, where pages lie at fractions of a unit, the page left above is out
// of the view: not a sliver of it shows, its image goes, and only the page after is read ahead.
TEST(PageView, PagingDownLeavesNothingOfThePageAbove) {
    Column column;
    column.borderless = true;
    ASSERT_TRUE(column.frame());
    const auto layout = column.layout();
    for (std::uint64_t page = 2; page < 7; ++page) {
        SCOPED_TRACE(page);
        ASSERT_NE(layout.pages[page].top, std::floor(layout.pages[page].top)) << "no fraction to test";
        auto textures = column.give_textures(layout.scale);
        column.app.scroll_request = ui::ScrollRequest{page, 0};
        ASSERT_TRUE(column.frame());
        ASSERT_TRUE(column.frame());
        EXPECT_EQ(column.doc().pages_in_view, std::pair(page, page));
        EXPECT_TRUE(drawn_images(textures[page - 1]).empty());
        for (std::uint64_t other = 0; other < column.doc().pages.size(); ++other)
            EXPECT_EQ(column.doc().page_textures.contains(other), other == page || other == page + 1) << other;
    }
}

// The page read ahead comes with its thumbnail when the view moves after resting, and without
// it while the view moves on again before it has rested (paging with a key held or pressed
// repeatedly): a thumbnail of a page flown past is drawn once the strip shows it.
TEST(PageView, PagesPagedPastAreReadAheadWithoutTheirThumbnails) {
    Column column;
    column.app.fit_mode = ui::FitMode::None;
    column.app.zoom = 0.5f;
    const auto layout = column.layout();
    // Moves the view with every page's image in; then, its page ahead let go, what the next
    // frame asks for: the pages whose image and whose thumbnail were asked.
    auto read_ahead = [&](std::uint64_t page, double clock) {
        column.give_textures(layout.scale);
        column.app.clock = clock;
        column.app.scroll_request = ui::ScrollRequest{page, 0};
        EXPECT_TRUE(column.frame());
        const std::uint64_t ahead = column.doc().pages_in_view.second + 1;
        column.doc().page_textures.erase_if([&](std::uint64_t p, const auto&) { return p == ahead; });
        column.doc().pending.clear();
        std::optional<RenderRequest> one;
        while (column.sent.try_receive(one) == core::threads::Received::Value) {}
        EXPECT_TRUE(column.frame());
        std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>> asked;
        while (column.sent.try_receive(one) == core::threads::Received::Value)
            if (auto* r = std::get_if<RenderPageRequest>(&*one)) (r->thumbnail ? asked.second : asked.first).push_back(r->page);
        return asked;
    };
    ASSERT_TRUE(column.frame());
    auto [images, thumbnails] = read_ahead(3, 10);  // rested since the start
    const std::uint64_t ahead = column.doc().pages_in_view.second + 1;
    EXPECT_EQ(images, (std::vector<std::uint64_t>{ahead}));
    EXPECT_EQ(thumbnails, (std::vector<std::uint64_t>{ahead}));
    std::tie(images, thumbnails) = read_ahead(4, 10.1);  // moved on before resting
    EXPECT_EQ(images, (std::vector<std::uint64_t>{column.doc().pages_in_view.second + 1}));
    EXPECT_TRUE(thumbnails.empty());
    ASSERT_FALSE(column.doc().owed_thumbnails.empty());
    EXPECT_EQ(column.doc().owed_thumbnails.back().page, column.doc().pages_in_view.second + 1);
    std::tie(images, thumbnails) = read_ahead(5, 10.5);  // rested, then moved
    EXPECT_EQ(thumbnails, (std::vector<std::uint64_t>{column.doc().pages_in_view.second + 1}));
}

// The next page is read ahead, and kept, only while the pages turn: not for the view's first
// placement, and no longer once it has rested after its last move.
TEST(PageView, AViewAtRestHoldsOnlyTheImagesOfThePagesItShows) {
    Column column;
    column.app.fit_mode = ui::FitMode::None;
    column.app.zoom = 0.5f;
    // A mode that reads no text ahead: only page images are asked for.
    column.app.tool_mode = ui::ToolMode::Note;
    const auto layout = column.layout();
    // With every page's image in, a frame at the clock: the pages beyond the view still held,
    // and those asked for.
    auto held_beyond = [&](double clock) {
        column.app.clock = clock;
        EXPECT_TRUE(column.frame());
        std::vector<std::uint64_t> held;
        const auto [first, last] = column.doc().pages_in_view;
        for (std::uint64_t page = 0; page < column.doc().pages.size(); ++page)
            if (column.doc().page_textures.contains(page) && (page < first || page > last)) held.push_back(page);
        return std::pair(held, column.image_requests());
    };
    ASSERT_TRUE(column.frame());
    (void)column.image_requests();
    column.give_textures(layout.scale);
    auto [held, asked] = held_beyond(1);
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(asked.empty());

    column.give_textures(layout.scale);
    column.app.scroll_request = ui::ScrollRequest{3, 0};
    std::tie(held, asked) = held_beyond(10);
    const std::uint64_t ahead = column.doc().pages_in_view.second + 1;
    EXPECT_EQ(held, (std::vector<std::uint64_t>{ahead}));
    column.doc().page_textures.erase_if([&](std::uint64_t p, const auto&) { return p == ahead; });
    column.doc().pending.clear();
    std::tie(held, asked) = held_beyond(10 + ui::view::kPageTurnRest - 0.1);
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{ahead}));

    column.give_textures(layout.scale);
    column.doc().pending.clear();
    std::tie(held, asked) = held_beyond(10 + ui::view::kPageTurnRest);
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(asked.empty());
}

TEST(PageView, TheCurrentPageFollowsTheWheel) {
    Column column;
    column.app.fit_mode = ui::FitMode::None;
    column.app.zoom = 0.5f;
    ASSERT_TRUE(column.frame({PointerMoved{500, 400}}));
    EXPECT_EQ(column.app.current_page, 0u);
    for (int i = 0; i < 10 && column.app.current_page < 3; ++i) ASSERT_TRUE(column.frame({ScrollEvent{0, -5}}));
    EXPECT_GT(column.app.scroll_offset[1], 0);
    EXPECT_GE(column.app.current_page, 3u);
    EXPECT_EQ(column.app.zoom, 0.5f);  // without Ctrl the wheel scrolls
}

TEST(PageView, CtrlWheelZoomsAroundThePointer) {
    Column column;
    ASSERT_TRUE(column.frame({PointerMoved{500, 400}}));
    const float before = column.app.zoom;
    ASSERT_TRUE(column.frame({KeyEvent{GLFW_KEY_LEFT_CONTROL, true, GLFW_MOD_CONTROL}, ScrollEvent{0, 1}}));
    ASSERT_TRUE(column.frame({KeyEvent{GLFW_KEY_LEFT_CONTROL, false, 0}}));
    EXPECT_EQ(column.app.fit_mode, ui::FitMode::None);
    EXPECT_NEAR(column.app.zoom, before * 1.2f, 1e-4);
    // The content point under the pointer stays there: (500, 400) grows by the ratio.
    EXPECT_NEAR(column.app.scroll_offset[0], 1.2f * 500 - 500, 0.5);
    EXPECT_NEAR(column.app.scroll_offset[1], 1.2f * 400 - 400, 0.5);

    // Not while a dialog is open, nor with the pointer outside the panel.
    const float zoomed = column.app.zoom;
    column.app.dialog() = ui::dialogs::SaveChangesDialog{};
    ASSERT_TRUE(column.frame({KeyEvent{GLFW_KEY_LEFT_CONTROL, true, GLFW_MOD_CONTROL}, ScrollEvent{0, 1}}));
    ASSERT_TRUE(column.frame({KeyEvent{GLFW_KEY_LEFT_CONTROL, false, 0}}));
    EXPECT_EQ(column.app.zoom, zoomed);
    column.app.dialog() = ui::dialogs::NoDialog{};
    column.panel = {600, 500};
    ASSERT_TRUE(column.frame({PointerMoved{800, 700}}));
    ASSERT_TRUE(column.frame({KeyEvent{GLFW_KEY_LEFT_CONTROL, true, GLFW_MOD_CONTROL}, ScrollEvent{0, 1}}));
    ASSERT_TRUE(column.frame({KeyEvent{GLFW_KEY_LEFT_CONTROL, false, 0}}));
    EXPECT_EQ(column.app.zoom, zoomed);
}

TEST(PageView, LinkOutlinesWithTheEditToolAndSelectionOverlays) {
    constexpr ImU32 link_blue = IM_COL32(30, 110, 230, 160), selection_blue = IM_COL32(30, 110, 230, 255);
    Column column;
    column.app.fit_mode = ui::FitMode::None;
    column.app.zoom = 1;
    ASSERT_TRUE(column.frame());
    EXPECT_FALSE(drawn_in(link_blue).has_value());

    column.app.tool = ui::Tool::Edit;
    ASSERT_TRUE(column.frame());
    auto layout = column.layout();
    const float s = layout.scale, left = layout.pages[0].left, top = layout.pages[0].top;
    auto link = drawn_in(link_blue);
    ASSERT_TRUE(link.has_value());
    // Rect [100 600 200 650] on a 792-high page; the outline with its smoothed edge lies
    // within a unit of the box.
    expect_rect_near(*link, {left + 100 * s, top + 142 * s, left + 200 * s, top + 192 * s}, 1.1f);

    // The selected note: its box grown by 2, outlined 1.5 wide.
    auto list = ui::view::page_annotations(column.doc(), 0);
    ASSERT_EQ(list->size(), 2u);
    column.app.selection = ui::CommentSelection{0, (*list)[1].object_number, (*list)[1].generation_number};
    ASSERT_TRUE(column.frame());
    auto note = drawn_in(selection_blue);
    ASSERT_TRUE(note.has_value());
    expect_rect_near(*note, {left + 300 * s - 2, top + 672 * s - 2, left + 320 * s + 2, top + 692 * s + 2}, 1.1f);

    // A redaction mark: black fill, red outline.
    column.doc().redaction_marks.push_back({{50, 50, 150, 100}, 0});
    ASSERT_TRUE(column.frame());
    auto mark = drawn_in(IM_COL32(0, 0, 0, 110));
    ASSERT_TRUE(mark.has_value());
    expect_rect_near(*mark, {left + 50 * s, top + 692 * s, left + 150 * s, top + 742 * s}, 1.1f);
    EXPECT_TRUE(drawn_in(IM_COL32(210, 30, 30, 255)).has_value());

    // The same mark on the page turned a quarter: (x0, y0) of the page lies at the sheet's
    // top-left corner, and the mark's width runs down the screen.
    column.doc().redaction_marks = {{{50, 50, 150, 100}, 1}};
    column.app.scroll_request = ui::ScrollRequest{1, 0};
    ASSERT_TRUE(column.frame());
    const float turned_top = 14;  // page 1 brought to the top
    auto turned = drawn_in(IM_COL32(0, 0, 0, 110));
    ASSERT_TRUE(turned.has_value());
    expect_rect_near(*turned, {layout.pages[1].left + 50 * s, turned_top + 50 * s, layout.pages[1].left + 100 * s,
                               turned_top + 150 * s}, 1.1f);
}

std::shared_ptr<const core::render::PageText> four_glyphs() {
    core::render::PageText text;
    for (int i = 0; i < 4; ++i) {
        core::render::Glyph g;
        g.text = "abcd"[i];
        g.size = 10;
        const double x = 100 + 10 * i;
        g.quad = {{{x, 698}, {x + 10, 698}, {x + 10, 708}, {x, 708}}};
        text.glyphs.push_back(g);
    }
    text.lines = core::render::build_lines(text.glyphs);
    return std::make_shared<const core::render::PageText>(std::move(text));
}

TEST(PageView, KeptTextSelectionNeedsTheTextLayer) {
    constexpr ImU32 fill = IM_COL32(30, 110, 230, 70);
    Column column;
    column.app.fit_mode = ui::FitMode::None;
    column.app.zoom = 1;
    column.app.selection = ui::TextSelection{0, 2, 0};  // either order
    ASSERT_TRUE(column.frame());
    EXPECT_FALSE(drawn_in(fill).has_value());  // asked for, not here yet

    column.doc().text_layers[0] = four_glyphs();
    ASSERT_TRUE(column.frame());
    auto drawn = drawn_in(fill);
    ASSERT_TRUE(drawn.has_value());
    auto layout = column.layout();
    const float s = layout.scale;
    // Glyphs 0 to 2: x 100 to 130, y 698 to 708 on a 792-high page.
    expect_rect_near(*drawn, {layout.pages[0].left + 100 * s, layout.pages[0].top + 84 * s,
                              layout.pages[0].left + 130 * s, layout.pages[0].top + 94 * s}, 1.1f);
}

TEST(PageView, ParagraphFramesWithTheParagraphTool) {
    constexpr ImU32 frame = IM_COL32(70, 120, 220, 70);
    Column column;
    column.app.fit_mode = ui::FitMode::None;
    column.app.zoom = 1;
    column.doc().text_layers[0] = four_glyphs();
    column.app.tool = ui::Tool::Edit;
    column.app.tool_mode = ui::ToolMode::SelectPicture;
    ASSERT_TRUE(column.frame());
    EXPECT_FALSE(drawn_in(frame).has_value());

    column.app.tool_mode = ui::ToolMode::EditText;
    ASSERT_TRUE(column.frame());
    auto drawn = drawn_in(frame);
    ASSERT_TRUE(drawn.has_value());
    auto layout = column.layout();
    const float s = layout.scale;
    // One paragraph, "abcd": x 100 to 140, y 698 to 708, framed 2 units out.
    expect_rect_near(*drawn, {layout.pages[0].left + 100 * s - 2, layout.pages[0].top + 84 * s - 2,
                              layout.pages[0].left + 140 * s + 2, layout.pages[0].top + 94 * s + 2}, 1.1f);
    ASSERT_NE(ui::view::page_paragraphs(column.doc(), 0), nullptr);
    EXPECT_EQ(ui::view::page_paragraphs(column.doc(), 0)->front().text, "abcd");
}

TEST(PageView, CtrlASelectsThePageTextAndCtrlCCopiesIt) {
    auto ctrl = [](int key) {
        return std::vector<InputEvent>{KeyEvent{GLFW_KEY_LEFT_CONTROL, true, GLFW_MOD_CONTROL},
                                       KeyEvent{key, true, GLFW_MOD_CONTROL}};
    };
    const std::vector<InputEvent> release = {KeyEvent{GLFW_KEY_A, false, 0}, KeyEvent{GLFW_KEY_C, false, 0},
                                             KeyEvent{GLFW_KEY_LEFT_CONTROL, false, 0}};
    Column column;
    ASSERT_TRUE(column.frame());
    column.doc().pending.clear();
    std::optional<RenderRequest> ignored;
    while (column.sent.try_receive(ignored) == core::threads::Received::Value) {}

    // The text layer has not arrived: nothing is selected, but it is asked for.
    ASSERT_TRUE(column.frame(ctrl(GLFW_KEY_A)));
    ASSERT_TRUE(column.frame(release));
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(column.app.selection));
    bool asked = false;
    std::optional<RenderRequest> one;
    while (column.sent.try_receive(one) == core::threads::Received::Value)
        if (auto* text = std::get_if<ui::worker::PageTextRequest>(&*one)) asked = asked || text->page == 0;
    EXPECT_TRUE(asked);

    // A page without text (a scan) selects nothing either.
    column.doc().text_layers[0] = std::make_shared<const core::render::PageText>();
    ASSERT_TRUE(column.frame(ctrl(GLFW_KEY_A)));
    ASSERT_TRUE(column.frame(release));
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(column.app.selection));

    column.doc().text_layers[0] = four_glyphs();
    ASSERT_TRUE(column.frame(ctrl(GLFW_KEY_A)));
    ASSERT_TRUE(column.frame(release));
    auto* all = std::get_if<ui::TextSelection>(&column.app.selection);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->page, 0u);
    EXPECT_EQ(all->first, 0u);
    EXPECT_EQ(all->last, 3u);

    column.app.selection = ui::TextSelection{0, 2, 1};
    ASSERT_TRUE(column.frame(ctrl(GLFW_KEY_C)));
    ASSERT_TRUE(column.frame(release));
    EXPECT_EQ(column.shell->clipboard_text(), "bc");
    ASSERT_TRUE(column.app.status.has_value());
    EXPECT_EQ(column.app.status->text, "Copied.");

    // A selection whose page's text layer is not cached copies nothing and says nothing.
    column.app.status.reset();
    column.shell->set_clipboard_text("before");
    column.app.selection = ui::TextSelection{5, 0, 3};
    ASSERT_TRUE(column.frame(ctrl(GLFW_KEY_C)));
    ASSERT_TRUE(column.frame(release));
    EXPECT_EQ(column.shell->clipboard_text(), "before");
    EXPECT_FALSE(column.app.status.has_value());

    // While a text field has the keyboard the page selection stays as it is.
    column.text_field = true;
    column.field_text.reserve(16);
    ASSERT_TRUE(column.frame());
    ASSERT_TRUE(column.frame());
    ASSERT_TRUE(column.frame(ctrl(GLFW_KEY_A)));
    ASSERT_TRUE(column.frame(release));
    auto* kept = std::get_if<ui::TextSelection>(&column.app.selection);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->page, 5u);

    // Nor while a dialog is open, whether or not its box has the keyboard yet.
    column.text_field = false;
    column.app.selection = ui::NoSelection{};
    column.app.dialog() = ui::dialogs::SaveChangesDialog{};
    ASSERT_TRUE(column.frame());
    ASSERT_TRUE(column.frame(ctrl(GLFW_KEY_A)));
    ASSERT_TRUE(column.frame(release));
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(column.app.selection));
}

TEST(PageView, RenderFailureShowsTheMessageInsteadOfPages) {
    Column column;
    column.doc().render_error = "this document could not be read for display";
    ASSERT_TRUE(column.frame());
    EXPECT_TRUE(column.image_requests().empty());
    EXPECT_FALSE(drawn_in(IM_COL32(0, 0, 0, 40)).has_value());  // no sheet's shadow
    EXPECT_TRUE(column.app.active.has_value());           // the document is back in place
}

namespace {

// The page and the point of it (in points from its top left) at the centre of the column.
struct Place {
    std::size_t page = 0;
    float x = 0, y = 0;
};
Place centre_place(Column& column) {
    const auto layout = column.layout();
    const float x = column.app.scroll_offset[0] + column.panel.x / 2, y = column.app.scroll_offset[1] + column.panel.y / 2;
    for (std::size_t i = 0; i < layout.pages.size(); ++i)
        if (layout.pages[i].bottom >= y)
            return {i, (x - layout.pages[i].left) / layout.scale, (y - layout.pages[i].top) / layout.scale};
    return {};
}

}  // namespace

TEST(PageView, ZoomByKeyOrButtonKeepsTheReadingPlace) {
    struct Case {
        const char* name;
        std::function<void(ui::App&)> act;
        bool keeps_point;  // else: the top of the current page
    };
    const Case cases[] = {
        {"Ctrl+plus", [](ui::App& app) { ui::frame::run_shortcut(app, ui::frame::Shortcut::ZoomIn); }, true},
        {"Ctrl+minus", [](ui::App& app) { ui::frame::run_shortcut(app, ui::frame::Shortcut::ZoomOut); }, true},
        {"100%", [](ui::App& app) { app.zoom = 1; app.fit_mode = ui::FitMode::None; }, true},
        {"Fit page", [](ui::App& app) { app.fit_mode = ui::FitMode::Page; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Column column;
        ASSERT_TRUE(column.frame());
        ASSERT_EQ(column.app.fit_mode, ui::FitMode::Width);
        column.app.scroll_request = ui::ScrollRequest{5, 300};  // page 6, part way down
        ASSERT_TRUE(column.frame() && column.frame());
        ASSERT_EQ(column.app.current_page, 5u);
        const Place before = centre_place(column);
        ASSERT_EQ(before.page, 5u);
        const float zoom = column.app.zoom;
        c.act(column.app);
        ASSERT_TRUE(column.frame() && column.frame());
        EXPECT_NE(column.app.zoom, zoom);
        EXPECT_EQ(column.app.current_page, 5u);
        if (c.keeps_point) {
            const Place after = centre_place(column);
            EXPECT_EQ(after.page, 5u);
            EXPECT_NEAR(after.y, before.y, 2);
            EXPECT_NEAR(after.x, before.x, 2);
        } else {
            const auto layout = column.layout();
            EXPECT_NEAR(column.app.scroll_offset[1], layout.pages[5].top - 14, 1);
        }
    }
}
