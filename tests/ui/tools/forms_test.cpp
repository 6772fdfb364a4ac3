// The Forms tool in whole application frames: designing a form from the ribbon's kinds, the
// page and the settings panel, trying it in the preview, saving, and the saved file read
// back with qpdf and the probe.
#include "ui/tools/forms.hpp"

#include "core/pdf/save.hpp"
#include "ui/app.hpp"
#include "ui/canvas/field_editor.hpp"
#include "ui/editing/commit.hpp"
#include "ui/editing/form_commands.hpp"

#include "support/test_support.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace {

namespace fs = std::filesystem;
using namespace ui::shell;

RawInput keys(int key, int mods = 0) { return RawInput{{KeyEvent{key, true, mods}, KeyEvent{key, false, mods}}}; }

bool click(Shell& shell, ui::App& app, ImVec2 at) {
    auto press = [&](bool down) {
        return RawInput{{PointerMoved{at.x, at.y}, PointerButtonEvent{PointerButton::Primary, down, at.x, at.y}}};
    };
    return shell.run_headless_frame(app, RawInput{{PointerMoved{at.x, at.y}}}).has_value() &&
           shell.run_headless_frame(app, press(true)).has_value() &&
           shell.run_headless_frame(app, press(false)).has_value() && shell.run_headless_frame(app).has_value();
}

ImRect window_rect(const char* name) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window && window->Active ? window->Rect() : ImRect{};
}

TEST(FormsTool, ModesKindsAndTheSettingsList) {
    ui::App app;
    app.tool = ui::Tool::Forms;
    ui::tools::set_form_design(app, true);
    EXPECT_TRUE(app.form_design);
    EXPECT_TRUE(app.show_side_list);
    ui::tools::choose_field_kind(app, 5);
    app.radio_group = "Question";
    ui::tools::choose_field_kind(app, 5);  // the same kind again starts a new group
    EXPECT_FALSE(app.radio_group);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::PlaceField);
    EXPECT_EQ(app.tool_variant, 5);
    ui::tools::set_form_design(app, false);
    EXPECT_FALSE(app.show_side_list);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::Select);
}

TEST(FormsTool, DesignAFieldTryItInThePreviewAndSaveIt) {
    test::TempDir dir;
    const fs::path file = dir / "blank.pdf";
    {
        auto blank = core::pdf::new_pdf();
        auto bytes = core::pdf::serialize_pdf(blank.document);
        ASSERT_TRUE(bytes);
        test::write_file(file, *bytes);
    }
    auto shell = Shell::headless(GraphicsBackend::OpenGl, 1280, 900);
    ui::App app;
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {file}));
    ASSERT_TRUE(app.active);
    app.tool = ui::Tool::Forms;
    ui::tools::set_form_design(app, true);
    ui::tools::choose_field_kind(app, 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(shell->run_headless_frame(app));
    const ImRect central = window_rect("##central");
    ASSERT_GT(central.GetWidth(), 100);
    ASSERT_TRUE(window_rect("##side panel").GetWidth() > 100);  // the settings are shown

    // A click on the page places a text field, selected, and the mode goes back to Select.
    ASSERT_TRUE(click(*shell, app, {central.GetCenter().x - 100, central.Min.y + 120}));
    ASSERT_EQ(ui::view::form_fields(*app.active)->size(), 1u);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::Select);
    ASSERT_TRUE(std::holds_alternative<ui::FieldSelection>(app.selection));
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(app.field_properties);

    // Its name in the panel: the panel takes the keyboard, Tab reaches "Name".
    const ImRect side = window_rect("##side panel");
    ASSERT_TRUE(click(*shell, app, {side.Max.x - 20, side.Max.y - 20}));
    ASSERT_TRUE(std::holds_alternative<ui::FieldSelection>(app.selection));
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_TAB)));
    ASSERT_TRUE(shell->run_headless_frame(app));
    RawInput typed;
    for (char c : std::string("customer")) typed.events.push_back(TextEvent{static_cast<char32_t>(c)});
    ASSERT_TRUE(shell->run_headless_frame(app, typed));
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_ENTER)));
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_EQ(ui::view::form_fields(*app.active)->at(0).name, "customer");
    EXPECT_EQ(app.active->undo.size(), 2u);

    // The preview: a value typed there is gone once the file is saved.
    ui::editing::start_form_test(app);
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_FALSE(window_rect("##side panel").GetWidth() > 0);
    auto field = ui::view::form_fields(*app.active)->at(0);
    ASSERT_TRUE(ui::editing::run_form_action(app, *app.active, field, ui::view::SetText{"a test entry"}));
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_S, GLFW_MOD_CONTROL)));
    EXPECT_FALSE(app.form_test);
    EXPECT_TRUE(app.form_design);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Preview closed: the test entries were not saved.");

    auto check = test::run({"qpdf", "--check", file.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    auto probe = test::run({test::probe_path().string(), "fields", file.string()});
    EXPECT_EQ(probe.exit_code, 0) << probe.out;
    EXPECT_EQ(probe.out.rfind("customer\ttext\t", 0), 0u) << probe.out;
    EXPECT_EQ(probe.out.find("a test entry"), std::string::npos) << probe.out;
}

}  // namespace
