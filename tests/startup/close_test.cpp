// The real program in a private X display: closing a long file hands the heap its many small
// objects left free back to the system once the window rests, so the start screen after it
// holds about what a fresh start screen holds.
#include "ui/x_session.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Quiet for longer than the window waits before it trims.
constexpr auto kRested = 2s;

TEST(MainWindow, AClosedDocumentsHeapGoesBackOnceTheWindowRests) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps a heap of its own";
#endif
    test::XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    test::TempDir dir = test::scratch_beside(PELAGRIN_PROGRAM);
    const fs::path program = test::program_in(PELAGRIN_PROGRAM, dir.path());
    const fs::path document = dir / "long.pdf";
    {
        std::ofstream(document, std::ios::binary) << test::make_blank_pages_pdf(10000);
    }
    const test::EnvChanges env{{"DISPLAY", x.display()}, {"XDG_RUNTIME_DIR", x.runtime_dir().string()}};
    const fs::path out = dir / "output.txt";

    pid_t pid = test::start_program({program.string(), "--opengl"}, env, out);
    auto window = test::find_window(x.display(), "Pelagrin PDF", test::kPatience);
    ASSERT_TRUE(window) << test::read_file(out);
    ASSERT_TRUE(test::wait_quiet(pid, kRested, test::kPatience));
    const std::size_t fresh = test::resident_anonymous(pid);
    ASSERT_TRUE(test::send_close_request(x.display(), *window));
    ASSERT_EQ(test::wait_exit(pid, test::kPatience), 0) << test::read_file(out);

    pid = test::start_program({program.string(), "--opengl", document.string()}, env, out);
    window = test::find_window(x.display(), "long.pdf - Pelagrin PDF", test::kPatience);
    ASSERT_TRUE(window) << test::read_file(out);
    ASSERT_TRUE(test::wait_quiet(pid, kRested, test::kPatience));
    const std::size_t open = test::resident_anonymous(pid);
    const std::string id = std::to_string(*window);
    // Without a window manager the keyboard goes to the window that is given it.
    ASSERT_EQ(test::run({"env", "DISPLAY=" + x.display(), "xdotool", "windowfocus", "--sync", id}).exit_code, 0);
    ASSERT_EQ(test::run({"env", "DISPLAY=" + x.display(), "xdotool", "key", "--window", id, "ctrl+w"}).exit_code, 0);
    EXPECT_TRUE(test::wait_until([&] { return test::window_name(x.display(), *window) == "Pelagrin PDF"; },
                                 test::kPatience)) << "the document was not closed";
    // Untrimmed, the heap's free pages stay resident: over 20 MiB more than a fresh start here.
    std::size_t closed = 0;
    EXPECT_TRUE(test::wait_until([&] {
        if (!test::wait_quiet(pid, kRested, kRested * 2)) return false;
        closed = test::resident_anonymous(pid);
        return closed < fresh + (8u << 20);
    }, test::kPatience)) << "a fresh start screen " << fresh << ", with the file open " << open << ", after the close " << closed;

    ASSERT_TRUE(test::send_close_request(x.display(), *window));
    EXPECT_EQ(test::wait_exit(pid, test::kPatience), 0) << test::read_file(out);
}

}  // namespace
