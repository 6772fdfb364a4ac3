// A signature request carried inside the PDF: the record the catalog names (who sends, who
// signs, who is done) and the form fields that belong to each signer, with the steps that
// change them and the texts that go with the file from one signer to the next.
#pragma once

#include "core/content/content.hpp"
#include "core/esign/look.hpp"
#include "core/esign/signature.hpp"
#include "core/forms/forms.hpp"
#include "core/pdf/document.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::esign {

inline constexpr std::string_view kNoRequest = "this document carries no signature request";
inline constexpr std::string_view kDefaultRequestMessage =
    "Please sign this document and send it back. Open it with Pelagrin PDF and follow the bar at the top.";

struct RequestSigner {
    std::string name;
    std::string email;
    bool done = false;
    std::string signed_at;  // "D:YYYYMMDDHHmmSSZ" once done
    friend bool operator==(const RequestSigner&, const RequestSigner&) = default;
};

struct SignatureRequest {
    std::string sender_name;
    std::string sender_email;
    std::string message;
    bool ordered = false;
    std::vector<RequestSigner> signers;
    friend bool operator==(const SignatureRequest&, const SignatureRequest&) = default;
};

enum class RequestFieldKind : std::uint8_t { Signature, Initials, Date, Name, Text, Check };

// Exact, case-sensitive role names; anything else has no kind.
std::optional<RequestFieldKind> signer_field_kind(std::string_view role);
std::string_view role_name(RequestFieldKind kind);

// Never fails: a missing or malformed record is none.
std::optional<SignatureRequest> read_request(pdf::PdfDocument& doc);
// Writes the whole record, keeping its object number once the catalog refers to it.
pdf::CoreResult<void> write_request(pdf::PdfDocument& doc, const SignatureRequest& request);

// A signer finishes: their date and name fields get their values, their other fields become
// read-only, and the record marks them done now.
pdf::CoreResult<void> fill_signer_fields(pdf::PdfDocument& doc, std::uint64_t signer, std::string_view date_text);

// Puts a handwritten signature into an empty signature field. The field stays (deleting it
// would break a certification that allows only filling in and signing): the widget shows the
// look, carries M and "Signed by …" Contents and becomes read-only. Gives the widget's id.
pdf::CoreResult<pdf::ObjectId> place_request_signature(pdf::PdfDocument& doc, const forms::FormField& field,
                                                       const std::optional<SignatureLook>& look,
                                                       const std::vector<std::string>& lines,
                                                       const content::Colour& ink, std::string_view signer_name);

// A new request field of the kind the role asks for, owned by the signer.
pdf::CoreResult<pdf::ObjectId> place_request_field(pdf::PdfDocument& doc, std::size_t page, const pdf::Rect& rect,
                                                   std::uint64_t signer, RequestFieldKind kind);

// Takes signer t out: their fields go, later signers' fields move up by one, the record is
// rewritten. A signed field refuses to go, and the whole step with it.
pdf::CoreResult<void> remove_request_signer(pdf::PdfDocument& doc, SignatureRequest request, std::size_t signer);

// Drops the request: the empty fields of signers not yet done are deleted (a finished signer's
// fields stay with their values) and the catalog no longer names the record.
pdf::CoreResult<void> discard_request(pdf::PdfDocument& doc);

// A field a signature or initials went into: signed digitally, or by hand (read-only).
bool request_field_filled(const forms::FormField& field);
// The fields signer k still has to fill: empty signature and initials fields, and text
// fields with nothing but white space.
bool still_to_fill(const forms::FormField& field, std::uint64_t signer);
std::size_t fields_left(const std::vector<forms::FormField>& fields, std::uint64_t signer);
std::size_t fields_of_signer(const std::vector<forms::FormField>& fields, std::uint64_t signer);

// --- What travels with the file ---

struct Recipient {
    std::string name, email;
};

// Where the file goes next: the sender when every signer is done or a signer finishes an
// unordered request; the first open signer of an ordered request; every open signer
// otherwise. Recipients without an e-mail are dropped. `finishing` marks that signer done.
std::vector<Recipient> send_recipients(SignatureRequest request, std::optional<std::uint64_t> finishing);
// "Name <mail>, …", or "nobody with an e-mail address yet".
std::string recipients_text(const std::vector<Recipient>& recipients);

struct SendTexts {
    std::string subject, body;
};
// `request` is the record after the send step (the finishing signer already done).
SendTexts send_texts(const SignatureRequest& request, bool finishing, std::string_view file_name,
                     std::string_view message);

// The send dialog's opening checks; the notice that stops it, or nothing.
std::optional<std::string> send_check(const SignatureRequest& request, const std::vector<forms::FormField>& fields);

// The signer bar's overview line: "… asked for signatures (d of n done)." or "Everyone has signed (n of n).".
std::string overview_text(const SignatureRequest& request);
// The bar's "Sign as:" button of signer i may be pressed now.
bool may_sign_now(const SignatureRequest& request, std::size_t signer);

}  // namespace core::esign
