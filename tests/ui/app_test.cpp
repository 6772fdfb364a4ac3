/*
 * Checks how key presses become commands and what those commands and the file actions do to a
 * ui::App, with no window or frame loop. match_shortcuts turns one frame's presses and a context
 * into Shortcut values, and run_shortcut applies one of them to the App. File actions,
 * open_file_by_kind and run_dialog_request change the same App: its active and parked documents,
 * its queue of files, its dialog and its status line. The tests call these directly and read the
 * App's fields, so within a test each step builds on what the earlier ones left.
 */
#include "ui/app.hpp"
#include "ui/files/files.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/frame/shortcuts.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/jobs/open.hpp"
#include "ui/tabs/tabs.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using ui::frame::Key;
using ui::frame::KeyPress;
using ui::frame::Shortcut;

TEST(Shortcuts, Table) {
    struct Case {
        // A press is written as key, Ctrl, Shift, Alt; flags left out count as not held.
        std::vector<KeyPress> presses;
        ui::frame::ShortcutContext context;
        // Compared as a whole, so the order of the shortcuts matters as well as which they are.
        std::vector<Shortcut> want;
    };
    // The three flags are: a document is open, there is more than one tab, a text field has the
    // keyboard.
    const ui::frame::ShortcutContext none{}, doc{true, false, false}, tabs{true, true, false}, typing{true, true, true};
    using enum Shortcut;
    const Case cases[] = {
        {{{Key::O, true}}, none, {OpenDialog}},
        {{{Key::S, true, true}}, none, {SaveAs}},
        {{{Key::S, true}}, none, {Save}},
        {{{Key::S, true, false, true}}, none, {Save}},       // Alt in addition still matches
        {{{Key::Z, true, true}}, none, {Redo}},               // never an undo with Shift held
        {{{Key::Y, true}}, none, {Redo}},
        {{{Key::Z, true}}, none, {Undo}},
        {{{Key::Z, true}, {Key::Y, true}}, none, {Redo}},     // one per group and frame
        {{{Key::Z, false}}, none, {}},                        // Ctrl must be held
        {{{Key::W, true}}, none, {}},
        {{{Key::W, true}}, doc, {Close}},
        {{{Key::Tab, true}}, doc, {}},                        // a single tab
        {{{Key::Tab, true}}, tabs, {NextTab}},
        {{{Key::Tab, true, true}}, tabs, {PreviousTab}},
        {{{Key::Plus, true}}, none, {ZoomIn}},
        {{{Key::Equals, true}}, none, {ZoomIn}},
        {{{Key::Minus, true}}, none, {ZoomOut}},
        {{{Key::Zero, true}}, none, {FitWidth}},
        {{{Key::PageDown}}, doc, {NextPage}},
        {{{Key::PageDown}}, none, {}},
        {{{Key::PageDown, true}}, doc, {}},                   // plain keys want no Ctrl
        {{{Key::PageDown}, {Key::End}, {Key::Escape}, {Key::Delete}}, typing, {}},  // the text field has them
        {{{Key::Home}, {Key::PageUp}}, doc, {PreviousPage, FirstPage}},              // table order
        {{{Key::Escape}, {Key::Delete}}, none, {Escape, Delete}},
        {{{Key::O, true}, {Key::P, true}, {Key::F, true}}, none, {OpenDialog, Find, Print}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A copy, because match_shortcuts takes the matched presses out of the vector it is given
        // and the full count is needed below.
        auto presses = cases[i].presses;
        auto got = ui::frame::match_shortcuts(presses, cases[i].context);
        EXPECT_EQ(got, cases[i].want) << "case " << i;
        // One press goes for each shortcut found. Ctrl+Z with Ctrl+Y gives one Redo and leaves one
        // press: 1 + 1 is the 2 it began with.
        EXPECT_EQ(presses.size() + got.size(), cases[i].presses.size()) << "matched presses are taken";
    }
}

TEST(Shortcuts, ZoomAndPagesStayInBounds) {
    ui::App app;
    // Close enough to the upper limit that one step would pass it, so the result must be exactly
    // 8. The 0.11 below does the same for the lower limit of 0.1.
    app.zoom = 7;
    ui::frame::run_shortcut(app, Shortcut::ZoomIn);
    EXPECT_FLOAT_EQ(app.zoom, 8);
    // Zooming by hand leaves no fit mode in force, which would otherwise set the zoom again.
    EXPECT_EQ(app.fit_mode, ui::FitMode::None);
    app.zoom = 0.11f;
    ui::frame::run_shortcut(app, Shortcut::ZoomOut);
    EXPECT_FLOAT_EQ(app.zoom, 0.1f);
    ui::frame::run_shortcut(app, Shortcut::FitWidth);
    EXPECT_EQ(app.fit_mode, ui::FitMode::Width);

    ASSERT_TRUE(ui::tabs::install_document(app, core::pdf::new_pdf(), std::nullopt, false, nullptr));
    // Three default pages are put in place of the document's own, so the page shortcuts have the
    // range 0 to 2 to move in.
    app.active->pages = core::pdf::PageList(3, core::pdf::PageGeometry{});
    ui::frame::run_shortcut(app, Shortcut::PreviousPage);
    EXPECT_EQ(app.current_page, 0u);
    ASSERT_TRUE(app.scroll_request);  // still scrolls the page's top into view
    EXPECT_EQ(app.scroll_request->page, 0u);
    ui::frame::run_shortcut(app, Shortcut::LastPage);
    EXPECT_EQ(app.current_page, 2u);
    // Already on page 2, the last, so NextPage has nowhere to go.
    ui::frame::run_shortcut(app, Shortcut::NextPage);
    EXPECT_EQ(app.current_page, 2u);
    ui::frame::run_shortcut(app, Shortcut::FirstPage);
    EXPECT_EQ(app.current_page, 0u);

    app.selection = ui::TextSelection{0, 1, 5};
    ui::frame::run_shortcut(app, Shortcut::Escape);
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(app.selection));
}

TEST(Shortcuts, PageKeysDoNothingWithoutPages) {
    ui::App app;
    ASSERT_TRUE(ui::tabs::install_document(app, core::pdf::new_pdf(), std::nullopt, false, nullptr));
    // With no pages there is no last index: a size of 0 less 1 would wrap round to a huge number.
    app.active->pages.clear();
    for (Shortcut s : {Shortcut::NextPage, Shortcut::PreviousPage, Shortcut::FirstPage, Shortcut::LastPage}) {
        // Cleared before each shortcut, so a request left from earlier cannot pass for one made by
        // this shortcut.
        app.scroll_request.reset();
        ui::frame::run_shortcut(app, s);
        EXPECT_FALSE(app.scroll_request) << static_cast<int>(s);
        EXPECT_EQ(app.current_page, 0u);
    }
}

// GoogleTest builds a new fixture for each test, so each starts with its own folder and an App
// without documents. dir is declared before app and therefore outlives it.
struct FileActions : ::testing::Test {
    test::TempDir dir;
    ui::App app;
    // Points the settings into the test's folder before any action runs, since opening files can
    // change the recent list kept there.
    void SetUp() override { app.settings_file = {dir / "PelagrinPDF.ini", true}; }
    fs::path file(const std::string& name, const std::string& bytes) {
        test::write_file(dir / name, bytes);
        return dir / name;
    }
};

TEST_F(FileActions, OpenCloseAndCtrlTabAcrossTabs) {
    auto a = file("a.pdf", test::make_simple_pdf("A"));
    auto b = file("b.pdf", test::make_simple_pdf("B"));
    auto c = file("c.pdf", test::make_simple_pdf("C"));
    // Opening a file parks the one shown before it, so after three the active one is c, with a and
    // b parked.
    for (const auto& p : {a, b, c}) ui::files::run_file_action(app, ui::OpenPathAction{p});
    ASSERT_EQ(app.parked.size(), 2u);

    ui::files::run_file_action(app, ui::OpenPathAction{a});  // already open: shown, not opened again
    EXPECT_EQ(app.active->name, "a.pdf");
    EXPECT_EQ(app.parked.size(), 2u);

    ui::frame::run_shortcut(app, Shortcut::PreviousTab);  // from the first to the last
    EXPECT_EQ(app.active->name, "c.pdf");
    ui::frame::run_shortcut(app, Shortcut::NextTab);      // and round again
    EXPECT_EQ(app.active->name, "a.pdf");

    // The tabs are a, b, c with a shown at index 0. Closing it leaves b, c, and b now has index 0.
    ui::frame::run_shortcut(app, Shortcut::Close);        // the next tab moves into its place
    EXPECT_EQ(app.active->name, "b.pdf");
    EXPECT_EQ(app.active_tab, 0u);
    // Index 1 is c, the last of the two left. No tab follows it, so closing it falls back to b.
    ui::tabs::switch_tab(app, 1);
    ui::files::run_file_action(app, ui::CloseDocumentAction{});  // the last: the one before is shown
    EXPECT_EQ(app.active->name, "b.pdf");
    ui::files::run_file_action(app, ui::CloseDocumentAction{});
    EXPECT_FALSE(app.active);
    EXPECT_EQ(app.active_tab, 0u);
}

TEST_F(FileActions, NewQuitAndTheSaveChangesQuestion) {
    ui::files::run_file_action(app, ui::NewBlankAction{});
    ASSERT_TRUE(app.active);
    EXPECT_TRUE(app.active->modified);
    EXPECT_EQ(ui::window_title_for(app), "Untitled.pdf * - Pelagrin PDF");

    ui::frame::run_shortcut(app, Shortcut::Close);  // modified: asked first
    auto* asked = std::get_if<ui::dialogs::SaveChangesDialog>(&app.dialog());
    ASSERT_TRUE(asked);
    // The question carries the action it held back, so that the answer can go on with it.
    EXPECT_TRUE(std::holds_alternative<ui::CloseDocumentAction>(asked->action));
    EXPECT_TRUE(app.active);

    // Quit visits the modified parked tab; with none left it lets the window close.
    app.dialog() = ui::dialogs::NoDialog{};
    // Opening a.pdf parks the unsaved Untitled.pdf, which Quit then has to bring forward.
    ui::files::run_file_action(app, ui::OpenPathAction{file("a.pdf", test::make_simple_pdf())});
    ui::files::run_file_action(app, ui::QuitAction{});
    EXPECT_EQ(app.active->name, "Untitled.pdf");
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::SaveChangesDialog>(app.dialog()));
    EXPECT_FALSE(app.close_allowed);
    app.active->modified = false;  // answered without saving
    ui::files::run_file_action(app, ui::QuitAction{});
    EXPECT_TRUE(app.close_allowed);
    EXPECT_TRUE(app.close_window);

    app.job = ui::jobs::Job{"x"};
    auto before = app.parked.size();
    // Refused while a job runs: the number of parked documents stays the same and the status says
    // why.
    ui::files::run_file_action(app, ui::NewBlankAction{});
    EXPECT_EQ(app.parked.size(), before);
    EXPECT_EQ(app.status->text, "Please wait until the current task has finished.");
}

TEST_F(FileActions, PasswordsQueuesAndUnreadableFiles) {
    auto plain = file("plain.pdf", test::make_simple_pdf());
    auto locked = dir / "locked.pdf";
    // qpdf takes the user password, the owner password and the key length in this order, so "u"
    // opens the file.
    ASSERT_EQ(test::run({"qpdf", "--encrypt", "u", "o", "256", "--", plain.string(), locked.string()}).exit_code, 0);
    ui::jobs::open_file_by_kind(app, locked);
    auto* asked = std::get_if<ui::dialogs::PasswordDialog>(&app.dialog());
    ASSERT_TRUE(asked);
    // The dialog holds the file's bytes, so a typed password can be tried without reading the file
    // again.
    EXPECT_EQ(*asked->bytes, test::read_file(locked));
    EXPECT_FALSE(app.active);

    ui::jobs::open_file_by_kind(app, plain);  // waits while the password is asked for
    ASSERT_EQ(app.pending_opens.size(), 1u);
    EXPECT_FALSE(app.active);

    // The dialog opens the file with the typed password and hands it over.
    auto opened = core::pdf::open_pdf(*asked->bytes, "u");
    ASSERT_TRUE(opened);
    // asked points into the dialog replaced here, so its bytes had to be used before this line and
    // must not be used after it.
    app.dialog() = ui::dialogs::NoDialog{};
    // The opened document is moved into the request, which also carries the path and the password.
    ui::frame::run_dialog_request(app, ui::dialogs::InstallDocument{std::move(*opened), locked, "u"});
    ASSERT_TRUE(app.active);
    EXPECT_TRUE(app.active->kept_encryption);  // later saves keep the protection

    ui::jobs::open_file_by_kind(app, dir / "missing.pdf");
    ASSERT_TRUE(app.status);
    // rfind with position 0 tests for a beginning. What follows the colon is the reason for the
    // failure, which the test leaves open.
    EXPECT_EQ(app.status->text.rfind("Cannot open " + (dir / "missing.pdf").string() + ": ", 0), 0u);
    EXPECT_TRUE(app.status->error);
}

}  // namespace
