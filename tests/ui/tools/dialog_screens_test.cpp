// The real program in a private X display, started once: each dialog of the Tools row opened by
// a click and closed with Escape, then the field properties panel of form design, each
// photographed into the artifacts. Where to click is found by a headless twin of the same size
// on the same document, built as the program builds its App, which also checks that each
// click does what it should.
#include "ui/dialogs/dialogs.hpp"
#include "ui/x_session.hpp"

#include "core/forms/create.hpp"
#include "core/pdf/save.hpp"
#include "ui/frame/create_app.hpp"
#include "ui/tool_model.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "ui/tools_row.hpp"
#include "ui/twin.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace ui::shell;
using test_twin::Twin;

// A page with one large text field over most of it, so a click in the view's middle hits it.
std::string form_document() {
    auto opened = core::pdf::new_pdf();
    EXPECT_TRUE(core::forms::create_field(opened.document, 0, {60, 80, 540, 760}, core::forms::PlacementKind::Notes,
                                          "Notes"));
    auto bytes = core::pdf::serialize_pdf(opened.document);
    EXPECT_TRUE(bytes);
    return bytes ? *bytes : std::string();
}

int x_tool(const test::XServer& x, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"env", "DISPLAY=" + x.display()});
    return test::run(argv).exit_code;
}

std::size_t differing_pixels(const test::Screenshot& a, const test::Screenshot& b) {
    if (a.rgb.size() != b.rgb.size()) return a.rgb.size() / 3;
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < a.rgb.size(); i += 3)
        n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    return n;
}

// The same, in a box around the window's middle.
std::size_t differing_in_middle(const test::Screenshot& a, const test::Screenshot& b, int half_width,
                                int half_height) {
    if (a.rgb.size() != b.rgb.size()) return a.rgb.size() / 3;
    std::size_t n = 0;
    for (int y = a.height / 2 - half_height; y < a.height / 2 + half_height; ++y)
        for (int x = a.width / 2 - half_width; x < a.width / 2 + half_width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 3;
            n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
        }
    return n;
}

// White pixels in a box around the window's middle, where a dialog's frame sits.
double white_share_in_middle(const test::Screenshot& shot, int half_width, int half_height) {
    std::size_t white = 0, all = 0;
    for (int y = shot.height / 2 - half_height; y < shot.height / 2 + half_height; ++y)
        for (int x = shot.width / 2 - half_width; x < shot.width / 2 + half_width; ++x, ++all) {
            const std::uint8_t* p = &shot.rgb[(static_cast<std::size_t>(y) * shot.width + x) * 3];
            white += p[0] == 255 && p[1] == 255 && p[2] == 255;
        }
    return all ? static_cast<double>(white) / static_cast<double>(all) : 0;
}

// The tool rail below its tiles shows its own fill only when no dialog's veil covers it.
bool rail_clear(const test::Screenshot& shot) {
    const std::uint8_t* p = &shot.rgb[(static_cast<std::size_t>(shot.height - 40) * shot.width + 10) * 3];
    return p[0] == 244 && p[1] == 247 && p[2] == 251;
}

// The program, driven as the window system would and photographed once it has done all that
// the input asked for: every one of its threads asleep for a while means its frames are drawn
// (a dialog takes two) and nothing more is on its way.
class Program {
public:
    Program(const test::XServer& x, std::uint64_t window, pid_t pid) : x_(x), window_(window), pid_(pid) {}
    std::optional<test::Screenshot> shot(const fs::path& png) { return test::take_screenshot(x_.display(), window_, png); }
    // The picture once the program has gone quiet; none when it never does.
    std::optional<test::Screenshot> settled(const fs::path& png) {
        if (!test::wait_quiet(pid_, test::kProgramQuiet, test::kPatience)) {
            ADD_FAILURE() << "the program never went quiet";
            return std::nullopt;
        }
        return shot(png);
    }
    // Clicks as the window system does and photographs the picture the input led to: once the
    // program is quiet and the picture is no longer `before`.
    std::optional<test::Screenshot> after(const std::vector<std::string>& action, const test::Screenshot& before,
                                          const fs::path& png) {
        x_tool(x_, action);
        std::optional<test::Screenshot> last;
        if (!test::wait_until([&] {
                last = settled(png);
                return !last || differing_pixels(*last, before) > 0;
            }, test::kPatience, 100ms))
            ADD_FAILURE() << "the picture did not change after " << action.back();
        return last;
    }
    // A quick click reaches the toolkit's buttons in one frame; the page view wants the press
    // and the release in frames of their own. The pointer is there, and its frames drawn,
    // before the button goes down.
    std::optional<test::Screenshot> click(ImVec2 at, const test::Screenshot& before, const fs::path& png,
                                          bool quick = true) {
        const std::string id = std::to_string(window_);
        x_tool(x_, {"xdotool", "mousemove", "--window", id, std::to_string(static_cast<int>(at.x)),
                    std::to_string(static_cast<int>(at.y))});
        if (!settled(png)) return std::nullopt;
        if (quick) return after({"xdotool", "click", "1"}, before, png);
        x_tool(x_, {"xdotool", "mousedown", "1"});
        if (!settled(png)) return std::nullopt;
        return after({"xdotool", "mouseup", "1"}, before, png);
    }
    // The pointer moved onto the veil, where nothing reacts, and the picture once the frames
    // drawn only because of it are done: they must not change the dialog.
    std::optional<test::Screenshot> later(ImVec2 at, const fs::path& png) {
        x_tool(x_, {"xdotool", "mousemove", "--window", std::to_string(window_), std::to_string(static_cast<int>(at.x)),
                    std::to_string(static_cast<int>(at.y))});
        return settled(png);
    }
    std::optional<test::Screenshot> escape(const test::Screenshot& before, const fs::path& png) {
        x_tool(x_, {"xdotool", "windowfocus", "--sync", std::to_string(window_)});
        return after({"xdotool", "key", "Escape"}, before, png);
    }

private:
    const test::XServer& x_;
    std::uint64_t window_;
    pid_t pid_;
};

template <class Kind>
bool holds(const ui::dialogs::Dialog& dialog) {
    return std::holds_alternative<Kind>(dialog);
}

// The centre of a tool's tile in the rail: tiles 64 x 54, 4 apart, after 6 units and one gap.
ImVec2 tool_tile(ui::Tool tool) {
    ImGuiWindow* rail = ImGui::FindWindowByName("##tool rail");
    std::size_t index = 0;
    while (index < ui::TOOLS.size() && ui::TOOLS[index].tool != tool) ++index;
    return {rail->Pos.x + rail->Size.x / 2, rail->Pos.y + 6 + 4 + static_cast<float>(index) * 58 + 27};
}

}  // namespace

TEST(MainWindow, ToolsDialogsAndTheFieldPanelArePhotographed) {
    test::XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    test::TempDir dir = test::scratch_beside(PELAGRIN_PROGRAM);
    const fs::path document = dir / "form.pdf";
    test::write_file(document, form_document());
    test::program_in(PELAGRIN_PROGRAM, dir.path());
    const fs::path out = dir / "output.txt";
    pid_t pid = test::start_program({(dir / "pelagrin-pdf").string(), "--opengl", document.string()},
                                    {{"DISPLAY", x.display()},
                                     {"XDG_RUNTIME_DIR", x.runtime_dir().string()},
                                     {"PELAGRIN_UI_FONT", std::nullopt}},
                                    out);
    auto window = test::find_window(x.display(), "form.pdf - Pelagrin PDF", test::kPatience);
    ASSERT_TRUE(window) << (fs::exists(out) ? test::read_file(out) : "");
    const fs::path artifacts = PELAGRIN_ARTIFACTS_DIR;
    fs::create_directories(artifacts);
    Program program(x, *window, pid);

    // The first picture once the start is over: the window is mapped black before its first
    // frame, and the page and its thumbnail come after that.
    std::optional<test::Screenshot> shown;
    EXPECT_TRUE(test::wait_until([&] {
        shown = program.settled(dir / "start.png");
        return !shown || rail_clear(*shown);
    }, test::kPatience, 100ms)) << "the window never showed its tool rail";
    ASSERT_TRUE(shown);
    ASSERT_TRUE(rail_clear(*shown));

    fs::create_directories(dir / "twin");
    Twin twin(shown->width, shown->height, document, dir / "twin");
    ASSERT_TRUE(twin.app->active);
    ASSERT_TRUE(twin.frames(4));

    // The Tools tool, then each of its dialogs.
    const ImVec2 tools = tool_tile(ui::Tool::Tools);
    ASSERT_TRUE(twin.click(tools));
    ASSERT_EQ(twin.app->tool, ui::Tool::Tools);
    auto ribbon = program.click(tools, *shown, dir / "tools.png");
    ASSERT_TRUE(ribbon);
    ImGuiWindow* row = test_tools_row::ribbon_row();
    ASSERT_NE(row, nullptr);
    ASSERT_LT(row->ScrollMax.x, 1.0f);
    const auto buttons = test_tools_row::tools_buttons(*row);
    struct Photo {
        std::string_view label;
        bool (*opens)(const ui::dialogs::Dialog&);
        const char* png;
    };
    const Photo photos[] = {
        {"Recognize text", &holds<ui::dialogs::TextRecognitionDialog>, "recognize_text_window.png"},
        {"Merge files", &holds<ui::dialogs::MergeOptions>, "merge_window.png"},
        {"Split", &holds<ui::dialogs::SplitOptions>, "split_window.png"},
        {"Reduce size", &holds<ui::dialogs::ReduceSizeOptions>, "reduce_size_window.png"},
        {"Export", &holds<ui::dialogs::ExportChoice>, "export_window.png"},
        {"Properties", &holds<ui::dialogs::PropertiesOptions>, "properties_window.png"},
    };
    for (const auto& photo : photos) {
        auto button = std::find_if(buttons.begin(), buttons.end(), [&](const auto& b) { return b.label == photo.label; });
        ASSERT_NE(button, buttons.end());
        ASSERT_TRUE(twin.click(button->centre));
        EXPECT_TRUE(photo.opens(twin.app->dialog())) << photo.label;
        auto opened = program.click(button->centre, *ribbon, artifacts / photo.png);
        ASSERT_TRUE(opened) << photo.label;
        // The veil darkens the whole window and the dialog's white frame stands in its middle.
        EXPECT_FALSE(rail_clear(*opened)) << photo.label;
        EXPECT_GT(differing_pixels(*opened, *ribbon), static_cast<std::size_t>(opened->width * opened->height / 2))
            << photo.label;
        EXPECT_GT(white_share_in_middle(*opened, 150, 60), 0.3) << photo.label;
        // Drawn whole at once, not only once something else asks for a frame.
        auto again = program.later({opened->width / 2.0f, opened->height - 60.0f}, dir / "again.png");
        ASSERT_TRUE(again) << photo.label;
        EXPECT_EQ(differing_in_middle(*opened, *again, 280, 200), 0u) << photo.label;
        ASSERT_TRUE(twin.escape());
        EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(twin.app->dialog())) << photo.label;
        auto closed = program.escape(*opened, dir / "closed.png");
        ASSERT_TRUE(closed) << photo.label;
        EXPECT_TRUE(rail_clear(*closed)) << photo.label << " stayed open";
        EXPECT_TRUE(rail_clear(*ribbon));
        ribbon = closed;
    }

    // Forms, "Design form", and a click on the field: its properties in the side panel.
    const ImVec2 forms = tool_tile(ui::Tool::Forms);
    ASSERT_TRUE(twin.click(forms));
    ASSERT_EQ(twin.app->tool, ui::Tool::Forms);
    auto forms_row = program.click(forms, *ribbon, dir / "forms.png");
    ASSERT_TRUE(forms_row);
    row = test_tools_row::ribbon_row();
    ASSERT_NE(row, nullptr);
    const float fill_in = ui::widgets::text_size(ui::widgets::regular_font(), 13, "Fill in").x + 24;
    const float design = ui::widgets::text_size(ui::widgets::regular_font(), 13, "Design form").x + 24;
    const ImVec2 design_at{row->Pos.x + 2 + fill_in + design / 2, row->Pos.y + row->Size.y / 2};
    ASSERT_TRUE(twin.click(design_at));
    ASSERT_TRUE(twin.app->form_design);
    auto designing = program.click(design_at, *forms_row, dir / "design.png");
    ASSERT_TRUE(designing);
    ImGuiWindow* central = ImGui::FindWindowByName("##central");
    ASSERT_NE(central, nullptr);
    const ImVec2 field_at{central->Pos.x + central->Size.x / 2, central->Pos.y + central->Size.y / 2};
    ASSERT_TRUE(twin.click(field_at));
    ASSERT_TRUE(std::holds_alternative<ui::FieldSelection>(twin.app->selection));
    auto panel = program.click(field_at, *designing, artifacts / "field_panel_window.png", false);
    ASSERT_TRUE(panel);
    EXPECT_GT(differing_pixels(*panel, *designing), 1000u);

    ASSERT_TRUE(test::send_close_request(x.display(), *window));
    EXPECT_TRUE(test::wait_exit(pid, test::kPatience).has_value()) << test::read_file(out);
}
