/*
 * Checks the native file dialogs at three levels: the argument lists built for zenity, a helper
 * process that is started and then polled, and the whole application driven by key events in
 * headless frames. The process test puts a small shell script in zenity's place, and the
 * application test swaps in a scripted dialog whose reply is set between frames. At both of these
 * levels a dialog is first shown, and its answer is picked up later by a poll or a frame.
 */
#include "ui/app.hpp"
#include "ui/native/dialog.hpp"
#include "ui/view/view.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "ui/files/files.hpp"
#include "ui/scripted_dialogs.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
using ui::native::DialogAnswer;
using ui::native::DialogPurpose;

TEST(FileDialogArguments, OpenAndSave) {
    // Three fixed options come first, so the filters fill indexes 3 to 9. Those seven are the
    // filter_count that the application test expects.
    auto open = ui::native::zenity_open_arguments(ui::native::open_filters());
    ASSERT_EQ(open.size(), 10u);
    EXPECT_EQ(open[0], "--file-selection");
    EXPECT_EQ(open[1], "--multiple");
    // zenity joins several paths with "|" unless told otherwise; with a newline, a name such as
    // "c|d.pdf" comes back whole.
    EXPECT_EQ(open[2], "--separator=\n");
    EXPECT_EQ(open[4], "--file-filter=PDF document | *.pdf");
    EXPECT_EQ(open[5], "--file-filter=Word and Excel | *.docx *.xlsx");
    EXPECT_EQ(open[9], "--file-filter=All files | *");
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // and the rest of the pattern list stays open.
    EXPECT_EQ(open[3].rfind("--file-filter=All supported files | *.pdf *.docx", 0), 0u);

    // A name with shell characters stays one argument: no shell ever sees it.
    auto save = ui::native::zenity_save_arguments(ui::native::pdf_filter(), "a; rm -rf $HOME.pdf", fs::path("/docs"));
    EXPECT_EQ(save, (std::vector<std::string>{"--file-selection", "--save", "--filename=/docs/a; rm -rf $HOME.pdf",
                                              "--file-filter=PDF document | *.pdf"}));
    // Without a folder the name is passed on its own, with no leading slash.
    EXPECT_EQ(ui::native::zenity_save_arguments(ui::native::pdf_filter(), "Untitled.pdf", std::nullopt)[2],
              "--filename=Untitled.pdf");
}

// Empty when the patience runs out, so callers assert before they dereference. The predicate
// stores the polled answer itself, which makes a second poll unnecessary.
std::optional<DialogAnswer> wait_for(ui::native::FileDialogs& dialogs) {
    std::optional<DialogAnswer> answer;
    test::wait_until([&] { return (answer = dialogs.poll()).has_value(); }, test::kPatience, std::chrono::milliseconds(10));
    return answer;
}

// A stand-in for zenity: prints what it is told to and exits with the given code.
fs::path stand_in(const test::TempDir& dir, const std::string& output, int code) {
    auto script = dir / "fake-zenity";
    // The output sits between single quotes, so it must not contain one. Newlines pass through as
    // they are, and '%s' keeps printf from interpreting percent signs or backslashes.
    test::write_file(script, "#!/bin/sh\nprintf '%s' '" + output + "'\nexit " + std::to_string(code) + "\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

TEST(FileDialogProcess, AnswersArriveWithoutBlocking) {
    test::TempDir dir;
    auto shell = ui::shell::Shell::headless();
    auto dialogs = ui::native::process_dialogs(stand_in(dir, "/d/a b.pdf\n/d/c|d.pdf\n", 0), shell->repaint_handle());
    ASSERT_TRUE(dialogs->show_open(ui::native::open_filters(), std::nullopt));
    EXPECT_TRUE(dialogs->is_open());
    EXPECT_FALSE(dialogs->show_open(ui::native::open_filters(), std::nullopt));  // one at a time
    auto answer = wait_for(*dialogs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->purpose, DialogPurpose::Open);
    // The newline that ends the output adds no empty third path.
    EXPECT_EQ(answer->paths, (std::vector<fs::path>{"/d/a b.pdf", "/d/c|d.pdf"}));
    EXPECT_FALSE(dialogs->is_open());

    // Exit code 1 is how zenity reports a cancel. That is still an answer, with its purpose and no
    // paths, whereas an empty optional from poll means there is none yet.
    auto cancelled = ui::native::process_dialogs(stand_in(dir, "", 1), shell->repaint_handle());
    ASSERT_TRUE(cancelled->show_save(ui::native::pdf_filter(), "x.pdf", std::nullopt));
    answer = wait_for(*cancelled);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->purpose, DialogPurpose::SaveAs);
    EXPECT_TRUE(answer->paths.empty());

    // A program that cannot be started is reported at once by the return value, so there is
    // nothing to poll for.
    auto missing = ui::native::process_dialogs(dir / "no-such-program", shell->repaint_handle());
    EXPECT_FALSE(missing->show_open(ui::native::open_filters(), std::nullopt));
}

using test_dialogs::ScriptedDialogs;

// Press and release arrive in the same frame, both carrying the modifiers.
ui::shell::RawInput keys(int key, int mods) {
    return ui::shell::RawInput{{ui::shell::KeyEvent{key, true, mods}, ui::shell::KeyEvent{key, false, mods}}};
}

TEST(FileDialogProcess, TheAppOpensAndSavesThroughTheDialogs) {
    test::TempDir dir;
    auto shell = ui::shell::Shell::headless();
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    auto owned = std::make_unique<ScriptedDialogs>();
    // Moving the unique_ptr leaves the object where it is, so this reference stays valid while the
    // app owns the dialogs.
    ScriptedDialogs& dialogs = *owned;
    app.file_dialogs = std::move(owned);

    // Set beforehand so that the cancel below has a waiting tool to clear.
    app.pending_tool = 3;
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_O, GLFW_MOD_CONTROL)));
    ASSERT_EQ(dialogs.shown, DialogPurpose::Open);
    EXPECT_EQ(dialogs.filter_count, 7u);
    EXPECT_FALSE(dialogs.start_folder);  // no document, no folder used yet
    ASSERT_TRUE(shell->run_headless_frame(app));  // the frame loop goes on while it is open
    dialogs.reply = std::vector<fs::path>{};       // cancelled
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_EQ(app.pending_tool, ui::NO_TOOL);
    EXPECT_FALSE(app.active);

    test::write_file(dir / "a.pdf", test::make_simple_pdf());
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_O, GLFW_MOD_CONTROL)));
    dialogs.reply = std::vector<fs::path>{dir / "a.pdf"};
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.active->name, "a.pdf");
    // "Open" starts in the active document's folder.
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_O, GLFW_MOD_CONTROL)));
    ASSERT_EQ(dialogs.shown, DialogPurpose::Open);
    EXPECT_EQ(dialogs.start_folder, dir.path());
    dialogs.reply = std::vector<fs::path>{};
    ASSERT_TRUE(shell->run_headless_frame(app));

    // Save as: the dialog starts in the file's folder with its name; a name without an
    // extension gets ".pdf".
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_S, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT)));
    ASSERT_EQ(dialogs.shown, DialogPurpose::SaveAs);
    EXPECT_EQ(dialogs.preset_name, "a.pdf");
    EXPECT_EQ(dialogs.start_folder, dir.path());
    dialogs.reply = std::vector<fs::path>{dir / "report"};
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_TRUE(fs::exists(dir / "report.pdf"));
    EXPECT_EQ(app.active->name, "report.pdf");
    EXPECT_EQ(app.status->text, "Saved.");

    // A new document has no file: Ctrl+S asks where.
    ui::files::run_file_action(app, ui::NewBlankAction{});
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_S, GLFW_MOD_CONTROL)));
    ASSERT_EQ(dialogs.shown, DialogPurpose::SaveAs);
    EXPECT_EQ(dialogs.preset_name, "Untitled.pdf");
    // The blank document has no folder of its own; this one comes from the earlier dialogs.
    EXPECT_EQ(dialogs.start_folder, dir.path());  // the folder last used
    // A name that already has an extension is kept, and qpdf confirms below that the content is a
    // PDF all the same.
    dialogs.reply = std::vector<fs::path>{dir / "notes.txt"};
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
    EXPECT_EQ(test::run({"qpdf", "--check", (dir / "notes.txt").string()}).exit_code, 0);
}

TEST(FileDialogProcess, WithoutAHelperTheUserIsTold) {
    ui::App app;
    // This app was given no file_dialogs, so the action ends in an error status that names zenity.
    ui::files::run_file_action(app, ui::OpenFileDialogAction{});
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->error);
    EXPECT_NE(app.status->text.find("zenity"), std::string::npos);
}

}  // namespace
