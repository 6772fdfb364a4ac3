/*
 * Decides whether an edit may start, turns a changed model into new document bytes with an undo
 * step, and restores the model after a failed edit. doc.bytes holds the committed state and
 * doc.pdf the model that edits change; model_stale marks a model that must be reopened from the
 * bytes before it is used again. Undo and redo move whole snapshots of the bytes between two
 * stacks.
 */
#include "ui/edit.hpp"

#include "ui/view/view.hpp"

#include <numeric>

namespace ui {

// Replaces any notice already there. The time stored is a point on the caller's clock, not a
// duration, and the last value tells errors from plain notices.
void set_status(std::optional<StatusNotice>& status, double clock, std::string text) {
    status = StatusNotice{std::move(text), clock + kNoticeSeconds, false};
}

void set_status_text(std::optional<StatusNotice>& status, double clock, std::string_view text) {
    set_status(status, clock, std::string(text));
}

void set_error_status(std::optional<StatusNotice>& status, double clock, std::string text) {
    status = StatusNotice{std::move(text), clock + kErrorSeconds, true};
}

// Returns nothing when the action is allowed, which includes a document without restrictions, and
// otherwise the notice to show. The notices are literals, so the view stays valid.
std::optional<std::string_view> denied(const view::Document& doc, Permission need) {
    if (!doc.restrictions) return std::nullopt;
    struct Rule {
        bool core::pdf::Permissions::*allowed;
        std::string_view notice;
    };
    // In the order of Permission.
    static constexpr Rule kRules[] = {
        {&core::pdf::Permissions::print, "The permissions of this document do not allow printing it."},
        {&core::pdf::Permissions::modify, "The permissions of this document do not allow changing it."},
        {&core::pdf::Permissions::copy, "The permissions of this document do not allow copying its text."},
        {&core::pdf::Permissions::annotate, "The permissions of this document do not allow adding or changing comments."},
        {&core::pdf::Permissions::fill_forms, "The permissions of this document do not allow filling in its form."},
        {&core::pdf::Permissions::assemble,
         "The permissions of this document do not allow inserting, removing or turning pages."},
    };
    // The permission's number is the row index, so a new permission needs its row at the same
    // position, or the lookup picks a wrong row or runs past the table.
    const Rule& rule = kRules[static_cast<std::size_t>(need)];
    if ((*doc.restrictions).*rule.allowed) return std::nullopt;
    return rule.notice;
}

// Drops the oldest steps, which are at the front, first by count and then by total size. With a
// byte limit of 100, steps of 40, 30 and 50 add up to 120; the 40 goes and the remaining 80 fits.
// A total equal to the limit is still trimmed.
void trim_undo(std::vector<view::Snapshot>& undo, const UndoLimits& limits) {
    while (true) {
        if (undo.size() > limits.max_entries) {
            undo.erase(undo.begin());
            continue;
        }
        // The size limit never removes the last step, so even one very large document can be
        // undone once.
        if (undo.size() < 2) return;
        std::size_t total = std::accumulate(undo.begin(), undo.end(), std::size_t{0},
                                            [](std::size_t sum, const view::Snapshot& s) { return sum + s->size(); });
        if (total < limits.byte_limit) return;
        undo.erase(undo.begin());
    }
}

namespace detail {

core::pdf::CoreResult<void> reload_if_stale(view::Document& doc, const EditPolicy& policy) {
    if (!doc.model_stale) return {};
    auto pdf = policy.reopen(*doc.bytes);
    // The flag stays set on failure, so the next edit tries the reopen again.
    if (!pdf) return std::unexpected(pdf.error());
    doc.pdf = std::move(*pdf);
    doc.model_stale = false;
    return {};
}

// Serialising comes first and can fail or throw; until it has succeeded, the bytes and both stacks
// are untouched, so an error leaves the committed state as it was.
core::pdf::CoreResult<void> commit_edit(view::Document& doc, const EditPolicy& policy) {
    core::pdf::CoreResult<std::string> bytes;
    try {
        bytes = core::pdf::serialize_pdf(doc.pdf);
    } catch (...) {
        return std::unexpected(core::pdf::CoreError::internal(std::string(kEditFailedUnexpectedly)));
    }
    if (!bytes) return std::unexpected(bytes.error());
    // The old bytes must be saved before the new ones are installed. The redo steps belong to the
    // state before this edit and are dropped with it.
    doc.undo.push_back(doc.bytes);
    doc.redo.clear();
    trim_undo(doc.undo, policy.limits);
    view::install_document_bytes(doc, view::make_snapshot(std::move(*bytes)));
    doc.modified = true;
    return {};
}

void recover_from_failed_edit(view::Document& doc, const EditPolicy& policy) {
    // Starts out as an error, so a reopen that throws ends in the same branch as one that returns
    // a failure.
    core::pdf::CoreResult<core::pdf::PdfDocument> pdf = std::unexpected(core::pdf::CoreError{});
    try {
        pdf = policy.reopen(*doc.bytes);
    } catch (...) {
        // a reopen that throws is treated below as one that failed
    }
    if (pdf) {
        doc.pdf = std::move(*pdf);
        doc.model_stale = false;
    } else {
        // The half-changed model must never be committed by the next edit or saved.
        doc.model_stale = true;
    }
}

// On false the reason is already in the status. The permission test comes first, so a refused edit
// causes neither a signature check nor a reopen.
bool ready_for_edit(view::Document& doc, std::optional<StatusNotice>& status, double clock, const EditPolicy& policy) {
    if (auto notice = denied(doc, policy.need)) {
        set_error_status(status, clock, std::string(*notice));
        return false;
    }
    // The check speaks of the file as opened: it is answered before the first change.
    view::check_signatures(doc);
    if (doc.tree_reopen) {
        set_error_status(status, clock, std::string(view::kStillOpening));
        return false;
    }
    if (auto fresh = reload_if_stale(doc, policy); !fresh) {
        set_error_status(status, clock, core::pdf::core_error_text(fresh.error()));
        return false;
    }
    return true;
}

core::pdf::PdfDocument& model_of(view::Document& doc) { return doc.pdf; }

}  // namespace detail

// With undo steps A, B and current bytes C, an undo restores B, leaves A on the undo stack and
// puts C on the redo stack. An empty stack returns false without a notice.
bool undo_redo_document(view::Document& doc, UndoDirection direction, std::optional<StatusNotice>& status,
                        double clock) {
    auto& from = direction == UndoDirection::Undo ? doc.undo : doc.redo;
    auto& to = direction == UndoDirection::Undo ? doc.redo : doc.undo;
    if (from.empty()) return false;
    view::Snapshot snapshot = from.back();
    from.pop_back();
    // Saved before the restore, while doc.bytes is still the state being left; a failed restore
    // takes it off again and both stacks are as before.
    to.push_back(doc.bytes);
    if (auto restored = view::restore_snapshot(doc, snapshot); !restored) {
        // Losing the step for good over a failed restore would make it unreachable.
        to.pop_back();
        from.push_back(std::move(snapshot));
        set_error_status(status, clock, "Undo failed: " + core::pdf::core_error_text(restored.error()));
        return false;
    }
    return true;
}

}  // namespace ui
