// Probe commands of signature requests: starting one, placing signers' fields, signing a
// field by hand, sending the file on (with an optional seal), discarding, and showing where
// a request stands. Each writes its output as the program saves: incrementally onto a file
// that carries signatures, else in full.
#include "core/esign/request.hpp"
#include "core/esign/sign.hpp"
#include "core/esign/signature.hpp"
#include "core/forms/forms.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/incremental.hpp"
#include "core/pdf/save.hpp"
#include "tools/probe.hpp"
#include "tools/probe_sign.hpp"

#include <cstdio>
#include <filesystem>

namespace {

using probe::Args;
namespace esign = core::esign;

// Keeps the file's bytes beside the document read from them, because an incremental save needs
// both: the old bytes to build on and the changed document. signed_file is settled once at
// opening, before a command changes anything, and later picks the kind of save.
struct Opened {
    std::string bytes;
    core::pdf::PdfDocument doc;
    bool signed_file = false;
};

// Both failures become text here, so a command can pass the error straight to probe::fail.
std::expected<Opened, std::string> open_input(const std::string& path) {
    auto bytes = core::pdf::read_file_bytes(path);
    if (!bytes) return std::unexpected(core::pdf::core_error_text(bytes.error()));
    auto opened = core::pdf::open_pdf(*bytes, std::nullopt);
    if (!opened) return std::unexpected(core::pdf::core_error_text(opened.error()));
    // Has to be asked before the return below, which moves the document out of the opened result.
    const bool signed_file = esign::rewrite_breaks_signatures(opened->document);
    return Opened{std::move(*bytes), std::move(opened->document), signed_file};
}

// A PDF signature covers ranges of the file's bytes, so writing a signed file anew would break it.
// An incremental save leaves the old bytes in place and adds the changes after them; an unsigned
// file has nothing to protect and is written in full.
core::pdf::CoreResult<std::string> saved_bytes(Opened& in) {
    if (in.signed_file) return core::pdf::save_pdf_incremental(in.bytes, in.doc);
    return core::pdf::save_pdf(in.doc, std::nullopt);
}

// Last step of the commands that only change the document. The output path is touched only after
// the save has succeeded in memory. cmd_request_send does not come through here, because a seal
// may have to go onto the saved bytes before they are written.
int write_saved(Opened& in, const std::string& out) {
    auto bytes = saved_bytes(in);
    if (!bytes) return probe::fail(bytes.error());
    if (auto w = core::pdf::write_file_atomically(out, *bytes); !w) return probe::fail(w.error());
    std::printf("bytes: %zu\n", bytes->size());
    return 0;
}

// "NAME <EMAIL>" or a bare name.
esign::RequestSigner parse_signer(const std::string& text) {
    esign::RequestSigner s;
    // The first '<' and the last '>' bound the email. "A B <c>" has them at 4 and 6, which gives
    // the name "A B" and the email "c".
    const auto open = text.find('<');
    const auto close = text.rfind('>');
    // Text that lacks a bracket, or has them the wrong way round as in ">x<", is taken whole as
    // the name, spaces included.
    if (open == std::string::npos || close == std::string::npos || close < open) {
        s.name = text;
        return s;
    }
    // The space before the bracket belongs to neither part, so trailing spaces are cut; leading
    // ones stay. The empty test matters for "<c>", where there is no last character to look at.
    s.name = text.substr(0, open);
    while (!s.name.empty() && s.name.back() == ' ') s.name.pop_back();
    // The length leaves out both brackets; "<>" gives 0 and so an empty email.
    s.email = text.substr(open + 1, close - open - 1);
    return s;
}

// IN OUT ["NAME <EMAIL>"]... [--sender N] [--sender-email E] [--message M] [--ordered yes]
int cmd_request(const Args& args) {
    if (args.positional.size() < 2) return probe::usage();
    auto in = open_input(args.positional[0]);
    if (!in) return probe::fail(in.error());
    esign::SignatureRequest request;
    request.sender_name = args.option("sender").value_or("");
    request.sender_email = args.option("sender-email").value_or("");
    request.message = args.option("message").value_or("");
    // Only the exact word yes turns ordering on; any other value counts as no.
    request.ordered = args.option("ordered") == "yes";
    // Signers keep the order of the command line, so the third argument becomes signer 0. That
    // index is what request-show prints and what cmd_request_sign looks a name up by.
    for (std::size_t i = 2; i < args.positional.size(); ++i) request.signers.push_back(parse_signer(args.positional[i]));
    // With no signer named, one default-built signer goes in, so the request written always has at
    // least one entry.
    if (request.signers.empty()) request.signers.emplace_back();
    if (auto w = esign::write_request(in->doc, request); !w) return probe::fail(w.error());
    return write_saved(*in, args.positional[1]);
}

// IN OUT SIGNER ROLE PAGE x0,y0,x1,y1
int cmd_request_field(const Args& args) {
    if (args.positional.size() != 6) return probe::usage();
    auto in = open_input(args.positional[0]);
    if (!in) return probe::fail(in.error());
    const auto kind = esign::signer_field_kind(args.positional[3]);
    if (!kind) return probe::fail("the role must be Signature, Initials, Date, Name, Text or Check");
    // All four numbers must convert: "10,20,110,50" is accepted, while "10,20,110" converts three
    // and is refused. Text after the fourth number is not looked at.
    core::pdf::Rect r{};
    if (std::sscanf(args.positional[5].c_str(), "%lf,%lf,%lf,%lf", &r.x0, &r.y0, &r.x1, &r.y1) != 4)
        return probe::fail("the rectangle takes x0,y0,x1,y1");
    const auto page = std::stoul(args.positional[4]);
    // Zero has to go before the subtraction below, because the page number is unsigned and 0 - 1
    // would wrap to a huge index. Page 1 becomes index 0.
    if (page == 0) return probe::fail("pages count from 1");
    auto placed = esign::place_request_field(in->doc, page - 1, r, std::stoull(args.positional[2]), *kind);
    if (!placed) return probe::fail(placed.error());
    std::printf("field: %d %d\n", placed->getObj(), placed->getGen());
    return write_saved(*in, args.positional[1]);
}

// Names are compared exactly and the first match wins. The result is a copy of the field, so it
// does not depend on the list it was found in.
std::optional<core::forms::FormField> field_named(core::pdf::PdfDocument& doc, const std::string& name) {
    for (auto& f : core::forms::read_fields(doc))
        if (f.name == name) return f;
    return std::nullopt;
}

// IN OUT FIELD --look typed:NAME
int cmd_request_sign(const Args& args) {
    if (args.positional.size() != 3) return probe::usage();
    auto in = open_input(args.positional[0]);
    if (!in) return probe::fail(in.error());
    auto field = field_named(in->doc, args.positional[2]);
    if (!field) return probe::fail("the document has no field of that name");
    auto look = probe_sign::look_of(args);
    // look_of tells a bad --look from an absent one. Only the bad one stops the command; an absent
    // one goes on to place_request_signature as an empty optional.
    if (!look) return probe::fail(look.error());
    std::string signer;
    // The name is looked up only when the file has a request, the field belongs to a signer and
    // that signer's number lies within the list. If one of these fails, the name stays empty and
    // no "Signed by" line is made.
    if (auto request = esign::read_request(in->doc); request && field->signer && *field->signer < request->signers.size())
        signer = request->signers[*field->signer].name;
    // Initials get no text lines even when the signer is known. A role that signer_field_kind does
    // not recognise compares unequal, so it is treated as a full signature.
    const bool initials = esign::signer_field_kind(field->role) == esign::RequestFieldKind::Initials;
    std::vector<std::string> lines;
    if (!initials && !signer.empty()) lines = {"Signed by " + signer, esign::date_text(probe_sign::now())};
    // The colour components are byte values scaled to the range 0 to 1, so 110 becomes about 0.43.
    // The f suffix keeps the division in floating point; between integers it would give 0.
    auto placed = esign::place_request_signature(in->doc, *field, *look, lines, {12 / 255.0f, 30 / 255.0f, 110 / 255.0f},
                                                 signer);
    if (!placed) return probe::fail(placed.error());
    return write_saved(*in, args.positional[1]);
}

// IN OUT [--finishing I] [--seal ID --password P] [--message M]
int cmd_request_send(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto in = open_input(args.positional[0]);
    if (!in) return probe::fail(in.error());
    auto request = esign::read_request(in->doc);
    if (!request) return probe::fail(std::string(esign::kNoRequest));
    // Whether this holds a value splits the rest of the command: with one, that signer hands back
    // a filled file; without one, the sender is sending the request out.
    std::optional<std::uint64_t> finishing;
    if (auto f = args.option("finishing")) finishing = std::stoull(*f);
    // The check applies to the sender's step only, and what it returns is the reason for refusing.
    if (!finishing)
        if (auto refused = esign::send_check(*request, core::forms::read_fields(in->doc))) return probe::fail(*refused);
    // The message on the command line comes first, then the one stored in the request, then the
    // default. An empty --message counts as given and is not replaced.
    const std::string message =
        args.option("message").value_or(request->message.empty() ? std::string(esign::kDefaultRequestMessage) : request->message);
    std::optional<ui::signing::DigitalId> id;
    // The ID is opened before the document is changed or saved, so a wrong name or password ends
    // the command with no output written.
    if (auto seal = args.option("seal")) {
        auto chosen = probe_sign::digital_id(args, *seal);
        if (!chosen) return probe::fail(chosen.error());
        id = std::move(*chosen);
    }
    // The request step.
    if (finishing) {
        if (auto f = esign::fill_signer_fields(in->doc, *finishing, esign::date_text(probe_sign::now())); !f)
            return probe::fail(f.error());
    } else {
        // Changes go into a copy, because the request as it was read is still needed for the
        // recipients below.
        auto stepped = *request;
        stepped.message = message;
        // Blanks are cut from both ends, so "  hi " is stored as "hi" and a message of blanks
        // alone as empty. The casts are needed because isspace is undefined for negative char
        // values.
        while (!stepped.message.empty() && std::isspace(static_cast<unsigned char>(stepped.message.back())))
            stepped.message.pop_back();
        while (!stepped.message.empty() && std::isspace(static_cast<unsigned char>(stepped.message.front())))
            stepped.message.erase(0, 1);
        if (auto w = esign::write_request(in->doc, stepped); !w) return probe::fail(w.error());
    }
    // Read back after the step, so that the mail texts are made from the request as the document
    // now holds it, not as it was on opening.
    const auto after = esign::read_request(in->doc).value_or(esign::SignatureRequest{});
    // Saving has to come before sealing: the signature is made over finished bytes, and a later
    // change to them would break it.
    auto bytes = saved_bytes(*in);
    if (!bytes) return probe::fail(bytes.error());
    if (id) {
        esign::SignatureOptions options;
        options.name = ui::signing::signer_name(*id);
        options.reason = finishing ? "Signed as requested" : "Sent for signature";
        options.subfilter = "ETSI.CAdES.detached";
        // A PDF signature is put into a gap whose size is fixed before the signature exists. The
        // gap is therefore estimated from the certificate and its chain, with 64 bytes to spare.
        options.reserved_size = pki::cms::estimate_signature_size(id->credentials->certificate, id->credentials->chain) + 64;
        // Only the sender's seal certifies. Level 2 still allows filling in fields and signing,
        // which the signers have yet to do.
        if (!finishing) options.certify = 2;
        auto sealed = esign::sign_document(*bytes, {finishing.has_value(), finishing}, options, *id->credentials,
                                           probe_sign::now());
        if (!sealed) return probe::fail(sealed.error());
        bytes = std::move(*sealed);
    }
    // The only write of the command. Everything before it happens in memory, so a refusal at an
    // earlier step leaves the output path as it was.
    if (auto w = core::pdf::write_file_atomically(args.positional[1], *bytes); !w) return probe::fail(w.error());
    const auto recipients = esign::send_recipients(*request, finishing);
    const auto file_name = std::filesystem::path(args.positional[1]).filename().string();
    const auto texts = esign::send_texts(after, finishing.has_value(), file_name, message);
    std::printf("bytes: %zu\n", bytes->size());
    std::printf("goes_to: %s\n", esign::recipients_text(recipients).c_str());
    std::printf("subject: %s\n", texts.subject.c_str());
    std::printf("body: %s\n", texts.body.c_str());
    return 0;
}

// IN OUT
int cmd_request_discard(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto in = open_input(args.positional[0]);
    if (!in) return probe::fail(in.error());
    if (auto d = esign::discard_request(in->doc); !d) return probe::fail(d.error());
    return write_saved(*in, args.positional[1]);
}

// FILE [--acting I]
int cmd_request_show(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto in = open_input(args.positional[0]);
    if (!in) return probe::fail(in.error());
    auto request = esign::read_request(in->doc);
    // A file without a request is a valid answer here and returns 0, unlike in cmd_request_send,
    // where it is a failure.
    if (!request) {
        std::printf("request: none\n");
        return 0;
    }
    std::printf("request: sender=%s email=%s ordered=%s\n", request->sender_name.c_str(), request->sender_email.c_str(),
                request->ordered ? "yes" : "no");
    std::printf("message: %s\n", request->message.c_str());
    for (std::size_t i = 0; i < request->signers.size(); ++i) {
        const auto& s = request->signers[i];
        std::printf("signer: %zu name=%s email=%s done=%s signed_at=%s\n", i, s.name.c_str(), s.email.c_str(),
                    s.done ? "yes" : "no", s.signed_at.c_str());
    }
    const auto fields = core::forms::read_fields(in->doc);
    for (const auto& f : fields) {
        // A form field that belongs to no signer is not part of the request.
        if (!f.signer) continue;
        const bool signature = std::holds_alternative<core::forms::kind::Signature>(f.kind);
        // Signature fields have their own test. Any other field counts as filled when it has a
        // value or is ticked, so a checked box with an empty value is filled too.
        const bool filled = signature ? esign::request_field_filled(f) : !f.value.empty() || f.checked;
        std::printf("field: %s signer=%llu role=%s value=%s filled=%s read_only=%s\n", f.name.c_str(),
                    static_cast<unsigned long long>(*f.signer), f.role.c_str(), f.value.c_str(), filled ? "yes" : "no",
                    f.read_only ? "yes" : "no");
    }
    std::printf("overview: %s\n", esign::overview_text(*request).c_str());
    if (auto acting = args.option("acting"))
        std::printf("left: %zu\n", esign::fields_left(fields, std::stoull(*acting)));
    return 0;
}

// Each entry ties a command word and its usage line to its handler. The objects stand at namespace
// scope, so they are built without a call from this file. The usage text has to follow the order
// in which the handler reads its positional arguments.
const probe::Registration registrations[] = {
    probe::Registration({"request", "IN OUT [\"NAME <EMAIL>\"]... [--sender N] [--sender-email E] [--message M] [--ordered yes]", cmd_request}),
    probe::Registration({"request-field", "IN OUT SIGNER ROLE PAGE x0,y0,x1,y1", cmd_request_field}),
    probe::Registration({"request-sign", "IN OUT FIELD --look typed:NAME", cmd_request_sign}),
    probe::Registration({"request-send", "IN OUT [--finishing I] [--seal ID --password P] [--message M]", cmd_request_send}),
    probe::Registration({"request-discard", "IN OUT", cmd_request_discard}),
    probe::Registration({"request-show", "FILE [--acting I]", cmd_request_show}),
};

}  // namespace
