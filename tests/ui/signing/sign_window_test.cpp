// The real program in a private X display signs with the second of two digital IDs of the
// user's certificate database: the Sign tool, "Sign with digital ID", a box dragged on the
// page, the second ID picked in the dialog's list, "Sign and save…". Where to click is found
// by a headless twin of the same size on the same document, which also checks each step.
#include "ui/x_session.hpp"

#include "ui/dialogs/dialogs.hpp"
#include "ui/frame/create_app.hpp"
#include "ui/icons/icons.hpp"
#include "ui/items.hpp"
#include "ui/native/dialog.hpp"
#include "ui/widgets/widgets.hpp"
#include "ui/signing/state.hpp"
#include "ui/tool_model.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <ctime>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace ui::shell;

// A headless App with the size, document and certificate database of the real window. Equal input
// gives an equal layout, so a position found here can be clicked there, and the twin's state can
// be checked where the real program's cannot be read.
struct Twin {
    // Declared before the App, so it is destroyed after it: members go in reverse order, and the
    // App is built on this shell.
    std::unique_ptr<Shell> shell;
    std::unique_ptr<ui::App> app;
    Twin(int width, int height, const fs::path& document, const fs::path& folder, const fs::path& database)
        : shell(Shell::headless(GraphicsBackend::OpenGl, static_cast<float>(width), static_cast<float>(height))) {
        // Settings go to the twin's own folder, so the twin and the running program do not write
        // to the same file.
        ui::frame::CreationPlaces places;
        places.settings_file = folder / "PelagrinPDF.ini";
        places.executable = folder / "pelagrin-pdf";
        app = ui::frame::build_app(ui::frame::StartupArgs{document, std::nullopt, GraphicsBackend::OpenGl, false}, *shell,
                                   places);
        app->file_dialogs.reset();  // as the program without zenity
        // The real program gets to this database through its HOME. The twin runs inside the test's
        // process, which has another HOME, so it is told the folder.
        app->signing().digital_ids.store_dir = database.string();
    }
    // The widgets' fonts are kept outside the twin. They are reset here because a destructor's
    // body runs before its members, and so while the shell still exists.
    ~Twin() { ui::widgets::set_fonts({}); }
    // The events go into the first frame and the others run without input, so that their effects
    // can settle. After a failed frame the rest are skipped and the result is false.
    bool frames(int count, std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        bool ok = shell->run_headless_frame(*app, std::move(input)).has_value();
        for (int i = 1; i < count; ++i) ok = ok && shell->run_headless_frame(*app).has_value();
        return ok;
    }
    bool move(ImVec2 at) { return frames(1, {PointerMoved{at.x, at.y}}); }
    bool press(ImVec2 at, bool down) { return frames(3, {PointerButtonEvent{PointerButton::Primary, down, at.x, at.y}}); }
    // The pointer arrives in a frame of its own, so the widget is already hovered when the button
    // goes down.
    bool click(ImVec2 at) { return move(at) && press(at, true) && press(at, false); }
    std::optional<ImVec2> find(const char* window, ImGuiID id) {
        return test_items::find_item(window, id, [&](ImVec2 at) { return move(at); }, 6);
    }
};

ImGuiID widget_id(const ImGuiWindow& window, int icon, std::string_view label) {
    // Icon first, then label, each hash seeding the next. This must match how the widgets build
    // their ids, or the twin finds nothing.
    return ImHashStr(label.data(), label.size(), ImHashData(&icon, sizeof(int), window.ID));
}

ImGuiWindow* ribbon_row() {
    // ImGui's list also keeps windows that are no longer drawn, so only active ones count. The
    // name is compared by its beginning, as ImGui appends an id to the name of a child window.
    for (ImGuiWindow* window : GImGui->Windows)
        if (window->Active && std::string_view(window->Name).starts_with("##ribbon/ribbon")) return window;
    return nullptr;
}

// The program, driven through xdotool; each step waits until it has drawn what the input asked.
class Program {
public:
    // Keeps a reference to the X server, which therefore has to outlive this object. The window's
    // number is stored as text, the form in which xdotool takes it.
    Program(const test::XServer& x, std::uint64_t window, pid_t pid) : x_(x), window_(std::to_string(window)), pid_(pid) {}
    bool quiet() { return test::wait_quiet(pid_, test::kProgramQuiet, test::kPatience); }
    bool tool(std::vector<std::string> argv) {
        // Run through env, so that only this command sees the private display and the test's own
        // environment stays as it is.
        argv.insert(argv.begin(), {"env", "DISPLAY=" + x_.display()});
        // Waits only if the command worked. Without the wait, the next input could reach the
        // program before it has drawn the result of this one.
        return test::run(argv).exit_code == 0 && quiet();
    }
    bool move(ImVec2 at) {
        // Positions count from the window's corner, as the twin's do, so they need no conversion
        // beyond dropping the fraction.
        return tool({"xdotool", "mousemove", "--window", window_, std::to_string(static_cast<int>(at.x)),
                     std::to_string(static_cast<int>(at.y))});
    }
    // Names no window, so the press goes to whatever lies under the pointer; move() has to come
    // first.
    bool press(bool down) { return tool({"xdotool", down ? "mousedown" : "mouseup", "1"}); }
    bool click(ImVec2 at) { return move(at) && press(true) && press(false); }
    bool key(const std::string& name) { return tool({"xdotool", "key", "--window", window_, name}); }

private:
    const test::XServer& x_;
    std::string window_;
    pid_t pid_;
};

}  // namespace

TEST(SignWindow, SignsWithTheSecondOfTwoIds) {
    test::XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    test::TempDir dir = test::scratch_beside(PELAGRIN_PROGRAM);
    // The place below HOME where the program looks for the user's certificates. The same home is
    // passed to it at the start.
    const fs::path home = dir / "home", database = home / ".pki" / "nssdb";
    fs::create_directories(database);
    // The prefix tells the NSS tools to use the SQLite form of the database.
    const std::string db = "sql:" + database.string();
    ASSERT_EQ(test::run({"certutil", "-N", "-d", db, "--empty-password"}).exit_code, 0);
    for (const char* name : {"Ann Example", "Bo Example"}) {
        pki::x509::SelfIdRequest request;
        request.name = name;
        request.not_before = static_cast<std::int64_t>(std::time(nullptr)) - 3600;
        request.validity_days = 30;
        auto id = pki::x509::make_self_signed_id(request, "pw");
        ASSERT_TRUE(id);
        const fs::path file = dir / (std::string(name) + ".p12");
        test::write_file(file, std::string(id->begin(), id->end()));
        // -W gives the password with which the .p12 file was made, so the tool does not stop to
        // ask for it.
        auto imported = test::run({"pk12util", "-i", file.string(), "-d", db, "-W", "pw", "-K", ""});
        ASSERT_EQ(imported.exit_code, 0) << imported.out;
    }
    const fs::path document = dir / "contract.pdf";
    test::write_file(document, test::make_simple_pdf());
    test::program_in(PELAGRIN_PROGRAM, dir.path());
    const fs::path out = dir / "output.txt";
    // No zenity on the way: the program's own file dialog asks, proposing the copy beside the
    // document.
    const pid_t pid = test::start_program({(dir / "pelagrin-pdf").string(), "--opengl", document.string()},
                                          {{"DISPLAY", x.display()},
                                           {"XDG_RUNTIME_DIR", x.runtime_dir().string()},
                                           {"HOME", home.string()},
                                           {"PATH", (dir / "no-tools").string()},
                                           {"PELAGRIN_UI_FONT", std::nullopt}},
                                          out);
    // The title carries the document's name, so finding it also shows that the file is open and
    // not just that a window exists.
    auto window = test::find_window(x.display(), "contract.pdf - Pelagrin PDF", test::kPatience);
    ASSERT_TRUE(window) << (fs::exists(out) ? test::read_file(out) : "");
    Program program(x, *window, pid);
    ASSERT_TRUE(program.quiet());
    // Taken for its measurements: the twin is built to the size the window really has.
    auto shot = test::take_screenshot(x.display(), *window, dir / "start.png");
    ASSERT_TRUE(shot);

    fs::create_directories(dir / "twin");
    Twin twin(shot->width, shot->height, document, dir / "twin", database);
    ASSERT_TRUE(twin.app->active);
    ASSERT_TRUE(twin.frames(4));

    // The Sign tool's tile in the rail: tiles 64 × 54, 4 apart, after 6 units and one gap.
    ImGuiWindow* rail = ImGui::FindWindowByName("##tool rail");
    ASSERT_NE(rail, nullptr);
    std::size_t index = 0;
    while (index < ui::TOOLS.size() && ui::TOOLS[index].tool != ui::Tool::Sign) ++index;
    // The centre of the tile: 10 units of space above the first one, 58 from one tile to the next
    // (54 and the gap of 4), and 27 for half a tile. For index 2 that is 10 + 116 + 27 = 153 below
    // the top of the rail.
    const ImVec2 sign_tile{rail->Pos.x + rail->Size.x / 2, rail->Pos.y + 6 + 4 + static_cast<float>(index) * 58 + 27};
    // The order of the whole test: the twin goes first, its state is checked, and only then does
    // the program get the same input. A wrong position thus fails at the twin, where the cause can
    // be seen.
    ASSERT_TRUE(twin.click(sign_tile) && twin.frames(2));
    ASSERT_EQ(twin.app->tool, ui::Tool::Sign);
    ASSERT_TRUE(program.click(sign_tile));

    ImGuiWindow* row = ribbon_row();
    ASSERT_NE(row, nullptr);
    auto digital = twin.find(row->Name, widget_id(*row, 3, "Sign with digital ID"));
    ASSERT_TRUE(digital) << "no Sign with digital ID in the row";
    ASSERT_TRUE(twin.click(*digital));
    ASSERT_EQ(twin.app->tool_mode, ui::ToolMode::PlaceDigitalSignature);
    ASSERT_TRUE(program.click(*digital));

    // A box dragged in the middle of the page view.
    const ImVec2 from{shot->width / 2.0f - 80, shot->height / 2.0f}, to{shot->width / 2.0f + 80, shot->height / 2.0f + 50};
    ASSERT_TRUE(twin.move(from) && twin.press(from, true) && twin.move({from.x + 40, from.y + 20}) && twin.move(to) &&
                twin.press(to, false) && twin.frames(2));
    ASSERT_TRUE(std::holds_alternative<ui::dialogs::SignDialogState>(twin.app->dialog()));
    ASSERT_TRUE(program.move(from) && program.press(true) && program.move({from.x + 40, from.y + 20}) &&
                program.move(to) && program.press(false));

    // The dialog as the user sees it, kept with the artifacts.
    const fs::path artifacts = PELAGRIN_ARTIFACTS_DIR;
    fs::create_directories(artifacts);
    ASSERT_TRUE(test::take_screenshot(x.display(), *window, artifacts / "sign_dialog_window.png"));

    const auto& ids = twin.app->signing().digital_ids.ids;
    ASSERT_EQ(ids.size(), 2u);
    // The name is read from the list and not assumed to be Bo, because the database need not list
    // certificates in the order in which they were imported.
    const std::string second = ids[1].summary.subject_name;
    ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
    ASSERT_NE(dialog, nullptr);
    auto combo = twin.find("##dialog", test_items::id_in(*dialog, {"##digital_id"}));
    ASSERT_TRUE(combo);
    ASSERT_TRUE(twin.click(*combo));
    ImGuiWindow* list = test_items::top_popup();
    ASSERT_NE(list, nullptr) << "the ID list did not open";
    const auto& entries = std::get<ui::dialogs::SignDialogState>(twin.app->dialog()).chooser.ids;
    auto entry = twin.find(list->Name, test_items::id_in(*list, {entries[1].label}));
    ASSERT_TRUE(entry);
    // The program opens its list only now; until here just the twin had it open, to find the
    // entry.
    ASSERT_TRUE(program.click(*combo));
    ASSERT_TRUE(twin.click(*entry));
    ASSERT_EQ(std::get<ui::dialogs::SignDialogState>(twin.app->dialog()).chooser.selected, 1u);
    ASSERT_TRUE(program.click(*entry));

    auto confirm = twin.find("##dialog", widget_id(*dialog, ui::icons::NO_ICON, "Sign and save\xE2\x80\xA6"));
    ASSERT_TRUE(confirm);
    // Only the program is clicked. The twin has done its part by finding the button, and the copy
    // that appears can come from the real program alone.
    ASSERT_TRUE(program.click(*confirm));
    // Enter in the file dialog's name box takes the proposed name and folder.
    ASSERT_TRUE(program.key("Return"));
    const fs::path copy = dir / "contract - signed.pdf";
    EXPECT_TRUE(test::wait_until([&] { return fs::exists(copy); }, test::kPatience, 50ms))
        << "no signed copy; the program said: " << test::read_file(out);
    // The new title shows that the copy is open in the program, so it has been written in full
    // before pdfsig reads it.
    ASSERT_TRUE(test::find_window(x.display(), "contract - signed.pdf - Pelagrin PDF", test::kPatience));
    const auto verdict = test::run({"pdfsig", copy.string()});
    EXPECT_NE(verdict.out.find("Signature is Valid."), std::string::npos) << verdict.out;
    EXPECT_NE(verdict.out.find("Signer Certificate Common Name: " + second), std::string::npos) << verdict.out;
    // The other ID's name must be absent, which rules out that the first one signed.
    EXPECT_EQ(verdict.out.find("Signer Certificate Common Name: " + ids[0].summary.subject_name), std::string::npos)
        << verdict.out;

    ASSERT_TRUE(test::send_close_request(x.display(), *window));
    // Exit code 0 shows that the program ended in an orderly way after the close request, and not
    // by a crash.
    EXPECT_EQ(test::wait_exit(pid, test::kPatience), std::optional<int>(0));
}
