// Page trees that loop, list a kid twice or count wrong open with the pages a walk finds,
// and a full save writes those pages with a tree every reader agrees on. A tree that is
// lost (missing, not a dictionary, leading to no page) is rebuilt of the page objects.
#include "core/pdf/document.hpp"
#include "core/pdf/objects.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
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

// A page of `side` points square (no MediaBox of its own when 0) drawn black all over by
// object 2.
std::string square_page(const std::string& parent, int side) {
    const std::string box = side > 0 ? fmt::format(" /MediaBox [0 0 {0} {0}]", side) : "";
    return "<< /Type /Page /Parent " + parent + box + " /Resources << >> /Contents 2 0 R >>";
}

const std::string kBlackFill = test::stream_object("0 g 0 0 1000 1000 re f");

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
        // An inner node gives as many pages as its Count says, as other readers read it; its
        // MediaBox is carried to them when the tree is rebuilt.
        {"inner node count wrong",
         {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 1 /MediaBox [0 0 100 100] >>",
          page("3 0 R", "one"), page("3 0 R", "two")},
         1},
        // A node listing one page four times under a Count of 2, beside a sound node that lists
        // it again: the Counts give four pages, one, one, one and two.
        {"kid listed four times",
         {kCatalog, "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 4 /MediaBox [0 0 300 300] >>", page("6 0 R", "one"),
          page("6 0 R", "two"), "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 3 0 R 3 0 R 3 0 R] /Count 2 >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 2 >>"},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = test::make_pdf(c.objects, "/Root 1 0 R");
        auto opened = core::pdf::open_pdf(file, std::nullopt);
        ASSERT_TRUE(opened);
        auto ids = core::pdf::page_ids(opened->document);
        EXPECT_EQ(ids.size(), c.pages);
        if (std::string_view(c.name) == "kid listed four times") {
            std::vector<std::string> extras;
            for (const auto& id : ids)
                extras.push_back(opened->document.qpdf().getObject(id).getKey("/Extra").getStringValue());
            EXPECT_EQ(extras, (std::vector<std::string>{"one", "one", "one", "two"}));
        }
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

// Object 1 is the catalog, 2 the pages' content; 9 never exists.
TEST(PageTree, ALostTreeIsRebuiltOfThePageObjects) {
    struct Case {
        const char* name;
        std::string pages_entry;
        std::vector<std::string> objects;  // from object 3
        std::vector<int> sides;            // the pages found, in order
    };
    const std::vector<std::string> three = {square_page("9 0 R", 100), square_page("9 0 R", 200),
                                            square_page("9 0 R", 300)};
    auto with = [&](std::vector<std::string> extra) {
        auto objects = three;
        objects.insert(objects.end(), extra.begin(), extra.end());
        return objects;
    };
    const std::vector<Case> cases = {
        {"missing", "9 0 R", three, {100, 200, 300}},
        {"null", "null", three, {100, 200, 300}},
        {"not a dictionary", "6 0 R", with({"[3 0 R 4 0 R]"}), {100, 200, 300}},
        // A list with an entry that is not there is damaged: it keeps no page out.
        {"no page reached", "6 0 R", with({"<< /Type /Pages /Kids [9 0 R] /Count 3 >>"}), {100, 200, 300}},
        // The linearization header names the first page, numbered after the others.
        {"linearized", "9 0 R", with({"<< /Linearized 1 /O 5 /N 3 >>"}), {300, 100, 200}},
        // A surviving inner node lists two pages whole: the third, left out, was deleted;
        // the node's MediaBox goes to the page that inherited it.
        {"page taken out", "9 0 R",
         {square_page("6 0 R", 100), square_page("6 0 R", 0), square_page("6 0 R", 300),
          "<< /Type /Pages /Parent 9 0 R /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 150 150] >>"},
         {100, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages " + c.pages_entry + " >>", kBlackFill};
        objects.insert(objects.end(), c.objects.begin(), c.objects.end());
        auto got = core::render::open_or_repair(test::make_pdf(objects, "/Root 1 0 R"));
        ASSERT_TRUE(got) << core::pdf::core_error_text(got.error());
        // Opened as a repaired file: the notice is given and the damaged bytes are no base.
        ASSERT_NE(got->repaired, nullptr);
        EXPECT_EQ(core::pdf::page_ids(got->opened.document).size(), c.sides.size());

        // The renderer draws the repair, page by page in the order found.
        auto display = core::render::load_for_display(got->repaired);
        ASSERT_TRUE(display) << core::pdf::core_error_text(display.error());
        ASSERT_EQ(display->page_count(), c.sides.size());
        for (std::size_t i = 0; i < c.sides.size(); ++i) {
            auto page = core::render::render_page(*display, i, 1.0f, {}, core::render::PixelFormat::rgb);
            ASSERT_TRUE(page) << core::pdf::core_error_text(page.error());
            EXPECT_EQ(page->width, static_cast<std::uint32_t>(c.sides[i])) << "page " << i + 1;
            EXPECT_EQ(page->height, static_cast<std::uint32_t>(c.sides[i])) << "page " << i + 1;
            const std::size_t middle = (std::size_t{page->height} / 2 * page->width + page->width / 2) * 3;
            ASSERT_LT(middle, page->pixels.size());
            EXPECT_LT(page->pixels[middle], 64) << "page " << i + 1 << " is not drawn";
        }

        auto saved = core::pdf::save_pdf(got->opened.document, std::nullopt);
        ASSERT_TRUE(saved) << core::pdf::core_error_text(saved.error());
        test::TempDir dir;
        test::write_file(dir / "out.pdf", *saved);
        auto check = test::run({"qpdf", "--check", (dir / "out.pdf").string()});
        EXPECT_EQ(check.exit_code, 0) << check.out;
        auto pdfinfo = test::run({"pdfinfo", (dir / "out.pdf").string()});
        EXPECT_EQ(pages_in(pdfinfo.out), static_cast<long>(c.sides.size())) << pdfinfo.out;
        // Saved, the file is sound: it opens as it is, with the same pages.
        auto again = core::render::open_or_repair(*saved);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->repaired, nullptr);
        EXPECT_EQ(core::pdf::page_ids(again->opened.document).size(), c.sides.size());
    }
}

TEST(PageTree, ALostTreeWithoutPageObjectsIsRefusedAsDamaged) {
    const std::vector<std::vector<std::string>> lost = {
        {"<< /Type /Catalog /Pages 9 0 R >>", kBlackFill},
        {"<< /Type /Catalog /Pages 3 0 R >>", kBlackFill, "(not a tree)"},
        // A node without a list of kids. (One listing a missing object is not lost: every
        // reader shows a blank page for it.)
        {"<< /Type /Catalog /Pages 3 0 R >>", kBlackFill, "<< /Type /Pages /Count 0 >>"},
    };
    for (std::size_t k = 0; k < lost.size(); ++k) {
        SCOPED_TRACE(k);
        auto got = core::render::open_or_repair(test::make_pdf(lost[k], "/Root 1 0 R"));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, core::pdf::CoreErrorKind::Damaged);
        EXPECT_EQ(core::pdf::core_error_text(got.error()), "The file is damaged and cannot be read.");
    }
    // A tree that lists no kids is a document of no pages as written; a page it does not
    // list was taken out. It opens as it is.
    auto empty = core::render::open_or_repair(test::make_pdf(
        {"<< /Type /Catalog /Pages 3 0 R >>", kBlackFill, "<< /Type /Pages /Kids [] /Count 0 >>",
         square_page("3 0 R", 100)},
        "/Root 1 0 R"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->repaired, nullptr);
    EXPECT_TRUE(core::pdf::page_ids(empty->opened.document).empty());
}

TEST(PageTree, ASoundTreeIsNotRebuilt) {
    auto bytes = std::make_shared<const std::string>(test::make_blank_pages_pdf(3));
    auto got = core::render::open_or_repair(bytes);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->repaired, nullptr);
    // Still the file as read: nothing was changed to be written out.
    EXPECT_EQ(got->opened.document.source(), bytes);
    EXPECT_TRUE(core::pdf::is_its_source(got->opened.document));
    EXPECT_EQ(core::pdf::page_ids(got->opened.document).size(), 3u);
}

// The probe's page operations open a file as the window does: a lost tree is rebuilt before
// pages are rotated, split or merged, so none of them finds a document without pages.
TEST(PageTree, PageOperationsOfTheProbeWorkOnARebuiltTree) {
    test::TempDir dir;
    const auto lost = dir / "lost.pdf";
    test::write_file(lost, test::make_pdf({"<< /Type /Catalog /Pages 9 0 R >>", kBlackFill, square_page("9 0 R", 200),
                                           square_page("9 0 R", 300)},
                                          "/Root 1 0 R"));
    const std::string probe = test::probe_path().string();
    const auto out = (dir / "out.pdf").string();
    auto rotated = test::run({probe, "pages-op", lost.string(), out, "rotate", "90", "2"});
    ASSERT_EQ(rotated.exit_code, 0) << rotated.out;
    auto info = test::run({"pdfinfo", "-f", "1", "-l", "2", out});
    EXPECT_EQ(pages_in(info.out), 2) << info.out;
    EXPECT_NE(info.out.find("Page    2 rot:   90"), std::string::npos) << info.out;

    std::filesystem::create_directory(dir / "parts");
    auto split = test::run({probe, "pages-op", lost.string(), out, "split", "1", (dir / "parts").string()});
    ASSERT_EQ(split.exit_code, 0) << split.out;
    for (const char* part : {"out_1.pdf", "out_2.pdf"}) {
        EXPECT_EQ(test::run({"qpdf", "--check", (dir / "parts" / part).string()}).exit_code, 0) << part;
        EXPECT_EQ(pages_in(test::run({"pdfinfo", (dir / "parts" / part).string()}).out), 1) << part;
    }

    auto merged = test::run({probe, "pages-op", lost.string(), out, "merge", lost.string()});
    ASSERT_EQ(merged.exit_code, 0) << merged.out;
    EXPECT_EQ(pages_in(test::run({"pdfinfo", out}).out), 4);
}

// The renderer's word on a page tree lets opening skip reading it: it is given only where the
// object model finds the tree sound, with the count and first page its provisional list has.
TEST(PageTree, TheRenderersWordIsGivenOnlyForATreeTheObjectModelFindsSound) {
    const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
    struct Case {
        const char* name;
        std::vector<std::string> objects;  // 1 catalog, 2 the root of the tree
        bool word;
        bool parents_hold = false;  // with a word: some ancestor of the first page holds a box or a turn
    };
    const std::vector<Case> cases = {
        {"flat", {kCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate 90 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 500] >>"}, true},
        // Box and turn inherited, a crop box partly outside the media box, a turn past 360.
        {"nested, inherited", {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [10 20 310 420] >>",
                               "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /Rotate 450 >>",
                               "<< /Type /Page /Parent 3 0 R /CropBox [0 50 200.5 900] >>"}, true, true},
        {"negative turn, no box", {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate -90 >>",
                                   "<< /Type /Page /Parent 2 0 R >>"}, true, true},
        // Inheritance follows the page's /Parent, not the node that lists it.
        {"a parent elsewhere", {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 300 400] >>",
                                "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 180 /CropBox [0 0 100 100] >>"},
         true, true},
        {"a box two levels up", {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 90 90] >>",
                                 "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 3 0 R >>"}, true, true},
        // Both readers take a null for no entry.
        {"a null turn above", {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate null >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>"}, true, false},
        {"a parent that is no dictionary", {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                            "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 300 400] /Rotate 90 >>",
                                            "[ /Rotate 180 ]"}, true, false},
        // The first kid is missing, the second leads to the page: opening reads the whole list.
        {"first kid missing", {kCatalog, "<< /Type /Pages /Kids [9 0 R 3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}, false},
        {"a kid written in place", {kCatalog, "<< /Type /Pages /Kids [<< /Type /Page >>] /Count 1 >>"}, false},
        {"no kids", {kCatalog, "<< /Type /Pages /Kids [] /Count 1 >>"}, false},
        {"no count", {kCatalog, "<< /Type /Pages /Kids [3 0 R] >>", "<< /Type /Page /Parent 2 0 R >>"}, false},
        {"more pages than objects", {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 100000 >>",
                                     "<< /Type /Page /Parent 2 0 R >>"}, false},
        {"a loop", {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"}, false},
        // Lost: the root is missing, and the page objects are left without a tree.
        {"lost", {"<< /Type /Catalog /Pages 9 0 R >>", kBlackFill, square_page("9 0 R", 200)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = test::make_pdf(c.objects, "/Root 1 0 R");
        auto shown = core::render::load_for_display(std::make_shared<const std::string>(bytes));
        ASSERT_TRUE(shown);
        const auto word = core::render::page_tree_word(*shown);
        EXPECT_EQ(word.has_value(), c.word);
        if (!word) continue;
        auto doc = test::parse(bytes);
        EXPECT_FALSE(core::pdf::page_tree_lost(doc));
        const auto provisional = core::pages::provisional_pages(doc);
        ASSERT_TRUE(provisional);
        EXPECT_EQ(word->pages, provisional->size());
        EXPECT_EQ(word->first_page, core::pdf::page_ids(doc).front());
        const auto a = core::pdf::page_geometry(doc, word->first_page);
        const auto& b = provisional->front();
        EXPECT_EQ(a.media_box, b.media_box);
        EXPECT_EQ(a.crop_box, b.crop_box);
        EXPECT_EQ(a.rotation, b.rotation);
        // Where the word says no parent matters, the page alone gives its whole geometry.
        EXPECT_EQ(word->parents_hold_geometry, c.parents_hold);
        if (!word->parents_hold_geometry) {
            EXPECT_TRUE(core::pdf::same_geometry(core::pdf::own_page_geometry(doc, word->first_page), a));
        }
    }

    // A file the renderer had to repair (its table points past the objects) gives no word.
    std::string damaged = test::make_pdf({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                          "<< /Type /Page /Parent 2 0 R >>"},
                                         "/Root 1 0 R");
    damaged.insert(damaged.find("1 0 obj"), "shifted\n");
    auto shown = core::render::load_for_display(std::make_shared<const std::string>(damaged));
    ASSERT_TRUE(shown);
    EXPECT_FALSE(core::render::page_tree_word(*shown));
}
