// The probe commands on real input, checked with independent tools: HarfBuzz's own advances
// for the line breaks, fc-list for the faces of characters, pdfinfo and qpdf for the book,
// and qpdf, pdfinfo, pdffonts, pdftotext and pdfimages for a whole laid-out document.
#include "core/base/utf.hpp"
#include "flow_fixture.hpp"
#include "pictures.hpp"
#include "support/test_support.hpp"

#include <hb.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <iterator>
#include <map>
#include <sstream>

namespace {

using namespace flow_test;

// One "line" row printed by the probe's flow-lines command, together with the "text" rows that
// follow it. The tests read the text fields by position: 4 is the face's PostScript name and 5 the
// text, so a new column before them would shift both.
struct ProbeLine {
    double height = 0;
    bool keep = false;
    std::vector<std::vector<std::string>> texts;  // the fields after "text"
};

// Splits each row at its tabs and keeps empty fields, so that positions stay fixed. A row "line",
// "14.4", "1" starts a line of height 14.4 with keep set. A text row belongs to the last line seen
// and is dropped if there is none; rows of other kinds are ignored. A line row must have at least
// three fields.
std::vector<ProbeLine> parse_lines(const std::string& out) {
    std::vector<ProbeLine> lines;
    std::istringstream in(out);
    for (std::string row; std::getline(in, row);) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = row.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(row.substr(start, tab - start));
        // The rest after the last tab is added even when it is empty, so fields[0] exists for a
        // blank row as well.
        fields.push_back(row.substr(start));
        if (fields[0] == "line") {
            lines.push_back({std::stod(fields[1]), fields[2] == "1", {}});
        } else if (fields[0] == "text" && !lines.empty()) {
            lines.back().texts.emplace_back(fields.begin() + 1, fields.end());
        }
    }
    return lines;
}

// Runs a command with fontconfig pointed at the pinned fonts. The variable is set through env for
// that command alone, so the probe and fc-list see the same faces and the test's own environment
// does not change.
test::CommandResult run_pinned(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"env", "FONTCONFIG_FILE=" + pinned_fonts_conf()});
    return test::run(argv);
}

// Quotes a text for JSON by escaping double quotes only. Backslashes and control characters pass
// through unchanged, so the text must not contain them.
std::string json_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"";
}

// Advances in em of Liberation Sans, read by HarfBuzz.
class HbWidths {
public:
    // The font is left at its default scale, which is the face's units per em, so the advances
    // come in font units and width can divide them by upem_.
    HbWidths() {
        blob_ = hb_blob_create_from_file("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
        face_ = hb_face_create(blob_, 0);
        font_ = hb_font_create(face_);
        upem_ = hb_face_get_upem(face_);
    }
    ~HbWidths() {
        hb_font_destroy(font_);
        hb_face_destroy(face_);
        hb_blob_destroy(blob_);
    }
    // Adds up the plain advances, without kerning or shaping. Each byte is taken as one character,
    // so the text must be ASCII. An advance of 1024 in a face of 2048 units gives 6 at size 12.
    double width(std::string_view text, double size) const {
        double total = 0;
        for (unsigned char c : text) {
            hb_codepoint_t glyph = 0;
            hb_font_get_nominal_glyph(font_, c, &glyph);
            total += double(hb_font_get_glyph_h_advance(font_, glyph)) / upem_ * size;
        }
        return total;
    }

private:
    hb_blob_t* blob_;
    hb_face_t* face_;
    hb_font_t* font_;
    unsigned upem_;
};

TEST(ProbeFlow, LinesAgreeWithAGreedyFillOverTheFacesOwnAdvances) {
    const std::string text =
        "Greedy filling puts as many words on each line as fit the width and moves the first word that does "
        "not fit to the next line, which is what every simple layout engine does with ordinary prose like this.";
    test::TempDir dir;
    // The content is 400 - 50 - 50 = 300 wide, the limit that the width checks below use. Doubled
    // braces are literal braces to fmt.
    test::write_file(dir / "doc.json", fmt::format(R"({{"page_width": 400, "margin_left": 50, "margin_right": 50,
        "blocks": [{{"paragraph": {{"runs": [{{"text": {}, "size": 12, "generic_family": 1}}]}}}}]}})",
                                                   json_text(text)));
    auto result = run_pinned({test::probe_path().string(), "flow-lines", (dir / "doc.json").string()});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    auto lines = parse_lines(result.out);
    ASSERT_GE(lines.size(), 3u) << result.out;

    HbWidths hb;
    std::vector<std::string> words;
    std::istringstream split(text);
    for (std::string w; split >> w;) words.push_back(w);
    // Index of the first word not yet seen on a line. It runs through all the lines, so a lost,
    // repeated or reordered word fails the comparison.
    size_t next = 0;
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].texts.size(), 1u);
        const auto& t = lines[i].texts[0];
        EXPECT_EQ(t[4], "LiberationSans");
        EXPECT_EQ(t[0], "0");
        // The flag is expected on the second and the last line only; with four lines these are
        // indexes 1 and 3.
        EXPECT_EQ(lines[i].keep, i == 1 || i + 1 == lines.size());
        // Trailing spaces are removed before measuring, because a space at the break may hang over
        // the edge without counting against the width.
        std::string line = t[5];
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::istringstream in(line);
        size_t count = 0;
        for (std::string w; in >> w; ++count) EXPECT_EQ(w, words[next + count]);
        next += count;
        // The two width checks together make the fill greedy: the line fits, and it would not fit
        // with a space and the next word added. The last line has no next word, so only the first
        // check applies to it. The 0.01 allows for rounding.
        EXPECT_LE(hb.width(line, 12), 300 + 0.01) << line;
        if (next < words.size()) { EXPECT_GT(hb.width(line + " " + words[next], 12), 300 - 0.01) << line; }
        // Size 12 at the default spacing of 1.2 gives 14.4.
        EXPECT_NEAR(lines[i].height, 14.4, 1e-9);
    }
    EXPECT_EQ(next, words.size());
}

TEST(ProbeFlow, EveryCharactersFaceCoversIt) {
    test::TempDir dir;
    // The runs mix scripts within one text, so a face has to be chosen for each character and not
    // for the run as a whole.
    test::write_file(dir / "doc.json", R"({"blocks": [
        {"paragraph": {"runs": [{"text": "Latin 中文混排 and ༀ Tibetan", "size": 11, "generic_family": 1}]}},
        {"paragraph": {"runs": [{"text": "Serif 한국어", "size": 9}]}}]})");
    auto result = run_pinned({test::probe_path().string(), "flow-lines", (dir / "doc.json").string()});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    std::map<char32_t, std::string> faces;  // character -> every face fc-list says has it
    size_t checked = 0;
    for (const auto& line : parse_lines(result.out))
        for (const auto& t : line.texts)
            for (char32_t c : core::base::utf8_decode(t[5])) {
                if (c == U' ') continue;
                // The answer is kept for each character, so that fc-list is started once for each
                // distinct one.
                if (!faces.count(c))
                    faces[c] = run_pinned({"fc-list", fmt::format(":charset={:x}", uint32_t(c)), "postscriptname"}).out;
                // When no pinned face has the character, it stays in the face of its own run. This
                // relies on such a character standing only in the first run, whose generic family
                // gives LiberationSans.
                if (faces[c].empty()) {
                    EXPECT_EQ(t[4], "LiberationSans") << "no face has U+" << std::hex << uint32_t(c);
                } else {
                    // The equals sign and the line end make this a match of the whole name; a name
                    // that is only part of a longer one does not count.
                    EXPECT_NE(faces[c].find("=" + t[4] + "\n"), std::string::npos)
                        << t[4] << " lacks U+" << std::hex << uint32_t(c) << ": " << faces[c];
                }
                ++checked;
            }
    // Guards against passing on empty output, where the loops above would check nothing. The two
    // texts hold 28 characters other than spaces.
    EXPECT_GT(checked, 25u);
    // Face and text are neighbouring fields, so this also shows that the Chinese characters were
    // kept together in one piece.
    EXPECT_NE(result.out.find("NotoSansCJKsc-Regular\t中文混排"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("DejaVuSerif\tSerif"), std::string::npos) << result.out;
}

TEST(ProbeFlow, PictureBook) {
    test::TempDir dir;
    // The numbers in the names matter. The files are passed as p10, p9, p2, yet p9 is expected on
    // the first page and p10 on the second. Plain text order would put p10 first, so the names are
    // ordered by their numbers.
    test::write_file(dir / "p10.jpg", make_jpeg(200, 100));
    test::write_file(dir / "p9.png", make_png(64, 32, 90));
    test::write_file(dir / "p2.gif", "GIF89a\x01\0\x01\0\x80\0\0");
    auto result = test::run({test::probe_path().string(), "picture-book", (dir / "out.pdf").string(),
                             (dir / "p10.jpg").string(), (dir / "p9.png").string(), (dir / "p2.gif").string()});
    // The GIF is cut short and gets no page, but one damaged picture among good ones does not fail
    // the command.
    ASSERT_EQ(result.exit_code, 0) << result.out;
    auto info = test::run({"pdfinfo", "-f", "1", "-l", "2", (dir / "out.pdf").string()});
    // 64 by 32 pixels at 0.75 point each make a page of 48 by 24 points.
    EXPECT_NE(info.out.find("Page    1 size:  48 x 24 pts"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    2 size:  150 x 75 pts"), std::string::npos) << info.out;
    EXPECT_EQ(test::run({"qpdf", "--check", (dir / "out.pdf").string()}).exit_code, 0);
    // The translucent picture fills its page: at 96 dpi one pixel per picture pixel, its red
    // (200, over white at alpha 90) in every corner.
    test::Raster page = test::mutool_render(dir / "out.pdf", 1, 96);
    // 48 by 24 points at 96 dpi are 64 by 32 pixels again, so each picture pixel falls on one page
    // pixel.
    ASSERT_EQ(page.width, 64);
    ASSERT_EQ(page.height, 32);
    for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 31}, {63, 31}}) {
        const unsigned red = page.pixel(x, y) >> 16;
        // The blend is (200 * 90 + 255 * 165) / 255, about 235.6. The tolerance of 3 leaves room
        // for the renderer's rounding.
        EXPECT_NEAR(red, (200 * 90 + 255 * 165) / 255.0, 3) << x << "," << y;
    }

    // With no usable picture the command fails and writes no file. A path that does not exist is
    // counted together with the damaged file, which is why the message says 2.
    auto damaged = test::run({test::probe_path().string(), "picture-book", (dir / "none.pdf").string(),
                              (dir / "p2.gif").string(), (dir / "missing.png").string()});
    EXPECT_EQ(damaged.exit_code, 1);
    EXPECT_EQ(damaged.out,
              "error: This file has no pictures that can be shown. 2 of its pictures are damaged or in a format that "
              "cannot be shown here.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "none.pdf"));
}

// Splits at line ends; a final newline adds no empty entry, so the row counts checked below are
// exact.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(ProbeFlow, ALaidOutDocumentPassesTheIndependentTools) {
    test::TempDir dir;
    test::write_file(dir / "pic.png", make_png(40, 20));
    // The raw string needs its J delimiter: the script link contains a closing parenthesis
    // followed by a quote, which would end a plain raw string there. The four links cover an
    // anchor, a web address and two schemes that must not become links.
    test::write_file(dir / "doc.json", R"J({"title": "  Annual Report \t", "author": "  Ann Author  ",
      "page_width": 420, "page_height": 595, "margin_top": 50, "margin_bottom": 50, "margin_left": 40, "margin_right": 40,
      "blocks": [
        {"paragraph": {"heading": true, "heading_level": 1, "keep_with_next": true,
                       "runs": [{"text": "First chapter", "size": 18, "bold": true}]}},
        {"paragraph": {"runs": [{"text": "Go to the "}, {"text": "closing part", "link": "#closing"},
                                {"text": " or the "}, {"text": "web", "link": "https://example.org/a"},
                                {"text": " but not "}, {"text": "this", "link": "javascript:alert(1)"},
                                {"text": " nor "}, {"text": "that", "link": "file:///etc/passwd"}, {"text": "."}]}},
        {"picture": {"file": "pic.png"}},
        {"paragraph": {"heading": true, "heading_level": 2, "runs": [{"text": "Part one"}]}},
        {"table": {"borders": true, "column_widths": [1, 2], "rows": [
          {"header": true, "cells": [{"blocks": [{"paragraph": {"runs": [{"text": "Key", "bold": true}]}}]},
                                     {"blocks": [{"paragraph": {"runs": [{"text": "Value", "bold": true}]}}]}]},
          {"cells": [{"blocks": [{"paragraph": {"runs": [{"text": "alpha"}]}}]},
                     {"blocks": [{"paragraph": {"runs": [{"text": "Sans text", "generic_family": 1}]}}]}]}]}},
        {"paragraph": {"heading": true, "heading_level": 2, "runs": [{"text": "Part two"}]}},
        {"picture": {"file": "pic.png", "width": 60}},
        {"page_break": {}},
        {"paragraph": {"heading": true, "heading_level": 1, "anchor": "closing",
                       "runs": [{"text": "Closing 中文", "size": 16}]}}]})J");
    const std::string pdf = (dir / "out.pdf").string();
    auto made = run_pinned({test::probe_path().string(), "flow-layout", (dir / "doc.json").string(), pdf});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    // Everything before the page break fits one page, so the closing heading opens page 2. The
    // outline and link checks below depend on that.
    EXPECT_EQ(made.out, "pages: 2\n");

    auto check = test::run({"qpdf", "--check", pdf});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << check.out;

    const std::string info = test::run({"pdfinfo", pdf}).out;
    // The spaces and the tab around the title in the JSON are trimmed off.
    EXPECT_NE(info.find("Title:           Annual Report\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Author:          Ann Author\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       420 x 595 pts"), std::string::npos) << info;

    // Every font embedded and subset, two-byte Identity-H with a ToUnicode map.
    auto fonts = lines_of(test::run({"pdffonts", pdf}).out);
    ASSERT_GE(fonts.size(), 2u + 3u);  // serif, serif bold, sans, CJK
    // The first two rows of the listing are its heading and a rule, so the fonts start at row 2.
    for (size_t i = 2; i < fonts.size(); ++i) {
        EXPECT_TRUE(fonts[i].find("CID TrueType") != std::string::npos ||
                    fonts[i].find("CID Type 0C (OT)") != std::string::npos)
            << fonts[i];
        // The three answers stand for embedded, subset and ToUnicode, in that order.
        EXPECT_NE(fonts[i].find("Identity-H       yes yes yes"), std::string::npos) << fonts[i];
        // A subset font's name starts with six letters and a plus sign, which puts the plus at
        // index 6.
        EXPECT_EQ(fonts[i][6], '+') << fonts[i];
    }

    std::string text = test::run({"pdftotext", pdf, "-"}).out;
    // Each piece is searched for from the end of the one before, so the reading order is checked
    // as well as the presence. The second piece spans nine runs, and shows that refused links keep
    // their text and that joining runs neither adds nor loses a space.
    std::vector<std::string> order = {"First chapter", "Go to the closing part or the web but not this nor that.",
                                      "Part one", "Key", "Value", "alpha", "Sans text", "Part two", "Closing 中文"};
    size_t at = 0;
    for (const auto& piece : order) {
        size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << " after " << at << " in\n" << text;
        at = found + piece.size();
    }

    // One image object drawn twice.
    auto images = lines_of(test::run({"pdfimages", "-list", pdf}).out);
    // Two heading rows and two drawings. The picture is opaque, so no soft mask adds rows of its
    // own.
    ASSERT_EQ(images.size(), 4u);
    std::istringstream first(images[2]), second(images[3]);
    std::vector<std::string> a{std::istream_iterator<std::string>(first), {}},
        b{std::istream_iterator<std::string>(second), {}};
    EXPECT_EQ(a[10], b[10]);  // object number

    const auto json = nlohmann::json::parse(test::run({"qpdf", "--json", "--json-key=outlines", "--json-key=qpdf", pdf}).out);
    const auto& outlines = json["outlines"];
    // Headings of level 2 go under the level 1 heading before them, and the next level 1 heading
    // returns to the top, so three levels of text order become two top entries.
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_EQ(outlines[0]["title"], "First chapter");
    EXPECT_EQ(outlines[0]["open"], false);
    ASSERT_EQ(outlines[0]["kids"].size(), 2u);
    EXPECT_EQ(outlines[0]["kids"][0]["title"], "Part one");
    EXPECT_EQ(outlines[0]["kids"][1]["title"], "Part two");
    EXPECT_EQ(outlines[1]["title"], "Closing 中文");
    EXPECT_EQ(outlines[1]["destpageposfrom1"], 2);
    // The second element of qpdf's JSON array holds the objects, keyed by reference: "7 0 R" is
    // found under "obj:7 0 R".
    const auto& objects = json["qpdf"][1];
    auto value = [&](const std::string& ref) { return objects.at("obj:" + ref).at("value"); };
    const auto catalog = value(objects.at("trailer").at("value").at("/Root").get<std::string>());
    EXPECT_EQ(catalog["/PageMode"], "/UseOutlines");
    // A negative count marks a closed outline entry with that many entries hidden under it. The
    // outline's root counts only what is visible, the two top entries.
    EXPECT_EQ(value(outlines[0]["object"].get<std::string>())["/Count"], -2);
    EXPECT_EQ(value(catalog["/Outlines"].get<std::string>())["/Count"], 2);

    // The first page's links: the web link, then the jump to the anchor on page 2, 4
    // points above its line (top margin 50: 595 - 50 + 4 = 549). Nothing for the others.
    const auto pages = value(value(catalog["/Pages"].get<std::string>())["/Kids"][1].get<std::string>());
    const auto first_page = value(value(catalog["/Pages"].get<std::string>())["/Kids"][0].get<std::string>());
    ASSERT_TRUE(first_page.contains("/Annots"));
    // Four runs carry a link but only two annotations exist: the javascript and file targets are
    // left out.
    ASSERT_EQ(first_page["/Annots"].size(), 2u);
    const auto web = value(first_page["/Annots"][0].get<std::string>());
    // The "u:" is qpdf's JSON mark for a text string and is not part of the stored address.
    EXPECT_EQ(web["/A"]["/URI"], "u:https://example.org/a");
    // The jump comes second although its words stand before the web link in the text, so the order
    // of annotations is not the order of the runs.
    const auto jump = value(first_page["/Annots"][1].get<std::string>());
    // The target is the second page's own reference. The null in the last place leaves the
    // reader's zoom as it is.
    EXPECT_EQ(jump["/Dest"], (nlohmann::json::array({value(catalog["/Pages"].get<std::string>())["/Kids"][1], "/XYZ", 0, 549, nullptr})));
    // This is the second page; being the target of a jump adds nothing to it.
    EXPECT_FALSE(pages.contains("/Annots"));
}

TEST(ProbeFlow, ADocumentOfPageBreaksIsOneBlankPageOfItsSize) {
    test::TempDir dir;
    // Page breaks with no content between them add no pages. The one page left must have the
    // document's 300 by 400 and not the default size.
    test::write_file(dir / "doc.json", R"({"page_width": 300, "page_height": 400, "title": "   ",
        "blocks": [{"page_break": {}}, {"page_break": {}}]})");
    const std::string pdf = (dir / "out.pdf").string();
    auto made = run_pinned({test::probe_path().string(), "flow-layout", (dir / "doc.json").string(), pdf});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    const std::string info = test::run({"pdfinfo", pdf}).out;
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       300 x 400 pts"), std::string::npos) << info;
    // A title of spaces is empty once trimmed, and then no title is written at all.
    EXPECT_EQ(info.find("Title:"), std::string::npos) << info;
    EXPECT_EQ(test::run({"qpdf", "--check", pdf}).exit_code, 0);
}

}  // namespace

// Tables nested far beyond six levels: read, laid out and released without recursion; the
// innermost paragraphs come out as text, outermost first.
TEST(ProbeFlow, TablesNestedThousandsDeepAreRead) {
    // Deep enough that one stack frame for each level could exhaust the stack while reading,
    // laying out or releasing the tables.
    constexpr int depth = 20000;
    std::string blocks = R"({"paragraph": {"runs": [{"text": "innermost"}]}})";
    std::string doc;
    // Opens all the tables first, each in the single cell of the one before. The loop below closes
    // them from the inside out and puts a paragraph after each nested table. With a depth of 2,
    // the outer cell holds the inner table and then level0, and the inner cell holds innermost and
    // then level1.
    for (int i = 0; i < depth; ++i) doc += R"({"table": {"rows": [{"cells": [{"blocks": [)";
    doc += blocks;
    for (int i = depth - 1; i >= 0; --i)
        doc += fmt::format(R"(, {{"paragraph": {{"runs": [{{"text": "level{}"}}]}}}}]}}]}}]}}}})", i);
    test::TempDir dir;
    test::write_file(dir / "doc.json", R"({"blocks": [)" + doc + "]}");
    const std::string pdf = (dir / "out.pdf").string();
    auto made = run_pinned({test::probe_path().string(), "flow-layout", (dir / "doc.json").string(), pdf});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    const std::string text = test::run({"pdftotext", pdf, "-"}).out;
    const auto innermost = text.find("innermost");
    ASSERT_NE(innermost, std::string::npos);
    // A cell's nested content comes before the paragraph that follows it, so the innermost text
    // must be read ahead of the deepest level's own paragraph.
    EXPECT_LT(innermost, text.find(fmt::format("level{}\n", depth - 1)));
    EXPECT_NE(text.find("level0\n"), std::string::npos);
}

// Right-to-left and joining text is shaped and set in visual order, and reads back in the
// order it was typed; a script no face covers keeps its boxes, their widths and its text.
TEST(ProbeFlow, ShapedTextReadsBackInTypedOrder) {
    // Arabic joins its letters and runs right to left, Hebrew runs right to left without joining,
    // and the Hindi line mixes Latin with a script that needs shaping.
    const std::vector<std::string> lines = {"مرحبا بكم في البيت", "שלום עולם גדול", "Hindi: नमस्ते दुनिया"};
    std::string blocks;
    for (const auto& line : lines)
        blocks += (blocks.empty() ? "" : ", ") +
                  fmt::format(R"({{"paragraph": {{"runs": [{{"text": "{}", "font_family": "DejaVu Sans"}}]}}}})", line);
    test::TempDir dir;
    test::write_file(dir / "doc.json", R"({"blocks": [)" + blocks + "]}");
    const std::string pdf = (dir / "out.pdf").string();
    // The system's faces: the pinned set has none for these scripts.
    auto made = test::run({test::probe_path().string(), "flow-layout", (dir / "doc.json").string(), pdf});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    std::string text;
    // pdftotext marks its embeddings with U+202A to U+202C; the words between them count.
    for (char32_t c : core::base::utf8_decode(test::run({"pdftotext", pdf, "-"}).out))
        if (c < 0x202A || c > 0x202C) core::base::append_utf8(text, c);
    // The line end is part of the search, so each typed line has to end where the extracted one
    // does.
    for (const auto& line : lines) EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << " in\n" << text;

    // The Hindi words stand apart on the page, whatever face draws them.
    const std::string boxes = test::run({"pdftotext", "-bbox", pdf, "-"}).out;
    // Gives the left edge of a word in pdftotext's box listing, or -1 if the word is missing. The
    // position is an attribute ahead of the word, so the search goes backwards from the text to
    // the nearest xMin and skips the six characters of its name, equals sign and quote.
    auto x_of = [&](std::string_view word) {
        const size_t at = boxes.find(std::string(">") + std::string(word) + "</word>");
        if (at == std::string::npos) return -1.0;
        const size_t x = boxes.rfind("xMin=\"", at);
        return std::stod(boxes.substr(x + 6));
    };
    const double first = x_of("नमस्ते"), second = x_of("दुनिया");
    ASSERT_GE(first, 0) << boxes;
    // If the widths were lost, both words would start at nearly the same place; 10 points is more
    // than such an overlap would leave.
    EXPECT_GT(second, first + 10) << boxes;
}
