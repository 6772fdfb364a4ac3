/*
 * Checks how a signer's certificate chain is judged against a set of trusted authorities, and how
 * the verdicts reach the signatures panel. The early tests call judge_chain directly with jobs
 * built from certificate files. The later ones go through the thread function, which sends a reply
 * for each job over a channel, and through check_pass and take_replies, which start that thread
 * and merge its replies into the panel's results. The jobs use a fixed moment, so the outcome does
 * not depend on the day the tests run.
 */
#include "ui/signing/panel.hpp"
#include "ui/signing/trust.hpp"

#include "core/threads/threads.hpp"
#include "platform/trust/trust.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

using core::esign::TrustKind;

namespace {

using Der = std::vector<std::uint8_t>;

// Certificates are handled as raw DER bytes, so two of them are equal when their files are
// identical.
Der der(const std::string& name) {
    const std::string bytes = test::read_file(test::signed_fixtures() / name);
    return Der(bytes.begin(), bytes.end());
}

// Seconds since 1970, the unit of the job's moment.
constexpr std::int64_t kNow = 1'800'000'000;

// The signer is kept apart from the other certificates found in the signature. The index is handed
// back in the reply, which lets the receiver match it to a result.
core::esign::TrustJob job(const std::string& signer, std::vector<std::string> others, std::size_t index = 0) {
    core::esign::TrustJob j{der(signer), {}, index, kNow};
    for (const auto& o : others) j.certificates.push_back(der(o));
    return j;
}

}  // namespace

TEST(TrustChecks, TheUsersNssDatabaseDecidesWhetherTheCaIsTrusted) {
    const auto fixtures = test::signed_fixtures();
    TEST_NEEDS(std::filesystem::exists(fixtures / "trusted-db"),
               "NSS's tools (certutil, pk12util) and pdfsig for the trusted database fixture");
    const auto trusted = platform::trust::nss_trusted_authorities(fixtures / "trusted-db");
    ASSERT_EQ(trusted.size(), 1u);
    EXPECT_EQ(trusted[0], der("chain_ca.der"));
    // An empty database and a missing folder both give an empty list, so a user without a database
    // is no error.
    EXPECT_TRUE(platform::trust::nss_trusted_authorities(fixtures / "empty-db").empty());
    EXPECT_TRUE(platform::trust::nss_trusted_authorities(fixtures / "no such folder").empty());

    const auto signer = job("chain_leaf.der", {"chain_ca.der"});
    // The same chain is judged twice and only the trusted set differs, so the difference in
    // verdict comes from that set alone.
    EXPECT_EQ(ui::signing::judge_chain(signer, trusted)->kind, TrustKind::trusted);
    EXPECT_EQ(ui::signing::judge_chain(signer, {})->kind, TrustKind::not_confirmed);
    // Without the CA among the signature's certificates the chain is incomplete.
    EXPECT_EQ(ui::signing::judge_chain(job("chain_leaf.der", {}), {})->kind, TrustKind::not_confirmed);
}

TEST(TrustChecks, ChainRulesCount) {
    // The anchor is trusted in each case, so the complaint comes from a broken chain rule and not
    // from missing trust. In the second case the signature brings no other certificates, so the
    // issuer has to be found among the trusted ones.
    struct Case {
        const char* signer;
        std::vector<std::string> others;
        const char* anchor;
        const char* problem;
    } cases[] = {
        {"chain_critical.der", {"chain_ca.der"}, "chain_ca.der", "a certificate has an unsupported critical extension"},
        {"chain_nocertsign.der", {}, "chain_nocertsign_ca.der", "a certificate is not valid for this use"},
        {"chain_pathlen.der", {"chain_pathlen_mid.der"}, "chain_pathlen_ca.der",
         "a certificate has invalid basic constraints"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signer);
        const auto verdict = ui::signing::judge_chain(job(c.signer, c.others), {der(c.anchor)});
        ASSERT_TRUE(verdict);
        // A chain that reaches its anchor but breaks a rule is neither trusted nor unconfirmed: it
        // gets its own kind, with the reason in the text.
        EXPECT_EQ(verdict->kind, TrustKind::system_reports);
        EXPECT_NE(verdict->text.find(c.problem), std::string::npos) << verdict->text;
    }
    // Without the anchor the same chains are not confirmed at all.
    EXPECT_EQ(ui::signing::judge_chain(job("chain_pathlen.der", {"chain_pathlen_mid.der"}), {})->kind,
              TrustKind::not_confirmed);
}

// A job that cannot be judged yields no verdict at all, which is different from the verdict that
// the signer is not confirmed.
TEST(TrustChecks, UnusableJobsGetNoVerdict) {
    auto empty = job("chain_ca.der", {});
    empty.signer_der.clear();
    EXPECT_FALSE(ui::signing::judge_chain(empty, {}));
    auto garbage = job("chain_ca.der", {});
    garbage.signer_der = {0x30, 0x03, 0x01, 0x02, 0x03};
    EXPECT_FALSE(ui::signing::judge_chain(garbage, {}));
    auto before_1601 = job("chain_ca.der", {});
    // The start of 1601 lies 134,774 days before 1970, which is 11,644,473,600 seconds. One second
    // earlier is refused, and the boundary itself, tested next, is accepted.
    before_1601.moment = -11644473601;
    EXPECT_FALSE(ui::signing::judge_chain(before_1601, {der("chain_ca.der")}));
    before_1601.moment = -11644473600;
    EXPECT_TRUE(ui::signing::judge_chain(before_1601, {der("chain_ca.der")}));
}

TEST(TrustChecks, OneReplyPerJobInOrderThenTheChannelCloses) {
    auto [sender, receiver] = core::threads::make_channel<core::esign::TrustReply>();
    // The indexes 0 and 3 have a gap on purpose of the check: a reply must carry its job's index,
    // not its position in the list. The second job loses its signer and must still be answered,
    // with an empty verdict.
    std::vector<core::esign::TrustJob> jobs = {job("chain_ca.der", {}, 0), job("chain_critical.der", {}, 3)};
    jobs.back().signer_der.clear();
    // The thread function runs on the test's own thread here, so both replies are already waiting
    // in the channel when it returns. It takes the sender with it, which closes the channel and
    // lets the last receive come back empty instead of blocking.
    ui::signing::trust_thread(std::move(jobs), std::move(sender), {}, test::signed_fixtures() / "no such folder");
    auto first = receiver.receive();
    auto second = receiver.receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->index, 0u);
    EXPECT_TRUE(first->verdict);
    EXPECT_EQ(second->index, 3u);
    EXPECT_FALSE(second->verdict);
    EXPECT_FALSE(receiver.receive());
}

TEST(SignaturesPanel, RepliesSettleThePendingVerdicts) {
    const std::string bytes = test::read_file(test::signed_fixtures() / "twice.pdf");
    auto doc = test::parse(bytes);
    // The 7 comes back as the state's generation. This run uses a real thread, so the results may
    // still be pending when the call returns.
    auto state = ui::signing::check_pass(doc, bytes, 7, kNow, {}, test::signed_fixtures() / "no such folder",
                                         core::threads::spawn);
    ASSERT_EQ(state.results.size(), 2u);
    EXPECT_EQ(state.generation, 7u);
    ASSERT_TRUE(state.receiver);
    // take_replies is called repeatedly until it drops the receiver, the sign that no more replies
    // are expected.
    EXPECT_TRUE(test::wait_until([&] {
        ui::signing::take_replies(state);
        return !state.receiver;
    }, test::kPatience, std::chrono::milliseconds(2))) << "the trust thread's replies";
    for (const auto& r : state.results) {
        EXPECT_FALSE(r.trust_pending);
        ASSERT_TRUE(r.trust);
        EXPECT_EQ(r.trust->kind, TrustKind::not_confirmed);
    }
    EXPECT_EQ(core::esign::verdict(state.results[1]).text,
              "Intact, but the signer's identity is not confirmed by a trusted authority.");
}

TEST(SignaturesPanel, AThreadThatCannotStartLeavesNothingPending) {
    const std::string bytes = test::read_file(test::signed_fixtures() / "self.pdf");
    auto doc = test::parse(bytes);
    // Stands in for the thread starter and always fails, so no reply can ever arrive. The results
    // must then not be marked as pending, or the panel would wait forever; the verdict on a
    // self-made ID is still available.
    auto refuse = [](core::threads::ThreadKind, std::string,
                     std::move_only_function<void()>) -> core::threads::ThreadResult<void> {
        return std::unexpected(core::threads::ThreadError{11});
    };
    auto state = ui::signing::check_pass(doc, bytes, 1, kNow, {}, {}, refuse);
    ASSERT_EQ(state.results.size(), 1u);
    EXPECT_FALSE(state.receiver);
    EXPECT_FALSE(state.results[0].trust_pending);
    EXPECT_EQ(core::esign::verdict(state.results[0]).text,
              "Not altered since it was signed. The ID is self-made, so no authority confirms who the signer is.");
}
