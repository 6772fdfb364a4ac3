// The script interpreter on a form-script-like workload (number formatting, text
// building, object property traffic in loops), beside the `mujs` command-line
// interpreter on the same text in the same run. Prints both times and the ratio.
#include "core/js/interpreter.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* kWorkload = R"(
var rows = [];
for (var i = 0; i < 1500; i++) {
    var rec = {qty: i % 7 + 1, price: (i * 37 % 1000) / 100, name: 'item' + i};
    rec.amount = rec.qty * rec.price;
    rec.tax = rec.amount * 0.19;
    rows[rows.length] = rec;
}
var total = 0, checksum = 0;
for (var round = 0; round < 6; round++) {
    for (var j = 0; j < rows.length; j++) {
        var row = rows[j];
        var cents = (row.amount * 100 + 0.5) | 0;
        var whole = (cents / 100) | 0, frac = cents % 100;
        var digits = '' + whole, grouped = '';
        for (var k = 0; k < digits.length; k++) {
            if (k > 0 && (digits.length - k) % 3 == 0) grouped += ',';
            grouped += digits[k];
        }
        var text = grouped + '.' + (frac < 10 ? '0' + frac : '' + frac);
        var line = row.name + ': ' + text + ' (' + row.qty + ' x ' + row.price + ')';
        row.last = line;
        total += line.length;
        checksum = (checksum * 31 + text.length + row.tax) % 1000003;
    }
}
total + ':' + checksum
)";

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string run_ours() {
    core::js::Interpreter interpreter;
    core::js::EmptyHost host;
    auto result = interpreter.run(host, kWorkload);
    if (!result) return "error: " + result.error();
    core::js::Interpreter::RunGuard guard(interpreter);
    auto text = core::js::value_to_text(interpreter, host, *result);
    return text ? std::string(text->view()) : "error";
}

void BM_workload(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(run_ours());
}
BENCHMARK(BM_workload)->Unit(benchmark::kMillisecond);

// Wall time of `mujs FILE`, averaged over the runs.
double time_mujs(const std::string& file, int runs) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        pid_t pid;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("mujs"), const_cast<char*>(file.c_str()), nullptr};
        if (posix_spawnp(&pid, "mujs", &actions, nullptr, argv, environ) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    return seconds_since(start) / runs;
}

void compare_with_mujs() {
    char dir_template[] = "/tmp/js_bench_XXXXXX";
    if (!mkdtemp(dir_template)) return;
    std::string dir = dir_template;
    std::string work = dir + "/work.js", empty = dir + "/empty.js";
    std::ofstream(work) << kWorkload << "\nprint(total + ':' + checksum);\n";
    std::ofstream(empty) << "\n";
    const int runs = 10;
    auto start = std::chrono::steady_clock::now();
    std::string ours;
    for (int i = 0; i < runs; ++i) ours = run_ours();
    double ours_time = seconds_since(start) / runs;
    double mujs_time = time_mujs(work, runs);
    double mujs_startup = time_mujs(empty, runs);
    std::remove(work.c_str());
    std::remove(empty.c_str());
    rmdir(dir.c_str());
    if (mujs_time < 0) {
        std::printf("mujs could not be started; ours: %.2f ms (result %s)\n", ours_time * 1e3, ours.c_str());
        return;
    }
    double mujs_work = std::max(1e-6, mujs_time - mujs_startup);
    std::printf("workload result: %s\n", ours.c_str());
    std::printf("ours: %.2f ms, mujs: %.2f ms (%.2f ms with its start-up), ratio ours/mujs: %.2f\n", ours_time * 1e3,
                mujs_work * 1e3, mujs_time * 1e3, ours_time / mujs_work);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compare_with_mujs();
    return 0;
}
