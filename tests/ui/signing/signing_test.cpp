// The signing flow in the application: the sign dialog's actions from adding a digital-ID
// file to the signed copy opened in the tab, the copy's name, the bytes taken for signing,
// and the handwritten look kept from "Your signature".
#include "core/pdf/save.hpp"
#include "ui/app.hpp"
#include "ui/edit.hpp"
#include "ui/files/files.hpp"
#include "ui/saving.hpp"
#include "ui/dialogs/signature.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/frame/shortcuts.hpp"
#include "ui/headless_frame.hpp"
#include "ui/jobs/open.hpp"
#include "ui/scripted_dialogs.hpp"
#include "ui/signing/copies.hpp"
#include "ui/signing/flow.hpp"
#include "ui/signing/sign_dialog.hpp"
#include "ui/signing/state.hpp"
#include "ui/tabs/tabs.hpp"

#include "support/test_support.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <ctime>

namespace {

namespace fs = std::filesystem;
using ui::signing::SignDialogAction;
using ui::signing::SignDialogState;

// Counts the places where the text occurs. The search resumes one character after each hit, so
// overlapping matches count too: "aa" is found twice in "aaa".
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A file dialog that stays open until the test answers for it.
struct AnswerLater : ui::native::FileDialogs {
    // The last request is kept here for the test to inspect; show_with fills both fields.
    ui::native::DialogPurpose purpose{};
    std::vector<std::string> arguments;
    // Plain open and save requests are refused, so only a request that comes through show_with can
    // be left waiting.
    bool show_open(const std::vector<ui::native::FileFilter>&, const std::optional<std::filesystem::path>&) override { return false; }
    bool show_save(const ui::native::FileFilter&, const std::string&, const std::optional<fs::path>&) override {
        return false;
    }
    // Returning true tells the caller that a dialog is now showing, which makes the application
    // wait for an answer instead of going on without one.
    bool show_with(ui::native::DialogPurpose p, const std::vector<std::string>& args) override {
        purpose = p;
        arguments = args;
        return true;
    }
    // No answer ever comes from polling. The test delivers it by calling receive_signing_answer
    // itself, which lets it look at the waiting state first.
    std::optional<ui::native::DialogAnswer> poll() override { return std::nullopt; }
    bool is_open() const override { return true; }
};

// Each test starts with its own temporary folder, an application with contract.pdf open, and a
// digital-ID file mara.p12 locked with "pw". The folder is declared before the application, so it
// is destroyed after it and the files outlive everything that has them open.
struct SigningFlow : ::testing::Test {
    test::TempDir dir;
    ui::App app;
    void SetUp() override {
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        // No certificate database here: only the files the test adds.
        app.signing().digital_ids.store_dir = (dir / "no-database").string();
        pki::x509::SelfIdRequest request;
        request.name = "Mara Quill";
        // The certificate starts an hour in the past, so it is already valid when a test signs a
        // moment later. With 30 days of validity it cannot run out during the test either.
        request.not_before = static_cast<std::int64_t>(std::time(nullptr)) - 3600;
        request.validity_days = 30;
        auto id = pki::x509::make_self_signed_id(request, "pw");
        ASSERT_TRUE(id);
        test::write_file(dir / "mara.p12", std::string(id->begin(), id->end()));
        test::write_file(dir / "contract.pdf", test::make_simple_pdf());
        // The assertion that follows relies on the document being installed by the time this call
        // returns; no frame is run in between.
        ui::jobs::open_file_by_kind(app, dir / "contract.pdf");
        ASSERT_TRUE(app.active);
    }
    // Gives the sign dialog now in the application's slot, and fails the test if something else is
    // there. The reference points into the slot, so it must not be kept across act(), which
    // replaces the content; the tests fetch it again after each action.
    SignDialogState& dialog() {
        auto* state = std::get_if<SignDialogState>(&app.dialog());
        EXPECT_TRUE(state);
        return *state;
    }
    // Performs an action the way a button in the dialog would. The state is moved out and the slot
    // emptied before the action runs, so a sign dialog found there afterwards was put back by the
    // action itself. That is how the tests tell a refusal, which returns the dialog, from a
    // finished signing, which leaves the slot empty.
    void act(SignDialogAction action) {
        SignDialogState state = std::move(dialog());
        app.dialog() = ui::dialogs::NoDialog{};
        ui::signing::run_sign_dialog_action(app, std::move(state), action);
    }
    // The ID file as the user picks it: "Choose file…", the system's dialog, its answer a
    // frame later. The dialogs go away again, as some checks below need none.
    void pick_id_file(const fs::path& file) {
        // The application takes ownership, and the raw pointer stays usable for scripting the
        // answer until the reset at the end of this method.
        auto owned = std::make_unique<test_dialogs::ScriptedDialogs>();
        auto* scripted = owned.get();
        app.file_dialogs = std::move(owned);
        act(SignDialogAction::PickIdFile);
        ASSERT_EQ(scripted->shown, ui::native::DialogPurpose::DigitalIdFile);
        EXPECT_EQ(scripted->arguments,
                  (std::vector<std::string>{"--file-selection", "--file-filter=Digital ID | *.pfx *.p12"}));
        // Showing the system's dialog must bring the sign dialog back without an error, since the
        // answer is delivered to it later.
        EXPECT_EQ(dialog().chooser.form.error, "");
        // The reply is set only after the request was checked; receive_dialog_answer then collects
        // it and passes the path to the waiting sign dialog.
        scripted->reply = std::vector<fs::path>{file};
        ui::frame::receive_dialog_answer(app);
        // With no file dialogs left, a following Sign writes straight to the proposed name instead
        // of asking for one.
        app.file_dialogs.reset();
    }
};

}  // namespace

// Follows one ID and one document through three signings: directly to the proposed name, refused
// because that name is taken, and to a name given by the user. The later rounds build on the file
// and the ID left by the first.
TEST_F(SigningFlow, AddedIdSignsAndTheCopyReplacesTheDocument) {
    ui::signing::open_sign_dialog(app, core::esign::NewBox{0, {300, 600, 500, 650}});
    EXPECT_TRUE(dialog().chooser.ids.empty());

    pick_id_file(dir / "mara.p12");
    ASSERT_EQ(dialog().chooser.form.chosen_file, dir / "mara.p12");
    // A wrong password clears the password field but keeps the chosen file: the second attempt
    // below sets only the password and succeeds.
    dialog().chooser.form.password = "nope";
    act(SignDialogAction::AddIdFile);
    EXPECT_EQ(dialog().chooser.form.error, "That password is not correct.");
    EXPECT_TRUE(dialog().chooser.form.password.empty());

    dialog().chooser.form.password = "pw";
    act(SignDialogAction::AddIdFile);
    // Success adds the ID, selects it and resets the form, so the file is no longer chosen and the
    // adding part is closed.
    ASSERT_EQ(dialog().chooser.ids.size(), 1u) << dialog().chooser.form.error;
    EXPECT_EQ(dialog().chooser.ids[0].label, "Mara Quill (self-made, mara.p12)");
    EXPECT_EQ(dialog().chooser.selected, 0u);
    EXPECT_FALSE(dialog().chooser.form.chosen_file);
    EXPECT_FALSE(dialog().chooser.adding);

    dialog().reason = "Agreed";
    act(SignDialogAction::Sign);
    // An empty slot means the signing went through. The copy lies beside the original, with " -
    // signed" put before the extension.
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
    const fs::path copy = dir / "contract - signed.pdf";
    ASSERT_TRUE(fs::exists(copy)) << (app.status ? app.status->text : "");
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.active->path, copy);
    // The copy is active and nothing is parked, so it took the original's place rather than
    // opening next to it.
    EXPECT_EQ(app.parked.size(), 0u);
    EXPECT_EQ(app.tool, ui::Tool::Sign);
    EXPECT_FALSE(app.active->modified);
    // These bytes are the reference for the rest of the test: the input of the next signing, the
    // file that must not be overwritten, and the beginning of the twice-signed file.
    const std::string bytes = test::read_file(copy);
    auto verdict = test::run({"pdfsig", copy.string()});
    EXPECT_NE(verdict.out.find("Signature is Valid."), std::string::npos) << verdict.out;
    // pdftotext extracts the text shown on the page, so this checks that the reason is drawn in
    // the visible signature and not merely stored in its data.
    EXPECT_NE(test::run({"pdftotext", copy.string(), "-"}).out.find("Reason: Agreed"), std::string::npos);

    // The signed copy, unchanged, is taken as it was opened; signing it again keeps the first.
    auto again = ui::signing::document_bytes_for_signing(*app.active);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, bytes);
    // Without a file dialog an existing copy is never written over.
    ui::signing::open_sign_dialog(app, core::esign::NewBox{0, {50, 50, 250, 100}});
    // No ID is picked in this round, yet Sign gets past the check for one, so the ID added earlier
    // is still offered and selected. The open file is already called "contract - signed.pdf", and
    // the name proposed for it is the same, hence the clash.
    act(SignDialogAction::Sign);
    EXPECT_EQ(test::read_file(copy), bytes);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "No file dialog is available, and contract - signed.pdf already exists.");

    // With one, the copy waits for its name; a name without an extension gets ".pdf".
    auto dialogs = std::make_unique<AnswerLater>();
    // The application owns the dialogs from the next line on; this pointer only reads what was
    // asked.
    AnswerLater* asked = dialogs.get();
    app.file_dialogs = std::move(dialogs);
    ui::signing::open_sign_dialog(app, core::esign::NewBox{0, {50, 50, 250, 100}});
    act(SignDialogAction::Sign);
    EXPECT_EQ(asked->purpose, ui::native::DialogPurpose::SignedCopy);
    // The proposal is passed as a full path, so the dialog starts in the folder of the open
    // document.
    EXPECT_NE(std::find(asked->arguments.begin(), asked->arguments.end(), "--filename=" + (dir / "contract - signed.pdf").string()),
              asked->arguments.end());
    // Until the answer arrives the copy is held in pending_copy. The answer consumes it: the call
    // returns true, the pending copy is gone, and "again" has become "again.pdf".
    ASSERT_TRUE(app.signing().pending_copy);
    EXPECT_TRUE(ui::signing::receive_signing_answer(app, {ui::native::DialogPurpose::SignedCopy, {dir / "again"}}));
    EXPECT_FALSE(app.signing().pending_copy);
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.active->path, dir / "again.pdf");
    const std::string twice = test::read_file(dir / "again.pdf");
    // The first signed file must be an exact prefix of the second. A signature covers byte ranges
    // of the file, so the second one has to be appended; rewriting the earlier bytes would break
    // the first signature, and pdfsig would no longer count two valid ones.
    EXPECT_EQ(twice.substr(0, bytes.size()), bytes);
    auto both = test::run({"pdfsig", (dir / "again.pdf").string()});
    EXPECT_EQ(count_of(both.out, "Signature is Valid."), 2) << both.out;
}

// Every refusal here puts the sign dialog back with a message. Problems with adding an ID file go
// to chooser.form.error, and problems with the signing itself go to the dialog's own error, so the
// two must be checked separately.
TEST_F(SigningFlow, RefusalsStayInTheDialog) {
    ui::signing::open_sign_dialog(app, core::esign::NewBox{0, {300, 600, 500, 650}});
    act(SignDialogAction::Sign);
    EXPECT_EQ(dialog().error, "Choose a digital ID first.");

    // No file dialog on this system, or none chosen yet: said in red, nothing added.
    act(SignDialogAction::PickIdFile);
    EXPECT_EQ(dialog().chooser.form.error, "No file dialog is available on this system.");
    act(SignDialogAction::AddIdFile);
    EXPECT_EQ(dialog().chooser.form.error, "Choose a digital-ID file first.");
    EXPECT_TRUE(dialog().chooser.ids.empty());
    // A cancelled pick keeps the file chosen before.
    pick_id_file(dir / "mara.p12");
    auto owned = std::make_unique<test_dialogs::ScriptedDialogs>();
    auto* scripted = owned.get();
    app.file_dialogs = std::move(owned);
    act(SignDialogAction::PickIdFile);
    // An empty list of paths stands for a cancelled dialog. It must count as an answer without a
    // choice, not as a choice of nothing, or the earlier file would be lost.
    scripted->reply = std::vector<fs::path>{};
    ui::frame::receive_dialog_answer(app);
    app.file_dialogs.reset();
    EXPECT_EQ(dialog().chooser.form.chosen_file, dir / "mara.p12");

    dialog().chooser.form.password = "pw";
    act(SignDialogAction::AddIdFile);
    // The protection is set directly on the open document, as if chosen but not yet saved. An ID
    // is already selected at this point, so the refusal that follows can come only from the
    // protection, and no copy may be written.
    app.active->protection = core::pdf::Protection{};
    act(SignDialogAction::Sign);
    EXPECT_EQ(dialog().error, "Remove the password protection (Protect) before adding a digital signature.");
    EXPECT_FALSE(fs::exists(dir / "contract - signed.pdf"));
}

// A file opened with its password is signed into a copy that keeps the protection: the copy
// asks for the same password, and its signature checks out once it is given.
TEST_F(SigningFlow, TheSignedCopyOfAProtectedFileStaysProtected) {
    const fs::path locked = dir / "locked.pdf";
    // qpdf's arguments set the user password "u", the owner password "o" and a 256-bit key. The
    // tests open the file with the user password.
    ASSERT_EQ(test::run({"qpdf", "--encrypt", "u", "o", "256", "--", (dir / "contract.pdf").string(), locked.string()})
                  .exit_code,
              0);
    auto opened = core::pdf::open_pdf(test::read_file(locked), "u");
    ASSERT_TRUE(opened);
    // The password travels with the document into the installation. The check of kept_encryption
    // below is the precondition for the rest: signing needs the file's encryption at hand to write
    // a copy protected in the same way.
    ui::frame::run_dialog_request(app, ui::dialogs::InstallDocument{std::move(*opened), locked, "u"});
    ASSERT_TRUE(app.active);
    ASSERT_EQ(app.active->path, locked);
    ASSERT_TRUE(app.active->kept_encryption);

    ui::signing::open_sign_dialog(app, core::esign::NewBox{0, {300, 600, 500, 650}});
    pick_id_file(dir / "mara.p12");
    dialog().chooser.form.password = "pw";
    act(SignDialogAction::AddIdFile);
    ASSERT_EQ(dialog().chooser.ids.size(), 1u) << dialog().chooser.form.error;
    act(SignDialogAction::Sign);
    const fs::path copy = dir / "locked - signed.pdf";
    ASSERT_TRUE(fs::exists(copy)) << (app.status ? app.status->text : "");
    const std::string bytes = test::read_file(copy);
    // All three openings are needed: refusing no password and a wrong one shows that the copy is
    // still encrypted, and accepting "u" shows that the password did not change.
    EXPECT_FALSE(core::pdf::open_pdf(bytes, std::nullopt));
    EXPECT_FALSE(core::pdf::open_pdf(bytes, "wrong"));
    EXPECT_TRUE(core::pdf::open_pdf(bytes, "u"));
    // With this option qpdf exits with 0 when the file needs a password that was not given; an
    // unencrypted file gives another code.
    EXPECT_EQ(test::run({"qpdf", "--requires-password", copy.string()}).exit_code, 0);
    // -upw passes the user password and -nocert leaves out the check of the certificate, so the
    // verdict is about the signature alone.
    auto verdict = test::run({"pdfsig", "-nocert", "-upw", "u", copy.string()});
    EXPECT_EQ(count_of(verdict.out, "Signature is Valid."), 1) << verdict.out;

    // The copy opens with its password; a change to it is saved as an update in the file's own
    // encryption, without a question, and the signature stays valid.
    auto reopened = core::pdf::open_pdf(bytes, "u");
    ASSERT_TRUE(reopened);
    app.dialog() = ui::dialogs::NoDialog{};
    ui::frame::run_dialog_request(app, ui::dialogs::InstallDocument{std::move(*reopened), copy, "u"});
    ASSERT_TRUE(app.active);
    ASSERT_EQ(app.active->path, copy);
    // The reopened file must be recognised as signed, because the save plan below depends on it to
    // protect the signature.
    ASSERT_TRUE(app.active->signed_file);
    std::optional<ui::StatusNotice> status;
    // The edit reports into a local status, so the notice checked after saving is the
    // application's own.
    ASSERT_TRUE(ui::apply_edit_to(*app.active, status, 0, [](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        return core::pdf::set_info_entry(pdf, "Title", std::string_view("Updated"));
    }));
    // An incremental save appends the change behind the signed bytes. A full rewrite would move
    // them and end the signature, which is what ends_signatures would announce.
    auto plan = ui::plan_save(*app.active);
    EXPECT_EQ(plan.mode, ui::SaveMode::Incremental);
    EXPECT_FALSE(plan.ends_signatures);
    ASSERT_TRUE(ui::files::save_document(app, std::nullopt, false));
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Saved. The existing signatures were kept.");
    const std::string saved = test::read_file(copy);
    // The old file as prefix plus a greater length proves that the save appended something and
    // left the signed part alone.
    EXPECT_EQ(saved.substr(0, bytes.size()), bytes);
    EXPECT_GT(saved.size(), bytes.size());
    EXPECT_FALSE(core::pdf::open_pdf(saved, std::nullopt));
    auto updated = core::pdf::open_pdf(saved, "u");
    ASSERT_TRUE(updated);
    // The appended title must be encrypted like the rest of the file, or it would not read back as
    // the same text after opening with the password.
    EXPECT_EQ(core::pdf::info_text(updated->document.trailer().getKey("/Info"), "Title"), "Updated");
    auto after = test::run({"pdfsig", "-nocert", "-upw", "u", copy.string()});
    EXPECT_EQ(count_of(after.out, "Signature is Valid."), 1) << after.out;
}

TEST(SignedCopies, ProposedNames) {
    // The suffix replaces a ".pdf" or ".PDF" ending, and a name that already carries it does not
    // get it twice. Mixed case such as ".Pdf" is not taken as the extension and stays in the name,
    // while a doubled ".pdf.pdf" is removed entirely.
    struct Case {
        const char* name;
        const char* proposed;
    } cases[] = {
        {"contract.pdf", "contract - signed.pdf"},
        {"contract - signed.pdf", "contract - signed.pdf"},
        {"report.PDF", "report - signed.pdf"},
        {"scan.Pdf", "scan.Pdf - signed.pdf"},
        {"a.pdf.pdf", "a - signed.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::signing::proposed_copy_name(c.name, " - signed"), c.proposed) << c.name;
}

// The open document is new and has no path, so a path appearing after the failed reopening would
// mean that it was replaced or renamed. No tool may stay pending either, since no document arrived
// for it.
TEST(SignedCopies, AFailedReopenKeepsTheDocument) {
    test::TempDir dir;
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    ASSERT_TRUE(ui::tabs::install_document(app, core::pdf::new_pdf(), std::nullopt, false, nullptr));
    ui::signing::reopen_written_file(app, dir / "missing.pdf");
    ASSERT_TRUE(app.active);
    EXPECT_FALSE(app.active->path);
    EXPECT_EQ(app.pending_tool, ui::NO_TOOL);
}

TEST(SignatureLook, DialogValidityAndTheKeptLook) {
    ui::dialogs::SignatureDialogState state = ui::dialogs::signature_dialog_start();
    state.strokes.emplace_back();
    ui::dialogs::add_stroke_point(state.strokes.back(), 10, 10);
    // The distance from (10, 10) is about 0.64, so this point is not stored; (12, 10) lies 2 away
    // and is. A stroke needs two stored points before the drawn signature counts as valid.
    ui::dialogs::add_stroke_point(state.strokes.back(), 10.5, 10.4);  // one point or less: dropped
    EXPECT_EQ(state.strokes.back().size(), 1u);
    EXPECT_FALSE(ui::dialogs::signature_mode_valid(state));
    ui::dialogs::add_stroke_point(state.strokes.back(), 12, 10);
    EXPECT_TRUE(ui::dialogs::signature_mode_valid(state));
    // Mode 1 takes the typed name. Blanks alone are not a name, and the look made from a padded
    // name holds it trimmed.
    state.mode = 1;
    state.typed_name = "   ";
    EXPECT_FALSE(ui::dialogs::signature_mode_valid(state));
    state.typed_name = "  Mara Quill ";
    EXPECT_TRUE(ui::dialogs::signature_mode_valid(state));
    auto look = ui::dialogs::make_signature_look(state);
    ASSERT_TRUE(look);
    EXPECT_EQ(std::get<core::esign::SignatureLook::Typed>(look->value).name, "Mara Quill");

    // Without a sign dialog waiting, the look is kept and placing a signature starts.
    test::TempDir dir;
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    ASSERT_TRUE(ui::tabs::install_document(app, core::pdf::new_pdf(), std::nullopt, false, nullptr));
    // The second member is the sign dialog that asked for the look; null means that the look was
    // made on its own.
    ui::frame::run_dialog_request(app, ui::dialogs::SignatureLookChosen{look, nullptr});
    EXPECT_TRUE(app.signing().signature_look);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::PlaceSignature);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Now drag on the page where the signature should go.");

    // A waiting sign dialog comes back, offering the new look.
    auto waiting = std::make_shared<SignDialogState>();
    // Here the sign dialog is handed along, so it must return to the slot with the look filled in.
    ui::frame::run_dialog_request(app, ui::dialogs::SignatureLookChosen{look, waiting});
    auto* back = std::get_if<SignDialogState>(&app.dialog());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->look);

    ui::dialogs::SignatureDialogState picture = ui::dialogs::signature_dialog_start();
    test::write_file(dir / "note.txt", "not a picture");
    ui::dialogs::take_signature_picture(picture, dir / "note.txt");
    // Searching backwards from position 0 tests for a prefix only, leaving the decoder's own
    // explanation after it open. The refused file must leave no picture behind.
    EXPECT_EQ(picture.picture_status.rfind("Cannot use that picture: ", 0), 0u) << picture.picture_status;
    EXPECT_FALSE(picture.picture);
}

// Both dialogs draw through the dialog slot in every mode, and Escape closes them.
TEST(SigningDialogs, DrawInTheSlotAndCloseOnEscape) {
    test_frame::Harness h;
    ui::dialogs::Dialog slot;
    std::optional<ui::dialogs::DialogRequest> request;
    // show_dialogs may replace the slot's content, and its return value is a request for the
    // application; the test keeps both to check them after each frame.
    auto draw = [&] { request = ui::dialogs::show_dialogs(slot); };
    for (std::size_t mode : {0u, 1u, 2u}) {
        auto state = ui::dialogs::signature_dialog_start();
        state.mode = mode;
        slot = std::move(state);
        ASSERT_TRUE(h.frame(draw));
        // The second frame draws with the window state that ImGui kept from the first, so a dialog
        // that closes itself or fails only once it is established is caught too.
        ASSERT_TRUE(h.frame(draw));
        EXPECT_TRUE(std::holds_alternative<ui::dialogs::SignatureDialogState>(slot)) << mode;
        EXPECT_FALSE(request);
    }
    ASSERT_TRUE(h.frame(draw, {ui::shell::KeyEvent{GLFW_KEY_ESCAPE, true, 0}}));
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(slot));
    // The release is sent as well. Otherwise Escape would still count as held, and the press meant
    // for the sign dialog below would not be a new one.
    ASSERT_TRUE(h.frame(draw, {ui::shell::KeyEvent{GLFW_KEY_ESCAPE, false, 0}}));

    SignDialogState sign;
    // One ID from a file and one from the certificate database, the second selected, together with
    // an error text, make the dialog draw its list and its message in the same frame.
    sign.chooser.ids = {{"Mara Quill (self-made, mara.p12)", "Valid until 5 Mar 2030", true, false},
                        {"Store Signer (self-made, certificate database)", "Valid until 5 Mar 2030", true, true}};
    sign.chooser.selected = 1;
    sign.error = "Could not sign with this certificate: the PIN is not correct.";
    slot = std::move(sign);
    ASSERT_TRUE(h.frame(draw));
    ASSERT_TRUE(h.frame(draw));
    EXPECT_TRUE(std::holds_alternative<SignDialogState>(slot));
    ASSERT_TRUE(h.frame(draw, {ui::shell::KeyEvent{GLFW_KEY_ESCAPE, true, 0}}));
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(slot));
    // Escape only closes the dialog; it must not ask the application to do anything.
    EXPECT_FALSE(request);
}
