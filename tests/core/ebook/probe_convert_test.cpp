// The probe's kind and convert commands on files, checked with qpdf, pdftotext and pdffonts.
#include "support/hidden_library.hpp"
#include "support/test_support.hpp"
#include "../flow/pictures.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace std::string_literals;

test::CommandResult probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {test::probe_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run(argv);
}

TEST(ProbeConvert, KindPrintsTheKindOrTheRefusal) {
    test::TempDir dir;
    const std::pair<std::string, std::string> files[] = {
        {"a.txt", "hello\n"},
        {"b.gif", "GIF89a"},
        {"c.pdf", "%PDF-1.7\n"},
        {"d", "\x01\x02"s},
    };
    const std::string expected[] = {
        "kind 9 text\n",
        "refused: Of pictures, only PNG and JPEG can be opened.\n",
        "kind 0 pdf\n",
        "refused: This kind of file cannot be opened.\n",
    };
    for (size_t i = 0; i < std::size(files); ++i) {
        test::write_file(dir / files[i].first, files[i].second);
        auto result = probe({"kind", (dir / files[i].first).string()});
        EXPECT_EQ(result.exit_code, 0) << files[i].first;
        EXPECT_EQ(result.out, expected[i]) << files[i].first;
    }
}

TEST(ProbeConvert, TextInEachEncodingComesBack) {
    test::TempDir dir;
    const std::pair<std::string, std::string> files[] = {
        {"utf8.txt", "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC 5\nSecond line\n"},
        {"utf16.txt", "\xFF\xFE" "C\0a\0f\0\xE9\0 \0c\0r\0\xE8\0m\0e\0 \0\xAC\x20 \0" "5\0\n\0S\0e\0c\0o\0n\0d\0 \0l\0i\0n\0e\0"s},
        {"cp1252.txt", "Caf\xE9 cr\xE8me \x80 5\r\nSecond line"},
    };
    for (const auto& [name, bytes] : files) {
        test::write_file(dir / name, bytes);
        const auto out = (dir / (name + ".pdf")).string();
        auto result = probe({"convert", (dir / name).string(), out});
        ASSERT_EQ(result.exit_code, 0) << name << result.out;
        EXPECT_NE(result.out.find("pages: 1\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("notice: Opened the text file as a new PDF with 1 page. The original file is not "
                                  "changed; Save writes the PDF.\n"),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(test::run({"qpdf", "--check", out}).exit_code, 0) << name;
        auto text = test::run({"pdftotext", "-layout", out, "-"});
        EXPECT_NE(text.out.find("Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC 5"), std::string::npos) << name << text.out;
        EXPECT_NE(text.out.find("Second line"), std::string::npos) << name << text.out;
        auto fonts = test::run({"pdffonts", out});
        EXPECT_NE(fonts.out.find("Mono"), std::string::npos) << fonts.out;
        EXPECT_EQ(test::read_file(dir / name), bytes);  // the source is never written
    }
}

TEST(ProbeConvert, FailuresAreOneSentence) {
    test::TempDir dir;
    test::write_file(dir / "a.docx", "PK\x05\x06"s + std::string(18, '\0'));
    auto refused = probe({"convert", (dir / "a.docx").string(), (dir / "out.pdf").string()});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "error: This Word document is damaged and cannot be read.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
    test::write_file(dir / "a.zip", "PK\x05\x06"s + std::string(18, '\0'));
    refused = probe({"convert", (dir / "a.zip").string(), (dir / "out.pdf").string()});
    EXPECT_EQ(refused.out,
              "error: This archive holds nothing that can be shown as pages (no PNG or JPEG pictures, no document).\n");
}

// Each road that opens an Office file gives the same sentence for its real state.
TEST(ProbeConvert, EveryRoadNamesTheFilesRealState) {
    test::TempDir dir;
    const auto office = std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "office";
    const std::string password =
        "This file is protected with a password. Open it in Word or Excel, remove the password and save it again.";
    const std::string docx = test::read_file(office / "sample.docx");
    test::write_file(dir / "cut.docx", docx.substr(0, docx.size() / 2));
    struct Road {
        std::filesystem::path file;
        std::string own_probe;  // the importer's own probe command
        std::string sentence;   // opening by kind and converting
        std::string own_sentence;
    } roads[] = {
        {office / "password-agile.docx", "docx", password, password},
        {office / "password-standard.xlsx", "xlsx", password, password},
        // The importer is told what to expect; only the opening road knows the name.
        {dir / "cut.docx", "docx", "This Word document is damaged and cannot be read.",
         "This file is not a Word document (.docx), or it is damaged."},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.file.string());
        EXPECT_EQ(probe({"kind", road.file.string()}).out, "refused: " + road.sentence + "\n");
        auto converted = probe({"convert", road.file.string(), (dir / "out.pdf").string()});
        EXPECT_EQ(converted.exit_code, 1);
        EXPECT_EQ(converted.out, "error: " + road.sentence + "\n");
        auto own = probe({road.own_probe, road.file.string(), (dir / "out.pdf").string()});
        EXPECT_EQ(own.exit_code, 1);
        EXPECT_EQ(own.out, "error: " + road.own_sentence + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
    }
}

TEST(ProbeConvert, TextNamedPdfSaysItIsNotAPdf) {
    test::TempDir dir;
    test::write_file(dir / "oops.pdf", "oops\n");
    auto result = probe({"convert", (dir / "oops.pdf").string(), (dir / "out.pdf").string()});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("notice: This file is not a PDF; it was opened as text. Opened the text file as a new PDF "
                              "with 1 page."),
              std::string::npos)
        << result.out;
    EXPECT_NE(test::run({"pdftotext", (dir / "out.pdf").string(), "-"}).out.find("oops"), std::string::npos);
}

// The importers whose libraries are opened at their first book: on a system without the
// library the import fails with its own sentence (and writes nothing), where it works with it.
TEST(ProbeConvert, AMissingImportLibraryGivesItsSentence) {
    test::TempDir dir;
    test::write_file(dir / "page.png", flow_test::make_png(20, 8));
    const auto comic = dir / "comic.cbr";
    ASSERT_EQ(test::run({"python3", (std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "make_rar.py").string(), "5",
                         comic.string(), "p1.png=" + (dir / "page.png").string()})
                  .exit_code,
              0);
    const struct {
        std::string library, file, sentence;
    } cases[] = {
        {"libarchive.so.13", comic.string(),
         "Comic archives in RAR form cannot be opened here: the archive library (libarchive) is not installed."},
        {"libmobi.so.0", (std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "ebook" / "book.mobi").string(),
         "Kindle and Mobipocket books cannot be opened here: the e-book library (libmobi) is not installed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        const auto out = dir / "out.pdf";
        auto missing = test::run_without_library(c.library, {test::probe_path().string(), "convert", c.file, out.string()});
        TEST_NEEDS(missing.has_value(), test::kHidingLibraries);
        EXPECT_EQ(missing->exit_code, 1) << missing->out;
        EXPECT_EQ(missing->out, "error: " + c.sentence + "\n");
        EXPECT_FALSE(std::filesystem::exists(out));
        auto present = probe({"convert", c.file, out.string()});
        EXPECT_EQ(present.exit_code, 0) << present.out;
        EXPECT_TRUE(std::filesystem::exists(out));
        std::filesystem::remove(out);
    }
}

}  // namespace
