/*
 * Opens Word and Excel packages, follows the relationships between their parts and reads those
 * parts within size and depth limits. open_package checks the leading bytes, then the archive's
 * entries, and either returns the archive or an error that tells the user what the file is
 * instead. Readers then go from a part to its relationships and on to the targets those name. XML
 * parts pass twice over the same text: a token scan that builds nothing counts tags and depth, and
 * the parser makes the tree only if the counts hold.
 */
#include "core/package/package.hpp"

#include "core/base/utf.hpp"
#include "core/package/tags.hpp"

#include <algorithm>

namespace core::package {

namespace {

std::string_view description(OfficeKind kind) { return kind == OfficeKind::Word ? "a Word document" : "an Excel workbook"; }
std::string_view extension(OfficeKind kind) { return kind == OfficeKind::Word ? ".docx" : ".xlsx"; }

pdf::CoreError not_this_kind(OfficeKind kind) {
    return pdf::CoreError::unsupported("This file is not " + std::string(description(kind)) + " (" + std::string(extension(kind)) +
                                   "), or it is damaged.");
}

// The encryption test comes first because a password-protected .docx or .xlsx is itself a compound
// file and should get the password message. The stream names are looked for anywhere in the bytes;
// the file's directory is not read. The search minds case, so "Book" is not found inside
// "Workbook" and needs its own test.
pdf::CoreError compound_file_refusal(std::string_view bytes, OfficeKind expected) {
    if (is_encrypted_package(bytes)) return password_protected_error();
    if (contains_utf16_name(bytes, "WordDocument")) {
        return pdf::CoreError::unsupported("This is a document in the old Word format (.doc). Open it in Word and save it as .docx first.");
    }
    if (contains_utf16_name(bytes, "Workbook") || contains_utf16_name(bytes, "Book")) {
        return pdf::CoreError::unsupported(
            "This is a workbook in the old Excel format (.xls). Open it in Excel and save it as .xlsx first.");
    }
    return pdf::CoreError::unsupported("This file is in an old office format. Open it in its program and save it as " +
                                   std::string(extension(expected)) + " first.");
}

// Form feed as well, as the tag-name and attribute readers and the XML parser take it.
bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool ends_name(char c) { return is_space(c) || c == '/' || c == '=' || c == '>'; }

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view directory_of(std::string_view part) {
    const auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : part.substr(0, slash);
}

// The tag's text after "<" through its closing ">" or "/>", or none when the text ends first.
std::optional<size_t> start_tag_end(std::string_view text, size_t i, bool& self_closing) {
    i = tag_name_end(text, i).value_or(text.size());
    for (;;) {
        while (i < text.size() && is_space(text[i])) ++i;
        if (i >= text.size()) return std::nullopt;
        if (text[i] == '/') {
            // Only "/" directly before ">" closes the element; any other slash is passed over as
            // if it were a space.
            if (i + 1 < text.size() && text[i + 1] == '>') {
                self_closing = true;
                return i + 2;
            }
            ++i;
            continue;
        }
        if (text[i] == '>') return i + 1;
        // A stray "=" where a name should be is passed over; the scan always moves on.
        i = std::max(tag_name_end(text, i).value_or(text.size()), i + 1);
        while (i < text.size() && is_space(text[i])) ++i;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && is_space(text[i])) ++i;
            if (i >= text.size()) return std::nullopt;
            if (text[i] == '"' || text[i] == '\'') {
                // The value runs to the same kind of quote that opened it, so a ">" inside it does
                // not end the tag, as in <a b="x>y">.
                const auto close = text.find(text[i], i + 1);
                if (close == std::string_view::npos) return std::nullopt;
                i = close + 1;
            } else {
                i = tag_name_end(text, i).value_or(text.size());
            }
        }
    }
}

}  // namespace

pdf::CoreResult<xml::XmlNode> parse_xml_limited(std::string_view text) { return xml::parse(text, max_xml_depth); }

// Puts a zero byte after each character, which is UTF-16 little-endian for ASCII names only:
// "Book" is searched as 8 bytes.
bool contains_utf16_name(std::string_view bytes, std::string_view name) {
    std::string wide;
    for (char c : name) {
        wide += c;
        wide += '\0';
    }
    return bytes.find(wide) != std::string_view::npos;
}

// Needs a main part that is really there, either at its usual name or where the package's
// relationships point. The empty default makes both prefix tests fail when no relationship leads
// to an entry. Word is tested first, so an archive with both main parts counts as Word.
std::optional<OfficeKind> package_office_kind(const zip::ZipArchive& archive) {
    const std::string main = main_part_name(archive, "");
    if (zip::find_entry(archive.entries, "word/document.xml") || main.starts_with("word/")) return OfficeKind::Word;
    if (zip::find_entry(archive.entries, "xl/workbook.xml") || main.starts_with("xl/")) return OfficeKind::Excel;
    return std::nullopt;
}

// Judges a package whose main part may be missing, from its folders and then its content types.
// Use it to word an error, not to decide that a file can be read.
std::optional<OfficeKind> intended_office_kind(const zip::ZipArchive& archive) {
    auto folder = [&](std::string_view prefix) {
        return std::ranges::any_of(archive.entries, [&](const zip::ZipEntry& e) {
            // The name must be longer than the prefix, which keeps the comparison inside the name
            // and means a bare "word/" folder entry does not count. Only the name's letters are
            // folded, so prefixes are given in lower case.
            return e.name.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), e.name.begin(), [](char a, char b) {
                       return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
                   });
        });
    };
    if (folder("word/")) return OfficeKind::Word;
    if (folder("xl/")) return OfficeKind::Excel;
    // Only the head of the content types is read: the main part's type comes first in
    // what Word and Excel write, and a huge part costs nothing.
    if (const auto* types = zip::find_entry(archive.entries, "[Content_Types].xml")) {
        auto head = zip::read_entry_prefix(archive.bytes, *types, 64 * 1024);
        if (head && head->find("wordprocessingml") != std::string::npos) return OfficeKind::Word;
        if (head && head->find("spreadsheetml") != std::string::npos) return OfficeKind::Excel;
    }
    return std::nullopt;
}

// Expects the form file_extension returns: lower case and without the dot.
std::optional<OfficeKind> office_kind_of_extension(std::string_view extension) {
    for (std::string_view word : {"docx", "docm", "dotx", "dotm"})
        if (extension == word) return OfficeKind::Word;
    for (std::string_view excel : {"xlsx", "xlsm", "xltx", "xltm"})
        if (extension == excel) return OfficeKind::Excel;
    return std::nullopt;
}

// The signature alone would also match old .doc and .xls files, so one of the two encryption
// stream names must be present as well.
bool is_encrypted_package(std::string_view bytes) {
    return bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") &&
           (contains_utf16_name(bytes, "EncryptionInfo") || contains_utf16_name(bytes, "EncryptedPackage"));
}

pdf::CoreError password_protected_error() {
    return pdf::CoreError::of(pdf::CoreErrorKind::PasswordRequired,
        "This file is protected with a password. Open it in Word or Excel, remove the password and save it again.");
}

pdf::CoreError damaged_package_error(OfficeKind kind) {
    return pdf::CoreError::damaged_part(kind == OfficeKind::Word ? "Word document" : "Excel workbook");
}

pdf::CoreResult<zip::ZipArchive> open_package(std::string_view bytes, OfficeKind expected) {
    if (bytes.size() < 4) return std::unexpected(not_this_kind(expected));
    // The second signature is the end record with which a ZIP archive without entries begins; such
    // a file goes on to be refused as not the expected kind.
    if (bytes.starts_with(std::string_view("PK\x03\x04", 4)) || bytes.starts_with(std::string_view("PK\x05\x06", 4))) {
        auto archive = zip::Archive::parse(bytes);
        if (!archive) return std::unexpected(not_this_kind(expected));
        const auto found = package_office_kind(*archive);
        if (!found) {
            // An archive with word/styles.xml but no main document is called damaged when Word is
            // expected, and not an Excel workbook when Excel is. An archive that shows no kind
            // equals neither.
            if (intended_office_kind(*archive) == expected) return std::unexpected(damaged_package_error(expected));
            return std::unexpected(not_this_kind(expected));
        }
        const OfficeKind actual = *found;
        if (actual == expected) return archive;
        if (actual == OfficeKind::Word) {
            return std::unexpected(
                pdf::CoreError::unsupported("This is a Word document, not " + std::string(description(expected)) + "."));
        }
        return std::unexpected(
            pdf::CoreError::unsupported("This is an Excel workbook, not " + std::string(description(expected)) + "."));
    }
    if (bytes.size() >= 8 && bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        return std::unexpected(compound_file_refusal(bytes, expected));
    }
    if (bytes.starts_with("{\\rtf")) {
        return std::unexpected(
            pdf::CoreError::unsupported("This is a Rich Text document (.rtf). Open it in Word and save it as .docx first."));
    }
    return std::unexpected(not_this_kind(expected));
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". The empty source name stands for the
// package itself and gives "_rels/.rels".
std::string relationships_part_name(std::string_view source_part) {
    const auto slash = source_part.rfind('/');
    if (slash == std::string_view::npos) return "_rels/" + std::string(source_part) + ".rels";
    return std::string(source_part.substr(0, slash)) + "/_rels/" + std::string(source_part.substr(slash + 1)) + ".rels";
}

// Relative targets start from the source part's folder: "../drawings/drawing1.xml" named in
// "xl/worksheets/sheet1.xml" gives "xl/drawings/drawing1.xml". A leading slash means the package
// root, and the rest is then taken as written. The result has no leading slash, as entry names
// have none.
std::string resolve_target(std::string_view source_part, std::string_view target) {
    if (target.starts_with('/')) return std::string(target.substr(1));
    std::vector<std::string_view> segments;
    auto walk = [&](std::string_view path, bool dots) {
        size_t start = 0;
        // With "<=" an empty path or one ending in a slash makes a last round with an empty
        // segment, which is skipped.
        while (start <= path.size()) {
            size_t end = path.find('/', start);
            if (end == std::string_view::npos) end = path.size();
            const auto segment = path.substr(start, end - start);
            if (segment.empty() || (dots && segment == ".")) {
            } else if (dots && segment == "..") {
                // A ".." too many stays at the package root.
                if (!segments.empty()) segments.pop_back();
            } else {
                segments.push_back(segment);
            }
            start = end + 1;
        }
    };
    walk(directory_of(source_part), false);
    walk(target, true);
    std::string out;
    for (const auto segment : segments) {
        if (!out.empty()) out += '/';
        out += segment;
    }
    return out;
}

// A relationships part that is missing or cannot be parsed gives an empty map, not an error, so
// callers fall back on their default names.
RelationshipMap read_relationships(const zip::ZipArchive& archive, std::string_view source_part) {
    RelationshipMap map;
    const std::string name = relationships_part_name(source_part);
    if (!zip::find_entry(archive.entries, name)) return map;
    auto root = read_part_xml(archive, name);
    if (!root) return map;
    for (const auto& child : root->children) {
        if (!child.is_element() || xml::local_name(child.name) != "Relationship") continue;
        Relationship rel;
        const auto mode = xml::attribute(child.attributes, "TargetMode").value_or("");
        rel.external = mode.size() == 8 && std::equal(mode.begin(), mode.end(), "external", [](char a, char b) {
                           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
                       });
        const auto target = xml::attribute(child.attributes, "Target").value_or("");
        // An external target is an address outside the package, so it is kept as written and must
        // not be looked up as a part.
        rel.target = rel.external ? std::string(target) : resolve_target(source_part, target);
        const auto type = xml::attribute(child.attributes, "Type").value_or("");
        // Only the last segment of the type is kept, so a type ending in "/relationships/image"
        // becomes "image" and the namespace before it does not matter.
        rel.type = std::string(type.substr(type.rfind('/') == std::string_view::npos ? 0 : type.rfind('/') + 1));
        // When an Id occurs twice the later relationship wins; those without an Id share the empty
        // key.
        map.insert_or_assign(std::string(xml::attribute(child.attributes, "Id").value_or("")), std::move(rel));
    }
    return map;
}

// A relationship counts only if its target is in the archive. The default is returned unchecked,
// so callers may still find no such part.
std::string main_part_name(const zip::ZipArchive& archive, std::string_view default_name) {
    for (const auto& [id, rel] : read_relationships(archive, "")) {
        if (rel.type == "officeDocument" && !rel.external && zip::find_entry(archive.entries, rel.target)) return rel.target;
    }
    return std::string(default_name);
}

// Takes the first internal relationship of the type in the map's order. Unlike main_part_name it
// does not look whether the target exists.
std::string relationship_target(const RelationshipMap& map, std::string_view type, std::string_view default_name) {
    for (const auto& [id, rel] : map) {
        if (!rel.external && rel.type == type) return rel.target;
    }
    return std::string(default_name);
}

pdf::CoreResult<std::string> read_part_bytes(const zip::ZipArchive& archive, std::string_view part, uint64_t limit) {
    const auto* entry = zip::find_entry(archive.entries, part);
    if (!entry)
        return std::unexpected(
            pdf::CoreError::damaged("The file is incomplete: its part " + std::string(part) + " is missing."));
    // The declared size is checked before inflating, so a part that admits to being too large
    // costs nothing.
    if (entry->uncompressed_size > limit) return std::unexpected(pdf::CoreError::too_large());
    auto bytes = zip::read_entry(archive.bytes, *entry);
    if (!bytes) return std::unexpected(bytes.error());
    // The size is checked again on the real bytes, since the declared one is only what the archive
    // states.
    if (bytes->size() > limit) return std::unexpected(pdf::CoreError::too_large());
    return bytes;
}

// Counts depth and start tags over the raw text first, because a small part can hold a great many
// elements and each would become a node in the tree. Passing either limit gives the too-large
// error before any node is made.
pdf::CoreResult<xml::XmlNode> read_part_xml(const zip::ZipArchive& archive, std::string_view part) {
    auto bytes = read_part_bytes(archive, part, tree_part_limit);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string text = xml::decode_text(*bytes);
    bytes->clear();
    size_t depth = 0;
    size_t start_tags = 0;
    std::string_view cursor = text;
    for (;;) {
        const auto token = next_raw_token(cursor);
        // The scan also ends at markup it cannot read; the parser below then judges the whole
        // text.
        if (token.kind == RawXmlToken::Kind::End) break;
        if (token.kind == RawXmlToken::Kind::Start) {
            ++start_tags;
            // A self-closing tag has no end tag to lower the depth again, so it counts only as a
            // start tag.
            if (!token.self_closing) ++depth;
            if (depth > max_part_depth || start_tags > max_part_start_tags) return std::unexpected(pdf::CoreError::too_large());
        } else if (token.kind == RawXmlToken::Kind::EndTag && depth > 0) {
            --depth;
        }
    }
    // The parser keeps its own count, so markup this scan reads differently still cannot
    // bring a deeper tree through.
    auto root = xml::parse(text, max_part_depth);
    // The parser's depth error is known only by its wording. If that message changes, this test
    // must change with it, or parts nested too deeply are reported with the parser's own error.
    if (!root && pdf::core_error_text(root.error()).find("nested too deeply") != std::string::npos) {
        return std::unexpected(pdf::CoreError::too_large());
    }
    return root;
}

// Looks at the given nodes only, not below them, and ignores the prefix, so "title" finds
// "dc:title". The pointer is into the caller's nodes and lasts no longer than they do.
const xml::XmlNode* first_element(std::span<const xml::XmlNode> nodes, std::string_view local) {
    for (const auto& node : nodes) {
        if (node.is_element() && xml::local_name(node.name) == local) return &node;
    }
    return nullptr;
}

// A title is optional, so a missing or unreadable properties part gives an empty one and the
// conversion goes on.
std::string read_title(const zip::ZipArchive& archive) {
    if (!zip::find_entry(archive.entries, "docProps/core.xml")) return {};
    auto root = read_part_xml(archive, "docProps/core.xml");
    if (!root) return {};
    const auto* title = first_element(root->children, "title");
    return title ? std::string(base::trim_unicode_white_space(xml::text_content(std::span(title, 1)))) : std::string();
}

// Cuts the next token off the front of `cursor`, which is the only state between calls. Names,
// tags and texts are views into the caller's text, which must outlive them, and entities in them
// are left undecoded. Comments, processing instructions and declarations are skipped. Broken
// markup ends the scan without an error.
RawXmlToken next_raw_token(std::string_view& cursor) {
    RawXmlToken token;
    auto end = [&] {
        // Emptying the cursor makes every later call return End as well.
        cursor = {};
        return RawXmlToken{};
    };
    for (;;) {
        const auto lt = cursor.find('<');
        // Text after the last tag is not returned.
        if (lt == std::string_view::npos) return end();
        if (lt > 0) {
            token.kind = RawXmlToken::Kind::Text;
            token.text = cursor.substr(0, lt);
            cursor.remove_prefix(lt);
            return token;
        }
        if (cursor.starts_with("<!--")) {
            // The search starts behind the opening "<!--", so its own dashes cannot serve as the
            // close.
            const auto close = cursor.find("-->", 4);
            if (close == std::string_view::npos) return end();
            cursor.remove_prefix(close + 3);
            continue;
        }
        if (cursor.starts_with("<![CDATA[")) {
            const auto close = cursor.find("]]>", 9);
            if (close == std::string_view::npos) return end();
            token.kind = RawXmlToken::Kind::Text;
            // Tells the caller that "&amp;" in this text is meant literally, as XML expands no
            // entities in CDATA.
            token.cdata = true;
            token.text = cursor.substr(9, close - 9);
            cursor.remove_prefix(close + 3);
            return token;
        }
        if (cursor.starts_with("<?")) {
            const auto close = cursor.find("?>", 2);
            if (close == std::string_view::npos) return end();
            cursor.remove_prefix(close + 2);
            continue;
        }
        // Must come after the comment and CDATA tests, which begin with the same two characters.
        // Brackets are counted because a DOCTYPE may hold declarations in [ ], and a ">" in there
        // does not end it.
        if (cursor.starts_with("<!")) {
            int brackets = 0;
            size_t i = 2;
            for (; i < cursor.size(); ++i) {
                if (cursor[i] == '[') ++brackets;
                else if (cursor[i] == ']') --brackets;
                else if (cursor[i] == '>' && brackets <= 0) break;
            }
            if (i >= cursor.size()) return end();
            cursor.remove_prefix(i + 1);
            continue;
        }
        if (cursor.starts_with("</")) {
            const auto close = cursor.find('>', 2);
            if (close == std::string_view::npos) return end();
            token.kind = RawXmlToken::Kind::EndTag;
            // XML allows space before the ">", so "</w:p >" still gives "w:p".
            token.name = trim_ascii(cursor.substr(2, close - 2));
            cursor.remove_prefix(close + 1);
            return token;
        }
        // A "<" that no name follows, as in "a < b", ends the scan.
        if (cursor.size() < 2 || ends_name(cursor[1])) return end();
        bool self_closing = false;
        const auto close = start_tag_end(cursor, 1, self_closing);
        if (!close) return end();
        token.kind = RawXmlToken::Kind::Start;
        token.name = cursor.substr(1, tag_name_end(cursor, 1).value_or(cursor.size()) - 1);
        // The tag goes from the name through the closing ">": <a b="1"/> gives a b="1"/>.
        token.tag = cursor.substr(1, *close - 1);
        token.self_closing = self_closing;
        cursor.remove_prefix(*close);
        return token;
    }
}

}  // namespace core::package
