// Flattening, and the whole road of a form: every kind created in a blank document, filled,
// toggled, saved, drawn by two independent renderers, and flattened.
#include "core/forms/flatten.hpp"

#include "core/forms/appearance.hpp"
#include "core/forms/create.hpp"
#include "core/forms/forms.hpp"
#include "core/formscript/fields.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace core;
using pdf::ObjectId;

namespace {

// Pages count from 0, and at() throws for a page that does not exist.
std::vector<ObjectId> annots_of(pdf::PdfDocument& doc, std::size_t page = 0) {
    return forms::page_annot_ids(doc, pages::page_ids(doc).at(page));
}

std::string page_content(pdf::PdfDocument& doc, std::size_t page = 0) {
    std::string all;
    auto page_object = doc.qpdf().getObject(pages::page_ids(doc).at(page));
    // A page may have one content stream or an array of them, and getPageContents gives a list in
    // both cases, so drawing commands are found whichever stream holds them.
    for (auto& stream : page_object.getPageContents()) all += pdf::buffer_string(stream.getStreamData());
    return all;
}

// A P6 file as width, height and RGB bytes.
struct Pnm {
    int width = 0, height = 0;
    std::string rgb;
};

Pnm read_ppm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    // If the file cannot be opened, the width stays 0, and the caller's check of the width reports
    // it.
    Pnm p;
    in >> magic >> p.width >> p.height >> max;
    // Exactly one white-space byte separates the header from the pixels. Skipping more would
    // swallow pixel bytes that happen to look like a space or a line break.
    in.get();
    p.rgb.assign(std::istreambuf_iterator<char>(in), {});
    return p;
}

// The share of dark pixels inside a page rectangle (points, 72 dpi raster of a 300 pt page).
double ink(const Pnm& p, const forms::Rect& r) {
    int dark = 0, all = 0;
    // PDF heights grow upwards and raster rows downwards, so the rectangle is turned over: heights
    // 260 to 280 become rows 20 to 40.
    for (int y = static_cast<int>(300 - r[3]); y < static_cast<int>(300 - r[1]); ++y)
        for (int x = static_cast<int>(r[0]); x < static_cast<int>(r[2]); ++x) {
            if (x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
            auto at = static_cast<std::size_t>((y * p.width + x) * 3);
            // A plain char may be signed, and without the casts bright bytes would become negative
            // and count as dark.
            int sum = static_cast<unsigned char>(p.rgb[at]) + static_cast<unsigned char>(p.rgb[at + 1]) +
                      static_cast<unsigned char>(p.rgb[at + 2]);
            dark += sum < 3 * 60;  // black marks and text, not the grey frames
            ++all;
        }
    // An empty rectangle, or one wholly outside the raster, gives 0 instead of a division by zero.
    return all ? static_cast<double>(dark) / all : 0;
}

}  // namespace

TEST(FormRoad, EveryKindCreatedFilledRenderedAndFlattened) {
    test::TempDir dir;
    // The document starts without a form dictionary, so creating the first field has to supply it.
    auto doc = test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"},
                                          "/Root 1 0 R"));
    using K = forms::PlacementKind;
    // Rectangles are left, bottom, right, top. The two radio buttons share a name on purpose: they
    // must join one group, not be renamed as the later text field is.
    struct Placed {
        K kind;
        forms::Rect rect;
        std::string name;
    } placed[] = {
        {K::Text, {10, 260, 140, 280}, "name"},      {K::Notes, {150, 220, 290, 290}, "notes"},
        {K::Number, {10, 230, 140, 250}, "amount"},  {K::Date, {10, 200, 140, 220}, "when"},
        {K::CheckBox, {10, 170, 24, 184}, "agree"},  {K::RadioButton, {40, 170, 54, 184}, "pick"},
        {K::RadioButton, {70, 170, 84, 184}, "pick"}, {K::Dropdown, {10, 130, 140, 150}, "menu"},
        {K::List, {150, 100, 290, 160}, "list"},     {K::Signature, {10, 20, 140, 60}, "sign here"},
    };
    for (const auto& p : placed) ASSERT_TRUE(forms::create_field(doc, 0, p.rect, p.kind, p.name)) << p.name;
    // A second field asking for a taken name gets the next free one.
    ASSERT_TRUE(forms::create_field(doc, 0, {200, 10, 290, 30}, K::Text, " name "));
    // Pages are passed from 0 but reported from 1, so index 3 is called page 4.
    auto refused = forms::create_field(doc, 3, {0, 0, 1, 1}, K::Text, "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "page 4 does not exist");

    auto fields = forms::read_fields(doc);
    std::vector<std::string> names;
    for (const auto& f : fields) names.push_back(f.name);
    // The list follows the order of creation and has one entry per widget, which is why pick
    // appears twice. The indices used below rest on this order.
    EXPECT_EQ(names, (std::vector<std::string>{"name", "notes", "amount", "when", "agree", "pick", "pick", "menu",
                                               "list", "sign here", "name 2"}));
    EXPECT_EQ(fields[2].format, forms::FieldFormat(forms::format::Number{}));
    EXPECT_EQ(fields[3].format, forms::FieldFormat(forms::format::Date{"dd/mm/yyyy"}));
    EXPECT_EQ(fields[5].on_state, "Choice1");
    EXPECT_EQ(fields[6].on_state, "Choice2");
    // Both buttons report the same field object; only their on states tell them apart.
    EXPECT_EQ(fields[5].field, fields[6].field);

    // Left out are the check box and radio buttons, set through set_checked_state below, and the
    // signature and second name, which stay empty for the ink test.
    std::vector<formscript::FieldValue> values = {
        {&fields[0], "Ada Lovelace"},
        {&fields[1], "First line of notes that wraps\nSecond"},
        {&fields[2], "1234.5"},
        {&fields[3], "05/03/2024"},
        {&fields[7], "Option 2"},
        {&fields[8], "Option 3"},
    };
    ASSERT_TRUE(formscript::store_field_values(doc, values));
    ASSERT_TRUE(forms::set_checked_state(doc, fields[4], true));
    ASSERT_TRUE(forms::set_checked_state(doc, fields[6], true));

    const auto filled = dir / "filled.pdf";
    ASSERT_TRUE(pdf::save_pdf_file(doc, filled, std::nullopt));
    auto check = test::run({"qpdf", "--check", filled.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    auto json = test::run({"qpdf", "--json", "--json-key=acroform", filled.string()});
    // The JSON of qpdf marks text strings with u: and writes names with their slash, so states and
    // values are told apart here.
    for (const char* expected : {"u:Ada Lovelace", "u:1234.5", "u:Option 2", "\"/Yes\"", "\"/Choice2\""})
        EXPECT_NE(json.out.find(expected), std::string::npos) << expected;

    // MuPDF and Poppler draw the same fields: ink where the values are, none in empty boxes.
    ASSERT_EQ(test::run({"mutool", "draw", "-q", "-r", "72", "-o", (dir / "mu.ppm").string(), filled.string(), "1"})
                  .exit_code, 0);
    // With -singlefile the output is named pop.ppm, without a page number, as the reading below
    // expects.
    ASSERT_EQ(test::run({"pdftoppm", "-r", "72", "-singlefile", filled.string(), (dir / "pop").string()}).exit_code, 0);
    auto mu = read_ppm(dir / "mu.ppm");
    auto pop = read_ppm(dir / "pop.ppm");
    ASSERT_EQ(mu.width, 300);
    ASSERT_EQ(pop.width, 300);
    // The fields are read again because the earlier list was made before the buttons were set, and
    // checked is needed here.
    for (const auto& f : forms::read_fields(doc)) {
        const double a = ink(mu, f.rect), b = ink(pop, f.rect);
        EXPECT_NEAR(a, b, 0.05) << f.name;
        // Three kinds of widget must stay blank: the unsigned signature, the text field that got
        // no value and the radio button that was not chosen.
        const bool shows = f.name != "sign here" && f.name != "name 2" && !(f.name == "pick" && !f.checked);
        EXPECT_EQ(a > 0.01, shows) << f.name << " " << a;
    }

    auto flattened = forms::flatten_form(doc);
    ASSERT_TRUE(flattened);
    // Ten placed fields and the extra name make 11; each radio widget counts by itself.
    EXPECT_EQ(flattened->removed, 11u);
    EXPECT_FALSE(doc.qpdf().getRoot().hasKey("/AcroForm"));
    const auto flat = dir / "flat.pdf";
    ASSERT_TRUE(pdf::save_pdf_file(doc, flat, std::nullopt));
    // With the form gone, this text can come only from the page's own content.
    auto text = test::run({"pdftotext", flat.string(), "-"});
    for (const char* expected : {"Ada Lovelace", "1234.5", "05/03/2024", "Option 2", "Option 3", "Second"})
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    auto flat_json = test::run({"qpdf", "--json", "--json-key=acroform", flat.string()});
    EXPECT_NE(flat_json.out.find("\"fields\": []"), std::string::npos) << flat_json.out;
}

namespace {

// The bodies become objects 5 and up. The given annotations belong to the first page, while the
// second has none and shows whether flattening leaves other pages alone.
pdf::PdfDocument annotated(const std::string& annots, const std::vector<std::string>& bodies,
                           const std::string& catalog_extra = "") {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
        "<< /Type /Page /Parent 2 0 R /Annots " + annots + " >>",
        "<< /Type /Page /Parent 2 0 R >>",
    };
    objects.insert(objects.end(), bodies.begin(), bodies.end());
    return test::parse(test::make_pdf(objects, "/Root 1 0 R"));
}

}  // namespace

TEST(Flatten, WhatGoesWhatStaysAndWhatIsDrawn) {
    // 5 widget with AP; 6 hidden widget; 7 link; 8 note with AP; 9 popup; 10 signed signature;
    // 11 a push button with no appearance (cannot be drawn); 12 a text field without AP;
    // 13 the appearance stream, 14 a signature value, 15 a rotated appearance.
    const std::vector<std::string> bodies = {
        "<< /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 20 10] /AP << /N 13 0 R >> >>",
        "<< /Subtype /Widget /FT /Tx /T (h) /F 2 /Rect [0 0 20 10] /AP << /N 13 0 R >> >>",
        "<< /Subtype /Link /Rect [0 0 5 5] >>",
        "<< /Subtype /Text /Rect [0 0 20 20] /AP << /N 15 0 R >> >>",
        "<< /Subtype /Popup /Rect [0 0 20 20] >>",
        "<< /Subtype /Widget /FT /Sig /T (s) /V 14 0 R /Rect [0 0 20 10] /AP << /N 13 0 R >> >>",
        "<< /Subtype /Widget /FT /Btn /Ff 65536 /T (push) /Rect [0 0 20 10] >>",
        "<< /Subtype /Widget /FT /Tx /T (typed) /V (Hello) /Rect [30 30 130 50] >>",
        test::stream_object("0 0 1 rg 0 0 10 10 re f", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]"),
        "<< /Type /Sig >>",
        test::stream_object("", "/Subtype /Form /BBox [0 0 10 20] /Matrix [0 1 -1 0 0 0]"),
    };
    // Object 99 does not exist. The dangling entry must disappear from the list without being
    // counted in the report.
    const std::string annots = "[5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 99 0 R]";
    {
        // The whole form is flattened here, so only widgets are candidates and the link, note and
        // popup stay.
        auto doc = annotated(annots, bodies, "/AcroForm << /Fields [5 0 R 6 0 R 10 0 R 11 0 R 12 0 R] >>");
        auto report = forms::flatten_form(doc);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->removed, 3u);  // a, h (undrawn), typed
        EXPECT_EQ(report->kept_signed, 1u);
        EXPECT_EQ(report->kept_undrawable, 1u);
        EXPECT_EQ(annots_of(doc), (std::vector<ObjectId>{ObjectId(7, 0), ObjectId(8, 0), ObjectId(9, 0),
                                                         ObjectId(10, 0), ObjectId(11, 0)}));
        // Fields that stayed keep their form dictionary.
        EXPECT_TRUE(doc.qpdf().getRoot().hasKey("/AcroForm"));
        auto content = page_content(doc);
        EXPECT_NE(content.find("q\n2 0 0 1 0 0 cm\n/MX0 Do\nQ\n"), std::string::npos) << content;  // 10 x 10 into 20 x 10
        // A field without an appearance gets one built at its own size first, so it needs no
        // scaling, only a move to its corner at 30 30.
        EXPECT_NE(content.find("1 0 0 1 30 30 cm\n/MX1 Do"), std::string::npos) << content;  // built from V
        EXPECT_EQ(content.find("/MX2"), std::string::npos) << content;  // nothing for h
        EXPECT_TRUE(annots_of(doc, 1).empty());
        auto fields = doc.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields");
        // What remains are the signed signature and the push button, objects 10 and 11.
        EXPECT_EQ(fields.getArrayNItems(), 2);  // the nulls of removed fields are gone
    }
    {
        auto doc = annotated(annots, bodies);
        // Flattening the page this way takes comments as well as widgets. The link, the signed
        // signature and the push button are the ones left.
        auto report = forms::flatten_page(doc, {0}, false);
        ASSERT_TRUE(report);
        // The rotated note is drawn fitted by its turned box; the popup goes undrawn.
        EXPECT_EQ(annots_of(doc), (std::vector<ObjectId>{ObjectId(7, 0), ObjectId(10, 0), ObjectId(11, 0)}));
        // The matrix maps x y to -y x, so the 10 by 20 box covers -20 to 0 across and 0 to 10 up.
        // Filling the 20 by 20 rectangle takes scales of 1 and 2 and a shift of 20.
        EXPECT_NE(page_content(doc).find("1 0 0 2 20 0 cm"), std::string::npos) << page_content(doc);
        // The popup is deleted as an object, not merely taken off the page's list.
        EXPECT_TRUE(doc.qpdf().getObject(9, 0).isNull());
    }
    {
        // Comments only: the note and its popup go; widgets, signed or not, and links stay.
        auto doc = annotated(annots, bodies, "/AcroForm << /Fields [5 0 R 6 0 R 10 0 R 11 0 R 12 0 R] >>");
        auto report = forms::flatten_comments(doc, {0});
        ASSERT_TRUE(report);
        EXPECT_EQ(report->removed, 2u);
        // The signed widget stays, but it is not counted, because widgets are not candidates in
        // this call.
        EXPECT_EQ(report->kept_signed, 0u);
        EXPECT_EQ(annots_of(doc), (std::vector<ObjectId>{ObjectId(5, 0), ObjectId(6, 0), ObjectId(7, 0),
                                                         ObjectId(10, 0), ObjectId(11, 0), ObjectId(12, 0)}));
        EXPECT_NE(page_content(doc).find("1 0 0 2 20 0 cm"), std::string::npos) << page_content(doc);
        EXPECT_EQ(page_content(doc).find("/MX1"), std::string::npos) << page_content(doc);  // no widget drawn
        EXPECT_TRUE(doc.qpdf().getObject(9, 0).isNull());
        // All five entries survive, so removing comments must not tidy the form's field list.
        EXPECT_EQ(doc.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 5);
    }
    {
        auto doc = annotated("[]", bodies);
        // Page 0 is valid and page 5 is not. The call fails as a whole, and the first page must
        // keep its annotation array.
        auto error = forms::flatten_page(doc, {0, 5}, false);
        ASSERT_FALSE(error);
        EXPECT_TRUE(doc.qpdf().getObject(3, 0).getKey("/Annots").isArray());
        // A document without a form is not an error; the report simply counts nothing.
        auto empty = annotated("[]", {});
        auto none = forms::flatten_form(empty);
        ASSERT_TRUE(none);
        EXPECT_EQ(none->removed, 0u);
    }
}

TEST(Flatten, RadioGroupsLoseEmptiedParentsOnly) {
    // Widget 6 has a look for its state. Widget 7 is in state /Zz, for which it has none, so there
    // is nothing to draw, yet it is removed like the other.
    auto doc = annotated("[6 0 R 7 0 R]",
                         {
                             "<< /FT /Btn /Ff 32768 /T (g) /Kids [6 0 R 7 0 R 8 0 R] >>",
                             "<< /Subtype /Widget /Parent 5 0 R /Rect [0 0 9 9] /AS /a /AP << /N << /a 9 0 R /Off 9 0 R >> >> >>",
                             "<< /Subtype /Widget /Parent 5 0 R /Rect [0 0 9 9] /AS /Zz /AP << /N << /b 9 0 R /Off 9 0 R >> >> >>",
                             "<< /Subtype /Widget /Parent 5 0 R /Rect [0 0 9 9] /AS /Off /AP << /N << /c 9 0 R /Off 9 0 R >> >> >>",
                             test::stream_object("", "/Subtype /Form /BBox [0 0 9 9]"),
                         },
                         "/AcroForm << /Fields [5 0 R] >>");
    // Widget 8 sits on no page: the group keeps it and loses the other two.
    auto report = forms::flatten_page(doc, {0}, true);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->removed, 2u);
    auto kids = doc.qpdf().getObject(5, 0).getKey("/Kids");
    ASSERT_TRUE(kids.isArray());
    // The parent must list only the widget that is left; a reference to a removed one would make
    // the group point at nothing.
    ASSERT_EQ(kids.getArrayNItems(), 1);
    EXPECT_EQ(kids.getArrayItem(0).getObjGen(), ObjectId(8, 0));
}

TEST(Flatten, ANoteThatCannotBeDrawnKeepsItsPopup) {
    // The note has no appearance to draw. Popup 6 belongs to it, while the parent of popup 7 does
    // not exist.
    auto doc = annotated("[5 0 R 6 0 R 7 0 R]",
                         {
                             "<< /Subtype /Text /Rect [0 0 20 20] /Contents (keep me) /Popup 6 0 R >>",
                             "<< /Subtype /Popup /Rect [0 0 90 40] /Parent 5 0 R >>",
                             "<< /Subtype /Popup /Rect [0 0 90 40] /Parent 99 0 R >>",
                         });
    auto report = forms::flatten_page(doc, {0}, false);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->kept_undrawable, 1u);
    // Only the popup without a living parent goes. Removing the other would lose the window that
    // shows the text of a note still on the page.
    EXPECT_EQ(report->removed, 1u);
    EXPECT_EQ(annots_of(doc), (std::vector<ObjectId>{ObjectId(5, 0), ObjectId(6, 0)}));
    // The link from the note to its popup must hold as well, not just both entries in the page's
    // list.
    EXPECT_EQ(doc.qpdf().getObject(5, 0).getKey("/Popup").getObjGen(), ObjectId(6, 0));
}
