/*
 * Keeps a signature request inside the PDF as one dictionary under a catalog key, while each form
 * field points back to it with a zero-based signer index and a role name. Reading turns the
 * dictionary into plain structs; the steps that change a request edit the fields in the open
 * document and write or drop the record last. Because fields hold an index into the signer list,
 * the two must be renumbered together. The remaining functions compute on those structs and a list
 * of fields alone, to say who is next and what the mails and dialogs show.
 */
#include "core/esign/request.hpp"

#include "core/annots/annots.hpp"
#include "core/esign/appearance.hpp"
#include "core/forms/create.hpp"
#include "core/formscript/fields.hpp"
#include "core/pdf/date.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace core::esign {

namespace {

// The order must match RequestFieldKind, because both lookups below turn an enum value into an
// index, or back, by a plain cast: "Date" is at index 2, as is RequestFieldKind::Date. These
// strings are also what gets stored in the file, so a renamed one no longer matches fields already
// saved.
constexpr std::string_view kRoles[] = {"Signature", "Initials", "Date", "Name", "Text", "Check"};

// The record writes its texts in place; one found behind a reference is not the record's.
std::string read_text(QPDFObjectHandle dict, const char* key) {
    // An absent key passes this test, since QPDF gives a direct null for it. A reference is
    // refused even when it leads to a valid string.
    if (dict.getKey(key).isIndirect()) return {};
    return pdf::text_entry(dict, key).value_or("");
}

// Whatever gives no boolean counts as false, so a damaged /Done leaves its signer open rather than
// finished.
bool read_flag(QPDFObjectHandle dict, const char* key) { return pdf::boolean_entry(dict, key).value_or(false); }

// Gives a copy of its own, so the result may outlive the view. "  Ann " has its first letter at 2
// and its last at 4, which gives the 3 characters "Ann"; a text of white space gives an empty
// string.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// Builds the record afresh from the struct, so an entry the struct does not hold is lost when an
// existing record is rewritten. The texts are added as direct strings, which read_text depends on.
QPDFObjectHandle record_dictionary(const SignatureRequest& r) {
    auto signers = QPDFObjectHandle::newArray();
    for (const auto& s : r.signers) {
        auto d = QPDFObjectHandle::newDictionary();
        d.replaceKey("/Name", pdf::string_to_pdf_text(s.name));
        d.replaceKey("/Email", pdf::string_to_pdf_text(s.email));
        d.replaceKey("/Done", QPDFObjectHandle::newBool(s.done));
        d.replaceKey("/SignedAt", pdf::string_to_pdf_text(s.signed_at));
        signers.appendItem(d);
    }
    auto record = QPDFObjectHandle::newDictionary();
    record.replaceKey("/Type", QPDFObjectHandle::newName("/PelagrinRequest"));
    record.replaceKey("/Version", QPDFObjectHandle::newInteger(1));
    record.replaceKey("/SenderName", pdf::string_to_pdf_text(r.sender_name));
    record.replaceKey("/SenderEmail", pdf::string_to_pdf_text(r.sender_email));
    record.replaceKey("/Message", pdf::string_to_pdf_text(r.message));
    record.replaceKey("/Ordered", QPDFObjectHandle::newBool(r.ordered));
    record.replaceKey("/Signers", signers);
    return record;
}

// Sets bit 1 (read-only) of the field's Ff.
void make_read_only(QPDFObjectHandle dict) {
    // The flags already set survive: an Ff of 2 becomes 3, and one that is already odd stays as it
    // is.
    const long long flags = pdf::integer_entry(dict, "/Ff").value_or(0);
    dict.replaceKey("/Ff", QPDFObjectHandle::newInteger(flags | 1));
}

using pdf::guarded;

// Throws instead of returning an error, so callers run it inside guarded. QPDF gives a null object
// for an id the file does not have, so the test also catches a field that is gone.
QPDFObjectHandle field_dictionary(pdf::PdfDocument& doc, pdf::ObjectId id) {
    auto dict = doc.qpdf().getObject(id);
    if (!dict.isDictionary()) throw std::runtime_error("expected a dictionary");
    return dict;
}

}  // namespace

// A role without a match gives nullopt, which compares unequal to every kind, so callers can
// compare the result with a kind without testing it first.
std::optional<RequestFieldKind> signer_field_kind(std::string_view role) {
    for (std::size_t i = 0; i < std::size(kRoles); ++i)
        if (role == kRoles[i]) return static_cast<RequestFieldKind>(i);
    return std::nullopt;
}

// The kind must be one of the six enumerators, as the index is not checked. The view points to a
// constant and stays valid.
std::string_view role_name(RequestFieldKind kind) { return kRoles[static_cast<std::size_t>(kind)]; }

// Without a catalog, a record dictionary or a signer array there is no request, while a damaged
// text or flag inside reads as empty or false. The try is there because QPDF can throw while it
// resolves objects, and callers are to see that as no request too.
std::optional<SignatureRequest> read_request(pdf::PdfDocument& doc) {
    try {
        auto root = doc.trailer().getKey("/Root");
        if (!root.isDictionary() || !root.hasKey("/PelagrinRequest")) return std::nullopt;
        auto record = pdf::follow_references(root.getKey("/PelagrinRequest"));
        if (!record.isDictionary()) return std::nullopt;
        auto signers = pdf::follow_references(record.getKey("/Signers"));
        if (!signers.isArray()) return std::nullopt;
        SignatureRequest r;
        for (auto item : signers.getArrayAsVector()) {
            auto s = pdf::follow_references(item);
            if (!s.isDictionary()) continue;
            r.signers.push_back({read_text(s, "/Name"), read_text(s, "/Email"), read_flag(s, "/Done"),
                                 read_text(s, "/SignedAt")});
        }
        r.sender_name = read_text(record, "/SenderName");
        r.sender_email = read_text(record, "/SenderEmail");
        r.message = read_text(record, "/Message");
        r.ordered = read_flag(record, "/Ordered");
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

pdf::CoreResult<void> write_request(pdf::PdfDocument& doc, const SignatureRequest& request) {
    return guarded([&]() -> pdf::CoreResult<void> {
        auto record = record_dictionary(request);
        auto root = doc.trailer().getKey("/Root");
        // Reading takes a missing catalog for no request, but writing has nowhere to put the
        // record then, so here it is an error.
        if (!root.isDictionary()) pdf::throw_pdf_error(pdf::CoreError::unreadable_catalog());
        auto key = root.getKey("/PelagrinRequest");
        // With a reference in place, the new record takes over the old object number and the
        // catalog needs no change. On a first write, or when the record sits directly in the
        // catalog, it becomes an object of its own, so the next write finds a reference.
        if (key.isIndirect()) {
            doc.qpdf().replaceObject(key.getObjGen(), record);
        } else {
            root.replaceKey("/PelagrinRequest", doc.qpdf().makeIndirectObject(record));
        }
        return {};
    });
}

// The record is read first and written last, so an error at any field leaves the signer not done
// in it. For an index past the last signer, fields with that index are still locked, name fields
// get an empty text, and nobody is marked done.
pdf::CoreResult<void> fill_signer_fields(pdf::PdfDocument& doc, std::uint64_t signer, std::string_view date_text) {
    auto request = read_request(doc);
    if (!request) return std::unexpected(pdf::CoreError::invalid(std::string(kNoRequest)));
    const bool inside = signer < request->signers.size();
    const std::string name = inside ? request->signers[signer].name : std::string();
    for (const auto& field : forms::read_fields(doc)) {
        if (field.signer != signer) continue;
        const auto kind = signer_field_kind(field.role);
        if (kind == RequestFieldKind::Date || kind == RequestFieldKind::Name) {
            const std::string_view value = kind == RequestFieldKind::Date ? date_text : std::string_view(name);
            if (auto stored = formscript::store_field_value(doc, field, value, std::nullopt); !stored)
                return std::unexpected(stored.error());
        }
        // Signature fields must stay out of the lock: request_field_filled takes a read-only one
        // for signed by hand, so an empty one locked here would count as signed.
        if (std::holds_alternative<forms::kind::Signature>(field.kind)) continue;
        if (auto done = guarded([&]() -> pdf::CoreResult<void> {
                make_read_only(field_dictionary(doc, field.field));
                return {};
            });
            !done)
            return done;
    }
    if (inside) {
        request->signers[signer].done = true;
        request->signers[signer].signed_at = pdf::pdf_date_now();
    }
    return write_request(doc, *request);
}

// The appearance is built before the widget is touched, so a failure there leaves the field as it
// was. The look goes on the widget and the read-only flag on the field, which may be separate
// objects. That flag makes request_field_filled true, but only for a field read again afterwards,
// as `field` itself is not updated.
pdf::CoreResult<pdf::ObjectId> place_request_signature(pdf::PdfDocument& doc, const forms::FormField& field,
                                                       const std::optional<SignatureLook>& look,
                                                       const std::vector<std::string>& lines,
                                                       const content::Colour& ink, std::string_view signer_name) {
    if (!std::holds_alternative<forms::kind::Signature>(field.kind) || request_field_filled(field))
        return std::unexpected(pdf::CoreError::invalid(std::string(kNotEmptySignatureField)));
    // Both sizes are positive only when the rectangle runs from its lower left to its upper right
    // corner; x from 100 to 250 gives a width of 150.
    auto appearance = build_signature_appearance(doc, field.rect.x1 - field.rect.x0, field.rect.y1 - field.rect.y0,
                                                 look, lines, ink);
    if (!appearance) return std::unexpected(appearance.error());
    auto done = guarded([&]() -> pdf::CoreResult<void> {
        auto widget = field_dictionary(doc, field.widget);
        auto ap = QPDFObjectHandle::newDictionary();
        ap.replaceKey("/N", doc.qpdf().getObject(*appearance));
        // Replacing the whole /AP also drops a rollover or pressed look the widget had, so no
        // older picture can show in place of the signature.
        widget.replaceKey("/AP", ap);
        widget.replaceKey("/M", QPDFObjectHandle::newString(pdf::pdf_date_now()));
        widget.replaceKey("/Contents", pdf::string_to_pdf_text("Signed by " + std::string(signer_name)));
        make_read_only(field_dictionary(doc, field.field));
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return field.widget;
}

pdf::CoreResult<pdf::ObjectId> place_request_field(pdf::PdfDocument& doc, std::size_t page, const pdf::Rect& rect,
                                                   std::uint64_t signer, RequestFieldKind kind) {
    using forms::PlacementKind;
    // Name and Text keep this starting value. Signature and Initials share one placement, so the
    // stored role, not the field type, tells them apart later.
    PlacementKind placement = PlacementKind::Text;
    switch (kind) {
        case RequestFieldKind::Signature:
        case RequestFieldKind::Initials: placement = PlacementKind::Signature; break;
        case RequestFieldKind::Date: placement = PlacementKind::Date; break;
        case RequestFieldKind::Check: placement = PlacementKind::CheckBox; break;
        default: break;
    }
    // People count signers from 1 and the file from 0: signer 0 with Initials gets the field name
    // "Signer 1 Initials" and the stored number 0.
    auto widget = forms::create_field(doc, page, rect, placement,
                                      fmt::format("Signer {} {}", signer + 1, role_name(kind)));
    if (!widget) return widget;
    auto tagged = guarded([&]() -> pdf::CoreResult<void> {
        auto dict = field_dictionary(doc, *widget);
        dict.replaceKey("/PelagrinSigner", QPDFObjectHandle::newInteger(static_cast<long long>(signer)));
        dict.replaceKey("/PelagrinRole", QPDFObjectHandle::newName("/" + std::string(role_name(kind))));
        return {};
    });
    if (!tagged) return std::unexpected(tagged.error());
    return widget;
}

// The record passed in is the one written at the end, so changes the caller made to it are saved
// in the same step.
pdf::CoreResult<void> remove_request_signer(pdf::PdfDocument& doc, SignatureRequest request, std::size_t signer) {
    if (signer < request.signers.size()) request.signers.erase(request.signers.begin() + static_cast<long>(signer));
    for (const auto& field : forms::read_fields(doc)) {
        // Taking out signer 1 of three deletes the fields numbered 1, turns 2 into 1 and leaves 0
        // alone, just as the erase above moved the signers. The fields are listed once before the
        // loop, so one moved from 2 to 1 is not met again and deleted.
        if (!field.signer || *field.signer < signer) continue;
        if (*field.signer == signer) {
            if (auto gone = forms::delete_field(doc, field); !gone) return gone;
            continue;
        }
        auto moved = guarded([&]() -> pdf::CoreResult<void> {
            field_dictionary(doc, field.field)
                .replaceKey("/PelagrinSigner", QPDFObjectHandle::newInteger(static_cast<long long>(*field.signer - 1)));
            return {};
        });
        if (!moved) return moved;
    }
    return write_request(doc, request);
}

pdf::CoreResult<void> discard_request(pdf::PdfDocument& doc) {
    // Without a readable record nobody counts as finished, and then every signer's fields go
    // except those that hold a signature.
    const auto request = read_request(doc);
    for (const auto& field : forms::read_fields(doc)) {
        if (!field.signer || field.is_signed || request_field_filled(field)) continue;
        // A finished signer's fields are part of what they signed off.
        if (request && *field.signer < request->signers.size() && request->signers[*field.signer].done) continue;
        if (auto gone = forms::delete_field(doc, field); !gone) return gone;
    }
    // The catalog entry goes last, so the request can still be read if a field could not be
    // deleted. Removing an absent key does nothing, so a document without a request passes too.
    return guarded([&]() -> pdf::CoreResult<void> {
        auto root = doc.trailer().getKey("/Root");
        if (root.isDictionary()) root.removeKey("/PelagrinRequest");
        return {};
    });
}

// The read-only flag counts on signature fields alone, because fill_signer_fields sets it on the
// other kinds as well.
bool request_field_filled(const forms::FormField& field) {
    // An empty signature field is never read-only; one signed by hand is.
    return std::holds_alternative<forms::kind::Signature>(field.kind) && (field.is_signed || field.read_only);
}

bool still_to_fill(const forms::FormField& field, std::uint64_t signer) {
    // A field that belongs to no signer has an empty optional here, which equals no number.
    if (field.signer != signer) return false;
    const auto kind = signer_field_kind(field.role);
    // Role and field type must both fit, since place_request_signature accepts nothing but a
    // signature field. Date and name fields are not counted because fill_signer_fields writes them
    // at the finish, and a check box may stay unticked.
    if (kind == RequestFieldKind::Signature || kind == RequestFieldKind::Initials)
        return std::holds_alternative<forms::kind::Signature>(field.kind) && !request_field_filled(field);
    if (kind == RequestFieldKind::Text) return trimmed(field.value).empty();
    return false;
}

std::size_t fields_left(const std::vector<forms::FormField>& fields, std::uint64_t signer) {
    return static_cast<std::size_t>(
        std::count_if(fields.begin(), fields.end(), [&](const auto& f) { return still_to_fill(f, signer); }));
}

// Counts filled fields and all roles too, unlike fields_left: it tells whether a signer was given
// anything, not whether work remains.
std::size_t fields_of_signer(const std::vector<forms::FormField>& fields, std::uint64_t signer) {
    return static_cast<std::size_t>(
        std::count_if(fields.begin(), fields.end(), [&](const auto& f) { return f.signer == signer; }));
}

// Works on a copy, so marking the finishing signer done does not reach the caller's record.
std::vector<Recipient> send_recipients(SignatureRequest request, std::optional<std::uint64_t> finishing) {
    if (finishing && *finishing < request.signers.size()) request.signers[*finishing].done = true;
    std::vector<Recipient> open;
    for (const auto& s : request.signers)
        if (!s.done) open.push_back({s.name, s.email});
    std::vector<Recipient> to;
    // With A, B and C in order and A finishing, the file goes to B; without an order it goes back
    // to the sender although B and C are open. The test for an empty list must come first, because
    // front() needs an element.
    if (open.empty() || (finishing && !request.ordered)) to.push_back({request.sender_name, request.sender_email});
    else if (request.ordered) to.push_back(open.front());
    else to = std::move(open);
    // Dropping comes after the choice, so if the next signer in order has no address the list is
    // empty and the one after is not asked early.
    std::erase_if(to, [](const Recipient& r) { return trimmed(r.email).empty(); });
    return to;
}

std::string recipients_text(const std::vector<Recipient>& recipients) {
    if (recipients.empty()) return "nobody with an e-mail address yet";
    std::string text;
    for (const auto& r : recipients) {
        if (!text.empty()) text += ", ";
        text += r.name.empty() ? r.email : r.name + " <" + r.email + ">";
    }
    return text;
}

SendTexts send_texts(const SignatureRequest& request, bool finishing, std::string_view file_name,
                     std::string_view message) {
    if (!finishing) {
        std::string body = trimmed(message) + "\n\n";
        if (!request.sender_name.empty()) body += request.sender_name + "\n";
        return {"Please sign: " + std::string(file_name), body};
    }
    // all_of is true for an empty list, so the first test keeps a request without signers from
    // being called complete.
    const bool all_done = !request.signers.empty() &&
                          std::all_of(request.signers.begin(), request.signers.end(), [](const auto& s) { return s.done; });
    std::string body = "Hello,\n\nI have signed \"" + std::string(file_name) + "\". ";
    body += all_done ? "All signatures are now complete; the document is attached.\n"
                     : "It is attached for the next signature: open it with Pelagrin PDF and follow the bar at the top.\n";
    return {"Signed: " + std::string(file_name), body};
}

std::optional<std::string> send_check(const SignatureRequest& request, const std::vector<forms::FormField>& fields) {
    if (request.signers.empty()) return "Add at least one signer first.";
    for (std::size_t i = 0; i < request.signers.size(); ++i) {
        const auto& s = request.signers[i];
        if (trimmed(s.name).empty()) return fmt::format("Signer {} needs a name.", i + 1);
        // A finished signer needs no field, and for the others one field of any role is enough.
        // The loop index is the number stored in the fields, while the notices count from 1.
        if (!s.done && fields_of_signer(fields, i) == 0)
            return s.name + " has no field yet. Place at least a signature field for them.";
    }
    return std::nullopt;
}

std::string overview_text(const SignatureRequest& request) {
    const auto n = request.signers.size();
    const auto done =
        static_cast<std::size_t>(std::count_if(request.signers.begin(), request.signers.end(), [](const auto& s) { return s.done; }));
    // Without the first test, a request with no signers would read as complete, as 0 equals 0.
    if (n > 0 && done == n) return fmt::format("Everyone has signed ({} of {}).", n, n);
    return fmt::format("{} asked for signatures ({} of {} done).",
                       request.sender_name.empty() ? "Someone" : request.sender_name, done, n);
}

// With an order, everyone before this signer must be done: if only signer 0 is, signer 1 may sign
// and signer 2 waits. An index out of range gives false.
bool may_sign_now(const SignatureRequest& request, std::size_t signer) {
    if (signer >= request.signers.size() || request.signers[signer].done) return false;
    if (!request.ordered) return true;
    for (std::size_t i = 0; i < signer; ++i)
        if (!request.signers[i].done) return false;
    return true;
}

}  // namespace core::esign
