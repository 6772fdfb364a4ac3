// The signature request record, its signers' fields and the texts that travel with the file.
#include "core/esign/request.hpp"
#include "core/forms/forms.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace core;

namespace {

// Builds small signature requests and follows them through writing, filling, hand signing,
// discarding, removal of a signer and sending. The record sits in the catalog under
// /PelagrinRequest and the fields to fill sit in the form; the two are tied by a signer index that
// counts from 0, while the field names count from 1. Tests that need fields start from
// request_document, which writes the record first and then places the fields. After a change they
// read the record and the fields again, because the values read before it are copies that do not
// follow the document.
esign::SignatureRequest three_signers() {
    esign::SignatureRequest r;
    r.sender_name = "Sam Sender";
    r.sender_email = "sam@example.org";
    r.message = "Please sign";
    r.signers = {{"Ann", "ann@example.org"}, {"Bob", "bob@example.org"}, {"Cy", "cy@example.org"}};
    return r;
}

// A record written straight into the catalog of a one-page file.
pdf::PdfDocument with_record(const std::string& record) {
    // The record goes into object 1, the catalog. Object 4 is a lone string, there so that a
    // record can name it as 4 0 R and show how a text given by reference is read.
    return test::parse(test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /PelagrinRequest " + record + " >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
         "(Indirect Sam)"},
        "/Root 1 0 R"));
}

// Reads the form anew on each call and returns a copy of the first field with that name, so a
// result taken before a change has to be fetched again to see it.
std::optional<forms::FormField> field_named(pdf::PdfDocument& doc, const std::string& name) {
    for (auto& f : forms::read_fields(doc))
        if (f.name == name) return f;
    return std::nullopt;
}

// Fields of every role for each signer, on page 1.
pdf::PdfDocument request_document(const esign::SignatureRequest& request) {
    auto doc = test::parse(test::make_blank_pages_pdf(2));
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can stand only in a function
    // that returns void. A failure here is recorded and the helper goes on.
    EXPECT_TRUE(esign::write_request(doc, request));
    // Three signers with five kinds give 15 boxes, their lower edges going from 700 down to 140.
    // Boxes 30 high on a step of 40 leave a gap of 10, so none overlap.
    double y = 700;
    // The loop index is stored as the field's signer. Five fields for each signer is a number the
    // discard and removal tests count on, so a kind added here changes their totals.
    for (std::uint64_t s = 0; s < request.signers.size(); ++s)
        for (auto kind : {esign::RequestFieldKind::Signature, esign::RequestFieldKind::Date, esign::RequestFieldKind::Name,
                          esign::RequestFieldKind::Text, esign::RequestFieldKind::Initials}) {
            EXPECT_TRUE(esign::place_request_field(doc, 0, {72, y, 272, y + 30}, s, kind));
            y -= 40;
        }
    return doc;
}

}  // namespace

TEST(RequestRecord, ReadsWhatItWritesAndKeepsItsObjectNumber) {
    auto doc = with_record("<< /Signers [] >>");
    // An empty signer list is still a request, unlike a record without a list.
    auto empty = esign::read_request(doc);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->signers.empty());

    auto request = three_signers();
    request.ordered = true;
    // The two bytes C3 B6 are UTF-8 for U+00F6, which comes back below as 00f6 in the UTF-16 form
    // of the name.
    request.signers[1].name = "Bj\xC3\xB6rn";
    request.signers[2].done = true;
    request.signers[2].signed_at = "D:20250305140700Z";
    ASSERT_TRUE(esign::write_request(doc, request));
    auto key = doc.trailer().getKey("/Root").getKey("/PelagrinRequest");
    ASSERT_TRUE(key.isIndirect());  // a direct dictionary becomes a reference
    // Kept to show that the second write reuses this object instead of leaving it behind and
    // pointing the catalog at a new one.
    const auto id = key.getObjGen();
    // Compares an optional with a plain request, so a record that could not be read fails here as
    // well.
    EXPECT_EQ(esign::read_request(doc), request);

    request.message = "changed";
    ASSERT_TRUE(esign::write_request(doc, request));
    EXPECT_EQ(doc.trailer().getKey("/Root").getKey("/PelagrinRequest").getObjGen(), id);
    auto saved = pdf::save_pdf(doc, std::nullopt);
    ASSERT_TRUE(saved);
    auto reread = test::parse(*saved);
    // The whole record is compared after a save and a fresh parse, so the changed message, the
    // done mark and the signing time must survive the file too.
    EXPECT_EQ(esign::read_request(reread), request);
    // Plain ASCII stays literal; the name outside ASCII is UTF-16 with its mark.
    auto record = reread.trailer().getKey("/Root").getKey("/PelagrinRequest");
    EXPECT_EQ(record.getKey("/SenderName").unparse(), "(Sam Sender)");
    EXPECT_EQ(record.getKey("/Signers").getArrayItem(1).getKey("/Name").unparse(), "<feff0042006a00f60072006e>");
}

TEST(RequestRecord, MalformedPartsReadAsTheRulesSay) {
    struct Case {
        std::string record;
        std::optional<std::size_t> signers;  // none: no request
        std::string first_name;
        bool ordered = false;
        bool first_done = false;
        std::string sender;
    };
    // A missing /Signers, or one that is no array, means no request. In the fourth row the 7 and
    // the (x) are passed over and leave one signer, and /Done 1 and /Ordered (yes) read as false
    // because they are not booleans. In the fifth the sender is a reference to a real string and
    // still reads as empty.
    const Case cases[] = {
        {"<< /SenderName (S) >>", std::nullopt},
        {"<< /Signers 5 >>", std::nullopt},
        {"(not a dictionary)", std::nullopt},
        {"<< /Signers [ 7 (x) << /Name (Ann) /Done 1 >> ] /Ordered (yes) >>", 1, "Ann", false, false},
        {"<< /Signers [ << /Name (Ann) /Done true >> ] /Ordered true /SenderName 4 0 R >>", 1, "Ann", true, true, ""},
        {"<< /Signers [] /SenderName (Sam) >>", 0, "", false, false, "Sam"},
    };
    for (const auto& c : cases) {
        auto doc = with_record(c.record);
        auto r = esign::read_request(doc);
        ASSERT_EQ(r.has_value(), c.signers.has_value()) << c.record;
        // Both sides agree by now that there is no request, so nothing is left to compare.
        if (!r) continue;
        EXPECT_EQ(r->signers.size(), *c.signers) << c.record;
        // The row with an empty list has no first signer to look at.
        if (!r->signers.empty()) {
            EXPECT_EQ(r->signers[0].name, c.first_name);
            EXPECT_EQ(r->signers[0].done, c.first_done) << c.record;
        }
        EXPECT_EQ(r->ordered, c.ordered) << c.record;
        EXPECT_EQ(r->sender_name, c.sender) << c.record;
    }
}

TEST(RequestRecord, RolesAreExactNames) {
    EXPECT_EQ(esign::signer_field_kind("Initials"), esign::RequestFieldKind::Initials);
    EXPECT_EQ(esign::signer_field_kind("Check"), esign::RequestFieldKind::Check);
    // Case, a trailing blank and the empty name all matter: the lookup neither trims nor folds.
    for (const char* role : {"signature", "Stamp", "", "Signature "}) EXPECT_FALSE(esign::signer_field_kind(role)) << role;
}

TEST(RequestFields, FinishingFillsOnlyThatSignersFields) {
    auto doc = request_document(three_signers());
    // Index 1 is Bob. The date text is handed in by the caller, while the name is taken from the
    // record.
    ASSERT_TRUE(esign::fill_signer_fields(doc, 1, "5 Mar 2025"));
    auto r = esign::read_request(doc);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->signers[1].done);
    // No time is passed in, so only the shape can be checked: "D:", 14 digits and "Z" make 17
    // characters, as in D:20250305140700Z.
    EXPECT_EQ(r->signers[1].signed_at.size(), 17u);
    EXPECT_TRUE(r->signers[1].signed_at.starts_with("D:"));
    EXPECT_FALSE(r->signers[0].done || r->signers[2].done);
    for (const auto& f : forms::read_fields(doc)) {
        const auto kind = esign::signer_field_kind(f.role);
        // The signer is optional, so a field without one would also take this branch and has to
        // stay untouched.
        if (f.signer != 1u) {
            EXPECT_TRUE(f.value.empty()) << f.name;
            EXPECT_FALSE(f.read_only) << f.name;
            continue;
        }
        if (kind == esign::RequestFieldKind::Date) { EXPECT_EQ(f.value, "5 Mar 2025"); }
        if (kind == esign::RequestFieldKind::Name) { EXPECT_EQ(f.value, "Bob"); }
        // Goes by the kind of field stored in the form and not by the request role.
        const bool signature = std::holds_alternative<forms::kind::Signature>(f.kind);
        EXPECT_EQ(f.read_only, !signature) << f.name;  // signature fields stay open for signing
    }
    // An index past the list marks nobody and still rewrites the record.
    ASSERT_TRUE(esign::fill_signer_fields(doc, 9, "x"));
    EXPECT_EQ(esign::read_request(doc)->signers.size(), 3u);

    auto bare = test::parse(test::make_blank_pages_pdf(1));
    auto refused = esign::fill_signer_fields(bare, 0, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(pdf::core_error_text(refused.error()), esign::kNoRequest);
}

TEST(RequestFields, HandSignatureKeepsTheFieldAndCountsAsFilled) {
    auto doc = request_document(three_signers());
    auto field = field_named(doc, "Signer 3 Initials");
    ASSERT_TRUE(field);
    // The field named for signer 3 belongs to index 2.
    EXPECT_TRUE(esign::still_to_fill(*field, 2));
    // The count is compared after signing, to show that the signature neither adds a field nor
    // takes one away.
    const std::size_t before = forms::read_fields(doc).size();
    auto placed = esign::place_request_signature(doc, *field, std::nullopt, {"Signed by Cy"}, {0, 0, 0.5f}, "Cy");
    ASSERT_TRUE(placed) << pdf::core_error_text(placed.error());
    // The signature is drawn on the field's own widget, so the id handed back is the one the field
    // had before.
    EXPECT_EQ(*placed, field->widget);

    auto after = field_named(doc, "Signer 3 Initials");
    ASSERT_TRUE(after);  // the field is still there, with its signer and role
    EXPECT_EQ(forms::read_fields(doc).size(), before);
    EXPECT_EQ(after->signer, 2u);
    EXPECT_TRUE(after->read_only);
    EXPECT_TRUE(esign::request_field_filled(*after));
    EXPECT_FALSE(esign::still_to_fill(*after, 2));
    auto widget = doc.qpdf().getObject(after->widget);
    EXPECT_TRUE(widget.getKey("/AP").getKey("/N").isStream());
    EXPECT_EQ(pdf::pdf_text_to_string(widget.getKey("/Contents").getStringValue()), "Signed by Cy");
    EXPECT_TRUE(widget.getKey("/M").getStringValue().starts_with("D:"));

    // Signing it again, or a field that takes no signature, is refused.
    auto again = esign::place_request_signature(doc, *after, std::nullopt, {}, {0, 0, 0}, "Cy");
    ASSERT_FALSE(again);
    EXPECT_EQ(pdf::core_error_text(again.error()), esign::kNotEmptySignatureField);
    EXPECT_FALSE(esign::place_request_signature(doc, *field_named(doc, "Signer 3 Text"), std::nullopt, {}, {0, 0, 0}, "Cy"));

    // Discarding the request keeps it, since it is filled.
    ASSERT_TRUE(esign::discard_request(doc));
    EXPECT_TRUE(field_named(doc, "Signer 3 Initials"));
}

TEST(RequestFields, DiscardKeepsFinishedSignersAndDropsTheRecord) {
    auto doc = request_document(three_signers());
    ASSERT_TRUE(esign::fill_signer_fields(doc, 0, "5 Mar 2025"));
    ASSERT_TRUE(esign::discard_request(doc));
    EXPECT_FALSE(esign::read_request(doc));
    std::set<std::uint64_t> owners;
    for (const auto& f : forms::read_fields(doc))
        if (f.signer) owners.insert(*f.signer);
    EXPECT_EQ(owners, std::set<std::uint64_t>{0});  // the finished signer's five fields stay
    // The set above passes over fields without an owner, so the total is checked too: of 15 fields
    // the ten of the two unfinished signers are gone.
    EXPECT_EQ(forms::read_fields(doc).size(), 5u);
}

TEST(RequestFields, RemovingASignerRenumbersTheLaterOnes) {
    auto request = three_signers();
    auto doc = request_document(request);
    ASSERT_TRUE(esign::remove_request_signer(doc, request, 1));
    auto r = esign::read_request(doc);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->signers.size(), 2u);
    EXPECT_EQ(r->signers[1].name, "Cy");
    std::map<std::uint64_t, int> counts;
    for (const auto& f : forms::read_fields(doc)) {
        // Fatal, because the next line reads the optional.
        ASSERT_TRUE(f.signer);
        ++counts[*f.signer];
        // Cy moves from index 2 to 1. A field that still carries the old number in its name must
        // follow the new index, so code has to go by the signer and not by the name.
        if (f.name.starts_with("Signer 3")) { EXPECT_EQ(f.signer, 1u) << f.name; }
    }
    EXPECT_EQ(counts, (std::map<std::uint64_t, int>{{0, 5}, {1, 5}}));
}

TEST(RequestBar, FieldsLeftAndWhoMaySign) {
    auto request = three_signers();
    request.ordered = true;
    request.signers[0].done = true;
    auto doc = request_document(request);
    auto fields = forms::read_fields(doc);
    // Date and name are not counted, since finishing fills them in; that leaves three of the five.
    EXPECT_EQ(esign::fields_left(fields, 1), 3u);  // signature, initials, empty text
    // Changes the list in memory and not the document: fields_left judges the fields it is given.
    for (auto& f : fields)
        if (f.signer == 1u && f.role == "Text") f.value = "  \t";
    EXPECT_EQ(esign::fields_left(fields, 1), 3u);  // white space is still empty
    for (auto& f : fields)
        if (f.signer == 1u && f.role == "Text") f.value = "ok";
    EXPECT_EQ(esign::fields_left(fields, 1), 2u);

    EXPECT_EQ(esign::overview_text(request), "Sam Sender asked for signatures (1 of 3 done).");
    // Signer 0 is done and has nothing more to sign. In an ordered request the turn is then with
    // index 1, and index 2 waits until the order is lifted below.
    EXPECT_FALSE(esign::may_sign_now(request, 0));
    EXPECT_TRUE(esign::may_sign_now(request, 1));
    EXPECT_FALSE(esign::may_sign_now(request, 2));
    request.ordered = false;
    EXPECT_TRUE(esign::may_sign_now(request, 2));
    for (auto& s : request.signers) s.done = true;
    EXPECT_EQ(esign::overview_text(request), "Everyone has signed (3 of 3).");
    // With no signers, 0 of 0 must not read as everyone having signed, and a missing sender name
    // becomes "Someone".
    EXPECT_EQ(esign::overview_text({}), "Someone asked for signatures (0 of 0 done).");
}

TEST(RequestSending, RecipientsAndTextsFollowTheTables) {
    auto r = three_signers();
    // An address of blanks counts as none.
    r.signers[1].email = "  ";
    struct Case {
        bool ordered;
        // None when the sender sends the request out, otherwise the index of the signer who is
        // finishing.
        std::optional<std::uint64_t> finishing;
        std::vector<int> done;
        std::string goes_to;
    };
    // The finishing signer is not yet marked done in the record, so the recipients are worked out
    // as if they were. In the third row Ann finishes, the turn passes to Bob, and his missing
    // address gives nobody instead of skipping on to Cy. Without an order, or after the last
    // signer, the file goes back to the sender.
    const Case cases[] = {
        {false, std::nullopt, {}, "Ann <ann@example.org>, cy@example.org"},
        {true, std::nullopt, {}, "Ann <ann@example.org>"},
        {true, 0, {}, ""},  // Bob is next and has no e-mail
        {false, 0, {}, "Sam Sender <sam@example.org>"},
        {true, 2, {0, 1}, "Sam Sender <sam@example.org>"},
    };
    for (const auto& c : cases) {
        auto copy = r;
        // The row that expects a bare address needs a signer without a name, so Cy's is cleared
        // for that row alone.
        copy.signers[2].name = c.goes_to.find("cy@") != std::string::npos ? "" : "Cy";
        copy.ordered = c.ordered;
        for (int i : c.done) copy.signers[static_cast<std::size_t>(i)].done = true;
        const auto to = esign::send_recipients(copy, c.finishing);
        EXPECT_EQ(esign::recipients_text(to), c.goes_to.empty() ? "nobody with an e-mail address yet" : c.goes_to);
    }

    // The message is trimmed at both ends before the sender's name is added below it.
    const auto sender = esign::send_texts(r, false, "deal - to sign.pdf", "  Sign please \n");
    EXPECT_EQ(sender.subject, "Please sign: deal - to sign.pdf");
    EXPECT_EQ(sender.body, "Sign please\n\nSam Sender\n");
    // With everyone done the finishing text says so; with signers still open it speaks of the next
    // signature instead.
    auto last = r;
    for (auto& s : last.signers) s.done = true;
    EXPECT_EQ(esign::send_texts(last, true, "d.pdf", "").body,
              "Hello,\n\nI have signed \"d.pdf\". All signatures are now complete; the document is attached.\n");
    EXPECT_EQ(esign::send_texts(r, true, "d.pdf", "").subject, "Signed: d.pdf");
    EXPECT_NE(esign::send_texts(r, true, "d.pdf", "").body.find("attached for the next signature"), std::string::npos);
}

TEST(RequestSending, OpeningChecksStopAtTheFirstProblem) {
    auto request = three_signers();
    auto doc = request_document(request);
    auto fields = forms::read_fields(doc);
    // No value means there is nothing to stop the sending.
    EXPECT_FALSE(esign::send_check(request, fields));
    EXPECT_EQ(esign::send_check({}, fields), "Add at least one signer first.");
    auto blank = request;
    // Index 1 is reported as signer 2, and a name of blanks counts as missing.
    blank.signers[1].name = "   ";
    EXPECT_EQ(esign::send_check(blank, fields), "Signer 2 needs a name.");
    auto more = request;
    // Dee has index 3, for which no field was placed. Her empty address is not what the check
    // reports.
    more.signers.push_back({"Dee", ""});
    EXPECT_EQ(esign::send_check(more, fields), "Dee has no field yet. Place at least a signature field for them.");
    more.signers.back().done = true;  // a finished signer needs no field
    EXPECT_FALSE(esign::send_check(more, fields));
}
