/*
 * Follows XML text from raw bytes to a tree and back: decoding to UTF-8, parsing, entity decoding,
 * the depth limit, queries on the tree and escaping. The first tests use hand-written strings, the
 * later ones parts unpacked from fixture packages. parse_ok and parse_failure reduce a parser
 * result to a tree or to an error text that can be compared directly. The queries take a span of
 * sibling nodes and hand out pointers into the tree, so the tree has to outlive whatever they
 * return.
 */
#include "core/xml/xml.hpp"

#include "core/base/utf.hpp"
#include "core/package/package.hpp"
#include "core/zip/zip.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace core;
using namespace core::pdf;
using xml::XmlNode;
using namespace std::string_literals;

namespace {

// Wraps a node as a list of one, so that a query looks at the node itself and not just at its
// children. The span owns nothing: the node must stay alive while the span is used.
std::span<const XmlNode> one(const XmlNode& node) { return {&node, 1}; }

// A failed parse is recorded without ending the test, and the placeholder element lets the caller
// go on without touching an empty result.
XmlNode parse_ok(std::string_view text) {
    auto root = xml::parse(text);
    EXPECT_TRUE(root.has_value()) << text << ": " << (root ? "" : root.error().text);
    return root ? std::move(*root) : XmlNode::element("failed");
}

// Success comes back as "(parsed)", so one string comparison covers both outcomes. A failure of
// any kind other than Damaged fails the test even when its text matches.
std::string parse_failure(std::string_view text, size_t max_depth = xml::no_depth_limit) {
    auto root = xml::parse(text, max_depth);
    if (root) return "(parsed)";
    EXPECT_EQ(root.error().kind, CoreErrorKind::Damaged);
    return root.error().text;
}

// Builds the complete message, so the comparisons also pin the sentence around the reason.
std::string reason(const char* why) { return std::string("A part of the file cannot be read (") + why + ")."; }

// All opening strings come first, then all closing ones: depth 2 gives <a><a></a></a>. Text added
// to open therefore lands inside its own level.
std::string nested(size_t depth, std::string_view open = "<a>", std::string_view close = "</a>") {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

std::string office_part(const char* package, const char* part) {
    // The buffer is overwritten by the next call. The result is a string of its own, so callers
    // can hold several parts at once.
    static std::string bytes;
    bytes = test::read_file(std::string(PELAGRIN_FIXTURES_DIR) + "/office/" + package);
    auto archive = zip::Archive::parse(bytes);
    EXPECT_TRUE(archive.has_value());
    if (!archive) return {};
    auto* entry = zip::find_entry(archive->entries, part);
    EXPECT_NE(entry, nullptr) << part;
    if (!entry) return {};
    auto data = zip::read_entry(bytes, *entry);
    EXPECT_TRUE(data.has_value()) << part;
    return data ? xml::decode_text(*data) : std::string();
}

}  // namespace

TEST(XmlDecodeText, ByteOrderMarksGiveTheSameText) {
    const std::string plain = "<p>caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80</p>";
    const std::string be = "\xFE\xFF" + base::utf16be_encode(base::utf8_decode(plain));
    std::string le = be;
    // Swapping the two bytes of every unit turns the big-endian text into little-endian, mark
    // included: FE FF becomes FF FE. The emoji's two surrogates keep their order, since bytes move
    // only within a unit.
    for (size_t i = 0; i + 1 < le.size(); i += 2) std::swap(le[i], le[i + 1]);
    EXPECT_EQ(xml::decode_text(plain), plain);
    EXPECT_EQ(xml::decode_text("\xEF\xBB\xBF" + plain), plain);
    EXPECT_EQ(xml::decode_text(le), plain);
    EXPECT_EQ(xml::decode_text(be), plain);
    // An odd last byte is lost, nothing else.
    EXPECT_EQ(xml::decode_text(le + "A"), plain);
    // The s suffix keeps the zero byte; as a plain literal it would end the string at once and
    // append nothing.
    EXPECT_EQ(xml::decode_text(be + "\0"s), plain);
}

TEST(XmlDecodeText, IsLossyNeverFailing) {
    // FF can't occur in UTF-8 and C3 lacks its second byte, so each becomes U+FFFD (EF BF BD). The
    // literal is split because b would otherwise be read as a further hex digit of \xFF.
    EXPECT_EQ(xml::decode_text("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(xml::decode_text("\xFF\xFE\x00\xD8" "A\x00"s), "\xEF\xBF\xBD" "A");  // lone surrogate
    EXPECT_EQ(xml::decode_text(""), "");
    // The first two bytes of a three-byte mark are one cut-off sequence and give one replacement
    // character, not two.
    EXPECT_EQ(xml::decode_text("\xEF\xBB"), "\xEF\xBF\xBD");
}

// The doctype holds ">" both as the end of inner declarations and inside a quoted default, and
// neither may end it early. Once the root closes, the rest is ignored, even a second element,
// which a strict XML parser would refuse.
TEST(XmlParse, SkipsPrologueDoctypeAndEverythingOutsideTheRoot) {
    auto root = parse_ok(
        "\xEF\xBB\xBF\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE r [ <!ELEMENT r EMPTY> <!ATTLIST r a CDATA \"x>y\"> ]>\n"
        "<!-- before -->stray text<r/>after<second><x/></second>");
    EXPECT_EQ(root.name, "r");
    EXPECT_TRUE(root.children.empty());
    EXPECT_TRUE(root.attributes.empty());
}

TEST(XmlParse, BuildsTextElementsAndCdataInOrder) {
    auto root = parse_ok(
        "<w:doc xmlns:w=\"urn:w\"> <e/> <p>a &lt;b&gt; <!-- gone --><?pi gone?>c<![CDATA[<x>&amp;]]><![CDATA[]]></p>"
        "<q>line\r\nend </q  ></w:doc>");
    EXPECT_EQ(root.name, "w:doc");
    // White space between elements is kept as text, so the five children are a space, e, a space,
    // p and q. Code that wants elements by position has to skip the text nodes.
    ASSERT_EQ(root.children.size(), 5u);
    EXPECT_FALSE(root.children[0].is_element());
    EXPECT_EQ(root.children[0].text, " ");
    EXPECT_EQ(root.children[1].name, "e");
    EXPECT_EQ(root.children[2].text, " ");
    const XmlNode& p = root.children[3];
    // The comment and the instruction leave no node, yet the text before and after them stays in
    // two nodes instead of being joined.
    ASSERT_EQ(p.children.size(), 4u);
    EXPECT_EQ(p.children[0].text, "a <b> ");
    EXPECT_EQ(p.children[1].text, "c");
    EXPECT_EQ(p.children[2].text, "<x>&amp;");  // CDATA is not decoded
    EXPECT_EQ(p.children[3].text, "");          // an empty section still gives a node
    // The line end stays CR LF instead of being reduced to LF, and spaces before the ">" of a
    // closing tag are accepted.
    EXPECT_EQ(xml::text_content(root.children[4].children), "line\r\nend ");
}

TEST(XmlParse, ReadsAttributesAsWritten) {
    auto root = parse_ok("<t bare one='1 &amp; 2' two=x/y three = \"a<b&c\" bare =q last/>");
    // Repeated names are all kept in written order, so bare appears twice, first with an empty
    // value and then with q. Spaces around "=" are allowed, and a "<" or a lone "&" in a quoted
    // value is plain text.
    std::vector<xml::XmlAttribute> expected = {
        {"bare", ""}, {"one", "1 & 2"}, {"two", "x"}, {"three", "a<b&c"}, {"bare", "q"}, {"last", ""},
    };
    // "two=x/y": the unquoted value ends at "/", and the lone "/" is skipped, leaving "y" a bare name.
    expected.insert(expected.begin() + 3, {"y", ""});
    EXPECT_EQ(root.attributes, expected);

    // A value with no name before its "=" is dropped along with the sign, and the attributes after
    // it are still read.
    auto dropped = parse_ok("<t =\"gone\" a=1 =/>");
    EXPECT_EQ(dropped.attributes, (std::vector<xml::XmlAttribute>{{"a", "1"}}));
}

TEST(XmlParse, ReportsEachFailure) {
    // Some pairs are easy to confuse. In "<!-->" the opening dashes don't also count as the
    // closing ones, so the comment stays open. A closing tag with nothing open is a mismatch, not
    // an empty file. Input without any element counts as empty, even if it holds text, comments or
    // instructions.
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"<a><!-- open", "comment without end"},
        {"<a><!--></a>", "comment without end"},
        {"<a><![CDATA[ open</a>", "CDATA without end"},
        {"<?xml version='1.0'", "instruction without end"},
        {"<!DOCTYPE a [ <!ENTITY x '>'> ", "declaration without end"},
        {"<a></a", "tag without end"},
        {"<a b='1'", "tag without end"},
        {"<a", "tag without end"},
        {"<a></b>", "tags do not match"},
        {"</a>", "tags do not match"},
        {"<a><b></a></b>", "tags do not match"},
        {"< a></a>", "tag without a name"},
        {"<a><", "tag without a name"},
        {"<a>text<=x></a>", "tag without a name"},
        {"<a b=\"1></a>", "attribute without end"},
        {"<a><b></b>", "the end is missing"},
        {"", "it is empty"},
        {"just text &amp; no tags", "it is empty"},
        {"<!-- only --><?pi x?>", "it is empty"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_failure(c.text), reason(c.why)) << c.text;
}

TEST(XmlEntities, DecodesTheKnownFormsAndLeavesTheRest) {
    // The fields are std::string because "&#0;" decodes to a zero byte, which would cut a C string
    // short. Decoding makes one pass, so "&amp;amp;" stops at "&amp;". A plus sign before the
    // digits is accepted and a minus is not. Surrogates, values above 10FFFF and names longer than
    // 10 bytes stay as written.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;&nbsp;", "<>&\"'\xC2\xA0"},
        {"&#x41;&#X6a;&#66;&#+65;&#x+41;&#0;x", "AjBAA\0x"s},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"&amp;amp;", "&amp;"},
        {"&#xD800;&#x110000;&#-65;&#x;&#;&#12a;&#xG;", "&#xD800;&#x110000;&#-65;&#x;&#;&#12a;&#xG;"},
        {"&unknown;&LT;&abcdefghijk;&a;", "&unknown;&LT;&abcdefghijk;&a;"},
        {"&#0000000065;", "&#0000000065;"},  // a name of 11 bytes
        {"&#000000065;", "A"},                // 10 bytes
        {"a & b &amp c;", "a & b &amp c;"},
        {"&&&lt;", "&&<"},
        {"tail&", "tail&"},
    };
    for (const auto& c : cases) EXPECT_EQ(xml::decode_entities(c.in), c.out) << c.in;
}

TEST(XmlEntities, DefinitionsInADoctypeAreNeverExpanded) {
    // The classic exponential-entity and external-entity attacks: the declarations are
    // skipped and their references stay as written, so the text never grows.
    std::string doctype = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        doctype += "<!ENTITY lol" + std::to_string(i) + " \"";
        // Each level names the one below ten times, and lol1 names lol itself. Expanded, lol9
        // would be 10^9 copies of "lol", about 3 GB from a few hundred bytes.
        for (int k = 0; k < 10; ++k) doctype += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        doctype += "\">";
    }
    doctype += "<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>";
    auto root = parse_ok(doctype + "<lolz a=\"&lol9;\">&lol9;&xxe;</lolz>");
    EXPECT_EQ(xml::text_content(root.children), "&lol9;&xxe;");
    EXPECT_EQ(xml::attribute(root.attributes, "a"), "&lol9;");
}

TEST(XmlDepth, TheParserCountsOpenElements) {
    EXPECT_EQ(package::max_xml_depth, 200u);
    // The limit is inclusive: 200 open elements pass and the 201st fails.
    EXPECT_TRUE(package::parse_xml_limited(nested(200)).has_value());
    auto deep = package::parse_xml_limited(nested(201));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().text, reason("it is nested too deeply"));
    // Empty elements and siblings are no nesting.
    std::string empties = "<r>", siblings = "<r>";
    for (int i = 0; i < 1000; ++i) {
        empties += "<e/>";
        siblings += "<f></f>";
    }
    // 199 opening tags of 3 bytes put offset 597 exactly between the innermost opening tag and the
    // first closing one. There r becomes level 200, so its 1000 empty children would break the
    // limit if they counted as a level.
    EXPECT_TRUE(package::parse_xml_limited(nested(199).insert(199 * 3, empties + "</r>")).has_value());
    EXPECT_TRUE(package::parse_xml_limited(siblings + "</r>").has_value());
    EXPECT_TRUE(package::parse_xml_limited(nested(200, "<a><e/>", "</a>")).has_value());
}

TEST(XmlDepth, MarkupThatWouldFoolASeparateScanIsCountedAsParsed) {
    // A quote inside an unquoted value is ordinary text to the parser; a scan for ">"
    // outside quotes would pair it with the next tag's quote and miss every other level.
    EXPECT_EQ(parse_failure(nested(300, "<a v=x\"y>", "</a>"), 200), reason("it is nested too deeply"));
    // "<!-->" opens a comment that the parser ends only at a later "-->".
    EXPECT_EQ(parse_failure("<r><!--><a><a><a>--></r>", 2), "(parsed)");
    // Quoted ">" and "/>" inside attribute values neither end nor close a tag.
    EXPECT_EQ(parse_failure(nested(3, "<a v='/>' w=\">\">", "</a>"), 2), reason("it is nested too deeply"));
    // The same markup two levels deep passes, which shows that the failure at three comes from the
    // depth and not from the quoted characters.
    EXPECT_EQ(parse_failure(nested(2, "<a v='/>' w=\">\">", "</a>"), 2), "(parsed)");
}

TEST(XmlDepth, VeryDeepTreesAreBuiltWalkedAndFreedWithoutRecursion) {
    // Far deeper than any call stack could follow.
    constexpr size_t depth = 300'000;
    // Every level holds an "x" and, apart from the innermost, one child element. That gives one
    // byte of text per level and two children at the root.
    std::string text = nested(depth, "<a>x", "</a>");
    auto root = xml::parse(text);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(xml::text_content(one(*root)).size(), depth);
    std::vector<const XmlNode*> found;
    xml::descendants_named(one(*root), "a", found);
    EXPECT_EQ(found.size(), depth);
    // The first match is the root itself, by address: the query points at the caller's nodes and
    // makes no copies.
    EXPECT_EQ(found.front(), &*root);
    // After the move, found.front() refers to a moved-from node, so found isn't used again.
    // Freeing the tree at the end of the scope belongs to the test: one nested destructor call per
    // level would need 300,000 frames.
    XmlNode moved = std::move(*root);
    EXPECT_EQ(moved.children.size(), 2u);
}

TEST(XmlQueries, AttributePrefersAnExactName) {
    // r:id stands before id in the markup, so taking the first match on the part after the colon
    // would return "rel" for "id". That looser match applies when no exact name exists, as for
    // val. Case must agree.
    auto root = parse_ok("<e r:id=\"rel\" id=\"plain\" x:val=\"1\"/>");
    EXPECT_EQ(xml::attribute(root.attributes, "id"), "plain");
    EXPECT_EQ(xml::attribute(root.attributes, "r:id"), "rel");
    EXPECT_EQ(xml::attribute(root.attributes, "val"), "1");
    EXPECT_EQ(xml::attribute(root.attributes, "ID"), std::nullopt);
    auto only_prefixed = parse_ok("<e r:id=\"rel\"/>");
    EXPECT_EQ(xml::attribute(only_prefixed.attributes, "id"), "rel");
}

TEST(XmlQueries, WalksInDocumentOrder) {
    auto root = parse_ok("<w:p>A<w:r><w:t>B</w:t><t>C</t></w:r><x:t>D<w:t>E</w:t></x:t>F</w:p>");
    EXPECT_EQ(xml::text_content(one(root)), "ABCDEF");
    std::vector<const XmlNode*> found;
    xml::descendants_named(one(root), "t", found);
    std::string order;
    // Matches come in the order their opening tags appear, whatever the prefix, and a match is
    // searched in turn: x:t gives "DE", then its inner w:t gives "E" again. Code that joins the
    // text of all matches would count such nested text twice.
    for (const auto* node : found) order += xml::text_content(node->children) + "|" + node->name + " ";
    EXPECT_EQ(order, "B|w:t C|t DE|x:t E|w:t ");
    found.clear();
    xml::descendants_named(one(root), "p", found);
    EXPECT_EQ(found, std::vector<const XmlNode*>{&root});
    // The query appends to the vector and doesn't clear it. "T" matches nothing, as case counts,
    // so the size stays 1 from the search for "p".
    xml::descendants_named(root.children, "T", found);
    EXPECT_EQ(found.size(), 1u);
    // Takes direct children only and leaves out the text nodes "A" and "F"; the t elements deeper
    // down aren't listed.
    auto refs = xml::element_refs(root.children);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0]->name, "w:r");
    EXPECT_EQ(refs[1]->name, "x:t");
}

TEST(XmlEscape, MakesTextSafeForElementsAndAttributes) {
    // Control characters such as 01 and 1F are dropped, while tab, line feed, carriage return and
    // 7F pass through.
    EXPECT_EQ(xml::escape("a<b & \"c\" 'd' >\x01\x1F\t\n\r\x7F\xC3\xA9"), "a&lt;b &amp; &quot;c&quot; 'd' &gt;\t\n\r\x7F\xC3\xA9");
    // What is escaped reads back unchanged, inside text and inside an attribute.
    const std::string text = "R&D <\"quoted\"> it's";
    // Apostrophes aren't escaped, so the result fits an attribute only between double quotes, as
    // here. Inside single quotes the one in "it's" would end the value early.
    auto root = parse_ok("<e a=\"" + xml::escape(text) + "\">" + xml::escape(text) + "</e>");
    EXPECT_EQ(xml::attribute(root.attributes, "a"), text);
    EXPECT_EQ(xml::text_content(root.children), text);
}

TEST(XmlRealParts, LibreOfficeWordExcelAndEpubParts) {
    auto document = xml::parse(office_part("sample.docx", "word/document.xml"));
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->name, "w:document");
    std::vector<const XmlNode*> runs;
    xml::descendants_named(one(*document), "t", runs);
    std::string words;
    // The runs are joined with nothing between them, so a phrase split over several runs is still
    // found, and "Apples12" spans texts that follow each other directly.
    for (const auto* t : runs) words += xml::text_content(t->children);
    EXPECT_NE(words.find("Package sample"), std::string::npos);
    EXPECT_NE(words.find("Plain text & markup: a <tag> in words, caf\xC3\xA9 and \xE6\x97\xA5\xE6\x9C\xAC."), std::string::npos);
    EXPECT_NE(words.find("Apples12"), std::string::npos);

    auto rels = xml::parse(office_part("sample.docx", "word/_rels/document.xml.rels"));
    ASSERT_TRUE(rels.has_value());
    std::vector<const XmlNode*> relationships;
    xml::descendants_named(one(*rels), "Relationship", relationships);
    ASSERT_FALSE(relationships.empty());
    for (const auto* r : relationships) {
        auto target = xml::attribute(r->attributes, "Target");
        ASSERT_TRUE(target.has_value());
        // Targets are relative to the folder of the part that the relationships belong to, here
        // word/, not to the _rels folder they are stored in.
        EXPECT_FALSE(zip::resolve_part_path("word/", *target).empty());
    }

    auto strings = xml::parse(office_part("sample.xlsx", "xl/sharedStrings.xml"));
    ASSERT_TRUE(strings.has_value());
    std::vector<const XmlNode*> items;
    xml::descendants_named(one(*strings), "si", items);
    // Has to be an ASSERT: items[3] below would read past the end of a shorter list.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(xml::text_content(items[3]->children), "Pears & plums");

    auto container = package::parse_xml_limited(office_part("sample.epub", "META-INF/container.xml"));
    ASSERT_TRUE(container.has_value());
    std::vector<const XmlNode*> rootfiles;
    xml::descendants_named(one(*container), "rootfile", rootfiles);
    ASSERT_EQ(rootfiles.size(), 1u);
    EXPECT_EQ(xml::attribute(rootfiles[0]->attributes, "full-path"), "OEBPS/content.opf");
    auto section = package::parse_xml_limited(office_part("sample.epub", "OEBPS/sections/section0001.xhtml"));
    ASSERT_TRUE(section.has_value());
    EXPECT_NE(xml::text_content(one(*section)).find("caf\xC3\xA9 and \xE6\x97\xA5\xE6\x9C\xAC"), std::string::npos);
}

TEST(XmlRealParts, XpsPagesAndSequences) {
    // XPS parts as that format writes them: UTF-16 with a byte-order mark is common.
    const std::string page =
        "<FixedPage Width=\"816\" Height=\"1056\" xmlns=\"http://schemas.microsoft.com/xps/2005/06\" xml:lang=\"en-US\">\r\n"
        " <Canvas RenderTransform=\"1,0,0,1,0,0\">\r\n"
        "  <Path Data=\"F1 M 10,10 L 100,10 100,100 Z\" Fill=\"#FF000000\"/>\r\n"
        "  <Glyphs OriginX=\"96\" OriginY=\"120\" FontRenderingEmSize=\"12\" FontUri=\"../Resources/Fonts/A%201.odttf#x\"\r\n"
        "          UnicodeString=\"{}Hello &amp; welcome\" Fill=\"#FF000000\"/>\r\n"
        " </Canvas>\r\n"
        "</FixedPage>\r\n";
    std::string utf16 = "\xFF\xFE";
    // Adding a zero byte after each character gives UTF-16LE only because the page is pure ASCII;
    // a UTF-8 sequence would be split into wrong units.
    for (char c : page) {
        utf16 += c;
        utf16 += '\0';
    }
    auto root = package::parse_xml_limited(xml::decode_text(utf16));
    ASSERT_TRUE(root.has_value());
    std::vector<const XmlNode*> glyphs;
    xml::descendants_named(one(*root), "Glyphs", glyphs);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(xml::attribute(glyphs[0]->attributes, "UnicodeString"), "{}Hello & welcome");
    // "../" removes Pages/, "%20" becomes a space and the "#x" fragment is dropped.
    EXPECT_EQ(zip::resolve_part_path("Documents/1/Pages/", *xml::attribute(glyphs[0]->attributes, "FontUri")),
              "Documents/1/Resources/Fonts/A 1.odttf");
    EXPECT_EQ(xml::attribute(root->attributes, "lang"), "en-US");

    auto sequence = package::parse_xml_limited(
        "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
        "<DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/></FixedDocumentSequence>");
    ASSERT_TRUE(sequence.has_value());
    std::vector<const XmlNode*> refs;
    xml::descendants_named(one(*sequence), "DocumentReference", refs);
    ASSERT_EQ(refs.size(), 1u);
    // A leading slash starts at the package root whatever the base folder is, and the result
    // carries no slash, as entry names in the archive have none.
    EXPECT_EQ(zip::resolve_part_path("", *xml::attribute(refs[0]->attributes, "Source")), "Documents/1/FixedDocument.fdoc");
}

TEST(XmlRobustness, EveryPrefixOfARealPartFailsCleanly) {
    const std::string part = office_part("sample.docx", "word/document.xml");
    // office_part returns an empty string when it fails; without this check the loop would then
    // run zero times and pass.
    ASSERT_GT(part.size(), 1000u);
    const std::string prefix = "A part of the file cannot be read (";
    size_t parsed = 0;
    for (size_t n = 0; n < part.size(); ++n) {
        // The view ends after n bytes with no terminator, and a cut may fall inside a multi-byte
        // character. Length 0 is covered; the whole part isn't.
        auto root = xml::parse(std::string_view(part).substr(0, n));
        if (root) {
            ++parsed;
            continue;
        }
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with the prefix.
        ASSERT_EQ(root.error().text.rfind(prefix, 0), 0u) << n;
    }
    // Only cuts inside the trailing line end leave the root whole.
    EXPECT_LE(parsed, 2u);
}
