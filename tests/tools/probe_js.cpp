// Probe command of the script interpreter: runs a script file in a fresh interpreter and
// prints the value of its last expression statement as text.
#include "core/pdf/document.hpp"
#include "core/js/interpreter.hpp"
#include "tools/probe.hpp"

#include <cstdio>

namespace {

int cmd_js(const probe::Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto source = core::pdf::read_file_bytes(args.positional[0]);
    if (!source) return probe::fail(source.error());
    core::js::Interpreter interpreter;
    core::js::EmptyHost host;
    auto result = interpreter.run(host, *source);
    if (!result) return probe::fail(result.error().text);
    core::js::Interpreter::RunGuard guard(interpreter);
    auto text = core::js::value_to_text(interpreter, host, *result);
    if (!text) return probe::fail(core::js::error_text(interpreter, text.error()));
    std::fwrite(text->view().data(), 1, text->size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

const probe::Registration registration({"js", "FILE", cmd_js});

}  // namespace
