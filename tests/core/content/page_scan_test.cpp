/*
 * Checks how images are found and placed on a page, how much of the page they cover, whether the
 * page needs text recognition, and the hash that tells one page's state from another's. Most tests
 * build a small PDF in memory, with objects numbered by their place in the list, and call the scan
 * functions on it directly. The hasher is compared with fixed answers and with OpenSSL. The last
 * two tests write a six-page file to a temporary folder and run the probe program on it, comparing
 * its whole output.
 */
#include "core/content/page_scan.hpp"
#include "core/pdf/objects.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

using namespace core;
using namespace core::pdf;
using namespace core::content;
using pdf::Point;

namespace {

using test::stream_object;

// One page (object 3) with crop box [0 0 200 100] drawing `content`, and its XObjects:
// 5 an image 4 x 3 (Width through a reference to 9), 6 a form that draws the image,
// 7 an image with a Real width, 8 a form whose Subtype is given by reference.
PdfDocument page_with(const std::string& content, const std::string& page_extra = "") {
    // References are written by hand against the order of this list, so a new object belongs at
    // the end; one put in the middle would shift those after it. `page_extra` lands inside the
    // page dictionary, which is how tests add a /CropBox or /Rotate.
    return test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R " + page_extra +
                " /Resources << /XObject << /Im1 5 0 R /Fm1 6 0 R /Im2 7 0 R /Sub 8 0 R /Direct 10 /Im3 5 0 R >> >> >>",
            stream_object(content),
            stream_object("ABCDEFGHIJKL", "/Type /XObject /Subtype /Image /Width 9 0 R /Height 3 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8"),
            stream_object("q 10 0 0 10 0 0 cm /Im1 Do Q",
                   "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Im1 5 0 R >> >>"),
            stream_object("AB", "/Type /XObject /Subtype /Image /Width 2.0 /Height 1 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8"),
            stream_object("AB", "/Type /XObject /Subtype 11 0 R /Width 2 /Height 1 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8"),
            "4",
            "/Image",
        },
        "/Root 1 0 R"));
}

// page_needs_text_recognition is called with vectors of this type, so the member names are part of
// what it expects of a glyph and cannot be changed here alone.
struct FakeGlyph {
    std::string text;
    bool invisible = false;
    bool recognised = false;
};

std::vector<FakeGlyph> glyphs(size_t count, bool invisible, const std::string& text = "a") {
    return std::vector<FakeGlyph>(count, FakeGlyph{text, invisible, false});
}

}  // namespace

TEST(PageImages, ListsImagesWithTheirPlacement) {
    auto doc = page_with("q 100 0 0 50 10 20 cm /Im1 Do Q");
    auto images = page_images(doc, 0);
    ASSERT_TRUE(images);
    ASSERT_EQ(images->size(), 1u);
    const auto& image = (*images)[0];
    EXPECT_EQ(image.name, "Im1");
    // Counted from 0 over all operations: q is 0, cm is 1, Do is 2.
    EXPECT_EQ(image.op_index, 2u);
    EXPECT_EQ(image.id, ObjectId(5, 0));
    EXPECT_EQ(image.matrix, (pdf::Matrix{100, 0, 0, 50, 10, 20}));
    // An image fills the unit square, so the quad is that square's corners put through the matrix,
    // starting at the origin and going round: (1, 0) gives 100 + 10 and 20, (1, 1) gives 110 and
    // 50 + 20.
    EXPECT_EQ(image.quad, (Quad{pdf::Point{10, 20}, pdf::Point{110, 20}, pdf::Point{110, 70}, pdf::Point{10, 70}}));
    EXPECT_EQ(image.width, 4);  // through a reference
    EXPECT_EQ(image.height, 3);
}

TEST(PageImages, MatrixStackAndWhatIsNotListed) {
    // A stray Q changes nothing; cm multiplies onto the current matrix; forms are not
    // entered; a Real width reads 0; an indirect Subtype, a direct entry and a missing
    // name are passed over.
    auto doc = page_with("Q 2 0 0 2 0 0 cm q 1 0 0 1 5 5 cm /Im2 Do Q /Fm1 Do /Sub Do /Direct Do /Nope Do 7 Do /Im3 Do");
    auto images = page_images(doc, 0);
    ASSERT_TRUE(images);
    ASSERT_EQ(images->size(), 2u);
    EXPECT_EQ((*images)[0].name, "Im2");
    // The inner cm applies before the outer one, so its shift of 5 is doubled by the scale: 5 * 2
    // = 10 on both axes.
    EXPECT_EQ((*images)[0].matrix, (pdf::Matrix{2, 0, 0, 2, 10, 10}));
    EXPECT_EQ((*images)[0].width, 0);
    EXPECT_EQ((*images)[0].height, 1);
    EXPECT_EQ((*images)[1].name, "Im3");
    // The Q after Im2 brought back the matrix saved by q, so the scale is still there and the
    // shift is gone.
    EXPECT_EQ((*images)[1].matrix, (pdf::Matrix{2, 0, 0, 2, 0, 0}));
    // Operations that list nothing still count, from the stray Q at 0 through the five Do
    // operators that were passed over.
    EXPECT_EQ((*images)[1].op_index, 11u);

    // The argument counts pages from 0 while the message counts from 1, so index 1 is reported as
    // page 2.
    auto missing = page_images(doc, 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(core::pdf::core_error_text(missing.error()), "page 2 does not exist");
}

TEST(PageScanSummary, PictureShareAndTextOperators) {
    // Shares are covered area over crop box area. On the 200 x 100 page the image shifted by -50
    // keeps 50 x 100 = 5000 of 20000, or 0.25. The mirrored one spans 0 to 100 by 0 to 50, also
    // 5000, so negative scales must not give a negative area. With the crop box cut to 100 x 50,
    // the 100 x 100 image covers all of it.
    struct Case {
        std::string content;
        std::string page_extra;
        double share;
        // Tj, TJ, ' and " each count once, however many strings they show.
        unsigned text_ops;
        // Means that parsing gave no operations, which is why a stream holding just a comment sets
        // it as an empty one does.
        bool no_content;
    } cases[] = {
        {"q 200 0 0 100 0 0 cm /Im1 Do Q", "", 1, 0, false},
        {"q 200 0 0 100 0 0 cm /Im1 Do /Im1 Do Q", "", 1, 0, false},  // counted twice, capped
        {"q 100 0 0 100 -50 0 cm /Im1 Do Q", "", 0.25, 0, false},     // clipped to the crop box
        {"q 100 0 0 100 300 0 cm /Im1 Do Q", "", 0, 0, false},        // outside
        {"q -100 0 0 -50 100 50 cm /Im1 Do Q", "", 0.25, 0, false},    // mirrored
        {"q 100 0 0 100 0 0 cm /Im1 Do Q", "/CropBox [0 0 100 50]", 1, 0, false},
        {"BT (a) Tj [(b)] TJ (c) ' 1 2 (d) \" ET", "", 0, 4, false},
        {"", "", 0, 0, true},
        {"% nothing but a comment", "", 0, 0, true},
    };
    for (const auto& c : cases) {
        auto doc = page_with(c.content, c.page_extra);
        // By index and by the page object already found, alike.
        for (auto summary : {page_scan_summary(doc, 0), page_scan_summary(doc, core::pdf::page_ids(doc).at(0))}) {
            EXPECT_DOUBLE_EQ(summary.picture_share, c.share) << c.content;
            EXPECT_EQ(summary.text_operator_count, c.text_ops) << c.content;
            EXPECT_EQ(summary.no_content, c.no_content) << c.content;
        }
    }
    auto doc = page_with("0 g");
    // Unlike page_images, the summary has no error result: a page index past the end reads as a
    // blank page.
    auto beyond = page_scan_summary(doc, 4);
    EXPECT_EQ(beyond.picture_share, 0);
    EXPECT_EQ(beyond.text_operator_count, 0u);
    EXPECT_TRUE(beyond.no_content);
}

TEST(PageNeedsTextRecognition, Thresholds) {
    // The rows fix the order of the decisions. Eight invisible glyphs settle it first, even at
    // share 1. Then a large picture asks for recognition, whatever the visible text (500 glyphs at
    // 0.6) and even with `no_content` set (0.5). After that a page without content is refused, and
    // few visible glyphs ask for it. A share of 0.5 is enough and 0.2 is not; values between them
    // are not tested, nor are visible counts from 4 to 7 at a low share.
    struct Case {
        double share;
        bool no_content;
        std::vector<FakeGlyph> glyphs;
        bool needed;
        const char* why;
    } cases[] = {
        {1.0, false, glyphs(8, true), false, "eight invisible glyphs: already has a text layer"},
        {1.0, false, glyphs(7, true), true, "seven invisible glyphs on a full picture"},
        {0.6, false, glyphs(7, false), true, "share 0.6 and seven visible glyphs"},
        {0.6, false, glyphs(500, false), true, "share decides before the visible count"},
        {0.2, false, glyphs(3, false), true, "small picture and a few glyphs"},
        {0.2, false, glyphs(8, false), false, "small picture and real text"},
        {0.0, true, {}, false, "no operations at all"},
        {0.5, true, {}, true, "half the page is a picture"},
        {0.2, false, glyphs(20, false, " \u00A0\u2003"), true, "white-space glyphs do not count"},
    };
    for (const auto& c : cases) EXPECT_EQ(page_needs_text_recognition(c.share, c.no_content, c.glyphs), c.needed) << c.why;

    // Ten invisible glyphs would count as a text layer, as eight do in the first row. Marked as
    // recognised they do not, so the page can be recognised again.
    auto recognised = glyphs(10, true);
    for (auto& g : recognised) g.recognised = true;
    EXPECT_TRUE(page_needs_text_recognition(0.9, false, recognised));
    EXPECT_TRUE(has_non_white_space(" x "));
    EXPECT_TRUE(has_non_white_space("\xFF"));  // invalid UTF-8 is not white space
    // U+3000 is the ideographic space, so the test for white space has to decode UTF-8 and look
    // beyond ASCII.
    EXPECT_FALSE(has_non_white_space("\t\n\u3000"));
}

TEST(PageFingerprint, SipHashOneThree) {
    // Known answers of SipHash-1-3 with a zero key, from a reference implementation.
    PageHasher empty;
    EXPECT_EQ(empty.finish(), 0xd1fba762150c532cull);
    PageHasher text;
    // The first piece has 13 bytes, one block of 8 and 5 left over, so the hasher must carry those
    // 5 into the next write.
    text.write("hello world, ");
    text.write("fingerprint");
    EXPECT_EQ(text.finish(), 0x4cac3a3a86fa3a7dull);
}

// OpenSSL's SipHash-1-3, the reference the fingerprints were first made with.
uint64_t openssl_sip13(std::string_view bytes) {
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr), EVP_MAC_free);
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac.get()), EVP_MAC_CTX_free);
    unsigned char key[16] = {}, out[8] = {};
    // The parameters below hold pointers to these variables, not copies, so they must stay alive
    // until EVP_MAC_init has read them. The size asks for the 64-bit result; OpenSSL's default for
    // SipHash is 16 bytes, with 2 and 4 rounds.
    size_t size = 8, length = 0;
    unsigned int c_rounds = 1, d_rounds = 3;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
                           OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                           OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds), OSSL_PARAM_construct_end()};
    EXPECT_EQ(EVP_MAC_init(ctx.get(), key, sizeof key, params), 1);
    EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EXPECT_EQ(EVP_MAC_final(ctx.get(), out, &length, sizeof out), 1);
    uint64_t v = 0;
    // SipHash gives its result least significant byte first, so the bytes are joined from the last
    // to the first: 01 02 followed by zeros reads as 0x0201 on any machine.
    for (int i = 7; i >= 0; --i) v = (v << 8) | out[i];
    return v;
}

// Every length up to a few blocks, written whole or in pieces that cross the block edges.
TEST(PageFingerprint, TheSameAsOpenSslsSipHashForAnyLengthAndPieces) {
    std::string bytes;
    // The step of 37 is odd, so none of the 70 byte values repeats, and a lost, doubled or swapped
    // byte changes the input.
    for (int i = 0; i < 70; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const std::string_view all(bytes.data(), length);
        const uint64_t want = openssl_sip13(all);
        // A piece of length + 1 passes the whole input in one write. It is also never zero, so the
        // loop below moves forward; at length 0 no write happens at all.
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{13}, length + 1}) {
            PageHasher hasher;
            for (std::size_t at = 0; at < length; at += piece) hasher.write(all.substr(at, piece));
            EXPECT_EQ(hasher.finish(), want) << length << " bytes in pieces of " << piece;
        }
    }
}

TEST(PageFingerprint, ChangesWithWhatThePageShows) {
    const std::string content = "q 100 0 0 50 10 20 cm /Im1 Do Q";
    auto base = page_with(content);
    uint64_t f = page_fingerprint(base, 0);
    // Zero is the answer for a page that does not exist, as checked below, so a real page must not
    // give it here.
    EXPECT_NE(f, 0u);
    EXPECT_EQ(page_fingerprint(base, core::pdf::page_ids(base).at(0)), f);
    // A second document built from the same text gives the same value, so nothing tied to one
    // document object in memory may enter the hash.
    auto same = page_with(content);
    EXPECT_EQ(page_fingerprint(same, 0), f);
    EXPECT_EQ(page_fingerprint(base, 1), 0u);

    // One trailing space draws nothing yet changes the value: the hash covers the content bytes,
    // not the parsed operations.
    auto other_content = page_with(content + " ");
    EXPECT_NE(page_fingerprint(other_content, 0), f);
    auto cropped = page_with(content, "/CropBox [0 0 100 100]");
    EXPECT_NE(page_fingerprint(cropped, 0), f);
    auto rotated = page_with(content, "/Rotate 90");
    EXPECT_NE(page_fingerprint(rotated, 0), f);

    auto changed_image = page_with(content);
    // The replacement is 12 bytes long like the old data, so only hashing the image's bytes, not
    // just its length, can tell them apart.
    changed_image.qpdf().getObject(5, 0).replaceStreamData("ZZZZZZZZZZZZ", QPDFObjectHandle::newNull(),
                                                           QPDFObjectHandle::newNull());
    EXPECT_NE(page_fingerprint(changed_image, 0), f);
    // The image inside the form is reached through the form's own Resources.
    auto nested = page_with(content);
    auto form = nested.qpdf().getObject(6, 0);
    auto inner = nested.qpdf().newStream("inner");
    // The page's content draws neither the form nor /Im9. The value still changes, so the hash
    // follows what the resources reach and not what is drawn.
    form.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Im9", inner);
    EXPECT_NE(page_fingerprint(nested, 0), f);
}

namespace {

// Pages: 1 text only; 2 one full-page image; 3 an image over 60 % and a few words; 4 a
// full-page image under an invisible text layer; 5 a small image beside a paragraph;
// 6 nothing at all.
std::string scan_fixture() {
    // The pages are 612 x 792. The picture in `most` covers 480 / 792, about 0.61 of its page, and
    // the one in `small` about 0.02. In `layer`, 3 Tr selects the invisible text mode.
    const std::string text = "BT /F1 12 Tf 72 700 Td (A page of ordinary text, long enough to count.) Tj ET";
    const std::string full = "q 612 0 0 792 0 0 cm /Im1 Do Q";
    const std::string most = "q 612 0 0 480 0 0 cm /Im1 Do Q BT /F1 12 Tf 72 700 Td (Hi there) Tj ET";
    const std::string layer = full + " BT 3 Tr /F1 12 Tf 72 700 Td (Recognised words here) Tj ET";
    const std::string small = "q 100 0 0 100 72 72 cm /Im1 Do Q " + text;
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] /Count 6 /MediaBox [0 0 612 792] "
        "/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream_object(std::string(16, '\x60'), "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                                        "/BitsPerComponent 8"),
    };
    const std::string contents[] = {text, full, most, layer, small, ""};
    // Four shared objects come first, so the pages are objects 5 to 10 and their contents 11 to
    // 16. All pages must be added before any content stream, or 11 + i points at the wrong object.
    for (size_t i = 0; i < 6; ++i)
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(11 + i) + " 0 R >>");
    for (const auto& c : contents) objects.push_back(stream_object(c));
    return test::make_pdf(objects, "/Root 1 0 R");
}

}  // namespace

TEST(ProbeImages, ListsPlacementsAndScannedPages) {
    test::TempDir dir;
    test::write_file(dir / "scan.pdf", scan_fixture());
    auto r = test::run({test::probe_path().string(), "images", (dir / "scan.pdf").string()});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // Pages 2 and 3 count as scanned for their large pictures. Page 4 has the same picture as page
    // 2 but 19 invisible letters, page 5 has a small picture and real text, and pages 1 and 6 have
    // no picture. The id is 2 on all four lines although the image is object 4 in the file.
    EXPECT_EQ(r.out,
              "page 2: 4 x 4 at [612 0 0 792 0 0] id 2\n"
              "page 3: 4 x 4 at [612 0 0 480 0 0] id 2\n"
              "page 4: 4 x 4 at [612 0 0 792 0 0] id 2\n"
              "page 5: 4 x 4 at [100 0 0 100 72 72] id 2\n"
              "scanned: 2,3\n");
}

TEST(ProbeContent, PrintsOperationsAsWrittenBack) {
    test::TempDir dir;
    test::write_file(dir / "scan.pdf", scan_fixture());
    auto r = test::run({test::probe_path().string(), "content", (dir / "scan.pdf").string(), "3"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // Each operation comes out on its own line with its operands in front, whatever the spacing of
    // the source. The page argument counts from 1.
    EXPECT_EQ(r.out, "q\n612 0 0 480 0 0 cm\n/Im1 Do\nQ\nBT\n/F1 12 Tf\n72 700 Td\n(Hi there) Tj\nET\n");
    auto missing = test::run({test::probe_path().string(), "content", (dir / "scan.pdf").string(), "7"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "error: page 7 does not exist\n");
}
