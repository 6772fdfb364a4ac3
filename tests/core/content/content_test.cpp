#include "core/content/content.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace core;
using namespace core::content;
using content::Colour;
using content::Reader;

TEST(ColourFromArray, GrayRgbCmykAndOtherCounts) {
    struct Case {
        std::string array;
        std::optional<Colour> out;
    } cases[] = {
        {"[0.5]", Colour{0.5f, 0.5f, 0.5f}},
        {"[1 0 0.25]", Colour{1, 0, 0.25f}},
        {"[0 0 0 1]", Colour{0, 0, 0}},
        {"[0 1 0 0]", Colour{1, 0, 1}},
        {"[0.5 0 0 0.5]", Colour{0.25f, 0.5f, 0.5f}},
        {"[(x) 1 /N 0 null 0]", Colour{1, 0, 0}},  // non-numbers are skipped
        {"[3 0 R 0 0]", Colour{0.75f, 0, 0}},
        {"[2 -1 0]", Colour{2, -1, 0}},            // not clamped
        {"[1 0]", std::nullopt},
        {"[]", std::nullopt},
        {"[0 0 0 0 0]", std::nullopt},
        {"1", std::nullopt},
        {"4 0 R", Colour{0, 1, 0}},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R /C " + c.array + " >>",
                                               "<< /Type /Pages /Kids [] /Count 0 >>", "0.75", "[0 1 0]"},
                                              "/Root 1 0 R"));
        EXPECT_EQ(content::colour_from_array(doc.qpdf().getRoot().getKey("/C")), c.out) << c.array;
    }
}

namespace {

using content::ContentOperand;
using content::ContentOperation;
using content::parse_content;

ContentOperand num(double x) { return ContentOperand::make_number(x); }
ContentOperand name(std::string s) { return ContentOperand::make_name(std::move(s)); }
ContentOperand str(std::string s) { return ContentOperand::make_string(std::move(s)); }

// The single operand of a one-operation stream "<operand> X".
ContentOperand only_operand(const std::string& text) {
    const std::string bytes = text + " X";
    auto ops = parse_content(bytes);
    EXPECT_EQ(ops.size(), 1u) << text;
    if (ops.size() != 1 || ops[0].operands.size() != 1) {
        ADD_FAILURE() << "not one operand: " << text;
        return {};
    }
    return ops[0].operands[0];
}

std::vector<std::string> operators(const std::vector<ContentOperation>& ops) {
    std::vector<std::string> out;
    for (auto& op : ops) out.emplace_back(op.keyword());
    return out;
}

// Written back and parsed again, the operations are the same.
void expect_round_trip(std::string_view bytes) {
    auto ops = parse_content(bytes);
    std::string written = content::write_operations(ops);
    auto again = parse_content(written);
    ASSERT_EQ(again.size(), ops.size()) << written;
    for (size_t i = 0; i < ops.size(); ++i)
        EXPECT_TRUE(again[i].same_as(ops[i])) << i << ": " << content::write_operation(ops[i]) << " vs "
                                              << content::write_operation(again[i]);
}

}  // namespace

TEST(ParseContent, OperationsAndSourceSpans) {
    std::string text = "q 1 0 0 1 10 20 cm /Im0 Do Q";
    auto ops = parse_content(text);
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(operators(ops), (std::vector<std::string>{"q", "cm", "Do", "Q"}));
    EXPECT_EQ(ops[1].source, "1 0 0 1 10 20 cm");
    EXPECT_EQ(ops[1].source.data(), text.data() + 2);
    EXPECT_EQ(ops[2].operands, std::vector<ContentOperand>{name("Im0")});
    EXPECT_EQ(ops[0].source, "q");
    EXPECT_EQ(*content::operands_matrix(ops[1].operands), (pdf::Matrix{1, 0, 0, 1, 10, 20}));

    // A comment between operands is inside the span, one before the first operand is not.
    auto commented = parse_content("% lead\n  1 % mid\n 2 m");
    ASSERT_EQ(commented.size(), 1u);
    EXPECT_EQ(commented[0].source, "1 % mid\n 2 m");

    // Operands left at the end make no operation; stray closers are skipped.
    EXPECT_EQ(operators(parse_content("] >> > ) } { 0 g 1 2 3")), std::vector<std::string>{"g"});
    EXPECT_TRUE(parse_content("").empty());
}

TEST(ParseContent, StringsNamesAndKeywords) {
    struct Case {
        std::string text;
        ContentOperand value;
    } cases[] = {
        {"(a(b)c)", str("a(b)c")},
        {"(a\\)b)", str("a)b")},
        {"(\\101)", str("A")},
        {"(\\1012)", str("A2")},
        {"(\\777)", str("\xFF")},
        {"(a\\\nb\\\r\nc)", str("abc")},
        {"(x\ry\r\nz)", str("x\ny\nz")},
        {"(\\n\\r\\t\\b\\f\\q)", str("\n\r\t\b\fq")},
        {"<48 65 6C6C 6F>", str("Hello")},
        {"<4>", str("\x40")},
        {"<>", str("")},
        {"/A#42", name("AB")},
        {"/A#4", name("A#4")},
        {"/", name("")},
        {"+5", num(5)},
        {"--5", num(-5)},
        {".5", num(0.5)},
        {"5.", num(5)},
        {"..5", num(0)},
        {"1.5.3", num(1.5)},
        {"12-3", num(12)},
        {"-.25", num(-0.25)},
        {"true", ContentOperand{true}},
        {"false", ContentOperand{false}},
        {"null", ContentOperand{}},
        {"[1 (a) /N [2]]", ContentOperand{content::OperandArray{num(1), str("a"), name("N"),
                                                                  ContentOperand{content::OperandArray{num(2)}}}}},
        {"<< /A 1 /B << /C /D >> /A 2 >>",
         ContentOperand{content::OperandDictionary{{"A", num(1)},
                                                   {"B", ContentOperand{content::OperandDictionary{{"C", name("D")}}}},
                                                   {"A", num(2)}}}},
        // A key followed by an operator is dropped; reading goes on with the next key.
        {"<< /A op /B 2 3 /C 4 >>", ContentOperand{content::OperandDictionary{{"B", num(2)}, {"C", num(4)}}}},
        {"[1 op 2 >>]", ContentOperand{content::OperandArray{num(1), num(2)}}},
        {"1" + std::string(400, '0'), num(1.7976931348623157e308)},
        {"0." + std::string(400, '0') + "1", num(0)},
    };
    for (const auto& c : cases) EXPECT_EQ(only_operand(c.text), c.value) << c.text;

    // Exponents and lone signs are operators.
    EXPECT_EQ(operators(parse_content("1e5 - + . 5+")), (std::vector<std::string>{"1e5", "-", "+", ".", "5+"}));
}

TEST(ParseContent, UnterminatedInputEndsWithWhatWasRead) {
    EXPECT_EQ(parse_content("(abc").size(), 0u);  // operands without an operator
    auto ops = parse_content("[1 2 (abc");
    EXPECT_TRUE(ops.empty());
    Reader r{"(abc", 0};
    EXPECT_EQ(content::next_operand(r, 0).operand, str("abc"));
    Reader hex{"<414", 0};
    EXPECT_EQ(content::next_operand(hex, 0).operand, str("A@"));
    Reader dict{"<< /A [1 2", 0};
    EXPECT_EQ(content::next_operand(dict, 0).operand,
              (ContentOperand{content::OperandDictionary{{"A", ContentOperand{content::OperandArray{num(1), num(2)}}}}}));
    Reader slash{"(ab\\", 0};
    EXPECT_EQ(content::next_operand(slash, 0).operand, str("ab"));
}

TEST(ParseContent, DeepNestingIsFlattenedNotRejected) {
    // 70 levels: the levels past 64 come back empty and their closers end outer levels.
    std::string deep = std::string(70, '[') + "1" + std::string(70, ']') + " X";
    auto ops = parse_content(deep);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().keyword(), "X");
    int levels = 0;
    const ContentOperand* at = &ops[0].operands[0];
    while (at->array() && !at->array()->empty()) {
        ++levels;
        at = &at->array()->front();
    }
    EXPECT_EQ(levels, 64);

    // A million unclosed brackets and dictionaries: no crash, bounded work.
    std::string hostile = std::string(1'000'000, '[') + std::string(500'000, '<');
    hostile.insert(500'000, "<<");
    EXPECT_NO_FATAL_FAILURE(parse_content(hostile));
}

TEST(ParseContent, InlineImages) {
    // Computed length: 8 bytes of data even though they contain "EI".
    std::string text = "q BI /W 4 /H 2 /BPC 8 /CS /G ID EI EI\n\x01\x02 EI Q";
    auto ops = parse_content(text);
    ASSERT_EQ(operators(ops), (std::vector<std::string>{"q", "BI", "Q"}));
    ASSERT_TRUE(ops[1].inline_image);
    EXPECT_EQ(ops[1].inline_image->data, std::string("EI EI\n\x01\x02", 8));
    EXPECT_EQ(ops[1].inline_image->entries.size(), 4u);
    EXPECT_EQ(ops[1].inline_image->entries[3].first, "CS");
    EXPECT_EQ(*content::inline_image_colour_space(ops[1].inline_image->entries), name("G"));
    EXPECT_TRUE(ops[1].source.starts_with("BI /W"));
    EXPECT_TRUE(ops[1].source.ends_with("\x02 EI"));

    // With a filter, the data ends before the first white-space-preceded "EI" that ends a token.
    auto filtered = parse_content("BI /W 4 /H 2 /F /AHx ID 00EIx 11\nEI2 22\nEI Q");
    ASSERT_EQ(operators(filtered), (std::vector<std::string>{"BI", "Q"}));
    EXPECT_EQ(filtered[0].inline_image->data, "00EIx 11\nEI2 22");

    // A CR LF after ID counts as one white-space byte; "EI" right at the start is empty data.
    auto empty = parse_content("BI /F /A ID\r\nEI Q");
    ASSERT_EQ(operators(empty), (std::vector<std::string>{"BI", "Q"}));
    EXPECT_EQ(empty[0].inline_image->data, "");

    // No closing EI: the rest of the content is data and the image is the last operation.
    auto open = parse_content("0 g BI /W 2 /H 2 /BPC 8 /CS /RGB ID abc");
    ASSERT_EQ(operators(open), (std::vector<std::string>{"g", "BI"}));
    EXPECT_EQ(open[1].inline_image->data, "abc");
    EXPECT_EQ(open[1].source.size(), std::string_view("BI /W 2 /H 2 /BPC 8 /CS /RGB ID abc").size());

    // A key followed directly by ID swallows it; the dictionary runs on to the next ID.
    auto swallowed = parse_content("BI /W ID /H 1 ID x\nEI Q");
    ASSERT_EQ(operators(swallowed), (std::vector<std::string>{"BI", "Q"}));
    EXPECT_EQ(swallowed[0].inline_image->entries, (content::OperandDictionary{{"H", num(1)}}));
    EXPECT_EQ(swallowed[0].inline_image->data, "x");

    // Operands before BI are discarded; a dictionary cut off by the end has empty data.
    auto cut = parse_content("1 2 BI /W 1");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_TRUE(cut[0].operands.empty());
    EXPECT_EQ(cut[0].inline_image->entries, (content::OperandDictionary{{"W", num(1)}}));
    EXPECT_EQ(cut[0].inline_image->data, "");

    // An image mask counts one bit per pixel: 9 wide is 2 bytes a row.
    auto mask = parse_content("BI /IM true /W 9 /H 2 ID ABCD\nEI Q");
    EXPECT_EQ(mask[0].inline_image->data, "ABCD");
}

TEST(ParseContent, InlineImageLengthArithmeticIsChecked) {
    // Sizes whose products overflow 64 bits, or that run past the end of the content, fall
    // back on the search for EI instead of reading beyond the bytes.
    const char* dictionaries[] = {
        "/W 4294967296 /H 4294967296 /BPC 8 /CS /RGB",
        "/W 1e30 /H 2 /BPC 8 /CS /G",  // 1e30 is an operator: the length cannot be computed
        "/W 100000000000000000000 /H 100000000000000000000 /BPC 8 /CS /CMYK",
        "/W 18446744073709551615 /H 3 /BPC 1 /CS /G",
        "/W 6148914691236517206 /H 1 /BPC 1 /CS /RGB",
        "/W 1000 /H 1000 /BPC 8 /CS /G",
        "/W -5 /H 2 /BPC 8 /CS /G",
    };
    for (const char* dict : dictionaries) {
        std::string text = std::string("BI ") + dict + " ID xy\nEI Q";
        auto ops = parse_content(text);
        ASSERT_EQ(operators(ops), (std::vector<std::string>{"BI", "Q"})) << dict;
        EXPECT_EQ(ops[0].inline_image->data, "xy") << dict;
    }
}

TEST(ParseContent, MatrixOperands) {
    std::vector<ContentOperand> six{num(1), num(0), num(0), num(1), name("X"), num(5)};
    EXPECT_FALSE(content::operands_matrix(six));
    std::vector<ContentOperand> seven{num(1), num(2), num(3), num(4), num(5), num(6), num(7)};
    EXPECT_EQ(*content::operands_matrix(seven), (pdf::Matrix{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(content::operands_matrix(std::vector<ContentOperand>{num(1)}));
    EXPECT_EQ(content::matrix_operator({1, 0, 0, 1, 72, -0.5}), "1 0 0 1 72 -0.5 cm\n");
    EXPECT_EQ(content::matrix_operator({0.333333, 0, 0, 1, 1e20, std::nan("")}),
              "0.3333 0 0 1 100000000000000000000 0 cm\n");
}

TEST(ContentOperators, EveryKeywordNamesItsOwnOperator) {
    // Each spelling once, and read back to its own operator.
    std::set<std::string_view> spellings;
    for (std::size_t i = 1; i < content::kOperatorSpellings.size(); ++i) {
        const auto op = static_cast<content::Operator>(i);
        EXPECT_TRUE(spellings.insert(content::operator_spelling(op)).second) << i;
        EXPECT_EQ(content::operator_from_keyword(content::operator_spelling(op)), op) << i;
    }
    EXPECT_EQ(spellings.size(), 73u);

    // No other keyword of up to three bytes names an operator.
    std::size_t known = 0;
    std::string word;
    auto check = [&] {
        const auto op = content::operator_from_keyword(word);
        if (op == content::Operator::Unknown) return;
        ++known;
        EXPECT_EQ(content::operator_spelling(op), word);
    };
    for (int a = 0; a < 256; ++a) {
        word.assign(1, static_cast<char>(a));
        check();
        for (int b = 0; b < 256; ++b) {
            word.assign({static_cast<char>(a), static_cast<char>(b)});
            check();
        }
    }
    const std::string_view third = "*'\"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (char a : third)
        for (char b : third)
            for (char c : third) {
                word.assign({a, b, c});
                check();
            }
    EXPECT_EQ(known, 73u);

    for (std::string_view other : {"", "BDCX", "SCNX", "scN", "Bdc", "EMC ", " q", "TJJ", "qq"})
        EXPECT_EQ(content::operator_from_keyword(other), content::Operator::Unknown) << other;
}

TEST(ContentOperators, ParsedWrittenAndCompared) {
    using content::Operator;
    const auto ops = parse_content("q 2 w /P BMC (a) ' 1 2 (b) \" T* f* BI /W 1 ID x EI EMC frob Q");
    std::vector<Operator> found;
    for (const auto& op : ops) found.push_back(op.op);
    EXPECT_EQ(found, (std::vector<Operator>{Operator::q, Operator::w, Operator::BMC, Operator::Quote, Operator::DoubleQuote,
                                            Operator::TStar, Operator::fStar, Operator::BI, Operator::EMC,
                                            Operator::Unknown, Operator::Q}));
    EXPECT_EQ(ops[9].keyword(), "frob");
    EXPECT_EQ(ops[7].keyword(), "BI");
    EXPECT_EQ(content::write_operation(ops[9]), "frob");

    // An operation made in code is written with its operator's spelling.
    const content::ContentOperation made{{ContentOperand::make_number(2)}, std::nullopt, {}, Operator::w};
    EXPECT_EQ(content::write_operation(made), "2 w");
    EXPECT_TRUE(made.same_as(ops[1]));
    EXPECT_FALSE(made.same_as(ops[0]));
    const content::ContentOperation other{{}, std::nullopt, "frab", Operator::Unknown, 4};
    EXPECT_FALSE(other.same_as(ops[9]));
    EXPECT_EQ(content::write_operation(other), "frab");
}

TEST(WriteContent, RoundTripsEveryKind) {
    expect_round_trip(
        "q 0.1 0 0 -2.5e 1 2 3 4 5 6 cm /F#20a 12 Tf [(a\\(b) -250 <00FF1234> (\\\\)] TJ "
        "(\x80\x81\x82\x83\r\n) Tj <</MCID 3 /A [true false null] /B <<>>>> BDC EMC "
        "0.000001 123456789012345678 -0.75 d0 "
        "BI /W 2 /H 1 /BPC 8 /CS /G ID \n\x01 EI BI /F /AHx ID 0a0b>\nEI "
        "BI /W 1 /H 1 ID zz");
    auto ops = parse_content("0.1 -2.5 12 (a\\)) /N#23 Tf");
    EXPECT_EQ(content::write_operation(ops[0]), "0.1 -2.5 12 (a\\)) /N#23 Tf");
    EXPECT_EQ(content::write_operation(parse_content("<0012> Tj")[0]), "<0012> Tj");
}
