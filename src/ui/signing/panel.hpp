// The Signatures panel of the side panel: one check pass per document generation, the
// chain check answers taken in as they come, a card per signature.
#pragma once

#include "core/esign/request.hpp"

#include "core/esign/check.hpp"
#include "core/pages/pages.hpp"
#include "ui/signing/trust.hpp"
#include "ui/view/signature_checks.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
struct App;
}

namespace ui::signing {


// A fresh pass with its trust thread started; `start` fails: nothing pending, no receiver.
// `read_through` is the check's (`core::esign::check_signatures`).
view::SignaturesPanelState check_pass(core::pdf::PdfDocument& pdf, std::optional<std::string_view> opened, std::uint64_t generation,
                                std::int64_t now, shell::RepaintHandle repaint,
                                const std::filesystem::path& nss_database, const worker::ThreadStarter& start,
                                const std::function<void()>& read_through = {});

// Takes in the replies that have come, without waiting; true when anything changed.
bool take_replies(view::SignaturesPanelState& state);

// How far below the displayed page's top the rectangle's top lies, minus a margin of 120
// points, at least 0.
double scroll_to_signature(const core::pdf::PageGeometry& page, const core::pdf::Rect& rect);

// One signer of a request in the panel: a ring, or a tick once done, the name and its state.
void request_signer_row(std::size_t position, const core::esign::RequestSigner& signer);

// Draws the panel for one frame.
void signatures_panel(App& app);

}  // namespace ui::signing
