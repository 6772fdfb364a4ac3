// The built-in library: number texts, global functions, arrays, strings, dates and patterns,
// each case a script and the text of its result. Cases that node answers alike are in the
// node comparison table; these are the ones that are ours alone or need a set-up.
#include "core/js/library.hpp"
#include "core/js/regexp.hpp"
#include "script_runner.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace core::js;

// One script and the text it must produce. A run that fails also gives a text, "error: " followed
// by the message, so stopped scripts and uncaught errors fit in the same table as ordinary
// results.
struct Case {
    const char* script;
    const char* expected;
};

// A mismatch is reported with the script's own text and the loop goes on, so one failing row does
// not hide the rows after it.
void check_all(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(js_test::run_fresh(c.script), c.expected) << c.script;
}

// The offset is in minutes east of UTC and must be set before the script runs, so that date
// results do not depend on the machine's zone. For example, 90 prints as GMT+0130 and -300 as
// GMT-0500.
std::string run_in_zone(int32_t offset_minutes, const std::string& script) {
    Interpreter interpreter;
    interpreter.local_offset_minutes = offset_minutes;
    EmptyHost host;
    return js_test::result_text(interpreter, host, script);
}

TEST(JsNumberText, FixedPrecisionExponentialAndRadix) {
    // The number, the count of digits after the point, and the expected text. At 1e21 the fixed
    // form gives way to the exponent form whatever count was asked for, and NaN keeps its name.
    struct Row {
        double x;
        unsigned digits;
        const char* fixed;
    };
    // Exact ties round away from zero; 1.005 lies below its tie.
    for (const Row& r : std::vector<Row>{{0.5, 0, "1"},      {2.5, 0, "3"},       {-1.5, 0, "-2"},
                                         {1.25, 1, "1.3"},   {9.5, 0, "10"},      {1.005, 2, "1.00"},
                                         {-0.0, 2, "0.00"},  {1e21, 2, "1e+21"},  {123.456, 0, "123"},
                                         {0.125, 2, "0.13"}, {99.5, 0, "100"}, {0.000001, 7, "0.0000010"}, {NAN, 2, "NaN"}})
        EXPECT_EQ(number_to_fixed(r.x, r.digits), r.fixed) << r.x;
    // The digit count is capped at 100: "1", the point and 100 zeros make 102 characters.
    EXPECT_EQ(number_to_fixed(1, 1000).size(), 102u);
    // Unlike the fixed form, an exact tie goes to the even digit here: 2.5 gives "2", where
    // number_to_fixed gives "3".
    EXPECT_EQ(number_to_precision(true, 1, 2.5), "2");
    // A precision of 0 counts as 1. One digit cannot write 123 plainly, so the exponent form is
    // used.
    EXPECT_EQ(number_to_precision(true, 0, 123.0), "1e+2");
    EXPECT_EQ(number_to_precision(true, 3, 1e21), "1.00e+21");
    // With false as the first argument no precision applies, the 0 is ignored and the shortest
    // text comes back.
    EXPECT_EQ(number_to_precision(false, 0, 0.1), "0.1");
    // 3.25 is exact in binary, so this is a true tie, and it goes to the even digit 2.
    EXPECT_EQ(number_to_exponential(-3.25, true, 1), "-3.2e+0");
    // False means that no digit count was given, so as many digits are written as the number
    // needs.
    EXPECT_EQ(number_to_exponential(0.00015, false, 0), "1.5e-4");
    EXPECT_EQ(number_to_exponential(INFINITY, true, 2), "Infinity");
    EXPECT_EQ(number_to_radix_text(255, 16), "ff");
    EXPECT_EQ(number_to_radix_text(-0.0, 2), "0");
    // A radix above 36 has no digits to use, and the number is written in decimal instead of
    // failing.
    EXPECT_EQ(number_to_radix_text(255, 37), "255");
    EXPECT_EQ(number_to_radix_text(0.1, 3).size(), 54u);  // stops after 52 fraction digits
}

TEST(JsNumberText, MethodsReadTheirArgumentFirst) {
    // Arguments out of range fall back rather than throw: radix 1 writes decimal, and a negative
    // or NaN digit count acts as 0. The second row passes valueOf an argument it has no use for,
    // yet that argument is still converted, so its throw reaches the script. Plain numbers have no
    // hasOwnProperty, while their wrapper objects do.
    check_all({
        {"(255).toString(1) + ',' + (255).toLocaleString(16) + ',' + (5).toFixed(-3) + ',' + (5).toFixed(NaN)", "255,ff,5,5"},
        {"try { (5).valueOf({valueOf: function () { throw 'v' }}) } catch (e) { e }", "v"},
        {"new Number(7).valueOf() + ',' + typeof new Boolean(false).valueOf() + ',' + false.toString()", "7,object,false"},
        {"typeof (5).hasOwnProperty + ',' + typeof new Number(5).hasOwnProperty", "undefined,function"},
    });
}

TEST(JsGlobals, ConstructorsCodingAndMath) {
    // The longest list is 1048576 elements, so 1048577 is the first refused length. A lone "%"
    // stays as written, while an incomplete UTF-8 sequence such as %E4 becomes U+FFFD. Character
    // codes wrap at 65536, which makes 65 + 65536 an "A", and half a surrogate pair becomes
    // U+FFFD. Dividing 1 by a result is how a row tells -0 from 0, since both print as "0". eval
    // hands back a value that is not text unchanged, so 5 + 6 gives 11.
    check_all({
        {"try { Array(-1) } catch (e) { e.name + ': ' + e.message }", "RangeError: a list cannot have that length"},
        {"try { Array(1048577) } catch (e) { e.message }", "a list cannot have that length"},
        {"Error('x') + '|' + typeof RangeError() + '|' + SyntaxError().message.length", "Error: x|object|0"},
        {"decodeURIComponent('%2F') + decodeURI('%2f') + decodeURI('%') + decodeURI('%E4')", "//%\xEF\xBF\xBD"},
        {"String.fromCharCode(0xD83D, 65 + 65536)", "\xEF\xBF\xBD" "A"},
        {"Math.max(0, -0) === 0 && 1 / Math.max(0, -0)", "-Infinity"},
        {"Math.round(-0.5) + ',' + 1 / Math.round(-0) + ',' + Math.sign(-0)", "0,-Infinity,0"},
        // Ties go toward +Infinity; the largest double below 0.5 rounds to 0; a negative value
        // that rounds to zero gives -0; values too large to have a fraction stay as they are.
        // The answers are node's (the same script is in node_compare_test.cpp).
        {js_test::kRoundTable,
         "0 -0 1 -0 1 -1 2 -1 3 -2 -0 -0 0 0 -0 4503599627370496 -4503599627370495 4503599627370497 "
         "9007199254740991 -9007199254740992 1.7976931348623157e+308 -1.7976931348623157e+308 Infinity -Infinity NaN "
         "2147483648 -2147483648 1000000000000001"},
        {"typeof Object(1) + typeof Object(null) + (Object([]) instanceof Object)", "objectobjecttrue"},
        {"var r = Math.random(); r >= 0 && r < 1", "true"},
        {"eval(5) + eval('2 * 3')", "11"},
        {"try { eval('a b') } catch (e) { e.name }", "SyntaxError"},
    });
}

TEST(JsArrays, SortJoinSearchAndLimits) {
    // A NaN from the comparator counts as equal, and a comparator that is not a function is
    // ignored. If it throws, the array must still hold its old order, so sorting may not leave a
    // half-moved list behind. The apply row adds 0, 0 and 2, because a text or a left-out list
    // passes no arguments. Pushing past 1048576 elements ends the whole run: the script's own
    // catch does not get to see it, while a push of nothing at that size is fine.
    check_all({
        // stable: equal keys keep their order, whatever the comparator returns for them
        {"var a = []; for (var i = 0; i < 50; i++) a.push({k: i % 3, i: i});"
         "a.sort(function (x, y) { return x.k - y.k });"
         "var ok = true; for (var j = 1; j < 50; j++) if (a[j - 1].k == a[j].k && a[j - 1].i > a[j].i) ok = false; ok",
         "true"},
        {"[3, 1, 2].sort(function () { return NaN }).join()", "3,1,2"},
        {"[5, 1, 4].sort(5).join()", "1,4,5"},
        {"var a = [3, 1, 2]; a.sort() === a", "true"},
        {"try { [2, 1].sort(function () { throw 'c' }) } catch (e) { e }", "c"},
        {"var a = [2, 1]; try { a.sort(function () { throw 'c' }) } catch (e) {} a.join()", "2,1"},
        {"[1, 2, 1].lastIndexOf(1, 0) + ',' + [1, 2, 3].indexOf(3, -1) + ',' + [1].indexOf(1, 5)", "2,2,-1"},
        {"try { [].reduce(function () {}) } catch (e) { e.message }",
         "\"reduce\" was used on an empty list without a starting value"},
        {"[].forEach(5) + ',' + [1].hasOwnProperty() + ',' + [5].hasOwnProperty('1')", "undefined,false,false"},
        {"try { ({}).hasOwnProperty.call(5, 'x') } catch (e) { e.name + ': ' + e.message }",
         "TypeError: \"hasOwnProperty\" cannot be used on this value"},
        {"function f() { return arguments.length } f.apply(null, 'ab') + f.apply(null) + f.apply(null, [1, 2])", "2"},
        {"var a = Array(1048576); try { a.push(1) } catch (e) {} a.length", "error: the script used too much memory and was stopped"},
        {"var a = Array(1048576); a.push()", "1048576"},
        {"valueOf.call(undefined)", "error: \"valueOf\" is not defined"},
    });
}

TEST(JsStrings, CharactersCaseAndBudgets) {
    // Positions count whole characters, not UTF-16 units: the emoji in the first row is one
    // character with code 128512, so "b" sits at index 2. localeCompare follows character codes,
    // which puts "Z" before "a" and "é" after "z". trim removes U+0085 and U+2028 but keeps
    // U+FEFF. Changing case may lengthen a text, as "ß" becomes "SS", and a sigma at the end of a
    // word gets its final form. A padding width of 5.9 is cut to 5.
    check_all({
        {"var s = 'a\xF0\x9F\x98\x80" "b'; s.length + ',' + s.charCodeAt(1) + ',' + s.slice(2) + ',' + s.indexOf('b')", "3,128512,b,2"},
        {"'Z'.localeCompare('a') + ',' + '\xC3\xA9'.localeCompare('z')", "-1,1"},
        {"'x'.repeat(5000000)", "error: the script used too much memory and was stopped"},
        {"'\xEF\xBB\xBFx'.trim().length + ',' + '\xC2\x85x\xE2\x80\xA8'.trim()", "2,x"},
        {"'\xC3\x9F'.toUpperCase() + '\xCE\xA3\xCE\x91\xCE\xA3'.toLowerCase() + 'I'.toLocaleLowerCase()",
         "SS\xCF\x83\xCE\xB1\xCF\x82i"},
        {"typeof 'a'.toLocaleString + typeof new String('a').toLocaleString + new String('q').toLocaleString()",
         "undefinedfunctionq"},
        {"'abc'.padStart(5.9, 'xy') + '|' + 'abc'.padEnd(2)", "xyabc|abc"},
        // the argument's toString fills the heap while the wrapper's method runs
        {"var w = new String('abc'); w.indexOf({toString: function () { for (var i = 0; i < 20000; i++) ({}); return 'c' }})",
         "2"},
    });
}

TEST(JsDates, FieldsSettersAndTexts) {
    // Times reach 8.64e15 milliseconds either side of 1970. Local midnight on 14 September 275760
    // is a full day past that end, so no zone offset can bring it back into range. setTime keeps
    // the fraction of 1.5, though the milliseconds field reads 1. setYear adds 1900 to 99 but
    // takes 100 as it is. An invalid date stays invalid through setHours, and toISOString answers
    // "Invalid Date" instead of throwing. A setter called without arguments changes nothing.
    check_all({
        {"new Date(8.64e15).toISOString() + '|' + new Date(-8.64e15).toISOString()",
         "275760-09-13T00:00:00.000Z|-271821-04-20T00:00:00.000Z"},
        {"var d = new Date(0); d.setTime(1.5); d.getTime() + ',' + d.getMilliseconds()", "1.5,1"},
        {"var d = new Date(2020, 0); d.setYear(99); var a = d.getFullYear(); d.setYear(100); a + ',' + d.getFullYear()",
         "1999,100"},
        {"var d = new Date(NaN); d.setHours(1) + ',' + d + ',' + d.toISOString() + ',' + d.getUTCFullYear()",
         "NaN,Invalid Date,Invalid Date,NaN"},
        {"new Date(-62198755200000).toISOString()", "-001-01-01T00:00:00.000Z"},
        {"new Date(2024.9, 0.9, 1.9, 1.5, 0, 0, 0.7).getTime() === new Date(2024, 0, 1, 1).getTime()", "true"},
        {"new Date(275760, 8, 14).getTime()", "NaN"},
        {"var d = new Date(2024, 0, 1); d.setHours(); d.getTime() === new Date(2024, 0, 1).getTime()", "true"},
    });
}

// The local offset comes from the system zone; these runs set it directly.
TEST(JsDates, LocalTimeFollowsTheOffset) {
    // getTimezoneOffset has the opposite sign to the interpreter's offset, so 90 minutes east
    // reads as -90, and the UTC getter ignores the offset.
    EXPECT_EQ(run_in_zone(90, "var d = new Date(0); d.getHours() + ',' + d.getMinutes() + ',' + d.getTimezoneOffset() + ',' + d.getUTCHours()"),
              "1,30,-90,0");
    EXPECT_EQ(run_in_zone(90, "new Date(0) + ''"), "Thu Jan 01 1970 01:30:00 GMT+0130");
    // Five hours west of UTC the epoch still falls on the evening before, so the day, month and
    // year change along with the hour.
    EXPECT_EQ(run_in_zone(-300, "new Date(0).toTimeString() + '|' + new Date(0).toDateString()"),
              "19:00:00 GMT-0500|Wed Dec 31 1969");
    // The constructor reads its parts as local time: midnight at -300 minutes is 05:00 UTC.
    EXPECT_EQ(run_in_zone(-300, "new Date(2020, 0, 1).toISOString()"), "2020-01-01T05:00:00.000Z");
    EXPECT_EQ(run_in_zone(-300, "Date.UTC(2020, 0, 1) === new Date('2020-01-01T00:00:00Z').getTime()"), "true");
    // setFullYear revives an invalid date, unlike setHours. The remaining fields start at 1
    // January, local midnight, which is 05:00 UTC in this zone.
    EXPECT_EQ(run_in_zone(-300, "var d = new Date(NaN); d.setFullYear(2000); d.toISOString()"),
              "2000-01-01T05:00:00.000Z");
    // The UTC setter must not pass through local time. If it did, the offset would shift the hour
    // or the day.
    EXPECT_EQ(run_in_zone(-300, "var d = new Date(0); d.setUTCHours(3); d.toISOString()"), "1970-01-01T03:00:00.000Z");
}

TEST(JsPatterns, CompileErrors) {
    // An unknown option is refused with the whole option text quoted, while a repeated one is
    // accepted.
    check_all({
        {"try { new RegExp('a', 'gx') } catch (e) { e.name + ': ' + e.message }",
         "SyntaxError: \"gx\" are not valid pattern options"},
        {"new RegExp('a', 'gg').global + ',' + new RegExp('a', 'uy').test('a')", "true,true"},
    });
    // A pattern source that must not build, and the exact message it gives.
    struct Bad {
        const char* source;
        const char* message;
    };
    for (const Bad& b : std::vector<Bad>{{"a{1001}", "a repeat count in a pattern is out of range"},
                                         {"a{3,2}", "a repeat count in a pattern is out of range"},
                                         {"(a{1000}){21}", "a pattern is too complicated"},
                                         {"(?<n>a)", "a pattern uses a feature that is not supported"},
                                         {"(?<=a)", "a pattern uses a feature that is not supported"},
                                         {"(?i)a", "a pattern uses a feature that is not supported"},
                                         {"(?", "a pattern uses a feature that is not supported"},
                                         {"a)", "a pattern has an unexpected closing bracket"},
                                         {"(a", "a pattern has an unclosed bracket"},
                                         {"[a", "a pattern has an unclosed character list"},
                                         {"a\\", "a pattern ends with a backslash"},
                                         {"[a\\", "a pattern ends with a backslash"},
                                         {"[a-\\", "a pattern has an unclosed character list"},
                                         {"*a", "a pattern repeats nothing"},
                                         {"a**", "a pattern repeats nothing"},
                                         {"a*??", "a pattern repeats nothing"}}) {
        auto built = build_pattern(to_chars32(b.source), "");
        // The error may be read only when the build failed, so a pattern that builds by mistake
        // has to end the test here.
        ASSERT_FALSE(built) << b.source;
        EXPECT_EQ(built.error(), b.message) << b.source;
    }
    // One hundred nested brackets are the deepest accepted; the next check wraps the same text in
    // one more pair to cross the limit.
    std::string nested(100, '(');
    nested += "a" + std::string(100, ')');
    EXPECT_TRUE(build_pattern(to_chars32(nested), ""));
    EXPECT_EQ(build_pattern(to_chars32("(" + nested + ")"), "").error(), "a pattern is nested too deeply");
    EXPECT_TRUE(build_pattern(to_chars32("a{1000}"), ""));
}

TEST(JsPatterns, ProgramShapeAndCache) {
    // A loop whose body could match nothing would never end, so each round saves its starting
    // position and ProgressCheck compares against it.
    auto star = build_pattern(to_chars32("x*"), "");
    ASSERT_TRUE(star);
    using C = PatternOp::Code;
    std::vector<C> codes;
    for (const auto& op : (*star)->ops) codes.push_back(op.code);
    EXPECT_EQ(codes, (std::vector<C>{C::Save, C::Split, C::Save, C::Char, C::ProgressCheck, C::Jump, C::Save, C::Match}));
    // Two slots hold the start and end of the whole match, and the third belongs to the loop's
    // progress check.
    EXPECT_EQ((*star)->slot_count, 3u);
    // A match of "x+" has to begin with "x", so the search can skip other characters. With case
    // ignored "X" would do as well, so no single first character is recorded.
    EXPECT_EQ((*build_pattern(to_chars32("x+"), ""))->first_char, U'x');
    EXPECT_FALSE((*build_pattern(to_chars32("x+"), "i"))->first_char);

    Interpreter interpreter;
    Interpreter::RunGuard guard(interpreter);
    // Compiling the same text twice gives two script objects, since each needs its own state such
    // as lastIndex, but both point to one shared compiled pattern.
    auto a = compile_pattern(interpreter, "ab", "g"), b = compile_pattern(interpreter, "ab", "g");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->object, b->object);
    // Reads the record behind a script value from the interpreter's heap; std::get throws if the
    // object holds another kind of payload.
    auto record = [&](const ScriptValue& v) { return std::get<std::shared_ptr<RegExpRecord>>(interpreter.heap[v.object].payload); };
    EXPECT_EQ(record(*a)->pattern, record(*b)->pattern);
    // The pattern "ab" already fills one place, so the texts "0" to "254" bring the cache to its
    // 256 entries.
    for (int i = 0; interpreter.pattern_cache.size() < 256; ++i) ASSERT_TRUE(compile_pattern(interpreter, std::to_string(i), ""));
    ASSERT_TRUE(compile_pattern(interpreter, "new", ""));
    // A full cache is emptied as a whole before the new pattern goes in, so only "new" is left.
    EXPECT_EQ(interpreter.pattern_cache.size(), 1u);
}

TEST(JsPatterns, MatchingRules) {
    // A round that matches nothing is discarded, which leaves group 1 of (a*)* undefined. A
    // reference to a group that has not matched yet matches the empty text. Incomplete escapes
    // such as \x4 read as plain letters, and "[]" matches no character. A missing argument is
    // searched as the text "undefined". A lastIndex beyond the text fails the match and goes back
    // to 0, and assigning one turns texts and negative numbers into 0 and cuts 2.7 to 2.
    check_all({
        {"/(a*)*/.exec('b').length + ',' + /(a*)*/.exec('b')[1]", "2,undefined"},
        {"/(?=(a))a/.exec('a')[1]", "undefined"},
        {"/\\8/.test('') + ',' + /\\123/.test('3') + ',' + /\\1(a)/.exec('aa').index", "true,true,0"},
        {"/\\u00e9/.test('\xC3\xA9') + ',' + /\\ud800/.test('ud800') + ',' + /\\x4/.test('x4') + ',' + /\\c1/.test('c1')",
         "true,true,true,true"},
        {"/[a-\\d]/.test('c') + ',' + /[\\b]/.test('\\b') + ',' + /a{1234567}/.test('a{1234567}') + ',' + /[]/.test('a')",
         "true,true,true,false"},
        {"/\\u00df/i.test('S') + ',' + /[S]/i.test('\xC3\x9F') + ',' + /\\s/.test('\xC2\x85')", "false,true,true"},
        {"/a/.exec() + ',' + /undefined/.test()", "null,true"},
        {"var r = /a/g; r.lastIndex = 5; r.test('aaa') + ',' + r.lastIndex", "false,0"},
        {"var r = /a/; r.lastIndex = '3'; r.lastIndex + ',' + (r.lastIndex = -5, r.lastIndex) + ',' + (r.lastIndex = 2.7, r.lastIndex)",
         "0,0,2"},
        {"typeof /a/.flags + ',' + /a/gi", "undefined,/a/gi"},
    });
}

TEST(JsPatterns, CatastrophicPatternsStopAtTheStepBudget) {
    // With no "b" to find, the nested stars can divide the letters in exponentially many ways, so
    // only a limit on matching steps ends the run.
    EXPECT_EQ(js_test::run_fresh("/(a*)*b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')"),
              "error: the script ran for too long and was stopped");
    // The script's catch must not see this stop; otherwise a script could go on after using up its
    // budget.
    EXPECT_EQ(js_test::run_fresh("try { /(x+x+)+y/.exec('xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx') } catch (e) { 'caught' }"),
              "error: the script ran for too long and was stopped");
    // The same budget covers patterns run through string methods, not just test and exec.
    EXPECT_EQ(js_test::run_fresh("'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!'.replace(/(a|aa)+$/, 'x')"),
              "error: the script ran for too long and was stopped");
}

TEST(JsPatterns, StringMethodsWithPatterns) {
    // With one group, "$10" means group 1 followed by "0", while "$0" and "$<x>" stay as text. A
    // plain text search has no groups, so "$1" stays too, but "$&" still inserts the match. An
    // empty pattern matches before each character and once at the end, four times in "abc". split
    // puts captured groups in its result, treats a limit of -1 as no limit, and stops at 1048576
    // pieces instead of failing when the text is longer.
    check_all({
        {"'abc'.replace(/(b)/, '$10|$01|$0|$<x>|$')", "ab0|b|$0|$<x>|$c"},
        {"'abc'.replace('b', '$1$&')", "a$1bc"},
        {"'abc'.replace(/x*/g, '-')", "-a-b-c-"},
        {"'abc'.replace('b', function () { return 5 })", "a5c"},
        {"'abc'.replace(/b/, undefined)", "aundefinedc"},
        {"'abc'.split(/(b)/).join('|') + ',' + 'abc'.split('', 2).join('|') + ',' + 'a,b'.split(',', -1).length", "a|b|c,a|b,2"},
        {"'a\xF0\x9F\x98\x80" "b'.match(/b/).index + ',' + 'a\xF0\x9F\x98\x80" "b'.search(/b/)", "2,2"},
        {"'abc'.match(/x*/g).length + ',' + 'a null'.search(null) + ',' + 'x'.search()", "4,2,0"},
        {"try { 'a'.match('(') } catch (e) { e.message }", "a pattern has an unclosed bracket"},
        {"var s = 'x'.repeat(3000000); s.split('').length + '|' + s.split('', 2).join() + '|' + s.split('x', 1)[0].length",
         "1048576|x,x|0"},
    });
}

}  // namespace
