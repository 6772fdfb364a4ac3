// The signature dictionary and its two patches, the visible appearance's layout and the
// transparent paper of a signature picture.
#include "core/esign/appearance.hpp"
#include "core/esign/look.hpp"
#include "core/esign/read.hpp"
#include "core/esign/sign.hpp"
#include "core/esign/signature.hpp"
#include "core/forms/create.hpp"
#include "core/pdf/ciphers.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/incremental.hpp"
#include "core/pdf/objects.hpp"
#include <qpdf/QPDFWriter.hh>
#include "pki/pkcs12.hpp"

#include "support/signing_id.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

using namespace core;

namespace {

// Follows a signature from its placeholders to a signed file, and then looks for signatures in
// files written in many ways. The dictionary is first written with room to spare; patch_byte_range
// puts the offsets in place and returns the gap around /Contents, and write_signature_hex then
// fills that gap, so the two run in this order and neither may change the file's length. The first
// tests do this on made-up bytes, the later ones on documents through prepare_signature_field,
// sign_field and sign_document. Signing appends to the file, so the bytes that came in must remain
// a prefix of the result.
const std::string kRange = "/ByteRange [0 9999999999 9999999999 9999999999]";

// Bytes with a signature dictionary at `start` whose Contents placeholder has `zeros` digits.
std::string placeholder_bytes(std::size_t start, std::size_t zeros, std::string before_dict = {}) {
    // Filler, so that the object starts exactly at the offset asked for.
    std::string bytes(start, 'x');
    // Overwrites the same number of filler bytes, which keeps the start where it was as long as
    // the text is no longer than the filler.
    bytes.replace(0, before_dict.size(), before_dict);
    bytes += "9 0 obj\n<< " + kRange + " /Contents <" + std::string(zeros, '0') + "> >>\nendobj\n";
    return bytes;
}

std::string stream_data(pdf::PdfDocument& doc, pdf::ObjectId id) {
    // Takes the stream as stored, without decoding, so the tests below can compare its operators
    // as text.
    return pdf::buffer_string(doc.qpdf().getObject(id).getRawStreamData());
}

}  // namespace

TEST(ByteRange, PatchedInPlaceWithTheOffsetsOfTheContents) {
    std::string bytes = placeholder_bytes(1000, 4096);
    bytes += std::string(200, 'y');
    const std::size_t size = bytes.size();
    // Worked through: the object starts at 1000, and 8 bytes of header, 3 of "<< ", 47 of
    // /ByteRange and 11 of " /Contents " put the "<" at 1069. The gap ends at 1069 + 4098 = 5167,
    // and the file of 5378 bytes leaves 211 after it, so the range reads 0 1069 5167 211.
    auto range = esign::patch_byte_range(bytes, 1000, size);
    ASSERT_TRUE(range) << pdf::core_error_text(range.error());
    const std::size_t lt = bytes.find('<', bytes.find("/Contents"));
    EXPECT_EQ(range->first, lt);
    // The 4096 digits and the two angle brackets; the end is one past the ">".
    EXPECT_EQ(range->second, lt + 4098);
    EXPECT_EQ(bytes.size(), size);
    std::string expected = "0 " + std::to_string(lt) + " " + std::to_string(lt + 4098) + " " +
                           std::to_string(size - lt - 4098);
    // The placeholder keeps 34 bytes between its brackets. Shorter numbers are padded with blanks,
    // since taking bytes out would shift the offsets just worked out.
    expected.resize(34, ' ');
    // The 12 skips "/ByteRange [".
    EXPECT_EQ(bytes.substr(bytes.find("/ByteRange [") + 12, 34), expected);
}

TEST(ByteRange, OnlyTheSignatureDictionaryIsSearched) {
    // The needle in the opened bytes and in another object of the update stays as it is.
    std::string bytes = placeholder_bytes(600, 4096, "1 0 obj\n<< /T (9999999999) /Contents <" + std::string(4096 / 8, '0') + "> >>\nendobj\n");
    // The other object takes up 562 bytes and so ends before 600, where the search begins.
    auto range = esign::patch_byte_range(bytes, 600, bytes.size());
    ASSERT_TRUE(range);
    // The first run of nines left in the file is the one inside /T, four bytes past the start of
    // "/T (".
    EXPECT_EQ(bytes.find("9999999999"), bytes.find("/T (") + 4);

    // Missing, repeated or too short placeholders inside the dictionary are refused.
    std::string twice = placeholder_bytes(10, 4096) + kRange;
    // The second placeholder stands after the object but inside the bounds handed over, so the
    // match is no longer unique.
    EXPECT_FALSE(esign::patch_byte_range(twice, 10, twice.size()));
    // Two digits fewer than the least accepted run, which is one byte of signature.
    std::string short_run = placeholder_bytes(10, 4094);
    EXPECT_EQ(pdf::core_error_text(esign::patch_byte_range(short_run, 10, short_run.size()).error()),
              "the signature placeholder was not found in the saved file");
    std::string elsewhere = placeholder_bytes(10, 4096);
    // The bounds end before the dictionary starts at 10, so they hold nothing but filler.
    EXPECT_FALSE(esign::patch_byte_range(elsewhere, 0, 9));
}

TEST(ByteRange, TenDigitOffsetsStillFit) {
    // 0, three ten-digit numbers and three blanks make exactly the 34 bytes kept.
    EXPECT_EQ(std::string("0 1000000000 1000004098 1999999999").size(), 34u);
}

TEST(SignatureHex, FitsExactlyOrIsRefusedUntouched) {
    std::string bytes = placeholder_bytes(0, 4096);
    auto range = esign::patch_byte_range(bytes, 0, bytes.size());
    ASSERT_TRUE(range);
    // a is the offset of "<" and b is one past ">", so b - a - 2 digits lie between them, two for
    // each byte.
    const auto [a, b] = *range;
    const std::string before = bytes;
    // There is room for 4096 / 2 = 2048 bytes, and this is 2049.
    pki::Bytes too_big((b - a - 2) / 2 + 1, 0xAB);
    EXPECT_EQ(pdf::core_error_text(esign::write_signature_hex(bytes, a, b, too_big).error()),
              "the signature is larger than the space reserved for it");
    // The size is checked before anything is written, so a refusal leaves the placeholder whole.
    EXPECT_EQ(bytes, before);
    pki::Bytes exact((b - a - 2) / 2, 0x5C);
    ASSERT_TRUE(esign::write_signature_hex(bytes, a, b, exact));
    EXPECT_EQ(bytes.substr(a, 5), "<5c5c");
    // The last digit pair ends right before the bracket, which must survive a signature that fills
    // the space.
    EXPECT_EQ(bytes[b - 1], '>');
}

TEST(PrepareSignature, CertificationLevelsAndLaterApprovals) {
    // The level is held within 1 to 3: 0 is raised to 1, 2 stays as it is and 7 is lowered to 3.
    for (auto [certify, level] : {std::pair<int, int>{0, 1}, {2, 2}, {7, 3}}) {
        auto doc = test::parse(test::make_simple_pdf());
        auto field = forms::create_field(doc, 0, {10, 10, 110, 40}, forms::PlacementKind::Signature, "S");
        ASSERT_TRUE(field);
        esign::SignatureOptions options;
        options.certify = static_cast<std::uint8_t>(certify);
        options.reserved_size = 100;
        auto sig = esign::prepare_signature_field(doc, *field, std::nullopt, options);
        ASSERT_TRUE(sig);
        auto dict = doc.qpdf().getObject(*sig);
        EXPECT_EQ(dict.getKey("/Reference").getArrayItem(0).getKey("/TransformParams").getKey("/P").getIntValue(), level);
        // 100 bytes were asked for, but the reserve does not go below 2048, the 4096 digits that
        // patch_byte_range looks for.
        EXPECT_EQ(dict.getKey("/Contents").getStringValue().size(), 2048u);
        // The permissions point at the signature dictionary itself and not at a copy of it.
        EXPECT_EQ(doc.qpdf().getRoot().getKey("/Perms").getKey("/DocMDP").getObjGen(), *sig);
        // Bit 1 says that signatures exist and bit 2 that the file may only be appended to.
        EXPECT_EQ(doc.qpdf().getRoot().getKey("/AcroForm").getKey("/SigFlags").getIntValue(), 3);
        auto widget = doc.qpdf().getObject(*field);
        // 132 is 4 for print plus 128 for locked.
        EXPECT_EQ(widget.getKey("/F").getIntValue(), 132);
        EXPECT_EQ(widget.getKey("/Ff").getIntValue(), 1);

        // A second signature only approves, and the signed field is no empty one any more.
        auto second = forms::create_field(doc, 0, {10, 50, 110, 80}, forms::PlacementKind::Signature, "T");
        // The options still ask for a certification. As the document already has one, the request
        // is dropped and the signature becomes a plain approval.
        auto approval = esign::prepare_signature_field(doc, *second, std::nullopt, options);
        ASSERT_TRUE(approval);
        EXPECT_FALSE(doc.qpdf().getObject(*approval).hasKey("/Reference"));
        EXPECT_EQ(doc.qpdf().getRoot().getKey("/Perms").getKey("/DocMDP").getObjGen(), *sig);
        EXPECT_EQ(pdf::core_error_text(esign::prepare_signature_field(doc, *field, std::nullopt, options).error()),
                  "this is not an empty signature field");
    }
}

TEST(PrepareSignature, ReadOnlyBitAndRefusedFields) {
    struct Case {
        const char* ff;
        long long expected;
    } cases[] = {{"4096", 4097}, {"1", 1}, {nullptr, 1}, {"2.5", 1}};
    // The read-only bit is added to the flags already there, so 4096 becomes 4097 and 1 stays 1. A
    // value that is no integer, such as 2.5, counts as no flags.
    for (const auto& c : cases) {
        auto doc = test::parse(test::make_simple_pdf());
        auto field = forms::create_field(doc, 0, {10, 10, 110, 40}, forms::PlacementKind::Signature, "S");
        ASSERT_TRUE(field);
        // The handle refers to the object in the document, so the check after the call sees what
        // the call wrote.
        auto widget = doc.qpdf().getObject(*field);
        if (c.ff) widget.replaceKey("/Ff", QPDFObjectHandle::parse(c.ff));
        ASSERT_TRUE(esign::prepare_signature_field(doc, *field, std::nullopt, {}));
        EXPECT_EQ(widget.getKey("/Ff").getIntValue(), c.expected) << (c.ff ? c.ff : "none");
    }
    auto doc = test::parse(test::make_simple_pdf());
    auto text = forms::create_field(doc, 0, {10, 10, 110, 40}, forms::PlacementKind::Text, "Name");
    ASSERT_TRUE(text);
    EXPECT_FALSE(esign::prepare_signature_field(doc, *text, std::nullopt, {}));
    // The refusal comes before the field is touched, so no value is left behind.
    EXPECT_FALSE(doc.qpdf().getObject(*text).hasKey("/V"));
}

TEST(PrepareSignature, TheWriterRecordsWhereTheDictionaryStands) {
    const std::string opened = test::make_simple_pdf();
    auto doc = test::parse(opened);
    // The field is named with the same ten digits as the placeholder, and the reason below repeats
    // them, to show that the patch does not take them for its own.
    auto field = forms::create_field(doc, 0, {10, 10, 110, 40}, forms::PlacementKind::Signature, "9999999999");
    esign::SignatureOptions options;
    options.reason = "9999999999";
    auto sig = esign::prepare_signature_field(doc, *field, std::nullopt, options);
    ASSERT_TRUE(sig);
    auto update = pdf::append_incremental_update(opened, doc);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->bytes.substr(0, opened.size()), opened);
    // The update lists the offset of each object it wrote, so the dictionary is found by its id
    // and not by searching for text.
    auto at = std::find_if(update->objects.begin(), update->objects.end(), [&](auto& e) { return e.id == *sig; });
    ASSERT_NE(at, update->objects.end());
    // The object ends where the next one in the list begins, or at the cross-reference section if
    // it is the last. This needs the list to be in file order.
    const auto end = std::next(at) == update->objects.end() ? update->xref_offset : std::next(at)->offset;
    auto range = esign::patch_byte_range(update->bytes, at->offset, end);
    ASSERT_TRUE(range) << pdf::core_error_text(range.error());
    // The field's name and the reason keep their digits.
    EXPECT_NE(update->bytes.find("/T (9999999999)"), std::string::npos);
    EXPECT_NE(update->bytes.find("/Reason (9999999999)"), std::string::npos);
}

TEST(SignatureAppearance, WorkedExampleOfADrawnLookWithLines) {
    auto doc = test::parse(test::make_simple_pdf());
    // One stroke of three points, spanning 110 across and 30 up.
    esign::SignatureLook look{esign::SignatureLook::Drawn{{{{10, 10}, {60, 40}, {120, 20}}}}};
    auto id = esign::build_signature_appearance(doc, 200, 50, look, {"Digitally signed by A", "Date: 1 Jan 2026"},
                                                {0, 0, 0.5f});
    ASSERT_TRUE(id);
    const std::string content = stream_data(doc, *id);
    // rfind from position 0 tests whether the content starts with this text: the stroke colour
    // given above, the line width, then round caps and joins.
    EXPECT_EQ(content.rfind("q\n0 0 0.5 RG\n1.7692 w\n1 J\n1 j\n", 0), 0u) << content;
    // A second saved state moves the origin 94 across. The upward shift is left out of the
    // comparison.
    EXPECT_NE(content.find("q\n1 0 0 1 94 "), std::string::npos) << content;
    auto dict = doc.qpdf().getObject(*id).getDict();
    EXPECT_TRUE(dict.getKey("/Resources").getKey("/Font").hasKey("/FT"));
    EXPECT_EQ(dict.getKey("/BBox").unparse(), "[ 0 0 200 50 ]");
    EXPECT_DOUBLE_EQ(esign::text_column_width(200, 50, true, true), 108);
}

TEST(SignatureAppearance, EmptyAndOnePointLooksDrawNothing) {
    auto doc = test::parse(test::make_simple_pdf());
    auto empty = esign::build_signature_appearance(doc, 120, 40, std::nullopt, {}, {0, 0, 0});
    ASSERT_TRUE(empty);
    EXPECT_EQ(stream_data(doc, *empty), "");
    EXPECT_EQ(doc.qpdf().getObject(*empty).getDict().getKey("/Resources").getKeys().size(), 0u);

    // A single point gives no extent to scale to the box, so the look as a whole draws nothing.
    esign::SignatureLook dot{esign::SignatureLook::Drawn{{{{5, 5}}}}};
    auto one = esign::build_signature_appearance(doc, 120, 40, dot, {}, {0, 0, 0});
    EXPECT_EQ(stream_data(doc, *one), "");
    // A dot among longer strokes is a line 0.01 long.
    esign::SignatureLook mixed{esign::SignatureLook::Drawn{{{{5, 5}}, {{0, 0}, {100, 0}}}}};
    auto drawn = esign::build_signature_appearance(doc, 120, 40, mixed, {}, {0, 0, 0});
    // The look now has an extent, so there are lines to draw, and the content ends a path with a
    // stroke.
    EXPECT_NE(stream_data(doc, *drawn).find(" l\nS\n"), std::string::npos);
    // Typed blanks use no font at all.
    esign::SignatureLook blank{esign::SignatureLook::Typed{"   ", fonts::builtin_face()}};
    auto typed = esign::build_signature_appearance(doc, 120, 40, blank, {}, {0, 0, 0});
    EXPECT_FALSE(doc.qpdf().getObject(*typed).getDict().getKey("/Resources").hasKey("/Font"));
}

TEST(PaperTransparency, LightnessDecidesTheAlpha) {
    struct Case {
        // One grey level goes into red, green and blue alike, and alpha is what should come out
        // for it.
        std::uint8_t grey;
        std::uint8_t alpha;
    } cases[] = {{255, 0}, {235, 0}, {220, 60}, {128, 255}, {0, 255}};
    // A picture one pixel high with a column for each case. 255 and 235 count as paper and vanish,
    // 128 and 0 as ink and stay solid, and 220 lies between and gets 60, which keeps the edges of
    // a stroke soft.
    content::PicturePixels pixels;
    pixels.width = std::size(cases);
    pixels.height = 1;
    for (const auto& c : cases) pixels.rgba.insert(pixels.rgba.end(), {c.grey, c.grey, c.grey, 255});
    auto out = esign::make_paper_transparent(pixels);
    ASSERT_TRUE(out);
    // Four bytes make a pixel, and the last of them is its alpha.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out->rgba[4 * i + 3], cases[i].alpha) << int(cases[i].grey);
    // Five pixels need 20 bytes. With 19 the buffer no longer fits its width and height and is
    // refused instead of being read past its end.
    pixels.rgba.pop_back();
    EXPECT_FALSE(esign::make_paper_transparent(pixels));
}

TEST(SignField, ANamedEmptyFieldIsFilledOnceAndTheInputStaysAPrefix) {
    pki::x509::SigningCredentials credentials = test::self_made_credentials("Field Signer");

    const std::string plain = test::make_simple_pdf();
    auto doc = test::parse(plain);
    ASSERT_TRUE(forms::create_field(doc, 0, {100, 100, 300, 150}, forms::PlacementKind::Signature, "Approve"));
    // The empty field is saved as an update first, because sign_field works on bytes and looks the
    // field up by name in them.
    auto with_field = pdf::save_pdf_incremental(plain, doc);
    ASSERT_TRUE(with_field);

    esign::VisibleLook look{std::nullopt, esign::signature_lines("Field Signer", 1741183625, "", "")};
    // 1741183625 is 14:07:05 on that day; the line stops at the minute.
    EXPECT_EQ(look.lines[1], "Date: 5 Mar 2025, 14:07 UTC");
    auto signed_bytes = esign::sign_field(*with_field, std::string("Approve"), look, {}, credentials, 1741183625);
    ASSERT_TRUE(signed_bytes) << pdf::core_error_text(signed_bytes.error());
    EXPECT_EQ(signed_bytes->substr(0, with_field->size()), *with_field);
    auto signed_doc = test::parse(*signed_bytes);
    auto fields = forms::read_fields(signed_doc);
    // The named field was filled, and no second one was added beside it.
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_TRUE(fields[0].is_signed);
    EXPECT_TRUE(fields[0].read_only);

    // Once signed, the field is no longer an empty one.
    auto again = esign::sign_field(*signed_bytes, std::string("Approve"), look, {}, credentials, 1741183625);
    ASSERT_FALSE(again);
    EXPECT_EQ(pdf::core_error_text(again.error()), "the document has no empty signature field of that name");
}

// A protected file is signed with its protection, and signed again: each signature is
// appended encrypted as the file is, so the file stays protected and the first signature
// stays valid when the second comes.
TEST(SignDocument, AProtectedFileStaysProtectedAndKeepsItsSignatures) {
    pki::x509::SigningCredentials credentials = test::self_made_credentials("Protected Signer");
    test::TempDir dir;
    test::write_file(dir / "plain.pdf", test::make_simple_pdf());
    for (const char* bits : {"128", "256"}) {
        SCOPED_TRACE(bits);
        // qpdf refuses to write RC4 unless weak ciphers are allowed, and the 128-bit round asks
        // for RC4.
        std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", (dir / "plain.pdf").string(), "--encrypt",
                                         "user", "owner", bits};
        // Compared through std::string, because two char pointers would be compared by address.
        if (bits == std::string("128")) argv.push_back("--use-aes=n");  // RC4
        argv.insert(argv.end(), {"--", (dir / "enc.pdf").string()});
        ASSERT_EQ(test::run(argv).exit_code, 0);
        const std::string base = test::read_file(dir / "enc.pdf");
        // The last argument is the password that opens the file. It is needed again for the second
        // signature, since the first leaves the file protected.
        auto once = esign::sign_document(base, {}, {}, credentials, 1741183625, "user");
        ASSERT_TRUE(once) << pdf::core_error_text(once.error());
        auto twice = esign::sign_document(*once, {}, {}, credentials, 1741183700, "user");
        ASSERT_TRUE(twice) << pdf::core_error_text(twice.error());
        // The two prefix checks together show that neither round rewrote the bytes before it, on
        // which the first signature's validity rests.
        EXPECT_EQ(twice->substr(0, once->size()), *once);
        EXPECT_EQ(once->substr(0, base.size()), base);
        EXPECT_FALSE(pdf::open_pdf(*twice, std::nullopt));  // still needs its password

        test::write_file(dir / "signed.pdf", *twice);
        // The certificate is made by the test itself, so pdfsig is told to leave the certificate
        // check out and judge the signatures alone.
        auto check = test::run({"pdfsig", "-nocert", "-upw", "user", (dir / "signed.pdf").string()});
        std::size_t valid = 0;
        // Counts the matches; the step after each one moves the search past the start of the last
        // find, or it would find the same place again.
        for (std::size_t at = 0; (at = check.out.find("Signature is Valid", at)) != std::string::npos; ++at) ++valid;
        EXPECT_EQ(valid, 2u) << check.out;
        // Said of a signature that covers the file to its end, which the first can no longer do
        // once the second is appended.
        EXPECT_NE(check.out.find("Total document signed"), std::string::npos) << check.out;
        EXPECT_EQ(test::run({"qpdf", "--password=user", "--check", (dir / "signed.pdf").string()}).exit_code, 0);
        // Without the password, signing is refused as before.
        auto refused = esign::sign_document(base, {}, {}, credentials, 1741183625);
        ASSERT_FALSE(refused);
        // The kind tells the caller that a password is missing, while the text is the signing
        // message.
        EXPECT_EQ(refused.error().kind, pdf::CoreErrorKind::PasswordRequired);
        EXPECT_EQ(pdf::core_error_text(refused.error()), esign::kRemoveProtection);
    }
}

// The search skips objects by their bytes in the file; every way of writing the field, and
// every place it can be, must still be found.
TEST(ClaimedSignatures, FoundWhereverAndHoweverTheFieldIsWritten) {
    // Object 4 is a signature shared by most of the fields, which are objects 5 to 13. A name may
    // spell a letter as # and its hex code, so /F#54, /#46T and /#46#54 are all /FT, whereas
    // /FX#54 is /FXT and gives no type. Object 7 has "endobj" inside a string, where a search that
    // stops at that word would miss the type behind it.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R "
        "13 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Type /Sig /Contents <00> >>",
        "<< /FT /Sig /V 4 0 R /T (plain) >>",
        "<< /F#54 /Sig /V 4 0 R /T (escaped key) >>",
        "<< /T (endobj in a string) /FT /Sig /V 4 0 R >>",
        "<< /FT /Tx /V 4 0 R /T (text field) >>",
        "<< /FT /Sig /V << /Type /Sig >> /T (direct value) >>",
        "<< /Type /Annot /V 4 0 R /T (no type) >>",
        "<< /#46T /Sig /V 4 0 R /T (first letter escaped) >>",
        "<< /#46#54 /Sig /V 4 0 R /T (both letters escaped) >>",
        "<< /FX#54 /Sig /V 4 0 R /T (#other escapes and no field type) >>",
    };
    const std::string plain = test::make_pdf(objects, "/Root 1 0 R");

    std::string packed;
    {
        auto doc = test::parse(plain);
        core::pdf::start_ciphers();
        QPDFWriter writer(doc.qpdf());
        writer.setOutputMemory();
        // Puts the objects into compressed streams, where their bytes cannot be looked at directly
        // in the file.
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        // Copied out, because the buffer goes away at the end of this block.
        packed.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    }
    // The junk moves the objects five bytes further on than the cross-reference table says, so a
    // search by offset has to allow for where the header starts.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"objects in the file", plain},
        {"objects in object streams", packed},
        {"junk before the header", "junk\n" + plain},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(c.bytes);
        auto found = esign::claimed_signatures(doc);
        // The inline value is claimed too; the text field and the field without a type are not.
        ASSERT_EQ(found.size(), 6u) << c.name;
        // Compared by /T, since the writer may give the objects new numbers. The order is checked
        // as well.
        std::vector<std::string> names;
        for (const auto& claim : found) names.push_back(pdf::text_entry(claim.field_object, "T").value_or(""));
        EXPECT_EQ(names, (std::vector<std::string>{"plain", "escaped key", "endobj in a string", "direct value",
                                                   "first letter escaped", "both letters escaped"}))
            << c.name;

        // A field made since the file was read is not in it.
        doc.qpdf().makeIndirectObject(QPDFObjectHandle::parse(&doc.qpdf(), "<< /FT /Sig /V 4 0 R >>"));
        // The new object is a signature field with a value, so nothing but its being made after
        // the read keeps it out of the count.
        EXPECT_EQ(esign::claimed_signatures(doc).size(), 6u) << c.name;
    }
}

// A field the form does not list is judged by what it inherits from its parents.
TEST(ClaimedSignatures, AFieldOutsideTheFormInheritsFromItsParents) {
    // The catalog below has no form at all, so the fields can be found only among the objects.
    // Object 3 is the signature. In the third row the field's own type wins over the text type of
    // its parent while the value still comes from the parent, and in the last one the parents lead
    // from 4 to 5 and back, so the climb has to end by itself.
    const struct {
        const char* name;
        std::string field;   // object 4
        std::string parent;  // object 5
        bool claimed;
    } cases[] = {
        {"the value on the parent", "<< /FT /Sig /Parent 5 0 R /T (kid) >>", "<< /V 3 0 R /T (p) >>", true},
        {"the value on a parent written in place", "<< /FT /Sig /Parent << /V 3 0 R >> >>", "<< >>", true},
        {"the type on the field, the parent a text field", "<< /FT /Sig /Parent 5 0 R >>", "<< /FT /Tx /V 3 0 R >>",
         true},
        {"no value anywhere", "<< /FT /Sig /Parent 5 0 R >>", "<< /T (p) >>", false},
        {"parents in a loop", "<< /FT /Sig /Parent 5 0 R >>", "<< /Parent 4 0 R >>", false},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(test::make_pdf(
            {
                "<< /Type /Catalog /Pages 2 0 R >>",
                "<< /Type /Pages /Kids [] /Count 0 >>",
                "<< /Type /Sig /Contents <00> >>",
                c.field,
                c.parent,
            },
            "/Root 1 0 R"));
        auto found = esign::claimed_signatures(doc);
        ASSERT_EQ(found.size(), c.claimed ? 1u : 0u) << c.name;
        if (!c.claimed) continue;
        // The claim names the field that has the type, even where the value stands on its parent.
        EXPECT_EQ(found[0].field, QPDFObjGen(4, 0)) << c.name;
        // The id of the signature reached through the parent, not that of the parent.
        EXPECT_EQ(found[0].value_id, QPDFObjGen(3, 0)) << c.name;
    }
}
