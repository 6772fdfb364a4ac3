// The Signatures panel's checks of a document's bytes, kept with the open document (the
// panel itself draws them).
#pragma once

#include "core/esign/check.hpp"
#include "core/threads/channel.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui::view {

// Dropped when the document is saved. The chain check's answers come through `receiver`.
struct SignaturesPanelState {
    std::vector<core::esign::SignatureCheck> results;
    std::optional<std::string> note;
    std::optional<core::threads::Receiver<core::esign::TrustReply>> receiver;
    std::uint64_t generation = 0;
};

}  // namespace ui::view
