// The HTML walk into the flow model: block and inline elements, white space, anchors and
// links, tables and lists; nesting and budgets that must end in a sentence, not a crash.
#include "core/html/html.hpp"

#include <gtest/gtest.h>

namespace {

using namespace core;

// Each call starts with a new budget, so no case is limited by the one before. A refusal fails the
// test and yields an empty document, on which a later block lookup throws rather than reading past
// the end.
flow::FlowDocument walk(const std::string& markup) {
    package::ConversionBudget budget;
    auto doc = html::html_to_flow(markup, budget);
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().text);
    return doc ? std::move(*doc) : flow::FlowDocument{};
}

// Returns a reference into doc, which must therefore outlive it. Both a missing block and a block
// of another kind throw, which gtest reports as a failure of that test.
const flow::FlowParagraph& paragraph(const flow::FlowDocument& doc, size_t i) {
    return std::get<flow::FlowParagraph>(doc.blocks.at(i).content);
}

std::string text_of(const flow::FlowParagraph& p) {
    std::string out;
    for (const auto& run : p.runs) out += run.text;
    return out;
}

// Runs of spaces, tabs and line ends become one space, even across the edges of the bold element,
// and vanish at both ends of the paragraph. The title is collapsed in the same way.
TEST(HtmlWalk, WhiteSpaceCollapsesOutsidePreAndLinesStayInside) {
    auto doc = walk("<html><head><title> The  Title </title><style>p{}</style></head><body>"
                    "<p>  one\n\t two  <b> three </b> four </p><pre>\n a  b\n c</pre>"
                    "<p>x<br>  y</p><script>hidden()</script></body></html>");
    EXPECT_EQ(doc.title, "The Title");
    // Two paragraphs and the pre block. The style and script elements leave no blocks behind.
    ASSERT_EQ(doc.blocks.size(), 3u);
    const auto& first = paragraph(doc, 0);
    EXPECT_EQ(text_of(first), "one two three four");
    ASSERT_EQ(first.runs.size(), 3u);
    EXPECT_TRUE(first.runs[1].bold);
    EXPECT_EQ(first.runs[1].size, 11);
    EXPECT_EQ(first.runs[0].generic_family, 0);  // serif
    const auto& pre = paragraph(doc, 1);
    // The line end right after the opening tag is dropped, as HTML asks; all other white space in
    // a pre element is kept.
    EXPECT_EQ(text_of(pre), " a  b\n c");
    EXPECT_EQ(pre.runs[0].generic_family, 2);
    // A br becomes a line end inside the same paragraph, and the spaces after it are dropped.
    EXPECT_EQ(text_of(paragraph(doc, 2)), "x\ny");
    EXPECT_EQ(doc.page_width, 595.276);
}

TEST(HtmlWalk, InlineMarkupSetsTheRunLook) {
    struct Case {
        const char* markup;
        // A pointer to member lets one loop check a different flag of the run for each row.
        bool flow::FlowRun::* flag;
    };
    const Case cases[] = {
        {"<i>w</i>", &flow::FlowRun::italic},       {"<em>w</em>", &flow::FlowRun::italic},
        {"<u>w</u>", &flow::FlowRun::underline},    {"<s>w</s>", &flow::FlowRun::strikethrough},
        {"<strong>w</strong>", &flow::FlowRun::bold},
    };
    for (const auto& c : cases) {
        auto doc = walk(std::string("<p>a ") + c.markup + "</p>");
        const auto& p = paragraph(doc, 0);
        ASSERT_EQ(p.runs.size(), 2u) << c.markup;
        // The plain text before the element must stay plain, otherwise a flag set on the whole
        // paragraph would pass as well.
        EXPECT_FALSE(p.runs[0].*c.flag) << c.markup;
        EXPECT_TRUE(p.runs[1].*c.flag) << c.markup;
    }
    auto doc = walk("<p>x<sup>2</sup><sub>i</sub></p>");
    EXPECT_EQ(paragraph(doc, 0).runs[1].vertical_position, 1);
    EXPECT_EQ(paragraph(doc, 0).runs[2].vertical_position, 2);
}

TEST(HtmlWalk, HeadingsListsAndRulesAreBlocks) {
    auto doc = walk("<h2>Part <i>one</i></h2><ol start=3><li>c</li><li>d<ul><li>inner</li></ul></li></ol>"
                    "<hr><blockquote>q</blockquote>");
    // The heading, items c, d and inner, the rule and the quote. The nested item is a block of its
    // own beside its parent, not inside it.
    ASSERT_EQ(doc.blocks.size(), 6u);
    const auto& h = paragraph(doc, 0);
    EXPECT_TRUE(h.heading);
    EXPECT_EQ(h.heading_level, 2);
    EXPECT_EQ(text_of(h), "Part one");
    EXPECT_EQ(h.runs[0].size, 18);
    // Numbering starts from the list's start attribute, so the items are "3." and "4."; the nested
    // list has its own bullet marker.
    EXPECT_EQ(paragraph(doc, 1).list_marker, "3.");
    EXPECT_EQ(paragraph(doc, 2).list_marker, "4.");
    EXPECT_EQ(paragraph(doc, 3).list_marker, "\xE2\x80\xA2");
    // Since the blocks are flat, the deeper indent is what shows that the item is nested.
    EXPECT_GT(paragraph(doc, 3).left_indent, paragraph(doc, 2).left_indent);
    EXPECT_TRUE(std::holds_alternative<flow::HorizontalRule>(doc.blocks[4].content));
    EXPECT_GT(paragraph(doc, 5).left_indent, 0);
    EXPECT_EQ(text_of(paragraph(doc, 5)), "q");
}

TEST(HtmlWalk, TablesKeepSpansHeaderRowsAndNestedTables) {
    auto doc = walk("<table><caption>Cap</caption><tr><th>A</th><th>B</th></tr>"
                    "<tr><td colspan=2>wide</td></tr><tr><td>1</td><td><table><tr><td>in</td></tr></table></td></tr>"
                    "</table><p>after</p>");
    // The caption becomes an ordinary paragraph ahead of the table, so there are three blocks.
    ASSERT_EQ(doc.blocks.size(), 3u);
    EXPECT_EQ(text_of(paragraph(doc, 0)), "Cap");
    const auto& table = std::get<flow::FlowTable>(doc.blocks[1].content);
    ASSERT_EQ(table.rows.size(), 3u);
    // The wide cell counts through its span of 2 and does not add a column.
    EXPECT_EQ(table.column_widths.size(), 2u);
    EXPECT_TRUE(table.rows[0].header);
    EXPECT_FALSE(table.rows[1].header);
    EXPECT_EQ(table.rows[1].cells[0].column_span, 2u);
    EXPECT_TRUE(std::get<flow::FlowParagraph>(table.rows[0].cells[0].blocks[0].content).runs[0].bold);
    // A cell holds blocks just as the document does, so the nested table sits inside the cell and
    // not in the outer list.
    const auto& inner = table.rows[2].cells[1].blocks.at(0);
    ASSERT_TRUE(std::holds_alternative<flow::FlowTable>(inner.content));
    EXPECT_EQ(text_of(paragraph(doc, 2)), "after");
}

TEST(HtmlWalk, IdsAnchorTheNextParagraphAndLinksFollowThem) {
    auto doc = walk("<p><a href='#end'>go</a> <a href='https://example.org/'>web</a> <a href='other.html'>x</a></p>"
                    "<div id='outer'><section id='end'><p>target</p></section></div>");
    const auto& links = paragraph(doc, 0).runs;
    // The runs are "go", the space after it, "web" and " x". The spaces between links carry no
    // link, so each link covers only its own text.
    ASSERT_EQ(links.size(), 4u);
    // The link comes before its target, so its final name is known only once the later paragraph
    // has been reached. It has to be rewritten from "#end" to match the anchor.
    EXPECT_EQ(links[0].link, "#outer");  // both ids fell on one paragraph: the first names it
    EXPECT_EQ(links[2].link, "https://example.org/");
    EXPECT_EQ(links[3].text, " x");
    EXPECT_FALSE(links[3].link);  // another file of a lone page goes nowhere
    EXPECT_EQ(paragraph(doc, 1).anchor, "outer");
}

TEST(HtmlWalk, PicturesComeFromTheContextAndAltTextStandsInForMissingOnes) {
    flow::FlowDocument doc = html::empty_html_document();
    package::ConversionBudget budget;
    // The context points to the budget and does not own it, so the budget must live as long as the
    // walk.
    html::WalkContext context;
    context.budget = &budget;
    // Returning nothing means the picture is missing; the walk then puts the alt text in its place
    // and goes on.
    context.picture = [](std::string_view src) -> std::optional<std::string> {
        if (src == "a.png") return std::string("PNGDATA");
        return std::nullopt;
    };
    // A drawing shows the pictures it places (a book's cover page) and nothing of its own text.
    auto root = html::parse_html("<p><img src='a.png' width='40' height='20px'><img src='b.png' alt='gone'></p>"
                                 "<svg xmlns:xlink='http://www.w3.org/1999/xlink'><text>label</text>"
                                 "<image xlink:href='a.png'/></svg>");
    ASSERT_TRUE(root);
    ASSERT_TRUE(html::append_html(*root, context, doc));
    const auto& runs = paragraph(doc, 0).runs;
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_TRUE(runs[0].picture);
    EXPECT_EQ(runs[0].picture->data, "PNGDATA");
    // Sizes in pixels become points at three quarters: 40 gives 30 and 20 gives 15. The "px" may
    // be written or left out.
    EXPECT_EQ(runs[0].picture->width, 30);
    EXPECT_EQ(runs[0].picture->height, 15);
    EXPECT_EQ(runs[1].text, "gone");
    const auto& drawn = paragraph(doc, 1).runs;
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_TRUE(drawn[0].picture);
    EXPECT_EQ(drawn[0].picture->data, "PNGDATA");
    // "PNGDATA" is 7 bytes and is placed twice. Every placement is charged, also when the same
    // picture returns.
    EXPECT_EQ(budget.picture_bytes, 14u);
}

TEST(HtmlWalk, DeepNestingAndSpentBudgetsAreRefusedInOneSentence) {
    const std::string refusal = "This document is too large or too deeply nested to convert.";
    std::string deep;
    // Opens 40,000 elements and closes none. The parser has to refuse this itself, before a walk
    // over such a tree could exhaust the stack.
    for (int i = 0; i < 20000; ++i) deep += "<div><span>";
    auto refused = html::parse_html(deep + "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, refusal);
    std::string shallow;
    for (int i = 0; i < 100; ++i) shallow += "<div>";
    // A hundred levels still parse, and unclosed elements are no error by themselves.
    EXPECT_TRUE(html::parse_html(shallow + "x"));

    package::ConversionBudget blocks;
    // Leaves room for one more block, and the markup has three paragraphs. Starting near the limit
    // avoids building a huge document.
    blocks.blocks = package::ConversionBudget::max_blocks - 1;
    auto too_many = html::html_to_flow("<p>a</p><p>b</p><p>c</p>", blocks);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().text, refusal);

    package::ConversionBudget text;
    // Four bytes are left for eight letters. The whole conversion is refused, not cut short.
    text.text_bytes = package::ConversionBudget::max_text_bytes - 4;
    auto too_long = html::html_to_flow("<p>aaaaaaaa</p>", text);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().text, refusal);
}

// The markup of old Mobipocket books: sizes from font elements, pages from mbp:pagebreak.
TEST(HtmlWalk, FontSizesAndMobipocketPageBreaks) {
    // Signed sizes count from the normal size 3: "+1" is size 4, or 13 points, and "-2" is size 1,
    // or 8. Results are held within 1 to 7, so "+9" gives 26 and "0" gives 8, while text that is
    // no number leaves the normal 11.
    const std::pair<const char*, double> sizes[] = {
        {"7", 26}, {"3", 11}, {"1", 8}, {"+1", 13}, {"-2", 8}, {"+9", 26}, {"0", 8}, {"big", 11}, {"", 11},
    };
    for (const auto& [size, points] : sizes) {
        auto doc = walk(std::string("<p><font size=\"") + size + "\">w</font></p>");
        EXPECT_EQ(paragraph(doc, 0).runs.at(0).size, points) << size;
    }
    auto doc = walk("<body><mbp:pagebreak/><p>one</p><mbp:pagebreak/><mbp:pagebreak/><p>two</p>"
                    "<table><tr><td>a<mbp:pagebreak/>b</td></tr></table></body>");
    // Reduces each block to a word or its text, so the place of the breaks among the blocks can be
    // compared in one go.
    std::vector<std::string> shape;
    for (const auto& block : doc.blocks) {
        if (std::holds_alternative<flow::PageBreak>(block.content)) shape.push_back("break");
        else if (const auto* p = std::get_if<flow::FlowParagraph>(&block.content)) shape.push_back(text_of(*p));
        else shape.push_back("table");
    }
    // None before the first text, one for two in a row, none inside a table.
    EXPECT_EQ(shape, (std::vector<std::string>{"one", "break", "two", "table"}));
}

}  // namespace
