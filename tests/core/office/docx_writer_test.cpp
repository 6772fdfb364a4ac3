// The Word package an export writes, read back through our ZIP reader: list numbering from
// the markers on the page, tables taking their glyphs out of the paragraphs, pictures, the
// title and text that XML cannot hold as it is.
#include "core/office/docx_writer.hpp"

#include "flowed_pages.hpp"
#include "core/flow/flow.hpp"
#include "core/pdf/save.hpp"
#include "core/zip/zip.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace {

using core::office::ExportSource;

// Builds small PDFs, reads them into an ExportSource, has docx_package write the Word package and
// searches the XML parts for what must be there. The path is the same throughout: lines_pdf or
// another maker gives the bytes, read turns them into a source, and parts unzips the written
// package into a map by part name. Several tests change the source between reading and writing,
// adding their own tables or a second page, so the writer's input is known exactly. The last test
// sends right-to-left text through the layout engine and also lets python-docx read the result.
struct Line {
    double x, y;
    std::string text;
    bool bold = false;
    int size = 12;
};

// Parentheses and backslashes get a backslash in front, because a bare one could end the PDF
// string early or start an escape: "a) first" becomes "(a\) first)".
std::string pdf_string(const std::string& text) {
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

// One page of Helvetica lines at the given places; an Info Title when given.
std::string lines_pdf(const std::vector<Line>& lines, const std::string& title = "") {
    std::string content = "BT";
    // Tm replaces the text matrix instead of adding to it, so x and y are page coordinates from
    // the bottom left, whatever line came before. F1 and F2 are the plain and bold Helvetica named
    // in the page's resources below.
    for (const auto& l : lines)
        content += std::string(l.bold ? " /F2 " : " /F1 ") + std::to_string(l.size) + " Tf 1 0 0 1 " + std::to_string(l.x) + " " +
                   std::to_string(l.y) + " Tm " + pdf_string(l.text) + " Tj";
    content += " ET";
    // Objects are numbered by their place in this list, counted from 1, and references such as "4
    // 0 R" rely on it: a new object put in the middle would shift the ones after it.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
        "/F2 6 0 R >> >> >>",
        test::stream_object(content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
        "<< /Title " + pdf_string(title) + " >>",
    };
    // The Info dictionary, object 7, is in the list either way; without a title the trailer just
    // doesn't point to it.
    return test::make_pdf(objects, title.empty() ? "/Root 1 0 R" : "/Root 1 0 R /Info 7 0 R");
}

// Two layers are unwrapped, the result of the call and the value inside it, and either may be
// empty. A failure is noted by the EXPECT and an empty source is returned, so callers that index
// pages check the page count first.
ExportSource read(const std::string& pdf) {
    auto source = core::office::read_pages(std::make_shared<const std::string>(pdf), {}, core::office::Detail::Pictures,
                                             [] { return false; });
    EXPECT_TRUE(source && *source);
    return source && *source ? std::move(**source) : ExportSource{};
}

// The package's parts by name.
std::map<std::string, std::string> parts(const ExportSource& source) {
    auto package = core::office::docx_package(source);
    EXPECT_TRUE(package);
    std::map<std::string, std::string> out;
    // After a failure the map is empty or lacks the unreadable part. The callers' at() then
    // throws, which ends the test instead of letting it search an empty text.
    if (!package) return out;
    auto archive = core::zip::ZipArchive::parse(*package);
    EXPECT_TRUE(archive);
    if (!archive) return out;
    for (const auto& entry : archive->entries) {
        auto data = core::zip::read_entry(*package, entry);
        EXPECT_TRUE(data) << entry.name;
        if (data) out[entry.name] = *data;
    }
    return out;
}

// Each paragraph of the body: its numbering instance (0 when none) and its text.
std::vector<std::pair<int, std::string>> body_paragraphs(const std::string& document) {
    std::vector<std::pair<int, std::string>> out;
    // The lazy match stops at the first closing tag, and since "." matches no line break, only
    // paragraphs written without one are seen. The bracket right after "w:p" keeps "<w:pPr>" from
    // counting as a paragraph.
    static const std::regex paragraph("<w:p>(.*?)</w:p>"), num("<w:numId w:val=\"(\\d+)\"/>"),
        text("<w:t xml:space=\"preserve\">([^<]*)</w:t>");
    for (auto p = std::sregex_iterator(document.begin(), document.end(), paragraph); p != std::sregex_iterator(); ++p) {
        // Copied into a named string because the match and the iterators below keep pointing into
        // the text they search; a temporary would be gone before they are used.
        const std::string body = (*p)[1];
        std::smatch m;
        const int id = std::regex_search(body, m, num) ? std::stoi(m[1]) : 0;
        std::string joined;
        for (auto t = std::sregex_iterator(body.begin(), body.end(), text); t != std::sregex_iterator(); ++t)
            joined += (*t)[1];
        out.emplace_back(id, joined);
    }
    return out;
}

TEST(DocxWriter, ListMarkersBecomeNumberedParagraphsOfTheirOwnKind) {
    // Lists are kept apart by a larger paragraph between them.
    std::vector<Line> lines;
    double y = 740;
    // Items go down in steps of 24 points, the separator follows 36 below the last one, and 12
    // more are left after it. From y = 740 the first two items land at 716 and 692, their
    // separator at 656 and the next group's first item at 620.
    auto add = [&](std::vector<std::string> texts) {
        for (auto& t : texts) lines.push_back({72, y -= 24, t});
        lines.push_back({72, y -= 36, "Plain words between the lists", false, 16});
        y -= 12;
    };
    add({"a) first letter", "b) second letter"});
    add({"a. alone starts no list"});
    // "i" and "v" are letters too. All five must share one numbering that is lowerRoman from 1,
    // not lowerLetter from 9.
    add({"i. first roman", "ii. second roman", "iii. third roman", "iv. fourth roman", "v. fifth roman"});
    // Beginning at 3 shows that the start value is kept. After the gap, 6 is numbered although it
    // stands alone, unlike the lone letter two groups up.
    add({"3. third", "4. fourth", "6. sixth"});
    add({"(A) upper one", "(B) upper two"});
    add({"- a dash alone is no marker"});
    add({"2023 was a year"});
    // The groups above have used up the page: 15 items and 7 separators bring y to 44, and this
    // heading lands at 8. Another group would push it below the page's edge.
    lines.push_back({72, y -= 36, "1. Larger numbered heading", false, 18});
    const auto package = parts(read(lines_pdf(lines)));
    const auto paragraphs = body_paragraphs(package.at("word/document.xml"));
    // id_of holds one id per text, the last one seen, while listing keeps all paragraphs in order,
    // so that a failure shows the whole numbering.
    std::map<std::string, int> id_of;
    std::string listing;
    for (const auto& [id, text] : paragraphs) {
        id_of[text] = id;
        listing += std::to_string(id) + " " + text + "\n";
    }
    SCOPED_TRACE(listing);
    // Checked before the at() calls below, which would throw on a missing text without naming it.
    // List items are looked up without their marker, the others with it.
    for (const char* text : {"first letter", "second letter", "first roman", "fifth roman", "third", "fourth", "sixth",
                             "upper one", "Plain words between the lists", "- a dash alone is no marker",
                             "2023 was a year", "a. alone starts no list", "1. Larger numbered heading"})
        ASSERT_TRUE(id_of.contains(text)) << text;
    // The marker leaves the text: the numbering draws it.
    for (const char* item : {"first letter", "first roman", "third", "upper one"}) EXPECT_NE(id_of.at(item), 0) << item;
    EXPECT_EQ(id_of.at("first letter"), id_of.at("second letter"));
    EXPECT_EQ(id_of.at("first roman"), id_of.at("fifth roman"));
    EXPECT_EQ(id_of.at("third"), id_of.at("fourth"));
    EXPECT_NE(id_of.at("fourth"), id_of.at("sixth"));  // a skipped number starts again
    EXPECT_EQ(id_of.at("Plain words between the lists"), 0);
    EXPECT_EQ(id_of.at("- a dash alone is no marker"), 0);
    EXPECT_EQ(id_of.at("2023 was a year"), 0);
    EXPECT_EQ(id_of.at("a. alone starts no list"), 0);
    EXPECT_EQ(id_of.at("1. Larger numbered heading"), 0);
    // The style element is followed at once by the end of the paragraph properties, so the heading
    // carries no numbering, and its "1." is still part of the text.
    EXPECT_NE(package.at("word/document.xml").find("<w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t xml:space=\"preserve\">1. Larger"),
              std::string::npos);

    // Each numbering instance's format, start and marker text.
    const std::string& numbering = package.at("word/numbering.xml");
    // Two lookups: the instance's w:num gives the abstractNumId, and that abstractNum gives the
    // values. They are joined as format, start and marker text, for example "decimal 3 %1.", where
    // %1 is the place of the number. If either lookup fails the result is empty and the comparison
    // shows it.
    auto level_of = [&](int id) {
        const std::regex num("<w:num w:numId=\"" + std::to_string(id) + "\"><w:abstractNumId w:val=\"(\\d+)\"/>");
        std::smatch m;
        if (!std::regex_search(numbering, m, num)) return std::string();
        // Takes the first start, format and marker text that follow the abstractNum's opening tag
        // in exactly this order; writing those elements in another order would break the match.
        const std::regex abstract("<w:abstractNum w:abstractNumId=\"" + std::string(m[1]) +
                                  "\">.*?<w:start w:val=\"(\\d+)\"/><w:numFmt w:val=\"(\\w+)\"/><w:lvlText w:val=\"([^\"]*)\"");
        std::smatch a;
        if (!std::regex_search(numbering, a, abstract)) return std::string();
        return std::string(a[2]) + " " + std::string(a[1]) + " " + std::string(a[3]);
    };
    EXPECT_EQ(level_of(id_of.at("first letter")), "lowerLetter 1 %1)");
    EXPECT_EQ(level_of(id_of.at("first roman")), "lowerRoman 1 %1.");
    EXPECT_EQ(level_of(id_of.at("third")), "decimal 3 %1.");
    EXPECT_EQ(level_of(id_of.at("sixth")), "decimal 6 %1.");
    EXPECT_EQ(level_of(id_of.at("upper one")), "upperLetter 1 (%1)");
}

TEST(DocxWriter, TableGlyphsLeaveTheParagraphsAndTitleAndMarkupAreEscaped) {
    const std::string pdf = lines_pdf({{72, 700, "Fish & <Chips> \"fried\""},
                                       {72, 640, "Cell one"},
                                       {300, 640, "Cell two"},
                                       {72, 580, "After the table"}},
                                      "Menu & Prices");
    ExportSource source = read(pdf);
    ASSERT_EQ(source.pages.size(), 1u);
    auto& page = source.pages[0];
    EXPECT_EQ(source.title, "Menu & Prices");
    // One row of two cells holding the middle line's glyphs.
    core::tables::Table table;
    // The box is left, bottom, right, top in points with y going up, so the row edges run from the
    // top, 660, to the bottom, 630. The two cell texts at y = 640 lie inside it, the lines at 700
    // and 580 outside.
    table.box = {60, 630, 400, 660};
    table.column_edges = {60, 250, 400};
    table.row_edges = {660, 630};
    table.rows.resize(1);
    for (const char* text : {"Cell one", "Cell two"}) {
        core::tables::Cell cell{text, {}};
        const std::size_t line = table.rows[0].size() + 1;
        // A cell lays claim to its glyphs by their index in the page's text. Without these indexes
        // the writer could not tell which words of the page already stand in the table.
        for (std::size_t g = page.text.lines[line].start; g < page.text.lines[line].end; ++g) cell.glyphs.push_back(g);
        table.rows[0].push_back(cell);
    }
    page.tables.push_back(table);
    const auto package = parts(source);
    const std::string& document = package.at("word/document.xml");
    const auto table_at = document.find("<w:tbl>");
    ASSERT_NE(table_at, std::string::npos);
    EXPECT_LT(document.find("Fish &amp; &lt;Chips&gt; &quot;fried&quot;"), table_at);
    EXPECT_GT(document.find("After the table"), document.find("</w:tbl>"));
    EXPECT_EQ(document.find("Cell one"), document.rfind("Cell one")) << "the cell's words once, in the table";
    EXPECT_GT(document.find("Cell two"), table_at);
    // Column widths are in twentieths of a point: (250 - 60) * 20 = 3800 and (400 - 250) * 20 =
    // 3000.
    EXPECT_NE(document.find("<w:gridCol w:w=\"3800\"/><w:gridCol w:w=\"3000\"/>"), std::string::npos);
    EXPECT_NE(package.at("docProps/core.xml").find("<dc:title>Menu &amp; Prices</dc:title>"), std::string::npos);

    // XML 1.0 allows neither U+0001 nor U+FFFE (the bytes EF BF BE), so both vanish, while the tab
    // is allowed and stays. The literal is split because a hex escape takes in all hex digits that
    // follow: unsplit, the "b" and the "d" would become part of the escapes before them.
    EXPECT_EQ(core::office::xml_text("a\x01" "b\tc\xEF\xBF\xBE" "d<&>"), "ab\tcd&lt;&amp;&gt;");
}

// A cell's look comes along: bold when its glyphs are, centred or right-aligned where its
// words sit so between the cell's edges.
TEST(DocxWriter, TableCellsKeepTheirBoldAndAlignment) {
    // Columns 60-260, 260-460 and 460-660; "Total" in bold and centred, "Left" at the left
    // edge, "12.50" against the right one.
    const std::string pdf = lines_pdf({{140, 640, "Total"}, {264, 640, "Left"}, {620, 640, "12.50"}});
    ExportSource source = read(pdf);
    ASSERT_EQ(source.pages.size(), 1u);
    auto& page = source.pages[0];
    // The text layer gives a style only to embedded faces: the first line is marked bold here.
    for (std::size_t g = page.text.lines.at(0).start; g < page.text.lines.at(0).end; ++g) page.text.glyphs[g].style.bold = true;
    core::tables::Table table;
    table.box = {60, 630, 660, 660};
    // At 12 points "Total" is about 27 wide, which leaves 80 points to its left and 93 to its
    // right: near enough to count as centred. "Left" starts 4 points after its column's edge, and
    // "12.50", about 30 wide, ends some 10 before its own.
    table.column_edges = {60, 260, 460, 660};
    table.row_edges = {660, 630};
    table.rows.resize(1);
    for (std::size_t line = 0; line < 3; ++line) {
        core::tables::Cell cell{"", {}};
        for (std::size_t g = page.text.lines.at(line).start; g < page.text.lines.at(line).end; ++g) {
            cell.glyphs.push_back(g);
            cell.text += page.text.glyphs[g].text;
        }
        table.rows[0].push_back(cell);
    }
    page.tables.push_back(table);
    const std::string document = parts(source).at("word/document.xml");
    // Looks for the word as the whole content of an element and returns what stands between the
    // start of its paragraph and the word, which is where the paragraph's and the run's properties
    // are. A word that isn't found gives an empty string, which is why the failing texts are
    // printed.
    auto paragraph_of = [&](const std::string& word) {
        const auto at = document.find(">" + word + "<");
        const auto start = document.rfind("<w:p>", at);
        return at == std::string::npos || start == std::string::npos ? std::string() : document.substr(start, at - start);
    };
    EXPECT_NE(paragraph_of("Total").find("<w:jc w:val=\"center\"/>"), std::string::npos) << paragraph_of("Total");
    EXPECT_NE(paragraph_of("Total").find("<w:b/>"), std::string::npos) << paragraph_of("Total");
    EXPECT_EQ(paragraph_of("Left").find("<w:jc"), std::string::npos) << paragraph_of("Left");
    EXPECT_EQ(paragraph_of("Left").find("<w:b/>"), std::string::npos);
    EXPECT_NE(paragraph_of("12.50").find("<w:jc w:val=\"right\"/>"), std::string::npos) << paragraph_of("12.50");
}

TEST(DocxWriter, MergedCellsSpanColumnsAndRows) {
    // A 3 x 3 grid: "wide" over the first row's two first columns, "tall" down the last column.
    ExportSource source = read(lines_pdf({{72, 700, "Words above"}}));
    ASSERT_EQ(source.pages.size(), 1u);
    core::tables::Table table;
    table.box = {72, 400, 372, 490};
    table.column_edges = {72, 172, 272, 372};
    table.row_edges = {490, 460, 430, 400};
    // All nine cells exist in the grid, merged or not. A merge is held by its top left cell, as
    // text, glyphs, rows spanned, columns spanned and covered, and the other cells beneath it are
    // only marked covered.
    table.rows.assign(3, std::vector<core::tables::Cell>(3));
    table.rows[0][0] = {"wide", {}, 1, 2, false};
    table.rows[0][1].covered = true;
    table.rows[0][2] = {"tall", {}, 3, 1, false};
    table.rows[1][2].covered = table.rows[2][2].covered = true;
    table.rows[1][0].text = "b";
    table.rows[2][1].text = "c";
    source.pages[0].tables.push_back(table);
    const std::string document = parts(source).at("word/document.xml");
    const auto start = document.find("<w:tbl>");
    ASSERT_NE(start, std::string::npos);
    const std::string xml = document.substr(start, document.find("</w:tbl>") - start);
    std::vector<std::string> rows;
    static const std::regex row("<w:tr>(.*?)</w:tr>"), cell("<w:tc><w:tcPr>(.*?)</w:tcPr>(.*?)</w:tc>"),
        width("<w:tcW w:w=\"(\\d+)\""), text("<w:t xml:space=\"preserve\">([^<]*)</w:t>");
    for (auto r = std::sregex_iterator(xml.begin(), xml.end(), row); r != std::sregex_iterator(); ++r) {
        const std::string body = (*r)[1];
        std::string described;
        // Each cell is boiled down to its width, its merge marks and its text, so that a whole row
        // compares as one readable string.
        for (auto c = std::sregex_iterator(body.begin(), body.end(), cell); c != std::sregex_iterator(); ++c) {
            const std::string props = (*c)[1], content = (*c)[2];
            std::smatch m;
            described += "[";
            if (std::regex_search(props, m, width)) described += std::string(m[1]);
            if (props.find("<w:gridSpan w:val=\"2\"/>") != std::string::npos) described += " span2";
            if (props.find("<w:vMerge w:val=\"restart\"/>") != std::string::npos) described += " restart";
            else if (props.find("<w:vMerge/>") != std::string::npos) described += " merged";
            if (std::regex_search(content, m, text) && !std::string(m[1]).empty()) described += " " + std::string(m[1]);
            described += "]";
        }
        rows.push_back(described);
    }
    // A column is 100 points, so 2000 twentieths, and "wide" takes two of them, 4000. The cell it
    // covers is not written, which leaves two cells in the first row. Down a column it is
    // different: each row still needs its cell, with "restart" in the first and a bare vMerge in
    // those below.
    EXPECT_EQ(rows, (std::vector<std::string>{"[4000 span2 wide][2000 restart tall]", "[2000 b][2000][2000 merged]",
                                              "[2000][2000 c][2000 merged]"}));
}

TEST(DocxWriter, PicturesGoInlineAtTheirPlacedSizeAndThePageSetsTheSection) {
    // 40 x 20 pixels shown 144 x 72 points.
    ExportSource source = read(test::make_picture_pdf(40, 20, 144, 72));
    ASSERT_EQ(source.pages.size(), 1u);
    ASSERT_EQ(source.pages[0].pictures.size(), 1u);
    source.pages.push_back(source.pages[0]);  // the same picture on a second page is stored once
    const auto package = parts(source);
    EXPECT_TRUE(package.contains("word/media/image1.png"));
    EXPECT_FALSE(package.contains("word/media/image2.png"));
    const std::string& png = package.at("word/media/image1.png");
    // 24 bytes reach to the end of the height: 8 of signature, 8 of chunk length and type, then 4
    // each for width and height. Both are stored high byte first, so for sizes under 256 the last
    // byte, at 19 and at 23, holds the whole value.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<unsigned char>(png[19]), 40u);  // IHDR width
    EXPECT_EQ(static_cast<unsigned char>(png[23]), 20u);  // IHDR height
    const std::string& document = package.at("word/document.xml");
    // The extent is in EMU, 12700 to a point: 144 * 12700 = 1828800 and 72 * 12700 = 914400. The
    // 40 x 20 pixels play no part in it.
    EXPECT_NE(document.find("<wp:extent cx=\"1828800\" cy=\"914400\"/>"), std::string::npos);
    EXPECT_NE(document.find("<w:pageBreakBefore/>"), std::string::npos);
    // The page size is in twentieths of a point: 612 * 20 = 12240 and 792 * 20 = 15840.
    EXPECT_NE(document.find("<w:pgSz w:w=\"12240\" w:h=\"15840\"/>"), std::string::npos);
    EXPECT_NE(package.at("word/_rels/document.xml.rels").find("Target=\"media/image1.png\""), std::string::npos);
}

}  // namespace

namespace {

// A PDF of the paragraphs as the layout engine sets them, a page each.
std::string flowed_pdf(const std::vector<std::string>& paragraphs) {
    std::vector<core::flow::FlowBlock> blocks;
    for (const auto& text : paragraphs) {
        // The break goes before each paragraph except the first, so the document neither starts
        // nor ends with an empty page.
        if (!blocks.empty()) blocks.push_back(core::flow::FlowBlock{core::flow::PageBreak{}});
        blocks.push_back(flowed::paragraph(text));
    }
    return flowed::pdf(std::move(blocks));
}

TEST(DocxWriter, RightToLeftParagraphsAreWrittenInTheOrderTheyWereTyped) {
    TEST_NEEDS(flowed::has_arabic_face(), "fonts-noto-core");
    const std::vector<std::string> typed = {
        "مرحبا بالعالم لا إله إلا الله هذا اختبار 123 للنص",
        "שלום עולם זה מבחן 2024 עם abc בפנים",
        "A plain English paragraph",
    };
    const std::string pdf = flowed_pdf(typed);
    // The map is a temporary, so the part is copied out of it. A missing part gives an empty
    // string here, and the comparison of the texts then fails.
    const std::string document = parts(read(pdf))["word/document.xml"];
    const auto paragraphs = body_paragraphs(document);
    std::vector<std::string> texts;
    for (const auto& p : paragraphs) texts.push_back(p.second);
    // Word keeps right-to-left text in logical order and arranges it when showing it, so the typed
    // strings must come back exactly, not in the order their glyphs lie on the page.
    EXPECT_EQ(texts, typed);
    // The right-to-left paragraphs, and only they, say so, and so do their right-to-left runs.
    static const std::regex paragraph("<w:p>(.*?)</w:p>");
    std::vector<bool> bidi, rtl;
    for (auto p = std::sregex_iterator(document.begin(), document.end(), paragraph); p != std::sregex_iterator(); ++p) {
        // The closing tag in the pattern asks for bidi to be the last of the paragraph's
        // properties. For rtl one such run anywhere in the paragraph is enough.
        bidi.push_back((*p)[1].str().find("<w:bidi/></w:pPr>") != std::string::npos);
        rtl.push_back((*p)[1].str().find("<w:rtl/>") != std::string::npos);
    }
    // The parentheses around the vector keep the preprocessor from splitting the macro's arguments
    // at the commas between the braces.
    EXPECT_EQ(bidi, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(rtl, (std::vector<bool>{true, true, false}));
    // The numbers and Latin inside stay runs of their own, left to right.
    EXPECT_NE(document.find("<w:t xml:space=\"preserve\">2024 </w:t>"), std::string::npos);

    // python-docx reads the same paragraphs back.
    TEST_NEEDS(test::run({"/usr/bin/python3", "-c", "import docx"}).exit_code == 0, "python3-docx");
    test::TempDir dir;
    auto package = core::office::docx_package(read(pdf));
    ASSERT_TRUE(package);
    test::write_file(dir / "out.docx", *package);
    auto listed = test::run({"/usr/bin/python3", "-c",
                             "import docx, sys\nfor p in docx.Document(sys.argv[1]).paragraphs: print(p.text)",
                             (dir / "out.docx").string()});
    ASSERT_EQ(listed.exit_code, 0) << listed.out;
    EXPECT_EQ(listed.out, typed[0] + "\n" + typed[1] + "\n" + typed[2] + "\n");
}

}  // namespace
