// The page finder end to end: a generated page with a title, an introduction, two justified
// columns and a bullet list; quarter-turned pages; the corpus; and inputs it must survive.
#include "core/paragraph/paragraph.hpp"
#include "core/pdf/document.hpp"
#include "glyph_table.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace paragraph = core::paragraph;
namespace render = core::render;

namespace {

// Courier: every character is 0.6 em wide, so line widths are known without metrics.
struct Line {
    // The start of the baseline in page points, with y growing upwards; content_of passes both to
    // Td unchanged.
    double x, y;
    std::string text;
    double width = 0;  // justified to this width when set
};

// Writes one text object per line. The text goes between the parentheses unescaped, so it must not
// hold a bare parenthesis, and a backslash in it starts a PDF escape.
std::string content_of(const std::vector<Line>& lines, double size) {
    std::string out;
    for (const auto& l : lines) {
        double tw = 0;
        // The missing width is shared out among the spaces as word spacing. "attention, and they
        // expect a consid-" has 36 characters, 216 points at size 10, so a width of 222 leaves 6
        // points for 5 spaces and Tw becomes 1.2. A line with a width therefore needs at least one
        // space.
        if (l.width > 0) {
            const auto spaces = std::count(l.text.begin(), l.text.end(), ' ');
            tw = (l.width - 0.6 * size * static_cast<double>(l.text.size())) / static_cast<double>(spaces);
        }
        // BT resets the text matrix, so each Td counts from the page origin and not from the line
        // before. Word spacing outlives ET, which is why a ragged line still writes its Tw of 0.
        out += "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(tw) + " Tw " + std::to_string(l.x) + " " +
               std::to_string(l.y) + " Td (" + l.text + ") Tj ET\n";
    }
    return out;
}

// Objects are numbered from 1 in list order, so the references 2 to 5 hold only while this order
// stays. What is passed as page_extra lands inside the page dictionary, such as a /Rotate entry.
std::string page_pdf(const std::string& content, const std::string& page_extra = "") {
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + page_extra +
                " /Resources << /Font << /F1 5 0 R >> >> >>",
            test::stream_object(content),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
        },
        "/Root 1 0 R");
}

// Title, a ragged introduction across the page, two justified columns with indented first
// lines and a hyphen at a line end, and a bullet list whose second item runs onto two lines.
// The list's lines hold four words or more: shorter pieces beside a column read as table cells.
std::string generated_page() {
    // Thirty characters at size 18 are 324 points wide, so the title runs from 144 to 468 and its
    // middle is 306, the middle of the 612-point page.
    std::string content = content_of({{144, 740, "Paragraphs on a Generated Page"}}, 18);
    content += content_of({{72, 700, "This page was generated to check how paragraphs are found on a page: a title,"},
                           {72, 688, "this introduction across the full width, two columns of body text below it,"},
                           {72, 676, "and a short list of bullet points at the end of the right column."}},
                          10);
    // The left column spans 72 to 294 and the right one 318 to 540. An indented line starts 12
    // points further in and is 12 points narrower, so its right edge still meets the column's. The
    // second paragraph follows at the same 12-point pitch, so line spacing gives no hint of the
    // break; the indent and the short line before it do.
    content += content_of({{84, 650, "Careful readers give every page due", 210},
                           {72, 638, "attention, and they expect a consid-", 222},
                           {72, 626, "eration of the layout in return for", 222},
                           {72, 614, "their time. Good columns keep lines", 222},
                           {72, 602, "even and calm."},
                           {84, 590, "Hyphens at the end of a line join", 210},
                           {72, 578, "the word that carries on below, as", 222},
                           {72, 566, "long as both halves are lower case", 222},
                           {72, 554, "and nothing stands in the way."},
                           {330, 650, "The right column holds a paragraph", 210},
                           {318, 638, "of its own, set flush at both sides", 222},
                           {318, 626, "with small changes in word spacing", 222},
                           {318, 614, "that nobody will ever notice."}},
                          10);
    // Each bullet is a text object apart from its words, on the same baseline and 12 points to
    // their left. The escape \225 is the bullet in WinAnsiEncoding. The baseline at 578 is left
    // free between the second and third items.
    for (auto [y, item] : std::vector<std::pair<double, std::string>>{
             {602, "First item of the list"}, {590, "Second item, which runs on to a"}, {566, "Third and last item"}})
        content += content_of({{318, y, "\\225"}, {330, y, item}}, 10);
    // This continuation of the second item is drawn after the third one, so the order of drawing
    // differs from the reading order the test expects.
    content += content_of({{330, 578, "second line below it all"}}, 10);
    return page_pdf(content);
}

// The bytes must load and the page, counted from 0, must exist, because both results are
// dereferenced. The page text is returned by value and so outlives the local document.
render::PageText text_of(const std::string& bytes, std::size_t page = 0) {
    auto doc = render::load_for_display(std::make_shared<const std::string>(bytes));
    EXPECT_TRUE(doc.has_value());
    auto text = render::page_text(*doc, page);
    EXPECT_TRUE(text.has_value());
    return *text;
}

}  // namespace

// Checks text, order and layout together: title, introduction, the whole left column, then the
// right column with its bullets. "consid-" and "eration" must come out joined as one word.
TEST(FindParagraphs, GeneratedPageInReadingOrder) {
    const auto found = paragraph::find_paragraphs(text_of(generated_page()), 0);
    std::vector<std::string> texts;
    for (const auto& p : found) texts.push_back(p.text);
    const std::vector<std::string> expected = {
        "Paragraphs on a Generated Page",
        "This page was generated to check how paragraphs are found on a page: a title, this introduction across the "
        "full width, two columns of body text below it, and a short list of bullet points at the end of the right "
        "column.",
        "Careful readers give every page due attention, and they expect a consideration of the layout in return for "
        "their time. Good columns keep lines even and calm.",
        "Hyphens at the end of a line join the word that carries on below, as long as both halves are lower case and "
        "nothing stands in the way.",
        "The right column holds a paragraph of its own, set flush at both sides with small changes in word spacing "
        "that nobody will ever notice.",
        "\xE2\x80\xA2 First item of the list",
        "\xE2\x80\xA2 Second item, which runs on to a second line below it all",
        "\xE2\x80\xA2 Third and last item",
    };
    // A fatal check, because the lines below index the result up to element 6.
    ASSERT_EQ(texts, expected);
    EXPECT_EQ(found[0].align, paragraph::ParagraphAlign::Centre);
    EXPECT_DOUBLE_EQ(found[0].font_size, 18);
    EXPECT_FALSE(found[1].justified);
    // These are the two left-column paragraphs and the first one on the right. Their indented
    // first lines and short last lines must not spoil the justified or left verdict, and the
    // spacing is the 12 points between baselines, such as 650 and 638.
    for (std::size_t i : {2, 3, 4}) {
        EXPECT_TRUE(found[i].justified) << i;
        EXPECT_EQ(found[i].align, paragraph::ParagraphAlign::Left) << i;
        EXPECT_DOUBLE_EQ(found[i].line_spacing, 12) << i;
    }
    for (const auto& p : found) {
        EXPECT_FALSE(p.turned);
        EXPECT_EQ(p.angle, 0);
    }
    // Three text objects make two lines here, since the bullet and the words beside it share a
    // baseline.
    EXPECT_EQ(found[6].lines.size(), 2u);
    // The left column's first paragraph: its box runs from the column's left edge to its right.
    EXPECT_NEAR(found[2].bbox.x0, 72, 0.01);
    // The indented first line ends at 84 + 210 and the full lines at 72 + 222, both 294.
    EXPECT_NEAR(found[2].bbox.x1, 294, 0.01);
    // The first point falls inside the left column's first paragraph, whose baselines run from 650
    // to 602. The second, at x = 306, lies in the gap between 294 and 318 and belongs to no
    // paragraph.
    EXPECT_EQ(paragraph::paragraph_at_point(found, 100, 640), 2u);
    EXPECT_EQ(paragraph::paragraph_at_point(found, 306, 640), std::nullopt);
}

// Runs the same page through the command-line probe, so the printed format is fixed as well as the
// values.
TEST(FindParagraphs, ProbePrintsOneLinePerParagraph) {
    test::TempDir dir;
    test::write_file(dir / "page.pdf", generated_page());
    auto out = test::run({test::probe_path().string(), "paragraphs", (dir / "page.pdf").string(), "1"});
    ASSERT_EQ(out.exit_code, 0) << out.out;
    // One line feed for each of the eight paragraphs, so a text with a line break inside it would
    // fail the count.
    EXPECT_EQ(std::count(out.out.begin(), out.out.end(), '\n'), 8);
    // The box follows from baseline 740 and size 18: 740 - 0.22 × 18 = 736.04 and 740 + 0.78 × 18
    // = 754.04. With no second line to measure, the spacing printed is 1.2 × 18 = 21.6.
    EXPECT_NE(out.out.find("144.00 736.04 468.00 754.04 size=18 spacing=21.6 align=centre justified=0 turned=0 | "
                           "Paragraphs on a Generated Page\n"),
              std::string::npos)
        << out.out;
    EXPECT_NE(out.out.find("align=left justified=1 turned=0 | Careful readers"), std::string::npos) << out.out;
    // The probe counts pages from 1, so 2 is the first number past the end of this file.
    auto bad = test::run({test::probe_path().string(), "paragraphs", (dir / "page.pdf").string(), "2"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.out.find("error: no such page: 2"), std::string::npos);
}

TEST(FindParagraphs, QuarterTurnedPages) {
    // Text running up the page: upright on a page shown turned by 90 degrees, turned on one
    // that is not; a line along the x axis of the turned page is turned.
    const std::string content =
        "BT /F1 10 Tf 0 1 -1 0 300 100 Tm (Upright once the page is turned) Tj ET\n"
        "BT /F1 10 Tf 0 1 -1 0 312 100 Tm (and so is its second line.) Tj ET\n"
        "BT /F1 10 Tf 72 700 Td (Across the page) Tj ET\n";
    // All three values are the same quarter turn, so negative angles and angles beyond a full turn
    // must be normalised to one result. The text matrix runs the baseline up the page, and the
    // second line's larger x puts it below the first once the page is turned.
    for (std::int64_t rotate : {90, -270, 450}) {
        // The finder takes the shown rotation in tenths of a degree and is given glyphs without
        // the page, so the caller must pass the rotation in.
        const auto tenths = paragraph::display_rotation_tenths(rotate);
        const auto found = paragraph::find_paragraphs(text_of(page_pdf(content, "/Rotate 90")), tenths);
        ASSERT_EQ(found.size(), 2u) << rotate;
        for (const auto& p : found) {
            // The two paragraphs are told apart by their angle, which leaves their order open
            // here.
            if (p.angle == 90) {
                EXPECT_FALSE(p.turned);
                EXPECT_EQ(p.text, "Upright once the page is turned and so is its second line.");
            } else {
                EXPECT_EQ(p.angle, 0);
                EXPECT_TRUE(p.turned);
            }
        }
    }
    // The probe takes the rotation from the page.
    test::TempDir dir;
    test::write_file(dir / "turned.pdf", page_pdf(content, "/Rotate 90"));
    auto probed = test::run({test::probe_path().string(), "paragraphs", (dir / "turned.pdf").string(), "1"});
    EXPECT_NE(probed.out.find("turned=0 | Upright once the page is turned and so is its second line.\n"), std::string::npos)
        << probed.out;
    EXPECT_NE(probed.out.find("turned=1 | Across the page\n"), std::string::npos) << probed.out;

    // The same content on a page shown as it is: now the running-up text is the turned one. Its
    // longer line has 31 characters, so it reaches y = 100 + 31 × 6 = 286, far below the line at
    // 700.
    const auto unturned = paragraph::find_paragraphs(text_of(page_pdf(content)), 0);
    ASSERT_EQ(unturned.size(), 2u);
    EXPECT_EQ(unturned[0].text, "Across the page");  // the upright one reads first: its top is higher
    EXPECT_TRUE(unturned[1].turned);
}

TEST(FindParagraphs, UnusableInputGivesNothingAndNeverFails) {
    render::PageText empty;
    EXPECT_TRUE(paragraph::find_paragraphs(empty, 0).empty());

    // The box is the same for every size passed in, 6 wide and from -2.2 to 7.8, so a glyph can
    // have an unusable size while its corners stay good.
    auto glyph = [](double x, double size) {
        render::Glyph g;
        g.text = "a";
        g.size = size;
        g.quad = {core::pdf::Point{x, -2.2}, core::pdf::Point{x + 6, -2.2}, core::pdf::Point{x + 6, 7.8}, core::pdf::Point{x, 7.8}};
        return g;
    };
    render::PageText hidden;
    // Each glyph is unusable for a different reason: invisible, recognised, a size of 0.01, which
    // is still too small, and a size that is not a number.
    hidden.glyphs = {glyph(0, 10), glyph(6, 10), glyph(12, 0.01), glyph(18, std::nan(""))};
    hidden.glyphs[0].invisible = true;
    hidden.glyphs[1].recognised = true;
    // The last two numbers are the start and the end of the glyph range, with the end not
    // included.
    hidden.lines = {{{0, 0, 0, 0}, 0, 4}};
    EXPECT_TRUE(paragraph::find_paragraphs(hidden, 0).empty());

    // A range past the glyph list is clipped; NaN corners make no paragraph fail.
    render::PageText odd;
    // Both glyphs have a good size, so damaged corners alone must not drop the second one.
    odd.glyphs = {glyph(0, 10), glyph(6, 10)};
    odd.glyphs[1].quad[0].x = std::numeric_limits<double>::quiet_NaN();
    odd.glyphs[1].quad[2].y = std::numeric_limits<double>::infinity();
    odd.lines = {{{0, 0, 0, 0}, 0, 50}, {{0, 0, 0, 0}, 1, 2}};
    const auto found = paragraph::find_paragraphs(odd, 0);
    // The range 0 to 50 is cut to the two glyphs there are and the range 1 to 2 adds one more,
    // which makes 3.
    std::size_t glyphs = 0;
    for (const auto& p : found)
        for (const auto& line : p.lines) glyphs += line.size();
    EXPECT_EQ(glyphs, 3u);  // glyph 1 sits in both lines as listed; each listing is kept
}

// Every usable glyph of every corpus page that is not a space lies in exactly one paragraph, and every word of a
// paragraph's lines is in its text, in order (a line-end hyphen may have been taken out).
TEST(FindParagraphs, CorpusPagesKeepEveryGlyphOnce) {
    // Counted so that the floors at the end can tell a real run from one in which the corpus was
    // empty or every page was skipped.
    std::size_t pages = 0, paragraphs = 0;
    for (const auto& path : test::corpus_pdfs()) {
        auto bytes = core::pdf::read_file_bytes(path);
        ASSERT_TRUE(bytes.has_value());
        auto doc = render::load_for_display(std::make_shared<const std::string>(std::move(*bytes)));
        if (!doc) continue;  // encrypted or unreadable: nothing to find
        for (std::size_t page = 0; page < doc->page_count(); ++page) {
            auto text = render::page_text(*doc, page);
            auto geometry = render::display_geometry(*doc, page);
            if (!text || !geometry) continue;
            ++pages;
            const auto found = paragraph::find_paragraphs(*text, paragraph::display_rotation_tenths(geometry->rotation));
            // Counts, for each glyph of the page, how many paragraph lines list it.
            std::vector<int> seen(text->glyphs.size(), 0);
            for (const auto& p : found) {
                ++paragraphs;
                // Rebuilt for each paragraph, because the frame depends on its angle. Every glyph
                // is turned, not just the paragraph's own, since lines hold indices into the
                // page's full glyph list.
                std::vector<paragraph::RotatedGlyph> rotated(text->glyphs.size());
                const auto frame = paragraph::frame_of(p.angle);
                for (std::size_t i = 0; i < rotated.size(); ++i) rotated[i] = paragraph::rotate_glyph(text->glyphs[i], frame);
                const paragraph::GlyphContext context{text->glyphs, rotated, rotated.size()};
                // The search position moves only forwards, so words must appear in order and a
                // repeated word needs its own second match.
                std::size_t at = 0;
                for (const auto& line : p.lines) {
                    for (std::size_t g : line) ++seen[g];
                    for (const auto& word : paragraph::line_words(context, line)) {
                        std::string w = word.text;
                        auto next = p.text.find(w, at);
                        // Covers a word such as "consid-", whose hyphen was dropped when the lines
                        // were joined. A lone hyphen is left alone: shortened to nothing it would
                        // match anywhere and prove nothing.
                        if (next == std::string::npos && w.size() > 1 && w.back() == '-') {
                            w.pop_back();
                            next = p.text.find(w, at);
                        }
                        ASSERT_NE(next, std::string::npos) << path << " page " << page + 1 << ": " << word.text
                                                            << " not in: " << p.text;
                        // Uses the length of what was matched, which is one less when the hyphen
                        // was taken off.
                        at = next + w.size();
                    }
                }
            }
            // The walk goes over the listed lines, so a glyph in no line is not checked. The end
            // is clipped because a range may run past the glyph list.
            for (const auto& line : text->lines)
                for (std::size_t g = line.start; g < std::min(line.end, text->glyphs.size()); ++g) {
                    const auto& glyph = text->glyphs[g];
                    // The same conditions as in the test of unusable input, and the size limit of
                    // 0.01 is itself excluded.
                    const bool usable = !glyph.invisible && !glyph.recognised && std::isfinite(glyph.size) && glyph.size > 0.01;
                    // Spaces at the ends of a run belong to no paragraph; everything else to one.
                    if (usable && !paragraph::is_blank(glyph.text))
                        ASSERT_EQ(seen[g], 1) << path << " page " << page + 1 << " glyph " << g;
                    else
                        ASSERT_LE(seen[g], usable ? 1 : 0) << path << " page " << page + 1 << " glyph " << g;
                }
        }
    }
    // Floors against an empty pass, since unreadable documents and pages are skipped without a
    // failure.
    EXPECT_GT(pages, 40u);
    EXPECT_GT(paragraphs, 200u);
}

namespace {

std::vector<std::string> found_texts(const std::vector<paragraph::PageParagraph>& found) {
    std::vector<std::string> out;
    for (const auto& p : found) out.push_back(p.text);
    return out;
}

}  // namespace

// Text is grouped by direction and by which side of the glyphs is up. Turned means that the
// direction differs from the shown rotation, or that the glyphs are mirrored.
TEST(FindParagraphs, DirectionGroups) {
    const std::vector<paragraph_test::LineSpec> body = {{0, 0, "alpha beta gamma"}, {0, -12, "delta epsilon"}};
    struct Case {
        // In degrees, while the rotation below is in tenths of a degree, so 90 goes with 900.
        double angle;
        bool mirrored;
        std::uint32_t rotation;
        double expected_angle;
        bool turned;
    };
    // 90.2 snaps to 90 and is upright on a page shown at 900 tenths, but 90.4 keeps its own angle
    // and is turned there. 359.96 wraps round to 0. Mirrored text counts as turned even at angle
    // 0.
    for (const auto& c : std::vector<Case>{{90.2, false, 0, 90, true},
                                           {90.2, false, 900, 90, false},
                                           {90.4, false, 900, 90.4, true},
                                           {359.96, false, 0, 0, false},
                                           {0, true, 0, 0, true},
                                           {270, false, 2700, 270, false}}) {
        auto t = paragraph_test::table(body, c.angle, c.mirrored);
        auto found = paragraph::find_paragraphs(t.page, c.rotation);
        ASSERT_EQ(found.size(), 1u) << c.angle;
        EXPECT_EQ(found[0].text, "alpha beta gamma delta epsilon") << c.angle;
        EXPECT_DOUBLE_EQ(found[0].angle, c.expected_angle) << c.angle;
        EXPECT_EQ(found[0].turned, c.turned) << c.angle;
    }
    // Mirrored and plain text at one angle never share a paragraph.
    auto plain = paragraph_test::table(body);
    // Baseline -24 continues the 12-point pitch of the body, so nothing but the flipped glyphs
    // sets this line apart.
    auto mirrored = paragraph_test::table({{0, -24, "zeta eta theta"}}, 0, true);
    // The line ranges count from the start of their own table and must be shifted before the
    // glyphs are appended, while the plain table still has its old size. Here 0 to 14 becomes 29
    // to 43.
    for (auto& line : mirrored.page.lines) {
        line.start += plain.page.glyphs.size();
        line.end += plain.page.glyphs.size();
    }
    plain.page.glyphs.insert(plain.page.glyphs.end(), mirrored.page.glyphs.begin(), mirrored.page.glyphs.end());
    plain.page.lines.insert(plain.page.lines.end(), mirrored.page.lines.begin(), mirrored.page.lines.end());
    auto found = paragraph::find_paragraphs(plain.page, 0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found_texts(found), (std::vector<std::string>{"alpha beta gamma delta epsilon", "zeta eta theta"}));
    EXPECT_FALSE(found[0].turned);
    EXPECT_TRUE(found[1].turned);
}

TEST(FindParagraphs, BlocksKeepOverlaidLinesApart) {
    // A stamp laid over the middle line of a paragraph is a paragraph of its own.
    auto stamped = paragraph_test::table({{0, 0, "alpha beta gamma delta"},
                                          {0, -12, "epsilon zeta eta theta"},
                                          {0, -24, "iota kappa"},
                                          {10, -9, "APPROVED"}});
    EXPECT_EQ(found_texts(paragraph::find_paragraphs(stamped.page, 0)),
              (std::vector<std::string>{"alpha beta gamma delta epsilon zeta eta theta iota kappa", "APPROVED"}));
    // The same line drawn twice almost in place stays in one block, and so one paragraph.
    auto doubled = paragraph_test::table({{0, 0, "alpha beta"}, {0.5, 0.3, "alpha beta"}});
    EXPECT_EQ(paragraph::find_paragraphs(doubled.page, 0).size(), 1u);
    // A line far below starts a new run; runs that do not collide share a block.
    auto apart = paragraph_test::table({{0, 0, "alpha beta gamma"}, {0, -12, "delta epsilon"}, {0, -60, "far below"}});
    EXPECT_EQ(found_texts(paragraph::find_paragraphs(apart.page, 0)),
              (std::vector<std::string>{"alpha beta gamma delta epsilon", "far below"}));
    // A group of 4001 lines is handed over whole and still keeps every glyph once.
    std::vector<paragraph_test::LineSpec> many;
    // Lines of 19 characters without spaces at their ends, so all 76019 glyphs, inner spaces
    // included, must be found again.
    for (int i = 0; i < 4001; ++i) many.push_back({0, -12.0 * i, "word and more words"});
    auto big = paragraph_test::table(many);
    std::size_t glyphs = 0;
    for (const auto& p : paragraph::find_paragraphs(big.page, 0))
        for (const auto& line : p.lines) glyphs += line.size();
    EXPECT_EQ(glyphs, big.page.glyphs.size());
}

// One line gives no edges to compare, so a lone line is judged against the paragraph near it.
TEST(FindParagraphs, LoneLinesTakeAlignmentFromNeighbour) {
    const std::vector<paragraph_test::LineSpec> body = {{0, 0, "alpha beta gamma delta epsilon"},
                                                        {0, -12, "zeta eta theta iota kappa lam"},
                                                        {0, -24, "mu nu xi"}};
    struct Case {
        double x;
        paragraph::ParagraphAlign align;
    };
    // The heading is 15 × 6 = 90 wide and the body 30 × 6 = 180. At x = 45 the middles meet at 90,
    // at x = 90 the right edges meet at 180, and at x = 0 the left edges meet. At x = 60 nothing
    // lines up, and the answer falls back to left.
    for (const auto& c : std::vector<Case>{{45, paragraph::ParagraphAlign::Centre},
                                           {90, paragraph::ParagraphAlign::Right},
                                           {0, paragraph::ParagraphAlign::Left},
                                           {60, paragraph::ParagraphAlign::Left}}) {
        auto specs = body;
        // Set 20 points above the body, against a pitch of 12, so that it stays a paragraph of its
        // own.
        specs.insert(specs.begin(), {c.x, 20, "Lone heading 15"});
        auto found = paragraph::find_paragraphs(paragraph_test::table(specs).page, 0);
        ASSERT_EQ(found.size(), 2u) << c.x;
        EXPECT_EQ(found[0].text, "Lone heading 15");
        EXPECT_EQ(found[0].align, c.align) << c.x;
    }
    // Farther than 6 sizes away nothing changes.
    auto far = body;
    // The same x as the centred case, so distance alone changes the result: 80 points is more than
    // 6 × 10.
    far.insert(far.begin(), {45, 80, "Lone heading 15"});
    EXPECT_EQ(paragraph::find_paragraphs(paragraph_test::table(far).page, 0)[0].align, paragraph::ParagraphAlign::Left);
}

TEST(FindParagraphs, TwoColumnTexPageReadsColumnByColumn) {
    const auto text = text_of(test::read_file(test::corpus_dir() / "pdf" / "026-latex-multicolumn_multicolumn.pdf"));
    const auto found = paragraph::find_paragraphs(text, 0);
    std::size_t left = 0, right = 0;
    // Set at the first right-column paragraph; from then on any paragraph on the left is out of
    // order.
    std::optional<std::size_t> first_right;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto& b = found[i].bbox;
        if (b.y0 > 560) continue;  // the title block above the columns
        // A box that starts left of 300 and ends right of 311 covers the gap between the columns,
        // which would mean that lines of both were merged.
        EXPECT_FALSE(b.x0 < 300 && b.x1 > 311) << "spans both columns: " << found[i].text;
        if (b.x1 < 302) {
            ++left;
            EXPECT_FALSE(first_right) << "left after right: " << found[i].text;
        } else if (b.x0 > 310) {
            ++right;
            if (!first_right) first_right = i;
        }
    }
    // Both columns must yield several paragraphs, or the order check would pass with nothing to
    // compare.
    EXPECT_GE(left, 3u);
    EXPECT_GE(right, 3u);
}
