// The one edit path every change of a document goes through, the undo history it keeps, and
// the status-line notices.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"

#include <concepts>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// The edit path names the document only: the App, which holds this path's state, stays
// apart from the view's header.
namespace ui::view {
struct Document;
core::pdf::CoreResult<core::pdf::PdfDocument> reopen(std::string_view bytes);
}  // namespace ui::view

namespace ui {

// The status-line message: shown until the frame clock passes `expiry`.
struct StatusNotice {
    std::string text;
    double expiry = 0;
    bool error = false;
};

inline constexpr double kNoticeSeconds = 5.0;
inline constexpr double kErrorSeconds = 9.0;

// A notice replaces any earlier one.
void set_status(std::optional<StatusNotice>& status, double clock, std::string text);
void set_status_text(std::optional<StatusNotice>& status, double clock, std::string_view text);
void set_error_status(std::optional<StatusNotice>& status, double clock, std::string text);

inline constexpr std::string_view kEditFailedUnexpectedly =
    "this operation failed unexpectedly; the document was left unchanged";

// Bounds of the undo list, applied after every successful edit; a single entry of any size
// is always kept.
struct UndoLimits {
    std::size_t max_entries = 40;
    std::size_t byte_limit = 0x18000001;  // dropped while at least two entries reach this
};

// How an edit reopens the model from bytes; tests put a failing one in.
using Reopen = std::function<core::pdf::CoreResult<core::pdf::PdfDocument>(std::string_view)>;

// The six permissions of a protected file, as the commands need them.
enum class Permission : std::uint8_t { Print, Modify, Copy, Annotate, FillForms, Assemble };

// The notice of a command its document's permissions deny; nothing when it is allowed.
std::optional<std::string_view> denied(const view::Document& doc, Permission need);

struct EditPolicy {
    UndoLimits limits;
    Reopen reopen = view::reopen;
    Permission need = Permission::Modify;
};

// The policy for an edit that needs another permission than changing the document.
inline EditPolicy needing(EditPolicy policy, Permission need) {
    policy.need = need;
    return policy;
}

// The undo list holds the view's snapshots: the file's bytes as shared.
void trim_undo(std::vector<core::pdf::SharedBytes>& undo, const UndoLimits& limits);

namespace detail {
// Brings a stale model back in line with the bytes before it is built on.
core::pdf::CoreResult<void> reload_if_stale(view::Document& doc, const EditPolicy& policy);
// After a successful change: serialise, push the old bytes, clear redo, install, mark modified.
core::pdf::CoreResult<void> commit_edit(view::Document& doc, const EditPolicy& policy);
// After a failure: put the model back from the current bytes, or mark it stale.
void recover_from_failed_edit(view::Document& doc, const EditPolicy& policy);
// Whether the edit may run now: its permission, the signature check's answer (asked for
// first, as the check speaks of the file as opened), an opening under way, a stale model
// brought back. False, with the notice shown, when it may not.
bool ready_for_edit(view::Document& doc, std::optional<StatusNotice>& status, double clock, const EditPolicy& policy);
core::pdf::PdfDocument& model_of(view::Document& doc);
}  // namespace detail

// Runs `edit` (PdfDocument& -> CoreResult<T>) on the document. On success the change becomes
// the document's new state with an undo step and the edit's value comes back; on any failure
// the model is put back as the bytes say, the error is shown and nothing comes back.
template <class Edit,
          class T = typename std::invoke_result_t<Edit, core::pdf::PdfDocument&>::value_type>
std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> apply_edit_to(
    view::Document& doc, std::optional<StatusNotice>& status, double clock, Edit&& edit,
    const EditPolicy& policy = {}) {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    auto fail = [&](const core::pdf::CoreError& error) -> std::optional<Value> {
        detail::recover_from_failed_edit(doc, policy);
        set_error_status(status, clock, core::pdf::core_error_text(error));
        return std::nullopt;
    };
    if (!detail::ready_for_edit(doc, status, clock, policy)) return std::nullopt;
    std::optional<Value> value;
    try {
        auto result = std::invoke(std::forward<Edit>(edit), detail::model_of(doc));
        if (!result) return fail(result.error());
        if constexpr (std::is_void_v<T>)
            value.emplace();
        else
            value.emplace(std::move(*result));
    } catch (...) {
        return fail(core::pdf::CoreError::internal(std::string(kEditFailedUnexpectedly)));
    }
    if (auto committed = detail::commit_edit(doc, policy); !committed) return fail(committed.error());
    return value;
}

enum class UndoDirection { Undo, Redo };

// Takes the newest entry of the chosen list, moves the current bytes to the other list and
// restores the entry. A failed restore leaves both lists as they were and shows
// "Undo failed: " with the reason. False when there was nothing to do or it failed.
bool undo_redo_document(view::Document& doc, UndoDirection direction, std::optional<StatusNotice>& status,
                        double clock);

}  // namespace ui
