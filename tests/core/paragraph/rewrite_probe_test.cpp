// The rewrite through the probe on generated pages, checked with the system's PDF tools:
// the text that comes out, the words and pixels that must not move, the embedded font and
// the file's soundness; and a refusal that writes nothing.
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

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
bool inside(const Word& w, const std::array<double, 4>& box) {
    return w.x0 >= box[0] - 3 && w.x1 <= box[2] + 3 && w.y0 >= box[1] - 3 && w.y1 <= box[3] + 3;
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
    const std::array<double, 4> old_box = {72, 792 - 729.36, 293.42, 792 - 703.36};
    std::array<double, 4> b{};
    std::istringstream(value(run.out, "bounds")) >> b[0] >> b[1] >> b[2] >> b[3];
    const std::array<double, 4> new_box = {b[0], 792 - b[3], b[2], 792 - b[1]};
    EXPECT_NEAR(new_box[0], 72, 0.05);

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
    auto near_box = [](int x, int y, const std::array<double, 4>& box) {
        return x >= box[0] - 2 && x <= box[2] + 2 && y >= box[1] - 2 && y <= box[3] + 2;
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
