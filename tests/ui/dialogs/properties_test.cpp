/*
 * Checks the document properties dialog without drawing it: the tests read the facts of the active
 * document, change them and send requests straight to the app. Most start from a small PDF written
 * to a temporary directory with known Info entries and a forced version, then opened again as the
 * active document. Edits go through run_dialog_request, and their effect is read back with
 * document_facts, from the undo list or from a saved file. The qpdf and pdfinfo command line tools
 * must be available, as they prepare and examine the files.
 */
#include "ui/dialogs/properties.hpp"

#include "core/pdf/save.hpp"
#include "support/test_support.hpp"
#include "ui/app.hpp"
#include "ui/files/files.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/tabs/tabs.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Returns the value of the first fact with this label. "(absent)" tells a fact that is not listed
// from one listed with an empty value: a new document has no "File" at all, while "Created with"
// is "" once the metadata is removed.
std::string fact(const ui::dialogs::PropertiesOptions& o, std::string_view label) {
    for (const auto& [l, v] : o.facts)
        if (l == label) return v;
    return "(absent)";
}

// A document opened from a file written by qpdf at the given version, with Info entries.
void open_with_info(ui::App& app, const fs::path& path, const std::string& version) {
    // The ASSERT macros need a function that returns void, and a failure here leaves only this
    // helper.
    auto made = core::pdf::open_pdf(test::make_simple_pdf("Body"), std::nullopt);
    ASSERT_TRUE(made);
    ASSERT_TRUE(core::pdf::set_info_entry(made->document, "Title", "Old title"));
    ASSERT_TRUE(core::pdf::set_info_entry(made->document, "Creator", "Writer 3"));
    ASSERT_TRUE(core::pdf::save_pdf_file(made->document, path, std::nullopt));
    // Rewrites the file in place, after the entries are saved and before it is opened, so that the
    // app reads both the forced version and the entries from the same path.
    ASSERT_EQ(test::run({"qpdf", "--force-version=" + version, path.string(), "--replace-input"}).exit_code, 0);
    auto opened = core::pdf::open_pdf_file(path);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(ui::tabs::install_document(app, std::move(*opened), path, false, nullptr));
}

// With no path there is no file to name or measure, so those two facts are left out, while
// "Protection" is listed from the start and follows set_protection without a save.
TEST(PropertiesDialog, FactsOfANewDocument) {
    ui::App app;
    ASSERT_TRUE(ui::tabs::install_document(app, core::pdf::new_pdf(), std::nullopt, false, nullptr));
    auto o = ui::dialogs::document_facts(*app.active);
    EXPECT_EQ(fact(o, "Pages"), "1");
    EXPECT_EQ(fact(o, "File"), "(absent)");
    EXPECT_EQ(fact(o, "Size on disk"), "(absent)");
    EXPECT_EQ(fact(o, "Protection"), "None");
    EXPECT_TRUE(o.title.empty());
    ui::files::set_protection(app, {"pw", "pw", {}});
    EXPECT_EQ(fact(ui::dialogs::document_facts(*app.active), "Protection"), "AES-256 password protection");
}

TEST(PropertiesDialog, TheFilesOwnVersionAndEntries) {
    test::TempDir dir;
    // std::string rather than auto, since `"v" + version` would not compile with two C strings.
    for (const std::string version : {"1.4", "1.7", "2.0"}) {
        ui::App app;
        open_with_info(app, dir / ("v" + version + ".pdf"), version);
        auto o = ui::dialogs::document_facts(*app.active);
        EXPECT_EQ(fact(o, "Saved as"), ui::dialogs::version_text(version));
        // The line above compares with version_text itself, so this one makes sure that the number
        // really appears in the text.
        EXPECT_NE(fact(o, "Saved as").find(version), std::string::npos);
        EXPECT_EQ(o.title, "Old title");
        EXPECT_EQ(fact(o, "Created with"), "Writer 3");
        EXPECT_NE(fact(o, "Size on disk"), "(absent)");
    }
    EXPECT_EQ(ui::dialogs::version_text("2.0"), "PDF 2.0 (ISO 32000-2)");
    EXPECT_EQ(ui::dialogs::version_text("1.7"), "PDF 1.7");
}

TEST(PropertiesDialog, OkWritesFourEntriesInOneUndoableEdit) {
    test::TempDir dir;
    ui::App app;
    open_with_info(app, dir / "a.pdf", "1.7");
    auto o = ui::dialogs::document_facts(*app.active);
    // Counted after opening, so the checks below measure only what the requests add.
    const auto undo_before = app.active->undo.size();
    // Nothing changed: no edit.
    ui::frame::run_dialog_request(app, ui::dialogs::properties_request(o));
    EXPECT_EQ(app.active->undo.size(), undo_before);
    EXPECT_FALSE(app.active->modified);

    o.keywords = "alpha, beta";
    o.title.clear();
    // Compares the edited form with the document: true before the request, and false after it for
    // the same `o`, once the document has caught up.
    EXPECT_TRUE(ui::dialogs::properties_changed(o, *app.active));
    ui::frame::run_dialog_request(app, ui::dialogs::properties_request(o));
    // Two fields changed, the keywords and the title, yet the list grows by one; the single undo
    // below brings back both.
    EXPECT_EQ(app.active->undo.size(), undo_before + 1);
    EXPECT_TRUE(app.active->modified);
    auto now = ui::dialogs::document_facts(*app.active);
    EXPECT_EQ(now.keywords, "alpha, beta");
    EXPECT_EQ(now.title, "");
    EXPECT_FALSE(ui::dialogs::properties_changed(o, *app.active));
    // The emptied title is kept as an empty entry rather than dropped.
    auto info = app.active->pdf.qpdf().getTrailer().getKey("/Info");
    // getKey gives a null object for a missing key, so the type is checked first to tell an empty
    // title from none.
    ASSERT_TRUE(info.getKey("/Title").isString());
    EXPECT_EQ(info.getKey("/Title").getStringValue(), "");

    ui::undo_redo(app, false);
    auto back = ui::dialogs::document_facts(*app.active);
    EXPECT_EQ(back.title, "Old title");
    EXPECT_EQ(back.keywords, "");
}

TEST(PropertiesDialog, RemovingMetadataLeavesNoneInTheSavedFile) {
    test::TempDir dir;
    ui::App app;
    open_with_info(app, dir / "a.pdf", "1.7");
    ui::frame::run_dialog_request(app, ui::dialogs::RemoveMetadata{});
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Metadata removed.");
    auto o = ui::dialogs::document_facts(*app.active);
    EXPECT_TRUE(o.title.empty());
    EXPECT_EQ(fact(o, "Created with"), "");
    const fs::path out = dir / "out.pdf";
    ASSERT_TRUE(ui::files::save_document(app, out));
    // Looks at the saved file from outside the app. pdfinfo shows what a reader would report, and
    // the JSON dump of the objects also catches old text left in an object that pdfinfo does not
    // show.
    auto info = test::run({"pdfinfo", out.string()});
    EXPECT_EQ(info.out.find("Old title"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("Writer 3"), std::string::npos) << info.out;
    auto json = test::run({"qpdf", "--json", "--json-key=objects", out.string()});
    EXPECT_EQ(json.out.find("Old title"), std::string::npos);
    EXPECT_EQ(json.out.find("/Info"), std::string::npos);
}

// Signed and kept for updates, or signed and encrypted (so never updated in place): either
// way the signatures end, and the user is asked first.
TEST(PropertiesDialog, ASignedFileIsAskedFirstThenRewrittenInFull) {
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "kept for updates");
        test::TempDir dir;
        ui::App app;
        open_with_info(app, dir / "a.pdf", "1.7");
        if (!encrypted) app.active->opened_bytes = app.active->bytes;  // as a signed file is kept
        // The flag is set by hand and the file carries no real signature; the test is about how
        // the app acts on the flag.
        app.active->signed_file = true;
        ui::frame::run_dialog_request(app, ui::dialogs::RemoveMetadata{});
        EXPECT_TRUE(std::holds_alternative<ui::dialogs::RemoveMetadataSignedDialog>(app.dialog()));
        EXPECT_EQ(ui::dialogs::document_facts(*app.active).title, "Old title");  // nothing yet
        // The same request with true is the confirmed one: it goes ahead, where the default above
        // only opened the question and left the title alone.
        ui::frame::run_dialog_request(app, ui::dialogs::RemoveMetadata{true});
        EXPECT_TRUE(ui::dialogs::document_facts(*app.active).title.empty());
        EXPECT_FALSE(app.active->opened_bytes);  // the next save is a full one
        ASSERT_TRUE(ui::files::save_document(app, dir / "out.pdf"));
        EXPECT_FALSE(app.active->signed_file) << "a full rewrite leaves no signature to warn about";
    }
}

}  // namespace
