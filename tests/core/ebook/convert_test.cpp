/*
 * Feeds documents held in memory to the importers and checks the PDF pages, or the exact refusal,
 * that come back. decide_kind picks an ImportKind from the bytes and a file name; convert_to_pdf
 * then gives a document or an error, and convert_file also gives left_out, a notice about what was
 * not shown. The text tests also call the two halves of that import separately, decoding first and
 * then splitting into paragraphs. Archives are put together with ZipWriter and closed with finish,
 * while the Office files come from the fixtures. Picture pages measure 0.75 points a pixel, so
 * differing widths in /MediaBox tell which picture landed on which page.
 */
#include "core/ebook/convert.hpp"
#include "core/ebook/picture_book.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/document.hpp"

#include "core/zip/zip.hpp"
#include "../flow/pictures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>


using namespace core;
using ebook::ImportKind;
using namespace std::string_literals;

namespace {

// Flattens a flow document to strings that can be compared in one go, with "<break>" for a page
// break; other kinds of block are passed over. Along the way it checks that a paragraph is a
// single run in size 10 and generic family 2. A blank line must have its run too, with empty text,
// since runs[0] is read in any case.
std::vector<std::string> paragraphs(const flow::FlowDocument& doc) {
    std::vector<std::string> out;
    for (const auto& block : doc.blocks) {
        if (std::holds_alternative<flow::PageBreak>(block.content)) {
            out.push_back("<break>");
        } else if (const auto* p = std::get_if<flow::FlowParagraph>(&block.content)) {
            // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and
            // cannot be used in a function that returns one.
            EXPECT_EQ(p->runs.size(), 1u);
            EXPECT_EQ(p->runs[0].size, 10);
            EXPECT_EQ(p->runs[0].generic_family, 2);
            out.push_back(p->runs[0].text);
        }
    }
    return out;
}

}  // namespace

TEST(TextImport, DecodesTheThreeEncodings) {
    // The UTF-16 samples hold zero bytes, so they need the s suffix: a plain literal would end at
    // the first one. In the little-endian one, 3D D8 00 DE is the surrogate pair D83D DE00, which
    // must join into the single character U+1F600, F0 9F 98 80 in UTF-8. Byte 81 has no character
    // in Windows-1252 and comes through as U+0081 instead of failing the file.
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFok", "ok"},
        {"UTF-16 little-endian", "\xFF\xFEh\0\xE9\0\x3D\xD8\x00\xDE"s, "h\xC3\xA9\xF0\x9F\x98\x80"},
        {"UTF-16 big-endian", "\xFE\xFF\0h\x20\xAC"s, "h\xE2\x82\xAC"},
        {"Windows-1252", "caf\xE9 \x80 \x93q\x94 \x81", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC2\x81"},
    };
    // value_or turns a failed decision into Pdf, which no case expects, so an error shows up as an
    // ordinary mismatch with the case's name.
    for (const auto& c : cases) EXPECT_EQ(ebook::decide_kind(c.bytes, "a.txt").value_or(ImportKind::Pdf), ImportKind::Text) << c.what;
    for (const auto& c : cases) EXPECT_EQ(ebook::decode_text_file(c.bytes), c.text) << c.what;
}

TEST(TextImport, ALineIsAParagraphAndAFormFeedAPage) {
    // A line end closes a paragraph and does not open another, so "a\nb\n" gives two entries, not
    // three. CRLF counts as one end. A form feed closes an open line, but right after a line end
    // it adds only the break and no empty paragraph.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> expected;
    } cases[] = {
        {"plain lines", "a\nb\n", {"a", "b"}},
        {"no final line end", "a\nb", {"a", "b"}},
        {"blank lines stay", "a\n\n\nb", {"a", "", "", "b"}},
        {"CRLF and CR", "a\r\nb\rc", {"a", "b", "c"}},
        {"form feed inside a line", "a\fb", {"a", "<break>", "b"}},
        {"form feed after a line end", "a\n\fb\n", {"a", "<break>", "b"}},
        {"tabs kept", "x\ty", {"x\ty"}},
    };
    for (const auto& c : cases) EXPECT_EQ(paragraphs(ebook::text_to_flow(c.text)), c.expected) << c.what;
}

TEST(TextImport, ConvertsToPagesOfA4) {
    // Two form feeds part the text into three pages.
    auto doc = ebook::convert_to_pdf(ImportKind::Text, "one\ftwo\fthree");
    ASSERT_TRUE(doc) << pdf::core_error_text(doc.error());
    auto pages = doc->qpdf().getAllPages();
    ASSERT_EQ(pages.size(), 3u);
    // The first and last page are compared as written in the PDF, so a size that changed after a
    // break would show.
    EXPECT_EQ(pages[0].getKey("/MediaBox").unparse(), pages[2].getKey("/MediaBox").unparse());
    // The A4 width, 210 mm / 25.4 * 72 = 595.276 points, with a small tolerance for rounding.
    EXPECT_NEAR(pages[0].getKey("/MediaBox").getArrayItem(2).getNumericValue(), 595.276, 0.01);
}

TEST(ImportDispatch, AnExcelWorkbookBecomesPagesAndAWordDocumentIsRefusedAsOne) {
    const auto bytes = pdf::read_file_bytes(std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "office" / "sample.xlsx");
    ASSERT_TRUE(bytes);
    auto doc = ebook::convert_to_pdf(ImportKind::Excel, *bytes);
    ASSERT_TRUE(doc) << pdf::core_error_text(doc.error());
    EXPECT_EQ(doc->qpdf().getAllPages().size(), 1u);
    const auto word = pdf::read_file_bytes(std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "office" / "sample.docx");
    ASSERT_TRUE(word);
    auto word_doc = ebook::convert_to_pdf(ImportKind::Word, *word);
    ASSERT_TRUE(word_doc) << pdf::core_error_text(word_doc.error());
    EXPECT_GE(word_doc->qpdf().getAllPages().size(), 1u);
    // The workbook's bytes are passed as Word on purpose: the kind asked for does not override
    // what the content is, and the refusal names the real format.
    auto as_excel = ebook::convert_to_pdf(ImportKind::Word, *bytes);
    ASSERT_FALSE(as_excel);
    EXPECT_EQ(pdf::core_error_text(as_excel.error()), "This is an Excel workbook, not a Word document.");
    // Asking for Excel gives the same Rich Text sentence that a Word request gets, so the advice
    // to save as .docx does not depend on the kind.
    auto refused = ebook::convert_to_pdf(ImportKind::Excel, "{\\rtf1 hello}");
    ASSERT_FALSE(refused);
    EXPECT_EQ(pdf::core_error_text(refused.error()), "This is a Rich Text document (.rtf). Open it in Word and save it as .docx first.");
}

TEST(ComicImport, APagePerGoodPictureInNameOrder) {
    // p10 is added before p2 and would also sort first letter by letter, so the expected order
    // needs the numbers compared as numbers. The capital .PNG must still count as a picture.
    zip::ZipWriter writer;
    ASSERT_TRUE(writer.add_file("pages/p10.jpg", flow_test::make_jpeg(40, 8), false));
    ASSERT_TRUE(writer.add_file("pages/p2.PNG", flow_test::make_png(20, 8), true));
    // Thirty bytes end inside the checksum of the PNG header chunk (8 + 4 + 4 + 13 = 29), so the
    // file starts like a picture but cannot be decoded. It is left out without failing the book.
    ASSERT_TRUE(writer.add_file("pages/p3.png", flow_test::make_png(20, 8).substr(0, 30), true));
    ASSERT_TRUE(writer.add_file("ComicInfo.xml", "<ComicInfo/>", true));
    auto bytes = writer.finish();
    ASSERT_TRUE(bytes);
    ASSERT_EQ(ebook::decide_kind(*bytes, "a.cbz").value_or(ImportKind::Pdf), ImportKind::ComicZip);
    auto doc = ebook::convert_to_pdf(ImportKind::ComicZip, *bytes);
    ASSERT_TRUE(doc) << pdf::core_error_text(doc.error());
    auto pages = doc->qpdf().getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    // p2 (20 wide) before p10 (40 wide).
    EXPECT_LT(pages[0].getKey("/MediaBox").getArrayItem(2).getNumericValue(),
              pages[1].getKey("/MediaBox").getArrayItem(2).getNumericValue());

    // When no picture at all can be decoded, the result is an error and not a document without
    // pages.
    zip::ZipWriter broken;
    ASSERT_TRUE(broken.add_file("a.jpg", "not a picture", false));
    auto only_bad = broken.finish();
    ASSERT_TRUE(only_bad);
    auto none = ebook::convert_to_pdf(ImportKind::ComicZip, *only_bad);
    ASSERT_FALSE(none);
    // Only the opening sentence is pinned; whatever the message says after it may change without
    // breaking this test.
    EXPECT_TRUE(pdf::core_error_text(none.error()).starts_with("This comic book has no pictures that can be shown."))
        << pdf::core_error_text(none.error());
}

// Pages in every format the decoders read are shown; the notice names the others.
TEST(ComicImport, GifBmpAndWebPPagesAreShownAndTheOthersNamed) {
    zip::ZipWriter writer;
    ASSERT_TRUE(writer.add_file("01.png", flow_test::make_png(20, 8), true));
    ASSERT_TRUE(writer.add_file("02.gif", flow_test::one_pixel_gif, true));
    ASSERT_TRUE(writer.add_file("03.bmp", flow_test::make_bmp(30, 6), true));
    ASSERT_TRUE(writer.add_file("04.webp", "RIFF\x10\0\0\0WEBPVP8 ", true));
    ASSERT_TRUE(writer.add_file("05.gif", "GIF89a broken", true));
    ASSERT_TRUE(writer.add_file("06.webp", flow_test::make_webp(12, 5), true));
    auto bytes = writer.finish();
    ASSERT_TRUE(bytes);
    ASSERT_EQ(ebook::decide_kind(*bytes, "a.cbz").value_or(ImportKind::Pdf), ImportKind::ComicZip);
    auto converted = ebook::convert_file(ImportKind::ComicZip, *bytes);
    ASSERT_TRUE(converted) << pdf::core_error_text(converted.error());
    auto pages = converted->document.qpdf().getAllPages();
    ASSERT_EQ(pages.size(), 4u);
    std::vector<double> widths;
    for (auto& page : pages) widths.push_back(page.getKey("/MediaBox").getArrayItem(2).getNumericValue());
    // Pixel widths times 0.75: 20 gives 15, 1 gives 0.75, 30 gives 22.5 and 12 gives 9. The order
    // follows the names, with 04 and 05 missing.
    EXPECT_EQ(widths, (std::vector<double>{15, 0.75, 22.5, 9}));
    // The BMP's colour, not its byte order: blue-green-red in the file, RGB in the PDF.
    auto image = pages[2].getKey("/Resources").getKey("/XObject").getKey("/Im0");
    // qpdf_dl_all undoes every filter on the stream, so the first three bytes are the red, green
    // and blue of the first pixel.
    const auto samples = image.getStreamData(qpdf_dl_all);
    ASSERT_GE(samples->getSize(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(samples->getBuffer()), 3), "\xC0\x40\x20");
    EXPECT_EQ(converted->left_out, "2 pages could not be shown: 04.webp, 05.gif.");

    zip::ZipWriter all_good;
    ASSERT_TRUE(all_good.add_file("a.gif", flow_test::one_pixel_gif, true));
    // With nothing left out the notice is the empty string, so a caller can test for that before
    // showing it.
    auto good = ebook::convert_file(ImportKind::ComicZip, all_good.finish().value());
    ASSERT_TRUE(good);
    EXPECT_EQ(good->left_out, "");
    // A long list is cut to keep the notice short: of seven names the first five are written out
    // and the other two only counted.
    EXPECT_EQ(ebook::pages_not_shown_note({"a", "b", "c", "d", "e", "f", "g"}),
              "7 pages could not be shown: a, b, c, d, e and 2 more.");
}

TEST(ImportDispatch, CopyProtectedBooksAreRefusedAsSuch) {
    const std::string protected_text = "This book is copy-protected and cannot be opened here.";
    // Packs a bare EPUB; an empty argument leaves encryption.xml out altogether. If packing fails
    // the result is "", and the failure is reported by the EXPECT lines or by the wrong refusal
    // text later.
    auto epub = [](const std::string& encryption) {
        zip::ZipWriter writer;
        EXPECT_TRUE(writer.add_file("mimetype", "application/epub+zip", false));
        EXPECT_TRUE(writer.add_file("META-INF/container.xml", "<container/>", true));
        if (!encryption.empty()) { EXPECT_TRUE(writer.add_file("META-INF/encryption.xml", encryption, true)); }
        return writer.finish().value_or("");
    };
    // The smallest encryption.xml that names one algorithm for one file, so the cases differ in
    // nothing but the algorithm.
    auto method = [](const std::string& algorithm) {
        return "<encryption><EncryptedData><EncryptionMethod Algorithm=\"" + algorithm +
               "\"/><CipherData><CipherReference URI=\"x\"/></CipherData></EncryptedData></encryption>";
    };
    // All four books are refused, and the sentence tells which check stopped them. "Damaged" means
    // the protection check let the book pass, as it must when only the font embedding algorithm is
    // listed. An encryption.xml that cannot be parsed counts as protected.
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        // Past the check, these packages without container.xml are damaged books.
        {"plain book", epub(""), "This EPUB book is damaged and cannot be read."},
        {"obfuscated fonts only", epub(method("http://www.idpf.org/2008/embedding")), "This EPUB book is damaged and cannot be read."},
        {"encrypted content", epub(method("http://www.w3.org/2001/04/xmlenc#aes128-cbc")), protected_text},
        {"unreadable encryption.xml", epub("<encryption"), protected_text},
    };
    for (const auto& c : cases) {
        auto doc = ebook::convert_to_pdf(ImportKind::Epub, c.bytes);
        ASSERT_FALSE(doc) << c.what;
        EXPECT_EQ(pdf::core_error_text(doc.error()), c.text) << c.what;
    }

    // A Mobipocket database whose first record says it is encrypted (type 2), then none.
    std::string mobi(78, '\0');
    mobi.replace(60, 8, "BOOKMOBI");
    mobi += "\0\0\0\x58\0\0\0\0"s;  // record 0 at byte 88
    mobi += "\0\0"s;
    mobi += std::string(16, '\0');
    // The encryption type is a big-endian 16-bit number at offset 12 of record 0, so its low byte
    // is at 13.
    mobi[88 + 13] = 2;
    auto kindle = ebook::convert_to_pdf(ImportKind::Kindle, mobi);
    ASSERT_FALSE(kindle);
    EXPECT_EQ(pdf::core_error_text(kindle.error()), protected_text);
    // With type 0 the protection check passes, and the same bytes now fail for having no readable
    // book in them.
    mobi[88 + 13] = 0;
    kindle = ebook::convert_to_pdf(ImportKind::Kindle, mobi);
    ASSERT_FALSE(kindle);
    EXPECT_EQ(pdf::core_error_text(kindle.error()), "This e-book is damaged and cannot be read.");
    // Cutting at 95 leaves 7 bytes of record 0, which ends before the encryption type at offset
    // 12. That has to read as damage, not as protection.
    kindle = ebook::convert_to_pdf(ImportKind::Kindle, mobi.substr(0, 95));
    ASSERT_FALSE(kindle);
    EXPECT_EQ(pdf::core_error_text(kindle.error()), "This e-book is damaged and cannot be read.");
}

// A picture book's spine lists its pictures: each becomes a page of the picture's own size,
// by what its bytes are, never a page of their bytes as text. An SVG page that places a
// picture shows it; one that draws nothing here, and a part that is no picture and no
// markup, are named in the notice. A type nothing here shows is replaced by its fallback.
TEST(EpubImport, SpinePicturesBecomePagesOfTheirOwnSize) {
    const std::string jpeg = flow_test::make_jpeg(160, 120);  // a page of 120 x 90 points
    const std::string png = flow_test::make_png(200, 300);    // 150 x 225
    // The link points at a picture and not at a chapter, so it works only if the picture's page
    // can be the target of a link. The style sheet is what brings in the vertical writing for the
    // notice.
    const std::string chapter =
        R"(<html xmlns="http://www.w3.org/1999/xhtml"><head><link rel="stylesheet" href="style.css"/></head>)"
        R"(<body><p>Opening words <a href="page2.png">to the second picture</a></p></body></html>)";
    const std::string fallback = R"(<html xmlns="http://www.w3.org/1999/xhtml"><body><p>Fallback words</p></body></html>)";
    // Holds nothing but a reference to page1.jpg, so its page should come out just like that
    // picture's, 120 x 90 points.
    const std::string cover = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)"
                              R"(<image xlink:href="page1.jpg" width="160" height="120"/></svg>)";
    const std::string drawing = R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="10" height="10"/></svg>)";
    // An empty fallback means the manifest entry gets no fallback attribute.
    struct Item {
        const char* id;
        const char* href;
        const char* type;
        std::string bytes;
        const char* fallback = "";
    };
    // The order here is also the reading order. "odd" and "noise" claim to be XHTML but hold a PNG
    // and stray bytes, so trusting the declared type would give wrong pages for both.
    const std::vector<Item> items = {
        {"c1", "chapter1.xhtml", "application/xhtml+xml", chapter},
        {"p1", "page1.jpg", "image/jpeg", jpeg},
        {"p2", "page2.png", "image/png", png},
        {"odd", "mislabelled.xhtml", "application/xhtml+xml", png},
        {"cover", "cover.svg", "image/svg+xml", cover},
        {"drawing", "drawing.svg", "image/svg+xml", drawing},
        {"noise", "noise.xhtml", "application/xhtml+xml", "\x01\x02 not markup at all \xC3\x28"},
        {"pdf", "insert.pdf", "application/pdf", "%PDF-1.4 stands in for a part shown elsewhere", "fb"},
        {"fb", "fallback.xhtml", "application/xhtml+xml", fallback},
    };
    zip::ZipWriter writer;
    EXPECT_TRUE(writer.add_file("mimetype", "application/epub+zip", false));
    EXPECT_TRUE(writer.add_file("META-INF/container.xml",
                                R"(<container><rootfiles><rootfile full-path="OEBPS/book.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)",
                                true));
    std::string manifest = R"(<item id="css" href="style.css" media-type="text/css"/>)", spine;
    for (const auto& item : items) {
        // The s suffix makes the first piece a std::string, without which + would be adding
        // pointers. *item.fallback looks at the first character, which is zero for an empty
        // string.
        manifest += "<item id=\""s + item.id + "\" href=\"" + item.href + "\" media-type=\"" + item.type + "\"" +
                    (*item.fallback ? " fallback=\""s + item.fallback + "\"" : "") + "/>";
        // The fallback chapter stays out of the spine, so its page can appear only in place of
        // insert.pdf. The s suffix compares the text and not the pointers.
        if (item.id != "fb"s) spine += "<itemref idref=\""s + item.id + "\"/>";
        EXPECT_TRUE(writer.add_file("OEBPS/"s + item.href, item.bytes, true));
    }
    // The prefixed property name and the space before the colon check that vertical writing is
    // recognised in this spelling too.
    EXPECT_TRUE(writer.add_file("OEBPS/style.css", "body { -epub-writing-mode : vertical-rl; }", true));
    EXPECT_TRUE(writer.add_file("OEBPS/book.opf", R"(<package><metadata><title>Pictures</title></metadata><manifest>)" + manifest +
                                                      "</manifest><spine>" + spine + "</spine></package>",
                                true));
    auto converted = ebook::convert_file(ImportKind::Epub, writer.finish().value());
    ASSERT_TRUE(converted) << pdf::core_error_text(converted.error());
    // Both remarks share one string, the one about the text first. Parts are named by their full
    // path in the archive, not by the href in the manifest.
    EXPECT_EQ(converted->left_out,
              "Text written vertically is set horizontally. 2 pages could not be shown: OEBPS/drawing.svg, OEBPS/noise.xhtml.");

    auto pages = converted->document.qpdf().getAllPages();
    // Eight parts are in the spine; the drawing and the noise give no page, which leaves six.
    ASSERT_EQ(pages.size(), 6u);
    // Each page as "width x height" and whether it shows a picture and no text.
    std::vector<std::string> shown;
    for (auto& page : pages) {
        auto box = page.getKey("/MediaBox");
        auto data = page.getKey("/Contents").getStreamData();
        const std::string content(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        // BT opens a text object in a PDF content stream, so a page without it draws no text. This
        // is what catches picture bytes set as words.
        const bool picture = page.getKey("/Resources").getKey("/XObject").isDictionary() && content.find("BT") == std::string::npos;
        shown.push_back(fmt::format("{} x {}{}", box.getArrayItem(2).getNumericValue(), box.getArrayItem(3).getNumericValue(),
                                    picture ? " picture" : ""));
    }
    // In order: the chapter on A4, page1, page2, the mislabelled PNG at the same size as page2,
    // the cover at the size of page1, and the fallback chapter on A4.
    EXPECT_EQ(shown, (std::vector<std::string>{"595.276 x 841.89", "120 x 90 picture", "150 x 225 picture", "150 x 225 picture",
                                               "120 x 90 picture", "595.276 x 841.89"}));
    // The first chapter's link lands on the second picture's page.
    auto annots = pages[0].getKey("/Annots");
    ASSERT_TRUE(annots.isArray() && annots.getArrayNItems() == 1);
    // The first entry of /Dest is the target page. Comparing object numbers proves it is the very
    // page of page2.png, since the mislabelled copy after it has the same size.
    EXPECT_EQ(annots.getArrayItem(0).getKey("/Dest").getArrayItem(0).getObjGen(), pages[2].getObjGen());
}
