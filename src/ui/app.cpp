/*
 * Forwards status messages, whole-document replacement and undo to routines that take a document,
 * status slot and clock, handing them the App's own. Replacement and undo do nothing without an
 * active document.
 */
#include "ui/app.hpp"

#include "ui/view/view.hpp"

namespace ui {

void set_status(App& app, std::string text) { ui::set_status(app.status, app.clock, std::move(text)); }
void set_status_text(App& app, std::string_view text) { ui::set_status_text(app.status, app.clock, text); }
void set_error_status(App& app, std::string text) { ui::set_error_status(app.status, app.clock, std::move(text)); }


bool apply_edit_replace_document(App& app, const std::string& bytes) {
    if (!app.active) return false;
    auto replaced = apply_edit(app, [&](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        // Parsed before `pdf` is assigned, so bytes that fail to open return their error with the
        // document untouched.
        auto opened = core::pdf::open_pdf(bytes, std::nullopt);
        if (!opened) return std::unexpected(opened.error());
        pdf = std::move(opened->document);
        return {};
    });
    if (!replaced) return false;
    // The signed file as opened no longer matches: the next save writes it whole.
    app.active->opened_bytes.reset();
    return true;
}

void undo_redo(App& app, bool redo) {
    if (!app.active) return;
    undo_redo_document(*app.active, redo ? UndoDirection::Redo : UndoDirection::Undo, app.status, app.clock);
    // Undo and redo can change which pages exist, so page numbers selected before the step may no
    // longer fit.
    app.selected_pages.clear();
}

std::string window_title_for(const App& app) {
    if (!app.active) return "Pelagrin PDF";
    return app.active->name + (app.active->modified ? " *" : "") + " - Pelagrin PDF";
}

}  // namespace ui
