// Office packages (.docx, .xlsx) as the Word and Excel importers open them: recognition
// and refusal of what cannot be read, relationships, parts read under size and nesting
// limits, a raw token scanner for the parts too large for a tree, and the title; and the
// nesting limit of the XML the other importers read.
#pragma once

#include "core/package/budget.hpp"
#include "core/pdf/error.hpp"
#include "core/xml/xml.hpp"
#include "core/zip/zip.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace core::package {

enum class OfficeKind : uint8_t { Word, Excel };

// Parts read as a tree, and Word pictures.
inline constexpr uint64_t tree_part_limit = uint64_t{64} << 20;
// Worksheets and shared strings, which are only ever scanned.
inline constexpr uint64_t scanned_part_limit = uint64_t{512} << 20;
inline constexpr size_t max_part_depth = 200;
inline constexpr size_t max_part_start_tags = 2'000'000;
// Any other XML an importer reads (books, XPS parts).
inline constexpr std::size_t max_xml_depth = 200;

struct Relationship {
    std::string type;    // the last segment of the Type URI ("styles")
    std::string target;  // a part name, or for an external one the target as written
    bool external = false;
};

// Keyed by Id; a later record with the same Id replaces the earlier.
using RelationshipMap = std::unordered_map<std::string, Relationship>;

// The archive when the bytes are a package of the expected kind; otherwise the sentence
// that says what the file is instead.
pdf::CoreResult<zip::ZipArchive> open_package(std::string_view bytes, OfficeKind expected);

// The kind of a package whose main part is where that kind keeps it; none otherwise.
std::optional<OfficeKind> package_office_kind(const zip::ZipArchive& archive);

// The kind an archive that is no readable package was meant to be, from its parts' names or
// its content types: a package whose main part is lost is a damaged document, not an
// archive of something else. None for an archive that shows no sign of either kind.
std::optional<OfficeKind> intended_office_kind(const zip::ZipArchive& archive);

// "docx", "xlsx" and their macro and template forms; none for any other extension.
std::optional<OfficeKind> office_kind_of_extension(std::string_view extension);

// A compound file holding an encrypted package: how Word and Excel store a password-protected
// .docx or .xlsx, in the container of the old formats.
bool is_encrypted_package(std::string_view bytes);

// The sentences of a password-protected and of a damaged Word or Excel file, the same on
// every road that finds one.
pdf::CoreError password_protected_error();
pdf::CoreError damaged_package_error(OfficeKind kind);

// Whether the UTF-16LE form of the ASCII name occurs anywhere in the bytes.
bool contains_utf16_name(std::string_view bytes, std::string_view name);

// "word/_rels/document.xml.rels" for "word/document.xml"; "_rels/.rels" for "".
std::string relationships_part_name(std::string_view source_part);

// Never fails: a missing or unreadable relationships part is an empty map.
RelationshipMap read_relationships(const zip::ZipArchive& archive, std::string_view source_part);

// A relationship target resolved against the folder of its source part.
std::string resolve_target(std::string_view source_part, std::string_view target);

std::string main_part_name(const zip::ZipArchive& archive, std::string_view default_name);
std::string relationship_target(const RelationshipMap& map, std::string_view type, std::string_view default_name);

pdf::CoreResult<std::string> read_part_bytes(const zip::ZipArchive& archive, std::string_view part, uint64_t limit);

// Pre-scanned with the raw scanner for depth and size before the tree is built, and the
// parser itself holds the same depth limit.
pdf::CoreResult<xml::XmlNode> read_part_xml(const zip::ZipArchive& archive, std::string_view part);

// xml::parse refusing more than 200 nested elements ("it is nested too deeply").
pdf::CoreResult<xml::XmlNode> parse_xml_limited(std::string_view text);

// The first element among the nodes whose local name is `local`; only the first of a name
// is ever looked at.
const xml::XmlNode* first_element(std::span<const xml::XmlNode> nodes, std::string_view local);

// Of "docProps/core.xml"; empty when absent or unreadable.
std::string read_title(const zip::ZipArchive& archive);

struct RawXmlToken {
    enum class Kind : uint8_t { End, Start, EndTag, Text };
    Kind kind = Kind::End;
    std::string_view name;  // Start and EndTag
    std::string_view tag;   // Start: after the "<" through ">" or "/>"
    std::string_view text;  // Text: as written, or a CDATA section's content
    bool self_closing = false;
    bool cdata = false;
};

// Takes the next token off the front of `cursor`. Allocates nothing; the tokens are slices.
RawXmlToken next_raw_token(std::string_view& cursor);

}  // namespace core::package
