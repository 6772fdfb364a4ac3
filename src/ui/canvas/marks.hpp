// The edits that write into page content from the Edit row and the page view: crop, added
// and replaced text lines, watermarks, headers and footers with page numbers, and Bates
// numbers; each one undoable step through the edit path. Also opening their dialogs and
// carrying out what those ask for.
#pragma once

#include "core/annots/marks.hpp"
#include "core/annots/signature.hpp"
#include "core/esign/look.hpp"
#include "core/redact/redact.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/native/dialog.hpp"
#include "ui/view/gesture.hpp"

#include <cstdint>
#include <vector>

namespace ui {
struct App;
}

namespace ui::canvas {


// Crops the request's page, or every page alike, to the dragged share of the page. On
// failure nothing is cropped and the error shows.
void apply_edit_crop(App& app, view::Document& doc, const view::PageCropRequest& request);

// A new block of text, its top-left corner at the view-space point. True when written.
bool apply_edit_add_text(App& app, std::uint64_t page, double x, double y,
                         const core::annots::TextPlacement& placement);
// Takes the old line out of the content for good, then (when `write_new`) writes the new text
// on its baseline, at its angle. All or nothing.
bool apply_edit_replace_text(App& app, const std::vector<core::redact::RedactionArea>& areas, bool write_new,
                             std::uint64_t page, double x, double y, const core::annots::TextPlacement& placement);

// The user's handwritten signature fitted into the view-space box of the page, in the ink
// colour; true when placed.
bool apply_edit_place_signature(App& app, view::Document& doc, std::uint64_t page,
                                const core::annots::SignatureLook& look, const core::pdf::Rect& box,
                                const core::content::Colour& ink);
// The look as the user set it up in "Your signature", in the form the page takes it.
core::annots::SignatureLook placed_look(const core::esign::SignatureLook& look);
// The box a click places the look in: 48 high, as wide as its ratio asks within 60..260.
core::pdf::Rect signature_click_box(const core::annots::SignatureLook& look, double x, double y);

bool apply_edit_watermark(App& app, const core::annots::Watermark& watermark);
bool apply_edit_header_footer(App& app, const core::annots::HeaderFooter& request);

// The Edit row's dialogs, opened with their starting values.
enum class MarkDialogKind : std::uint8_t { Watermark, HeaderFooter, PageNumbers, Bates };
void open_mark_dialog(App& app, MarkDialogKind kind);

// Carries out a confirmed text-line or mark dialog; false for any other request.
bool run_mark_request(App& app, dialogs::DialogRequest& request);
// A picture chosen for the open watermark dialog; false for another purpose.
bool receive_mark_answer(App& app, const native::DialogAnswer& answer);

}  // namespace ui::canvas
