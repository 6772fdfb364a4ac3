// Installed faces and lookup: the database over a private folder of fonts, the CSS
// matching rules, the kinds and the built-in face, and faces refused with clear errors.
#include "core/fonts/fonts.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <set>
#include <thread>

namespace fonts = core::fonts;
namespace fs = std::filesystem;
using fonts::FaceStyle;

namespace {

// Every DejaVu fixture is copied or read from this installed folder. fs::copy_file throws when a
// source is missing, so a machine without these fonts stops a test while its folder is being
// filled.
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

// The function-local static reads the file once, on first use, and each caller gets a pointer to
// that same const buffer. Tests that need a damaged font must therefore edit a copy of the string.
fonts::FontBytes dejavu_sans_bytes() {
    static const fonts::FontBytes bytes =
        std::make_shared<const std::string>(test::read_file(kDejaVu / "DejaVuSans.ttf"));
    return bytes;
}

// A folder holding copies of some DejaVu files, under the names given.
struct FontFolder {
    test::TempDir dir;
    // The target name matters as much as the source, since its extension decides whether the file
    // counts. Each name can be used once per folder: fs::copy_file throws when the target already
    // exists.
    void add(const std::string& source, const std::string& name) { fs::copy_file(kDejaVu / source, dir / name); }
    // Call this after the last add. The folder has to outlive the database as well, because
    // find_face goes back to the font file at lookup time.
    fonts::FontDatabase database() const { return fonts::FontDatabase::from_folders({dir.path()}); }
};

// A miss becomes the text "(none)", so a failed comparison prints what was found instead of
// dereferencing null. The name is returned as its own string, which lets callers pass a temporary
// database that is gone once the statement ends.
std::string matched_name(const fonts::FontDatabase& db, std::string_view family, bool bold, FaceStyle style) {
    const fonts::InstalledFace* face = db.match(family, bold, style);
    return face ? face->postscript_name : "(none)";
}

}  // namespace

TEST(FontDatabase, HoldsEveryFaceOfCountedFilesOnly) {
    FontFolder folder;
    folder.add("DejaVuSans.ttf", "DejaVuSans.ttf");
    folder.add("DejaVuSerif.ttf", "UPPER.TTF");
    folder.add("DejaVuSansMono.ttf", "Mixed.Ttf");  // neither all lower nor all upper case
    // The collection goes one level down, so its faces turn up below only if the scan descends
    // into subfolders.
    fs::create_directory(folder.dir / "sub");
    fs::copy_file("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", folder.dir / "sub/wqy.ttc");
    // The extension counts but the content is no font. The scan has to pass over it and still list
    // the sound files around it.
    test::write_file(folder.dir / "broken.ttf", std::string(4000, 'x'));

    fonts::FontDatabase db = folder.database();
    std::set<std::string> names;
    for (const auto& face : db.faces()) names.insert(face.postscript_name);
    // DejaVuSansMono is absent because its copy is named "Mixed.Ttf". UPPER.TTF and the collection
    // in the subfolder both count, and the collection gives two names from one file.
    EXPECT_EQ(names, (std::set<std::string>{"DejaVuSans", "DejaVuSerif", "WenQuanYiMicroHei", "WenQuanYiMicroHeiMono"}));
    // Both faces of the collection, each under its own index.
    std::set<uint32_t> wqy_indexes;
    for (const auto& face : db.faces())
        if (face.file.filename() == "wqy.ttc") wqy_indexes.insert(face.index);
    EXPECT_EQ(wqy_indexes, (std::set<uint32_t>{0, 1}));
    // Family names in every language the name table declares.
    EXPECT_NE(db.match("文泉驿微米黑", false, FaceStyle::Normal), nullptr);
}

// The listing fallback reads: the database's faces in its order, each with its character
// map, and regular only for upright faces of weight 400.
TEST(FontDatabase, CoveredFacesAreTheDatabasesWithTheirCharacterMaps) {
    FontFolder folder;
    folder.add("DejaVuSans.ttf", "DejaVuSans.ttf");
    folder.add("DejaVuSans-Bold.ttf", "BOLD.TTF");
    folder.add("DejaVuSerif.ttf", "Mixed.Ttf");  // not counted
    fs::copy_file("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", folder.dir / "wqy.ttc");
    test::write_file(folder.dir / "broken.ttf", std::string(4000, 'x'));

    const auto covered = fonts::covered_faces_in({folder.dir.path()});
    const fonts::FontDatabase db = folder.database();
    // The loop below indexes both lists with the same i, so a difference in size has to end the
    // test here rather than run past the shorter one.
    ASSERT_EQ(covered.size(), db.faces().size());
    // Looks a character up in the block map. A block covers 256 characters from its base, as one
    // bit each in 32-bit words. U+4E2D has base 0x4E00 and low byte 0x2D (45), so its bit is
    // number 13 (45 & 31) of word 1 (45 >> 5). A base that is not listed means none of its 256
    // characters is covered.
    auto has = [](const fonts::CoveredFace& face, char32_t c) {
        for (const auto& [base, bits] : face.blocks)
            if (base == (c & ~0xFFu)) return ((bits[(c & 0xFF) >> 5] >> (c & 31)) & 1u) != 0;
        return false;
    };
    struct Case {
        std::string postscript_name;
        bool regular;
        bool latin;
        bool ideograph;
    };
    // The rows are in the order expected from the database, which here is the byte order of the
    // file names: BOLD.TTF, DejaVuSans.ttf, wqy.ttc, then by index inside the collection. Renaming
    // a copy above can reorder them.
    const Case cases[] = {{"DejaVuSans-Bold", false, true, false},
                          {"DejaVuSans", true, true, false},
                          {"WenQuanYiMicroHei", true, true, true},
                          {"WenQuanYiMicroHeiMono", true, true, true}};
    ASSERT_EQ(covered.size(), std::size(cases));
    for (size_t i = 0; i < covered.size(); ++i) {
        const fonts::CoveredFace& face = covered[i];
        SCOPED_TRACE(face.face.postscript_name);
        EXPECT_EQ(face.face.file, db.faces()[i].file);
        EXPECT_EQ(face.face.index, db.faces()[i].index);
        EXPECT_EQ(face.face.postscript_name, cases[i].postscript_name);
        EXPECT_EQ(face.regular, cases[i].regular);
        EXPECT_EQ(has(face, U'A'), cases[i].latin);
        EXPECT_EQ(has(face, U'中'), cases[i].ideograph);
        EXPECT_FALSE(has(face, U'\u0378'));  // unassigned
        EXPECT_TRUE(std::is_sorted(face.blocks.begin(), face.blocks.end()));
        for (const auto& [base, bits] : face.blocks) {
            // The lookup compares base with the character's value after clearing its low byte, so
            // a base that is not a multiple of 256 could never be found.
            EXPECT_EQ(base & 0xFF, 0u);
            // Blocks stop at the end of plane 2: the last base allowed is 0x2FF00, which covers
            // characters up to U+2FFFF.
            EXPECT_LT(base, 0x30000u);
            // A block without a set bit would say the same as no block, so such blocks are
            // expected to be left out.
            EXPECT_TRUE(std::any_of(bits.begin(), bits.end(), [](uint32_t word) { return word != 0; }));
        }
    }
    EXPECT_TRUE(fonts::covered_faces_in({}).empty());
}

// The system's database reads fontconfig's own configuration rather than loading another:
// it only borrows it, so matching keeps working after any number of databases, and each
// sees the same faces.
TEST(FontDatabase, TheSystemsDatabaseSharesTheProcesssConfiguration) {
    const auto before = fonts::generic_family("sans-serif");
    ASSERT_TRUE(before);
    // Each database is a temporary that is destroyed at the end of its statement, while the names
    // are kept by value. That destruction is what could harm the shared configuration, and the
    // second database and the last match below would show it.
    const std::vector<std::string> first = fonts::FontDatabase::from_system().family_names();
    const std::vector<std::string> second = fonts::FontDatabase::from_system().family_names();
    // Two empty lists would also compare equal, so the comparison of first and second means
    // something only once this holds.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    EXPECT_NE(std::find(first.begin(), first.end(), "DejaVu Sans"), first.end());
    EXPECT_EQ(fonts::generic_family("sans-serif"), before);
}

namespace {
// Counts the lines of this process's memory map whose path has a folder named fontconfig, which is
// how mapped cache files show up on Linux. The slashes keep a library file such as
// libfontconfig.so from counting by its own name. A file mapped in several parts counts several
// times, so compare the result with zero rather than with a number of caches. It is also 0 if the
// map cannot be opened.
int mapped_font_caches() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find("/fontconfig/") != std::string::npos) ++count;
    return count;
}
}  // namespace

// The configuration is kept while matches come and let go once they stop, its font caches
// with it; the next match loads it again. A thread holding it keeps it through a let-go.
TEST(FontDatabase, TheConfigurationGoesWithItsCachesOnceMatchesStop) {
    const auto family = fonts::generic_family("sans-serif");
    ASSERT_TRUE(family);
    // The match above has loaded the configuration. If no cache were mapped at this point, the
    // zero expected after letting go would prove nothing, so the test ends here.
    ASSERT_GT(mapped_font_caches(), 0) << "no fontconfig cache on this machine to see go";
    // With an hour to wait after a match made just now, nothing is let go and the result is the
    // time when it falls due. That lies almost an hour ahead; checking for 59 minutes leaves one
    // minute for a slow run.
    const auto due = fonts::let_configuration_go_after(std::chrono::hours(1));
    ASSERT_TRUE(due);
    EXPECT_GT(*due, std::chrono::steady_clock::now() + std::chrono::minutes(59));
    EXPECT_GT(mapped_font_caches(), 0);

    // A wait of zero is already over, so the configuration goes at once and there is no due time
    // to return. The second such call below finds nothing loaded and has to give the same empty
    // result.
    EXPECT_FALSE(fonts::let_configuration_go_after(std::chrono::seconds(0)));
    EXPECT_EQ(mapped_font_caches(), 0);
    EXPECT_FALSE(fonts::let_configuration_go_after(std::chrono::seconds(0)));

    // Matched again from a fresh load, on another thread while this one lets go.
    std::optional<std::string> again;
    // The thread writes again and this one reads it only after the join, so the variable needs no
    // lock. What is under test is a match overlapping a let-go: 20 matches run against 200
    // let-goes.
    std::thread matcher([&] {
        for (int i = 0; i < 20; ++i) again = fonts::generic_family("sans-serif");
    });
    for (int i = 0; i < 200; ++i) (void)fonts::let_configuration_go_after(std::chrono::seconds(0));
    matcher.join();
    EXPECT_EQ(again, family);
    (void)fonts::let_configuration_go_after(std::chrono::seconds(0));
    // The matcher may load the configuration once more after the 200 calls have run out. The zero
    // here therefore rests on the let-go made after the join.
    EXPECT_EQ(mapped_font_caches(), 0);
}

TEST(FontDatabase, MatchesByWidthThenStyleThenWeight) {
    TEST_NEEDS(test::dejavu_extra_installed(), test::kDejaVuExtra);
    FontFolder folder;
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                             "DejaVuSansCondensed.ttf", "DejaVuSansCondensed-BoldOblique.ttf", "DejaVuSans-ExtraLight.ttf"})
        folder.add(file, file);
    fonts::FontDatabase db = folder.database();

    struct Case {
        bool bold;
        FaceStyle style;
        const char* expected;
    };
    // Traced for bold italic: normal width leaves DejaVuSans, Bold, Oblique and ExtraLight; style
    // then leaves Oblique alone, so weight has nothing to choose from. Taking weight first would
    // have led to a bold face instead.
    for (const Case& c : {Case{false, FaceStyle::Normal, "DejaVuSans"},
                          Case{true, FaceStyle::Normal, "DejaVuSans-Bold"},
                          // No italic: the oblique face, and the normal width before the condensed
                          // face that is both bold and oblique.
                          Case{false, FaceStyle::Italic, "DejaVuSans-Oblique"},
                          Case{true, FaceStyle::Italic, "DejaVuSans-Oblique"},
                          Case{true, FaceStyle::Oblique, "DejaVuSans-Oblique"}}) {
        EXPECT_EQ(matched_name(db, "DejaVu Sans", c.bold, c.style), c.expected)
            << "bold " << c.bold << " style " << int(c.style);
    }
    // Case matters; a missing family finds nothing.
    EXPECT_EQ(db.match("dejavu sans", false, FaceStyle::Normal), nullptr);
    // match puts no other family in place of a missing one, even with DejaVu Sans installed.
    // Moving on to another family is the work of load_family_font, which walks the candidates of a
    // kind.
    EXPECT_EQ(db.match("Arial", false, FaceStyle::Normal), nullptr);
}

TEST(FontDatabase, NearestFaceWhenWeightOrWidthIsMissing) {
    TEST_NEEDS(test::dejavu_extra_installed(), test::kDejaVuExtra);
    {
        // Regular only: bold asks give the regular face.
        FontFolder folder;
        folder.add("DejaVuSerif.ttf", "DejaVuSerif.ttf");
        // Style gives way as well as weight: italic was asked for, and the upright face is
        // returned rather than nothing.
        EXPECT_EQ(matched_name(folder.database(), "DejaVu Serif", true, FaceStyle::Italic), "DejaVuSerif");
    }
    {
        // 400 wanted, 200 and 700 installed: the lighter weight wins.
        FontFolder folder;
        folder.add("DejaVuSans-ExtraLight.ttf", "a.ttf");
        folder.add("DejaVuSans-Bold.ttf", "b.ttf");
        // Under the CSS rule a wanted 400 tries 500 first, then the lighter weights, and heavier
        // ones last, so 200 is taken before 700.
        EXPECT_EQ(matched_name(folder.database(), "DejaVu Sans", false, FaceStyle::Normal), "DejaVuSans-ExtraLight");
        EXPECT_EQ(matched_name(folder.database(), "DejaVu Sans", true, FaceStyle::Normal), "DejaVuSans-Bold");
    }
    {
        // Only condensed faces: the narrower width is taken.
        FontFolder folder;
        folder.add("DejaVuSansCondensed.ttf", "a.ttf");
        folder.add("DejaVuSansCondensed-Bold.ttf", "b.ttf");
        // Width is settled first, and both faces are equally condensed, so the weight still
        // decides between them and bold gets the bold one.
        EXPECT_EQ(matched_name(folder.database(), "DejaVu Sans", true, FaceStyle::Normal), "DejaVuSansCondensed-Bold");
    }
}

TEST(FontDatabase, FindFaceCopiesTheFileAndFailsOnceItIsGone) {
    FontFolder folder;
    folder.add("DejaVuSansMono.ttf", "mono.ttf");
    fonts::FontDatabase db = folder.database();
    auto face = db.find_face("DejaVu Sans Mono", false, FaceStyle::Normal);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->name, "DejaVuSansMono");
    EXPECT_EQ(face->index, 0u);
    // The data is the whole file, byte for byte, not an extract for the one face. That is why the
    // face carries an index beside it.
    EXPECT_EQ(*face->data, test::read_file(kDejaVu / "DejaVuSansMono.ttf"));

    // The copy outlives the file; a later lookup finds nothing.
    fs::remove(folder.dir / "mono.ttf");
    // The database was built while the file was there, so the face is known but its bytes can no
    // longer be read. The result is empty, with no exception for the caller to handle.
    EXPECT_FALSE(db.find_face("DejaVu Sans Mono", false, FaceStyle::Normal));
    EXPECT_EQ(face->data->size(), fs::file_size(kDejaVu / "DejaVuSansMono.ttf"));
}

TEST(FontDatabase, FindFaceRefusesAFileDamagedSinceStartUp) {
    FontFolder folder;
    folder.add("DejaVuSansMono.ttf", "mono.ttf");
    fonts::FontDatabase db = folder.database();
    // Unlike a removed file, this one can still be opened and read. The lookup has to notice that
    // the bytes no longer hold the face recorded when the database was built.
    test::write_file(folder.dir / "mono.ttf", std::string(5000, '\0'));
    EXPECT_FALSE(db.find_face("DejaVu Sans Mono", false, FaceStyle::Normal));
}

TEST(FontDatabase, KindsTakeTheFirstInstalledCandidate) {
    TEST_NEEDS(test::dejavu_extra_installed(), test::kDejaVuExtra);
    FontFolder folder;
    folder.add("DejaVuSansMono.ttf", "mono.ttf");
    folder.add("DejaVuSerif-Italic.ttf", "serif-italic.ttf");
    folder.add("DejaVuSerif.ttf", "serif.ttf");
    fonts::FontDatabase db = folder.database();
    // DejaVu Sans Mono is the last monospace candidate, so the search has to pass over every
    // earlier family, none of them in this folder, before it succeeds.
    EXPECT_EQ(db.load_family_font(fonts::FamilyKind::Monospace, false, FaceStyle::Normal).name, "DejaVuSansMono");
    // Handwriting ends with DejaVu Serif; the typed signature asks for italic.
    EXPECT_EQ(db.load_family_font(fonts::FamilyKind::Handwriting, false, FaceStyle::Italic).name, "DejaVuSerif-Italic");
    EXPECT_EQ(db.load_family_font(fonts::FamilyKind::Serif, false, FaceStyle::Normal).name, "DejaVuSerif");

    // No sans-serif candidate in this folder: the built-in face, sharing one buffer.
    fonts::FaceData fallback = db.load_family_font(fonts::FamilyKind::SansSerif, true, FaceStyle::Normal);
    // Bold was asked for, yet the built-in face is the regular one: the fallback does not follow
    // the weight requested.
    EXPECT_EQ(fallback.name, "DejaVuSans");
    // This compares the pointers, not the text, so an equal copy in another buffer would fail. The
    // next check compares the contents, and it needs the installed DejaVuSans.ttf to be the same
    // file as the built-in one.
    EXPECT_EQ(fallback.data, fonts::builtin_face().data);
    EXPECT_EQ(*fallback.data, *dejavu_sans_bytes());
}

TEST(FontDatabase, CandidateTablesInOrder) {
    auto sans = fonts::family_candidates(fonts::FamilyKind::SansSerif);
    // The order is the order of preference, since load_family_font takes the first installed
    // candidate. The size is asserted before the indexing so that a shorter table ends the test
    // instead of being read past its end.
    ASSERT_EQ(sans.size(), 6u);
    EXPECT_EQ(sans[0], "Arial");
    EXPECT_EQ(sans[4], "DejaVu Sans");
    EXPECT_EQ(fonts::family_candidates(fonts::FamilyKind::Serif).size(), 5u);
    EXPECT_EQ(fonts::family_candidates(fonts::FamilyKind::Monospace).back(), "DejaVu Sans Mono");
    auto hand = fonts::family_candidates(fonts::FamilyKind::Handwriting);
    ASSERT_EQ(hand.size(), 8u);
    EXPECT_EQ(hand[0], "Segoe Script");
    EXPECT_EQ(hand[6], "Z003");
    EXPECT_EQ(hand[7], "DejaVu Serif");
}

TEST(FontDatabase, SystemDatabaseIsBuiltOnceAndShared) {
    std::vector<const fonts::FontDatabase*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes a slot of its own, so the vector needs no lock, and it is read only after
    // all the joins. The index is captured by value because the loop changes i while the threads
    // run.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &fonts::font_database(); });
    for (auto& t : threads) t.join();
    for (auto* db : seen) EXPECT_EQ(db, seen[0]);

    // The faces setup installs are there, and a kind resolves to its first installed candidate.
    EXPECT_TRUE(fonts::find_face("DejaVu Sans", false, FaceStyle::Normal));
    EXPECT_TRUE(fonts::find_face("WenQuanYi Micro Hei", false, FaceStyle::Normal));
    // Repeats by hand the walk that load_family_font makes, so the test holds whichever monospace
    // families the machine has. The pointer stays null if no candidate is installed, which the
    // assertion below turns into a failure.
    const fonts::InstalledFace* first = nullptr;
    for (std::string_view family : fonts::family_candidates(fonts::FamilyKind::Monospace))
        if ((first = fonts::font_database().match(family, true, FaceStyle::Normal))) break;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(fonts::load_family_font(fonts::FamilyKind::Monospace, true, FaceStyle::Normal).name,
              first->postscript_name);
}

TEST(FontCreate, RefusesDamagedFacesWithTheirErrorAndUsesNoObjectNumber) {
    const std::string& good = *dejavu_sans_bytes();
    std::string no_hhea = good;
    // The table directory is at the front of the file, so the first "hhea" found is the directory
    // entry. Changing one letter makes it "xhea": the table can no longer be found by its tag,
    // while its data and the rest of the font stay as they were. The two edits below work the same
    // way.
    no_hhea[no_hhea.find("hhea")] = 'x';
    std::string no_maxp = good;
    no_maxp[no_maxp.find("maxp")] = 'x';
    std::string no_outlines = good;
    no_outlines[no_outlines.find("glyf")] = 'x';
    struct Case {
        const char* label;
        std::string bytes;
        uint32_t index;
        const char* error;
        // Most rows leave this out and get Damaged. The font without "glyf" can still be read and
        // fails only when it is to be embedded, so it is Unsupported and has a different message.
        core::pdf::CoreErrorKind kind = core::pdf::CoreErrorKind::Damaged;
    };
    // The file cut to a third keeps its valid first bytes and still gives "unknown magic", so that
    // text does not mean only a wrong signature. Index 1 is the first one out of range in a file
    // with a single face.
    std::vector<Case> cases = {
        {"empty", "", 0, "The font Broken cannot be read: unknown magic"},
        {"not a font", std::string(3000, 'x'), 0, "The font Broken cannot be read: unknown magic"},
        {"truncated", good.substr(0, good.size() / 3), 0, "The font Broken cannot be read: unknown magic"},
        {"index", good, 1, "The font Broken cannot be read: face index is out of bounds"},
        {"hhea", no_hhea, 0, "The font Broken cannot be read: the hhea table is missing or malformed"},
        {"maxp", no_maxp, 0, "The font Broken cannot be read: the maxp table is missing or malformed"},
        {"no outlines", no_outlines, 0, "font Broken cannot be embedded: unknown font kind",
         core::pdf::CoreErrorKind::Unsupported},
    };
    for (const Case& c : cases) {
        core::pdf::OpenedPdf opened = core::pdf::new_pdf();
        // The count is taken before create and compared after the refusal: a rejected face must
        // not leave an object behind in the document. Each case starts from a new document, so no
        // earlier case affects the count.
        size_t before = opened.document.qpdf().getObjectCount();
        auto font = fonts::Font::create(
            opened.document, fonts::FaceData{"Broken", std::make_shared<const std::string>(c.bytes), c.index});
        // It has to be an assertion, since error() is meaningful only when there is no font.
        ASSERT_FALSE(font) << c.label;
        EXPECT_EQ(font.error().kind, c.kind) << c.label;
        EXPECT_EQ(core::pdf::core_error_text(font.error()), c.error) << c.label;
        EXPECT_EQ(opened.document.qpdf().getObjectCount(), before) << c.label;
    }
}

TEST(FontCreate, FallbackTakesTheBuiltInFaceWhenTheFaceIsRefused) {
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    auto font = fonts::font_or_fallback(
        opened.document, fonts::FaceData{"Broken", std::make_shared<const std::string>("not a font at all"), 0});
    ASSERT_TRUE(font) << font.error().text;
    // The name comes from the face really used. Had the refused one been kept under another's
    // data, this would read "Broken".
    EXPECT_EQ(font->name(), "DejaVuSans");
    // A sound face is kept.
    auto kept = fonts::font_or_fallback(opened.document, *fonts::find_face("DejaVu Serif", false, FaceStyle::Normal));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name(), "DejaVuSerif");
}

TEST(FontCreate, CollectionFacesLoadByIndex) {
    fonts::FontBytes ttc =
        std::make_shared<const std::string>(test::read_file("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"));
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    EXPECT_TRUE(fonts::Font::create(opened.document, {"A", ttc, 1}));
    // The collection has two faces, 0 and 1, so 2 is the first index out of range.
    auto out_of_range = fonts::Font::create(opened.document, {"A", ttc, 2});
    ASSERT_FALSE(out_of_range);
    EXPECT_EQ(core::pdf::core_error_text(out_of_range.error()), "The font A cannot be read: face index is out of bounds");
}

TEST(GlyphIndex, UnicodeMapsIncludingAstralCharacters) {
    auto face = fonts::ParsedFace::parse(dejavu_sans_bytes(), 0);
    ASSERT_TRUE(face);
    // 36 is the position of the glyph in this particular font file, not a character code; another
    // build of the font may number it differently.
    EXPECT_EQ(fonts::glyph_index(*face, U'A'), 36u);
    EXPECT_TRUE(fonts::glyph_index(*face, U'\U0001F600'));  // in the format 12 subtable only
    // The result is optional, so these checks ask whether the character is mapped, not which glyph
    // it has. A result holding glyph 0 would still count as present.
    EXPECT_FALSE(fonts::glyph_index(*face, U'\u4E2D'));
    EXPECT_FALSE(fonts::glyph_index(*face, U'\t'));
    // Advances are in these units and have to be divided by this value: 1024 units are half an em,
    // or 500 in thousandths.
    EXPECT_EQ(face->metrics().units_per_em, 2048);
    EXPECT_EQ(face->metrics().outline, fonts::OutlineKind::TrueType);
}

TEST(FontDatabase, FamilyNamesSortedOnceEach) {
    FontFolder folder;
    for (const char* file : {"DejaVuSerif.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans.ttf", "DejaVuSansMono.ttf"})
        folder.add(file, file);
    // The four files give three names, because the regular and the bold face share "DejaVu Sans".
    // They were added with the serif first, so the order comes from sorting.
    EXPECT_EQ(folder.database().family_names(),
              (std::vector<std::string>{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}));
    EXPECT_TRUE(fonts::FontDatabase::from_folders({}).family_names().empty());
}

namespace {

TEST(SystemFaces, GenericFamilyIsAnInstalledFamily) {
    auto family = fonts::generic_family("sans-serif");
    ASSERT_TRUE(family);
    const auto& installed = fonts::installed_families();
    // A generic name such as "sans-serif" has to resolve to a real family, one that the list of
    // installed families also holds. The name is printed on failure because it depends on the
    // machine.
    EXPECT_NE(std::find(installed.begin(), installed.end(), *family), installed.end()) << *family;
}

// Each character is looked up in the face the search returned, so a face that fontconfig
// substituted without the character is caught.
TEST(SystemFaces, FaceCoveringHasTheCharacterOrIsAbsent) {
    struct Case {
        char32_t ch;
        bool found;
    };
    const Case cases[] = {
        {U'\u4E2D', true},   // CJK (WenQuanYi)
        {U'\u3042', true},   // hiragana
        {U'\u05D0', true},   // Hebrew (DejaVu)
        {U'\u0627', true},   // Arabic (DejaVu)
        {U'\uE000', false},  // private use: no face here has it
    };
    for (const auto& c : cases) {
        auto where = fonts::face_covering(c.ch, "DejaVu Sans");
        // Checks both outcomes: a face where one is expected, and an empty result, not some
        // substitute face, for the private-use character. The loop then skips the part that needs
        // a file.
        ASSERT_EQ(where.has_value(), c.found) << std::hex << uint32_t(c.ch);
        if (!where) continue;
        auto bytes = fonts::FontBytes(std::make_shared<const std::string>(*core::pdf::read_file_bytes(where->file)));
        // The index matters as much as the file: in a collection such as WenQuanYi it picks the
        // face that the search meant.
        auto face = fonts::ParsedFace::parse(bytes, where->index);
        ASSERT_TRUE(face) << where->file;
        EXPECT_TRUE(fonts::glyph_index(*face, c.ch)) << where->file;
    }
    // The family asked for wins among the faces that have the character.
    auto hebrew = fonts::face_covering(U'\u05D0', "DejaVu Sans");
    ASSERT_TRUE(hebrew);
    // The file name also settles the style: with only a family given, the regular face is
    // expected, not the bold or oblique one.
    EXPECT_EQ(hebrew->file.filename(), "DejaVuSans.ttf");
}

}  // namespace
