// Signature requests in the window: starting one, the Sign tool's request row, the request
// panel where the sender lists who signs, the signer bar that guides whoever opens the file,
// placing a signer's field, and the jump to the acting signer's next field.
#pragma once

#include "core/esign/request.hpp"
#include "core/pdf/geometry.hpp"

#include <cstdint>
#include <optional>

namespace ui {
struct App;
}
namespace ui::view {
struct Document;
}

namespace ui::signing {

// The request panel's working copy and the stored request it was made from.
struct RequestDraft {
    core::esign::SignatureRequest baseline, working;
};

// The Sign tool in request mode; a document without a request gets one with one empty signer,
// as one undoable edit.
void start_request(App& app);

// The ribbon row while a request is arranged: a field role per button, "Send…", "Close".
void request_row(App& app);

// The side panel while a request is arranged.
void request_panel(App& app);

// The bar under the ribbon: shown while the document carries a request, in the View, Forms
// and Sign tools, and not while the request is being arranged.
bool signer_bar_shown(App& app);
void signer_bar(App& app);

// Scrolls to the acting signer's next field to fill; with `announce`, says when none is left.
void next_signer_field(App& app, bool announce);

// A click or drag in PlaceRequestField mode: a field of the role for the selected signer.
bool apply_edit_place_request_field(App& app, view::Document& doc, std::uint64_t page, const core::pdf::Rect& rect,
                                    std::uint8_t role);

}  // namespace ui::signing
