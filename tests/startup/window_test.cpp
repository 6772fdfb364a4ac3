// The real program in a private X display: the window comes up with its title, draws, idles
// without redrawing, and closes on the window manager's request; when the first back end
// cannot start, the second try takes over.
#include "ui/shell/vulkan_driver.hpp"
#include "ui/tools_row.hpp"
#include "ui/twin.hpp"
#include "ui/x_session.hpp"

#include "support/hidden_library.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private copy of the program, so that no settings file beside the build's copy can change
// which back end it tries.
fs::path program_copy(const test::TempDir& dir) { return test::program_in(PELAGRIN_PROGRAM, dir.path()); }

// The program started with OpenGL on a copy of the four-page corpus file named `name`, and
// its window once it carries the file's name.
struct ProgramWithDocument {
    pid_t pid = 0;
    std::optional<std::uint64_t> window;
};
ProgramWithDocument start_with_document(const test::XServer& x, const test::TempDir& dir, const std::string& name,
                                        const fs::path& out) {
    const fs::path document = dir / name;
    fs::copy_file(test::corpus_pdfs().at(3), document);  // four pages of text in A4
    pid_t pid = test::start_program({program_copy(dir).string(), "--opengl", document.string()},
                                    {{"DISPLAY", x.display()}, {"XDG_RUNTIME_DIR", x.runtime_dir().string()}}, out);
    return {pid, test::find_window(x.display(), name + " - Pelagrin PDF", test::kPatience)};
}

struct PixelCounts {
    long background = 0;  // the start screen's and the tool strip's (244, 247, 251)
    long logo_tile = 0;   // the logo's dark tile
    long white = 0;       // the top bar and the hint line
    long page_area = 0;   // the central area around the pages, (233, 238, 245)
    long view_ribbon = 0; // white blended with the View tool's accent
    long page_ink = 0;    // near-black right of the page strip and below the ribbon: a page's text
};

PixelCounts count_pixels(const test::Screenshot& shot) {
    PixelCounts counts;
    auto near = [](int r, int g, int b, int R, int G, int B) {
        return std::abs(r - R) <= 2 && std::abs(g - G) <= 2 && std::abs(b - B) <= 2;
    };
    for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
        int r = shot.rgb[i], g = shot.rgb[i + 1], b = shot.rgb[i + 2];
        if (near(r, g, b, 244, 247, 251)) ++counts.background;
        if (r <= 20 && g >= 28 && g <= 46 && b >= 55 && b <= 84) ++counts.logo_tile;
        if (near(r, g, b, 255, 255, 255)) ++counts.white;
        if (near(r, g, b, 233, 238, 245)) ++counts.page_area;
        if (near(r, g, b, 239, 247, 253)) ++counts.view_ribbon;
        long x = static_cast<long>(i / 3) % shot.width, y = static_cast<long>(i / 3) / shot.width;
        if (x >= 240 && y >= 140 && r < 90 && g < 90 && b < 90) ++counts.page_ink;
    }
    return counts;
}

// What a picture lacks of what a test expects of it: each line one count short of its mark,
// none when the picture shows everything.
class Expected {
public:
    void more(long got, long wanted, const char* what) {
        if (got <= wanted) lacking_ += std::string(what) + ": " + std::to_string(got) + ", wanted more than " +
                                      std::to_string(wanted) + "\n";
    }
    void less(double got, double wanted, const char* what) {
        if (got >= wanted) lacking_ += std::string(what) + ": " + std::to_string(got) + ", wanted less than " +
                                      std::to_string(wanted) + "\n";
    }
    void equal(long got, long wanted, const char* what) {
        if (got != wanted) lacking_ += std::string(what) + ": " + std::to_string(got) + ", wanted " +
                                      std::to_string(wanted) + "\n";
    }
    void fail(const std::string& what) { lacking_ += what + "\n"; }
    const std::string& lacking() const { return lacking_; }

private:
    std::string lacking_;
};

// The window is mapped before its first frame is drawn (black until then), and a page's image
// comes after the frames that show its blank sheet: the window is photographed until the
// picture shows everything `expect` asks of it, and that picture (or the last) is returned
// with what it still lacks.
struct Photo {
    std::optional<test::Screenshot> shot;
    std::string lacking;
};
Photo photograph_when(const test::XServer& x, std::uint64_t window, const std::string& name,
                      const std::function<Expected(const test::Screenshot&)>& expect) {
    const fs::path png = fs::path(PELAGRIN_ARTIFACTS_DIR) / (name + ".png");
    Photo photo{std::nullopt, "no screenshot of the window"};
    test::wait_until([&] {
        photo.shot = test::take_screenshot(x.display(), window, png);
        photo.lacking = photo.shot ? expect(*photo.shot).lacking() : "no screenshot of the window";
        return photo.lacking.empty();
    }, test::kPatience, 200ms);
    return photo;
}

// The start screen drawn whole.
Expected start_screen(const test::Screenshot& shot) {
    Expected e;
    e.equal(shot.width, 1180, "width");
    e.equal(shot.height, 800, "height");
    const auto counts = count_pixels(shot);
    e.more(counts.background, 1180L * 800 * 4 / 10, "the start screen's background, not black");
    e.more(counts.white, 1180L * (48 + 26) * 9 / 10, "white of the top bar and the hint line");
    e.more(counts.logo_tile, 300, "the logo texture on the top bar");
    return e;
}

// Once its start-up work is done the program must sleep; the frames and thumbnails of the
// start may take a while on a busy machine.
void expect_idle(pid_t pid) {
    ASSERT_TRUE(test::wait_quiet(pid, test::kProgramQuiet, test::kPatience))
        << "the program never stopped working after its start";
    double before = test::cpu_seconds(pid);
    std::this_thread::sleep_for(1500ms);  // measured, not waited for
    EXPECT_LT(test::cpu_seconds(pid) - before, 0.3);
}

std::string output_of(const fs::path& path) { return fs::exists(path) ? test::read_file(path) : std::string(); }

class Window : public testing::TestWithParam<std::string> {};

TEST_P(Window, OpensDrawsIdlesAndClosesOnRequest) {
    test::XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    test::TempDir dir = test::scratch_beside(PELAGRIN_PROGRAM);
    const fs::path out = dir / "output.txt";
    const std::string option = GetParam();
    test::EnvChanges env{{"DISPLAY", x.display()}, {"XDG_RUNTIME_DIR", x.runtime_dir().string()}};
    // With Vulkan's validation layer installed, any misuse it finds is printed and fails the
    // test below, which expects the program to say nothing.
    if (option == "--directx" && fs::exists("/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json"))
        env.push_back({"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"});
    // Recent names in other scripts: the atlas is built again with their glyphs after the
    // first frame, which the back end must survive without a word and then sleep.
    test::write_file(dir / "PelagrinPDF.ini", "recent=1700000000|/nowhere/季度报告.pdf\n"
                                              "recent=1700000000|/nowhere/שלום.pdf\n");
    pid_t pid = test::start_program({program_copy(dir).string(), option}, env, out);

    auto window = test::find_window(x.display(), "Pelagrin PDF", test::kPatience);
    ASSERT_TRUE(window) << output_of(out);
    EXPECT_EQ(test::window_name(x.display(), *window), "Pelagrin PDF");
    EXPECT_EQ(test::window_pid(x.display(), *window), pid);  // the first try came up
    // The icon is set just after the window appears.
    std::optional<std::pair<int, int>> icon;
    EXPECT_TRUE(test::wait_until([&] { return (icon = test::window_icon_size(x.display(), *window)).has_value(); },
                                 test::kPatience, 100ms))
        << "the window never got an icon";
    EXPECT_EQ(icon, (std::pair{64, 64}));

    auto photo = photograph_when(x, *window, "window_" + option.substr(2), start_screen);
    ASSERT_TRUE(photo.shot) << photo.lacking;
    EXPECT_EQ(photo.lacking, "") << "the start screen was never drawn whole";

    // Nothing asks for frames: the loop sleeps.
    expect_idle(pid);

    ASSERT_TRUE(test::send_close_request(x.display(), *window));
    EXPECT_EQ(test::wait_exit(pid, test::kPatience), 0) << output_of(out);
    EXPECT_EQ(output_of(out), "");
}

INSTANTIATE_TEST_SUITE_P(BackEnds, Window, testing::Values("--opengl", "--directx"),
                         [](const auto& info) { return info.param.substr(2); });

// The real program with a document named on the command line: its window is named after the
// file and shows the View tool's ribbon; the picture is kept for people to look at.
TEST(MainWindow, ShowsTheDocumentInTheViewTool) {
    ASSERT_GE(test::corpus_pdfs().size(), 4u) << "the sample corpus is missing";
    test::XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    test::TempDir dir = test::scratch_beside(PELAGRIN_PROGRAM);
    const fs::path out = dir / "output.txt";
    auto [pid, window] = start_with_document(x, dir, "four pages.pdf", out);
    ASSERT_TRUE(window) << output_of(out);
    EXPECT_EQ(test::window_name(x.display(), *window), "four pages.pdf - Pelagrin PDF");

    // The unpainted window is black, so dark pixels alone do not say the page has come.
    auto photo = photograph_when(x, *window, "main_window_view", [](const test::Screenshot& shot) {
        Expected e;
        const auto counts = count_pixels(shot);
        e.more(counts.page_ink, 5000L, "the page's text");
        e.more(counts.view_ribbon, (1180L - 76) * 44 / 2, "the View ribbon, under its buttons");
        e.more(counts.page_area, 20000L, "the area around the pages");
        e.more(counts.white, 1180L * (48 + 26) + 600L * 500, "white of the bars and the first page's sheet");
        e.more(counts.background, 76L * 600, "the tool strip");
        return e;
    });
    ASSERT_TRUE(photo.shot) << photo.lacking;
    EXPECT_EQ(photo.lacking, "") << "the document was never shown whole in the View tool";

    ASSERT_TRUE(test::send_close_request(x.display(), *window));
    EXPECT_EQ(test::wait_exit(pid, test::kPatience), 0) << output_of(out);
    EXPECT_EQ(output_of(out), "");
}

TEST(Fallback, WithoutAVulkanDriverTheSecondTryUsesOpenGl) {
    test::XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    test::TempDir dir = test::scratch_beside(PELAGRIN_PROGRAM);
    const fs::path out = dir / "output.txt";
    const fs::path program = program_copy(dir);
    // No command-line choice and no settings: the GPU back end is tried first.
    pid_t first = test::start_program({program.string(), "--log", "one.pdf", "two.pdf", "three.pdf"},
                                      {{"DISPLAY", x.display()},
                                       {"XDG_RUNTIME_DIR", x.runtime_dir().string()},
                                       {"VK_ICD_FILENAMES", (dir / "no-driver.json").string()},
                                       {"VK_DRIVER_FILES", (dir / "no-driver.json").string()}},
                                      out);
    EXPECT_EQ(test::wait_exit(first, test::kPatience), 0) << output_of(out);

    auto window = test::find_window(x.display(), "Pelagrin PDF", test::kPatience);
    ASSERT_TRUE(window) << output_of(out);
    auto second = test::window_pid(x.display(), *window);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, first);
    EXPECT_EQ(test::command_line_of(*second),
              (std::vector<std::string>{program.string(), "--renderer=opengl", "--second-try", "--log", "one.pdf",
                                        "two.pdf", "three.pdf"}));
    std::string said = output_of(out);
    EXPECT_EQ(said.rfind("Vulkan could not be started: ", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    auto photo = photograph_when(x, *window, "window_second_try", [](const test::Screenshot& shot) {
        Expected e;
        e.more(count_pixels(shot).logo_tile, 300, "the logo texture on the top bar");
        return e;
    });
    ASSERT_TRUE(photo.shot) << photo.lacking;
    EXPECT_EQ(photo.lacking, "") << "the second try never drew its window";

    ASSERT_TRUE(test::send_close_request(x.display(), *window));
    EXPECT_EQ(test::wait_exit(*second, test::kPatience), 0);  // ours to wait for: its parent is gone
}

// The settings file's value of `key`, empty when it has none.
std::string setting(const fs::path& file, std::string_view key) {
    const std::string text = fs::exists(file) ? test::read_file(file) : std::string();
    const std::string prefix = "\n" + std::string(key) + "=";
    const auto at = ("\n" + text).find(prefix);
    if (at == std::string::npos) return {};
    const auto start = at + prefix.size() - 1;
    return text.substr(start, text.find('\n', start) - start);
}

// Vulkan remembers the driver that drew the window; the next start has the loader load that
// one alone (no other driver's library is mapped), and one that no longer starts is passed
// over for every driver, still with Vulkan and from the same process.
TEST(VulkanDriver, TheDriverThatDrewIsLoadedAloneNextTimeAndOneThatFailsFallsBackToAll) {
    test::XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    test::TempDir dir = test::scratch_beside(PELAGRIN_PROGRAM);
    const fs::path out = dir / "output.txt";
    const fs::path program = program_copy(dir);
    const fs::path settings = dir / "PelagrinPDF.ini";
    // The user's own choice of drivers would win over the remembered one: none here.
    test::EnvChanges env{{"DISPLAY", x.display()}, {"XDG_RUNTIME_DIR", x.runtime_dir().string()}};
    for (const char* name : {"VK_DRIVER_FILES", "VK_ICD_FILENAMES", "VK_ADD_DRIVER_FILES", "VK_LOADER_DRIVERS_SELECT",
                             "VK_LOADER_DRIVERS_DISABLE", "VK_INSTANCE_LAYERS"})
        env.push_back({name, std::nullopt});
    // One start: the window drawn with Vulkan by the process started, the settings naming the
    // driver; gives the other driver libraries the process had mapped.
    auto start = [&](const std::string& remembered_before) {
        std::vector<std::string> others;
        pid_t pid = test::start_program({program.string(), "--directx"}, env, out);
        auto window = test::find_window(x.display(), "Pelagrin PDF", test::kPatience);
        EXPECT_TRUE(window) << output_of(out);
        if (!window) return others;
        EXPECT_EQ(test::window_pid(x.display(), *window), pid) << "Vulkan did not start: " << output_of(out);
        auto photo = photograph_when(x, *window, "window_remembered_driver", start_screen);
        EXPECT_EQ(photo.lacking, "") << "the start screen was never drawn whole";
        EXPECT_TRUE(test::wait_until(
            [&] {
                const std::string now = setting(settings, "vulkan_driver");
                return !now.empty() && now != remembered_before;
            },
            test::kPatience, 50ms))
            << "the driver was not remembered: " << (fs::exists(settings) ? test::read_file(settings) : "");
        const std::string maps = test::read_file("/proc/" + std::to_string(pid) + "/maps");
        const auto library = ui::shell::manifest_library(test::read_file(setting(settings, "vulkan_driver")));
        for (std::size_t at = maps.find("libvulkan_"); at != std::string::npos; at = maps.find("libvulkan_", at + 1)) {
            const std::string name = maps.substr(at, maps.find('\n', at) - at);
            if (!library || fs::path(*library).filename() != name) others.push_back(name);
        }
        EXPECT_TRUE(test::send_close_request(x.display(), *window));
        EXPECT_EQ(test::wait_exit(pid, test::kPatience), 0) << output_of(out);
        EXPECT_EQ(output_of(out), "");
        return others;
    };

    (void)start("");
    const std::string manifest = setting(settings, "vulkan_driver");
    const std::string machine = setting(settings, "vulkan_machine");
    ASSERT_TRUE(fs::exists(manifest)) << manifest;
    EXPECT_EQ(machine, ui::shell::installed_drivers_print());

    // Remembered: that driver alone.
    const std::vector<std::string> others = start("");
    EXPECT_TRUE(others.empty()) << "another driver was loaded too: " << others.front();
    EXPECT_EQ(setting(settings, "vulkan_driver"), manifest);

    // A remembered driver whose library is gone: every driver is searched again.
    const fs::path broken = dir / "broken_icd.json";
    test::write_file(broken, "{\"file_format_version\": \"1.0.0\", \"ICD\": {\"library_path\": \"" +
                                 (dir / "libvulkan_gone.so").string() + "\", \"api_version\": \"1.1.0\"}}\n");
    test::write_file(settings, "vulkan_driver=" + broken.string() + "\nvulkan_machine=" + machine + "\n");
    (void)start(broken.string());
    EXPECT_EQ(setting(settings, "vulkan_driver"), manifest);
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        auto end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        if (access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Keys, hashes and signatures are opened at their first use; the window asks for the library
// at its start instead, so that its absence cannot end a session with edits unsaved.
TEST(Start, WithoutTheCryptoLibraryTheProgramSaysSoBeforeOpening) {
    test::TempDir dir = test::scratch_beside(PELAGRIN_PROGRAM);
    auto run = test::run_without_library("libcrypto.so.3", {program_copy(dir).string(), "--opengl"});
    TEST_NEEDS(run.has_value(), test::kHidingLibraries);
    EXPECT_EQ(run->exit_code, 1) << run->out;
    EXPECT_NE(run->out.find("Pelagrin PDF cannot start: the crypto library (OpenSSL, libcrypto.so.3) is not installed."),
              std::string::npos)
        << run->out;
}

// With a display the question comes after the first frame, which needs no crypto, and the
// answer is the same.
TEST(Start, WithoutTheCryptoLibraryAWindowSaysSoAfterItsFirstFrame) {
    test::XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    test::TempDir dir = test::scratch_beside(PELAGRIN_PROGRAM);
    const fs::path pdf = dir / "four.pdf";
    fs::copy_file(test::corpus_pdfs().at(3), pdf);
    const fs::path program = program_copy(dir);
    for (const char* backend : {"--opengl", "--renderer=directx"}) {
        // A window that never asks would stay open: `timeout` ends it with 124.
        auto run = test::run_without_library(
            "libcrypto.so.3", {"timeout", "30", "env", "DISPLAY=" + x.display(),
                               "XDG_RUNTIME_DIR=" + x.runtime_dir().string(), "XDG_CONFIG_HOME=" + dir.path().string(),
                               program.string(), backend, pdf.string()});
        TEST_NEEDS(run.has_value(), test::kHidingLibraries);
        EXPECT_EQ(run->exit_code, 1) << backend << ": " << run->out;
        EXPECT_NE(run->out.find("Pelagrin PDF cannot start: the crypto library (OpenSSL, libcrypto.so.3) is not installed."),
                  std::string::npos)
            << backend << ": " << run->out;
        // The window came up: the first try did not fail, so nothing was relaunched.
        EXPECT_EQ(run->out.find("could not be started"), std::string::npos) << backend << ": " << run->out;
    }
}

TEST(Fallback, WhenBothFailWithADisplayTheMessageIsShownInADialog) {
    TEST_NEEDS(on_path("zenity"), "zenity");
    test::XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    test::TempDir dir = test::scratch_beside(PELAGRIN_PROGRAM);
    const fs::path out = dir / "output.txt";
    // No Vulkan driver, and an OpenGL that offers less than 3.3.
    pid_t first = test::start_program({program_copy(dir).string()},
                                      {{"DISPLAY", x.display()},
                                       {"XDG_RUNTIME_DIR", x.runtime_dir().string()},
                                       {"VK_ICD_FILENAMES", (dir / "no-driver.json").string()},
                                       {"VK_DRIVER_FILES", (dir / "no-driver.json").string()},
                                       {"MESA_GL_VERSION_OVERRIDE", "2.1"}},
                                      out);
    EXPECT_EQ(test::wait_exit(first, test::kPatience), 0) << output_of(out);

    auto dialog = test::find_window(x.display(), "Pelagrin PDF", test::kPatience);
    ASSERT_TRUE(dialog) << output_of(out);
    // The dialog may be mapped a moment before it names its process, and the second try's
    // own window, titled alike, may still be there for a moment before it gives up.
    auto owner = test::window_pid(x.display(), *dialog);
    auto is_zenity = [](pid_t pid) {
        auto argv = test::command_line_of(pid);
        return !argv.empty() && fs::path(argv[0]).filename() == "zenity";
    };
    EXPECT_TRUE(test::wait_until([&] {
        if (owner && is_zenity(*owner)) return true;
        dialog = test::find_window(x.display(), "Pelagrin PDF", 1s);
        owner = dialog ? test::window_pid(x.display(), *dialog) : std::nullopt;
        return false;
    }, test::kPatience, 100ms)) << "no window of zenity's";
    ASSERT_TRUE(owner);
    auto argv = test::command_line_of(*owner);
    ASSERT_GE(argv.size(), 2u);
    EXPECT_EQ(fs::path(argv[0]).filename(), "zenity");
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--title=Pelagrin PDF"), argv.end());
    std::string said = output_of(out);
    EXPECT_NE(said.find("\nPelagrin PDF could not open its window.\n"), std::string::npos) << said;
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--text=" + said.substr(said.find("Pelagrin PDF could not"),
                                                                          said.size() - said.find("Pelagrin PDF could not") - 1)),
              argv.end());

    // Until the dialog is closed the program waits; then it ends with 1.
    pid_t second = 0;
    EXPECT_EQ(test::wait_exit(-1, 300ms, &second), std::nullopt);  // measured: it must not end meanwhile
    ASSERT_TRUE(test::send_close_request(x.display(), *dialog));
    EXPECT_EQ(test::wait_exit(-1, test::kPatience, &second), 1);
    EXPECT_NE(second, first);
}

TEST(Fallback, WithoutADisplayBothTriesFailAndTheProgramSaysWhy) {
    test::TempDir dir = test::scratch_beside(PELAGRIN_PROGRAM);
    const fs::path out = dir / "output.txt";
    pid_t first = test::start_program({program_copy(dir).string(), "--opengl", "a.pdf"},
                                      {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}, out);
    EXPECT_EQ(test::wait_exit(first, test::kPatience), 0);
    pid_t second = 0;
    EXPECT_EQ(test::wait_exit(-1, test::kPatience, &second), 1);  // the relaunched copy
    EXPECT_NE(second, first);
    std::string said = output_of(out);
    EXPECT_EQ(said.rfind("OpenGL could not be started: The window could not be opened.", 0), 0u) << said;
    EXPECT_NE(said.find("\nVulkan could not be started: "), std::string::npos) << said;
    // Two tries and no third.
    std::size_t tries = 0;
    for (auto at = said.find(" could not be started: "); at != std::string::npos;
         at = said.find(" could not be started: ", at + 1))
        ++tries;
    EXPECT_EQ(tries, 2u) << said;
    EXPECT_NE(said.find("\nPelagrin PDF could not open its window.\n\nNeither Vulkan nor OpenGL could be started on "
                        "this PC. Installing or updating the graphics driver normally fixes this.\n\nDetails (Vulkan): "),
              std::string::npos)
        << said;
}

}  // namespace

namespace {

bool near_rgb(const test::Screenshot& shot, int x, int y, int r, int g, int b) {
    const std::uint8_t* p = &shot.rgb[(static_cast<std::size_t>(y) * shot.width + x) * 3];
    return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
}

// The top-left corner of the first page's white sheet: where the column's background gives
// way to white, down the middle of the window and then along a row of the sheet.
std::optional<std::pair<int, int>> find_sheet(const test::Screenshot& shot) {
    const int mid = shot.width / 2;
    for (int y = 1; y < shot.height; ++y) {
        if (!near_rgb(shot, mid, y - 1, 233, 238, 245) || !near_rgb(shot, mid, y, 255, 255, 255)) continue;
        for (int x = 1; x < mid; ++x)
            if (near_rgb(shot, x - 1, y + 4, 233, 238, 245) && near_rgb(shot, x, y + 4, 255, 255, 255))
                return std::pair{x, y};
        return std::nullopt;
    }
    return std::nullopt;
}

long dark_pixels(const test::Screenshot& shot, int left, int top, int width, int height) {
    long dark = 0;
    for (int y = top; y < std::min(top + height, shot.height); ++y)
        for (int x = left; x < std::min(left + width, shot.width); ++x)
            if (shot.rgb[(static_cast<std::size_t>(y) * shot.width + x) * 3] < 128) ++dark;
    return dark;
}

// The first page on screen against the independent renderer's picture of it: where its sheet
// is (when `want_left` says), that it has its text, and that its first `sheet_width` columns
// match pixel by pixel.
Expected first_page_as_rendered(const test::Screenshot& shot, const test::Raster& expected,
                                std::optional<int> want_left, int sheet_width) {
    Expected e;
    const auto sheet = find_sheet(shot);
    if (!sheet) {
        e.fail("no page sheet on screen");
        return e;
    }
    const auto [left, top] = *sheet;
    if (want_left) e.equal(left, *want_left, "the sheet's left edge (centred, 14 units from the column's edge)");
    if (sheet_width > expected.width) {
        e.fail("the independent picture is narrower than the sheet");
        return e;
    }
    // The part of the page above the hint line, compared pixel by pixel: the image is shown a
    // texel to a pixel, so each pixel is compared with the same pixel of the independent
    // picture, and so is the mean of each 8 by 8 block (a glyph drawn heavier or misshapen
    // shows there even when few of its pixels differ much).
    const int rows = std::min(expected.height, shot.height - 26 - top);
    e.more(rows, 300, "rows of the page on screen");
    if (rows <= 300 || left + sheet_width > shot.width) return e;
    long compared = 0, different = 0, total = 0;
    const int blocks_across = sheet_width / 8;
    std::vector<long> blocks(static_cast<std::size_t>(blocks_across) * (rows / 8), 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < sheet_width; ++x) {
            const std::uint8_t* got = &shot.rgb[(static_cast<std::size_t>(top + y) * shot.width + left + x) * 3];
            const unsigned want = expected.pixel(x, y);
            int worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(got[c]) - int((want >> (16 - 8 * c)) & 0xff)));
            ++compared;
            total += worst;
            if (worst > 60) ++different;
            if (x / 8 < blocks_across && y / 8 < rows / 8)
                blocks[static_cast<std::size_t>(y / 8) * blocks_across + x / 8] += worst;
        }
    const long worst_block = blocks.empty() ? 0 : *std::max_element(blocks.begin(), blocks.end());
    // Until its image arrives the page is a blank sheet.
    e.more(dark_pixels(shot, left, top, sheet_width, rows), 5000, "dark pixels of the page's text");
    // Edges of glyphs may fall a little differently; the page as a whole may not.
    e.less(static_cast<double>(different), static_cast<double>(compared / 200), "pixels that differ");
    e.less(static_cast<double>(total) / compared, 2.0, "the mean difference");
    e.less(static_cast<double>(worst_block) / 64, 24.0, "the mean difference of the worst 8 by 8 block");
    return e;
}

}  // namespace

// The first page of a file named on the command line reaches the screen as the independent
// renderer draws it at the same scale.
TEST(MainWindow, FirstPageMatchesTheIndependentRenderer) {
    ASSERT_GE(test::corpus_pdfs().size(), 4u) << "the sample corpus is missing";
    test::XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    test::TempDir dir = test::scratch_beside(PELAGRIN_PROGRAM);
    const fs::path out = dir / "output.txt";
    auto [pid, window] = start_with_document(x, dir, "first page.pdf", out);
    ASSERT_TRUE(window) << output_of(out);

    // The column fits the page to its width: the sheet is as wide as the central area less
    // 44 units, on a display of one pixel per unit.
    const int central_left = 76 + 148;
    const int sheet_width = 1180 - central_left - 44;
    auto expected = test::mutool_render_width(dir / "first page.pdf", 1, sheet_width);
    ASSERT_EQ(expected.width, sheet_width);

    auto photo = photograph_when(x, *window, "first_page", [&](const test::Screenshot& shot) {
        return first_page_as_rendered(shot, expected, central_left + 14, sheet_width);
    });
    ASSERT_TRUE(photo.shot) << photo.lacking;
    EXPECT_EQ(photo.lacking, "") << "the first page never showed as the independent renderer draws it";

    // At 100 % the A4 sheet is 793.7 pixels wide and its image 794, the last pixel a part one:
    // shown a texel to a pixel it matches the independent picture at the same scale; squeezed
    // into the fraction and sampled nearest, a column near the middle drops out and the text
    // right of it moves.
    // The 100% button is found by a headless twin of the window, clicked along the View row.
    fs::create_directories(dir / "twin");
    test_twin::Twin twin(photo.shot->width, photo.shot->height, dir / "first page.pdf", dir / "twin");
    ASSERT_TRUE(twin.frames(4));
    ImGuiWindow* row = test_tools_row::ribbon_row();
    ASSERT_NE(row, nullptr);
    std::optional<ImVec2> actual_size;
    for (float at = row->Pos.x + 4; at < row->Pos.x + row->Size.x && !actual_size; at += 6) {
        const ImVec2 point{at, row->Pos.y + row->Size.y / 2};
        ASSERT_TRUE(twin.click(point));
        if (twin.app->fit_mode == ui::FitMode::None && twin.app->zoom == 1.0f) actual_size = point;
    }
    ASSERT_TRUE(actual_size) << "no 100% button on the View row";
    const std::string id = std::to_string(*window);
    ASSERT_EQ(test::run({"env", "DISPLAY=" + x.display(), "xdotool", "mousemove", "--window", id,
                         std::to_string(static_cast<int>(actual_size->x)), std::to_string(static_cast<int>(actual_size->y))})
                  .exit_code,
              0);
    ASSERT_EQ(test::run({"env", "DISPLAY=" + x.display(), "xdotool", "click", "1"}).exit_code, 0);
    auto actual = test::mutool_render(dir / "first page.pdf", 1, 96);
    const int actual_width = static_cast<int>(std::floor(595.276 * 4 / 3));
    ASSERT_GE(actual.width, actual_width);
    auto at_100 = photograph_when(x, *window, "first_page_100", [&](const test::Screenshot& shot) {
        return first_page_as_rendered(shot, actual, std::nullopt, actual_width);
    });
    ASSERT_TRUE(at_100.shot) << at_100.lacking;
    EXPECT_EQ(at_100.lacking, "") << "at 100 % the first page never showed as the independent renderer draws it";

    // Once the visible pages and thumbnails are in, nothing asks for frames.
    expect_idle(pid);

    ASSERT_TRUE(test::send_close_request(x.display(), *window));
    EXPECT_EQ(test::wait_exit(pid, test::kPatience), 0) << output_of(out);
    EXPECT_EQ(output_of(out), "");
}
