#include "core/compare/compare.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using core::compare::compare_page_texts;
using core::compare::diff_ids;
using core::render::Glyph;
using core::render::PageText;

// A page whose lines are the given texts, one glyph per character (spaces included), 5
// units wide and 10 high, lines 20 apart from the top.
PageText page(const std::vector<std::string>& lines) {
    PageText text;
    double y = 800;
    for (const auto& line : lines) {
        std::size_t start = text.glyphs.size();
        double x = 50;
        for (char c : line) {
            Glyph g;
            g.text = std::string(1, c);
            g.size = 10;
            g.quad = {{{x, y - 2.2}, {x + 5, y - 2.2}, {x + 5, y + 7.8}, {x, y + 7.8}}};
            text.glyphs.push_back(g);
            x += 5;
        }
        text.lines.push_back({{50, y - 2.2, x, y + 7.8}, start, text.glyphs.size()});
        y -= 20;
    }
    return text;
}

std::vector<std::string> words_of(const std::vector<core::compare::CompareWord>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w.text);
    return out;
}

TEST(CompareWords, LinesSplitAtBlanksAndWideGaps) {
    PageText p = page({"The  quick fox", "ab"});
    // Move "b" of the second line 3 units away: more than 0.2 em of 10.
    for (auto& corner : p.glyphs.back().quad) corner.x += 3;
    auto words = core::compare::page_words({p});
    EXPECT_EQ(words_of(words), (std::vector<std::string>{"The", "quick", "fox", "a", "b"}));
    EXPECT_EQ(words[1].first, 5u);
    EXPECT_EQ(words[1].end, 10u);
    EXPECT_EQ(words[3].page, 0u);
}

TEST(CompareDiff, EditScripts) {
    struct Case {
        std::vector<std::uint32_t> a, b;
        std::vector<bool> left, right;
    };
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, {false, false, false}, {false, false, false}},
        {{1, 2, 4}, {1, 2, 3, 4}, {false, false, false}, {false, false, true, false}},  // quick (brown) fox
        {{}, {7, 8}, {}, {true, true}},
        {{5, 6}, {}, {true, true}, {}},
        {{1, 2, 3, 4}, {1, 9, 3, 4}, {false, true, false, false}, {false, true, false, false}},
        {{1, 2, 3}, {3, 1, 2}, {false, false, true}, {true, false, false}},  // a moved word
    };
    for (const auto& c : cases) {
        auto flags = diff_ids(c.a, c.b, 100);
        ASSERT_TRUE(flags);
        EXPECT_EQ(flags->first, c.left);
        EXPECT_EQ(flags->second, c.right);
    }
    // Past the limit there is no answer; the empty side needs no limit.
    EXPECT_FALSE(diff_ids({1, 2, 3, 4}, {5, 6, 7, 8}, 3));
    EXPECT_TRUE(diff_ids({}, std::vector<std::uint32_t>(5000, 1), 3));
}

TEST(CompareDocuments, OneChangedWordIsTintedOnItsSide) {
    auto result = compare_page_texts({page({"The quick fox"})}, {page({"The quick brown fox"})});
    EXPECT_TRUE(result.whole_document);
    EXPECT_EQ(result.left_changed, 0u);
    EXPECT_EQ(result.right_changed, 1u);
    EXPECT_EQ(result.unchanged, 3u);
    EXPECT_TRUE(result.left_pages[0].areas.empty());
    ASSERT_EQ(result.right_pages[0].areas.size(), 1u);
    const auto& quad = result.right_pages[0].areas[0];
    EXPECT_DOUBLE_EQ(quad[0].x, 50 + 10 * 5);  // "brown" starts at the 11th glyph
}

TEST(CompareDocuments, NeighbouringChangesShareOneAreaWithTheSpace) {
    auto result = compare_page_texts({page({"a b c d"})}, {page({"a x y d"})});
    ASSERT_EQ(result.left_pages[0].areas.size(), 1u);
    EXPECT_EQ(result.left_pages[0].changed_words, 2u);
    const auto& quad = result.left_pages[0].areas[0];
    EXPECT_DOUBLE_EQ(quad[0].x, 60);  // from "b"
    EXPECT_DOUBLE_EQ(quad[1].x, 75);  // to the end of "c", the space between covered
}

TEST(CompareDocuments, AMovedParagraphAndSameWordsInAnotherLayout) {
    std::vector<std::string> first = {"Alpha beta gamma", "delta epsilon", "Zeta eta theta"};
    std::vector<std::string> moved = {"Zeta eta theta", "Alpha beta gamma", "delta epsilon"};
    auto result = compare_page_texts({page(first)}, {page(moved)});
    EXPECT_EQ(result.left_changed, 3u);
    EXPECT_EQ(result.right_changed, 3u);
    EXPECT_EQ(result.unchanged, 5u);
    // The same words laid out over two pages are the same text.
    auto split = compare_page_texts({page(first)}, {page({"Alpha beta gamma"}), page({"delta epsilon", "Zeta eta theta"})});
    EXPECT_EQ(split.left_changed + split.right_changed, 0u);
    EXPECT_EQ(split.right_pages.size(), 2u);
}

// Page k of each side: its number and some words, or words of its own.
std::vector<PageText> book(int pages, int words_per_page, int seed, bool numbered) {
    std::vector<PageText> out;
    for (int p = 0; p < pages; ++p) {
        std::vector<std::string> lines;
        for (int l = 0; l < words_per_page / 10; ++l) {
            std::ostringstream line;
            for (int w = 0; w < 10; ++w) line << "w" << (seed * 7919 + p * 131 + l * 17 + w) % 100003 << ' ';
            lines.push_back(line.str());
        }
        if (numbered) lines.push_back("Page " + std::to_string(p + 1 + seed));
        out.push_back(page(lines));
    }
    return out;
}

TEST(CompareDocuments, LimitsAndThePageFallback) {
    // A page number changed on all 300 pages stays within the whole-document limit.
    auto renumbered = compare_page_texts(book(300, 50, 0, true), [] {
        auto b = book(300, 50, 0, false);
        for (int p = 0; p < 300; ++p) {
            auto extra = page({"Page " + std::to_string(p + 2)});
            std::size_t base = b[p].glyphs.size();
            for (auto line : extra.lines) {
                line.start += base, line.end += base;
                b[p].lines.push_back(line);
            }
            b[p].glyphs.insert(b[p].glyphs.end(), extra.glyphs.begin(), extra.glyphs.end());
        }
        return b;
    }());
    EXPECT_TRUE(renumbered.whole_document);
    EXPECT_EQ(renumbered.left_changed, 300u);
    EXPECT_EQ(renumbered.right_changed, 300u);
    // Two unrelated texts fall back to page by page; the longer side's extra pages change whole.
    auto unrelated = compare_page_texts(book(40, 100, 1, false), book(42, 100, 2, false));
    EXPECT_FALSE(unrelated.whole_document);
    EXPECT_EQ(unrelated.left_changed, 4000u);
    EXPECT_EQ(unrelated.right_changed, 4200u);
    EXPECT_EQ(unrelated.right_pages[41].changed_words, 100u);
}

}  // namespace
