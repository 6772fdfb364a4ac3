/*
 * Checks where break_lines puts text, markers, pictures, rectangles and link areas on a line, and
 * how paragraph_geometry limits indents and spacing. Most tests build a paragraph, break it in a
 * pinned layout, pick items of one type out of a line and compare them with positions worked out
 * by hand from font metrics and width_of. Coordinates are in points, with y growing downwards from
 * the top of the line. The last tests cover right-to-left text, where the order of items by x
 * differs from the order of the characters.
 */
#include "flow_fixture.hpp"
#include "pictures.hpp"

#include "core/base/utf.hpp"
#include "core/flow/measure.hpp"

#include <cmath>

namespace {

using namespace core::flow;
using namespace flow_test;

// The pointers lead into line.items, so the line must outlive the result. That is why callers keep
// the line, or the whole vector of lines, in a variable first.
std::vector<const TextItem*> texts(const FlowLine& line) {
    std::vector<const TextItem*> out;
    for (const auto& item : line.items)
        if (const auto* t = std::get_if<TextItem>(&item)) out.push_back(t);
    return out;
}

template <class T>
std::vector<const T*> all(const FlowLine& line) {
    std::vector<const T*> out;
    for (const auto& item : line.items)
        if (const auto* t = std::get_if<T>(&item)) out.push_back(t);
    return out;
}

// Works out the expected width independently of line breaking: it decodes one UTF-8 character at a
// time, lets font_for_char pick the font for it, and scales the advance by the run's effective
// size. Advances are per unit of size, so 0.5 at 10 pt adds 5.
double width_of(FlowLayout& layout, const FlowRun& r, std::string_view text) {
    size_t font = font_for_style(layout, run_style(r));
    double total = 0;
    for (size_t i = 0; i < text.size();) {
        core::base::Utf8At d = core::base::utf8_at(text, i);
        i = d.next;
        total += font_for_char(layout, font, d.c).advance * effective_size(r);
    }
    return total;
}

TEST(FlowMeasure, LineHeightAndBaseline) {
    FlowLayout layout = pinned_layout();
    auto line = break_lines(layout, paragraph({run("Text", 11)}), 400)[0];
    // 13.2 is 1.2 times the 11 pt size. What the ascent and descent leave over is split evenly
    // above and below the text, which gives the baseline formula.
    EXPECT_DOUBLE_EQ(line.height, 13.2);
    const FlowFont& font = layout.fonts[texts(line)[0]->font];
    const double a = 11 * font.ascent, d = 11 * font.descent;
    EXPECT_DOUBLE_EQ(texts(line)[0]->baseline, (13.2 - a - d) / 2 + a);

    // An empty line: 0.8 and 0.2 of the default size; the marker shows the baseline.
    FlowParagraph empty;
    empty.list_marker = "*";
    auto blank = break_lines(layout, empty, 400)[0];
    EXPECT_DOUBLE_EQ(blank.height, 13.2);
    // With 11 pt as the default, (13.2 - 8.8 - 2.2) / 2 + 8.8 = 9.9.
    EXPECT_DOUBLE_EQ(texts(blank)[0]->baseline, 9.9);
}

TEST(FlowMeasure, RaisedAndLoweredRuns) {
    FlowLayout layout = pinned_layout();
    FlowRun up = run("2", 10), down = run("i", 10);
    up.vertical_position = 1;
    down.vertical_position = 2;
    auto line = break_lines(layout, paragraph({run("x", 10), up, down}), 400)[0];
    auto t = texts(line);
    ASSERT_EQ(t.size(), 3u);
    // At 10 pt the raised run shrinks to 0.65 of its size and moves up by 0.35 of the full size;
    // the lowered one moves down by 0.15. A raised baseline has the smaller y.
    EXPECT_DOUBLE_EQ(t[1]->size, 6.5);
    EXPECT_NEAR(t[0]->baseline - t[1]->baseline, 3.5, 1e-12);
    EXPECT_NEAR(t[2]->baseline - t[0]->baseline, 1.5, 1e-12);
    EXPECT_DOUBLE_EQ(line.height, 12);  // they count with their full 10 pt
}

TEST(FlowMeasure, APictureTallerThanTheBaselineGrowsTheLine) {
    FlowLayout layout = pinned_layout();
    FlowRun picture;
    // The picture is placed at 50 by 50 points, whatever its 8 by 8 pixels.
    picture.picture = FlowPicture{50.0, 50.0, make_png(8, 8)};
    auto line = break_lines(layout, paragraph({run("x", 11), picture}), 400)[0];
    const FlowFont& font = layout.fonts[texts(line)[0]->font];
    // Baseline the line would have with text alone. The picture stands on the baseline and needs
    // 50 above it, so the line grows by 50 - y0 and the text moves down by as much. With y0 at 10,
    // the height would be 40 + 13.2 = 53.2.
    const double y0 = (13.2 - 11 * font.ascent - 11 * font.descent) / 2 + 11 * font.ascent;
    EXPECT_DOUBLE_EQ(line.height, 50 - y0 + 13.2);
    EXPECT_DOUBLE_EQ(texts(line)[0]->baseline, 50);
    auto pictures = all<PictureItem>(line);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_DOUBLE_EQ(pictures[0]->y, 0);
    EXPECT_NEAR(pictures[0]->x, width_of(layout, run("x", 11), "x"), 1e-5);  // widths are single precision
}

TEST(FlowMeasure, Alignment) {
    FlowLayout layout = pinned_layout();
    const FlowRun r = run("centre", 10);
    const double w = width_of(layout, r, "centre");
    struct Case {
        uint8_t alignment;
        std::string text;
        double x;
    };
    const Case cases[] = {
        {0, "centre", 0},  {1, "centre", (300 - w) / 2}, {2, "centre", 300 - w},
        {7, "centre", 300 - w},  // any other value is right
        {2, "centre   ", 300 - w}, {1, "centre \u2003", (300 - w) / 2},  // trailing spaces never count
    };
    for (const auto& c : cases) {
        FlowParagraph p = paragraph({run(c.text, 10)});
        p.alignment = c.alignment;
        // Kept in a variable because t points into its first line.
        const auto lines = break_lines(layout, p, 300);
        auto t = texts(lines[0]);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_NEAR(t[0]->x, c.x, 1e-5) << int(c.alignment) << " " << c.text;
    }
}

TEST(FlowMeasure, ListMarkerEndsBeforeTheText) {
    FlowLayout layout = pinned_layout();
    const FlowRun r = run("Item", 11);
    // With a left indent of 36 the text starts at 18 and the marker ends 4.4 (0.4 of 11 pt) before
    // it. With 18 the text starts at 0, so the marker would fall left of the margin and is held at
    // 0.
    for (double left : {36.0, 18.0}) {
        FlowParagraph p = paragraph({r});
        p.list_marker = "1.\t";  // the tab is skipped
        p.left_indent = left;
        p.first_line_indent = -18;
        const auto lines = break_lines(layout, p, 400);
        auto t = texts(lines[0]);
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0]->text, "1.");
        const double k = width_of(layout, r, "1.");
        EXPECT_NEAR(t[0]->x, std::max(left - 18 - k - 4.4, 0.0), 1e-5);
        EXPECT_DOUBLE_EQ(t[1]->x, left - 18);
    }
}

// Word's markers start at the first line's indent; the text follows at the hanging indent,
// or at the next 36-point stop when the marker reaches past it.
TEST(FlowMeasure, MarkerAtTheIndentPutsTheTextAtItsTabStop) {
    FlowLayout layout = pinned_layout();
    const FlowRun r = run("Item", 11);
    struct Case {
        const char* marker;
        double left, first;
    } cases[] = {{"1.", 36, -18}, {"viii.", 36, -18}, {"(xxviii)", 36, -18}, {"a)", 0, 0}, {"1.", 54, 18}};
    for (const auto& c : cases) {
        FlowParagraph p = paragraph({r});
        p.list_marker = c.marker;
        p.marker_at_indent = true;
        p.left_indent = c.left;
        p.first_line_indent = c.first;
        const auto lines = break_lines(layout, p, 400);
        auto t = texts(lines[0]);
        ASSERT_EQ(t.size(), 2u) << c.marker;
        EXPECT_DOUBLE_EQ(t[0]->x, c.left + c.first) << c.marker;
        const double end = c.left + c.first + width_of(layout, r, c.marker);
        // A marker from 18 to 30 leaves the text at the hanging indent of 36; one ending at 50
        // pushes it to (1 + 1) * 36 = 72. Without a hanging indent the next stop is used straight
        // away. Adding 1 after floor puts the text beyond a marker that ends exactly on a stop.
        const double text = c.first < 0 && end <= c.left ? c.left : (std::floor(end / 36) + 1) * 36;
        EXPECT_GT(text, end) << c.marker;
        EXPECT_NEAR(t[1]->x, text, 1e-9) << c.marker;
    }
}

TEST(FlowMeasure, DecorationsAndLinks) {
    FlowLayout layout = pinned_layout();
    FlowRun a = run("one ", 10), b = run("two", 10);
    a.link = b.link = "https://example.org/";
    a.underline = true;
    a.highlight = Colour{1, 1, 0};
    b.strikethrough = true;
    auto line = break_lines(layout, paragraph({a, b}), 400)[0];
    auto links = all<LinkAreaItem>(line);
    ASSERT_EQ(links.size(), 1u);  // neighbouring segments of one link merge
    // The space after "one" counts here, since more text follows it on the line.
    EXPECT_NEAR(links[0]->width, width_of(layout, a, "one ") + width_of(layout, b, "two"), 1e-5);
    EXPECT_DOUBLE_EQ(links[0]->height, line.height);
    auto rects = all<FillRectItem>(line);
    ASSERT_EQ(rects.size(), 3u);  // highlight, underline, strikethrough
    const auto t = texts(line);
    const FlowFont& font = layout.fonts[t[0]->font];
    // The highlight starts at the top of the ascent and is painted under the text, while the
    // strikethrough goes over it.
    EXPECT_NEAR(rects[0]->y, t[0]->baseline - 10 * font.ascent, 1e-9);
    EXPECT_FALSE(rects[0]->over_text);
    EXPECT_NEAR(rects[1]->y, t[0]->baseline + 1, 1e-9);
    EXPECT_DOUBLE_EQ(rects[1]->height, 0.625);
    EXPECT_TRUE(rects[2]->over_text);
    EXPECT_NEAR(rects[2]->y, t[1]->baseline - 3, 1e-9);
    // A different target starts its own area.
    b.link = "#elsewhere";
    EXPECT_EQ(all<LinkAreaItem>(break_lines(layout, paragraph({a, b}), 400)[0]).size(), 2u);
}

TEST(FlowMeasure, ShadingSpansTheTextWidth) {
    FlowLayout layout = pinned_layout();
    FlowParagraph p = paragraph({run("shaded words here", 10)});
    p.shading = Colour{0.9f, 0.9f, 0.9f};
    p.left_indent = 20;
    p.right_indent = 30;
    for (const auto& line : break_lines(layout, p, 100)) {
        auto rects = all<FillRectItem>(line);
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_DOUBLE_EQ(rects[0]->x, 20);
        // 100 - 20 - 30 = 50: the shading fills the width between the indents, however short the
        // text of a line is.
        EXPECT_DOUBLE_EQ(rects[0]->width, 50);
        EXPECT_DOUBLE_EQ(rects[0]->height, line.height);
    }
}

TEST(FlowMeasure, GeometryClamps) {
    FlowParagraph p;
    p.left_indent = 1000;
    p.right_indent = std::numeric_limits<double>::infinity();
    p.first_line_indent = -1000;
    p.line_spacing = 0.1;
    p.tab_interval = 0.5;
    ParagraphGeometry g = paragraph_geometry(p, 400);
    // The left indent stops at 300 so that 100 of the 400 points remain for text. The first line
    // may hang back only as far as the margin, -300, and so gets 100 + 300 = 400.
    EXPECT_DOUBLE_EQ(g.left_indent, 300);
    EXPECT_DOUBLE_EQ(g.full_width, 100);
    EXPECT_DOUBLE_EQ(g.first_line_indent, -300);
    EXPECT_DOUBLE_EQ(g.first_line_width, 400);
    EXPECT_DOUBLE_EQ(g.line_spacing, 0.5);
    EXPECT_DOUBLE_EQ(g.tab_interval, 36);
    p.right_indent = 1000;
    p.left_indent = 0;
    // The right indent gives way in the same manner to keep 100 points.
    EXPECT_DOUBLE_EQ(paragraph_geometry(p, 400).full_width, 100);
    p.right_indent = 0;
    p.first_line_indent = 1000;
    // A positive first-line indent also leaves 100 points: 400 - 100 = 300.
    EXPECT_DOUBLE_EQ(paragraph_geometry(p, 400).first_line_indent, 300);
    // With no room at all the width is still 1, not zero or negative.
    EXPECT_DOUBLE_EQ(paragraph_geometry(p, 0).full_width, 1);
}

}  // namespace

// Text items of a line from left to right.
std::vector<std::string> visual_texts(const FlowLine& line) {
    // Sorts by x because the items need not be stored in visual order. The strings are copied, so
    // the result doesn't depend on the line's lifetime.
    auto t = texts(line);
    std::sort(t.begin(), t.end(), [](const TextItem* a, const TextItem* b) { return a->x < b->x; });
    std::vector<std::string> out;
    for (const TextItem* item : t) out.push_back(item->text);
    return out;
}

TEST(FlowMeasure, RightToLeftTextIsPlacedInVisualOrder) {
    FlowLayout layout = pinned_layout();
    struct Case {
        std::string text;
        std::vector<std::string> visual;  // segments left to right, each in logical order
        std::vector<bool> rtl;
    };
    // Only the segments change places; the characters inside each stay in logical order. In the
    // first case the opening word is the rightmost segment, so it comes last in the list and keeps
    // its trailing space.
    const Case cases[] = {
        // A right-to-left paragraph with Latin words inside: the Latin reads left to right
        // between the Hebrew words, which read from the right.
        {"שלום abc def עולם", {" עולם", "abc def", "שלום "}, {true, false, true}},
        // Hebrew words inside a Latin paragraph swap places.
        {"one שתיים שלוש four", {"one ", "שתיים שלוש", " four"}, {false, true, false}},
        // Digits stay left to right inside right-to-left text.
        {"מספר 123 כאן", {" כאן", "123", "מספר "}, {true, false, true}},
        {"plain latin text", {"plain latin text"}, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto lines = break_lines(layout, paragraph({run(c.text, 10, "Liberation Sans")}), 300);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(visual_texts(lines[0]), c.visual);
        auto t = texts(lines[0]);
        // Same order as visual_texts, so that t[i] belongs to c.rtl[i].
        std::sort(t.begin(), t.end(), [](const TextItem* a, const TextItem* b) { return a->x < b->x; });
        ASSERT_EQ(t.size(), c.rtl.size());
        for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i]->rtl, c.rtl[i]) << i;
    }
}

TEST(FlowMeasure, RightToLeftParagraphsStartAtTheRight) {
    FlowLayout layout = pinned_layout();
    const FlowRun r = run("שלום", 10, "Liberation Sans");
    const double w = width_of(layout, r, "שלום");
    struct Case {
        uint8_t alignment;
        double x;
    };
    // Start is the right edge; centre and right stay where they are.
    for (const Case& c : {Case{0, 300 - w}, Case{1, (300 - w) / 2}, Case{2, 300 - w}}) {
        FlowParagraph p = paragraph({r});
        p.alignment = c.alignment;
        p.first_line_indent = 20;
        const auto lines = break_lines(layout, p, 300);
        auto t = texts(lines[0]);
        ASSERT_EQ(t.size(), 1u);
        // The first-line indent is taken at the right.
        const double indent = c.alignment == 1 ? 10 : 20;
        // Right-aligned text moves left by the full indent of 20. Centred text moves by half: (300
        // - 20 - w) / 2 is (300 - w) / 2 - 10.
        EXPECT_NEAR(t[0]->x, c.x - indent, 0.5) << int(c.alignment);
    }
}
