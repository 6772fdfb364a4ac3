// Marks the program stamps into page content and can find again: Bates numbers, and the
// watermarks, headers and footers, each one block of content marked as a pagination
// artifact whose inline properties name its kind (and, for a number, its text).
//
// Everything that changes a document runs inside an edit transaction, which restores the
// whole document when a step fails.
#pragma once

#include "core/annots/marks.hpp"
#include "core/content/content.hpp"
#include "core/fonts/fonts.hpp"
#include "core/pdf/document.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::bates {

struct BatesSettings {
    std::string prefix;
    std::string suffix;
    fonts::FaceData face;
    std::vector<std::uint64_t> pages;  // 0-based, numbered in this order
    std::uint64_t start = 1;
    std::uint64_t digits = 6;  // at most 18 are used
    double margin = 28;
    double size = 10;
    content::Colour colour;
    bool bottom = true;
    std::uint8_t align = 2;  // 0 left, 1 centre, 2 right
};

struct BatesResult {
    std::string first, last;
    std::uint64_t pages = 0;
    std::uint64_t next = 0;
};

// Prefix, the number zero-padded to min(digits, 18) digits (a longer number keeps all of
// them), suffix.
std::string number_text(std::string_view prefix, std::uint64_t number, std::uint64_t digits, std::string_view suffix);

// Takes the earlier numbers off the listed pages, then numbers them from `start`. Indices
// without a page are skipped and use no number.
pdf::CoreResult<BatesResult> stamp_numbers(pdf::PdfDocument& doc, const BatesSettings& settings);

// What a removal changed. A page whose content streams do not all decode, or do not parse
// whole, is never rebuilt: it is listed in `skipped` (0-based) and left as it is.
struct RemovalReport {
    std::uint64_t pages = 0;
    std::vector<std::uint64_t> skipped;
};

// The Bates marks of the listed pages (indices without a page are skipped).
pdf::CoreResult<RemovalReport> remove_marks(pdf::PdfDocument& doc, const std::vector<std::uint64_t>& pages);
pdf::CoreResult<RemovalReport> remove_all_numbers(pdf::PdfDocument& doc);
// Every mark of ours (numbers, watermarks, headers and footers) from every page.
pdf::CoreResult<RemovalReport> remove_all_marks(pdf::PdfDocument& doc);

// A flag per operation (true inside a mark, its BDC and matching EMC included) and each
// mark's text in content order.
struct MarkMask {
    std::vector<bool> flags;
    std::vector<std::string> texts;
};
MarkMask bates_mask(const std::vector<content::ContentOperation>& operations);
// The same for marks of any of the given subtypes.
MarkMask marks_mask(const std::vector<content::ContentOperation>& operations,
                    const std::vector<std::string_view>& subtypes);

// The Contents entry of an inline property list, its bytes as written.
std::optional<std::string> contents_entry(const content::OperandDictionary& entries);

// The numbers a document carries: the first mark's text on the first and on the last
// numbered page, and how many pages carry one. Nothing when no page does.
struct NumbersSummary {
    std::string first, last;
    std::uint64_t pages = 0;
};
std::optional<NumbersSummary> find_numbers(pdf::PdfDocument& doc);

}  // namespace core::bates
