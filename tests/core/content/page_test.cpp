/*
 * Checks the functions that read, extend and replace a page's content and that add or remove its
 * resources. Each test builds a document in memory, changes it, then reads the page objects back
 * through qpdf; one also renders the saved result. Two rules run through the tests: content added
 * to a page must not be touched by graphics state the old content leaves behind, and a change to
 * one page must not reach another that inherits the same Resources.
 */
#include "core/content/content.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

using namespace core;
using namespace core::pdf;
using namespace core::content;

namespace {

using test::stream_object;

// Two pages under one Pages node that holds the Resources both inherit; page 3 draws
// `content` from object 5, page 4 draws nothing.
PdfDocument two_pages(const std::string& content, const std::string& xobjects = "/Im1 6 0 R") {
    // Objects are numbered by their place in this list. Object 7 is a spare stream that the
    // default Resources do not name, so tests can add it as something new, while object 6 is
    // already known as /Im1.
    return test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] "
            "/Resources << /XObject << " + xobjects + " >> >> >>",
            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
            "<< /Type /Page /Parent 2 0 R >>",
            stream_object(content),
            stream_object("\x80\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                               "/BitsPerComponent 8"),
            stream_object("0 0 1 rg"),
        },
        "/Root 1 0 R"));
}

const ObjectId page3(3, 0);
const ObjectId page4(4, 0);

// Keeps the streams apart, so a test can see where each one starts; page_content_bytes would join
// them.
std::vector<std::string> contents_data(PdfDocument& doc, ObjectId page) {
    std::vector<std::string> out;
    for (ObjectId id : content::page_content_ids(doc, page))
        out.push_back(buffer_string(doc.qpdf().getObject(id).getStreamData(qpdf_dl_all)));
    return out;
}

}  // namespace

TEST(PageContentBytes, JoinsStreamsDecodedSkippingOthers) {
    // The 200 spaces compress well, so the packed form is smaller and the optional holds a value.
    std::string packed = *deflate_if_smaller(std::string(200, ' ') + "0 0 m");
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 9 0 R 5 0 R 6 0 R 7 0 R] >>",
            stream_object("q"),
            stream_object(packed, "/Filter /FlateDecode"),
            "<< /Not /AStream >>",
            stream_object("BROKEN", "/Filter /FlateDecode"),
        },
        "/Root 1 0 R"));
    // The broken stream gives its stored bytes; the missing and non-stream ids nothing.
    EXPECT_EQ(content::page_content_bytes(doc, ObjectId(3, 0)), "q\n" + std::string(200, ' ') + "0 0 m\nBROKEN\n");
    // Object 2 is the Pages node. It has no /Contents, which gives an empty string and not an
    // error.
    EXPECT_EQ(content::page_content_bytes(doc, ObjectId(2, 0)), "");
}

TEST(AppendPageContent, WrapsOnlyContentThatCouldLeak) {
    // Old content is wrapped in q and Q unless it leaves the state as it found it. The front gets
    // one q for the wrapping and one more for each stray Q; the back closes whatever is still
    // open. For "q Q Q Q 1 g" two Q are stray, so three q go in front, the strays use up two of
    // them and one Q closes the last. For "q q 0 0 m" two are left open, so three Q follow.
    struct Case {
        std::string old;
        bool behind;
        // Entries other than "old" and "new" are the exact bytes of a wrapping stream. Their line
        // breaks keep operators of neighbouring streams from running together.
        std::vector<std::string> layout;  // "old" and "new" stand for those streams
    } cases[] = {
        {"q 1 0 0 RG 0 0 10 10 re S Q", false, {"old", "new"}},
        {"0 0 10 10 re f", false, {"q\n", "old", "\nQ\n", "new"}},
        {"0 0 10 10 re f", true, {"new", "q\n", "old", "\nQ\n"}},
        {"q q 0 0 m", false, {"q\n", "old", "\nQ\nQ\nQ\n", "new"}},
        // A stray Q would pop the wrapping q, so another q stands in front for it.
        {"Q q", false, {"q\nq\n", "old", "\nQ\nQ\n", "new"}},
        {"q Q Q Q 1 g", false, {"q\nq\nq\n", "old", "\nQ\n", "new"}},
        {"", false, {"old", "new"}},
        {"% only a comment", false, {"old", "new"}},
    };
    for (const auto& c : cases) {
        auto doc = two_pages(c.old);
        ASSERT_TRUE(content::append_page_content(doc, page3, "NEW", c.behind));
        std::vector<std::string> expected;
        for (const auto& s : c.layout) expected.push_back(s == "old" ? c.old : s == "new" ? "NEW" : s);
        EXPECT_EQ(contents_data(doc, page3), expected) << c.old;
        // /Contents becomes an array even where nothing was wrapped, since old and new remain
        // separate streams.
        EXPECT_TRUE(doc.qpdf().getObject(page3).getKey("/Contents").isArray());
    }

    // Array contents: every old stream keeps its place inside the wrapping.
    auto doc = two_pages("0 0 1 rg");
    auto page = doc.qpdf().getObject(page3);
    // Objects 5 and 7 hold the same text here, so the expected list repeats it.
    page.replaceKey("/Contents", QPDFObjectHandle::newArray({doc.qpdf().getObject(5, 0), doc.qpdf().getObject(7, 0)}));
    ASSERT_TRUE(content::append_page_content(doc, page3, "NEW", false));
    EXPECT_EQ(contents_data(doc, page3), (std::vector<std::string>{"q\n", "0 0 1 rg", "0 0 1 rg", "\nQ\n", "NEW"}));
}

TEST(AppendPageContent, OldGraphicsStateNeverReachesTheNewContent) {
    // Unbalanced old content: a stray Q, then red fill and a scale that would leak.
    for (const char* old : {"Q 1 0 0 rg 4 0 0 4 0 0 cm", "q q 1 0 0 rg 4 0 0 4 0 0 cm", "Q Q q 1 0 0 rg 4 0 0 4 0 0 cm"}) {
        // Each old content sets a red fill and a scale of 4. If they leaked, the new square would
        // be red and 80 x 80 points.
        auto doc = two_pages(old);
        ASSERT_TRUE(content::append_page_content(doc, page3, "0 0 20 20 re f", false));
        test::TempDir dir;
        test::write_file(dir / "out.pdf", *serialize_pdf(doc));
        // At 72 dpi a pixel is one point, so the raster is 100 x 100. Rows count from the top:
        // pixel (10, 90) lies about 10 points above the lower edge, inside the square, and (30,
        // 70) about 30, where only a scaled square would reach.
        auto raster = test::mutool_render(dir / "out.pdf", 1, 72);
        // Stops before any pixel is read if the render did not give the expected raster.
        ASSERT_EQ(raster.width, 100) << old;
        EXPECT_EQ(raster.pixel(10, 90), 0x000000u) << old;  // black, inside the 20 x 20 square
        EXPECT_EQ(raster.pixel(30, 70), 0xFFFFFFu) << old;  // not scaled by the old cm
    }
}

TEST(AppendPageContent, NonDictionaryPageFails) {
    auto doc = two_pages("0 g");
    // Object 5 is a content stream and not a dictionary; object 99 below does not exist. Both must
    // come back as errors.
    auto result = content::append_page_content(doc, ObjectId(5, 0), "x", false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CoreErrorKind::Pdf);
    EXPECT_FALSE(content::set_page_contents(doc, ObjectId(99, 0), "x"));
    EXPECT_FALSE(content::add_page_resource(doc, ObjectId(5, 0), "XObject", ObjectId(6, 0)));
}

TEST(PageResources, FreshNamesNeverCollide) {
    // The results fit a search that starts at the number of entries in the category and counts up
    // past taken names. /MX2 and /Im1 are two entries, so MX2 is tried, found taken, and MX3 is
    // used. The entries sit under /XObject, so other categories start at 0, and in the last row
    // object 7 is not reused from there for a Pattern.
    struct Case {
        std::string entries;
        std::string category;
        std::string name;
    } cases[] = {
        {"/MX0 6 0 R /MX1 6 0 R", "XObject", "MX2"},
        {"/MX2 6 0 R /Im1 6 0 R", "XObject", "MX3"},
        {"/MX2 6 0 R /Im1 6 0 R", "Font", "MF0"},
        {"", "ExtGState", "MG0"},
        {"/MR1 7 0 R", "Pattern", "MR0"},
    };
    for (const auto& c : cases) {
        auto doc = two_pages("0 g", c.entries);
        auto name = content::add_page_resource(doc, page3, c.category, ObjectId(7, 0));
        ASSERT_TRUE(name) << c.entries;
        EXPECT_EQ(*name, c.name) << c.entries << " " << c.category;
        // Read from the page's own dictionary, so an entry written into the inherited Resources
        // would not pass.
        auto own = doc.qpdf().getObject(page3).getKey("/Resources").getKey("/" + c.category);
        EXPECT_EQ(own.getKey("/" + c.name).getObjGen(), ObjectId(7, 0));
    }
}

TEST(PageResources, ExistingReferenceKeepsItsName) {
    auto doc = two_pages("0 g");
    auto name = content::add_page_resource(doc, page3, "XObject", ObjectId(6, 0));
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "Im1");
    // The image was already reachable by inheritance, so nothing had to be written and the page
    // gets no Resources of its own.
    EXPECT_FALSE(doc.qpdf().getObject(page3).hasKey("/Resources"));
}

TEST(PageResources, InheritedResourcesStayWithTheOtherPages) {
    auto doc = two_pages("0 g");
    auto name = content::add_page_resource(doc, page3, "XObject", ObjectId(7, 0));
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "MX1");
    auto own = doc.qpdf().getObject(page3).getKey("/Resources");
    ASSERT_TRUE(own.isDictionary());
    // The copy is a direct object. Were it a reference to the shared dictionary, the new name
    // would show up on the other page.
    EXPECT_FALSE(own.isIndirect());
    // A page's own Resources replace the inherited ones entirely, so the copy has to carry the old
    // entries or the page would lose /Im1.
    EXPECT_TRUE(own.getKey("/XObject").hasKey("/Im1"));
    EXPECT_FALSE(doc.qpdf().getObject(page4).hasKey("/Resources"));
    EXPECT_FALSE(doc.qpdf().getObject(2, 0).getKey("/Resources").getKey("/XObject").hasKey("/MX1"));

    auto gs = content::opacity_gstate(doc, page4, 0.5);
    ASSERT_TRUE(gs);
    EXPECT_TRUE(gs->starts_with("MG"));
    auto gstate = doc.qpdf().getObject(page4).getKey("/Resources").getKey("/ExtGState").getKey("/" + *gs);
    EXPECT_TRUE(gstate.isIndirect());
    EXPECT_TRUE(gstate.getKey("/Type").isNameAndEquals("/ExtGState"));
    // /ca is the opacity for fills and /CA for strokes; both are set so that the two fade alike.
    EXPECT_EQ(*number_value(gstate.getKey("/ca")), 0.5);
    EXPECT_EQ(*number_value(gstate.getKey("/CA")), 0.5);
    EXPECT_FALSE(doc.qpdf().getObject(page3).getKey("/Resources").hasKey("/ExtGState"));
}

TEST(PageResources, RemoveAndReplaceContent) {
    auto doc = two_pages("0 g", "/Im1 6 0 R /Im2 6 0 R");
    // Removing a name that is absent, or present only under another category, succeeds and changes
    // nothing. The page does not even get its own copy of the Resources.
    ASSERT_TRUE(content::remove_page_resource(doc, page3, "XObject", "Nope"));
    ASSERT_TRUE(content::remove_page_resource(doc, page3, "Font", "Im1"));
    EXPECT_FALSE(doc.qpdf().getObject(page3).hasKey("/Resources"));

    // The first removal that takes effect copies the Resources to the page, so the shared
    // dictionary keeps /Im1. Both names refer to object 6, so the entry is found by name and not
    // by what it points to.
    ASSERT_TRUE(content::remove_page_resource(doc, page3, "XObject", "Im1"));
    auto xobjects = doc.qpdf().getObject(page3).getKey("/Resources").getKey("/XObject");
    EXPECT_FALSE(xobjects.hasKey("/Im1"));
    EXPECT_TRUE(xobjects.hasKey("/Im2"));
    EXPECT_TRUE(doc.qpdf().getObject(2, 0).getKey("/Resources").getKey("/XObject").hasKey("/Im1"));

    ASSERT_TRUE(content::set_page_contents(doc, page3, "1 g"));
    // The line break at the end is added on reading, after each stream, and is not part of what
    // was stored.
    EXPECT_EQ(content::page_content_bytes(doc, page3), "1 g\n");
    EXPECT_TRUE(doc.qpdf().getObject(page3).getKey("/Contents").isStream());
    EXPECT_TRUE(doc.qpdf().getObject(5, 0).isStream());  // the old stream stays in the document
}
