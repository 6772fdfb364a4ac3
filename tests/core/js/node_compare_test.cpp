// Our interpreter against node on the same script texts: `probe js FILE` must print what
// node gives for the same text. Scripts whose answer is meant to differ are listed apart, with
// our answer and the reason.
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const char* const kSameAsNode[] = {
    // statements and completion values
    "var a = 1; if (a) { 'then' } else { 'else' }",
    "var s = 0; for (var i = 0; i < 10; i++) { if (i % 2) continue; s += i } s",
    "var n = 0; while (n < 5) n++; n",
    "var n = 0; do { n += 2 } while (n < 7); n",
    "var r = ''; outer: for (var i = 0; i < 3; i++) { for (var j = 0; j < 3; j++) { if (j > i) continue outer; if (i == 2) break outer; r += i + '' + j + ' ' } } r",
    "blk: { 'in'; break blk; 'after' }",
    // switch
    "var r = ''; switch (3) { case 1: r += 'a'; case 3: r += 'b'; case 4: r += 'c'; break; default: r += 'd' } r",
    "var r = ''; switch ('x') { case 1: r = 'one'; break; default: r = 'dflt'; case 2: r += '+two' } r",
    "switch (2) { case '2': 'text'; break; case 2: 'number' }",
    // functions, closures, this, new, prototypes
    "function add(a, b) { return a + b } add(2, 3) + add('a', 'b')",
    "var f = function (n) { return n <= 1 ? 1 : n * f(n - 1) }; f(10)",
    "function mk() { var c = 0; return function () { return c++ } } var x = mk(), y = mk(); x(); x(); y(); x() + ':' + y()",
    "function outer() { var v = 'o'; function inner() { return v + typeof arguments } return inner() } outer()",
    "var o = {n: 2, m: function () { return this.n * 10 }}; o.m()",
    "function W() { return this === undefined ? 'u' : typeof this } W()",
    "function P(x) { this.x = x } P.prototype.get = function () { return this.x }; new P(5).get()",
    "function A() {} A.prototype.k = 'proto'; var a = new A(); a.k + (a.hasOwnProperty === undefined)",
    "function R() { return {r: 1} } new R().r",
    "function A() {} function B() {} B.prototype = new A(); var b = new B(); (b instanceof B) + ',' + (b instanceof A)",
    "function f(a, b) { return arguments.length } f(1) + f(1, 2, 3)",
    "(function () { return typeof this })()",
    "var g = 1; (function () { var g = 2; return g })() + g",
    "function h() { return h.length } h()",
    // exceptions
    "try { throw 'boom' } catch (e) { 'caught ' + e }",
    "var r = []; try { try { throw 1 } finally { r[r.length] = 'f' } } catch (e) { r[r.length] = 'c' + e } r.join === undefined ? '' : r + ''",
    "function f() { try { return 'try' } finally { 'fin' } } f()",
    "function f() { try { throw 1 } catch (e) { return 'c' } finally { return 'f' } } f()",
    "try { undefined.x } catch (e) { e.name }",
    "try { notDefinedAnywhere } catch (e) { e.name }",
    "try { null() } catch (e) { e.name }",
    "try { ({}).nope() } catch (e) { e.name }",
    "var t = 0; try { t = 1; throw {code: 7} } catch (e) { t += e.code } t",
    // for-in order (insertion order for non-index keys)
    "var o = {b: 1, a: 2, c: 3}; var s = ''; for (var k in o) s += k; s",
    "var s = ''; for (var k in [7, 8, 9]) s += k; s",
    "var s = ''; for (var k in 'str') s += k; s",
    "function F() { this.own = 1 } F.prototype.inh = 2; var s = ''; for (var k in new F()) s += k + ','; s",
    // typeof
    "typeof 1 + typeof 'a' + typeof true + typeof undefined + typeof null + typeof {} + typeof [] + typeof function () {}",
    "typeof neverDeclared",
    // equality and comparisons
    "(null == undefined) + ',' + (null === undefined) + ',' + (0 == '') + ',' + ('0' == false) + ',' + (NaN == NaN)",
    "(1 == '1') + ',' + (1 === '1') + ',' + ('a' < 'b') + ',' + ('10' < '9') + ',' + ('10' < 9)",
    "var o = {}; (o == o) + ',' + (o == {}) + ',' + ({valueOf: function () { return 3 }} == 3)",
    // conversions and arithmetic
    "1 + 2 + '3' + 4 + 5",
    "'7' * '6' + ',' + ('7' - 2) + ',' + ('x' * 1) + ',' + (true + true)",
    "0.1 + 0.2",
    "1 / 3",
    "1e21 + ',' + 1e-7 + ',' + 123456789012345680000 + ',' + 0.000001",
    "var z = -0; z + ''",
    "(-1 >>> 0) + ',' + (1 << 31) + ',' + (-5 >> 1) + ',' + (~5) + ',' + (5 & 3) + ',' + (5 | 3) + ',' + (5 ^ 3)",
    "[1, 2, [3, 4]] + ''",
    "[null, undefined, 0] + ''",
    "({}) + ''",
    "+'  42  ' + +'0x1F' + +''",
    "'abc'.length + 'h\u00e9llo'.length",
    "'abc'[1] + 'abc'['2']",
    "var a = []; a[3] = 'x'; a.length + ':' + a",
    "var a = [1, 2, 3, 4]; a.length = 2; a + ''",
    "var x = '5'; x++; x",
    "var x; x += 1; x",
    "void 'ignored'",
    "!!'' + ',' + !!'0' + ',' + !!NaN + ',' + !!{}",
    "('a' in {a: 1}) + ',' + (1 in [5, 6]) + ',' + (2 in [5, 6])",
    "var o = {a: 1}; delete o.a; typeof o.a",
    "eval('var ev = 3; ev * 2')",
    "5; var y = eval('3')",
    "var s = ''; for (var ch of 'a\u00e9\u20ac') s += '[' + ch + ']'; s",
    "var x = 10; function g() { return x } function h() { var x = 20; return g() } h()",
    "var x = 1; var y = x++ + ++x; x + ':' + y",
    "var x = 5; x -= 2; x *= 3; x /= 2; x %= 4; x <<= 2; x >>= 1; x",
    "'' + (1 < 2 < 3) + (3 > 2 > 1) + (null >= 0) + (undefined == 0) + ([] == false) + ([0] == false)",
    "'' + [] + {}",
    "'5' - - '2'",
    "typeof typeof 1",
    "0 / 0 + ',' + 1 / 0 + ',' + -1 / 0 + ',' + 1e300 * 1e10",
    "2147483647 + 1 | 0",
    "function fib(n) { var a = 0, b = 1; while (n-- > 0) { var t = a + b; a = b; b = t } return a } fib(50)",
    "var s = ''; var o = {z: 1, y: 2}; o.a = 3; delete o.y; o.y = 4; for (var k in o) s += k; s",
    "var o = {valueOf: function () { return 7 }, toString: function () { return 'S' }}; (o + 1) + ',' + ('' + o) + ',' + (o * 2)",
    "var t = 0; for (var i = 0; i < 5; i++) { switch (i) { case 1: continue; case 3: t += 10; break; default: t += 1 } } t",
};

// Where this interpreter answers differently by design; each with our answer.
struct Difference {
    const char* script;
    const char* ours;
    const char* why;
};
const Difference kDifferences[] = {
    {"var o = {b: 1, 2: 'x', a: 2}; var s = ''; for (var k in o) s += k; s", "b2a",
     "own keys are listed in insertion order; node lists integer-like keys first"},
    {"typeof (5).hasOwnProperty", "undefined", "numbers offer only the Number methods"},
    {"try { null.x } catch (e) { e.message }", "cannot read \"x\" of null", "the error texts are this program's own"},
    {"(function () {}) + ''", "function () { [code] }", "a function's text never shows its source"},
    {"let x = 1; { let x = 2 } x", "2", "let and const are function-wide like var"},
    {"(function (a) { a = 2; return arguments[0] })(1)", "1",
     "arguments is a plain list of the values passed, not tied to the parameters"},
};

std::string probe_output(const std::string& script, const std::filesystem::path& dir, int index) {
    auto file = dir / ("s" + std::to_string(index) + ".js");
    test::write_file(file, script);
    auto r = test::run({test::probe_path().string(), "js", file.string()});
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

bool have_node() { return std::filesystem::exists("/usr/bin/node"); }

// One node process evaluates every script in a fresh global context, as `node -p` would,
// and prints each result's text as a JSON line (node starts slowly; once is enough).
std::vector<std::string> node_results(const std::filesystem::path& dir) {
    std::string list = "[";
    for (const char* script : kSameAsNode) {
        std::string quoted = "\"";
        for (const char* c = script; *c; ++c) {
            if (*c == '"' || *c == '\\') quoted += '\\';
            quoted += *c;
        }
        list += quoted + "\",";
    }
    list += "]";
    auto driver = dir / "driver.js";
    test::write_file(driver, "const vm = require('vm');\nfor (const s of " + list +
                                 ") { let r; try { r = String(vm.runInNewContext(s)) } catch (e) { r = 'error: ' + e }"
                                 " console.log(JSON.stringify(r)) }\n");
    auto r = test::run({"/usr/bin/node", driver.string()});
    std::vector<std::string> out;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(start, end - start);
        start = end + 1;
        // The lines are JSON strings of plain texts: undo the escapes node writes.
        std::string text;
        for (size_t i = 1; i + 1 < line.size(); ++i) {
            if (line[i] == '\\' && i + 2 < line.size()) {
                ++i;
                text += line[i] == 'n' ? '\n' : line[i];
            } else {
                text += line[i];
            }
        }
        out.push_back(text);
    }
    return out;
}

TEST(JsNodeComparison, ScriptsAnswerAsNodeDoes) {
    if (!have_node()) GTEST_SKIP() << "node is not installed";
    test::TempDir dir;
    auto theirs = node_results(dir.path());
    ASSERT_EQ(theirs.size(), std::size(kSameAsNode));
    int index = 0;
    for (const char* script : kSameAsNode) {
        EXPECT_EQ(probe_output(script, dir.path(), index), theirs[size_t(index)]) << script;
        ++index;
    }
}

TEST(JsNodeComparison, KnownDifferencesGiveOurAnswer) {
    test::TempDir dir;
    int index = 0;
    for (const auto& d : kDifferences) EXPECT_EQ(probe_output(d.script, dir.path(), index++), d.ours) << d.why;
}

TEST(JsNodeComparison, ProbeReportsFailures) {
    test::TempDir dir;
    EXPECT_EQ(probe_output("for (;;) {}", dir.path(), 0), "error: the script ran for too long and was stopped");
    EXPECT_EQ(probe_output("a b", dir.path(), 1), "error: line 1: \"b\" does not belong here");
    auto r = test::run({test::probe_path().string(), "js", (dir / "s1.js").string()});
    EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
