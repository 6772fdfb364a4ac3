/*
 * Checks how a character or a run style is turned into a font of the layout. font_for_style
 * resolves a family, weight, slant and generic kind to an index into `fonts`, and font_for_char
 * starts from that index and moves to another face when the run's font lacks the character. The
 * candidates come from the ranked list in the FontSource, and the layout remembers fonts already
 * used, characters already looked up and the number of failed searches. Because of that state the
 * order of calls within a test matters, and nearly all tests start from a fresh layout. Most use
 * the pinned fonts; one asks the installed ones, and one an empty source.
 */
#include "flow_fixture.hpp"

#include "support/test_support.hpp"

#include <algorithm>
#include <cmath>

namespace {

using namespace core::flow;
using namespace flow_test;

// The PostScript name tells which face was really loaded, whatever family the style asked for.
const std::string& name_of(FlowLayout& layout, size_t font) { return layout.fonts[font].font.name(); }

TEST(FlowCharFonts, FacesAreRankedBesideTheFamiliesTheyStandFor) {
    const auto& faces = *pinned_fonts().fallback;
    ASSERT_FALSE(faces.empty());
    EXPECT_EQ(faces.front().postscript_name, "LiberationSans");  // with Arial, regular first
    // Only neighbouring faces of one family are merged, so a family split up by another one would
    // show twice and break the expected order.
    std::vector<std::string> order;
    for (const auto& face : faces)
        if (order.empty() || order.back() != face.family) order.push_back(face.family);
    const std::vector<std::string> expected = {"Liberation Sans", "Noto Sans CJK SC", "Noto Sans CJK JP",
                                               "Noto Sans CJK KR", "DejaVu Serif"};
    // Taking the smaller size keeps the end iterator inside `order` when fewer families are found;
    // the shorter list then simply compares unequal.
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + std::min(order.size(), expected.size())), expected);
    // Rank decides first, then regular before other styles (false sorts before true). Equal pairs
    // are allowed, since one family can have several non-regular faces.
    for (size_t i = 1; i < faces.size(); ++i)
        EXPECT_LE(std::tie(faces[i - 1].rank, faces[i - 1].non_regular), std::tie(faces[i].rank, faces[i].non_regular));
    // Coverage comes from the faces' character sets: Latin in the first block, CJK ideographs.
    EXPECT_TRUE(faces.front().coverage.test(0));
    EXPECT_FALSE(faces.front().coverage.test(0x4E));
    for (const auto& face : faces)
        if (face.family == "Noto Sans CJK SC") { EXPECT_TRUE(face.coverage.test(0x4E)); }

    // A lower rank is tried earlier. Names must match exactly, including case: "segoe ui" gets 14
    // where "Segoe UI" gets 0.
    const std::pair<const char*, int> ranks[] = {{"Segoe UI", 0},        {"Arial", 1},
                                                 {"Noto Sans Symbols2", 2}, {"Noto Sans CJK KR", 5},
                                                 {"Noto Sans Devanagari", 8}, {"Noto Sans", 10},
                                                 {"FreeSerif", 13},         {"Noto Sans Mono", 14},
                                                 {"segoe ui", 14}};
    for (auto [family, rank] : ranks) EXPECT_EQ(fallback_rank(family), rank) << family;
}

TEST(FlowCharFonts, ChineseTakesTheCjkFaceAndReusesIt) {
    FlowLayout layout = pinned_layout();
    const size_t serif = font_for_style(layout, run_style(run("", 10)));
    EXPECT_EQ(name_of(layout, serif), "DejaVuSerif");
    // A character the run's own font has never leaves that font.
    CharFont latin = font_for_char(layout, serif, U'a');
    EXPECT_EQ(latin.font, serif);
    CharFont zhong = font_for_char(layout, serif, U'中');
    EXPECT_EQ(name_of(layout, zhong.font), "NotoSansCJKsc-Regular");
    // Advances are in ems, and an ideograph is about one em wide.
    EXPECT_GT(zhong.advance, 0.9f);
    EXPECT_EQ(layout.fallback_used, std::vector<size_t>{zhong.font});

    // With no installed faces left to search, the next ideograph still finds the font used.
    const std::vector<FallbackFace> none;
    // The layout keeps a pointer to its source, and the source points to the face list, so both
    // locals must outlive the calls below. The second ideograph is a new character, so the answer
    // has to come from `fallback_used` rather than from a remembered lookup.
    const FontSource empty{pinned_fonts().database, &none};
    layout.source = &empty;
    EXPECT_EQ(font_for_char(layout, serif, U'文').font, zhong.font);
    EXPECT_EQ(layout.failed_searches, 0u);
}

TEST(FlowCharFonts, UnmappedCharactersKeepTheRunFont) {
    FlowLayout layout = pinned_layout();
    const size_t serif = font_for_style(layout, run_style(run("", 10)));
    const size_t fonts = layout.fonts.size();
    // A Tibetan letter and an emoji, neither of which any pinned face maps. The result is the
    // run's font with the advance of its missing-glyph box, so the text keeps a width.
    for (char32_t c : {U'\u0F40', U'\U0001F600'}) {
        CharFont cf = font_for_char(layout, serif, c);
        EXPECT_EQ(cf.font, serif);
        EXPECT_EQ(cf.advance, layout.fonts[serif].missing_advance);
    }
    EXPECT_EQ(layout.failed_searches, 2u);
    font_for_char(layout, serif, U'\u0F40');  // remembered, not searched again
    EXPECT_EQ(layout.failed_searches, 2u);
    // From U+30000 on nothing is searched; the character counts as a failed search.
    EXPECT_EQ(font_for_char(layout, serif, U'\U00030000').font, serif);
    EXPECT_EQ(layout.failed_searches, 3u);
    // Failed lookups must not leave additional fonts in the layout.
    EXPECT_EQ(layout.fonts.size(), fonts);
}

TEST(FlowCharFonts, SearchesStopAfter300Failures) {
    FlowLayout layout = pinned_layout();
    const size_t serif = font_for_style(layout, run_style(run("", 10)));
    // These points lie above U+30000, so each counts as a failure without a search. They have to
    // be 300 different characters, because a repeated one is remembered and not counted again.
    for (char32_t c = 0xF0000; c < 0xF0000 + 300; ++c) font_for_char(layout, serif, c);
    EXPECT_EQ(layout.failed_searches, 300u);
    const size_t fonts = layout.fonts.size();
    // The pinned set does have a face for this ideograph, but with the limit reached and no
    // fallback font used so far it gets the run's font and the missing advance.
    CharFont zhong = font_for_char(layout, serif, U'中');
    EXPECT_EQ(zhong.font, serif);
    EXPECT_EQ(zhong.advance, layout.fonts[serif].missing_advance);
    EXPECT_EQ(layout.fonts.size(), fonts);
}

TEST(FlowCharFonts, RunFontsFromStyles) {
    TEST_NEEDS(test::dejavu_extra_installed(), test::kDejaVuExtra);
    FlowLayout layout = pinned_layout();
    struct Case {
        std::optional<std::string> family;
        bool bold, italic;
        uint8_t generic;
        const char* face;
    };
    // An installed family wins over the generic kind, as "DejaVu Serif" with generic 1 shows.
    // Without one, the generic kind chooses: 0 is serif, 1 sans serif, 2 monospace.
    const Case cases[] = {
        {std::nullopt, false, false, 0, "DejaVuSerif"},
        {std::nullopt, false, false, 1, "LiberationSans"},
        {"Not Installed", false, false, 1, "LiberationSans"},
        {"Not Installed", false, false, 2, "DejaVuSans"},  // no monospace family: the built-in face
        {"Liberation Sans", true, false, 0, "LiberationSans-Bold"},
        {"DejaVu Serif", false, true, 1, "DejaVuSerif-Italic"},
        {std::nullopt, true, true, 0, "DejaVuSerif-BoldItalic"},
    };
    for (const auto& c : cases) {
        size_t font = font_for_style(layout, StyleFontKey{c.family, c.bold, c.italic, c.generic});
        EXPECT_EQ(name_of(layout, font), c.face) << c.family.value_or("-") << int(c.generic);
        EXPECT_EQ(layout.fonts[font].bold, c.bold) << c.face;
        EXPECT_EQ(layout.fonts[font].italic, c.italic) << c.face;
    }
    // Styles resolving to one face share one font; the serif default is font 0.
    EXPECT_EQ(font_for_style(layout, StyleFontKey{"Liberation Sans", false, false, 0}),
              font_for_style(layout, StyleFontKey{std::nullopt, false, false, 1}));
    EXPECT_EQ(font_for_style(layout, StyleFontKey{std::nullopt, false, false, 0}), 0u);
    const size_t before = layout.fonts.size();
    // This key was not asked for before, yet it resolves to a face that is already loaded, so no
    // font may be added.
    font_for_style(layout, StyleFontKey{"DejaVu Serif", false, false, 2});
    EXPECT_EQ(layout.fonts.size(), before);
}

TEST(FlowCharFonts, NoBreakSpaceMeasuresAsSpace) {
    FlowLayout layout = pinned_layout();
    size_t cjk = font_for_char(layout, 0, U'中').font;
    // Checked in the default font and in a fallback font, since a line can take its spaces from
    // either.
    for (size_t font : {size_t{0}, cjk}) {
        EXPECT_EQ(layout.fonts[font].advance(0xA0), layout.fonts[font].advance(0x20));
        EXPECT_GT(layout.fonts[font].advance(0x20), 0);
    }
    // Advances are kept in thousandths of an em.
    float a = layout.fonts[0].advance(U'a');
    // Multiplied by 1000 the advance must be a whole number, the unit in which PDF glyph widths
    // are given.
    EXPECT_FLOAT_EQ(a * 1000, std::round(a * 1000));
}

TEST(FlowCharFonts, WithoutSerifFamiliesTheBuiltInFaceIsFontZero) {
    static const auto empty_db = core::fonts::FontDatabase::from_folders({});
    static const std::vector<FallbackFace> none;
    const FontSource source{&empty_db, &none};
    auto layout = start_layout(FlowDocument{}, source);
    ASSERT_TRUE(layout);
    // start_layout itself loads font 0, before any style is asked for.
    EXPECT_EQ(layout->fonts.size(), 1u);
    EXPECT_EQ(layout->fonts[0].font.name(), "DejaVuSans");
    EXPECT_EQ(layout->face_index.count({std::string(builtin_face_name), 0}), 1u);
    // Every style ends at the built-in face, loaded once.
    EXPECT_EQ(font_for_style(*layout, StyleFontKey{std::nullopt, true, false, 1}), 0u);
}

}  // namespace

namespace {

TEST(FlowCharFonts, CoverageIsTheFacesOwnCharacterMap) {
    const auto& faces = *pinned_fonts().fallback;
    const auto liberation = std::find_if(faces.begin(), faces.end(), [](const FallbackFace& f) {
        return f.postscript_name == "LiberationSans";
    });
    ASSERT_NE(liberation, faces.end());
    // Greek letters are in its map; an unassigned point of the same block is not.
    EXPECT_TRUE(liberation->has(U'a'));
    EXPECT_TRUE(liberation->has(U'α'));
    EXPECT_TRUE(liberation->coverage.test(0x03));
    // U+0378 shares block 0x03 with alpha, so the coverage bit alone would say yes. The bit is a
    // coarse filter; has() gives the exact answer.
    EXPECT_FALSE(liberation->has(0x0378));
    EXPECT_FALSE(liberation->has(U'中'));
}

TEST(FlowCharFonts, EachScriptTakesAnInstalledFaceOfItsOwn) {
    TEST_NEEDS(core::fonts::find_face("Noto Sans Devanagari", false, core::fonts::FaceStyle::Normal).has_value(),
               "fonts-noto-core");
    FlowDocument doc;
    // This test looks at the fonts installed on the machine, not at the pinned set, which has no
    // faces for these scripts.
    auto started = start_layout(doc, system_fonts());
    ASSERT_TRUE(started);
    FlowLayout& layout = *started;
    const size_t serif = font_for_style(layout, run_style(run("", 10, "Liberation Serif")));
    const std::pair<char32_t, const char*> cases[] = {
        {U'न', "Devanagari"}, {U'ส', "Thai"}, {U'ሰ', "Ethiopic"}, {U'ক', "Bengali"}, {U'த', "Tamil"}};
    for (auto [c, script] : cases) {
        const CharFont found = font_for_char(layout, serif, c);
        EXPECT_NE(found.font, serif) << script;
        // The face must carry the script's name: a broad font that happens to contain the letter
        // would not pass.
        EXPECT_NE(name_of(layout, found.font).find(script), std::string::npos) << name_of(layout, found.font);
        EXPECT_GT(found.advance, 0) << script;
    }
    // A script that found no face would be listed here and named in the note to the user.
    EXPECT_TRUE(layout.scripts_without_face.empty());
}

}  // namespace
