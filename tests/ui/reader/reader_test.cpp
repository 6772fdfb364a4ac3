// The background reader of scanned pages: its order of pages, its answers, its cache, and the
// document's side that merges the words into the text layers.
#include "ui/reader/reader.hpp"
#include "core/pdf/objects.hpp"
#include "ui/view/intake.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "ui/app.hpp"
#include "ui/tabs/tabs.hpp"
#include "ui/toolbar/status.hpp"
#include "ui/toolbar/toolbar.hpp"
#include "ui/worker/worker.hpp"

#include <gtest/gtest.h>

#include <set>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::reader::ReaderPage;
using ui::reader::ReaderReply;
using ui::reader::ReaderRequest;

const fs::path& scans() {
    static test::TempDir dir;
    static bool made = [] {
        auto result = test::run({"bash", std::string(PELAGRIN_FIXTURES_DIR) + "/make_scans.sh", dir.path().string()});
        EXPECT_EQ(result.exit_code, 0) << result.out;
        // Page 1 text, page 2 the scan, page 3 text.
        test::write_file(dir / "text.pdf", test::make_simple_pdf("Typed words"));
        auto merged = test::run({"qpdf", "--empty", "--pages", (dir / "text.pdf").string(), (dir / "scan.pdf").string(),
                                 (dir / "text.pdf").string(), "--", (dir / "mixed.pdf").string()});
        EXPECT_EQ(merged.exit_code, 0) << merged.out;
        return true;
    }();
    (void)made;
    return dir.path();
}

// A reader on its own thread, the test holding the document's ends. The thread starts only when
// asked, so a test can queue requests it must find all at once.
struct Reader {
    core::threads::Sender<ReaderRequest> requests;
    core::threads::Receiver<ReaderReply> replies;
    std::optional<core::threads::Receiver<ReaderRequest>> request_in;
    std::optional<core::threads::Sender<ReaderReply>> reply_out;
    explicit Reader(bool start_now = true) {
        auto [request_out, request_end] = core::threads::make_channel<ReaderRequest>();
        auto [reply_end, reply_in] = core::threads::make_channel<ReaderReply>();
        requests = std::move(request_out);
        replies = std::move(reply_in);
        request_in.emplace(std::move(request_end));
        reply_out.emplace(std::move(reply_end));
        if (start_now) start();
    }
    void start() {
        std::thread([in = std::move(*request_in), out = std::move(*reply_out)]() mutable {
            ui::reader::reader_thread(std::move(in), std::move(out), {});
        }).detach();
        request_in.reset();
        reply_out.reset();
    }
    // The next `count` answers, waiting at most `patience` in all.
    std::vector<ReaderReply> take(std::size_t count, std::chrono::milliseconds patience = 60s) {
        std::vector<ReaderReply> out;
        std::optional<ReaderReply> reply;
        test::wait_until([&] {
            while (out.size() < count && replies.try_receive(reply) == core::threads::Received::Value)
                out.push_back(std::move(*reply));
            return out.size() == count;
        }, patience, 2ms);
        return out;
    }
};

std::shared_ptr<const std::string> bytes_of(const fs::path& path) {
    return std::make_shared<const std::string>(test::read_file(path));
}

std::vector<std::uint64_t> pages_of(const std::vector<ReaderReply>& replies) {
    std::vector<std::uint64_t> pages;
    for (const auto& r : replies)
        if (auto* p = std::get_if<ReaderPage>(&r)) pages.push_back(p->page);
    return pages;
}

// Every fingerprint put in is found, before and after the newest are merged in, each counted
// once however often it comes; none other is.
TEST(ReaderFingerprints, HoldsEachOnceAcrossMerges) {
    ui::reader::Fingerprints set;
    std::set<std::uint64_t> given;
    std::uint64_t x = 0x9e3779b97f4a7c15ULL;
    for (int i = 0; i < 1000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const std::uint64_t f = i % 3 == 0 && !given.empty() ? *given.begin() : x % 5000;
        set.insert(f);
        given.insert(f);
        ASSERT_TRUE(set.contains(f)) << i;
    }
    EXPECT_EQ(set.size(), given.size());
    for (std::uint64_t f = 0; f < 5000; ++f) EXPECT_EQ(set.contains(f), given.contains(f)) << f;
    EXPECT_FALSE(set.contains(5000));
}

TEST(ReaderOrder, FromTheAskedPageRoundToTheStart) {
    using ui::reader::visiting_order;
    EXPECT_EQ(visiting_order(2, 5), (std::vector<std::uint64_t>{2, 3, 4, 0, 1}));
    EXPECT_EQ(visiting_order(7, 5), (std::vector<std::uint64_t>{4, 0, 1, 2, 3}));
    EXPECT_TRUE(visiting_order(0, 0).empty());
}

// The window of an asked page: the page, those after it, then the nearest before, cut at
// both ends of the document.
TEST(ReaderOrder, TheWindowAroundAnAskedPage) {
    using ui::reader::window_order;
    static_assert(ui::reader::kWindowAhead == 8 && ui::reader::kWindowBehind == 2);
    EXPECT_EQ(window_order(5, 100), (std::vector<std::uint64_t>{5, 6, 7, 8, 9, 10, 11, 12, 13, 4, 3}));
    EXPECT_EQ(window_order(0, 3), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(window_order(99, 100), (std::vector<std::uint64_t>{99, 98, 97}));
    EXPECT_EQ(window_order(1, 100).back(), 0u);
    EXPECT_TRUE(window_order(3, 3).empty());
}

TEST(ReaderThread, AskedPagesJumpTheQueueOnlyForTheirGeneration) {
    Reader reader(false);
    // Queued before the thread starts: the bytes, then three page requests.
    reader.requests.send({bytes_of(scans() / "text.pdf"), 1, 0});
    auto five = std::make_shared<const std::string>(test::make_blank_pages_pdf(5));
    reader.requests.send({five, 2, 0});
    reader.requests.send({nullptr, 2, 3});
    reader.requests.send({nullptr, 1, 4});   // an older generation
    reader.requests.send({nullptr, 2, 12});  // no such page
    reader.start();
    auto replies = reader.take(5);
    // The asked page, its window after it and before it, then the rest of the bytes' own.
    EXPECT_EQ(pages_of(replies), (std::vector<std::uint64_t>{3, 4, 2, 1, 0}));
    for (const auto& r : replies) {
        EXPECT_EQ(std::get<ReaderPage>(r).generation, 2u);
        EXPECT_FALSE(std::get<ReaderPage>(r).words);  // blank pages have nothing to read
    }
    // Asked again for a page it has read, or one of older bytes, it reads nothing and goes on
    // waiting for the next bytes.
    reader.requests.send({nullptr, 2, 3});
    EXPECT_TRUE(reader.take(1, 300ms).empty());
    reader.requests.send({nullptr, 1, 0});
    EXPECT_TRUE(reader.take(1, 300ms).empty());
    reader.requests.send({five, 3, 4});
    auto next = reader.take(3);
    EXPECT_EQ(pages_of(next), (std::vector<std::uint64_t>{4, 3, 2}));
    for (const auto& r : next) EXPECT_EQ(std::get<ReaderPage>(r).generation, 3u);
}

TEST(ReaderThread, ReadsScansSkipsTextAndRemembersPagesAcrossVersions) {
    Reader reader;
    auto mixed = bytes_of(scans() / "mixed.pdf");
    reader.requests.send({mixed, 1, 0});
    auto first = reader.take(3);
    ASSERT_EQ(pages_of(first), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_FALSE(std::get<ReaderPage>(first[0]).words);
    EXPECT_FALSE(std::get<ReaderPage>(first[2]).words);
    auto words = std::get<ReaderPage>(first[1]).words;
    ASSERT_TRUE(words);
    EXPECT_NEAR(words->scale, 300.0 / 72, 0.01);
    bool lanterns = false;
    for (const auto& line : words->lines)
        for (const auto& word : line) lanterns |= word.text == "lanterns";
    EXPECT_TRUE(lanterns);
    // The same pages under a new generation come from the cache: the very same words.
    auto start = std::chrono::steady_clock::now();
    reader.requests.send({mixed, 2, 1});
    auto second = reader.take(3);
    ASSERT_EQ(pages_of(second), (std::vector<std::uint64_t>{1, 2, 0}));
    EXPECT_EQ(std::get<ReaderPage>(second[0]).words, words);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

// The window's page list for the bytes is read as given: the reader does not walk the tree again.
TEST(ReaderThread, PageObjectsGivenAreTheListRead) {
    auto mixed = bytes_of(scans() / "mixed.pdf");
    auto document = core::pdf::load_pdf_raw(mixed, "");
    auto ids = core::pdf::page_ids(document);
    ASSERT_EQ(ids.size(), 3u);
    // The scan (the second page) listed first.
    auto listed = std::make_shared<const std::vector<core::pdf::ObjectId>>(
        std::vector<core::pdf::ObjectId>{ids[1], ids[0], ids[2]});
    Reader reader;
    reader.requests.send({mixed, 1, 0, listed});
    auto replies = reader.take(3);
    ASSERT_EQ(pages_of(replies), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_TRUE(std::get<ReaderPage>(replies[0]).words);
    EXPECT_FALSE(std::get<ReaderPage>(replies[1]).words);
    // An empty list is no list: the tree is walked.
    reader.requests.send({mixed, 2, 0, std::make_shared<const std::vector<core::pdf::ObjectId>>()});
    auto walked = reader.take(3);
    ASSERT_EQ(pages_of(walked), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_FALSE(std::get<ReaderPage>(walked[0]).words);
    EXPECT_TRUE(std::get<ReaderPage>(walked[1]).words);
}

// Bytes alone are read in the window of their page, and then the reader waits: a long file is
// read through only when every page is asked for, past the pages after which the reader parses
// its bytes again.
TEST(ReaderThread, ALongFileIsReadThroughOnlyWhenEveryPageIsAsked) {
    test::TempDir dir;
    test::write_file(dir / "blank.pdf", test::make_blank_pages_pdf(300));
    auto merged = test::run({"qpdf", "--empty", "--pages", (dir / "blank.pdf").string(), (scans() / "scan.pdf").string(),
                             (scans() / "text.pdf").string(), "--", (dir / "long.pdf").string()});
    ASSERT_EQ(merged.exit_code, 0) << merged.out;
    Reader reader;
    reader.requests.send({bytes_of(dir / "long.pdf"), 1, 0});
    EXPECT_EQ(pages_of(reader.take(9)), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Nothing more comes, and the reader lets its parses go; an asked page far on is read all
    // the same, with its own window, and then nothing more.
    EXPECT_TRUE(reader.take(1, ui::reader::kParsesRest + 200ms).empty());
    reader.requests.send({nullptr, 1, 150});
    auto asked = reader.take(11);
    ASSERT_EQ(asked.size(), 11u);
    EXPECT_EQ(pages_of(asked).front(), 150u);
    EXPECT_EQ(pages_of(asked).back(), 148u);
    EXPECT_TRUE(reader.take(1, 300ms).empty());

    reader.requests.send({nullptr, 1, 0, nullptr, true});
    auto rest = reader.take(302 - 20);
    ASSERT_EQ(rest.size(), 302u - 20);
    std::vector<std::uint64_t> read = pages_of(rest);
    for (auto p : pages_of(asked)) read.push_back(p);
    for (std::uint64_t p = 0; p < 9; ++p) read.push_back(p);
    std::sort(read.begin(), read.end());
    std::vector<std::uint64_t> every(302);
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(read, every);  // each page once
    for (const auto& r : rest) {
        const auto& page = std::get<ReaderPage>(r);
        EXPECT_EQ(page.words != nullptr, page.page == 300) << page.page;
    }
}

// A long file of pages that all differ: once read to the end, what the reader remembers of
// them (a fingerprint each) holds no heap pages of its parses resident.
TEST(ReaderThread, ALongFileOfDifferentPagesLeavesItsParsesHeapBehind) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps a heap of its own";
#endif
    constexpr int kPages = 8000;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int i = 0; i < kPages; ++i) {
        const std::string content = "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(i) + ") Tj ET";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                          "/Contents " + std::to_string(objects.size()) + " 0 R >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
    auto bytes = std::make_shared<const std::string>(test::make_pdf(objects, "/Root 1 0 R"));
    objects = {};
    kids = {};
    malloc_trim(0);
    const std::size_t before = test::resident_anonymous();

    Reader reader;
    reader.requests.send({bytes, 1, 0, nullptr, true});
    ASSERT_EQ(reader.take(kPages).size(), static_cast<std::size_t>(kPages));
    // Read to the end, the reader lets its parses go and trims; with a node a page remembered
    // among them, 5.5 MiB of heap stayed here.
    std::size_t after = 0;
    EXPECT_TRUE(test::wait_until([&] {
        malloc_trim(0);
        after = test::resident_anonymous();
        return after < before + (2u << 20);
    }, 10s)) << before << " before, " << after << " after";
}

TEST(ReaderThread, UnreadableBytesAreSaidOnceAndAClosedChannelEndsIt) {
    Reader reader;
    reader.requests.send({std::make_shared<const std::string>("not a PDF"), 4, 0});
    auto replies = reader.take(1);
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<ui::reader::ReaderUnreadable>(replies[0]));
    EXPECT_EQ(std::get<ui::reader::ReaderUnreadable>(replies[0]).generation, 4u);
    { auto gone = std::move(reader.requests); }
    std::optional<ReaderReply> reply;
    core::threads::Received state;
    test::wait_until([&] { return (state = reader.replies.try_receive(reply)) != core::threads::Received::Empty; },
                     test::kPatience, 2ms);
    EXPECT_EQ(state, core::threads::Received::Closed);
}

TEST(ReaderThread, WithoutAnEngineOneNoticeThenPagesWithoutWords) {
    test::TempDir empty;
    const char* old = std::getenv("TESSDATA_PREFIX");
    std::string saved = old ? old : "";
    setenv("TESSDATA_PREFIX", empty.path().c_str(), 1);
    Reader reader;
    auto scan = bytes_of(scans() / "scan.pdf");
    reader.requests.send({scan, 1, 0});
    auto replies = reader.take(2);
    reader.requests.send({scan, 2, 0});
    auto later = reader.take(1);
    if (old) setenv("TESSDATA_PREFIX", saved.c_str(), 1);
    else unsetenv("TESSDATA_PREFIX");
    ASSERT_EQ(replies.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<ui::reader::ReaderUnavailable>(replies[0]));
    EXPECT_TRUE(std::get<ui::reader::ReaderUnavailable>(replies[0]).text.starts_with("No OCR language is installed."));
    EXPECT_FALSE(std::get<ReaderPage>(replies[1]).words);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_FALSE(std::get<ReaderPage>(later[0]).words);
}

struct ReaderInTheView : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<ui::shell::Shell> shell = ui::shell::Shell::headless();
    ui::App app;
    void SetUp() override { app.settings_file = {dir / "PelagrinPDF.ini", true}; }
    void open(const fs::path& path) {
        auto bytes = test::read_file(path);
        auto opened = core::pdf::open_pdf(bytes, std::nullopt);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(ui::tabs::install_document(app, std::move(*opened), path, false, ui::view::make_snapshot(bytes)));
    }
    // Frames until the page's layer for the find is there.
    ui::view::TextLayer layer(std::uint64_t page) {
        ui::view::TextLayer found;
        test::wait_until([&] {
            if ((found = ui::view::page_text_layer(*app.active, page))) return true;
            EXPECT_TRUE(shell->run_headless_frame(app));
            return false;
        }, 60s, 5ms);
        return found;
    }
};

TEST_F(ReaderInTheView, AScannedPageBecomesSearchableWithoutAJob) {
    app.settings.read_scans = true;
    open(scans() / "mixed.pdf");
    ASSERT_TRUE(app.active->reader);
    EXPECT_TRUE(app.active->reader_held);  // until the render thread's first answer
    auto scanned = layer(1);
    ASSERT_TRUE(scanned) << app.active->scan_words.size() << " answered, " << app.active->scan_requested.size()
                         << " asked, " << app.active->raw_text_layers.size() << " extracted, generation "
                         << app.active->generation << (app.active->render_error ? *app.active->render_error : "");
    EXPECT_EQ(core::render::find_text(*scanned, "guided the fishing", 0).size(), 1u);
    auto typed = layer(0);
    ASSERT_TRUE(typed);
    EXPECT_EQ(core::render::find_text(*typed, "typed", 0).size(), 1u);
    layer(2);
    EXPECT_EQ(ui::toolbar::scan_progress_text(*app.active), "Text recognised on 1 scanned page");
    // The document itself is unchanged.
    EXPECT_TRUE(app.active->undo.empty());

    // Off: the reader ends and the layers are the extracted ones again.
    ui::view::set_reader(*app.active, false, {});
    EXPECT_FALSE(app.active->reader);
    auto plain = ui::view::page_text_layer(*app.active, 1);
    EXPECT_TRUE(!plain || plain->glyphs.empty());
}

// Opening starts the reader without its bytes: parsing the whole file would compete with
// the first page and the full page list. The render thread's first answer of these bytes,
// once that list is in, gives them, and the pages asked for meanwhile follow.
TEST_F(ReaderInTheView, TheReaderGetsTheBytesWithTheFirstRenderAnswer) {
    app.settings.read_scans = false;
    open(scans() / "mixed.pdf");
    ui::view::Document& doc = *app.active;
    auto [request_out, request_in] = core::threads::make_channel<ReaderRequest>();
    auto [reply_out, reply_in] = core::threads::make_channel<ReaderReply>();
    doc.reader = ui::reader::ReaderChannel{std::move(request_out), std::move(reply_in)};
    doc.reader_held = true;
    EXPECT_FALSE(ui::view::page_text_layer(doc, 2));
    auto [render_out, render_in] = core::threads::make_channel<ui::worker::RenderRequest>();
    auto [answer_out, answer_in] = core::threads::make_channel<ui::worker::RenderReply>();
    doc.render_channel = ui::worker::RenderChannel{std::move(render_out), std::move(answer_in)};
    auto text = std::make_shared<const core::render::PageText>();

    answer_out.send(ui::worker::PageTextReply{text, doc.generation + 1, 0});  // not of these bytes
    ui::view::receive_rendered(doc, *shell);
    EXPECT_TRUE(doc.reader_held);
    // Nor while the full page list is still being read: the two parses would overlap.
    doc.pages_provisional = true;
    answer_out.send(ui::worker::PageTextReply{text, doc.generation, 0});
    ui::view::receive_rendered(doc, *shell);
    EXPECT_TRUE(doc.reader_held);
    doc.pages_provisional = false;
    answer_out.send(ui::worker::PageTextReply{text, doc.generation, 0});
    ui::view::receive_rendered(doc, *shell);
    EXPECT_FALSE(doc.reader_held);

    std::vector<ReaderRequest> sent;
    for (std::optional<ReaderRequest> r; request_in.try_receive(r) == core::threads::Received::Value;) sent.push_back(*r);
    auto bytes = std::find_if(sent.begin(), sent.end(), [](const ReaderRequest& r) { return r.bytes != nullptr; });
    ASSERT_NE(bytes, sent.end());
    EXPECT_EQ(bytes->bytes, doc.bytes);
    EXPECT_EQ(bytes->generation, doc.generation);
    // With the page list the window has read for those bytes.
    ASSERT_TRUE(bytes->pages);
    EXPECT_EQ(*bytes->pages, doc.page_objects);
    EXPECT_EQ(bytes->pages->size(), 3u);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const ReaderRequest& r) { return r.bytes != nullptr; }), 1);
    EXPECT_TRUE(std::any_of(bytes, sent.end(), [](const ReaderRequest& r) { return !r.bytes && r.page == 2; }));

    // Released once: later answers send nothing more.
    answer_out.send(ui::worker::PageTextReply{text, doc.generation, 1});
    ui::view::receive_rendered(doc, *shell);
    std::optional<ReaderRequest> more;
    EXPECT_EQ(request_in.try_receive(more), core::threads::Received::Empty);
}

// The status counts the pages with words as answers come, come again or change. It says it is
// reading while a page asked for is unanswered, and how far it has got once every page is
// wanted (for an export), which is asked of the reader once.
TEST_F(ReaderInTheView, TheStatusFollowsTheAnswersAndWhatIsAsked) {
    app.settings.read_scans = false;
    open(scans() / "mixed.pdf");
    ui::view::Document& doc = *app.active;
    ASSERT_EQ(doc.pages.size(), 3u);
    auto [request_out, request_in] = core::threads::make_channel<ReaderRequest>();
    auto [reply_out, reply_in] = core::threads::make_channel<ReaderReply>();
    doc.reader = ui::reader::ReaderChannel{std::move(request_out), std::move(reply_in)};
    auto words = std::make_shared<const core::ocr::ScanWords>();
    auto answer = [&](std::uint64_t page, core::ocr::SharedScanWords found) {
        reply_out.send(ui::reader::ReaderPage{doc.generation, page, std::move(found)});
        ui::view::receive_scan_words(doc);
        return ui::toolbar::scan_progress_text(doc);
    };
    EXPECT_FALSE(answer(0, nullptr));  // nothing recognised yet: no status
    EXPECT_EQ(answer(1, words), "Text recognised on 1 scanned page");
    ui::view::request_scan_words(doc, 2);
    EXPECT_EQ(ui::toolbar::scan_progress_text(doc), "Reading scanned pages\u2026");
    EXPECT_EQ(answer(2, words), "Text recognised on 2 scanned pages");
    EXPECT_EQ(answer(1, nullptr), "Text recognised on 1 scanned page");
    EXPECT_FALSE(answer(2, nullptr));

    doc.scan_words.clear();
    doc.scan_words_found = 0;
    std::optional<ReaderRequest> sent;
    while (request_in.try_receive(sent) == core::threads::Received::Value) {}
    ui::view::request_all_scan_words(doc);
    ui::view::request_all_scan_words(doc);
    ASSERT_EQ(request_in.try_receive(sent), core::threads::Received::Value);
    EXPECT_TRUE(sent->whole);
    EXPECT_EQ(sent->generation, doc.generation);
    EXPECT_EQ(request_in.try_receive(sent), core::threads::Received::Empty);
    EXPECT_FALSE(answer(0, nullptr));
    EXPECT_EQ(answer(1, words), "Reading scanned pages\u2026 2 of 3");
    EXPECT_EQ(answer(1, words), "Reading scanned pages\u2026 2 of 3");  // the same page again
    EXPECT_EQ(answer(2, words), "Text recognised on 2 scanned pages");
    EXPECT_EQ(answer(0, words), "Text recognised on 3 scanned pages");
    ui::view::set_reader(doc, false, {});
    EXPECT_FALSE(ui::toolbar::scan_progress_text(doc));
}

TEST_F(ReaderInTheView, BytesTheReaderCannotOpenNeverHoldTheFindUp) {
    app.settings.read_scans = false;
    open(scans() / "mixed.pdf");
    // A reader whose other end the test holds, answering as a reader that cannot open them.
    auto [request_out, request_in] = core::threads::make_channel<ReaderRequest>();
    auto [reply_out, reply_in] = core::threads::make_channel<ReaderReply>();
    app.active->reader = ui::reader::ReaderChannel{std::move(request_out), std::move(reply_in)};
    EXPECT_FALSE(ui::view::page_text_layer(*app.active, 2));
    reply_out.send(ui::reader::ReaderUnreadable{app.active->generation});
    auto found = layer(2);
    ASSERT_TRUE(found);
    EXPECT_EQ(core::render::find_text(*found, "typed", 0).size(), 1u);
    EXPECT_FALSE(ui::toolbar::scan_progress_text(*app.active));
}

}  // namespace

namespace {

// The nice value of each of this process's threads named `name`, from /proc.
std::vector<int> nice_of_threads(std::string_view name) {
    std::vector<int> out;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::string comm = test::read_file(task.path() / "comm");
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm != name) continue;
        // Field 19 of stat; the name (field 2) is in parentheses and may hold spaces.
        const std::string stat = test::read_file(task.path() / "stat");
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && rest >> field; ++i) {}
        out.push_back(std::stoi(field));
    }
    return out;
}

}  // namespace

// The reader gives way to the window and the render thread: it runs at a lower priority.
TEST(ReaderThread, RunsBelowTheWindowsPriority) {
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    ASSERT_EQ(errno, 0);
    const int expected = std::min(own + ui::reader::kReaderNice, 19);
    ASSERT_GT(expected, own) << "the test runs at the lowest priority already";
    auto channel = ui::reader::start_reader({}, core::threads::spawn);
    ASSERT_TRUE(channel);
    EXPECT_TRUE(test::wait_until(
        [&] {
            auto nices = nice_of_threads(ui::reader::kReaderThreadName);
            return !nices.empty() && std::all_of(nices.begin(), nices.end(), [&](int n) { return n == expected; });
        },
        test::kPatience));
}
