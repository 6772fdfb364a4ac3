// Subset embedding: the objects a Font writes, the codes it encodes text into, the subset
// font file itself (read back with FreeType), and whole documents checked with qpdf,
// pdffonts and pdftotext.
#include "core/base/utf.hpp"
#include "core/fonts/fonts.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "support/hidden_library.hpp"
#include "support/test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <regex>

namespace fonts = core::fonts;
using fonts::FaceStyle;

namespace {

// Compared byte for byte with the start of a written CMap, and its length is where bfchar_lines
// starts reading, so a change to the wording has to be made here as well as in the writer.
constexpr std::string_view kCMapPrologue =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
constexpr std::string_view kCMapEpilogue = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

// A missing face is recorded as a failure, but the helper still returns a usable face: the ASSERT
// macros cannot be used in a function that returns a value.
fonts::FaceData face_of(const std::string& family, bool bold = false, FaceStyle style = FaceStyle::Normal) {
    auto face = fonts::find_face(family, bold, style);
    EXPECT_TRUE(face) << family << " is not installed (scripts/setup installs it)";
    return face ? std::move(*face) : fonts::builtin_face();
}

// The face is taken by value and moved on, so a caller that passes a named face keeps its own
// copy. The error text is read only when the check fails.
fonts::Font make_font(core::pdf::PdfDocument& doc, fonts::FaceData face) {
    auto font = fonts::Font::create(doc, std::move(face));
    EXPECT_TRUE(font) << font.error().text;
    return std::move(*font);
}

// The objects of an embedded font, read back from the document.
struct Embedded {
    // These handles refer to objects inside the document, so they are used while that document is
    // still alive; cmap is a decoded copy of the ToUnicode stream.
    QPDFObjectHandle type0, cid_font, descriptor, font_file;
    std::string cmap;
};

// Takes the font by value because embedding uses it up: callers read the object number, outline
// kind or used glyphs before they hand it over.
Embedded embed(core::pdf::PdfDocument& doc, fonts::Font font) {
    // Read before the move below; the same number finds the finished Type0 dictionary afterwards.
    core::pdf::ObjectId id = font.id();
    auto done = std::move(font).embed(doc);
    EXPECT_TRUE(done) << done.error().text;
    Embedded e;
    e.type0 = doc.qpdf().getObject(id);
    e.cid_font = e.type0.getKey("/DescendantFonts").getArrayItem(0);
    e.descriptor = e.cid_font.getKey("/FontDescriptor");
    // TrueType outlines are under FontFile2 and CFF outlines under FontFile3, so the tests can use
    // one field for both kinds.
    e.font_file = e.descriptor.hasKey("/FontFile2") ? e.descriptor.getKey("/FontFile2") : e.descriptor.getKey("/FontFile3");
    auto data = e.type0.getKey("/ToUnicode").getStreamData();
    e.cmap.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    return e;
}

// Returns the decoded bytes, not the stored ones. The length is passed explicitly because font
// files and glyph maps contain zero bytes.
std::string stream_bytes(QPDFObjectHandle stream) {
    auto data = stream.getStreamData();
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// The bfchar lines of a CMap, without the block headers.
std::string bfchar_lines(const std::string& cmap) {
    std::string out;
    // The prologue has to go first: its codespace line "<0000> <FFFF>" has the same shape as a
    // mapping and would be matched as one. The min keeps substr from throwing on a CMap shorter
    // than the prologue.
    std::string body = cmap.substr(std::min(cmap.size(), kCMapPrologue.size()));
    std::regex line("<[0-9A-F]{4}> <[0-9A-F]+>\n");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), line); it != std::sregex_iterator(); ++it)
        out += it->str();
    return out;
}

// pdftotext's text of a file, without the trailing line breaks and page break.
std::string extracted_text(const std::string& file) {
    // The final "-" sends the text to standard output. A page ends with a form feed, which is why
    // the loop below strips that as well as line breaks.
    std::string text = test::run({"pdftotext", "-q", file, "-"}).out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f')) text.pop_back();
    return text;
}

// How many points the glyph's outline has in a font file (FreeType, outside our code).
long outline_points(const std::string& file, unsigned glyph) {
    // Three outcomes matter to the callers: a positive count is a drawn glyph, 0 is a slot without
    // an outline, and -1 means that the file did not open or has no such glyph.
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    long points = -1;
    // FreeType reads from the caller's bytes without copying them, so the face is released before
    // this function returns.
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(file.data()), FT_Long(file.size()), 0, &face) == 0) {
        // With FT_LOAD_NO_SCALE the outline is loaded in font units, so no character size has to
        // be set first.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) == 0) points = face->glyph->outline.n_points;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return points;
}

}  // namespace

TEST(SubsetTag, SixLettersFromObjectNumberAndGlyphCount) {
    // The exact value pins the tag as a pure function of its two inputs: the same document written
    // twice gets the same font names.
    EXPECT_EQ(fonts::subset_tag(12, 1), "LLXJYC");
    EXPECT_NE(fonts::subset_tag(12, 2), "LLXJYC");
    std::regex six("[A-Z]{6}");
    // regex_match has to cover the whole string, so a seventh letter would fail too. The inputs
    // include 0 and a number above the signed 32-bit range, with a glyph count above 65535.
    for (uint32_t n : {0u, 1u, 4000000000u}) EXPECT_TRUE(std::regex_match(fonts::subset_tag(n, 70000), six));
}

TEST(FontEmbed, UnusedFontHoldsGlyphZeroOnly) {
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    core::pdf::PdfDocument& doc = opened.document;
    fonts::Font font = make_font(doc, face_of("DejaVu Sans"));
    // Kept from before the move, because the tag and the numbers of all the other objects are
    // checked against it.
    const int id = font.id().getObj();
    EXPECT_EQ(doc.qpdf().getObject(font.id()).isDictionary(), true);  // held until embedding
    Embedded e = embed(doc, std::move(font));

    // The glyph count in the tag is 1, not 0: glyph zero is in the subset even when no text was
    // encoded.
    EXPECT_EQ(e.type0.getKey("/BaseFont").getName(), "/" + fonts::subset_tag(id, 1) + "+DejaVuSans");
    EXPECT_EQ(e.type0.getKey("/Subtype").getName(), "/Type0");
    EXPECT_EQ(e.type0.getKey("/Encoding").getName(), "/Identity-H");
    // The missing glyph keeps its own advance (1229 units of 2048), so characters drawn
    // with it never pile up on one spot.
    EXPECT_EQ(e.cid_font.getKey("/W").unparse(), "[ 0 [ 600 ] ]");
    // The name is enough here because CID 0 is glyph 0. Once first-use codes differ from the glyph
    // ids, a stream takes its place.
    EXPECT_EQ(e.cid_font.getKey("/CIDToGIDMap").getName(), "/Identity");
    EXPECT_EQ(e.cid_font.getKey("/DW").getIntValue(), 1000);
    EXPECT_EQ(e.cid_font.getKey("/CIDSystemInfo").unparse(),
              "<< /Ordering (Identity) /Registry (Adobe) /Supplement 0 >>");
    // Pins the offset that bfchar_lines skips.
    EXPECT_EQ(kCMapPrologue.size(), 238u);
    // With no character encoded there is no bfchar block at all, not an empty one, and glyph zero
    // gets no mapping.
    EXPECT_EQ(e.cmap, std::string(kCMapPrologue) + std::string(kCMapEpilogue));
    // Numbers follow the reserved one: file, descriptor, CIDFont, CMap.
    EXPECT_EQ(e.font_file.getObjectID(), id + 1);
    EXPECT_EQ(e.descriptor.getObjectID(), id + 2);
    EXPECT_EQ(e.cid_font.getObjectID(), id + 3);
    EXPECT_EQ(e.type0.getKey("/ToUnicode").getObjectID(), id + 4);
}

TEST(FontEmbed, BaseFontKeepsLettersDigitsAndHyphens) {
    // A space is dropped, so "Segoe UI" gives "SegoeUI". When nothing in the name can be kept, as
    // in the third pair, the name becomes "Font" so that the tag is never followed by nothing.
    for (auto [name, kept] : {std::pair{"Ubuntu-Light", "Ubuntu-Light"}, std::pair{"Segoe UI", "SegoeUI"},
                              std::pair{"文字 (α)", "Font"}}) {
        core::pdf::OpenedPdf opened = core::pdf::new_pdf();
        fonts::FaceData face = face_of("DejaVu Sans");
        face.name = name;
        fonts::Font font = make_font(opened.document, face);
        std::string tag = fonts::subset_tag(font.id().getObj(), 1);
        Embedded e = embed(opened.document, std::move(font));
        std::string expected = "/" + tag + "+" + kept;
        // The same tagged name has to appear in the Type0 font, the CIDFont and the descriptor.
        EXPECT_EQ(e.type0.getKey("/BaseFont").getName(), expected);
        EXPECT_EQ(e.cid_font.getKey("/BaseFont").getName(), expected);
        EXPECT_EQ(e.descriptor.getKey("/FontName").getName(), expected);
    }
}

TEST(FontEmbed, EncodesFirstUseIdsAndMapsThemBack) {
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    core::pdf::PdfDocument& doc = opened.document;
    fonts::Font font = make_font(doc, face_of("DejaVu Sans"));
    // A B A, a tab and a no-break space drawn as the space, a character the face lacks (drawn
    // with the missing glyph under a code of its own that maps back to it).
    EXPECT_EQ(font.encode_text("ABA"), "<000100020001>");
    EXPECT_EQ(font.encode_text("\t\u00A0 "), "<000300030003>");
    EXPECT_EQ(font.encode_text("中"), "<0004>");
    // Empty text gives an empty hex string and takes no code, which is why the next new character
    // gets 5.
    EXPECT_EQ(font.encode_text(""), "<>");
    EXPECT_EQ(font.encode_text("\U0001F600"), "<0005>");
    // Known characters, ASCII or not, keep their first codes.
    EXPECT_EQ(font.encode_text("B\U0001F600\u00A0\u4E2DA"), "<00020005000300040001>");
    // Five codes plus the entry for glyph zero. Code 3 is recorded as a plain space even though
    // the tab was the first to use it, so extracted text holds spaces.
    EXPECT_EQ(font.used_glyphs().size(), 6u);
    EXPECT_EQ(font.used_glyphs().at(3).text, " ");

    Embedded e = embed(doc, std::move(font));
    // Widths in thousandths of an em: the missing glyph 1229, A 1401 and B 1405 units of 2048.
    auto w = e.cid_font.getKey("/W");
    ASSERT_EQ(w.getArrayNItems(), 2);
    EXPECT_EQ(w.getArrayItem(0).getIntValue(), 0);
    // The array is indexed by code, from 0. For A, 1401 * 1000 / 2048 is 684.1, written as 684.
    // Code 4 repeats the 600 of code 0 because both draw the missing glyph.
    EXPECT_EQ(w.getArrayItem(1).unparse(), "[ 600 684 686 318 600 1042 ]");
    // The targets are UTF-16, so U+1F600 becomes a surrogate pair: 1F600 less 10000 is F600, whose
    // upper ten bits give D83D and lower ten bits DE00.
    EXPECT_EQ(bfchar_lines(e.cmap), "<0001> <0041>\n<0002> <0042>\n<0003> <0020>\n<0004> <4E2D>\n<0005> <D83DDE00>\n");
    EXPECT_NE(e.cmap.find("\n5 beginbfchar\n"), std::string::npos);

    // The subset keeps the face's glyph ids, so the CIDs are mapped to them.
    EXPECT_EQ(stream_bytes(e.cid_font.getKey("/CIDToGIDMap")),
              std::string("\x00\x00\x00\x24\x00\x25\x00\x03\x00\x00\x16\xE1", 12));
}

TEST(FontEmbed, SubsetHoldsTheDrawnGlyphsOnly) {
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    fonts::Font font = make_font(opened.document, face_of("DejaVu Sans"));
    font.encode_text("AC");
    Embedded e = embed(opened.document, std::move(font));
    std::string file = stream_bytes(e.font_file);
    // Length1 is the size of the font program before compression, so it is compared with the
    // decoded bytes.
    EXPECT_EQ(e.font_file.getDict().getKey("/Length1").getIntValue(), static_cast<long long>(file.size()));
    EXPECT_GT(outline_points(file, 36), 0);   // A
    EXPECT_EQ(outline_points(file, 37), 0);   // B, kept only as an empty slot
    EXPECT_GT(outline_points(file, 38), 0);   // C
    // The last glyph drawn is 38, so the subset has 39 slots, 0 to 38, and loading number 39
    // fails.
    EXPECT_EQ(outline_points(file, 39), -1);  // nothing after the last glyph drawn
    EXPECT_LT(file.size(), 60000u);
}

TEST(FontEmbed, CjkSubsetIsMuchSmallerThanTheFace) {
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    fonts::FaceData face = face_of("WenQuanYi Micro Hei");
    size_t face_size = face.data->size();
    fonts::Font font = make_font(opened.document, face);
    font.encode_text("中文测试，你好世界");
    Embedded e = embed(opened.document, std::move(font));
    // The raw size counts the bytes as they are stored in the PDF, after compression, which is
    // what decides how large the document gets.
    size_t stored = e.font_file.getRawStreamData()->getSize();
    EXPECT_GT(face_size, 4'000'000u);
    // The stored font has to be under a twentieth of the face: for a face of 4,000,000 bytes,
    // under 200,000.
    EXPECT_LT(stored * 20, face_size) << stored << " of " << face_size;
}

TEST(FontEmbed, FirstCharacterDecidesASharedGlyph) {
    // U+66F4 and its compatibility twin U+F901 share one glyph in this face.
    for (auto [text, first] : {std::pair{"\u66F4\uF901", "66F4"}, std::pair{"\uF901\u66F4", "F901"}}) {
        core::pdf::OpenedPdf opened = core::pdf::new_pdf();
        fonts::Font font = make_font(opened.document, face_of("WenQuanYi Micro Hei"));
        // Both characters give code 1 because they draw the same glyph. The code can carry only
        // one mapping, so the loop tries both orders to show that the first one used is kept.
        EXPECT_EQ(font.encode_text(text), "<00010001>");
        Embedded e = embed(opened.document, std::move(font));
        EXPECT_EQ(bfchar_lines(e.cmap), std::string("<0001> <") + first + ">\n");
    }
}

TEST(FontEmbed, ShapedClustersMapBackOrAskForTheirText) {
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    fonts::Font font = make_font(opened.document, face_of("DejaVu Sans"));
    // These are glyph ids of the face, not codes. The codes that encode_cluster gives them are
    // collected in hex_of below.
    const uint32_t fi = *font.glyph_for(U'\uFB01'), a = *font.glyph_for(U'a'), b = *font.glyph_for(U'b');
    struct Case {
        std::vector<uint32_t> glyphs;
        std::string text;
        // Whether the ToUnicode map alone gives back the cluster's text. When false, the text has
        // to be written beside the glyphs.
        bool mapped;
    };
    // The order matters, as one font goes through all the cases: the third is false only because
    // the first has already tied the ligature glyph to "fi".
    const std::vector<Case> cases = {
        {{fi}, "fi", true},       // a ligature's first use records its characters
        {{fi}, "fi", true},       // and they stay right
        {{fi}, "\uFB01", false},  // the same glyph for other text needs that text beside it
        {{a, b}, "x", false},     // several glyphs for one cluster
        {{0}, "\u0915", true},    // the missing glyph gets a code of its own for each text
        {{0}, "\u0916", true},
        {{b}, "b", true},         // a glyph seen inside a cluster is still free
    };
    std::map<uint32_t, std::string> hex_of;
    std::map<std::string, std::string> missing_hex;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fonts::Font::EncodedCluster encoded = font.encode_cluster(c.glyphs, c.text);
        EXPECT_EQ(encoded.text_mapped, c.mapped);
        ASSERT_EQ(encoded.hex.size(), 4 * c.glyphs.size());
        // Glyph zero is kept out of hex_of, since it is the one glyph here that may have several
        // codes, one for each text it stands for.
        if (c.glyphs == std::vector<uint32_t>{0}) {
            missing_hex[c.text] = encoded.hex;
            continue;
        }
        for (size_t i = 0; i < c.glyphs.size(); ++i) {
            // try_emplace leaves an existing entry alone, so the comparison below is with the code
            // from the glyph's first use.
            auto [it, added] = hex_of.try_emplace(c.glyphs[i], encoded.hex.substr(4 * i, 4));
            EXPECT_EQ(it->second, encoded.hex.substr(4 * i, 4));  // one code per glyph
        }
    }
    EXPECT_NE(missing_hex["\u0915"], missing_hex["\u0916"]);
    Embedded e = embed(opened.document, std::move(font));
    const std::string lines = bfchar_lines(e.cmap);
    // One code maps to two UTF-16 units, 0066 and 0069. The later use of the glyph for U+FB01 has
    // not replaced them.
    EXPECT_NE(lines.find("<" + hex_of[fi] + "> <00660069>\n"), std::string::npos) << lines;
    // Glyph a was drawn only in the cluster with the text "x", which does not contain that letter,
    // so it has no mapping. The next test has a cluster whose text does contain its glyphs'
    // characters.
    EXPECT_EQ(lines.find("<" + hex_of[a] + ">"), std::string::npos) << lines;
    EXPECT_NE(lines.find("<" + missing_hex["\u0915"] + "> <0915>\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("<" + missing_hex["\u0916"] + "> <0916>\n"), std::string::npos) << lines;
    // Code 0 stays unmapped although the missing glyph was drawn twice, because each of those uses
    // had a code of its own.
    EXPECT_EQ(lines.find("<0000>"), std::string::npos) << lines;
}

// A cluster of several glyphs needs ActualText, but its glyphs still map to the characters the
// face gives them, so a reader that ignores ActualText reads letters, not nothing.
TEST(FontEmbed, TheGlyphsOfAClusterMapToTheirOwnCharacters) {
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    fonts::Font font = make_font(opened.document, face_of("DejaVu Sans"));
    const uint32_t e = *font.glyph_for(U'e'), acute = *font.glyph_for(U'\u0301');
    fonts::Font::EncodedCluster encoded = font.encode_cluster(std::vector<uint32_t>{e, acute}, "e\u0301");
    EXPECT_FALSE(encoded.text_mapped);
    Embedded embedded = embed(opened.document, std::move(font));
    const std::string lines = bfchar_lines(embedded.cmap);
    // The cluster's hex holds four digits for each glyph in drawing order: the first four are the
    // letter's code, the next four the accent's.
    EXPECT_NE(lines.find("<" + encoded.hex.substr(0, 4) + "> <0065>\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("<" + encoded.hex.substr(4, 4) + "> <0301>\n"), std::string::npos) << lines;
}

TEST(FontEmbed, CMapBlocksHoldAtMostOneHundredEntries) {
    // The first 100 and 101 characters from "!" on that the face draws.
    auto parsed = fonts::ParsedFace::parse(face_of("DejaVu Sans").data, 0);
    ASSERT_TRUE(parsed);
    std::string text;
    // sizes[i] is the length of the text in bytes after i + 1 characters. Characters from U+0080
    // on take more than one byte, so a plain character count would cut the text in the wrong
    // place.
    std::vector<size_t> sizes;
    for (char32_t c = 0x21; sizes.size() < 101; ++c) {
        // Skips code points that the face cannot draw, such as control characters.
        if (!fonts::glyph_index(*parsed, c)) continue;
        core::base::append_utf8(text, c);
        sizes.push_back(text.size());
    }
    for (size_t count : {100u, 101u}) {
        core::pdf::OpenedPdf opened = core::pdf::new_pdf();
        fonts::Font font = make_font(opened.document, face_of("DejaVu Sans"));
        font.encode_text(text.substr(0, sizes[count - 1]));
        Embedded e = embed(opened.document, std::move(font));
        // A CMap allows at most 100 entries in one bfchar block. 100 characters exactly fill one
        // block with no empty block after it; the 101st opens a second.
        std::string expected_headers = count == 100 ? "100 beginbfchar\n" : "100 beginbfchar\n1 beginbfchar\n";
        std::string headers;
        std::regex header("[0-9]+ beginbfchar\n");
        for (auto it = std::sregex_iterator(e.cmap.begin(), e.cmap.end(), header); it != std::sregex_iterator(); ++it)
            headers += it->str();
        EXPECT_EQ(headers, expected_headers);
        // One width for each character plus the one for glyph zero, which also shows that no two
        // of the characters shared a code.
        EXPECT_EQ(e.cid_font.getKey("/W").getArrayItem(1).getArrayNItems(), static_cast<int>(count + 1));
    }
}

TEST(FontEmbed, DescriptorNumbersFlagsAndStems) {
    TEST_NEEDS(test::dejavu_extra_installed(), test::kDejaVuExtra);
    struct Case {
        const char* family;
        bool bold;
        FaceStyle style;
        // The flags are sums of PDF descriptor bits: 4 is symbolic and present in every case, 1 is
        // added for fixed pitch (5) and 64 for italic (68). Bold leaves the flags alone and shows
        // only in the stem width.
        int flags;
        int stem;
    };
    for (const Case& c : {Case{"DejaVu Sans", false, FaceStyle::Normal, 4, 80},
                          Case{"DejaVu Sans Mono", false, FaceStyle::Normal, 5, 80},
                          Case{"DejaVu Sans", true, FaceStyle::Normal, 4, 140},
                          Case{"DejaVu Sans", false, FaceStyle::Oblique, 68, 80}}) {
        core::pdf::OpenedPdf opened = core::pdf::new_pdf();
        Embedded e = embed(opened.document, make_font(opened.document, face_of(c.family, c.bold, c.style)));
        EXPECT_EQ(e.descriptor.getKey("/Flags").getIntValue(), c.flags) << c.family;
        EXPECT_EQ(e.descriptor.getKey("/StemV").getIntValue(), c.stem) << c.family;
    }
    // 2048 units per em: values that are not whole stay reals, unrounded.
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    Embedded e = embed(opened.document, make_font(opened.document, face_of("DejaVu Sans")));
    QPDFObjectHandle bbox = e.descriptor.getKey("/FontBBox");
    EXPECT_TRUE(bbox.getArrayItem(0).isReal());
    // -2090 * 1000 / 2048 is about -1020.508. The tolerance allows for the number having been
    // written out as decimal text, while a value rounded to a whole number would still fail.
    EXPECT_NEAR(bbox.getArrayItem(0).getNumericValue(), -2090 * 1000.0 / 2048, 1e-3);
    EXPECT_NEAR(e.descriptor.getKey("/Ascent").getNumericValue(), 1901 * 1000.0 / 2048, 1e-3);
    EXPECT_NEAR(e.descriptor.getKey("/Descent").getNumericValue(), -483 * 1000.0 / 2048, 1e-3);
    EXPECT_TRUE(e.descriptor.getKey("/ItalicAngle").isInteger());
}

TEST(FontEmbed, HalfWidthsRoundAwayFromZero) {
    // U+038C has an advance of 1664 units of 2048: 812.5 thousandths.
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    fonts::Font font = make_font(opened.document, face_of("DejaVu Sans"));
    font.encode_text("\u038C");
    // 812.5 is exact in binary, so plain equality works. The font keeps the exact width; rounding
    // happens only when the widths are written.
    EXPECT_EQ(font.used_glyphs().at(1).width, 812.5);
    Embedded e = embed(opened.document, std::move(font));
    // 813 and not 812: a half goes up here, whereas rounding to the nearest even number would give
    // 812.
    EXPECT_EQ(e.cid_font.getKey("/W").unparse(), "[ 0 [ 600 813 ] ]");
}

TEST(FontEmbed, CffFaceGoesIntoFontFile3ByGlyphId) {
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    fonts::Font font = make_font(opened.document, face_of("Lobster Two"));
    // Everything below is specific to CFF outlines, so the test stops here if the face has another
    // kind.
    ASSERT_EQ(font.outline(), fonts::OutlineKind::Cff);
    auto parsed = fonts::ParsedFace::parse(face_of("Lobster Two").data, 0);
    uint32_t a = *fonts::glyph_index(*parsed, U'a');
    uint32_t b = *fonts::glyph_index(*parsed, U'b');
    // For this kind of face the codes are the glyph ids themselves, not first-use numbers: b is
    // encoded first and still does not become 0001.
    EXPECT_EQ(font.encode_text("ba"), fmt::format("<{:04X}{:04X}>", b, a));
    Embedded e = embed(opened.document, std::move(font));
    EXPECT_EQ(e.cid_font.getKey("/Subtype").getName(), "/CIDFontType0");
    EXPECT_FALSE(e.cid_font.hasKey("/CIDToGIDMap"));
    EXPECT_FALSE(e.descriptor.hasKey("/FontFile2"));
    EXPECT_EQ(e.font_file.getDict().getKey("/Subtype").getName(), "/OpenType");
    EXPECT_FALSE(e.font_file.getDict().hasKey("/Length1"));
    // One run per stretch of consecutive glyph ids.
    QPDFObjectHandle w = e.cid_font.getKey("/W");
    // Each run takes two items, its first CID and its array of widths. Glyph zero is one run; a
    // and b form one more if their ids are neighbours (4 items) and two more if not (6). In both
    // layouts item 2 is the lower id.
    EXPECT_EQ(w.getArrayNItems(), (a + 1 == b || b + 1 == a) ? 4 : 6);
    EXPECT_EQ(w.getArrayItem(2).getIntValue(), std::min(a, b));
    std::string line_a = fmt::format("<{:04X}> <0061>\n", a);
    std::string line_b = fmt::format("<{:04X}> <0062>\n", b);
    // The lines are sorted by code, so the order in which the letters were encoded does not show.
    EXPECT_EQ(bfchar_lines(e.cmap), a < b ? line_a + line_b : line_b + line_a);
    std::string file = stream_bytes(e.font_file);
    // "OTTO" is the signature of an OpenType file with CFF outlines.
    EXPECT_EQ(file.substr(0, 4), "OTTO");
    EXPECT_GT(outline_points(file, a), 0);
}

TEST(FontEmbed, AFontIsEmbeddedOnce) {
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    fonts::Font font = make_font(opened.document, face_of("DejaVu Sans"));
    // std::move is only a cast, so the variable still exists afterwards and can be asked to embed
    // again.
    ASSERT_TRUE(std::move(font).embed(opened.document));
    size_t count = opened.document.qpdf().getObjectCount();
    auto again = std::move(font).embed(opened.document);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, core::pdf::CoreErrorKind::Internal);
    EXPECT_EQ(core::pdf::core_error_text(again.error()), "font embedding failed: the font was already embedded");
    // The refused second call has added no objects to the document.
    EXPECT_EQ(opened.document.qpdf().getObjectCount(), count);
}

// Whole documents through the probe, read back by independent tools.
TEST(FontEmbed, DocumentsPassTheToolsForEveryScript) {
    struct Case {
        const char* family;
        const char* text;
        // The font type as pdffonts prints it.
        const char* type;
    };
    test::TempDir dir;
    int n = 0;
    for (const Case& c : {Case{"DejaVu Sans", "Ça déjà vu: Ärger über Œuvres, naïve façade", "CID TrueType"},
                          Case{"DejaVu Serif", "Καλημέρα κόσμε, ελληνικά", "CID TrueType"},
                          Case{"DejaVu Sans Mono", "Съешь же ещё этих мягких булок", "CID TrueType"},
                          Case{"WenQuanYi Micro Hei", "中文字体嵌入测试，你好世界", "CID TrueType"},
                          Case{"Lobster Two", "Lobster façade", "CID Type 0C (OT)"}}) {
        std::string out = (dir / ("t" + std::to_string(n++) + ".pdf")).string();
        auto made = test::run({test::probe_path().string(), "embed-text", out, c.family, "14", c.text});
        ASSERT_EQ(made.exit_code, 0) << made.out;
        // Without this check a substituted face could still pass the later ones, as the text would
        // be extracted correctly from it too.
        EXPECT_EQ(made.out.find("fallback-from"), std::string::npos) << made.out;

        auto check = test::run({"qpdf", "--check", out});
        EXPECT_EQ(check.exit_code, 0) << check.out;
        auto listed = test::run({"pdffonts", out});
        ASSERT_EQ(listed.exit_code, 0);
        // The inner replace puts a backslash before each bracket, so "(OT)" is matched literally
        // and not as a group. The three "yes" columns are embedded, subset and has a Unicode map.
        std::regex row(std::string("\n[A-Z]{6}\\+[A-Za-z0-9-]+ +") + std::regex_replace(c.type, std::regex("[()]"), "\\$&") +
                       " +Identity-H +yes +yes +yes ");
        EXPECT_TRUE(std::regex_search(listed.out, row)) << listed.out;
        EXPECT_EQ(extracted_text(out), c.text) << c.family;
    }
}

TEST(FontEmbed, UnknownFamilyFallsBackToTheSansSerifKind) {
    test::TempDir dir;
    std::string out = (dir / "f.pdf").string();
    auto made = test::run({test::probe_path().string(), "embed-text", out, "No Such Family", "12", "Fallback"});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    // Looked up at run time because the face chosen for the generic family depends on the fonts
    // installed.
    std::string expected = fonts::load_family_font(fonts::FamilyKind::SansSerif, false, FaceStyle::Normal).name;
    EXPECT_NE(made.out.find("face: " + expected + "\n"), std::string::npos) << made.out;
    EXPECT_EQ(extracted_text(out), "Fallback");
}

TEST(FontEmbed, DamagedFontFileFallsBackToTheBuiltInFace) {
    test::TempDir dir;
    test::write_file(dir / "bad.ttf", std::string(2000, 'z'));
    std::string out = (dir / "f.pdf").string();
    auto made = test::run({test::probe_path().string(), "embed-text", out, "x", "12", "Still readable", "--font-file",
                           (dir / "bad.ttf").string(), "--font-name", "Bad"});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    // The line after the face name is matched as well, so a longer name that merely starts with
    // DejaVuSans would not pass.
    EXPECT_NE(made.out.find("face: DejaVuSans\nlines: 1"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("fallback-from: Bad"), std::string::npos) << made.out;
    EXPECT_EQ(extracted_text(out), "Still readable");
}

// HarfBuzz and its subsetter are opened when text is first set: without them a command that
// sets no text still runs, and one that does says why it cannot.
TEST(FontEmbed, WithoutHarfBuzzOnlySettingTextFails) {
    test::TempDir dir;
    const std::string sample = (std::filesystem::path(PELAGRIN_CORPUS_DIR) / "pdf" / "001-trivial_minimal-document.pdf").string();
    // Each library is hidden on its own, so that neither one can be missing without the error
    // being reported.
    for (const char* library : {"libharfbuzz.so.0", "libharfbuzz-subset.so.0"}) {
        SCOPED_TRACE(library);
        const std::string out = (dir / "text.pdf").string();
        auto missing = test::run_without_library(library, {test::probe_path().string(), "embed-text", out, "DejaVu Sans", "12", "Hello"});
        // Comes before the first use of the result, which is empty when the library could not be
        // hidden.
        TEST_NEEDS(missing.has_value(), test::kHidingLibraries);
        EXPECT_EQ(missing->exit_code, 1) << missing->out;
        EXPECT_NE(missing->out.find("the text shaping library (HarfBuzz) is not installed."), std::string::npos) << missing->out;
        // The command has to fail before it creates the output file.
        EXPECT_FALSE(std::filesystem::exists(out));

        const std::string saved = (dir / "saved.pdf").string();
        auto save = test::run_without_library(library, {test::probe_path().string(), "save", sample, saved});
        ASSERT_TRUE(save);
        EXPECT_EQ(save->exit_code, 0) << save->out;
        EXPECT_EQ(test::run({"qpdf", "--check", saved}).exit_code, 0);
        std::filesystem::remove(saved);

        // The same command with nothing hidden: it shows that the failure above came from the
        // missing library and not from the arguments.
        auto present = test::run({test::probe_path().string(), "embed-text", out, "DejaVu Sans", "12", "Hello"});
        EXPECT_EQ(present.exit_code, 0) << present.out;
        EXPECT_EQ(extracted_text(out), "Hello");
        // The next round expects this path not to exist after its failing run.
        std::filesystem::remove(out);
    }
}

namespace {

// A one-page document whose highest object number is `highest`.
core::pdf::PdfDocument document_with_highest_number(long long highest) {
    const std::vector<std::string> bodies = {"<< /Type /Pages /Kids [2 0 R] /Count 1 >>",
                                             "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 100 100] >>",
                                             "<< /Type /Catalog /Pages 1 0 R >>", "(last)"};
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        // The cross-reference table needs the byte position of each object, so it is noted just
        // before the object is appended.
        offsets.push_back(out.size());
        long long number = i < 3 ? static_cast<long long>(i + 1) : highest;
        out += fmt::format("{} 0 obj\n{}\nendobj\n", number, bodies[i]);
    }
    size_t xref = out.size();
    // Each entry has to be exactly 20 bytes, which is why these lines end in a carriage return and
    // a line feed. The objects come in two sections, 0 to 3 and the single high number.
    out += "xref\n0 4\n0000000000 65535 f\r\n";
    for (size_t i = 0; i < 3; ++i) out += fmt::format("{:010} 00000 n\r\n", offsets[i]);
    out += fmt::format("{} 1\n{:010} 00000 n\r\n", highest, offsets[3]);
    // Size is one more than the highest object number. The Last key refers to the high object, so
    // it is reachable from the trailer.
    out += fmt::format("trailer\n<< /Size {} /Root 3 0 R /Last {} 0 R >>\nstartxref\n{}\n%%EOF\n", highest + 1,
                       highest, xref);
    return test::parse(out);
}

}  // namespace

TEST(FontEmbed, NeedsSixObjectNumbersBelowTheLargest) {
    // The largest signed 32-bit integer, 2^31 - 1.
    const long long largest = 2147483647;
    {
        // The highest number used is 2147483641, which leaves exactly six, 2147483642 to
        // 2147483647.
        core::pdf::PdfDocument doc = document_with_highest_number(largest - 6);
        fonts::Font font = make_font(doc, face_of("DejaVu Sans"));
        font.encode_text("BA");  // first-use ids need a CID map stream: six objects in all
        Embedded e = embed(doc, std::move(font));
        // The Type0 font has the first of the six numbers and the CMap the last. Without a CID map
        // stream the CMap would be one lower, as in the test of the unused font.
        EXPECT_EQ(e.type0.getKey("/ToUnicode").getObjectID(), largest);
    }
    // Now only five numbers are left. That would do for a font with no text, but create refuses at
    // once, since the text to come may need the sixth.
    core::pdf::PdfDocument doc = document_with_highest_number(largest - 5);
    auto font = fonts::Font::create(doc, face_of("DejaVu Sans"));
    ASSERT_FALSE(font);
    EXPECT_EQ(font.error().text, "the document has no object number left for a font");
    // The count is still the highest number from before the call, so the refusal has reserved
    // nothing.
    EXPECT_EQ(doc.qpdf().getObjectCount(), static_cast<size_t>(largest - 5));
}
