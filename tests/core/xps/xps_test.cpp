// The XPS importer: package pieces, the path syntax, colours, glyph indices, font
// obfuscation, matrices, and whole packages made by tests/fixtures/make_xps_samples.py.
#include <cstddef>
#include <cstdio>

#include "../flow/pictures.hpp"

#include "core/content/content.hpp"
#include "core/ebook/convert.hpp"
#include "core/pdf/objects.hpp"
#include "core/xps/brushes.hpp"
#include "core/xps/geometry.hpp"
#include "core/xps/glyph_fonts.hpp"
#include "core/xps/glyphs.hpp"
#include "core/xps/package.hpp"
#include "core/xps/page.hpp"
#include "core/xps/xps.hpp"
#include "xps_packages.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace core;

namespace {

// Checks the importer from its small parsers up to whole documents: piece names, path data,
// colours and glyph indices are called directly, while scopes, glyph runs and damage are tested
// through complete conversions. In the latter, markup goes into package(), convert_xps or
// convert_to_pdf makes a document of it, and the page's content is split into operator strings.
// Those strings are mostly matched exactly, so a change in how numbers are rounded or written
// shows up here as well as a change in drawing. Files made on disk come in through fixture_bytes;
// the other packages are built in memory.
std::string fixture_bytes(const char* name) {
    auto bytes = pdf::read_file_bytes(std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "xps" / name);
    // An ASSERT cannot be used in a function that returns a value, so a missing file is reported
    // here and the caller goes on with an empty string.
    EXPECT_TRUE(bytes) << name;
    return bytes ? *bytes : std::string();
}

// The operators of a content text, one "operands op" string each.
std::vector<std::string> operators(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& op : content::parse_content(std::string_view(text))) out.push_back(content::write_operation(op));
    return out;
}

}  // namespace

// Part names come out in lower case without a leading slash. Only a last segment of the form
// [n].piece or [n].last.piece is cut off; any other ending stays in the name and the entry counts
// as piece 0. The twenty nines exceed the 64-bit range (about 1.8e19), so that entry is an
// ordinary part too.
TEST(XpsPackage, PieceNames) {
    const struct {
        const char* entry;
        const char* part;
        uint64_t piece;
    } cases[] = {
        {"Documents/1/Pages/2.fpage/[0].piece", "documents/1/pages/2.fpage", 0},
        {"/Documents/1/Pages/2.fpage/[12].last.piece", "documents/1/pages/2.fpage", 12},
        {"a.fpage/[+3].piece", "a.fpage", 3},
        {"a.fpage/[-3].piece", "a.fpage/[-3].piece", 0},
        {"a.fpage/[].piece", "a.fpage/[].piece", 0},
        {"a.fpage/[99999999999999999999].piece", "a.fpage/[99999999999999999999].piece", 0},
        {"a.fpage/[1].pieces", "a.fpage/[1].pieces", 0},
        {"Plain.FPage", "plain.fpage", 0},
    };
    for (const auto& c : cases) {
        const auto name = xps::piece_name(c.entry);
        EXPECT_EQ(name.part, c.part) << c.entry;
        EXPECT_EQ(name.piece, c.piece) << c.entry;
    }
}

TEST(XpsPackage, PiecesJoinInNumberOrderWhateverTheArchiveOrder) {
    const std::string bytes = fixture_bytes("sample.xps");  // the package borrows them
    auto package = xps::open_package(bytes);
    ASSERT_TRUE(package);
    // The capitals in the request show that lookup ignores case. The page parses as XML only when
    // its pieces are joined in the right order.
    auto page = xps::read_part_xml(*package, "Documents/1/Pages/2.FPAGE");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->name, "FixedPage");
    EXPECT_FALSE(xps::read_part(*package, "Resources/mono.ttf", 1000));  // over the limit
    // Sources are returned in document order, resolved to names from the package root, and with
    // their own spelling rather than the lower case used for lookup.
    EXPECT_EQ(xps::read_source_list(*package, "Documents/1/FixedDoc.fdoc", "PageContent"),
              (std::vector<std::string>{"Documents/1/Pages/1.fpage", "Documents/1/Pages/2.fpage"}));
    // Relationship types are whole URLs; the tail after the last part of the path is enough to
    // find the target.
    EXPECT_EQ(xps::read_package_rels(*package, "/fixedrepresentation"), "FixedDocSeq.fdseq");
}

// The fill rule is even-odd unless the data starts with F1. Lower-case commands are relative to
// the current point, and further pairs repeat the command: from 1,1 two steps of 2,0 reach 3,1 and
// 5,1. S mirrors the last control point, so 2,2 about 3,3 gives 4,4. Q becomes a cubic whose
// control points lie two thirds of the way to the quadratic one: for 0,0, 3,3 and 6,0 these are
// 2,2 and 4,2.
TEST(XpsGeometry, PathSyntax) {
    const struct {
        const char* data;
        std::vector<std::string> ops;
        bool even_odd;
    } cases[] = {
        {"M 0,0 L 10,0 10,10 Z", {"0 0 m", "10 0 l", "10 10 l", "h"}, true},
        {"F1 M0 0 H5 V7 z", {"0 0 m", "5 0 l", "5 7 l", "h"}, false},
        {"m 1,1 l 2,0 2,0", {"1 1 m", "3 1 l", "5 1 l"}, true},
        {"M 0,0 C 1,1 2,2 3,3 S 5,5 6,6", {"0 0 m", "1 1 2 2 3 3 c", "4 4 5 5 6 6 c"}, true},
        {"M 0,0 Q 3,3 6,0", {"0 0 m", "2 2 4 2 6 0 c"}, true},
        {"M 0,0 L 1,1 X 5", {"0 0 m", "1 1 l"}, true},  // stops at what it cannot read
        {"M 0,0 A 0,5 0 0 1 10,0", {"0 0 m", "10 0 l"}, true},  // a zero radius is a line
        {"M 0,0 A 5,5 0 0 1 0,0", {"0 0 m"}, true},            // no arc to the same point
    };
    for (const auto& c : cases) {
        auto path = xps::parse_path_data(c.data);
        ASSERT_TRUE(path) << c.data;
        EXPECT_EQ(operators(path->path), c.ops) << c.data;
        EXPECT_EQ(path->even_odd, c.even_odd) << c.data;
    }
    // Unreadable data later on only cuts the path short, but a path that does not begin with a
    // move yields nothing at all.
    EXPECT_FALSE(xps::parse_path_data("L 10,10"));
    EXPECT_FALSE(xps::parse_path_data(""));
}

TEST(XpsGeometry, HalfCircleArcEndsOnItsPointAndBulgesTheRightWay) {
    // From (0,0) to (10,0) with radius 5: clockwise (sweep 1) in a y-down space passes y = -5.
    for (const auto& [sweep, bulge] : {std::pair{1, -5.0}, std::pair{0, 5.0}}) {
        auto path = xps::parse_path_data("M 0,0 A 5,5 0 0 " + std::to_string(sweep) + " 10,0");
        ASSERT_TRUE(path);
        auto ops = content::parse_content(std::string_view(path->path));
        ASSERT_EQ(ops.size(), 3u);  // a half turn is two quarter curves
        // The last six characters are the end point and the operator, which must be the stated
        // point itself and not one a rounding error away.
        EXPECT_EQ(content::write_operation(ops.back()).substr(content::write_operation(ops.back()).size() - 6), "10 0 c");
        // ops[0] is the move, so ops[1] is the first quarter curve. Its operand 5 is the y of its
        // end point, the middle of the half circle, where the bulge is greatest.
        EXPECT_NEAR(*ops[1].operands[5].number(), bulge, 1e-3);
        // The bounds must take in the curve and not just the two ends, which both have y = 0. With
        // y pointing down, y0 is the smaller value: -5 for sweep 1.
        EXPECT_NEAR(bulge < 0 ? path->bounds->y0 : path->bounds->y1, bulge, 1e-3);
    }
}

TEST(XpsGeometry, UnfilledFigureIsOnlyStroked) {
    auto doc = xml::parse(R"(<PathGeometry FillRule="NonZero"><PathFigure StartPoint="0,0" IsFilled="false">)"
                          R"(<PolyLineSegment Points="1,0 1,1"/></PathFigure><PathFigure StartPoint="5,5" IsClosed="true">)"
                          R"(<ArcSegment Point="9,5" Size="2,2" SweepDirection="Clockwise"/></PathFigure></PathGeometry>)");
    ASSERT_TRUE(doc);
    // The first figure has IsFilled="false", so the geometry needs two texts: path, with both
    // figures, for the stroke, and filled_path, with the second alone, for the fill.
    auto path = xps::path_geometry_element(*doc);
    ASSERT_TRUE(path);
    EXPECT_FALSE(path->even_odd);
    ASSERT_TRUE(path->filled_path);
    // The fill starts at the second figure's 5,5, the stroke at the first figure's 0,0.
    EXPECT_EQ(operators(*path->filled_path).front(), "5 5 m");
    EXPECT_EQ(operators(path->path).front(), "0 0 m");
    EXPECT_EQ(operators(path->path).back(), "h");
}

// Alpha comes first wherever it is given: #80FF8000 is alpha 128/255, then red 1, green 128/255,
// blue 0. After a ContextColor's alpha, one channel is read as grey, three as RGB and four as
// CMYK; two are refused. CMYK of 0.5 throughout gives (1 - 0.5) * (1 - 0.5) = 0.25 for each
// colour. Without its damaged entry, sc#1,zz,0,0 has three numbers left and so is opaque red.
TEST(XpsBrushes, Colours) {
    const struct {
        const char* text;
        bool ok;
        double r, g, b, a;
    } cases[] = {
        {"#FF0000", true, 1, 0, 0, 1},
        {"#80FF8000", true, 1, 128 / 255.0, 0, 128 / 255.0},
        {" #00000000 ", true, 0, 0, 0, 0},
        {"sc#1,0,0", true, 1, 0, 0, 1},
        {"sc#0.5,1,0.214041,0", true, 1, 0.5, 0, 0.5},  // linear 0.214 is sRGB 0.5
        {"sc#2,-1,0", true, 1, 0, 0, 1},                // clamped
        {"#F00", false, 0, 0, 0, 0},
        {"#GG0000", false, 0, 0, 0, 0},
        {"sc#1 0 , 0", true, 1, 0, 0, 1},
        {"sc#1,zz,0,0", true, 1, 0, 0, 1},  // a damaged number drops out of the list
        {"ContextColor /x.icc 1,0.5,0.5,0.5,0.5", true, 0.25, 0.25, 0.25, 1},  // CMYK
        {"ContextColor /x.icc 0.5,0.2", true, 0.2, 0.2, 0.2, 0.5},
        {"ContextColor /x.icc 1 0.1 0.2 3", true, 0.1, 0.2, 1, 1},
        {"ContextColor /x.icc", false, 0, 0, 0, 0},
        {"ContextColor /x.icc 1,0.5,0.5", false, 0, 0, 0, 0},
        {"contextcolor /x.icc 0.5,0.2", false, 0, 0, 0, 0},
        {"red", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto colour = xps::parse_colour(c.text);
        // An ASSERT, because the next line skips a missing colour and would otherwise hide a row
        // that should have been read.
        ASSERT_EQ(colour.has_value(), c.ok) << c.text;
        if (!colour) continue;
        // The tolerance is about half of one 8-bit step (1/255, or 0.0039), so a colour off by a
        // whole step fails.
        EXPECT_NEAR(colour->r, c.r, 2e-3) << c.text;
        EXPECT_NEAR(colour->g, c.g, 2e-3) << c.text;
        EXPECT_NEAR(colour->b, c.b, 2e-3) << c.text;
        EXPECT_NEAR(colour->a, c.a, 2e-3) << c.text;
    }
}

// Numbers outside 0 to 1 are clamped, while text that is no number, or no attribute at all, means
// fully opaque, so that damage never makes an element vanish.
TEST(XpsBrushes, OpacityLevels) {
    const std::pair<const char*, double> cases[] = {{"0.5", 0.5}, {"2", 1}, {"-1", 0}, {"x", 1}, {" 0.25 ", 0.25}};
    for (const auto& [text, value] : cases) EXPECT_EQ(xps::read_opacity(text), value) << text;
    EXPECT_EQ(xps::read_opacity(std::nullopt), 1);
    EXPECT_EQ(xps::opacity_level(0.5), 128);
    EXPECT_EQ(xps::opacity_level(0.25), 64);
}

TEST(XpsGlyphs, IndicesEntries) {
    // Semicolons separate the entries and commas the fields: glyph, advance, u offset, v offset.
    // The (2:1) in front says that two code units share one glyph. An empty entry still counts,
    // since dropping it would shift the later entries onto the wrong characters.
    auto entries = xps::parse_indices("(2:1)36,50;;12,,3,4;,120");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].glyph, 36u);
    EXPECT_EQ(entries[0].advance, 50);
    EXPECT_EQ(entries[0].code_units, 2u);
    // An omitted glyph has to stay distinct from 0, which is a real glyph index.
    EXPECT_FALSE(entries[1].glyph);
    EXPECT_FALSE(entries[1].advance);
    EXPECT_EQ(entries[2].glyph, 12u);
    EXPECT_EQ(entries[2].u_offset, 3);
    EXPECT_EQ(entries[2].v_offset, 4);
    EXPECT_FALSE(entries[3].glyph);
    EXPECT_EQ(entries[3].advance, 120);
    EXPECT_TRUE(xps::parse_indices(std::nullopt).empty());
}

namespace {

// The operators of a page holding one run of "ab" in the fallback face at 20 units.
std::vector<std::string> glyph_run(const std::string& attributes) {
    // The attributes are pasted in as raw XML. Advances and offsets in Indices are hundredths of
    // the em, so at 20 units an advance of 50 moves 10 units.
    const std::string page = std::string(xps_test::page_head) +
                             R"(<Glyphs FontUri="/missing.ttf" FontRenderingEmSize="20" OriginX="100" OriginY="200" )"
                             R"(UnicodeString="ab" Fill="#FF000000" )" + attributes + "/></FixedPage>";
    auto doc = xps::convert_xps(xps_test::package({{"Pages/1.fpage", page}}));
    // As this function returns a value, a failed conversion is noted here and gives an empty list,
    // on which the callers' counts then fail.
    EXPECT_TRUE(doc) << pdf::core_error_text(doc.error());
    return doc ? xps_test::page_operators(*doc, 0) : std::vector<std::string>{};
}

size_t count_of(const std::vector<std::string>& ops, std::string_view op) {
    // Whole operators are compared, not parts of them: "2 Tr" is not found inside "12 Tr".
    return static_cast<size_t>(std::count(ops.begin(), ops.end(), op));
}

}  // namespace

TEST(XpsGlyphs, OddBidiLevelsRunRightToLeftFromTheOrigin) {
    // Advances of half the em; the first glyph is moved 2 units along the run, and each is
    // lifted so that it starts a text matrix of its own.
    struct Case {
        const char* level;
        const char* first;
        const char* second;
    };
    // With an em of 20, ",50,10,10" is an advance of 10, a shift of 2 along the run and a lift of
    // 2, hence y = 198. Left to right the first glyph sits at 100 + 2 = 102 and the second at 110.
    // Right to left each glyph's advance is taken off first: 100 - 10 - 2 = 88, then 100 - 20 =
    // 80. The level 3.7 counts as 3, which is odd, and -1 runs left to right.
    const Case cases[] = {
        {"0", "1 0 0 -1 102 198 Tm", "1 0 0 -1 110 196 Tm"},
        {"1", "1 0 0 -1 88 198 Tm", "1 0 0 -1 80 196 Tm"},
        {" 3.7 ", "1 0 0 -1 88 198 Tm", "1 0 0 -1 80 196 Tm"},
        {"2", "1 0 0 -1 102 198 Tm", "1 0 0 -1 110 196 Tm"},
        {"-1", "1 0 0 -1 102 198 Tm", "1 0 0 -1 110 196 Tm"},
    };
    for (const auto& c : cases) {
        const auto ops = glyph_run(std::string(R"(Indices=",50,10,10;,50,0,20" BidiLevel=")") + c.level + R"(")");
        EXPECT_EQ(count_of(ops, c.first), 1u) << c.level;
        EXPECT_EQ(count_of(ops, c.second), 1u) << c.level;
    }
}

TEST(XpsGlyphs, ClustersChooseHowManyGlyphsAreDrawn) {
    auto mono = pdf::read_file_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    ASSERT_TRUE(mono) << "fonts-dejavu-core is installed by scripts/setup";
    struct Case {
        bool package_font;
        const char* text;  // nothing: no UnicodeString
        const char* indices;  // nothing: no Indices
        size_t glyphs;
    };
    // A cluster (m:n) maps m UTF-16 code units to n glyphs, so "fi" with (2:1) draws one. Glyph
    // numbers refer to the font the page names; when that font is missing, the fallback face draws
    // by character, which is why "36;37" without any text then draws nothing. The index 70000 is
    // beyond 65535, the highest a TrueType font can have.
    const Case cases[] = {
        {false, "ab", nullptr, 2},
        {false, "ABC", ";;", 3},
        {true, "fi", "(2:1)5", 1},
        {false, "fi", "(2:1)5", 1},
        {true, "a", "(1:2)7;8", 2},
        {false, "a", "(1:2)7;8", 1},  // the fallback face cannot show the second glyph
        {true, nullptr, "36;37;38", 3},
        {false, nullptr, "36;37", 0},
        {false, "\xF0\x9D\x84\x9E" "a", nullptr, 2},  // a surrogate pair is one character
        {false, "\xF0\x9D\x84\x9E", "(2:1)", 1},
        {true, "a", "70000", 1},  // no glyph index that large: the character's glyph
        {true, "a", "(1:99)", 64},  // at most 64 glyphs a cluster
    };
    for (const auto& c : cases) {
        std::string page = std::string(xps_test::page_head) + R"(<Glyphs FontUri=")" +
                           (c.package_font ? "/font.ttf" : "/missing.ttf") +
                           R"(" FontRenderingEmSize="20" OriginX="100" OriginY="200" Fill="#FF000000")";
        if (c.text) page += std::string(R"( UnicodeString=")") + c.text + R"(")";
        if (c.indices) page += std::string(R"( Indices=")") + c.indices + R"(")";
        page += "/></FixedPage>";
        // font.ttf is in the package in every row; only the FontUri decides whether the run uses
        // it.
        auto doc = xps::convert_xps(xps_test::package({{"Pages/1.fpage", page}, {"font.ttf", *mono}}));
        ASSERT_TRUE(doc) << pdf::core_error_text(doc.error());
        // Glyphs are written as hexadecimal strings with two bytes, or four digits, to a glyph:
        // <00240025> has 8 digits and so 2 glyphs.
        size_t digits = 0;
        for (const auto& op : xps_test::page_operators(*doc, 0)) {
            if (!op.ends_with(" TJ")) continue;
            bool inside = false;
            for (char ch : op) {
                // Either bracket sets the state, leaving it true only after an opening one. The
                // digits of the adjustments between the strings must not be counted.
                if (ch == '<' || ch == '>') inside = ch == '<';
                else if (inside && std::isxdigit(static_cast<unsigned char>(ch))) ++digits;
            }
        }
        EXPECT_EQ(digits / 4, c.glyphs) << (c.text ? c.text : "(none)") << " " << (c.indices ? c.indices : "(none)")
                                        << (c.package_font ? " package" : " fallback");
    }
}

TEST(XpsGlyphs, RunsShareTextMatricesAndSimulateStyles) {
    struct Case {
        const char* attributes;
        bool bold;
        const char* matrix;
    };
    // The italic is a shear in the third matrix number: 0.364 is the tangent of 20 degrees. The -1
    // turns the glyphs upright again, as the page's own matrix flips the y axis.
    const Case cases[] = {
        {"", false, "1 0 0 -1 100 200 Tm"},
        {R"(StyleSimulations="BoldSimulation")", true, "1 0 0 -1 100 200 Tm"},
        {R"(StyleSimulations="ItalicSimulation")", false, "1 0 0.364 -1 100 200 Tm"},
        {R"(StyleSimulations="BoldItalicSimulation")", true, "1 0 0.364 -1 100 200 Tm"},
    };
    for (const auto& c : cases) {
        const auto ops = glyph_run(c.attributes);
        EXPECT_EQ(count_of(ops, "/F0 20 Tf"), 1u) << c.attributes;
        EXPECT_EQ(count_of(ops, c.matrix), 1u) << c.attributes;
        // Mode 2 fills and strokes the outlines, which thickens them; the 0.4 wide line is a
        // fiftieth of the 20 unit em. Neither operator may appear in a run that is not bold.
        EXPECT_EQ(count_of(ops, "2 Tr"), c.bold ? 1u : 0u) << c.attributes;
        EXPECT_EQ(count_of(ops, "0.4 w"), c.bold ? 1u : 0u) << c.attributes;
        // Both glyphs in one TJ array, and in one string when no gap needs closing.
        const auto tj = std::find_if(ops.begin(), ops.end(), [](const std::string& op) { return op.ends_with(" TJ"); });
        // The iterator is dereferenced below, so a run without any TJ has to stop here.
        ASSERT_NE(tj, ops.end());
        EXPECT_EQ(count_of(ops, *tj), 1u);
        EXPECT_TRUE(tj->starts_with("[ <") || tj->starts_with("[<")) << *tj;
    }
    // A gap wider than the glyph's own advance is closed by a negative adjustment.
    const auto spaced = glyph_run(R"(Indices=",200")");
    const auto tj = std::find_if(spaced.begin(), spaced.end(), [](const std::string& op) { return op.ends_with(" TJ"); });
    ASSERT_NE(tj, spaced.end());
    EXPECT_NE(tj->find(" -"), std::string::npos) << *tj;
}

TEST(XpsGlyphFonts, ObfuscationKeyIsTheGuidReversed) {
    std::string bytes(40, '\0');
    // The buffer holds only zeros, so the XOR leaves the key itself to be read. The GUID's last
    // pair, FF, comes first and its first pair, 00, lands at 15; from byte 16 the same 16 bytes
    // are used once more.
    ASSERT_TRUE(xps::deobfuscate_font("Resources/{00112233-4455-6677-8899-AABBCCDDEEFF}.odttf", bytes));
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[15]), 0x00);
    EXPECT_EQ(static_cast<unsigned char>(bytes[16]), 0xFF);
    EXPECT_EQ(bytes[32], '\0');  // only the first 32 bytes change
    std::string other(40, '\0');
    EXPECT_FALSE(xps::deobfuscate_font("Resources/0011223344556677889AABBCCDDEEFF.odttf", other));  // 31 digits
    std::string short_font(31, '\0');
    // This name has all 32 digits, so the length of the font decides: 31 bytes are one short of
    // the 32 that get changed.
    EXPECT_FALSE(xps::deobfuscate_font("00112233445566778899AABBCCDDEEFF.odttf", short_font));
}

TEST(XpsPage, MatrixNumbersKeepSmallScales) {
    // A fixed small number of decimals would turn these scales into 0 and make the content vanish.
    // PDF numbers have no exponent form either, so 0.00004 must not come out as 4e-05.
    EXPECT_EQ(xps::matrix_text({1.0 / 3000, 0, 0, 0.00004, 12.5, -3}), "0.000333333 0 0 0.00004 12.5 -3 cm\n");
    EXPECT_EQ(xps::matrix_text({0.75, 0, 0, -0.75, 0, 792}), "0.75 0 0 -0.75 0 792 cm\n");
}

// A page unit is 1/96 inch and a point 1/72, so 1056 becomes 1056 * 0.75 = 792. The second
// argument is the side in points to use when the text is absent, unreadable, negative or too
// small, as 0.5 is. Large sides are capped: 99999 would be about 74999 points and becomes 14400.
TEST(XpsPage, PageSides) {
    const std::pair<std::optional<std::string_view>, double> cases[] = {
        {"816", 612}, {" 1056 ", 792}, {"0.5", 612}, {"-5", 612}, {"abc", 612}, {"99999", 14400}, {std::nullopt, 612},
    };
    for (const auto& [text, side] : cases) EXPECT_EQ(xps::page_side(text, 612), side) << text.value_or("(none)");
}

TEST(XpsPage, ResourceScopesNestAndRemoteDictionariesKeepTheirFolder) {
    // The key b1 is defined twice, red in the outer canvas and blue in the inner one. The fourth
    // path using it stands after both canvases have closed, where the key is unknown, so it must
    // set no colour. The key pic comes from the separate dictionary file.
    const std::string page = R"(<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" )"
        R"(xmlns:x="http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key" Width="816" Height="1056">)"
        R"(<FixedPage.Resources><ResourceDictionary Source="../Res/d.dict"/></FixedPage.Resources>)"
        R"(<Canvas><Canvas.Resources><ResourceDictionary><SolidColorBrush x:Key="b1" Color="#FFFF0000"/></ResourceDictionary></Canvas.Resources>)"
        R"(<Path Data="M 0,0 L 1,0 L 1,1 Z" Fill="{StaticResource b1}"/>)"
        R"(<Canvas><Canvas.Resources><ResourceDictionary><SolidColorBrush x:Key="b1" Color="#FF0000FF"/></ResourceDictionary></Canvas.Resources>)"
        R"(<Path Data="M 0,0 L 1,0 L 1,1 Z" Fill="{StaticResource b1}"/></Canvas>)"
        R"(<Path Data="M 0,0 L 1,0 L 1,1 Z" Fill="{StaticResource b1}"/></Canvas>)"
        R"(<Path Data="M 0,0 L 1,0 L 1,1 Z" Fill="{StaticResource b1}"/>)"
        R"(<Path Data="M 0,0 L 10,0 L 10,10 Z" Fill="{StaticResource pic}"/></FixedPage>)";
    const std::string dictionary = R"(<ResourceDictionary xmlns="http://schemas.microsoft.com/xps/2005/06" )"
        R"(xmlns:x="http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key">)"
        R"(<ImageBrush x:Key="pic" ImageSource="pic.png" Viewbox="0,0,4,4" Viewport="0,0,10,10"/></ResourceDictionary>)";
    // The picture exists only under Res, next to the dictionary. Resolving pic.png against the
    // page's folder would look in Pages and find nothing.
    auto doc = xps::convert_xps(xps_test::package(
        {{"Pages/1.fpage", page}, {"Res/d.dict", dictionary}, {"Res/pic.png", flow_test::make_png(4, 4)}}));
    ASSERT_TRUE(doc) << pdf::core_error_text(doc.error());
    const auto ops = xps_test::page_operators(*doc, 0);
    // Red inside the outer canvas before and after the inner one, blue inside it, nothing outside.
    std::vector<std::string> colours;
    for (const auto& op : ops) {
        if (op.ends_with(" rg")) colours.push_back(op);
    }
    EXPECT_EQ(colours, (std::vector<std::string>{"1 0 0 rg", "0 0 1 rg", "1 0 0 rg"}));
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "/Im0 Do"), 1);  // found as /Res/pic.png
}

// The caller owns the running count and the budget owns the exceeded flag, so one budget can watch
// several counts. Reaching the limit exactly, 60 + 40 = 100, is still allowed.
TEST(XpsPage, BudgetsSaturate) {
    xps::XpsBudget budget;
    uint64_t used = 0;
    EXPECT_TRUE(budget.take(used, 100, 60));
    EXPECT_TRUE(budget.take(used, 100, 40));
    EXPECT_EQ(used, 100u);
    EXPECT_FALSE(budget.take(used, 100, 1));
    EXPECT_TRUE(budget.exceeded);
    EXPECT_FALSE(budget.take(used, 100, 0));  // once past, it stays past
    uint64_t nearly_full = UINT64_MAX - 5;
    xps::XpsBudget other;
    // Added plainly, UINT64_MAX - 5 plus 10 would wrap round to 4 and look like plenty of room.
    // The sum stops at the maximum instead, which is past the limit.
    EXPECT_FALSE(other.take(nearly_full, UINT64_MAX - 1, 10));
    EXPECT_EQ(nearly_full, UINT64_MAX);  // no wrap to a small count
}

TEST(XpsImport, SamplePackageBecomesTwoPagesWithTitleAndAuthor) {
    auto doc = ebook::convert_to_pdf(ebook::ImportKind::Xps, fixture_bytes("sample.xps"));
    ASSERT_TRUE(doc) << pdf::core_error_text(doc.error());
    auto pages = doc->qpdf().getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].getKey("/MediaBox").unparse(), "[ 0 0 612 792 ]");
    EXPECT_EQ(pages[1].getKey("/MediaBox").unparse(), "[ 0 0 792 612 ]");
    auto info = doc->trailer().getKey("/Info");
    EXPECT_EQ(pdf::pdf_text_to_string(info.getKey("/Title").getStringValue()), "Quarterly report");
    EXPECT_EQ(pdf::pdf_text_to_string(info.getKey("/Author").getStringValue()), "Ada Lovelace");

    const std::string first = content::page_content_bytes(*doc, pages[0].getObjGen());
    const auto ops = operators(first);
    ASSERT_FALSE(ops.empty());
    // The first operator lets all later ones use XPS units: 0.75 is 72/96, and y is flipped, so
    // that y = 0 lands on the top edge at 792 and y = 1056 at 0.
    EXPECT_EQ(ops[0], "0.75 0 0 -0.75 0 792 cm");
    EXPECT_NE(std::find(ops.begin(), ops.end(), "2 0 0 2 500 700 cm"), ops.end());
    // The gradient from the page's resources is a shading of its two stops.
    EXPECT_NE(std::find(ops.begin(), ops.end(), "/Sh0 sh"), ops.end());
    auto shading = pages[0].getKey("/Resources").getKey("/Shading").getKey("/Sh0");
    EXPECT_EQ(shading.getKey("/ShadingType").getIntValue(), 2);
    // The axis is given in XPS units, not points, because the page matrix is already in force when
    // the shading is painted.
    EXPECT_EQ(shading.getKey("/Coords").unparse(), "[ 96 600 496 600 ]");
    // The image brush places its 16 pixel picture, stated at 96.012 dots an inch, over the
    // 256 unit viewport.
    const std::string second = content::page_content_bytes(*doc, pages[1].getObjGen());
    const auto second_ops = operators(second);
    // The picture's stated resolution makes it slightly smaller than the viewport: 256 * 96 /
    // 96.012 = 255.968. It hangs from y = 96, so its lower edge is at 96 + 255.968 = 351.968, and
    // the negative height turns it upright in the flipped page.
    EXPECT_NE(std::find(second_ops.begin(), second_ops.end(), "255.968 0 0 -255.968 96 351.968 cm"), second_ops.end()) << second;
    EXPECT_NE(std::find(second_ops.begin(), second_ops.end(), "/Im0 Do"), second_ops.end()) << second;
    EXPECT_EQ(pages[1].getKey("/Resources").getKey("/XObject").getKey("/Im0").getDict().getKey("/Width").getIntValue(), 16);
    int depth = 0;
    for (const auto& op : ops) {
        if (op == "q") ++depth;
        if (op == "Q") --depth;
        // Checked at each step, since a Q before its q would be evened out by a later q and escape
        // the final check.
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

// Damaged packages draw what can be read: parts found through the relationships whatever
// their names, the first page of a package cut short, the package's own pages where its
// document lists only missing ones; with nothing readable, the damaged document's sentence.
TEST(XpsImport, DamagedPackagesDrawThePagesThatCanBeRead) {
    // The relationships lead to seq.xml, from there to doc.xml and on to p1.xml. None of these
    // names has a usual XPS extension, so only following the links can find the page.
    const std::string seq = R"(<FixedDocumentSequence xmlns="http://schemas.microsoft.com/xps/2005/06">)"
                            R"(<DocumentReference Source="/doc.xml"/></FixedDocumentSequence>)";
    const std::string doc = R"(<FixedDocument xmlns="http://schemas.microsoft.com/xps/2005/06">)"
                            R"(<PageContent Source="/p1.xml"/></FixedDocument>)";
    const std::string rels = R"(<Relationships><Relationship Type="http://schemas.microsoft.com/xps/2005/06/)"
                             R"(fixedrepresentation" Target="/seq.xml" Id="R0"/></Relationships>)";
    const std::string page = std::string(xps_test::page_head) + R"(<Path Data="M 0,0 L 96,0 L 96,96 Z" Fill="#FF00FF00"/></FixedPage>)";
    // Sums up a conversion as one string: a word for each page, or the error sentence. A page
    // counts as drawn once a fill colour is set on it, as the green triangle above does. The kind
    // is decided from the bytes first, because a damaged package must still be recognised as XPS.
    auto pages_of = [](const std::string& bytes) -> std::string {
        if (ebook::decide_kind(bytes, "in.xps") != ebook::ImportKind::Xps) return "not XPS";
        auto converted = ebook::convert_to_pdf(ebook::ImportKind::Xps, bytes);
        if (!converted) return pdf::core_error_text(converted.error());
        std::string out;
        for (auto& p : converted->qpdf().getAllPages())
            out += content::page_content_bytes(*converted, p.getObjGen()).find(" rg") != std::string::npos ? "drawn " : "blank ";
        return out;
    };
    EXPECT_EQ(pages_of(xps_test::package({{"_rels/.rels", rels}, {"seq.xml", seq}, {"doc.xml", doc}, {"p1.xml", page},
                                          {"pic.png", flow_test::make_png(4, 4)}})),
              "drawn ");
    const std::string sample = fixture_bytes("sample.xps");
    // A ZIP archive keeps its directory at the end, so a third of the file has lost it and the
    // entries must be found from the start. Only the first page is required; what follows it is
    // left open.
    EXPECT_TRUE(pages_of(sample.substr(0, sample.size() / 3)).starts_with("drawn ")) << pages_of(sample.substr(0, sample.size() / 3));
    const std::string missing = R"(<FixedDocument xmlns="http://schemas.microsoft.com/xps/2005/06">)"
                                R"(<PageContent Source="/gone.fpage"/><PageContent Source="/bad.fpage"/></FixedDocument>)";
    // Neither listed page can be read, so the unlisted Pages/2.fpage is used. The single word also
    // shows that the two unreadable ones leave no blank pages behind.
    EXPECT_EQ(pages_of(xps_test::package({{"_rels/.rels", rels}, {"seq.xml", seq}, {"doc.xml", missing}, {"bad.fpage", "<FixedPage"},
                                          {"Pages/2.fpage", page}})),
              "drawn ");
    // The only listed page is garbage and no other page part exists, so nothing is left to fall
    // back on.
    EXPECT_EQ(pages_of(xps_test::package({{"_rels/.rels", rels}, {"seq.xml", seq}, {"doc.xml", doc}, {"p1.xml", "garbage"},
                                          {"pic.png", flow_test::make_png(4, 4)}})),
              "This XPS document is damaged: none of its pages can be read.");
}

TEST(XpsImport, Refusals) {
    // A document without pages and one whose pages cannot be read are told apart by their
    // sentences.
    const std::pair<std::string, std::string> cases[] = {
        {fixture_bytes("no-pages.xps"), "This XPS document has no pages."},
        {fixture_bytes("damaged.xps"), "This XPS document is damaged: none of its pages can be read."},
    };
    for (const auto& [bytes, text] : cases) {
        auto doc = xps::convert_xps(bytes);
        ASSERT_FALSE(doc);
        EXPECT_EQ(pdf::core_error_text(doc.error()), text);
    }
    auto not_zip = xps::convert_xps("not a zip at all");
    ASSERT_FALSE(not_zip);
    // The archive reader's own error must come through unchanged. Asking it for the text here
    // keeps the test valid when that sentence is reworded.
    EXPECT_EQ(pdf::core_error_text(not_zip.error()), pdf::core_error_text(zip::ZipArchive::parse("not a zip at all").error()));
}
