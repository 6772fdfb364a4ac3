/*
 * Checks the appearance streams built for text fields, list boxes and check boxes, and the storing
 * of field values that rebuilds them. Most tests parse a one-page PDF made in memory, whose widget
 * is object 4, call a builder on it and look for fragments in the decoded stream under /AP /N. The
 * expected coordinates follow from the widget's /Rect, moved so that its lower left corner is 0 0.
 * Tests of storing first call read_fields, since a value is stored through a field found there.
 * Where the drawn result matters, the document is serialised and handed to pdftotext or to two
 * renderers.
 */
#include "core/forms/appearance.hpp"

#include "core/forms/forms.hpp"
#include "core/formscript/fields.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace core;
using pdf::ObjectId;

namespace {

// Widget 4 on the page, with the given entries; object 5 is free for a Parent.
pdf::PdfDocument widget_doc(const std::string& entries, const std::string& acroform = "<< /Fields [4 0 R] >>",
                            const std::string& parent = "<< >>") {
    // Objects are numbered from 1 in list order, which is what makes the widget 4 and the parent
    // 5; a new string put before them would break the references.
    return test::parse(test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm " + acroform + " >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
         "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>", "<< /Subtype /Widget " + entries + " >>", parent},
        "/Root 1 0 R"));
}

// QPDF throws if /N is not a stream, so this is for use after a builder has succeeded. It looks /N
// up afresh, so a second build on the same document is seen.
std::string normal_content(pdf::PdfDocument& doc) {
    auto n = doc.qpdf().getObject(4, 0).getKey("/AP").getKey("/N");
    return pdf::buffer_string(n.getStreamData());
}

}  // namespace

TEST(WidgetStyle, DaQAndMk) {
    // Operators in a /DA run in order, so 1 0 0 rg replaces the earlier 0.5 g. A Tf without a
    // number leaves size 0, which means automatic, and a /Q that is out of range or not an integer
    // counts as 0.
    struct Case {
        std::string entries, acroform_da;
        double size;
        content::Colour colour;
        uint8_t alignment;
    } cases[] = {
        {"/DA (0.5 g /F1 9 Tf 1 0 0 rg)", "", 9, {1, 0, 0}, 0},
        {"/DA (/F1 Tf)", "", 0, {0, 0, 0}, 0},
        {"/DA () /Q 1", "(0 0 1 rg /F 7 Tf)", 0, {0, 0, 0}, 1},  // empty DA does not fall back
        {"/Q 2", "(0 0 1 rg /F 7 Tf)", 7, {0, 0, 1}, 2},
        {"/Q 3", "", 0, {0, 0, 0}, 0},
        {"/Q 1.0", "", 0, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        // The form's /DA is left out altogether when the case gives none, which differs from an
        // empty string; a given one brings its own parentheses.
        auto doc = widget_doc("/Rect [0 0 10 10] " + c.entries,
                              "<< /Fields [] " + (c.acroform_da.empty() ? "" : "/DA " + c.acroform_da) + " >>");
        auto style = forms::read_widget_style(doc, ObjectId(4, 0));
        EXPECT_EQ(style.font_size, c.size) << c.entries;
        EXPECT_EQ(style.text_colour, c.colour) << c.entries;
        EXPECT_EQ(style.alignment, c.alignment) << c.entries;
    }
    auto doc = widget_doc("/Rect [0 0 10 10] /MK << /BG [0.9] /BC [0 0 0 1] >>");
    auto style = forms::read_widget_style(doc, ObjectId(4, 0));
    // One component is grey and is spread over red, green and blue; four are CMYK, so full black
    // ink gives 0 0 0.
    EXPECT_EQ(style.background, (content::Colour{0.9f, 0.9f, 0.9f}));
    EXPECT_EQ(style.border, (content::Colour{0, 0, 0}));
    auto two = widget_doc("/Rect [0 0 10 10] /MK << /BG [0.9 0.1] >>");
    // Two components match no colour space, so the background stays unset instead of being half
    // read.
    EXPECT_FALSE(forms::read_widget_style(two, ObjectId(4, 0)).background);
}

TEST(TextAppearance, SizesAndLayout) {
    // Automatic size: min(12, h - 4) with a short value; shrunk to the width, never below 4.
    {
        // All three looks point at object 5 beforehand, so the test can tell a replaced /AP from
        // one that was added to. The size is min(12, 20 - 4) = 12.
        auto doc = widget_doc("/FT /Tx /Rect [0 0 100 20] /DA (/Helv 0 Tf 0 g) /AP << /N 5 0 R /D 5 0 R /R 5 0 R >>");
        ASSERT_TRUE(forms::text_field_appearance(doc, ObjectId(4, 0), "Hi", false));
        EXPECT_NE(normal_content(doc).find("/F0 12 Tf"), std::string::npos);
        auto ap = doc.qpdf().getObject(4, 0).getKey("/AP");
        // The pressed and rollover looks have to go, or a viewer could still show the old value
        // while the pointer is on the field.
        EXPECT_EQ(ap.getKeys(), std::set<std::string>{"/N"});
        auto dict = ap.getKey("/N").getDict();
        EXPECT_EQ(dict.getKey("/BBox").unparse(), "[ 0 0 100 20 ]");
        EXPECT_TRUE(dict.getKey("/Resources").getKey("/Font").getKey("/F0").isDictionary());
    }
    {
        // Here the height decides: min(12, 10 - 4) = 6. There is no /DA either, so the size is
        // automatic by default.
        auto doc = widget_doc("/FT /Tx /Rect [0 0 100 10]");
        ASSERT_TRUE(forms::text_field_appearance(doc, ObjectId(4, 0), "", false));
        auto content = normal_content(doc);
        EXPECT_NE(content.find("/F0 6 Tf"), std::string::npos);
        EXPECT_EQ(content.find("Tj"), std::string::npos);  // nothing drawn for an empty value
        // The clip is the box less 1 point on each side, 98 by 8, and the text begins 2 points
        // from the left.
        EXPECT_TRUE(content.starts_with("/Tx BMC\nq\n1 1 98 8 re\nW n\n1 0 0 1 2 "));
    }
    {
        // The height alone would allow 12, but 200 wide letters cannot fit in 30 points at any
        // readable size, so the lower limit of 4 applies and the clip cuts the rest.
        auto doc = widget_doc("/FT /Tx /Rect [0 0 30 40]");
        ASSERT_TRUE(forms::text_field_appearance(doc, ObjectId(4, 0), std::string(200, 'W'), false));
        EXPECT_NE(normal_content(doc).find("/F0 4 Tf"), std::string::npos);
    }
    {
        // Multi-line: size 10, wrapped, first line from the top.
        auto doc = widget_doc("/FT /Tx /Rect [0 0 60 100] /MK << /BG [1 1 0] /BC [0 0 1] >>");
        ASSERT_TRUE(forms::text_field_appearance(doc, ObjectId(4, 0), "one two three four five six", true));
        auto content = normal_content(doc);
        // The border is 1 wide and stroked along its middle, so its rectangle is inset by 0.5 and
        // measures 59 by 99; that keeps the whole line inside the box.
        EXPECT_TRUE(content.starts_with("1 1 0 rg\n0 0 60 100 re\nf\n0 0 1 RG\n1 w\n0.5 0.5 59 99 re\nS\n")) << content;
        EXPECT_NE(content.find("1 0 0 1 2 98 cm\n"), std::string::npos);
        EXPECT_NE(content.find("/F0 10 Tf"), std::string::npos);
        std::size_t lines = 0;
        // The value has no line break of its own, so a second text-showing operator is taken as
        // the sign of wrapping.
        for (std::size_t at = content.find(" Tj"); at != std::string::npos; at = content.find(" Tj", at + 1)) ++lines;
        EXPECT_GT(lines, 1u);
    }
    {
        // A refused build must leave no new objects behind, hence the object count taken before
        // the call.
        auto doc = widget_doc("/FT /Tx");
        const auto before = doc.qpdf().getObjectCount();
        auto failed = forms::text_field_appearance(doc, ObjectId(4, 0), "x", false);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().text, "field has no rectangle");
        EXPECT_EQ(doc.qpdf().getObjectCount(), before);
    }
}

TEST(ListAppearance, HighlightsTheSelectedRow) {
    auto doc = widget_doc("/FT /Ch /Rect [0 0 80 50] /DA (/Helv 10 Tf)");
    // Rows are 12 high for size 10 and start 2 points below the top, at 48. Row 1 therefore runs
    // from 36 down to 24, and its highlight is 80 - 2 = 78 wide.
    ASSERT_TRUE(forms::list_box_appearance(doc, ObjectId(4, 0), {"A", "B", "C"}, 1));
    auto content = normal_content(doc);
    EXPECT_NE(content.find("0.80 0.87 0.98 rg\n1 24 78 12 re\nf\n"), std::string::npos) << content;
    // Building again on the same widget replaces the first result. With no options the highlight
    // goes, but the text block and its font are still written.
    ASSERT_TRUE(forms::list_box_appearance(doc, ObjectId(4, 0), {}, std::nullopt));
    content = normal_content(doc);
    EXPECT_EQ(content.find("0.80 0.87"), std::string::npos);
    EXPECT_NE(content.find("BT\n/F0 10 Tf\n0 0 0 rg\nET\n"), std::string::npos);
}

TEST(CheckAppearance, RadioGeometry) {
    auto doc = widget_doc("/Rect [0 0 14 14]");
    // The builder returns two object ids, the ticked look first, and does not need the widget's
    // own /Rect: width and height are passed in.
    auto [on, off] = forms::check_box_appearance(doc, 14, 14, true);
    auto on_text = pdf::buffer_string(doc.qpdf().getObject(on).getStreamData());
    // The ring starts at its rightmost point, 14 - 0.5 = 13.5, at half height. The mark inside is
    // inset by 0.3 of the width, 4.2, which leaves 5.6.
    EXPECT_TRUE(on_text.starts_with("0.4 0.4 0.4 RG\n1 w\n1 1 1 rg\n13.5 7 m\n"));
    EXPECT_TRUE(on_text.ends_with("0 0 0 rg\n4.2 4.2 5.6 5.6 re\nf\n"));
    // Taking 0.5 off both sides of a 0.6 width makes the edges cross, at 0.5 and 0.1; the outline
    // must still start at the larger x.
    auto thin = pdf::buffer_string(doc.qpdf().getObject(forms::check_box_appearance(doc, 0.6, 10, true).second)
                                       .getStreamData());
    EXPECT_TRUE(thin.find("0.5 5 m\n") != std::string::npos) << thin;  // extent 0.1 to 0.5
    auto narrow = pdf::buffer_string(
        doc.qpdf().getObject(forms::check_box_appearance(doc, 5, 20, false).first).getStreamData());
    EXPECT_NE(narrow.find("\n1 w\n1 J"), std::string::npos);
}

// A writer that leaves every appearance empty and asks viewers to draw the values: once the
// program drops that request, the fields it did not touch must show their values too.
TEST(StoreValue, FieldsLeftToTheViewerAreDrawnWhenTheFlagGoes) {
    for (const bool flagged : {true, false}) {
        SCOPED_TRACE(flagged ? "NeedAppearances true" : "no flag");
        const std::string flag = flagged ? "/NeedAppearances true" : "";
        // Object 7 is an appearance that draws nothing, shared by both text fields. Its /Length of
        // 12 counts the two lines with their line ends, 8 + 4, so the number must change with the
        // text.
        auto doc = test::parse(test::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] " + flag + " /DA (/Helv 10 Tf 0 g) >> >>",
             "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
             "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R 6 0 R] >>",
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Alice) /Rect [10 10 110 30] /P 3 0 R /AP << /N 7 0 R >> >>",
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /Rect [10 40 110 60] /P 3 0 R /AP << /N 7 0 R >> >>",
             "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /Rect [10 70 22 82] /P 3 0 R >>",
             "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Length 12 >>\nstream\n/Tx BMC\nEMC\nendstream"},
            "/Root 1 0 R"));
        auto fields = forms::read_fields(doc);
        ASSERT_EQ(fields.size(), 3u);
        // This is a reference into fields, so the vector must stay alive and unchanged while city
        // is in use.
        const auto& city = *std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.name == "city"; });
        ASSERT_TRUE(formscript::store_field_value(doc, city, "Paris", std::nullopt));
        auto& q = doc.qpdf();
        EXPECT_FALSE(q.getRoot().getKey("/AcroForm").hasKey("/NeedAppearances"));
        // What a viewer shows of the written file: the appearances, now that nothing asks it to draw.
        auto bytes = pdf::serialize_pdf(doc);
        ASSERT_TRUE(bytes);
        test::TempDir dir;
        test::write_file(dir / "filled.pdf", *bytes);
        const std::string shown = test::run({"pdftotext", (dir / "filled.pdf").string(), "-"}).out;
        EXPECT_NE(shown.find("Paris"), std::string::npos) << shown;
        auto box = q.getObject(6, 0);
        if (flagged) {
            // Alice was never stored by the program, so it can be seen only if storing Paris also
            // redrew the untouched fields.
            EXPECT_NE(shown.find("Alice"), std::string::npos) << shown;
            // The ticked box the viewer drew now draws itself.
            ASSERT_TRUE(box.getKey("/AP").getKey("/N").getKey("/Yes").isStream());
            EXPECT_EQ(box.getKey("/AS").getName(), "/Yes");
        } else {
            // Their own appearances are the file's, left as they were.
            EXPECT_EQ(q.getObject(4, 0).getKey("/AP").getKey("/N").getObjGen(), QPDFObjGen(7, 0));
            EXPECT_FALSE(box.hasKey("/AP"));
        }
    }
}

TEST(StoreValue, TextChoiceAndPasswordValues) {
    // /Ff 8192 is the password flag. The value belongs to the parent, object 5, while the
    // appearance belongs to its widget, object 4, so the two are checked in different places.
    auto doc = widget_doc("/Parent 5 0 R /Rect [0 0 100 20]", "<< /Fields [5 0 R] /NeedAppearances true >>",
                          "<< /FT /Tx /T (pw) /Ff 8192 /V (old) /Kids [4 0 R] >>");
    auto fields = forms::read_fields(doc);
    ASSERT_EQ(fields.size(), 1u);
    ASSERT_TRUE(formscript::store_field_value(doc, fields[0], "s3cret", std::nullopt));
    // The password never reaches the file; the appearance shows one bullet per character.
    EXPECT_FALSE(doc.qpdf().getObject(5, 0).hasKey("/V"));
    EXPECT_FALSE(doc.qpdf().getRoot().getKey("/AcroForm").hasKey("/NeedAppearances"));
    auto content = normal_content(doc);
    EXPECT_EQ(content.find("s3cret"), std::string::npos);

    // Each option is a pair of stored value and shown text. Storing y selects the second row, so
    // the old /I [0] would contradict /V and has to be removed.
    auto list = widget_doc("/FT /Ch /T (l) /Opt [[(x) (Ex)] [(y) (Why)]] /I [0] /Rect [0 0 80 50]");
    auto choice = forms::read_fields(list);
    ASSERT_TRUE(formscript::store_field_value(list, choice.at(0), "y", std::nullopt));
    EXPECT_EQ(list.qpdf().getObject(4, 0).getKey("/V").getStringValue(), "y");
    EXPECT_FALSE(list.qpdf().getObject(4, 0).hasKey("/I"));
    EXPECT_NE(normal_content(list).find("1 0 0 1 3 48 cm"), std::string::npos);

    auto box = widget_doc("/FT /Btn /T (b) /Rect [0 0 10 10]");
    // A check box has states instead of text, so the call must fail with a message and not write
    // /V.
    auto refused = formscript::store_field_value(box, forms::read_fields(box).at(0), "x", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "this field does not take text");
}

// A comb field puts one character in the middle of each of its MaxLen cells, in MuPDF and
// Poppler alike; without MaxLen the flag is ignored and the text starts at the left.
TEST(TextAppearance, CombFieldsCentreOneCharacterPerCell) {
    test::TempDir dir;
    // 16777216 is the comb flag, and 16781312 is the same plus 4096, the multi-line flag.
    struct Case {
        std::string entries, value;
        std::vector<bool> inked;  // which of the five 20-point cells of the widget show ink
    } cases[] = {
        {"/Ff 16777216 /MaxLen 5", "88888", {true, true, true, true, true}},
        {"/Ff 16777216 /MaxLen 5", "12", {true, true, false, false, false}},
        {"/Ff 16777216", "1234", {true, true, false, false, false}},  // no MaxLen: plain single line
        {"/Ff 16781312 /MaxLen 5", "1234", {true, true, false, false, false}},  // multi-line wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries + " " + c.value);
        auto doc = widget_doc("/FT /Tx /T (code) /Rect [50 100 150 120] /DA (/Helv 12 Tf 0 g) " + c.entries);
        // The multi-line argument is false for the multi-line case too, so there the flag in /Ff
        // alone has to switch the comb off.
        ASSERT_TRUE(forms::text_field_appearance(doc, ObjectId(4, 0), c.value, false));
        auto bytes = pdf::serialize_pdf(doc);
        ASSERT_TRUE(bytes);
        const auto file = dir / "comb.pdf";
        test::write_file(file, *bytes);
        for (bool poppler : {false, true}) {
            SCOPED_TRACE(poppler ? "pdftoppm" : "mutool");
            auto raster = poppler ? test::poppler_render(file, 1, 72) : test::mutool_render(file, 1, 72);
            // At 72 dpi a pixel is a point, and the pixel ranges below depend on that.
            ASSERT_EQ(raster.width, 300);
            for (int cell = 0; cell < 5; ++cell) {
                // Dark pixels of the cell (page y 100 to 120 is rows 180 to 200) and their mean column.
                int count = 0;
                double columns = 0;
                for (int y = 180; y < 200; ++y)
                    for (int x = 50 + 20 * cell; x < 70 + 20 * cell; ++x) {
                        // The red part is not masked, so this relies on the pixel having nothing
                        // above its lower 24 bits. Dark means that the three channels average less
                        // than 100.
                        unsigned p = raster.pixel(x, y);
                        if ((p >> 16) + ((p >> 8) & 255) + (p & 255) < 3 * 100) ++count, columns += x + 0.5;
                    }
                // Up to 3 dark pixels are put down to smoothing at the edge of a neighbour's
                // character and do not count as ink.
                EXPECT_EQ(count > 3, c.inked[cell]) << "cell " << cell;
                // Centring holds for real combs only, so the cases without /MaxLen or with the
                // multi-line flag are left out. The test of count also prevents a division by
                // zero.
                if (c.entries.find("MaxLen 5") != std::string::npos && c.entries.find("16781312") == std::string::npos &&
                    count > 3) {
                    // Cell 0 runs from 50 to 70, so its middle is 60. The 0.5 added to x above
                    // measures from pixel centres, and the tolerance leaves room for uneven glyph
                    // shapes.
                    EXPECT_NEAR(columns / count, 60 + 20 * cell, 2.0) << "cell " << cell;
                }
            }
        }
    }
}

// A value in a script the field face lacks is set, shaped, in an installed face that has
// all of its characters; a Latin value keeps the field face. Both read back as typed.
TEST(TextAppearance, ValuesInOtherScriptsTakeAFaceThatHasThem) {
    TEST_NEEDS(test::run({"pdftotext", "-v"}).exit_code == 0, "pdftotext");
    struct Case {
        std::string value;
        bool own_face;
    } cases[] = {{"Ada Lovelace", true}, {"محمد علي لا", false}, {"שלום עולם 2024", false}};
    // Filled by the Latin case and compared with by the others, so that case must stay first in
    // the list.
    std::string latin_font;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto doc = widget_doc("/FT /Tx /Rect [10 10 290 40] /DA (/Helv 12 Tf 0 g) /F 4");
        ASSERT_TRUE(forms::text_field_appearance(doc, ObjectId(4, 0), c.value, false));
        auto font = doc.qpdf().getObject(4, 0).getKey("/AP").getKey("/N").getDict().getKey("/Resources").getKey(
            "/Font").getKey("/F0");
        // An embedded subset is named with a tag, a plus sign and the font name. Comparing from
        // the plus sign on ignores the tag; without one, find gives npos and substr throws.
        const std::string base = font.getKey("/BaseFont").getName();
        if (c.own_face) latin_font = base.substr(base.find('+'));
        else EXPECT_NE(base.substr(base.find('+')), latin_font);
        // The appearance reads back as typed.
        test::TempDir dir;
        auto bytes = pdf::serialize_pdf(doc);
        ASSERT_TRUE(bytes);
        test::write_file(dir / "f.pdf", *bytes);
        std::string text = test::run({"pdftotext", (dir / "f.pdf").string(), "-"}).out;
        // pdftotext puts direction marks around right-to-left text, which the typed value does not
        // have. Each search starts again from the beginning until no mark of that kind is left.
        for (std::string_view mark : {"\u202A", "\u202B", "\u202C"})
            for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, mark.size());
        EXPECT_NE(text.find(c.value), std::string::npos) << text;
    }
}
