// Any bytes through the XML reader as the importers use it: decoding, parsing with and
// without the nesting limit, the queries and the raw tag scanner.
#include "core/package/package.hpp"
#include "core/package/tags.hpp"
#include "core/xml/xml.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace core;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = xml::decode_text(bytes);
    for (bool limited : {false, true}) {
        auto root = limited ? package::parse_xml_limited(text) : xml::parse(text);
        if (!root) {
            if (root.error().text.rfind("A part of the file cannot be read (", 0) != 0) std::abort();
            continue;
        }
        std::span<const xml::XmlNode> nodes(&*root, 1);
        (void)xml::text_content(nodes);
        std::vector<const xml::XmlNode*> found;
        xml::descendants_named(nodes, "t", found);
        for (const auto* node : found) (void)xml::attribute(node->attributes, "val");
        (void)xml::element_refs(root->children);
    }
    (void)xml::escape(text);
    (void)package::raw_tag_attribute(text, "val");
    return 0;
}
