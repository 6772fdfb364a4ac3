// Whole frames of the application object without a window: opening, editing, undo, redo,
// saving and closing as the user does them.
#include "ui/app.hpp"

#include "core/save.hpp"
#include "support/test_support.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace ui::shell;

// Press and release arrive in the same frame, so one run_headless_frame call is a whole key stroke
// and no key stays held for the next.
RawInput keys(int key, int mods) { return RawInput{{KeyEvent{key, true, mods}, KeyEvent{key, false, mods}}}; }

// Reads the title from the PDF in memory, not from the file on disk. The result is optional, so a
// document without a title can be compared as well.
std::optional<std::string> title_of(ui::view::Document& doc) {
    return core::info_text(doc.pdf.trailer().getKey("/Info"), "Title");
}

TEST(AppFrames, OpenEditUndoRedoSaveAndClose) {
    test::TempDir dir;
    auto corpus = test::corpus_pdfs();
    // Entries 0 and 3 are used below, so four files are the least that will do.
    ASSERT_GE(corpus.size(), 4u);
    fs::path first = dir / "first.pdf", second = dir / "second.pdf";
    // The test saves over its file, so it works on copies and leaves the corpus as it was.
    fs::copy_file(corpus[0], first);
    fs::copy_file(corpus[3], second);

    auto shell = Shell::headless();
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_EQ(shell->title(), "Pelagrin PDF");

    // Both files open in this one frame: the last one is shown and the other is parked, hence one
    // parked document and not two.
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {first, second}));
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.parked.size(), 1u);
    EXPECT_EQ(shell->title(), "second.pdf - Pelagrin PDF");
    // Taken before the edit, to compare with after the undo.
    auto original_title = title_of(*app.active);

    // With two tabs, Ctrl+Tab on the last goes round to the first, and a second press comes back.
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_TAB, GLFW_MOD_CONTROL)));
    EXPECT_EQ(app.active->name, "first.pdf");
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_TAB, GLFW_MOD_CONTROL)));
    EXPECT_EQ(app.active->name, "second.pdf");

    // A metadata change through the edit path.
    ASSERT_TRUE(ui::apply_edit(app, [](core::PdfDocument& pdf) -> core::CoreResult<void> {
        core::set_info_entry(pdf, "Title", "Edited in a frame test");
        return {};
    }));
    // The title is compared after a frame has run; the asterisk stands for unsaved changes.
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_EQ(shell->title(), "second.pdf * - Pelagrin PDF");

    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_Z, GLFW_MOD_CONTROL)));
    EXPECT_EQ(title_of(*app.active), original_title);
    // The undone step has moved to the redo list, where Ctrl+Y finds it.
    EXPECT_EQ(app.active->redo.size(), 1u);
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_Y, GLFW_MOD_CONTROL)));
    EXPECT_EQ(title_of(*app.active), "Edited in a frame test");

    // Closing the window with unsaved changes asks first and keeps the window.
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {}, true));
    EXPECT_FALSE(shell->closing());
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::SaveChangesDialog>(app.dialog));
    // No shortcut acts while a dialog is open.
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_S, GLFW_MOD_CONTROL)));
    // Still modified, so the Ctrl+S just sent did not save.
    EXPECT_TRUE(app.active->modified);
    // The question is put away by hand; otherwise the next Ctrl+S would be ignored too.
    app.dialog = ui::dialogs::NoDialog{};

    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_S, GLFW_MOD_CONTROL)));
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Saved.");
    EXPECT_FALSE(app.active->modified);
    EXPECT_EQ(shell->title(), "second.pdf - Pelagrin PDF");
    auto check = test::run({"qpdf", "--check", second.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    // Opened again from disk, so the title compared below comes from the written file and not from
    // memory.
    auto saved = core::open_pdf_file(second);
    ASSERT_TRUE(saved);
    EXPECT_EQ(core::info_text(saved->document.trailer().getKey("/Info"), "Title"), "Edited in a frame test");
    EXPECT_EQ(app.settings.recent.front().path, second);

    // Nothing unsaved: the window closes.
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {}, true));
    EXPECT_TRUE(shell->closing());
}

TEST(AppFrames, QueuedFilesOpenOnePerFrameOnceTheJobEnds) {
    test::TempDir dir;
    auto corpus = test::corpus_pdfs();
    auto shell = Shell::headless();
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    // A job set by hand with no work behind it: it stays until the test resets it.
    app.job = ui::Job{"Converting"};
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {corpus[0], corpus[1]}));
    EXPECT_FALSE(app.active);
    EXPECT_EQ(app.pending_opens.size(), 2u);
    // While the job runs the shortcuts are off too.
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_EQUAL, GLFW_MOD_CONTROL)));
    EXPECT_EQ(app.zoom, 1.0f);
    app.job.reset();
    // The queue goes from 2 to 1 to 0, one file for each of these frames.
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_TRUE(app.active);
    EXPECT_EQ(app.pending_opens.size(), 1u);
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_TRUE(app.pending_opens.empty());
    EXPECT_EQ(app.parked.size(), 1u);
    // The same keys as before now take the zoom from 1 to 1.25, so it was the job that held them
    // back.
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_EQUAL, GLFW_MOD_CONTROL)));
    EXPECT_FLOAT_EQ(app.zoom, 1.25f);
}

}  // namespace
