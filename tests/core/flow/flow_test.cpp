// The page flow, read from a recording of the placed items (page, top, what it is) of real
// layouts: spacing, page breaks, keep chains, repeated header rows, row splitting.
#include "core/base/utf.hpp"
#include "flow_fixture.hpp"

#include "core/flow/flow.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"
#include "support/test_support.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace core::flow;
using namespace flow_test;

struct Placed {
    size_t page;
    std::string what;  // a line's text; "row:" and the first cell's texts; "rowN" with N lines per cell
    double top;
    friend bool operator==(const Placed&, const Placed&) = default;
};

std::ostream& operator<<(std::ostream& os, const Placed& p) {
    return os << "{" << p.page << ", \"" << p.what << "\", " << p.top << "}";
}

std::string describe(const FlowItem& item) {
    if (const auto* line = std::get_if<FlowLine>(&item.content)) return line_text(*line);
    const auto& row = std::get<TableRowItem>(item.content);
    std::string out = "row:";
    for (const auto& cell : row.cells) {
        for (const auto& line : cell.lines) out += line_text(line);
        out += fmt::format("/{}", cell.lines.size());
    }
    return out;
}

struct Recording {
    std::vector<Placed> placed;
    size_t pages = 0;
    size_t peak_pending = 0;
    std::vector<std::vector<FlowPageItem>> items;
};

// Pages 200 wide with 100 points of content height (10 above, 10 below).
FlowDocument page_of(std::vector<FlowBlock> blocks, double content_height = 100) {
    FlowDocument doc;
    doc.page_width = 200;
    doc.page_height = content_height + 20;
    doc.margin_top = 10;
    doc.margin_bottom = 10;
    doc.blocks = std::move(blocks);
    return doc;
}

Recording record(const FlowDocument& doc, bool keep_items = false) {
    Recording rec;
    FlowWatch watch;
    watch.page = [&](size_t page, const std::vector<FlowPageItem>& items) {
        for (const auto& item : items) rec.placed.push_back({page, describe(item.item), item.top});
        if (keep_items) rec.items.push_back(items);
    };
    auto pdf = layout_document(doc, pinned_fonts(), &watch);
    if (!pdf) throw std::runtime_error(core::pdf::core_error_text(pdf.error()));
    rec.pages = core::pdf::page_ids(*pdf).size();
    rec.peak_pending = watch.peak_pending;
    return rec;
}

// Lines 10 points high, one per "\n"-separated text.
FlowBlock para(std::string text, double before = 0, double after = 0, double size = 10) {
    FlowParagraph p = paragraph({run(std::move(text), size)});
    p.line_spacing = 1;
    p.space_before = before;
    p.space_after = after;
    return {p};
}

std::string lines_text(int from, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? "\n" : "") + fmt::format("L{}", from + i);
    return out;
}

FlowBlock cell_table(std::vector<std::vector<std::string>> rows, size_t headers = 0) {
    FlowTable table;
    for (size_t r = 0; r < rows.size(); ++r) {
        FlowTableRow row;
        row.header = r < headers;
        for (auto& text : rows[r]) {
            FlowTableCell cell;
            cell.blocks.push_back(para(text));
            row.cells.push_back(std::move(cell));
        }
        table.rows.push_back(std::move(row));
    }
    return {table};
}

FlowBlock page_break() { return {PageBreak{}}; }

TEST(FlowPages, SpacingAndPageBreaks) {
    struct Case {
        const char* name;
        FlowDocument doc;
        std::vector<Placed> expected;  // every item when whole, else some of them
        size_t pages;
        bool whole = true;
    };
    FlowParagraph heading = std::get<FlowParagraph>(para("H", 0, 0).content);
    heading.keep_with_next = true;
    const Case cases[] = {
        {"the larger of after 10 and before 4, and a fresh page keeps its space before",
         page_of({para("A", 5, 10), para("B", 4)}),
         {{0, "A", 15}, {0, "B", 35}},
         1},
        {"page breaks never make a blank page; after a break the space before stays",
         page_of({page_break(), page_break(), para("A", 5), page_break(), page_break(), para("B", 5), page_break()}),
         {{0, "A", 15}, {1, "B", 15}},
         2},
        {"the first line on a page reached by overflow starts at the top margin",
         page_of({para(lines_text(0, 10)), para("B", 8)}),
         {{0, "L0", 10}, {0, "L9", 100}, {1, "B", 10}},
         2,
         false},
        {"a heading with keep-with-next moves with the next paragraph's first line",
         page_of({para(lines_text(0, 9)), FlowBlock{heading}, para("x\ny")}),
         {{0, "L8", 90}, {1, "H", 10}, {1, "x", 20}, {1, "y", 30}},
         2,
         false},
        {"a line taller than a page is alone on its page and the next item starts a new one",
         page_of({para("a"), para("I", 0, 0, 200), para("c")}),
         {{0, "a", 10}, {1, "I", 10}, {2, "c", 10}},
         3},
        {"a document of page breaks only", page_of({page_break(), page_break()}), {}, 1},
        {"no blocks at all", page_of({}), {}, 1},
    };
    for (const auto& c : cases) {
        Recording rec = record(c.doc);
        EXPECT_EQ(rec.pages, c.pages) << c.name;
        // Every listed item must appear exactly so; whole cases list all of them.
        for (const auto& want : c.expected)
            EXPECT_NE(std::find(rec.placed.begin(), rec.placed.end(), want), rec.placed.end())
                << c.name << ": " << want << " missing";
        if (c.whole) {
            EXPECT_EQ(rec.placed, c.expected) << c.name;
        }
    }
}

TEST(FlowPages, KeepRulesOfParagraphs) {
    struct Case {
        const char* name;
        int filler;  // lines before the paragraph
        int lines;
        int stay;  // lines of the paragraph left on the first page
    };
    const Case cases[] = {
        {"2 lines, the second does not fit: both move", 9, 2, 0},
        {"3 lines, the last does not fit: all move", 8, 3, 0},
        {"4 lines, the last does not fit: two stay, two move", 7, 4, 2},
        {"4 lines, the second does not fit: all move", 9, 4, 0},
        {"5 lines, the last does not fit: three stay", 6, 5, 3},
    };
    for (const auto& c : cases) {
        Recording rec = record(page_of({para(lines_text(0, c.filler)), para(lines_text(100, c.lines))}));
        ASSERT_EQ(rec.pages, 2u) << c.name;
        for (int i = 0; i < c.lines; ++i) {
            const bool stays = i < c.stay;
            const Placed want{stays ? 0u : 1u, fmt::format("L{}", 100 + i),
                              stays ? 10.0 + 10 * (c.filler + i) : 10.0 + 10 * (i - c.stay)};
            EXPECT_NE(std::find(rec.placed.begin(), rec.placed.end(), want), rec.placed.end())
                << c.name << ": " << want;
        }
    }
    // The two lines are the page's only content: the second moves alone.
    Recording rec = record(page_of({para("x\ny", 0, 0, 60)}));
    EXPECT_EQ(rec.placed, (std::vector<Placed>{{0, "x", 10}, {1, "y", 10}}));
}

TEST(FlowPages, HeaderRowsRepeatOnEveryPageTheTableContinuesTo) {
    // Rows of one 10-point line are 14 high; the table starts 6 below the top margin.
    std::vector<std::vector<std::string>> rows = {{"Head", "H2"}};
    for (int i = 0; i < 11; ++i) rows.push_back({fmt::format("r{}", i), "x"});
    Recording rec = record(page_of({cell_table(rows, 1)}));
    ASSERT_EQ(rec.pages, 2u) << testing::PrintToString(rec.placed);
    // Page 0: the header at 16, then five body rows (the sixth would end at 114 > 110).
    EXPECT_EQ(rec.placed[0], (Placed{0, "row:Head/1H2/1", 16}));
    EXPECT_EQ(rec.placed[5], (Placed{0, "row:r4/1x/1", 86}));
    // Page 1: the header again at the top margin, the next body row right under it.
    EXPECT_EQ(rec.placed[6], (Placed{1, "row:Head/1H2/1", 10}));
    EXPECT_EQ(rec.placed[7], (Placed{1, "row:r5/1x/1", 24}));
    EXPECT_EQ(rec.placed.size(), 13u);

    // A header 54 high is more than half the content height: not repeated.
    rows[0] = {lines_text(0, 5), "H2"};
    rec = record(page_of({cell_table(rows, 1)}));
    for (const auto& p : rec.placed)
        if (p.page > 0) {
            EXPECT_EQ(p.what.find("L0"), std::string::npos) << p;
        }
    ASSERT_GT(rec.pages, 1u);

    // The header and the first body row stay together: both move when the body row does not
    // fit, and start at the top margin, as any move by overflow does.
    rows = {{"Head"}, {"r0"}, {"r1"}};
    rec = record(page_of({para(lines_text(0, 7)), cell_table(rows, 1)}));
    EXPECT_EQ(rec.placed[7], (Placed{1, "row:Head/1", 10})) << rec.placed[7];
    EXPECT_EQ(rec.placed[8], (Placed{1, "row:r0/1", 24})) << rec.placed[8];
}

TEST(FlowPages, ARowTallerThanAPageIsSplitBetweenLines) {
    Recording rec = record(page_of({cell_table({{lines_text(0, 25), "short"}})}), true);
    // 90 of the 94 points left under the 6 points of space, then 96, then the rest.
    EXPECT_EQ(rec.placed,
              (std::vector<Placed>{{0, "row:L0L1L2L3L4L5L6L7L8/9short/1", 16},
                                   {1, "row:L9L10L11L12L13L14L15L16L17/9/0", 10},
                                   {2, "row:L18L19L20L21L22L23L24/7/0", 10}}));
    ASSERT_EQ(rec.items.size(), 3u);
    const auto& first = std::get<TableRowItem>(rec.items[0][0].item.content);
    EXPECT_DOUBLE_EQ(first.height, 94);  // 2 points of padding above and below the lines
    EXPECT_EQ(first.space_after, 0);
    const auto& last = std::get<TableRowItem>(rec.items[2][0].item.content);
    EXPECT_DOUBLE_EQ(last.height, 74);
    EXPECT_FALSE(last.keep);
}

TEST(FlowPages, HundredsOfPagesHoldOnlyABlockAtATime) {
    std::vector<FlowBlock> blocks;
    for (int i = 0; i < 600; ++i) blocks.push_back(para(lines_text(0, 4), 2, 2));
    Recording rec = record(page_of(std::move(blocks)));
    EXPECT_GT(rec.pages, 250u);
    // What waits to be placed never exceeds one paragraph with the lines a page sends back.
    EXPECT_LE(rec.peak_pending, 8u);
}

}  // namespace

namespace {

// The words of pdftotext's reading of the file, with the direction marks it writes taken as
// spaces.
std::vector<std::string> pdftotext_words(const std::filesystem::path& file) {
    auto result = test::run({"pdftotext", "-enc", "UTF-8", file.string(), "-"});
    std::u32string text = core::base::utf8_decode(result.out);
    for (char32_t& c : text)
        if (c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || c == 0x0C || c == '\n') c = U' ';
    std::vector<std::string> words;
    std::string word;
    for (char32_t c : text) {
        if (c == U' ') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            core::base::append_utf8(word, c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

double recall(const std::vector<std::string>& wanted, std::vector<std::string> found) {
    size_t hits = 0;
    for (const auto& w : wanted)
        if (auto it = std::find(found.begin(), found.end(), w); it != found.end()) {
            ++hits;
            found.erase(it);
        }
    return wanted.empty() ? 1 : static_cast<double>(hits) / static_cast<double>(wanted.size());
}

bool installed(std::string_view family) {
    return core::fonts::find_face(family, false, core::fonts::FaceStyle::Normal).has_value();
}

}  // namespace

TEST(FlowScripts, EveryScriptReadsBackInTheOrderItWasTyped) {
    TEST_NEEDS(installed("Noto Sans Devanagari") && installed("Noto Sans Thai") && installed("Noto Sans Arabic"),
               "fonts-noto-core");
    TEST_NEEDS(test::run({"pdftotext", "-v"}).exit_code == 0, "pdftotext");
    const std::string cases[] = {
        // Arabic joined, with lam-alef ligatures and a number inside.
        "مرحبا بالعالم لا إله إلا الله هذا اختبار 123 للنص العربي والسلام عليكم",
        // Hebrew with digits and Latin inside.
        "שלום עולם זה מבחן 2024 עם abc בפנים ועוד מילים",
        // Devanagari conjuncts and vowel signs that are drawn before their consonant.
        "नमस्ते दुनिया यह एक परीक्षण है हिन्दी में क्षत्रिय और कि",
        "สวัสดี ชาวโลก นี่คือ การทดสอบ ภาษาไทย ที่ดี",
        "من می‌خواهم فارسی بنویسم",
        // Latin: one glyph per character, as before.
        "The office staff flew fifty fine flags",
    };
    test::TempDir dir;
    for (const std::string& line : cases) {
        SCOPED_TRACE(line);
        FlowDocument doc;
        for (int i = 0; i < 3; ++i) {
            FlowBlock block;
            FlowRun r;
            r.text = line;
            r.size = 12;
            FlowParagraph p;
            p.runs.push_back(r);
            block.content = std::move(p);
            doc.blocks.push_back(std::move(block));
        }
        auto pdf = layout_document(doc);
        ASSERT_TRUE(pdf) << pdf.error().text;
        auto bytes = core::pdf::serialize_pdf(*pdf);
        ASSERT_TRUE(bytes);
        test::write_file(dir / "out.pdf", *bytes);
        const std::vector<std::string> found = pdftotext_words(dir / "out.pdf");
        std::vector<std::string> wanted;
        for (int i = 0; i < 3; ++i)
            for (auto& w : words_of(line)) wanted.push_back(w);
        EXPECT_GE(recall(wanted, found), 0.98);
        // Each line reads in the order it was typed.
        EXPECT_EQ(found, wanted);
    }
}

TEST(FlowScripts, AScriptWithoutAFaceKeepsItsTextAndIsNamed) {
    TEST_NEEDS(test::run({"pdftotext", "-v"}).exit_code == 0, "pdftotext");
    // The pinned set has no Devanagari or Ethiopic face.
    FlowDocument doc;
    FlowBlock block;
    block.content = paragraph({run("Hindi नमस्ते दुनिया and Ethiopic ሰላም ዓለም here", 12)});
    doc.blocks.push_back(block);
    std::string note = "Before.";
    auto pdf = layout_document(doc, pinned_fonts(), nullptr, &note);
    ASSERT_TRUE(pdf) << pdf.error().text;
    EXPECT_EQ(note, "Before. No installed font has the characters of Devanagari and Ethiopic text: they are drawn as "
                    "empty boxes, and can still be found and copied.");
    auto bytes = core::pdf::serialize_pdf(*pdf);
    ASSERT_TRUE(bytes);
    test::TempDir dir;
    test::write_file(dir / "out.pdf", *bytes);
    EXPECT_EQ(pdftotext_words(dir / "out.pdf"), words_of("Hindi नमस्ते दुनिया and Ethiopic ሰላም ዓለም here"));

    // Each missing character keeps its box's width: the next run starts after six boxes.
    FlowLayout layout = pinned_layout();
    const auto lines = break_lines(layout, paragraph({run("नमस्ते", 10), run("abc", 10)}), 300);
    std::vector<const TextItem*> items;
    for (const auto& item : lines[0].items)
        if (const auto* t = std::get_if<TextItem>(&item)) items.push_back(t);
    ASSERT_EQ(items.size(), 2u);
    const double box = layout.fonts[items[0]->font].missing_advance * 10;
    EXPECT_GT(box, 1);
    EXPECT_NEAR(items[1]->x - items[0]->x, 6 * box, 0.05);
}

// The notice says characters without a face are drawn as boxes: each shows ink where it
// stands, whether the face's own missing-glyph glyph has an outline (DejaVu Serif) or draws
// nothing (Nimbus Roman).
TEST(FlowScripts, CharactersWithoutAFaceShowAsBoxes) {
    const std::string missing = "\u0378\u0379\u0380";  // unassigned: no face maps them
    struct Case {
        std::string family;
        FontSource source;
    };
    const std::filesystem::path urw = "/usr/share/fonts/opentype/urw-base35";
    TEST_NEEDS(std::filesystem::exists(urw / "NimbusRoman-Regular.otf"), "fonts-urw-base35");
    const auto urw_faces = core::fonts::FontDatabase::from_folders({urw});
    const auto urw_fallback = fallback_faces_in({urw});
    for (const Case& c : {Case{"DejaVu Serif", pinned_fonts()}, Case{"Nimbus Roman", FontSource{&urw_faces, &urw_fallback}}}) {
        FlowDocument doc;
        doc.page_width = 300, doc.page_height = 100;
        doc.margin_left = doc.margin_top = 10;
        doc.blocks.push_back({paragraph({run("x" + missing + "x", 40, c.family)})});
        auto pdf = layout_document(doc, c.source);
        ASSERT_TRUE(pdf) << pdf.error().text;
        auto bytes = core::pdf::serialize_pdf(*pdf);
        ASSERT_TRUE(bytes);
        auto shown = core::render::load_for_display(std::make_shared<const std::string>(*bytes));
        ASSERT_TRUE(shown);
        auto page = core::render::render_page(*shown, 0, 2, {}, core::render::PixelFormat::rgb);
        ASSERT_TRUE(page);
        // The columns with ink: two x's with the three characters between them.
        std::vector<bool> ink(page->width, false);
        for (uint32_t y = 0; y < page->height; ++y)
            for (uint32_t x = 0; x < page->width; ++x)
                if (page->pixels[(size_t(y) * page->width + x) * 3] < 128) ink[x] = true;
        std::vector<std::pair<uint32_t, uint32_t>> marks;
        for (uint32_t x = 0; x < page->width; ++x) {
            if (!ink[x]) continue;
            if (!marks.empty() && marks.back().second + 1 == x) marks.back().second = x;
            else marks.push_back({x, x});
        }
        // Between the x's, a mark centred in each character's third of the gap.
        ASSERT_GE(marks.size(), 2u) << c.family;
        const double from = marks.front().second, to = marks.back().first, step = (to - from) / 3;
        for (int k = 0; k < 3; ++k) {
            const bool found = std::any_of(marks.begin() + 1, marks.end() - 1, [&](const auto& m) {
                const double centre = (m.first + m.second) / 2.0;
                return centre > from + k * step && centre < from + (k + 1) * step;
            });
            EXPECT_TRUE(found) << c.family << ": no ink at character " << k;
        }
    }
}

TEST(FlowScripts, TheNoteNamesEachScriptOnce) {
    EXPECT_EQ(scripts_without_face_note({}), "");
    EXPECT_EQ(scripts_without_face_note({"Devanagari"}),
              "No installed font has the characters of Devanagari text: they are drawn as empty boxes, and can still "
              "be found and copied.");
    EXPECT_EQ(scripts_without_face_note({"Thai", "Devanagari", "symbol", "Old_Italic"}),
              "No installed font has the characters of Devanagari, Old Italic and Thai text and some symbols: they are "
              "drawn as empty boxes, and can still be found and copied.");
}
