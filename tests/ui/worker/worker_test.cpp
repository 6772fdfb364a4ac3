// The render thread and the UI's end of the render protocol, against real render threads
// fed a three-page sample file.
#include "ui/view/intake.hpp"
#include "ui/worker/worker.hpp"

#include "core/forms/shown.hpp"
#include "core/render/heap.hpp"

#include "ui/headless_frame.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "ui/app.hpp"
#include "ui/tabs/tabs.hpp"
#include "ui/view/view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <set>

namespace {

using namespace std::chrono_literals;
using ui::view::Document;
using ui::worker::FailedReply;
using ui::worker::OpenRequest;
using ui::worker::PageImageReply;
using ui::worker::PageTextReply;
using ui::worker::PageTextRequest;
using ui::worker::RenderPageRequest;
using ui::worker::RenderReply;
using ui::worker::RenderRequest;
using ui::worker::RequestKind;

std::filesystem::path three_pages() { return test::corpus_dir() / "pdf" / "026-latex-multicolumn_multicolumn.pdf"; }

ui::view::Snapshot three_page_bytes() { return ui::view::make_snapshot(test::read_file(three_pages())); }

// The next reply; none when nothing came in time.
std::optional<RenderReply> next_reply(core::threads::Receiver<RenderReply>& replies, std::chrono::milliseconds limit = test::kPatience) {
    std::optional<RenderReply> reply;
    test::wait_until([&] { return replies.try_receive(reply) != core::threads::Received::Empty; }, limit, 1ms);
    return reply;
}

// A render thread the test talks to directly; joined when the test lets go of its requests.
struct Thread {
    std::future<void> ended;  // waited for last, once the channels are gone
    core::threads::Sender<RenderRequest> requests;
    core::threads::Receiver<RenderReply> replies;
    core::threads::Sender<ui::worker::SpentPixels> spent;

    Thread() {
        auto [request_tx, request_rx] = core::threads::make_channel<RenderRequest>();
        auto [reply_tx, reply_rx] = core::threads::make_channel<RenderReply>();
        auto [spent_tx, spent_rx] = core::threads::make_channel<ui::worker::SpentPixels>();
        requests = std::move(request_tx);
        replies = std::move(reply_rx);
        spent = std::move(spent_tx);
        ended = std::async(std::launch::async,
                           [rx = std::move(request_rx), tx = std::move(reply_tx), back = std::move(spent_rx)]() mutable {
                               ui::worker::render_thread(std::move(rx), std::move(tx), {}, std::move(back));
                           });
    }

    PageImageReply image(RenderPageRequest request) {
        requests.send(request);
        auto reply = next_reply(replies);
        if (!reply || !std::holds_alternative<PageImageReply>(*reply)) return {};
        return std::get<PageImageReply>(std::move(*reply));
    }
};

// The page drawn straight by the renderer into fresh memory, to compare with.
std::vector<std::uint8_t> fresh_render(std::uint64_t page, float scale) {
    auto doc = core::render::load_for_display(three_page_bytes());
    if (!doc) return {};
    auto drawn = core::render::render_page(*doc, page, scale, {}, core::render::PixelFormat::rgb);
    return drawn ? std::move(drawn->pixels) : std::vector<std::uint8_t>{};
}

TEST(RenderThread, AnswersOnlyRequestsOfTheBytesItHasLoaded) {
    Thread t;
    auto bytes = three_page_bytes();
    t.requests.send(RenderPageRequest{false, 1, 1, 0});  // nothing loaded yet
    t.requests.send(OpenRequest{1, ui::view::make_snapshot("this is not a PDF file")});
    t.requests.send(RenderPageRequest{false, 1, 1, 0});  // the load failed
    t.requests.send(OpenRequest{2, bytes});
    t.requests.send(RenderPageRequest{false, 1, 1, 0});  // older bytes
    t.requests.send(PageTextRequest{1, 0});
    t.requests.send(RenderPageRequest{false, 0.5f, 2, 0});
    t.requests.send(RenderPageRequest{true, 0.25f, 2, 5});  // past the last page
    t.requests.send(PageTextRequest{2, 1});
    t.requests.send(PageTextRequest{2, 9});

    auto failed = next_reply(t.replies);
    ASSERT_TRUE(failed && std::holds_alternative<FailedReply>(*failed));
    EXPECT_EQ(std::get<FailedReply>(*failed).generation, 1u);
    EXPECT_EQ(std::get<FailedReply>(*failed).message, "cannot display this document: Invalid");

    auto page = next_reply(t.replies);
    ASSERT_TRUE(page && std::holds_alternative<PageImageReply>(*page));
    auto& image = std::get<PageImageReply>(*page);
    EXPECT_EQ(image.generation, 2u);
    EXPECT_EQ(image.page, 0u);
    EXPECT_FLOAT_EQ(image.scale, 0.5f);
    EXPECT_FALSE(image.thumbnail);
    EXPECT_NEAR(image.width, 297, 1);  // an A4 page at half a pixel per point
    EXPECT_NEAR(image.height, 420, 1);
    EXPECT_EQ(image.pixels.size(), std::size_t{image.width} * image.height * 3);  // RGB

    auto beyond = next_reply(t.replies);
    ASSERT_TRUE(beyond && std::holds_alternative<PageImageReply>(*beyond));
    auto& white = std::get<PageImageReply>(*beyond);
    EXPECT_EQ(white.width, 1u);
    EXPECT_EQ(white.height, 1u);
    EXPECT_EQ(white.pixels, (std::vector<std::uint8_t>{255, 255, 255}));
    EXPECT_EQ(white.generation, 2u);
    EXPECT_EQ(white.page, 5u);
    EXPECT_FLOAT_EQ(white.scale, 0.25f);
    EXPECT_TRUE(white.thumbnail);

    auto text = next_reply(t.replies);
    ASSERT_TRUE(text && std::holds_alternative<PageTextReply>(*text));
    EXPECT_EQ(std::get<PageTextReply>(*text).page, 1u);
    EXPECT_GT(std::get<PageTextReply>(*text).text->glyphs.size(), 100u);

    auto none = next_reply(t.replies);
    ASSERT_TRUE(none && std::holds_alternative<PageTextReply>(*none));
    EXPECT_EQ(std::get<PageTextReply>(*none).page, 9u);
    EXPECT_TRUE(std::get<PageTextReply>(*none).text->glyphs.empty());

    // Closing the requests ends the thread, with nothing more said.
    t.requests.close();
    EXPECT_EQ(t.ended.wait_for(test::kPatience), std::future_status::ready);
    std::optional<RenderReply> after;
    EXPECT_EQ(t.replies.try_receive(after), core::threads::Received::Closed);
}

// The first page's worker hands on the parse it drew from, and a render thread takes it in
// place of its own only when it is of the very buffer it is given and already made.
TEST(RenderThread, TheFirstPagesParseIsTakenOnlyForItsOwnBufferWhenMade) {
    auto [parse_to, parse_by] = core::threads::make_channel<ui::worker::EarlyParse>();
    auto early = ui::worker::draw_first_page_early(three_pages(), 1180, [](float, double, double, float) { return 0.5f; },
                                                   {}, {}, {}, std::move(parse_to));
    ASSERT_TRUE(early);
    auto page = early->receive();
    ASSERT_TRUE(page);
    auto handed = parse_by.receive();
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->source, page->bytes);
    EXPECT_EQ(handed->document.page_count(), 3u);
    {
        Thread t;
        auto [to, by] = core::threads::make_channel<ui::worker::EarlyParse>();
        to.send(std::move(*handed));
        t.requests.send(OpenRequest{1, page->bytes, std::move(by)});
        EXPECT_EQ(t.image(RenderPageRequest{false, 0.5f, 1, 1}).pixels, fresh_render(1, 0.5f));
    }

    // A parse that says it is of the buffer but holds a square page shows which one was drawn.
    const auto bytes = three_page_bytes();
    const auto square = ui::view::make_snapshot(test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"},
        "/Root 1 0 R"));
    auto parse_of = [&](ui::view::Snapshot source) {
        auto shown = core::forms::load_shown(square);
        EXPECT_TRUE(shown);
        return ui::worker::EarlyParse{std::move(source), std::move(shown->document), shown->bytes};
    };
    enum class Sent { Parse, Nothing, Closed };
    struct Case {
        const char* what;
        ui::view::Snapshot source;
        Sent sent;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"made from the buffer", bytes, Sent::Parse, true},
        {"made from another buffer of the same bytes", ui::view::make_snapshot(std::string(*bytes)), Sent::Parse, false},
        {"not made yet", bytes, Sent::Nothing, false},
        {"never to be made", bytes, Sent::Closed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Thread t;
        auto [to, by] = core::threads::make_channel<ui::worker::EarlyParse>();
        if (c.sent == Sent::Parse) to.send(parse_of(c.source));
        if (c.sent == Sent::Closed) to.close();
        t.requests.send(OpenRequest{1, bytes, std::move(by)});
        const PageImageReply image = t.image(RenderPageRequest{false, 1, 1, 0});
        EXPECT_EQ(image.width == 100u, c.taken) << image.width;  // else an A4 page
        // Sent too late: the thread parsed the buffer itself and keeps to it.
        if (c.sent == Sent::Nothing) {
            (void)to.send(parse_of(bytes));
            EXPECT_NE(t.image(RenderPageRequest{false, 1, 1, 0}).width, 100u);
        }
    }
}

// A field whose file gives it no appearance shows its value in the page and in its text.
TEST(RenderThread, AFieldWithoutAppearanceIsDrawnAndRead) {
    Thread t;
    t.requests.send(OpenRequest{1, ui::view::make_snapshot(test::make_pdf(
                                       {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [4 0 R] >>",
                                        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V (Shown value) "
                                        "/DA (/Helv 14 Tf 0 g) /Rect [0 0 200 100] >>"},
                                       "/Root 1 0 R"))});
    t.requests.send(PageTextRequest{1, 0});
    auto text = next_reply(t.replies);
    ASSERT_TRUE(text && std::holds_alternative<PageTextReply>(*text));
    const auto& layer = *std::get<PageTextReply>(*text).text;
    EXPECT_EQ(core::render::plain_text(layer, 0, layer.glyphs.size()), "Shown value");
    auto image = t.image(RenderPageRequest{false, 1, 1, 0});
    ASSERT_EQ(image.pixels.size(), 200u * 100 * 3);
    EXPECT_TRUE(std::any_of(image.pixels.begin(), image.pixels.end(), [](std::uint8_t v) { return v < 128; }));
}

// The render thread parses its bytes again after so many pages: the pages after that are
// drawn as before, and the text is still read.
TEST(RenderThread, PagesPastTheParseAgainAreDrawnAsBefore) {
    Thread t;
    t.requests.send(OpenRequest{1, three_page_bytes()});
    const std::size_t total = ui::worker::kPagesPerRenderParse + 3;
    std::vector<PageImageReply> last(3);
    for (std::size_t i = 0; i < total; ++i) {
        auto image = t.image(RenderPageRequest{false, 0.2f, 1, i % 3});
        ASSERT_EQ(image.generation, 1u) << i;
        ASSERT_EQ(image.page, i % 3) << i;
        if (i + 3 >= total) last[i % 3] = std::move(image);
        else t.spent.send(std::move(image.pixels));
    }
    for (std::uint64_t page = 0; page < 3; ++page) EXPECT_EQ(last[page].pixels, fresh_render(page, 0.2f)) << page;
    t.requests.send(PageTextRequest{1, 1});
    auto text = next_reply(t.replies);
    ASSERT_TRUE(text && std::holds_alternative<PageTextReply>(*text));
    EXPECT_GT(std::get<PageTextReply>(*text).text->glyphs.size(), 100u);
}

// At rest the render thread parses its bytes anew: what drawing left on its parse's heap (the
// pages' objects, fonts and glyphs) goes back whole, and the pages are drawn as before.
TEST(RenderThread, AtRestItsParseStartsAfresh) {
    if (!core::render::kOwnHeaps) GTEST_SKIP() << "the renderer's contexts are on the process heap";
    const auto expected = fresh_render(2, 0.5f);
    Thread t;
    t.requests.send(OpenRequest{1, three_page_bytes()});
    for (std::uint64_t page = 0; page < 3; ++page) {
        auto image = t.image(RenderPageRequest{false, 0.5f, 1, page});
        ASSERT_EQ(image.page, page);
        t.spent.send(std::move(image.pixels));  // a buffer back: the rest to come lets it go
    }
    t.requests.send(PageTextRequest{1, 1});
    ASSERT_TRUE(next_reply(t.replies));
    const std::size_t drawn = core::render::own_heaps_bytes();
    EXPECT_TRUE(test::wait_until([&] { return core::render::own_heaps_bytes() < drawn / 2; }, test::kPatience))
        << "held " << drawn << ", now " << core::render::own_heaps_bytes();
    EXPECT_EQ(t.image(RenderPageRequest{false, 0.5f, 1, 2}).pixels, expected);
}

// The next page images, in order; fewer when one does not come in time or is not an image.
std::vector<PageImageReply> next_images(core::threads::Receiver<RenderReply>& replies, int count) {
    std::vector<PageImageReply> images;
    for (int i = 0; i < count; ++i) {
        auto reply = next_reply(replies);
        if (!reply || !std::holds_alternative<PageImageReply>(*reply)) break;
        images.push_back(std::get<PageImageReply>(std::move(*reply)));
    }
    return images;
}

// A thumbnail asked for right after its page's image is made from that image: the same size
// and much the same pixels as drawing the page small. Another page is drawn as before.
TEST(RenderThread, AThumbnailAfterItsPageImageIsMadeFromIt) {
    Thread t;
    t.requests.send(OpenRequest{1, three_page_bytes()});
    t.requests.send(RenderPageRequest{true, 0.25f, 1, 1});  // drawn: nothing to make it from
    t.requests.send(RenderPageRequest{false, 1.5f, 1, 1});
    t.requests.send(RenderPageRequest{true, 0.25f, 1, 1});  // made from the image
    t.requests.send(RenderPageRequest{true, 0.25f, 1, 2});  // another page: drawn
    std::vector<PageImageReply> images = next_images(t.replies, 4);
    ASSERT_EQ(images.size(), 4u);
    const auto& drawn = images[0];
    const auto& made = images[2];
    EXPECT_TRUE(made.thumbnail);
    EXPECT_EQ(made.page, 1u);
    EXPECT_FLOAT_EQ(made.scale, 0.25f);
    EXPECT_NEAR(made.width, drawn.width, 1);
    EXPECT_NEAR(made.height, drawn.height, 1);
    ASSERT_EQ(made.pixels.size(), std::size_t{made.width} * made.height * 3);
    // Compared where both have pixels: the text lines are grey smudges in both.
    double difference = 0, ink = 0;
    const std::uint32_t w = std::min(made.width, drawn.width), h = std::min(made.height, drawn.height);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const int a = made.pixels[(std::size_t{y} * made.width + x) * 3];
            const int b = drawn.pixels[(std::size_t{y} * drawn.width + x) * 3];
            difference += std::abs(a - b);
            ink += 255 - b;
        }
    EXPECT_GT(ink, 0);                    // the page has text to compare
    EXPECT_LT(difference, ink * 0.6);     // and the two show it in the same places
    EXPECT_EQ(images[3].page, 2u);
    EXPECT_TRUE(images[3].thumbnail);
    EXPECT_NEAR(images[3].width, drawn.width, 1);
}

// A thumbnail asked for alone, at the scale its page's image was drawn at (a page paged past
// without its thumbnail), has the very pixels of one made right after that image; one asked
// at a scale below its own is drawn at its own.
TEST(RenderThread, AThumbnailDrawnAtItsPageScaleIsTheOneMadeFromTheImage) {
    Thread t;
    t.requests.send(OpenRequest{1, three_page_bytes()});
    t.requests.send(RenderPageRequest{false, 1.5f, 1, 1});
    t.requests.send(RenderPageRequest{true, 0.25f, 1, 1});                // made from the image
    t.requests.send(RenderPageRequest{true, 0.25f, 1, 1, 1.5f});          // drawn at 1.5, shrunk
    t.requests.send(RenderPageRequest{true, 0.25f, 1, 1, 0.1f});          // below its scale: drawn
    t.requests.send(RenderPageRequest{true, 0.25f, 1, 1});                // drawn small
    std::vector<PageImageReply> images = next_images(t.replies, 5);
    ASSERT_EQ(images.size(), 5u);
    const auto& with_image = images[1];
    const auto& alone = images[2];
    const auto& below = images[3];
    for (const PageImageReply* thumb : {&with_image, &alone, &below}) {
        EXPECT_TRUE(thumb->thumbnail);
        EXPECT_EQ(thumb->page, 1u);
        EXPECT_FLOAT_EQ(thumb->scale, 0.25f);
    }
    EXPECT_EQ(alone.width, with_image.width);
    EXPECT_EQ(alone.height, with_image.height);
    EXPECT_EQ(alone.pixels, with_image.pixels);
    EXPECT_EQ(below.pixels, images[4].pixels);
    EXPECT_NE(images[4].pixels, with_image.pixels);  // so the first comparison tells them apart
}

// The shrunk image against the mean of each pixel's square taken the slow way, for sizes
// that divide evenly, that do not, that keep one side, and down to one pixel; rows wider
// than one step of the summing and not a whole number of steps; squares of many bright rows,
// whose sums no longer fit in 16 bits; and a page image shrunk to a thumbnail.
TEST(ShrinkImage, EachPixelIsTheRoundedMeanOfTheSquareItCovers) {
    struct Case {
        std::uint32_t width, height, to_width, to_height;
        std::uint8_t floor = 0;  // the least value of the source bytes
    };
    const Case cases[] = {{8, 8, 2, 2},       {7, 5, 3, 2},          {10, 3, 10, 1},   {5, 9, 1, 1},
                          {6, 4, 4, 4},       {1, 1, 1, 1},          {13, 6, 5, 2},    {3, 600, 2, 2, 0xf0},
                          {2, 258, 1, 1, 0xff}, {3, 257, 3, 1, 0xff}, {620, 877, 89, 126}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> source(std::size_t{c.width} * c.height * 3);
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<std::uint8_t>((i * 37 + i / 5 * 11) % 256) | c.floor;
        const auto shrunk = ui::worker::shrink_image(source, c.width, c.height, c.to_width, c.to_height);
        ASSERT_EQ(shrunk.size(), std::size_t{c.to_width} * c.to_height * 3);
        // Shrunk into an earlier image's buffer of the same size, nothing of it is left.
        std::vector<std::uint8_t> earlier(shrunk.size(), 0x5a);
        EXPECT_EQ(ui::worker::shrink_image(source, c.width, c.height, c.to_width, c.to_height, std::move(earlier)), shrunk);
        for (std::uint32_t y = 0; y < c.to_height; ++y)
            for (std::uint32_t x = 0; x < c.to_width; ++x) {
                const std::uint32_t x0 = x * c.width / c.to_width, y0 = y * c.height / c.to_height;
                const std::uint32_t x1 = std::max(x0 + 1, (x + 1) * c.width / c.to_width);
                const std::uint32_t y1 = std::max(y0 + 1, (y + 1) * c.height / c.to_height);
                for (int channel = 0; channel < 3; ++channel) {
                    std::uint32_t sum = 0;
                    for (std::uint32_t sy = y0; sy < y1; ++sy)
                        for (std::uint32_t sx = x0; sx < x1; ++sx) sum += source[(std::size_t{sy} * c.width + sx) * 3 + channel];
                    const std::uint32_t count = (x1 - x0) * (y1 - y0);
                    EXPECT_EQ(shrunk[(std::size_t{y} * c.to_width + x) * 3 + channel], (sum + count / 2) / count)
                        << c.width << "x" << c.height << " to " << c.to_width << "x" << c.to_height << " at " << x << ","
                        << y;
                }
            }
    }
}

// Pixels handed back are drawn into again only for an image of their very size, and never
// show through: each image equals the page drawn into fresh memory.
TEST(RenderThread, SpentPixelsAreDrawnIntoAgainWithoutStalePixels) {
    Thread t;
    t.requests.send(OpenRequest{1, three_page_bytes()});
    PageImageReply first = t.image(RenderPageRequest{false, 0.5f, 1, 0});
    ASSERT_GT(first.width, 1u);
    // An earlier page's buffer, with a block of dark pixels besides its own ink.
    std::fill(first.pixels.begin() + first.pixels.size() / 2, first.pixels.end(), std::uint8_t{0x10});
    const std::uint8_t* memory = first.pixels.data();
    t.spent.send(std::move(first.pixels));
    PageImageReply second = t.image(RenderPageRequest{false, 0.5f, 1, 1});
    EXPECT_EQ(second.pixels.data(), memory);  // drawn into the buffer handed back
    EXPECT_TRUE(second.pixels == fresh_render(1, 0.5f));

    // A buffer of another size is kept aside, not written past nor shrunk into.
    const std::uint8_t* other = second.pixels.data();
    t.spent.send(std::move(second.pixels));
    PageImageReply larger = t.image(RenderPageRequest{false, 0.75f, 1, 2});
    EXPECT_NE(larger.pixels.data(), other);
    EXPECT_EQ(larger.pixels.size(), std::size_t{larger.width} * larger.height * 3);
    EXPECT_TRUE(larger.pixels == fresh_render(2, 0.75f));
    PageImageReply smaller = t.image(RenderPageRequest{false, 0.25f, 1, 0});
    EXPECT_NE(smaller.pixels.data(), other);
    EXPECT_EQ(smaller.pixels.size(), std::size_t{smaller.width} * smaller.height * 3);
    EXPECT_TRUE(smaller.pixels == fresh_render(0, 0.25f));
    // The kept one still serves an image of its size later.
    PageImageReply same = t.image(RenderPageRequest{false, 0.5f, 1, 2});
    EXPECT_EQ(same.pixels.data(), other);
    EXPECT_TRUE(same.pixels == fresh_render(2, 0.5f));
}

TEST(SparePixels, ServePagingAndGoOnceNoImageWasAskedForAWhile) {
    using ui::worker::SparePixels;
    using ui::worker::kSparePixelsRest;
    auto [back, spent] = core::threads::make_channel<ui::worker::SpentPixels>();
    SparePixels spares(std::move(spent));
    constexpr std::size_t kBytes = 300u << 10;
    const auto start = SparePixels::Clock::now();
    EXPECT_FALSE(spares.rest_deadline());  // nothing used, nothing to let go
    EXPECT_TRUE(spares.take(kBytes, start).empty());
    ASSERT_TRUE(spares.rest_deadline());
    EXPECT_EQ(*spares.rest_deadline(), start + kSparePixelsRest);  // armed: the image's buffer may come back

    // Paging: the buffer handed back serves the next image, and each use puts the rest off.
    back.send(std::vector<std::uint8_t>(kBytes, 7));
    const auto paging = start + kSparePixelsRest / 2;
    std::vector<std::uint8_t> buffer = spares.take(kBytes, paging);
    ASSERT_EQ(buffer.size(), kBytes);
    EXPECT_EQ(buffer.front(), 7);
    spares.keep(std::move(buffer), paging);
    EXPECT_EQ(spares.held_bytes(), kBytes);
    EXPECT_FALSE(spares.let_go_if_rested(start + kSparePixelsRest));
    EXPECT_EQ(spares.held_bytes(), kBytes);

    // Rested: what is held goes, and so does a buffer still on its way back.
    back.send(std::vector<std::uint8_t>(2 * kBytes, 9));
    EXPECT_TRUE(spares.let_go_if_rested(paging + kSparePixelsRest));
    EXPECT_EQ(spares.held_bytes(), 0u);
    EXPECT_FALSE(spares.rest_deadline());
    EXPECT_FALSE(spares.let_go_if_rested(paging + 3 * kSparePixelsRest));  // once
    EXPECT_TRUE(spares.take(2 * kBytes, paging + 3 * kSparePixelsRest).empty());
    EXPECT_TRUE(spares.take(kBytes, paging + 3 * kSparePixelsRest).empty());
}

TEST(RenderThread, EndsWhenNobodyTakesItsAnswer) {
    Thread t;
    t.requests.send(OpenRequest{1, three_page_bytes()});
    t.replies.close();  // the document was dropped while the page was being drawn
    t.requests.send(RenderPageRequest{false, 1, 1, 0});
    EXPECT_EQ(t.ended.wait_for(test::kPatience), std::future_status::ready);
    EXPECT_FALSE(t.requests.receiver_alive());
}

// A document whose replies the test writes itself.
struct Held {
    Document doc;
    core::threads::Sender<RenderReply> reply;
    core::threads::Receiver<ui::worker::SpentPixels> spent;
    std::unique_ptr<ui::shell::Shell> shell = ui::shell::Shell::headless();

    Held() : doc(*ui::view::document_record(test::parse(test::make_simple_pdf()), "a.pdf", std::nullopt)) {
        auto [tx, rx] = core::threads::make_channel<RenderReply>();
        doc.render_channel.replies = std::move(rx);
        reply = std::move(tx);
        auto [spent_tx, spent_rx] = core::threads::make_channel<ui::worker::SpentPixels>();
        doc.render_channel.spent_pixels = std::move(spent_tx);
        spent = std::move(spent_rx);
    }

    void image(std::uint64_t generation, std::uint64_t page, bool thumbnail, float scale = 1) {
        reply.send(PageImageReply{{1, 2, 3, 4, 5, 6}, 2, 1, generation, page, scale, thumbnail});  // RGB
    }
};

// The view's copy of the document goes once nothing has read through it for a while, so an
// idle window holds one parse of the file; what it read stays, and a later read parses again.
TEST(ReceiveRendered, TheViewsCopyIsLetGoOnceTheViewRests) {
    Held h;
    // The view reads these bytes through its copy; the model in hand is another file.
    h.doc.bytes = ui::view::make_snapshot(test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
         "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) >>"},
        "/Root 1 0 R"));
    h.doc.page_objects.clear();
    const auto comments = ui::view::page_annotations(h.doc, 0);
    ASSERT_EQ(comments->size(), 1u);
    EXPECT_EQ((*comments)[0].contents, "note");
    ASSERT_TRUE(h.doc.reading.model);
    ui::view::receive_rendered(h.doc, *h.shell);
    EXPECT_TRUE(h.doc.reading.model) << "read just now";
    h.doc.reading.last_read -= ui::view::kReadingCopyRest;
    ui::view::receive_rendered(h.doc, *h.shell);
    EXPECT_FALSE(h.doc.reading.model);
    EXPECT_EQ(ui::view::page_annotations(h.doc, 0), comments) << "kept, not read again";
    h.doc.annotations.clear();
    const auto again = ui::view::page_annotations(h.doc, 0);
    ASSERT_EQ(again->size(), 1u);
    EXPECT_EQ((*again)[0].contents, "note");
    EXPECT_TRUE(h.doc.reading.model) << "parsed again for the next read";
}

TEST(ReceiveRendered, ImagesAndTextOfTheCurrentGenerationFillTheCaches) {
    Held h;
    h.doc.generation = 2;
    h.doc.pending = {{RequestKind::PageImage, 0}, {RequestKind::Thumbnail, 0}, {RequestKind::TextLayer, 0}};
    h.image(2, 0, true, 0.2f);
    ui::view::receive_rendered(h.doc, *h.shell);
    ASSERT_TRUE(h.doc.thumbnails.contains(0));
    EXPECT_FALSE(h.doc.page_textures.contains(0));
    EXPECT_EQ(h.doc.pending.size(), 2u);
    EXPECT_FALSE(h.doc.pending.contains({RequestKind::Thumbnail, 0}));  // the image's own request only
    EXPECT_EQ(h.doc.thumbnails.find(0)->texture.width(), 2);
    EXPECT_FLOAT_EQ(h.doc.thumbnails.find(0)->scale, 0.2f);

    // A new image of the page replaces the old texture; one of older bytes is dropped
    // without touching the pending set.
    h.image(2, 0, false, 1.0f);
    ui::view::receive_rendered(h.doc, *h.shell);
    auto first = h.doc.page_textures.find(0)->texture.id();
    h.doc.pending.insert({RequestKind::PageImage, 0});
    h.image(1, 0, false, 3.0f);
    ui::view::receive_rendered(h.doc, *h.shell);
    EXPECT_EQ(h.doc.page_textures.find(0)->texture.id(), first);
    EXPECT_TRUE(h.doc.pending.contains({RequestKind::PageImage, 0}));
    h.image(2, 0, false, 2.0f);
    ui::view::receive_rendered(h.doc, *h.shell);
    EXPECT_NE(h.doc.page_textures.find(0)->texture.id(), first);
    EXPECT_FLOAT_EQ(h.doc.page_textures.find(0)->scale, 2.0f);
    EXPECT_EQ(h.doc.page_textures.find(0)->generation, 2u);

    auto layer = std::make_shared<const core::render::PageText>();
    h.reply.send(PageTextReply{layer, 1, 0});
    ui::view::receive_rendered(h.doc, *h.shell);
    EXPECT_TRUE(h.doc.text_layers.empty());
    h.reply.send(PageTextReply{layer, 2, 0});
    ui::view::receive_rendered(h.doc, *h.shell);
    EXPECT_EQ(h.doc.text_layers.at(0), layer);
    EXPECT_EQ(h.doc.raw_text_layers.at(0), layer);
    EXPECT_TRUE(h.doc.pending.empty());
}

// Once its texture is made (or the image is of older bytes), an image's own buffer goes back
// to the render thread, pixels and all; nothing else is sent back.
TEST(ReceiveRendered, EachImageBufferGoesBackOnceItsTextureIsMade) {
    Held h;
    h.doc.generation = 2;
    struct Case {
        std::uint64_t generation;
        bool thumbnail;
    };
    for (const Case c : {Case{2, false}, Case{2, true}, Case{1, false}}) {
        std::vector<std::uint8_t> pixels{9, 8, 7, 6, 5, 4};
        const std::uint8_t* memory = pixels.data();
        h.reply.send(PageImageReply{std::move(pixels), 2, 1, c.generation, 0, 1, c.thumbnail});
        h.reply.send(PageTextReply{std::make_shared<const core::render::PageText>(), 2, 0});
        ui::view::receive_rendered(h.doc, *h.shell);
        std::optional<ui::worker::SpentPixels> back;
        ASSERT_EQ(h.spent.try_receive(back), core::threads::Received::Value) << c.generation << c.thumbnail;
        EXPECT_EQ(back->data(), memory);
        EXPECT_EQ(*back, (std::vector<std::uint8_t>{9, 8, 7, 6, 5, 4}));
        EXPECT_EQ(h.spent.try_receive(back), core::threads::Received::Empty);
    }
    EXPECT_EQ(h.doc.page_textures.find(0)->texture.width(), 2);
    EXPECT_EQ(h.doc.thumbnails.find(0)->texture.width(), 2);
}

TEST(ReceiveRendered, AnImageTheGpuRefusesLeavesTheBlankSheetWithoutAskingAgain) {
    Held h;
    h.doc.pending = {{RequestKind::PageImage, 0}};
    h.reply.send(PageImageReply{{255, 255, 255, 255}, 2, 2, 1, 0, 1.3333334f, false});  // too few pixels
    ui::view::receive_rendered(h.doc, *h.shell);
    ASSERT_TRUE(h.doc.page_textures.contains(0));
    EXPECT_FALSE(h.doc.page_textures.find(0)->texture);
    EXPECT_TRUE(h.doc.pending.empty());

    auto [tx, rx] = core::threads::make_channel<RenderRequest>();
    h.doc.render_channel.requests = std::move(tx);
    ASSERT_TRUE(test_frame::run(*h.shell, [&](ui::shell::Shell&) {
        ui::view::paint_page(*ImGui::GetBackgroundDrawList(), h.doc, 0, {0, 0, 100, 100}, 1.3333334f, 1);
    }));
    std::optional<RenderRequest> sent;
    EXPECT_EQ(rx.try_receive(sent), core::threads::Received::Empty);
}

TEST(ReceiveRendered, AFailureOfTheseBytesIsKeptAndStopsAllRequests) {
    Held h;
    h.doc.generation = 3;
    h.doc.pending = {{RequestKind::PageImage, 0}, {RequestKind::Thumbnail, 0}, {RequestKind::TextLayer, 0}};
    h.reply.send(FailedReply{"older", 2});
    ui::view::receive_rendered(h.doc, *h.shell);
    EXPECT_FALSE(h.doc.render_error);
    EXPECT_EQ(h.doc.pending.size(), 3u);

    h.reply.send(FailedReply{"PDF error: cannot display this document: broken", 3});
    h.reply.close();  // a thread that ended after its answer: no more is said of it
    ui::view::receive_rendered(h.doc, *h.shell);
    EXPECT_EQ(h.doc.render_error, "PDF error: cannot display this document: broken");
    EXPECT_TRUE(h.doc.pending.empty());
    ui::view::receive_rendered(h.doc, *h.shell);
    EXPECT_EQ(h.doc.render_error, "PDF error: cannot display this document: broken");
}

core::pdf::PdfDocument three_page_model() {
    auto opened = core::pdf::open_pdf(*three_page_bytes(), std::nullopt);
    EXPECT_TRUE(opened.has_value());
    return std::move(opened->document);
}

// Takes in replies each "frame" until `done` holds or the deadline has passed.
template <class Done>
bool receive_until(Document& doc, ui::shell::Shell& shell, Done done) {
    return test::wait_until([&] {
        ui::view::receive_rendered(doc, shell);
        return done();
    }, test::kPatience, 2ms);
}

void paint(ui::shell::Shell& shell, Document& doc, std::initializer_list<std::uint64_t> pages) {
    ASSERT_TRUE(test_frame::run(shell, [&](ui::shell::Shell&) {
        for (auto page : pages)
            ui::view::paint_page(*ImGui::GetBackgroundDrawList(), doc, page, {0, 0, 612, 792}, 1.3333334f, 1);
    }));
}

TEST(RenderProtocol, VisiblePagesArriveTwoAtATimeAndAnEditRendersThemAgain) {
    auto shell = ui::shell::Shell::headless();
    auto doc = ui::view::new_document(three_page_model(), three_pages(), "multicolumn.pdf", shell->repaint_handle(), false);
    ASSERT_TRUE(doc) << core::pdf::core_error_text(doc.error());
    ASSERT_EQ(doc->pages.size(), 3u);
    EXPECT_FALSE(shell->repaint_due().has_value());  // a successful load says nothing

    paint(*shell, *doc, {0, 1, 2});
    EXPECT_EQ(doc->pending.size(), 2u);
    ASSERT_TRUE(receive_until(*doc, *shell, [&] { return doc->page_textures.size() == 2; }));
    EXPECT_TRUE(doc->pending.empty());
    EXPECT_FALSE(doc->page_textures.contains(2));  // never asked: the limit was reached
    EXPECT_TRUE(shell->repaint_due().has_value());  // the thread woke the frame loop
    auto& first = *doc->page_textures.find(0);
    EXPECT_EQ(first.generation, 1u);
    EXPECT_NEAR(first.texture.width(), 793, 1);  // 595 points at 4/3 pixels per point

    paint(*shell, *doc, {0, 1, 2});
    EXPECT_EQ(doc->pending.size(), 1u);  // only the page still without an image
    ASSERT_TRUE(receive_until(*doc, *shell, [&] { return doc->page_textures.size() == 3; }));
    EXPECT_FALSE(ui::view::view_text_layer(*doc, 1));
    ASSERT_TRUE(receive_until(*doc, *shell, [&] { return ui::view::cached_text_layer(*doc, 1) != nullptr; }));
    EXPECT_FALSE(ui::view::cached_text_layer(*doc, 1)->glyphs.empty());

    // New bytes of the same page sizes: the images stay on screen until their renders of
    // the new generation arrive, even at the same scale.
    paint(*shell, *doc, {0});
    EXPECT_TRUE(doc->pending.empty());
    ui::view::install_document_bytes(*doc, three_page_bytes());
    EXPECT_EQ(doc->page_textures.size(), 3u);
    EXPECT_TRUE(doc->text_layers.empty());
    paint(*shell, *doc, {0, 1});
    ASSERT_TRUE(receive_until(*doc, *shell, [&] {
        return doc->pending.empty() && doc->page_textures.find(0)->generation == 2 && doc->page_textures.find(1)->generation == 2;
    }));
}

TEST(RenderProtocol, BytesTheRendererCannotReadShowTheFailureUntilTheNextEdit) {
    auto shell = ui::shell::Shell::headless();
    auto doc = ui::view::new_document(three_page_model(), std::nullopt, "x.pdf", shell->repaint_handle(), false);
    ASSERT_TRUE(doc);
    auto good = doc->bytes;
    ui::view::install_document_bytes(*doc, ui::view::make_snapshot("%PDF-1.7\nnothing else"));
    paint(*shell, *doc, {0});  // asked before the failure is known
    ASSERT_TRUE(receive_until(*doc, *shell, [&] { return doc->render_error.has_value(); }));
    EXPECT_EQ(*doc->render_error, "cannot display this document: Invalid");
    EXPECT_TRUE(doc->pending.empty());
    paint(*shell, *doc, {0, 1});
    EXPECT_TRUE(doc->pending.empty());

    ui::view::install_document_bytes(*doc, good);
    EXPECT_FALSE(doc->render_error);
    paint(*shell, *doc, {0});
    ASSERT_TRUE(receive_until(*doc, *shell, [&] { return doc->page_textures.contains(0); }));
    EXPECT_EQ(doc->page_textures.find(0)->generation, 3u);
}

// The ids of this process's threads named "render".
std::set<std::string> render_threads() {
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "render") ids.insert(task.path().filename());
    }
    return ids;
}

TEST(RenderProtocol, EachDocumentHasItsRenderThreadUntilItIsDropped) {
    auto before = render_threads();
    auto doc = ui::view::new_document(three_page_model(), std::nullopt, "x.pdf", {}, false);
    ASSERT_TRUE(doc);
    // The thread names itself once it runs.
    std::vector<std::string> started;
    ASSERT_TRUE(test::wait_until([&] {
        for (const auto& id : render_threads())
            if (!before.contains(id)) started.push_back(id);
        return !started.empty();
    }, test::kPatience, 1ms)) << "no render thread started";
    ASSERT_EQ(started.size(), 1u);

    doc = std::unexpected(core::pdf::CoreError::internal("dropped"));  // the thread waits for a request
    EXPECT_TRUE(test::wait_until([&] { return !render_threads().contains(started[0]); }, test::kPatience, 2ms))
        << "the render thread outlived its document";
}

core::threads::ThreadResult<void> refuse(core::threads::ThreadKind, std::string,
                                                       std::move_only_function<void()>) {
    return std::unexpected(core::threads::ThreadError{EAGAIN});
}

std::vector<std::pair<core::threads::ThreadKind, std::string>> started_threads;

core::threads::ThreadResult<void> record_and_start(core::threads::ThreadKind kind, std::string name,
                                                                 std::move_only_function<void()> work) {
    started_threads.emplace_back(kind, name);
    return core::threads::spawn(kind, std::move(name), std::move(work));
}

TEST(RenderProtocol, TheRenderThreadAndTheReaderWalkDocumentsOnTheLargerStack) {
    started_threads.clear();
    {
        auto doc = ui::view::new_document(three_page_model(), std::nullopt, "x.pdf", {}, true, record_and_start);
        ASSERT_TRUE(doc);
    }
    using Kind = core::threads::ThreadKind;
    EXPECT_EQ(started_threads, (std::vector<std::pair<Kind, std::string>>{{Kind::Document, "render"},
                                                                           {Kind::Document, "reader"}}));
}

TEST(RenderProtocol, ADocumentWhoseThreadCannotStartIsNotOpenedAndTheOthersGoOn) {
    auto direct = ui::view::new_document(three_page_model(), std::nullopt, "x.pdf", {}, false, refuse);
    ASSERT_FALSE(direct);
    EXPECT_EQ(core::pdf::core_error_text(direct.error()), "cannot start the render thread: Resource temporarily unavailable");

    auto shell = ui::shell::Shell::headless();
    ui::App app;
    app.repaint = shell->repaint_handle();
    ASSERT_TRUE(ui::tabs::install_document(app, core::pdf::open_pdf(*three_page_bytes(), std::nullopt).value(), three_pages(),
                                           false, nullptr));
    app.start_thread = refuse;
    EXPECT_FALSE(ui::tabs::install_document(app, core::pdf::new_pdf(), std::nullopt, false, nullptr));
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text,
              "Cannot open the document: cannot start the render thread: Resource temporarily unavailable");
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.active->name, "026-latex-multicolumn_multicolumn.pdf");
    EXPECT_TRUE(app.parked.empty());

    // The open tab's own thread still answers.
    paint(*shell, *app.active, {0});
    EXPECT_TRUE(receive_until(*app.active, *shell, [&] { return app.active->page_textures.contains(0); }));
}

}  // namespace

namespace {

TEST(RenderProtocol, TheLogNamesTheFrameTheFirstPageImageIsShownIn) {
    test::TempDir dir;
    auto shell = ui::shell::Shell::headless();
    ui::App app;
    app.pointer.log = ui::pointer::open_log(dir / "PelagrinPDF.log");
    ASSERT_TRUE(app.pointer.log);
    ASSERT_TRUE(ui::tabs::install_document(app, core::pdf::open_pdf(*three_page_bytes(), std::nullopt).value(), three_pages(),
                                           false, nullptr));
    ASSERT_TRUE(shell->run_headless_frame(app));
    auto first_page_lines = [&] {
        std::fflush(app.pointer.log->file.get());
        auto text = test::read_file(dir / "PelagrinPDF.log");
        std::size_t count = 0;
        for (auto at = text.find("first page drawn (unix time "); at != std::string::npos;
             at = text.find("first page drawn", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(first_page_lines(), 0u);
    app.active->page_textures.insert(0, {});
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_EQ(first_page_lines(), 1u);
}

}  // namespace
