// "Export" from the dialog's choice to the written file: the save dialog it asks for, the
// job's one message, and what a cancelled or refused export leaves behind.
#include "ui/jobs/export_job.hpp"

#include "core/pdf/save.hpp"
#include "support/test_support.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/export.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/headless_frame.hpp"
#include "ui/scripted_dialogs.hpp"
#include "ui/shell/shell.hpp"
#include "ui/tabs/tabs.hpp"
#include "ui/text_pages.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using ui::native::DialogPurpose;

// Matches by substring, so a file name or directory counts even when it sits inside a longer
// argument, such as a whole path.
bool has_argument(const std::vector<std::string>& args, std::string_view wanted) {
    for (const auto& a : args)
        if (a.find(wanted) != std::string::npos) return true;
    return false;
}

// Each test starts with a two-page document open as app.active, and with scripted file dialogs
// that record what was asked and hand back the reply the test sets.
struct Export : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<ui::shell::Shell> shell = ui::shell::Shell::headless();
    ui::App app;
    // Not owned here: app.file_dialogs holds the object from SetUp on, so this pointer is valid
    // only while app keeps it.
    test_dialogs::ScriptedDialogs* dialogs = nullptr;
    void SetUp() override {
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        auto owned = std::make_unique<test_dialogs::ScriptedDialogs>();
        // Taken before the move, since owned is null afterwards.
        dialogs = owned.get();
        app.file_dialogs = std::move(owned);
        const fs::path path = dir / "Contract.PDF";
        // One inner list per page, one string per line. The text export below relies on this: two
        // lines on the first page, one on the second.
        test::write_file(path, test_pages::text_pages_pdf({{"First page words", "and a second line"}, {"Closing page"}}));
        auto opened = core::pdf::open_pdf_file(path);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(ui::tabs::install_document(app, std::move(*opened), path, false, nullptr));
    }
    std::string status() const { return app.status ? app.status->text : std::string(); }
    // A failed ASSERT returns from this helper alone, so the calling test goes on to its next
    // check.
    void frames_until_idle() {
        ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return !app.job; }, "the job's end"));
    }
};

TEST(ExportTexts, SuggestedNamesAndTargets) {
    struct Case {
        std::string_view name;
        std::size_t target;
        std::string_view expected;
    };
    // ".PDF" and ".pdf" are dropped before the new extension is added, while the mixed-case
    // "report.Pdf" keeps its own and becomes "report.Pdf.docx". Target 7 is past the last one and
    // falls back to plain text, so "a.pdf" gives "a.txt".
    for (const Case& c : {Case{"Contract.PDF", 0, "Contract.docx"}, Case{"report.Pdf", 0, "report.Pdf.docx"},
                          Case{"scan.pdf", 1, "scan.xlsx"}, Case{"Picture 1", 2, "Picture 1.txt"},
                          Case{"a.pdf", 7, "a.txt"}})
        EXPECT_EQ(ui::dialogs::export_suggested_name(c.name, c.target), c.expected) << c.name;
    EXPECT_EQ(ui::dialogs::export_target(9).title, "Plain text (.txt)");
}

// The same choice is started twice: the first save dialog is answered with no path, the second
// with one. The second start shows that a cancel leaves nothing behind that blocks the next
// export.
TEST_F(Export, PlainTextIsWrittenFromTheSaveDialogsAnswerAndACancelledSaveKeepsTheDialog) {
    ui::view::set_reader(*app.active, true, shell->repaint_handle());
    ASSERT_TRUE(app.active->reader);
    const auto while_reading = ui::dialogs::export_choice(*app.active);
    EXPECT_TRUE(while_reading.reading);
    EXPECT_EQ(while_reading.pages_read, 0u);
    ui::view::set_reader(*app.active, false, shell->repaint_handle());
    auto choice = ui::dialogs::export_choice(*app.active);
    EXPECT_FALSE(choice.reading);  // no note without the background reader
    EXPECT_EQ(choice.page_count, 2u);
    // Target 2 is plain text, so "Contract.PDF" is suggested to the save dialog as "Contract.txt".
    choice.target = 2;
    // The choice has to be the app's open dialog, or there would be nothing for the cancel check
    // below to find still open.
    app.dialog() = choice;
    ui::frame::run_dialog_request(app, ui::dialogs::StartExport{choice});
    ASSERT_EQ(dialogs->shown, DialogPurpose::ExportTarget);
    EXPECT_TRUE(has_argument(dialogs->arguments, "Contract.txt"));
    EXPECT_TRUE(has_argument(dialogs->arguments, dir.path().string()));

    // The answer is taken in by the next frame, so the checks have to come after it.
    dialogs->reply = std::vector<fs::path>{};  // the save dialog cancelled
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::ExportChoice>(app.dialog()));
    EXPECT_FALSE(app.job);

    ui::frame::run_dialog_request(app, ui::dialogs::StartExport{choice});
    const fs::path target = dir / "out.txt";
    dialogs->reply = std::vector<fs::path>{target};
    frames_until_idle();
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
    EXPECT_EQ(status(), "Exported to out.txt.");
    const auto text = test::read_file(target);
    // Positions rather than whole text are compared, so the test fixes the reading order and
    // leaves the remaining layout open.
    const auto first = text.find("First page words");
    const auto closing = text.find("Closing page");
    // Fatal, because the searches and comparisons below mean nothing when first is npos.
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(closing, std::string::npos) << text;
    EXPECT_LT(first, text.find("and a second line"));
    EXPECT_NE(text.find("\n\n", first), std::string::npos);  // an empty line between the pages
    EXPECT_FALSE(app.active->modified);                      // the PDF itself is not changed
}

// The successful exports go through start_export and the app's slot. The others call export_job
// directly with the test's own channel, so no poller takes the messages before they are counted.
TEST_F(Export, WordAndExcelFromTheJobAndWhatAFailedOrCancelledJobLeavesBehind) {
    const fs::path word = dir / "out.docx";
    for (std::size_t target : {0u, 1u}) {
        const fs::path out = target == 0 ? word : dir / "out.xlsx";
        ASSERT_TRUE(ui::jobs::start_export(app, out, target));
        frames_until_idle();
        EXPECT_EQ(status(), "Exported to " + out.filename().string() + ".");
        const std::string package = test::read_file(out);
        // Both formats are ZIP archives, which begin with "PK" and store their entry names
        // uncompressed, so a plain search finds the names without unpacking.
        EXPECT_EQ(package.substr(0, 2), "PK");
        EXPECT_NE(package.find(target == 0 ? "word/document.xml" : "xl/workbook.xml"), std::string::npos);
    }
    EXPECT_FALSE(app.active->modified);

    // Cancelled before the write: no file, no temporary file, no message.
    for (std::size_t target : {0u, 2u}) {
        auto [sender, receiver] = core::threads::make_channel<ui::jobs::ConversionJobMessage>();
        const fs::path out = dir / (target == 0 ? "cancelled.docx" : "cancelled.txt");
        // The flag is already true at the call, so the outcome does not hang on timing. The sender
        // is moved in, which lets the channel close when the job is done with it.
        ui::jobs::export_job(out, target, app.active->bytes, {}, std::move(sender),
                             std::make_shared<std::atomic<bool>>(true));
        std::optional<ui::jobs::ConversionJobMessage> message;
        // Closed, with no value before it, proves both that nothing was sent and that the sender
        // is gone.
        EXPECT_EQ(receiver.try_receive(message), core::threads::Received::Closed) << target;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(test::temporaries_beside(out).empty());
    }

    // Damaged bytes or an unwritable target: exactly one Failed, the existing file as it was.
    struct Case {
        ui::view::Snapshot bytes;
        fs::path target;
    };
    // Replaces the document exported above with known text, so that any write by the damaged-bytes
    // case would show in the comparison at the end.
    test::write_file(word, "the previous file");
    for (const Case& c : {Case{ui::view::make_snapshot("%PDF-1.7\nnothing of a PDF follows\n"), word},
                          Case{app.active->bytes, dir / "missing-folder" / "out.docx"},
                          Case{app.active->bytes, dir / "missing-folder" / "out.txt"}}) {
        auto [sender, receiver] = core::threads::make_channel<ui::jobs::ConversionJobMessage>();
        // "out.txt" gives 2 and both .docx targets give 0, so the failed write is tried for text
        // and for Word.
        const std::size_t target = c.target.extension() == ".txt" ? 2 : 0;
        ui::jobs::export_job(c.target, target, c.bytes, {}, std::move(sender), std::make_shared<std::atomic<bool>>(false));
        std::optional<ui::jobs::ConversionJobMessage> message;
        ASSERT_EQ(receiver.try_receive(message), core::threads::Received::Value) << c.target;
        ASSERT_TRUE(std::holds_alternative<ui::jobs::ConversionFailed>(*message)) << c.target;
        EXPECT_FALSE(std::get<ui::jobs::ConversionFailed>(*message).text.empty());
        EXPECT_EQ(receiver.try_receive(message), core::threads::Received::Closed) << "exactly one message";
        EXPECT_TRUE(test::temporaries_beside(c.target).empty());
    }
    EXPECT_EQ(test::read_file(word), "the previous file");
    // A missing parent folder is a failure to report; the job must not create it to make the write
    // succeed.
    EXPECT_FALSE(fs::exists(dir / "missing-folder"));
}

// The refusal must be worded alike for the three targets, and must come before anything is
// written, temporary files included.
TEST_F(Export, EveryTargetOfADocumentWithoutATextLayerSaysToRecogniseItFirst) {
    // A page that shows only a picture, as a scan does before its text is recognised.
    const auto bytes = ui::view::make_snapshot(test::make_picture_pdf(40, 30, 400, 300));
    for (const auto& [name, target] : {std::pair{"scan.docx", 0}, std::pair{"scan.xlsx", 1}, std::pair{"scan.txt", 2}}) {
        auto [sender, receiver] = core::threads::make_channel<ui::jobs::ConversionJobMessage>();
        const fs::path out = dir / name;
        ui::jobs::export_job(out, target, bytes, {}, std::move(sender), std::make_shared<std::atomic<bool>>(false));
        std::optional<ui::jobs::ConversionJobMessage> message;
        ASSERT_EQ(receiver.try_receive(message), core::threads::Received::Value) << name;
        ASSERT_TRUE(std::holds_alternative<ui::jobs::ConversionFailed>(*message)) << name;
        EXPECT_EQ(std::get<ui::jobs::ConversionFailed>(*message).text,
                  "This document has no text layer; recognise its text first (Tools > Recognize text).")
            << name;
        EXPECT_FALSE(fs::exists(out)) << name;
        EXPECT_TRUE(test::temporaries_beside(out).empty()) << name;
    }
}

}  // namespace
