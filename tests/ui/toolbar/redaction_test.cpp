// The Redact tool's apply step, record and report as the application runs them.
#include "ui/toolbar/redaction.hpp"

#include "core/audit/audit.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/redaction.hpp"
#include "ui/drawn.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/headless_frame.hpp"
#include "ui/tabs/tabs.hpp"
#include "ui/tools/redact.hpp"

#include "ui/files/files.hpp"
#include "ui/frame/shortcuts.hpp"
#include "ui/toolbar/toolbar.hpp"
#include "ui/widgets/widgets.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Answers the next dialog with `answer`, as the save dialog of the report would.
struct ReportDialogs final : ui::native::FileDialogs {
    // Arguments of the latest show_with call; still empty means that no such dialog was asked for.
    std::vector<std::string> arguments;
    std::optional<ui::native::DialogAnswer> answer;
    bool show_open(const std::vector<ui::native::FileFilter>&, const std::optional<std::filesystem::path>&) override { return false; }
    bool show_save(const ui::native::FileFilter&, const std::string&, const std::optional<fs::path>&) override {
        return false;
    }
    bool show_with(ui::native::DialogPurpose, const std::vector<std::string>& args) override {
        arguments = args;
        return true;
    }
    // Hands the planted answer out once and empties it, so a later poll finds nothing until a test
    // sets another.
    std::optional<ui::native::DialogAnswer> poll() override { return std::exchange(answer, std::nullopt); }
    bool is_open() const override { return false; }
};

struct Redaction : ::testing::Test {
    test::TempDir dir;
    ui::App app;
    // Points to the object that app.file_dialogs owns, so it is valid only as long as app keeps
    // that object.
    ReportDialogs* dialogs = nullptr;
    // Gives each test a real file on disk, opened and installed as the active document. Tests read
    // that file back, and the record's source name and the suggested report name come from its
    // path.
    void SetUp() override {
        auto owned = std::make_unique<ReportDialogs>();
        dialogs = owned.get();
        app.file_dialogs = std::move(owned);
        app.user_name = "Ann";
        const fs::path path = dir / "Contract.pdf";
        test::write_file(path, test::make_simple_pdf("Secret words"));
        auto opened = core::pdf::open_pdf_file(path);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(ui::tabs::install_document(app, std::move(*opened), path, false, nullptr));
    }
    std::string status() const { return app.status ? app.status->text : std::string(); }
    bool error() const { return app.status && app.status->error; }
    // The rectangle is a whole US Letter page in points. Pages count from 0 here, so 4 means the
    // fifth page.
    void mark_everything(std::uint64_t page = 0) { app.active->redaction_marks.push_back({{0, 0, 612, 792}, page}); }
};

// Runs the request directly, without drawing the confirmation. The redaction and its record have
// to form one undo step, so the single undo at the end must restore the old bytes and take the
// record away too.
TEST_F(Redaction, ConfirmingAppliesOneUndoableCheckedStep) {
    mark_everything();
    const auto before = app.active->bytes;
    ui::frame::run_dialog_request(app, ui::dialogs::ApplyRedactions{});
    EXPECT_FALSE(error()) << status();
    EXPECT_TRUE(status().starts_with("Redacted and checked: ")) << status();
    EXPECT_TRUE(app.active->redaction_marks.empty());
    EXPECT_EQ(app.active->undo.size(), 1u);
    EXPECT_TRUE(app.active->modified);
    auto steps = core::audit::read_redaction_record(app.active->pdf);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].by, "Ann");
    EXPECT_EQ(steps[0].source, "Contract.pdf");
    // Nothing has been saved yet, so the file on disk is still the unredacted source whose hash
    // the record must name.
    EXPECT_EQ(steps[0].source_sha256, core::audit::sha256_hex(test::read_file(dir / "Contract.pdf")));
    EXPECT_TRUE(core::audit::step_clean(steps[0]));

    ui::undo_redo(app, false);
    EXPECT_EQ(*app.active->bytes, *before);
    EXPECT_FALSE(core::audit::has_redaction_record(app.active->pdf));
}

// Page index 4 does not exist in this document, and the message names it as page 5, counted from
// 1. The failure must keep the mark and add no undo step.
TEST_F(Redaction, AFailedApplyLeavesTheDocumentAndTheMarks) {
    mark_everything(4);
    const auto before = app.active->bytes;
    ui::frame::run_dialog_request(app, ui::dialogs::ApplyRedactions{});
    EXPECT_TRUE(error());
    EXPECT_EQ(status(), "page 5 does not exist");
    EXPECT_EQ(app.active->bytes, before);
    EXPECT_EQ(app.active->redaction_marks.size(), 1u);
    EXPECT_TRUE(app.active->undo.empty());
    EXPECT_FALSE(app.active->modified);
}

TEST_F(Redaction, RecordDialogRemovesTheRecordAsOneEdit) {
    mark_everything();
    ui::frame::run_dialog_request(app, ui::dialogs::ApplyRedactions{});
    ui::toolbar::open_redaction_record(app);
    auto* dialog = std::get_if<ui::dialogs::RedactionRecordDialog>(&app.dialog());
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->steps.size(), 1u);
    EXPECT_TRUE(ui::dialogs::step_summary(dialog->steps[0]).starts_with("1 area on 1 page · "));

    ui::frame::run_dialog_request(app, ui::dialogs::RemoveRedactionRecord{});
    EXPECT_EQ(status(), "The redaction record was taken out of the document.");
    EXPECT_FALSE(core::audit::has_redaction_record(app.active->pdf));
    // Applying and removing are separate steps, so one undo brings the record back while the
    // redaction itself stays.
    EXPECT_EQ(app.active->undo.size(), 2u);
    ui::undo_redo(app, false);
    EXPECT_TRUE(core::audit::has_redaction_record(app.active->pdf));
}

// Takes the report through its stages in order: refused while the redaction is unsaved, offered
// after the save, written once an answer arrives, and silent when cancelled.
TEST_F(Redaction, TheReportIsOnlyMadeForTheSavedFile) {
    mark_everything();
    ui::frame::run_dialog_request(app, ui::dialogs::ApplyRedactions{});
    ui::frame::run_dialog_request(app, ui::dialogs::SaveRedactionReport{});
    EXPECT_TRUE(status().starts_with("Save the document first.")) << status();
    EXPECT_FALSE(error());
    EXPECT_TRUE(dialogs->arguments.empty());

    // The save after the redaction writes the file new in one piece.
    ASSERT_TRUE(ui::files::save_document(app));
    const std::string saved = test::read_file(dir / "Contract.pdf");
    auto check = core::audit::check_saved_file(std::make_shared<const std::string>(saved));
    ASSERT_TRUE(check);
    EXPECT_TRUE(core::audit::verified(*check));

    ui::frame::run_dialog_request(app, ui::dialogs::SaveRedactionReport{});
    ASSERT_FALSE(dialogs->arguments.empty());
    // The arguments are joined one to a line so that the suggested name is found whichever of them
    // carries it. It is the document's name without its extension, plus a fixed ending.
    const std::string joined = [&] {
        std::string all;
        for (const auto& a : dialogs->arguments) all += a + "\n";
        return all;
    }();
    EXPECT_NE(joined.find("Contract - redaction report.pdf"), std::string::npos) << joined;

    // An existing file at the chosen place is replaced only by a whole report.
    const fs::path target = dir / "report.pdf";
    test::write_file(target, "old");
    dialogs->answer = ui::native::DialogAnswer{ui::native::DialogPurpose::SaveReport, {target}};
    ui::frame::receive_dialog_answer(app);
    EXPECT_EQ(status(),
              "Report saved as report.pdf. The saved file was read again: nothing is left under the redacted areas.");
    const auto text = test::run({"pdftotext", target.string(), "-"});
    EXPECT_NE(text.out.find("VERIFIED: every marked area"), std::string::npos) << text.out;
    // The first 32 of the 64 hex digits tie the report to this file, and a line break after them
    // would not upset the match.
    EXPECT_NE(text.out.find(check->sha256.substr(0, 32)), std::string::npos);

    // Cancelling says nothing.
    app.status.reset();
    ui::frame::run_dialog_request(app, ui::dialogs::SaveRedactionReport{});
    // An empty path list stands for a cancelled dialog. The status was cleared above, so a message
    // seen afterwards could not be left over from the earlier report.
    dialogs->answer = ui::native::DialogAnswer{ui::native::DialogPurpose::SaveReport, {}};
    ui::frame::receive_dialog_answer(app);
    EXPECT_FALSE(app.status);
}

TEST(RedactionDialogs, Texts) {
    EXPECT_EQ(ui::dialogs::redact_confirm_text(1),
              "Everything under the 1 marked areas — text, pictures, drawings, comments and form fields — will be "
              "deleted from the document itself, not just covered.");
    // The areas lie on page indexes 0, 3 and 0, so the summary must count two distinct pages, not
    // three. The four removed numbers are characters, pictures, drawings, and comments or fields,
    // in that order; the 1 takes the singular.
    core::audit::RedactionStep step;
    step.areas = {{0, {0, 0, 1, 1}, 0, 0, core::audit::CoverCheck::Covered},
                  {3, {0, 0, 1, 1}, 0, 0, core::audit::CoverCheck::Covered},
                  {0, {2, 2, 3, 3}, 0, 0, core::audit::CoverCheck::Covered}};
    step.removed = {12, 1, 3, 0};
    EXPECT_EQ(ui::dialogs::step_summary(step),
              "3 areas on 2 pages · 12 characters, 1 picture, 3 drawings and 0 comments or fields removed");
    // A picture that could not be repainted is named before Apply; repainted ones are named
    // apart from those removed after it.
    EXPECT_EQ(ui::dialogs::whole_picture_text(2), "The picture on page 3 cannot be repainted and will be removed whole.");
    // Repainted pictures have their own count and do not add to the removed ones: the text keeps
    // "1 picture" and gains a clause at the end, which is absent while the count is 0.
    step.pictures_repainted = 2;
    EXPECT_EQ(ui::dialogs::step_summary(step),
              "3 areas on 2 pages · 12 characters, 1 picture, 3 drawings and 0 comments or fields removed; 2 pictures "
              "repainted under the marks");
    // The record keeps the count.
    auto doc = test::parse(test::make_simple_pdf());
    // Writes the step into a document and reads it back, so the repaint count and the removed
    // numbers must survive the trip through the PDF.
    ASSERT_TRUE(core::audit::append_redaction_step(doc, step));
    const auto steps = core::audit::read_redaction_record(doc);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].pictures_repainted, 2u);
    EXPECT_EQ(steps[0].removed[1], 1u);
}

TEST(RedactionDialogs, ApplyNamesThePicturesThatGoWhole) {
    // A picture no interpreter can decode, under a mark.
    ui::App app;
    // The matrix scales the unit square to 100 points and moves it to (50, 50), so the picture
    // covers 50 to 150 in both directions. Its filter announces JPEG 2000 data, but the stream
    // holds plain text.
    auto pdf = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /XObject << /Im1 5 0 R >> >> "
         "/Contents 4 0 R >>",
         test::stream_object("q 100 0 0 100 50 50 cm /Im1 Do Q"),
         test::stream_object("not a picture", "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace "
                                              "/DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode")},
        "/Root 1 0 R");
    auto doc = ui::view::document_record(test::parse(pdf), "a.pdf", std::nullopt);
    ASSERT_TRUE(doc);
    app.active = std::move(*doc);
    // This mark, from 60 to 80, lies inside the picture, so one entry is expected. The later one,
    // from 200 to 220, misses it, and then the undecodable picture must not be reported.
    app.active->redaction_marks.push_back({{60, 60, 80, 80}, 0});
    EXPECT_EQ(ui::toolbar::whole_pictures(*app.active), (std::vector<std::uint64_t>{0}));
    app.active->redaction_marks = {{{200, 200, 220, 220}, 0}};
    EXPECT_TRUE(ui::toolbar::whole_pictures(*app.active).empty());
}

}  // namespace

namespace {

ImU32 widgets_blue() { return ui::widgets::PRIMARY_BLUE; }

// The Redact row drawn in a 1400-wide window, high enough for its dialogs: "Apply
// redactions" is the one red fill.
struct RedactRow : Redaction {
    test_frame::Harness h{1400, 600};
    std::function<void()> draw = [this] { ui::tools::redact_row(app); };
    // Looks for the exact fill colour in what was drawn and gives its rectangle, or nothing if the
    // colour is absent. A faded, disabled button therefore counts as not found.
    std::optional<ui::view::ScreenRect> apply_button() { return test_drawn::drawn_in(IM_COL32(192, 52, 43, 255)); }
};

TEST_F(RedactRow, ApplyIsEnabledByMarksAndOpensTheConfirmation) {
    app.tool = ui::Tool::Redact;
    ASSERT_TRUE(h.frame(draw));
    EXPECT_FALSE(apply_button());  // disabled: drawn faded

    mark_everything();
    ASSERT_TRUE(h.frame(draw));
    auto button = apply_button();
    ASSERT_TRUE(button);
    ASSERT_TRUE(h.click(draw, {(button->left + button->right) / 2, (button->top + button->bottom) / 2}));
    auto* dialog = std::get_if<ui::dialogs::ApplyRedactionsDialog>(&app.dialog());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->marks, 1u);
    EXPECT_FALSE(dialog->signed_file);

    // The confirmation stays until answered; Escape leaves the marks as they were.
    std::optional<ui::dialogs::DialogRequest> request;
    // A frame without input must neither answer nor close the dialog. Escape in the next one
    // closes it without a request, so nothing is applied.
    ASSERT_TRUE(h.frame([&] { request = ui::dialogs::show_dialogs(app.dialog()); }));
    EXPECT_FALSE(request);
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::ApplyRedactionsDialog>(app.dialog()));
    ASSERT_TRUE(h.frame([&] { request = ui::dialogs::show_dialogs(app.dialog()); },
                        {ui::shell::KeyEvent{256, true, 0}}));  // Escape
    EXPECT_FALSE(request);
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
    EXPECT_EQ(app.active->redaction_marks.size(), 1u);
}

TEST_F(RedactRow, RecordDialogDrawsItsStepsAndCloses) {
    mark_everything();
    ui::toolbar::apply_redactions(app);
    ui::toolbar::open_redaction_record(app);
    std::optional<ui::dialogs::DialogRequest> request;
    auto dialog = [&] { request = ui::dialogs::show_dialogs(app.dialog()); };
    ASSERT_TRUE(h.click(dialog, {5, 5}));
    EXPECT_TRUE(test_drawn::drawn_in(IM_COL32(31, 122, 74, 255)));  // "Verified" in green
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::RedactionRecordDialog>(app.dialog()));
    // Escape closes it like "Close".
    ASSERT_TRUE(h.frame(dialog, {ui::shell::KeyEvent{256, true, 0}}));  // Escape
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
    // Sends the release of the key, so that Escape does not still count as held when the dialog is
    // opened again.
    ASSERT_TRUE(h.frame(dialog, {ui::shell::KeyEvent{256, false, 0}}));
    ui::toolbar::open_redaction_record(app);
    ASSERT_TRUE(h.frame(dialog));
    // The second frame lets the dialog settle, since ImGui may know a new window's content size
    // only after its first frame. The button's position is read from this one.
    ASSERT_TRUE(h.frame(dialog));

    // "Save report…" is the blue button; it closes the dialog and asks for the report.
    auto save = test_drawn::drawn_in(widgets_blue());
    ASSERT_TRUE(save);
    std::vector<ui::dialogs::DialogRequest> requests;
    // A click may draw several frames, and one without a request would overwrite a single variable
    // with nothing. Collecting the requests keeps the one that matters and shows that it came just
    // once.
    auto collect = [&] {
        if (auto r = ui::dialogs::show_dialogs(app.dialog())) requests.push_back(std::move(*r));
    };
    ASSERT_TRUE(h.click(collect, {(save->left + save->right) / 2, (save->top + save->bottom) / 2}));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::SaveRedactionReport>(requests[0]));
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
}

}  // namespace
