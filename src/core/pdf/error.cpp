/*
 * Builds the core's error values, words them for the user and turns object model exceptions into
 * them. The factories fill either a finished text or the fields part, step, cause and page;
 * core_error_text later picks the sentence through told_sentence, falling back to the operating
 * system's message for Io and to the kind's own sentence for most other kinds. Exceptions caught
 * by guarded arrive through core_error_from_pdf_error and become Pdf errors carrying only the
 * display text.
 */
#include "core/pdf/error.hpp"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <fmt/format.h>

#include <cerrno>
#include <stdexcept>

namespace core::pdf {

std::string_view core_error_kind_text(CoreErrorKind kind) {
    switch (kind) {
        case CoreErrorKind::PasswordRequired: return "This document is password-protected.";
        case CoreErrorKind::WrongPassword: return "Incorrect password.";
        case CoreErrorKind::Damaged: return "The file is damaged and cannot be read.";
        case CoreErrorKind::TooLarge: return "This document is too large or too deeply nested to convert.";
        case CoreErrorKind::Unsupported: return "This kind of file cannot be opened.";
        case CoreErrorKind::Refused: return "This document does not allow that.";
        case CoreErrorKind::Invalid: return "That does not fit this document.";
        case CoreErrorKind::Internal: return "This operation failed unexpectedly.";
        case CoreErrorKind::Changed: return "The file was changed by another program since it was opened.";
        // These two have no fixed sentence and fall through to the empty result.
        case CoreErrorKind::Io:
        case CoreErrorKind::Pdf: break;
    }
    return {};
}

CoreError CoreError::of(CoreErrorKind kind, std::string text) {
    // The kind's sentence is stored as text at once, and told_sentence prefers text over every
    // other field, so a part or step set afterwards would not be shown.
    if (text.empty()) text = core_error_kind_text(kind);
    return {kind, std::move(text), {}};
}

CoreError CoreError::damaged_part(std::string part) {
    // Built directly rather than through damaged(), which would fill in the text and hide the
    // part.
    CoreError error{CoreErrorKind::Damaged};
    error.part = std::move(part);
    return error;
}

namespace {

// An error of the cause's kind that carries the cause's sentence.
CoreError caused_by(const CoreError& cause) {
    // The text stays empty so that the sentence is put together from part or step and the cause.
    // The cause is flattened to its finished sentence, so repeated wrapping reads as a chain; io
    // is copied so the system's code can still be tested.
    CoreError error{cause.kind};
    error.io = cause.io;
    error.cause = core_error_text(cause);
    return error;
}

}  // namespace

CoreError CoreError::unreadable_part(std::string part, const CoreError& cause) {
    CoreError error = caused_by(cause);
    error.part = std::move(part);
    return error;
}

CoreError CoreError::unembeddable_part(std::string part, const CoreError& cause) {
    // Sets a step as well as the part: told_sentence looks at the step first, so the sentence says
    // "cannot be embedded" and not "cannot be read".
    CoreError error = failed_step(part + " cannot be embedded", cause);
    error.part = std::move(part);
    return error;
}

CoreError CoreError::failed_step(std::string step, const CoreError& cause) {
    // The cause's page is not copied, only its sentence: step "cannot copy" over a missing page
    // index 2 reads "cannot copy: page 3 does not exist".
    CoreError error = caused_by(cause);
    error.step = std::move(step);
    return error;
}

CoreError CoreError::no_such_page(std::size_t index) {
    CoreError error{CoreErrorKind::Invalid};
    error.page = index;
    return error;
}

CoreError CoreError::not_a_dictionary(std::string_view what) { return pdf(fmt::format("{} is not a dictionary", what)); }

// Object 12 0 ends up as "PDF error: object 12 0 is not a dictionary" once core_error_text adds
// its prefix.
CoreError CoreError::not_a_dictionary(int number, int generation) {
    return not_a_dictionary(fmt::format("object {} {}", number, generation));
}

CoreError CoreError::unreadable_catalog() { return pdf("the document catalog cannot be read"); }

namespace {

// The site's own sentence, or the one its page, part and cause make; empty when it has none.
std::string told_sentence(const CoreError& error) {
    // The order of these tests is the order of precedence: own text, missing page, step, then
    // part.
    if (!error.text.empty()) return error.text;
    if (error.page && error.kind == CoreErrorKind::Invalid) return fmt::format("page {} does not exist", *error.page + 1);
    if (!error.step.empty()) return fmt::format("{}: {}", error.step, error.cause);
    if (error.part.empty()) return {};
    if (!error.cause.empty()) return fmt::format("The {} cannot be read: {}", error.part, error.cause);
    if (error.kind == CoreErrorKind::Damaged) return fmt::format("This {} is damaged and cannot be read.", error.part);
    // A part with no cause under another kind yields nothing, and core_error_text uses the kind's
    // sentence.
    return {};
}

}  // namespace

std::string core_error_text(const CoreError& error) {
    switch (error.kind) {
        case CoreErrorKind::Pdf:
            return "PDF error: " + told_sentence(error);
        case CoreErrorKind::Io:
            // A sentence given by the site, or made from its step or part, wins even when the disk
            // is full.
            if (auto told = told_sentence(error); !told.empty()) return told;
            if (error.io == std::errc::no_space_on_device || error.io == std::errc::file_too_large ||
                error.io.value() == EDQUOT)
                return std::string(kDiskFullText);
            return fmt::format("File error: {} (os error {})", error.io.message(), error.io.value());
        default:
            if (auto told = told_sentence(error); !told.empty()) return told;
            return std::string(core_error_kind_text(error.kind));
    }
}

std::string pdf_error_display_text(const std::exception& error) {
    // qpdf prefixes its messages with the input's description and position; the user
    // only needs what went wrong.
    if (auto* exc = dynamic_cast<const QPDFExc*>(&error)) {
        std::string detail = exc->getMessageDetail();
        // An exception with an empty detail falls through to what(), which still carries the full
        // message.
        if (!detail.empty()) return detail;
    }
    return error.what();
}

CoreError core_error_from_pdf_error(const std::exception& error) {
    return CoreError::pdf(pdf_error_display_text(error));
}

// Only the text travels in the exception; part, step, cause and io are not carried.
void throw_pdf_error(const CoreError& error) { throw std::runtime_error(error.text); }

// The lambda names its return type because guarded returns that same type and must be able to
// build it from std::unexpected.
CoreResult<void> require_dictionary(QPDFObjectHandle object) {
    // The object model words the refusal itself; asking it keeps its sentence in one place.
    return guarded([&]() -> CoreResult<void> {
        object.assertDictionary();
        return {};
    });
}

}  // namespace core::pdf
