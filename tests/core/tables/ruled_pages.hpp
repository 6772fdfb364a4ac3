// Small PDFs that draw tables with rules (lines, thin bars or cell boxes) and text in
// Helvetica, read back as the exporters see them: text layer and painted boxes per page.
#pragma once

#include "core/render/render.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ruled {

// Builds a PDF in memory from content strings and reads it back through the renderer. Tests join
// the pieces from text_at, line and grid in the order they want them painted, document makes each
// joined string one page, and read_pages returns one Page per PDF page. text_at selects the font
// F1, which resolves only through the resources that document writes.
enum class RuleStyle { Lines, Bars, CellBoxes };

// Parentheses and backslashes have a meaning inside a PDF string literal, so each gets a
// backslash: (7.25) goes out as \(7.25\). std::to_string writes plain decimals, never an exponent,
// which PDF numbers do not allow.
inline std::string text_at(double x, double y, const std::string& text, double size = 10) {
    std::string escaped;
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" +
           escaped + ") Tj ET\n";
}

inline std::string line(double x0, double y0, double x1, double y1) {
    return std::to_string(x0) + " " + std::to_string(y0) + " m " + std::to_string(x1) + " " + std::to_string(y1) +
           " l S\n";
}

// A full grid: `xs` left to right, `ys` top to bottom, each cell's text `cells[r][c]` set
// 4 points in from its left side and 14 below its top.
inline std::string grid(const std::vector<double>& xs, const std::vector<double>& ys,
                        const std::vector<std::vector<std::string>>& cells, RuleStyle style) {
    std::string out = "0.5 w\n";
    switch (style) {
        case RuleStyle::Lines:
            for (double y : ys) out += line(xs.front(), y, xs.back(), y);
            for (double x : xs) out += line(x, ys.back(), x, ys.front());
            break;
        case RuleStyle::Bars:
            // Each bar is a filled rectangle 0.8 thick, centred on its rule: y = 700 fills 699.6
            // to 700.4.
            for (double y : ys)
                out += std::to_string(xs.front()) + " " + std::to_string(y - 0.4) + " " +
                       std::to_string(xs.back() - xs.front()) + " 0.8 re f\n";
            for (double x : xs)
                out += std::to_string(x - 0.4) + " " + std::to_string(ys.back()) + " 0.8 " +
                       std::to_string(ys.front() - ys.back()) + " re f\n";
            break;
        case RuleStyle::CellBoxes:
            for (std::size_t r = 0; r + 1 < ys.size(); ++r)
                for (std::size_t c = 0; c + 1 < xs.size(); ++c)
                    out += std::to_string(xs[c]) + " " + std::to_string(ys[r + 1]) + " " +
                           std::to_string(xs[c + 1] - xs[c]) + " " + std::to_string(ys[r] - ys[r + 1]) + " re S\n";
            break;
    }
    // There may be fewer or shorter rows than the grid has, and the rest stays blank; a row beyond
    // ys or a cell beyond xs would index out of range.
    for (std::size_t r = 0; r < cells.size(); ++r)
        for (std::size_t c = 0; c < cells[r].size(); ++c)
            if (!cells[r][c].empty()) out += text_at(xs[c] + 4, ys[r] - 14, cells[r][c]);
    return out;
}

// A document of US Letter pages with these contents, the Info Title set when given.
inline std::string document(const std::vector<std::string>& contents, const std::string& title = "") {
    const std::size_t n = contents.size();
    // References count objects from 1 in list order: catalog, page tree, font. The page tree stays
    // blank until its kids are known.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (std::size_t i = 0; i < n; ++i) {
        // Page i is object 4 + 2i with its contents right after it, so the second page is 6 and
        // its contents 7; the two push_back calls must keep this order.
        const std::size_t page = 4 + 2 * i;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                          "/Contents " + std::to_string(page + 1) + " 0 R >>");
        objects.push_back(test::stream_object(contents[i]));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
    std::string trailer = "/Root 1 0 R";
    if (!title.empty()) {
        objects.push_back("<< /Title (" + title + ") >>");
        // The entry just appended has the list's size as its number: 6 for one page.
        trailer += " /Info " + std::to_string(objects.size()) + " 0 R";
    }
    return test::make_pdf(objects, trailer);
}

struct Page {
    core::render::PageText text;
    std::vector<core::pdf::Rect> boxes;
};

inline std::vector<Page> read_pages(const std::string& bytes) {
    auto doc = core::render::load_for_display(std::make_shared<const std::string>(bytes));
    // Throwing ends the test with the reason, where an empty result could pass for a page without
    // tables.
    if (!doc) throw std::runtime_error(core::pdf::core_error_text(doc.error()));
    std::vector<Page> pages;
    for (std::size_t i = 0; i < doc->page_count(); ++i) {
        auto text = core::render::page_text(*doc, i);
        auto boxes = core::render::painted_boxes(*doc, i);
        if (!text || !boxes) throw std::runtime_error("a test page cannot be read");
        pages.push_back({std::move(*text), std::move(*boxes)});
    }
    return pages;
}

}  // namespace ruled
