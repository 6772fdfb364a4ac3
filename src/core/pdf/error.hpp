// The document core's error value and its user-facing texts.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace core::pdf {

enum class CoreErrorKind { PasswordRequired, WrongPassword, Pdf, Io, Message };

struct CoreError {
    CoreErrorKind kind = CoreErrorKind::Message;
    // Pdf: the object model's own text; Message: the message itself.
    std::string text;
    // Io: the operating system's error.
    std::error_code io;

    static CoreError password_required() { return {CoreErrorKind::PasswordRequired, {}, {}}; }
    static CoreError wrong_password() { return {CoreErrorKind::WrongPassword, {}, {}}; }
    static CoreError pdf(std::string text) { return {CoreErrorKind::Pdf, std::move(text), {}}; }
    static CoreError io_error(std::error_code ec) { return {CoreErrorKind::Io, {}, ec}; }
    static CoreError message(std::string text) { return {CoreErrorKind::Message, std::move(text), {}}; }
};

template <class T>
using CoreResult = std::expected<T, CoreError>;

// What the status line and dialogs show for the error.
std::string core_error_text(const CoreError& error);

// Any failure the object model reports (it throws) becomes a Pdf error with its display text.
CoreError core_error_from_pdf_error(const std::exception& error);
CoreError core_error_from_text(std::string_view text);

// The object model's display text of an error, without the description of the input.
std::string pdf_error_display_text(const std::exception& error);

}  // namespace core::pdf
