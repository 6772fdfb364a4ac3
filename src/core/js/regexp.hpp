// The pattern engine: compiled programs for a backtracking machine, and the search that
// runs them under the run's step budget.
#pragma once

#include "core/js/interpreter.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core::js {

struct ClassEscape {
    char letter = 'd';  // d, s or w
    bool negated = false;
};

struct PatternClass {
    std::vector<std::pair<char32_t, char32_t>> ranges;
    std::vector<ClassEscape> escapes;
    bool negated = false;

    // Membership before the class's own negation is applied.
    bool contains(char32_t c) const;
};

struct PatternOp {
    enum class Code : uint8_t {
        Char, Any, Class, LineStart, LineEnd, WordBoundary, Save, Split, Jump, ProgressCheck, Backref,
        Lookahead, Match
    };
    Code code = Code::Match;
    uint32_t a = 0;  // character, class, slot, flag, target, group
    uint32_t b = 0;  // second target; the continuation of a lookahead
};

struct PatternProgram {
    std::vector<PatternOp> ops;
    std::vector<PatternClass> classes;
    uint32_t group_count = 0;
    uint32_t slot_count = 2;
    std::optional<char32_t> first_char;
    bool ignore_case = false, multiline = false, dot_all = false, global = false;
};

struct CaptureSpan {
    bool present = false;
    size_t start = 0, end = 0;
};

// The program for a source and flags, or the message of a pattern error.
Checked<std::shared_ptr<const PatternProgram>, std::string> build_pattern(std::u32string_view source,
                                                                                std::string_view flags);

enum class MatchOutcome { NoMatch, Match, Aborted };
MatchOutcome match_pattern_at(const PatternProgram& program, std::u32string_view text, size_t op, size_t position,
                              std::vector<std::optional<size_t>>& slots, uint64_t& allowance);

// The spans of the first match at or after start (group_count + 1 of them), or none.
ScriptResult<std::optional<std::vector<CaptureSpan>>> regex_exec_at(Interpreter& interpreter,
                                                                    const PatternProgram& program,
                                                                    std::u32string_view text, size_t start);

bool pattern_chars_equal(bool ignore_case, char32_t a, char32_t b);

std::u32string to_chars32(std::string_view text);
std::string from_chars32(std::u32string_view chars);

}  // namespace core::js
