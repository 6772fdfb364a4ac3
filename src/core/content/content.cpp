// The content-stream parser and writer.
#include "core/content/content.hpp"

#include "core/pdf/objects.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace core::content {

// Turns a PDF colour array into RGB by how many numbers it holds: 1 is gray, 3 is RGB, 4 is CMYK.
// Items that are not numbers are skipped rather than failing the array, so the count is of usable
// numbers. Components are not clamped to 0..1. No numbers, or any other count, gives nothing.
std::optional<Colour> colour_from_array(QPDFObjectHandle object) {
    try {
        object = pdf::follow_references(object);
        if (!object.isArray()) return std::nullopt;
        std::vector<float> n;
        for (auto& item : object.getArrayAsVector())
            if (auto v = pdf::number_value(pdf::follow_references(item))) n.push_back(static_cast<float>(*v));
        switch (n.size()) {
        case 1:
            return Colour{n[0], n[0], n[0]};
        case 3:
            return Colour{n[0], n[1], n[2]};
        case 4:
            // Each ink is scaled by what black leaves: CMYK 0.2 0 0 0.5 becomes (0.8 * 0.5, 1 *
            // 0.5, 1 * 0.5), that is 0.4 0.5 0.5.
            return Colour{(1 - n[0]) * (1 - n[3]), (1 - n[1]) * (1 - n[3]), (1 - n[2]) * (1 - n[3])};
        default:
            return std::nullopt;
        }
    } catch (const std::exception&) {
        // An exception raised while reading the object counts as no colour and does not reach the
        // caller.
        return std::nullopt;
    }
}

// Null for any operand that is not a name. The pointer refers into this operand, so it must not
// outlive it or a change of its value.
const std::string* ContentOperand::name() const {
    auto* n = std::get_if<Name>(&value);
    return n ? &n->bytes : nullptr;
}

namespace {

// Bounds the recursion between next_operand, read_array and read_dictionary, so deeply nested
// input cannot exhaust the call stack.
constexpr int max_depth = 64;

// NUL counts as white space, as PDF has it; vertical tab (11) does not and so is a regular
// character.
bool is_white(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool is_delimiter(unsigned char c) {
    switch (c) {
    case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}

// Whatever is neither white nor a delimiter, including bytes from 0x80 up. Taking unsigned char
// keeps those bytes from turning negative.
bool is_regular(unsigned char c) { return !is_white(c) && !is_delimiter(c); }

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Runs between tokens only; the string readers take their own bytes, so a '%' inside a string is
// data. A comment stops before its line end, which the next turn of the loop takes as white space.
void skip_white_and_comments(Reader& r) {
    const auto& b = r.bytes;
    while (r.pos < b.size()) {
        unsigned char c = b[r.pos];
        if (is_white(c)) {
            ++r.pos;
        } else if (c == '%') {
            while (r.pos < b.size() && b[r.pos] != '\n' && b[r.pos] != '\r') ++r.pos;
        } else {
            return;
        }
    }
}

// Expects the reader just after the opening '('. An unterminated string yields what was read up to
// the end of input.
std::string read_literal_string(Reader& r) {
    const auto& b = r.bytes;
    std::string out;
    // Counts the opening parenthesis already consumed. Balanced inner pairs stay in the text, so
    // "(a(b)c)" gives "a(b)c" and only the last ')' ends it.
    size_t nesting = 1;
    while (r.pos < b.size()) {
        unsigned char c = b[r.pos++];
        if (c == '(') {
            ++nesting;
            out += '(';
        } else if (c == ')') {
            if (--nesting == 0) return out;
            out += ')';
        } else if (c == '\r') {
            // An unescaped line end in a string reads as one '\n', whether it was CR, CR LF or LF.
            if (r.pos < b.size() && b[r.pos] == '\n') ++r.pos;
            out += '\n';
        } else if (c == '\\') {
            if (r.pos >= b.size()) return out;
            unsigned char e = b[r.pos++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            // A backslash before a line end joins the two lines: neither the backslash nor the
            // line end reaches the text.
            case '\n': break;
            case '\r':
                if (r.pos < b.size() && b[r.pos] == '\n') ++r.pos;
                break;
            default:
                if (e >= '0' && e <= '7') {
                    unsigned value = e - '0';
                    // Takes at most two digits beyond the first, so "\0053" is byte 5 followed by
                    // the character '3'.
                    for (int i = 0; i < 2 && r.pos < b.size() && b[r.pos] >= '0' && b[r.pos] <= '7'; ++i)
                        value = value * 8 + (b[r.pos++] - '0');
                    // Three octal digits can exceed a byte; the high bits are dropped, so "\777"
                    // (511) gives 255.
                    out += static_cast<char>(value & 0xFF);
                } else {
                    // For any other character only the backslash goes, which also covers the
                    // escaped parentheses and the escaped backslash.
                    out += static_cast<char>(e);
                }
            }
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Expects the reader just after '<'. Pairs digits into bytes and passes over anything that is not
// a hex digit; end of input closes the string as '>' does.
std::string read_hex_string(Reader& r) {
    const auto& b = r.bytes;
    std::string out;
    int high = -1;
    while (r.pos < b.size()) {
        unsigned char c = b[r.pos++];
        if (c == '>') break;
        int v = hex_value(c);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    // An odd last digit is taken as followed by 0: "<901FA>" gives the bytes 90 1F A0.
    if (high >= 0) out += static_cast<char>(high * 16);
    return out;
}

// May return an empty view when the reader stands on a delimiter, on white space or at the end; a
// lone '/' thus becomes an empty name.
std::string_view regular_token(Reader& r) {
    size_t start = r.pos;
    while (r.pos < r.bytes.size() && is_regular(r.bytes[r.pos])) ++r.pos;
    return r.bytes.substr(start, r.pos - start);
}

// Replaces "#" and two hex digits with the byte they spell, in a single pass: "A#42" gives "AB",
// while "A#4" stays as it is. A '#' that comes out of an escape is not looked at again.
std::string decode_name(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '#' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// The token's number, or nothing when it is not one (exponents are not numbers).
std::optional<double> token_number(std::string_view token) {
    // Collects digits and the first point without the sign, because from_chars accepts no '+' and
    // would stop at a repeated '-'.
    std::string text;
    bool negative = false;
    bool digit = false;
    bool point = false;
    for (size_t i = 0; i < token.size(); ++i) {
        char c = token[i];
        if (c >= '0' && c <= '9') {
            text += c;
            digit = true;
        } else if (c == '.') {
            // A second point ends the number and the rest of the token is ignored: "1.2.3" reads
            // as 1.2.
            if (point) break;
            point = true;
            text += c;
        } else if (c == '+' && i == 0) {
        } else if (c == '-') {
            // A minus after a digit or point ends the number, so "12-34" reads as 12. Leading ones
            // only set the sign, so "--5" is -5.
            if (digit || point) break;
            negative = true;
        } else {
            return std::nullopt;
        }
    }
    // No digit was collected. Signs and points alone, such as "-.", are not a number, so
    // next_operand goes on to treat the token as a keyword. A token cut short by a break above may
    // still hold other characters: "..5" stops at its second point and reads as 0.
    if (!digit) {
        for (char c : token)
            if (c != '+' && c != '-' && c != '.') return 0.0;
        return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // On a range error from_chars leaves value untouched at 0, so the two cases have to be told
    // apart from the text itself.
    if (ec == std::errc::result_out_of_range) {
        // Too many digits before the point overflows, too many zeros after it underflows.
        size_t integer_end = text.find('.');
        std::string_view integer = std::string_view(text).substr(0, integer_end);
        // Any nonzero digit before the point means the number was too large, and it saturates at
        // DBL_MAX; otherwise it was too small and becomes 0. The sign is applied afterwards.
        value = integer.find_first_not_of('0') != std::string_view::npos ? DBL_MAX : 0.0;
    }
    return negative ? -value : value;
}

Token operand_token(ContentOperand operand, size_t start) {
    Token t;
    t.kind = Token::Kind::Operand;
    t.operand = std::move(operand);
    t.start = start;
    return t;
}

// Expects the reader just after '['. Ends at ']' or at the end of input and keeps what was read;
// operators and stray dictionary ends inside the array are skipped.
OperandArray read_array(Reader& r, int depth) {
    OperandArray items;
    // At the limit nothing is consumed: the array comes back empty and its contents are read next
    // by the enclosing container.
    if (depth >= max_depth) return items;
    for (;;) {
        Token t = next_operand(r, depth + 1);
        if (t.kind == Token::Kind::EndArray || t.kind == Token::Kind::EndOfInput) return items;
        if (t.kind == Token::Kind::Operand) items.push_back(std::move(t.operand));
    }
}

// Expects the reader just after "<<". Entries keep their order and duplicates, so a lookup has to
// decide which one counts.
OperandDictionary read_dictionary(Reader& r, int depth) {
    OperandDictionary entries;
    if (depth >= max_depth) return entries;
    for (;;) {
        Token key = next_operand(r, depth + 1);
        if (key.kind == Token::Kind::EndDictionary || key.kind == Token::Kind::EndOfInput) return entries;
        // A key that is not a name is dropped alone, so reading picks up again at the next name.
        if (key.kind != Token::Kind::Operand || !key.operand.name()) continue;
        Token value = next_operand(r, depth + 1);
        // A last key without a value is dropped with the end of the dictionary.
        if (value.kind == Token::Kind::EndDictionary || value.kind == Token::Kind::EndOfInput) return entries;
        if (value.kind != Token::Kind::Operand) continue;
        entries.emplace_back(std::move(*std::get_if<ContentOperand::Name>(&key.operand.value)).bytes,
                             std::move(value.operand));
    }
}

}  // namespace

// Reads one token, with an array or dictionary taken whole through recursion at depth + 1. Every
// pass of the loop either returns or consumes at least one byte, so malformed input cannot stall
// it.
Token next_operand(Reader& r, int depth) {
    const auto& b = r.bytes;
    for (;;) {
        skip_white_and_comments(r);
        Token t;
        // Set after the skipping, so that an operation's source starts at its first token and not
        // at the white space before it.
        t.start = r.pos;
        if (r.pos >= b.size()) {
            t.kind = Token::Kind::EndOfInput;
            return t;
        }
        unsigned char c = b[r.pos];
        switch (c) {
        case '(':
            ++r.pos;
            return operand_token(ContentOperand::make_string(read_literal_string(r)), t.start);
        case '<':
            ++r.pos;
            if (r.pos < b.size() && b[r.pos] == '<') {
                ++r.pos;
                return operand_token(ContentOperand{read_dictionary(r, depth)}, t.start);
            }
            return operand_token(ContentOperand::make_string(read_hex_string(r)), t.start);
        case '>':
            ++r.pos;
            // A single '>' ends a dictionary as ">>" does.
            if (r.pos < b.size() && b[r.pos] == '>') ++r.pos;
            t.kind = Token::Kind::EndDictionary;
            return t;
        case '[':
            ++r.pos;
            return operand_token(ContentOperand{read_array(r, depth)}, t.start);
        case ']':
            ++r.pos;
            t.kind = Token::Kind::EndArray;
            return t;
        case ')': case '{': case '}':
            ++r.pos;
            // Stray closers and braces are dropped, and this continue restarts the outer loop, not
            // the switch.
            continue;
        case '/':
            ++r.pos;
            return operand_token(ContentOperand::make_name(decode_name(regular_token(r))), t.start);
        default:
            break;
        }
        std::string_view token = regular_token(r);
        if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
            // A token that starts like a number but is not one, such as "1e5", falls through and
            // ends up as an operator.
            if (auto n = token_number(token)) return operand_token(ContentOperand::make_number(*n), t.start);
        }
        if (token == "null") return operand_token(ContentOperand{}, t.start);
        if (token == "true") return operand_token(ContentOperand{true}, t.start);
        if (token == "false") return operand_token(ContentOperand{false}, t.start);
        t.kind = Token::Kind::Operator;
        t.keyword = token;
        return t;
    }
}

namespace {

// Packs up to four characters into an integer usable as a case label: "Tc" is 0x54 and 0x63,
// giving 0x5463. Words of different length can share a key, so callers switch on the size first.
// Two equal labels would not compile.
constexpr unsigned pack(std::string_view word) {
    unsigned key = 0;
    for (char ch : word) key = key << 8 | static_cast<unsigned char>(ch);
    return key;
}

// Constexpr so that the checks below can run it at compile time. Matching is exact and case
// matters: "w" and "W" are different operators.
constexpr Operator keyword_operator(std::string_view word) {
    using enum Operator;
    switch (word.size()) {
    case 1:
        switch (word[0]) {
        case 'w': return w;
        case 'J': return J;
        case 'j': return j;
        case 'M': return M;
        case 'd': return d;
        case 'i': return i;
        case 'q': return q;
        case 'Q': return Q;
        case 'm': return m;
        case 'l': return l;
        case 'c': return c;
        case 'v': return v;
        case 'y': return y;
        case 'h': return h;
        case 'S': return S;
        case 's': return s;
        case 'f': return f;
        case 'F': return F;
        case 'B': return B;
        case 'b': return b;
        case 'n': return n;
        case 'W': return W;
        case 'G': return G;
        case 'g': return g;
        case 'K': return K;
        case 'k': return k;
        case '\'': return Quote;
        case '"': return DoubleQuote;
        default: return Unknown;
        }
    case 2:
        switch (pack(word)) {
        case pack("ri"): return ri;
        case pack("gs"): return gs;
        case pack("cm"): return cm;
        case pack("re"): return re;
        case pack("f*"): return fStar;
        case pack("B*"): return BStar;
        case pack("b*"): return bStar;
        case pack("W*"): return WStar;
        case pack("BT"): return BT;
        case pack("ET"): return ET;
        case pack("Tc"): return Tc;
        case pack("Tw"): return Tw;
        case pack("Tz"): return Tz;
        case pack("TL"): return TL;
        case pack("Tf"): return Tf;
        case pack("Tr"): return Tr;
        case pack("Ts"): return Ts;
        case pack("Td"): return Td;
        case pack("TD"): return TD;
        case pack("Tm"): return Tm;
        case pack("T*"): return TStar;
        case pack("Tj"): return Tj;
        case pack("TJ"): return TJ;
        case pack("d0"): return d0;
        case pack("d1"): return d1;
        case pack("CS"): return CS;
        case pack("cs"): return cs;
        case pack("SC"): return SC;
        case pack("sc"): return sc;
        case pack("RG"): return RG;
        case pack("rg"): return rg;
        case pack("sh"): return sh;
        case pack("Do"): return Do;
        case pack("BI"): return BI;
        case pack("ID"): return ID;
        case pack("EI"): return EI;
        case pack("MP"): return MP;
        case pack("DP"): return DP;
        case pack("BX"): return BX;
        case pack("EX"): return EX;
        default: return Unknown;
        }
    case 3:
        switch (pack(word)) {
        case pack("SCN"): return SCN;
        case pack("scn"): return scn;
        case pack("BMC"): return BMC;
        case pack("BDC"): return BDC;
        case pack("EMC"): return EMC;
        default: return Unknown;
        }
    default:
        return Unknown;
    }
}

// The switch and the spelling table name the same operators.
constexpr bool lookup_matches_spellings() {
    // Index 0 is left out because it stands for Unknown, which has no keyword of its own and is
    // checked through the empty word instead.
    for (std::size_t i = 1; i < kOperatorSpellings.size(); ++i)
        if (keyword_operator(kOperatorSpellings[i]) != static_cast<Operator>(i)) return false;
    return keyword_operator("") == Operator::Unknown;
}
// An operator added to the spelling table but not to the switch, or in a different order from the
// enum, stops the build here.
static_assert(lookup_matches_spellings());
// Relies on EX being the last enumerator; one added after it has to take its place here.
static_assert(static_cast<std::size_t>(Operator::EX) + 1 == kOperatorSpellings.size());

}  // namespace

Operator operator_from_keyword(std::string_view keyword) { return keyword_operator(keyword); }

namespace {

// Returns the first entry under either key, in stored order: with /W 5 before /Width 10 the result
// is 5. The pointer refers into entries; null means neither key is present.
const ContentOperand* first_entry(const OperandDictionary& entries, std::string_view full, std::string_view brief) {
    for (const auto& [key, value] : entries)
        if (key == full || key == brief) return &value;
    return nullptr;
}

// A Number entry truncated to an unsigned count: negative and NaN give 0, too large saturates.
std::optional<uint64_t> count_entry(const OperandDictionary& entries, std::string_view full, std::string_view brief) {
    const ContentOperand* v = first_entry(entries, full, brief);
    if (!v || !v->number()) return std::nullopt;
    double x = *v->number();
    // Written as a negation so that NaN, which fails every comparison, lands here too.
    if (!(x > 0)) return 0;
    // The literal rounds to 2^64 as a double. Converting a value that large to uint64_t would be
    // undefined, so it has to be caught before the cast.
    if (x >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(x);
}

// Samples per pixel for the colour space names whose count is known from the name alone; an
// indexed space stores one index per pixel. Other names give nothing, and the data length is then
// found by searching.
std::optional<uint64_t> colour_components(std::string_view name) {
    if (name == "G" || name == "I" || name == "CalGray" || name == "Indexed" || name == "DeviceGray") return 1;
    if (name == "RGB" || name == "Lab" || name == "CalRGB" || name == "DeviceRGB") return 3;
    if (name == "CMYK" || name == "DeviceCMYK") return 4;
    return std::nullopt;
}

// The data length that the dictionary describes for unfiltered samples, or nothing when it
// cannot tell or the arithmetic would overflow.
std::optional<uint64_t> computed_data_length(const OperandDictionary& entries) {
    // Filtered data has a length that the picture's size does not tell.
    if (first_entry(entries, "Filter", "F")) return std::nullopt;
    auto width = count_entry(entries, "Width", "W");
    auto height = count_entry(entries, "Height", "H");
    if (!width || !height) return std::nullopt;
    uint64_t bits_per_row = 0;
    const ContentOperand* mask = first_entry(entries, "ImageMask", "IM");
    if (auto* flag = mask ? std::get_if<bool>(&mask->value) : nullptr; flag && *flag) {
        // A mask has one bit per pixel, whatever the dictionary says of bit depth or colour space.
        bits_per_row = *width;
    } else {
        auto bpc = count_entry(entries, "BitsPerComponent", "BPC");
        const ContentOperand* cs = first_entry(entries, "ColorSpace", "CS");
        if (!bpc || !cs || !cs->name()) return std::nullopt;
        auto components = colour_components(*cs->name());
        if (!components) return std::nullopt;
        if (__builtin_mul_overflow(*width, *bpc, &bits_per_row) ||
            __builtin_mul_overflow(bits_per_row, *components, &bits_per_row))
            return std::nullopt;
    }
    // Rows are padded to whole bytes. 10 pixels of 1-bit gray take 10 bits, so 2 bytes a row and 6
    // bytes for 3 rows. Rounding by the remainder cannot overflow, as adding 7 first could.
    uint64_t bytes_per_row = bits_per_row / 8 + (bits_per_row % 8 != 0);
    uint64_t length = 0;
    if (__builtin_mul_overflow(bytes_per_row, *height, &length)) return std::nullopt;
    return length;
}

// The end of the content ends a token as well, so a final "EI" needs nothing after it.
bool ends_token(std::string_view b, size_t pos) { return pos >= b.size() || !is_regular(b[pos]); }

// Reads "BI" ... "ID" data "EI" with the reader just after "BI".
ContentOperation read_inline_image(Reader& r, size_t start) {
    const std::string_view b = r.bytes;
    ContentOperation operation;
    operation.op = Operator::BI;
    operation.keyword_size = 2;
    InlineImage image;
    bool saw_id = false;
    while (!saw_id) {
        Token t = next_operand(r, 0);
        if (t.kind == Token::Kind::EndOfInput) break;
        if (t.kind == Token::Kind::Operator && t.keyword == "ID") {
            saw_id = true;
        } else if (t.kind == Token::Kind::Operand && t.operand.name()) {
            Token value = next_operand(r, 0);
            if (value.kind == Token::Kind::EndOfInput) break;
            if (value.kind == Token::Kind::Operand)
                image.entries.emplace_back(std::move(*std::get_if<ContentOperand::Name>(&t.operand.value)).bytes,
                                           std::move(value.operand));
        }
    }
    size_t data_start = std::min(r.pos, b.size());
    if (saw_id && data_start < b.size()) {
        // One white-space character, or CR LF as a pair, separates "ID" from the data. Anything
        // further belongs to the data, since samples may have white-space values.
        if (b[data_start] == '\r' && data_start + 1 < b.size() && b[data_start + 1] == '\n')
            data_start += 2;
        else if (is_white(b[data_start]))
            data_start += 1;
    }
    size_t data_end = b.size();
    size_t resume = b.size();
    bool found = false;
    if (saw_id) {
        // The computed length counts only when it stays inside the content and "EI" follows.
        if (auto length = computed_data_length(image.entries); length && *length <= b.size() - data_start) {
            size_t p = data_start + static_cast<size_t>(*length);
            size_t q = p;
            while (q < b.size() && is_white(b[q])) ++q;
            // Having "EI" exactly where the length puts it confirms the length. This is tried
            // first because samples may themselves contain bytes that look like an "EI".
            if (b.substr(q, 2) == "EI") {
                data_end = p;
                resume = q + 2;
                found = true;
            }
        }
        if (!found && b.size() - data_start >= 2) {
            // Empty data: "EI" follows the separator directly, so there is no white space left
            // before it for the search below to find.
            if (b.substr(data_start, 2) == "EI" && ends_token(b, data_start + 2)) {
                data_end = data_start;
                resume = data_start + 2;
                found = true;
            }
            // Starts one byte in so that b[p - 1] lies within the data.
            for (size_t p = data_start + 1; !found && p + 2 <= b.size(); ++p) {
                p = b.find("EI", p);
                if (p == std::string_view::npos) break;
                if (is_white(b[p - 1]) && ends_token(b, p + 2)) {
                    // The white-space byte before "EI" is a separator and not part of the data.
                    data_end = p - 1;
                    resume = p + 2;
                    found = true;
                }
            }
        }
    } else {
        // Without "ID" the input has run out, so the image keeps its entries and has empty data.
        data_start = b.size();
    }
    if (!found) {
        data_end = b.size();
        resume = b.size();
    }
    image.data.assign(b.substr(data_start, data_end - data_start));
    r.pos = resume;
    operation.inline_image = std::move(image);
    operation.source = b.substr(start, resume - start);
    return operation;
}

}  // namespace

// Gathers operands until an operator claims them and returns the two as one operation. Stray array
// and dictionary ends are skipped. Operands still waiting at the end of input belong to no
// operator and are never returned.
std::optional<ContentOperation> OperationReader::next() {
    for (;;) {
        Token t = next_operand(reader_, 0);
        switch (t.kind) {
        case Token::Kind::EndOfInput:
            return std::nullopt;
        case Token::Kind::Operand:
            // Remembers where the first operand begins, so that the operation's source can cover
            // its operands as well as its keyword.
            if (stack_.empty()) pending_start_ = t.start;
            stack_.push_back(std::move(t.operand));
            break;
        case Token::Kind::Operator:
            if (const Operator op = operator_from_keyword(t.keyword); op == Operator::BI) {
                // BI takes no operands from before it; leftovers are discarded and the source
                // starts at "BI" itself.
                stack_.clear();
                return read_inline_image(reader_, t.start);
            } else {
                ContentOperation operation;
                size_t start = stack_.empty() ? t.start : pending_start_;
                operation.operands = std::move(stack_);
                // A moved-from vector has no guaranteed contents; clearing makes it empty for the
                // next operation.
                stack_.clear();
                operation.op = op;
                operation.keyword_size = static_cast<std::uint32_t>(t.keyword.size());
                operation.source = reader_.bytes.substr(start, t.start + t.keyword.size() - start);
                return operation;
            }
        case Token::Kind::EndArray:
        case Token::Kind::EndDictionary:
            break;
        }
    }
}

std::vector<ContentOperation> parse_content(std::string_view bytes) {
    std::vector<ContentOperation> operations;
    OperationReader reader(bytes);
    while (auto operation = reader.next()) operations.push_back(std::move(*operation));
    return operations;
}

const ContentOperand* inline_image_colour_space(const OperandDictionary& entries) {
    return first_entry(entries, "ColorSpace", "CS");
}

// Reads the first six operands as a to f and ignores any further ones. Fewer than six, or one
// among them that is not a number, gives nothing.
std::optional<pdf::Matrix> operands_matrix(std::span<const ContentOperand> operands) {
    if (operands.size() < 6) return std::nullopt;
    double m[6];
    for (size_t i = 0; i < 6; ++i) {
        const double* v = operands[i].number();
        if (!v) return std::nullopt;
        m[i] = *v;
    }
    return pdf::Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
}

bool is_path_construction(Operator op) {
    using enum Operator;
    return op == m || op == l || op == c || op == v || op == y || op == h || op == re;
}

// Includes n, which paints nothing but ends the path as the others do. The clipping operators W
// and W* are not here: they leave the path open for the painting operator that follows.
bool is_path_painting(Operator op) {
    using enum Operator;
    return op == S || op == s || op == f || op == F || op == fStar || op == B || op == BStar || op == b ||
           op == bStar || op == n;
}

std::string matrix_operator(const pdf::Matrix& m) {
    std::string out;
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
        out += pdf::write_number(v);
        out += ' ';
    }
    out += "cm\n";
    return out;
}

// ---- Writing ----------------------------------------------------------------------------

namespace {

void write_full_number(std::string& out, double x) {
    // PDF has no notation for infinity or NaN, so these are written as 0; negative zero loses its
    // sign.
    if (!std::isfinite(x) || x == 0) {
        out += '0';
        return;
    }
    // Shortest text that reads back as the same double, never with an exponent.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    out.append(buf, ec == std::errc() ? end : buf);
}

void write_name(std::string& out, std::string_view name) {
    static const char digits[] = "0123456789ABCDEF";
    out += '/';
    for (unsigned char c : name) {
        // '#' is escaped too, or decode_name would read it as the start of an escape. A name "A B"
        // is written "/A#20B".
        if (c < 0x21 || c > 0x7E || c == '#' || is_delimiter(c)) {
            out += '#';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

void write_string(std::string& out, std::string_view s) {
    static const char digits[] = "0123456789ABCDEF";
    size_t binary = 0;
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) ++binary;
    // Mostly binary strings (glyph codes) read better in hexadecimal form.
    if (binary * 4 > s.size()) {
        out += '<';
        for (unsigned char c : s) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        out += '>';
        return;
    }
    out += '(';
    for (unsigned char c : s) {
        switch (c) {
        case '(': case ')': case '\\':
            out += '\\';
            out += static_cast<char>(c);
            break;
        case '\n': out += "\\n"; break;
        // A bare CR in a literal string would be read back as '\n', so it has to be escaped.
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c > 0x7E) {
                out += '\\';
                // Always three octal digits, so that a digit following in the text is not taken
                // into the escape. Byte 233 is written "\351".
                out += static_cast<char>('0' + (c >> 6));
                out += static_cast<char>('0' + ((c >> 3) & 7));
                out += static_cast<char>('0' + (c & 7));
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += ')';
}

// Writes entries in stored order, duplicates included. Values go through write_operand, which
// comes back here for nested dictionaries.
void write_dictionary(std::string& out, const OperandDictionary& entries) {
    out += "<<";
    for (const auto& [key, value] : entries) {
        write_name(out, key);
        out += ' ';
        write_operand(out, value);
    }
    out += ">>";
}

}  // namespace

// Appends to out, so nested arrays and dictionaries build one string without temporaries. The
// final branch covers the operand without a value, the one that next_operand makes for "null".
void write_operand(std::string& out, const ContentOperand& operand) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>) {
                write_full_number(out, v);
            } else if constexpr (std::is_same_v<T, ContentOperand::Name>) {
                write_name(out, v.bytes);
            } else if constexpr (std::is_same_v<T, std::string>) {
                write_string(out, v);
            } else if constexpr (std::is_same_v<T, OperandArray>) {
                out += '[';
                for (size_t i = 0; i < v.size(); ++i) {
                    // Without the space the items 1 and 2 would run together and read back as 12.
                    if (i) out += ' ';
                    write_operand(out, v[i]);
                }
                out += ']';
            } else if constexpr (std::is_same_v<T, OperandDictionary>) {
                write_dictionary(out, v);
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else {
                out += "null";
            }
        },
        operand.value);
}

// Writes operands first and the keyword last, each operand followed by a space. An inline image
// takes precedence: when there is one, neither operands nor spelling is used.
std::string write_operation(const ContentOperation& operation) {
    std::string out;
    if (operation.inline_image) {
        // One space after ID, a line break before EI: the data is found again either by
        // its computed length or by the search for a white-space-preceded EI.
        out += "BI";
        for (const auto& [key, value] : operation.inline_image->entries) {
            out += ' ';
            write_name(out, key);
            out += ' ';
            write_operand(out, value);
        }
        // The separator is a space because the reader takes CR LF as one: after a CR, data
        // beginning with LF would lose its first byte.
        out += " ID ";
        out += operation.inline_image->data;
        out += "\nEI";
        return out;
    }
    for (const auto& operand : operation.operands) {
        write_operand(out, operand);
        out += ' ';
    }
    out += operation.spelling();
    return out;
}

// The line break after each operation keeps its keyword, or an image's "EI", apart from the next
// token.
std::string write_operations(std::span<const ContentOperation> operations) {
    std::string out;
    for (const auto& operation : operations) {
        out += write_operation(operation);
        out += '\n';
    }
    return out;
}

}  // namespace core::content
