// Words, line measures, list markers, the paragraph under a point, frames and rotated glyphs.
#include "core/paragraph/paragraph.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace paragraph = core::paragraph;
namespace render = core::render;
using paragraph::ListMarker;

namespace {

// Upright glyphs given by (text, start, width), size 10 on one baseline unless said.
struct Spec {
    // One spec makes one glyph, however many bytes or characters its text holds.
    std::string text;
    double start;
    // With this default a glyph that starts at 0 ends at 6, and the gaps in the tests are counted
    // from there.
    double width = 6;
    double baseline = 0;
};

// The two lists run in parallel: make() adds one entry to each per spec, so an index from all()
// means the same glyph in both.
struct Glyphs {
    std::vector<render::Glyph> glyphs;
    std::vector<paragraph::RotatedGlyph> rotated;
    paragraph::GlyphContext context() const { return {glyphs, rotated, glyphs.size()}; }
    std::vector<std::size_t> all() const {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < glyphs.size(); ++i) out.push_back(i);
        return out;
    }
};

Glyphs make(const std::vector<Spec>& specs, double size = 10) {
    Glyphs out;
    for (const auto& s : specs) {
        render::Glyph g;
        g.text = s.text;
        g.size = size;
        // The box reaches 0.22 of the size below the baseline and 0.78 above it. The baseline
        // checks rely on rotate_glyph finding the baseline at that same share of the height.
        const double y0 = s.baseline - 0.22 * size, y1 = s.baseline + 0.78 * size;
        // Corner order matters: bottom left, bottom right, top right, top left. The first two give
        // the direction in which the text runs.
        g.quad = {core::pdf::Point{s.start, y0}, core::pdf::Point{s.start + s.width, y0},
                  core::pdf::Point{s.start + s.width, y1}, core::pdf::Point{s.start, y1}};
        out.glyphs.push_back(g);
        out.rotated.push_back(paragraph::rotate_glyph(g, paragraph::frame_of(0)));
    }
    return out;
}

std::vector<std::string> texts(const std::vector<paragraph::Word>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w.text);
    return out;
}

}  // namespace

// Small differences change the class. A single letter with a full stop is weak ("a.", "i."), while
// the letter in brackets or a longer numeral ("ii.") is strong. Mixed case ("Iv."), four digits
// ("1234.") and anything behind the closing sign ("4)x") make it no marker at all.
TEST(ListMarker, Classes) {
    const std::vector<std::pair<ListMarker, std::vector<std::string>>> table = {
        {ListMarker::Strong,
         {"1.", "1)", "(1)", "[2]", "2.3.", "12)", "iv)", "(ii)", "IV.", "xiii.", "a)", "(b)", "[c]",
          "\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\xA6\x81", "\xEF\xBF\xBD", "\xEE\x80\x80", "\xEF\xA3\xBF", "ii.",
          "\xC3\xA9)"}},
        {ListMarker::Weak,
         {"1.2", "a.", "B.", "I.", "i.", "-", "*", "\xE2\x80\x93", "\xE2\x80\x94", "\xC2\xB7", "10.3.12"}},
        {ListMarker::None,
         {"12", "(1", "IV", "xviii.", "ab)", "Iv.", "--", "\xE2\x80\xA2Item", "1234.", "1..2)", ".5", "1a)", "()",
          "((", "", "Word", "\xEF\xA3\xBF\xEF\xA3\xBF", "4)x"}},
    };
    for (const auto& [expected, words] : table)
        for (const auto& w : words) EXPECT_EQ(paragraph::list_marker(w), expected) << w;
}

// At size 10 the limit is 2: "a" ends at 6, so "b" at 8 leaves exactly 2 and joins, and at 8.01 it
// leaves 2.01 and is cut off.
TEST(LineWords, CuttingAndDuplicates) {
    // 0.2 x size apart exactly stays one word; just more starts a new one.
    EXPECT_EQ(texts(paragraph::line_words(make({{"a", 0}, {"b", 8}}).context(), {0, 1})), (std::vector<std::string>{"ab"}));
    EXPECT_EQ(texts(paragraph::line_words(make({{"a", 0}, {"b", 8.01}}).context(), {0, 1})),
              (std::vector<std::string>{"a", "b"}));
    // A blank between them always cuts, even with the glyphs overlapping.
    auto spaced = make({{"a", 0}, {" ", 6, 0}, {"b", 5}});
    // Here "b" starts 1 before "a" ends, so no gap could cut the line; the blank, zero wide, does
    // it alone.
    EXPECT_EQ(texts(paragraph::line_words(spaced.context(), spaced.all())), (std::vector<std::string>{"a", "b"}));
    // Drawn twice in place: once; 0.08 x size away: twice.
    auto twice = make({{"a", 0}, {"a", 0.79}, {"b", 6.5}});
    auto words = paragraph::line_words(twice.context(), twice.all());
    ASSERT_EQ(texts(words), (std::vector<std::string>{"ab"}));
    EXPECT_DOUBLE_EQ(words[0].start, 0);
    // The end comes from "b", 6.5 + 6. Its gap of 0.5 to the first "a" is too small to cut.
    EXPECT_DOUBLE_EQ(words[0].end, 12.5);
    EXPECT_EQ(texts(paragraph::line_words(make({{"a", 0}, {"a", 0.8}}).context(), {0, 1})),
              (std::vector<std::string>{"aa"}));
    // The same start but a baseline 0.8 higher: the limit for a duplicate holds across the line as
    // well as along it.
    auto lifted = make({{"a", 0}, {"a", 0, 6, 0.8}});
    EXPECT_EQ(texts(paragraph::line_words(lifted.context(), lifted.all())), (std::vector<std::string>{"aa"}));
    // A duplicate leaves the blank mark as it was: the space before it still cuts.
    auto dup_after_space = make({{"a", 0}, {" ", 6}, {"a", 0.1}, {"b", 7}});
    // Without the blank "b" would join, as it starts only 1 behind the end of "a".
    EXPECT_EQ(texts(paragraph::line_words(dup_after_space.context(), dup_after_space.all())),
              (std::vector<std::string>{"a", "b"}));
    // Ligatures keep their characters; blanks alone give nothing.
    EXPECT_EQ(texts(paragraph::line_words(make({{"\xEF\xAC\x81", 0}, {"x", 6}}).context(), {0, 1})),
              (std::vector<std::string>{"\xEF\xAC\x81x"}));
    auto blanks = make({{" ", 0}, {"\xC2\xA0", 6}, {"", 12}});
    EXPECT_TRUE(paragraph::line_words(blanks.context(), blanks.all()).empty());
    // A line without words has no measures, so a caller must test the result before reading it.
    EXPECT_FALSE(paragraph::measure_line(blanks.context(), blanks.all()).has_value());
}

// Each glyph is 6 wide: "b" at 9 leaves 3, "c" at 20 leaves 5 after 15, and "d" at 30 leaves 4
// after 26.
TEST(MeasureLine, GapsAndMedians) {
    // Words of one glyph each; gaps between them 3, 5 and 4 (then 1 for the fourth word).
    auto one = make({{"a", 0}});
    auto m1 = paragraph::measure_line(one.context(), {0});
    ASSERT_TRUE(m1);
    // A single word still gives a measure, but there is no gap to report.
    EXPECT_FALSE(m1->word_gap);
    auto two = make({{"a", 0}, {"b", 9}});
    EXPECT_DOUBLE_EQ(*paragraph::measure_line(two.context(), two.all())->word_gap, 3);
    auto three = make({{"a", 0}, {"b", 9}, {"c", 20}});
    EXPECT_DOUBLE_EQ(*paragraph::measure_line(three.context(), three.all())->word_gap, 5);  // upper of 3, 5
    auto four = make({{"a", 0}, {"b", 9}, {"c", 20}, {"d", 30}});
    EXPECT_DOUBLE_EQ(*paragraph::measure_line(four.context(), four.all())->word_gap, 4);  // middle of 3, 5, 4
    // Start and end ignore blanks; the baseline is the upper median.
    auto mixed = make({{" ", -20}, {"a", 0, 6, 0}, {"b", 6, 6, 2}, {" ", 40}});
    auto m = paragraph::measure_line(mixed.context(), mixed.all());
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->start, 0);
    EXPECT_DOUBLE_EQ(m->end, 12);
    // Blanks are left out here too: with both of them on baseline 0 the values would be 0, 0, 0, 2
    // and the upper median 0.
    EXPECT_NEAR(m->baseline, 2, 1e-12);
    EXPECT_EQ(paragraph::upper_median({}), 0);
    // The input need not be sorted; of the two middle values, 2 and 3, the upper is taken.
    EXPECT_EQ(paragraph::upper_median({3, 1, 2, 4}), 3);
}

TEST(ParagraphAtPoint, SmallestBoxEarliestOfEqual) {
    auto box = [](double x0, double y0, double x1, double y1) {
        paragraph::PageParagraph p;
        p.bbox = {x0, y0, x1, y1};
        return p;
    };
    // The areas are 10000, 2500, 2500, 0, 100 and 100. The results below are indices into this
    // list, so its order matters.
    const std::vector<paragraph::PageParagraph> list = {box(0, 0, 100, 100), box(100, 0, 150, 50),
                                                        box(50, 50, 100, 100), box(60, 0, 60, 100),
                                                        box(200, 0, 210, 10), box(200, 0, 210, 10)};
    // Edges count as inside: x = 100 is the right edge of the first box and the left edge of the
    // second.
    EXPECT_EQ(paragraph::paragraph_at_point(list, 100, 25), 1u);  // on the shared edge: the smaller
    EXPECT_EQ(paragraph::paragraph_at_point(list, 75, 75), 2u);
    // Three boxes hold this point, with areas 10000, 2500 and 0.
    EXPECT_EQ(paragraph::paragraph_at_point(list, 60, 70), 3u);   // zero width beats any area
    EXPECT_EQ(paragraph::paragraph_at_point(list, 205, 5), 4u);   // equal areas: the first
    EXPECT_EQ(paragraph::paragraph_at_point(list, 10, 10), 0u);
    EXPECT_EQ(paragraph::paragraph_at_point(list, 300, 300), std::nullopt);
    EXPECT_EQ(paragraph::paragraph_at_point({}, 0, 0), std::nullopt);
}

TEST(Frames, ExactQuarterTurnsAndRotations) {
    const auto f90 = paragraph::frame_of(90);
    // Turned by 90 degrees, u is the page's y and v is minus its x. The comparison is exact, so
    // sine and cosine must be exactly 1 and 0.
    EXPECT_EQ(f90.u(10, 20), 20);
    EXPECT_EQ(f90.v(10, 20), -10);
    EXPECT_EQ(f90.to_frame(), (core::pdf::Matrix{0, -1, 1, 0, 0, 0}));
    // This undoes to_frame: (20, -10) goes back to (10, 20).
    EXPECT_EQ(f90.to_page(), (core::pdf::Matrix{0, 1, -1, 0, 0, 0}));
    // An angle this close to a quarter turn is taken as the quarter turn itself, while 90.4 below
    // keeps its own cosine.
    const auto near = paragraph::frame_of(90.00000000001);
    EXPECT_EQ(near.sin, 1);
    EXPECT_EQ(near.cos, 0);
    const auto f904 = paragraph::frame_of(90.4);
    EXPECT_NE(f904.cos, 0);
    EXPECT_NEAR(f904.cos, std::cos(90.4 * 0.017453292519943295), 1e-15);
    EXPECT_EQ(paragraph::frame_of(-90).sin, -1);
    // Angles beyond a full turn are accepted: 540 is 360 + 180.
    EXPECT_EQ(paragraph::frame_of(540).cos, -1);

    // The rotation is wrapped into one turn and then cut down to a quarter: 450 gives 90, 100
    // gives 90, and 359 gives 270, not 0.
    for (auto [rotate, tenths] : std::vector<std::pair<std::int64_t, std::uint32_t>>{
             {0, 0}, {90, 900}, {-90, 2700}, {450, 900}, {100, 900}, {180, 1800}, {359, 2700}, {-360, 0}})
        EXPECT_EQ(paragraph::display_rotation_tenths(rotate), tenths) << rotate;

    // Near a quarter turn the angle snaps to it: 90.2 gives 900, but 90.4 stays 904. Just below
    // zero gives 0 and not 3600, and a NaN direction counts as 0.
    for (auto [dx, dy, tenths] : std::vector<std::tuple<double, double, std::uint32_t>>{
             {1, 0, 0}, {0, 1, 900}, {std::cos(90.2 * M_PI / 180), std::sin(90.2 * M_PI / 180), 900},
             {std::cos(90.4 * M_PI / 180), std::sin(90.4 * M_PI / 180), 904},
             {std::cos(-0.04 * M_PI / 180), std::sin(-0.04 * M_PI / 180), 0}, {-1, 0, 1800}, {0, -1, 2700},
             {std::nan(""), 0, 0}, {1, 1, 450}})
        EXPECT_EQ(paragraph::angle_tenths(dx, dy), tenths) << dx << " " << dy;

    // A glyph from (0, -2.2) to (10, 7.8) has its baseline from (0, 0) to (10, 0).
    auto g = make({{"x", 0, 10}});
    EXPECT_DOUBLE_EQ(g.rotated[0].start, 0);
    EXPECT_DOUBLE_EQ(g.rotated[0].end, 10);
    EXPECT_NEAR(g.rotated[0].baseline, 0, 1e-12);
    // Drawn right to left, start stays below end.
    render::Glyph back = g.glyphs[0];
    // Swapping left and right in both the bottom and the top pair makes the baseline run from x =
    // 10 to x = 0.
    std::swap(back.quad[0], back.quad[1]);
    std::swap(back.quad[2], back.quad[3]);
    auto r = paragraph::rotate_glyph(back, paragraph::frame_of(0));
    EXPECT_DOUBLE_EQ(r.start, 0);
    EXPECT_DOUBLE_EQ(r.end, 10);
    // Boxes into a frame: NaN corners do not count.
    EXPECT_EQ(paragraph::box_in_frame(f90, {0, 0, 10, 20}), (core::pdf::Rect{0, -10, 20, 0}));
    // Only the corners at x = 10 are left to count, so the box has no width but is still usable.
    auto partial = paragraph::box_in_frame(paragraph::frame_of(0), {std::nan(""), 0, 10, 20});
    EXPECT_EQ(partial.x0, 10);
    EXPECT_EQ(partial.x1, 10);
}
