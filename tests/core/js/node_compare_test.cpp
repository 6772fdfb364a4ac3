// Our interpreter against node on the same script texts: `probe js FILE` must print what
// node gives for the same text. Scripts whose answer is meant to differ are listed apart, with
// our answer and the reason.
#include "script_runner.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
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
    "var t = 0; for (var i = 0; i < 5; i++) { switch (i) { case 1: continue; case 3: t += 10; break; default: t += 1 } } t",    // built-ins: number texts, globals, arrays, strings, patterns, dates (in a fixed zone)
    R"JS([(0.5).toFixed(0), (2.5).toFixed(0), (1.005).toFixed(2), (-0).toFixed(2), (1e21).toFixed(2), (123.456).toFixed(), (-1.5).toFixed(0), (1.25).toFixed(1), (9.5).toFixed(0)].join('|'))JS",
    R"JS([(255).toString(16), (-255).toString(2), (0.5).toString(2), (255).toString(36), (3.75).toString(8), (-0).toString(2), (1e21).toString(16)].join('|'))JS",
    R"JS([parseInt('0x1A'), parseInt('12', 5), parseInt('z', 37), parseInt('  -42px'), parseFloat('3.14abc'), parseFloat('.5e'), parseFloat('-Infinityx')].join('|'))JS",
    R"JS([Math.max(), Math.min(), Math.max(1, NaN), Math.round(2.5), Math.round(-2.5), Math.round(-0.4), Math.sign(-3), Math.trunc(-4.7), Math.atan2(1, 1), Math.pow(2, 10)].join('|'))JS",
    js_test::kRoundTable,
    R"JS([String.fromCharCode(65, 66), Number(), Number(undefined), String(), String(undefined), Boolean('x'), Number('  12 ')].join('|'))JS",
    R"JS([Number.isNaN('x'), isNaN('x'), Number.isInteger(5), Number.isInteger(5.5), Number.isFinite('5'), Array.isArray([]), Object.keys('ab').join()].join('|'))JS",
    R"JS(var a = Array(3); a.length + ':' + Array('3').length + ':' + Array(1, 2).join())JS",
    R"JS(try { Array(3.5) } catch (e) { e.name })JS",
    R"JS(var e = Error('x'); e + '|' + TypeError('y').name + '|' + (e instanceof Object))JS",
    R"JS([10, 9, 1].sort().join())JS",
    R"JS([3, 1, 2].sort(function (a, b) { return a - b }).join())JS",
    R"JS(var a = [{k: 1, v: 'a'}, {k: 0, v: 'b'}, {k: 1, v: 'c'}, {k: 0, v: 'd'}]; a.sort(function (x, y) { return x.k - y.k }); a.map(function (x) { return x.v }).join(''))JS",
    R"JS([undefined, 3, null, 1].sort().join('-'))JS",
    R"JS([1, 2, 3].slice(-2).join() + '|' + [1, 2, 3].slice(2, 1).length + '|' + [1, 2, 3].slice(NaN).join())JS",
    R"JS(var a = [1, 2, 3]; var r = a.splice(-1, 5, 'x'); a.join() + '|' + r.join())JS",
    R"JS(var a = [1, 2, 3]; a.splice(1); a.join())JS",
    R"JS([1, 2, 3].reduce(function (a, b) { return a + b }) + '|' + [].reduce(function () {}, 5) + '|' + [7].reduce(function () { return 0 }))JS",
    R"JS(try { [].reduce(function () {}) } catch (e) { e.name })JS",
    R"JS([null, undefined, 3].join('-') + '|' + [1, 2].join(undefined))JS",
    R"JS(var a = [1, 2]; var m = a.map(function (x) { a.push(9); return x }); m.join() + '|' + a.join())JS",
    R"JS([1, 2, 3].filter(function (x) { return x > 1 }).join() + [1, 2].some(function (x) { return x > 1 }) + [1, 2].every(function (x) { return x > 1 }))JS",
    R"JS(function f(a, b) { return this.v + a + b } f.call({v: 1}, 2, 3) + f.apply({v: 10}, [20, 30]) + f.bind({v: 100}, 200)(300))JS",
    R"JS(var a = [1]; a.push(2, 3) + ':' + a.unshift(0) + ':' + a.shift() + ':' + a.pop() + ':' + a.join())JS",
    R"JS([1, 2].concat([3, 4], 5).join() + '|' + [1, 2, 3].reverse().join())JS",
    R"JS(var o = {a: 1}; o.hasOwnProperty('a') + ',' + o.hasOwnProperty('b') + ',' + [5].hasOwnProperty('0') + ',' + [5].hasOwnProperty('00'))JS",
    R"JS(['abc'.charAt(-1), 'abc'.charCodeAt(5), 'abcdef'.substring(4, 1), 'abcdef'.substr(-3, 2), 'abcdef'.slice(3, 1)].join('|'))JS",
    R"JS(['abc'.indexOf('', 10), 'aXa'.lastIndexOf('a', 0), 'abcabc'.lastIndexOf('c', 4), 'abc'.includes('bc'), 'abc'.startsWith('b', 1), 'abc'.endsWith('b', 2)].join('|'))JS",
    R"JS(['ab'.repeat(3), 'ab'.repeat(0), '7'.padStart(5), '7'.padStart(5, 'ab'), '7'.padEnd(3, ''), '7'.padEnd(4, 'xy')].join('|'))JS",
    R"JS('[' + '\u00a0 x \u3000'.trim() + ']' + '[' + '  x '.trimStart() + ']' + '[' + ' x  '.trimEnd() + ']')JS",
    R"JS('stra\u00dfe'.toUpperCase() + '|' + '\u039f\u0394\u03a5\u03a3\u03a3\u0395\u03a5\u03a3'.toLowerCase() + '|' + 'ABC'.toLowerCase())JS",
    R"JS('abc'.concat(1, null, [2, 3]) + '|' + new String('w').valueOf() + '|' + (5).valueOf())JS",
    R"JS('a,b,,c'.split(',').join('|') + ';' + 'abc'.split('').join('|') + ';' + ''.split('').length + ';' + ''.split(',').length + ';' + 'abc'.split().length)JS",
    R"JS('a1b2c3'.split(/\d/).join('|') + ';' + 'a1b2c3'.split(/(\d)/).join('|') + ';' + 'a,b,c'.split(',', 2).join('|') + ';' + 'a,b'.split(',', -1).length)JS",
    R"JS(''.split(/x*/).length + ';' + ''.split(/x/).length + ';' + 'abc'.split(/(?:)/).join('|'))JS",
    R"JS('aaa'.replace('a', 'b') + '|' + 'aaa'.replace(/a/, 'b') + '|' + 'aaa'.replace(/a/g, 'b') + '|' + 'abc'.replace(/x*/g, '-'))JS",
    R"JS('abc'.replace(/b/, '[$$|$&|$`|$\'|$0]') + '|' + 'abc'.replace(/(b)/, '$10') + '|' + 'abc'.replace(/(b)/, '$<x>$') + '|' + 'a.b'.replace('.', '$&$&'))JS",
    R"JS('John Smith'.replace(/(\w+)\s(\w+)/, '$2, $1') + '|' + 'x1y22'.replace(/\d+/g, function (m, i, s) { return '<' + m + '@' + i + '>' }))JS",
    R"JS('abc'.replace(/(x)?b/, function (m, g, i) { return typeof g + i }))JS",
    R"JS('abcabc'.search(/c/) + '|' + 'abc'.search() + '|' + 'a null'.search(null) + '|' + 'abc'.search(/x/))JS",
    R"JS(var m = 'xaby'.match(/a(b)(z)?/); m.join('|') + ':' + m.index + ':' + m.input + ':' + m.length)JS",
    R"JS('a1b22c333'.match(/\d+/g).join('|') + ';' + 'abc'.match(/x*/g).length + ';' + ('abc'.match(/z/g) === null))JS",
    R"JS(var r = /a/g; [r.test('a'), r.test('a'), r.lastIndex, r.global, r.source, r.ignoreCase].join())JS",
    R"JS(var r = /a/; r.lastIndex = 7; [r.test('a'), r.test('a'), r.lastIndex].join())JS",
    R"JS(var r = /o(.)/g; var s = 'foo boa'; var out = []; var m; while ((m = r.exec(s)) !== null) out.push(m[1] + m.index + '/' + r.lastIndex); out.join())JS",
    R"JS([/^b/m.test('a\nb'), /^b/.test('a\nb'), /a$/.test('a\n'), /./.test('\u2028'), /./s.test('\u2028'), /[^]/.test('\u2028')].join())JS",
    R"JS(/(a*)*/.exec('b') + '|' + /x*/.exec('xx') + '|' + /x*?/.exec('xx')[0].length + '|' + /(a)|b/.exec('b') + '|' + /\1(a)/.exec('aa'))JS",
    R"JS(var d = new Date(0); [d.getFullYear(), d.getMonth(), d.getDate(), d.getDay(), d.getHours(), d.getTimezoneOffset()].join())JS",
    R"JS(var d = new Date(2024, 0, 31); d.setMonth(14); d.toDateString())JS",
    R"JS(var d = new Date(2024, 2, 15); d.setDate(0); d.getDate() + '/' + d.getMonth())JS",
    R"JS(var d = new Date(2024, 1, 29, 10, 20, 30, 400); [d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds(), d.valueOf()].join())JS",
    R"JS(var d = new Date(2000, 0, 1); d.setYear(99); d.getFullYear() + ',' + (d.setFullYear(99), d.getFullYear()))JS",
    R"JS(var d = new Date(NaN); d.setFullYear(2000); d.toISOString() + '|' + new Date(NaN).setHours(1) + '|' + new Date(NaN))JS",
    R"JS(new Date(99, 0).getFullYear() + ',' + (Date.UTC(2020) === Date.UTC(2020, 0)) + ',' + Date.UTC(2020, 1, 29, 12))JS",
    R"JS([Date.parse('Thu Jan 01 1970 00:00:00 GMT+0000'), Date.parse('Jan 2, 2020'), Date.parse('2020/03/04')].join())JS",
    R"JS(typeof Date() + ',' + (Date.now() > 1.6e12) + ',' + (new Date() - 0 > 1.6e12))JS",
    R"JS([1e-7, 1.5e300, 123e-20, 0.1, 100, 1e21, 123456789.123, -5e-324, 9007199254740993, 1 / 3e-7].join('|'))JS",
    R"JS([parseInt('12', Infinity), parseInt('ff', 16.9), parseInt('0x', 16), parseInt(''), parseInt('9', 8)].join())JS",
    R"JS(String.prototype.toUpperCase.call('abc') + Array.prototype.join.call([1, 2], '+') + Number.prototype.toFixed.call(1.5, 1))JS",
    R"JS(function f() { return Array.prototype.slice.call(arguments, 1).join() } f(1, 2, 3))JS",
    R"JS(Object.keys({a: 1, b: 2}).join() + '|' + Object.keys([4, 5]).join() + '|' + Object.keys(5).length)JS",
    R"JS(var o = {toString: function () { return 'T' }}; [o, 1].join('') + String(o) + ('' + [o]))JS",
    R"JS([1, [2, [3]]].toString() + '|' + [].concat(1, [2], [[3]]).length)JS",
    R"JS((1234.5678).toFixed(2) + '|' + (0.1).toFixed(20) + '|' + (1e20).toFixed(2) + '|' + (-1e-7).toFixed(3))JS",
    R"JS((1e-7).toPrecision(3) + '|' + (123456789).toPrecision(3) + '|' + (0).toPrecision(3) + '|' + (-0.5).toExponential())JS",
    R"JS('abcdef'.replace(/(?:b)(c)(d)?/g, '[$1$2]') + '|' + 'aaa'.lastIndexOf('a') + '|' + 'abc'.substring(-1, 10))JS",
    R"JS('a-b_c d'.split(/[-_ ]/).join('|') + '|' + 'test'.split('t').join('|') + '|' + 'ab'.split(/(?:)/u).join(','))JS",
    R"JS(var d = new Date(2020, 0, 15, 10, 30); d.setMinutes(90); [d.getHours(), d.getMinutes(), d.getDate()].join())JS",
    R"JS(var d = new Date(2020, 11, 31); d.setDate(d.getDate() + 1); d.getFullYear() + '-' + d.getMonth() + '-' + d.getDate())JS",
    R"JS(new Date(2020, 1, 29).toDateString() + '|' + new Date('March 7, 2021').getDate() + '|' + new Date(2021, 2, 7, 13, 5).toTimeString().slice(0, 8))JS",
    R"JS('Hello World'.replace(/o/g, function (m, i) { return i }) + '|' + 'abc'.replace(/(?=b)/, '^'))JS",
    R"JS(/^(?:(\d{3})-)?(\d{4})$/.exec('555-1234').slice(1).join() + '|' + /(a)|(b)/.exec('b').length)JS",
    R"JS(/[^a-z]/i.test('Q') + ',' + /\W/.test('_') + ',' + /\D+/.exec('ab12')[0] + ',' + /a.c/.test('a\nc') + ',' + /\x41\u0042/.test('AB'))JS",
};

// Where this interpreter answers differently by design; each with our answer.
struct Difference {
    // The same conditions hold as for the scripts above: the value of the last statement is the
    // answer. A raw line break would do no harm here, because these texts reach the probe as files
    // and are not quoted into the node driver.
    const char* script;
    // The complete output of the probe without its trailing newlines, compared character for
    // character. When a script is stopped or fails, this includes the leading "error: ", as in the
    // entry whose pattern uses up the step budget although the script has a catch block.
    const char* ours;
    // Printed when the comparison fails, so it should tell a reader of the test log which rule the
    // answer follows. It takes no part in the comparison itself.
    const char* why;
};
// Node is not asked about these scripts; the answers are fixed texts, so the table can be checked
// on a machine without node. Entries that print local time rely on use_fixed_zone: new Date(0)
// shows 05:30:00 because the zone is five and a half hours ahead of UTC. Two numbers sit on edges:
// 8.64e15 milliseconds is the last time a Date can hold, so adding 1 gives NaN, and
// -62198755200000 is the first instant of the year -1, which is 365 days before the year 0 begins.
const Difference kDifferences[] = {
    {"var o = {b: 1, 2: 'x', a: 2}; var s = ''; for (var k in o) s += k; s", "b2a",
     "own keys are listed in insertion order; node lists integer-like keys first"},
    {"typeof (5).hasOwnProperty", "undefined", "numbers offer only the Number methods"},
    {"try { null.x } catch (e) { e.message }", "cannot read \"x\" of null", "the error texts are this program's own"},
    {"(function () {}) + ''", "function () { [code] }", "a function's text never shows its source"},
    {"let x = 1; { let x = 2 } x", "2", "let and const are function-wide like var"},
    {"(function (a) { a = 2; return arguments[0] })(1)", "1",
     "arguments is a plain list of the values passed, not tied to the parameters"},    {R"JS([(123.456).toPrecision(4), (0.000001234).toPrecision(2), (1e21).toPrecision(3), (2.5).toPrecision(1), (123.456).toPrecision(), (0.00001).toPrecision(1), (123456).toPrecision(2)].join('|'))JS",
     R"JS(123.5|0.0000012|1.00e+21|2|123.456|0.00001|1.2e+5)JS",
     "toPrecision rounds an exact tie to the even digit (2.5 with one digit gives 2)"},
    {R"JS([(12345).toExponential(), (12345).toExponential(2), (1).toExponential(), (1.5e-7).toExponential(), (0).toExponential(), (-3.25).toExponential(1)].join('|'))JS",
     R"JS(1.2345e+4|1.23e+4|1e+0|1.5e-7|0e+0|-3.2e+0)JS",
     "toExponential with digits rounds an exact tie to the even digit"},
    {R"JS([escape('\u00e4\u20ac @*'), encodeURIComponent('\u00e4/?'), encodeURI('/a?b=c d'), decodeURI('%2F%C3%A4'), unescape('%u20AC%41')].join('|'))JS",
     R"JS(%E4%u20AC%20@*|%C3%A4%2F%3F|/a?b=c%20d|/ä|€A)JS",
     "decodeURI decodes every escape, reserved characters such as %2F included"},
    {R"JS([5, 1, 4].sort(5).join())JS",
     R"JS(1,4,5)JS",
     "a comparator that is not a function sorts in text order instead of throwing"},
    {R"JS([[NaN].indexOf(NaN), [0].indexOf(-0), ['1'].indexOf(1), [1, 2, 1].lastIndexOf(1, 0)].join())JS",
     R"JS(-1,0,-1,2)JS",
     "lastIndexOf searches the whole list; a second argument is not used"},
    {R"JS(var s = 'a\ud83d\ude00b'; s.length + '|' + s.charAt(1) + '|' + s.charCodeAt(1) + '|' + s.slice(2))JS",
     R"JS(3|😀|128512|b)JS",
     "positions count characters, not UTF-16 units: an emoji is one character"},
    {R"JS(['a'.localeCompare('b'), 'b'.localeCompare('a'), 'a'.localeCompare('ab'), 'Z'.localeCompare('a'), 'x'.localeCompare('x')].join())JS",
     R"JS(-1,1,-1,-1,0)JS",
     "localeCompare compares code points, not a locale's collation: Z sorts before a"},
    {R"JS(var r = /a/; r.lastIndex = -5; var x = r.lastIndex; r.lastIndex = '3'; var y = r.lastIndex; r.lastIndex = 2.7; [x, y, r.lastIndex].join())JS",
     R"JS(0,0,2)JS",
     "lastIndex stores only whole numbers above 0; anything else stores 0"},
    {R"JS([/k/i.test('K'), /[a-z]/i.test('K'), /\u00df/i.test('S'), /[S]/i.test('\u00df'), /\s/.test('\ufeff'), /\w/.test('\u00e9'), /\bx/.test('\u00e9x')].join())JS",
     R"JS(true,true,false,true,true,false,true)JS",
     "a class also tries the upper-case form under the i flag, so [S] matches the sharp s"},
    {R"JS(/(?=(a))a/.exec('a') + '|' + /(\d+)-\1/.test('12-12') + '|' + /(\d+)-\1/.test('12-13') + '|' + /a(?!b)/.exec('abac').index)JS",
     R"JS(a,|true|false|2)JS",
     "captures made inside a lookahead are not kept"},
    {R"JS(/[z-a]/.test('m') + '|' + /[a-]/.test('-') + '|' + /[\d-z]/.test('-') + '|' + /a{,3}/.test('a{,3}') + '|' + /\u00e9/.test('\u00e9') + '|' + /\cJ/.test('\n'))JS",
     R"JS(true|true|true|true|true|true)JS",
     "a reversed range in a class is read as the range the other way round"},
    {R"JS(String(/a\/b/gi) + '|' + new RegExp('a+', 'g').source + '|' + new RegExp(/x/g).global + '|' + RegExp('x', 'i').flags)JS",
     R"JS(/a\/b/gi|a+|true|undefined)JS",
     "RegExp objects offer source, global, ignoreCase, multiline and lastIndex; there is no flags property"},
    {R"JS(try { new RegExp('a', 'gx') } catch (e) { e.name + ': ' + e.message })JS",
     R"JS(SyntaxError: "gx" are not valid pattern options)JS",
     "pattern errors have this program's own texts"},
    {R"JS(try { new RegExp('(a') } catch (e) { e.message })JS",
     R"JS(a pattern has an unclosed bracket)JS",
     "pattern errors have this program's own texts"},
    {R"JS(try { /(a*)*b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa') } catch (e) { 'caught' })JS",
     R"JS(error: the script ran for too long and was stopped)JS",
     "backtracking pays one step per operation; catastrophic patterns stop the script at the step budget"},
    {R"JS(new Date(0).toString() + '|' + new Date(0).toISOString() + '|' + new Date(0).toUTCString() + '|' + new Date(0).toDateString())JS",
     R"JS(Thu Jan 01 1970 05:30:00 GMT+0530|1970-01-01T00:00:00.000Z|Thu, 01 Jan 1970 00:00:00 GMT|Thu Jan 01 1970)JS",
     "a date's text ends at the zone offset, without the zone's name"},
    {R"JS(new Date(-1).toISOString() + '|' + new Date(8.64e15).toISOString() + '|' + new Date(8.64e15 + 1).getTime())JS",
     R"JS(1969-12-31T23:59:59.999Z|275760-09-13T00:00:00.000Z|NaN)JS",
     "a year outside 0 to 9999 is written with as many digits as it has, without a plus sign"},
    {R"JS(var d = new Date(0); d.setTime(1.5); d.getTime() + ',' + d.getMilliseconds() + ',' + isNaN(d.setTime()))JS",
     R"JS(1.5,1,true)JS",
     "setTime stores its number without rounding it to a whole millisecond"},
    {R"JS([Date.parse('2020-01-02'), Date.parse('2020-01-02T03:04:05Z'), Date.parse('2020-01-02T03:04:05.678Z'), Date.parse('nonsense')].join())JS",
     R"JS(1577923200000,1577934245000,1577934245000,NaN)JS",
     "the date reader skips fractions of a second"},
    {R"JS(new Date('2020-06-15T12:00:00Z').toISOString() + '|' + new Date(2020, 5, 15).toString())JS",
     R"JS(2020-06-15T12:00:00.000Z|Mon Jun 15 2020 00:00:00 GMT+0530)JS",
     "a date's text ends at the zone offset, without the zone's name"},
    {R"JS(var d = new Date(2024, 0, 1); d.setHours(25); d.toString())JS",
     R"JS(Tue Jan 02 2024 01:00:00 GMT+0530)JS",
     "a date's text ends at the zone offset, without the zone's name"},
    {R"JS(new Date(-62198755200000).toISOString() + '|' + new Date(-62198755200000).toUTCString())JS",
     R"JS(-001-01-01T00:00:00.000Z|Fri, 01 Jan -1 00:00:00 GMT)JS",
     "negative years are written with their own digits: -001 in ISO texts, -1 in UTC texts"},
    {R"JS('%' + encodeURIComponent('\ud83d\ude00') + '|' + decodeURIComponent('%F0%9F%98%80').length)JS",
     R"JS(%%F0%9F%98%80|1)JS",
     "a character beyond U+FFFF is one character long"},
    {R"JS([(1e21).toString(36), (0.1).toString(2), 5e-324.toString(2).length].join('|'))JS",
     R"JS(5v1j4f4ds7c4ks|0.0001100110011001100110011001100110011001100110011001|54)JS",
     "radix texts take integer digits by floating remainders and stop after 52 fraction digits"},
    {R"JS(var a = [1, 2, 3]; a.splice().length + ':' + a.length)JS", "3:0",
     "splice without a delete count removes to the end, also when it has no arguments at all"},
};

// Gives what the probe prints for one script, in a form that can be compared with an entry of
// node_results or with Difference::ours. Failures come back as ordinary text beginning with
// "error: ", so a caller sees them as a mismatch or expects them by their words. The directory
// must exist and outlive the call; the script file is left in it afterwards, which
// ProbeReportsFailures makes use of.
std::string probe_output(const std::string& script, const std::filesystem::path& dir, int index) {
    // The index keeps the scripts of one test apart: 0 gives s0.js, 1 gives s1.js. A second call
    // with the same index and directory would use the same file name, so the callers count
    // upwards.
    auto file = dir / ("s" + std::to_string(index) + ".js");
    // The probe is given a file name, so the text has to be on disk before the process starts.
    test::write_file(file, script);
    // A new process for each script means that no global variable, changed prototype or used-up
    // step budget carries over from one script to the next. This matches the fresh context that
    // node gives each script.
    auto r = test::run({test::probe_path().string(), "js", file.string()});
    // The exit code is dropped here, since a failing script is recognised by its text.
    // ProbeReportsFailures runs the probe directly to look at the code.
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // Every newline at the end has been taken off by now, not just the one that ends the output. A
    // script whose own result ends in a newline would therefore not equal node's answer, where
    // such a newline survives inside the JSON string. Newlines within the result are kept.
    return out;
}

// Looks at one fixed path and does not search PATH. node_results starts node by the same path, so
// the two have to be changed together; a node installed elsewhere counts as absent.
bool have_node() { return std::filesystem::exists("/usr/bin/node"); }

// Dates print local time: both sides run in one zone without daylight saving.
void use_fixed_zone() { setenv("TZ", "Asia/Kolkata", 1); }

// One node process evaluates every script in a fresh global context, as `node -p` would,
// and prints each result's text as a JSON line (node starts slowly; once is enough).
std::vector<std::string> node_results(const std::filesystem::path& dir) {
    // The scripts are passed to node as a JavaScript array literal built by hand, in table order.
    // That order is what later ties a line of output to its script.
    std::string list = "[";
    // Reads the same array as the comparison loop in ScriptsAnswerAsNodeDoes, so a script added to
    // the table reaches both sides without further changes.
    for (const char* script : kSameAsNode) {
        std::string quoted = "\"";
        // Goes byte by byte up to the terminating zero. Characters outside ASCII pass through as
        // their UTF-8 bytes, none of which can be mistaken for a quote or a backslash, so the
        // driver file holds them unchanged.
        for (const char* c = script; *c; ++c) {
            // Node undoes one level of escaping when it reads the driver, so one level is added
            // here. The two characters \d in a pattern are written as \\d and arrive in the script
            // as \d again; without this the backslash would be lost and the pattern would match
            // the letter d. Single quotes need nothing, because the surrounding quotes are double.
            if (*c == '"' || *c == '\\') quoted += '\\';
            quoted += *c;
        }
        // The last script is followed by a comma too. JavaScript ignores one trailing comma in an
        // array literal, so it adds no empty element and the number of results stays equal to the
        // number of scripts.
        list += quoted + "\",";
    }
    list += "]";
    // The name cannot clash with the script files, which are called s0.js, s1.js and so on, so
    // both can live in the same directory.
    auto driver = dir / "driver.js";
    // The conversion with String is inside the try block, so a result whose toString throws is
    // reported as an error line and does not end the loop. JSON.stringify is what keeps the output
    // at one line for each script: a newline in a result is written as the two characters \n. Each
    // runInNewContext call has globals of its own, so the many scripts that declare s, r or o do
    // not see each other's values.
    test::write_file(driver, "const vm = require('vm');\nfor (const s of " + list +
                                 ") { let r; try { r = String(vm.runInNewContext(s)) } catch (e) { r = 'error: ' + e }"
                                 " console.log(JSON.stringify(r)) }\n");
    // The zone has to be set before this point for the date scripts to agree. The exit code is not
    // looked at: if node stops early or cannot read the driver, fewer lines arrive, and the caller
    // notices this by the count.
    auto r = test::run({"/usr/bin/node", driver.string()});
    std::vector<std::string> out;
    size_t start = 0;
    // Output that ends in a newline leaves start equal to the size after the last line, so no
    // empty extra entry is made. Empty output gives an empty list.
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        // Without a final newline the last line reaches to the end of the output. Then start
        // becomes one more than the size, which still ends the loop.
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(start, end - start);
        start = end + 1;
        // The lines are JSON strings of plain texts: undo the escapes node writes.
        std::string text;
        // Starts at 1 and stops before the last character to leave out the quotes that JSON puts
        // around the text. An empty result is the line "" of two characters, for which the loop
        // does not run and the text stays empty.
        for (size_t i = 1; i + 1 < line.size(); ++i) {
            // The second condition makes sure that the character after the backslash is still in
            // front of the closing quote. For the line "a\nb", eight characters minus the escape
            // make six with both quotes: at i = 2 the backslash is found, i moves on to the n, a
            // newline is added, and the loop goes on with b.
            if (line[i] == '\\' && i + 2 < line.size()) {
                ++i;
                // Only n has a meaning of its own here; any other escaped character stands for
                // itself, which is right for \" and \\. Results in the table must therefore need
                // no further JSON escapes such as those for tabs or control characters.
                text += line[i] == 'n' ? '\n' : line[i];
            } else {
                text += line[i];
            }
        }
        // One entry for each line, even an empty one, so the position in this list stays the
        // position of the script in kSameAsNode.
        out.push_back(text);
    }
    return out;
}

// Asks node once for all answers and then runs the probe once for each script. The answers are
// matched by position alone, which is why the count is checked before the first comparison.
TEST(JsNodeComparison, ScriptsAnswerAsNodeDoes) {
    TEST_NEEDS(have_node(), "node");
    // Must come before node_results and the first probe run. The scripts that use local hours or
    // getTimezoneOffset would otherwise depend on the zone of the machine.
    use_fixed_zone();
    test::TempDir dir;
    auto theirs = node_results(dir.path());
    // ASSERT rather than EXPECT, because the loop below reads theirs by index for each script.
    // With a line too few it would read past the end, and with a missing or extra line in the
    // middle it would compare scripts with the wrong answers.
    ASSERT_EQ(theirs.size(), std::size(kSameAsNode));
    int index = 0;
    for (const char* script : kSameAsNode) {
        // A mismatch does not stop the loop, so one run shows all scripts that differ, each with
        // its text. For index 0 the first script takes the branch of a true condition, and both
        // sides should give then.
        EXPECT_EQ(probe_output(script, dir.path(), index), theirs[size_t(index)]) << script;
        ++index;
    }
}

// Holds the deliberate differences in place: a change that alters one of these answers fails here,
// even if the new answer is the one node gives. Node itself is not needed.
TEST(JsNodeComparison, KnownDifferencesGiveOurAnswer) {
    // The expected date texts contain GMT+0530, so they are right in this zone only.
    use_fixed_zone();
    test::TempDir dir;
    int index = 0;
    // The counter serves only to name the script files, so entries can be added or moved without
    // touching anything else.
    for (const auto& d : kDifferences) EXPECT_EQ(probe_output(d.script, dir.path(), index++), d.ours) << d.why;
}

// Checks how the probe shows failure, both in its text and in its exit code. No zone is set, since
// no script here uses dates.
TEST(JsNodeComparison, ProbeReportsFailures) {
    test::TempDir dir;
    // An endless loop has to end through the step budget; without that limit this call would not
    // return. The same words appear in kDifferences for the pattern that backtracks too much, so a
    // new wording has to be changed in both places.
    EXPECT_EQ(probe_output("for (;;) {}", dir.path(), 0), "error: the script ran for too long and was stopped");
    // A script that cannot be parsed is reported with the line and the word at which reading
    // stopped. The index 1 matters, because the next step uses the file s1.js that this call
    // writes.
    EXPECT_EQ(probe_output("a b", dir.path(), 1), "error: line 1: \"b\" does not belong here");
    // Runs the unparsable script once more, this time keeping the whole result, as probe_output
    // hands back the text alone.
    auto r = test::run({test::probe_path().string(), "js", (dir / "s1.js").string()});
    // A caller of the probe can tell failure from a script that merely returns a text starting
    // with "error: " by this code.
    EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
