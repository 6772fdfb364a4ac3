// The program's own small XML reader for the parts of document packages (Word, Excel, XPS,
// EPUB, comic information files): a lenient parser into a tree, a few queries over it, and
// the escaping the exports use. Nothing is ever fetched or expanded from a document type.
#pragma once

#include "core/pdf/error.hpp"

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::xml {

using XmlAttribute = std::pair<std::string, std::string>;

// An element (name, attributes in tag order, children in document order) or one run of
// character data. Trees are move-only and freed without recursion, so any depth is safe.
struct XmlNode {
    enum class Kind { Element, Text };

    Kind kind = Kind::Element;
    std::string name;  // Element: the tag name as written, prefix included
    std::vector<XmlAttribute> attributes;
    std::vector<XmlNode> children;
    std::string text;  // Text: entity-decoded character data, or a CDATA section as written

    static XmlNode element(std::string name) {
        XmlNode node;
        node.name = std::move(name);
        return node;
    }
    static XmlNode text_node(std::string text) {
        XmlNode node;
        node.kind = Kind::Text;
        node.text = std::move(text);
        return node;
    }

    bool is_element() const { return kind == Kind::Element; }

    XmlNode() = default;
    XmlNode(XmlNode&&) noexcept = default;
    XmlNode& operator=(XmlNode&&) noexcept = default;
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;
    ~XmlNode();
};

inline constexpr std::size_t no_depth_limit = std::numeric_limits<std::size_t>::max();

// The bytes of a part as UTF-8 text: a UTF-8 byte-order mark is dropped, FE FF / FF FE mark
// UTF-16; invalid sequences become U+FFFD. Never fails.
std::string decode_text(std::string_view bytes);
// The same, keeping the bytes themselves when they are already valid UTF-8 without a mark.
std::string decode_owned_text(std::string&& bytes);

// The root element of the text. More than `max_depth` open elements is refused; the count
// is kept by the parser itself, so it sees quotes, comments and sections as it does.
pdf::CoreResult<XmlNode> parse(std::string_view text, std::size_t max_depth = no_depth_limit);

// Character references and the names lt, gt, amp, quot, apos and nbsp; anything else stays
// as written. One pass: "&amp;lt;" gives "&lt;".
std::string decode_entities(std::string_view text);

// Text safe inside element text and double-quoted attribute values.
std::string escape(std::string_view text);

// The part of a name after its last ":".
std::string_view local_name(std::string_view name);

// The attribute of that exact name, else the first whose local name is `name`.
std::optional<std::string_view> attribute(std::span<const XmlAttribute> attributes, std::string_view name);

// All text at or below the nodes, in document order, CDATA included.
std::string text_content(std::span<const XmlNode> nodes);

// Appends every element at or below the nodes whose local name is `local`, in document order.
void descendants_named(std::span<const XmlNode> nodes, std::string_view local, std::vector<const XmlNode*>& out);

// The element nodes of the list, text nodes skipped.
std::vector<const XmlNode*> element_refs(std::span<const XmlNode> nodes);

}  // namespace core::xml
