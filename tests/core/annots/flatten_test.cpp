// Flattening, and the whole road of a form: every kind created in a blank document, filled,
// toggled, saved, drawn by two independent renderers, and flattened.
#include "core/annots/flatten.hpp"

#include "core/forms/appearance.hpp"
#include "core/forms/create.hpp"
#include "core/forms/forms.hpp"
#include "core/formscript/fields.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>


using namespace core;
using pdf::ObjectId;

namespace {

// Page numbers count from zero, and at() throws for a page the document does not have. The ids
// come back in array order, which the comparisons below rely on.
std::vector<ObjectId> annots_of(pdf::PdfDocument& doc, std::size_t page = 0) {
    return pdf::page_annot_ids(doc, pdf::page_ids(doc).at(page));
}

// Streams are decoded and joined in page order with nothing put between them, so a string searched
// for in the result has to be written as one run within a single stream.
std::string page_content(pdf::PdfDocument& doc, std::size_t page = 0) {
    std::string all;
    auto page_object = doc.qpdf().getObject(pdf::page_ids(doc).at(page));
    for (auto& stream : page_object.getPageContents()) all += pdf::buffer_string(stream.getStreamData());
    return all;
}

// The share of pixels inside a page rectangle (points, 72 dpi raster of a page that high)
// that pass the test.
double share(const test::Raster& raster, const pdf::Rect& r, bool (*pass)(int red, int green, int blue),
             double page_height = 300) {
    int hits = 0, all = 0;
    // PDF y grows upwards and raster rows grow downwards, so the top edge y1 gives the first row.
    // The box {10, 260, 140, 280} on a 300 point page covers rows 20 to 39 and columns 10 to 139,
    // which is 2600 pixels.
    for (int y = static_cast<int>(page_height - r.y1); y < static_cast<int>(page_height - r.y0); ++y)
        for (int x = static_cast<int>(r.x0); x < static_cast<int>(r.x1); ++x) {
            // Pixels off the raster count neither as hits nor in the total, so a box that hangs
            // over the page edge is judged by its visible part alone.
            if (x < 0 || y < 0 || x >= raster.width || y >= raster.height) continue;
            unsigned p = raster.pixel(x, y);
            // pixel() packs a colour as red, green, blue from the high byte down; a passing pixel
            // adds one because the bool converts to int.
            hits += pass(static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255));
            ++all;
        }
    // A box that covers no pixel gives 0 and not a division by zero.
    return all ? static_cast<double>(hits) / all : 0;
}

// The share of dark pixels: black marks and text, not the grey frames.
double ink(const test::Raster& raster, const pdf::Rect& r, double page_height = 300) {
    // The three channels must add up to less than 180, an average under 60. Black passes with 0;
    // pure blue has 255 and does not, so blue drawings never count as ink.
    return share(raster, r, [](int red, int green, int blue) { return red + green + blue < 3 * 60; }, page_height);
}

}  // namespace

// One document is carried through all the steps, and each step needs the one before: the fields
// are created, read back, filled, saved and drawn, and only then flattened, since flattening takes
// away the fields the earlier checks look at.
TEST(FormRoad, EveryKindCreatedFilledRenderedAndFlattened) {
    test::TempDir dir;
    // The page is 300 by 300 points. Rendered at 72 dpi a point is one pixel, which is what the
    // default page height of share() and ink() assumes.
    auto doc = test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"},
                                          "/Root 1 0 R"));
    using K = forms::PlacementKind;
    // The two radio buttons carry the same name on purpose: that makes them one group with two
    // widgets, and the checks on fields 5 and 6 depend on it.
    struct Placed {
        K kind;
        pdf::Rect rect;
        std::string name;
    } placed[] = {
        {K::Text, {10, 260, 140, 280}, "name"},      {K::Notes, {150, 220, 290, 290}, "notes"},
        {K::Number, {10, 230, 140, 250}, "amount"},  {K::Date, {10, 200, 140, 220}, "when"},
        {K::CheckBox, {10, 170, 24, 184}, "agree"},  {K::RadioButton, {40, 170, 54, 184}, "pick"},
        {K::RadioButton, {70, 170, 84, 184}, "pick"}, {K::Dropdown, {10, 130, 140, 150}, "menu"},
        {K::List, {150, 100, 290, 160}, "list"},     {K::Signature, {10, 20, 140, 60}, "sign here"},
    };
    // The order of creation is the order in which read_fields returns them here, so the indices
    // used further down (2 for the amount, 4 for the check box, 7 for the menu) follow this table.
    // A new row in the middle shifts them.
    for (const auto& p : placed) ASSERT_TRUE(forms::create_field(doc, 0, p.rect, p.kind, p.name)) << p.name;
    // A second field asking for a taken name gets the next free one.
    ASSERT_TRUE(forms::create_field(doc, 0, {200, 10, 290, 30}, K::Text, " name "));
    // The index counts from zero and the message from one, so index 3 is reported as page 4. The
    // refused call must add no field, which the list of names below confirms.
    auto refused = forms::create_field(doc, 3, {0, 0, 1, 1}, K::Text, "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(core::pdf::core_error_text(refused.error()), "page 4 does not exist");

    // There is one entry for each widget, not for each field, so "pick" is listed twice. The
    // values below hold pointers into this vector, so it has to stay alive and unchanged until
    // they are stored.
    auto fields = forms::read_fields(doc);
    std::vector<std::string> names;
    for (const auto& f : fields) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"name", "notes", "amount", "when", "agree", "pick", "pick", "menu",
                                               "list", "sign here", "name 2"}));
    // A placed number is an amount of two decimals, so that every reader shows it formatted.
    EXPECT_EQ(fields[2].format, forms::FieldFormat(forms::format::Amount{2}));
    EXPECT_EQ(fields[3].format, forms::FieldFormat(forms::format::Date{"dd/mm/yyyy"}));
    // Each button of the group gets its own on state. With a shared name and a shared field
    // object, that state is what tells which of the two is chosen.
    EXPECT_EQ(fields[5].on_state, "Choice1");
    EXPECT_EQ(fields[6].on_state, "Choice2");
    EXPECT_EQ(fields[5].field, fields[6].field);

    // Fields are given by address. The check box and the radio buttons are absent because they are
    // set through set_checked_state; the signature and "name 2" are left empty, and the ink check
    // expects them blank.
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
    // Entry 6 is the second button, so the group's value becomes Choice2 and entry 5 stays
    // unchecked.
    ASSERT_TRUE(forms::set_checked_state(doc, fields[6], true));

    const auto filled = dir / "filled.pdf";
    ASSERT_TRUE(pdf::save_pdf_file(doc, filled, std::nullopt));
    // qpdf --check exits with 0 only when it finds neither errors nor warnings, so a file that
    // merely opens is not enough.
    auto check = test::run({"qpdf", "--check", filled.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    auto json = test::run({"qpdf", "--json", "--json-key=acroform", filled.string()});
    // qpdf marks text strings in its JSON with "u:" and writes names with their slash. The amount
    // is stored as it was given, 1234.5, although its format shows two decimals.
    for (const char* expected : {"u:Ada Lovelace", "u:1234.5", "u:Option 2", "\"/Yes\"", "\"/Choice2\""})
        EXPECT_NE(json.out.find(expected), std::string::npos) << expected;

    // MuPDF and Poppler draw the same fields: ink where the values are, none in empty boxes.
    auto mu = test::mutool_render(filled, 1, 72);
    auto pop = test::poppler_render(filled, 1, 72);
    ASSERT_EQ(mu.width, 300);
    ASSERT_EQ(pop.width, 300);
    // The fields are read again because the earlier entries were taken before the values and
    // checks were set, and f.checked is needed here.
    for (const auto& f : forms::read_fields(doc)) {
        // The two shares may differ by five hundredths of the box, since renderers smooth edges
        // differently. A box counts as inked above one hundredth: for the 130 by 20 name field
        // that means more than 26 dark pixels.
        const double a = ink(mu, f.rect), b = ink(pop, f.rect);
        EXPECT_NEAR(a, b, 0.05) << f.name;
        const bool shows = f.name != "sign here" && f.name != "name 2" && !(f.name == "pick" && !f.checked);
        EXPECT_EQ(a > 0.01, shows) << f.name << " " << a;
    }

    auto flattened = annots::flatten_form(doc);
    ASSERT_TRUE(flattened);
    // Ten placed fields and "name 2" make 11. Both radio widgets count, and the signature field
    // goes too because nobody has signed it. With no field left, the form dictionary goes as well.
    EXPECT_EQ(flattened->removed, 11u);
    EXPECT_FALSE(doc.qpdf().getRoot().hasKey("/AcroForm"));
    const auto flat = dir / "flat.pdf";
    ASSERT_TRUE(pdf::save_pdf_file(doc, flat, std::nullopt));
    auto text = test::run({"pdftotext", flat.string(), "-"});
    // These are substring matches, so "1234.5" is also found in a drawn "1234.50". "Second" stands
    // after the line break in the notes, so it shows that the later lines were drawn as well.
    for (const char* expected : {"Ada Lovelace", "1234.5", "05/03/2024", "Option 2", "Option 3", "Second"})
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    auto flat_json = test::run({"qpdf", "--json", "--json-key=acroform", flat.string()});
    EXPECT_NE(flat_json.out.find("\"fields\": []"), std::string::npos) << flat_json.out;
}

// A form LibreOffice Writer exported (tests/fixtures/forms/make_writer_form.sh), through the
// probe's commands as a user of the command line meets them: listed, filled, drawn alike by
// both renderers, then flattened with the comments only (the fields stay) and as a form.
TEST(FormRoad, WriterFormListedFilledAndFlattened) {
    test::TempDir dir;
    const std::string probe = test::probe_path().string();
    const std::string form = std::string(PELAGRIN_FIXTURES_DIR) + "/forms/writer_form.pdf";
    auto listed = test::run({probe, "fields", form});
    ASSERT_EQ(listed.exit_code, 0) << listed.out;
    // The columns are name, kind, value and flags, parted by tabs, with "-" for no flags. A radio
    // group has a line for each button: both show the group's value, Large, but only the button
    // whose on state matches it is checked.
    EXPECT_EQ(listed.out, "FullName\ttext\tAda\t-\n"
                          "Notes\ttext\t\tmultiline\n"
                          "Agree\tcheck box\tYes\tchecked,on=Yes\n"
                          "Size\tradio button\tLarge\ton=Small\n"
                          "Size\tradio button\tLarge\tchecked,on=Large\n"
                          "Colour\tchoice\tGreen\t-\n"
                          "City\tchoice\tZürich\tcombo\n");

    const std::string filled = (dir / "filled.pdf").string();
    // Buttons are set by the name of a state: "Off" clears the check box, and "Small" moves the
    // radio group from its second button to its first.
    auto fill = test::run({probe, "fill", form, filled, "FullName=Grace Hopper", "Notes=Ships and compilers",
                           "Agree=Off", "Size=Small", "City=Paris", "Colour=Blue"});
    ASSERT_EQ(fill.exit_code, 0) << fill.out;
    EXPECT_EQ(test::run({"qpdf", "--check", filled}).exit_code, 0);
    auto json = test::run({"qpdf", "--json", "--json-key=acroform", filled});
    for (const char* expected : {"\"u:Grace Hopper\"", "\"u:Ships and compilers\"", "\"u:Paris\"", "\"u:Blue\"",
                                 "\"value\": \"/Small\""})
        EXPECT_NE(json.out.find(expected), std::string::npos) << expected;
    // Finding /Small is not enough: a widget still reporting /Large would mean that the old choice
    // had survived beside the new one.
    EXPECT_EQ(json.out.find("\"value\": \"/Large\""), std::string::npos);

    auto opened = pdf::open_pdf_file(filled);
    ASSERT_TRUE(opened);
    auto mu = test::mutool_render(filled, 1, 72);
    auto pop = test::poppler_render(filled, 1, 72);
    ASSERT_GT(mu.height, 0);
    ASSERT_EQ(mu.height, pop.height);
    // Inside the frames, which the two draw with different hinting: the values and marks.
    for (const auto& f : forms::read_fields(opened->document)) {
        // Two points are taken off each side to leave the frame out of the count. The page height
        // passed next comes from the raster, as this page is not the 300 points that ink() assumes
        // by default.
        const pdf::Rect inner{f.rect.x0 + 2, f.rect.y0 + 2, f.rect.x1 - 2, f.rect.y1 - 2};
        const double a = ink(mu, inner, mu.height), b = ink(pop, inner, pop.height);
        // "Agree" was switched off, and of the two "Size" buttons only the chosen one has a mark;
        // the other fields hold text.
        const bool shows = f.name != "Agree" && (f.name != "Size" || f.checked);
        EXPECT_EQ(a > 0.002, shows) << f.name << " " << a;
        EXPECT_EQ(b > 0.002, shows) << f.name << " " << b;
        // A radio button's dot is a handful of pixels, where edge smoothing alone decides the share.
        if (f.rect.x1 - f.rect.x0 > 20) { EXPECT_NEAR(a, b, 0.03) << f.name; }
    }

    const std::string comments = (dir / "comments.pdf").string();
    auto kept = test::run({probe, "flatten", filled, comments, "--comments-only"});
    ASSERT_EQ(kept.exit_code, 0) << kept.out;
    // The form has widgets but no comments, so this run removes nothing, and the listing must
    // match that of the filled file in every value, flag and position.
    EXPECT_NE(kept.out.find("flattened: 0\n"), std::string::npos) << kept.out;
    EXPECT_EQ(test::run({probe, "fields", comments}).out, test::run({probe, "fields", filled}).out);

    const std::string flat = (dir / "flat.pdf").string();
    auto flattened = test::run({probe, "flatten", filled, flat});
    ASSERT_EQ(flattened.exit_code, 0) << flattened.out;
    // Seven is the number of lines in the first listing: the count goes by widgets, so the two
    // "Size" buttons add two.
    EXPECT_NE(flattened.out.find("flattened: 7\n"), std::string::npos) << flattened.out;
    auto text = test::run({"pdftotext", flat, "-"});
    for (const char* expected : {"Grace Hopper", "Ships and compilers", "Paris"})
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    auto flat_json = test::run({"qpdf", "--json", "--json-key=acroform", flat});
    EXPECT_NE(flat_json.out.find("\"fields\": []"), std::string::npos) << flat_json.out;
}

namespace {

// Objects 1 to 4 are the catalog, the page tree and two pages, so the first body is object 5, the
// next 6, and so on. References inside annots, bodies and catalog_extra have to be written with
// that numbering. Only the first page gets annotations; both inherit a 300 by 300 box.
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
    // 11 a push button with no appearance; 12 a text field without AP;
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
    // Object 99 does not exist. The dangling reference disappears from the array in each of the
    // runs below and is counted in none of the reports.
    const std::string annots = "[5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 99 0 R]";
    {
        auto doc = annotated(annots, bodies, "/AcroForm << /Fields [5 0 R 6 0 R 10 0 R 11 0 R 12 0 R] >>");
        auto report = annots::flatten_form(doc);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->removed, 4u);  // a, h (undrawn), push, typed
        // Field s is signed because its V leads to a signature dictionary. It stays although it
        // has an appearance that could be drawn.
        EXPECT_EQ(report->kept_signed, 1u);
        EXPECT_EQ(report->kept_undrawable, 0u);
        EXPECT_EQ(annots_of(doc),
                  (std::vector<ObjectId>{ObjectId(7, 0), ObjectId(8, 0), ObjectId(9, 0), ObjectId(10, 0)}));
        // Fields that stayed keep their form dictionary.
        EXPECT_TRUE(doc.qpdf().getRoot().hasKey("/AcroForm"));
        auto content = page_content(doc);
        // The appearance is scaled from its BBox to the Rect: 20 / 10 = 2 across and 10 / 10 = 1
        // up, with no shift because both start at the origin.
        EXPECT_NE(content.find("q\n2 0 0 1 0 0 cm\n/MX0 Do\nQ\n"), std::string::npos) << content;  // 10 x 10 into 20 x 10
        EXPECT_NE(content.find("1 0 0 1 0 0 cm\n/MX1 Do"), std::string::npos) << content;  // the button's box
        EXPECT_NE(content.find("1 0 0 1 30 30 cm\n/MX2 Do"), std::string::npos) << content;  // built from V
        // Four widgets were removed but only three drawings were made, MX0 to MX2: the hidden one
        // (F 2) goes without leaving a mark on the page.
        EXPECT_EQ(content.find("/MX3"), std::string::npos) << content;  // nothing for h
        EXPECT_TRUE(annots_of(doc, 1).empty());
        auto fields = doc.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields");
        EXPECT_EQ(fields.getArrayNItems(), 1);  // the nulls of removed fields are gone
    }
    {
        auto doc = annotated(annots, bodies);
        auto report = annots::flatten_page(doc, {0}, false);
        // The link and the signed field remain. Unlike flatten_form above, this call takes the
        // note and its popup too.
        ASSERT_TRUE(report);
        // The rotated note is drawn fitted by its turned box; the popup goes undrawn.
        EXPECT_EQ(annots_of(doc), (std::vector<ObjectId>{ObjectId(7, 0), ObjectId(10, 0)}));
        // The Matrix turns a point (x, y) into (-y, x), so the 10 by 20 BBox becomes a box from
        // -20 to 0 across and 0 to 10 up. Fitting that into the 20 by 20 Rect takes a scale of 1
        // across and 2 up, and a shift of 20 to bring the left edge back to 0.
        EXPECT_NE(page_content(doc).find("1 0 0 2 20 0 cm"), std::string::npos) << page_content(doc);
        // The popup is not just dropped from the array: its object becomes null, so a reference
        // left elsewhere leads to nothing.
        EXPECT_TRUE(doc.qpdf().getObject(9, 0).isNull());
    }
    {
        // Comments only: the note and its popup go; widgets, signed or not, and links stay.
        auto doc = annotated(annots, bodies, "/AcroForm << /Fields [5 0 R 6 0 R 10 0 R 11 0 R 12 0 R] >>");
        auto report = annots::flatten_comments(doc, {0});
        ASSERT_TRUE(report);
        EXPECT_EQ(report->removed, 2u);
        // The signed field stays here as well, but form fields are outside this call's work, so it
        // is not reported as kept.
        EXPECT_EQ(report->kept_signed, 0u);
        EXPECT_EQ(annots_of(doc), (std::vector<ObjectId>{ObjectId(5, 0), ObjectId(6, 0), ObjectId(7, 0),
                                                         ObjectId(10, 0), ObjectId(11, 0), ObjectId(12, 0)}));
        EXPECT_NE(page_content(doc).find("1 0 0 2 20 0 cm"), std::string::npos) << page_content(doc);
        // The note is the only drawing and takes the first name, MX0; an MX1 would mean that
        // something else had been drawn.
        EXPECT_EQ(page_content(doc).find("/MX1"), std::string::npos) << page_content(doc);  // no widget drawn
        EXPECT_TRUE(doc.qpdf().getObject(9, 0).isNull());
        EXPECT_EQ(doc.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 5);
    }
    {
        auto doc = annotated("[]", bodies);
        // Index 5 is past the two pages. Page 0 is valid and comes first in the list, yet after
        // the failure it must still have its array.
        auto error = annots::flatten_page(doc, {0, 5}, false);
        ASSERT_FALSE(error);
        EXPECT_TRUE(doc.qpdf().getObject(3, 0).getKey("/Annots").isArray());
        // A document with no form and no annotations is no error: the call succeeds and reports
        // nothing removed.
        auto empty = annotated("[]", {});
        auto none = annots::flatten_form(empty);
        ASSERT_TRUE(none);
        EXPECT_EQ(none->removed, 0u);
    }
}

// Object 5 is the group, 6 to 8 are its widgets and 9 is an empty appearance. Widget 7 has the
// state /Zz, for which its appearance has no entry, and it is removed all the same.
TEST(Flatten, RadioGroupsLoseEmptiedParentsOnly) {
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
    auto report = annots::flatten_page(doc, {0}, true);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->removed, 2u);
    auto kids = doc.qpdf().getObject(5, 0).getKey("/Kids");
    // The group must survive with a Kids array of one. Dropping it would orphan widget 8, and
    // leaving the array as it was would keep references to widgets that are gone.
    ASSERT_TRUE(kids.isArray());
    ASSERT_EQ(kids.getArrayNItems(), 1);
    EXPECT_EQ(kids.getArrayItem(0).getObjGen(), ObjectId(8, 0));
}

// The stamp has no appearance and a Rect of no width, so there is nothing to fit a drawing into,
// and it stays with its text. Popup 6 belongs to it and stays too; popup 7 names a parent that
// does not exist, so it is the one annotation removed.
TEST(Flatten, ACommentThatCannotBeDrawnKeepsItsPopup) {
    auto doc = annotated("[5 0 R 6 0 R 7 0 R]",
                         {
                             "<< /Subtype /Stamp /Rect [0 0 0 20] /Contents (keep me) /Popup 6 0 R >>",
                             "<< /Subtype /Popup /Rect [0 0 90 40] /Parent 5 0 R >>",
                             "<< /Subtype /Popup /Rect [0 0 90 40] /Parent 99 0 R >>",
                         });
    auto report = annots::flatten_page(doc, {0}, false);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->kept_undrawable, 1u);
    EXPECT_EQ(report->removed, 1u);
    EXPECT_EQ(annots_of(doc), (std::vector<ObjectId>{ObjectId(5, 0), ObjectId(6, 0)}));
    EXPECT_EQ(doc.qpdf().getObject(5, 0).getKey("/Popup").getObjGen(), ObjectId(6, 0));
}

// Comments another program wrote without appearances are drawn the way this program draws
// their kind before they go, so the page keeps what they showed; both renderers see the
// drawing in the page itself once the annotations are gone.
TEST(Flatten, CommentsWithoutAppearancesAreDrawnFirst) {
    test::TempDir dir;
    auto doc = annotated("[5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R]",
                         {
                             "<< /Subtype /Highlight /Rect [20 255 120 285] /C [0 0 1] "
                             "/QuadPoints [20 280 120 280 20 260 120 260] >>",
                             "<< /Subtype /Square /Rect [150 200 250 280] /C [0 0 1] /BS << /W 3 >> >>",
                             // A rectangle of no size: the line's own extent takes its place.
                             "<< /Subtype /Line /Rect [0 0 0 0] /L [20 160 120 230] /LE [/None /ClosedArrow] "
                             "/C [0 0 1] /Border [0 0 2] >>",
                             "<< /Subtype /Ink /Rect [150 100 250 180] /C [0 0 1] /BS << /W 3 >> "
                             "/InkList [[155 105 200 175 245 110]] >>",
                             "<< /Subtype /Text /Rect [20 40 40 60] /C [0 0 1] /Contents (a note) >>",
                             "<< /Subtype /FreeText /Rect [150 20 290 80] /Contents <FEFF005400790070006500640020"
                             "0077006F007200640073> /DA (/Helv 12 Tf 0 g) >>",
                             "<< /Subtype /Polygon /Rect [60 90 120 140] /C [0 0 1] /IC [0 0 1] "
                             "/Vertices [65 95 115 95 90 135] >>",
                             "<< /Subtype /Sound /Rect [0 0 10 10] >>",
                             "<< /Subtype /Underline /Rect [0 0 10 10] /QuadPoints [] >>",
                         });
    // Objects 5 to 11 are the seven kinds that can be drawn; 12 and 13 are the two that cannot and
    // have to remain on the page.
    auto report = annots::flatten_comments(doc, {0});
    ASSERT_TRUE(report) << pdf::core_error_text(report.error());
    EXPECT_EQ(report->removed, 7u);
    EXPECT_EQ(report->kept_undrawable, 2u);  // a sound, and an underline over nothing
    EXPECT_EQ(annots_of(doc), (std::vector<ObjectId>{ObjectId(12, 0), ObjectId(13, 0)}));
    const auto flat = dir / "flat.pdf";
    ASSERT_TRUE(pdf::save_pdf_file(doc, flat, std::nullopt));
    EXPECT_EQ(test::run({"qpdf", "--check", flat.string()}).exit_code, 0);
    // The text box has to end up as text that can be extracted, not merely as shapes that look
    // like it.
    EXPECT_NE(test::run({"pdftotext", flat.string(), "-"}).out.find("Typed words"), std::string::npos);

    // Blue pixels (the highlight is blue multiplied over white) in each box.
    auto blue = [](const test::Raster& raster, const pdf::Rect& r) {
        return share(raster, r, [](int red, int green, int b) { return b > 170 && red < 170 && green < 170; }) *
               (r.x1 - r.x0) * (r.y1 - r.y0);
    };
    // The minimums sit well below the expected area to allow for smoothed edges: the highlight's
    // quad is 100 by 20, or 2000 pixels, against 1500, and the polygon is 50 * 40 / 2 = 1000
    // against 600. The boxes must not overlap, since their counts are added up below. The line's
    // box is its L with two points of margin, not its empty Rect.
    const struct {
        const char* name;
        pdf::Rect box;
        int at_least;
    } drawn[] = {
        {"highlight, its ends rounded", {15, 260, 125, 280}, 1500}, {"square", {150, 200, 250, 280}, 400},
        {"line", {18, 158, 122, 232}, 100},       {"ink", {150, 100, 250, 180}, 150},
        {"note", {20, 40, 40, 60}, 60},           {"polygon", {60, 90, 120, 140}, 600},
    };
    for (bool poppler : {false, true}) {
        const char* file = poppler ? "pdftoppm" : "mutool";
        auto raster = poppler ? test::poppler_render(flat, 1, 72) : test::mutool_render(flat, 1, 72);
        ASSERT_EQ(raster.width, 300) << file;
        for (const auto& d : drawn) EXPECT_GE(blue(raster, d.box), d.at_least) << file << " " << d.name;
        double inside = 0;
        for (const auto& d : drawn) inside += blue(raster, d.box);
        // The blue of the whole page must equal the sum over the boxes. Half a pixel of tolerance
        // only absorbs rounding, so a single stray blue pixel fails the test.
        EXPECT_NEAR(blue(raster, {0, 0, 300, 300}), inside, 0.5) << file << ": blue outside the comments' boxes";
        // The text box is drawn in black, so it is measured with ink() and is not part of the blue
        // table.
        EXPECT_GT(ink(raster, {150, 20, 290, 80}), 0.01) << file << ": the text box's words";
    }
}
