#include "core/pdf/error.hpp"

#include <qpdf/QPDFExc.hh>

#include <fmt/format.h>

namespace core::pdf {

std::string core_error_text(const CoreError& error) {
    switch (error.kind) {
        case CoreErrorKind::PasswordRequired:
            return "This document is password-protected.";
        case CoreErrorKind::WrongPassword:
            return "Incorrect password.";
        case CoreErrorKind::Pdf:
            return "PDF error: " + error.text;
        case CoreErrorKind::Io:
            return fmt::format("File error: {} (os error {})", error.io.message(), error.io.value());
        case CoreErrorKind::Message:
            return error.text;
    }
    return error.text;
}

std::string pdf_error_display_text(const std::exception& error) {
    // qpdf prefixes its messages with the input's description and position; the user
    // only needs what went wrong.
    if (auto* exc = dynamic_cast<const QPDFExc*>(&error)) {
        std::string detail = exc->getMessageDetail();
        if (!detail.empty()) return detail;
    }
    return error.what();
}

CoreError core_error_from_pdf_error(const std::exception& error) {
    return CoreError::pdf(pdf_error_display_text(error));
}

CoreError core_error_from_text(std::string_view text) { return CoreError::message(std::string(text)); }

}  // namespace core::pdf
