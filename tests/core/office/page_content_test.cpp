// The pages as the text export reads them: the reading frame of a page whose text is turned,
// and where words part.
#include "core/office/page_content.hpp"

#include "../tables/ruled_pages.hpp"
#include "flowed_pages.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace core;

namespace {

// A one-page PDF in Helvetica with the given content and page rotation.
std::string one_page(const std::string& content, int rotate = 0) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
            " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        std::string number = std::to_string(offset);
        out += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string exported(const std::string& pdf) {
    std::string text;
    auto read = office::for_each_page(std::make_shared<const std::string>(pdf), {}, office::Detail::Tables,
                                      [] { return false; },
                                      [&](office::PageContent&& page) { text += office::page_plain_text(page); });
    EXPECT_TRUE(read) << (read ? "" : pdf::core_error_text(read.error()));
    return text;
}

// Two columns of two paragraphs each, every line running up the page (a table or page set
// sideways): lines stack to the right, the second column starts higher up.
std::string turned_columns() {
    std::string c;
    auto block = [&](int x, int y, const char* first, const char* second) {
        c += "BT /F1 12 Tf 0 1 -1 0 " + std::to_string(x) + " " + std::to_string(y) + " Tm (" + first + ") Tj ET\n";
        c += "BT /F1 12 Tf 0 1 -1 0 " + std::to_string(x + 14) + " " + std::to_string(y) + " Tm (" + second + ") Tj ET\n";
    };
    block(100, 80, "Alpha one first column", "alpha two continues here");
    block(150, 80, "Bravo one second paragraph", "bravo two continues");
    block(100, 420, "Charlie one second column", "charlie two continues");
    block(150, 420, "Delta one last paragraph", "delta two ends");
    return c;
}

}  // namespace

// Turned text reads as it runs, whether the page is turned to show it upright or not.
TEST(OfficePageContent, TurnedTextReadsInItsOwnDirection) {
    const std::string expected =
        "Alpha one first column alpha two continues here\n"
        "Bravo one second paragraph bravo two continues\n"
        "Charlie one second column charlie two continues\n"
        "Delta one last paragraph delta two ends\n";
    for (const int rotate : {0, 90}) EXPECT_EQ(exported(one_page(turned_columns(), rotate)), expected) << rotate;
}

TEST(OfficePageContent, ReadingRotationFollowsMostGlyphs) {
    render::PageText text;
    auto line = [&](double dx, double dy, size_t glyphs) {
        const size_t start = text.glyphs.size();
        for (size_t i = 0; i < glyphs; ++i) {
            render::Glyph g;
            g.text = "x";
            g.size = 10;
            g.quad = {pdf::Point{0, 0}, pdf::Point{dx, dy}, pdf::Point{dx, dy + 10}, pdf::Point{0, 10}};
            text.glyphs.push_back(g);
        }
        text.lines.push_back({{0, 0, 1, 1}, start, text.glyphs.size()});
    };
    EXPECT_EQ(office::reading_rotation(text, 900), 900u);  // no text: the page's own turn
    line(0, 6, 30);
    line(6, 0, 10);
    EXPECT_EQ(office::reading_rotation(text, 0), 900u);  // most of it runs up the page
    line(6, 0, 25);
    EXPECT_EQ(office::reading_rotation(text, 0), 0u);
    line(-6, 0, 70);  // more than half now runs the other way
    EXPECT_EQ(office::reading_rotation(text, 0), 1800u);
}

// A gap of a tenth of the type's size parts two words, as pdftotext parts them; kerning and
// letters drawn twice for boldness do not.
TEST(OfficePageContent, WordsPartAtATenthOfTheTypeSize) {
    struct Case {
        const char* shown;  // a TJ array; numbers are thousandths of the size, leftwards
        const char* text;
    } cases[] = {
        {"[(d\\(P,) -170 (Q\\))]", "d(P, Q)"},  // a formula's thin space
        {"[(A) 80 (V) -40 (A)]", "AVA"},        // kerning both ways
        {"[(two) -120 (words)]", "two words"},
        {"[(one) -60 (word)]", "oneword"},
        {"[(spaced) ( ) (out)]", "spaced out"},
    };
    for (const auto& c : cases) {
        const std::string content = std::string("BT /F1 20 Tf 72 700 Td ") + c.shown + " TJ ET\n";
        EXPECT_EQ(exported(one_page(content)), std::string(c.text) + "\n") << c.shown;
    }
    // The same word painted twice, a hair apart, reads once.
    EXPECT_EQ(exported(one_page("BT /F1 20 Tf 72 700 Td (Bold) Tj ET\nBT /F1 20 Tf 72.3 700 Td (Bold) Tj ET\n")), "Bold\n");
}

// A ruled table reads across its rows, between the paragraphs above and below it.
TEST(OfficePageContent, TablesReadRowByRow) {
    const std::string content =
        ruled::text_at(50, 750, "Figures of the quarter") +
        ruled::grid({50, 200, 320, 440}, {700, 680, 660, 640},
                    {{"Item", "Amount", "Share"}, {"Apples", "1,234.50", "12%"}, {"Pears", "(7.25)", ""}},
                    ruled::RuleStyle::Lines) +
        ruled::text_at(50, 600, "Figures are in dollars.");
    EXPECT_EQ(exported(ruled::document({content})),
              "Figures of the quarter\n"
              "Item\tAmount\tShare\n"
              "Apples\t1,234.50\t12%\n"
              "Pears\t(7.25)\n"
              "Figures are in dollars.\n");
}

// Arabic and Hebrew come out in the order they were typed, with the numbers and Latin words
// inside them reading left to right, in paragraphs and in table cells alike.
TEST(OfficePageContent, RightToLeftTextReadsAsTyped) {
    TEST_NEEDS(flowed::has_arabic_face(), "fonts-noto-core");
    const std::string arabic = "مرحبا بالعالم لا إله إلا الله هذا اختبار 123 للنص";
    const std::string hebrew = "שלום עולם זה מבחן 2024 עם abc בפנים";
    const std::string pdf = flowed::pdf({flowed::paragraph(arabic), flowed::paragraph(hebrew),
                                         flowed::ruled_table({{"السعر", "عدد 42"}, {"Total", "מחיר 7"}})});
    EXPECT_EQ(exported(pdf), arabic + "\n" + hebrew + "\n" + "السعر\tعدد 42\nTotal\tמחיר 7\n");
}
