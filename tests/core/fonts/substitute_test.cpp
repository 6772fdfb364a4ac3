// Choosing the installed face that stands in for a PDF font, on a fixed folder of faces
// named as the common office fonts are.
#include "core/fonts/substitute.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace fonts = core::fonts;

namespace {

// The high byte goes first, as integers are stored in sfnt font files: 0x409 becomes 04 09.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
}

// Overwrites four bytes in place, high byte first, so s must already reach at + 4; its size does
// not change.
void set32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (24 - 8 * k));
}

// The font file with a new naming table: family, style, full and PostScript names.
std::string renamed(const std::string& font, const std::string& family, const std::string& style,
                    const std::string& postscript) {
    // Records of a naming table must be sorted, and platform, encoding and language are the same
    // in all four, so the ids have to stay in rising order.
    const std::pair<std::uint16_t, std::string> names[] = {
        {1, family}, {2, style}, {4, family + " " + style}, {6, postscript}};
    std::string records, strings;
    for (const auto& [id, text] : names) {
        std::string utf16;
        // Each byte becomes one UTF-16 unit, which holds for plain ASCII names; the cast to an
        // unsigned byte keeps a negative char from filling the high byte.
        for (char c : text) put16(utf16, static_cast<std::uint8_t>(c));
        put16(records, 3);
        put16(records, 1);
        put16(records, 0x409);
        put16(records, id);
        put16(records, static_cast<std::uint16_t>(utf16.size()));
        // The offset is the length of the strings so far, so it must be taken before the text is
        // appended. For Arial Regular the four offsets are 0, 10, 24 and 50.
        put16(records, static_cast<std::uint16_t>(strings.size()));
        strings += utf16;
    }
    std::string table;
    put16(table, 0);
    put16(table, 4);
    // The strings start after the 6-byte header and the four 12-byte records, at 54.
    put16(table, static_cast<std::uint16_t>(6 + records.size()));
    table += records + strings;

    // The new table goes behind padding, because sfnt tables begin at multiples of four; the old
    // one stays in the file with no record pointing at it.
    std::string out = font;
    while (out.size() % 4) out += '\0';
    const std::size_t tables = (std::uint8_t(out[4]) << 8) | std::uint8_t(out[5]);
    for (std::size_t k = 0; k < tables; ++k) {
        const std::size_t record = 12 + 16 * k;
        if (out.compare(record, 4, "name") != 0) continue;
        // A directory record is tag, checksum, offset and length, four bytes each. The size of out
        // is the right offset only while nothing else is appended before the return.
        set32(out, record + 8, static_cast<std::uint32_t>(out.size()));
        set32(out, record + 12, static_cast<std::uint32_t>(table.size()));
    }
    return out + table;
}

const fonts::FontDatabase& office_fonts() {
    // Declared before db, so the folder exists when the lambda fills it and is removed only after
    // db is destroyed. Both are built once, on the first call.
    static test::TempDir dir;
    static const fonts::FontDatabase db = [] {
        const std::string from = "/usr/share/fonts/truetype/liberation/";
        struct Face {
            const char* file;
            const char* family;
            const char* style;
            const char* postscript;
        };
        // Only Arial and Courier New have a bold face and none is italic, which is why an oblique
        // request below ends at the regular ArialMT.
        const Face faces[] = {
            {"LiberationSans-Regular.ttf", "Arial", "Regular", "ArialMT"},
            {"LiberationSans-Bold.ttf", "Arial", "Bold", "Arial-BoldMT"},
            {"LiberationSerif-Regular.ttf", "Times New Roman", "Regular", "TimesNewRomanPSMT"},
            {"LiberationMono-Regular.ttf", "Courier New", "Regular", "CourierNewPSMT"},
            {"LiberationMono-Bold.ttf", "Courier New", "Bold", "CourierNewPS-BoldMT"},
        };
        for (const auto& f : faces)
            test::write_file(dir.path() / (std::string(f.postscript) + ".ttf"),
                             renamed(test::read_file(from + f.file), f.family, f.style, f.postscript));
        return fonts::FontDatabase::from_folders({dir.path()});
    }();
    return db;
}

}  // namespace

TEST(SubstituteFamily, NamesAndStylesOnOfficeFaces) {
    const auto& db = office_fonts();
    ASSERT_EQ(db.family_names(), (std::vector<std::string>{"Arial", "Courier New", "Times New Roman"}));
    struct Case {
        std::optional<std::string> name;
        core::render::GlyphStyle style;
        const char* face;
    };
    const core::render::GlyphStyle none{}, serif{true}, mono{false, true}, italic{false, false, false, true};
    const std::vector<Case> cases = {
        {std::nullopt, none, "ArialMT"},
        {std::nullopt, serif, "TimesNewRomanPSMT"},
        {std::nullopt, mono, "CourierNewPSMT"},
        {"Arial,Bold", none, "Arial-BoldMT"},
        {"TimesNewRomanPSMT", none, "TimesNewRomanPSMT"},
        {"CourierNewPS-BoldMT", none, "CourierNewPS-BoldMT"},
        {"ABCDEF+Arial-BoldMT", none, "Arial-BoldMT"},
        {"Helvetica-Oblique", italic, "ArialMT"},
        {"ABCDEF+Georgia", serif, "TimesNewRomanPSMT"},
        {"Frobnicate", none, "ArialMT"},
        {"Times-Roman", none, "TimesNewRomanPSMT"},
        {"Courier", none, "CourierNewPSMT"},
        {"", mono, "CourierNewPSMT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("(no name)"));
        EXPECT_EQ(fonts::substitute_family(c.name, c.style, db).name, c.face);
    }
    EXPECT_EQ(fonts::face_family_name(fonts::substitute_family("Arial,Bold", none, db)), "Arial");
}

TEST(SubstituteFamily, NameHelpers) {
    EXPECT_EQ(fonts::normalize_font_name("Times New Roman"), "timesnewroman");
    // The first argument is already normalised, while the second is a family name as written.
    EXPECT_TRUE(fonts::family_is_prefix("arialnarrowbold", "Arial Narrow"));
    EXPECT_FALSE(fonts::family_is_prefix("abc", "Abc"));  // under four bytes
}
