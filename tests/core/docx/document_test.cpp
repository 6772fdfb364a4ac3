// Word documents written by hand as packages, read into flow documents.
#include "core/docx/document.hpp"
#include "core/docx/numbering.hpp"
#include "core/docx/pictures.hpp"
#include "core/docx/runs.hpp"
#include "core/pdf/error.hpp"
#include "core/zip/zip.hpp"
#include "core/flow/flow.hpp"
#include "../flow/pictures.hpp"

#include <gtest/gtest.h>

using namespace core;

namespace {

// The exact message shared by the tests for deep nesting and for text that grows through
// repetition. They compare it word for word, so a change of wording in the reader has to be made
// here as well.
const std::string too_large = "This document is too large or too deeply nested to convert.";

// The pieces of a package as bare XML, without their root elements. Tests fill it with designated
// initialisers, which must follow the order of declaration, so moving a field breaks them.
struct Parts {
    std::string body;  // the body's children
    // Like numbering and footnotes, an empty string leaves the whole part out of the package.
    std::string styles;
    std::string numbering;
    std::string footnotes;
    std::string rels;  // extra relationships of the document part
    // Path in the package and raw bytes. These go in as they are, so an XML part here needs its
    // own root element and namespace declarations.
    std::vector<std::pair<std::string, std::string>> extra;
};

// Builds the package in memory: the document part and its relationships are written in all cases,
// the other parts only when they have content.
std::string zipped(const Parts& parts) {
    zip::ZipWriter writer;
    // These prefixes may be used freely in the bodies, styles, numbering and footnotes of the
    // tests. Others, such as c, dgm or wps, have to be declared on the element that uses them.
    const std::string ns = R"( xmlns:w="w" xmlns:r="r" xmlns:a="a" xmlns:pic="p" xmlns:wp="wp" xmlns:mc="mc")";
    EXPECT_TRUE(writer.add_file("word/document.xml", "<w:document" + ns + "><w:body>" + parts.body + "</w:body></w:document>", true));
    EXPECT_TRUE(writer.add_file("word/_rels/document.xml.rels",
                                R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" + parts.rels +
                                    "</Relationships>",
                                true));
    // The braces keep the if inside the GoogleTest macro from pairing up with the outer one. The
    // same holds for the two parts below.
    if (!parts.styles.empty()) { EXPECT_TRUE(writer.add_file("word/styles.xml", "<w:styles" + ns + ">" + parts.styles + "</w:styles>", true)); }
    if (!parts.numbering.empty()) {
        EXPECT_TRUE(writer.add_file("word/numbering.xml", "<w:numbering" + ns + ">" + parts.numbering + "</w:numbering>", true));
    }
    if (!parts.footnotes.empty()) {
        EXPECT_TRUE(writer.add_file("word/footnotes.xml", "<w:footnotes" + ns + ">" + parts.footnotes + "</w:footnotes>", true));
    }
    for (const auto& [name, bytes] : parts.extra) EXPECT_TRUE(writer.add_file(name, bytes, true));
    return writer.finish().value();
}

// For input that should convert. A failure is recorded with the reader's message and an empty
// document is returned, so the test goes on. Tests that expect a refusal call read_docx
// themselves.
flow::FlowDocument read(const Parts& parts) {
    auto doc = docx::read_docx(zipped(parts));
    EXPECT_TRUE(doc) << pdf::core_error_text(doc.error());
    return doc ? std::move(*doc) : flow::FlowDocument{};
}

// A paragraph with one run. The text is not escaped, so it must be valid inside XML, and xml:space
// keeps blanks at its ends. The other two arguments are the children of pPr and rPr; a section
// passed as ppr makes this paragraph the last one of that section.
std::string p(const std::string& text, const std::string& ppr = {}, const std::string& rpr = {}) {
    return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// The index counts blocks of all kinds, not just paragraphs. A wrong index or another kind of
// block gives a shared empty paragraph, which is static so that the reference stays valid; a later
// runs.at(0) then throws, and GoogleTest reports that as a failure instead of the program
// crashing.
const flow::FlowParagraph& para(const flow::FlowDocument& doc, size_t i) {
    static const flow::FlowParagraph none;
    if (i >= doc.blocks.size()) return none;
    const auto* found = std::get_if<flow::FlowParagraph>(&doc.blocks[i].content);
    return found ? *found : none;
}

// Joins the runs without separators, so text that was split by formatting compares as one string.
// Line breaks and tabs are part of the run text.
std::string text(const flow::FlowParagraph& paragraph) {
    std::string out;
    for (const auto& run : paragraph.runs) out += run.text;
    return out;
}

// "P:text" per paragraph (with "[label]"), "T" per table, "|" per page break, "-" per rule,
// "I" per picture block.
std::string outline(const std::vector<flow::FlowBlock>& blocks) {
    // A numbered paragraph "a" followed by a table reads "P:[1.]a T". Blocks are parted by one
    // blank, and an empty paragraph still shows as "P:", which keeps it visible in the
    // comparisons.
    std::string out;
    for (const auto& block : blocks) {
        if (!out.empty()) out += ' ';
        if (const auto* paragraph = std::get_if<flow::FlowParagraph>(&block.content)) {
            out += "P:" + (paragraph->list_marker ? "[" + *paragraph->list_marker + "]" : std::string()) + text(*paragraph);
        } else if (std::holds_alternative<flow::FlowTable>(block.content)) {
            out += "T";
        } else if (std::holds_alternative<flow::PageBreak>(block.content)) {
            out += "|";
        } else if (std::holds_alternative<flow::HorizontalRule>(block.content)) {
            out += "-";
        } else {
            // What remains is taken to be a picture, so a new kind of block would show up as "I"
            // until it gets a branch of its own.
            out += "I";
        }
    }
    return out;
}

}  // namespace

// Content controls, insertions, customXml and smart tags are looked through at block level.
// Deletions are dropped with what they hold, both around a paragraph and around a run: a, the
// deleted X and the inserted b give "ab".
TEST(WordDocument, BodyWalkKeepsWrappedParagraphsAndDropsDeletedOnes) {
    const auto doc = read({.body = p("one") + "<w:sdt><w:sdtContent>" + p("two") + "</w:sdtContent></w:sdt><w:ins>" + p("three") +
                                   "</w:ins><w:del>" + p("gone") + "</w:del><w:customXml><w:smartTag>" + p("four") +
                                   "</w:smartTag></w:customXml>" + "<w:p><w:r><w:t>a</w:t></w:r><w:del><w:r><w:t>X</w:t></w:r></w:del>"
                                   "<w:ins><w:r><w:t>b</w:t></w:r></w:ins></w:p>"});
    EXPECT_EQ(outline(doc.blocks), "P:one P:two P:three P:four P:ab");
    // The package has no properties part, so there is no author to take.
    EXPECT_TRUE(doc.author.empty());
}

// Page sizes and margins are written in twentieths of a point: 12240 by 15840 gives 612 by 792
// points.
TEST(WordDocument, FirstSectionGivesThePage) {
    struct Case {
        std::string section;
        double width, height, top, left, right;
    };
    // With no section the page is A4 with margins of 56.7. A width of 1000, or 50 points, is
    // refused and takes the valid height with it, so both fall back. A top margin of -1440 counts
    // by its size, 72, and a left margin of 40000, or 2000 points, is held at 0.4 of the page
    // width: 595.276 * 0.4 = 238.1104.
    const Case cases[] = {
        {"", 595.276, 841.89, 56.7, 56.7, 56.7},
        {R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr>)", 612, 792, 56.7, 56.7, 56.7},
        {R"(<w:sectPr><w:pgSz w:w="1000" w:h="15840"/></w:sectPr>)", 595.276, 841.89, 56.7, 56.7, 56.7},
        {R"(<w:sectPr><w:pgMar w:top="-1440" w:left="40000"/></w:sectPr>)", 595.276, 841.89, 72, 238.1104, 56.7},
    };
    for (const auto& c : cases) {
        const auto doc = read({.body = p("x") + c.section});
        EXPECT_NEAR(doc.page_width, c.width, 1e-6) << c.section;
        EXPECT_NEAR(doc.page_height, c.height, 1e-6) << c.section;
        EXPECT_NEAR(doc.margin_top, c.top, 1e-6) << c.section;
        EXPECT_NEAR(doc.margin_left, c.left, 1e-6) << c.section;
        EXPECT_NEAR(doc.margin_right, c.right, 1e-6) << c.section;
    }
    // Two sections: the first one's page counts, and the section end breaks the page.
    const auto two = read({.body = p("a", R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr>)") + p("b") +
                                   R"(<w:sectPr><w:pgSz w:w="16838" w:h="11906"/></w:sectPr>)"});
    // The first section is upright and the last one lies on its side, so a width below the height
    // shows which of them was used.
    EXPECT_LT(two.page_width, two.page_height);
    EXPECT_EQ(outline(two.blocks), "P:a | P:b");

    // The section that follows a break says how it begins: a continuous one flows on, whatever
    // the type of the section before it.
    const std::string continuous = R"(<w:sectPr><w:type w:val="continuous"/></w:sectPr>)";
    const std::string next_page = R"(<w:sectPr><w:type w:val="nextPage"/></w:sectPr>)";
    const std::string untyped = "<w:sectPr/>";
    // The properties in a paragraph belong to the section that ends there. The break before b
    // therefore follows the second type and the break before c the last one; the first type
    // decides nothing. A section without a type starts a new page.
    const std::tuple<std::string, std::string, std::string, const char*> breaks[] = {
        {untyped, continuous, untyped, "P:a P:b | P:c"},
        {continuous, next_page, continuous, "P:a | P:b P:c"},
        {next_page, continuous, continuous, "P:a P:b P:c"},
    };
    for (const auto& [first, second, last, expected] : breaks) {
        const auto doc = read({.body = p("a", first) + p("b", second) + p("c") + last});
        EXPECT_EQ(outline(doc.blocks), expected) << first << second << last;
    }
}

TEST(WordDocument, Refusals) {
    // These bytes are not a zip archive. Only the presence of a message is checked, not its
    // wording.
    EXPECT_EQ(pdf::core_error_text(docx::read_docx("abc").error()).empty(), false);
    // Written by hand because zipped() puts a body into every document.
    zip::ZipWriter writer;
    ASSERT_TRUE(writer.add_file("word/document.xml", "<w:document xmlns:w=\"w\"><w:other/></w:document>", true));
    auto no_body = docx::read_docx(writer.finish().value());
    ASSERT_FALSE(no_body);
    EXPECT_EQ(pdf::core_error_text(no_body.error()), "This Word document has no text part that can be read.");

    std::string deep;
    // 250 pairs put the paragraph inside 500 elements. The reader has to answer with an error here
    // instead of recursing until the stack runs out.
    for (int i = 0; i < 250; ++i) deep += "<w:sdt><w:sdtContent>";
    deep += p("x");
    for (int i = 0; i < 250; ++i) deep += "</w:sdtContent></w:sdt>";
    auto nested = docx::read_docx(zipped({.body = deep}));
    ASSERT_FALSE(nested);
    EXPECT_EQ(pdf::core_error_text(nested.error()), too_large);

    // A styles part that does not parse is left out; the body still converts.
    const auto doc = read({.body = p("still here"), .styles = "<w:style"});
    EXPECT_EQ(outline(doc.blocks), "P:still here");
}

TEST(WordStyles, ChainsLoopsAndCombinationOrder) {
    // The chains under test: document defaults, then the style a style is based on, then the style
    // itself. Two styles point at each other and one at itself, and the heading names vary in
    // case, number and spelling.
    const std::string styles =
        R"(<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="20"/><w:color w:val="FF0000"/></w:rPr></w:rPrDefault></w:docDefaults>)"
        R"(<w:style w:type="paragraph" w:styleId="Base"><w:rPr><w:b/><w:sz w:val="30"/></w:rPr></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Child"><w:basedOn w:val="Base"/><w:rPr><w:i/></w:rPr></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="LoopA"><w:basedOn w:val="LoopB"/><w:rPr><w:i/></w:rPr></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="LoopB"><w:basedOn w:val="LoopA"/><w:rPr><w:b/></w:rPr></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Self"><w:basedOn w:val="Self"/><w:rPr><w:u w:val="single"/></w:rPr></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="H2"><w:name w:val="Heading 2"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="H3"><w:name w:val="HEADING 3"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="H10"><w:name w:val="heading 10"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Hx"><w:name w:val="heading +4"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Lvl"><w:name w:val="heading 5"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)"
        R"(<w:style w:type="table" w:styleId="TBold"><w:rPr><w:b/></w:rPr></w:style>)";
    auto style = [](const std::string& id) { return "<w:pStyle w:val=\"" + id + "\"/>"; };
    // The order of the paragraphs fixes the block numbers used below: child is 0, direct 1, and so
    // on to plain at 9 and the table at 10. Add new ones at the end.
    const auto doc = read({.body = p("child", style("Child")) + p("direct", style("Child"), "<w:b w:val=\"0\"/><w:sz w:val=\"16\"/>") +
                                   p("loopA", style("LoopA")) + p("self", style("Self")) + p("h2", style("H2")) + p("h3", style("H3")) +
                                   p("h10", style("H10")) + p("hx", style("Hx")) + p("lvl", style("Lvl")) + p("plain") +
                                   R"(<w:tbl><w:tblPr><w:tblStyle w:val="TBold"/></w:tblPr><w:tr><w:tc>)" + p("in table") +
                                   p("own wins", {}, "<w:b w:val=\"false\"/>") + "</w:tc></w:tr></w:tbl>",
                           .styles = styles});
    const auto& child = para(doc, 0).runs.at(0);
    // Bold comes from Base, italic from Child itself. The size is Base's 30 half-points, 15
    // points, which beats the default of 20, and the red comes from the defaults because neither
    // style sets a colour.
    EXPECT_TRUE(child.bold && child.italic);
    EXPECT_EQ(child.size, 15);
    EXPECT_EQ(child.colour, (flow::Colour{1, 0, 0}));
    const auto& direct = para(doc, 1).runs.at(0);
    // The run's own b="0" switches off what the style chain turned on; italic, which the run does
    // not mention, stays.
    EXPECT_FALSE(direct.bold);
    EXPECT_TRUE(direct.italic);
    EXPECT_EQ(direct.size, 8);
    // A loop ends after both styles have given their share: LoopA adds italic and LoopB bold.
    EXPECT_TRUE(para(doc, 2).runs.at(0).bold && para(doc, 2).runs.at(0).italic);
    EXPECT_TRUE(para(doc, 3).runs.at(0).underline);
    // Block and expected level, with 0 for no heading. Names match in any case and "+4" reads as
    // 4, but "heading 10" is no heading level. An outline level beats the name: 0 there means
    // level 1, although the name says heading 5.
    const std::pair<size_t, int> headings[] = {{4, 2}, {5, 3}, {6, 0}, {7, 4}, {8, 1}, {9, 0}};
    for (const auto& [index, level] : headings) {
        EXPECT_EQ(para(doc, index).heading, level > 0) << index;
        if (level > 0) { EXPECT_EQ(para(doc, index).heading_level, level) << index; }
    }
    const auto& table = std::get<flow::FlowTable>(doc.blocks.at(10).content);
    const auto& cell = table.rows.at(0).cells.at(0).blocks;
    // The table style's bold reaches the runs in the cell, yet a run's own setting still wins in
    // the second paragraph.
    EXPECT_TRUE(std::get<flow::FlowParagraph>(cell.at(0).content).runs.at(0).bold);
    EXPECT_FALSE(std::get<flow::FlowParagraph>(cell.at(1).content).runs.at(0).bold);
}

// Paragraphs of one style that ask for contextual spacing (Word's list paragraphs) keep no
// space between them; the space to a paragraph of another style stays.
TEST(WordProperties, ContextualSpacingDropsTheSpaceBetweenParagraphsOfOneStyle) {
    // Both styles ask for the same space, 120 and 160 twentieths, that is 6 points before and 8
    // after, so the differences below come from contextualSpacing alone.
    const std::string styles =
        R"(<w:style w:type="paragraph" w:styleId="ListParagraph"><w:pPr><w:spacing w:before="120" w:after="160"/><w:contextualSpacing/></w:pPr></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Plain"><w:pPr><w:spacing w:before="120" w:after="160"/></w:pPr></w:style>)";
    const std::string list = R"(<w:pStyle w:val="ListParagraph"/>)", plain = R"(<w:pStyle w:val="Plain"/>)";
    // The last paragraph keeps the list style but turns the setting off directly, which separates
    // "same style" from "asks for it".
    const auto doc = read({.body = p("one", list) + p("two", list) + p("three", list) + p("after", plain) + p("again", plain) +
                                   p("four", list) + p("off", list + "<w:contextualSpacing w:val=\"0\"/>"),
                           .styles = styles});
    struct Case {
        size_t index;
        double before, after;
    } cases[] = {
        {0, 6, 0}, {1, 0, 0}, {2, 0, 8},  // the list's own edges keep their space
        {3, 6, 8}, {4, 6, 8},             // the other style asks for nothing
        {5, 6, 0},                        // each drops its own side: this one asks...
        {6, 6, 8},                        // ...and the next, which turns it off, keeps its space before
    };
    for (const auto& c : cases) {
        EXPECT_EQ(para(doc, c.index).space_before, c.before) << c.index;
        EXPECT_EQ(para(doc, c.index).space_after, c.after) << c.index;
    }
}

TEST(WordProperties, ParagraphAndRunCases) {
    // Paragraph measures are in twentieths of a point and font sizes in half-points. A line value
    // without a rule counts 240 to a line; with the exact rule it is a height.
    const auto doc = read({.body = p("a", R"(<w:jc w:val="center"/><w:ind w:left="720" w:hanging="360"/><w:spacing w:before="-40" w:after="240" w:line="360"/><w:shd w:fill="auto"/>)") +
                                   p("b", R"(<w:jc w:val="both"/><w:spacing w:line="240" w:lineRule="exact"/>)", R"(<w:sz w:val="40"/>)") +
                                   p("Straße", {}, R"(<w:caps/><w:highlight w:val="yellow"/><w:vertAlign w:val="superscript"/>)") +
                                   p("hidden", {}, "<w:vanish/>") + R"(<w:p><w:pPr><w:pBdr><w:bottom w:val="single"/></w:pBdr></w:pPr></w:p>)"});
    const auto& a = para(doc, 0);
    EXPECT_EQ(a.alignment, 1);
    EXPECT_EQ(a.left_indent, 36);
    // A hanging indent is stored as a negative first line: 360 twentieths give -18.
    EXPECT_EQ(a.first_line_indent, -18);
    // A negative space before is raised to zero.
    EXPECT_EQ(a.space_before, 0);
    EXPECT_EQ(a.space_after, 12);
    // 360 is one and a half lines, and the result is 1.5 * 1.2 = 1.8.
    EXPECT_NEAR(a.line_spacing, 1.8, 1e-9);
    // The fill "auto" names no colour, so there must be no shading at all rather than a white or
    // black one.
    EXPECT_FALSE(a.shading);
    const auto& b = para(doc, 1);
    EXPECT_TRUE(b.justify);
    EXPECT_EQ(b.alignment, 0);
    // An exact height of 240 is 12 points. Spacing is kept as a multiple of the font size, which
    // is 40 half-points or 20 points here: 12 / 20 = 0.6.
    EXPECT_NEAR(b.line_spacing, 0.6, 1e-9);
    const auto& caps = para(doc, 2).runs.at(0);
    // Capitals may lengthen the text: ß turns into SS, so the run cannot be converted character
    // for character in place.
    EXPECT_EQ(caps.text, "STRASSE");
    EXPECT_EQ(caps.highlight, (flow::Colour{1, 1, 0}));
    EXPECT_EQ(caps.vertical_position, 1);
    // A hidden run leaves an empty paragraph that keeps its height.
    EXPECT_EQ(text(para(doc, 3)), "");
    EXPECT_EQ(para(doc, 3).runs.size(), 1u);
    // An empty paragraph whose bottom border is set becomes a rule and leaves no paragraph behind.
    EXPECT_TRUE(std::holds_alternative<flow::HorizontalRule>(doc.blocks.at(4).content));
}

TEST(WordNumbering, CountersFormatsAndBullets) {
    // Lists 1 and 3 share one definition, but 3 restarts its first level at 5. List 2 is a bullet
    // from a symbol font, and list 4 has Roman numerals with a second level in legal style. No
    // list 9 is defined.
    const std::string numbering =
        R"(<w:abstractNum w:abstractNumId="1">)"
        R"(<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/><w:pPr><w:ind w:left="360"/></w:pPr></w:lvl>)"
        R"(<w:lvl w:ilvl="1"><w:numFmt w:val="lowerLetter"/><w:lvlText w:val="%2."/></w:lvl>)"
        R"(<w:lvl w:ilvl="2"><w:numFmt w:val="lowerRoman"/><w:lvlText w:val="%1.%2.%3"/></w:lvl></w:abstractNum>)"
        R"(<w:abstractNum w:abstractNumId="2"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:lvlText w:val=")"
        "\xEF\x82\xB7"  // U+F0B7
        R"("/><w:rPr><w:rFonts w:ascii="Symbol"/></w:rPr></w:lvl></w:abstractNum>)"
        R"(<w:abstractNum w:abstractNumId="3"><w:lvl w:ilvl="0"><w:numFmt w:val="upperRoman"/><w:lvlText w:val="%1."/></w:lvl>)"
        R"(<w:lvl w:ilvl="1"><w:isLgl/><w:lvlText w:val="%1.%2"/></w:lvl></w:abstractNum>)"
        R"(<w:num w:numId="1"><w:abstractNumId w:val="1"/></w:num>)"
        R"(<w:num w:numId="2"><w:abstractNumId w:val="2"/></w:num>)"
        R"(<w:num w:numId="3"><w:abstractNumId w:val="1"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="5"/></w:lvlOverride></w:num>)"
        R"(<w:num w:numId="4"><w:abstractNumId w:val="3"/></w:num>)";
    auto num = [](int id, int level) {
        return "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" + std::to_string(id) + "\"/></w:numPr>";
    };
    const auto doc = read({.body = p("a", num(1, 0)) + p("b", num(1, 0)) + p("c", num(1, 1)) + p("d", num(1, 1)) + p("e", num(1, 0)) +
                                   p("f", num(1, 2)) + p("g", num(2, 0)) + p("h", num(3, 0)) + p("i", num(3, 0)) + p("j", num(9, 0)) +
                                   p("k", num(4, 0)) + p("l", num(4, 0)) + p("m", num(4, 1)),
                           .numbering = numbering});
    // A higher level starts the lower ones again, so after e the unused second level of f shows
    // its first value: 3.a.i. List 3 counts on its own from 5, and j, whose list does not exist,
    // stays a plain paragraph. Legal style writes the Roman II of the level above as 2, which
    // gives 2.1.
    EXPECT_EQ(outline(doc.blocks), "P:[1.]a P:[2.]b P:[a.]c P:[b.]d P:[3.]e P:[3.a.i]f P:[\u2022]g P:[5.]h P:[6.]i P:j P:[I.]k P:[II.]l P:[2.1]m");
    // The indent of 360 twentieths comes from the list level, as the paragraph sets none itself.
    EXPECT_EQ(para(doc, 0).left_indent, 18);

    EXPECT_EQ(docx::roman_numeral(1994), "mcmxciv");
    EXPECT_EQ(docx::roman_numeral(0), "");
    // The function itself has no upper limit: 64,000 is 64 times m. Keeping labels short is left
    // to format_number, which writes 4000 in plain digits.
    EXPECT_EQ(docx::roman_numeral(64'000), std::string(64, 'm'));
    // Letters repeat after z: 28 is 26 + 2, so the second letter stands twice. Ordinals ending in
    // 12 or 13 take "th", hence 12th and 113th, while 22 takes "nd".
    const std::tuple<int64_t, const char*, const char*> formats[] = {
        {4, "lowerRoman", "iv"}, {4000, "lowerRoman", "4000"}, {28, "upperLetter", "BB"}, {7, "decimalZero", "07"}, {-3, "decimal", "-3"}, {3, "none", ""},
        {1, "ordinal", "1st"}, {2, "ordinal", "2nd"}, {3, "ordinal", "3rd"}, {4, "ordinal", "4th"}, {12, "ordinal", "12th"}, {113, "ordinal", "113th"},
        {22, "ordinal", "22nd"}};
    // The format's name is joined to both sides so that a failure tells which case it was, even
    // where the result is empty.
    for (const auto& [value, format, expected] : formats) EXPECT_EQ(docx::format_number(value, format) + " " + format, std::string(expected) + " " + format);
}

// Word writes a format older readers lack as a choice with a fallback: the fallback's
// roman numerals give the labels.
TEST(WordNumbering, AFormatInAnAlternateChoiceTakesItsFallback) {
    const std::string numbering =
        R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><mc:AlternateContent xmlns:mc="mc">)"
        R"(<mc:Choice Requires="w14"><w:numFmt w:val="custom" w:format="i, ii, iii, ..."/></mc:Choice>)"
        R"(<mc:Fallback><w:numFmt w:val="lowerRoman"/></mc:Fallback></mc:AlternateContent><w:lvlText w:val="%1."/></w:lvl>)"
        R"(</w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="1"/></w:num>)";
    const std::string list = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";
    const auto doc = read({.body = p("a", list) + p("b", list) + p("c", list), .numbering = numbering});
    // The level has no start value, so counting begins at 1. A reader that took the choice instead
    // would meet the format "custom" and no Roman numerals.
    EXPECT_EQ(outline(doc.blocks), "P:[i.]a P:[ii.]b P:[iii.]c");
}

TEST(WordTables, SpansMergesPlaceholdersAndDepth) {
    const std::string cell = "<w:tc>" + p("c") + "</w:tc>";
    // Three grid columns and three rows. The first row has a span written as 2.9 and starts a
    // merge, the second sits in a content control and skips two columns, and the third is deleted.
    const auto doc = read({.body = R"(<w:tbl><w:tblPr><w:tblBorders><w:top w:val="nil"/></w:tblBorders></w:tblPr><w:tblGrid><w:gridCol w:w="2000"/><w:gridCol w:w="3000"/><w:gridCol w:w="5000"/></w:tblGrid>)"
                                   R"(<w:tr><w:trPr><w:tblHeader/></w:trPr><w:tc><w:tcPr><w:gridSpan w:val="2.9"/><w:vMerge w:val="restart"/><w:shd w:fill="D9E2F3"/></w:tcPr>)" +
                                   p("top") + "</w:tc>" + cell +
                                   R"(</w:tr><w:sdt><w:sdtContent><w:tr><w:trPr><w:gridBefore w:val="2"/><w:tblHeader w:val="off"/></w:trPr><w:tc><w:tcPr><w:vMerge/><w:tcBorders><w:top w:val="single"/></w:tcBorders></w:tcPr>)" +
                                   p("hidden by merge") + "</w:tc></w:tr></w:sdtContent></w:sdt><w:del><w:tr>" + cell + "</w:tr></w:del></w:tbl>"});
    const auto& table = std::get<flow::FlowTable>(doc.blocks.at(0).content);
    // The widths stay in the file's own units and are not turned into points.
    EXPECT_EQ(table.column_widths, (std::vector<double>{2000, 3000, 5000}));
    EXPECT_TRUE(table.borders);  // turned on by the cell's own border
    // The row in the content control counts, the deleted one does not.
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_TRUE(table.rows[0].header);
    EXPECT_FALSE(table.rows[1].header);
    // The fraction of 2.9 is dropped, so this cell and the one after it fill the three columns.
    EXPECT_EQ(table.rows[0].cells.at(0).column_span, 2u);
    EXPECT_EQ(table.rows[0].cells.at(0).background, (flow::Colour{217.f / 255, 226.f / 255, 243.f / 255}));
    // The two skipped columns become one empty cell of span 2 in front, which keeps the real cell
    // in the third column.
    ASSERT_EQ(table.rows[1].cells.size(), 2u);
    EXPECT_EQ(table.rows[1].cells[0].column_span, 2u);
    // A cell that continues a merge loses its content, so "hidden by merge" must not appear.
    EXPECT_TRUE(table.rows[1].cells[1].blocks.empty());

    // Seven tables nested: the innermost one's cells become paragraphs of the sixth.
    std::string nested = p("deepest");
    for (int i = 0; i < 7; ++i) nested = "<w:tbl><w:tr><w:tc>" + nested + "</w:tc></w:tr></w:tbl>";
    const auto deep = read({.body = nested});
    // Walks down through the first cell of six tables. The size is checked before front() is
    // called, and the pointer stays valid because deep outlives the loop.
    const std::vector<flow::FlowBlock>* blocks = &deep.blocks;
    for (int level = 0; level < 6; ++level) {
        ASSERT_EQ(blocks->size(), 1u) << level;
        const auto* table_block = std::get_if<flow::FlowTable>(&blocks->front().content);
        ASSERT_TRUE(table_block) << level;
        blocks = &table_block->rows.at(0).cells.at(0).blocks;
    }
    EXPECT_EQ(outline(*blocks), "P:deepest");
}

// The body makes blocks in this order: a link, a field link, a paragraph cut in two by a page
// break, and the paragraph with notes. The blocks are therefore numbered 0 to 5, with the break at
// 3.
TEST(WordRuns, FieldsLinksSymbolsAndNotes) {
    const std::string rels = R"(<Relationship Id="rIdWeb" Type="http://x/hyperlink" Target="https://example.com/" TargetMode="External"/>)"
                             R"(<Relationship Id="rIdFile" Type="http://x/hyperlink" Target="file:///etc/passwd" TargetMode="External"/>)";
    const auto doc = read(
        {.body = R"(<w:p><w:hyperlink r:id="rIdWeb"><w:r><w:t>web</w:t></w:r></w:hyperlink><w:r><w:t xml:space="preserve"> plain</w:t></w:r></w:p>)"
                 R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> HYPERLINK "http://a.test/x y" \o "tip"</w:instrText></w:r>)"
                 R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>field</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)"
                 R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>)"
                 R"(<w:r><w:sym w:char="F0FC"/><w:br/><w:tab/><w:t>x</w:t><w:br w:type="page"/><w:t>y</w:t></w:r></w:p>)"
                 R"(<w:p><w:r><w:t>note</w:t><w:footnoteReference w:id="2"/><w:footnoteReference w:id="9"/></w:r></w:p>)",
         .footnotes = R"(<w:footnote w:id="2"><w:p><w:r><w:footnoteRef/><w:t xml:space="preserve"> The note.</w:t><w:footnoteReference w:id="2"/></w:r></w:p></w:footnote>)",
         .rels = rels});
    const auto& link = para(doc, 0);
    ASSERT_EQ(link.runs.size(), 2u);
    EXPECT_EQ(link.runs[0].link, "https://example.com/");
    // The link ends with its element; the run after it must not carry it on.
    EXPECT_FALSE(link.runs[1].link);
    // The target comes from the field's instruction, and the quotes let it contain a blank. The \o
    // tip is not part of it.
    EXPECT_EQ(para(doc, 1).runs.at(0).link, "http://a.test/x y");
    // The PAGE field has no stored result and adds nothing. The symbol F0FC becomes a tick, and
    // the line break and tab become characters of the text; the page break ends the paragraph
    // before y.
    EXPECT_EQ(text(para(doc, 2)), "\u2713\n\tx");
    EXPECT_TRUE(std::holds_alternative<flow::PageBreak>(doc.blocks.at(3).content));
    EXPECT_EQ(text(para(doc, 4)), "y");
    // References are numbered as they come, so the one to note 9, which does not exist, still gets
    // its mark 2.
    EXPECT_EQ(text(para(doc, 5)), "note12");
    EXPECT_EQ(para(doc, 5).runs.back().vertical_position, 1);
    // The rule, then the one note found, its mark leading, no mark for the reference inside it.
    EXPECT_EQ(outline(doc.blocks).substr(outline(doc.blocks).rfind(" - ")), " - P:1 The note.");

    // A field with just a bookmark has no outside target, the keyword must be in capitals, and an
    // unquoted target ends at the first blank.
    EXPECT_EQ(docx::hyperlink_target(R"(HYPERLINK \l "place")"), std::nullopt);
    EXPECT_EQ(docx::hyperlink_target("hyperlink http://a"), std::nullopt);
    EXPECT_EQ(docx::hyperlink_target("HYPERLINK http://a/b c"), "http://a/b");
    // Nothing, a surrogate, a value above 10FFFF and text that is not hexadecimal all give a
    // bullet, so a bad code never yields an invalid character.
    for (const char* code : {"", "D800", "110000", "zz"}) EXPECT_EQ(docx::symbol_character(code), U'\u2022') << code;
    EXPECT_EQ(docx::symbol_character("2D"), U'\u2013');
}

TEST(WordBudget, RepeatedNotesAndLabelsEndTheConversion) {
    // One 64 KB note referred to 10,000 times.
    std::string refs;
    // A small file that would grow to 65,536 * 10,000 bytes, about 655 MB of note text, if each
    // reference copied the note. The limit has to count what is produced, not what is read.
    for (int i = 0; i < 10'000; ++i) refs += R"(<w:footnoteReference w:id="1"/>)";
    auto notes = docx::read_docx(zipped({.body = "<w:p><w:r>" + refs + "</w:r></w:p>",
                                          .footnotes = "<w:footnote w:id=\"1\">" + p(std::string(65'536, 'n')) + "</w:footnote>"}));
    ASSERT_FALSE(notes);
    EXPECT_EQ(pdf::core_error_text(notes.error()), too_large);

    // A 40 KB label pattern in each of 8,000 numbered paragraphs.
    std::string body;
    // Here the growth comes from the labels: 8,000 * 40,000 characters are about 320 MB. The
    // paragraphs give no level and fall to level 0, the one the long pattern belongs to.
    for (int i = 0; i < 8'000; ++i) body += R"(<w:p><w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr></w:p>)";
    auto labels = docx::read_docx(zipped(
        {.body = body,
         .numbering = R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:lvlText w:val=")" + std::string(40'000, '%') +
                      R"(1"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="1"/></w:num>)"}));
    ASSERT_FALSE(labels);
    EXPECT_EQ(pdf::core_error_text(labels.error()), too_large);
}

TEST(WordPictures, SizesAlignmentAndTheDocumentBudget) {
    // Only the first bytes resemble a PNG. That is enough here, because reading keeps the bytes
    // and nothing in this test draws them.
    const std::string small = "\x89PNG small picture bytes";
    std::string rels;
    std::vector<std::pair<std::string, std::string>> parts;
    // Five distinct 60 MiB parts: four fit in the 256 MiB budget, the fifth is not read,
    // and a small picture after it still fits.
    for (int i = 1; i <= 5; ++i) {
        // Zeros pack down to almost nothing, so the package stays small while the unpacked parts
        // count in full: four make 240 MiB, and a fifth would make 300.
        std::string big(size_t{60} << 20, '\0');
        big.replace(0, 4, "\x89PNG");
        parts.emplace_back("word/media/big" + std::to_string(i) + ".png", std::move(big));
    }
    parts.emplace_back("word/media/small.png", small);
    parts.emplace_back("word/media/pic.emf", "\x01\x00\x00\x00 not a picture we show");
    for (int i = 1; i <= 5; ++i) {
        rels += "<Relationship Id=\"b" + std::to_string(i) + "\" Type=\"http://x/image\" Target=\"media/big" + std::to_string(i) + ".png\"/>";
    }
    rels += R"(<Relationship Id="s" Type="http://x/image" Target="media/small.png"/><Relationship Id="e" Type="http://x/image" Target="media/pic.emf"/>)";
    // Extents are in EMU, 12,700 to a point, so 1905000 by 952500 is 150 by 75 points.
    auto inline_picture = [](const std::string& id, const std::string& cx) {
        return "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"" + cx + "\" cy=\"952500\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" +
               id + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
    };
    std::string body;
    for (int i = 1; i <= 5; ++i) body += inline_picture("b" + std::to_string(i), "1905000");
    body += inline_picture("s", "127000000") + inline_picture("e", "0");
    // An anchored picture and a text box in one paragraph. The picture becomes a block before the
    // paragraph and the box's text a paragraph after it.
    body += R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:t>anchored</w:t><w:drawing><wp:anchor><wp:positionH><wp:align>center</wp:align></wp:positionH><wp:extent cx="1905000" cy="952500"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed="s"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>)"
            R"(<wps:txbx xmlns:wps="wps"><w:txbxContent>)" + p("boxed") + "</w:txbxContent></wps:txbx></wp:anchor></w:drawing></w:r></w:p>";
    const auto doc = read({.body = body, .rels = rels, .extra = std::move(parts)});
    // The picture left out at the budget leaves an empty paragraph in its place; the EMF one,
    // which cannot be drawn, a box that says so, and the notice counts it.
    EXPECT_EQ(outline(doc.blocks), "I I I I P: I T I P:anchored P:boxed");
    EXPECT_EQ(doc.left_out, "1 picture (EMF, WMF or another format) could not be drawn; boxes with their text stand in their place.");
    const auto& first = std::get<flow::FlowPicture>(doc.blocks.at(0).content);
    EXPECT_EQ(first.width, 150);
    EXPECT_EQ(first.height, 75);
    // Block 5 comes after the four pictures that fit and the empty paragraph of the fifth. Finding
    // the small one here shows that running out of room for one picture does not shut out the
    // next.
    const auto& last_small = std::get<flow::FlowPicture>(doc.blocks.at(5).content);
    EXPECT_EQ(last_small.data, small);
    EXPECT_EQ(last_small.width, 5000);  // 10,000 points wide, held at 5000
    const auto& anchored = std::get<flow::FlowPicture>(doc.blocks.at(7).content);
    // The alignment comes with the picture's own block, which is apart from its paragraph in the
    // result.
    EXPECT_EQ(anchored.alignment, 1);
    EXPECT_EQ(anchored.data, small);
    // An inch is 72 points and a pixel three quarters of one, so 100px gives 75. A unit the
    // function does not know counts as points, and a property that is absent gives nullopt.
    EXPECT_EQ(docx::vml_style_length("width:2in;height:1in", "height"), 72);
    EXPECT_EQ(docx::vml_style_length("width:100px", "width"), 75);
    EXPECT_EQ(docx::vml_style_length("width:5em", "width"), 5);
    EXPECT_EQ(docx::vml_style_length("height:5pt", "width"), std::nullopt);
}

// GIF and BMP pictures are kept and drawn, as PNG and JPEG are.
TEST(WordPictures, GifAndBmpPicturesAreDrawn) {
    std::vector<std::pair<std::string, std::string>> parts = {{"word/media/a.gif", flow_test::one_pixel_gif},
                                                              {"word/media/b.bmp", flow_test::make_bmp(8, 4)}};
    const std::string rels = R"(<Relationship Id="g" Type="http://x/image" Target="media/a.gif"/>)"
                             R"(<Relationship Id="b" Type="http://x/image" Target="media/b.bmp"/>)";
    auto inline_picture = [](const std::string& id) {
        return "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"952500\" cy=\"476250\"/><a:graphic><a:graphicData><pic:pic>"
               "<pic:blipFill><a:blip r:embed=\"" + id + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline>"
               "</w:drawing></w:r></w:p>";
    };
    const auto doc = read({.body = inline_picture("g") + inline_picture("b"), .rels = rels, .extra = std::move(parts)});
    EXPECT_EQ(outline(doc.blocks), "I I");
    // Laying out the document goes further than the outline: it shows that the bytes can be turned
    // into PDF images.
    auto pdf = flow::layout_document(doc);
    ASSERT_TRUE(pdf) << pdf::core_error_text(pdf.error());
    size_t images = 0;
    // The stream test comes first because the other objects have no stream dictionary to ask. The
    // comparison adds 1 for an image and 0 otherwise.
    for (auto& object : pdf->qpdf().getAllObjects())
        images += object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image");
    EXPECT_EQ(images, 2u);
}

// A chart and a SmartArt graphic leave a box with their text, and the notice names them.
TEST(WordPictures, ChartsAndSmartArtLeaveBoxesWithTheirText) {
    // The title is split into two runs without a blank between them. One series name sits in a
    // cached reference, the other directly in the element, and both have to be found.
    const std::string chart =
        R"(<c:chartSpace xmlns:c="c" xmlns:a="a"><c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>Sales</a:t></a:r>)"
        R"(<a:r><a:t>by year</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:barChart>)"
        R"(<c:ser><c:tx><c:strRef><c:strCache><c:pt idx="0"><c:v>North</c:v></c:pt></c:strCache></c:strRef></c:tx></c:ser>)"
        R"(<c:ser><c:tx><c:v>South</c:v></c:tx></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>)";
    // The point of type doc and the one of type parTrans carry text that must not show. A point
    // without a type counts as a node, and one with two paragraphs gives two lines.
    const std::string data =
        R"(<dgm:dataModel xmlns:dgm="d" xmlns:a="a"><dgm:ptLst><dgm:pt modelId="0" type="doc"><dgm:t><a:p><a:r><a:t>whole</a:t></a:r></a:p></dgm:t></dgm:pt>)"
        R"(<dgm:pt modelId="1"><dgm:t><a:p><a:r><a:t>Plan</a:t></a:r></a:p></dgm:t></dgm:pt>)"
        R"(<dgm:pt modelId="2" type="parTrans"><dgm:t><a:p><a:r><a:t>link</a:t></a:r></a:p></dgm:t></dgm:pt>)"
        R"(<dgm:pt modelId="3" type="node"><dgm:t><a:p><a:r><a:t>Do</a:t></a:r></a:p><a:p><a:r><a:t>Check</a:t></a:r></a:p></dgm:t></dgm:pt>)"
        R"(</dgm:ptLst></dgm:dataModel>)";
    const std::string rels = R"(<Relationship Id="c1" Type="http://x/chart" Target="charts/chart1.xml"/>)"
                             R"(<Relationship Id="d1" Type="http://x/diagramData" Target="diagrams/data1.xml"/>)";
    auto frame = [](const std::string& graphic) {
        return "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"3810000\" cy=\"1270000\"/><a:graphic><a:graphicData>" + graphic +
               "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
    };
    // The third frame names a relationship that does not exist, so there is no chart to take text
    // from.
    const auto doc = read({.body = p("before") + frame(R"(<c:chart xmlns:c="c" r:id="c1"/>)") +
                                   frame(R"(<dgm:relIds xmlns:dgm="d" r:dm="d1"/>)") + frame(R"(<c:chart xmlns:c="c" r:id="none"/>)"),
                           .rels = rels,
                           .extra = {{"word/charts/chart1.xml", chart}, {"word/diagrams/data1.xml", data}}});
    EXPECT_EQ(outline(doc.blocks), "P:before T T T");
    // The lines of a box are the paragraphs of its single cell. Empty ones are skipped here
    // because the box is filled up with them to keep the graphic's height.
    auto box_lines = [&](size_t block) {
        std::vector<std::string> lines;
        const auto& table = std::get<flow::FlowTable>(doc.blocks.at(block).content);
        for (const auto& b : table.rows.at(0).cells.at(0).blocks) {
            const auto& line = text(std::get<flow::FlowParagraph>(b.content));
            if (!line.empty()) lines.push_back(line);
        }
        return lines;
    };
    EXPECT_EQ(box_lines(1), (std::vector<std::string>{"[Chart]", "Sales by year", "North", "South"}));
    EXPECT_EQ(box_lines(2), (std::vector<std::string>{"[SmartArt graphic]", "Plan", "Do", "Check"}));
    EXPECT_EQ(box_lines(3), (std::vector<std::string>{"[Chart]"}));  // its part is missing: the box alone
    // 100 points high: about seven lines of 14 points.
    EXPECT_GE(std::get<flow::FlowTable>(doc.blocks.at(1).content).rows.at(0).cells.at(0).blocks.size(), 7u);
    // The chart without a part is counted as well, which makes two.
    EXPECT_EQ(doc.left_out, "2 charts and 1 SmartArt graphic could not be drawn; boxes with their text stand in their place.");
}

TEST(WordTables, CellsKeepTheirVerticalAlignment) {
    // An empty argument leaves vAlign out, and that must give the same 0 as an explicit "top".
    auto cell = [](const std::string& align) {
        return "<w:tc><w:tcPr>" + (align.empty() ? std::string() : "<w:vAlign w:val=\"" + align + "\"/>") + "</w:tcPr>" + p("x") + "</w:tc>";
    };
    const auto doc = read({.body = "<w:tbl><w:tr>" + cell("") + cell("top") + cell("center") + cell("bottom") + "</w:tr></w:tbl>"});
    const auto& table = std::get<flow::FlowTable>(doc.blocks.at(0).content);
    std::vector<int> alignments;
    for (const auto& c : table.rows.at(0).cells) alignments.push_back(c.vertical_alignment);
    EXPECT_EQ(alignments, (std::vector<int>{0, 0, 1, 2}));
}

// Headers and footers are not converted, but the notice counts those that hold text: a part
// used by two sections once, an empty one not at all. Vertical text is named too.
TEST(WordDocument, TheNoticeNamesHeadersFootersAndVerticalText) {
    auto section = [](const std::string& refs, const std::string& more = {}) { return "<w:sectPr>" + refs + more + "</w:sectPr>"; };
    // Both sections of the first document use these four references, so a count by reference would
    // give eight instead of the three parts that hold text.
    const std::string refs = R"(<w:headerReference w:type="default" r:id="h1"/><w:footerReference w:type="default" r:id="f1"/>)"
                             R"(<w:footerReference w:type="first" r:id="f2"/><w:headerReference w:type="even" r:id="h2"/>)";
    const std::string rels = R"(<Relationship Id="h1" Type="http://x/header" Target="header1.xml"/>)"
                             R"(<Relationship Id="h2" Type="http://x/header" Target="header2.xml"/>)"
                             R"(<Relationship Id="f1" Type="http://x/footer" Target="footer1.xml"/>)"
                             R"(<Relationship Id="f2" Type="http://x/footer" Target="footer2.xml"/>)";
    // Makes a part with its own root and namespace, since extra parts are stored without any
    // wrapping.
    auto part = [](const char* root, const std::string& text) {
        return std::string("<w:") + root + R"( xmlns:w="w">)" + (text.empty() ? "<w:p/>" : p(text)) + "</w:" + root + ">";
    };
    // header2 holds nothing but blanks and is not counted. That leaves one header and two footers.
    const Parts parts{.body = p("body") + "<w:p><w:pPr>" + section(refs) + "</w:pPr></w:p>" + section(refs),
                      .rels = rels,
                      .extra = {{"word/header1.xml", part("hdr", "Company name")},
                                {"word/header2.xml", part("hdr", "   ")},
                                {"word/footer1.xml", part("ftr", "Page")},
                                {"word/footer2.xml", part("ftr", "Confidential")}}};
    EXPECT_EQ(read(parts).left_out, "Headers and footers are not converted: 1 header and 2 footers with text are left out.");

    // The copy keeps all four parts and relationships and changes only the body. The count must
    // follow the references in the body, so the parts nobody refers to stay out of it.
    Parts one = parts;
    one.body = p("body") + section(R"(<w:footerReference w:type="default" r:id="f1"/>)");
    EXPECT_EQ(read(one).left_out, "Headers and footers are not converted: 1 footer with text is left out.");
    one.body = p("body") + section("", R"(<w:textDirection w:val="tbRl"/>)");
    EXPECT_EQ(read(one).left_out, "Text written vertically is set horizontally.");
    // The direction is set on a table cell this time, not on a section, and gives the same notice.
    one.body = "<w:tbl><w:tr><w:tc><w:tcPr><w:textDirection w:val=\"btLr\"/></w:tcPr>" + p("turned") + "</w:tc></w:tr></w:tbl>";
    EXPECT_EQ(read(one).left_out, "Text written vertically is set horizontally.");
    // lrTb is ordinary horizontal text, so setting a direction is not enough to cause a notice.
    one.body = p("body") + section("", R"(<w:textDirection w:val="lrTb"/>)");
    EXPECT_EQ(read(one).left_out, "");
}
