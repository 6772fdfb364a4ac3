// Page-to-screen transforms, the render scale, and the request rules of the per-page caches,
// checked against a render channel the test holds itself.
#include "ui/view/view.hpp"
#include "ui/view/intake.hpp"

#include "ui/headless_frame.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ui::view::Document;
using ui::worker::PageTextRequest;
using ui::worker::PendingRequest;
using ui::worker::RenderPageRequest;
using ui::worker::RenderRequest;
using ui::worker::RequestKind;

TEST(PageTransforms, EachRotationMapsPageSpaceOntoTheSheet) {
    // A 100 × 200 crop box at (10, 20), drawn at scale 2 from the screen point (5, 7).
    struct Case {
        int rotation;
        double x, y;
        float sx, sy;
    };
    const Case cases[] = {
        {0, 10, 220, 5, 7},      // top-left of the page as displayed
        {0, 110, 20, 205, 407},  // its opposite corner
        {0, 60, 220, 105, 7},
        {90, 10, 20, 5, 7},
        {90, 110, 220, 405, 207},
        {90, 10, 220, 405, 7},
        {180, 110, 20, 5, 7},
        {180, 10, 220, 205, 407},
        {270, 110, 220, 5, 7},
        {270, 10, 20, 405, 207},
        {270, 110, 20, 405, 7},
        {45, 10, 220, 5, 7},  // not a quarter turn: as if unrotated
    };
    for (const auto& c : cases) {
        ui::view::PagePlacement placement;
        placement.rect = {5, 7, 0, 0};
        placement.geometry.crop_box.x0 = 10;
        placement.geometry.crop_box.y0 = 20;
        placement.geometry.crop_box.x1 = 110;
        placement.geometry.crop_box.y1 = 220;
        placement.geometry.rotation = c.rotation;
        placement.scale = 2;
        auto p = ui::view::page_point_to_screen(placement, c.x, c.y);
        EXPECT_FLOAT_EQ(p.x, c.sx) << c.rotation << " (" << c.x << ", " << c.y << ")";
        EXPECT_FLOAT_EQ(p.y, c.sy) << c.rotation << " (" << c.x << ", " << c.y << ")";
        auto four = ui::view::page_rect_to_screen(placement, {c.x, c.y, 10, 20, 110, 220, c.x, c.y});
        EXPECT_FLOAT_EQ(four[0].x, c.sx);
        EXPECT_FLOAT_EQ(four[3].y, c.sy);
    }
}

TEST(PageTransforms, ABoxOnATurnedPageIsTurnedToo) {
    ui::view::PagePlacement placement;
    placement.rect = {100, 50, 0, 0};
    placement.geometry.crop_box.x1 = 612;
    placement.geometry.crop_box.y1 = 792;
    placement.scale = 1.5f;
    for (int rotation : {0, 90, 180, 270}) {
        placement.geometry.rotation = rotation;
        auto box = ui::view::page_box_to_screen(placement, {100, 300, 140, 400});  // 40 wide, 100 high
        const bool turned = rotation % 180 != 0;
        EXPECT_FLOAT_EQ(box.right - box.left, (turned ? 100 : 40) * 1.5f) << rotation;
        EXPECT_FLOAT_EQ(box.bottom - box.top, (turned ? 40 : 100) * 1.5f) << rotation;
        EXPECT_GE(box.left, 100);
        EXPECT_GE(box.top, 50);
    }
}

TEST(RenderScale, TheViewScaleWithinThePixelAndSideLimits) {
    struct Case {
        double w, h;
        float scale, ppp;
        double max_side;
        float expected;
    };
    const Case cases[] = {
        {612, 792, 1.3333334f, 1.5f, 8192, 2.0f},
        {612, 792, 10.666667f, 1.5f, 8192, static_cast<float>(std::sqrt(24e6 / (612.0 * 792.0)))},
        {14400, 14400, 1.3333334f, 1, 8192, static_cast<float>(std::sqrt(24e6) / 14400)},
        {14400, 14400, 1.3333334f, 1, 2048, static_cast<float>(2048.0 / 14400)},  // the side limit wins
        {2, 2, 0.001f, 1, 8192, 0.05f},
        {0, 0, 1, 1, 8192, 1.0f},  // an empty page does not divide by zero
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ui::view::render_scale(c.w, c.h, c.scale, c.ppp, c.max_side), c.expected, 1e-4)
            << c.w << " x " << c.h << " at " << c.scale;
}

// A document whose render requests land in a channel the test reads.
struct Held {
    Document doc;
    core::threads::Receiver<RenderRequest> sent;
    std::unique_ptr<ui::shell::Shell> shell = ui::shell::Shell::headless();

    explicit Held(int pages = 8) : doc(*ui::view::document_record(test::parse(test::make_blank_pages_pdf(pages)), "a.pdf", std::nullopt)) {
        auto [tx, rx] = core::threads::make_channel<RenderRequest>();
        doc.render_channel.requests = std::move(tx);
        sent = std::move(rx);
    }

    std::vector<RenderRequest> drain() {
        std::vector<RenderRequest> out;
        std::optional<RenderRequest> one;
        while (sent.try_receive(one) == core::threads::Received::Value) out.push_back(std::move(*one));
        return out;
    }

    // Paints the pages in one frame at 100 % on a display of one pixel per point.
    void paint(std::initializer_list<std::uint64_t> pages, float scale = 1.3333334f) {
        ASSERT_TRUE(test_frame::run(*shell, [&](ui::shell::Shell&) {
            for (auto page : pages)
                ui::view::paint_page(*ImGui::GetBackgroundDrawList(), doc, page, {0, 0, 100, 100}, scale, 1);
        }));
    }
};

std::vector<std::uint64_t> image_pages(const std::vector<RenderRequest>& requests) {
    std::vector<std::uint64_t> pages;
    for (const auto& r : requests)
        if (auto* page = std::get_if<RenderPageRequest>(&r); page && !page->thumbnail) pages.push_back(page->page);
    return pages;
}

TEST(RenderRequests, PageImagesWaitWhileTwoRequestsAreOutstanding) {
    Held h;
    h.paint({0, 1, 2});
    auto sent = h.drain();
    ASSERT_EQ(image_pages(sent), (std::vector<std::uint64_t>{0, 1}));
    auto& first = std::get<RenderPageRequest>(sent[0]);
    EXPECT_EQ(first.generation, 1u);
    EXPECT_NEAR(first.scale, 1.3333334f, 1e-6);
    EXPECT_EQ(h.doc.pending.size(), 2u);

    // Painting again sends nothing: the same requests are outstanding and the count is full.
    h.paint({0, 1, 2});
    EXPECT_TRUE(h.drain().empty());

    // Once one answer is in, the third page is asked for.
    h.doc.pending.erase({RequestKind::PageImage, 0});
    h.doc.page_textures.insert(0, {ui::shell::Texture{}, 1, 1.3333334f});
    h.paint({0, 1, 2});
    EXPECT_EQ(image_pages(h.drain()), (std::vector<std::uint64_t>{2}));
}

TEST(RenderRequests, ATextureIsRenderedAgainWhenTwoPercentOffOrOfOlderBytes) {
    struct Case {
        const char* what;
        float texture_scale;
        std::uint64_t texture_generation;
        bool asks;
    };
    const Case cases[] = {
        {"same scale", 2.0f, 1, false},
        {"1.5 % off", 2.0f / 2.03f * 2.0f, 1, false},
        {"2.4 % off", 2.0f / 2.05f * 2.0f, 1, true},
        {"older bytes at the same scale", 2.0f, 0, true},
        {"a scale that is not a number", NAN, 1, true},
    };
    for (const auto& c : cases) {
        Held h;
        // Scale 1.5 on a display of 4/3 pixels per point wants 2.0 pixels per point.
        h.doc.page_textures.insert(0, {ui::shell::Texture{}, c.texture_generation, c.texture_scale});
        ASSERT_TRUE(test_frame::run(*h.shell, [&](ui::shell::Shell&) {
            ui::view::paint_page(*ImGui::GetBackgroundDrawList(), h.doc, 0, {0, 0, 100, 100}, 1.5f, 4.0f / 3.0f);
        }));
        EXPECT_EQ(image_pages(h.drain()).size(), c.asks ? 1u : 0u) << c.what;
    }
}

TEST(RenderRequests, OneOutstandingRequestPerKindAndPageAndALargerLimitForTheFind) {
    Held h;
    h.paint({3});
    ASSERT_EQ(h.doc.pending.size(), 1u);
    h.paint({3});  // page 3's image is outstanding: not again
    EXPECT_TRUE(h.drain().size() == 1u);
    // Its text layer is another request.
    EXPECT_FALSE(ui::view::view_text_layer(h.doc, 3));
    auto sent = h.drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<PageTextRequest>(sent[0]).page, 3u);

    // Two outstanding: the view may not ask, the find may, up to six.
    EXPECT_FALSE(ui::view::view_text_layer(h.doc, 4));
    EXPECT_TRUE(h.drain().empty());
    for (std::uint64_t page = 4; page < 8; ++page) EXPECT_FALSE(ui::view::page_text_layer(h.doc, page));
    EXPECT_EQ(h.drain().size(), 4u);
    EXPECT_EQ(h.doc.pending.size(), 6u);
    h.doc.pending.erase({RequestKind::TextLayer, 7});
    EXPECT_FALSE(ui::view::page_text_layer(h.doc, 7));
    EXPECT_EQ(h.drain().size(), 1u);

    // A page past the last never produces a text request.
    h.doc.pending.clear();
    EXPECT_FALSE(ui::view::page_text_layer(h.doc, 8));
    EXPECT_FALSE(ui::view::view_text_layer(h.doc, 8));
    EXPECT_TRUE(h.drain().empty());

    // A cached layer is given without asking, to both and to the cache reader.
    auto layer = std::make_shared<const core::render::PageText>();
    h.doc.text_layers[2] = layer;
    EXPECT_EQ(ui::view::view_text_layer(h.doc, 2), layer);
    EXPECT_EQ(ui::view::page_text_layer(h.doc, 2), layer);
    EXPECT_EQ(ui::view::cached_text_layer(h.doc, 2), layer);
    EXPECT_FALSE(ui::view::cached_text_layer(h.doc, 1));
    EXPECT_TRUE(h.drain().empty());
}

TEST(RenderRequests, ThumbnailsOfTheseBytesAreGoodAtAnyScale) {
    Held h;
    ui::view::request_thumbnail(h.doc, 0, 0.2f);
    auto sent = h.drain();
    ASSERT_EQ(sent.size(), 1u);
    auto& request = std::get<RenderPageRequest>(sent[0]);
    EXPECT_TRUE(request.thumbnail);
    EXPECT_FLOAT_EQ(request.scale, 0.2f);
    EXPECT_TRUE(h.doc.pending.contains({RequestKind::Thumbnail, 0}));

    h.doc.pending.clear();
    h.doc.thumbnails.insert(0, {ui::shell::Texture{}, 1, 0.2f});
    ui::view::request_thumbnail(h.doc, 0, 0.5f);
    EXPECT_TRUE(h.drain().empty());
    h.doc.thumbnails.insert(0, {ui::shell::Texture{}, 0, 0.2f});  // from before an edit
    ui::view::request_thumbnail(h.doc, 0, 0.5f);
    EXPECT_EQ(h.drain().size(), 1u);
}

// Read ahead while paging on, a page's image comes without its thumbnail; when the strip asks
// for that thumbnail later, it is drawn at the image's scale, as it would have been made from
// the image. Only pages of these bytes, and only the newest few, are remembered so.
TEST(RenderRequests, APagePagedPastGetsItsThumbnailAtItsImageScaleWhenShown) {
    Held h(80);
    const float wanted = ui::view::render_scale(612, 792, 1.3333334f, 1);
    const float small = ui::view::thumbnail_scale(h.doc.pages[3], 1);

    ui::view::read_ahead_page(h.doc, 2, 1.3333334f, 1);  // the view had rested: both together
    auto sent = h.drain();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(std::get<RenderPageRequest>(sent[1]).thumbnail);
    EXPECT_EQ(std::get<RenderPageRequest>(sent[1]).drawn_at, 0);

    h.doc.pending.clear();
    ui::view::read_ahead_page(h.doc, 3, 1.3333334f, 1, false);
    EXPECT_EQ(image_pages(sent = h.drain()), (std::vector<std::uint64_t>{3}));
    ASSERT_EQ(sent.size(), 1u);
    h.doc.pending.clear();
    ui::view::request_thumbnail(h.doc, 3, small);
    sent = h.drain();
    ASSERT_EQ(sent.size(), 1u);
    auto& owed = std::get<RenderPageRequest>(sent[0]);
    EXPECT_TRUE(owed.thumbnail);
    EXPECT_FLOAT_EQ(owed.scale, small);
    EXPECT_FLOAT_EQ(owed.drawn_at, wanted);
    // Asked once; asked again (its answer lost with an edit), it is drawn at its own scale.
    h.doc.pending.clear();
    ui::view::request_thumbnail(h.doc, 3, small);
    EXPECT_EQ(std::get<RenderPageRequest>(h.drain().at(0)).drawn_at, 0);

    // Of older bytes, or pushed out by newer ones, a page is drawn at its own scale.
    for (std::uint64_t page = 4; page < 4 + ui::view::kOwedThumbnails + 1; ++page) {
        h.doc.pending.clear();
        ui::view::read_ahead_page(h.doc, page, 1.3333334f, 1, false);
    }
    h.drain();
    h.doc.pending.clear();
    ui::view::request_thumbnail(h.doc, 4, small);
    EXPECT_EQ(std::get<RenderPageRequest>(h.drain().at(0)).drawn_at, 0);
    h.doc.pending.clear();
    ui::view::request_thumbnail(h.doc, 5, small);
    EXPECT_FLOAT_EQ(std::get<RenderPageRequest>(h.drain().at(0)).drawn_at, wanted);
    h.doc.pending.clear();
    h.doc.generation = 2;
    ui::view::request_thumbnail(h.doc, 6, small);
    EXPECT_EQ(std::get<RenderPageRequest>(h.drain().at(0)).drawn_at, 0);
}

TEST(RenderRequests, NothingIsAskedAfterARenderFailureUntilTheBytesChange) {
    Held h;
    h.doc.render_error = "PDF error: cannot display this document: broken";
    h.paint({0});
    ui::view::request_thumbnail(h.doc, 1, 0.2f);
    EXPECT_FALSE(ui::view::view_text_layer(h.doc, 2));
    EXPECT_FALSE(ui::view::page_text_layer(h.doc, 2));
    EXPECT_TRUE(h.drain().empty());
    EXPECT_TRUE(h.doc.pending.empty());

    ui::view::install_document_bytes(h.doc, h.doc.bytes);
    h.paint({0});
    auto sent = h.drain();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::get<ui::worker::OpenRequest>(sent[0]).generation, 2u);
    EXPECT_EQ(std::get<RenderPageRequest>(sent[1]).generation, 2u);
}

// A tab put aside keeps the images of two pages either side of its view; a view being paged
// through keeps those it shows and the next page's, and the one before unless it has just
// moved down past it; a view at rest keeps only what it shows.
TEST(RenderRequests, APutAsideTabAndAViewKeepOnlyTheImagesNearTheirPages) {
    enum class Kept { Aside, Turning, Resting };
    struct Case {
        Kept kept;
        bool moved_down;
        std::uint64_t first, last, low, high;
    };
    using enum Kept;
    const Case cases[] = {{Aside, false, 40, 41, 38, 43},   {Aside, false, 0, 0, 0, 2},      {Aside, false, 1, 3, 0, 5},
                          {Aside, false, 49, 49, 47, 49},   {Turning, false, 40, 41, 39, 42}, {Turning, false, 0, 0, 0, 1},
                          {Turning, false, 1, 3, 0, 4},     {Turning, false, 49, 49, 48, 49}, {Turning, true, 40, 41, 40, 42},
                          {Turning, true, 1, 3, 1, 4},      {Turning, true, 49, 49, 49, 49},  {Resting, false, 40, 41, 40, 41},
                          {Resting, true, 40, 41, 40, 41},  {Resting, false, 0, 0, 0, 0},     {Resting, false, 49, 49, 49, 49}};
    for (const auto& c : cases) {
        Held h;
        for (std::uint64_t page = 0; page < 50; ++page) {
            h.doc.page_textures.insert(page, {});
            h.doc.thumbnails.insert(page, {});
        }
        if (c.kept == Aside)
            ui::view::evict_far_textures(h.doc, c.first, c.last);
        else
            ui::view::keep_textures_of_view(h.doc, c.first, c.last, c.moved_down, c.kept == Turning);
        EXPECT_EQ(h.doc.page_textures.size(), c.high - c.low + 1) << c.first << "-" << c.last;
        for (std::uint64_t page = 0; page < 50; ++page)
            EXPECT_EQ(h.doc.page_textures.contains(page), page >= c.low && page <= c.high) << page;
        EXPECT_EQ(h.doc.thumbnails.size(), 50u);
    }
}

// The page read ahead stays the render thread's pixels until the view shows it, when its
// texture is made before the page is painted; a view that moves away from it gives them back.
// Any other page image becomes a texture as it arrives.
TEST(RenderRequests, APageReadAheadStaysPixelsUntilTheViewShowsIt) {
    Held h;
    auto [reply_tx, reply_rx] = core::threads::make_channel<ui::worker::RenderReply>();
    auto [spent_tx, spent_rx] = core::threads::make_channel<ui::worker::SpentPixels>();
    h.doc.render_channel.replies = std::move(reply_rx);
    h.doc.render_channel.spent_pixels = std::move(spent_tx);
    const float scale = ui::view::render_scale(612, 792, 1.3333334f, 1);
    auto answer = [&](std::uint64_t page) {
        ui::worker::PageImageReply image;
        image.pixels.assign(2 * 2 * 3, 200);
        image.width = image.height = 2;
        image.generation = h.doc.generation;
        image.page = page;
        image.scale = scale;
        ASSERT_TRUE(reply_tx.send(ui::worker::RenderReply{std::move(image)}));
        ui::view::receive_rendered(h.doc, *h.shell);
    };
    auto given_back = [&] {
        std::size_t count = 0;
        std::optional<ui::worker::SpentPixels> pixels;
        while (spent_rx.try_receive(pixels) == core::threads::Received::Value) ++count;
        return count;
    };
    h.doc.view_placed = true;
    h.doc.pages_in_view = {2, 2};
    ui::view::read_ahead_page(h.doc, 3, 1.3333334f, 1, false);
    EXPECT_EQ(image_pages(h.drain()), (std::vector<std::uint64_t>{3}));
    answer(3);
    EXPECT_FALSE(h.doc.page_textures.find(3));
    ASSERT_TRUE(h.doc.held_page);
    EXPECT_EQ(given_back(), 0u);
    // Held, it is not drawn again; a view still on page 2 leaves it held.
    ui::view::read_ahead_page(h.doc, 3, 1.3333334f, 1, false);
    EXPECT_TRUE(h.drain().empty());
    ui::view::keep_textures_of_view(h.doc, 2, 2, false, true);
    ui::view::show_held_page(h.doc, *h.shell, 2, 2);
    EXPECT_TRUE(h.doc.held_page);

    // Paged on: the texture is there before the page is painted, and the pixels go back. It is
    // the storage of the page left above, written anew: not a second one beside it.
    auto above = h.shell->create_texture(2, 2, std::vector<std::uint8_t>(2 * 2 * 3, 10), ui::shell::TextureFilter::Linear,
                                         ui::shell::TextureAlpha::Opaque, ui::shell::TexturePixels::Rgb);
    ASSERT_TRUE(above);
    const ImTextureID reused = above->id();
    h.doc.page_textures.next_frame();
    h.doc.page_textures.insert(2, {std::move(*above), h.doc.generation, scale});
    h.doc.page_textures.next_frame();
    h.doc.pages_in_view = {3, 3};
    ui::view::show_held_page(h.doc, *h.shell, 3, 3, ui::view::kept_pages(3, 3, true, true));
    ui::view::keep_textures_of_view(h.doc, 3, 3, true, true);
    ASSERT_TRUE(h.doc.page_textures.find(3));
    EXPECT_EQ(h.doc.page_textures.find(3)->texture.id(), reused);
    EXPECT_EQ(h.doc.page_textures.find(3)->generation, h.doc.generation);
    EXPECT_FALSE(h.doc.page_textures.find(2));
    EXPECT_FALSE(h.doc.held_page);
    EXPECT_EQ(given_back(), 1u);
    h.paint({3});
    EXPECT_TRUE(image_pages(h.drain()).empty());

    // The next one read ahead, then the view jumps far away: its pixels go back.
    h.doc.pending.clear();
    ui::view::read_ahead_page(h.doc, 4, 1.3333334f, 1, false);
    answer(4);
    ASSERT_TRUE(h.doc.held_page);
    h.doc.pages_in_view = {6, 6};
    ui::view::keep_textures_of_view(h.doc, 6, 6, true, true);
    EXPECT_FALSE(h.doc.held_page);
    EXPECT_EQ(given_back(), 1u);

    // A page not asked ahead, or answered again after its read-ahead, is a texture at once.
    answer(6);
    EXPECT_TRUE(h.doc.page_textures.find(6));
    answer(4);
    EXPECT_TRUE(h.doc.page_textures.find(4));
    EXPECT_FALSE(h.doc.held_page);
    EXPECT_EQ(given_back(), 2u);

    // A page shown in this frame gives nothing: a new texture.
    h.doc.pending.clear();
    h.doc.pages_in_view = {4, 4};
    ui::view::keep_textures_of_view(h.doc, 4, 4, true, false);
    ASSERT_EQ(h.doc.page_textures.size(), 1u);
    ui::view::read_ahead_page(h.doc, 5, 1.3333334f, 1, false);
    answer(5);
    ASSERT_TRUE(h.doc.held_page);
    h.doc.page_textures.next_frame();
    const ImTextureID shown = h.doc.page_textures.show(4)->texture.id();
    ui::view::show_held_page(h.doc, *h.shell, 5, 5, ui::view::kept_pages(5, 5, true, true));
    ASSERT_TRUE(h.doc.page_textures.find(5));
    EXPECT_NE(h.doc.page_textures.find(5)->texture.id(), shown);
    EXPECT_TRUE(h.doc.page_textures.find(4));
    EXPECT_EQ(given_back(), 1u);

    // Of older bytes, a held page goes back rather than into view.
    h.doc.pending.clear();
    h.doc.pages_in_view = {6, 6};
    ui::view::read_ahead_page(h.doc, 7, 1.3333334f, 1, false);
    answer(7);
    ASSERT_TRUE(h.doc.held_page);
    ++h.doc.generation;
    ui::view::show_held_page(h.doc, *h.shell, 7, 7);
    EXPECT_FALSE(h.doc.held_page);
    EXPECT_FALSE(h.doc.page_textures.find(7) && h.doc.page_textures.find(7)->generation == h.doc.generation);
    EXPECT_EQ(given_back(), 1u);
}

bool draws_texture(const ImDrawList& list, ImTextureID id) {
    for (const auto& command : list.CmdBuffer)
        if (command.TextureId == id && command.ElemCount > 0) return true;
    return false;
}

TEST(PagePainting, ABlankSheetUntilTheImageArrivesThenTheImageWhateverItsAge) {
    Held h;
    auto texture = h.shell->create_texture(1, 1, std::vector<std::uint8_t>{255, 255, 255, 255});
    ASSERT_TRUE(texture);
    const ImTextureID id = texture->id();
    bool drawn = true;
    h.paint({0});
    ASSERT_TRUE(test_frame::run(*h.shell, [&](ui::shell::Shell&) {
        auto& list = *ImGui::GetBackgroundDrawList();
        ui::view::paint_page(list, h.doc, 0, {10, 10, 110, 140}, 1, 1);
        drawn = draws_texture(list, id);
        EXPECT_EQ(list.VtxBuffer.Size, 12);  // the two strips of shadow and the sheet
    }));
    EXPECT_FALSE(drawn);

    // An image from before the last edit, at another scale, is still drawn while its
    // replacement is on its way.
    h.doc.page_textures.insert(0, {std::move(*texture), 0, 7.0f});
    ASSERT_TRUE(test_frame::run(*h.shell, [&](ui::shell::Shell&) {
        auto& list = *ImGui::GetBackgroundDrawList();
        ui::view::paint_page(list, h.doc, 0, {10, 10, 110, 140}, 1, 1);
        drawn = draws_texture(list, id);
    }));
    EXPECT_TRUE(drawn);
}

TEST(PagePainting, TheBackgroundCoversTheAreaExceptThePagesAndNothingTwice) {
    using ui::view::ScreenRect;
    struct Case {
        const char* what;
        ScreenRect area;
        std::vector<ScreenRect> holes;
    };
    const Case cases[] = {
        {"one page in the middle", {0, 0, 200, 100}, {{50, 10, 150, 90}}},
        {"two pages, the first cut by the top", {0, 0, 200, 100}, {{40, -30, 160, 40}, {40, 54, 160, 140}}},
        {"pages side by side", {0, 0, 200, 100}, {{10, 10, 90, 90}, {110, 20, 190, 80}}},
        {"overlapping pages", {0, 0, 200, 100}, {{20, 20, 120, 70}, {80, 40, 180, 95}}},
        {"a page inside another", {0, 0, 200, 100}, {{20, 20, 150, 80}, {40, 30, 100, 60}}},
        {"fractional edges", {0.25f, 0.75f, 199.75f, 99.25f}, {{20.25f, 10.75f, 80.75f, 60.25f}}},
        {"no page", {10, 10, 190, 90}, {}},
        {"a page over everything", {10, 10, 190, 90}, {{0, 0, 200, 100}}},
        {"a page outside", {10, 10, 190, 90}, {{300, 10, 400, 90}}},
        {"an empty area", {50, 50, 50, 90}, {{0, 0, 10, 10}}},
    };
    Held h;
    for (const Case& c : cases) {
        std::vector<ScreenRect> drawn;
        ASSERT_TRUE(test_frame::run(*h.shell, [&](ui::shell::Shell&) {
            auto& list = *ImGui::GetBackgroundDrawList();
            ui::view::fill_around(list, c.area, c.holes, IM_COL32(1, 2, 3, 255));
            ASSERT_EQ(list.VtxBuffer.Size % 4, 0) << c.what;  // rectangles only
            for (int i = 0; i < list.VtxBuffer.Size; i += 4) {
                ScreenRect r{1e9f, 1e9f, -1e9f, -1e9f};
                for (int k = i; k < i + 4; ++k) {
                    const ImDrawVert& v = list.VtxBuffer[k];
                    EXPECT_EQ(v.col, IM_COL32(1, 2, 3, 255)) << c.what;
                    r = {std::min(r.left, v.pos.x), std::min(r.top, v.pos.y), std::max(r.right, v.pos.x),
                         std::max(r.bottom, v.pos.y)};
                }
                drawn.push_back(r);
            }
        }));
        auto inside = [](const ScreenRect& r, float x, float y) {
            return x > r.left && x < r.right && y > r.top && y < r.bottom;
        };
        // Every pixel centre around the area, and points just inside each edge of it.
        for (float y = -20.5f; y < 130; y += 1) {
            for (float x = -20.5f; x < 230; x += 1) {
                int covered = 0;
                for (const ScreenRect& r : drawn) covered += inside(r, x, y) ? 1 : 0;
                bool in_hole = false;
                for (const ScreenRect& hole : c.holes) in_hole = in_hole || inside(hole, x, y);
                const int expected = inside(c.area, x, y) && !in_hole ? 1 : 0;
                ASSERT_EQ(covered, expected) << c.what << " at " << x << "," << y;
            }
        }
    }
}

TEST(PagePictures, ReadOncePerGenerationAndEmptyWhenUnreadable) {
    auto bytes = test::read_file(test::corpus_dir() / "pdf" / "003-pdflatex-image_pdflatex-image.pdf");
    auto doc = ui::view::document_record(test::parse(bytes), "image.pdf", std::nullopt);
    ASSERT_TRUE(doc);
    auto pictures = ui::view::page_pictures(*doc, 0);
    ASSERT_EQ(pictures->size(), 1u);
    EXPECT_EQ(ui::view::page_pictures(*doc, 0), pictures);  // the same list, not read again
    auto missing = ui::view::page_pictures(*doc, 4);
    EXPECT_TRUE(missing->empty());
    EXPECT_EQ(ui::view::page_pictures(*doc, 4), missing);
}

TEST(PageParagraphs, FoundOncePerTextLayer) {
    const std::string bytes = test::make_simple_pdf("Hello there");
    auto doc = ui::view::document_record(test::parse(bytes), "hello.pdf", std::nullopt);
    ASSERT_TRUE(doc);
    doc->render_error = "not asked in this test";
    EXPECT_EQ(ui::view::page_paragraphs(*doc, 0), nullptr);  // no text layer yet

    auto display = core::render::load_for_display(std::make_shared<const std::string>(bytes));
    ASSERT_TRUE(display);
    auto text = core::render::page_text(*display, 0);
    ASSERT_TRUE(text);
    doc->text_layers[0] = std::make_shared<const core::render::PageText>(*text);
    auto found = ui::view::page_paragraphs(*doc, 0);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().text, "Hello there");
    EXPECT_EQ(ui::view::page_paragraphs(*doc, 0), found);  // kept while the layer stays

    doc->text_layers[0] = std::make_shared<const core::render::PageText>();
    auto again = ui::view::page_paragraphs(*doc, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->empty());
    EXPECT_EQ(ui::view::page_paragraphs(*doc, 7), nullptr);  // past the last page
}

}  // namespace

namespace {

// The reader's answers: a page answered without words is answered, a later answer takes the
// place of an earlier one, and only pages with words are handed on (to the export).
TEST(ScanAnswers, EachPageKeepsItsLastAnswer) {
    ui::view::ScanAnswers answers;
    auto words = std::make_shared<const core::ocr::ScanWords>();
    answers.set(7, nullptr);
    answers.set(2, words);
    answers.set(4, words);
    answers.set(4, nullptr);  // read again, nothing found now
    const struct {
        std::uint64_t page;
        bool answered;
        bool has_words;
    } cases[] = {{0, false, false}, {2, true, true}, {4, true, false}, {7, true, false}, {8, false, false}, {1u << 30, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(answers.contains(c.page), c.answered) << c.page;
        EXPECT_EQ(answers.words(c.page) != nullptr, c.has_words) << c.page;
    }
    EXPECT_EQ(answers.size(), 3u);
    ASSERT_EQ(answers.found().size(), 1u);
    EXPECT_EQ(answers.found().at(2), words);
    answers.clear();
    EXPECT_EQ(answers.size(), 0u);
    EXPECT_FALSE(answers.contains(2));
    EXPECT_FALSE(answers.words(2));
}

}  // namespace
