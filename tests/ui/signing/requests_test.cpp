// Signature requests in the application: starting one as one undoable edit, placing a
// signer's fields, signing a field by hand, the jump to the next field, the send dialog's
// checks and deliveries, and the texts of each way the file travels.
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/frame/shortcuts.hpp"
#include "ui/headless_frame.hpp"
#include "ui/jobs/open.hpp"
#include "ui/scripted_dialogs.hpp"
#include "ui/signing/id_manager.hpp"
#include "ui/signing/requests.hpp"
#include "ui/signing/send.hpp"
#include "ui/signing/sign_dialog.hpp"
#include "ui/signing/state.hpp"
#include "ui/tabs/tabs.hpp"

#include "support/test_support.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <ctime>

namespace {

namespace fs = std::filesystem;
namespace esign = core::esign;
using ui::signing::Delivery;

// Gives each test a fresh application with a two-page blank document open from a temporary folder.
// The ID store points at a folder that is not created here, so no digital IDs from the machine
// come in. `dir` is declared before `app` and so is destroyed after it: the files outlive the
// application that has them open.
struct RequestFlow : ::testing::Test {
    test::TempDir dir;
    ui::App app;
    void SetUp() override {
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        app.signing().digital_ids.store_dir = (dir / "no-database").string();
        app.user_name = "Sam Sender";
        app.settings.my_email = "sam@example.org";
        test::write_file(dir / "deal.pdf", test::make_blank_pages_pdf(2));
        ui::jobs::open_file_by_kind(app, dir / "deal.pdf");
        ASSERT_TRUE(app.active);
    }
    // Reads the request back from the active document, so a test sees what an edit really wrote. A
    // document without a request gives an empty one.
    esign::SignatureRequest request() { return ui::view::signature_request(*app.active).value_or(esign::SignatureRequest{}); }
    // Returns a copy, so a list taken before an edit still shows the fields as they were; call it
    // again to see the edit.
    std::vector<core::forms::FormField> fields() { return *ui::view::form_fields(*app.active); }
    // Goes through the same edit path as the application, so it adds to the undo history; tests
    // that count undo steps take their count after it. A failed assertion here leaves this helper
    // but not the calling test.
    void set_request(const esign::SignatureRequest& r) {
        ASSERT_TRUE(ui::apply_edit(app, [&](core::pdf::PdfDocument& pdf) { return esign::write_request(pdf, r); }));
    }
    // Null when no dialog or a different one is open. The pointer leads into the application's
    // dialog slot and goes stale once that slot is replaced, so the tests ask again after each
    // step.
    ui::signing::SendDialogState* send_dialog() { return std::get_if<ui::signing::SendDialogState>(&app.dialog()); }
};

TEST_F(RequestFlow, StartingPlacingAndUndoingAreEditsOfTheDocument) {
    ui::signing::start_request(app);
    EXPECT_TRUE(app.signer_bar_hidden);
    EXPECT_EQ(app.tool, ui::Tool::Sign);
    auto r = request();
    EXPECT_EQ(r.sender_name, "Sam Sender");
    EXPECT_EQ(r.sender_email, "sam@example.org");
    ASSERT_EQ(r.signers.size(), 1u);
    EXPECT_TRUE(app.active->modified);
    EXPECT_EQ(app.active->undo.size(), 1u);

    // A second start writes nothing.
    ui::signing::start_request(app);
    EXPECT_EQ(app.active->undo.size(), 1u);

    r.signers = {{"Ann", "ann@example.org"}, {"Bob", ""}};
    set_request(r);
    app.request_signer = 1;
    // The signature goes onto the second page first and the text field onto the first page after
    // it, yet the list below starts with the text field: fields come in page order, not in the
    // order of placing. Both belong to signer 1, Bob, because `request_signer` is an index counted
    // from 0.
    ASSERT_TRUE(ui::signing::apply_edit_place_request_field(app, *app.active, 1, {72, 72, 272, 112}, 0));
    ASSERT_TRUE(ui::signing::apply_edit_place_request_field(app, *app.active, 0, {72, 700, 172, 720}, 4));
    const auto placed = fields();
    ASSERT_EQ(placed.size(), 2u);
    for (const auto& f : placed) EXPECT_EQ(f.signer, 1u);
    EXPECT_EQ(placed[0].role, "Text");
    EXPECT_EQ(placed[1].role, "Signature");
    // Takes back the last placement alone, so placing two fields was two edits and one field
    // remains.
    ui::undo_redo(app, false);
    EXPECT_EQ(fields().size(), 1u);

    // No signer: no field, a notice.
    r.signers.clear();
    set_request(r);
    EXPECT_FALSE(ui::signing::apply_edit_place_request_field(app, *app.active, 0, {72, 72, 272, 112}, 0));
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Add a signer in the panel on the right first.");
}

TEST_F(RequestFlow, HandSigningIsOneEditAndTheViewMovesOn) {
    esign::SignatureRequest r;
    r.sender_name = "Sam";
    r.signers = {{"Ann", "ann@example.org"}};
    set_request(r);
    app.request_signer = 0;
    ASSERT_TRUE(ui::signing::apply_edit_place_request_field(app, *app.active, 0, {72, 600, 272, 640}, 0));
    ASSERT_TRUE(ui::signing::apply_edit_place_request_field(app, *app.active, 1, {72, 100, 272, 140}, 1));
    app.acting_signer = 0;
    // Page 2 is turned: its field's top comes from its x.
    ASSERT_TRUE(ui::apply_edit(app, [](core::pdf::PdfDocument& pdf) {
        auto page = pdf.qpdf().getAllPages()[1];
        page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
        return core::pdf::CoreResult<void>{};
    }));

    esign::SignatureLook::Drawn drawn;
    drawn.strokes.push_back({{0, 0}, {40, 20}, {80, 5}});
    // A look is stored for signatures but none for initials; the second half of the test relies on
    // that difference.
    app.signing().signature_look = esign::SignatureLook{drawn};
    const auto field = fields()[0];
    ui::signing::open_request_sign_dialog(app, field);
    auto* dialog = std::get_if<ui::signing::SignDialogState>(&app.dialog());
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->digital);
    EXPECT_FALSE(dialog->initials);
    // The state is moved out before the dialog slot is emptied, because `dialog` points into that
    // slot and must not be used afterwards.
    auto state = std::move(*dialog);
    app.dialog() = ui::dialogs::NoDialog{};
    const auto undo_before = app.active->undo.size();
    ui::signing::run_sign_dialog_action(app, std::move(state), ui::signing::SignDialogAction::Sign);
    EXPECT_EQ(app.active->undo.size(), undo_before + 1);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Signed.");
    const auto after = fields();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(esign::request_field_filled(after[0]));
    // The next field is the initials on the turned page, 100 points from its displayed top.
    ASSERT_TRUE(app.scroll_request);
    EXPECT_EQ(app.scroll_request->page, 1u);
    // With the turn taken into account, the top is at 72 and 72 - 140 is held at 0. Ignoring the
    // turn would give 792 - 140 - 140 = 512, so this value also proves that the rotation was read.
    EXPECT_DOUBLE_EQ(app.scroll_request->offset, 0);  // 72 from the top: within the margin

    // Initials without an initials look: nothing happens.
    ui::signing::open_request_sign_dialog(app, after[1]);
    dialog = std::get_if<ui::signing::SignDialogState>(&app.dialog());
    ASSERT_TRUE(dialog && dialog->initials && !dialog->look);
    state = std::move(*dialog);
    ui::signing::run_sign_dialog_action(app, std::move(state), ui::signing::SignDialogAction::Sign);
    // The count is still the one left by the first signing, so the refused initials put no empty
    // step into the undo history.
    EXPECT_EQ(app.active->undo.size(), undo_before + 1);

    ui::undo_redo(app, false);
    EXPECT_FALSE(esign::request_field_filled(fields()[0]));
    // Clears the jump to page 2 left by the signing, so the check below can't be met by the old
    // request.
    app.scroll_request.reset();
    ui::signing::next_signer_field(app, true);
    ASSERT_TRUE(app.scroll_request);
    EXPECT_EQ(app.scroll_request->page, 0u);
    // The undone signature is the next open field again. Its top edge is at 640 on a page 792
    // high, so it lies 152 below the page's top, and 12 remains after the margin of 140.
    EXPECT_DOUBLE_EQ(app.scroll_request->offset, 792 - 640 - 140);
}

// Which side of the field faces up depends on the page's turn, and the distance is measured from
// the matching side of the crop box, not from the origin. With the box [10 20 610 780] the
// expected offsets are 300 at 0 degrees, 50 at 90, 140 at 180 and 110 at 270.
TEST_F(RequestFlow, NextFieldOffsetsInEveryRotation) {
    esign::SignatureRequest r;
    r.signers = {{"Ann", "ann@example.org"}};
    set_request(r);
    app.request_signer = 0;
    ASSERT_TRUE(ui::signing::apply_edit_place_request_field(app, *app.active, 1, {200, 300, 360, 340}, 0));
    app.acting_signer = 0;
    // A crop box away from the origin: the displayed top edge is one of its sides.
    struct Case {
        // Written to the page as it stands. Values outside 0 to 270 have to be brought into that
        // range first: -90 acts as 270 and 450 as 90.
        int rotate;
        double offset;  // the field's displayed top less 140, at least 0
    } cases[] = {
        {0, 780 - 340 - 140},  // y1 - y
        {90, 200 - 10 - 140},  // x - x0
        {180, 300 - 20 - 140},  // y - y0
        {270, 610 - 360 - 140},  // x1 - x
        {-90, 610 - 360 - 140},
        {450, 200 - 10 - 140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotate);
        ASSERT_TRUE(ui::apply_edit(app, [&](core::pdf::PdfDocument& pdf) {
            auto page = pdf.qpdf().getAllPages()[1];
            page.replaceKey("/CropBox", QPDFObjectHandle::parse("[10 20 610 780]"));
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(c.rotate));
            return core::pdf::CoreResult<void>{};
        }));
        // Without this, a missing jump could go unnoticed: -90 comes right after 270 and expects
        // the same 110.
        app.scroll_request.reset();
        ui::signing::next_signer_field(app, true);
        ASSERT_TRUE(app.scroll_request);
        EXPECT_EQ(app.scroll_request->page, 1u);
        EXPECT_DOUBLE_EQ(app.scroll_request->offset, c.offset);
    }
}

TEST_F(RequestFlow, SendChecksThenSaveOnlyWritesTheCopyAndReopensIt) {
    esign::SignatureRequest r;
    r.sender_name = "Sam";
    // Both signers have something wrong: Ann has no field and the second has no name. The status
    // names one problem at a time, Ann's first, and the dialog stays closed until both are
    // settled.
    r.signers = {{"Ann", "ann@example.org"}, {"", ""}};
    set_request(r);
    ui::signing::open_send_dialog(app);
    EXPECT_FALSE(send_dialog());
    EXPECT_EQ(app.status->text, "Ann has no field yet. Place at least a signature field for them.");
    app.request_signer = 0;
    ASSERT_TRUE(ui::signing::apply_edit_place_request_field(app, *app.active, 0, {72, 600, 272, 640}, 0));
    ui::signing::open_send_dialog(app);
    EXPECT_EQ(app.status->text, "Signer 2 needs a name.");
    r.signers.pop_back();
    set_request(r);
    ui::signing::open_send_dialog(app);
    ASSERT_TRUE(send_dialog());
    EXPECT_EQ(send_dialog()->message, esign::kDefaultRequestMessage);

    // Sealing without an ID stays in the dialog.
    auto state = std::move(*send_dialog());
    state.seal = true;
    ui::signing::start_delivery(app, state, Delivery::SaveOnly);
    ASSERT_TRUE(send_dialog());
    EXPECT_EQ(send_dialog()->error, "Choose a digital ID.");

    state.seal = false;
    state.message = "  Over to you  ";
    ui::signing::start_delivery(app, std::move(state), Delivery::SaveOnly);
    // The name is built from the open document's, deal.pdf, and the copy lands beside it.
    const fs::path copy = dir / "deal - to sign.pdf";
    ASSERT_TRUE(fs::exists(copy));
    ASSERT_TRUE(send_dialog());
    ASSERT_TRUE(send_dialog()->result);
    EXPECT_EQ(send_dialog()->result->text, "Saved as deal - to sign.pdf. Pass this file on to: Ann.");
    // The copy has taken the place of the original as the active document, while the dialog stays
    // open to show the result. The request read below therefore comes from the file that was sent,
    // with the message trimmed.
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.active->path, copy);
    EXPECT_FALSE(app.active->modified);
    EXPECT_FALSE(app.signer_bar_hidden);
    EXPECT_EQ(request().message, "Over to you");
    EXPECT_TRUE(ui::signing::signer_bar_shown(app));
}

TEST_F(RequestFlow, TheSealingIdIsPickedWithTheFileDialog) {
    pki::x509::SelfIdRequest maker;
    maker.name = "Sam Sender";
    // Starting an hour before the real time and lasting 30 days keeps the present well inside the
    // ID's validity, whenever the test runs.
    maker.not_before = static_cast<std::int64_t>(std::time(nullptr)) - 3600;
    maker.validity_days = 30;
    auto id = pki::x509::make_self_signed_id(maker, "pw");
    ASSERT_TRUE(id);
    test::write_file(dir / "sam.p12", std::string(id->begin(), id->end()));
    esign::SignatureRequest r;
    r.sender_name = "Sam";
    r.signers = {{"Ann", "ann@example.org"}};
    set_request(r);
    app.request_signer = 0;
    ASSERT_TRUE(ui::signing::apply_edit_place_request_field(app, *app.active, 0, {72, 600, 272, 640}, 0));
    ui::signing::open_send_dialog(app);
    ASSERT_TRUE(send_dialog());
    send_dialog()->seal = true;

    // The application owns the scripted dialogs; the raw pointer kept here is for setting replies
    // and reading which dialog was asked for, and is good as long as the application holds them.
    auto owned = std::make_unique<test_dialogs::ScriptedDialogs>();
    auto* scripted = owned.get();
    app.file_dialogs = std::move(owned);
    // Asking returns nothing yet, because the answer comes later: the test sets a reply, and
    // `receive_dialog_answer` hands it to the form that is waiting. Code that asks must not count
    // on a path being there at once.
    EXPECT_EQ(ui::signing::ask_for_id_file(app), std::nullopt);
    EXPECT_EQ(scripted->shown, ui::native::DialogPurpose::DigitalIdFile);
    scripted->reply = std::vector<fs::path>{dir / "sam.p12"};
    ui::frame::receive_dialog_answer(app);
    ASSERT_TRUE(send_dialog());
    EXPECT_EQ(send_dialog()->chooser.form.chosen_file, dir / "sam.p12");
    send_dialog()->chooser.form.password = "pw";
    // Choosing the file merely fills in the form. The ID joins the list when this action opens the
    // file with the typed password.
    ui::signing::run_chooser_action(app, send_dialog()->chooser, ui::signing::ChooserAction::AddFile);
    ASSERT_EQ(send_dialog()->chooser.ids.size(), 1u) << send_dialog()->chooser.form.error;

    // The copy's name comes from the save dialog; the sealed copy is certified.
    auto state = std::move(*send_dialog());
    app.dialog() = ui::dialogs::NoDialog{};
    // This delivery stops at the question for a file name. The copy is written after the answer
    // arrives, even though the send dialog was closed in between; it is open again afterwards to
    // show the result.
    ui::signing::start_delivery(app, std::move(state), Delivery::SaveOnly);
    EXPECT_EQ(scripted->shown, ui::native::DialogPurpose::RequestCopy);
    // The reply has no extension, and the copy is found as sealed.pdf.
    scripted->reply = std::vector<fs::path>{dir / "sealed"};
    ui::frame::receive_dialog_answer(app);
    ASSERT_TRUE(send_dialog());
    ASSERT_TRUE(send_dialog()->result) << send_dialog()->error;
    // An outside program checks the seal, so an error shared by this program's signing and
    // checking code would still show. The /DocMDP entry is what makes the signature a
    // certification.
    const auto checked = test::run({"pdfsig", (dir / "sealed.pdf").string()});
    EXPECT_NE(checked.out.find("Signature is Valid."), std::string::npos) << checked.out;
    EXPECT_NE(test::read_file(dir / "sealed.pdf").find("/DocMDP"), std::string::npos);
}

TEST_F(RequestFlow, FinishingFillsTheSignersFieldsIncrementallyOntoASignedFile) {
    // A signed input keeps its bytes: the finished copy starts with them.
    const fs::path signed_file = test::signed_fixtures() / "self.pdf";
    TEST_NEEDS(fs::exists(signed_file), "the signed fixture self.pdf (python3 and openssl for make_signed.py)");
    const std::string original = test::read_file(signed_file);
    // Works on a copy, so the shared fixture isn't touched. Opening it also makes it the active
    // document in place of the one from the setup.
    test::write_file(dir / "s.pdf", original);
    ui::jobs::open_file_by_kind(app, dir / "s.pdf");
    ASSERT_TRUE(app.active && app.active->opened_bytes);
    esign::SignatureRequest r;
    r.sender_name = "Sam";
    r.sender_email = "sam@example.org";
    r.signers = {{"Ann", "ann@example.org"}};
    set_request(r);
    app.request_signer = 0;
    ASSERT_TRUE(ui::signing::apply_edit_place_request_field(app, *app.active, 0, {72, 500, 272, 520}, 3));
    ui::signing::open_finish_dialog(app, 0);
    auto state = std::move(*send_dialog());
    ui::signing::start_delivery(app, std::move(state), Delivery::SaveOnly);
    ASSERT_TRUE(send_dialog() && send_dialog()->result) << (send_dialog() ? send_dialog()->error : "");
    EXPECT_EQ(send_dialog()->result->text, "Saved as s - signed.pdf. Pass this file on to: Sam.");
    const std::string copy = test::read_file(dir / "s - signed.pdf");
    // The existing signature covers bytes at fixed positions in the file, so new content has to be
    // appended behind them. Rewriting the file, even with equal content, would break that
    // signature.
    EXPECT_EQ(copy.substr(0, original.size()), original);
    auto done = request();
    ASSERT_EQ(done.signers.size(), 1u);
    EXPECT_TRUE(done.signers[0].done);
    // Nobody typed into this field: finishing fills a field of the role "Name" from the signer's
    // entry in the request.
    for (const auto& f : fields())
        if (f.role == "Name") { EXPECT_EQ(f.value, "Ann"); }
}

TEST(RequestDelivery, EveryRouteSaysWhereTheFileStands) {
    using platform::util::ErrorKind;
    using platform::util::WinError;
    // Static, so that the lambdas below can read them without a capture; the loop sets both before
    // each call.
    static ErrorKind mail_failure;
    static bool link_works;
    ui::signing::SendRoutes routes;
    routes.send_file_by_mail = [](const std::vector<platform::shell::Recipient>&, std::string_view, std::string_view,
                                  const std::string&) -> platform::util::Result<void> {
        // One pair of values stands for success: an ordinary error kind with the link not working.
        // The ordinary failure therefore needs `link_works` set to true, which is why the third
        // case has it although no link is opened there.
        if (mail_failure == ErrorKind::Ordinary && !link_works) return {};
        return std::unexpected(WinError{"it broke", mail_failure});
    };
    routes.open_mail_link = [](const std::vector<platform::shell::Recipient>&, std::string_view,
                               std::string_view) -> platform::util::Result<void> {
        // Matters when no mail program was found: the text then depends on whether this second
        // attempt works, and its error, "no handler", is quoted if it doesn't.
        if (link_works) return {};
        return std::unexpected(WinError{"no handler", ErrorKind::Ordinary});
    };
    routes.show_in_folder = [](const std::string&) -> platform::util::Result<platform::shell::HandOff> {
        return platform::shell::HandOff::Done;
    };
    routes.sharing_available = [] { return false; };
    const std::vector<esign::Recipient> to = {{"Ann", "ann@example.org"}};
    const esign::SendTexts texts{"Please sign: d.pdf", "body"};
    struct Case {
        ErrorKind failure;
        bool link;
        std::string text;
    };
    const Case cases[] = {
        {ErrorKind::Ordinary, false,
         "The file was handed to your mail program: a new message with it attached should open there; check it and "
         "press Send."},
        {ErrorKind::UserCancelled, true, "The message was cancelled; you can send the file later."},
        {ErrorKind::Ordinary, true, "The mail program could not be opened (it broke); attach the file to a message yourself."},
        {ErrorKind::NoMailProgram, true,
         "No desktop mail program is set up, so a blank message was asked for instead: drag the file from the folder "
         "window into it."},
        {ErrorKind::NoMailProgram, false,
         "No desktop mail program is set up, and a blank message could not be asked for either (no handler). The file "
         "is saved: attach it to a message by hand."},
    };
    for (const auto& c : cases) {
        mail_failure = c.failure;
        link_works = c.link;
        EXPECT_EQ(ui::signing::delivery_text(routes, Delivery::Mail, to, texts, "/tmp/d.pdf", "d.pdf"), c.text);
    }
    EXPECT_EQ(ui::signing::delivery_text(routes, Delivery::Share, to, texts, "/tmp/d.pdf", "d.pdf"),
              "Sharing is not available here (no application that opens PDF files is installed); attach the file to a "
              "message yourself.");
    // Without recipients there are no names to list, so the sentence falls back to a general
    // wording.
    EXPECT_EQ(ui::signing::delivery_text(routes, Delivery::SaveOnly, {}, texts, "/tmp/d.pdf", "d.pdf"),
              "Pass this file on to: the people who should sign.");
}

}  // namespace

namespace {

TEST_F(RequestFlow, DialogsAndBarDrawHeadless) {
    test_frame::Harness h(1180, 800);
    esign::SignatureRequest r;
    r.sender_name = "Sam";
    r.message = "Read page 2";
    r.ordered = true;
    r.signers = {{"Ann", "ann@example.org"}, {"Bob", ""}};
    set_request(r);
    app.request_signer = 0;
    ASSERT_TRUE(ui::signing::apply_edit_place_request_field(app, *app.active, 0, {72, 600, 272, 640}, 0));
    app.request_signer = 1;
    ASSERT_TRUE(ui::signing::apply_edit_place_request_field(app, *app.active, 0, {72, 500, 272, 540}, 0));

    ASSERT_TRUE(ui::signing::signer_bar_shown(app));
    ASSERT_TRUE(h.frame([&] { ui::signing::signer_bar(app); }));
    EXPECT_EQ(esign::overview_text(request()), "Sam asked for signatures (0 of 2 done).");

    // The document already has a request, so starting again changes nothing in it; what it does is
    // hide the signer bar in favour of the sender's tools.
    ui::signing::start_request(app);
    EXPECT_FALSE(ui::signing::signer_bar_shown(app));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(h.frame([&] {
        ui::signing::request_panel(app);
        ui::signing::request_row(app);
    }));

    ui::signing::open_send_dialog(app);
    ASSERT_TRUE(send_dialog());
    send_dialog()->seal = true;  // the digital-ID chooser is drawn too
    // The return value tells that the dialog is still open; the second frame runs on whatever
    // state the first one left.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(h.frame([&] { EXPECT_TRUE(ui::signing::run_send_dialog(app)); }));
    EXPECT_TRUE(send_dialog());
    // The key event with true closes the dialog within this one frame. The manager below gets the
    // same key with false and has to stay open.
    ASSERT_TRUE(h.frame([&] { ui::signing::run_send_dialog(app); }, {ui::shell::KeyEvent{GLFW_KEY_ESCAPE, true, 0}}));
    EXPECT_FALSE(send_dialog());

    ui::signing::open_digital_id_manager(app);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(h.frame([&] { EXPECT_TRUE(ui::signing::run_digital_id_manager(app)); },
                            {ui::shell::KeyEvent{GLFW_KEY_ESCAPE, false, 0}}));
    EXPECT_TRUE(std::holds_alternative<ui::signing::DigitalIdManagerState>(app.dialog()));
}

TEST_F(RequestFlow, ManagerMakesASelfMadeIdOnce) {
    ui::signing::open_digital_id_manager(app);
    // A reference into the open dialog's state, so it holds only while the manager stays in the
    // dialog slot.
    auto& form = std::get<ui::signing::DigitalIdManagerState>(app.dialog()).form;
    form.mode = 1;
    form.name = "Mara Quill";
    form.password = form.repeat_password = "secret";
    // The path has no extension and the file appears as mara.pfx. The returned value is kept to
    // compare with what adding the same file gives later.
    auto first = ui::signing::create_id_at(app, form, dir / "mara");
    ASSERT_TRUE(first) << form.error;
    ASSERT_TRUE(fs::exists(dir / "mara.pfx"));
    EXPECT_EQ(app.signing().digital_ids.ids.size(), 1u);
    EXPECT_EQ(app.settings.last_id_file, (dir / "mara.pfx").string());
    EXPECT_EQ(app.settings.my_name, "Mara Quill");
    auto read = test::run({"openssl", "pkcs12", "-in", (dir / "mara.pfx").string(), "-passin", "pass:secret", "-nokeys"});
    EXPECT_EQ(read.exit_code, 0) << read.out;
    EXPECT_NE(ui::signing::digital_id_facts(app.signing().digital_ids.ids[0], 0).find("self-made \xC2\xB7 valid until "),
              std::string::npos);

    // The same file again adds nothing and points at the row it has.
    form.chosen_file = dir / "mara.pfx";
    // Being in the list already doesn't excuse a wrong password: the file still has to open before
    // it can be matched with a known ID.
    form.password = "wrong";
    EXPECT_FALSE(ui::signing::add_id_from_file(app, form));
    EXPECT_EQ(form.error, "That password is not correct.");
    form.password = "secret";
    // Success with the value from the creation, not a new one, and the list stays at one entry.
    EXPECT_EQ(ui::signing::add_id_from_file(app, form), first);
    EXPECT_EQ(app.signing().digital_ids.ids.size(), 1u);
}

}  // namespace
