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

// The archive reader's error when the bytes are no readable ZIP archive.
pdf::CoreResult<XpsPackage> open_package(std::string_view bytes);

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
