// Every sample file opens, and a full save of it is a sound PDF with the same pages and text,
// checked with independent tools.
#include "core/document.hpp"
#include "core/save.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Opens the samples whose file name contains "password". A sample must carry that word exactly
// when it is encrypted, since the tests compare was_encrypted with it.
constexpr const char* kCorpusPassword = "openpassword";

bool needs_password(const fs::path& p) { return p.filename().string().find("password") != std::string::npos; }

// Returns what qpdf prints, uncut, so the results are good for comparing two files as text and not
// as numbers.
std::string page_count(const fs::path& file, const std::string& password) {
    std::vector<std::string> argv = {"qpdf", "--show-npages"};
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.push_back(file.string());
    return test::run(argv).out;
}

// The final "-" sends the text to standard output. The exit code is checked with EXPECT because a
// fatal ASSERT cannot be used in a function that returns a value.
std::string pdftotext(const fs::path& file, const std::string& password) {
    std::vector<std::string> argv = {"pdftotext", "-q"};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {file.string(), "-"});
    auto r = test::run(argv);
    EXPECT_EQ(r.exit_code, 0) << "pdftotext " << file;
    return r.out;
}

// An empty fixture: it carries the sample's path as the test parameter and keeps no state between
// tests.
class CorpusFile : public testing::TestWithParam<fs::path> {};

TEST_P(CorpusFile, OpensAndSavesSoundly) {
    const fs::path& input = GetParam();
    std::string password = needs_password(input) ? kCorpusPassword : "";
    auto bytes = core::read_file_bytes(input);
    ASSERT_TRUE(bytes);
    // An empty string means "no password" in this file, while open_pdf wants nullopt for that.
    auto opened = core::open_pdf(*bytes, password.empty() ? std::nullopt : std::optional<std::string_view>(password));
    ASSERT_TRUE(opened) << core::core_error_text(opened.error());
    EXPECT_EQ(opened->was_encrypted, !password.empty());

    test::TempDir dir;
    fs::path out = dir / "saved.pdf";
    // The saved copy is read below with an empty password even when the input was encrypted, so
    // this save has to write it unencrypted.
    auto saved = core::save_pdf_file(opened->document, out, std::nullopt);
    ASSERT_TRUE(saved) << core::core_error_text(saved.error());

    // qpdf exits with 0 only when it finds neither errors nor warnings, so a file that merely
    // needed repair fails too.
    auto check = test::run({"qpdf", "--check", out.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(page_count(out, ""), page_count(input, password));
    EXPECT_EQ(pdftotext(out, ""), pdftotext(input, password));
    // The header's first eight bytes: the version written is 2.0 whatever the input's was.
    EXPECT_EQ(test::read_file(out).substr(0, 8), "%PDF-2.0");
}

// The snapshot keeps every object under its number and reads back as the same document.
TEST_P(CorpusFile, SnapshotReadsBackWithSameText) {
    const fs::path& input = GetParam();
    std::string password = needs_password(input) ? kCorpusPassword : "";
    auto bytes = core::read_file_bytes(input);
    ASSERT_TRUE(bytes);
    auto opened = core::open_pdf(*bytes, password.empty() ? std::nullopt : std::optional<std::string_view>(password));
    ASSERT_TRUE(opened);
    auto snapshot = core::serialize_pdf(opened->document);
    ASSERT_TRUE(snapshot) << core::core_error_text(snapshot.error());

    test::TempDir dir;
    test::write_file(dir / "snap.pdf", *snapshot);
    auto check = test::run({"qpdf", "--check", (dir / "snap.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(pdftotext(dir / "snap.pdf", ""), pdftotext(input, password));

    // Object numbers survive: every page keeps its id.
    auto reopened = core::open_pdf(*snapshot, std::nullopt);
    ASSERT_TRUE(reopened);
    auto& before = opened->document.qpdf().getAllPages();
    auto& after = reopened->document.qpdf().getAllPages();
    // Fatal, because the loop below indexes both page lists with one counter.
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].getObjGen(), after[i].getObjGen());
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique.
// The index in front keeps them so when two stems agree in their first 24 characters; a stem "a-b"
// at index 3 becomes "3_a_b".
std::string test_name(const testing::TestParamInfo<fs::path>& info) {
    std::string name = std::to_string(info.index) + "_" + info.param.stem().string().substr(0, 24);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFile, testing::ValuesIn(test::corpus_pdfs()), test_name);

}  // namespace
