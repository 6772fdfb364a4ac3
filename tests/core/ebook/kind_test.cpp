/*
 * Checks how ebook::decide_kind tells the kind of a file from its bytes and its name, mostly with
 * tables of cases. Helpers build the input in memory, as zip archives or as a mark at a chosen
 * offset, and decided() turns either outcome into one string that a table row can hold. The tables
 * go from leading bytes and plain text to the parts of packages and then to encrypted or damaged
 * Office files. Smaller tests cover the notice for a misnamed PDF, the limited read of a zip entry
 * and the display names.
 */
#include "core/ebook/kind.hpp"
#include "core/pdf/document.hpp"
#include "core/zip/zip.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <utility>
#include <vector>

using namespace core;
using ebook::ImportKind;
using namespace std::string_literals;

namespace {

// Parts are written in the order given. The checks are EXPECT because ASSERT cannot be used in a
// function that returns a value. If finishing the archive fails, the result is an empty string.
// With no parts at all it makes a valid empty archive, which the Office cases use.
std::string zipped(const std::vector<std::pair<std::string, std::string>>& parts, bool compress = true) {
    zip::ZipWriter writer;
    for (const auto& [name, data] : parts) EXPECT_TRUE(writer.add_file(name, data, compress).has_value());
    auto bytes = writer.finish();
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::string();
}

// Puts text so that its first byte lies at offset. The filler matters: 'x' leaves the result
// readable as text, while a NUL or \x01 makes it binary, so a missed mark ends in a refusal
// instead of kind 9.
std::string at(size_t offset, std::string_view text, char fill = 'x') { return std::string(offset, fill) + std::string(text); }

// One row of a table. The rows fill the fields by position, so their order must stay.
struct Case {
    const char* what;
    std::string bytes;
    std::string name;
    std::string expected;  // "kind N" or the refusal text
};

// The number is the enumerator's value, so reordering ImportKind breaks the expectations in every
// table here. Only the text of an error is kept; its kind has to be tested on decide_kind
// directly.
std::string decided(const std::string& bytes, const std::string& name) {
    auto kind = ebook::decide_kind(bytes, name);
    return kind ? "kind " + std::to_string(static_cast<int>(*kind)) : pdf::core_error_text(kind.error());
}

const std::string other_bin = "Files of the kind .bin cannot be opened.";
const std::string pictures_only = "Of pictures, only PNG and JPEG can be opened.";
// Not valid UTF-8: E9 and E8 each announce a longer sequence, but a space and an "m" follow them.
const std::string latin1 = "caf\xE9 cr\xE8me\n";

}  // namespace

TEST(ImportKindSniff, DecidesEveryCaseInOrder) {
    // The s suffix keeps the NUL and what follows it. Without it the string would end after the
    // second "line", and the cases for NUL bytes would test plain text.
    const std::string nul_text = "line one\nline\0two\n"s;
    // The five characters "%PDF-" placed at 1,019 end exactly at byte 1,024; placed at 1,020 they
    // end one byte later and no longer count. Some rows differ only in the name: "BM" is refused
    // as a picture only with .bmp, in either case, and Windows-1252 text passes without an
    // extension or as .csv but not as .bin. Valid UTF-8 passes even as .bin. The cut marks, such
    // as seven bytes of BOOKMOBI, show that a mark must be complete.
    const std::vector<Case> cases = {
        {"empty", "", "a.pdf", "The file is empty."},
        {"header at 0", "%PDF-1.7\n", "a.bin", "kind 0"},
        {"header after 1,019 bytes", at(1019, "%PDF-1.4"), "a", "kind 0"},
        {"header past the window is text", at(1020, "%PDF-1.4"), "a", "kind 9"},
        {"header past the window, binary", at(1020, "%PDF-1.4", '\x01'), "a.bin", other_bin},
        {"one byte", "x", "a", "kind 9"},
        {"one control byte", "\x01", "", "This kind of file cannot be opened."},
        {"three-byte JPEG", "\xFF\xD8\xFF", "a", "kind 8"},
        {"two bytes FF D8", "\xFF\xD8", "a.bin", other_bin},
        {"PNG", "\x89PNG\r\n\x1A\n....", "a.dat", "kind 8"},
        {"JPEG", "\xFF\xD8\xFF\xE0rest", "a", "kind 8"},
        {"Mobipocket", at(60, "BOOKMOBIxxxx", '\0'), "a.mobi", "kind 4"},
        {"PalmDOC", at(60, "TEXtREAdxxxx", '\0'), "a.pdb", "kind 4"},
        {"Mobipocket mark too short", at(60, "BOOKMOB", '\0'), "a.mobi", "Files of the kind .mobi cannot be opened."},
        {"RAR4", "Rar!\x1A\x07\x00"s, "a.cbr", "kind 6"},
        {"RAR5", "Rar!\x1A\x07\x01\x00"s, "a.cbr", "kind 6"},
        {"RAR5 cut", "Rar!\x1A\x07\x01"s, "a.cbr", "Files of the kind .cbr cannot be opened."},
        {"old Office", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0"s, "a.doc",
         "This is a file in the old Office format (.doc, .xls, .ppt). Open it in its program and save it as .docx, .xlsx or "
         "PDF first."},
        {"RTF", "{\\rtf1\\ansi}", "a.rtf", "Rich Text files (.rtf) cannot be opened. Save the file as .docx or PDF first."},
        {"GIF", "GIF8", "a.gif", pictures_only},
        {"BMP", "BM\x10\0\0\0"s, "a.BMP", pictures_only},
        {"BM without its extension", "BMtext", "a.dat", "kind 9"},
        {"WebP", "RIFF\x10\0\0\0WEBPVP"s, "a.webp", pictures_only},
        {"TIFF little", "II*\0\x08\0\0\0"s, "a", pictures_only},
        {"TIFF big", "MM\0*\0\0\0\x08"s, "a", pictures_only},
        {"NUL in a .txt", nul_text, "a.txt", "Files of the kind .txt cannot be opened."},
        {"NUL after a UTF-16 mark", "\xFF\xFE" + nul_text, "a.txt", "kind 9"},
        {"UTF-16 big-endian mark", "\xFE\xFF\0a\0b"s, "a.bin", "kind 9"},
        {"escape and form feed are text", "a\x1B[1m\f\v\tb\r\n", "a.bin", "kind 9"},
        {"Windows-1252 without extension", latin1, "README", "kind 9"},
        {"Windows-1252 as .csv", latin1, "a.CSV", "kind 9"},
        {"Windows-1252 as .bin", latin1, "a.bin", other_bin},
        {"UTF-8 as .bin", "caf\xC3\xA9\n", "a.bin", "kind 9"},
        {"overlong UTF-8 as .bin", "\xC0\xAF", "a.bin", other_bin},
        {"name ending in a dot", latin1, "a.", "kind 9"},
    };
    // EXPECT lets the remaining rows run after a failure, and the label tells which row it was.
    for (const auto& c : cases) EXPECT_EQ(decided(c.bytes, c.name), c.expected) << c.what;
}

TEST(ImportKindSniff, AMultiByteCharacterCutByTheWindowIsNotUtf8) {
    // Only the first 65,536 bytes are tested, as they are.
    const std::string e_acute = "\xC3\xA9";
    // 65,534 letters and the two bytes of the character fill the window exactly. With one letter
    // more, only C3 is inside, an unfinished sequence, so the text is not UTF-8 and the name .bin
    // gets it refused.
    EXPECT_EQ(decided(std::string(65534, 'a') + e_acute, "a.bin"), "kind 9");
    EXPECT_EQ(decided(std::string(65535, 'a') + e_acute, "a.bin"), other_bin);
    // FF occurs nowhere in UTF-8. After 65,536 letters it lies just outside the window and goes
    // unseen; after 65,535 it is the last byte tested.
    EXPECT_EQ(decided(std::string(65536, 'a') + "\xFF", "a.bin"), "kind 9");
    EXPECT_EQ(decided(std::string(65535, 'a') + "\xFF", "a.bin"), other_bin);
}

TEST(ImportKindSniff, PackagesByTheirParts) {
    const std::string png = "\x89PNG\r\n\x1A\n";
    // Many archives here also hold a picture, which alone would make them a comic book (kind 5),
    // so these rows fix the precedence: document parts win over pictures. Letter case is ignored
    // for the Word and XPS part names but not for the ppt/ folder. The pictures are bare
    // signatures, and one row has PNG bytes under a .jpg name, so the decision does not depend on
    // a picture that can be decoded.
    const std::vector<Case> cases = {
        {"Word beats pictures", zipped({{"word/document.xml", "<w/>"}, {"media/a.png", png}}), "a.zip", "kind 1"},
        {"Word by case", zipped({{"Word/Document.XML", "<w/>"}}), "a.zip", "kind 1"},
        {"Excel", zipped({{"xl/workbook.xml", "<x/>"}}), "a.xlsx", "kind 2"},
        {"EPUB by container", zipped({{"META-INF/container.xml", "<c/>"}}), "a.epub", "kind 3"},
        {"EPUB by mimetype", zipped({{"mimetype", "application/epub+zip"}, {"x.png", png}}, false), "a", "kind 3"},
        {"other mimetype", zipped({{"mimetype", "application/vnd.oasis"}, {"x.png", png}}), "a", "kind 5"},
        {"XPS", zipped({{"Documents/1/Pages/1.FPAGE", "<p/>"}}), "a.xps", "kind 7"},
        {"XPS sequence", zipped({{"FixedDocSeq.fdseq", "<p/>"}}), "a.oxps", "kind 7"},
        // Part names are free in a package: the relationships or content types tell an XPS
        // package with a picture from a comic book.
        {"XPS pages in pieces", zipped({{"Documents/1/Pages/1.fpage/[0].piece", "<p/>"}, {"a.png", png}}), "a", "kind 7"},
        {"XPS by its relationship",
         zipped({{"_rels/.rels", "<Relationships><Relationship Type=\"http://schemas.microsoft.com/xps/2005/06/"
                                 "fixedrepresentation\" Target=\"/seq.xml\"/></Relationships>"},
                 {"a.png", png}}),
         "a.xps", "kind 7"},
        {"OpenXPS by its content types",
         zipped({{"[Content_Types].xml", "<Types><Override PartName=\"/p.xml\" ContentType=\"application/"
                                         "vnd.openxps-fixedpage+xml\"/></Types>"},
                 {"a.png", png}}),
         "a.oxps", "kind 7"},
        {"PowerPoint beats pictures", zipped({{"ppt/slides/slide1.xml", "<s/>"}, {"ppt/media/a.png", png}}), "a.pptx",
         "PowerPoint files cannot be opened. Save the presentation as PDF in PowerPoint first."},
        {"ppt/ in another case is no slide", zipped({{"PPT/a.xml", "<s/>"}, {"a.jpg", png}}), "a", "kind 5"},
        {"OpenDocument", zipped({{"content.xml", "<c/>"}, {"META-INF/manifest.xml", "<m/>"}, {"Pictures/a.png", png}}),
         "a.odt", "OpenDocument files (.odt, .ods) cannot be opened. Save the file as .docx, .xlsx or PDF first."},
        {"comic", zipped({{"p/01.JPEG", "\xFF\xD8\xFF"}, {"ComicInfo.xml", "<c/>"}}), "a.cbz", "kind 5"},
        {"nothing to show", zipped({{"a.txt", "hello"}}), "a.zip",
         "This archive holds nothing that can be shown as pages (no PNG or JPEG pictures, no document)."},
    };
    for (const auto& c : cases) EXPECT_EQ(decided(c.bytes, c.name), c.expected) << c.what;

    // Starts with the signature of a zip entry, so it is taken for an archive, and then fails to
    // parse. Only the start of the sentence is compared, since the reason after it varies.
    const std::string broken = "PK\x03\x04 not really an archive";
    EXPECT_TRUE(decided(broken, "a.zip").starts_with("The archive cannot be read: ")) << decided(broken, "a.zip");
    // An XPS document cut short is still one: its first parts are whole.
    const std::string whole = zipped({{"FixedDocSeq.fdseq", "<s/>"}, {"Documents/1/Pages/1.fpage", std::string(4000, 'x')}}, false);
    // The parts are stored uncompressed so that the cut falls inside the 4,000 bytes of the page.
    // The first part then stays complete, while the archive's directory at the end is lost.
    // Compressed, the page would shrink to a few bytes and the cut would land elsewhere.
    EXPECT_EQ(decided(whole.substr(0, whole.size() / 2), "cut.xps"), "kind 7");
    // The same bytes as above get another sentence because of the name: .xps makes it a damaged
    // XPS document instead of an unreadable archive.
    EXPECT_EQ(decided(broken, "a.xps"), "This XPS document is damaged: none of its pages can be read.");
}

TEST(ImportKindSniff, OfficeFilesAreToldByTheirRealState) {
    auto fixture = [](const char* name) {
        return pdf::read_file_bytes(std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "office" / name).value();
    };
    const std::string password =
        "This file is protected with a password. Open it in Word or Excel, remove the password and save it again.";
    const std::string word_damaged = "This Word document is damaged and cannot be read.";
    const std::string excel_damaged = "This Excel workbook is damaged and cannot be read.";
    const std::string png = "\x89PNG\r\n\x1A\n";
    const std::string docx = fixture("sample.docx");
    // Declares a main part that the archives built from it do not contain. The kind is then known
    // but there is nothing to read, which must give the sentence about damage and not the one
    // about an archive with nothing to show.
    const std::string word_types =
        R"(<Types><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
    const std::string excel_types =
        R"(<Types><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)";
    // Points to word/main.xml, so the main part has to be found through the relationship and not
    // by the usual name word/document.xml.
    const std::string main_rel =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/main.xml"/></Relationships>)";
    // What the archive holds goes before its name: pictures named .docx stay a comic book, and an
    // encrypted file is recognised even as .bin. The extension decides only when the contents tell
    // nothing, as with an empty archive. That is why the same half of sample.docx is a damaged
    // Word document or a damaged Excel workbook, depending on its name.
    const std::vector<Case> cases = {
        {"agile encryption", fixture("password-agile.docx"), "a.docx", password},
        {"standard encryption", fixture("password-standard.xlsx"), "a.xlsx", password},
        {"encrypted, named otherwise", fixture("password-agile.docx"), "a.bin", password},
        {"main part under its own name", zipped({{"_rels/.rels", main_rel}, {"word/main.xml", "<w/>"}}), "a.docx", "kind 1"},
        {"Word without its main part", zipped({{"word/styles.xml", "<s/>"}, {"word/media/a.png", png}}), "a.docx",
         word_damaged},
        {"Excel without its main part", zipped({{"xl/styles.xml", "<s/>"}}), "a.zip", excel_damaged},
        {"only the content types of Word", zipped({{"[Content_Types].xml", word_types}}), "a", word_damaged},
        {"only the content types of Excel", zipped({{"[Content_Types].xml", excel_types}}), "a", excel_damaged},
        {"an empty archive named .docx", zipped({}), "a.docx", word_damaged},
        {"an empty archive named .xlsm", zipped({}), "a.XLSM", excel_damaged},
        {"cut short, named .docx", docx.substr(0, docx.size() / 2), "a.docx", word_damaged},
        {"cut short, named .xlsx", docx.substr(0, docx.size() / 2), "a.xlsx", excel_damaged},
        {"pictures named .docx are a comic", zipped({{"01.png", png}}), "a.docx", "kind 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(decided(c.bytes, c.name), c.expected) << c.what;
    // decided() drops the kind of the error, so it is checked here on its own: a password is a
    // different failure from damage, not just a different sentence.
    EXPECT_EQ(ebook::decide_kind(fixture("password-agile.docx"), "a.docx").error().kind, pdf::CoreErrorKind::PasswordRequired);
    EXPECT_EQ(ebook::decide_kind(zipped({}), "a.docx").error().kind, pdf::CoreErrorKind::Damaged);
    // A cut archive with another name keeps the archive's own words.
    EXPECT_TRUE(decided(docx.substr(0, docx.size() / 2), "a.zip").starts_with("The archive cannot be read: "));
}

TEST(ImportKindSniff, AFileNamedPdfThatIsNotOneSaysSo) {
    const std::pair<ImportKind, std::string> cases[] = {
        {ImportKind::Text, "This file is not a PDF; it was opened as text."},
        {ImportKind::Word, "This file is not a PDF; it was opened as a Word document."},
        {ImportKind::Excel, "This file is not a PDF; it was opened as an Excel workbook."},
        {ImportKind::Xps, "This file is not a PDF; it was opened as an XPS document."},
        {ImportKind::Picture, "This file is not a PDF; it was opened as a picture."},
        {ImportKind::Pdf, ""},
    };
    // The notice follows from the kind that was decided, and the extension counts in upper case
    // too. An empty string means there is nothing to tell, as for a real PDF.
    for (const auto& [kind, notice] : cases) EXPECT_EQ(ebook::misnamed_pdf_notice(kind, "Report.PDF"), notice);
    EXPECT_EQ(ebook::misnamed_pdf_notice(ImportKind::Text, "notes.txt"), "");
    // The name alone does not make a PDF: four letters of text under .pdf are decided as text,
    // which is the situation the notice describes.
    EXPECT_EQ(decided("oops", "oops.pdf"), "kind 9");
}

TEST(ImportKindSniff, TheMimetypeTestInflatesOnlyWhatItCompares) {
    // A truncated read of a 64 MiB entry: the prefix alone comes back.
    std::string zeros(size_t{64} << 20, 'a');
    zip::ZipWriter writer;
    ASSERT_TRUE(writer.add_file("mimetype", "application/epub+zip" + zeros, true).has_value());
    auto bytes = writer.finish();
    ASSERT_TRUE(bytes.has_value());
    auto archive = zip::Archive::parse(*bytes);
    ASSERT_TRUE(archive.has_value());
    // The limit of 16 ends the read right after "application/epub", in the middle of the 20
    // characters of the mimetype. Getting exactly these back shows that the limit applies to the
    // inflated bytes.
    auto head = zip::read_entry_prefix(*bytes, archive->entries[0], 16);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(*head, "application/epub");
    // The entry goes on long after "application/epub+zip" and still counts as an EPUB, so the
    // comparison covers only the beginning.
    EXPECT_EQ(decided(*bytes, "a"), "kind 3");
}

TEST(ImportKindSniff, Names) {
    EXPECT_EQ(ebook::kind_name(ImportKind::Kindle), "Kindle book");
    EXPECT_EQ(ebook::kind_name(ImportKind::ComicRar), "comic book archive");
    EXPECT_EQ(ebook::kind_name(ImportKind::Text), "text file");
}
