#include "ui/saving.hpp"

#include "core/pdf/incremental.hpp"
#include "core/pdf/save.hpp"
#include "ui/edit.hpp"

namespace ui {

SavePlan plan_save(const view::Document& doc) {
    SavePlan plan;
    if (doc.opened_bytes && !doc.protection) {
        plan.mode = SaveMode::Incremental;
        plan.keeps_signatures = doc.signed_file;
        return plan;
    }
    plan.new_protection = doc.protection.has_value();
    plan.keep_encryption = !doc.protection && doc.kept_encryption.has_value();
    plan.ends_signatures = doc.signed_file && doc.kept_encryption.has_value();
    return plan;
}

std::string_view saved_notice(const SavePlan& plan) {
    if (plan.keeps_signatures) return "Saved. The existing signatures were kept.";
    if (plan.new_protection) return "Saved (password-protected, AES-256).";
    return "Saved.";
}

std::string save_failed_text(const core::pdf::CoreError& error) {
    return "Could not save: " + core::pdf::core_error_text(error);
}

std::filesystem::path with_pdf_extension(std::filesystem::path chosen) {
    std::string name = chosen.filename().string();
    if (name.size() < 2 || name.find('.', 1) == std::string::npos) chosen += ".pdf";
    return chosen;
}

namespace {

// The bytes of a file just written as `head` then `tail`: the file itself, mapped, when it is
// still those bytes' size; else they are joined in memory.
view::Snapshot written_file(const std::filesystem::path& path, const view::Snapshot& head, std::string_view tail) {
    if (auto mapped = core::pdf::read_shared_bytes(path); mapped && (*mapped)->size() == (*head).size() + tail.size())
        return std::move(*mapped);
    std::string joined;
    joined.reserve((*head).size() + tail.size());
    joined.append(*head);
    joined.append(tail);
    return view::make_snapshot(std::move(joined));
}

}  // namespace

core::pdf::CoreResult<bool> write_document(view::Document& doc, const SavePlan& plan, const std::filesystem::path& target,
                                           bool overwrite) {
    // A model left half-changed by a failed edit is never written out.
    if (auto fresh = detail::reload_if_stale(doc, {}); !fresh) return std::unexpected(fresh.error());
    // Only the file this document was read from is checked: another target was chosen in a
    // save dialog, which asked before replacing it.
    const bool own_file = doc.path && doc.on_disk && *doc.path == target;
    core::pdf::ReplaceGuard guard;
    if (own_file && !overwrite) guard.expected = doc.on_disk;
    view::Snapshot written;
    bool wrote = true;
    if (plan.mode == SaveMode::Incremental && doc.opened_bytes) {
        // A protected file's update is written with its own protection.
        // Only the update is made in memory; the file is written from the bytes as opened.
        auto update = core::pdf::incremental_tail(
            doc.opened_bytes, doc.pdf, doc.kept_encryption ? doc.kept_encryption->password : std::string());
        if (!update) return std::unexpected(update.error());
        if (update->objects.empty()) {
            // An empty update would change nothing a reader sees, yet reads to a certification as
            // a change: the file as opened is the file, and where it is already nothing is written.
            wrote = doc.path != target;
            if (wrote)
                if (auto ok = core::pdf::write_file_atomically(target, *doc.opened_bytes, &guard); !ok)
                    return std::unexpected(ok.error());
            written = doc.opened_bytes;
        } else {
            if (auto ok = core::pdf::write_file_atomically(target, doc.opened_bytes, update->bytes, &guard); !ok)
                return std::unexpected(ok.error());
            written = written_file(target, doc.opened_bytes, update->bytes);
        }
    } else {
        std::optional<core::pdf::KeptEncryption> keep;
        if (plan.keep_encryption) keep = doc.kept_encryption;
        // The document's bytes are its model as it stands (each edit is serialised into them,
        // and a stale model was just read again from them): the save reads its working copy
        // from them rather than serialising the model once more.
        if (auto ok = core::pdf::save_pdf_file_from(doc.pdf, doc.bytes, target,
                                                    plan.new_protection ? doc.protection : std::nullopt, keep, &guard);
            !ok)
            return std::unexpected(ok.error());
    }
    auto file_name = target.filename();
    doc.name = file_name.empty() ? target.string() : file_name.string();
    doc.path = target;
    if (wrote) doc.on_disk = guard.written;
    doc.modified = false;
    // The next save appends to what was just written; after a full save there is no
    // opened file to append to any more.
    doc.opened_bytes = written;
    // A full rewrite has ended whatever signatures there were: nothing is left to warn about.
    if (!written) doc.signed_file = false;
    doc.signatures_panel.reset();  // the checks described the file before this save
    return wrote;
}

}  // namespace ui
