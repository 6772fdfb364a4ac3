// The "trust" thread: judges the signers' certificate chains of one check pass away from
// the UI thread and answers each job over a channel, asking for a repaint after each.
#pragma once

#include "core/esign/check.hpp"
#include "core/threads/channel.hpp"
#include "ui/shell/shell.hpp"
#include "ui/worker/worker.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace ui::signing {

using TrustReceiver = core::threads::Receiver<core::esign::TrustReply>;  // what `view::SignaturesPanelState` holds

// One verdict from the chain's status; none when the job's data is unusable or the
// validation could not run.
std::optional<core::esign::TrustVerdict> judge_chain(const core::esign::TrustJob& job,
                                                     const std::vector<std::vector<std::uint8_t>>& anchors);

// The thread's body: one reply per job, in order; a gone receiver only drops the replies.
void trust_thread(std::vector<core::esign::TrustJob> jobs, core::threads::Sender<core::esign::TrustReply> sender,
                  shell::RepaintHandle repaint, std::filesystem::path nss_database);

// Starts the thread; none when it could not be started. The thread is never joined.
std::optional<TrustReceiver> start_trust_check(std::vector<core::esign::TrustJob> jobs, shell::RepaintHandle repaint,
                                               std::filesystem::path nss_database,
                                               const worker::ThreadStarter& start_thread);

}  // namespace ui::signing
