// Word-by-word comparison of two documents' page texts: which words of each side the other
// lacks, and the areas of each page they cover. An edit-script difference over word
// identifiers, bounded so that documents that differ greatly fall back to page by page.
#pragma once

#include "core/render/render.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core::compare {

// A word: glyphs [first, end) of one line of one page.
struct CompareWord {
    std::string text;
    std::uint64_t page = 0;
    std::size_t first = 0;
    std::size_t end = 0;
};

struct PageDifferences {
    std::vector<render::Quad> areas;
    std::uint64_t changed_words = 0;
};

struct ComparisonResult {
    std::vector<PageDifferences> left_pages;
    std::vector<PageDifferences> right_pages;
    std::uint64_t left_changed = 0;
    std::uint64_t right_changed = 0;
    std::uint64_t unchanged = 0;
    bool whole_document = true;  // false: the pages were compared one by one
};

// The whole document gives up beyond this many word edits, a page beyond the second.
inline constexpr std::size_t kDocumentEditLimit = 3000;
inline constexpr std::size_t kPageEditLimit = 1500;

// The words of the pages in order: a line splits at blank glyphs and at gaps wider than
// 0.2 em between neighbouring glyphs.
std::vector<CompareWord> page_words(const std::vector<render::PageText>& pages);

// One changed flag per element of each side, or nothing when more than `limit` edits would
// be needed.
std::optional<std::pair<std::vector<bool>, std::vector<bool>>> diff_ids(const std::vector<std::uint32_t>& left,
                                                                        const std::vector<std::uint32_t>& right,
                                                                        std::size_t limit);

// Per page of the side: the areas of its changed words (neighbouring changed words on one
// line share an area with the space between them) and their count.
std::vector<PageDifferences> page_differences(const std::vector<CompareWord>& words, const std::vector<bool>& changed,
                                              const std::vector<render::PageText>& pages);

ComparisonResult compare_page_texts(const std::vector<render::PageText>& left,
                                    const std::vector<render::PageText>& right);

}  // namespace core::compare
