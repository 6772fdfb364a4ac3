/*
 * Drives form field properties through a cycle of reading a field, editing its properties and
 * applying them, then checks the PDF dictionaries or reads the field again. Most documents start
 * as one blank page that create_field fills; the first test parses a handwritten one to cover odd
 * entries. Refusals are checked by their exact message. The last test also saves the document and
 * fills it in through a separate program, so that renamed references are shown to work and not
 * only to look right.
 */
#include "core/forms/properties.hpp"

#include "core/forms/create.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

using namespace core;
using pdf::ObjectId;

namespace {

// The catalog has no AcroForm, so whatever form dictionary the tests find later was made by the
// calls under test.
pdf::PdfDocument blank() {
    return test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"},
                                      "/Root 1 0 R"));
}

// Finds the nth field of that name, counting from 0, which is how one button of a radio group is
// picked. The result is a copy read at this moment: it does not follow later changes, so tests
// call this again when they need the new state. A missing name records a failure and returns an
// empty field, and the test goes on.
forms::FormField field_named(pdf::PdfDocument& doc, const std::string& name, std::size_t nth = 0) {
    for (const auto& f : forms::read_fields(doc))
        if (f.name == name && nth-- == 0) return f;
    ADD_FAILURE() << name;
    return {};
}

}  // namespace

// Objects are numbered by position: 4 is "outer", 6 is "inner" and 5 is the widget of inner. There
// is no AcroForm, so the six fields come from the page's Annots, in that order: fields[0] is
// widget 5 and fields[5] is object 11.
TEST(FieldProperties, ReadPartialNameChoicesAndSources) {
    auto doc = test::parse(test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
         "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R] >>",
         "<< /T (outer) /Kids [6 0 R] >>", "<< /Subtype /Widget /Parent 6 0 R /Rect [0 0 9 9] >>",
         "<< /T (inner) /FT /Tx /Parent 4 0 R /Kids [5 0 R] /DA (/Helv 0 Tf 0 g) /Q 5 >>",
         "<< /Subtype /Widget /FT /Ch /T 12 0 R /Opt [[(x) (Ex)] (y)] /Rect [0 0 9 9] >>",
         "<< /Subtype /Widget /FT /Btn /Ff 65536 /T (push) /Rect [0 0 9 9] >>",
         "<< /Subtype /Widget /FT /Sig /T (sig) /Rect [0 0 9 9] >>",
         "<< /Subtype /Widget /FT /Tx /T /NameNotString /Rect [0 0 9 9] >>",
         "<< /Subtype /Widget /FT /Tx /T (c) /Rect [0 0 9 9] /AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\('SUM', ['outer.inner']\\)) >> >> >>",
         "(list)"},
        "/Root 1 0 R"));
    auto fields = forms::read_fields(doc);
    ASSERT_EQ(fields.size(), 6u);
    auto p = forms::read_field_properties(doc, fields[0]);
    // The widget has no T of its own; the name comes from its parent and is the partial one,
    // without "outer".
    EXPECT_EQ(p.name, "inner");
    EXPECT_EQ(p.font_size, 0);
    // Q allows only 0, 1 and 2, so the stored 5 reads as 0.
    EXPECT_EQ(p.alignment, 0);
    auto list = forms::read_field_properties(doc, fields[1]);
    // T is a reference to object 12 here and has to be resolved to its string.
    EXPECT_EQ(list.name, "list");
    // An option given as a pair contributes its display text, "Ex", not its export value "x".
    EXPECT_EQ(list.choices, (std::vector<std::string>{"Ex", "y"}));
    // A T that is not a string reads as an empty name.
    EXPECT_EQ(forms::read_field_properties(doc, fields[4]).name, "");
    EXPECT_EQ(forms::read_field_properties(doc, fields[5]).calculation,
              forms::FieldCalculation(forms::calc::Sum{{"outer.inner"}}));
    // Buttons, signatures and nameless fields are no sources.
    EXPECT_EQ(forms::calculation_source_names(doc), (std::vector<std::string>{"outer.inner", "list", "c"}));
}

TEST(FieldProperties, ApplyWritesWhatChangedAndRefusesWhatIsWrong) {
    auto doc = blank();
    ASSERT_TRUE(forms::create_field(doc, 0, {10, 10, 110, 30}, forms::PlacementKind::Text, "a"));
    ASSERT_TRUE(forms::create_field(doc, 0, {10, 40, 110, 60}, forms::PlacementKind::Text, "b"));
    ASSERT_TRUE(forms::create_field(doc, 0, {10, 70, 110, 90}, forms::PlacementKind::Text, "total"));
    auto a = field_named(doc, "a");
    auto p = forms::read_field_properties(doc, a);
    p.name = " Address.Street ";
    p.tooltip = "  ";
    p.required = true;
    p.max_len = 5;
    p.alignment = 1;
    p.font_size = 100;
    p.format = forms::format::Amount{2};
    ASSERT_TRUE(forms::apply_field_properties(doc, a, p));
    // Looked up by object id, which stays the same through the rename, so the same field can be
    // checked afterwards.
    auto dict = doc.qpdf().getObject(a.field);
    // The ends are trimmed and the point becomes a space, because a point separates the levels of
    // a full field name.
    EXPECT_EQ(dict.getKey("/T").getStringValue(), "Address Street");
    // Required is bit 2 of Ff, with the value 2; no other flag is set.
    EXPECT_EQ(dict.getKey("/Ff").getIntValue(), 2);
    // A tooltip of spaces only counts as none, so no TU is written.
    EXPECT_FALSE(dict.hasKey("/TU"));
    EXPECT_EQ(dict.getKey("/MaxLen").getIntValue(), 5);
    EXPECT_EQ(dict.getKey("/Q").getIntValue(), 1);
    // The size asked for was 100; it is held to 72.
    EXPECT_EQ(dict.getKey("/DA").getStringValue(), "/Helv 72 Tf 0 0 0 rg");
    EXPECT_EQ(field_named(doc, "Address Street").format, forms::FieldFormat(forms::format::Amount{2}));
    EXPECT_FALSE(dict.getKey("/AA").hasKey("/C"));

    // Back to no format: K and F go, and so does the empty AA.
    p.name = "Address Street";
    p.format = forms::format::Any{};
    ASSERT_TRUE(forms::apply_field_properties(doc, field_named(doc, "Address Street"), p));
    EXPECT_FALSE(doc.qpdf().getObject(a.field).hasKey("/AA"));

    auto total = field_named(doc, "total");
    auto t = forms::read_field_properties(doc, total);
    t.calculation = forms::calc::Sum{{"Address Street", "b"}};
    ASSERT_TRUE(forms::apply_field_properties(doc, total, t));
    auto co = doc.qpdf().getRoot().getKey("/AcroForm").getKey("/CO");
    ASSERT_TRUE(co.isArray());
    // A calculated field is entered in the form's calculation order, CO, by its own object.
    EXPECT_EQ(co.getArrayItem(0).getObjGen(), total.field);
    t.calculation = forms::calc::TypedIn{};
    ASSERT_TRUE(forms::apply_field_properties(doc, field_named(doc, "total"), t));
    // Total was the only entry, so CO goes away with it instead of staying as an empty array.
    EXPECT_FALSE(doc.qpdf().getRoot().getKey("/AcroForm").hasKey("/CO"));

    auto clash = forms::read_field_properties(doc, field_named(doc, "b"));
    clash.name = "total";
    auto refused = forms::apply_field_properties(doc, field_named(doc, "b"), clash);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "another field is already called \"total\"");
    clash.name = "   ";
    EXPECT_EQ(forms::apply_field_properties(doc, field_named(doc, "total"), clash).error().text, "a field needs a name");
    auto signed_field = field_named(doc, "total");
    // The flag is set on this copy only; the document holds no signature. Both calls therefore
    // refuse on the strength of the field passed in.
    signed_field.is_signed = true;
    EXPECT_EQ(forms::apply_field_properties(doc, signed_field, t).error().text, "a signed field cannot be changed");
    EXPECT_EQ(forms::move_field(doc, signed_field, 0, 0, 50, 50).error().text, "a signed field cannot be moved");
}

TEST(FieldProperties, ChoicesRadioStatesAndMoves) {
    auto doc = blank();
    ASSERT_TRUE(forms::create_field(doc, 0, {10, 10, 110, 60}, forms::PlacementKind::List, "l"));
    ASSERT_TRUE(forms::create_field(doc, 0, {10, 100, 24, 114}, forms::PlacementKind::RadioButton, "r"));
    ASSERT_TRUE(forms::create_field(doc, 0, {40, 100, 54, 114}, forms::PlacementKind::RadioButton, "r"));
    auto list = field_named(doc, "l");
    auto p = forms::read_field_properties(doc, list);
    p.choices = {" a ", "", "b"};
    ASSERT_TRUE(forms::apply_field_properties(doc, list, p));
    // The blank entry is dropped, so three choices typed leave two options.
    EXPECT_EQ(std::get<forms::kind::Choice>(field_named(doc, "l").kind).options.size(), 2u);
    p = forms::read_field_properties(doc, field_named(doc, "l"));
    p.choices = {" ", ""};
    EXPECT_EQ(forms::apply_field_properties(doc, field_named(doc, "l"), p).error().text,
              "a list needs at least one choice");

    // The space and the exclamation mark each become an underscore.
    EXPECT_EQ(forms::radio_state_name("Yes please!"), "Yes_please_");
    // After trimming this is Off, the name PDF reserves for an unselected button, so a substitute
    // is used.
    EXPECT_EQ(forms::radio_state_name(" Off "), "Choice");
    // One underscore stands for each character, not each byte: the accented letter takes two bytes
    // in UTF-8.
    EXPECT_EQ(forms::radio_state_name("\xC3\xA9t\xC3\xA9"), "_t_");
    auto second = field_named(doc, "r", 1);
    auto r = forms::read_field_properties(doc, second);
    // The first button of the group already holds this state; two buttons sharing it could not be
    // told apart.
    r.export_value = "Choice1";
    EXPECT_EQ(forms::apply_field_properties(doc, second, r).error().text,
              "another button of this group already stands for \"Choice1\"");
    r.export_value = "Yes please!";
    ASSERT_TRUE(forms::apply_field_properties(doc, second, r));
    EXPECT_EQ(field_named(doc, "r", 1).on_state, "Yes_please_");

    auto moved = field_named(doc, "l");
    // The object id of the normal appearance serves as its identity: an unchanged id means the
    // stream was kept, a new one that it was built again.
    const auto before = doc.qpdf().getObject(moved.widget).getKey("/AP").getKey("/N").getObjGen();
    ASSERT_TRUE(forms::move_field(doc, moved, 120, 70, 20, 20));  // same size, corners swapped
    EXPECT_EQ(doc.qpdf().getObject(moved.widget).getKey("/Rect").unparse(), "[ 20 20 120 70 ]");
    EXPECT_EQ(doc.qpdf().getObject(moved.widget).getKey("/AP").getKey("/N").getObjGen(), before);
    ASSERT_TRUE(forms::move_field(doc, field_named(doc, "l"), 20, 20, 150, 70));
    // The box grew from 100 to 130 points wide, so the old appearance no longer fits and is
    // replaced.
    EXPECT_NE(doc.qpdf().getObject(moved.widget).getKey("/AP").getKey("/N").getObjGen(), before);
    EXPECT_EQ(forms::move_field(doc, field_named(doc, "l"), 0, 0, 3.9, 50).error().text,
              "the field would be too small");
}

// One reference is a name in a Sum list, the other a string literal inside a free script; renaming
// the price field has to update both, though neither belongs to the field being changed.
// NumberPrice2 shares most of the old name and must stay as it is.
TEST(FieldProperties, RenamingAFieldRenamesItInCalculationsAndScripts) {
    auto doc = blank();
    for (const auto& [name, y] : {std::pair{"NumberPrice1", 10.0}, {"NumberPrice2", 40.0}, {"Total", 70.0}, {"Twice", 100.0}})
        ASSERT_TRUE(forms::create_field(doc, 0, {10, y, 100, y + 20}, forms::PlacementKind::Text, name));
    auto total = field_named(doc, "Total");
    auto props = forms::read_field_properties(doc, total);
    props.calculation = forms::calc::Sum{{"NumberPrice1", "NumberPrice2"}};
    ASSERT_TRUE(forms::apply_field_properties(doc, total, props));
    auto twice = field_named(doc, "Twice");
    props = forms::read_field_properties(doc, twice);
    props.calculation = forms::calc::Script{"event.value = 2 * this.getField(\"NumberPrice1\").value;"};
    ASSERT_TRUE(forms::apply_field_properties(doc, twice, props));

    auto price = field_named(doc, "NumberPrice1");
    props = forms::read_field_properties(doc, price);
    props.name = "Cost1";
    ASSERT_TRUE(forms::apply_field_properties(doc, price, props));
    EXPECT_EQ(forms::read_calculation(doc, field_named(doc, "Total").field),
              forms::FieldCalculation(forms::calc::Sum{{"Cost1", "NumberPrice2"}}));
    EXPECT_EQ(forms::read_calculation(doc, field_named(doc, "Twice").field),
              forms::FieldCalculation(forms::calc::Script{"event.value = 2 * this.getField(\"Cost1\").value;"}));

    // The total follows the renamed field when the form is filled in.
    test::TempDir dir;
    test::write_file(dir / "form.pdf", pdf::serialize_pdf(doc).value());
    // Filling uses the new name, so a reference left on the old one would show in the results: 2 +
    // 3 = 5 for Total and 2 * 2 = 4 for Twice.
    auto filled = test::run({test::probe_path().string(), "fill", (dir / "form.pdf").string(),
                             (dir / "out.pdf").string(), "Cost1=2", "NumberPrice2=3"});
    ASSERT_EQ(filled.exit_code, 0) << filled.out;
    EXPECT_NE(filled.out.find("Total = 5\n"), std::string::npos) << filled.out;
    EXPECT_NE(filled.out.find("Twice = 4\n"), std::string::npos) << filled.out;
}
