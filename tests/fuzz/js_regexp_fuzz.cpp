// The pattern compiler and matcher over arbitrary bytes: the first line is the pattern, the
// second the flags, the rest the searched text. Every search must end (the step budget),
// and every span it reports must lie inside the text.
#include "core/js/regexp.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t first = input.find('\n');
    std::string_view source = input.substr(0, first);
    std::string_view rest = first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
    size_t second = rest.find('\n');
    std::string_view flags = rest.substr(0, std::min<size_t>(second, 8));
    std::string_view text = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    auto program = core::js::build_pattern(core::js::to_chars32(source), flags);
    if (!program) return 0;
    core::js::Interpreter interpreter;
    core::js::Interpreter::RunGuard guard(interpreter);
    std::u32string chars = core::js::to_chars32(text);
    for (size_t start = 0; start <= chars.size(); start += 1 + chars.size() / 4) {
        auto found = core::js::regex_exec_at(interpreter, **program, chars, start);
        if (!found || !*found) break;
        for (const auto& span : **found)
            if (span.present && (span.start > span.end || span.end > chars.size())) std::abort();
        if ((**found)[0].start < start) std::abort();
    }
    return 0;
}
