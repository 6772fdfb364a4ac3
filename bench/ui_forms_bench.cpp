// Form design with a 500-field page inside the program's own frame loop (headless): the
// Forms tool in design mode with one field selected and its settings in the side panel.
// Prints the median and the longest frame after the first few (target under 16 ms), as the
// UI thread's own processor time, which other work on a busy machine does not stretch, and
// the median as wall time.
//
//   build/bench/ui_forms_bench
#include "core/forms/create.hpp"
#include "core/pdf/save.hpp"
#include "ui/app.hpp"
#include "ui/tools/forms.hpp"
#include "ui/canvas/field_editor.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFields = 500;
constexpr int kFrames = 300;
constexpr int kWarmUp = 5;  // the page image and the panel's first reading come in these

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool write_form(const fs::path& file) {
    auto opened = core::pdf::new_pdf();
    for (int i = 0; i < kFields; ++i) {
        const double x = 40 + (i % 5) * 110, y = 760 - (i / 5) * 7.5;
        if (!core::forms::create_field(opened.document, 0, {x, y - 6, x + 100, y}, core::forms::PlacementKind::Text,
                                       "field " + std::to_string(i)))
            return false;
    }
    auto bytes = core::pdf::serialize_pdf(opened.document);
    if (!bytes) return false;
    std::ofstream(file, std::ios::binary) << *bytes;
    return true;
}

}  // namespace

int main() {
    const fs::path work = fs::temp_directory_path() / ("forms-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path form = work / "form.pdf";
    if (!write_form(form)) {
        std::fprintf(stderr, "cannot make the %d-field form\n", kFields);
        return 2;
    }
    auto shell = ui::shell::Shell::headless();
    ui::App app;
    app.settings_file = {work / "PelagrinPDF.ini", true};
    if (!shell->run_headless_frame(app, {}, {form}) || !app.active) {
        std::fprintf(stderr, "the program did not open the form\n");
        return 2;
    }
    app.tool = ui::Tool::Forms;
    ui::tools::set_form_design(app, true);
    const auto fields = ui::view::form_fields(*app.active);
    if (fields->size() != static_cast<std::size_t>(kFields)) {
        std::fprintf(stderr, "the form has %zu fields, not %d\n", fields->size(), kFields);
        return 2;
    }
    const auto& chosen = (*fields)[kFields / 2];
    ui::canvas::select_field(app, *app.active, chosen.page, static_cast<std::uint32_t>(chosen.widget.getObj()),
                           static_cast<std::uint16_t>(chosen.widget.getGen()));

    std::vector<double> times, walls;
    for (int i = 0; i < kFrames; ++i) {
        const auto start = Clock::now();
        const double cpu = thread_seconds();
        if (!shell->run_headless_frame(app)) return 2;
        times.push_back(thread_seconds() - cpu);
        walls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    fs::remove_all(work);
    std::vector<double> settled(times.begin() + kWarmUp, times.end()), wall(walls.begin() + kWarmUp, walls.end());
    std::sort(settled.begin(), settled.end());
    std::sort(wall.begin(), wall.end());
    const double median = settled[settled.size() / 2], longest = settled.back();
    std::printf("form design, %d fields on one page, one selected: %d frames\n", kFields, kFrames);
    std::printf("processor time of a frame after the first %d: median %.2f ms, longest %.2f ms (target under 16 ms)\n",
                kWarmUp, median * 1000, longest * 1000);
    std::printf("wall time: median %.2f ms, first frame %.1f ms\n", wall[wall.size() / 2] * 1000, walls.front() * 1000);
    return longest < 0.016 ? 0 : 1;
}
