/*
 * Signs a PDF in two passes: a private copy gets its signature field and a signature dictionary
 * with placeholders, then that change is appended to the given bytes and the placeholders are
 * filled in. One entry point makes an invisible seal for the sender or a finishing signer, the
 * other a visible signature in a new or existing field, and both end in append_and_sign. The input
 * bytes are not changed and no state is kept between calls; the signed file is returned as a new
 * string.
 */
#include "core/esign/sign.hpp"

#include "core/esign/appearance.hpp"
#include "core/esign/request.hpp"
#include "core/forms/create.hpp"
#include "core/pdf/date.hpp"
#include "core/pdf/incremental.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace core::esign {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A private copy to prepare; a protected file is refused, whichever password it wants, and
// keeps its kind so the caller can tell a locked file from one given the wrong password.
// A protected file is read with its password; its signature is appended with its protection.
pdf::CoreResult<pdf::PdfDocument> open_for_signing(std::string_view bytes, const std::string& password) {
    // An empty password is passed on as none, so that a password not given can be told from a
    // wrong one.
    auto opened = pdf::open_pdf(bytes, password.empty() ? std::nullopt : std::optional<std::string_view>(password));
    if (!opened) {
        if (opened.error().kind == pdf::CoreErrorKind::PasswordRequired ||
            opened.error().kind == pdf::CoreErrorKind::WrongPassword)
            return std::unexpected(pdf::CoreError::of(opened.error().kind, std::string(kRemoveProtection)));
        return std::unexpected(opened.error());
    }
    return std::move(opened->document);
}

// The space for the signature must be fixed before the signature exists, as it is part of the file
// being signed. The larger size wins: 8000 asked for and 12000 estimated reserves 12000. The time
// set here must be the one later given to append_and_sign, so both callers pass the same value.
SignatureOptions with_room(SignatureOptions options, const pki::x509::SigningCredentials& credentials,
                           std::int64_t signing_time) {
    options.reserved_size = std::max(options.reserved_size,
                                     pki::cms::estimate_signature_size(credentials.certificate, credentials.chain));
    options.signing_time = signing_time;
    return options;
}

// The second pass: append the prepared document, then patch the byte range and the
// signature into the placeholders of the dictionary `signature`, found where the writer put it.
pdf::CoreResult<std::string> append_and_sign(std::string_view bytes, pdf::PdfDocument& doc, pdf::ObjectId signature,
                                             const pki::x509::SigningCredentials& credentials,
                                             std::int64_t signing_time, const std::string& password) {
    auto update = pdf::append_incremental_update(bytes, doc, password);
    if (!update) return std::unexpected(update.error());
    const auto& objects = update->objects;
    auto at = std::find_if(objects.begin(), objects.end(), [&](const auto& entry) { return entry.id == signature; });
    if (at == objects.end()) return std::unexpected(placeholder_not_found());
    // The dictionary ends where the next appended object starts, or at the cross-reference data if
    // it is the last. With objects at 5000 and 5300 and the cross-reference at 9000, the first
    // spans 5000 to 5300 and the second 5300 to 9000. These bounds keep the patching within this
    // one object.
    const std::uint64_t end = std::next(at) == objects.end() ? update->xref_offset : std::next(at)->offset;
    std::string& out = update->bytes;
    // The byte range has to be in place before signing, because it lies in the signed bytes
    // itself; changing it afterwards would break the signature.
    auto range = patch_byte_range(out, at->offset, end);
    if (!range) return std::unexpected(range.error());
    const auto [a, b] = *range;
    const auto* data = reinterpret_cast<const std::uint8_t*>(out.data());
    // The signed bytes are all but the gap from a to b: with a = 5100, b = 21500 and 30000 bytes
    // in all, the parts are 5100 and 8500 long. They point into `out`, which must not be resized
    // before the signing is done.
    const pki::ByteView parts[] = {{data, a}, {data + b, out.size() - b}};
    auto cms = sign_with_file_id(credentials, signing_time, parts);
    if (!cms) return std::unexpected(cms.error());
    // This writes into the gap that was left out of the signed parts, so the signature stays
    // valid.
    if (auto written = write_signature_hex(out, a, b, *cms); !written) return std::unexpected(written.error());
    return std::move(out);
}

}  // namespace

namespace {

// Serves both to create seal fields and to recognise them: kept_seal_field passes over a field
// with any other rectangle.
constexpr pdf::Rect kInvisible{0, 0, 0, 0};

// The empty seal fields the sender's certification kept, the finishing signer's own first.
std::optional<pdf::ObjectId> kept_seal_field(pdf::PdfDocument& doc, std::optional<std::uint64_t> signer) {
    std::optional<pdf::ObjectId> own, any;
    const std::string own_name = signer ? "Seal " + std::to_string(*signer + 1) : std::string();
    for (const auto& field : forms::read_fields(doc)) {
        if (!std::holds_alternative<forms::kind::Signature>(field.kind) || field.is_signed || field.signer) continue;
        // The space in the prefix keeps out names such as "Sealed". Signer index 1 looks for "Seal
        // 2"; if that is not free, the first empty seal found is used.
        if (field.rect != kInvisible || !(field.name == "Seal" || field.name.starts_with("Seal "))) continue;
        if (field.name == own_name && !own) own = field.widget;
        if (!any) any = field.widget;
    }
    return own ? own : any;
}

}  // namespace

pdf::CoreResult<std::string> sign_document(std::string_view bytes, const Sealer& sealer, SignatureOptions options,
                                           const pki::x509::SigningCredentials& credentials, std::int64_t signing_time,
                                           const std::string& password) {
    auto doc = open_for_signing(bytes, password);
    if (!doc) return std::unexpected(doc.error());
    std::optional<pdf::ObjectId> field;
    if (sealer.finishing) field = kept_seal_field(*doc, sealer.signer);
    if (!field) {
        auto made = forms::create_field(*doc, 0, kInvisible, forms::PlacementKind::Signature,
                                        sealer.finishing ? "Seal" : "Sender seal");
        if (!made) return std::unexpected(made.error());
        field = *made;
    }
    // The seals must exist before the certification is made, since one that allows only filling in
    // and signing does not permit new fields later. A certification has to be the first signature,
    // so a document that already carries one gets no seals here.
    if (!sealer.finishing && options.certify && !carries_signatures(*doc)) {
        std::vector<std::string> seals;
        if (auto request = read_request(*doc)) {
            // With the first of three signers done, this keeps "Seal 2" and "Seal 3". Without a
            // request a single "Seal" is made, which any finishing signer can take.
            for (std::size_t i = 0; i < request->signers.size(); ++i)
                if (!request->signers[i].done) seals.push_back("Seal " + std::to_string(i + 1));
        } else {
            seals.push_back("Seal");
        }
        for (const auto& name : seals)
            if (auto made = forms::create_field(*doc, 0, kInvisible, forms::PlacementKind::Signature, name); !made)
                return std::unexpected(made.error());
    }
    auto sig = prepare_signature_field(*doc, *field, std::nullopt, with_room(std::move(options), credentials, signing_time));
    if (!sig) return std::unexpected(sig.error());
    return append_and_sign(bytes, *doc, *sig, credentials, signing_time, password);
}

pdf::CoreResult<std::string> sign_field(std::string_view bytes, const SignPlace& place, const VisibleLook& look,
                                        SignatureOptions options, const pki::x509::SigningCredentials& credentials,
                                        std::int64_t signing_time, const std::string& password) {
    auto doc = open_for_signing(bytes, password);
    if (!doc) return std::unexpected(doc.error());
    pdf::ObjectId widget;
    pdf::Rect rect{};
    if (const auto* box = std::get_if<NewBox>(&place)) {
        auto field = forms::create_field(*doc, box->page, box->rect, forms::PlacementKind::Signature, "Signature");
        if (!field) return std::unexpected(field.error());
        widget = *field;
        rect = box->rect;
    } else {
        const auto& name = std::get<std::string>(place);
        auto fields = forms::read_fields(*doc);
        // A field that is already signed is passed over even if the name fits, so its signature is
        // not replaced.
        auto found = std::find_if(fields.begin(), fields.end(), [&](const forms::FormField& f) {
            return f.name == name && std::holds_alternative<forms::kind::Signature>(f.kind) && !f.is_signed;
        });
        if (found == fields.end()) return std::unexpected(pdf::CoreError::invalid(std::string(kNoSuchSignatureField)));
        widget = found->widget;
        rect = found->rect;
    }
    // The absolute values allow a box drawn from any corner: x from 300 to 100 gives a width of
    // 200.
    auto appearance = build_signature_appearance(*doc, std::abs(rect.x1 - rect.x0), std::abs(rect.y1 - rect.y0),
                                                 look.look, look.lines, look.ink);
    if (!appearance) return std::unexpected(appearance.error());
    auto sig = prepare_signature_field(*doc, widget, *appearance, with_room(std::move(options), credentials, signing_time));
    if (!sig) return std::unexpected(sig.error());
    return append_and_sign(bytes, *doc, *sig, credentials, signing_time, password);
}

std::string date_text(std::int64_t unix_seconds) {
    const auto t = pdf::date_time_from_unix(unix_seconds);
    // Months count from 1 and the table from 0, so time 0 uses entry 0 and gives "1 Jan 1970".
    return fmt::format("{} {} {}", t.day, kMonths[t.month - 1], t.year);
}

std::string date_time_text(std::int64_t unix_seconds) {
    const auto t = pdf::date_time_from_unix(unix_seconds);
    // Hours and minutes are padded to two digits and seconds dropped: time 65 gives "1 Jan 1970,
    // 00:01 UTC".
    return fmt::format("{}, {:02}:{:02} UTC", date_text(unix_seconds), t.hour, t.minute);
}

// Gives two to four lines, as an empty reason or place gets none. The time should be the one
// passed to sign_field, or the visible date differs from the signature's own.
std::vector<std::string> signature_lines(std::string_view signer, std::int64_t signing_time, std::string_view reason,
                                         std::string_view place) {
    std::vector<std::string> lines = {"Digitally signed by " + std::string(signer), "Date: " + date_time_text(signing_time)};
    if (!reason.empty()) lines.push_back("Reason: " + std::string(reason));
    if (!place.empty()) lines.push_back("Place: " + std::string(place));
    return lines;
}

}  // namespace core::esign
