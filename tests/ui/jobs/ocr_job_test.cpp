// Text recognition from the dialog's request to the saved file, on scanned pages the fixture
// script makes (ImageMagick text at 300 dpi wrapped by img2pdf).
#include "ui/jobs/ocr_job.hpp"

#include "core/pdf/save.hpp"
#include "support/test_support.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/ocr.hpp"
#include "ui/files/files.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/headless_frame.hpp"
#include "ui/tabs/tabs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::shell::Shell;

const fs::path& scans() {
    static test::TempDir dir;
    static bool made = [] {
        auto result = test::run({"bash", std::string(PELAGRIN_FIXTURES_DIR) + "/make_scans.sh", dir.path().string()});
        EXPECT_EQ(result.exit_code, 0) << result.out;
        return true;
    }();
    (void)made;
    return dir.path();
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

struct TextRecognition : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<Shell> shell = Shell::headless();
    ui::App app;
    void SetUp() override { app.settings_file = {dir / "PelagrinPDF.ini", true}; }
    void open(const fs::path& path) {
        auto bytes = test::read_file(path);
        auto opened = core::pdf::open_pdf(bytes, std::nullopt);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(ui::tabs::install_document(app, std::move(*opened), path, false, ui::view::make_snapshot(bytes)));
    }
    // What the dialog's Start does, then frames until the job has ended.
    void run(ui::dialogs::TextRecognitionDialog dialog) {
        ui::frame::run_dialog_request(app, ui::dialogs::text_recognition_request(dialog));
        ASSERT_TRUE(app.job);
        // Recognising a page takes a while on a busy machine.
        ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return !app.job; }, "the job's end", 10ms, 120s));
    }
    ui::dialogs::TextRecognitionDialog dialog() {
        return {{}, 0, true, true, app.current_page, app.active ? app.active->pages.size() : 0};
    }
};

TEST_F(TextRecognition, AScannedPageGetsAFindableInvisibleTextLayer) {
    open(scans() / "scan.pdf");
    run(dialog());
    ASSERT_TRUE(app.status);
    EXPECT_FALSE(app.status->error) << app.status->text;
    EXPECT_TRUE(app.status->text.ends_with(" words added to 1 page(s) as invisible text. Save the document to keep them in the file."))
        << app.status->text;
    EXPECT_EQ(app.active->undo.size(), 1u);
    ASSERT_TRUE(ui::files::save_document(app, dir / "out.pdf"));

    // Other programs read the words: at least 95 % of the printed ones, in order.
    auto printed = words(test::read_file(scans() / "scan.txt"));
    auto extracted = test::run({"pdftotext", (dir / "out.pdf").string(), "-"});
    ASSERT_EQ(extracted.exit_code, 0);
    auto got = words(extracted.out);
    std::size_t found = 0, from = 0;
    for (const auto& w : printed)
        for (std::size_t i = from; i < got.size(); ++i)
            if (got[i] == w) {
                ++found, from = i + 1;
                break;
            }
    EXPECT_GE(found * 100, printed.size() * 95) << extracted.out;

    // The word lies on its ink: the box the finder gives is dark inside.
    auto find = test::run({test::probe_path().string(), "find", (dir / "out.pdf").string(), "lanterns"});
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(find.out.c_str(), "page 1: %lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4) << find.out;
    auto raster = test::mutool_render(dir / "out.pdf", 1, 72);
    int dark = 0, all = 0;
    for (int y = static_cast<int>(792 - y1); y <= static_cast<int>(792 - y0); ++y)
        for (int x = static_cast<int>(x0); x <= static_cast<int>(x1); ++x, ++all)
            if ((raster.pixel(x, y) & 0xff) < 128) ++dark;
    EXPECT_GT(dark * 20, all) << x0 << " " << y0 << " " << x1 << " " << y1;
    EXPECT_LT(x1 - x0, 80);  // one word, not the line

    // Run again: the page has text now and is skipped.
    run(dialog());
    EXPECT_EQ(app.status->text, "All pages already contain text; nothing to recognize.");
    EXPECT_EQ(app.active->undo.size(), 1u);
}

TEST_F(TextRecognition, DrawingsGetNoJunkText) {
    open(scans() / "shapes.pdf");
    run(dialog());
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "No text was found on the scanned pages.");
    EXPECT_TRUE(app.active->undo.empty());
}

TEST_F(TextRecognition, MissingLanguageAndNoDocument) {
    open(scans() / "shapes.pdf");
    auto d = dialog();
    d.languages = {{"tlh", "Klingon"}};  // offered but not installed
    run(d);
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->error);
    EXPECT_TRUE(app.status->text.starts_with("Text recognition failed: No OCR language is installed.")) << app.status->text;
    // "Only page" past the end reads the last page; without a document nothing starts.
    d.all_pages = false;
    d.current_page = 7;
    d.page_count = 2;
    EXPECT_EQ(ui::dialogs::text_recognition_request(d).pages, (std::vector<std::uint64_t>{1}));
    ui::tabs::close_document(app);
    EXPECT_FALSE(ui::jobs::start_ocr(app, {0}, std::nullopt, true));
}

TEST_F(TextRecognition, ARefusedThreadIsReported) {
    open(scans() / "shapes.pdf");
    app.start_thread = [](core::threads::ThreadKind, std::string,
                          std::move_only_function<void()>) -> core::threads::ThreadResult<void> {
        return std::unexpected(core::threads::ThreadError{11});
    };
    EXPECT_FALSE(ui::jobs::start_ocr(app, {0}, std::nullopt, true));
    EXPECT_EQ(app.status->text, "Could not start text recognition.");
}

}  // namespace
