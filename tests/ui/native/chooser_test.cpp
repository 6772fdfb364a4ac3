// The program's own file dialog: zenity's requests read back, the folder listing and its
// filters, typed paths, and the dialog driven through the App's frames as a user would, with
// the window behind it inert; zenity that fails hands its request on.
#include "ui/native/chooser.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/headless_frame.hpp"
#include "ui/items.hpp"
#include "ui/settings.hpp"
#include "ui/view/view.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <sys/stat.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using namespace ui::native;
using ui::shell::InputEvent;
using ui::shell::KeyEvent;
using ui::shell::RawInput;
using ui::shell::TextEvent;

TEST(FileChooser, ReadsTheRequestsTheCommandsMake) {
    const auto open = read_zenity_arguments(zenity_open_arguments(open_filters()));
    EXPECT_EQ(open.mode, ChooserMode::OpenMany);
    ASSERT_EQ(open.filters.size(), open_filters().size());
    for (std::size_t i = 0; i < open.filters.size(); ++i) {
        EXPECT_EQ(open.filters[i].name, open_filters()[i].name);
        EXPECT_EQ(open.filters[i].extensions, open_filters()[i].extensions);
    }
    const auto save = read_zenity_arguments(zenity_save_arguments(pdf_filter(), "a b.pdf", fs::path("/docs")));
    EXPECT_EQ(save.mode, ChooserMode::Save);
    EXPECT_EQ(save.start, fs::path("/docs/a b.pdf"));
    ASSERT_EQ(save.filters.size(), 1u);
    EXPECT_EQ(save.filters[0].extensions, std::vector<std::string>{"pdf"});
    const auto folder = read_zenity_arguments(zenity_folder_arguments());
    EXPECT_EQ(folder.mode, ChooserMode::Folder);
    EXPECT_EQ(folder.title, "Choose where to save the files");
    EXPECT_EQ(read_zenity_arguments(zenity_open_one_arguments(pdf_filter())).mode, ChooserMode::OpenOne);
    EXPECT_EQ(read_zenity_arguments(zenity_open_many_arguments(pdf_filter())).mode, ChooserMode::OpenMany);
}

TEST(FileChooser, ListsFoldersFirstThenTheFilesTheFilterTakes) {
    test::TempDir dir;
    fs::create_directory(dir / "Sub");
    fs::create_directory(dir / ".hidden");
    for (const char* name : {"b.PDF", "a.pdf", "notes.txt", "pdf", ".secret.pdf"}) test::write_file(dir / name, "x");
    auto names = [](const std::vector<FolderEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back((e.folder ? "/" : "") + e.name);
        return out;
    };
    const FileFilter pdf = pdf_filter();
    EXPECT_EQ(names(list_folder(dir.path(), &pdf)), (std::vector<std::string>{"/Sub", "a.pdf", "b.PDF"}));
    const FileFilter any{"All files", {"*"}};
    EXPECT_EQ(names(list_folder(dir.path(), &any)),
              (std::vector<std::string>{"/Sub", "a.pdf", "b.PDF", "notes.txt", "pdf"}));
    EXPECT_TRUE(list_folder(dir / "missing", &any).empty());
    EXPECT_TRUE(filter_takes(open_filters()[0], "Book.EPUB"));
    EXPECT_FALSE(filter_takes(open_filters()[1], "Book.epub"));
}

TEST(FileChooser, TypedPaths) {
    const fs::path home = std::getenv("HOME") ? std::getenv("HOME") : "/";
    EXPECT_EQ(typed_path("/work", "~"), home);
    EXPECT_EQ(typed_path("/work", "~/a.pdf"), home / "a.pdf");
    EXPECT_EQ(typed_path("/work", "/tmp/b.pdf"), fs::path("/tmp/b.pdf"));
    EXPECT_EQ(typed_path("/work", "sub/c.pdf"), fs::path("/work/sub/c.pdf"));
}

RawInput typed(const std::string& text) {
    RawInput input;
    for (char c : text) input.events.push_back(TextEvent{static_cast<char32_t>(c)});
    return input;
}
RawInput keys(int key, int mods = 0) {
    RawInput input;
    if (mods & GLFW_MOD_CONTROL) input.events.push_back(KeyEvent{GLFW_KEY_LEFT_CONTROL, true, mods});
    if (mods & GLFW_MOD_SHIFT) input.events.push_back(KeyEvent{GLFW_KEY_LEFT_SHIFT, true, mods});
    input.events.push_back(KeyEvent{key, true, mods});
    input.events.push_back(KeyEvent{key, false, mods});
    if (mods & GLFW_MOD_SHIFT) input.events.push_back(KeyEvent{GLFW_KEY_LEFT_SHIFT, false, 0});
    if (mods & GLFW_MOD_CONTROL) input.events.push_back(KeyEvent{GLFW_KEY_LEFT_CONTROL, false, 0});
    return input;
}

// Declared after the test's folder: the recent list's writes into it end before it goes.
struct SettingsWritten {
    ~SettingsWritten() {
        ui::wait_for_settings_writes();
        (void)ui::take_settings_write_failure();
    }
};

// Whether the chooser's name box has the keyboard.
bool name_box_focused() {
    ImGuiWindow* chooser = ImGui::FindWindowByName(kChooserWindow);
    return chooser && chooser->WasActive && GImGui->ActiveId == chooser->GetID("##name");
}

// The App with the program's own file dialog, over a folder of its own.
struct ChooserApp {
    test::TempDir dir;
    SettingsWritten written;
    std::unique_ptr<ui::shell::Shell> shell = ui::shell::Shell::headless();
    ui::App app;

    ChooserApp() {
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        app.file_dialogs = in_window_dialogs(shell->repaint_handle());
    }
    bool frame(RawInput input = {}) { return shell->run_headless_frame(app, std::move(input)).has_value(); }
    // Ctrl+O, then the path typed into the name box and Enter.
    ::testing::AssertionResult open(const fs::path& path) {
        if (!frame(keys(GLFW_KEY_O, GLFW_MOD_CONTROL))) return ::testing::AssertionFailure() << "a frame failed";
        auto focused = test_frame::frames_until(*shell, app, name_box_focused, "the name box's focus");
        if (!focused) return focused;
        if (!frame(typed(path.string())) || !frame(keys(GLFW_KEY_ENTER)))
            return ::testing::AssertionFailure() << "a frame failed";
        return ::testing::AssertionSuccess();
    }
};

TEST(FileChooser, TheAppOpensAndSavesThroughItWithTheWindowBehindInert) {
    ChooserApp c;
    auto& [dir, written, shell, app] = c;
    test::write_file(dir / "a.pdf", test::make_simple_pdf());

    // Ctrl+O shows the dialog in the window; the path typed into its name box opens.
    ASSERT_TRUE(c.frame(keys(GLFW_KEY_O, GLFW_MOD_CONTROL)));
    EXPECT_TRUE(app.dialog_shown());
    ASSERT_TRUE(test_frame::frames_until(*shell, app, name_box_focused, "the name box's focus"));
    ASSERT_TRUE(c.frame(typed((dir / "a.pdf").string())));
    ASSERT_TRUE(c.frame(keys(GLFW_KEY_ENTER)));
    ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return app.active.has_value(); }, "the opened file"));
    EXPECT_EQ(app.active->name, "a.pdf");
    EXPECT_FALSE(app.dialog_shown());

    // Save as starts in the file's folder with its name; while it is open the page's
    // shortcuts do nothing (Ctrl+W would close the document).
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_S, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT)));
    ASSERT_TRUE(test_frame::frames_until(*shell, app, name_box_focused, "the name box's focus"));
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_W, GLFW_MOD_CONTROL)));
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(app.active);
    ASSERT_TRUE(app.dialog_shown());
    // The name box holds "a.pdf": all of it replaced.
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_A, GLFW_MOD_CONTROL)));
    ASSERT_TRUE(shell->run_headless_frame(app, typed("copy")));
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_ENTER)));
    ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return fs::exists(dir / "copy.pdf"); }, "the saved copy"));
    EXPECT_EQ(app.active->name, "copy.pdf");
    EXPECT_EQ(test::run({"qpdf", "--check", (dir / "copy.pdf").string()}).exit_code, 0);

    // Escape cancels; nothing is opened and the window takes input again.
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_O, GLFW_MOD_CONTROL)));
    ASSERT_TRUE(test_frame::frames_until(*shell, app, name_box_focused, "the name box's focus"));
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_ESCAPE)));
    ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return !app.dialog_shown(); }, "the dialog's close"));
    EXPECT_EQ(app.active->name, "copy.pdf");
}

// Over a dialog of the slot (its pages' file asked from it) the file dialog has the keys:
// Escape closes it and leaves the dialog under it open, which then takes Escape itself.
TEST(FileChooser, OverADialogItTakesTheKeysAndLeavesTheDialogOpen) {
    ChooserApp c;
    auto& [dir, written, shell, app] = c;
    test::write_file(dir / "a.pdf", test::make_simple_pdf());
    app.pending_opens.push_back(dir / "a.pdf");
    ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return app.active.has_value(); }, "the opened file"));
    app.dialog() = ui::dialogs::ReduceSizeOptions{1, false};
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(app.file_dialogs->show_with(DialogPurpose::InsertPages, zenity_open_one_arguments(pdf_filter())));
    ASSERT_TRUE(test_frame::frames_until(*shell, app, name_box_focused, "the name box's focus"));
    // The dialog frame under it leaves the keyboard where it is, frame after frame.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_TRUE(name_box_focused());
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_ESCAPE)));
    ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return !app.file_dialogs->holds_window(); }, "the file dialog's close"));
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::ReduceSizeOptions>(app.dialog()));
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_ESCAPE)));
    ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return !app.dialog_shown(); }, "the dialog's close"));
}

// The dialog a choice opens (a protected file's password) has the keyboard as soon as it is
// shown: what is typed then reaches its box, and the file opens.
TEST(FileChooser, TheDialogAChoiceOpensTakesTheKeyboardAtOnce) {
    ChooserApp c;
    auto& [dir, written, shell, app] = c;
    test::write_file(dir / "plain.pdf", test::make_simple_pdf());
    ASSERT_EQ(test::run({"qpdf", "--encrypt", "u", "o", "256", "--", (dir / "plain.pdf").string(),
                         (dir / "locked.pdf").string()}).exit_code, 0);
    ASSERT_TRUE(c.open(dir / "locked.pdf"));
    ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] {
        return std::holds_alternative<ui::dialogs::PasswordDialog>(app.dialog());
    }, "the password dialog"));
    // The frames a new dialog takes to be measured and shown, then the password at once.
    ASSERT_TRUE(shell->run_headless_frame(app) && shell->run_headless_frame(app));
    // A click beside the dialog leaves the keyboard in its box.
    ASSERT_TRUE(shell->run_headless_frame(app, typed("x")));
    RawInput click;
    click.events = {ui::shell::PointerMoved{5, 300},
                    ui::shell::PointerButtonEvent{ui::shell::PointerButton::Primary, true, 5, 300},
                    ui::shell::PointerButtonEvent{ui::shell::PointerButton::Primary, false, 5, 300}};
    ASSERT_TRUE(shell->run_headless_frame(app, std::move(click)));
    ASSERT_TRUE(shell->run_headless_frame(app) && shell->run_headless_frame(app));
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_BACKSPACE)));
    ASSERT_TRUE(shell->run_headless_frame(app, typed("u")));
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(std::holds_alternative<ui::dialogs::PasswordDialog>(app.dialog()));
    EXPECT_EQ(std::get<ui::dialogs::PasswordDialog>(app.dialog()).password, "u");
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_ENTER)));
    ASSERT_TRUE(test_frame::frames_until(*shell, app, [&] { return app.active.has_value(); }, "the opened file"));
    EXPECT_EQ(app.active->name, "locked.pdf");
}

TEST(FileChooser, AFolderIsChosenAndAFailedHelperHandsItsRequestOn) {
    test::TempDir dir;
    fs::create_directory(dir / "out");
    auto shell = ui::shell::Shell::headless();
    test_frame::FrameApp frame;
    std::unique_ptr<FileDialogs> dialogs;
    frame.body = [&](ui::shell::Shell&) { dialogs->draw(); };

    auto stand_in = [&](const std::string& name, const std::string& body) {
        const auto script = dir / name;
        test::write_file(script, "#!/bin/sh\n" + body + "\n");
        ::chmod(script.c_str(), 0755);
        return script;
    };
    // zenity cancelled by the user: cancelled, with no other dialog.
    dialogs = system_dialogs(stand_in("cancelled", "exit 1"), shell->repaint_handle());
    ASSERT_TRUE(dialogs->show_with(DialogPurpose::SplitFolder, zenity_folder_arguments()));
    std::optional<DialogAnswer> cancelled;
    ASSERT_TRUE(test::wait_until([&] { return (cancelled = dialogs->poll()).has_value(); }, test::kPatience,
                                 std::chrono::milliseconds(5)));
    EXPECT_TRUE(cancelled->paths.empty());
    EXPECT_FALSE(dialogs->holds_window());
    // zenity that cannot show anything (a crash, or no display, which it also ends with 1):
    // the program's own dialog takes over.
    for (const char* body : {"exit 255", "echo '(zenity:1): Gtk-WARNING **: cannot open display: ' >&2; exit 1"}) {
        SCOPED_TRACE(body);
        dialogs = system_dialogs(stand_in("failing", body), shell->repaint_handle());
        ASSERT_TRUE(dialogs->show_with(DialogPurpose::SplitFolder, zenity_folder_arguments()));
        EXPECT_FALSE(dialogs->holds_window());
        ASSERT_TRUE(test::wait_until([&] { return !dialogs->poll() && dialogs->holds_window(); }, test::kPatience,
                                     std::chrono::milliseconds(5)));
    }
    ASSERT_TRUE(test_frame::frames_until(*shell, frame, name_box_focused, "the name box's focus"));
    ASSERT_TRUE(shell->run_headless_frame(frame, typed((dir / "out").string())));
    ASSERT_TRUE(shell->run_headless_frame(frame, keys(GLFW_KEY_ENTER)));
    auto answer = dialogs->poll();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->purpose, DialogPurpose::SplitFolder);
    EXPECT_EQ(answer->paths, std::vector<fs::path>{dir / "out"});

    // Without zenity the program's own dialog is there from the start; a file that is not
    // there keeps it open and says so.
    dialogs = system_dialogs(std::nullopt, shell->repaint_handle());
    ASSERT_TRUE(dialogs->show_with(DialogPurpose::InsertPages, zenity_open_one_arguments(pdf_filter())));
    EXPECT_TRUE(dialogs->holds_window());
    EXPECT_FALSE(dialogs->show_open(open_filters(), std::nullopt));  // one at a time
    ASSERT_TRUE(test_frame::frames_until(*shell, frame, name_box_focused, "the name box's focus"));
    ASSERT_TRUE(shell->run_headless_frame(frame, typed((dir / "none.pdf").string())));
    ASSERT_TRUE(shell->run_headless_frame(frame, keys(GLFW_KEY_ENTER)));
    ASSERT_TRUE(shell->run_headless_frame(frame));
    EXPECT_FALSE(dialogs->poll());
    EXPECT_TRUE(dialogs->holds_window());
}

// The chooser alone in its frames, driven by the pointer as a user would, finding each
// control where the layout put it.
struct ChooserFrames {
    std::unique_ptr<ui::shell::Shell> shell = ui::shell::Shell::headless();
    test_frame::FrameApp frame;
    std::unique_ptr<FileDialogs> dialogs = in_window_dialogs(shell->repaint_handle());
    std::optional<DialogAnswer> answer;

    ChooserFrames() {
        frame.body = [this](ui::shell::Shell&) {
            dialogs->draw();
            if (auto got = dialogs->poll()) answer = std::move(got);
        };
    }
    bool draw(std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        return shell->run_headless_frame(frame, std::move(input)).has_value();
    }
    bool move(ImVec2 at) { return draw({ui::shell::PointerMoved{at.x, at.y}}); }
    bool press(ImVec2 at) {
        using ui::shell::PointerButton;
        return draw({ui::shell::PointerButtonEvent{PointerButton::Primary, true, at.x, at.y}}) &&
               draw({ui::shell::PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}});
    }
    // The point over `label` of the window `window` (its id chained from the window's), or
    // nothing when the pointer finds it nowhere there.
    std::optional<ImVec2> find(ImGuiWindow* window, std::string_view label) {
        if (!window) return std::nullopt;
        return test_items::find_item(window->Name, test_items::id_in(*window, {label}), [&](ImVec2 p) { return move(p); }, 10);
    }
    // The chooser's window, or the list of folders and files inside it.
    static ImGuiWindow* chooser() { return ImGui::FindWindowByName(kChooserWindow); }
    static ImGuiWindow* entries() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->ParentWindow == chooser() && std::string_view(w->Name).find("##entries") != std::string_view::npos) return w;
        return nullptr;
    }
    ::testing::AssertionResult shown() { return test_frame::frames_until(*shell, frame, name_box_focused, "the name box's focus"); }
};

// The file-type list opens over the dialog and takes the click: the folder is listed anew
// under the type picked.
TEST(FileChooser, TheFileTypeListOpensAboveTheDialogAndTakesClicks) {
    test::TempDir dir;
    test::write_file(dir / "a.pdf", "x");
    test::write_file(dir / "notes.txt", "x");
    ChooserFrames c;
    ASSERT_TRUE(c.dialogs->show_open(open_filters(), dir.path()));
    ASSERT_TRUE(c.shown());
    ASSERT_TRUE(c.find(ChooserFrames::entries(), "notes.txt"));  // "All supported files" takes it

    auto list = c.find(ChooserFrames::chooser(), "##filter");
    ASSERT_TRUE(list);
    ASSERT_TRUE(c.press(*list) && c.draw());
    ImGuiWindow* popup = test_items::top_popup();
    ASSERT_TRUE(popup);
    // Drawn after the chooser, so on top of it.
    EXPECT_GT(GImGui->Windows.index_from_ptr(GImGui->Windows.find(popup)),
              GImGui->Windows.index_from_ptr(GImGui->Windows.find(ChooserFrames::chooser())));
    auto pdf = c.find(popup, "PDF document");
    ASSERT_TRUE(pdf) << "the list's entries cannot be reached by the pointer";
    ASSERT_TRUE(c.press(*pdf) && c.draw());
    EXPECT_FALSE(test_items::top_popup());
    EXPECT_TRUE(c.dialogs->holds_window());
    EXPECT_TRUE(c.find(ChooserFrames::entries(), "a.pdf"));
    EXPECT_FALSE(c.find(ChooserFrames::entries(), "notes.txt"));
}

// Escape with the list open closes the list alone: the dialog and the name typed stay.
TEST(FileChooser, EscapeClosesTheInnermostPopUpOnly) {
    test::TempDir dir;
    ChooserFrames c;
    ASSERT_TRUE(c.dialogs->show_save(pdf_filter(), "draft.pdf", dir.path()));
    ASSERT_TRUE(c.shown());
    auto list = c.find(ChooserFrames::chooser(), "##filter");
    ASSERT_TRUE(list);
    ASSERT_TRUE(c.press(*list) && c.draw());
    ASSERT_TRUE(test_items::top_popup());
    ASSERT_TRUE(c.draw({KeyEvent{GLFW_KEY_ESCAPE, true, 0}}) && c.draw({KeyEvent{GLFW_KEY_ESCAPE, false, 0}}));
    EXPECT_FALSE(test_items::top_popup());
    ASSERT_TRUE(c.dialogs->holds_window());
    EXPECT_FALSE(c.answer);
    auto save = c.find(ChooserFrames::chooser(), "Save");
    ASSERT_TRUE(save);
    ASSERT_TRUE(c.press(*save) && c.draw());
    ASSERT_TRUE(c.answer);
    EXPECT_EQ(c.answer->paths, std::vector<fs::path>{dir / "draft.pdf"});
    // With no list open, Escape closes the dialog.
    c.answer.reset();
    ASSERT_TRUE(c.dialogs->show_save(pdf_filter(), "draft.pdf", dir.path()));
    ASSERT_TRUE(c.shown());
    ASSERT_TRUE(c.draw({KeyEvent{GLFW_KEY_ESCAPE, true, 0}}) && c.draw({KeyEvent{GLFW_KEY_ESCAPE, false, 0}}));
    ASSERT_TRUE(c.answer);
    EXPECT_TRUE(c.answer->paths.empty());
}

// A double click enters a folder; its name does not stay in "Folder name", so "Choose"
// picks the folder entered.
TEST(FileChooser, EnteringAFolderClearsTheNameBox) {
    test::TempDir dir;
    fs::create_directory(dir / "split");
    ChooserFrames c;
    auto arguments = zenity_folder_arguments();
    arguments.push_back("--filename=" + (dir / "").string());
    ASSERT_TRUE(c.dialogs->show_with(DialogPurpose::SplitFolder, arguments));
    ASSERT_TRUE(c.shown());
    auto folder = c.find(ChooserFrames::entries(), "[folder]  split");
    ASSERT_TRUE(folder);
    ASSERT_TRUE(c.press(*folder) && c.press(*folder) && c.draw());
    EXPECT_FALSE(c.find(ChooserFrames::entries(), "[folder]  split"));  // inside it now
    auto choose = c.find(ChooserFrames::chooser(), "Choose");
    ASSERT_TRUE(choose);
    ASSERT_TRUE(c.press(*choose) && c.draw());
    ASSERT_TRUE(c.answer) << "the dialog stayed open";
    EXPECT_EQ(c.answer->paths, std::vector<fs::path>{dir / "split"});
}

}  // namespace
