/*
 * Checks how paragraphs are cut into lines, from the pairwise rule in break_allowed up to the
 * placed items break_lines returns. Most tests build a paragraph from runs, derive a line width by
 * measuring sample text with the same font lookup the layout offers, and compare the text of the
 * resulting lines. Expected breaks therefore follow from the font's own advances and not from
 * fixed point values. Later tests look inside the lines for tab positions, keep flags, spacing,
 * heading anchors and the word spacing of justified text.
 */
#include "flow_fixture.hpp"

#include "core/base/utf.hpp"
#include "core/flow/lines.hpp"

#include <cmath>

namespace {

using namespace core::flow;
using namespace flow_test;

// The width the layout measures the text at in the run's own font (no fallback needed).
double measured(FlowLayout& layout, const FlowRun& r, std::string_view text) {
    // The style picks one starting font for the whole run, then font_for_char is asked for each
    // character. Advances are per unit of size, so each is scaled by the run's effective size. The
    // loop steps by decoded character, not by byte, because the samples include multi-byte text.
    size_t font = font_for_style(layout, run_style(r));
    double total = 0;
    for (size_t i = 0; i < text.size();) {
        core::base::Utf8At d = core::base::utf8_at(text, i);
        i = d.next;
        total += font_for_char(layout, font, d.c).advance * effective_size(r);
    }
    return total;
}

TEST(FlowBreaking, BreakOpportunitiesBetweenCharacters) {
    struct Case {
        char32_t previous, current;
        bool allowed;
    };
    // Order matters in each pair: an opening bracket may start a line but not end one, so 一「 may
    // break and 「一 may not. A hyphen allows a break before a letter but not before a digit or
    // another hyphen. The last pair lies outside the 16-bit range, so ideographs there must be
    // recognised too.
    const Case cases[] = {
        {U'-', U'a', true},      {U'-', U'1', false},    {U'\u2011', U'a', false}, {U'\u2014', U'\u00E9', true},
        {U'a', U'b', false},     {U'-', U'-', false},    {U'一', U'二', true},      {U'一', U'。', false},
        {U'「', U'一', false},    {U'一', U'「', true},     {U'a', U'一', true},       {U'一', U'a', true},
        {U'一', U'」', false},    {U'\U00020000', U'x', true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(break_allowed(c.previous, c.current), c.allowed) << std::hex << uint32_t(c.previous) << " "
                                                                    << uint32_t(c.current);
}

TEST(FlowBreaking, LinesFollowTheBreakRules) {
    struct Case {
        const char* name;
        std::string text;
        std::string fits;  // the line is just wide enough for this text
        std::vector<std::string> lines;
    };
    // In the full stop case three ideographs fit, but 。 may not start a line, so 三 moves down with
    // it and the first line keeps only two. When the whole chunk is wider than the line, as with
    // 一。, the rule gives way and the chunk is split. A soft hyphen is a break only if its visible
    // hyphen fits as well: at the width of "abc" the word is cut there as over-wide and no hyphen
    // appears.
    const Case cases[] = {
        {"hyphen breaks before a letter", "well-known words", "well-kno", {"well-", "known", "words"}},
        {"hyphen before a digit holds", "xy ab-12", "xy ab-1", {"xy", "ab-12"}},
        {"non-breaking hyphen holds", "xy ab\u2011cd", "xy ab\u2011c", {"xy", "ab\u2011cd"}},
        {"plain hyphen breaks", "xy ab-cd", "xy ab-c", {"xy ab-", "cd"}},
        {"no line starts with a full stop", "一二三。", "一二三", {"一二", "三。"}},
        {"no line ends with an opening bracket", "一二「三", "一二「", {"一二", "「三"}},
        {"ideographs break anywhere", "一二三四", "一二三", {"一二三", "四"}},
        {"an unbreakable chunk wider than the line is split", "一。", "一", {"一", "。"}},
        {"an over-wide word is cut", "abcdef", "abc", {"abc", "def"}},
        {"soft hyphen used", "abc\u00ADdef", "abc-", {"abc-", "def"}},
        {"soft hyphen whose hyphen does not fit", "abc\u00ADdef", "abc", {"abc", "def"}},
        {"zero-width space", "abc\u200Bdef", "abcd", {"abc", "def"}},
        {"CR LF ends one line", "ab\r\ncd", "ab cd ef gh", {"ab", "cd"}},
        {"leading spaces stay", "  ab", "  ab cd", {"  ab"}},
        {"spaces after a line break stay", "ab\n  cd", "ab cd ef", {"ab", "  cd"}},
        {"spaces after a wrap go", "ab   cd", "ab", {"ab", "cd"}},
        {"line break ending an empty line", "ab\n\ncd", "ab cd", {"ab", "", "cd"}},
    };
    for (const auto& c : cases) {
        FlowLayout layout = pinned_layout();
        FlowParagraph p = paragraph({run(c.text)});
        // The small slack keeps rounding in the summed advances from pushing out text that should
        // just fit.
        double width = measured(layout, p.runs[0], c.fits) + 0.05;
        EXPECT_EQ(line_texts(break_lines(layout, p, width)), c.lines) << c.name;
    }
}

TEST(FlowBreaking, AUsedSoftHyphenIsDrawnAndCounted) {
    FlowLayout layout = pinned_layout();
    FlowParagraph p = paragraph({run("abc\u00ADdefghij")});
    p.alignment = 2;
    // There is room for one letter after the hyphen, but the line must end at the soft hyphen. Set
    // flush right, the text then starts at x equal to the width of "d". If the hyphen were drawn
    // but left out of the line's width, the text would stick out by its advance.
    const double width = measured(layout, p.runs[0], "abc-d");
    auto lines = break_lines(layout, p, width);
    ASSERT_EQ(line_texts(lines)[0], "abc-");
    const TextItem& t = std::get<TextItem>(lines[0].items[0]);
    EXPECT_NEAR(t.x + measured(layout, p.runs[0], "abc-"), width, 1e-5);
}

TEST(FlowBreaking, ALineAlwaysMakesProgress) {
    FlowLayout layout = pinned_layout();
    EXPECT_EQ(line_texts(break_lines(layout, paragraph({run("abc")}), 1)), (std::vector<std::string>{"a", "b", "c"}));
    // Even at zero width each line takes one character, otherwise the breaking loop would never
    // end.
    EXPECT_EQ(line_texts(break_lines(layout, paragraph({run("abc")}), 0)), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(FlowBreaking, RunsWithoutSpaceBetweenThemStayTogether) {
    FlowLayout layout = pinned_layout();
    FlowRun bold = run("def", 12);
    bold.bold = true;
    FlowParagraph p = paragraph({run("abc"), bold});
    // The two runs are measured separately because bold and a different size change the advances.
    double whole = measured(layout, p.runs[0], "abc") + measured(layout, p.runs[1], "def");
    EXPECT_EQ(line_texts(break_lines(layout, p, whole + 0.05)), (std::vector<std::string>{"abcdef"}));
    // Too narrow: split as one long word, never at the run boundary.
    auto lines = line_texts(break_lines(layout, p, whole - 1));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0] + lines[1], "abcdef");
    EXPECT_NE(lines[0], "abc");
}

TEST(FlowBreaking, EmptyParagraphsTakeOneLine) {
    FlowLayout layout = pinned_layout();
    auto none = break_lines(layout, FlowParagraph{}, 400);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_DOUBLE_EQ(none[0].height, 13.2);
    // Nothing here is drawn, yet the run's size still decides the line height.
    auto invisible = break_lines(layout, paragraph({run("\u200D\uFEFF\r")}), 400);
    ASSERT_EQ(invisible.size(), 1u);
    EXPECT_DOUBLE_EQ(invisible[0].height, 12);  // the run's 10 pt times 1.2
    EXPECT_EQ(line_text(invisible[0]), "");
}

// Finds a text item by its exact text, so the tab must have split the text into separate items. A
// miss is recorded as a failure without stopping the test, and -1 matches no expected position.
double text_x(const FlowLine& line, std::string_view text) {
    for (const auto& item : line.items)
        if (const auto* t = std::get_if<TextItem>(&item); t && t->text == text) return t->x;
    ADD_FAILURE() << "no text " << text;
    return -1;
}

TEST(FlowBreaking, TabsMoveToTheNextStop) {
    FlowLayout layout = pinned_layout();
    EXPECT_DOUBLE_EQ(text_x(break_lines(layout, paragraph({run("a\tb")}), 400)[0], "b"), 36);
    // A tab exactly on a stop moves a whole interval.
    EXPECT_DOUBLE_EQ(text_x(break_lines(layout, paragraph({run("\t\tb")}), 400)[0], "b"), 72);
    FlowParagraph p = paragraph({run("\tb")});
    // An interval this small is not used; the result is the same 36-point stop as with the
    // default.
    p.tab_interval = 0.5;
    EXPECT_DOUBLE_EQ(text_x(break_lines(layout, p, 400)[0], "b"), 36);
    p.tab_interval = 50;
    p.first_line_indent = 10;
    // Stops are counted from the paragraph's edge, not from the indent: the line starts at 10 and
    // the tab goes to 50, not 60.
    EXPECT_DOUBLE_EQ(text_x(break_lines(layout, p, 400)[0], "b"), 50);
}

TEST(FlowBreaking, KeepFlagsAndParagraphSpacing) {
    FlowLayout layout = pinned_layout();
    FlowParagraph p = paragraph({run("one two three")});
    p.space_before = 6;
    p.space_after = std::nan("");
    // Wide enough for the longest word alone, so each word gets its own line.
    double width = measured(layout, p.runs[0], "three") + 0.05;
    auto lines = break_lines(layout, p, width);
    ASSERT_EQ(lines.size(), 3u);
    // A set flag ties a line to the one before it, so the first line stays free and all three hold
    // together. The NaN space after counts as 0.
    EXPECT_EQ((std::vector<bool>{lines[0].keep, lines[1].keep, lines[2].keep}), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(lines[0].space_before, 6);
    EXPECT_EQ(lines[2].space_after, 0);
    EXPECT_EQ(lines[1].space_before, 0);
    p.space_after = -3;
    auto single = break_lines(layout, paragraph({run("one")}), 400);
    EXPECT_FALSE(single[0].keep);
}

std::optional<AnchorItem> anchor_of(const FlowLine& line) {
    for (const auto& item : line.items)
        if (const auto* a = std::get_if<AnchorItem>(&item)) return *a;
    return std::nullopt;
}

TEST(FlowBreaking, HeadingTitles) {
    FlowLayout layout = pinned_layout();
    struct Case {
        std::string text;
        std::optional<std::string> anchor, outline;
        std::string title;
    };
    // The title comes from the text with white space collapsed, then from the anchor, then
    // "Untitled". An outline title that is set wins even when empty. Long titles are cut to 200
    // characters plus an ellipsis.
    const Case cases[] = {
        {"  Hello \t world\u00ADx\u200B  ", std::nullopt, std::nullopt, "Hello world x"},
        {"   ", "sec-2", std::nullopt, "sec-2"},
        {"a\u00A0b", std::nullopt, std::nullopt, "a b"},  // White_Space separates, no-break space too
        {" \u2003 ", std::nullopt, std::nullopt, "Untitled"},
        {"Body", std::nullopt, "", ""},
        {std::string(250, 'x'), std::nullopt, std::nullopt, std::string(200, 'x') + "\u2026"},
    };
    for (const auto& c : cases) {
        FlowParagraph p = paragraph({run(c.text)});
        p.heading = true;
        p.heading_level = 2;
        p.anchor = c.anchor;
        p.outline_title = c.outline;
        auto lines = break_lines(layout, p, 10000);
        auto anchor = anchor_of(lines.front());
        ASSERT_TRUE(anchor);
        EXPECT_EQ(anchor->outline_title, c.title) << c.text;
        EXPECT_EQ(anchor->heading_level, 2);
        EXPECT_EQ(anchor->anchor, c.anchor);
    }
    // An anchor on a plain paragraph gives a link target but no outline entry.
    FlowParagraph anchored = paragraph({run("text")});
    anchored.anchor = "here";
    auto anchor = anchor_of(break_lines(layout, anchored, 400).front());
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->anchor, "here");
    EXPECT_FALSE(anchor->outline_title);
    EXPECT_FALSE(anchor_of(break_lines(layout, paragraph({run("plain")}), 400).front()));
}

TEST(FlowBreaking, JustifiedLinesFillTheWidth) {
    FlowLayout layout = pinned_layout();
    FlowParagraph p = paragraph({run("the quick brown fox jumps over the lazy dog and keeps on running far away\nend of it")});
    p.justify = true;
    const double width = 120;
    auto lines = break_lines(layout, p, width);
    ASSERT_GE(lines.size(), 4u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const TextItem* t = nullptr;
        for (const auto& item : lines[i].items)
            if ((t = std::get_if<TextItem>(&item))) break;
        ASSERT_TRUE(t);
        // Trailing spaces hang past the edge and take no share of the stretch, so they are dropped
        // before counting.
        std::string text = t->text;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        const size_t spaces = std::count(text.begin(), text.end(), ' ');
        const bool last_before_break = line_text(lines[i]).ends_with("away");
        if (i + 1 == lines.size() || last_before_break) {
            EXPECT_EQ(t->word_spacing, 0) << i;  // the paragraph's end and a line-break line
        } else {
            EXPECT_NEAR(measured(layout, p.runs[0], text) + spaces * t->word_spacing, width, 1e-3) << text;
        }
    }
}

}  // namespace
