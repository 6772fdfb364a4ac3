// Every sample file opens, and a full save of it is a sound PDF with the same pages and text,
// checked with independent tools.
#include "core/pdf/document.hpp"
#include "core/render/render.hpp"
#include "core/pdf/save.hpp"
#include "core/pdf/writer.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kCorpusPassword = "openpassword";

bool needs_password(const fs::path& p) { return p.filename().string().find("password") != std::string::npos; }

std::string page_count(const fs::path& file, const std::string& password) {
    std::vector<std::string> argv = {"qpdf", "--show-npages"};
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.push_back(file.string());
    // Warnings about a damaged input go to the same stream; the count is the last line.
    std::string out = test::run(argv).out;
    size_t end = out.find_last_of("0123456789");
    if (end == std::string::npos) return out;
    size_t start = out.find_last_not_of("0123456789", end);
    return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::string pdftotext(const fs::path& file, const std::string& password) {
    std::vector<std::string> argv = {"pdftotext", "-q"};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {file.string(), "-"});
    return test::run(argv).out;
}

// The sample file opened as the program opens it, with the corpus password where it needs one.
core::pdf::CoreResult<core::pdf::OpenedPdf> open_corpus_file(const fs::path& input, const std::string& password) {
    auto bytes = core::pdf::read_file_bytes(input);
    if (!bytes) return std::unexpected(bytes.error());
    return core::pdf::open_pdf(*bytes, password.empty() ? std::nullopt : std::optional<std::string_view>(password));
}

class CorpusFile : public testing::TestWithParam<fs::path> {};

TEST_P(CorpusFile, OpensAndSavesSoundly) {
    const fs::path& input = GetParam();
    std::string password = needs_password(input) ? kCorpusPassword : "";
    auto bytes = core::pdf::read_file_bytes(input);
    ASSERT_TRUE(bytes);
    auto opened = core::pdf::open_pdf(*bytes, password.empty() ? std::nullopt : std::optional<std::string_view>(password));
    ASSERT_TRUE(opened) << core::pdf::core_error_text(opened.error());
    EXPECT_EQ(opened->was_encrypted, !password.empty());

    // The file keeps its version; object streams need 1.5 (a PDF/A-1 file is written
    // without them and stays below).
    const std::string own_version = opened->document.version();
    const bool may_rise = core::pdf::writer::version_below(own_version, 1, 5);
    test::TempDir dir;
    fs::path out = dir / "saved.pdf";
    auto saved = core::pdf::save_pdf_file(opened->document, out, std::nullopt);
    ASSERT_TRUE(saved) << core::pdf::core_error_text(saved.error());

    // A file that is sound gives a sound file; a damaged one (its page tree cut off)
    // gives one that reads at least as well as the original.
    std::vector<std::string> original_check = {"qpdf", "--check", input.string()};
    if (!password.empty()) original_check.push_back("--password=" + password);
    bool original_sound = test::run(original_check).exit_code == 0;
    auto check = test::run({"qpdf", "--check", out.string()});
    if (original_sound)
        EXPECT_EQ(check.exit_code, 0) << check.out;
    else
        EXPECT_NE(check.exit_code, 2) << check.out;
    EXPECT_EQ(page_count(out, ""), page_count(input, password));
    EXPECT_EQ(pdftotext(out, ""), pdftotext(input, password));
    const std::string written = opened->document.version();
    EXPECT_TRUE(written == own_version || (may_rise && written == "1.5")) << own_version << " -> " << written;
    EXPECT_EQ(test::read_file(out).substr(0, 5 + written.size() + 1), "%PDF-" + written + "\n")
        << "what the properties show is what was written";
}

// The snapshot keeps every object under its number and reads back as the same document.
TEST_P(CorpusFile, SnapshotReadsBackWithSameText) {
    const fs::path& input = GetParam();
    std::string password = needs_password(input) ? kCorpusPassword : "";
    auto opened = open_corpus_file(input, password);
    ASSERT_TRUE(opened);
    auto snapshot = core::pdf::serialize_pdf(opened->document);
    ASSERT_TRUE(snapshot) << core::pdf::core_error_text(snapshot.error());

    test::TempDir dir;
    test::write_file(dir / "snap.pdf", *snapshot);
    auto check = test::run({"qpdf", "--check", (dir / "snap.pdf").string()});
    EXPECT_NE(check.exit_code, 2) << check.out;
    EXPECT_EQ(pdftotext(dir / "snap.pdf", ""), pdftotext(input, password));

    // Object numbers survive: every page keeps its id.
    auto reopened = core::pdf::open_pdf(*snapshot, std::nullopt);
    ASSERT_TRUE(reopened);
    auto& before = opened->document.qpdf().getAllPages();
    auto& after = reopened->document.qpdf().getAllPages();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].getObjGen(), after[i].getObjGen());
}

// The bytes a tab shows an opened file from are read by the renderer as the same pages
// qpdf found, whether they are the file's own or a serialisation.
TEST_P(CorpusFile, OpenedBytesShowTheSamePages) {
    const fs::path& input = GetParam();
    std::string password = needs_password(input) ? kCorpusPassword : "";
    auto opened = open_corpus_file(input, password);
    ASSERT_TRUE(opened);
    auto shown = core::pdf::serialize_opened_pdf(opened->document);
    ASSERT_TRUE(shown) << core::pdf::core_error_text(shown.error());
    auto display = core::render::load_for_display(*shown);
    ASSERT_TRUE(display) << core::pdf::core_error_text(display.error());
    EXPECT_EQ(display->page_count(), opened->document.qpdf().getAllPages().size());
}

std::string test_name(const testing::TestParamInfo<fs::path>& info) {
    std::string name = std::to_string(info.index) + "_" + info.param.stem().string().substr(0, 24);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFile, testing::ValuesIn(test::corpus_pdfs()), test_name);

}  // namespace
