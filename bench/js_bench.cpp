// The script interpreter on form-script-like workloads (number formatting, text building
// and object property traffic in loops; patterns; dates), beside the `mujs` command-line
// interpreter on the same texts in the same run. Prints both times and the ratio.
#include "core/js/interpreter.hpp"

#include "peer.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Builds 1500 records, then formats each of them in 6 rounds, 9000 lines in all. For i = 3 the
// quantity is 4 and the price 1.11, so the amount is 4.44, cents is 444, and the text joins 4 and
// 44 to "4.44"; a fraction below 10 gets a leading zero. The remainder keeps the checksum below
// 1000003.
const char* kFormatting = R"(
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
total + ':' + checksum)";

// Field checks and reformatting with patterns, as keystroke and format scripts do.
const char* kPatterns = R"(
var inputs = [];
for (var i = 0; i < 400; i++)
    inputs[inputs.length] = (i % 3 ? 'DE' : 'de') + (i * 7919 % 100000) + '-' + (i % 12 + 1) + '/' + (1990 + i % 30);
var hits = 0, length = 0;
for (var round = 0; round < 5; round++) {
    for (var j = 0; j < inputs.length; j++) {
        var s = inputs[j];
        if (/^[a-z]{2}(\d+)-(\d{1,2})\/(\d{4})$/i.test(s)) hits++;
        var m = s.match(/(\d+)-(\d+)\/(\d+)/);
        var out = s.replace(/(\d+)-(\d+)\/(\d+)/, '$3.$2.$1').replace(/[a-z]/gi, function (c) { return c.toUpperCase() });
        length += out.length + s.split(/[-\/]/).length + (m ? m[1].length : 0) + s.search(/\//);
    }
}
var result = hits + ':' + length;)";

// Date arithmetic and date texts.
const char* kDates = R"(
var days = 0, chars = 0;
for (var i = 0; i < 3000; i++) {
    var d = new Date(2000 + i % 40, i % 12, 1 + i % 28, i % 24, i % 60);
    d.setDate(d.getDate() + 45);
    d.setMonth(d.getMonth() - 3);
    days += d.getDay() + d.getFullYear() % 7 + d.getHours();
    // Only the ISO text is written alike by both interpreters.
    chars += (d.getMonth() + "/" + d.getDate()).length;
    chars += d.toISOString().length + (d.getTime() - Date.UTC(2000, 0, 1) > 0 ? 1 : 0);
}
var result = days + ':' + chars;)";

// The script leaves its answer in global variables, and the result expression reads them
// afterwards. Keeping the two apart lets our side evaluate the expression as the last statement
// while mujs prints it.
struct Workload {
    const char* name;
    const char* script;
    const char* result;  // the expression that gives the workload's answer
};
// The registrations below pick entries by index, so a reordering here must be repeated there or
// the benchmark names no longer match their scripts.
const Workload kWorkloads[] = {
    {"formatting", kFormatting, "total + ':' + checksum"},
    {"patterns", kPatterns, "result"},
    {"dates", kDates, "result"},
};

// The steady clock never goes backwards, so a change of the system time cannot distort a
// measurement.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Makes a new interpreter and host on every call, so no globals carry over between runs; their
// construction and the conversion of the answer to text count towards the time. Failures come back
// as text beginning with "error" and show up in the printed result.
std::string run_ours(const Workload& w) {
    core::js::Interpreter interpreter;
    core::js::EmptyHost host;
    // The value of the last statement is the value of the run. The line break ends the script's
    // own last statement, which in the formatting script has no semicolon.
    auto result = interpreter.run(host, std::string(w.script) + "\n" + w.result);
    if (!result) return "error: " + result.error().text;
    // The result is converted after run has returned, so the guard is held while value_to_text
    // works with the interpreter.
    core::js::Interpreter::RunGuard guard(interpreter);
    auto text = core::js::value_to_text(interpreter, host, *result);
    return text ? std::string(text->view()) : "error";
}

void BM_workload(benchmark::State& state, const Workload* w) {
    for (auto _ : state) benchmark::DoNotOptimize(run_ours(*w));
}
BENCHMARK_CAPTURE(BM_workload, formatting, &kWorkloads[0])->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_workload, patterns, &kWorkloads[1])->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_workload, dates, &kWorkloads[2])->Unit(benchmark::kMillisecond);

// Wall time of `mujs FILE`, averaged over the runs.
double time_mujs(const std::string& file, int runs) {
    auto start = std::chrono::steady_clock::now();
    // Passing true accepts any exit status, so -1 means that a run did not start or did not exit
    // normally. A real average is never negative, which keeps the two apart.
    for (int i = 0; i < runs; ++i)
        if (!bench::run_peer({{"mujs", file}, {}}, true)) return -1;
    return seconds_since(start) / runs;
}

void compare_with_mujs(const Workload& w) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir_template[] = "/tmp/js_bench_XXXXXX";
    if (!mkdtemp(dir_template)) return;
    std::string dir = dir_template;
    std::string work = dir + "/work.js", empty = dir + "/empty.js";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // mujs reads it.
    std::ofstream(work) << w.script << "\nprint(" << w.result << ");\n";
    // Running an empty script measures the start-up of the mujs process alone.
    std::ofstream(empty) << "\n";
    const int runs = 10;
    auto start = std::chrono::steady_clock::now();
    std::string ours;
    for (int i = 0; i < runs; ++i) ours = run_ours(w);
    double ours_time = seconds_since(start) / runs;
    double mujs_time = time_mujs(work, runs);
    double mujs_startup = time_mujs(empty, runs);
    // rmdir removes only an empty folder, so both files go first. All of this comes before the
    // early return, so nothing is left behind when mujs is missing.
    std::remove(work.c_str());
    std::remove(empty.c_str());
    rmdir(dir.c_str());
    if (mujs_time < 0) {
        std::printf("%s: mujs could not be started; ours: %.2f ms (result %s)\n", w.name, ours_time * 1e3,
                    ours.c_str());
        return;
    }
    // Our side runs inside this process, so the start-up of mujs is taken off: 30 ms with 4 ms of
    // start-up leaves 26 ms. The floor of a microsecond keeps the ratio below finite and positive
    // when noise makes the start-up look as long as the work.
    double mujs_work = std::max(1e-6, mujs_time - mujs_startup);
    std::printf("%s workload result: %s\n", w.name, ours.c_str());
    // Times are kept in seconds and printed in milliseconds; a ratio above 1 means that ours is
    // slower.
    std::printf("%s: ours: %.2f ms, mujs: %.2f ms (%.2f ms with its start-up), ratio ours/mujs: %.2f\n",
                w.name, ours_time * 1e3, mujs_work * 1e3, mujs_time * 1e3, ours_time / mujs_work);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The comparison does its own timing and goes through every workload, whatever benchmark
    // filter was given.
    for (const auto& w : kWorkloads) compare_with_mujs(w);
    return 0;
}
