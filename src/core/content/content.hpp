// Content streams: the parser that turns content bytes into operations and writes them
// back, and the operations through which editing changes what a page draws (its whole
// content, content added in front of or behind it, its resources).
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/geometry.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace core::content {

struct Colour {
    float red = 0;
    float green = 0;
    float blue = 0;

    friend bool operator==(const Colour&, const Colour&) = default;
};

// A gray, RGB or CMYK colour array as RGB; non-numbers in the array are skipped. Nothing
// for any other count of numbers. Values are not clamped.
std::optional<Colour> colour_from_array(QPDFObjectHandle object);

// ---- Operands and operations ----------------------------------------------------------

struct ContentOperand;
using OperandArray = std::vector<ContentOperand>;
// Entries in written order; duplicate keys are all kept. Keys are name bytes without "/".
using OperandDictionary = std::vector<std::pair<std::string, ContentOperand>>;

// One operand value. Integers and reals are not told apart.
struct ContentOperand {
    enum class Kind { Number, Name, String, Array, Dictionary, Boolean, Null };
    struct Name {
        std::string bytes;  // after #xx decoding, without the slash
        friend bool operator==(const Name&, const Name&) = default;
    };

    // Alternatives in the order of Kind.
    std::variant<double, Name, std::string, OperandArray, OperandDictionary, bool, std::monostate> value =
        std::monostate{};

    Kind kind() const { return static_cast<Kind>(value.index()); }
    const double* number() const { return std::get_if<double>(&value); }
    // The name's bytes, or nullptr when the operand is not a Name.
    const std::string* name() const;
    const std::string* string() const { return std::get_if<std::string>(&value); }
    const OperandArray* array() const { return std::get_if<OperandArray>(&value); }
    const OperandDictionary* dictionary() const { return std::get_if<OperandDictionary>(&value); }

    static ContentOperand make_number(double x) { return {x}; }
    static ContentOperand make_name(std::string bytes) { return {Name{std::move(bytes)}}; }
    static ContentOperand make_string(std::string bytes) { return {std::move(bytes)}; }

    friend bool operator==(const ContentOperand&, const ContentOperand&) = default;
};

struct InlineImage {
    OperandDictionary entries;  // keys as written; abbreviations are not expanded
    std::string data;

    friend bool operator==(const InlineImage&, const InlineImage&) = default;
};

// The content stream operators, named as written ("T*" is TStar, "'" Quote, '"' DoubleQuote);
// anything else is Unknown.
enum class Operator : std::uint8_t {
    Unknown,
    w, J, j, M, d, ri, i, gs,                  // graphics state
    q, Q, cm,                                  // saving and changing it
    m, l, c, v, y, h, re,                      // path construction
    S, s, f, F, fStar, B, BStar, b, bStar, n,  // path painting
    W, WStar,                                  // clipping
    BT, ET,
    Tc, Tw, Tz, TL, Tf, Tr, Ts,                // text state
    Td, TD, Tm, TStar,                         // text positioning
    Tj, TJ, Quote, DoubleQuote,                // text showing
    d0, d1,                                    // glyph procedures
    CS, cs, SC, SCN, sc, scn, G, g, RG, rg, K, k,
    sh, Do, BI, ID, EI,
    MP, DP, BMC, BDC, EMC,                     // marked content
    BX, EX,
};

inline constexpr std::array<std::string_view, 74> kOperatorSpellings = {
    "",   "w",  "J",  "j",  "M",  "d",  "ri", "i",   "gs",  "q",   "Q",  "cm", "m",  "l",  "c",
    "v",  "y",  "h",  "re", "S",  "s",  "f",  "F",   "f*",  "B",   "B*", "b",  "b*", "n",  "W",
    "W*", "BT", "ET", "Tc", "Tw", "Tz", "TL", "Tf",  "Tr",  "Ts",  "Td", "TD", "Tm", "T*", "Tj",
    "TJ", "'",  "\"", "d0", "d1", "CS", "cs", "SC",  "SCN", "sc",  "scn", "G", "g",  "RG", "rg",
    "K",  "k",  "sh", "Do", "BI", "ID", "EI", "MP",  "DP",  "BMC", "BDC", "EMC", "BX", "EX",
};

// The operator's keyword; empty for Unknown.
constexpr std::string_view operator_spelling(Operator op) { return kOperatorSpellings[static_cast<std::size_t>(op)]; }

// The operator a keyword names. Called for every parsed operation, so it switches on the
// bytes rather than searching the table.
Operator operator_from_keyword(std::string_view keyword);

// One operation of a content stream. `source` points into the parsed bytes and is valid
// while those are.
struct ContentOperation {
    std::vector<ContentOperand> operands;
    std::optional<InlineImage> inline_image;  // only for BI
    // From the first byte of the first operand (of the operator when there is none) to the
    // last byte of the operator; for "BI" to the end of the closing "EI".
    std::string_view source;
    Operator op = Operator::Unknown;
    // The operator's bytes at the end of `source` (at its start for BI): a length rather than
    // a view keeps the operation as small as it was before it had `op`, for the parser.
    std::uint32_t keyword_size = 0;

    // The operator as written; empty for an operation made in code without a source.
    std::string_view keyword() const {
        return inline_image ? source.substr(0, keyword_size) : source.substr(source.size() - keyword_size);
    }
    // The keyword to write: an Unknown operator's own text.
    std::string_view spelling() const { return op == Operator::Unknown ? keyword() : operator_spelling(op); }

    // Same operator, operands and inline image, wherever the bytes came from.
    bool same_as(const ContentOperation& other) const {
        return spelling() == other.spelling() && operands == other.operands && inline_image == other.inline_image;
    }
};

// ---- Parsing and writing --------------------------------------------------------------

// The bytes being tokenized and the current position in them.
struct Reader {
    std::string_view bytes;
    size_t pos = 0;
};

struct Token {
    enum class Kind { Operand, Operator, EndArray, EndDictionary, EndOfInput };
    Kind kind = Kind::EndOfInput;
    ContentOperand operand;    // Operand
    std::string_view keyword;  // Operator
    size_t start = 0;          // first byte of the token
};

// One token; arrays and dictionaries are read whole (at most 64 levels deep, deeper
// levels come back empty).
Token next_operand(Reader& reader, int depth);

// The operations of a content stream one at a time, for a reader that keeps none of them: a
// page's list of operations takes ten times its bytes. As parse_content, whose list this
// gives in order.
class OperationReader {
public:
    explicit OperationReader(std::string_view bytes) : reader_{bytes, 0} {}
    // The next operation, or nothing past the last; it points into the bytes.
    std::optional<ContentOperation> next();

private:
    Reader reader_;
    std::vector<ContentOperand> stack_;
    size_t pending_start_ = 0;
};

// The operations of a content stream in stream order. Never fails: malformed input is
// read as far as it makes sense and stray tokens are skipped.
std::vector<ContentOperation> parse_content(std::string_view bytes);
// The operations point into the bytes: a temporary string would leave them dangling.
std::vector<ContentOperation> parse_content(std::string&& bytes) = delete;
template <size_t N>
std::vector<ContentOperation> parse_content(const char (&literal)[N]) {
    return parse_content(std::string_view(literal, N - 1));
}

// The value of the first "ColorSpace" or "CS" entry, or nullptr.
const ContentOperand* inline_image_colour_space(const OperandDictionary& entries);

// Operators that build a path (m, l, c, v, y, h, re) and that paint or end one (n included).
bool is_path_construction(Operator op);
bool is_path_painting(Operator op);

// The first six operands as a matrix, when all six are numbers.
std::optional<pdf::Matrix> operands_matrix(std::span<const ContentOperand> operands);

// "a b c d e f cm" and a line feed, the numbers written with write_number.
std::string matrix_operator(const pdf::Matrix& m);

// Content text that parses back to the same operand or operations. Numbers keep their
// full precision (unlike write_number, which is for values the program computes).
void write_operand(std::string& out, const ContentOperand& operand);
std::string write_operation(const ContentOperation& operation);  // without a line break
std::string write_operations(std::span<const ContentOperation> operations);  // one per line

// ---- Page content and resources -------------------------------------------------------

// The page's content streams, each decoded (its stored bytes when decoding fails) and
// followed by a line feed.
std::string page_content_bytes(pdf::PdfDocument& doc, pdf::ObjectId page);

// Adds `bytes` as a new content stream drawn over (behind = false) or under (behind = true)
// what the page draws. Content that does not stand inside balanced q/Q is first wrapped so
// that its graphics state cannot reach what is drawn after it.
pdf::CoreResult<void> append_page_content(pdf::PdfDocument& doc, pdf::ObjectId page, std::string_view bytes, bool behind);

// The page's name for the object in the resource category ("Font", "XObject", "ExtGState"
// or another): the existing one when the category already refers to it, otherwise a fresh
// "MF", "MX", "MG" or "MR" name. Gives the page Resources of its own.
pdf::CoreResult<std::string> add_page_resource(pdf::PdfDocument& doc, pdf::ObjectId page, std::string_view category,
                                          pdf::ObjectId object);

// A new ExtGState with fill and stroke opacity, given to the page; its resource name.
pdf::CoreResult<std::string> opacity_gstate(pdf::PdfDocument& doc, pdf::ObjectId page, double opacity);

// The page's own direct Resources dictionary (a copy of the effective ones), for changing.
pdf::CoreResult<QPDFObjectHandle> own_page_resources(pdf::PdfDocument& doc, pdf::ObjectId page);

// Removes the name from the resource category; nothing changes when it is not there.
pdf::CoreResult<void> remove_page_resource(pdf::PdfDocument& doc, pdf::ObjectId page, std::string_view category,
                                      std::string_view name);

// Replaces the page's content with one new stream holding `bytes`.
pdf::CoreResult<void> set_page_contents(pdf::PdfDocument& doc, pdf::ObjectId page, std::string_view bytes);

// The ids of the page's content streams, in order (one reference or an array of them).
std::vector<pdf::ObjectId> page_content_ids(pdf::PdfDocument& doc, pdf::ObjectId page);

}  // namespace core::content
