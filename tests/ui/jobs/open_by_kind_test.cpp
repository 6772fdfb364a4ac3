// Opening files by their kind: what is not a PDF goes through the conversion job into a new
// unsaved tab; refusals and converter failures end in one sentence.
#include "ui/app.hpp"
#include "ui/headless_frame.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/jobs/open.hpp"
#include "ui/saving.hpp"
#include "ui/shell/shell.hpp"
#include "ui/tabs/tabs.hpp"

#include "core/flow/pictures.hpp"
#include "core/render/render.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Drives open_file_by_kind on files written or copied into a temporary folder, and reads the
// outcome from the App: the job slot, the active tab and the status text. Control takes one of two
// paths. PDFs and refusals are settled inside the call, so their results can be checked at once.
// Conversions fill app.job instead, and finish_job has to run frames until that slot empties
// before the new tab or the failure text exists. Each test starts with a fresh App and folder, but
// the steps within one test share them, so their order matters.
struct OpenByKind : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<ui::shell::Shell> shell = ui::shell::Shell::headless();
    ui::App app;
    // Settings live in the test's own folder, so a run neither reads nor changes those of the
    // person running it.
    void SetUp() override { app.settings_file = {dir / "PelagrinPDF.ini", true}; }
    // No status gives an empty string, which lets the failure messages stream it without a check.
    std::string status() const { return app.status ? app.status->text : std::string(); }
    // Frames until the job slot empties (the conversion runs on its own thread).
    void finish_job() { ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return !app.job; }, "the job's end")); }
};

TEST_F(OpenByKind, APictureConvertsIntoANewUnsavedTab) {
    const std::string jpeg = flow_test::make_jpeg(160, 80);
    test::write_file(dir / "scan.jpg", jpeg);
    ui::jobs::open_file_by_kind(app, dir / "scan.jpg");
    ASSERT_TRUE(app.job) << status();
    // The pointer looks into the job slot, so it is good only while the job is there: both texts
    // are checked before finish_job empties the slot.
    auto* conversion = std::get_if<ui::jobs::ConversionJob>(&app.job->kind);
    ASSERT_TRUE(conversion);
    EXPECT_EQ(conversion->label, "Opening scan.jpg");
    EXPECT_EQ(conversion->detail, "Making pages from the picture");

    // Opened meanwhile: waits, and is shown after the job.
    test::write_file(dir / "plain.pdf", test::make_simple_pdf());
    // The slot holds one job at a time, so even a PDF that needs no conversion is queued while it
    // is taken.
    ui::jobs::open_file_by_kind(app, dir / "plain.pdf");
    EXPECT_EQ(app.pending_opens.size(), 1u);

    finish_job();
    // finish_job stops at the first frame that leaves the slot empty, and the queue has not been
    // taken up by then: the active tab is still the converted picture, not plain.pdf.
    ASSERT_TRUE(app.active) << status();
    EXPECT_EQ(app.active->name, "scan.pdf");
    EXPECT_FALSE(app.active->path);  // a save never writes over the picture
    EXPECT_TRUE(app.active->modified);
    EXPECT_EQ(status(),
              "Opened the picture as a new PDF with 1 page. The original file is not changed; Save writes the PDF.");
    EXPECT_EQ(test::read_file(dir / "scan.jpg"), jpeg);
    auto pages = app.active->pdf.qpdf().getAllPages();
    ASSERT_EQ(pages.size(), 1u);
    // The page is sized from the pixels at 72/96 point each: 160 × 0.75 = 120 wide and 80 × 0.75 =
    // 60 high.
    EXPECT_EQ(pages[0].getKey("/MediaBox").unparse(), "[ 0 0 120 60 ]");

    // One more frame takes the waiting file from the queue and makes it the active tab.
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.active->path, dir / "plain.pdf");
    EXPECT_TRUE(app.pending_opens.empty());

    // Opening the active file again: from Home it is shown to read; other tools stay.
    for (auto [before, after] : {std::pair{ui::Tool::Home, ui::Tool::View}, std::pair{ui::Tool::Forms, ui::Tool::Forms}}) {
        app.tool = before;
        // Counted before the call: opening a file that is already active must neither park its tab
        // nor add a second one.
        const auto tabs = app.parked.size();
        ui::jobs::open_file_by_kind(app, dir / "plain.pdf");
        EXPECT_EQ(app.tool, after);
        EXPECT_EQ(app.parked.size(), tabs);
        EXPECT_FALSE(app.job);
    }
}

TEST_F(OpenByKind, ConverterFailuresAndRefusalsSayWhy) {
    // The signature is whole and only what follows is junk, so the damage comes to light in the
    // converter and not when the kind is chosen. The status is then the job's label followed by
    // "failed:" and the reason.
    test::write_file(dir / "broken.png", std::string("\x89PNG\r\n\x1A\n", 8) + "garbage");
    ui::jobs::open_file_by_kind(app, dir / "broken.png");
    finish_job();
    EXPECT_FALSE(app.active);
    EXPECT_EQ(status(),
              "Opening broken.png failed: This file has no pictures that can be shown. 1 of its pictures are "
              "damaged or in a format that cannot be shown here.");

    // The length is given because the data ends in two zero bytes; built from the literal alone,
    // the string would stop before them.
    test::write_file(dir / "old.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10));
    ui::jobs::open_file_by_kind(app, dir / "old.doc");
    // A refusal happens within the call: no job is started, and the status is marked as an error.
    EXPECT_FALSE(app.job);
    EXPECT_TRUE(app.status && app.status->error);
    EXPECT_EQ(status(), "Cannot open old.doc. This is a file in the old Office format (.doc, .xls, .ppt). Open it in "
                        "its program and save it as .docx, .xlsx or PDF first.");

    // Refused by its bytes, but named .pdf: tried as a PDF, whose parser has the last word.
    test::write_file(dir / "odd.pdf", std::string(1020, '\1') + "%PDF-1.4 junk");
    ui::jobs::open_file_by_kind(app, dir / "odd.pdf");
    EXPECT_FALSE(app.job);
    // Only the start is compared, as the rest is the parser's own wording. The colon marks a
    // failed attempt to read a PDF; refusals by kind have a full stop after the name.
    EXPECT_TRUE(status().starts_with("Cannot open odd.pdf: ")) << status();

    // A password-protected package is told as such, not as an old Office file.
    std::filesystem::copy_file(std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "office" / "password-agile.docx",
                               dir / "locked.docx");
    ui::jobs::open_file_by_kind(app, dir / "locked.docx");
    EXPECT_FALSE(app.job);
    EXPECT_EQ(status(), "Cannot open locked.docx. This file is protected with a password. Open it in Word or Excel, "
                        "remove the password and save it again.");

    test::write_file(dir / "empty.txt", "");
    ui::jobs::open_file_by_kind(app, dir / "empty.txt");
    EXPECT_EQ(status(), "Cannot open empty.txt. The file is empty.");
    // Holds for the whole test: none of the five files left a tab behind.
    EXPECT_FALSE(app.active);
}

TEST_F(OpenByKind, TextOpensAsPages) {
    // The form feed ends a page, so two lines land on page 1 and "next page" on page 2; the
    // closing newline adds no third page.
    test::write_file(dir / "notes.txt", "first line\nsecond line\fnext page\n");
    ui::jobs::open_file_by_kind(app, dir / "notes.txt");
    finish_job();
    ASSERT_TRUE(app.active) << status();
    EXPECT_EQ(app.active->name, "notes.pdf");
    EXPECT_EQ(app.active->pdf.qpdf().getAllPages().size(), 2u);
    EXPECT_EQ(status(),
              "Opened the text file as a new PDF with 2 pages. The original file is not changed; Save writes the PDF.");
}

TEST_F(OpenByKind, TextNamedPdfOpensAsTextAndSaysSo) {
    // Plain text under a PDF name goes to the text converter, unlike odd.pdf above, whose bytes
    // are not text.
    test::write_file(dir / "oops.pdf", "oops");
    ui::jobs::open_file_by_kind(app, dir / "oops.pdf");
    finish_job();
    ASSERT_TRUE(app.active) << status();
    // The new name is the old one with the extension .pdf, which here gives the same name again.
    // The missing path is then what keeps Save away from the source.
    EXPECT_EQ(app.active->name, "oops.pdf");
    EXPECT_FALSE(app.active->path);  // a save never writes over the text
    // The sentence about the wrong extension comes before the usual closing message and does not
    // replace it.
    EXPECT_EQ(status(), "This file is not a PDF; it was opened as text. Opened the text file as a new PDF with 1 page. "
                        "The original file is not changed; Save writes the PDF.");
}

TEST_F(OpenByKind, AnExcelWorkbookOpensAsANewModifiedTab) {
    const auto book = std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "office" / "rows300.xlsx";
    // The conversion works on a copy, so the shared fixture stays as it is for other tests.
    std::filesystem::copy_file(book, dir / "rows.xlsx");
    ui::jobs::open_file_by_kind(app, dir / "rows.xlsx");
    finish_job();
    ASSERT_TRUE(app.active) << status();
    EXPECT_EQ(app.active->name, "rows.pdf");
    EXPECT_FALSE(app.active->path);
    EXPECT_TRUE(app.active->modified);
    // The count follows from the fixture and the converter's page layout together: a change to
    // margins, row heights or fonts can move it.
    EXPECT_EQ(app.active->pdf.qpdf().getAllPages().size(), 8u);
    EXPECT_EQ(status(),
              "Opened the Excel workbook as a new PDF with 8 pages. The original file is not changed; Save writes the PDF.");
}

TEST_F(OpenByKind, AWordDocumentOpensAsANewModifiedTab) {
    const auto document = std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "office" / "writer.docx";
    std::filesystem::copy_file(document, dir / "writer.docx");
    ui::jobs::open_file_by_kind(app, dir / "writer.docx");
    finish_job();
    ASSERT_TRUE(app.active) << status();
    EXPECT_EQ(app.active->name, "writer.pdf");
    EXPECT_FALSE(app.active->path);
    EXPECT_TRUE(app.active->modified);
    EXPECT_EQ(app.active->pdf.qpdf().getAllPages().size(), 4u);
    EXPECT_TRUE(status().starts_with("Opened the Word document as a new PDF with 4 pages.")) << status();
}

TEST_F(OpenByKind, AnEpubBookOpensAsANewModifiedTab) {
    const auto book = std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "ebook" / "book.epub";
    std::filesystem::copy_file(book, dir / "book.epub");
    ui::jobs::open_file_by_kind(app, dir / "book.epub");
    // Checked before any frame has run: the call itself fills the slot and sets both texts.
    ASSERT_TRUE(app.job) << status();
    auto* conversion = std::get_if<ui::jobs::ConversionJob>(&app.job->kind);
    ASSERT_TRUE(conversion);
    EXPECT_EQ(conversion->label, "Opening book.epub");
    EXPECT_EQ(conversion->detail, "Making pages from the EPUB book");
    finish_job();
    ASSERT_TRUE(app.active) << status();
    EXPECT_EQ(app.active->name, "book.pdf");
    EXPECT_FALSE(app.active->path);
    EXPECT_TRUE(app.active->modified);
    EXPECT_EQ(app.active->pdf.qpdf().getAllPages().size(), 4u);
    EXPECT_EQ(status(),
              "Opened the EPUB book as a new PDF with 4 pages. The original file is not changed; Save writes the PDF.");
    // The copy is compared with the fixture it came from, which shows that the conversion did not
    // write to its source.
    EXPECT_EQ(test::read_file(dir / "book.epub"), test::read_file(book));
}

TEST_F(OpenByKind, KindleBooksOpenAsNewModifiedTabs) {
    const char* names[] = {"book.mobi", "book.azw3"};
    for (const char* name : names) {
        // Both books become "book.pdf" with the same message, so a failure needs the trace to tell
        // which one it was.
        SCOPED_TRACE(name);
        const auto book = std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "ebook" / name;
        std::filesystem::copy_file(book, dir / name);
        ui::jobs::open_file_by_kind(app, dir / name);
        ASSERT_TRUE(app.job) << status();
        auto* conversion = std::get_if<ui::jobs::ConversionJob>(&app.job->kind);
        ASSERT_TRUE(conversion);
        // Both formats share one description; the text does not tell .mobi from .azw3.
        EXPECT_EQ(conversion->detail, "Making pages from the Kindle book");
        finish_job();
        ASSERT_TRUE(app.active) << status();
        EXPECT_EQ(app.active->name, "book.pdf");
        EXPECT_FALSE(app.active->path);
        EXPECT_TRUE(app.active->modified);
        EXPECT_EQ(app.active->pdf.qpdf().getAllPages().size(), 5u);
        EXPECT_TRUE(status().starts_with("Opened the Kindle book as a new PDF with 5 pages.")) << status();
        EXPECT_EQ(test::read_file(dir / name), test::read_file(book));
    }
}

// A catalog whose page tree (object 9) is missing: `pages` page objects, or none.
std::string lost_tree_pdf(int pages) {
    // Objects are numbered from 1 in the order of this list: the catalog is 1, the content stream
    // 2 and the pages 3 onwards. Keep `pages` at 6 or less, since a seventh page would itself
    // become object 9 and the tree would no longer be missing.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 9 0 R >>",
                                        test::stream_object("0 g 0 0 1000 1000 re f")};
    for (int i = 0; i < pages; ++i)
        objects.push_back("<< /Type /Page /Parent 9 0 R /MediaBox [0 0 200 200] /Contents 2 0 R >>");
    return test::make_pdf(objects, "/Root 1 0 R");
}

TEST_F(OpenByKind, AFileWhosePageTreeIsLostOpensWithItsPagesAsRepaired) {
    test::write_file(dir / "lost.pdf", lost_tree_pdf(3));
    ui::jobs::open_file_by_kind(app, dir / "lost.pdf");
    // No finish_job here: a PDF is opened, and repaired if need be, within the call.
    ASSERT_TRUE(app.active) << status();
    EXPECT_EQ(app.active->pages.size(), 3u);
    EXPECT_EQ(status(), core::render::kRepairedNotice);
    // Saved, the file has the pages and a sound tree.
    ASSERT_TRUE(ui::write_document(*app.active, ui::plan_save(*app.active), dir / "saved.pdf"));
    // qpdf ends with 0 only when it has neither errors nor warnings, so a tree that it would still
    // have to mend fails here.
    auto check = test::run({"qpdf", "--check", (dir / "saved.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    auto pages = test::run({"qpdf", "--show-npages", (dir / "saved.pdf").string()});
    EXPECT_EQ(pages.out, "3\n");
}

TEST_F(OpenByKind, AFileWithoutPageObjectsIsRefused) {
    // Same damage, but with no page objects there is nothing to rebuild the tree from, so the file
    // is refused where lost.pdf was repaired.
    test::write_file(dir / "none.pdf", lost_tree_pdf(0));
    ui::jobs::open_file_by_kind(app, dir / "none.pdf");
    EXPECT_FALSE(app.active);
    EXPECT_EQ(status(), "Cannot open none.pdf: The file is damaged and cannot be read.");
}

}  // namespace
