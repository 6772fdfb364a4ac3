// A digital signature in two passes. First the document in memory gets a signature
// dictionary with placeholders of fixed size in an empty signature field, and the core
// appends it as an incremental update. Then only the saved bytes are touched: the byte
// range goes into the space kept for it and the CMS signature, as hexadecimal digits, into
// the Contents placeholder, so no offset moves and the file keeps its length.
#pragma once

#include "core/forms/forms.hpp"
#include "core/pdf/document.hpp"
#include "pki/cms.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::esign {

struct SignatureOptions {
    std::string name;      // /Name, left out when empty
    std::string reason;    // /Reason
    std::string location;  // /Location
    std::string subfilter = "ETSI.CAdES.detached";
    std::size_t reserved_size = 0;      // bytes kept for the CMS signature; at least 2048
    std::optional<std::uint8_t> certify;  // a DocMDP level for a certification signature
    // The moment written as /M; the clock's now when none is given.
    std::optional<std::int64_t> signing_time;
};

inline constexpr std::size_t kMinReservedSize = 2048;
inline constexpr std::string_view kNotEmptySignatureField = "this is not an empty signature field";
inline constexpr std::string_view kPlaceholderNotFound = "the signature placeholder was not found in the saved file";
inline constexpr std::string_view kSignatureTooLarge = "the signature is larger than the space reserved for it";

// Fills the empty signature field whose widget is `widget` (a widget that is no field's
// record stands for both) with a new signature dictionary; with `appearance`, the widget's
// normal appearance becomes that Form XObject. The dictionary's id. Not transactional:
// callers prepare a private copy and drop it on failure.
pdf::CoreResult<pdf::ObjectId> prepare_signature_field(pdf::PdfDocument& doc, pdf::ObjectId widget,
                                                       std::optional<pdf::ObjectId> appearance,
                                                       const SignatureOptions& options);

// Writes the byte range into the saved bytes. `start` and `end` bound the signature
// dictionary as the incremental writer placed it: both placeholders must stand inside it,
// each exactly once, so that the same digits elsewhere in the update (a field's text, the
// Info dictionary) are never taken for them. Gives (a, b): the signed bytes are [0, a)
// and [b, end of file).
pdf::CoreResult<std::pair<std::uint64_t, std::uint64_t>> patch_byte_range(std::string& bytes, std::uint64_t start,
                                                                          std::uint64_t end);

// The signature as lower-case hexadecimal digits from a + 1; the bytes stay untouched when
// it does not fit.
pdf::CoreResult<void> write_signature_hex(std::string& bytes, std::uint64_t a, std::uint64_t b,
                                          pki::ByteView signature);

pdf::CoreError placeholder_not_found();

// A signature a signature field claims: its /V (its own or one it inherits) is a signature
// dictionary, written in place or referred to (a reference to nothing included).
struct ClaimedSignature {
    pdf::ObjectId field;             // (0, 0) for a field written inside its parent
    QPDFObjectHandle field_object;   // the field dictionary
    QPDFObjectHandle value;          // its /V as written
    std::optional<pdf::ObjectId> value_id;
    // Set when the form names the field but the cross-reference table does not reach it; the
    // field is then read from its bytes, and its signature cannot be checked.
    std::optional<std::string> unreachable;
};

inline constexpr std::string_view kFieldNotReached =
    "The file's cross-reference table does not reach the signature's field (it is marked as deleted).";

// Every signature the file claims, in the order of its fields' numbers: the fields of the
// form's tree, whose type and value may come from their parents, and signature fields among
// the objects the file holds even where the form no longer lists them (an update that
// emptied /Fields leaves the signature covering the bytes before it). Only what the file
// holds is searched: a field made since it was read is not in it. Never fails.
std::vector<ClaimedSignature> claimed_signatures(pdf::PdfDocument& doc);

// The one rule of whether a file carries signatures, asked by opening (which keeps the bytes
// for an incremental save), saving, size reduction, redaction, metadata removal, the sign
// dialog's certification choice and the signing itself, as the Signatures panel lists them.
bool carries_signatures(pdf::PdfDocument& doc);
bool rewrite_breaks_signatures(pdf::PdfDocument& doc);

// The field record of the widget with that object id.
std::optional<forms::FormField> widget_by_object_id(pdf::PdfDocument& doc, pdf::ObjectId widget);

void set_integer_entry(QPDFObjectHandle dictionary, std::string_view key, std::uint32_t value);

// The detached CMS signature of the two ranges with the digital ID; a refusal of the key
// becomes its sentence as a plain message.
pdf::CoreResult<pki::Bytes> sign_with_file_id(const pki::x509::SigningCredentials& credentials,
                                              std::int64_t signing_time, std::span<const pki::ByteView> ranges);

}  // namespace core::esign
