// A file's own XMP packet updated in place: the properties a save owns are set where the
// packet has them (as elements or as attributes of a description) or added, and every
// other property, schema and byte of the packet stays as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core::pdf {

inline constexpr std::string_view kXmpNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kPdfNamespace = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view kDcNamespace = "http://purl.org/dc/elements/1.1/";

struct XmpUpdate {
    std::string date;      // xmp:ModifyDate and xmp:MetadataDate, XMP spelling
    std::string producer;  // pdf:Producer
    // dc:title (its x-default) and dc:creator: set when given and different from the
    // packet's own value.
    std::optional<std::string> title;
    std::optional<std::string> author;
};

// The packet with the update applied, or nothing when it holds no RDF body this can edit
// (the caller then writes a packet of its own).
std::optional<std::string> updated_xmp(std::string_view packet, const XmpUpdate& update);

// The text of a simple property (element or attribute form) in a packet, entities resolved.
std::optional<std::string> xmp_simple_value(std::string_view packet, std::string_view namespace_uri,
                                            std::string_view name);

}  // namespace core::pdf
