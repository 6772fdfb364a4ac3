// The "More" menu's commands and settings, drawn headless over an App whose settings file
// lives in a scratch folder.
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/frame/menu.hpp"
#include "ui/native/dialog.hpp"
#include "ui/view/view.hpp"
#include "ui/widgets/widgets.hpp"

#include "support/test_support.hpp"
#include "ui/headless_frame.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Stands in for the native dialogs: it counts save requests and says they opened, but poll() gives
// no answer, so a save begun here does not complete and the document keeps its unsaved changes.
struct SaveDialogs final : ui::native::FileDialogs {
    int saves = 0;
    bool show_open(const std::vector<ui::native::FileFilter>&, const std::optional<std::filesystem::path>&) override { return true; }
    bool show_save(const ui::native::FileFilter&, const std::string&, const std::optional<fs::path>&) override {
        // The comma operator raises the counter first, then returns true.
        return ++saves, true;
    }
    std::optional<ui::native::DialogAnswer> poll() override { return std::nullopt; }
    bool is_open() const override { return false; }
};

// Clickable entries from top to bottom. The values index centres, so this order must match the
// items laid out in measure().
enum Entry : std::size_t { SaveAs, Properties, NewBlank, Close, Automatic, Vulkan, OpenGl, ReadScans, KeepRecent };

// GoogleTest builds a new fixture for each test, so settings and files do not carry over. Members
// are destroyed in reverse order, so dir outlives app.
struct SettingsMenu : ::testing::Test {
    test::TempDir dir;
    ui::App app;
    // Not owning: app.file_dialogs holds the object, and this pointer is taken before the move so
    // the tests can still read the count.
    SaveDialogs* dialogs = nullptr;
    test_frame::Harness h{600, 600};
    std::function<void()> draw = [this] { ui::frame::settings_menu(app); };
    std::vector<float> centres;  // of each Entry

    void SetUp() override {
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        auto owned = std::make_unique<SaveDialogs>();
        dialogs = owned.get();
        app.file_dialogs = std::move(owned);
        measure();
    }
    // The advance of one item of each kind, measured, so the entries are found whatever the style.
    void measure() {
        std::vector<float> advances;
        auto item = [&](const std::function<void()>& f) {
            float before = ImGui::GetCursorScreenPos().y;
            f();
            advances.push_back(ImGui::GetCursorScreenPos().y - before);
        };
        bool flag = false;
        ASSERT_TRUE(h.frame([&] {
            // An item of zero height still advances the cursor by the item spacing, so it has to
            // be counted in the positions below.
            item([] { ImGui::Dummy({210, 0}); });
            for (int i = 0; i < 4; ++i) item([] { ImGui::Button("x"); });
            item([] { ImGui::Separator(); });
            item([] { ui::widgets::caption("Graphics"); });
            for (int i = 0; i < 3; ++i) item([] { ImGui::RadioButton("x", false); });
            item([] { ImGui::Separator(); });
            for (int i = 0; i < 2; ++i) item([&] { ImGui::Checkbox("x", &flag); });
        }));
        // An advance is the item's height plus the spacing after it, so the spacing comes off
        // before halving. With a spacing of 4 and button advances of 23, the dummy ends at 12 and
        // the first button's centre is 12 + 19 / 2 = 21.5.
        float spacing = ImGui::GetStyle().ItemSpacing.y, y = 8;
        for (std::size_t i = 0; i < advances.size(); ++i) {
            // Skips the dummy, both separators and the caption. The other nine indices (1-4, 7-9,
            // 11-12) line up with the nine Entry values.
            bool entry = i != 0 && i != 5 && i != 6 && i != 10;
            if (entry) centres.push_back(y + (advances[i] - spacing) / 2);
            y += advances[i];
        }
    }
    bool click(Entry entry) { return h.click(draw, {20, centres.at(entry)}); }
    std::string on_disk() { return test::read_file(*app.settings_file.path); }
};

TEST_F(SettingsMenu, DocumentCommandsNeedADocument) {
    // A true result does not mean that the command ran: here both clicks succeed and nothing
    // happens, so effects are checked separately.
    ASSERT_TRUE(click(SaveAs));
    ASSERT_TRUE(click(Close));
    EXPECT_EQ(dialogs->saves, 0);
    EXPECT_FALSE(app.active);
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));

    ASSERT_TRUE(click(NewBlank));
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.active->name, "Untitled.pdf");
    ASSERT_TRUE(click(SaveAs));
    EXPECT_EQ(dialogs->saves, 1);

    // Unsaved changes: "Close document" asks first; without them it closes at once.
    ASSERT_TRUE(click(Close));
    ASSERT_TRUE(std::holds_alternative<ui::dialogs::SaveChangesDialog>(app.dialog()));
    EXPECT_TRUE(std::holds_alternative<ui::CloseDocumentAction>(std::get<ui::dialogs::SaveChangesDialog>(app.dialog()).action));
    EXPECT_TRUE(app.active);
    // Dismisses the question by hand and clears the modified flag, so the next click takes the
    // path that closes without asking.
    app.dialog() = ui::dialogs::NoDialog{};
    app.active->modified = false;
    ASSERT_TRUE(click(Close));
    EXPECT_FALSE(app.active);
    EXPECT_FALSE(fs::exists(*app.settings_file.path));  // no setting changed: nothing written
}

TEST_F(SettingsMenu, GraphicsChoiceIsWrittenForTheNextStart) {
    app.settings.renderer_worked = "opengl";
    struct Case { Entry entry; const char* value; };
    for (Case c : {Case{OpenGl, "opengl"}, Case{Vulkan, "directx"}, Case{Automatic, ""}, Case{Automatic, ""}}) {
        // Starts each round from a value that matches none of the choices, so the expected one can
        // only come from the click, also when Automatic repeats.
        app.settings.renderer = "something written by hand";
        ASSERT_TRUE(click(c.entry));
        EXPECT_EQ(app.settings.renderer, c.value);
        // Reading the file back shows that the click itself saved the choice, not just changed it
        // in memory.
        auto read = ui::read_settings_checked(app.settings_file.path);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->renderer, c.value);
        EXPECT_EQ(read->renderer_worked, "opengl");  // never touched here
    }
}

TEST_F(SettingsMenu, ReadingScansAndKeepingRecentFiles) {
    app.settings.recent = {{"/docs/a.pdf", 1}, {"/docs/b.pdf", 2}};
    ASSERT_TRUE(click(ReadScans));
    EXPECT_FALSE(app.settings.read_scans);
    // The newlines on both sides make the search match a whole line, not part of another key or
    // value.
    EXPECT_NE(on_disk().find("\nread_scans=0\n"), std::string::npos);
    ASSERT_TRUE(click(ReadScans));
    EXPECT_TRUE(app.settings.read_scans);
    EXPECT_NE(on_disk().find("\nread_scans=1\n"), std::string::npos);
    // The recent list was set only in memory, so finding it here shows that toggling another
    // setting writes it out too, number before path.
    EXPECT_NE(on_disk().find("\nrecent=1|/docs/a.pdf\n"), std::string::npos);

    // Switching this off also empties the list, both in memory and in the file.
    ASSERT_TRUE(click(KeepRecent));
    EXPECT_FALSE(app.settings.keep_recent);
    EXPECT_TRUE(app.settings.recent.empty());
    auto read = ui::read_settings_checked(app.settings_file.path);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->keep_recent);
    EXPECT_TRUE(read->recent.empty());
    // Off, nothing is added; back on, the old entries stay gone.
    ui::add_recent_file(app.settings, app.settings_file, "/docs/c.pdf", 3);
    EXPECT_TRUE(app.settings.recent.empty());
    ASSERT_TRUE(click(KeepRecent));
    EXPECT_TRUE(app.settings.keep_recent);
    EXPECT_TRUE(app.settings.recent.empty());
    EXPECT_TRUE(ui::read_settings_checked(app.settings_file.path)->keep_recent);
}

}  // namespace
