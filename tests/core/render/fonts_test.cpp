#include "core/render/fonts.hpp"
#include "core/render/render.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace render = core::render;

namespace {

std::string stream(const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string to_unicode(const std::string& body) {
    return stream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test-UCS def /CMapType 2 def\n"
                  "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
                  body + "\nendcmap CMapName currentdict /CMap defineresource pop end end");
}

// One page drawing `codes` (hex) with an Identity-H font, object 5, whose ToUnicode map is
// object 7.
std::string identity_pdf(const std::string& codes, const std::string& map_body) {
    return test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F 5 0 R >> >> /Contents 4 0 R >>",
         stream("BT /F 20 Tf 50 700 Td <" + codes + "> Tj ET"),
         "<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding /Identity-H /DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Test /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
         "/Supplement 0 >> /DW 500 /FontDescriptor << /Type /FontDescriptor /FontName /Test /Flags 32 "
         "/FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >> >>",
         to_unicode(map_body)},
        "/Root 1 0 R");
}

std::string text_of(render::DisplayDocument& doc) {
    auto text = render::page_text(doc, 0);
    if (!text) return "(unreadable)";
    return render::plain_text(*text, 0, text->glyphs.size());
}

render::DisplayDocument load(const std::string& bytes) {
    auto doc = render::load_for_display(std::make_shared<const std::string>(bytes));
    if (!doc) throw std::runtime_error("cannot load");
    return std::move(*doc);
}

}  // namespace

// The identity encoding is read only over the codes its ToUnicode map names: codes at either
// end of those, inside a range and outside it all read as without the shortcut.
TEST(FontLoading, IdentityFontsReadTheirWholeUnicodeMap) {
    const std::string map = "1 beginbfrange <0101> <0103> <0041> endbfrange\n"
                            "2 beginbfchar <0200> <00E9> <FFFE> <0031> endbfchar";
    const struct {
        const char* codes;
        const char* text;
    } cases[] = {
        {"010101020103", "ABC"},
        {"0200fffe", "\xC3\xA9" "1"},
        // Below, between and above the mapped codes: nothing to read them by.
        {"0100", "\xEF\xBF\xBD"},
        {"0104", "\xEF\xBF\xBD"},
        {"ffff", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        auto doc = load(identity_pdf(c.codes, map));
        EXPECT_EQ(text_of(doc), c.text) << c.codes;
    }
}

// Documents loaded under one sharing read a font once when it is the same throughout, and
// apart when the same object holds another font.
TEST(FontLoading, SharedFontsServeOnlyFontsReadAlike) {
    const std::string first = identity_pdf("01010102", "1 beginbfrange <0101> <0102> <0041> endbfrange");
    const std::string other = identity_pdf("01010102", "1 beginbfrange <0101> <0102> <0061> endbfrange");
    render::SharedFonts fonts;
    std::vector<render::DisplayDocument> docs;
    {
        render::SharedFonts::Scope sharing(fonts);
        for (const auto* bytes : {&first, &first, &other}) docs.push_back(load(*bytes));
    }
    // Loaded after the scope: a context of its own, nothing shared.
    auto apart = load(first);
    EXPECT_EQ(text_of(docs[0]), "AB");
    EXPECT_EQ(fonts.fonts_shared(), 0u);
    EXPECT_EQ(text_of(docs[1]), "AB");
    EXPECT_EQ(fonts.fonts_shared(), 1u);
    EXPECT_EQ(text_of(docs[2]), "ab");
    EXPECT_EQ(text_of(apart), "AB");
    EXPECT_EQ(fonts.fonts_shared(), 1u);
    // The same document read again asks no more of the sharing.
    EXPECT_EQ(text_of(docs[1]), "AB");
    EXPECT_EQ(fonts.fonts_shared(), 1u);
    // Pictures of shared fonts match those drawn apart.
    auto shared_picture = render::render_page(docs[1], 0, 1.0f);
    auto own_picture = render::render_page(apart, 0, 1.0f);
    ASSERT_TRUE(shared_picture && own_picture);
    EXPECT_EQ(shared_picture->pixels, own_picture->pixels);
    // A document dropped while the others stay leaves the sharing working.
    docs.erase(docs.begin());
    EXPECT_EQ(text_of(docs[0]), "AB");
}
