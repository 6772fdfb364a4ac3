// Page emission byte for byte: the content stream's layers and text state, TJ arrays for
// word spacing, resources, and what links and anchors become.
#include "flow_fixture.hpp"

#include "core/flow/emit.hpp"
#include "core/pdf/objects.hpp"

namespace {

using namespace core::flow;
using namespace flow_test;

// Items at x 0 come out at x 72 because of the left margin. PDF measures y upwards from the bottom
// of the 841.89 point high page, so something d points below the top edge appears in the expected
// strings as 841.89 - d.
FlowLayout a4_layout() {
    FlowDocument doc;
    doc.margin_left = 72;
    return pinned_layout(doc);
}

// Emits one page and gives back its content stream and page dictionary.
struct Emitted {
    std::string content;
    QPDFObjectHandle page;
};

// emit_page takes the items over and must leave the vector empty, which is checked for each page.
// The page just written is the last in the output's list. Its raw stream bytes are read, so the
// comparisons hold only while emission leaves the content stream unfiltered.
Emitted emit(FlowLayout& layout, std::vector<FlowPageItem> items) {
    emit_page(layout, items);
    EXPECT_TRUE(items.empty());
    QPDFObjectHandle page = layout.output.document().qpdf().getObject(layout.output.pages().back());
    return {core::pdf::buffer_string(page.getKey("/Contents").getRawStreamData()), page};
}

// `top` is the distance from the page's top edge down to the line. The fixed height of 12 does not
// enter any expected position.
FlowPageItem line_at(std::vector<LineItem> items, double top) {
    FlowLine line;
    line.items = std::move(items);
    line.height = 12;
    return {FlowItem{std::move(line)}, top};
}

// Position, baseline and font index keep their defaults, so such a run in a line at top 0 is drawn
// at 72 841.89 with /F0.
TextItem text(std::string t, double size = 11, Colour colour = {0, 0, 0}) {
    TextItem item;
    item.text = std::move(t);
    item.size = size;
    item.colour = colour;
    return item;
}

// The hexadecimal glyph string the font gives (subset ids are stable once given out).
std::string hex(FlowLayout& layout, std::string_view t) { return layout.fonts[0].font.encode_text(t); }

TEST(FlowEmit, WorkedExamples) {
    FlowLayout layout = a4_layout();
    TextItem run = text("Hello");
    // The baseline is measured down from the line's top: 841.89 - 72 - 8.8 = 761.09.
    run.baseline = 8.8;
    Emitted page = emit(layout, {line_at({run}, 72)});
    EXPECT_EQ(page.content, "BT\n/F0 11 Tf\n0 0 0 rg\n1 0 0 1 72 761.09 Tm\n" + hex(layout, "Hello") + " Tj\nET\n");
    QPDFObjectHandle resources = page.page.getKey("/Resources");
    EXPECT_EQ(resources.getKeys(), std::set<std::string>{"/Font"});
    EXPECT_EQ(resources.getKey("/Font").getKeys(), std::set<std::string>{"/F0"});
    // The page refers to the font by an object id the font has before it is embedded, so pages can
    // be written while glyphs are still being added.
    EXPECT_EQ(resources.getKey("/Font").getKey("/F0").getObjGen(), layout.fonts[0].font.id());

    // The row's lower edge is 841.89 - 100 - 20 = 721.89. The cell's text is inset by 3 points
    // from the left and 2 from the top, giving 75 and 739.89.
    TableRowItem row;
    row.height = 20;
    row.borders = true;
    FlowRowCell cell;
    cell.width = 100;
    cell.background = Colour{0.9f, 0.9f, 0.9f};
    FlowLine inside;
    inside.items.push_back(text("x"));
    cell.lines.push_back(inside);
    row.cells.push_back(cell);
    page = emit(layout, {{FlowItem{row}, 100}});
    // The order matters because later operators paint over earlier ones: background, then text,
    // then the border, so a fill cannot cover the text or half of the frame's stroke.
    EXPECT_EQ(page.content, "0.9 0.9 0.9 rg\n72 721.89 100 20 re\nf\nBT\n/F0 11 Tf\n0 0 0 rg\n1 0 0 1 75 739.89 Tm\n" +
                                hex(layout, "x") + " Tj\nET\n0.5 w\n0 G\n72 721.89 100 20 re\nS\n");
}

TEST(FlowEmit, TextStateIsWrittenOnlyWhenItChanges) {
    FlowLayout layout = a4_layout();
    TextItem bold = text("b");
    bold.fake_bold = true;
    TextItem italic = text("i", 12);
    italic.fake_italic = true;
    // The empty run must leave no trace, not even a Tm. The repeated "a" shows that font and
    // colour carry over from run to run, while the position is written again for each.
    Emitted page = emit(layout, {line_at({text("a"), text("a"), text(""), bold, bold, text("c"), italic,
                                          text("d", 12, {1, 0, 0})},
                                         0)});
    const std::string a = hex(layout, "a"), b = hex(layout, "b"), c = hex(layout, "c"), i = hex(layout, "i"),
                      d = hex(layout, "d");
    const std::string tm = "1 0 0 1 72 841.89 Tm\n";
    // Fake bold is fill and stroke (2 Tr) with a stroke width of 0.03 of the size, 11 * 0.03 =
    // 0.33. Its three operators are repeated for the second bold run, and the next ordinary run
    // must reset the mode with 0 Tr or it would be stroked too. Fake italic lives in the matrix
    // (the 0.2 shear), so it needs no reset. "d" keeps size 12 and therefore changes the colour
    // alone.
    EXPECT_EQ(page.content, "BT\n/F0 11 Tf\n0 0 0 rg\n" + tm + a + " Tj\n" + tm + a + " Tj\n" +
                                "2 Tr\n0.33 w\n0 0 0 RG\n" + tm + b + " Tj\n" + "2 Tr\n0.33 w\n0 0 0 RG\n" + tm + b +
                                " Tj\n" + "0 Tr\n" + tm + c + " Tj\n" + "/F0 12 Tf\n1 0 0.2 1 72 841.89 Tm\n" + i +
                                " Tj\n" + "1 0 0 rg\n" + tm + d + " Tj\nET\n");
}

TEST(FlowEmit, WordSpacingMakesTJArrays) {
    struct Case {
        std::string text;
        double spacing;
        std::vector<std::string> pieces;  // texts between adjustments; empty: a plain Tj
    };
    // An adjustment follows each U+0020 but neither a tab nor a no-break space. A trailing space
    // still gets one, which leaves an empty string as the last array element. The last two cases
    // sit on either side of the threshold: from 0.000001 points on, the spacing is written.
    const Case cases[] = {
        {"a b", 2, {"a ", "b"}},
        {"a b ", 2, {"a ", "b ", ""}},
        {"a\tb\u00A0c d", 2, {"a\tb\u00A0c ", "d"}},
        {"a b", 0.0000009, {}},
        {"a b", 0.000001, {"a ", "b"}},
    };
    for (const auto& c : cases) {
        FlowLayout layout = a4_layout();
        TextItem run = text(c.text, 10);
        run.word_spacing = c.spacing;
        Emitted page = emit(layout, {line_at({run}, 0)});
        std::string show;
        if (c.pieces.empty()) {
            show = hex(layout, c.text) + " Tj\n";
        } else {
            // TJ numbers are thousandths of the font size and are subtracted from the position, so
            // widening is negative: 2 / 10 * 1000 gives -200, and 0.000001 / 10 * 1000 gives
            // -0.0001.
            const std::string adjust = c.spacing == 2 ? "-200" : "-0.0001";
            show = "[";
            for (size_t k = 0; k < c.pieces.size(); ++k) {
                std::string h = c.pieces[k].empty() ? "<>" : hex(layout, c.pieces[k]);
                show += h + (k + 1 < c.pieces.size() ? adjust : "");
            }
            show += "] TJ\n";
        }
        EXPECT_EQ(page.content, "BT\n/F0 10 Tf\n0 0 0 rg\n1 0 0 1 72 841.89 Tm\n" + show + "ET\n") << c.text;
    }
}

TEST(FlowEmit, LayersResourcesAndEmptyPages) {
    FlowLayout layout = a4_layout();
    // A line without items still makes a page, with an empty stream and an empty resource
    // dictionary.
    Emitted empty = emit(layout, {line_at({}, 0)});
    EXPECT_EQ(empty.content, "");
    EXPECT_TRUE(empty.page.getKey("/Resources").getKeys().empty());
    EXPECT_FALSE(empty.page.hasKey("/Annots"));

    // An empty dictionary is enough as a picture, since emission refers to it by object id alone.
    // Its index in `pictures` gives the name /Im0.
    layout.pictures.push_back(layout.output.document().qpdf().makeIndirectObject(QPDFObjectHandle::newDictionary()).getObjGen());
    // The last field of FillRectItem picks the layer: false paints it before the text, true after
    // it. The blue rectangle comes first in the line but is drawn after the picture and the white
    // one, just ahead of the frame.
    Emitted drawn = emit(layout, {line_at({FillRectItem{1, 2, 3, 4, {0, 0, 1}, true}, PictureItem{5, 6, 7, 8, 0},
                                           FillRectItem{0, 0, 1, 1, {1, 1, 1}, false}, FrameItem{0, 0, 2, 2}},
                                          10)});
    // The picture is placed by its lower left corner: x is 72 + 5 = 77 and y is 841.89 - 10 - 6 -
    // 8 = 817.89. The stroke settings open the upper layer once.
    EXPECT_EQ(drawn.content,
              "q\n7 0 0 8 77 817.89 cm\n/Im0 Do\nQ\n1 1 1 rg\n72 830.89 1 1 re\nf\n"
              "0.5 w\n0 G\n0 0 1 rg\n73 825.89 3 4 re\nf\n72 829.89 2 2 re\nS\n");
    QPDFObjectHandle resources = drawn.page.getKey("/Resources");
    EXPECT_EQ(resources.getKeys(), std::set<std::string>{"/XObject"});
    EXPECT_EQ(resources.getKey("/XObject").getKey("/Im0").getObjGen(), layout.pictures[0]);

    // With a lower-layer rectangle alone, neither a text object nor the stroke settings may be
    // written.
    Emitted rows_only = emit(layout, {line_at({FillRectItem{0, 0, 1, 1, {1, 0, 0}, false}}, 0)});
    EXPECT_EQ(rows_only.content.find("BT"), std::string::npos);
    EXPECT_EQ(rows_only.content.find("0.5 w"), std::string::npos);

    // Three bordered cells, one without background or lines, each framed in full; the
    // second line of a cell sits below the first by its height and the larger spacing.
    TableRowItem row;
    row.height = 30;
    row.borders = true;
    for (double x : {0.0, 100.0, 200.0}) row.cells.push_back(FlowRowCell{{}, std::nullopt, x, 100});
    FlowLine first, second;
    first.items.push_back(text("p"));
    first.height = 10;
    first.space_after = 3;
    second.items.push_back(text("q"));
    second.height = 10;
    second.space_before = 5;
    row.cells[1].lines = {first, second};
    // The second cell's text starts at 72 + 100 + 3 = 175. Between its lines the larger of
    // space_after 3 and space_before 5 counts, not their sum: 841.89 - 2 - 10 - 5 = 824.89.
    Emitted framed = emit(layout, {{FlowItem{row}, 0}});
    const std::string strokes = "0.5 w\n0 G\n72 811.89 100 30 re\nS\n172 811.89 100 30 re\nS\n272 811.89 100 30 re\nS\n";
    EXPECT_TRUE(framed.content.ends_with(strokes)) << framed.content;
    EXPECT_NE(framed.content.find("1 0 0 1 175 839.89 Tm\n"), std::string::npos);  // top 2
    EXPECT_NE(framed.content.find("1 0 0 1 175 824.89 Tm\n"), std::string::npos);  // top 2 + 10 + 5
}

TEST(FlowEmit, LinksAndAnchors) {
    FlowLayout layout = a4_layout();
    auto link = [](std::string target) { return LinkAreaItem{std::move(target), 0, 0, 10, 10}; };
    // Eleven targets go three ways: four become URI annotations at once, the two starting with "#"
    // wait for the finish, and the other five (other schemes, a relative path, an empty target)
    // leave no annotation.
    Emitted page = emit(layout, {line_at({link("https://example.com/a b"), link("#later"), link("#"),
                                          link("JavaScript:alert(1)"), link(" javascript:x"), link("file:///etc/passwd"),
                                          link("notes/readme.html"), link(""), link(" MAILTO:a@b.c "),
                                          link("ftp://h/f"), link("HTTP://X"),
                                          AnchorItem{"top", 0, std::nullopt}, AnchorItem{"dup", 2, "Title"}},
                                         2),
                                 line_at({AnchorItem{"dup", 0, std::nullopt}}, 100)});
    std::vector<std::string> uris;
    for (auto annot : page.page.getKey("/Annots").getArrayAsVector())
        uris.push_back(annot.getKey("/A").getKey("/URI").getStringValue());
    // Surrounding spaces are cut and an inner space becomes %20, but the scheme keeps the case it
    // was typed in.
    EXPECT_EQ(uris, (std::vector<std::string>{"https://example.com/a%20b", "MAILTO:a@b.c", "ftp://h/f", "HTTP://X"}));
    ASSERT_EQ(layout.pending_links.size(), 2u);
    EXPECT_EQ(layout.pending_links[0].anchor, "later");
    // A bare "#" is queued with an empty anchor name; the finish decides what becomes of it.
    EXPECT_EQ(layout.pending_links[1].anchor, "");
    EXPECT_DOUBLE_EQ(layout.pending_links[0].box.y1, 841.89 - 2);
    // 2 points below the top edge: the destination is the edge, not 4 points above the line.
    EXPECT_DOUBLE_EQ(layout.anchors.at("top").y, 841.89);
    EXPECT_DOUBLE_EQ(layout.anchors.at("dup").y, 841.89);  // the first one stays
    // A heading is recorded for the anchor that has a title, with the anchor's second field as its
    // level. "top" and the later "dup" have none.
    ASSERT_EQ(layout.headings.size(), 1u);
    EXPECT_EQ(layout.headings[0].title, "Title");
    EXPECT_EQ(layout.headings[0].level, 2);

    // The scheme is compared without regard to case.
    for (const char* target : {"http://a", "https://a", "ftp://a", "mailto:a", "HtTpS://a"})
        EXPECT_TRUE(is_safe_uri(target)) << target;
    // Targets without a scheme are refused as well, and a drive letter does not pass for one.
    for (const char* target : {"javascript:x", "file:///x", "data:text/html,x", "x.html", "", "//host/x", "c:\\x"})
        EXPECT_FALSE(is_safe_uri(target)) << target;
}

}  // namespace
