// The program's own signing flows as the window carries them out: the sign dialog offers a
// certification only on a document the Signatures panel lists no signature for, whichever way
// the document was opened, and saving a certified file with nothing changed writes nothing.
#include "ui/app.hpp"
#include "ui/files/files.hpp"
#include "ui/jobs/open.hpp"
#include "ui/saving.hpp"
#include "ui/signing/panel.hpp"
#include "ui/signing/sign_dialog.hpp"
#include "ui/signing/state.hpp"
#include "ui/twin.hpp"

#include "core/esign/request.hpp"
#include "core/esign/sign.hpp"
#include "support/signing_id.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kSigned = 1'741'183'625;

const pki::x509::SigningCredentials& signer() {
    static const auto credentials = test::self_made_credentials("Own Flow Signer");
    return credentials;
}

// One page of text with the signature field `field` (its dictionary, object 6) under a form.
std::string form_with(const std::string& field, const std::string& more = "") {
    return test::make_pdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + std::string(more.empty() ? "6" : "7") +
                               " 0 R] >> >>",
                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                           "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
                           test::stream_object("BT /F1 24 Tf 72 700 Td (Agreed terms) Tj ET"),
                           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", field, more.empty() ? "null" : more},
                          "/Root 1 0 R");
}

std::string signed_in(const std::string& bytes, const std::string& field, std::optional<std::uint8_t> certify) {
    core::esign::SignatureOptions options;
    options.certify = certify;
    core::esign::VisibleLook look{std::nullopt, {"Signed"}};
    auto out = core::esign::sign_field(bytes, field, look, options, signer(), kSigned);
    EXPECT_TRUE(out) << core::pdf::core_error_text(out.error());
    return out ? *out : std::string();
}

std::size_t panel_signatures(ui::App& app, const fs::path& dir) {
    ui::view::Document& doc = *app.active;
    const auto opened = doc.opened_bytes ? std::optional<std::string_view>(*doc.opened_bytes) : std::nullopt;
    return ui::signing::check_pass(doc.pdf, opened, doc.generation, kNow, app.repaint, dir / "no-db", app.start_thread)
        .results.size();
}

bool offers_certification(ui::App& app) {
    ui::signing::open_sign_dialog(app, core::esign::NewBox{0, {300, 100, 500, 150}});
    const bool offered = std::get<ui::dialogs::SignDialogState>(app.dialog()).may_certify;
    app.dialog() = ui::dialogs::NoDialog{};
    return offered;
}

}  // namespace

TEST(OwnFlows, CertificationIsOfferedOnlyWhereThePanelListsNoSignature) {
    test::TempDir dir;
    const std::string own = "<< /FT /Sig /T (Signature1) /Type /Annot /Subtype /Widget /Rect [300 100 500 150] /P 3 0 R >>";
    const std::string kid = "<< /T (Signature1) /Parent 7 0 R /Type /Annot /Subtype /Widget /Rect [300 100 500 150] /P 3 0 R >>";
    const std::string sealed_request = [&] {
        auto doc = test::parse(form_with(own));
        core::esign::SignatureRequest request;
        request.signers.push_back({"Ann", "ann@example.org", false, ""});
        EXPECT_TRUE(core::esign::write_request(doc, request));
        auto bytes = core::pdf::save_pdf(doc, std::nullopt);
        EXPECT_TRUE(bytes);
        core::esign::SignatureOptions options;
        options.certify = 2;
        auto sealed = core::esign::sign_document(*bytes, {}, options, signer(), kSigned);
        EXPECT_TRUE(sealed);
        return sealed ? *sealed : std::string();
    }();
    struct Case {
        const char* name;
        std::string bytes;
        bool offered;
    } cases[] = {
        {"not signed", form_with(own), true},
        {"signed by this program", signed_in(form_with(own), "Signature1", std::nullopt), false},
        {"certified by this program", signed_in(form_with(own), "Signature1", 2), false},
        {"signed in a field whose type its parent gives",
         signed_in(form_with(kid, "<< /FT /Sig /T (Signatures) /Kids [6 0 R] >>"), "Signatures.Signature1", std::nullopt),
         false},
        {"a sealed request", sealed_request, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const fs::path file = dir / (std::string(c.name) + ".pdf");
        test::write_file(file, c.bytes);
        // Opened as the open dialog, a dropped file and the recent list open it.
        ui::App app;
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        app.signing().digital_ids.store_dir = (dir / "no-db").string();
        ui::jobs::open_file_by_kind(app, file);
        ASSERT_TRUE(app.active);
        EXPECT_EQ(panel_signatures(app, dir.path()) == 0, c.offered);
        EXPECT_EQ(offers_certification(app), c.offered);
    }
    // Named on the command line, the file whose field takes its type from its parent.
    test_twin::Twin twin(1000, 800, dir / "signed in a field whose type its parent gives.pdf", dir.path());
    ASSERT_TRUE(twin.frames(3));
    ASSERT_TRUE(twin.app->active);
    EXPECT_EQ(panel_signatures(*twin.app, dir.path()), 1u);
    EXPECT_FALSE(offers_certification(*twin.app));
}

// Ctrl+S on a certified file that nothing changed: no update is written (one would read to
// the certification as a change), and the panel still finds it as certified.
TEST(OwnFlows, SavingAnUnchangedCertifiedFileWritesNothing) {
    test::TempDir dir;
    const fs::path file = dir / "certified.pdf";
    const std::string bytes =
        signed_in(form_with("<< /FT /Sig /T (Signature1) /Type /Annot /Subtype /Widget /Rect [300 100 500 150] /P 3 0 R >>"),
                  "Signature1", 1);
    test::write_file(file, bytes);
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    ui::jobs::open_file_by_kind(app, file);
    ASSERT_TRUE(app.active);
    ASSERT_TRUE(app.active->opened_bytes);

    ASSERT_TRUE(ui::files::save_document(app));
    EXPECT_EQ(test::read_file(file), bytes);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, ui::kNothingToSave);
    EXPECT_FALSE(app.active->modified);

    // Saved as another file: the same bytes, with no update behind them.
    ASSERT_TRUE(ui::files::save_document(app, dir / "copy.pdf"));
    EXPECT_EQ(test::read_file(dir / "copy.pdf"), bytes);

    ui::view::Document& doc = *app.active;
    auto pass = ui::signing::check_pass(doc.pdf, std::string_view(*doc.opened_bytes), doc.generation, kNow, app.repaint,
                                        dir / "no-db", app.start_thread);
    ASSERT_EQ(pass.results.size(), 1u);
    EXPECT_EQ(pass.results[0].changes, core::esign::ChangeState::unchanged);
    EXPECT_FALSE(pass.results[0].certification_broken);
    EXPECT_EQ(pass.results[0].info.doc_mdp, std::optional<std::uint8_t>(1));
}
