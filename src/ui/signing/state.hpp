// What the Sign tool keeps for the whole window between frames: the digital IDs of this run,
// the handwritten looks (never saved) and a signed copy waiting for its file name; the
// request panel's typing not yet written, and a send waiting for the copy's name.
#pragma once

#include "core/esign/look.hpp"
#include "ui/signing/copies.hpp"
#include "ui/signing/ids.hpp"
#include "ui/signing/requests.hpp"
#include "ui/signing/send.hpp"

#include <optional>

namespace ui::signing {

struct SigningState {
    DigitalIdList digital_ids;
    std::optional<core::esign::SignatureLook> signature_look;
    std::optional<core::esign::SignatureLook> initials_look;
    std::optional<PendingCopy> pending_copy;
    std::optional<RequestDraft> request_draft;
    std::optional<SendDialogState> pending_send;
};

}  // namespace ui::signing
