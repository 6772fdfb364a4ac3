// Comic archives in RAR form: stored RAR4 and RAR5 archives written by
// tests/fixtures/make_rar.py, listed by bsdtar and lsar, converted by the probe.
#include "core/ebook/convert.hpp"
#include "core/rar/rar.hpp"
#include "support/test_support.hpp"
#include "../flow/pictures.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

namespace {

using namespace core;

// Writes each entry's bytes to a file, hands the script pairs of archive name and file, and
// returns the archive's path. Options go before the entries. A failing script marks the test as
// failed, but the path is returned all the same.
std::string make_rar(const test::TempDir& dir, const std::string& version, const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& entries,
                     const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {"python3", (std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "make_rar.py").string(),
                                     version, (dir / name).string()};
    argv.insert(argv.end(), options.begin(), options.end());
    for (size_t i = 0; i < entries.size(); ++i) {
        // Files are named by index, because the archive names contain folders. A second call with
        // the same folder overwrites them, which does no harm, as the earlier archive has been
        // written by then.
        const auto file = dir / ("entry" + std::to_string(i));
        test::write_file(file, entries[i].second);
        argv.push_back(entries[i].first + "=" + file.string());
    }
    auto made = test::run(argv);
    EXPECT_EQ(made.exit_code, 0) << made.out;
    return (dir / name).string();
}

// Three good pictures out of name order, one cut short, one text file.
std::vector<std::pair<std::string, std::string>> comic_entries() {
    // Plain byte order would put p10 before p2, so the names show whether numbers are compared as
    // numbers. The upper-case extension must count as a picture too.
    return {
        {"pages/p10.jpg", flow_test::make_jpeg(40, 8)},
        {"pages/p2.png", flow_test::make_png(20, 8)},
        {"pages/p3.PNG", flow_test::make_png(30, 8)},
        {"pages/p4.png", flow_test::make_png(20, 8).substr(0, 40)},
        {"ComicInfo.xml", "<ComicInfo/>"},
    };
}

TEST(RarComic, StoredRar4AndRar5GiveAPagePerGoodPictureInNameOrder) {
    for (const std::string version : {"4", "5"}) {
        SCOPED_TRACE("RAR" + version);
        test::TempDir dir;
        const auto archive = make_rar(dir, version, "comic.cbr", comic_entries());
        // The archive is one other readers take.
        auto listed = test::run({"bsdtar", "-tf", archive});
        // The listing is in stored order, so the order of the pages checked below comes from the
        // converter and not from the archive.
        EXPECT_EQ(listed.out, "pages/p10.jpg\npages/p2.png\npages/p3.PNG\npages/p4.png\nComicInfo.xml\n");
        auto checked = test::run({"lsar", "-t", archive});
        EXPECT_EQ(checked.exit_code, 0) << checked.out;
        // The shortened p4.png passes as well: it is a whole archive entry that holds a broken
        // picture. The converter has to find that fault by itself.
        EXPECT_NE(checked.out.find("5 passed, 0 failed"), std::string::npos) << checked.out;

        EXPECT_EQ(test::run({test::probe_path().string(), "kind", archive}).out, "kind 6 cbr\n");
        const auto out = dir / "comic.pdf";
        auto result = test::run({test::probe_path().string(), "convert", archive, out.string()});
        ASSERT_EQ(result.exit_code, 0) << result.out;
        EXPECT_NE(result.out.find("pages: 3\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("notice: Opened the comic book archive as a new PDF with 3 pages."), std::string::npos);
        EXPECT_EQ(test::run({"qpdf", "--check", out.string()}).exit_code, 0);
        const auto json = nlohmann::json::parse(test::run({"qpdf", "--json", out.string()}).out);
        std::vector<double> widths;
        for (const auto& page : json["pages"]) {
            // Looks up each page's object in the JSON and takes the third MediaBox number, the
            // right edge, which is the page's width when the left edge is 0.
            widths.push_back(json["qpdf"][1]["obj:" + page["object"].get<std::string>()]["value"]["/MediaBox"][2]);
        }
        EXPECT_EQ(widths, (std::vector<double>{15, 22.5, 30}));  // p2, p3, p10 at 0.75 pt a pixel
    }
}

TEST(RarComic, DamageAndExcessGiveASentence) {
    test::TempDir dir;
    const auto good = test::read_file(make_rar(dir, "5", "good.cbr", comic_entries()));
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"only the signature", good.substr(0, 8), "The archive is damaged or is not a RAR file."},
        {"cut inside the first header", good.substr(0, 20), "The archive is damaged or is not a RAR file."},
        {"no pictures",
         test::read_file(make_rar(dir, "4", "text.cbr", {{"a.txt", "words"}})),
         "This comic book has no pictures that can be shown."},
        {"only damaged pictures",
         test::read_file(make_rar(dir, "4", "bad.cbr", {{"a.png", "not a picture"}, {"b.jpg", "\xFF\xD8\xFF"}})),
         "This comic book has no pictures that can be shown. 2 of its pictures are damaged or in a format that cannot "
         "be shown here."},
        {"a picture declaring 2 GiB",
         test::read_file(make_rar(dir, "4", "huge.cbr", {{"a.png", flow_test::make_png(4, 4)}}, {"--claim", "2147483648"})),
         "This document is too large or too deeply nested to convert."},
    };
    for (const auto& c : cases) {
        // Each input must be refused with its exact sentence. For two broken pictures the sentence
        // carries the count. The oversized case holds a tiny picture with a declared size of
        // 2147483648 bytes, so it must be refused for the size it claims.
        auto doc = ebook::convert_to_pdf(ebook::ImportKind::ComicRar, c.bytes);
        ASSERT_FALSE(doc) << c.what;
        EXPECT_EQ(pdf::core_error_text(doc.error()), c.text) << c.what;
    }
    // Cut anywhere, never a crash: the pictures before the cut still make pages.
    for (size_t cut = 8; cut < good.size(); cut += 37) {
        auto doc = ebook::convert_to_pdf(ebook::ImportKind::ComicRar, std::string_view(good).substr(0, cut));
        // The archive has three good pictures, so a cut copy can give at most three pages. If
        // there is no document, the error must still have a text to show.
        if (doc) EXPECT_LE(doc->qpdf().getAllPages().size(), 3u);
        else EXPECT_FALSE(pdf::core_error_text(doc.error()).empty());
    }
}

}  // namespace
