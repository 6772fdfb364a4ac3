// The document's finish: the outline's tree and destinations, internal links resolved
// against anchors anywhere in the document, Info trimmed, and a font that cannot be
// embedded ending the conversion.
#include "flow_fixture.hpp"

#include "core/flow/emit.hpp"
#include "core/flow/finish.hpp"
#include "core/pdf/save.hpp"

namespace {

using namespace core::flow;
using namespace flow_test;

// A layout with `pages` emitted pages that draw nothing.
FlowLayout with_pages(size_t pages) {
    FlowLayout layout = pinned_layout();
    for (size_t i = 0; i < pages; ++i) {
        // emit_page takes a vector it can empty, so it needs an lvalue; an empty one still adds a
        // page.
        std::vector<FlowPageItem> none;
        emit_page(layout, none);
    }
    return layout;
}

// The layout is consumed, so a test must copy page and font ids out of it beforehand. An error is
// thrown with its text, which ends the test with the reason instead of reading a missing result.
core::pdf::PdfDocument finished(FlowLayout layout, const FlowDocument& doc = {}) {
    auto result = finish_document(std::move(layout), doc);
    if (!result) throw std::runtime_error(core::pdf::core_error_text(result.error()));
    return std::move(*result);
}

// Leaves out element 0, the page reference, which the tests compare by object id. What remains is
// /XYZ, left, top and zoom; a null zoom keeps the viewer's current one.
std::string dest_of(QPDFObjectHandle dest) {
    return dest.getArrayItem(1).unparse() + " " + dest.getArrayItem(2).unparse() + " " + dest.getArrayItem(3).unparse() +
           " " + dest.getArrayItem(4).unparse();
}

TEST(FlowFinish, HeadingParents) {
    struct Case {
        std::vector<uint8_t> levels;
        std::vector<std::optional<size_t>> parents;
    };
    // A heading's parent is the nearest earlier heading with a smaller level, and skipped levels
    // add no entries in between. In 1, 3, 2, 3 the level 2 passes over the 3 before it and goes
    // under index 0, and the last 3 goes under index 2. A document starting with 2 has a
    // parentless first entry, and the 1 after it does not adopt it.
    const Case cases[] = {
        {{1, 2, 2, 1}, {std::nullopt, 0, 0, std::nullopt}},
        {{2, 1}, {std::nullopt, std::nullopt}},
        {{1, 3}, {std::nullopt, 0}},
        {{1, 3, 2, 3}, {std::nullopt, 0, 0, 2}},
        {{3, 3, 1, 200, 2}, {std::nullopt, std::nullopt, std::nullopt, 2, 2}},
    };
    for (const auto& c : cases) {
        std::vector<FlowHeading> headings;
        for (uint8_t level : c.levels) headings.push_back({"t", {}, 0, level});
        EXPECT_EQ(heading_parents(headings), c.parents) << testing::PrintToString(c.levels);
    }
}

TEST(FlowFinish, OutlineOfLevelsOneTwoTwoOne) {
    FlowLayout layout = with_pages(2);
    // A copy, since the layout is moved away before the ids are compared.
    const auto pages = layout.output.pages();
    // The fields are title, page, y of the destination and level. The non-ASCII title checks that
    // the text string is encoded so that a reader gets the same characters back.
    layout.headings = {{"One", pages[0], 700.5, 1}, {"One.a", pages[0], 700, 2}, {"One.b", pages[1], 500, 2},
                       {"Two \u00E9", pages[1], 100, 1}};
    auto doc = finished(std::move(layout));
    QPDFObjectHandle catalog = doc.qpdf().getRoot();
    EXPECT_EQ(catalog.getKey("/PageMode").unparse(), "/UseOutlines");
    QPDFObjectHandle root = catalog.getKey("/Outlines");
    ASSERT_TRUE(root.isIndirect());
    EXPECT_EQ(root.getKey("/Type").unparse(), "/Outlines");
    // /Count on the root is the number of entries visible at first: the two top ones, as "One" is
    // closed.
    EXPECT_EQ(root.getKey("/Count").getIntValue(), 2);
    QPDFObjectHandle one = root.getKey("/First"), two = root.getKey("/Last");
    EXPECT_EQ(one.getKey("/Title").getUTF8Value(), "One");
    EXPECT_EQ(two.getKey("/Title").getUTF8Value(), "Two \u00E9");
    // A negative count marks a closed entry, and its size is the number of children that opening
    // it would show.
    EXPECT_EQ(one.getKey("/Count").getIntValue(), -2);
    EXPECT_EQ(one.getKey("/Next").getObjGen(), two.getObjGen());
    EXPECT_EQ(two.getKey("/Prev").getObjGen(), one.getObjGen());
    // The first sibling has no /Prev and the last no /Next; an entry without children has neither
    // /First nor /Count.
    EXPECT_FALSE(one.hasKey("/Prev"));
    EXPECT_FALSE(two.hasKey("/Next") || two.hasKey("/First") || two.hasKey("/Count"));
    QPDFObjectHandle a = one.getKey("/First"), b = one.getKey("/Last");
    EXPECT_EQ(a.getKey("/Title").getUTF8Value(), "One.a");
    EXPECT_EQ(a.getKey("/Next").getObjGen(), b.getObjGen());
    EXPECT_EQ(b.getKey("/Prev").getObjGen(), a.getObjGen());
    EXPECT_EQ(a.getKey("/Parent").getObjGen(), one.getObjGen());
    EXPECT_EQ(one.getKey("/Parent").getObjGen(), root.getObjGen());
    EXPECT_FALSE(a.hasKey("/Count") || a.hasKey("/First") || a.hasKey("/Prev"));
    // Destinations: a real for 700.5, an integer for 700.
    EXPECT_EQ(dest_of(one.getKey("/Dest")), "/XYZ 0 700.5 null");
    EXPECT_TRUE(one.getKey("/Dest").getArrayItem(3).isReal());
    EXPECT_EQ(dest_of(a.getKey("/Dest")), "/XYZ 0 700 null");
    EXPECT_TRUE(a.getKey("/Dest").getArrayItem(3).isInteger());
    // "One.b" lies on the second page, so its destination must name that page and not its
    // parent's.
    EXPECT_EQ(b.getKey("/Dest").getArrayItem(0).getObjGen(), pages[1]);
}

TEST(FlowFinish, OneHeadingAndNone) {
    FlowLayout layout = with_pages(1);
    layout.headings = {{"Only", layout.output.pages()[0], 10, 1}};
    auto doc = finished(std::move(layout));
    QPDFObjectHandle root = doc.qpdf().getRoot().getKey("/Outlines");
    EXPECT_EQ(root.getKey("/First").getObjGen(), root.getKey("/Last").getObjGen());
    EXPECT_EQ(root.getKey("/Count").getIntValue(), 1);
    // The exact key set: a single entry has no siblings or children to refer to.
    EXPECT_EQ(root.getKey("/First").getKeys(), (std::set<std::string>{"/Dest", "/Parent", "/Title"}));

    // Without headings the catalog gets no outline and does not ask the viewer to open the outline
    // panel.
    auto plain = finished(with_pages(1));
    EXPECT_FALSE(plain.qpdf().getRoot().hasKey("/Outlines"));
    EXPECT_FALSE(plain.qpdf().getRoot().hasKey("/PageMode"));
}

TEST(FlowFinish, InternalLinksResolveAgainstAllAnchors) {
    FlowLayout layout = with_pages(3);
    const auto pages = layout.output.pages();
    // The first page already carries a web link: internal links come after it, in order.
    add_page_annotations(layout.output.document(), pages[0],
                         {add_uri_link(layout.output.document(), pages[0], {0, 0, 1, 1}, "https://a")});
    // Each link has its box, its page and the anchor name. "end" is on the last page, which works
    // because links are resolved once all pages are emitted. "nowhere" matches no anchor.
    layout.pending_links = {{{1, 2, 3, 4}, pages[0], "end"}, {{5, 6, 7, 8}, pages[0], "nowhere"},
                            {{9, 10, 11, 12}, pages[0], "mid"}, {{0, 0, 1, 1}, pages[1], ""}};
    layout.anchors = {{"end", {pages[2], 801.5}}, {"mid", {pages[1], 400}}};
    auto doc = finished(std::move(layout));
    auto annots = doc.qpdf().getObject(pages[0]).getKey("/Annots").getArrayAsVector();
    // The web link plus the two links that resolved; the unknown name is dropped without leaving a
    // gap, so "mid" comes directly after "end".
    ASSERT_EQ(annots.size(), 3u);
    EXPECT_TRUE(annots[0].hasKey("/A"));
    EXPECT_EQ(annots[1].getKey("/Rect").unparse(), "[ 1 2 3 4 ]");
    EXPECT_EQ(annots[1].getKey("/Dest").getArrayItem(0).getObjGen(), pages[2]);
    EXPECT_EQ(dest_of(annots[1].getKey("/Dest")), "/XYZ 0 801.5 null");
    EXPECT_EQ(annots[2].getKey("/Dest").getArrayItem(0).getObjGen(), pages[1]);
    EXPECT_EQ(annots[1].getKey("/Subtype").unparse(), "/Link");
    // A page whose links all fail to resolve must not get an empty /Annots array.
    EXPECT_FALSE(doc.qpdf().getObject(pages[1]).hasKey("/Annots"));  // "#" alone names nothing
}

TEST(FlowFinish, InfoIsTrimmedAndEmptyRemovesTheKey) {
    FlowDocument doc;
    // Trimming covers Unicode spaces such as U+3000 and U+00A0 as well as tabs and line breaks. A
    // title of nothing else counts as empty, while the space inside the author's name stays.
    doc.title = " \u3000\t ";
    doc.author = "\u00A0 Ann Author \n";
    auto pdf = finished(with_pages(1), doc);
    QPDFObjectHandle info = pdf.trailer().getKey("/Info");
    EXPECT_FALSE(info.hasKey("/Title"));
    EXPECT_EQ(info.getKey("/Author").getUTF8Value(), "Ann Author");
}

TEST(FlowFinish, EveryFontIsEmbeddedAndTheFirstFailureEndsIt) {
    auto three_fonts = [] {
        FlowLayout layout = with_pages(1);
        font_for_style(layout, StyleFontKey{"Liberation Sans", false, false, 1});
        font_for_style(layout, StyleFontKey{"Noto Sans CJK SC", false, false, 1});
        // The default serif loaded with the layout is font 0, and the two styles add one each.
        EXPECT_EQ(layout.fonts.size(), 3u);
        return layout;
    };
    // Fonts no page drew with are embedded too.
    FlowLayout layout = three_fonts();
    std::vector<core::pdf::ObjectId> ids;
    // The ids are collected now because the finish consumes the fonts. Looking them up afterwards
    // shows that each object was filled in as a composite font.
    for (auto& font : layout.fonts) ids.push_back(font.font.id());
    auto doc = finished(std::move(layout));
    for (auto id : ids) EXPECT_EQ(doc.qpdf().getObject(id).getKey("/Subtype").unparse(), "/Type0");

    // The second font was spent before the finish: its error, and no document.
    layout = three_fonts();
    // embed() consumes the font, but its element stays in the vector, so the finish tries to embed
    // it a second time. The fonts on either side of it are still usable, which shows that one
    // failure is enough to end the conversion.
    ASSERT_TRUE(std::move(layout.fonts[1].font).embed(layout.output.document()));
    auto failed = finish_document(std::move(layout), FlowDocument{});
    ASSERT_FALSE(failed);
    EXPECT_EQ(core::pdf::core_error_text(failed.error()), "font embedding failed: the font was already embedded");
}

}  // namespace
