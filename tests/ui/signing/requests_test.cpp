// Signature requests in the application: starting one as one undoable edit, placing a
// signer's fields, signing a field by hand, the jump to the next field, the send dialog's
// checks and deliveries, and the texts of each way the file travels.
#include "ui/app.hpp"
#include "ui/signing/requests.hpp"
#include "ui/signing/send.hpp"
#include "ui/signing/sign_dialog.hpp"
#include "ui/tabs/tabs.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace esign = core::esign;
using ui::signing::Delivery;

struct RequestFlow : ::testing::Test {
    test::TempDir dir;
    ui::App app;
    void SetUp() override {
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        app.digital_ids.store_dir = (dir / "no-database").string();
        app.user_name = "Sam Sender";
        app.settings.my_email = "sam@example.org";
        test::write_file(dir / "deal.pdf", test::make_blank_pages_pdf(2));
        ui::open_file_by_kind(app, dir / "deal.pdf");
        ASSERT_TRUE(app.active);
    }
    esign::SignatureRequest request() { return ui::view::signature_request(*app.active).value_or(esign::SignatureRequest{}); }
    std::vector<core::forms::FormField> fields() { return *ui::view::form_fields(*app.active); }
    void set_request(const esign::SignatureRequest& r) {
        ASSERT_TRUE(ui::apply_edit(app, [&](core::pdf::PdfDocument& pdf) { return esign::write_request(pdf, r); }));
    }
    ui::signing::SendDialogState* send_dialog() { return std::get_if<ui::signing::SendDialogState>(&app.dialog); }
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
    ASSERT_TRUE(ui::signing::apply_edit_place_request_field(app, *app.active, 1, {72, 72, 272, 112}, 0));
    ASSERT_TRUE(ui::signing::apply_edit_place_request_field(app, *app.active, 0, {72, 700, 172, 720}, 4));
    const auto placed = fields();
    ASSERT_EQ(placed.size(), 2u);
    for (const auto& f : placed) EXPECT_EQ(f.signer, 1u);
    EXPECT_EQ(placed[0].role, "Text");
    EXPECT_EQ(placed[1].role, "Signature");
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
    app.signature_look = esign::SignatureLook{drawn};
    const auto field = fields()[0];
    ui::signing::open_request_sign_dialog(app, field);
    auto* dialog = std::get_if<ui::signing::SignDialogState>(&app.dialog);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->digital);
    EXPECT_FALSE(dialog->initials);
    auto state = std::move(*dialog);
    app.dialog = ui::dialogs::NoDialog{};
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
    EXPECT_DOUBLE_EQ(app.scroll_request->offset, 0);  // 72 from the top: within the margin

    // Initials without an initials look: nothing happens.
    ui::signing::open_request_sign_dialog(app, after[1]);
    dialog = std::get_if<ui::signing::SignDialogState>(&app.dialog);
    ASSERT_TRUE(dialog && dialog->initials && !dialog->has_initials);
    state = std::move(*dialog);
    ui::signing::run_sign_dialog_action(app, std::move(state), ui::signing::SignDialogAction::Sign);
    EXPECT_EQ(app.active->undo.size(), undo_before + 1);

    ui::undo_redo(app, false);
    EXPECT_FALSE(esign::request_field_filled(fields()[0]));
    app.scroll_request.reset();
    ui::signing::next_signer_field(app, true);
    ASSERT_TRUE(app.scroll_request);
    EXPECT_EQ(app.scroll_request->page, 0u);
    EXPECT_DOUBLE_EQ(app.scroll_request->offset, 792 - 640 - 140);
}

TEST_F(RequestFlow, SendChecksThenSaveOnlyWritesTheCopyAndReopensIt) {
    esign::SignatureRequest r;
    r.sender_name = "Sam";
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
    const fs::path copy = dir / "deal - to sign.pdf";
    ASSERT_TRUE(fs::exists(copy));
    ASSERT_TRUE(send_dialog());
    ASSERT_TRUE(send_dialog()->result);
    EXPECT_EQ(send_dialog()->result->text, "Saved as deal - to sign.pdf. Pass this file on to: Ann.");
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.active->path, copy);
    EXPECT_FALSE(app.active->modified);
    EXPECT_FALSE(app.signer_bar_hidden);
    EXPECT_EQ(request().message, "Over to you");
    EXPECT_TRUE(ui::signing::signer_bar_shown(app));
}

TEST_F(RequestFlow, FinishingFillsTheSignersFieldsIncrementallyOntoASignedFile) {
    // A signed input keeps its bytes: the finished copy starts with them.
    const fs::path signed_file = test::signed_fixtures() / "self.pdf";
    if (!fs::exists(signed_file)) GTEST_SKIP() << "no signed fixture";
    const std::string original = test::read_file(signed_file);
    test::write_file(dir / "s.pdf", original);
    ui::open_file_by_kind(app, dir / "s.pdf");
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
    EXPECT_EQ(copy.substr(0, original.size()), original);
    auto done = request();
    ASSERT_EQ(done.signers.size(), 1u);
    EXPECT_TRUE(done.signers[0].done);
    EXPECT_EQ(fields().back().value, "Ann");
}

TEST(RequestDelivery, EveryRouteSaysWhereTheFileStands) {
    using platform::util::ErrorKind;
    using platform::util::WinError;
    static ErrorKind mail_failure;
    static bool link_works;
    ui::signing::SendRoutes routes;
    routes.send_file_by_mail = [](const std::vector<platform::shell::Recipient>&, std::string_view, std::string_view,
                                  const std::string&) -> platform::util::Result<void> {
        if (mail_failure == ErrorKind::Ordinary && !link_works) return {};
        return std::unexpected(WinError{"it broke", mail_failure});
    };
    routes.open_mail_link = [](const std::vector<platform::shell::Recipient>&, std::string_view,
                               std::string_view) -> platform::util::Result<void> {
        if (link_works) return {};
        return std::unexpected(WinError{"no handler", ErrorKind::Ordinary});
    };
    routes.show_in_folder = [](const std::string&) -> platform::util::Result<void> { return {}; };
    routes.sharing_available = [] { return false; };
    const std::vector<esign::Recipient> to = {{"Ann", "ann@example.org"}};
    const esign::SendTexts texts{"Please sign: d.pdf", "body"};
    struct Case {
        ErrorKind failure;
        bool link;
        std::string text;
    };
    const Case cases[] = {
        {ErrorKind::Ordinary, false, "A message with the file attached is open in your mail program: check it and press Send."},
        {ErrorKind::UserCancelled, true, "The message was cancelled; you can send the file later."},
        {ErrorKind::Ordinary, true, "The mail program could not be opened (it broke); attach the file to a message yourself."},
        {ErrorKind::NoMailProgram, true,
         "No desktop mail program is set up, so a blank message was opened instead: drag the file from the folder window "
         "into it."},
        {ErrorKind::NoMailProgram, false,
         "No desktop mail program is set up, and a blank message could not be opened either (no handler). The file is "
         "saved: attach it to a message by hand."},
    };
    for (const auto& c : cases) {
        mail_failure = c.failure;
        link_works = c.link;
        EXPECT_EQ(ui::signing::delivery_text(routes, Delivery::Mail, to, texts, "/tmp/d.pdf", "d.pdf"), c.text);
    }
    EXPECT_EQ(ui::signing::delivery_text(routes, Delivery::Share, to, texts, "/tmp/d.pdf", "d.pdf"),
              "Sharing is not available here (no application that opens PDF files is installed); attach the file to a "
              "message yourself.");
    EXPECT_EQ(ui::signing::delivery_text(routes, Delivery::SaveOnly, {}, texts, "/tmp/d.pdf", "d.pdf"),
              "Pass this file on to: the people who should sign.");
}

}  // namespace
