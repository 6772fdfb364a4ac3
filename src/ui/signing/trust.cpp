/*
 * Judges signers' certificate chains on a thread of its own. start_trust_check makes the channel,
 * moves the sending end into the thread's body and hands back the receiver; the thread reads the
 * authorities once and uses them for each job of the pass.
 */
#include "ui/signing/trust.hpp"

#include "platform/trust/trust.hpp"

#include <limits>

namespace ui::signing {

namespace {

constexpr std::size_t kLargestCertificate = 16u << 20;
// Moments the chain engine takes: from 1601 on, in 100-nanosecond steps that fit 64 bits.
constexpr std::int64_t kEpochOffset = 116444736000000000;
// The offset divided by 10,000,000 steps a second gives -11,644,473,600, the first second of 1601
// counted from 1970.
constexpr std::int64_t kEarliest = -kEpochOffset / 10000000;
// The offset comes off before the division, so a moment within the limit can be scaled and shifted
// without overflowing.
constexpr std::int64_t kLatest = (std::numeric_limits<std::int64_t>::max() - kEpochOffset) / 10000000;

}  // namespace

std::optional<core::esign::TrustVerdict> judge_chain(const core::esign::TrustJob& job,
                                                     const std::vector<std::vector<std::uint8_t>>& anchors) {
    if (job.signer_der.empty() || job.signer_der.size() > kLargestCertificate) return std::nullopt;
    if (job.moment < kEarliest || job.moment > kLatest) return std::nullopt;
    std::vector<std::vector<std::uint8_t>> intermediates;
    // An empty or oversized intermediate is left out and the rest still count, whereas a signer's
    // certificate like that ends the judgement.
    for (const auto& der : job.certificates)
        if (!der.empty() && der.size() <= kLargestCertificate) intermediates.push_back(der);
    const auto status = platform::trust::chain_status(job.signer_der, intermediates, job.moment, anchors);
    if (!status) return std::nullopt;
    return core::esign::trust_verdict(*status);
}

void trust_thread(std::vector<core::esign::TrustJob> jobs, core::threads::Sender<core::esign::TrustReply> sender,
                  shell::RepaintHandle repaint, std::filesystem::path nss_database) {
    const auto anchors = platform::trust::nss_trusted_authorities(nss_database);
    for (const auto& job : jobs) {
        // A job without a verdict is answered too, under its own index.
        sender.send({job.index, judge_chain(job, anchors)});
        repaint.request_repaint();
    }
}

std::optional<TrustReceiver> start_trust_check(std::vector<core::esign::TrustJob> jobs, shell::RepaintHandle repaint,
                                               std::filesystem::path nss_database,
                                               const worker::ThreadStarter& start_thread) {
    auto [sender, receiver] = core::threads::make_channel<core::esign::TrustReply>();
    auto body = [jobs = std::move(jobs), sender = std::move(sender), repaint, db = std::move(nss_database)]() mutable {
        trust_thread(std::move(jobs), std::move(sender), repaint, std::move(db));
    };
    auto started = start_thread(core::threads::ThreadKind::Plain, "trust", std::move(body));
    if (!started) return std::nullopt;
    // A structured binding is not moved implicitly on return.
    return std::move(receiver);
}

}  // namespace ui::signing
