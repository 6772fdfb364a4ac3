// The Signatures panel against the probe's check of the same file: a document opened in the
// window keeps its bytes whenever it lists signatures, and the panel's pass gives the same
// verdict for every signature as a check of the file itself.
#include "ui/app.hpp"
#include "ui/jobs/open.hpp"
#include "ui/signing/panel.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace {

constexpr std::int64_t kNow = 1'800'000'000;

std::vector<std::string> verdicts(std::vector<core::esign::SignatureCheck> results) {
    std::vector<std::string> out;
    for (auto& r : results) {
        r.trust_pending = false;
        r.trust.reset();
        out.push_back(core::esign::verdict(r).text);
    }
    return out;
}

}  // namespace

TEST(SignaturesPanel, AgreesWithTheCheckOfTheFileForEveryAttack) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(test::signed_fixtures()))
        if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 30u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        ui::App app;
        test::TempDir dir;
        app.settings_file = {dir / "PelagrinPDF.ini", true};
        ui::jobs::open_file_by_kind(app, file);
        ASSERT_TRUE(app.active);
        ui::view::Document& doc = *app.active;

        const std::string bytes = test::read_file(file);
        auto alone = test::parse(bytes);
        const auto probe = core::esign::check_signatures(alone, bytes, kNow);

        const auto opened = doc.opened_bytes ? std::optional<std::string_view>(*doc.opened_bytes) : std::nullopt;
        auto panel = ui::signing::check_pass(doc.pdf, opened, doc.generation, kNow, app.repaint, dir / "no-db",
                                             app.start_thread);
        // "Cannot be checked here" belongs to encrypted and rewritten files only.
        EXPECT_FALSE(panel.note) << *panel.note;
        EXPECT_EQ(verdicts(std::move(panel.results)), verdicts(probe.results));
    }
}
