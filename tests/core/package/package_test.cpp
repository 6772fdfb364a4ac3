/*
 * Checks how an office package is opened, refused and read. Most tests build a small zip in memory
 * with zipped(), open it with package::open_package and then question the archive about its main
 * part, relationships, XML parts or title. Files that are not plain packages come from
 * compound_file() or from fixtures on disk, and refusal() turns their outcome into the message a
 * user would see. The raw XML scanner is tested on its own, without an archive.
 */
#include "core/package/package.hpp"
#include "core/pdf/document.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace core;
using namespace std::string_literals;

namespace {

// Packs name and content pairs into a zip in the order given. An empty list gives a valid archive
// without entries, which the refusal cases use.
std::string zipped(const std::vector<std::pair<std::string, std::string>>& parts) {
    zip::ZipWriter writer;
    for (const auto& [name, data] : parts) EXPECT_TRUE(writer.add_file(name, data, true));
    return writer.finish().value();
}

std::string office_fixture(const char* name) {
    return pdf::read_file_bytes(std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "office" / name).value();
}

// Returns the error message, or an empty string when the package opens, so a case that expects ""
// is one that must succeed.
std::string refusal(std::string_view bytes, package::OfficeKind kind) {
    auto archive = package::open_package(bytes, kind);
    return archive ? "" : pdf::core_error_text(archive.error());
}

// Builds just enough of a compound file to be recognised: the signature, 100 zero bytes and the
// stream name in two-byte characters. "Book" becomes eight bytes, B, 0, o, 0 and so on. There is
// no directory behind it, so recognition has to work from the name alone.
std::string compound_file(const std::string& stream) {
    std::string wide;
    // The `s` suffix matters: a plain "\0" would be taken as an empty C string and add nothing.
    for (char c : stream) wide += c + "\0"s;
    return "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s + std::string(100, '\0') + wide;
}

// The root element is left open. Whoever uses this appends the relationships and the closing tag.
const std::string rels_xml = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";

}  // namespace

// Each case gives the bytes, the kind asked for and the exact message. A folder name alone makes a
// package count as damaged when it fits the kind asked for, but is not enough to call it the other
// kind: xl/styles.xml by itself is a damaged workbook to Excel and simply "not a Word document" to
// Word. Old formats and protected files are named by their content, even when the other kind was
// asked for.
TEST(OfficePackage, RecognisesAndRefusesByContent) {
    const auto word = package::OfficeKind::Word;
    const auto excel = package::OfficeKind::Excel;
    const std::string not_word = "This file is not a Word document (.docx), or it is damaged.";
    const std::string not_excel = "This file is not an Excel workbook (.xlsx), or it is damaged.";
    const std::string password =
        "This file is protected with a password. Open it in Word or Excel, remove the password and save it again.";
    const std::string rtf = "This is a Rich Text document (.rtf). Open it in Word and save it as .docx first.";
    struct Case {
        std::string bytes;
        package::OfficeKind kind;
        std::string text;
    } cases[] = {
        {"abc", word, not_word},
        {"PK\x03\x04"s, word, not_word},
        {zipped({}), excel, not_excel},
        {zipped({{"content.xml", "<a/>"}}), excel, not_excel},
        {office_fixture("sample.docx"), excel, "This is a Word document, not an Excel workbook."},
        {office_fixture("sample.xlsx"), word, "This is an Excel workbook, not a Word document."},
        {office_fixture("sample.xlsx"), excel, ""},
        {compound_file("EncryptedPackage"), word, password},
        {compound_file("EncryptedPackage"), excel, password},
        {compound_file("EncryptionInfo"), word, password},
        {office_fixture("password-agile.docx"), word, password},
        {office_fixture("password-standard.xlsx"), excel, password},
        {zipped({{"word/styles.xml", "<s/>"}}), word, "This Word document is damaged and cannot be read."},
        {zipped({{"xl/styles.xml", "<s/>"}}), excel, "This Excel workbook is damaged and cannot be read."},
        {zipped({{"xl/styles.xml", "<s/>"}}), word, not_word},
        {compound_file("WordDocument"), excel, "This is a document in the old Word format (.doc). Open it in Word and save it as .docx first."},
        {compound_file("Workbook"), excel, "This is a workbook in the old Excel format (.xls). Open it in Excel and save it as .xlsx first."},
        {compound_file("Book"), word, "This is a workbook in the old Excel format (.xls). Open it in Excel and save it as .xlsx first."},
        {compound_file("PowerPoint Document"), excel,
         "This file is in an old office format. Open it in its program and save it as .xlsx first."},
        {"{\\rtf1\\ansi hello}", excel, rtf},
        {"%PDF-1.7", excel, not_excel},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.bytes, c.kind), c.text) << c.text;
}

// The error kind is checked apart from the message, so that a caller can branch on it. The
// protected workbook is opened as Word on purpose: the password is reported before the kind can
// matter.
TEST(OfficePackage, AProtectedPackageWantsAPassword) {
    for (const auto& bytes : {compound_file("EncryptedPackage"), office_fixture("password-agile.docx"),
                              office_fixture("password-standard.xlsx")}) {
        auto archive = package::open_package(bytes, package::OfficeKind::Word);
        ASSERT_FALSE(archive);
        EXPECT_EQ(archive.error().kind, pdf::CoreErrorKind::PasswordRequired);
    }
}

// The archive has no word/document.xml, so the right answer can only come from the relationship.
// Its type is not the standard address, which shows that the last segment, officeDocument,
// decides. The leading slash of the target is dropped to match the entry name.
TEST(OfficePackage, MainPartFollowsThePackageRelationships) {
    const auto bytes = zipped({
        {"_rels/.rels", rels_xml + R"(<Relationship Id="r1" Type="http://x/officeDocument" Target="/word/main.xml"/></Relationships>)"},
        {"word/main.xml", "<document/>"},
    });
    auto archive = package::open_package(bytes, package::OfficeKind::Word);
    ASSERT_TRUE(archive) << pdf::core_error_text(archive.error());
    EXPECT_EQ(package::main_part_name(*archive, "word/document.xml"), "word/main.xml");
}

// Relative targets start from the folder of the source part, here word/, and a leading slash
// starts from the package root. Climbing above the root stops there, so "../../x" gives "x".
// Percent escapes are kept as written.
TEST(OfficePackage, ResolvesTargetsAgainstTheSourcePart) {
    const std::pair<const char*, const char*> cases[] = {
        {"media/image1.png", "word/media/image1.png"}, {"../customXml/item1.xml", "customXml/item1.xml"},
        {"./styles.xml", "word/styles.xml"},           {"/word/theme/theme1.xml", "word/theme/theme1.xml"},
        {"../../x", "x"},                              {"images/a%20b.png", "word/images/a%20b.png"},
    };
    for (const auto& [target, part] : cases) EXPECT_EQ(package::resolve_target("word/document.xml", target), part) << target;
    EXPECT_EQ(package::relationships_part_name("word/document.xml"), "word/_rels/document.xml.rels");
    // An empty source part stands for the package itself.
    EXPECT_EQ(package::relationships_part_name(""), "_rels/.rels");

    const auto bytes = zipped({
        {"word/document.xml", "<document/>"},
        {"word/_rels/document.xml.rels",
         rels_xml + R"(<Relationship Id="a" Type="http://x/hyperlink" Target="HTTP://Example.com/a b" TargetMode="eXternal"/>)" +
             R"(<Relationship Id="b" Type="http://x/styles" Target="old.xml"/><Relationship Id="b" Type="http://x/styles" Target="styles.xml"/></Relationships>)"},
    });
    auto archive = package::open_package(bytes, package::OfficeKind::Word);
    ASSERT_TRUE(archive);
    const auto map = package::read_relationships(*archive, "word/document.xml");
    // Three relationships but two Ids: the later "b" replaces the earlier one, so styles.xml wins
    // over old.xml.
    ASSERT_EQ(map.size(), 2u);
    // TargetMode is matched without regard to case, and an external target is kept exactly as
    // written, not resolved against word/.
    EXPECT_TRUE(map.at("a").external);
    EXPECT_EQ(map.at("a").target, "HTTP://Example.com/a b");
    EXPECT_EQ(map.at("b").target, "word/styles.xml");
    EXPECT_EQ(package::relationship_target(map, "styles", "none"), "word/styles.xml");
    // An external relationship does not name a part, so looking it up by type gives the fallback.
    EXPECT_EQ(package::relationship_target(map, "hyperlink", "none"), "none");
    // A part without a relationships entry has an empty map, which is not an error.
    EXPECT_TRUE(package::read_relationships(*archive, "word/missing.xml").empty());
}

TEST(OfficePackage, PartsAreReadUnderTheirLimits) {
    // Puts `depth` elements around one innermost <b/>, so nested(200) is really 201 levels deep.
    auto nested = [](size_t depth) {
        std::string text;
        for (size_t i = 0; i < depth; ++i) text += "<a>";
        text += "<b/>";
        for (size_t i = 0; i < depth; ++i) text += "</a>";
        return text;
    };
    // xl/workbook.xml is there so that the archive opens as a workbook; the other entries each
    // test one limit or one reader.
    const auto bytes = zipped({
        {"xl/workbook.xml", "<workbook/>"},
        {"deep200.xml", nested(200)},
        {"deep201.xml", nested(201)},
        {"open.xml", "<r><!-- never closed <a/></r>"},
        {"exact.bin", std::string(100, 'x')},
        {"crowded.xml", [] {
             std::string text = "<r>";
             for (int i = 0; i < 2'000'000; ++i) text += "<a/>";
             return text + "</r>";
         }()},
        {"docProps/core.xml", "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\"><dc:title>\n  Quarterly\tfigures \n</dc:title></cp:coreProperties>"},
    });
    auto archive = package::open_package(bytes, package::OfficeKind::Excel);
    ASSERT_TRUE(archive);
    const std::string too_large = "This document is too large or too deeply nested to convert.";
    EXPECT_TRUE(package::read_part_xml(*archive, "deep200.xml"));
    // One part is a single level too deep. The other is only two levels deep but holds two million
    // elements. Both get the same message.
    for (const char* part : {"deep201.xml", "crowded.xml"}) {
        auto root = package::read_part_xml(*archive, part);
        ASSERT_FALSE(root) << part;
        EXPECT_EQ(pdf::core_error_text(root.error()), too_large) << part;
    }
    // The comment is not closed, so it swallows the rest of the part, and this must be reported as
    // unreadable, not as too large.
    auto open = package::read_part_xml(*archive, "open.xml");
    ASSERT_FALSE(open);
    EXPECT_NE(pdf::core_error_text(open.error()).find("A part of the file cannot be read"), std::string::npos);
    // The limit is inclusive: 100 bytes pass a limit of 100 and fail one of 99.
    EXPECT_TRUE(package::read_part_bytes(*archive, "exact.bin", 100));
    auto over = package::read_part_bytes(*archive, "exact.bin", 99);
    ASSERT_FALSE(over);
    EXPECT_EQ(pdf::core_error_text(over.error()), too_large);
    auto missing = package::read_part_bytes(*archive, "xl/styles.xml", 100);
    ASSERT_FALSE(missing);
    EXPECT_EQ(pdf::core_error_text(missing.error()), "The file is incomplete: its part xl/styles.xml is missing.");
    // Whitespace is trimmed at both ends of the title, while the tab inside it is kept.
    EXPECT_EQ(package::read_title(*archive), "Quarterly\tfigures");
}

// Each call takes one token off the front of `cursor`, and the loop ends at End. The input hides
// ">" inside a quoted entity, an attribute value and a CDATA section, where it must not close
// anything.
TEST(OfficePackage, RawScannerWalksTokensWithoutATree) {
    std::string_view cursor =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"b>\">]><a x='1>2' y=\"q\"/><!-- c --><b>t&amp;<![CDATA[<raw>]]></ b >tail";
    using K = package::RawXmlToken::Kind;
    std::vector<std::string> seen;
    for (;;) {
        const auto token = package::next_raw_token(cursor);
        if (token.kind == K::End) break;
        if (token.kind == K::Start) seen.push_back("start " + std::string(token.name) + (token.self_closing ? "/" : "") + " " + std::string(token.tag));
        if (token.kind == K::EndTag) seen.push_back("end " + std::string(token.name));
        if (token.kind == K::Text) seen.push_back((token.cdata ? "cdata " : "text ") + std::string(token.text));
    }
    // A tag's text runs from its name through the closing ">". Entities stay undecoded, the spaces
    // in "</ b >" are not part of the name, and the "tail" after the last tag is not reported.
    const std::vector<std::string> expected = {"start a/ a x='1>2' y=\"q\"/>", "start b b>", "text t&amp;", "cdata <raw>", "end b"};
    EXPECT_EQ(seen, expected);

    // A stray "=" or a form feed inside a tag once kept the scanner in place for ever.
    for (std::string_view odd : {"<a\f/>", "<a = =/>", "<a x==1>"}) {
        std::string_view rest = odd;
        const auto token = package::next_raw_token(rest);
        EXPECT_EQ(token.kind, K::Start) << odd;
        // One call must use up the whole string, so the odd characters are skipped as part of the
        // tag and not left over as text.
        EXPECT_TRUE(rest.empty()) << odd;
    }
}
