// Signing a document's bytes in one call: an invisible seal, or a visible signature in a
// new box or a named empty field. The bytes given stay an exact prefix of the result, so
// every signature already in them stays valid.
#pragma once

#include "core/content/content.hpp"
#include "core/esign/look.hpp"
#include "core/esign/signature.hpp"
#include "core/pdf/geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core::esign {

inline constexpr std::string_view kRemoveProtection = "remove the password protection before signing";
inline constexpr std::string_view kNoSuchSignatureField = "the document has no empty signature field of that name";

// Who seals: the sender, or a finishing signer, with their place in the request when known.
struct Sealer {
    bool finishing = false;
    std::optional<std::uint64_t> signer;
};

// Seals the bytes with an invisible signature on the first page. The sender's seal goes into
// a new field "Sender seal"; when it certifies, empty fields for the signers' seals are made
// beside it ("Seal 1", "Seal 2", … for a request's signers, else "Seal"), since a
// certification that allows signing allows it only in the fields that were there. A finishing
// signer's seal goes into their empty seal field, else into a new field "Seal".
// A protected file is read and updated with `password` (as its security handler took it),
// and stays protected as it was.
pdf::CoreResult<std::string> sign_document(std::string_view bytes, const Sealer& sealer, SignatureOptions options,
                                           const pki::x509::SigningCredentials& credentials, std::int64_t signing_time,
                                           const std::string& password = "");

// Where a visible signature goes: a new field over a box (page index, page-space
// rectangle), or the empty signature field with that full name.
struct NewBox {
    std::size_t page = 0;
    pdf::Rect rect{};
};
using SignPlace = std::variant<NewBox, std::string>;

struct VisibleLook {
    std::optional<SignatureLook> look;
    std::vector<std::string> lines;
    content::Colour ink{0, 0, 0.5f};
};

pdf::CoreResult<std::string> sign_field(std::string_view bytes, const SignPlace& place, const VisibleLook& look,
                                        SignatureOptions options, const pki::x509::SigningCredentials& credentials,
                                        std::int64_t signing_time, const std::string& password = "");

// The lines beside a visible signature: "Digitally signed by …", "Date: …", then "Reason: …"
// and "Place: …" when given.
std::vector<std::string> signature_lines(std::string_view signer, std::int64_t signing_time, std::string_view reason,
                                         std::string_view place);

// "5 Mar 2025" and "5 Mar 2025, 14:07 UTC" of a moment in UTC.
std::string date_text(std::int64_t unix_seconds);
std::string date_time_text(std::int64_t unix_seconds);

}  // namespace core::esign
