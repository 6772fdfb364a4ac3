/*
 * Turns script text into a flat list of tokens that ends with an End token. The source is decoded
 * into code points once, and a single cursor and line counter then move forward over them. Each
 * round skips blanks and comments, notes whether a line break was passed, and picks a reader by
 * the next character. Whether a slash divides or opens a pattern depends on the token before it,
 * so the list built so far is an input too. The first failure ends the run with a message that
 * carries the line reached.
 */
#include "core/js/lexer.hpp"

#include "core/base/utf.hpp"

#include <unicode/uchar.h>

#include <array>
#include <charconv>

namespace core::js {

namespace {

constexpr std::string_view kQuoteNotClosed = "a text in quotes is not closed";
constexpr std::string_view kPatternNotClosed = "a pattern is not closed";

// Tried in this order, so the longest operator wins.
// "@" only names an XML attribute (E4X's `node.@name`), which the parser reads as a member.
constexpr std::array<std::string_view, 50> kOperators = {
    ">>>=", "===", "!==", ">>>", "<<=", ">>=", "&&", "||", "==", "!=", "<=", ">=", "++", "--",
    "+=",   "-=",  "*=",  "/=",  "%=",  "&=",  "|=", "^=", "<<", ">>", "=>", "{",  "}",  "(",
    ")",    "[",   "]",   ";",   ",",   "<",   ">",  "+",  "-",  "*",  "/",  "%",  "&",  "|",
    "^",    "!",   "~",   "?",   ":",   "=",   ".",  "@"};

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Call it with a character that is_hex() accepts; anything else falls through to the last line and
// yields a meaningless number. For example 'F' gives 15.
int hex_value(char32_t c) {
    if (is_digit(c)) return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    return int(c - 'A' + 10);
}
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Words after which a slash starts a pattern.
bool pattern_may_follow_word(std::string_view w) {
    // After `return` the slash in `/a/` opens a pattern, while after an ordinary name such as `x`
    // it divides.
    static constexpr std::array<std::string_view, 12> words = {
        "in", "of", "do", "new", "void", "case", "else", "throw", "return", "typeof", "delete", "instanceof"};
    for (auto x : words)
        if (x == w) return true;
    return false;
}

// One object reads one source once, because the cursor and the line count are never set back to
// the start.
class Lexer {
public:
    // Decoding first lets pos_ count whole characters, so looking one character ahead is a plain
    // index even beyond ASCII.
    explicit Lexer(std::string_view source) : chars_(base::decode_utf8_as_written(source)) {}

    Checked<std::vector<Token>, std::string> run() {
        std::vector<Token> tokens;
        for (;;) {
            bool newline = false;
            if (auto skipped = skip_space(newline); !skipped) return std::unexpected(skipped.error());
            Token token;
            // Taken before the token is read: a quoted text continued over several lines carries
            // the line it starts on, while an error inside it reports the line reached.
            token.line = line_;
            token.newline_before = newline;
            // The end is tested after skipping, so trailing blanks and comments yield no token and
            // End still learns whether a line break came before it.
            if (pos_ >= chars_.size()) {
                token.kind = TokenKind::End;
                tokens.push_back(std::move(token));
                return tokens;
            }
            char32_t c = chars_[pos_];
            Checked<void, std::string> step;
            // The order of these tests matters. `.5` must be tried as a number before "." can
            // match as an operator, and a pattern before "/" or "/=" can. Comments are already
            // gone, so "//" never looks like an empty pattern.
            if (c == '\'' || c == '"') {
                step = quoted(token);
            } else if (is_digit(c) || (c == '.' && pos_ + 1 < chars_.size() && is_digit(chars_[pos_ + 1]))) {
                step = number(token);
            } else if (c == '/' && pattern_allowed(tokens)) {
                step = pattern(token);
            } else if (is_name_start(c)) {
                size_t start = pos_;
                while (pos_ < chars_.size() && is_name_part(chars_[pos_])) ++pos_;
                // Keywords come out as plain names too; telling them apart is left to the parser,
                // which allows them after a dot.
                token.kind = TokenKind::Name;
                token.text = text_of(start, pos_);
            } else {
                step = punctuator(token);
            }
            if (!step) return std::unexpected(step.error());
            tokens.push_back(std::move(token));
        }
    }

private:
    std::unexpected<std::string> error(std::string_view message) const {
        return std::unexpected("line " + std::to_string(line_) + ": " + std::string(message));
    }

    Text text_of(size_t from, size_t to) const {
        std::string out;
        for (size_t i = from; i < to; ++i) base::append_utf8_unchecked(out, chars_[i]);
        return Text(out);
    }

    // Sets newline but never clears it, so the caller passes in false. The flag lets the parser
    // end a statement without a semicolon.
    Checked<void, std::string> skip_space(bool& newline) {
        while (pos_ < chars_.size()) {
            char32_t c = chars_[pos_];
            // Must come before the white space test, which also accepts '\n' and would skip it
            // uncounted. In a "\r\n" pair the '\r' passes as a blank and the line is counted here.
            // A "//" comment stops short of the '\n' for the same reason.
            if (c == '\n') {
                ++line_;
                newline = true;
                ++pos_;
            } else if (is_white_space(c) || c == 0xFEFF) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < chars_.size() && chars_[pos_ + 1] == '/') {
                while (pos_ < chars_.size() && chars_[pos_] != '\n') ++pos_;
            } else if (c == '/' && pos_ + 1 < chars_.size() && chars_[pos_ + 1] == '*') {
                pos_ += 2;
                for (;;) {
                    if (pos_ >= chars_.size()) return error("a comment is not closed");
                    if (chars_[pos_] == '*' && pos_ + 1 < chars_.size() && chars_[pos_ + 1] == '/') {
                        pos_ += 2;
                        break;
                    }
                    // A line break inside a block comment separates statements just as one outside
                    // does.
                    if (chars_[pos_] == '\n') {
                        ++line_;
                        newline = true;
                    }
                    ++pos_;
                }
            } else {
                break;
            }
        }
        return {};
    }

    // A slash divides when the previous token ends a value: `a / 2` follows a name, `(a) / 2` a
    // ")". After "=", "(" or "," a value is still due, so it opens a pattern. Numbers, texts and
    // patterns are values themselves and reach the final false.
    bool pattern_allowed(const std::vector<Token>& tokens) const {
        if (tokens.empty()) return true;
        const Token& prev = tokens.back();
        if (prev.kind == TokenKind::Name) return pattern_may_follow_word(prev.text.view());
        if (prev.kind == TokenKind::Punctuator) {
            auto p = prev.punctuator;
            return p != ")" && p != "]" && p != "++" && p != "--";
        }
        return false;
    }

    Checked<void, std::string> number(Token& token) {
        token.kind = TokenKind::Number;
        size_t start = pos_;
        // Yields 0 past the end, which none of the tests below accept, so they can look ahead
        // without checking bounds.
        auto at = [&](size_t i) -> char32_t { return i < chars_.size() ? chars_[i] : 0; };
        if (at(pos_) == '0' && (at(pos_ + 1) == 'x' || at(pos_ + 1) == 'X')) {
            pos_ += 2;
            if (!is_hex(at(pos_))) return error("a number is not complete");
            // Summed as a double, so a long literal loses precision instead of wrapping round.
            // 0x1F gives 1 * 16 + 15 = 31.
            double value = 0;
            while (is_hex(at(pos_))) value = value * 16 + hex_value(chars_[pos_++]);
            token.number = value;
            return {};
        }
        while (is_digit(at(pos_))) ++pos_;
        size_t run = pos_ - start;
        // Several digits with a leading zero are octal if none exceeds 7: 017 gives 1 * 8 + 7 =
        // 15, while 019 stays decimal 19. A lone 0 has a run of 1 and `.5` a run of 0, so both
        // pass by.
        if (run > 1 && chars_[start] == '0' && at(pos_) != '.') {
            bool octal = true;
            for (size_t i = start; i < pos_; ++i)
                if (chars_[i] > '7') octal = false;
            if (octal) {
                double value = 0;
                for (size_t i = start; i < pos_; ++i) value = value * 8 + double(chars_[i] - '0');
                token.number = value;
                return {};
            }
        }
        if (at(pos_) == '.') {
            ++pos_;
            while (is_digit(at(pos_))) ++pos_;
        }
        if (at(pos_) == 'e' || at(pos_) == 'E') {
            // Looks ahead with a separate index and moves pos_ once a digit is certain. In `2em`
            // the "e" is therefore left in place, and the check below refuses it as a name.
            size_t p = pos_ + 1;
            if (at(p) == '+' || at(p) == '-') ++p;
            if (is_digit(at(p))) {
                while (is_digit(at(p))) ++p;
                pos_ = p;
            }
        }
        char32_t next = at(pos_);
        if (pos_ < chars_.size() && (is_ascii_letter(next) || next == '$' || next == '_' ||
                                     (next >= 0x80 && u_hasBinaryProperty(UChar32(next), UCHAR_ALPHABETIC))))
            return error("a number runs into a name");
        // The range holds nothing but digits, a point, an "e" and a sign, so narrowing to char
        // loses nothing.
        std::string digits;
        for (size_t i = start; i < pos_; ++i) digits.push_back(char(chars_[i]));
        double value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec == std::errc::result_out_of_range) {
            // from_chars refuses overflow and underflow; the literal still has a nearest double.
            value = std::strtod(digits.c_str(), nullptr);
        } else if (ec != std::errc() || end != digits.data() + digits.size()) {
            return error("a number could not be read");
        }
        token.number = value;
        return {};
    }

    // Stores the value with its escapes resolved. A bare line break is an error, whereas one after
    // a backslash continues the text and adds nothing to it.
    Checked<void, std::string> quoted(Token& token) {
        token.kind = TokenKind::Text;
        char32_t quote = chars_[pos_++];
        std::string out;
        for (;;) {
            if (pos_ >= chars_.size() || chars_[pos_] == '\n') return error(kQuoteNotClosed);
            char32_t c = chars_[pos_++];
            if (c == quote) break;
            if (c != '\\') {
                base::append_utf8_unchecked(out, c);
                continue;
            }
            if (pos_ >= chars_.size()) return error(kQuoteNotClosed);
            char32_t e = chars_[pos_++];
            switch (e) {
                case '\n': ++line_; break;
                case '\r':
                    // A "\r\n" pair is one line break: without this step the '\n' left over would
                    // end the text with an error.
                    if (pos_ < chars_.size() && chars_[pos_] == '\n') ++pos_;
                    ++line_;
                    break;
                case '0':
                    // `\0` is a zero character unless a digit follows. Then the zero is kept as a
                    // digit, so `\012` yields the three characters 012.
                    if (pos_ < chars_.size() && is_digit(chars_[pos_])) out.push_back('0');
                    else out.push_back('\0');
                    break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'v': out.push_back('\v'); break;
                case 'u': {
                    auto unit = parse_hex_digits(chars_, pos_, 4);
                    if (!unit) {
                        out.push_back('u');
                        break;
                    }
                    char32_t code = *unit;
                    if (base::is_high_surrogate(code)) {
                        size_t save = pos_;
                        if (pos_ + 1 < chars_.size() && chars_[pos_] == '\\' && chars_[pos_ + 1] == 'u') {
                            pos_ += 2;
                            auto low = parse_hex_digits(chars_, pos_, 4);
                            if (low && base::is_low_surrogate(*low)) {
                                base::append_utf8_unchecked(out, base::joined_surrogates(code, *low));
                                // Leaves the whole switch, so no replacement character is added
                                // after the joined pair.
                                break;
                            }
                        }
                        pos_ = save;
                        code = base::replacement_character;
                    } else if (base::is_low_surrogate(code)) {
                        code = base::replacement_character;
                    }
                    base::append_utf8_unchecked(out, code);
                    break;
                }
                case 'x': {
                    auto unit = parse_hex_digits(chars_, pos_, 2);
                    if (!unit) out.push_back('x');
                    else base::append_utf8_unchecked(out, *unit);
                    break;
                }
                // Any other escaped character stands for itself, which covers the quotes and the
                // backslash.
                default: base::append_utf8_unchecked(out, e);
            }
        }
        token.text = Text(out);
        return {};
    }

    // Keeps the body as written, backslashes included. Inside square brackets a slash does not end
    // it, so `/[/]/` has the body [/].
    Checked<void, std::string> pattern(Token& token) {
        token.kind = TokenKind::Pattern;
        ++pos_;
        size_t start = pos_;
        bool in_class = false;
        for (;;) {
            if (pos_ >= chars_.size() || chars_[pos_] == '\n') return error(kPatternNotClosed);
            char32_t c = chars_[pos_];
            if (c == '\\') {
                // Can land one past the end when the backslash is the last character, hence the
                // check with > before the index is used again.
                pos_ += 2;
                if (pos_ > chars_.size()) return error(kPatternNotClosed);
                continue;
            }
            if (c == '[') in_class = true;
            else if (c == ']') in_class = false;
            else if (c == '/' && !in_class) break;
            ++pos_;
        }
        token.text = text_of(start, pos_);
        ++pos_;
        size_t flags = pos_;
        while (pos_ < chars_.size() && is_name_part(chars_[pos_])) ++pos_;
        // Takes whatever name characters follow without checking that they are known flags.
        token.flags = text_of(flags, pos_);
        return {};
    }

    Checked<void, std::string> punctuator(Token& token) {
        for (auto op : kOperators) {
            // Operators longer than the text that is left are passed over, which keeps the index
            // below within bounds.
            if (pos_ + op.size() > chars_.size()) continue;
            bool match = true;
            for (size_t i = 0; i < op.size(); ++i)
                if (chars_[pos_ + i] != char32_t(op[i])) {
                    match = false;
                    break;
                }
            if (!match) continue;
            token.kind = TokenKind::Punctuator;
            // The view points at a string literal, so it stays valid after the Lexer is gone.
            token.punctuator = op;
            pos_ += op.size();
            return {};
        }
        std::string shown;
        base::append_utf8_unchecked(shown, chars_[pos_]);
        return error("the character \"" + shown + "\" does not belong here");
    }

    std::vector<char32_t> chars_;
    size_t pos_ = 0;
    uint32_t line_ = 1;
};

}  // namespace

bool is_white_space(char32_t c) {
    // 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
    if (c < 0x80) return c == ' ' || (c >= 9 && c <= 13);
    return u_isUWhiteSpace(UChar32(c));
}

bool is_name_start(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c) || c == '$' || c == '_';
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC);
}

// Wider than is_name_start() by the numeric characters, so `a1` is one name while `1a` cannot
// begin one.
bool is_name_part(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c) || is_digit(c) || c == '$' || c == '_';
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Moves position on success alone, which lets callers fall back to the raw text. "1F" with n = 2
// gives 31. A leading "+" uses up a place but adds no value, so "+041" with n = 4 gives 0x41.
// Beyond eight digits the high ones would drop out of the 32 bits.
std::optional<uint32_t> parse_hex_digits(const std::vector<char32_t>& chars, size_t& position, size_t n) {
    if (position + n > chars.size()) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        char32_t c = chars[position + i];
        if (i == 0 && c == '+') continue;
        if (!is_hex(c)) return std::nullopt;
        value = value * 16 + uint32_t(hex_value(c));
    }
    position += n;
    return value;
}

Checked<std::vector<Token>, std::string> lex(std::string_view source) { return Lexer(source).run(); }

}  // namespace core::js
