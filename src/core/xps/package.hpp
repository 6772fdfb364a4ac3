// The XPS package: the part map (parts stored whole or as numbered pieces), reading a part
// under a size limit or as XML, the package relationships and the lists of parts that
// sequences and documents name. Nothing here says why a read failed: a part that cannot be
// read is treated as absent.
#pragma once

#include "core/pdf/error.hpp"
#include "core/xml/xml.hpp"
#include "core/zip/zip.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core::xps {

struct XpsPackage {
    zip::ZipArchive archive;
    // Lower-cased part name -> entry positions of its pieces, in piece order.
    std::unordered_map<std::string, std::vector<size_t>> parts;

    bool has_part(std::string_view name) const;
};

inline constexpr uint64_t max_xml_part = uint64_t{64} << 20;

// What an XPS document is told when not one of its pages can be read.
pdf::CoreError damaged_package_error();

// The package, from its directory, or from the parts that precede the cut when the directory
// is lost; the archive reader's error when neither can be read.
pdf::CoreResult<XpsPackage> open_package(std::string_view bytes);

// Whether an archive is an XPS or OpenXPS package, damaged or not: parts named as sequences,
// documents or pages (whole or in pieces), a fixed representation among the package's
// relationships, or those kinds among its content types. Part names are free in a package,
// so the relationships and content types count as much as the names.
bool is_xps_package(const zip::ZipArchive& archive);

// The parts whose content type, as [Content_Types].xml gives it by name or by extension,
// contains `kind` ("fixedpage"), in natural order.
std::vector<std::string> parts_of_type(const XpsPackage& package, std::string_view kind);

// The part and the piece number an entry name stands for; the number is 0 for a part
// stored whole.
struct PieceName {
    std::string part;
    uint64_t piece = 0;
};
PieceName piece_name(std::string_view entry_name);

std::optional<std::string> read_part(const XpsPackage& package, std::string_view name, uint64_t limit);
std::optional<xml::XmlNode> read_part_xml(const XpsPackage& package, std::string_view name);

// The target of the first package relationship whose type ends with the suffix (lower
// case), when that part exists.
std::optional<std::string> read_package_rels(const XpsPackage& package, std::string_view suffix);

// Every part whose name ends with the suffix, in natural order.
std::vector<std::string> parts_with_suffix(const XpsPackage& package, std::string_view suffix);

// The existing parts named by the Source of every element of that local name in the part.
std::vector<std::string> read_source_list(const XpsPackage& package, std::string_view part, std::string_view local);

// The element's text with white space collapsed to single spaces and trimmed.
std::string element_text(const xml::XmlNode& element);

// The part's folder: its name up to and including the last '/'.
std::string_view base_folder(std::string_view part);

std::string lower_ascii(std::string_view text);

}  // namespace core::xps
