/*
 * Follows pages and link annotations from an OutputPdf builder into the finished qpdf document.
 * The builder starts with one blank page, whose object the first added page takes over, and later
 * pages get new objects. Calling finish consumes the builder, so page ids are collected before it.
 * The annotation tests work on the builder's document while it is still open, because a link is
 * made for a page id that add_page returned.
 */
#include "core/flow/output.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace core::flow;
using core::pdf::ObjectId;

// The keys come out sorted, so expected lists must be alphabetical, and a key too many fails as
// surely as a missing one.
std::vector<std::string> keys_of(QPDFObjectHandle dict) {
    auto keys = dict.getKeys();
    return {keys.begin(), keys.end()};
}

std::string unparse(QPDFObjectHandle object) { return object.unparse(); }

TEST(FlowOutput, WithoutPagesTheBlankPageStays) {
    auto builder = OutputPdf::create();
    ASSERT_TRUE(builder);
    auto doc = std::move(*builder).finish();
    auto pages = doc.qpdf().getAllPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(unparse(pages[0].getKey("/MediaBox")), "[ 0 0 595.276 841.89 ]");
    EXPECT_EQ(doc.qpdf().getRoot().getKey("/Pages").getKey("/Count").getIntValue(), 1);
}

TEST(FlowOutput, PagesReplaceTheBlankPageAndListInOrder) {
    auto builder = OutputPdf::create();
    ASSERT_TRUE(builder);
    // Read before the first add_page, since afterwards reserved_page is empty.
    const ObjectId blank = *builder->reserved_page();
    const double sizes[][2] = {{612, 792}, {595.5, 842}, {1e9, 10}};
    std::vector<ObjectId> ids;
    for (auto& size : sizes) {
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/ProcSet", QPDFObjectHandle::newArray());
        ids.push_back(builder->add_page(size[0], size[1], "0 0 m 1 1 l S\n", resources));
    }
    EXPECT_EQ(ids[0], blank);
    EXPECT_FALSE(builder->reserved_page());
    // Only the first page reuses the reserved object; the next one is a new object with a higher
    // number.
    EXPECT_GT(ids[1].getObj(), ids[0].getObj());
    auto doc = std::move(*builder).finish();
    QPDFObjectHandle root = doc.qpdf().getRoot().getKey("/Pages");
    EXPECT_EQ(root.getKey("/Count").getIntValue(), 3);
    auto kids = root.getKey("/Kids").getArrayAsVector();
    ASSERT_EQ(kids.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(kids[i].getObjGen(), ids[i]);

    QPDFObjectHandle first = doc.qpdf().getObject(ids[0]);
    EXPECT_EQ(keys_of(first), (std::vector<std::string>{"/Contents", "/MediaBox", "/Parent", "/Resources", "/Type"}));
    EXPECT_EQ(unparse(first.getKey("/MediaBox")), "[ 0 0 612 792 ]");
    // A whole number such as 612 is written as an integer and 595.5 as a real. The 1e9 page shows
    // that being whole is not enough, as it is expected as a real too.
    EXPECT_TRUE(first.getKey("/MediaBox").getArrayItem(2).isInteger());
    EXPECT_TRUE(doc.qpdf().getObject(ids[1]).getKey("/MediaBox").getArrayItem(2).isReal());
    EXPECT_TRUE(doc.qpdf().getObject(ids[2]).getKey("/MediaBox").getArrayItem(2).isReal());
    EXPECT_FALSE(first.getKey("/Resources").isIndirect());
    QPDFObjectHandle contents = first.getKey("/Contents");
    // With /Length alone there is no filter, so the raw stream must equal the operators that were
    // passed in.
    EXPECT_EQ(keys_of(contents.getDict()), std::vector<std::string>{"/Length"});
    EXPECT_EQ(core::pdf::buffer_string(contents.getRawStreamData()), "0 0 m 1 1 l S\n");

    // What a reader makes of it.
    test::TempDir dir;
    auto bytes = core::pdf::save_pdf(doc, std::nullopt);
    ASSERT_TRUE(bytes);
    test::write_file(dir / "out.pdf", *bytes);
    auto check = test::run({"qpdf", "--check", (dir / "out.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    auto info = test::run({"pdfinfo", "-f", "1", "-l", "3", (dir / "out.pdf").string()});
    EXPECT_NE(info.out.find("Page    2 size:  595.5 x 842 pts"), std::string::npos) << info.out;
}

TEST(FlowOutput, UriLinks) {
    auto builder = OutputPdf::create();
    ASSERT_TRUE(builder);
    ObjectId page = builder->add_page(100, 100, "", QPDFObjectHandle::newDictionary());
    auto& doc = builder->document();
    struct Case {
        std::string uri, stored;
    };
    // Outer white space is trimmed, U+3000 included, and an inner space becomes %20. The letter ü
    // is escaped as its two UTF-8 bytes, C3 BC. An existing %20 stays as it is and does not become
    // %2520.
    const Case cases[] = {
        {"  http://x.org/a b\u00FC  ", "http://x.org/a%20b%C3%BC"},
        {"http://x.org/%20done", "http://x.org/%20done"},
        {"\u3000\tmailto:a@b.c\n", "mailto:a@b.c"},
        {"a\x7F", "a%7F"},
    };
    for (const auto& c : cases) {
        QPDFObjectHandle link = add_uri_link(doc, page, {1, 2, 30.5, 40}, c.uri);
        EXPECT_EQ(keys_of(link), (std::vector<std::string>{"/A", "/Border", "/F", "/H", "/P", "/Rect", "/Subtype", "/Type"}));
        EXPECT_EQ(link.getKey("/A").getKey("/URI").getStringValue(), c.stored) << c.uri;
        EXPECT_EQ(link.getKey("/A").getKey("/S").getName(), "/URI");
        EXPECT_EQ(link.getKey("/P").getObjGen(), page);
        EXPECT_EQ(unparse(link.getKey("/Rect")), "[ 1 2 30.5 40 ]");
        EXPECT_EQ(unparse(link.getKey("/Border")), "[ 0 0 0 ]");
        // In the PDF format annotation flag 4 is Print, so the link stays on the page when it is
        // printed.
        EXPECT_EQ(link.getKey("/F").getIntValue(), 4);
        EXPECT_EQ(link.getKey("/H").getName(), "/I");
    }
}

TEST(FlowOutput, AnnotationsAreAppendedToThePage) {
    auto builder = OutputPdf::create();
    ASSERT_TRUE(builder);
    ObjectId page = builder->add_page(100, 100, "", QPDFObjectHandle::newDictionary());
    auto& doc = builder->document();
    QPDFObjectHandle page_dict = doc.qpdf().getObject(page);

    // An empty list must leave the page untouched and not give it an empty /Annots array.
    add_page_annotations(doc, page, {});
    EXPECT_FALSE(page_dict.hasKey("/Annots"));

    add_page_annotations(doc, page, {new_link_annotation(doc, page, {0, 0, 1, 1})});
    // Kept to show that the second call appends behind the first annotation and leaves that object
    // in place: one old and two new make three.
    QPDFObjectHandle old = page_dict.getKey("/Annots").getArrayItem(0);
    add_page_annotations(doc, page, {new_link_annotation(doc, page, {0, 0, 2, 2}), new_link_annotation(doc, page, {0, 0, 3, 3})});
    auto annots = page_dict.getKey("/Annots").getArrayAsVector();
    ASSERT_EQ(annots.size(), 3u);
    EXPECT_EQ(annots[0].getObjGen(), old.getObjGen());
    for (auto& a : annots) EXPECT_TRUE(a.isIndirect());
    EXPECT_EQ(unparse(annots[2].getKey("/Rect")), "[ 0 0 3 3 ]");

    // An /Annots entry that is not an array is replaced by a new array, which then holds just the
    // one new annotation.
    page_dict.replaceKey("/Annots", QPDFObjectHandle::newName("/Odd"));
    add_page_annotations(doc, page, {new_link_annotation(doc, page, {0, 0, 4, 4})});
    EXPECT_EQ(page_dict.getKey("/Annots").getArrayNItems(), 1);
}

}  // namespace
