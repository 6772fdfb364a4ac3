// Find in a 1,000-page file inside the program's own frame loop (headless): the longest frame
// while the search runs (target under 50 ms) and the time until the last hit is found,
// against `mutool draw -F txt` with grep over the same file.
//
//   build/bench/ui_find_bench [word]
#include "ui/app.hpp"
#include "ui/canvas/find.hpp"

#include "peer.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kSample = PELAGRIN_CORPUS_DIR "/pdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf";

// A peer run; stdout to `out` when given, otherwise thrown away.
bool run(std::vector<std::string> args, const std::string& out = "", bool any_exit = false) {
    return bench::run_peer({std::move(args), {}, out.empty() ? "/dev/null" : out}, any_exit);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
    const std::string word = argc > 1 ? argv[1] : "Topologie";
    const fs::path work = fs::temp_directory_path() / ("find-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path joined = work / "joined.pdf", big = work / "big.pdf";
    std::vector<std::string> join = {"qpdf", "--empty", "--pages"};
    for (int i = 0; i < 9; ++i) {
        join.push_back(kSample);
        join.push_back("1-z");
    }
    join.insert(join.end(), {"--", joined.string()});
    if (!run(join) || !run({"qpdf", "--empty", "--pages", joined.string(), "1-1000", "--", big.string()})) {
        std::fprintf(stderr, "cannot make the 1,000-page file (qpdf)\n");
        return 2;
    }

    auto shell = ui::shell::Shell::headless();
    ui::App app;
    app.settings_file = {work / "PelagrinPDF.ini", true};
    if (!shell->run_headless_frame(app, {}, {big}) || !app.active) {
        std::fprintf(stderr, "the program did not open the file\n");
        return 2;
    }
    // The first page is drawn before the search starts, as when a user types.
    for (int i = 0; i < 50 && app.active->page_textures.empty(); ++i) {
        if (!shell->run_headless_frame(app)) return 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    app.find().query = word;
    const auto start = Clock::now();
    double longest = 0;
    std::size_t frames = 0;
    while (ui::canvas::find_unfinished(app.find(), app.active->pages.size()) || app.find().searched_query != word) {
        // Frames come as the real loop gives them: when one is due (at once, or when the
        // render thread's answer wakes it, or after the search's 120 ms wait).
        for (;;) {
            auto due = shell->repaint_due();
            if (due && *due <= Clock::now()) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const auto frame_start = Clock::now();
        if (!shell->run_headless_frame(app)) return 2;
        longest = std::max(longest, seconds_since(frame_start));
        ++frames;
        if (seconds_since(start) > 600) {
            std::fprintf(stderr, "the search did not finish within 10 minutes\n");
            return 1;
        }
    }
    const double ours = seconds_since(start);
    const std::size_t hits = app.find().hits.size();

    const auto mutool_start = Clock::now();
    const std::string text = (work / "big.txt").string();
    const bool extracted = run({"mutool", "draw", "-q", "-F", "txt", "-o", text, big.string()});
    const bool grepped = run({"grep", "-c", "-i", "-F", word, text}, (work / "count.txt").string(), true);
    const double theirs = seconds_since(mutool_start);
    fs::remove_all(work);
    if (!extracted || !grepped) {
        std::fprintf(stderr, "mutool or grep failed\n");
        return 2;
    }
    std::printf("find \"%s\" in 1,000 pages: %zu hits, last hit after %.2f s over %zu frames\n", word.c_str(), hits,
                ours, frames);
    std::printf("longest frame while searching: %.1f ms (target under 50 ms)\n", longest * 1000);
    std::printf("mutool draw -F txt + grep: %.2f s; ratio %.2f\n", theirs, ours / theirs);
    return longest < 0.050 ? 0 : 1;
}
