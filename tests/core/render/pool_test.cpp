// Pages drawn and read on several threads: the same results as on one thread, in order,
// one page's failure its own, memory bounded by the window, the worker count from the
// process's CPUs.
#include "core/render/pool.hpp"

#include "core/pdf/document.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>

namespace render = core::render;

namespace {

// A missing file throws with its name, which gtest reports as a failure of the calling test. The
// bytes come back in a shared pointer so that the single document and the run's workers parse one
// and the same buffer.
std::shared_ptr<const std::string> corpus_file(const char* name) {
    auto bytes = core::pdf::read_file_bytes(test::corpus_dir() / "pdf" / name);
    if (!bytes) throw std::runtime_error(std::string("corpus file missing: ") + name);
    return std::make_shared<const std::string>(std::move(*bytes));
}

// Turns a load error into an exception carrying its text, so a test gets a document it can use at
// once. The document serves as the one-thread side of the comparisons.
render::DisplayDocument load(const std::shared_ptr<const std::string>& bytes) {
    auto doc = render::load_for_display(bytes);
    if (!doc) throw std::runtime_error(core::pdf::core_error_text(doc.error()));
    return std::move(*doc);
}

// Each worker draws with a context of its own; the pixels must not depend on which worker
// drew a page or what it drew before.
TEST(PageRun, DrawsEveryPageAsOneThreadDoes) {
    struct Case {
        const char* file;
        std::size_t pages;
        float scale;
    };
    // `pages` is the number of leading pages drawn, not necessarily the file's page count; the
    // check below asks for at least that many, so no index in the list can be out of range.
    for (const Case& c : {Case{"004-pdflatex-4-pages_pdflatex-4-pages.pdf", 4, 1.5f},
                          Case{"009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", 117, 1.0f},
                          Case{"022-pdfkit_pdfkit.pdf", 1, 1.5f}, Case{"023-cmyk-image_cmyk-image.pdf", 1, 1.5f},
                          Case{"024-annotations_annotated_pdf.pdf", 1, 1.5f}}) {
        auto bytes = corpus_file(c.file);
        auto single = load(bytes);
        ASSERT_GE(single.page_count(), c.pages) << c.file;
        for (auto format : {render::PixelFormat::rgba, render::PixelFormat::rgb}) {
            std::vector<render::PageToDraw> wanted;
            // Backwards and with a repeat, so that workers meet pages in another order.
            for (std::size_t p = c.pages; p-- > 0;) wanted.push_back({p, c.scale});
            // For a four-page file the list is now 3, 2, 1, 0, 0: five items, where the repeated
            // page must give the same pixels both times.
            wanted.push_back({0, c.scale});
            auto run = render::render_pages(bytes, wanted, format, {.most_workers = 3});
            for (const auto& w : wanted) {
                // The result has two layers: the outer one is empty once the run has no more
                // items, the inner one holds either the page or that page's error. Both must be
                // tested before the page is read.
                auto ours = run.next();
                ASSERT_TRUE(ours && *ours) << c.file << " page " << w.page;
                auto expected = render::render_page(single, w.page, c.scale, {}, format);
                ASSERT_TRUE(expected);
                EXPECT_EQ((*ours)->width, expected->width);
                EXPECT_EQ((*ours)->height, expected->height);
                EXPECT_EQ((*ours)->format, format);
                EXPECT_TRUE((*ours)->pixels == expected->pixels) << c.file << " page " << w.page;
            }
            EXPECT_FALSE(run.next());
        }
    }
}

TEST(PageRun, ReadsEveryPageTextAsOneThreadDoes) {
    auto bytes = corpus_file("004-pdflatex-4-pages_pdflatex-4-pages.pdf");
    auto single = load(bytes);
    auto run = render::page_texts(bytes, single.page_count());
    for (std::size_t p = 0; p < single.page_count(); ++p) {
        auto ours = run.next();
        ASSERT_TRUE(ours && *ours) << p;
        auto expected = render::page_text(single, p);
        ASSERT_TRUE(expected);
        ASSERT_EQ((*ours)->glyphs.size(), expected->glyphs.size()) << p;
        // Guards the comparison: two empty text layers would also be equal.
        EXPECT_GT(expected->glyphs.size(), 100u);
        EXPECT_EQ(render::plain_text(**ours, 0, (*ours)->glyphs.size()),
                  render::plain_text(*expected, 0, expected->glyphs.size()));
        // An assertion rather than an expectation, so a shifted page stops at its first differing
        // glyph instead of reporting each one after it.
        for (std::size_t g = 0; g < expected->glyphs.size(); ++g)
            ASSERT_EQ((*ours)->glyphs[g].quad[0].x, expected->glyphs[g].quad[0].x) << p << " glyph " << g;
        EXPECT_EQ((*ours)->lines.size(), expected->lines.size());
    }
    EXPECT_FALSE(run.next());
}

TEST(PageRun, AFailedPageIsThatPageOnly) {
    auto bytes = corpus_file("004-pdflatex-4-pages_pdflatex-4-pages.pdf");
    // The file has four pages, so index 9 fails between two pages that exist. Its message counts
    // from one and therefore names page 10.
    auto run = render::render_pages(bytes, {{0, 0.5f}, {9, 0.5f}, {3, 0.5f}}, render::PixelFormat::rgb);
    // The declarators are initialised from left to right, so the three calls take the items in the
    // order they were asked for.
    auto first = run.next(), missing = run.next(), last = run.next();
    ASSERT_TRUE(first && missing && last);
    EXPECT_TRUE(*first);
    ASSERT_FALSE(*missing);
    EXPECT_EQ(missing->error().kind, core::pdf::CoreErrorKind::Invalid);
    EXPECT_EQ(core::pdf::core_error_text(missing->error()), "page 10 does not exist");
    EXPECT_TRUE(*last);
    EXPECT_FALSE(run.next());
}

TEST(PageRun, BytesThatCannotBeParsedFailEachItem) {
    auto bytes = std::make_shared<const std::string>("not a PDF at all");
    auto run = render::render_pages(bytes, {{0, 1}, {1, 1}, {2, 1}}, render::PixelFormat::rgba);
    for (int i = 0; i < 3; ++i) {
        auto page = run.next();
        ASSERT_TRUE(page);
        ASSERT_FALSE(*page);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with the prefix, whatever reason follows it.
        EXPECT_EQ(core::pdf::core_error_text(page->error()).rfind("cannot display this document: ", 0), 0u);
    }
    EXPECT_FALSE(run.next());
}

// However fast the workers are, no more items are begun than the window allows ahead of the
// taker; and a run let go early begins nothing more.
TEST(PageRun, WorkersStayWithinTheWindowAndStopWhenTheRunEnds) {
    auto bytes = corpus_file("004-pdflatex-4-pages_pdflatex-4-pages.pdf");
    constexpr std::size_t kItems = 40, kWindow = 3;
    // The work closure holds its own share of the counter, so counting stays valid in whichever
    // thread calls it, and the test can still read the counter after the run is gone.
    auto begun = std::make_shared<std::atomic<std::size_t>>(0);
    auto work = [begun](std::span<render::DisplayDocument>, std::size_t item) -> core::pdf::CoreResult<std::size_t> {
        begun->fetch_add(1);
        return item;
    };
    {
        // Four workers against a window of three: with one worker more than the window admits, it
        // is the window that has to hold them back.
        render::PageRun<std::size_t> run({bytes}, kItems, work, {.most_workers = 4, .window = kWindow});
        // With nothing taken, items 0 to 2 may begin, so the count settles at 3; after one is
        // taken it settles at 4, and in the last round at 22.
        for (std::size_t taken = 0; taken < 20; ++taken) {
            // Let the workers fill the window, then see that they went no further.
            ASSERT_TRUE(test::wait_until([&] { return begun->load() >= taken + kWindow; }, test::kPatience));
            EXPECT_EQ(begun->load(), taken + kWindow);
            auto item = run.next();
            ASSERT_TRUE(item && *item);
            EXPECT_EQ(**item, taken);
        }
    }
    // Twenty items were taken, so at most 23 can have begun. It is an upper bound because the run
    // may end before the workers reach the places freed by the last take.
    EXPECT_LE(begun->load(), 20 + kWindow);
}

TEST(PageRun, WorkersFollowTheCpusTheProcessMayUse) {
    EXPECT_GE(render::usable_cpus(), 1u);
    EXPECT_EQ(render::page_workers(0), 1u);
    EXPECT_EQ(render::page_workers(1), 1u);
    EXPECT_LE(render::page_workers(100), render::kMostPageWorkers);
    EXPECT_LE(render::page_workers(100), render::usable_cpus());
    EXPECT_EQ(render::page_workers(100, 1), 1u);
    // This thread kept to one CPU counts one.
    cpu_set_t before, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    CPU_ZERO(&one);
    // Takes the first CPU the thread is already allowed, since CPU 0 need not be in the set and
    // asking for one outside it could be refused.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Both values are read while the thread is pinned and checked after the old mask is back, so a
    // failed expectation cannot leave later tests on one CPU.
    const std::size_t kept = render::usable_cpus(), workers = render::page_workers(100);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(kept, 1u);
    EXPECT_EQ(workers, 1u);
    EXPECT_EQ(render::usable_cpus(), static_cast<std::size_t>(CPU_COUNT(&before)));
}

}  // namespace
