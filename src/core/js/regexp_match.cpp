// The backtracking machine that runs compiled patterns, and the search over start
// positions. Every operation costs a step of the run's budget, so a pattern that
// backtracks without end stops the script instead of hanging it.
#include "core/js/regexp.hpp"

#include <unicode/uchar.h>

namespace core::js {

namespace {

// Checked against the running total in interpreter.steps, so the searches made through one
// interpreter draw on a single budget rather than getting 3000000 steps apiece.
constexpr uint64_t kStepLimit = 3000000;
constexpr size_t kStackLimit = 1048576;

bool is_line_terminator(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }

bool is_word(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

char32_t lower_form(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0x80) return c;
    // Latin-1 capitals sit 32 below their small letters, so 0xC9 becomes 0xE9. 0xD7 is the
    // multiplication sign inside that range and has no case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return char32_t(u_tolower(UChar32(c)));
}

char32_t upper_form(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c <= 0xFF) {
        // The capitals of 0xB5 and 0xFF lie outside Latin-1, so subtracting 32 cannot reach them.
        if (c == 0xB5) return 0x39C;
        if (c == 0xDF) return 'S';
        if (c == 0xFF) return 0x178;
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
        return c;
    }
    return char32_t(u_toupper(UChar32(c)));
}

// When case is ignored, the character counts as in the set if it, its lower form or its upper form
// is listed. For [A-Z] and 'q', the first two lookups fail and 'Q' succeeds. A negated set
// therefore rejects a character when one of the three forms is listed.
bool class_matches(const PatternProgram& program, const PatternClass& c, char32_t ch) {
    if (c.contains(ch)) return !c.negated;
    if (!program.ignore_case) return c.negated;
    if (c.contains(lower_form(ch))) return !c.negated;
    return c.contains(upper_form(ch)) != c.negated;
}

// One stack holds two kinds of entry: a choice to resume (operation and position) and an undo
// record for a slot. Keeping them in one order lets backtracking undo just the saves made after
// the choice it returns to.
struct Entry {
    bool restore = false;
    uint32_t index = 0;  // operation, or slot
    std::optional<size_t> value;  // position to resume at, or the slot's old content
};

}  // namespace

bool PatternClass::contains(char32_t c) const {
    for (auto [low, high] : ranges)
        if (low <= c && c <= high) return true;
    for (const auto& e : escapes) {
        // Letters other than 'd' and 'w' are tested as white space.
        bool in = e.letter == 'd' ? (c >= '0' && c <= '9') : e.letter == 'w' ? is_word(c) : is_space(c);
        if (in != e.negated) return true;
    }
    return false;
}

bool pattern_chars_equal(bool ignore_case, char32_t a, char32_t b) {
    return a == b || (ignore_case && lower_form(a) == lower_form(b));
}

// Runs from op at position until a Match operation. On Match, slots hold the saved positions; on
// NoMatch, each save has been undone, so slots are as the caller passed them; on Aborted they may
// be half changed. The allowance is shared with nested runs and drops by one per operation.
MatchOutcome match_pattern_at(const PatternProgram& program, std::u32string_view text, size_t op, size_t position,
                              std::vector<std::optional<size_t>>& slots, uint64_t& allowance) {
    using C = PatternOp::Code;
    std::vector<Entry> stack;
    size_t pc = op, pos = position;
    size_t n = text.size();
    for (;;) {
        if (allowance == 0 || stack.size() > kStackLimit) return MatchOutcome::Aborted;
        --allowance;
        const PatternOp& o = program.ops[pc];
        bool ok = true;
        switch (o.code) {
            case C::Char:
                // The bound is tested first, since pos may equal n. On failure pos and pc need no
                // repair, because backtracking overwrites both.
                ok = pos < n && pattern_chars_equal(program.ignore_case, text[pos], char32_t(o.a));
                if (ok) ++pos, ++pc;
                break;
            case C::Any:
                ok = pos < n && (program.dot_all || !is_line_terminator(text[pos]));
                if (ok) ++pos, ++pc;
                break;
            case C::Class:
                ok = pos < n && class_matches(program, program.classes[o.a], text[pos]);
                if (ok) ++pos, ++pc;
                break;
            case C::LineStart:
                ok = pos == 0 || (program.multiline && is_line_terminator(text[pos - 1]));
                ++pc;
                break;
            case C::LineEnd:
                ok = pos == n || (program.multiline && is_line_terminator(text[pos]));
                ++pc;
                break;
            case C::WordBoundary: {
                bool before = pos > 0 && is_word(text[pos - 1]);
                bool after = pos < n && is_word(text[pos]);
                // A nonzero a asks for a boundary, zero for the absence of one. Outside the text
                // counts as a non-word character, so position 0 of "cat" is a boundary.
                ok = (before != after) == (o.a != 0);
                ++pc;
                break;
            }
            case C::Save:
                // The old content must be pushed before the slot is overwritten, or backtracking
                // could not bring it back.
                stack.push_back({true, o.a, slots[o.a]});
                slots[o.a] = pos;
                ++pc;
                break;
            case C::Split:
                // Operation a is tried first and b only after a fails, so the order of the two
                // decides which alternative is preferred.
                stack.push_back({false, o.b, pos});
                pc = o.a;
                break;
            case C::Jump: pc = o.a; break;
            case C::ProgressCheck:
                // Fails when nothing was consumed since the slot was saved. Without this, a loop
                // whose body matches the empty text would spin until the budget ran out.
                ok = !(slots[o.a] && *slots[o.a] == pos);
                ++pc;
                break;
            case C::Backref: {
                uint32_t k = o.a;
                ++pc;
                // A group that has not been captured matches the empty text: ok stays true and pc
                // has already moved on.
                if (2 * k + 1 >= program.slot_count || k > program.group_count || !slots[2 * k] ||
                    !slots[2 * k + 1] || *slots[2 * k + 1] < *slots[2 * k])
                    break;
                size_t from = *slots[2 * k], length = *slots[2 * k + 1] - from;
                // pos never exceeds n, so the subtraction cannot wrap. In "abab" with the group at
                // 0 to 2 and pos 2, two characters remain, both compare equal and pos becomes 4.
                ok = n - pos >= length;
                for (size_t i = 0; ok && i < length; ++i)
                    ok = pattern_chars_equal(program.ignore_case, text[from + i], text[pos + i]);
                if (ok) pos += length;
                break;
            }
            case C::Lookahead: {
                // The nested run starts at the next operation and ends at its own Match. It works
                // on a copy and pos is left alone, so the lookahead consumes nothing; a nonzero a
                // inverts the result, and b is where the outer run continues.
                std::vector<std::optional<size_t>> copy = slots;
                MatchOutcome inner = match_pattern_at(program, text, pc + 1, pos, copy, allowance);
                if (inner == MatchOutcome::Aborted) return inner;
                ok = (inner == MatchOutcome::Match) != (o.a != 0);
                pc = o.b;
                break;
            }
            case C::Match: return MatchOutcome::Match;
        }
        if (ok) continue;
        // Undo records are applied, newest first, until a choice turns up to resume. An empty
        // stack means no alternative is left.
        for (;;) {
            if (stack.empty()) return MatchOutcome::NoMatch;
            Entry e = std::move(stack.back());
            stack.pop_back();
            if (e.restore) {
                slots[e.index] = e.value;
                continue;
            }
            pc = e.index;
            pos = *e.value;
            break;
        }
    }
}

ScriptResult<std::optional<std::vector<CaptureSpan>>> regex_exec_at(Interpreter& interpreter,
                                                                    const PatternProgram& program,
                                                                    std::u32string_view text, size_t start) {
    if (start > text.size()) return std::nullopt;
    // Guards the unsigned subtraction: with 2999000 steps used 1000 remain, and past the limit the
    // allowance is 0 instead of a huge number.
    const uint64_t given = interpreter.steps > kStepLimit ? 0 : kStepLimit - interpreter.steps;
    uint64_t allowance = given;
    std::vector<std::optional<size_t>> slots(program.slot_count);
    // Charges the steps used to the interpreter; it has to run before each return below.
    auto settle = [&] { interpreter.steps += given - allowance; };
    // The end of the text is tried too, since a pattern may match the empty text there.
    for (size_t s = start; s <= text.size(); ++s) {
        if (program.first_char && (s == text.size() || text[s] != *program.first_char)) continue;
        std::fill(slots.begin(), slots.end(), std::nullopt);
        MatchOutcome outcome = match_pattern_at(program, text, 0, s, slots, allowance);
        if (outcome == MatchOutcome::Match) {
            // Span 0 is the whole match. The loop reads slots up to 2 * group_count + 1, so
            // slot_count must be at least 2 * group_count + 2. Groups without a complete pair keep
            // the default span.
            std::vector<CaptureSpan> spans(program.group_count + 1);
            for (size_t k = 0; k <= program.group_count; ++k)
                if (slots[2 * k] && slots[2 * k + 1] && *slots[2 * k + 1] >= *slots[2 * k])
                    spans[k] = {true, *slots[2 * k], *slots[2 * k + 1]};
            settle();
            return spans;
        }
        // Testing for zero here also keeps the decrement below from wrapping.
        if (outcome == MatchOutcome::Aborted || allowance == 0) {
            settle();
            return stop(kTooLong);
        }
        --allowance;
    }
    settle();
    return std::nullopt;
}

}  // namespace core::js
