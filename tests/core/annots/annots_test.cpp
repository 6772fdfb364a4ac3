// The annotation builders and content placed on pages.
#include "core/annots/annots.hpp"

#include "core/content/content.hpp"
#include "core/content/picture.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace {

namespace annots = core::annots;
using core::pdf::ObjectId;

// The stream's data with its general-purpose filters such as Flate undone, so a comparison holds
// whether or not the builder compressed it.
std::string stream_text(QPDFObjectHandle stream) {
    return core::pdf::buffer_string(stream.getStreamData(qpdf_dl_generalized));
}

// Page 3 of a one-page document; its Annots as the fixture says.
std::string page_with_annots(const std::string& annots_entry, const std::vector<std::string>& more = {}) {
    // An object's number is its place in this list plus one, so the page is 3 0 and the first of
    // `more` becomes 4 0. The references written in `annots_entry` rely on that order.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R " + annots_entry + " >>",
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return test::make_pdf(objects, "/Root 1 0 R");
}

TEST(NewAnnotation, HoldsTheCommonEntriesAndOnlyTheTextsGiven) {
    auto bare = annots::new_annotation(41, 3, 0, "Square", {10, 20.5, 30, 40}, "", "");
    // The whole key set is compared, so an entry added by mistake fails too: empty strings must
    // leave out /T and /Contents rather than write them empty.
    EXPECT_EQ(bare.getKeys(), (std::set<std::string>{"/Type", "/Subtype", "/Rect", "/P", "/F", "/M", "/NM"}));
    EXPECT_EQ(bare.getKey("/Subtype").getName(), "/Square");
    // Bit 3 of the annotation flags, Print: without it a viewer shows the annotation on screen but
    // leaves it off paper.
    EXPECT_EQ(bare.getKey("/F").getIntValue(), 4);
    // Whole numbers as integers, the rest as reals.
    EXPECT_EQ(bare.getKey("/Rect").unparse(), "[ 10 20.5 30 40 ]");
    EXPECT_TRUE(bare.getKey("/Rect").getArrayItem(0).isInteger());
    EXPECT_TRUE(bare.getKey("/Rect").getArrayItem(1).isReal());
    const std::string m = bare.getKey("/M").getStringValue();
    // A UTC date of fourteen digits, year to second. Only the century is fixed, since the value
    // comes from the clock.
    EXPECT_TRUE(std::regex_match(m, std::regex("D:20[0-9]{12}Z"))) << m;
    const std::string nm = bare.getKey("/NM").getStringValue();
    // The number in the name is the highest object number passed in plus one: 41 gives 42.
    EXPECT_TRUE(std::regex_match(nm, std::regex("plg-42-D:20[0-9]{12}Z"))) << nm;

    // One text with a letter outside ASCII and one with a character beyond the 16-bit range, which
    // needs a surrogate pair; both must read back as the UTF-8 that went in.
    auto full = annots::new_annotation(41, 3, 0, "Text", {0, 0, 1, 1}, "Zoë", "Grüße 🙂");
    EXPECT_EQ(core::pdf::text_entry(full, "T"), "Zoë");
    EXPECT_EQ(core::pdf::text_entry(full, "Contents"), "Grüße 🙂");
    // Text outside printable ASCII goes as UTF-16 with its byte-order mark.
    EXPECT_EQ(full.getKey("/Contents").getStringValue().substr(0, 2), "\xFE\xFF");
}

TEST(AddAnnotation, AnnotsBecomesADirectArrayWhateverItWas) {
    struct Case {
        const char* name;
        std::string annots;
        std::vector<std::string> more;
        // Entries the old list held, and so also the index at which the new annotation must stand.
        std::size_t kept;
    } cases[] = {
        {"absent", "", {}, 0},
        {"reference to an array", "/Annots 4 0 R", {"[5 0 R]", "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>"}, 1},
        {"reference to a missing object", "/Annots 9 0 R", {}, 0},
        {"not an array", "/Annots 12", {}, 0},
    };
    // Each case gets a document of its own, because adding changes the page and the object
    // numbers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = test::parse(page_with_annots(c.annots, c.more));
        auto dict = annots::new_annotation(annots::highest_object_number(doc), 3, 0, "Square", {1, 2, 3, 4}, "", "");
        auto ap = annots::appearance_stream(doc, {1, 2, 3, 4}, "0 0 m\n", QPDFObjectHandle::newDictionary(), false);
        // The dictionary goes in without /AP; adding it is what makes it an indirect object and
        // ties the appearance to it as /N.
        auto id = annots::add_annotation(doc, 3, 0, dict, ap);
        ASSERT_TRUE(id) << core::pdf::core_error_text(id.error());
        EXPECT_EQ(id->getObj(), ap.getObj() + 1);  // the appearance first, then the annotation
        auto page = doc.qpdf().getObject(3, 0);
        auto list = page.getKey("/Annots");
        ASSERT_TRUE(list.isArray());
        // A direct array belongs to this page alone, so appending to it cannot change another page
        // that refers to the same array object.
        EXPECT_FALSE(list.isIndirect());
        ASSERT_EQ(list.getArrayNItems(), static_cast<int>(c.kept + 1));
        EXPECT_EQ(list.getArrayItem(static_cast<int>(c.kept)).getObjGen(), *id);
        auto made = doc.qpdf().getObject(*id);
        EXPECT_EQ(made.getKey("/P").getObjGen(), ObjectId(3, 0));
        EXPECT_EQ(made.getKey("/AP").getKey("/N").getObjGen(), ap);
    }
    // The old array object stays as it was.
    auto doc = test::parse(page_with_annots("/Annots 4 0 R", {"[5 0 R]", "<< /Type /Annot /Subtype /Square >>"}));
    // With no appearance given the annotation is still added. The page's new array takes over the
    // entry 5 0 R, while object 4 keeps its single one.
    ASSERT_TRUE(annots::add_annotation(doc, 3, 0, annots::new_annotation(5, 3, 0, "Square", {0, 0, 1, 1}, "", ""),
                                       std::nullopt));
    EXPECT_EQ(doc.qpdf().getObject(4, 0).getArrayNItems(), 1);
}

TEST(AddAnnotation, APageThatIsNotADictionaryIsATypeError) {
    // Object 4 is an array outside the page tree. Its number is passed as the page's below, so the
    // failure comes from the object's type and not from a missing object.
    auto doc = test::parse(page_with_annots("", {"[1 2]"}));
    auto dict = annots::new_annotation(4, 4, 0, "Square", {0, 0, 1, 1}, "", "");
    auto id = annots::add_annotation(doc, 4, 0, dict, std::nullopt);
    ASSERT_FALSE(id);
    EXPECT_EQ(core::pdf::core_error_text(id.error()),
              "PDF error: object has wrong type; expected type Dictionary but found type Array");
    // The entry point for an annotation that already exists must refuse the same page in the same
    // way.
    auto appended = annots::append_page_annot(doc, 4, 0, 3, 0);
    ASSERT_FALSE(appended);
    EXPECT_NE(core::pdf::core_error_text(appended.error()).find("expected type Dictionary but found type Array"),
              std::string::npos);
}

TEST(AppendPageAnnot, KeepsEveryEntryAndAddsTheNewOne) {
    // The list mixes a reference with a dictionary written in place. Object 5 is in the file but
    // not yet in the list.
    auto doc = test::parse(page_with_annots("/Annots [4 0 R << /Subtype /Link >>]",
                                            {"<< /Type /Annot /Subtype /Text >>", "<< /Type /Annot /Subtype /Widget >>"}));
    ASSERT_TRUE(annots::append_page_annot(doc, 3, 0, 5, 0));
    auto list = doc.qpdf().getObject(3, 0).getKey("/Annots");
    ASSERT_EQ(list.getArrayNItems(), 3);
    EXPECT_EQ(list.getArrayItem(0).getObjGen(), ObjectId(4, 0));
    EXPECT_EQ(list.getArrayItem(1).getKey("/Subtype").getName(), "/Link");  // another program's, kept
    EXPECT_EQ(list.getArrayItem(2).getObjGen(), ObjectId(5, 0));
}

// The last argument asks for a transparency group. Compression is decided by size: the encoded
// data is kept only when it is shorter.
TEST(AppearanceStream, IsAFormInPageCoordinatesCompressedOnlyWhenItPays) {
    auto doc = test::parse(page_with_annots(""));
    // Fourteen bytes of content: the header and checksum of a Flate stream alone would eat up any
    // gain, so no /Filter is expected.
    auto small = doc.qpdf().getObject(
        annots::appearance_stream(doc, {10, 20, 30, 40.5}, "0 0 m\n1 1 l\nS\n", QPDFObjectHandle::newDictionary(), true));
    auto dict = small.getDict();
    EXPECT_EQ(dict.getKey("/Subtype").getName(), "/Form");
    EXPECT_EQ(dict.getKey("/Type").getName(), "/XObject");
    EXPECT_EQ(dict.getKey("/BBox").unparse(), "[ 10 20 30 40.5 ]");
    // Left out, the matrix is the identity, so the path's numbers and the /BBox are both read as
    // page coordinates.
    EXPECT_FALSE(dict.hasKey("/Matrix"));
    EXPECT_EQ(dict.getKey("/Group").getKey("/S").getName(), "/Transparency");
    EXPECT_FALSE(dict.hasKey("/Filter"));

    // 200 times 18 bytes, 3600 in all and highly repetitive, so Flate is certain to be shorter.
    std::string repetitive;
    for (int i = 0; i < 200; ++i) repetitive += "10 10 m\n20 20 l\nS\n";
    auto big = doc.qpdf().getObject(annots::appearance_stream(doc, {0, 0, 1, 1}, repetitive,
                                                              QPDFObjectHandle::newDictionary(), false));
    EXPECT_EQ(big.getDict().getKey("/Filter").getName(), "/FlateDecode");
    EXPECT_FALSE(big.getDict().hasKey("/Group"));
    EXPECT_EQ(stream_text(big), repetitive);
}

// The values in braces are fill, line width, opacity and stroke colour. The prefix sets the
// graphics state before a path is drawn; its resources must define each name it uses.
TEST(ShapeAppearance, OpacityFillAndWidthShapeThePrefix) {
    // An opacity of 0.999 counts as opaque and needs no graphics state, while 0.998 below gets
    // one. With no fill, no rg operator is written.
    auto opaque = annots::shape_appearance({std::nullopt, 2, 0.999, {1, 0, 0}});
    EXPECT_EQ(opaque.prefix, "1 0 0 RG\n2 w\n1 J\n1 j\n");
    EXPECT_FALSE(opaque.resources.hasKey("/ExtGState"));

    auto faint = annots::shape_appearance({core::content::Colour{1, 0.75f, 0.75f}, 1.5, 0.998, {1, 0, 0}});
    EXPECT_EQ(faint.prefix, "/G0 gs\n1 0 0 RG\n1.5 w\n1 J\n1 j\n1 0.75 0.75 rg\n");
    auto g0 = faint.resources.getKey("/ExtGState").getKey("/G0");
    // Fill and stroke opacity must agree, or the outline and the inside of one shape would fade
    // differently.
    EXPECT_EQ(g0.getKey("/ca").getNumericValue(), g0.getKey("/CA").getNumericValue());
    EXPECT_FALSE(g0.hasKey("/BM"));

    // NaN compares false with everything, so the test for transparency must be one that lets it
    // fall through to opaque.
    auto nan = annots::shape_appearance({std::nullopt, 1, std::nan(""), {0, 0, 0}});
    EXPECT_EQ(nan.prefix.find("gs"), std::string::npos);

    // The blend mode is written only on request; the faint shape above has none.
    auto multiply = annots::opacity_ext_gstate(0.45, true);
    EXPECT_EQ(multiply.prefix, "/G0 gs\n");
    EXPECT_EQ(multiply.resources.getKey("/ExtGState").getKey("/G0").getKey("/BM").getName(), "/Multiply");
}

// Built from a page list in any object order; an id listed twice gives its first place.
TEST(Readers, PageIndexFromAPageList) {
    // 3 0 stands at places 1 and 3 and keeps 1. The repeat still takes up a place, so 5 0 is at
    // index 4 and not 3. The generation is part of the id: 7 1 is found, 7 0 is not.
    const annots::PageIndexMap pages(
        std::vector<ObjectId>{ObjectId(9, 0), ObjectId(3, 0), ObjectId(7, 1), ObjectId(3, 0), ObjectId(5, 0)});
    const struct {
        ObjectId id;
        std::optional<std::uint64_t> index;
    } cases[] = {{ObjectId(9, 0), 0}, {ObjectId(3, 0), 1}, {ObjectId(7, 1), 2}, {ObjectId(5, 0), 4},
                 {ObjectId(7, 0), std::nullopt}, {ObjectId(1, 0), std::nullopt}, {ObjectId(10, 0), std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(pages.index_of(c.id), c.index) << c.id.unparse(' ');
    EXPECT_FALSE(pages.empty());
    EXPECT_TRUE(annots::PageIndexMap().empty());
}

TEST(Readers, LinkTargetsAndStringBytes) {
    auto doc = test::parse(test::make_blank_pages_pdf(3));
    // Relies on the fixture numbering its three pages as objects 3, 4 and 5.
    annots::PageIndexMap pages{{ObjectId(3, 0), 0}, {ObjectId(4, 0), 1}, {ObjectId(5, 0), 2}};
    // The map counts from 0 and the text from 1: object 5 has index 2 and reads page:3.
    EXPECT_EQ(annots::link_target_text(pages, QPDFObjectHandle::parse(&doc.qpdf(), "[5 0 R /Fit]")), "page:3");
    // A named destination and one giving a page number instead of a reference both yield none,
    // since only a page object can be looked up in the map.
    EXPECT_EQ(annots::link_target_text(pages, QPDFObjectHandle::parse("(chapter1)")), std::nullopt);
    EXPECT_EQ(annots::link_target_text(pages, QPDFObjectHandle::parse("[2 /Fit]")), std::nullopt);

    EXPECT_EQ(annots::as_string_bytes(QPDFObjectHandle::newString("\xFE\xFF\x00" "A")).value(), "\xFE\xFF\x00" "A");
    auto wrong = annots::as_string_bytes(QPDFObjectHandle::newName("/A"));
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().text.find("expected type String but found type Name"), std::string::npos);
}

// ---- Content placed on a page -------------------------------------------------------------

std::string one_page(const std::string& extra) {
    // The page has no /Contents, so whatever is read back later was put there by the call under
    // test. Object 4 is an empty form to place.
    return test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + extra + " >>",
                           "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream"},
                          "/Root 1 0 R");
}

std::string added_content(core::pdf::PdfDocument& doc) {
    return core::content::page_content_bytes(doc, ObjectId(3, 0));
}

TEST(PlaceXObject, MapsTheUnitSquareOntoTheBoxOnEveryRotation) {
    auto doc = test::parse(one_page(""));
    // The box is in view coordinates, measured from the top left. Its centre (200, 150) lies at
    // page y 792 - 150 = 642; the second matrix scales the unit square to 200 by 100 and shifts it
    // by half that, so that any rotation turns about the centre.
    ASSERT_TRUE(annots::place_xobject(doc, 0, ObjectId(4, 0), {100, 100, 300, 200}, 0, 1, false));
    const std::string flat = added_content(doc);
    EXPECT_NE(flat.find("q\n1 0 0 1 200 642 cm\n200 0 0 100 -100 -50 cm\n/"), std::string::npos) << flat;
    EXPECT_EQ(flat.find(" gs"), std::string::npos);
    // The unit square lands on page y 592 to 692.
    auto m = core::content::view_to_page_matrix(core::pdf::PageGeometry{}, 200, 150, 0);
    // The scaling applies first and the move to the page second; the other order would scale the
    // offset too.
    auto unit = core::pdf::concat({200, 0, 0, 100, -100, -50}, m);
    EXPECT_DOUBLE_EQ(core::pdf::transform_point(unit, {0, 0}).y, 592);
    EXPECT_DOUBLE_EQ(core::pdf::transform_point(unit, {1, 1}).y, 692);

    auto turned = test::parse(one_page("/Rotate 90"));
    // On a page turned by 90 degrees the view point (200, 150) is page point (150, 200), and the
    // matrix turns the content so that it appears upright. Opacity 0.5 brings in the gs operator.
    ASSERT_TRUE(annots::place_xobject(turned, 0, ObjectId(4, 0), {100, 100, 300, 200}, 0, 0.5, true));
    const std::string text = added_content(turned);
    EXPECT_NE(text.find("0 1 -1 0 150 200 cm\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" gs\n"), std::string::npos);
    // Behind: the block comes before the page's own (empty) content, balanced either way.
    EXPECT_EQ(text.find("q\n"), 0u);
}

TEST(PlaceText, CentresShorterLinesAndReportsItsBox) {
    auto doc = test::parse(one_page(""));
    annots::TextPlacement text;
    text.text = "Wide line here\nNarrow";
    text.face = core::fonts::builtin_face();
    text.size = 10;
    text.align = 1;
    auto box = annots::place_text(doc, 0, 50, 60, text, false);
    ASSERT_TRUE(box) << core::pdf::core_error_text(box.error());
    EXPECT_DOUBLE_EQ(box->x0, 50);
    EXPECT_DOUBLE_EQ(box->y0, 60);
    EXPECT_GT(box->x1, 100);
    const std::string content = added_content(doc);
    // The given point is the top left of the text in view coordinates, so its page y is 792 - 60 =
    // 732.
    EXPECT_NE(content.find("1 0 0 1 50 732 cm\n"), std::string::npos) << content;
    // The second, narrower line starts right of the first.
    std::smatch first, second;
    ASSERT_TRUE(std::regex_search(content, first, std::regex("1 0 0 1 (\\S+) \\S+ Tm")));
    // A match holds iterators into the string it searched, so the remainder needs a named string
    // that outlives `second`.
    std::string rest = first.suffix();
    ASSERT_TRUE(std::regex_search(rest, second, std::regex("1 0 0 1 (\\S+) \\S+ Tm")));
    // The widest line sets the width of the box and starts at its left edge; the narrower one is
    // moved in by half the difference.
    EXPECT_EQ(first[1], "0");
    EXPECT_GT(std::stod(second[1]), 0);
    // The font was embedded under the name the content uses.
    auto font = doc.qpdf().getObject(3, 0).getKey("/Resources").getKey("/Font");
    ASSERT_TRUE(font.isDictionary());
    // Both lines share one font resource.
    EXPECT_EQ(font.getKeys().size(), 1u);
    EXPECT_TRUE(font.getKey(*font.getKeys().begin()).getKey("/Subtype").isName());
}

TEST(PathText, InkAndPolylines) {
    EXPECT_EQ(annots::ink_path({{10, 20}}), "10 20 m\n10.01 20 l\n");
    // The middle point is the control point of a quadratic curve ending halfway to the next one,
    // at (15, 5). Written as a cubic, its controls lie two thirds of the way from each end to (10,
    // 10): 6.6667 from 0, and 11.6667, 8.3333 from the end. A straight line then reaches the last
    // point.
    EXPECT_EQ(annots::ink_path({{0, 0}, {10, 10}, {20, 0}}),
              "0 0 m\n6.6667 6.6667 11.6667 8.3333 15 5 c\n20 0 l\n");
    // Two points leave none in the middle to curve around, so ink and polyline give the same text.
    EXPECT_EQ(annots::ink_path({{0, 0}, {5, 5}}), annots::polyline_path({{0, 0}, {5, 5}}, false));
    EXPECT_EQ(annots::ink_path({}), "");
    EXPECT_EQ(annots::polyline_path({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true), "0 0 m\n1 0 l\n1 1 l\n0 1 l\nh\n");
    // The closing operator depends on the flag alone, even with no points.
    EXPECT_EQ(annots::polyline_path({}, true), "h\n");
}

}  // namespace
