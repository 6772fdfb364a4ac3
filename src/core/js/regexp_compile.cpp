// The pattern compiler: pattern text to a syntax tree, the tree to a flat program, the
// cache of compiled programs and the making of RegExp objects.
#include "core/base/utf.hpp"
#include "core/js/regexp.hpp"

#include <memory>

namespace core::js {

namespace {

// Turns pattern text into a flat program in two passes and wraps it in a script object.
// compile_pattern looks in the interpreter's cache and on a miss calls build_pattern, where a
// recursive parser builds a tree of nodes and an emitter walks it, appending ops that refer to
// each other by index. Character lists gather in the parser's own vector and nodes hold indexes
// into it, so the vector must reach the program in the same order. Errors travel up as messages
// and become a SyntaxError in compile_pattern. Finished programs are const and shared by the cache
// and the RegExp records.
constexpr size_t kMaxOps = 20000;
constexpr const char* kClassNotClosed = "a pattern has an unclosed character list";
constexpr const char* kEndsWithBackslash = "a pattern ends with a backslash";
// Counts open brackets. It bounds the recursion of the parser and, through the depth of the tree,
// that of emit().
constexpr int kMaxDepth = 100;
constexpr size_t kCacheSize = 256;

// One shape serves every kind, and value and flag change meaning with it. Group, Repeat and
// Lookahead nodes have exactly one child, which emit() relies on when it takes children[0].
struct PatternNode {
    enum class Kind : uint8_t {
        Empty, Char, Any, Class, LineStart, LineEnd, WordBoundary, Group, Sequence, Alternation, Repeat, Backref,
        Lookahead
    };
    Kind kind = Kind::Empty;
    uint32_t value = 0;  // character, class, flag, group number
    bool flag = false;   // capturing, greedy, negated
    // Read for Repeat nodes. max counts only while has_max is set; for a{2,} it is left equal to
    // min and ignored.
    uint32_t min = 0, max = 0;
    bool has_max = false;
    std::vector<PatternNode> children;
};
using Node = PatternNode;
using NodeResult = Checked<Node, std::string>;

Node leaf(Node::Kind kind, uint32_t value = 0) {
    Node n;
    n.kind = kind;
    n.value = value;
    return n;
}

int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

struct PatternParser {
    std::u32string_view chars;
    size_t pos = 0;
    uint32_t group_count = 0;
    int depth = 0;
    std::vector<PatternClass> classes;

    bool at_end() const { return pos >= chars.size(); }
    // Gives 0 past the end, which a real NUL character in the pattern gives too. Use has() or
    // at_end() where the two must be told apart.
    char32_t peek(size_t ahead = 0) const { return pos + ahead < chars.size() ? chars[pos + ahead] : 0; }
    bool has(size_t ahead) const { return pos + ahead < chars.size(); }

    // Takes exactly n digits or consumes nothing, since pos moves only after every digit has
    // passed. On failure escape() falls back to the letter itself, so \xg1 reads as the text xg1.
    // Surrogate values are refused in the same way.
    std::optional<char32_t> hex_escape(size_t n) {
        if (!has(n - 1)) return std::nullopt;
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            int h = hex_value(peek(i));
            if (h < 0) return std::nullopt;
            v = v * 16 + uint32_t(h);
        }
        if (base::is_surrogate(v)) return std::nullopt;
        pos += n;
        return char32_t(v);
    }

    // The character after a backslash (already consumed) stands for.
    char32_t escape(char32_t c) {
        switch (c) {
            case '0': return 0;
            case 'f': return 0x0C;
            case 'n': return 0x0A;
            case 'r': return 0x0D;
            case 't': return 0x09;
            case 'v': return 0x0B;
            case 'c': {
                char32_t l = peek();
                if (has(0) && ((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z'))) {
                    ++pos;
                    // Upper and lower case give the same control character: J is 74 and j is 106,
                    // and both leave 10, a line feed.
                    return l % 32;
                }
                return c;
            }
            case 'u':
                if (auto v = hex_escape(4)) return *v;
                return c;
            case 'x':
                if (auto v = hex_escape(2)) return *v;
                return c;
            default: return c;
        }
    }

    // Gives no value, with pos put back, for no digits or for 7 of them. Stopping at 7 keeps v at
    // 9999999 or less, so it can't overflow.
    std::optional<uint32_t> repeat_count() {
        size_t start = pos;
        uint32_t v = 0;
        while (has(0) && is_digit(peek()) && pos - start < 7) v = v * 10 + uint32_t(peek() - '0'), ++pos;
        size_t n = pos - start;
        if (n == 0 || n >= 7) {
            pos = start;
            return std::nullopt;
        }
        return v;
    }

    // An escape outside brackets gets a class of its own, so \d and [\d] both end up as a Class
    // op.
    Node class_node(char letter, bool negated) {
        PatternClass c;
        c.escapes.push_back({letter, negated});
        classes.push_back(std::move(c));
        return leaf(Node::Kind::Class, uint32_t(classes.size() - 1));
    }

    static std::optional<std::pair<char, bool>> class_escape(char32_t c) {
        switch (c) {
            case 'd': return std::pair{'d', false};
            case 'D': return std::pair{'d', true};
            case 's': return std::pair{'s', false};
            case 'S': return std::pair{'s', true};
            case 'w': return std::pair{'w', false};
            case 'W': return std::pair{'w', true};
            default: return std::nullopt;
        }
    }

    // Starts after the opening bracket. A closing bracket in first place ends the list, so []
    // holds nothing and [^] is its negation.
    NodeResult character_class() {
        PatternClass c;
        if (peek() == '^' && has(0)) c.negated = true, ++pos;
        for (;;) {
            if (at_end()) return std::unexpected(kClassNotClosed);
            char32_t ch = chars[pos++];
            if (ch == ']') break;
            if (ch == '\\') {
                if (at_end()) return std::unexpected(kEndsWithBackslash);
                char32_t e = chars[pos++];
                if (auto esc = class_escape(e)) {
                    c.escapes.push_back({esc->first, esc->second});
                    continue;
                }
                // Inside a list \b is the backspace character; outside one, atom() reads it as a
                // word boundary.
                ch = e == 'b' ? char32_t(8) : escape(e);
            }
            // A hyphen makes a range when something other than the closing bracket follows it. In
            // [a-] and [-a] it stands for itself.
            if (peek() == '-' && has(1) && peek(1) != ']') {
                ++pos;
                char32_t end = chars[pos++];
                if (end == '\\') {
                    if (at_end()) return std::unexpected(kClassNotClosed);
                    end = escape(chars[pos++]);
                }
                // The ends are put in order, so a stored range has its low end first; [z-a] gives
                // the same range as [a-z].
                c.ranges.emplace_back(std::min(ch, end), std::max(ch, end));
            } else {
                c.ranges.emplace_back(ch, ch);
            }
        }
        classes.push_back(std::move(c));
        return leaf(Node::Kind::Class, uint32_t(classes.size() - 1));
    }

    NodeResult group() {
        if (++depth > kMaxDepth) return std::unexpected("a pattern is nested too deeply");
        Node n;
        if (peek() == '?' && has(0)) {
            char32_t k = peek(1);
            if (!has(1) || (k != ':' && k != '=' && k != '!'))
                return std::unexpected("a pattern uses a feature that is not supported");
            pos += 2;
            n.kind = k == ':' ? Node::Kind::Group : Node::Kind::Lookahead;
            n.flag = k == '!';
        } else {
            n.kind = Node::Kind::Group;
            n.flag = true;
            // Groups are numbered at the opening bracket, before the body is parsed, so in ((a)b)
            // the outer group is 1 and the inner one 2.
            n.value = ++group_count;
        }
        auto body = alternatives();
        if (!body) return body;
        --depth;
        if (at_end() || peek() != ')') return std::unexpected("a pattern has an unclosed bracket");
        ++pos;
        n.children.push_back(std::move(*body));
        return n;
    }

    // Needs at least one character left, and not a bar or closing bracket; sequence() checks both
    // before calling.
    NodeResult atom() {
        char32_t c = chars[pos++];
        switch (c) {
            case '^': return leaf(Node::Kind::LineStart);
            case '$': return leaf(Node::Kind::LineEnd);
            case '.': return leaf(Node::Kind::Any);
            case '(': return group();
            case '[': return character_class();
            case '*':
            case '+':
            case '?': return std::unexpected("a pattern repeats nothing");
            case '\\': {
                if (at_end()) return std::unexpected(kEndsWithBackslash);
                char32_t e = chars[pos++];
                if (auto esc = class_escape(e)) return class_node(esc->first, esc->second);
                if (e == 'b' || e == 'B') return leaf(Node::Kind::WordBoundary, e == 'b');
                if (e >= '1' && e <= '9') {
                    uint32_t k = uint32_t(e - '0');
                    // Takes more digits while the number stays at 99 or below: \123 is a reference
                    // to group 12 followed by the character 3.
                    while (has(0) && is_digit(peek()) && k * 10 + uint32_t(peek() - '0') <= 99)
                        k = k * 10 + uint32_t(chars[pos++] - '0');
                    return leaf(Node::Kind::Backref, k);
                }
                return leaf(Node::Kind::Char, escape(e));
            }
            default: return leaf(Node::Kind::Char, c);
        }
    }

    // A quantifier after an atom, or the atom unchanged.
    NodeResult quantified(Node atom) {
        if (at_end()) return atom;
        uint32_t min = 0, max = 0;
        bool has_max = true;
        char32_t c = peek();
        if (c == '*') min = 0, has_max = false, ++pos;
        else if (c == '+') min = 1, has_max = false, ++pos;
        else if (c == '?') min = 0, max = 1, ++pos;
        else if (c == '{') {
            size_t start = pos++;
            auto n = repeat_count();
            bool ok = n.has_value();
            if (ok) {
                min = max = *n;
                if (peek() == ',' && has(0)) {
                    ++pos;
                    if (peek() == '}' && has(0)) has_max = false;
                    else if (auto m = repeat_count()) max = *m;
                    else ok = false;
                }
                ok = ok && has(0) && peek() == '}';
            }
            // Braces that don't form a count are plain text. Going back to the opening brace lets
            // the next atom() read it as a character, so a{x} matches those four characters.
            if (!ok) {
                pos = start;
                return atom;
            }
            ++pos;
            // A well-formed count out of range is an error, not text: a{2000} and a{3,2} both
            // fail. The bound matters because emit() writes out the child once per counted
            // repetition.
            if (min > 1000 || (has_max && (max > 1000 || max < min)))
                return std::unexpected("a repeat count in a pattern is out of range");
        } else {
            return atom;
        }
        Node r;
        r.kind = Node::Kind::Repeat;
        r.min = min, r.max = max, r.has_max = has_max, r.flag = true;
        // A question mark after the quantifier makes it lazy, which later swaps the two targets of
        // its Split ops.
        if (peek() == '?' && has(0)) r.flag = false, ++pos;
        r.children.push_back(std::move(atom));
        return r;
    }

    // Stops in front of a bar or closing bracket and leaves it for alternatives() or group(). An
    // empty stretch, such as the right side of a|, becomes an Empty node, which emits no ops.
    NodeResult sequence() {
        std::vector<Node> terms;
        while (!at_end() && peek() != '|' && peek() != ')') {
            auto a = atom();
            if (!a) return a;
            auto q = quantified(std::move(*a));
            if (!q) return q;
            terms.push_back(std::move(*q));
        }
        if (terms.empty()) return leaf(Node::Kind::Empty);
        if (terms.size() == 1) return std::move(terms[0]);
        Node s;
        s.kind = Node::Kind::Sequence;
        s.children = std::move(terms);
        return s;
    }

    // Parses the whole pattern and also each group body. At the top level a stray closing bracket
    // ends it early, which build_pattern finds by checking at_end().
    NodeResult alternatives() {
        std::vector<Node> alts;
        auto first = sequence();
        if (!first) return first;
        alts.push_back(std::move(*first));
        while (!at_end() && peek() == '|') {
            ++pos;
            auto next = sequence();
            if (!next) return next;
            alts.push_back(std::move(*next));
        }
        if (alts.size() == 1) return std::move(alts[0]);
        Node a;
        a.kind = Node::Kind::Alternation;
        a.children = std::move(alts);
        return a;
    }
};

// Earlier ops are remembered by index, since a push may move the vector and leave pointers or
// references dangling. Forward targets are filled in once the code they lead to has its place.
struct Emitter {
    PatternProgram& program;

    Checked<size_t, std::string> push(PatternOp::Code code, uint32_t a = 0, uint32_t b = 0) {
        // Counted repeats multiply when nested: (?:a{100}){1000} asks for 100000 Char ops and is
        // stopped here at 20000.
        if (program.ops.size() >= kMaxOps) return std::unexpected("a pattern is too complicated");
        program.ops.push_back({code, a, b});
        return program.ops.size() - 1;
    }

    Checked<void, std::string> emit(const Node& n) {
        using C = PatternOp::Code;
        auto one = [&](C code, uint32_t a = 0) -> Checked<void, std::string> {
            auto p = push(code, a);
            if (!p) return std::unexpected(p.error());
            return {};
        };
        switch (n.kind) {
            case Node::Kind::Empty: return {};
            case Node::Kind::Char: return one(C::Char, n.value);
            case Node::Kind::Any: return one(C::Any);
            case Node::Kind::Class: return one(C::Class, n.value);
            case Node::Kind::LineStart: return one(C::LineStart);
            case Node::Kind::LineEnd: return one(C::LineEnd);
            case Node::Kind::WordBoundary: return one(C::WordBoundary, n.value);
            case Node::Kind::Backref: return one(C::Backref, n.value);
            case Node::Kind::Sequence:
                for (const auto& c : n.children)
                    if (auto r = emit(c); !r) return r;
                return {};
            case Node::Kind::Group: {
                // A group without a number leaves no ops of its own. Group k saves its start in
                // slot 2k and its end in slot 2k + 1.
                if (!n.flag) return emit(n.children[0]);
                if (auto r = one(C::Save, 2 * n.value); !r) return r;
                if (auto r = emit(n.children[0]); !r) return r;
                return one(C::Save, 2 * n.value + 1);
            }
            // Each alternative but the last is led by a Split and closed by a Jump to the common
            // end. With Save 0 at op 0, a|b gives 1 Split to 2 or 4, 2 Char a, 3 Jump to 5, 4 Char
            // b, and goes on at 5.
            case Node::Kind::Alternation: {
                std::vector<size_t> jumps;
                for (size_t i = 0; i < n.children.size(); ++i) {
                    bool last = i + 1 == n.children.size();
                    std::optional<size_t> split;
                    if (!last) {
                        auto p = push(C::Split);
                        if (!p) return std::unexpected(p.error());
                        split = *p;
                    }
                    if (auto r = emit(n.children[i]); !r) return r;
                    if (!last) {
                        auto j = push(C::Jump);
                        if (!j) return std::unexpected(j.error());
                        jumps.push_back(*j);
                        program.ops[*split].a = uint32_t(*split + 1);
                        program.ops[*split].b = uint32_t(program.ops.size());
                    }
                }
                // The end is known only after the last alternative, so the jumps are patched
                // together here.
                for (size_t j : jumps) program.ops[j].a = uint32_t(program.ops.size());
                return {};
            }
            case Node::Kind::Repeat: {
                const Node& child = n.children[0];
                // The required rounds are plain copies of the child with no Split. Copies of a
                // capturing group save to the same slots, so a later round overwrites an earlier
                // one.
                for (uint32_t i = 0; i < n.min; ++i)
                    if (auto r = emit(child); !r) return r;
                if (n.has_max) {
                    std::vector<size_t> splits;
                    // Each optional copy has a Split that can leave for the common end. a{1,3}
                    // from op 1 gives 1 Char, 2 Split to 3 or 6, 3 Char, 4 Split to 5 or 6, 5
                    // Char.
                    for (uint32_t i = n.min; i < n.max; ++i) {
                        auto p = push(C::Split);
                        if (!p) return std::unexpected(p.error());
                        splits.push_back(*p);
                        if (auto r = emit(child); !r) return r;
                    }
                    uint32_t end = uint32_t(program.ops.size());
                    for (size_t p : splits) set_split(p, end, n.flag);
                    return {};
                }
                // Each unbounded loop takes a fresh slot, named by the Save before the child and
                // the ProgressCheck after it, because a child that can match nothing, as in
                // (?:a*)*, could otherwise go round without moving. A pattern a* gives 1 Split to
                // 2 or 6, 2 Save 2, 3 Char a, 4 ProgressCheck 2, 5 Jump to 1.
                uint32_t slot = program.slot_count++;
                auto l = push(C::Split);
                if (!l) return std::unexpected(l.error());
                if (auto r = one(C::Save, slot); !r) return r;
                if (auto r = emit(child); !r) return r;
                if (auto r = one(C::ProgressCheck, slot); !r) return r;
                if (auto r = one(C::Jump, uint32_t(*l)); !r) return r;
                set_split(*l, uint32_t(program.ops.size()), n.flag);
                return {};
            }
            case Node::Kind::Lookahead: {
                auto p = push(C::Lookahead, n.flag);
                if (!p) return std::unexpected(p.error());
                if (auto r = emit(n.children[0]); !r) return r;
                if (auto r = one(C::Match); !r) return r;
                // The body ends with its own Match, and b leads past it to the rest of the
                // pattern. (?=a)b gives 1 Lookahead with b = 4, 2 Char a, 3 Match, 4 Char b.
                program.ops[*p].b = uint32_t(program.ops.size());
                return {};
            }
        }
        return {};
    }

    // Target a is the preferred way and b the other: a greedy repeat prefers the child at p + 1, a
    // lazy one prefers to leave.
    void set_split(size_t p, uint32_t end, bool greedy) {
        uint32_t next = uint32_t(p + 1);
        program.ops[p].a = greedy ? next : end;
        program.ops[p].b = greedy ? end : next;
    }
};

}  // namespace

Checked<std::shared_ptr<const PatternProgram>, std::string> build_pattern(std::u32string_view source,
                                                                                std::string_view flags) {
    for (char c : flags)
        if (std::string_view("gimsuy").find(c) == std::string_view::npos)
            return std::unexpected("\"" + std::string(flags) + "\" are not valid pattern options");
    PatternParser parser{source};
    auto tree = parser.alternatives();
    if (!tree) return std::unexpected(tree.error());
    if (!parser.at_end()) return std::unexpected("a pattern has an unexpected closing bracket");
    auto program = std::make_shared<PatternProgram>();
    program->ignore_case = flags.find('i') != std::string_view::npos;
    program->multiline = flags.find('m') != std::string_view::npos;
    program->dot_all = flags.find('s') != std::string_view::npos;
    program->global = flags.find('g') != std::string_view::npos;
    program->group_count = parser.group_count;
    // Slots 0 and 1 are for the whole match and two more go to each group, so 2 groups fill 0 to 5
    // and the first loop gets 6. This must be set before emitting, which adds the loop slots.
    program->slot_count = 2 * parser.group_count + 2;
    program->classes = std::move(parser.classes);
    Emitter emitter{*program};
    if (auto p = emitter.push(PatternOp::Code::Save, 0); !p) return std::unexpected(p.error());
    if (auto r = emitter.emit(*tree); !r) return std::unexpected(r.error());
    if (auto p = emitter.push(PatternOp::Code::Save, 1); !p) return std::unexpected(p.error());
    if (auto p = emitter.push(PatternOp::Code::Match); !p) return std::unexpected(p.error());
    // Op 0 is the Save for the match start, so a Char at op 1 is one that every match must begin
    // with. A leading alternation or optional part puts a Split there and leaves first_char unset,
    // and with ignore_case another character could match as well.
    if (program->ops.size() > 1 && program->ops[1].code == PatternOp::Code::Char && !program->ignore_case)
        program->first_char = char32_t(program->ops[1].a);
    return std::shared_ptr<const PatternProgram>(std::move(program));
}

std::u32string to_chars32(std::string_view text) {
    auto chars = base::decode_utf8_as_written(text);
    return std::u32string(chars.begin(), chars.end());
}

std::string from_chars32(std::u32string_view chars) {
    std::string out;
    for (char32_t c : chars) base::append_utf8_unchecked(out, c);
    return out;
}

ValueResult compile_pattern(Interpreter& interpreter, std::string_view source, std::string_view flags) {
    // Charged before the cache lookup, so a repeated pattern costs the same steps as a new one.
    if (auto c = interpreter.charge_steps(source.size() / 8); !c) return std::unexpected(std::move(c.error()));
    // The flags belong to the key because they are built into the program: the same source with
    // and without i needs two entries.
    auto key = std::pair{std::string(source), std::string(flags)};
    std::shared_ptr<const PatternProgram> program;
    if (auto found = interpreter.pattern_cache.find(key); found != interpreter.pattern_cache.end()) {
        program = found->second;
    } else {
        auto built = build_pattern(to_chars32(source), flags);
        if (!built) return interpreter.throw_error("SyntaxError", built.error());
        program = std::move(*built);
        // A full cache is emptied as a whole. Records made earlier hold their own share of their
        // program, so they keep working.
        if (interpreter.pattern_cache.size() >= kCacheSize) interpreter.pattern_cache.clear();
        interpreter.pattern_cache.emplace(std::move(key), program);
    }
    // Each call makes a new record even on a cache hit, so two RegExp objects can share a program
    // and still keep separate last_index values.
    auto record = std::make_shared<RegExpRecord>();
    record->source = Text(source);
    record->flags = Text(flags);
    record->global = program->global;
    record->ignore_case = program->ignore_case;
    record->multiline = program->multiline;
    record->pattern = std::move(program);
    auto made = interpreter.alloc_object(ScriptObjectKind::RegExp, std::move(record));
    if (!made) return std::unexpected(std::move(made.error()));
    return ScriptValue::from_object(*made);
}

}  // namespace core::js
