// The Pages tool's edits, the merge and split actions and their dialogs' rules, on a whole
// application object; page order is read back with pdftotext from the document's bytes.
#include "ui/frame/dialog_requests.hpp"
#include "ui/pages/pages.hpp"

#include "core/pages/pages.hpp"
#include "core/pdf/save.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/headless_frame.hpp"
#include "ui/jobs/split_job.hpp"

#include "support/test_support.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace ui::shell;
using Texts = std::vector<std::string>;

// Objects are numbered by their place in the vector, counting from 1: catalog 1, page tree 2,
// outlines 3, font 4. Page i (from 0) then gets its content stream as 5 + 2i and its page object
// as 6 + 2i, so two pages give Kids [6 0 R 8 0 R]. Each page shows the label and its 1-based
// number, which lets a test tell where a page came from after it has moved.
std::string marked_pdf(const std::string& label, int count) {
    // The empty second entry holds the place of object 2, the page tree. It can only be filled
    // after the loop, when the numbers of its kids are known.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>", "",
                                        "<< /Type /Outlines /Count 0 >>",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int i = 0; i < count; ++i) {
        objects.push_back(test::stream_object("BT /F1 24 Tf 72 700 Td (" + label + std::to_string(i + 1) + ") Tj ET"));
        // size() is read before this string is pushed, so it is the number of the stream just
        // added; the next line reads it after the push and gets the page's own number.
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(objects.size()) + " 0 R >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    // Media box and font are set on the page tree and inherited, so the page objects need only
    // name their parent and contents.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) +
                 " /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> >>";
    return test::make_pdf(objects, "/Root 1 0 R");
}

// pdftotext ends each page with a form feed, so a page is stored when that character comes and a
// blank page still counts, as an empty string. Spaces and line ends are dropped, so a page marked
// "A1" compares equal to "A1" whatever layout the tool prints.
Texts texts_of_file(const fs::path& file) {
    auto text = test::run({"pdftotext", file.string(), "-"});
    Texts pages;
    std::string page;
    for (char c : text.out) {
        // exchange hands the finished text over and leaves the string empty for the next page.
        if (c == '\f') pages.push_back(std::exchange(page, {}));
        else if (c != '\n' && c != ' ') page += c;
    }
    return pages;
}

// Press and release arrive in the same frame, so no key is left held down for the frames that
// follow.
RawInput keys(int key, int mods) { return RawInput{{KeyEvent{key, true, mods}, KeyEvent{key, false, mods}}}; }

struct PagesTool : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<Shell> shell = Shell::headless();
    ui::App app;

    fs::path write(const std::string& name, const std::string& bytes) {
        test::write_file(dir / name, bytes);
        return dir / name;
    }
    // Opens the file the way a drop on the window does, through a whole frame. The settings path
    // is set first and points into the temporary folder, which keeps the tests off the user's own
    // settings. It returns void because ASSERT needs that; a failed ASSERT ends only this helper.
    void open(const fs::path& file) {
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        ASSERT_TRUE(shell->run_headless_frame(app, {}, {file}));
        ASSERT_TRUE(app.active);
    }
    // Reads the order from the serialised bytes and not from the page list in memory, so an edit
    // that did not reach the bytes shows up here. Each call overwrites current.pdf.
    Texts texts() {
        const auto file = dir / "current.pdf";
        test::write_file(file, *app.active->bytes);
        return texts_of_file(file);
    }
    std::string status() const { return app.status ? app.status->text : ""; }
    // Frames until the running job has ended.
    void finish_job() { ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return !app.job; }, "the job's end")); }
};

}  // namespace

// Pages are counted from 0 and the target is a gap between pages in the order before the move.
// Pages 1 and 3 (A2, A4) moved to gap 5, past the last page, leave A1 A3 A5 and then follow as one
// block at 3 and 4. The selection and the current page go with the block.
TEST_F(PagesTool, MovingGathersTheTargetsAndSelectsTheMovedBlock) {
    open(write("a.pdf", marked_pdf("A", 5)));
    app.selected_pages = {1, 3};
    ui::pages::move_selected_pages(app, 5);
    EXPECT_EQ(texts(), (Texts{"A1", "A3", "A5", "A2", "A4"}));
    EXPECT_EQ(app.selected_pages, (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(app.current_page, 3u);
    EXPECT_EQ(app.active->undo.size(), 1u);

    // A block dropped inside itself changes nothing and adds no undo step.
    for (std::size_t d : {3, 4, 5}) ui::pages::move_selected_pages(app, d);
    EXPECT_EQ(app.active->undo.size(), 1u);

    // Nothing selected: the current page alone moves, here to the front.
    app.selected_pages.clear();
    // Place 2 holds A5 after the first move.
    app.current_page = 2;
    ui::pages::move_selected_pages(app, 0);
    EXPECT_EQ(texts(), (Texts{"A5", "A1", "A3", "A2", "A4"}));
    EXPECT_EQ(app.selected_pages, (std::vector<std::uint64_t>{0}));

    // Two steps back are enough for the original order, since only two of the five moves changed
    // anything.
    ui::undo_redo(app, false);
    ui::undo_redo(app, false);
    EXPECT_EQ(texts(), (Texts{"A1", "A2", "A3", "A4", "A5"}));
}

// The Delete key goes through the frame's key handling, so the Pages tool has to be the current
// one. With all ten pages selected the edit is refused before an undo step is made.
TEST_F(PagesTool, DeleteKeepsAPageAndTheCurrentPageInRange) {
    open(write("a.pdf", marked_pdf("A", 10)));
    app.tool = ui::Tool::Pages;
    for (std::uint64_t i = 0; i < 10; ++i) app.selected_pages.push_back(i);
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_DELETE, 0)));
    EXPECT_EQ(status(), "A document needs at least one page.");
    EXPECT_TRUE(app.active->undo.empty());

    app.selected_pages = {8, 9};
    // The current page is itself deleted: of ten pages eight stay, so 9 is past the end and
    // becomes 7, the last valid index.
    app.current_page = 9;
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_DELETE, 0)));
    EXPECT_EQ(status(), "2 page(s) deleted.");
    EXPECT_EQ(app.active->pages.size(), 8u);
    EXPECT_EQ(app.current_page, 7u);
    EXPECT_TRUE(app.selected_pages.empty());
    EXPECT_EQ(texts().back(), "A8");
}

TEST_F(PagesTool, DuplicateBlankPageAndInsertFromFile) {
    open(write("a.pdf", marked_pdf("A", 3)));
    // Each copy lands right after its own original, not after the whole selection: pages 0 and 2
    // of A1 A2 A3 give A1 A1 A2 A3 A3.
    app.selected_pages = {0, 2};
    ASSERT_TRUE(ui::apply_edit(app, [&](core::pdf::PdfDocument& pdf) {
        return ui::pages::duplicate_pages(pdf, ui::pages::target_pages(app));
    }));
    EXPECT_EQ(texts(), (Texts{"A1", "A1", "A2", "A3", "A3"}));

    // A blank page after a rotated page takes its upright shape.
    std::vector<core::pdf::PageGeometry> records(1);
    // The crop box is 200 wide and 100 high, but a 90 degree turn shows it 100 wide and 200 high.
    // The new page has no rotation to inherit that look from, so the sides are swapped in its
    // media box.
    records[0].crop_box.x1 = 200, records[0].crop_box.y1 = 100, records[0].rotation = 90;
    ASSERT_TRUE(ui::apply_edit(app, [&](core::pdf::PdfDocument& pdf) { return ui::pages::add_blank_page(pdf, 0, records); }));
    auto ids = core::pdf::page_ids(app.active->pdf);
    // The blank page follows page 0, so it is found at index 1.
    auto box = app.active->pdf.qpdf().getObject(ids[1]).getKey("/MediaBox");
    EXPECT_EQ(box.unparse(), "[ 0 0 100 200 ]");

    app.selected_pages.clear();
    // With no selection the current page decides the place: B1 and B2 go after page 0 and push the
    // blank page, the empty string below, to index 3.
    app.current_page = 0;
    ui::pages::insert_from_file(app, write("b.pdf", marked_pdf("B", 2)));
    EXPECT_EQ(status(), "2 page(s) inserted.");
    EXPECT_EQ(texts(), (Texts{"A1", "B1", "B2", "", "A1", "A2", "A3", "A3"}));

    // The file needs a password to open, so inserting it must fail with the reason in the status
    // and leave the eight pages as they were.
    test::run({"qpdf", "--encrypt", "secret", "secret", "256", "--", (dir / "b.pdf").string(), (dir / "locked.pdf").string()});
    ui::pages::insert_from_file(app, dir / "locked.pdf");
    EXPECT_EQ(status(), "Cannot read locked.pdf: This document is password-protected.");
    EXPECT_EQ(app.active->pages.size(), 8u);
}

TEST_F(PagesTool, MergingWithoutADocumentMakesAnUnsavedTab) {
    const auto a = write("a.pdf", marked_pdf("A", 1));
    const auto b = write("b.pdf", marked_pdf("B", 2));
    const auto c = write("c.pdf", marked_pdf("C", 1));
    // This test does not go through open(), so it has to set the settings path itself before a tab
    // is made.
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    // b is given twice on purpose: a repeated file is merged once for each time it is listed.
    ui::pages::merge_files(app, {a, b, c, b});
    ASSERT_TRUE(app.active) << status();
    EXPECT_EQ(status(), "Files merged. Use Save to write the new document.");
    EXPECT_EQ(app.active->name, "Merged.pdf");
    // No path yet, and marked as modified: the merged document exists only in memory until the
    // user saves it.
    EXPECT_FALSE(app.active->path);
    EXPECT_TRUE(app.active->modified);
    EXPECT_EQ(texts(), (Texts{"A1", "B1", "B2", "C1", "B1", "B2"}));
    EXPECT_TRUE(app.active->pdf.qpdf().getRoot().hasKey("/Outlines"));  // the first file's
    // b, read once, comes twice: its second copy has pages of its own over shared contents.
    auto ids = core::pdf::page_ids(app.active->pdf);
    ASSERT_EQ(ids.size(), 6u);
    // The set drops equal ids, so a size of 6 means that no page object is used twice. Sharing one
    // would make an edit to one copy, such as a rotation, show in the other.
    EXPECT_EQ(std::set<core::pdf::ObjectId>(ids.begin(), ids.end()).size(), 6u);
    auto contents = [&](std::size_t i) { return app.active->pdf.qpdf().getObject(ids[i]).getKey("/Contents").getObjGen(); };
    // Index 1 is B1 from the first copy of b and index 4 is B1 from the second; both point to the
    // same content stream.
    EXPECT_EQ(contents(4), contents(1));
}

// The files are read one at a time as their pages come over; one that cannot be read, first
// or after others, still leaves no tab.
TEST_F(PagesTool, MergingWithoutADocumentStopsAtAFileItCannotRead) {
    const auto a = write("a.pdf", marked_pdf("A", 1));
    // A valid header with no objects behind it, so the name and the first bytes look like a PDF
    // but reading it fails.
    const auto damaged = write("damaged.pdf", "%PDF-1.7\nnot a pdf at all");
    // The first list fails after two files have been taken over, the second at once.
    for (const auto& files : {std::vector<std::filesystem::path>{a, a, damaged}, std::vector<std::filesystem::path>{damaged, a}}) {
        ui::pages::merge_files(app, files);
        EXPECT_FALSE(app.active);
        EXPECT_TRUE(status().starts_with("Cannot read damaged.pdf: ")) << status();
    }
}

// Both files are added in a single edit, so one undo removes B1 and C1 together.
TEST_F(PagesTool, AppendingIsOneUndoStepAndABadFileStopsEverything) {
    open(write("a.pdf", marked_pdf("A", 2)));
    const auto b = write("b.pdf", marked_pdf("B", 1));
    const auto c = write("c.pdf", marked_pdf("C", 1));
    ui::pages::merge_files(app, {b, c});
    EXPECT_EQ(status(), "2 file(s) appended.");
    EXPECT_EQ(texts(), (Texts{"A1", "A2", "B1", "C1"}));
    ui::undo_redo(app, false);
    EXPECT_EQ(texts(), (Texts{"A1", "A2"}));

    // Kept for the last check: neither failed merge may leave other bytes behind.
    const auto bytes = app.active->bytes;
    test::run({"qpdf", "--encrypt", "pw", "pw", "256", "--", b.string(), (dir / "locked.pdf").string()});
    // c can be read and comes first, yet it must not be appended when the file after it fails.
    ui::pages::merge_files(app, {c, dir / "locked.pdf"});
    EXPECT_EQ(status(), "locked.pdf is password-protected. Open it, remove the protection under Protect, save, and merge again.");
    const auto damaged = write("damaged.pdf", "%PDF-1.7\nnot a pdf at all");
    ui::pages::merge_files(app, {damaged});
    EXPECT_TRUE(status().starts_with("Cannot read damaged.pdf: ")) << status();
    EXPECT_EQ(app.active->bytes, bytes);
}

// Ten pages at three to a file make parts of 3, 3, 3 and 1, so Report_4 holds only A10. The blanks
// around the prefix are trimmed before the names are built. Splitting only reads the document, so
// it does not become modified.
TEST_F(PagesTool, SplitWritesNumberedPartsAndAsksBeforeReplacing) {
    open(write("report.pdf", marked_pdf("A", 10)));
    const auto out = dir / "out";
    fs::create_directory(out);
    ui::dialogs::SplitOptions options;
    options.prefix = "  Report ";
    options.folder = out;
    options.pages_per_file = 3;
    ui::pages::split_document(app, options);
    ASSERT_TRUE(app.job);  // written on a job with "Cancel"
    finish_job();
    EXPECT_EQ(status(), "4 files written to " + out.string());
    EXPECT_EQ(texts_of_file(out / "Report_1.pdf"), (Texts{"A1", "A2", "A3"}));
    EXPECT_EQ(texts_of_file(out / "Report_4.pdf"), Texts{"A10"});
    EXPECT_FALSE(app.active->modified);

    // The same again: the files are there, so the user is asked first and nothing is written.
    test::write_file(out / "Report_1.pdf", "keep me");
    ui::pages::split_document(app, options);
    ASSERT_TRUE(std::holds_alternative<ui::dialogs::ReplaceFilesDialog>(app.dialog()));
    EXPECT_EQ(std::get<ui::dialogs::ReplaceFilesDialog>(app.dialog()).existing.size(), 4u);
    EXPECT_EQ(test::read_file(out / "Report_1.pdf"), "keep me");
    // The agreement carries the dialog's own data back, which is enough to run the same split
    // again without asking.
    ui::frame::run_dialog_request(app, ui::dialogs::ReplaceAgreed{std::get<ui::dialogs::ReplaceFilesDialog>(app.dialog())});
    finish_job();
    EXPECT_EQ(texts_of_file(out / "Report_1.pdf"), (Texts{"A1", "A2", "A3"}));

    struct Case {
        std::string ranges;
        std::string message;
    };
    // Mode 0 splits by the typed ranges, one file for each part between semicolons. Empty parts
    // are skipped, so "1-3;;  ;5" gives two files and not four. Page numbers are 1-based here,
    // unlike the indexes in selected_pages.
    options.mode = 0;
    options.prefix = "r";
    for (const auto& c : std::vector<Case>{{"1-3;;  ;5", "2 files written to " + out.string()},
                                           {" ; ", "Nothing to split."},
                                           {"20", "page 20 is outside 1-10"},
                                           {"2, 2", "a page was listed twice"}}) {
        options.ranges = c.ranges;
        // The last argument says that replacing is already agreed. Without it the later cases
        // could stop at the question about r_1.pdf, which the first case has written.
        ui::pages::split_document(app, options, true);
        finish_job();
        EXPECT_EQ(status(), c.message) << c.ranges;
    }
    // Page 5 is in the second file, so the empty parts used up no number either.
    EXPECT_EQ(texts_of_file(out / "r_2.pdf"), Texts{"A5"});
}

TEST_F(PagesTool, ACancelledSplitWritesNothing) {
    open(write("report.pdf", marked_pdf("A", 4)));
    const auto out = dir / "out";
    fs::create_directory(out);
    // One target exists beforehand, so the test can tell an untouched file from one that was
    // replaced.
    test::write_file(out / "r_1.pdf", "keep me");
    ui::dialogs::SplitOptions options;
    options.prefix = "r";
    options.folder = out;
    // The thread as the card's "Cancel" leaves it: the flag set before it could write.
    auto [sender, receiver] = core::threads::make_channel<ui::jobs::ConversionJobMessage>();
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    // The paths match the default options, which put one page in each file: four pages, four
    // names. The sender is moved in, so the channel closes when the job lets go of it.
    ui::jobs::split_job(std::move(sender), cancel,
                        {app.active->bytes, options, {out / "r_1.pdf", out / "r_2.pdf", out / "r_3.pdf", out / "r_4.pdf"},
                         std::nullopt});
    std::optional<ui::jobs::ConversionJobMessage> message;
    EXPECT_EQ(receiver.try_receive(message), core::threads::Received::Closed);  // no message at all
    EXPECT_EQ(test::read_file(out / "r_1.pdf"), "keep me");
    // Only r_1.pdf is in the folder, so the cancelled job left no part and no temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);

    // From the dialog it is a job whose card offers "Cancel".
    ui::pages::split_document(app, options, true);
    ASSERT_TRUE(app.job);
    auto* job = std::get_if<ui::jobs::ConversionJob>(&app.job->kind);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->label, "Splitting");
    EXPECT_EQ(job->detail, "Writing 4 files");
    finish_job();
    EXPECT_EQ(texts_of_file(out / "r_1.pdf"), Texts{"A1"});
}

TEST_F(PagesTool, PartsAndExtractsCarryThePendingProtection) {
    open(write("a.pdf", marked_pdf("A", 2)));
    // Set on the open document but not yet saved; its bytes are unencrypted. A password on the
    // parts can therefore only come from this field.
    app.active->protection = core::pdf::Protection{"open", "", {}};
    ui::dialogs::SplitOptions options;
    options.folder = dir.path();
    ui::pages::split_document(app, options);
    finish_job();
    EXPECT_EQ(status(), "2 files written to " + dir.path().string());
    // No prefix was set, so the default "document" names the parts. Failing to open is the result
    // wanted here, and the kind shows that the password is the cause and not a broken file.
    auto part = core::pdf::open_pdf_file(dir / "document_1.pdf");
    ASSERT_FALSE(part);
    EXPECT_EQ(part.error().kind, core::pdf::CoreErrorKind::PasswordRequired);

    // Unlike a split, an extract is finished when the call returns, so no frames are run before
    // the status is read. The index counts from 0: {1} is the second page.
    ui::pages::extract_pages_to(app, dir / "part", {1});
    EXPECT_EQ(status(), "1 page(s) saved to " + (dir / "part.pdf").string());
    auto extract = core::pdf::open_pdf_file(dir / "part.pdf");
    ASSERT_FALSE(extract);
    EXPECT_EQ(extract.error().kind, core::pdf::CoreErrorKind::PasswordRequired);

    // "part" became "part.pdf", which is there now: asked before it is replaced.
    ui::pages::extract_pages_to(app, dir / "part", {0});
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::ReplaceFilesDialog>(app.dialog()));
}

TEST(PageDialogs, NamesAndWhatEnablesConfirm) {
    using namespace ui::dialogs;
    // Endings are removed repeatedly, in all lower or all upper case; the mixed "Pdf" stays. When
    // nothing is left the name falls back to "document".
    EXPECT_EQ(split_prefix("report.PDF.pdf"), "report");
    EXPECT_EQ(split_prefix("report.Pdf"), "report.Pdf");
    EXPECT_EQ(split_prefix("Merged.pdf"), "Merged");
    EXPECT_EQ(split_prefix(".pdf"), "document");
    // The prefix becomes part of a file name, so separators, "..", control characters and blanks
    // alone are refused. The last string needs its length given, as a plain literal would end at
    // the zero byte and be read as "nul".
    for (const std::string& bad : std::vector<std::string>{"", "   ", "../up", "a/b", "a\\b", "x..y", "tab\there", std::string("nul\0x", 5)})
        EXPECT_FALSE(safe_prefix(bad)) << bad;
    EXPECT_EQ(safe_prefix(" Report "), "Report");

    MergeOptions merge;
    merge.files = {"a.pdf"};
    // Merging needs two sources: one file alone is not enough, one file with an open document is,
    // and a document with no files is not.
    EXPECT_FALSE(merge_enabled(merge));
    merge.document_open = true;
    EXPECT_TRUE(merge_enabled(merge));
    merge.files.clear();
    EXPECT_FALSE(merge_enabled(merge));

    SplitOptions split;
    EXPECT_FALSE(split_enabled(split));  // no folder
    split.folder = "/tmp";
    EXPECT_TRUE(split_enabled(split));
    // From here each check leaves one thing wrong at a time: first blank ranges with a usable
    // prefix, then good ranges with a blank prefix.
    split.mode = 0;
    split.ranges = "  ";
    EXPECT_FALSE(split_enabled(split));
    split.ranges = "1-2";
    split.prefix = " ";
    EXPECT_FALSE(split_enabled(split));
}

TEST(PageDialogs, PickerAnswersGoToTheDialogThatAsked) {
    ui::App app;
    using ui::native::DialogPurpose;
    app.dialog() = ui::dialogs::MergeOptions{{"a.pdf"}, false};
    // New picks go to the end of the list and a.pdf is kept twice, since merging a file twice is
    // allowed. The result is true when the answer was meant for these dialogs, even if it was
    // empty.
    EXPECT_TRUE(ui::pages::receive_answer(app, {DialogPurpose::MergeFiles, {"b.pdf", "a.pdf"}}));
    EXPECT_EQ(std::get<ui::dialogs::MergeOptions>(app.dialog()).files, (std::vector<fs::path>{"a.pdf", "b.pdf", "a.pdf"}));
    EXPECT_TRUE(ui::pages::receive_answer(app, {DialogPurpose::MergeFiles, {}}));  // cancelled
    EXPECT_EQ(std::get<ui::dialogs::MergeOptions>(app.dialog()).files.size(), 3u);

    app.dialog() = ui::dialogs::SplitOptions{};
    // An empty answer means the picker was cancelled: it is taken, but the folder stays unset.
    EXPECT_TRUE(ui::pages::receive_answer(app, {DialogPurpose::SplitFolder, {}}));
    EXPECT_FALSE(std::get<ui::dialogs::SplitOptions>(app.dialog()).folder);
    EXPECT_TRUE(ui::pages::receive_answer(app, {DialogPurpose::SplitFolder, {"/tmp/parts"}}));
    EXPECT_EQ(std::get<ui::dialogs::SplitOptions>(app.dialog()).folder, fs::path("/tmp/parts"));

    // Opening and saving documents are not the page tools' answers.
    EXPECT_FALSE(ui::pages::receive_answer(app, {DialogPurpose::Open, {"x.pdf"}}));
    EXPECT_FALSE(ui::pages::receive_answer(app, {DialogPurpose::SaveAs, {"x.pdf"}}));
}
