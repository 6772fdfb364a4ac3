// The rewrite through the probe on generated pages, checked with the system's PDF tools:
// the text that comes out, the words and pixels that must not move, the embedded font and
// the file's soundness; and a refusal that writes nothing.
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

namespace {

struct Word {
    double x0, y0, x1, y1;  // top-left origin, as the text tool gives them
    std::string text;
};

std::vector<Word> words(const std::filesystem::path& pdf) {
    auto out = test::run({"pdftotext", "-bbox", pdf.string(), "-"});
    EXPECT_EQ(out.exit_code, 0);
    std::vector<Word> list;
    static const std::regex word(R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(out.out.begin(), out.out.end(), word); it != std::sregex_iterator(); ++it)
        list.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
    return list;
}

// The text tool's word boxes reach the font's ascent and descent, beyond the em box.
bool inside(const Word& w, const core::pdf::Rect& box) {
    return w.x0 >= box.x0 - 3 && w.x1 <= box.x1 + 3 && w.y0 >= box.y0 - 3 && w.y1 <= box.y1 + 3;
}

std::string value(const std::string& out, const std::string& key) {
    const auto at = out.find(key + ": ");
    if (at == std::string::npos) return {};
    return out.substr(at + key.size() + 2, out.find('\n', at) - at - key.size() - 2);
}

class RewriteProbe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(test::run({"/usr/bin/python3", std::string(PELAGRIN_FIXTURES_DIR) + "/make_paragraph_pages.py",
                             dir.path().string()})
                      .exit_code,
                  0);
    }
    std::filesystem::path at(const char* name) const { return dir.path() / name; }
    test::TempDir dir;
};

}  // namespace

TEST_F(RewriteProbe, UprightPage) {
    const auto in = at("paragraphs.pdf"), out = at("out.pdf");
    auto run = test::run({test::probe_path().string(), "rewrite", in.string(), out.string(), "1", "1",
                          "New words stand here now."});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(value(run.out, "font"), "Liberation Sans");
    EXPECT_EQ(value(run.out, "lines"), "1");
    EXPECT_EQ(value(run.out, "unshown"), "0");
    EXPECT_EQ(value(run.out, "shrunk"), "no");
    EXPECT_EQ(value(run.out, "overflows"), "no");
    EXPECT_EQ(value(run.out, "notice"), "Paragraph changed (font: Liberation Sans).");
    EXPECT_EQ(test::run({"qpdf", "--check", out.string()}).exit_code, 0);
    auto fonts = test::run({"pdffonts", out.string()});
    EXPECT_NE(fonts.out.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << fonts.out;

    auto text = test::run({"pdftotext", out.string(), "-"}).out;
    EXPECT_NE(text.find("New words stand here now."), std::string::npos);
    EXPECT_EQ(text.find("Helvetica"), std::string::npos);

    // The old paragraph's box and the new bounds, top-left origin.
    const core::pdf::Rect old_box = {72, 792 - 729.36, 293.42, 792 - 703.36};
    double b[4] = {};
    std::istringstream(value(run.out, "bounds")) >> b[0] >> b[1] >> b[2] >> b[3];
    const core::pdf::Rect new_box = {b[0], 792 - b[3], b[2], 792 - b[1]};
    EXPECT_NEAR(new_box.x0, 72, 0.05);

    auto before = words(in), after = words(out);
    std::vector<Word> kept_before, kept_after;
    for (const auto& w : before)
        if (!inside(w, old_box)) kept_before.push_back(w);
    for (const auto& w : after)
        if (!inside(w, old_box) && !inside(w, new_box)) kept_after.push_back(w);
    ASSERT_EQ(kept_before.size(), kept_after.size());
    for (std::size_t k = 0; k < kept_before.size(); ++k) {
        EXPECT_EQ(kept_before[k].text, kept_after[k].text);
        EXPECT_NEAR(kept_before[k].x0, kept_after[k].x0, 0.05);
        EXPECT_NEAR(kept_before[k].y0, kept_after[k].y0, 0.05);
    }

    // Pixels at 72 dpi (one per point) outside both boxes are the same.
    auto r0 = test::mutool_render(in, 1, 72), r1 = test::mutool_render(out, 1, 72);
    ASSERT_EQ(r0.width, r1.width);
    ASSERT_EQ(r0.height, r1.height);
    int differing = 0;
    auto near_box = [](int x, int y, const core::pdf::Rect& box) {
        return x >= box.x0 - 2 && x <= box.x1 + 2 && y >= box.y0 - 2 && y <= box.y1 + 2;
    };
    for (int y = 0; y < r0.height; ++y)
        for (int x = 0; x < r0.width; ++x)
            if (!near_box(x, y, old_box) && !near_box(x, y, new_box) && r0.pixel(x, y) != r1.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST_F(RewriteProbe, TurnedPageAndOptions) {
    const auto in = at("paragraphs_rotated.pdf"), out = at("out.pdf");
    auto run = test::run({test::probe_path().string(), "rewrite", in.string(), out.string(), "1", "2",
                          "Serif words on a turned page", "--size", "10", "--align", "right"});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(value(run.out, "font"), "Liberation Serif");
    EXPECT_EQ(value(run.out, "size"), "10");
    EXPECT_EQ(test::run({"qpdf", "--check", out.string()}).exit_code, 0);
    auto text = test::run({"pdftotext", out.string(), "-"}).out;
    EXPECT_NE(text.find("Serif words on a turned page"), std::string::npos) << text;
    EXPECT_EQ(text.find("Times Roman"), std::string::npos);
    EXPECT_NE(text.find("The first paragraph"), std::string::npos);
}

TEST_F(RewriteProbe, RefusalWritesNothing) {
    const auto out = at("never.pdf");
    auto run = test::run({test::probe_path().string(), "rewrite", at("slanted.pdf").string(), out.string(), "1", "1", "x"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("This text is turned or slanted on the page and cannot be rewritten in place."),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(RewriteProbe, ANewTextKeepsTheWidthAndTheGapAndShrinksToFit) {
    const auto in = at("paragraphs.pdf"), out = at("out.pdf");
    const auto probe = test::probe_path().string();
    // The old first paragraph's em bottom (its last baseline 706, size 12) and the second
    // paragraph's em top (first baseline 660): the gap between them.
    const double old_bottom = 706 - 0.22 * 12, next_top = 660 + 0.78 * 12;
    auto bounds = [&](const std::string& text) {
        std::array<double, 4> b{};
        std::istringstream(value(text, "bounds")) >> b[0] >> b[1] >> b[2] >> b[3];
        return b;
    };

    // The same words break where they broke: the column is the paragraph's, not its longest line.
    auto same = test::run({probe, "rewrite", in.string(), out.string(), "1", "1",
                           "The first paragraph is set in Helvetica and runs over two lines of text."});
    ASSERT_EQ(same.exit_code, 0) << same.out;
    EXPECT_EQ(value(same.out, "lines"), "2");
    EXPECT_EQ(value(same.out, "shrunk"), "no");
    auto slightly_longer = test::run({probe, "rewrite", in.string(), out.string(), "1", "1",
                                      "The first paragraph is set in Helvetica and runs over two lines of text now."});
    ASSERT_EQ(slightly_longer.exit_code, 0) << slightly_longer.out;
    EXPECT_EQ(value(slightly_longer.out, "lines"), "2");

    const std::string twice =
        "The first paragraph is set in Helvetica and runs over two lines of text. Now it says twice as much as "
        "before, so that it needs about two more lines.";
    auto shrunk = test::run({probe, "rewrite", in.string(), out.string(), "1", "1", twice, "--shrink", "0.5"});
    ASSERT_EQ(shrunk.exit_code, 0) << shrunk.out;
    EXPECT_EQ(value(shrunk.out, "shrunk"), "yes");
    EXPECT_EQ(value(shrunk.out, "overflows"), "no");
    EXPECT_LT(std::stod(value(shrunk.out, "size")), 12);
    EXPECT_GE(std::stod(value(shrunk.out, "size")), 6);
    // At least the old gap to what follows.
    EXPECT_GE(bounds(shrunk.out)[1] - next_top, old_bottom - next_top - 0.05);
    auto text = test::run({"pdftotext", out.string(), "-"}).out;
    EXPECT_NE(text.find("A second paragraph"), std::string::npos);

    // Without shrinking the text does not fit, and says so.
    auto full = test::run({probe, "rewrite", in.string(), out.string(), "1", "1", twice});
    ASSERT_EQ(full.exit_code, 0) << full.out;
    EXPECT_EQ(value(full.out, "shrunk"), "no");
    EXPECT_EQ(value(full.out, "overflows"), "yes");
}

namespace {

struct Line {
    double x0, x1;
    std::vector<std::string> words;
};

// The lines of a page as the text tool lays them out, each with its words.
std::vector<Line> page_lines(const std::filesystem::path& pdf, int page) {
    auto out = test::run({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), "-bbox-layout",
                          pdf.string(), "-"});
    EXPECT_EQ(out.exit_code, 0);
    static const std::regex line(R"re(<line xMin="([-0-9.]+)" yMin="[-0-9.]+" xMax="([-0-9.]+)" yMax="[-0-9.]+">)re");
    static const std::regex word(R"re(<word [^>]*>([^<]*)</word>)re");
    std::vector<Line> lines;
    const std::string& text = out.out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
        const auto from = static_cast<std::size_t>(it->position() + it->length());
        const std::string body = text.substr(from, text.find("</line>", from) - from);
        Line l{std::stod((*it)[1]), std::stod((*it)[2]), {}};
        for (auto w = std::sregex_iterator(body.begin(), body.end(), word); w != std::sregex_iterator(); ++w)
            l.words.push_back((*w)[1]);
        lines.push_back(std::move(l));
    }
    return lines;
}

std::string paragraph_text(const std::filesystem::path& pdf, int number) {
    auto run = test::run({test::probe_path().string(), "paragraphs", pdf.string(), "1"});
    std::istringstream in(run.out);
    std::string line;
    for (int k = 0; k < number && std::getline(in, line);) ++k;
    const auto bar = line.find(" | ");
    return bar == std::string::npos ? std::string() : line.substr(bar + 3);
}

std::filesystem::path writer_page(const char* name) {
    return std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "rewrite" / name;
}

}  // namespace

// A rewritten paragraph is read where it stood: its block takes the old text's place in the
// content, on a page of one text object per line and on one whose column is one text object,
// and again when the rewritten paragraph is rewritten once more.
TEST(RewriteInPlace, TheParagraphIsReadInItsPlace) {
    test::TempDir dir;
    const auto probe = test::probe_path().string();
    auto order = [](const std::filesystem::path& pdf, const std::vector<std::string>& marks) {
        auto text = test::run({"mutool", "draw", "-F", "txt", "-o", "-", pdf.string(), "1"}).out;
        std::vector<std::size_t> at;
        for (const auto& m : marks) {
            at.push_back(text.find(m));
            EXPECT_NE(at.back(), std::string::npos) << m << "\n" << text;
        }
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
    };
    const auto writer = writer_page("writer.pdf"), once = dir / "once.pdf", twice = dir / "twice.pdf";
    std::string text = paragraph_text(writer, 2);
    text.replace(text.find("fishing"), 7, "fihsing and trawling");
    auto run = test::run({probe, "rewrite", writer.string(), once.string(), "1", "2", text});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    order(once, {"Harbour notes", "fihsing and trawling", "Nets are mended", "When the wind"});
    run = test::run({probe, "rewrite", once.string(), twice.string(), "1", "2", "A short note on the ferry."});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    order(twice, {"Harbour notes", "A short note on the ferry.", "Nets are mended", "When the wind"});

    const auto columns = test::corpus_dir() / "pdf" / "026-latex-multicolumn_multicolumn.pdf", out = dir / "tex.pdf";
    run = test::run({probe, "rewrite", columns.string(), out.string(), "1", "8", "Nulla nova, the new words."});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    order(out, {"Abstract", "Nam dui ligula", "Nulla nova, the new words.", "pellentesque ante"});
}

// Text of the same width (two letters swapped) is set in the same lines, ending where they
// ended, and never reaches past its column: on pages of LibreOffice (one column, ragged and
// justified; two ragged columns) and pdflatex (justified, in a face other than its own).
TEST(RewriteInPlace, TheSameWidthKeepsTheLinesAndTheirRightEdge) {
    struct Case {
        std::filesystem::path file;
        int paragraph;
        std::string word, swapped;
        double edge_slack;  // how far a line's end may move
    };
    const auto corpus = test::corpus_dir() / "pdf";
    const Case cases[] = {
        {writer_page("writer.pdf"), 2, "fishing", "fihsing", 0.75},
        {writer_page("writer.pdf"), 3, "mended", "mdened", 0.75},
        {writer_page("writer.pdf"), 4, "harbour", "hrabour", 0.75},
        {writer_page("writer-columns.pdf"), 2, "fishing", "fihsing", 0.75},
        {writer_page("writer-columns.pdf"), 3, "mended", "mdened", 0.75},
        {writer_page("writer-columns.pdf"), 7, "lighthouse", "lihgthouse", 0.75},
        {corpus / "026-latex-multicolumn_multicolumn.pdf", 8, "Vivamus", "Viavmus", 0.2},
        {corpus / "004-pdflatex-4-pages_pdflatex-4-pages.pdf", 1, "some", "smoe", 0.2},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string() + " paragraph " + std::to_string(c.paragraph));
        std::string text = paragraph_text(c.file, c.paragraph);
        const auto at = text.find(c.word);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, c.word.size(), c.swapped);
        const auto out = dir / "out.pdf";
        auto run = test::run({test::probe_path().string(), "rewrite", c.file.string(), out.string(), "1",
                              std::to_string(c.paragraph), text});
        ASSERT_EQ(run.exit_code, 0) << run.out;
        EXPECT_EQ(value(run.out, "overflows"), "no");
        const auto before = page_lines(c.file, 1), after = page_lines(out, 1);
        ASSERT_EQ(after.size(), before.size());
        // The word swapped is the page's first of its kind.
        bool swapped = false;
        for (std::size_t k = 0; k < before.size(); ++k) {
            double column = 0;  // the furthest a line of this column reached
            for (const auto& l : before)
                if (std::abs(l.x0 - before[k].x0) < 20) column = std::max(column, l.x1);
            auto words = before[k].words;
            for (auto& w : words)
                if (!swapped && w.find(c.word) != std::string::npos) {
                    w.replace(w.find(c.word), c.word.size(), c.swapped);
                    swapped = true;
                }
            EXPECT_EQ(after[k].words, words) << "line " << k;
            EXPECT_NEAR(after[k].x1, before[k].x1, c.edge_slack) << "line " << k;
            EXPECT_LE(after[k].x1, column + 0.2) << "line " << k;
        }
    }
}

// A line of its own in a column, given more words than it holds, wraps inside the column:
// it does not run into the gap before the other column.
TEST(RewriteInPlace, ALineOfItsOwnWrapsInsideItsColumn) {
    test::TempDir dir;
    const auto in = writer_page("writer-columns.pdf"), out = dir / "out.pdf";
    ASSERT_EQ(paragraph_text(in, 1), "Tide tables");
    auto run = test::run({test::probe_path().string(), "rewrite", in.string(), out.string(), "1", "1",
                          "Tide tables and the hours of the ferry are posted on the quay"});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    // The left column's furthest line end, and where the right column begins.
    double column = 0, other = 1e9;
    for (const auto& l : page_lines(in, 1)) {
        if (l.x0 < 100) column = std::max(column, l.x1);
        else other = std::min(other, l.x0);
    }
    ASSERT_LT(column + 12, other);
    std::size_t wrapped = 0;
    for (const auto& l : page_lines(out, 1)) {
        if (l.x0 >= 100) continue;
        EXPECT_LE(l.x1, column + 0.2) << l.words.front();
        if (!l.words.empty() && (l.words.front() == "Tide" || l.words.back() == "quay")) ++wrapped;
    }
    EXPECT_EQ(wrapped, 2u);  // its first and its last line
}

// The block stands where the old text stood, after text state the page set for it (letter
// and word spacing, scaling, rise): its lines still end where its measures put them, not
// spread past the paragraph's edge.
TEST(RewriteInPlace, TheBlockIsNotSpreadByTheTextStateWhereItStands) {
    const char* lines[] = {"The harbour master walked along the northern pier at dawn,",
                           "counting the boats that had come in overnight and noting",
                           "which of them still needed a berth for the coming week."};
    std::string content = "2 Tc 1.5 Tw 90 Tz 3 Ts\nBT /F1 11 Tf 14 TL 72 700 Td\n";
    for (const char* l : lines) content += "(" + std::string(l) + ") Tj T*\n";
    content += "ET\n0 Tc 0 Tw 100 Tz 0 Ts BT /F1 11 Tf 72 600 Td (A second paragraph stands below.) Tj ET\n";
    test::TempDir dir;
    const auto in = dir / "in.pdf", out = dir / "out.pdf";
    test::write_file(in, test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
                                         "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
                                         ">> >> >>",
                                         test::stream_object(content),
                                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                        "/Root 1 0 R"));
    std::string text = paragraph_text(in, 1);
    text.replace(text.find("northern"), 8, "northren");
    auto run = test::run({test::probe_path().string(), "rewrite", in.string(), out.string(), "1", "1", text});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(value(run.out, "lines"), "3");
    double edge = 0;
    for (const auto& l : page_lines(in, 1)) edge = std::max(edge, l.x1);
    std::istringstream bounds(value(run.out, "bounds"));
    double reported = 0;
    bounds >> reported >> reported >> reported;
    const auto after = page_lines(out, 1);
    ASSERT_EQ(after.size(), 4u);
    double reached = 0;
    for (std::size_t k = 0; k < 3; ++k) reached = std::max(reached, after[k].x1);
    EXPECT_LE(reached, edge + 0.5);
    EXPECT_NEAR(reached, reported, 0.5);
}
