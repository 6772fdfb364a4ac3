// Small documents with known text for the find, comments, organiser and search tests, and
// a document record whose text layers are filled without a render thread.
#pragma once

#include "core/render/render.hpp"
#include "ui/view/view.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace test_pages {

// One page per entry, each line of it in Helvetica 12 from the top-left downwards; every
// page US Letter, turned by `rotation`.
inline std::string text_pages_pdf(const std::vector<std::vector<std::string>>& pages, int rotation = 0) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const std::size_t page_object = objects.size() + 1;
        std::string content = "BT /F1 12 Tf 14 TL 72 720 Td";
        for (const auto& line : pages[p]) content += " (" + line + ") Tj T*";
        content += " ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page_object + 1) +
                          " 0 R /Rotate " + std::to_string(rotation) + " >>");
        objects.push_back(test::stream_object(content));
        kids += std::to_string(page_object) + " 0 R ";
    }
    const std::size_t font = objects.size() + 1;
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                 " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>";
    return test::make_pdf(objects, "/Root 1 0 R");
}

// The record of these bytes, no render thread; with `layers`, every page's text layer is
// in the cache as the render thread would have put it there.
inline ui::view::Document text_document(const std::string& bytes, bool layers = true) {
    auto record = ui::view::document_record(test::parse(bytes), "pages.pdf", std::nullopt);
    EXPECT_TRUE(record.has_value());
    ui::view::Document doc = std::move(*record);
    if (!layers) return doc;
    auto display = core::render::load_for_display(std::make_shared<const std::string>(bytes));
    EXPECT_TRUE(display.has_value());
    for (std::size_t p = 0; p < display->page_count(); ++p) {
        auto text = core::render::page_text(*display, p);
        EXPECT_TRUE(text.has_value());
        doc.text_layers[p] = std::make_shared<const core::render::PageText>(std::move(*text));
    }
    return doc;
}

// One line of 10-point square glyphs, one per letter, from (x, y) to the right.
inline std::shared_ptr<const core::render::PageText> glyph_row(const std::string& letters, double x, double y) {
    core::render::PageText text;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        core::render::Glyph g;
        g.text = letters[i];
        g.size = 10;
        const double left = x + 10 * static_cast<double>(i);
        g.quad = {{{left, y}, {left + 10, y}, {left + 10, y + 10}, {left, y + 10}}};
        text.glyphs.push_back(g);
    }
    text.lines = core::render::build_lines(text.glyphs);
    return std::make_shared<const core::render::PageText>(std::move(text));
}

}  // namespace test_pages
