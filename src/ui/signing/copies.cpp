/*
 * Produces the bytes of a document to be signed, and writes signed bytes to a new PDF that then
 * replaces the active document. choose_copy_path either parks the bytes in the signing state while
 * a file dialog is open, for receive_copy_path to collect with the answer, or writes them at once
 * beside the document. Both routes end in write_copy, which reopens the file once the write has
 * succeeded.
 */
#include "ui/signing/copies.hpp"

#include "core/pdf/incremental.hpp"
#include "core/pdf/save.hpp"
#include "ui/app.hpp"
#include "ui/jobs/open.hpp"
#include "ui/native/dialog.hpp"
#include "ui/saving.hpp"
#include "ui/signing/state.hpp"
#include "ui/tabs/tabs.hpp"

#include <chrono>

namespace ui::signing {

namespace {

// Removes repeated endings too: "a.pdf.pdf" becomes "a". The suffix must not be empty, as an empty
// one matches without shortening the text and the loop would not end.
void strip_suffix(std::string& text, std::string_view suffix) {
    while (text.size() >= suffix.size() && text.ends_with(suffix)) text.resize(text.size() - suffix.size());
}

void write_copy(App& app, const std::filesystem::path& path, const std::string& bytes) {
    if (auto written = core::pdf::write_file_atomically(path, bytes); !written) {
        set_error_status(app, "Cannot save the signed copy: " + core::pdf::core_error_text(written.error()));
        return;
    }
    reopen_written_file(app, path);
    set_status_text(app, "Signed and saved as " + (path.has_filename() ? path.filename() : path).string() + ".");
}

}  // namespace

core::pdf::CoreResult<std::string> document_bytes_for_signing(view::Document& doc) {
    if (doc.protection) return std::unexpected(core::pdf::CoreError::refused(std::string(kRemoveProtectionFirst)));
    // A protected file stays protected as it was: the signed copy too.
    if (doc.opened_bytes) {
        if (!doc.modified) return *doc.opened_bytes;
        // An incremental save appends the changes after the opened bytes, leaving the ranges
        // covered by earlier signatures as they were.
        return core::pdf::save_pdf_incremental(doc.opened_bytes, doc.pdf, signing_password(doc));
    }
    return core::pdf::save_pdf(doc.pdf, std::nullopt, doc.kept_encryption);
}

std::string signing_password(const view::Document& doc) {
    return doc.kept_encryption ? doc.kept_encryption->password : std::string();
}

std::string proposed_copy_name(std::string_view file_name, std::string_view suffix) {
    std::string stem(file_name);
    strip_suffix(stem, ".pdf");
    strip_suffix(stem, ".PDF");
    // With the suffix "-signed", "report.pdf" becomes "report-signed.pdf", and signing that copy
    // again proposes the same name instead of doubling the suffix.
    if (!stem.ends_with(suffix)) stem += suffix;
    return stem + ".pdf";
}

// Needs an active document. The bytes are moved away only once the dialog has opened, so the
// fallback below still has them.
void choose_copy_path(App& app, std::string bytes, std::string_view suffix) {
    const std::string name = proposed_copy_name(app.active->name, suffix);
    std::optional<std::filesystem::path> folder;
    if (app.active->path && app.active->path->has_parent_path()) folder = app.active->path->parent_path();
    if (app.file_dialogs && app.file_dialogs->show_with(native::DialogPurpose::SignedCopy,
                                                        native::zenity_save_arguments(native::pdf_filter(), name, folder))) {
        app.signing().pending_copy = PendingCopy{std::move(bytes)};
        return;
    }
    // No dialog to ask with: beside the document, never over an existing file.
    const std::filesystem::path target = folder.value_or(std::filesystem::current_path()) / name;
    if (std::filesystem::exists(target)) {
        set_error_status(app, native::no_file_dialog_name_taken_text(name));
        return;
    }
    write_copy(app, target, bytes);
}

void receive_copy_path(App& app, const std::optional<std::filesystem::path>& chosen) {
    // Emptied whatever the answer, so cancelling drops the bytes and a second answer finds nothing
    // to write.
    auto copy = std::exchange(app.signing().pending_copy, std::nullopt);
    if (!copy || !chosen) return;
    write_copy(app, with_pdf_extension(*chosen), copy->bytes);
}

void reopen_written_file(App& app, const std::filesystem::path& path) {
    app.pending_tool = static_cast<std::uint8_t>(Tool::Sign);
    const std::size_t tab = app.active_tab;
    const std::uint64_t page = app.current_page;
    const auto signer = app.acting_signer;
    // The old document is held aside with the active slot empty, so a filled slot after the open
    // call means success. On failure it goes back with its signer and page, and the pending tool
    // is cleared.
    Boxed<view::Document> taken = std::exchange(app.active, std::nullopt);
    jobs::open_file_by_kind(app, path);
    if (app.active) {
        app.active_tab = std::min(tab, app.parked.size());
        app.acting_signer = signer;
        const std::uint64_t pages = app.active->pages.size();
        // The page is kept where it exists: index 7 in a 5-page file becomes 4.
        app.current_page = pages ? std::min(page, pages - 1) : 0;
    } else {
        app.pending_tool = NO_TOOL;
        app.active = std::move(taken);
        app.acting_signer = signer;
        app.current_page = page;
    }
    app.scroll_request = ScrollRequest{app.current_page, 0};
    app.repaint.request_repaint();
}

std::uint64_t now_unix_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives 0 rather than wrapping to a huge unsigned value.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace ui::signing
