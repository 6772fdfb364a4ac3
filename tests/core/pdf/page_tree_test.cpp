// Page trees that loop, list a kid twice or count wrong open with the pages a walk finds,
// and a full save writes those pages with a tree every reader agrees on.
#include "core/pdf/document.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

std::string page(const std::string& parent, const std::string& text) {
    return "<< /Type /Page /Parent " + parent + " /Resources << >> /Rotate 0 /Extra (" + text + ") >>";
}

// The number after "Pages:" in a tool's report, or -1.
long pages_in(const std::string& report) {
    const auto at = report.find("Pages:");
    if (at == std::string::npos) return -1;
    return std::strtol(report.c_str() + at + 6, nullptr, 10);
}

}  // namespace

TEST(PageTree, LoopsRepeatedKidsAndWrongCountsGiveThePagesFound) {
    struct Case {
        const char* name;
        std::vector<std::string> objects;  // 1 catalog, 2 the root of the tree
        std::size_t pages;
    };
    const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::vector<Case> cases = {
        // The root lists itself beside its kids; a second node lists itself and the root.
        {"loop",
         {kCatalog, "<< /Type /Pages /Kids [3 0 R 2 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 300] >>",
          page("2 0 R", "one"), page("2 0 R", "two"), "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 2 0 R 6 0 R] /Count 2 >>",
          page("5 0 R", "three")},
         3},
        // A page listed twice.
        {"repeated kid",
         {kCatalog, "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 /MediaBox [0 0 300 300] >>",
          page("2 0 R", "one"), page("2 0 R", "two")},
         3},
        // A Count larger than the pages.
        {"count too high",
         {kCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 9 /MediaBox [0 0 300 300] >>", page("2 0 R", "one"),
          page("2 0 R", "two")},
         2},
        // An inner node's MediaBox is carried to its pages when the tree is rebuilt.
        {"inner node count wrong",
         {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 1 /MediaBox [0 0 100 100] >>",
          page("3 0 R", "one"), page("3 0 R", "two")},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = test::make_pdf(c.objects, "/Root 1 0 R");
        auto opened = core::pdf::open_pdf(file, std::nullopt);
        ASSERT_TRUE(opened);
        auto ids = core::pdf::page_ids(opened->document);
        EXPECT_EQ(ids.size(), c.pages);
        // Asked again (as every page command does), the answer stays.
        EXPECT_EQ(core::pdf::page_ids(opened->document), ids);

        auto saved = core::pdf::save_pdf(opened->document, std::nullopt);
        ASSERT_TRUE(saved) << core::pdf::core_error_text(saved.error());
        test::TempDir dir;
        test::write_file(dir / "out.pdf", *saved);
        auto check = test::run({"qpdf", "--check", (dir / "out.pdf").string()});
        EXPECT_EQ(check.exit_code, 0) << check.out;
        auto info = test::run({"mutool", "info", (dir / "out.pdf").string()});
        EXPECT_EQ(pages_in(info.out), static_cast<long>(c.pages)) << info.out;
        auto pdfinfo = test::run({"pdfinfo", (dir / "out.pdf").string()});
        EXPECT_EQ(pages_in(pdfinfo.out), static_cast<long>(c.pages)) << pdfinfo.out;
        if (std::string_view(c.name) == "inner node count wrong") {
            EXPECT_NE(pdfinfo.out.find("100 x 100 pts"), std::string::npos) << pdfinfo.out;
        }
    }
}
