/*
 * Reads XML text into a tree of nodes and answers simple queries over that tree. Raw bytes first
 * go through decode_text or decode_owned_text to become UTF-8, then parse runs one Parser over
 * them in a single forward pass. The parser's position and its stack of open elements are the
 * whole parsing state: a start tag pushes, an end tag moves the finished element into its parent,
 * and the first failure ends the run with an error. The queries hand out pointers and views into
 * the tree, so the tree must stay alive and unchanged while they are in use.
 */
#include "core/xml/xml.hpp"

#include "core/base/utf.hpp"

#include <cstdint>

namespace core::xml {

XmlNode::~XmlNode() {
    // Deep trees would overflow the stack if every node freed its children recursively:
    // take the subtree apart level by level instead.
    if (children.empty()) return;
    // Once its children are moved out, a node's own destructor takes the early return above, so
    // the nesting of destructor calls stays shallow however deep the tree was.
    std::vector<XmlNode> pending = std::move(children);
    while (!pending.empty()) {
        XmlNode node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node.children) pending.push_back(std::move(child));
        // The children left here are moved-from and hold no children of their own, so clearing
        // them does not descend.
        node.children.clear();
    }
}

namespace {

pdf::CoreError parse_error(std::string_view reason) {
    return pdf::CoreError::damaged("A part of the file cannot be read (" + std::string(reason) + ").");
}

pdf::CoreError tag_without_end() { return parse_error("tag without end"); }

bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Also ends an unquoted attribute value, which start_tag scans with name_end.
bool ends_name(char c) { return is_ascii_space(c) || c == '/' || c == '=' || c == '>'; }

// Needs pos <= text.size(): the subtraction is unsigned and would wrap round beyond the end.
bool starts_with_at(std::string_view text, size_t pos, std::string_view prefix) {
    return text.size() - pos >= prefix.size() && text.compare(pos, prefix.size(), prefix) == 0;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The character a reference name (between "&" and ";") stands for, or none.
std::optional<char32_t> reference_character(std::string_view name) {
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "amp") return U'&';
    if (name == "quot") return U'"';
    if (name == "apos") return U'\'';
    if (name == "nbsp") return U'\u00A0';
    if (name.empty() || name[0] != '#') return std::nullopt;
    std::string_view digits = name.substr(1);
    uint32_t base = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
        base = 16;
        digits.remove_prefix(1);
    }
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    // At most 9 decimal or 8 hexadecimal digits reach here, so 64 bits cannot overflow.
    uint64_t value = 0;
    for (char c : digits) {
        int d = hex_value(c);
        // hex_value also accepts letters, so the comparison with the base is what refuses "&#1a;"
        // while "&#x1a;" passes.
        if (d < 0 || static_cast<uint32_t>(d) >= base) return std::nullopt;
        // "&#x41;" runs 4, then 4 * 16 + 1 = 65, the letter A.
        value = value * base + static_cast<uint64_t>(d);
    }
    if (!base::is_scalar_value(static_cast<char32_t>(value))) return std::nullopt;
    return static_cast<char32_t>(value);
}

// The open elements; the bottom one is the unnamed collector of top-level nodes.
class OpenElements {
public:
    // With the collector at the bottom, innermost() is valid even before the root opens, and
    // top-level nodes need no special case.
    OpenElements() { stack_.push_back(XmlNode::element({})); }

    size_t depth() const { return stack_.size() - 1; }
    XmlNode& innermost() { return stack_.back(); }
    void push(XmlNode element) { stack_.push_back(std::move(element)); }
    // Needs depth() of at least 1, or the collector itself would be popped and no parent would be
    // left. An element joins its parent when it ends, which still keeps siblings in document
    // order.
    void close() {
        XmlNode done = std::move(stack_.back());
        stack_.pop_back();
        stack_.back().children.push_back(std::move(done));
    }
    XmlNode& collector() { return stack_.front(); }

private:
    std::vector<XmlNode> stack_;
};

// Good for one run: pos_ and open_ are never reset, and run() moves the root out of the collector.
// The text is held as a view and must outlive the run; the resulting tree owns its strings.
class Parser {
public:
    Parser(std::string_view text, size_t max_depth) : text_(text), max_depth_(max_depth) {}

    pdf::CoreResult<XmlNode> run() {
        while (starts_with_at(text_, pos_, "\xEF\xBB\xBF")) pos_ += 3;
        while (pos_ < text_.size()) {
            size_t lt = text_.find('<', pos_);
            if (lt == std::string_view::npos) break;
            // Character data outside the root, such as line breaks after the XML declaration, is
            // dropped.
            if (lt > pos_ && open_.depth() >= 1) {
                open_.innermost().children.push_back(XmlNode::text_node(decode_entities(text_.substr(pos_, lt - pos_))));
            }
            pos_ = lt;
            // A construct that succeeds leaves pos_ behind its last character, which is what lets
            // this loop end.
            if (auto step = markup(); !step) return std::unexpected(step.error());
        }
        // Reached when no "<" is left. An element still open then means that the text was cut
        // short, so "<a><b></b>" is refused while loose text after the root is not.
        if (open_.depth() > 0) return std::unexpected(parse_error("the end is missing"));
        // The collector may also hold CDATA from outside the root, hence the test. The first
        // element wins and later top-level ones are discarded.
        for (auto& node : open_.collector().children) {
            if (node.is_element()) return std::move(node);
        }
        return std::unexpected(parse_error("it is empty"));
    }

private:
    // One construct starting at the "<" at pos_.
    pdf::CoreResult<void> markup() {
        if (starts_with_at(text_, pos_, "<!--")) return skip_past(pos_ + 4, "-->", "comment without end");
        if (starts_with_at(text_, pos_, "<![CDATA[")) {
            size_t start = pos_ + 9;
            size_t end = text_.find("]]>", start);
            if (end == std::string_view::npos) return std::unexpected(parse_error("CDATA without end"));
            // Adjacent runs are not merged: "a<![CDATA[b]]>c" becomes three text nodes, which
            // text_content joins again.
            open_.innermost().children.push_back(XmlNode::text_node(std::string(text_.substr(start, end - start))));
            pos_ = end + 3;
            return {};
        }
        if (starts_with_at(text_, pos_, "<?")) return skip_past(pos_ + 2, "?>", "instruction without end");
        if (starts_with_at(text_, pos_, "<!")) return declaration();
        if (starts_with_at(text_, pos_, "</")) return end_tag();
        return start_tag();
    }

    pdf::CoreResult<void> skip_past(size_t from, std::string_view marker, std::string_view reason) {
        size_t end = text_.find(marker, from);
        if (end == std::string_view::npos) return std::unexpected(parse_error(reason));
        pos_ = end + marker.size();
        return {};
    }

    // A document type may hold an internal subset in brackets with ">" inside. Its entity
    // declarations are skipped like everything else in it: nothing is ever expanded.
    pdf::CoreResult<void> declaration() {
        // Signed, because a stray "]" takes the count below zero; the test for <= 0 then still
        // lets the next ">" end the declaration.
        int64_t brackets = 0;
        for (size_t i = pos_ + 2; i < text_.size(); ++i) {
            char c = text_[i];
            if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                pos_ = i + 1;
                return {};
            }
        }
        return std::unexpected(parse_error("declaration without end"));
    }

    pdf::CoreResult<void> end_tag() {
        size_t gt = text_.find('>', pos_ + 2);
        if (gt == std::string_view::npos) return std::unexpected(tag_without_end());
        std::string_view name = base::trim_unicode_white_space(text_.substr(pos_ + 2, gt - pos_ - 2));
        // The depth is tested first because the collector has an empty name: a "</>" at top level
        // would match it and close it. Names are compared as written, prefix and case included.
        if (open_.depth() == 0 || open_.innermost().name != name) {
            return std::unexpected(parse_error("tags do not match"));
        }
        open_.close();
        pos_ = gt + 1;
        return {};
    }

    // Returns `from` itself when no name starts there; start_tag uses that to notice an empty
    // name.
    size_t name_end(size_t from) const {
        size_t i = from;
        while (i < text_.size() && !ends_name(text_[i])) ++i;
        return i;
    }

    // Builds the element locally and attaches it only when the tag ends, so a tag that fails
    // leaves the stack untouched. Each pass of the loop takes a slash, the closing ">" or one
    // attribute.
    pdf::CoreResult<void> start_tag() {
        size_t name_start = pos_ + 1;
        size_t i = name_end(name_start);
        if (i == name_start) return std::unexpected(parse_error("tag without a name"));
        XmlNode element = XmlNode::element(std::string(text_.substr(name_start, i - name_start)));
        for (;;) {
            while (i < text_.size() && is_ascii_space(text_[i])) ++i;
            if (i >= text_.size()) return std::unexpected(tag_without_end());
            char c = text_[i];
            if (c == '/') {
                if (i + 1 < text_.size() && text_[i + 1] == '>') {
                    // A self-closing element goes straight to its parent. It never enters the
                    // stack, so it does not count towards the depth limit.
                    open_.innermost().children.push_back(std::move(element));
                    pos_ = i + 2;
                    return {};
                }
                // A slash that does not close the tag is skipped like white space.
                ++i;
                continue;
            }
            if (c == '>') {
                if (open_.depth() >= max_depth_) return std::unexpected(parse_error("it is nested too deeply"));
                open_.push(std::move(element));
                pos_ = i + 1;
                return {};
            }
            size_t attr_start = i;
            i = name_end(i);
            std::string_view attr_name = text_.substr(attr_start, i - attr_start);
            while (i < text_.size() && is_ascii_space(text_[i])) ++i;
            std::string value;
            if (i < text_.size() && text_[i] == '=') {
                ++i;
                while (i < text_.size() && is_ascii_space(text_[i])) ++i;
                if (i < text_.size() && (text_[i] == '"' || text_[i] == '\'')) {
                    // Searching for the same quote character lets a value hold ">", "/" and the
                    // other kind of quote.
                    size_t close = text_.find(text_[i], i + 1);
                    if (close == std::string_view::npos) return std::unexpected(parse_error("attribute without end"));
                    value = decode_entities(text_.substr(i + 1, close - i - 1));
                    i = close + 1;
                } else {
                    size_t start = i;
                    // An unquoted value stops at a slash or "=" too: from "a=x/y" the value is
                    // "x", and "y" becomes an attribute of its own with an empty value.
                    i = name_end(i);
                    value = decode_entities(text_.substr(start, i - start));
                }
            }
            // The name is empty when the tag has an "=" with nothing before it; its value has been
            // consumed above, so the loop moves on. An attribute without "=" is kept with an empty
            // value, and repeated names are all kept in order.
            if (!attr_name.empty()) element.attributes.emplace_back(std::string(attr_name), std::move(value));
        }
    }

    std::string_view text_;
    size_t max_depth_;
    size_t pos_ = 0;
    OpenElements open_;
};

}  // namespace

std::string decode_text(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return base::utf8_sanitise(bytes.substr(3));
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return base::utf32_to_utf8(base::utf16be_decode(bytes.substr(2)));
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return base::utf32_to_utf8(base::utf16le_decode(bytes.substr(2)));
    return base::utf8_sanitise(bytes);
}

// The mark is tested separately because a UTF-8 mark is itself valid UTF-8 and would otherwise
// survive in the text. Unmarked valid input is moved through without a copy.
std::string decode_owned_text(std::string&& bytes) {
    const std::string_view view = bytes;
    const bool marked = view.starts_with("\xEF\xBB\xBF") || view.starts_with("\xFE\xFF") || view.starts_with("\xFF\xFE");
    if (!marked && base::utf8_valid(view)) return std::move(bytes);
    return decode_text(view);
}

pdf::CoreResult<XmlNode> parse(std::string_view text, size_t max_depth) { return Parser(text, max_depth).run(); }

std::string decode_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) break;
        out.append(text.substr(i, amp - i));
        // A name is 2 to 10 bytes: only the next 11 bytes need looking at, which keeps a
        // text full of "&" and no ";" linear.
        size_t semicolon = text.substr(amp + 1, 11).find(';');
        std::optional<char32_t> c;
        // The search starts behind the "&", so `semicolon` is also the length of the name; "&;"
        // and "&x;" are too short and stay as written.
        if (semicolon != std::string_view::npos && semicolon >= 2) {
            c = reference_character(text.substr(amp + 1, semicolon));
        }
        if (c) {
            base::append_utf8(out, *c);
            // Steps over "&", the name and ";": for "&lt;" at 0 the length is 2, so reading
            // resumes at 4.
            i = amp + 1 + semicolon + 1;
        } else {
            out += '&';
            // Only the "&" is consumed, so a reference right behind it is still found: "&&lt;"
            // gives "&<".
            i = amp + 1;
        }
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\t':
            case '\n':
            case '\r': out += c; break;
            default:
                // Other control characters are dropped, since XML 1.0 does not allow them even as
                // references. The cast keeps the bytes of multi-byte UTF-8 characters, which are
                // negative where char is signed.
                if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
    return out;
}

std::string_view local_name(std::string_view name) {
    size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Two passes, so that an exact name wins wherever it stands: with r:id="1" before id="2", asking
// for "id" gives "2". The view points into `attributes`.
std::optional<std::string_view> attribute(std::span<const XmlAttribute> attributes, std::string_view name) {
    for (const auto& [key, value] : attributes) {
        if (key == name) return std::string_view(value);
    }
    for (const auto& [key, value] : attributes) {
        if (local_name(key) == name) return std::string_view(value);
    }
    return std::nullopt;
}

namespace {

// Visits every node at or below the given ones in document order, without recursion.
template <class Visit>
void walk(std::span<const XmlNode> nodes, Visit visit) {
    // Each entry holds the siblings still to visit at one level, so the stack grows with the depth
    // of the tree and not with its size.
    std::vector<std::span<const XmlNode>> stack{nodes};
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.empty()) {
            stack.pop_back();
            continue;
        }
        const XmlNode& node = top.front();
        // Advanced before the push below, which may move the stack's storage and leave `top`
        // dangling. `node` lies in the tree and stays valid.
        top = top.subspan(1);
        visit(node);
        if (!node.children.empty()) stack.emplace_back(node.children);
    }
}

}  // namespace

// Runs are joined with nothing between them: the texts "x" and "y" of two neighbouring elements
// give "xy".
std::string text_content(std::span<const XmlNode> nodes) {
    std::string out;
    walk(nodes, [&](const XmlNode& node) {
        if (!node.is_element()) out += node.text;
    });
    return out;
}

// A match is searched as well, so nested elements of the same name are all listed, outer before
// inner.
void descendants_named(std::span<const XmlNode> nodes, std::string_view local, std::vector<const XmlNode*>& out) {
    walk(nodes, [&](const XmlNode& node) {
        if (node.is_element() && local_name(node.name) == local) out.push_back(&node);
    });
}

std::vector<const XmlNode*> element_refs(std::span<const XmlNode> nodes) {
    std::vector<const XmlNode*> out;
    for (const auto& node : nodes) {
        if (node.is_element()) out.push_back(&node);
    }
    return out;
}

}  // namespace core::xml
