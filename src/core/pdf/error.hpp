// The document core's error value and its user-facing texts.
#pragma once

#include "core/base/checked.hpp"

#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

class QPDFObjectHandle;

namespace core::pdf {

// The failures that callers or the user tell apart. Each kind has a sentence of its own
// (core_error_text), filled in from the error's part and cause; a site that has more to say
// gives its sentence as the error's text.
enum class CoreErrorKind {
    PasswordRequired,  // encrypted, and no password was given
    WrongPassword,
    Damaged,      // the input is broken or is not what it claims to be
    TooLarge,     // past a limit of size, count or nesting
    Unsupported,  // a kind of file or content this program does not handle
    Refused,      // the document as it is does not allow it (protection, signatures)
    Invalid,      // the request does not fit the document (no such page, nothing selected)
    Changed,      // the file on disk is no longer the one that was read
    Io,           // the operating system's error
    Pdf,          // the object model failed, in its own words
    Internal,     // this program or its surroundings failed, not the input
};

struct CoreError {
    CoreErrorKind kind = CoreErrorKind::Internal;
    // The site's own sentence, shown as it is; empty when the kind's sentence, made from the
    // fields below, says it. Pdf: the object model's text; Io: empty for the operating system's.
    // Read it through core_error_text.
    std::string text;
    // Io: the operating system's error.
    std::error_code io;
    // Where it failed, for a sentence made of the kind and these: the part of the input
    // ("archive", "e-book") and, when a failure inside that part is the reason, its text.
    std::string part;
    std::string cause;
    // What was being done when the cause failed, leading the sentence ("cannot decode JPEG").
    std::string step;
    // Invalid: the page asked for that the document does not have, counted from 0.
    std::optional<std::size_t> page;

    static CoreError of(CoreErrorKind kind, std::string text = {});
    static CoreError password_required() { return of(CoreErrorKind::PasswordRequired); }
    static CoreError wrong_password() { return of(CoreErrorKind::WrongPassword); }
    static CoreError damaged(std::string text = {}) { return of(CoreErrorKind::Damaged, std::move(text)); }
    static CoreError too_large(std::string text = {}) { return of(CoreErrorKind::TooLarge, std::move(text)); }
    static CoreError unsupported(std::string text = {}) { return of(CoreErrorKind::Unsupported, std::move(text)); }
    static CoreError refused(std::string text = {}) { return of(CoreErrorKind::Refused, std::move(text)); }
    static CoreError invalid(std::string text = {}) { return of(CoreErrorKind::Invalid, std::move(text)); }
    static CoreError internal(std::string text = {}) { return of(CoreErrorKind::Internal, std::move(text)); }
    static CoreError pdf(std::string text) { return {CoreErrorKind::Pdf, std::move(text), {}}; }
    static CoreError io_error(std::error_code ec) { return {CoreErrorKind::Io, {}, ec}; }
    // "This <part> is damaged and cannot be read."
    static CoreError damaged_part(std::string part);
    // "The <part> cannot be read: <the cause's text>", of the cause's kind.
    static CoreError unreadable_part(std::string part, const CoreError& cause);
    // "<part> cannot be embedded: <the cause's text>", of the cause's kind.
    static CoreError unembeddable_part(std::string part, const CoreError& cause);
    // "<step>: <the cause's text>", of the cause's kind; for a module's own named faults.
    static CoreError failed_step(std::string step, const CoreError& cause);
    // "page <index + 1> does not exist"
    static CoreError no_such_page(std::size_t index);
    // Pdf errors of a document whose structure is not what it must be: "<what> is not a
    // dictionary" ("the page"), the same of object <number> <generation>, and a catalog
    // that does not read.
    static CoreError not_a_dictionary(std::string_view what);
    static CoreError not_a_dictionary(int number, int generation);
    static CoreError unreadable_catalog();
};

using base::Checked;

// The document core's own results.
template <class T>
using CoreResult = Checked<T, CoreError>;

// The sentence of a kind, written once here; empty for Io and Pdf, whose sentences
// come with each error.
std::string_view core_error_kind_text(CoreErrorKind kind);

// An Io error of a full disk, a quota or the file-size limit.
inline constexpr std::string_view kDiskFullText = "The disk is full: free some space and try again.";

// What the status line and dialogs show for the error.
std::string core_error_text(const CoreError& error);

// Any failure the object model reports (it throws) becomes a Pdf error with its display text.
CoreError core_error_from_pdf_error(const std::exception& error);

// The object model's display text of an error, without the description of the input.
std::string pdf_error_display_text(const std::exception& error);

// For code that reports by throwing, as the object model does: inside guarded it ends as the
// same Pdf error.
[[noreturn]] void throw_pdf_error(const CoreError& error);

// Runs work that calls the object model; what it throws ends here as a Pdf error.
template <class Work>
auto guarded(Work&& work) -> decltype(std::forward<Work>(work)()) {
    try {
        return std::forward<Work>(work)();
    } catch (const std::exception& e) {
        return std::unexpected(core_error_from_pdf_error(e));
    }
}

// Nothing for a dictionary; otherwise the object model's own error for a dictionary
// operation on an object of another type.
CoreResult<void> require_dictionary(QPDFObjectHandle object);

}  // namespace core::pdf
