// The lexer, the parsers and the program cache: what compiles, to which records, and the
// exact error texts; truncated and garbage texts give a failure text, never a crash.
#include "core/js/interpreter.hpp"
#include "core/js/lexer.hpp"
#include "script_runner.hpp"

#include <gtest/gtest.h>

#include <random>

using core::js::BinaryOp;
using core::js::ExprKind;
using core::js::Interpreter;
using core::js::StmtKind;
using core::js::TokenKind;

namespace {

std::string compile_error(const std::string& text) {
    Interpreter in;
    Interpreter::RunGuard guard(in);
    auto p = in.compile(text);
    return p ? "ok" : p.error().text;
}

// E4X's attribute access reads as a member named with the "@": scripts written for hosts
// that know XML compile, and an attribute is an ordinary property.
TEST(JsCompile, AttributeAccessIsAMemberNamedWithItsAt) {
    EXPECT_EQ(js_test::run_fresh("var o = {}; o['@name'] = 'kept'; o.@name"), "kept");
    EXPECT_EQ(js_test::run_fresh("function f(x) { return x.@value } typeof f"), "function");
}

TEST(JsCompile, ErrorTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"/* open", "line 1: a comment is not closed"},
        {"\n\nx = /ab", "line 3: a pattern is not closed"},
        {"0x ", "line 1: a number is not complete"},
        {"1e ", "line 1: a number runs into a name"},
        {"3in", "line 1: a number runs into a name"},
        {"'abc", "line 1: a text in quotes is not closed"},
        {"'ab\ncd'", "line 1: a text in quotes is not closed"},
        {"a # b", "line 1: the character \"#\" does not belong here"},
        {"var n = items[j].@name.toString()", "ok"},
        {"a @ b", "line 1: \"@\" does not belong here"},
        {"a.@", "line 1: the script ends too early"},
        {"a.@1", "line 1: 1 does not belong here"},
        {"a = 1 b = 2", "line 1: \"b\" does not belong here"},
        {"a = 1\nb = 2", "ok"},
        {"{ a = 1 }", "ok"},
        {"try {}", "line 1: \"try\" needs a \"catch\" or a \"finally\""},
        {"try {} catch {}", "ok"},
        {"with (o) {}", "line 1: \"with\" is not supported"},
        {"class A {}", "line 1: \"class\" is not supported"},
        {"default: x", "line 1: \"default\" does not belong here"},
        {"{\n\n", "line 3: a \"}\" is missing"},
        {"switch (x) {", "line 1: the script ends too early"},
        {"for (var k = 0 in o) {}", "line 1: this loop has no variable to count with"},
        {"for (a, b in o) {}", "line 1: this loop has no variable to count with"},
        {"for (f() in o) {}", "line 1: this loop has no variable to count with"},
        {"for (a = k in o) {}", "line 1: this loop has no variable to count with"},
        {"for (x.y in o) {} for (a[0] of l) {} for (;;) {} for (a = (k in o);;) {}", "ok"},
        {"f() = 1", "line 1: this cannot be given a value"},
        {"(a + 1) = 2", "line 1: this cannot be given a value"},
        {"(a) = 1", "ok"},
        {"++f()", "line 1: this cannot be counted up or down"},
        {"5++", "line 1: this cannot be counted up or down"},
        {"var if", "line 1: \"if\" does not belong here"},
        {"a.if; ({if: 1})", "ok"},
        {"a.b.", "line 1: the script ends too early"},
        {"a.+", "line 1: \"+\" does not belong here"},
        {"x => x", "line 1: \"=>\" does not belong here"},
        {"({get a() {}})", "line 1: \"a\" does not belong here"},
        {"({a})", "line 1: \"}\" does not belong here"},
        {"f(,)", "line 1: \",\" does not belong here"},
        {"12 34", "line 1: 34 does not belong here"},
        {"a 'x'", "line 1: a text in quotes does not belong here"},
        {"function f(a, a, b,) {} f(1, 2,)", "ok"},
        {"do x++; while (x < 3) y()", "ok"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(compile_error(text), expected) << text;
}

TEST(JsCompile, ExactSizeLimit) {
    std::string text = "1;" + std::string(0x400000 - 2, ' ');
    EXPECT_EQ(compile_error(text), "ok");
    EXPECT_EQ(compile_error(text + " "), "the script is too large");
}

TEST(JsCompile, LexerNumbersTextsAndPatterns) {
    auto tokens = core::js::lex("0777 089 07a .5 1. 0x1F 1..a");
    ASSERT_TRUE(tokens.has_value());
    std::vector<double> numbers;
    for (const auto& t : *tokens)
        if (t.kind == TokenKind::Number) numbers.push_back(t.number);
    EXPECT_EQ(numbers, (std::vector<double>{511, 89, 7, 0.5, 1, 31, 1}));

    auto text = core::js::lex(R"('\u0041\x41 \uD83D\uDE00 \uD800 \uzz \0 \01 \q' "a\
b")");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ((*text)[0].text.view(), std::string("AA \xF0\x9F\x98\x80 \xEF\xBF\xBD uzz ") + std::string(1, '\0') +
                                          " 01 q");
    EXPECT_EQ((*text)[1].text.view(), "ab");
    EXPECT_EQ((*text)[2].line, 2u);

    auto slashes = core::js::lex("a / b / c; x = /[/]p/gi; ) / 2; } /q/; i++ / 2");
    ASSERT_TRUE(slashes.has_value());
    std::vector<std::string> kinds;
    for (const auto& t : *slashes) {
        if (t.kind == TokenKind::Pattern) kinds.push_back("P:" + std::string(t.text.view()) + "/" + std::string(t.flags.view()));
        else if (t.kind == TokenKind::Punctuator && t.punctuator == "/") kinds.push_back("div");
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"div", "div", "P:[/]p/gi", "div", "P:q/", "div"}));

    auto lines = core::js::lex("a /* one\ntwo */ b");
    ASSERT_TRUE(lines.has_value());
    EXPECT_TRUE((*lines)[1].newline_before);
    EXPECT_EQ((*lines)[1].line, 2u);
}

TEST(JsCompile, TreeShapes) {
    Interpreter in;
    Interpreter::RunGuard guard(in);
    auto tree = [&](const std::string& text) {
        auto p = in.compile(text);
        EXPECT_TRUE(p.has_value()) << text;
        return *p;
    };
    {
        auto p = tree("1 - 2 - 3");
        const auto& top = p->expressions[p->statements[p->functions.back().body[0]].a];
        ASSERT_EQ(top.kind, ExprKind::Binary);
        EXPECT_EQ(BinaryOp(top.op), BinaryOp::Sub);
        EXPECT_EQ(p->expressions[top.a].kind, ExprKind::Binary);  // (1 - 2) - 3
    }
    {
        auto p = tree("new a.b(c).d");
        const auto& top = p->expressions[p->statements[p->functions.back().body[0]].a];
        ASSERT_EQ(top.kind, ExprKind::Member);
        EXPECT_EQ(p->expressions[top.a].kind, ExprKind::New);
        EXPECT_EQ(p->expressions[p->expressions[top.a].a].kind, ExprKind::Member);
    }
    {
        auto p = tree("new new a()()");
        const auto& top = p->expressions[p->statements[p->functions.back().body[0]].a];
        ASSERT_EQ(top.kind, ExprKind::New);
        EXPECT_TRUE(top.list.empty());
        EXPECT_EQ(p->expressions[top.a].kind, ExprKind::Call);
    }
    {
        auto p = tree("var a; var a = 2; function f() { arguments } for (var k in o) {}");
        const auto& main = p->functions.back();
        EXPECT_EQ(main.vars.size(), 2u);  // a, k
        EXPECT_FALSE(main.needs_arguments);
        ASSERT_EQ(main.functions.size(), 1u);
        EXPECT_TRUE(p->functions[main.functions[0].second].needs_arguments);
        EXPECT_EQ(p->statements[main.body[2]].kind, StmtKind::Empty);
        EXPECT_EQ(p->statements[main.body[3]].kind, StmtKind::ForIn);
    }
    {
        auto p = tree("[1, , 2]; [1,]; [,]; ({1.5: a, 1.50: b})");
        const auto& body = p->functions.back().body;
        EXPECT_EQ(p->expressions[p->statements[body[0]].a].list.size(), 3u);
        EXPECT_EQ(p->expressions[p->statements[body[1]].a].list.size(), 1u);
        EXPECT_EQ(p->expressions[p->statements[body[2]].a].list.size(), 1u);
        EXPECT_EQ(p->expressions[p->statements[body[3]].a].keys[1].view(), "1.5");
    }
}

TEST(JsCompile, ProgramCache) {
    Interpreter in;
    Interpreter::RunGuard guard(in);
    auto a = in.compile("x = 1");
    auto b = in.compile("x = 1");
    auto c = in.compile("x = 1 ");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->get(), b->get());
    EXPECT_NE(a->get(), c->get());
    for (int i = 0; i < 520; ++i) ASSERT_TRUE(in.compile("y = " + std::to_string(i)).has_value());
    auto again = in.compile("x = 1");
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(again->get(), a->get());
    EXPECT_FALSE(in.compile("/*").has_value());
    EXPECT_EQ(in.program_cache.count("/*"), 0u);
}

TEST(JsCompile, TruncatedAndGarbageTextsNeverCrash) {
    const std::string samples[] = {
        "function f(a, b) { var s = 'x\\u0041'; for (var i = 0; i < a.length; i++) { s += a[i] } return s }",
        "outer: for (k in o) { switch (k) { case 'a': continue outer; default: break outer } }",
        "try { x = {a: [1, 2, {b: /p[/]q/g}], 'c': function () { return this } } } catch (e) { throw e } finally { y-- }",
        "var t = a ? b : c ? d : e, u = new F(1)(2).g[h] >>>= 3; do ; while (0)",
    };
    std::mt19937 random(12345);
    size_t failures = 0, runs = 0;
    for (const auto& s : samples) {
        for (size_t cut = 0; cut <= s.size(); ++cut) {
            std::string text = s.substr(0, cut);
            Interpreter in;
            Interpreter::RunGuard guard(in);
            auto p = in.compile(text);
            ++runs;
            if (!p) {
                ++failures;
                EXPECT_FALSE(p.error().text.empty());
                EXPECT_TRUE(p.error().text.starts_with("line ") || p.error().text == core::js::kNestedTooDeeply)
                    << p.error().text;
            }
        }
    }
    EXPECT_GT(failures, 0u);
    const std::string alphabet = "(){}[];,.=+-*/%<>!&|^~?:'\"\\ \nabcfinvrtw0123456789x#$_\xC3\xA9\xFF";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        size_t length = random() % 60;
        for (size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
        std::string out = js_test::run_fresh(text);
        if (out.starts_with("error: ")) {
            EXPECT_GT(out.size(), 7u) << text;
        }
        ++runs;
    }
    EXPECT_EQ(runs, 3000u + [&] {
        size_t n = 0;
        for (const auto& s : samples) n += s.size() + 1;
        return n;
    }());
}

}  // namespace
