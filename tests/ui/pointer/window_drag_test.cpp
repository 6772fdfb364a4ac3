// The real program in a private X display: a pointer drag across the first page, made by the
// window system's own input (xdotool), selects its text, and Ctrl+C puts exactly that text on
// the clipboard (read back with xclip).
#include "ui/x_session.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::map<std::string, int> word_counts(const std::string& text) {
    std::map<std::string, int> out;
    std::string word;
    for (unsigned char c : text + " ") {
        if (std::isalnum(c) || c >= 0x80) {
            word += static_cast<char>(c);
        } else if (!word.empty()) {
            ++out[word];
            word.clear();
        }
    }
    return out;
}

// The dark pixels of the page below the ribbon and right of the page strip, as a box.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Box ink_box(const test::Screenshot& shot) {
    Box box;
    for (int y = 140; y < shot.height - 40; ++y)
        for (int x = 240; x < shot.width - 30; ++x) {
            const std::uint8_t* p = &shot.rgb[(static_cast<std::size_t>(y) * shot.width + x) * 3];
            if (p[0] < 90 && p[1] < 90 && p[2] < 90) {
                box.left = std::min(box.left, x), box.top = std::min(box.top, y);
                box.right = std::max(box.right, x), box.bottom = std::max(box.bottom, y);
            }
        }
    return box;
}

int x_tool(const std::string& display, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"env", "DISPLAY=" + display});
    return test::run(argv).exit_code;
}

// Once the program has gone quiet it has drawn the frames of all input sent so far.
::testing::AssertionResult settled(pid_t pid) {
    if (test::wait_quiet(pid, test::kProgramQuiet, test::kPatience)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program never went quiet";
}

}  // namespace

TEST(MainWindow, DragAcrossThePageSelectsTextAndCtrlCCopiesIt) {
    auto corpus = test::corpus_pdfs();
    ASSERT_GE(corpus.size(), 4u);
    test::XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    test::TempDir dir = test::scratch_beside(PELAGRIN_PROGRAM);
    const fs::path document = dir / "text.pdf";
    fs::copy_file(corpus[3], document);  // four pages of text
    test::program_in(PELAGRIN_PROGRAM, dir.path());
    const fs::path out = dir / "output.txt";
    pid_t pid = test::start_program({(dir / "pelagrin-pdf").string(), "--opengl", document.string()},
                                    {{"DISPLAY", x.display()}, {"XDG_RUNTIME_DIR", x.runtime_dir().string()}}, out);
    auto window = test::find_window(x.display(), "text.pdf - Pelagrin PDF", test::kPatience);
    ASSERT_TRUE(window);

    std::optional<test::Screenshot> shot;
    Box ink;
    EXPECT_TRUE(test::wait_until([&] {
        shot = test::take_screenshot(x.display(), *window, dir / "shot.png");
        if (shot) ink = ink_box(*shot);
        return ink.right - ink.left > 200 && ink.bottom - ink.top > 200;
    }, test::kPatience, 200ms)) << "the page's text did not show";
    ASSERT_GT(ink.right - ink.left, 200) << "the page's text did not show";
    // The page's text layer comes after its image; a drag before it selects nothing.
    ASSERT_TRUE(settled(pid));

    // Press on the first line's start, move in steps to the last visible line's end, release;
    // the press and the release each in frames of their own.
    const std::string id = std::to_string(*window);
    ASSERT_EQ(x_tool(x.display(), {"xdotool", "mousemove", "--window", id, std::to_string(ink.left + 2),
                                   std::to_string(ink.top + 3)}), 0);
    ASSERT_TRUE(settled(pid));
    ASSERT_EQ(x_tool(x.display(), {"xdotool", "mousedown", "1"}), 0);
    ASSERT_TRUE(settled(pid));
    for (int i = 1; i <= 10; ++i) {
        const int px = ink.left + 2 + (ink.right - 2 - ink.left - 2) * i / 10;
        const int py = ink.top + 3 + (ink.bottom - 3 - ink.top - 3) * i / 10;
        ASSERT_EQ(x_tool(x.display(), {"xdotool", "mousemove", "--window", id, std::to_string(px), std::to_string(py)}), 0);
    }
    ASSERT_TRUE(settled(pid));
    ASSERT_EQ(x_tool(x.display(), {"xdotool", "mouseup", "1"}), 0);
    ASSERT_TRUE(settled(pid));
    test::take_screenshot(x.display(), *window, fs::path(PELAGRIN_ARTIFACTS_DIR) / "drag_selection.png");
    // Without a window manager the keyboard goes to the window that is given it.
    ASSERT_EQ(x_tool(x.display(), {"xdotool", "windowfocus", "--sync", id}), 0);
    ASSERT_TRUE(settled(pid));
    test::CommandResult clip;
    // Held as a hand would hold them, each key in frames of its own; asked again while the
    // clipboard stays empty.
    const std::pair<const char*, const char*> keys[] = {{"keydown", "ctrl"}, {"keydown", "c"}, {"keyup", "c"}, {"keyup", "ctrl"}};
    EXPECT_TRUE(test::wait_until([&] {
        for (const auto& [action, key] : keys)
            if (x_tool(x.display(), {"xdotool", action, key}) != 0 || !settled(pid)) return false;
        clip = test::run({"env", "DISPLAY=" + x.display(), "xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
        return clip.exit_code == 0;
    }, test::kPatience, 0ms)) << "Ctrl+C never put anything on the clipboard";
    ASSERT_EQ(clip.exit_code, 0) << clip.out;
    auto copied = word_counts(clip.out);
    auto page = word_counts(test::run({"pdftotext", "-q", "-f", "1", "-l", "1", document.string(), "-"}).out);
    int total = 0;
    for (const auto& [word, n] : copied) {
        total += n;
        EXPECT_LE(n, page[word]) << word << " is not on the page that often";
    }
    EXPECT_GT(total, 30) << clip.out;

    ASSERT_TRUE(test::send_close_request(x.display(), *window));
    EXPECT_EQ(test::wait_exit(pid, test::kPatience), 0) << test::read_file(out);
}
