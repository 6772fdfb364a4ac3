/*
 * Checks how a frame's raw input is logged and corrected before the rest of the program sees it,
 * and where the log file may be put. handle_raw_input gets the lasting PointerState, the frame's
 * events, which it may change, a short record of how things stood before the frame, and a function
 * that looks up the cursor. The state carries over from call to call, so the frames in a test
 * depend on their order. The log is read back from disk with its times cut off, because those
 * differ on each run.
 */
#include "ui/pointer/pointer.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace ui::shell;

std::vector<std::string> lines_without_times(const fs::path& path) {
    std::istringstream in(test::read_file(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        auto space = line.find(' ');
        EXPECT_NE(line.find('.'), std::string::npos);  // seconds with decimals first
        // A line without a space would be kept whole, since npos + 1 wraps to 0.
        lines.push_back(line.substr(space + 1));
    }
    return lines;
}

TEST(PointerLog, LinesOfAFrame) {
    test::TempDir dir;
    ui::pointer::PointerState state;
    state.log = ui::pointer::open_log(dir / "PelagrinPDF.log");
    ASSERT_TRUE(state.log);
    // Finds no cursor, so the rule that keeps a lost pointer plays no part in this test.
    auto nowhere = [] { return std::optional<std::pair<int, int>>(); };

    // A frame with only a key press writes nothing, so the expected lines start with the next
    // frame.
    RawInput keys_only{{KeyEvent{65, true, 0}}};
    ui::pointer::handle_raw_input(state, keys_only, {}, nowhere);
    // The position is rounded, 10.4 and 20.6 to 10,21, and only the first of the two moves is
    // logged. The last expected line repeats the values passed in as the state before the frame.
    RawInput frame{{PointerMoved{10.4f, 20.6f}, PointerMoved{11, 21},
                    PointerButtonEvent{PointerButton::Secondary, true, 11, 21}, WindowFocus{false}}};
    ui::pointer::handle_raw_input(state, frame, {true, false, 1.5f}, nowhere);
    RawInput steady{{PointerMoved{12, 22}}};  // movement goes on: not logged again
    ui::pointer::handle_raw_input(state, steady, {true, true, 1.5f}, nowhere);

    EXPECT_EQ(lines_without_times(dir / "PelagrinPDF.log"),
              (std::vector<std::string>{"pointer moved to 10,21", "button Secondary down at 11,21",
                                        "window focused: false",
                                        "  before this: pointer known true, a button held false, scale 1.50"}));
}

TEST(PointerLog, ALinkOrPipeAtItsNameIsNeverOpened) {
    test::TempDir dir;
    const auto victim = dir / "victim.txt";
    { std::ofstream(victim) << "keep me"; }
    // Opening the link for writing would empty the file it points to, so the text in that file is
    // the real check.
    std::filesystem::create_symlink(victim, dir / "PelagrinPDF.log");
    EXPECT_FALSE(ui::pointer::open_log(dir / "PelagrinPDF.log"));
    std::ifstream in(victim);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep me");

    // Opening a pipe for writing normally waits until someone reads from it, which would hang the
    // program at its start.
    ASSERT_EQ(::mkfifo((dir / "pipe.log").c_str(), 0600), 0);
    EXPECT_FALSE(ui::pointer::open_log(dir / "pipe.log"));

    // An old log of its own is written over, as before.
    { std::ofstream(dir / "old.log") << "an earlier run\n"; }
    auto log = ui::pointer::open_log(dir / "old.log");
    ASSERT_TRUE(log);
    ui::pointer::log_line(&*log, "started");
    // The log is still open while it is read, so the line has to be in the file already and not in
    // a buffer.
    EXPECT_EQ(lines_without_times(dir / "old.log"), (std::vector<std::string>{"started"}));
}

TEST(PointerKept, GoneWhileTheCursorIsOnTheWindow) {
    test::TempDir dir;
    ui::pointer::PointerState state;
    state.log = ui::pointer::open_log(dir / "PelagrinPDF.log");
    std::optional<std::pair<int, int>> cursor = std::pair{300, 200};
    auto where = [&] { return cursor; };

    // The window reports the pointer as gone while the cursor is still on it. The event is
    // replaced by a move to the cursor's place divided by the scale: 300,200 at 2.0 gives 150,100.
    // The log line keeps the undivided numbers.
    RawInput gone{{PointerGone{}}, 0, 2.0f};
    EXPECT_TRUE(ui::pointer::handle_raw_input(state, gone, {}, where));
    ASSERT_EQ(gone.events.size(), 1u);
    auto* moved = std::get_if<PointerMoved>(&gone.events[0]);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->x, 150);
    EXPECT_EQ(moved->y, 100);

    RawInput quiet{};
    // The result is true as long as the pointer is being kept, so a frame without events has to
    // look up the cursor again.
    EXPECT_TRUE(ui::pointer::handle_raw_input(state, quiet, {}, where));  // still there: kept
    EXPECT_TRUE(quiet.events.empty());
    cursor.reset();  // left without any event
    EXPECT_FALSE(ui::pointer::handle_raw_input(state, quiet, {}, where));
    // No event came from the window this time; the missing PointerGone is added once the cursor
    // can no longer be found.
    ASSERT_EQ(quiet.events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<PointerGone>(quiet.events[0]));

    auto lines = lines_without_times(dir / "PelagrinPDF.log");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "the pointer is still on the window at 300,200: kept");
    EXPECT_EQ(lines.back(), "the pointer has moved away: released");

    // Gone, then moved in the same frame: not gone. Gone with the cursor elsewhere: passed on.
    cursor = std::pair{1, 1};
    // The later move already shows that the pointer is back, so both events stay as they are and
    // nothing is kept, although the cursor is found.
    RawInput back{{PointerGone{}, PointerMoved{5, 5}}};
    EXPECT_FALSE(ui::pointer::handle_raw_input(state, back, {}, where));
    EXPECT_EQ(back.events.size(), 2u);
    cursor.reset();
    RawInput away{{PointerGone{}}};
    EXPECT_FALSE(ui::pointer::handle_raw_input(state, away, {}, where));
    EXPECT_TRUE(std::holds_alternative<PointerGone>(away.events[0]));
}

TEST(PointerLog, WhereTheFileGoes) {
    test::TempDir dir;
    fs::create_directories(dir / "bin");
    // The program's own folder is used when it can be written to.
    EXPECT_EQ(ui::pointer::log_location(dir / "bin" / "pelagrin-pdf", "", ""), dir / "bin" / "PelagrinPDF.log");
    // The folder "missing" does not exist, so nothing can be written beside the program and the
    // state folder is next. The folders on the way to the log are created.
    auto unwritable = dir / "missing" / "pelagrin-pdf";
    EXPECT_EQ(ui::pointer::log_location(unwritable, (dir / "state").string(), ""),
              dir / "state" / "pelagrin-pdf" / "PelagrinPDF.log");
    EXPECT_TRUE(fs::is_directory(dir / "state" / "pelagrin-pdf"));
    // A state folder given as a relative path is ignored, and the usual place under the home
    // folder is used.
    EXPECT_EQ(ui::pointer::log_location(unwritable, "relative", (dir / "home").string()),
              dir / "home" / ".local" / "state" / "pelagrin-pdf" / "PelagrinPDF.log");
    // With no program path and neither folder known there is no place for a log.
    EXPECT_EQ(ui::pointer::log_location(std::nullopt, "", ""), std::nullopt);
}

}  // namespace
