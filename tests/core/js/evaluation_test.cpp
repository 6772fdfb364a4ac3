// Statements, expressions, operators, property access and calls, checked through whole
// scripts: each case is a script and the text of its result.
#include "script_runner.hpp"

#include <gtest/gtest.h>

namespace {

// Both pointers refer to string literals, so nothing here owns memory. A run that fails also
// yields text, starting with "error: ", which lets a table mix expected values with expected
// failures.
struct Case {
    const char* script;
    const char* expected;
};

// A mismatch is recorded with EXPECT_EQ, so the remaining cases still run, and the script is
// printed because a table row has no name of its own. Keep each script self-contained: it must
// define the globals it reads.
void check_all(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(js_test::run_fresh(c.script), c.expected) << c.script;
}

// The result is the value of the last expression statement that ran. A declaration leaves it
// alone, so "var a = 4; a; var b = 5" gives 4. This reaches into called functions too: set()
// returns undefined and both branches are empty, yet 42 from its body remains. Hoisting also
// covers a function in a branch that is not taken, and a bare "var h" does not overwrite the
// function h.
TEST(JsEvaluation, ProgramValueAndHoisting) {
    check_all({
        {"1 + 2", "3"},
        {"var a = 4; a; var b = 5", "4"},
        {"", "undefined"},
        {"5; return 7; 8", "7"},
        {"f(); function f() { return 9 }", "9"},
        {"function g() { return 1 } function g() { return 2 } g()", "2"},
        {"function h() { return 3 } var h; h()", "3"},
        {"function set() { 42 } if (set()) {} else {}", "42"},
        {"if (x) function k() { return 'k' } var x; k()", "k"},
    });
}

// A value or return in finally replaces what came before it, even a pending throw. Running out of
// steps is different: it passes both catch and finally and stays the result. An uncaught number or
// string is shown as its text, while a plain object gets the general message even if it has a
// "message" property. The catch name lives only inside its clause, so the outer e keeps its value.
TEST(JsEvaluation, TryCatchFinally) {
    check_all({
        {"try { throw 1 } catch { 'caught' } finally { 'finally' }", "finally"},
        {"function f() { try { throw 1 } finally { return 'f' } } f()", "f"},
        {"try { null.x } catch (e) { e.name + ': ' + e.message }", "TypeError: cannot read \"x\" of null"},
        {"try { undefined.x = 1 } catch (e) { e.message }", "cannot set \"x\" of something that does not exist"},
        {"try { nothing } catch (e) { e.message }", "\"nothing\" is not defined"},
        {"try { try { for (;;) {} } catch (e) { 'no' } } finally { 'no' }", "error: the script ran for too long and was stopped"},
        {"throw 1.5", "error: 1.5"},
        {"throw 'plain'", "error: plain"},
        {"throw {message: 'm'}", "error: the script reported an error"},
        {"throw true", "error: the script reported an error"},
        {"var e = 'outer'; try { throw 'inner' } catch (e) {} e", "outer"},
    });
}

// Cases match strictly, so '2' does not match 2. When none matches, execution starts at default
// and falls through from there: 9 adds 'd', then runs case 3 and gives "d3". A labelled break
// skips the loop's update, hence "1:0" with i still 0. In the loop labelled l, the passes 0, 1 and
// 3 are added, which makes 4.
TEST(JsEvaluation, SwitchAndLabels) {
    check_all({
        {"switch (2) { case '2': 's'; break; case 2: 'n'; break; default: 'd' }", "n"},
        {"var r = ''; switch (9) { case 1: r += 1; default: r += 'd'; case 3: r += 3 } r", "d3"},
        {"var r = ''; switch (1) { case 1: case 2: r += 'x'; } r", "x"},
        {"var n = 0; outer: for (var i = 0; i < 3; i++) { for (var j = 0; j < 3; j++) { if (j == 1) continue outer; n++ } } n", "3"},
        {"var n = 0; outer: for (var i = 0; i < 3; i++) { for (;;) { n++; break outer } } n + ':' + i", "1:0"},
        {"var n = 0; l: for (var i = 0; i < 5; i++) { if (i == 2) continue; if (i == 4) break; n += i } n", "4"},
        {"b: { 1; break b; 2 }", "1"},
        {"for (var i = 0; i < 3; i++) {} i", "3"},
        {"for (;;) { break }", "undefined"},
        {"var i = 0; do { i++ } while (i < 3) i", "3"},
        {"function f() { for (var i = 0;; i++) if (i == 4) return i } f()", "4"},
    });
}

// Own names come before inherited ones, and a name found on both is visited once, so the object
// made by P gives "xy". Holes in a list are visited by both loop forms. Text is walked by
// character, not by byte. The number of for-of passes is fixed at the start: a[5] = 0 makes the
// list longer during the first pass, but n still ends at 2.
TEST(JsEvaluation, ForInAndForOf) {
    check_all({
        {"var s = ''; for (var k in 'ab') s += k; s", "01"},
        {"var s = ''; for (var k in [5, , 7]) s += k; s", "012"},
        {"var s = ''; for (var k in 42) s += k; for (k in null) s += k; s", ""},
        {"function P() {} P.prototype.x = 1; var o = new P(); o.x = 2; o.y = 3; var s = ''; for (var k in o) s += k; s", "xy"},
        {"function F() {} F.prototype.a = 1; var s = ''; for (var k in F) s += k; s", ""},
        {"var s = ''; for (var v of 'a\u00e9\u20ac') s += v + '.'; s", "a.\u00e9.\u20ac."},
        {"var s = ''; for (var v of [1, , 3]) s += v + ','; s", "1,undefined,3,"},
        {"try { for (var v of {length: 1}) {} } catch (e) { e.message }", "\"for ... of\" needs a list"},
        {"var a = [1, 2]; var n = 0; for (var v of a) { a[5] = 0; n++ } n", "2"},
        {"var o = {a: 1}; var t = {}; for (t.k in o) {} t.k", "a"},
    });
}

// Two texts compare as text, so '10' < '9' is true, while one number makes the comparison numeric.
// Bit operators wrap to 32 bits, so 4294967297 | 0 is 1, and a shift uses the low five bits of its
// count, so 1 << 33 equals 1 << 1. Postfix ++ yields the old value already converted to a number.
// Deleting a list element empties its place but never shortens the list.
TEST(JsEvaluation, Operators) {
    check_all({
        {"1 + '2'", "12"}, {"'3' * '4'", "12"}, {"true + 1", "2"}, {"null + 1", "1"},
        {"undefined + 1", "NaN"}, {"null + ''", "null"}, {"'10' < '9'", "true"}, {"'10' < 9", "false"},
        {"NaN < 1 || NaN >= 1", "false"}, {"null == undefined", "true"}, {"null == 0", "false"},
        {"'1' == 1", "true"}, {"true == '1'", "true"}, {"NaN == NaN", "false"},
        {"({valueOf: function () { return 5 }}) == 5", "true"}, {"0 === -0", "true"},
        {"'a' + 'b' === 'ab'", "true"}, {"-1 >>> 0", "4294967295"}, {"1 << 31", "-2147483648"},
        {"5 >> 1", "2"}, {"-5 >> 1", "-3"}, {"~NaN", "-1"}, {"4294967297 | 0", "1"}, {"1 << 33", "2"},
        {"-7 % 3", "-1"}, {"5 % 0", "NaN"}, {"typeof null", "object"}, {"typeof nothing", "undefined"},
        {"typeof function () {}", "function"}, {"typeof 'abc'.charAt", "function"},
        {"var x = '5'; var y = x++; y + ':' + x", "5:6"}, {"var x = '5'; ++x + ':' + x", "6:6"},
        {"var a = 1, b = 2; a = b += 3; a + b", "10"}, {"1 ? 2 : 3 ? 4 : 5", "2"},
        {"0 || '' || 'z'", "z"}, {"1 && 0", "0"}, {"var x = 1, y; y = (x = 5, x + 1); y", "6"},
        {"void 0", "undefined"}, {"-'3'", "-3"}, {"+true", "1"}, {"!''", "true"},
        {"'length' in []", "true"}, {"'push' in []", "true"}, {"'x' in {x: undefined}", "true"},
        {"try { 'x' in 5 } catch (e) { e.message }", "\"in\" needs an object on its right side"},
        {"[] instanceof Object", "true"}, {"'s' instanceof String", "false"},
        {"try { null.x } catch (e) { e instanceof TypeError }", "true"},
        {"try { 1 instanceof 2 } catch (e) { e.message }", "\"instanceof\" needs a function on its right side"},
        {"function A() {} function B() {} B.prototype = new A(); new B() instanceof A", "true"},
        {"var o = {a: 1}; delete o.a; 'a' in o", "false"}, {"var q = 1; delete q", "false"},
        {"var a = [1, 2, 3]; delete a[5]; a.length", "3"}, {"var a = [1, 2, 3]; delete a[1]; a.length + ':' + a[1]", "3:undefined"},
    });
}

TEST(JsEvaluation, PropertiesAndArrays) {
    check_all({
        {"'a\u00e9cde'.length", "5"}, {"'a\u00e9cde'[1]", "\u00e9"}, {"'abc'[5]", "undefined"},
        {"'abc'['1']", "b"}, {"'abc'['01']", "undefined"}, {"[1, 2, 3][1.0]", "2"},
        {"[1, 2, 3]['2']", "3"}, {"var a = []; a[1e9] = 1; a.length + ':' + a['1000000000']", "0:1"},
        {"var a = []; a[5] = 1; a.length", "6"}, {"var a = [1, 2, 3, 4]; a.length = 2; a + ''", "1,2"},
        {"var a = [1, 2]; a.length = '4'; a.length", "2"},
        {"var a = []; a[0x100000] = 1", "error: the script used too much memory and was stopped"},
        {"function f(x, y) {} f.length + f.name", "2f"}, {"function f() {} f.prototype === f.prototype", "true"},
        {"typeof (5).toFixed", "function"}, {"typeof (5).hasOwnProperty", "undefined"},
        {"typeof true.toString", "function"}, {"'abc'.charAt === 'abc'.charAt", "false"},
        {"(5).x = 1; 'ok'", "ok"}, {"[1, [2, 3]] + ''", "1,2,3"}, {"[null, undefined, 1] + ''", ",,1"},
        {"var o = {1.5: 'a', if: 'b', 'q r': 'c'}; o['1.5'] + o.if + o['q r']", "abc"},
        {"var o = {a: 1, a: 2}; var s = ''; for (var k in o) s += k + o[k]; s", "a2"},
        {"var o = {}; for (var i = 0; i < 40; i++) o['k' + i] = i; o.k0 + o.k39 + o.k17", "56"},
    });
}

// A call without an owner gets the global object as this, also when the function was read from an
// object first. A constructor's return value counts only if it is an object. Code in eval sees and
// extends the caller's scope, even through another name such as e2, and its syntax errors can be
// caught. A value that is not text comes back from eval unchanged.
TEST(JsEvaluation, FunctionsClosuresAndThis) {
    check_all({
        {"function f(a, b) { return b } f(1)", "undefined"},
        {"function f() { return arguments.length + arguments[2] } f(1, 2, 3)", "6"},
        {"function f() { return this } f() === this", "true"},
        {"var o = {m: function () { return this.v }, v: 4}; o.m()", "4"},
        {"var o = {m: function () { return this }}; var g = o.m; g() === this", "true"},
        {"var c = (function () { var n = 0; return function () { return ++n } })(); c(); c()", "2"},
        {"var f = function fact(n) { return n < 2 ? 1 : n * fact(n - 1) }; f(5)", "120"},
        {"function F(x) { this.x = x } var o = new F(7); o.x", "7"},
        {"function F() { return {y: 1} } new F().y", "1"},
        {"function F() { return 3 } typeof new F()", "object"},
        {"function F() {} F.prototype.hi = function () { return 'hi' }; new F().hi()", "hi"},
        {"try { new ('abc'.charAt)() } catch (e) { e.message }", "\"new\" was used with something that cannot create objects"},
        {"try { (5)() } catch (e) { e.message }", "something that is not a function was called"},
        {"try { var o = {}; o.m() } catch (e) { e.message }", "\"m\" is not a function"},
        {"try { undeclared() } catch (e) { e.name + ' ' + e.message }", "ReferenceError \"undeclared\" is not defined"},
        {"try { (5).hasOwnProperty('x') } catch (e) { e.message }", "\"hasOwnProperty\" is not a function"},
        {"function f() { eval('var inner = 1'); return typeof inner } f() + typeof inner", "numberundefined"},
        {"eval(5)", "5"}, {"eval()", "undefined"}, {"eval('1+1')", "2"},
        {"try { eval('/* x') } catch (e) { e.name + ': ' + e.message }", "SyntaxError: line 1: a comment is not closed"},
        {"var e2 = eval; function f() { var z = 1; return e2('typeof z') } f()", "number"},
        {"x = 5; x", "5"},
    });
}

// When neither valueOf nor toString gives a usable value, the conversion falls back to the
// standard object text instead of throwing. A list that contains itself has no finite text, so the
// nesting limit has to end it.
TEST(JsEvaluation, ObjectTexts) {
    check_all({
        {"({}) + ''", "[object Object]"},
        {"(function () {}) + ''", "function () { [code] }"},
        {"({toString: function () { return 'T' }}) + ''", "T"},
        {"({valueOf: function () { return {} }, toString: 5}) + ''", "[object Object]"},
        {"var a = [1]; a[1] = a; a + ''", "error: the script is nested too deeply and was stopped"},
    });
}

}  // namespace
