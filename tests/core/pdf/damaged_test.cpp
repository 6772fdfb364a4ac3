// Damaged and hostile files either open or give an error the user can read; never a
// crash or a hang. Each file runs in a child process under a time limit.
#include "core/pdf/document.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// qpdf's repair of the worst fuzzer inputs takes over ten seconds; a hang takes forever.
constexpr unsigned kSecondsPerFile = 90;

enum ChildOutcome { kOpened = 10, kRefused = 11, kEmptyErrorText = 12 };

// Opening, then what every opened tab does at once: a snapshot; and a full save.
int exercise(const fs::path& file) {
    auto opened = core::pdf::open_pdf_file(file);
    if (!opened) return core::pdf::core_error_text(opened.error()).empty() ? kEmptyErrorText : kRefused;
    auto snapshot = core::pdf::serialize_pdf(opened->document);
    if (!snapshot && core::pdf::core_error_text(snapshot.error()).empty()) return kEmptyErrorText;
    auto saved = core::pdf::save_pdf(opened->document, std::nullopt);
    if (!saved && core::pdf::core_error_text(saved.error()).empty()) return kEmptyErrorText;
    return kOpened;
}

class DamagedFile : public testing::TestWithParam<fs::path> {};

TEST_P(DamagedFile, OpensOrGivesAnError) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(kSecondsPerFile);
        _exit(exercise(GetParam()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) {
        FAIL() << GetParam().filename() << " ended by signal " << WTERMSIG(status)
               << (WTERMSIG(status) == SIGALRM ? " (time limit)" : "");
    }
    ASSERT_TRUE(WIFEXITED(status));
    int code = WEXITSTATUS(status);
    EXPECT_TRUE(code == kOpened || code == kRefused) << GetParam().filename() << " exit " << code;
}

std::string test_name(const testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Damaged, DamagedFile, testing::ValuesIn(test::damaged_files()), test_name);

}  // namespace
