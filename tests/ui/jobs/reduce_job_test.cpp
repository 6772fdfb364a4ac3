// "Reduce file size" from the request to the tab: the job's one message, the edit it becomes,
// and the texts the user reads.
#include "ui/jobs/reduce_job.hpp"

#include "core/pdf/save.hpp"
#include "support/test_support.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/reduce.hpp"
#include "ui/files/files.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/headless_frame.hpp"
#include "ui/shell/shell.hpp"
#include "ui/tabs/tabs.hpp"

#include <gtest/gtest.h>

namespace {

using ui::shell::Shell;

// Checks size reduction from both ends. The text tests fill a Reduction by hand and compare the
// sentences made from it, with no window or job. The fixture's tests go the whole way: open
// installs a document from bytes, run_dialog_request starts the job as the dialog would, and
// run_job draws frames until the slot is empty. Only then do the status, the undo list and the
// document's bytes show the result, so these steps must keep that order.
struct ReduceSize : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<Shell> shell = Shell::headless();
    ui::App app;
    void SetUp() override { app.settings_file = {dir / "PelagrinPDF.ini", true}; }
    std::string status() const { return app.status ? app.status->text : std::string(); }
    void open(const std::string& bytes) {
        auto opened = core::pdf::open_pdf(bytes, std::nullopt);
        ASSERT_TRUE(opened);
        // The document is installed under this path straight from memory; nothing is written
        // there.
        ASSERT_TRUE(ui::tabs::install_document(app, std::move(*opened), dir / "a.pdf", false, nullptr));
    }
    // Frames until the job slot is empty again.
    void run_job() {
        // An empty slot already meets the condition below, so without this line a request that
        // started no job would pass as a finished one.
        ASSERT_TRUE(app.job);
        ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return !app.job; }, "the job's end"));
    }
};

TEST(ReduceSizeTexts, SizesAndCountsInTheClosingMessage) {
    core::compress::Reduction r;
    // Sizes are in units of 1024: 5,347,737 / 1,048,576 = 5.1 MB, and 734,003 / 1024 = 716.8,
    // shown as 717 KB because it is below one megabyte.
    r.old_size = 5'347'737;
    r.new_size = 734'003;
    r.pictures_seen = 4;
    r.pictures_smaller = 3;
    EXPECT_EQ(ui::jobs::reduced_message(r),
              "Reduced from 5.1 MB to 717 KB (3 of 4 pictures made smaller). Save to write the smaller file; Undo "
              "brings the pictures back.");
    // From the file's own size when it is known: a 2.38 MB file is not said to be 1.8 MB.
    r.old_size = 1'887'437;
    EXPECT_EQ(ui::jobs::reduced_message(r, 2'380'000),
              "Reduced from 2.3 MB to 717 KB (3 of 4 pictures made smaller). Save to write the smaller file; Undo "
              "brings the pictures back.");
    EXPECT_EQ(ui::dialogs::reduce_level_text(0),
              "For printing: pictures keep 220 dots per inch. The difference is hardly visible.");
}

TEST(ReduceSizeTexts, PicturesThatCannotBeReadAreNamed) {
    core::compress::Reduction r;
    r.old_size = 2048;
    r.new_size = 1024;
    r.pictures_seen = 3;
    r.pictures_smaller = 1;
    // The page is an index from 0, so 2 is told as page 3; the object is told by its number,
    // without the generation.
    r.unreadable_pictures = {{core::pdf::ObjectId(12, 0), 2}};
    EXPECT_EQ(ui::jobs::reduced_message(r),
              "Reduced from 2 KB to 1 KB (1 of 3 pictures made smaller). Save to write the smaller file; Undo brings "
              "the pictures back. The picture on page 3 (object 12) could not be read and is left as it was.");
    // A second entry turns the whole sentence to the plural and joins the two with "and".
    r.unreadable_pictures.push_back({core::pdf::ObjectId(15, 0), 4});
    EXPECT_TRUE(ui::jobs::reduced_message(r).ends_with(
        " The pictures on page 3 (object 12) and page 5 (object 15) could not be read and are left as they were."));
}

TEST(ReduceSizeTexts, PieceDataThatStaysIsCounted) {
    core::compress::Reduction r;
    r.old_size = 2048;
    r.new_size = 1024;
    // With a count of zero no sentence is added, and the message ends with the one about Undo.
    EXPECT_TRUE(ui::jobs::reduced_message(r).ends_with("Undo brings the pictures back."));
    r.piece_data_kept = 1;
    EXPECT_TRUE(ui::jobs::reduced_message(r).ends_with(
        " The private application data of one part of the file could not be read and stays in it."));
    r.piece_data_kept = 3;
    EXPECT_TRUE(ui::jobs::reduced_message(r).ends_with(
        " The private application data of 3 parts of the file could not be read and stays in them."));
}

TEST_F(ReduceSize, ASmallerCopyIsOneUndoableEditAndASignedFileIsThenWrittenWhole) {
    open(test::make_picture_pdf(1500, 1000, 150, 100));
    // Set by hand, because the sample is not signed. The edit has to clear it, which is checked
    // below.
    app.active->opened_bytes = app.active->bytes;  // as a signed file is kept
    const auto before = app.active->bytes;
    const auto undo_before = app.active->undo.size();
    ui::frame::run_dialog_request(app, ui::dialogs::StartReduceSize{1});
    run_job();
    // rfind with position 0 can match only at the very start, so this is a test for the prefix.
    EXPECT_EQ(status().rfind("Reduced from ", 0), 0u) << status();
    EXPECT_NE(status().find("(1 of 1 pictures made smaller)"), std::string::npos) << status();
    EXPECT_EQ(app.active->undo.size(), undo_before + 1);
    EXPECT_TRUE(app.active->modified);
    EXPECT_FALSE(app.active->opened_bytes);
    EXPECT_LT(app.active->bytes->size(), before->size());

    const auto out = dir / "small.pdf";
    ASSERT_TRUE(ui::files::save_document(app, out));
    EXPECT_EQ(test::run({"qpdf", "--check", out.string()}).exit_code, 0);
    auto images = test::run({"pdfimages", "-list", out.string()});
    // The picture covers 150 × 100 points. At 150 dots per inch that is 150 / 72 × 150 = 312.5, so
    // 313 pixels wide, and 100 / 72 × 150 = 208.3, so 208 high.
    EXPECT_NE(images.out.find("313   208"), std::string::npos) << images.out;

    // False asks for undo, true would be redo. One step has to bring back the earlier file byte
    // for byte.
    ui::undo_redo(app, false);
    EXPECT_EQ(*app.active->bytes, *before);
}

TEST_F(ReduceSize, NothingToGainLeavesTheDocumentAlone) {
    open(test::make_simple_pdf("Only text"));
    const auto before = app.active->bytes;
    ui::frame::run_dialog_request(app, ui::dialogs::StartReduceSize{2});
    run_job();
    EXPECT_EQ(status(), "This file is already compact: there was nothing worth making smaller.");
    // Without a gain the result is dropped: the bytes stay as they were and the document does not
    // count as changed.
    EXPECT_EQ(app.active->bytes, before);
    EXPECT_FALSE(app.active->modified);
}

}  // namespace
