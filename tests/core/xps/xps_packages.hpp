// Small XPS packages written by the tests, and the operators of a converted page.
#pragma once

#include "core/content/content.hpp"
#include "core/pdf/document.hpp"
#include "core/zip/zip.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace xps_test {

using namespace core;

// Builds a package from name and data pairs and reads a converted page back as one string per
// operator, the two ends of an importer test. page_head leaves FixedPage open, so the caller
// appends the content and the closing tag.
constexpr std::string_view page_head =
    R"(<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="816" Height="1056">)";

inline std::string package(const std::vector<std::pair<std::string, std::string>>& parts) {
    zip::ZipWriter writer;
    for (const auto& [name, data] : parts) EXPECT_TRUE(writer.add_file(name, data, true));
    return *writer.finish();
}

inline std::vector<std::string> page_operators(pdf::PdfDocument& doc, size_t page) {
    std::vector<std::string> out;
    const std::string text = content::page_content_bytes(doc, doc.qpdf().getAllPages().at(page).getObjGen());
    // Writing each operation anew gives uniform spacing, so tests can compare whole strings.
    for (const auto& op : content::parse_content(std::string_view(text))) out.push_back(content::write_operation(op));
    return out;
}

}  // namespace xps_test
