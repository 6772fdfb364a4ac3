/*
 * Drives the dialogs through whole headless frames: input events go in, and what comes out is the
 * dialog left in the slot and the requests the dispatcher hands back. A dialog opens by being put
 * into the slot; closing it sets the slot to NoDialog, and an action for the application arrives
 * as a request. Buttons are clicked at positions worked out from label widths, so these must agree
 * with the dialogs' own layout. Further tests cover size texts, font choices and the modal frame's
 * position.
 */
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/export.hpp"
#include "ui/dialogs/ocr.hpp"
#include "ui/dialogs/page_files.hpp"

#include "ui/widgets/widgets.hpp"

#include "ui/headless_frame.hpp"
#include "ui/soft_raster.hpp"
#include "support/test_support.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>

namespace {

using namespace ui::dialogs;
using namespace ui::shell;

// Runs the dispatcher for frames, as the application's update will, over a window with a
// button behind the dialog that must not react.
class DialogFrames {
public:
    Dialog slot;
    // Collects over all frames of a test, so a second answer is found at index 1 unless the list
    // is cleared.
    std::vector<DialogRequest> requests;
    int clicks_behind = 0;

    // The shell is a member and is built before this body runs, so there is an ImGui context to
    // style.
    DialogFrames() { ImGui::StyleColorsLight(); }

    bool frame(std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        return test_frame::run(*shell_, [&](Shell&) {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("behind", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos({10, 10});
            // This button lies under the point (30, 20) that tests click, so a click that got
            // through the veil would be counted.
            if (ui::widgets::button(ui::icons::NO_ICON, "Behind").clicked) ++clicks_behind;
            ImGui::End();
            // Runs after the window behind and is given the slot itself, which it may change: a
            // dialog that finishes leaves NoDialog there.
            if (auto request = show_dialogs(slot)) requests.push_back(std::move(*request));
        }, std::move(input));
    }

    // All characters go into one frame. Each byte becomes a code point of its own, so the text
    // must be ASCII.
    bool type(std::string_view text) {
        std::vector<InputEvent> events;
        for (char c : text) events.push_back(TextEvent{static_cast<char32_t>(c)});
        return frame(std::move(events));
    }

    bool key(int glfw_key) { return frame({KeyEvent{glfw_key, true, 0}}) && frame({KeyEvent{glfw_key, false, 0}}); }

    // The pointer moves a frame ahead, press and release share the next, and an empty frame
    // follows before the caller looks at the outcome.
    bool click(ImVec2 at) {
        return frame({PointerMoved{at.x, at.y}}) &&
               frame({PointerButtonEvent{PointerButton::Primary, true, at.x, at.y},
                      PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}}) &&
               frame();
    }

    // The centres of the buttons of the dialog's last row, left to right.
    std::vector<ImVec2> last_row(std::initializer_list<float> widths) {
        // Worked out from the window as last drawn, so a frame must have run. The row starts 20
        // inside the left edge, and its middle is 20 of margin and 16 of half a button above the
        // lower edge. With widths 84 and 76 the first centre is 62 from the dialog's left, the
        // second 20 + 84 + spacing + 38. With no dialog the list is empty.
        ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
        std::vector<ImVec2> centres;
        if (!dialog) return centres;
        float x = dialog->Pos.x + 20, y = dialog->Pos.y + dialog->Size.y - 20 - 16;
        for (float w : widths) {
            centres.push_back({x + w / 2, y});
            x += w + ImGui::GetStyle().ItemSpacing.x;
        }
        return centres;
    }

    Shell& shell() { return *shell_; }

private:
    std::unique_ptr<Shell> shell_ = Shell::headless(GraphicsBackend::OpenGl, 900, 600);
};

std::filesystem::path encrypted_file() {
    for (const auto& path : test::corpus_pdfs())
        if (path.filename().string().starts_with("005-")) return path;
    // An empty path means that the corpus has no such file; callers assert on that before reading
    // it.
    return {};
}

// The dialog shares the file's bytes and opens from them, so the path need not exist on disk.
PasswordDialog password_dialog(std::filesystem::path path, std::string bytes) {
    return {std::move(path), std::make_shared<const std::string>(std::move(bytes)), {}, false, true};
}

TEST(Dialogs, EmptySlotDrawsNothing) {
    DialogFrames frames;
    ASSERT_TRUE(frames.frame());
    EXPECT_TRUE(std::holds_alternative<NoDialog>(frames.slot));
    EXPECT_TRUE(frames.requests.empty());
    ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
    // ImGui keeps windows that are no longer drawn, so an inactive one counts as absent.
    EXPECT_TRUE(!dialog || !dialog->Active);
}

TEST(Dialogs, PasswordOpensTheEncryptedFile) {
    auto path = encrypted_file();
    ASSERT_FALSE(path.empty());
    std::string bytes = test::read_file(path);
    // First shows with the core alone that the file needs a password and that a wrong one gives
    // its own error, so the dialog's answers below can be traced to the password typed.
    auto without = core::pdf::open_pdf(bytes, std::nullopt);
    ASSERT_FALSE(without);
    ASSERT_EQ(without.error().kind, core::pdf::CoreErrorKind::PasswordRequired);
    auto wrong = core::pdf::open_pdf(bytes, "nope");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(core::pdf::core_error_text(wrong.error()), "Incorrect password.");

    DialogFrames frames;
    frames.slot = password_dialog(path, bytes);
    ASSERT_TRUE(frames.frame());
    ASSERT_TRUE(frames.frame());

    // Enter with an empty field tries the empty password.
    ASSERT_TRUE(frames.key(GLFW_KEY_ENTER));
    ASSERT_TRUE(std::holds_alternative<PasswordDialog>(frames.slot));
    EXPECT_TRUE(std::get<PasswordDialog>(frames.slot).wrong);

    // A wrong one: the dialog stays, says so, and the field is emptied.
    ASSERT_TRUE(frames.frame());
    ASSERT_TRUE(frames.type("nope"));
    // The dialog is edited in place in the slot, so the typed text can be read there. After a
    // failure it must be empty, or the next try would be "nopeopenpassword".
    EXPECT_EQ(std::get<PasswordDialog>(frames.slot).password, "nope");
    ASSERT_TRUE(frames.key(GLFW_KEY_ENTER));
    ASSERT_TRUE(std::holds_alternative<PasswordDialog>(frames.slot));
    EXPECT_TRUE(std::get<PasswordDialog>(frames.slot).wrong);
    EXPECT_TRUE(std::get<PasswordDialog>(frames.slot).password.empty());
    EXPECT_TRUE(frames.requests.empty());

    // The right one, typed after the failure, opens the file.
    ASSERT_TRUE(frames.frame());
    ASSERT_TRUE(frames.type("openpassword"));
    EXPECT_EQ(std::get<PasswordDialog>(frames.slot).password, "openpassword");
    ASSERT_TRUE(frames.key(GLFW_KEY_ENTER));
    EXPECT_TRUE(std::holds_alternative<NoDialog>(frames.slot));
    ASSERT_EQ(frames.requests.size(), 1u);
    auto* install = std::get_if<InstallDocument>(&frames.requests[0]);
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->path, path);
    EXPECT_EQ(install->password, "openpassword");
    EXPECT_TRUE(install->opened.was_encrypted);
}

TEST(Dialogs, PasswordEscapeAndDamagedFiles) {
    DialogFrames frames;
    frames.slot = password_dialog("/tmp/a.pdf", test::make_simple_pdf());
    ASSERT_TRUE(frames.frame());
    ASSERT_TRUE(frames.key(GLFW_KEY_ESCAPE));
    EXPECT_TRUE(std::holds_alternative<NoDialog>(frames.slot));
    EXPECT_TRUE(frames.requests.empty());

    // A file that was not protected after all opens with whatever was typed.
    frames.slot = password_dialog("/tmp/a.pdf", test::make_simple_pdf());
    ASSERT_TRUE(frames.frame());
    ASSERT_TRUE(frames.type("x"));
    ASSERT_TRUE(frames.key(GLFW_KEY_ENTER));
    ASSERT_EQ(frames.requests.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<InstallDocument>(frames.requests[0]));

    // A damaged one closes the dialog with an error notice.
    frames.requests.clear();
    frames.slot = password_dialog("/tmp/b.pdf", "this is not a PDF file");
    ASSERT_TRUE(frames.frame());
    ASSERT_TRUE(frames.type("x"));
    ASSERT_TRUE(frames.key(GLFW_KEY_ENTER));
    EXPECT_TRUE(std::holds_alternative<NoDialog>(frames.slot));
    ASSERT_EQ(frames.requests.size(), 1u);
    auto* error = std::get_if<ShowError>(&frames.requests[0]);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->text.starts_with("Cannot open /tmp/b.pdf: ")) << error->text;
}

TEST(Dialogs, SaveChangesChoices) {
    using ui::widgets::text_size;
    using ui::widgets::regular_font;
    DialogFrames frames;
    frames.slot = SaveChangesDialog{ui::CloseDocumentAction{}};
    ASSERT_TRUE(frames.frame());
    ASSERT_TRUE(frames.frame());
    // The label's width plus 28 of padding, but at least 76: a label of 40 gives 76, one of 60
    // gives 88. A change to the dialog's button sizes has to be repeated here, or the clicks miss.
    const float dont_save = std::max(text_size(regular_font(), 13.5f, "Don't save").x + 28, 76.0f);
    auto buttons = frames.last_row({84, dont_save, 76});
    ASSERT_EQ(buttons.size(), 3u);

    // Clicking on the veil reaches nothing behind it and closes nothing.
    ASSERT_TRUE(frames.click({30, 20}));
    EXPECT_EQ(frames.clicks_behind, 0);
    ASSERT_TRUE(std::holds_alternative<SaveChangesDialog>(frames.slot));

    // Escape is not watched here.
    ASSERT_TRUE(frames.key(GLFW_KEY_ESCAPE));
    ASSERT_TRUE(std::holds_alternative<SaveChangesDialog>(frames.slot));

    ASSERT_TRUE(frames.click(buttons[0]));
    EXPECT_TRUE(std::holds_alternative<NoDialog>(frames.slot));
    ASSERT_EQ(frames.requests.size(), 1u);
    auto* save = std::get_if<SaveThenRun>(&frames.requests[0]);
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(std::holds_alternative<ui::CloseDocumentAction>(save->action));

    // The dialog opens again at the same place, so the positions measured once still hold.
    frames.slot = SaveChangesDialog{ui::OpenPathAction{"/tmp/next.pdf"}};
    ASSERT_TRUE(frames.frame());
    ASSERT_TRUE(frames.click(buttons[1]));
    ASSERT_EQ(frames.requests.size(), 2u);
    auto* discard = std::get_if<DiscardThenRun>(&frames.requests[1]);
    ASSERT_NE(discard, nullptr);
    EXPECT_EQ(std::get<ui::OpenPathAction>(discard->action).path, "/tmp/next.pdf");

    frames.slot = SaveChangesDialog{ui::QuitAction{}};
    ASSERT_TRUE(frames.frame());
    ASSERT_TRUE(frames.click(buttons[2]));
    EXPECT_TRUE(std::holds_alternative<NoDialog>(frames.slot));
    // Cancelling asks for nothing, so the count stays at the 2 from before.
    EXPECT_EQ(frames.requests.size(), 2u);
    EXPECT_EQ(frames.clicks_behind, 0);
}

TEST(Dialogs, EndingTheSignaturesIsAskedFirst) {
    using ui::widgets::text_size;
    DialogFrames frames;
    frames.slot = SignaturesEndDialog{"/tmp/signed.pdf", ui::QuitAction{}};
    ASSERT_TRUE(frames.frame());
    ASSERT_TRUE(frames.key(GLFW_KEY_ESCAPE));
    EXPECT_TRUE(std::holds_alternative<NoDialog>(frames.slot));
    EXPECT_TRUE(frames.requests.empty());

    frames.slot = SignaturesEndDialog{"/tmp/signed.pdf", ui::QuitAction{}};
    ASSERT_TRUE(frames.frame());
    ASSERT_TRUE(frames.frame());
    // This button's label is semibold, with 32 of padding and a least width of 84. Being the first
    // in the row, it is found without the widths of the others.
    float save = std::max(text_size(ui::widgets::semibold_font(), 13.5f, "Save anyway").x + 32, 84.0f);
    ASSERT_TRUE(frames.click(frames.last_row({save})[0]));
    EXPECT_TRUE(std::holds_alternative<NoDialog>(frames.slot));
    ASSERT_EQ(frames.requests.size(), 1u);
    auto* anyway = std::get_if<SaveAnyway>(&frames.requests[0]);
    ASSERT_NE(anyway, nullptr);
    EXPECT_EQ(anyway->target, "/tmp/signed.pdf");
    ASSERT_TRUE(anyway->then);
    EXPECT_TRUE(std::holds_alternative<ui::QuitAction>(*anyway->then));
}

// The Tools row's dialogs: each is drawn (and kept as a picture for people to look at), and
// Escape closes it without asking for anything.
TEST(Dialogs, ToolsDialogsShowAndEscapeCloses) {
    struct Case {
        const char* picture;
        Dialog dialog;
    };
    const Case cases[] = {
        {"recognize_text_dialog.png", text_recognition_dialog_start(2, 12)},
        {"merge_dialog.png", MergeOptions{{"/home/someone/a.pdf", "/home/someone/b.pdf"}, true}},
        {"split_dialog.png", SplitOptions{"", "Report", std::filesystem::path("/home/someone"), 2, 1, 12}},
        {"reduce_size_dialog.png", ReduceSizeOptions{1, true}},
        {"export_dialog.png", ExportChoice{true, 3, 12, 0}},
        {"properties_dialog.png", PropertiesOptions{"Report", "Ann", "", "", {{"Pages", "12"}, {"Saved as", "PDF 1.7"}}}},
    };
    std::filesystem::create_directories(PELAGRIN_ARTIFACTS_DIR);
    // A new DialogFrames for each case brings a new shell, so neither window state nor requests
    // carry over.
    for (const auto& c : cases) {
        DialogFrames frames;
        frames.slot = c.dialog;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(frames.frame());
        EXPECT_EQ(frames.slot.index(), c.dialog.index()) << c.picture;  // still open
        ASSERT_NE(ImGui::FindWindowByName("##dialog"), nullptr) << c.picture;
        test_raster::Canvas canvas(900, 600, {244 / 255.f, 247 / 255.f, 251 / 255.f, 1});
        // The draw data belongs to the frame just run and has to be painted before the next one,
        // which the Escape key starts. The canvas has the shell's size, 900 by 600.
        test_raster::rasterise(*ImGui::GetDrawData(), canvas);
        EXPECT_TRUE(test_raster::write_png(canvas, std::string(PELAGRIN_ARTIFACTS_DIR) + "/" + c.picture));
        ASSERT_TRUE(frames.key(GLFW_KEY_ESCAPE));
        EXPECT_TRUE(std::holds_alternative<NoDialog>(frames.slot)) << c.picture;
        EXPECT_TRUE(frames.requests.empty()) << c.picture;
        EXPECT_EQ(frames.clicks_behind, 0);
    }
}

// A dialog over the dimmed window, for people to look at.
TEST(Dialogs, Picture) {
    DialogFrames frames;
    // The bytes are no PDF, which does not matter as long as nothing is confirmed; wrong is set by
    // hand to show the dialog as after a failed try.
    frames.slot = password_dialog("/home/someone/Documents/locked.pdf", "x");
    std::get<PasswordDialog>(frames.slot).wrong = true;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frames.frame());
    test_raster::Canvas canvas(900, 600, {244 / 255.f, 247 / 255.f, 251 / 255.f, 1});
    test_raster::rasterise(*ImGui::GetDrawData(), canvas);
    std::filesystem::create_directories(PELAGRIN_ARTIFACTS_DIR);
    ASSERT_TRUE(test_raster::write_png(canvas, std::string(PELAGRIN_ARTIFACTS_DIR) + "/password_dialog.png"));
    // The corner is dimmed by the veil; the frame's middle is white.
    ImVec4 corner = canvas.pixel(2, 598);
    EXPECT_LT(corner.x, 200 / 255.f);
    ImVec4 middle = canvas.pixel(620, 240);
    EXPECT_GT(middle.x, 250 / 255.f);
}

}  // namespace

namespace {

TEST(DialogTexts, FileSizes) {
    // Below 1 MiB the size is in whole KB, at least 1, with halves going to the even number: 1536
    // is 1.5 and gives 2, 2560 is 2.5 and also gives 2. 1048575 rounds up to 1024 KB, as the unit
    // follows the bytes and not the rounded number. 5000000 / 1048576 is 4.77, shown as 4.8.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "1 KB"}, {1023, "1 KB"}, {1536, "2 KB"}, {2560, "2 KB"}, {1048575, "1024 KB"},
        {1048576, "1.0 MB"}, {5000000, "4.8 MB"},
    };
    for (auto [bytes, text] : cases) EXPECT_EQ(file_size_text(bytes), text) << bytes;
}

TEST(DialogTexts, FontChoices) {
    auto choices = font_choices();
    ASSERT_GE(choices.size(), 3u);
    EXPECT_EQ(choices[0], "Sans serif (default)");
    EXPECT_EQ(choices[1], "Serif (default)");
    EXPECT_EQ(choices[2], "Monospace (default)");
    EXPECT_EQ(choices.size(), 3 + core::fonts::installed_families().size());

    using core::fonts::FamilyKind;
    using core::fonts::FaceStyle;
    auto sans_bold = core::fonts::load_family_font(FamilyKind::SansSerif, true, FaceStyle::Normal);
    // Compared by name with the face loaded directly, so these lines do not depend on which fonts
    // the machine has.
    EXPECT_EQ(font_for_choice("Serif (default)", false, false).name,
              core::fonts::load_family_font(FamilyKind::Serif, false, FaceStyle::Normal).name);
    EXPECT_EQ(font_for_choice("Monospace (default)", false, true).name,
              core::fonts::load_family_font(FamilyKind::Monospace, false, FaceStyle::Italic).name);
    // Another letter case is a family name, which is not installed: the sans face.
    EXPECT_EQ(font_for_choice("serif (DEFAULT)", true, false).name, sans_bold.name);
    EXPECT_EQ(font_for_choice("No Such Family Here", true, false).name, sans_bold.name);
    // Needs DejaVu Serif installed, unlike the lines above.
    EXPECT_EQ(font_for_choice("DejaVu Serif", false, false).name, "DejaVuSerif");
}

}  // namespace

namespace {

// Unlike the longer password test, no idle frame follows the failure: the first letter comes right
// after the frame that released Enter. A box that took the keyboard back later would lose the
// first letters.
TEST(Dialogs, TypingRightAfterAWrongPasswordReachesTheBox) {
    auto path = encrypted_file();
    ASSERT_FALSE(path.empty());
    DialogFrames frames;
    frames.slot = password_dialog(path, test::read_file(path));
    ASSERT_TRUE(frames.frame());
    ASSERT_TRUE(frames.type("nope"));
    ASSERT_TRUE(frames.key(GLFW_KEY_ENTER));
    ASSERT_TRUE(std::get<PasswordDialog>(frames.slot).wrong);
    // Each key in the very next frames, as a quick typist sends them.
    for (char c : std::string_view("openpassword")) ASSERT_TRUE(frames.type(std::string(1, c)));
    EXPECT_EQ(std::get<PasswordDialog>(frames.slot).password, "openpassword");
    ASSERT_TRUE(frames.key(GLFW_KEY_ENTER));
    ASSERT_EQ(frames.requests.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<InstallDocument>(frames.requests[0]));
}

// A dialog whose content grows or shrinks keeps its top edge, so nothing above the change
// moves under the pointer; one taller than the window stays inside it and scrolls.
TEST(DialogFrame, KeepsItsTopEdgeAndNeverPassesTheWindow) {
    auto shell = Shell::headless(GraphicsBackend::OpenGl, 900, 700);
    float height = 100;
    auto frame = [&] {
        return test_frame::run(*shell, [&](Shell&) {
            show_modal([&] {
                // The height is read anew each frame, so changing the variable resizes the dialog
                // while it is open.
                ImGui::Dummy({300, height});
                return ui::widgets::OUTCOME_STAY;
            });
        });
    };
    auto dialog = [] { return ImGui::FindWindowByName("##dialog"); };
    // Several frames let the automatic size settle before the top edge is noted. With 100 of
    // content the dialog is 140 high, so in a window of 700 its top is near 280.
    ASSERT_TRUE(frame() && frame() && frame());
    const float top = dialog()->Pos.y;
    EXPECT_NEAR(top + dialog()->Size.y / 2, 350, 1);  // centred when it first shows
    for (float h : {260.0f, 60.0f, 180.0f}) {
        height = h;
        ASSERT_TRUE(frame() && frame());
        EXPECT_EQ(dialog()->Pos.y, top) << h;
        // The 40 is the padding above and below together: 260 gives 300, 60 gives 100.
        EXPECT_NEAR(dialog()->Size.y, h + 40, 1) << h;
    }
    // Taller than the window: inside it, and its content scrolls.
    height = 2000;
    ASSERT_TRUE(frame() && frame() && frame());
    EXPECT_GE(dialog()->Pos.y, 0);
    EXPECT_LE(dialog()->Pos.y + dialog()->Size.y, 700);
    // 2000 + 40 of height in a window of at most 700 leaves about 1340 or more to scroll.
    EXPECT_GT(dialog()->ScrollMax.y, 1000);
    // Closed and opened again, it is centred afresh.
    height = 100;
    // One frame without the dialog makes it count as closed. Only then is the kept top edge given
    // up; with 100 of content again, centring gives the same top as at the start.
    ASSERT_TRUE(test_frame::run(*shell, [](Shell&) {}) && frame() && frame() && frame());
    EXPECT_EQ(dialog()->Pos.y, top);
}

}  // namespace

TEST(Dialogs, ChangedFileChoices) {
    using ui::widgets::regular_font;
    using ui::widgets::text_size;
    DialogFrames frames;
    const std::string text = "a.pdf was changed by another program since it was opened.";
    // Puts the question up afresh before each answer. An ASSERT that fails in the lambda leaves
    // only the lambda.
    auto ask = [&] {
        frames.slot = ChangedFileDialog{"/tmp/a.pdf", text, ui::QuitAction{}};
        ASSERT_TRUE(frames.frame());
        ASSERT_TRUE(frames.frame());
    };
    ask();
    // This button has 32 of padding and a least width of 84, the next one 28 and 76; each must
    // match its own button.
    const float copy = std::max(text_size(regular_font(), 13.5f, "Save as a copy").x + 32, 84.0f);
    const float overwrite = std::max(text_size(regular_font(), 13.5f, "Overwrite").x + 28, 76.0f);
    auto buttons = frames.last_row({copy, overwrite, 76});
    ASSERT_EQ(buttons.size(), 3u);
    ASSERT_TRUE(frames.click({30, 20}));
    ASSERT_TRUE(std::holds_alternative<ChangedFileDialog>(frames.slot)) << "the question stays until answered";

    ASSERT_TRUE(frames.click(buttons[0]));
    ASSERT_EQ(frames.requests.size(), 1u);
    auto* copied = std::get_if<SaveCopyInstead>(&frames.requests[0]);
    ASSERT_NE(copied, nullptr);
    // Both saving answers carry on the action that was waiting, here quitting, so that it can
    // follow the save.
    EXPECT_TRUE(copied->then && std::holds_alternative<ui::QuitAction>(*copied->then));

    ask();
    ASSERT_TRUE(frames.click(buttons[1]));
    ASSERT_EQ(frames.requests.size(), 2u);
    auto* overwritten = std::get_if<OverwriteChanged>(&frames.requests[1]);
    ASSERT_NE(overwritten, nullptr);
    EXPECT_EQ(overwritten->target, "/tmp/a.pdf");
    EXPECT_TRUE(overwritten->then && std::holds_alternative<ui::QuitAction>(*overwritten->then));

    ask();
    ASSERT_TRUE(frames.click(buttons[2]));
    EXPECT_TRUE(std::holds_alternative<NoDialog>(frames.slot));
    EXPECT_EQ(frames.requests.size(), 2u);
    EXPECT_EQ(frames.clicks_behind, 0);
}
