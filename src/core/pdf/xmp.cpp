/*
 * Edits and reads an XMP packet by searching and splicing its text instead of building an XML
 * tree, so whatever is not changed keeps its exact bytes. updated_xmp works on a copy and sends it
 * through set_simple and set_list. Both resolve the namespace's prefix, look for the property as
 * an element, then as an attribute, and otherwise leave it to insert_property. Positions found by
 * a search hold only until the next splice, so each property is searched for anew.
 * xmp_simple_value reads with the same searches.
 */
#include "core/pdf/xmp.hpp"

#include "core/base/utf.hpp"
#include "core/pdf/save.hpp"
#include "core/pdf/text_encoding.hpp"

#include <charconv>
#include <vector>

namespace core::pdf {

namespace {

// Namespaces are compared as exact text, so the closing '#' belongs to the name.
constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The colon counts, so a qualified name is one token. The searches below use this to tell a whole
// name from the start of a longer one.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

// Filters before escaping: a character XML 1.0 forbids may not appear even as a numeric reference,
// so escaping could not rescue it.
std::string element_text(std::string_view text) { return xml_escape(xml_valid_text(text)); }

// Both quote marks are escaped because the value may land in an attribute of either style; the
// packet's own quotes are kept.
std::string attribute_text(std::string_view text) {
    std::string out;
    for (char c : element_text(text)) {
        if (c == '"') out += "&quot;";
        else if (c == '\'') out += "&apos;";
        else out += c;
    }
    return out;
}

// Resolves entities in a single pass, so "&amp;lt;" gives "&lt;" and not "<". An unknown or
// malformed entity is kept as it stands.
std::string unescaped(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        // The longest reference to a valid character, such as "&#x10FFFF;", has its semicolon 9
        // places after the ampersand. One further off than 10 belongs to other text, and the
        // ampersand is copied as it is.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += text[i];
            continue;
        }
        const std::string_view entity = text.substr(i + 1, semi - i - 1);
        bool done = false;
        for (auto [name, c] : kNamed)
            if (entity == name) {
                out += c;
                done = true;
            }
        if (!done && entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            unsigned long cp = 0;
            const char* first = entity.data() + (hex ? 2 : 1);
            auto [end, ec] = std::from_chars(first, entity.data() + entity.size(), cp, hex ? 16 : 10);
            // The digits have to fill the whole entity and give a code from 1 to 0x10FFFF.
            // "&#x41;" passes as 'A'; "&#12z;" stops early and stays as text.
            if (ec == std::errc() && end == entity.data() + entity.size() && cp > 0 && cp < 0x110000) {
                base::append_utf8_unchecked(out, static_cast<char32_t>(cp));
                done = true;
            }
        }
        if (!done) {
            out += text[i];
            continue;
        }
        // Jumps to the semicolon; the loop's own step then moves past it.
        i = semi;
    }
    return out;
}

// The prefix a packet binds to a namespace, if any.
std::optional<std::string> prefix_of(std::string_view packet, std::string_view uri) {
    // Finds the quoted namespace and reads backwards over '=' and white space to the attribute's
    // name, so xmlns:dc="…" gives "dc". Double-quoted declarations are tried before single-quoted
    // ones.
    for (char quote : {'"', '\''}) {
        const std::string quoted = quote + std::string(uri) + quote;
        for (std::size_t at = packet.find(quoted); at != std::string_view::npos; at = packet.find(quoted, at + 1)) {
            std::size_t i = at;
            while (i > 0 && is_space(packet[i - 1])) --i;
            // The same text may be quoted somewhere other than as an attribute value; such a match
            // is skipped and the search goes on.
            if (i == 0 || packet[i - 1] != '=') continue;
            --i;
            while (i > 0 && is_space(packet[i - 1])) --i;
            const std::size_t name_end = i;
            while (i > 0 && is_name_char(packet[i - 1])) --i;
            const std::string_view name = packet.substr(i, name_end - i);
            // A default declaration, plain xmlns, does not count: the callers build prefixed names
            // from the result. The size test rules out an empty prefix.
            if (name.starts_with("xmlns:") && name.size() > 6) return std::string(name.substr(6));
        }
    }
    return std::nullopt;
}

// The character after the match has to end the name, so "xmlns:xmpMM" does not make "xmp" taken.
bool prefix_taken(std::string_view packet, std::string_view prefix) {
    const std::string declaration = "xmlns:" + std::string(prefix);
    for (std::size_t at = packet.find(declaration); at != std::string_view::npos;
         at = packet.find(declaration, at + 1)) {
        const std::size_t after = at + declaration.size();
        if (after < packet.size() && !is_name_char(packet[after])) return true;
    }
    return false;
}

// Offsets into the very text that was searched, stale once it changes. For an empty element the
// last three are equal, just behind the tag.
struct Element {
    std::size_t begin = 0;          // '<'
    std::size_t content_begin = 0;  // after the start tag
    std::size_t content_end = 0;    // the end tag's '<'
    std::size_t end = 0;            // after the end tag
    bool empty = false;             // <q/> or <q .../>
};

// In "<a:b>x</a:b>" the offsets are 0, 5, 6 and 12. To step through several elements, callers pass
// the last one's end as from.
std::optional<Element> find_element(std::string_view packet, std::string_view qname, std::size_t from = 0) {
    const std::string open = "<" + std::string(qname);
    for (std::size_t at = packet.find(open, from); at != std::string_view::npos; at = packet.find(open, at + 1)) {
        const std::size_t after = at + open.size();
        // Without this test a search for dc:title would also stop at a longer name that begins the
        // same way.
        if (after >= packet.size() || is_name_char(packet[after])) continue;
        const std::size_t gt = packet.find('>', after);
        if (gt == std::string_view::npos) return std::nullopt;
        Element e;
        e.begin = at;
        // gt is never before after, so looking one character back stays inside the tag.
        if (packet[gt - 1] == '/') {
            e.empty = true;
            e.content_begin = e.content_end = e.end = gt + 1;
            return e;
        }
        e.content_begin = gt + 1;
        const std::size_t close = packet.find("</" + std::string(qname), e.content_begin);
        if (close == std::string_view::npos) return std::nullopt;
        const std::size_t close_gt = packet.find('>', close);
        if (close_gt == std::string_view::npos) return std::nullopt;
        e.content_end = close;
        e.end = close_gt + 1;
        return e;
    }
    return std::nullopt;
}

// The value of `qname="…"` inside a tag, as (first byte, length).
std::optional<std::pair<std::size_t, std::size_t>> find_attribute(std::string_view packet, std::string_view qname) {
    for (std::size_t at = packet.find(qname); at != std::string_view::npos; at = packet.find(qname, at + 1)) {
        // Demanding white space in front rules out element names, which follow '<' or '/', and the
        // tail of a longer name.
        if (at == 0 || !is_space(packet[at - 1])) continue;
        std::size_t i = at + qname.size();
        while (i < packet.size() && is_space(packet[i])) ++i;
        if (i >= packet.size() || packet[i] != '=') continue;
        ++i;
        while (i < packet.size() && is_space(packet[i])) ++i;
        if (i >= packet.size() || (packet[i] != '"' && packet[i] != '\'')) continue;
        const std::size_t close = packet.find(packet[i], i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        // The span leaves out the quotes, so a replacement keeps them. In ' a="xy"' the value is
        // at 4 with length 2.
        return std::pair{i + 1, close - i - 1};
    }
    return std::nullopt;
}

// The packet may bind RDF to another prefix, so names are built from the one found; "rdf" is only
// the fallback.
std::string rdf_prefix(std::string_view packet) { return prefix_of(packet, kRdfNamespace).value_or("rdf"); }

// Adds a property element to the description that declares its namespace (or the first
// one), declaring the namespace there when the packet does not yet.
bool insert_property(std::string& packet, std::string_view uri, const std::string& prefix, bool declared,
                     const std::string& element) {
    const std::string rdf = rdf_prefix(packet);
    const std::string description = rdf + ":Description";
    const std::string declaration = " xmlns:" + prefix + "=\"" + std::string(uri) + "\"";
    std::optional<Element> chosen;
    for (auto e = find_element(packet, description); e; e = find_element(packet, description, e->end)) {
        // The first description is kept as the fallback. It serves when the namespace is new, or
        // when no description declares it because the declaration stands on another element.
        if (!chosen) chosen = e;
        const std::string_view start_tag = std::string_view(packet).substr(e->begin, e->content_begin - e->begin);
        if (declared && start_tag.find("xmlns:" + prefix + "=") != std::string_view::npos) {
            chosen = e;
            break;
        }
    }
    if (!chosen) {
        // Without a description, a new one goes in just before the end of the RDF element. It
        // carries the declaration itself, so nothing else has to be added.
        const std::size_t close = packet.find("</" + rdf + ":RDF>");
        if (close == std::string::npos) return false;
        packet.insert(close, "<" + description + " " + rdf + ":about=\"\"" + declaration + ">" + element + "</" +
                                 description + ">");
        return true;
    }
    if (chosen->empty) {
        // "<rdf:Description …/>" opens up to hold the element.
        const std::size_t slash = chosen->content_begin - 2;
        packet.replace(slash, 2, ">" + element + "</" + description + ">");
    } else {
        packet.insert(chosen->content_begin, element);
    }
    // The declaration goes in last because it sits before the element: inserted first, it would
    // shift content_begin. It lands right behind the tag's name; with begin at 100 and
    // "rdf:Description" of 15 characters, that is 116.
    if (!declared) packet.insert(chosen->begin + 1 + description.size(), declaration);
    return true;
}

// When declared is false the name is merely free to use, and insert_property has to add the
// declaration.
struct Prefix {
    std::string name;
    bool declared = false;
};

// An existing binding wins over the preferred prefix. If "xmp" is already bound to another
// namespace, "xmpx" is tried, then "xmpxx".
Prefix prefix_for(std::string_view packet, std::string_view uri, std::string_view preferred) {
    if (auto p = prefix_of(packet, uri)) return {*p, true};
    std::string name(preferred);
    while (prefix_taken(packet, name)) name += "x";
    return {name, false};
}

bool set_simple(std::string& packet, std::string_view uri, std::string_view preferred, std::string_view name,
                std::string_view value) {
    const Prefix prefix = prefix_for(packet, uri, preferred);
    const std::string qname = prefix.name + ":" + std::string(name);
    // Without a declared prefix the property cannot be there yet, so the search is skipped.
    if (prefix.declared) {
        if (auto e = find_element(packet, qname)) {
            // An empty element has no content to replace, so the whole tag is rewritten as a start
            // and end tag around the value.
            if (e->empty)
                packet.replace(e->begin, e->end - e->begin, "<" + qname + ">" + element_text(value) + "</" + qname + ">");
            else
                packet.replace(e->content_begin, e->content_end - e->content_begin, element_text(value));
            return true;
        }
        if (auto a = find_attribute(packet, qname)) {
            // A property held as an attribute stays one; adding an element beside it would state
            // the property twice.
            packet.replace(a->first, a->second, attribute_text(value));
            return true;
        }
    }
    // Reached when the property is missing in both forms; the result is false only if there is no
    // place to insert it.
    return insert_property(packet, uri, prefix.name, prefix.declared,
                           "<" + qname + ">" + element_text(value) + "</" + qname + ">");
}

// The items of an rdf:Alt, Seq or Bag property, or its simple value, entities resolved.
std::vector<std::string> list_values(std::string_view packet, std::string_view qname) {
    std::vector<std::string> out;
    if (auto a = find_attribute(packet, qname)) {
        out.push_back(unescaped(packet.substr(a->first, a->second)));
        return out;
    }
    auto e = find_element(packet, qname);
    // A missing property and an empty element both give an empty list.
    if (!e || e->empty) return out;
    const std::string_view content = packet.substr(e->content_begin, e->content_end - e->content_begin);
    const std::string li = rdf_prefix(packet) + ":li";
    bool any_item = false;
    // The item offsets count from the start of content, not of the packet, so they are only used
    // on content.
    for (auto item = find_element(content, li); item; item = find_element(content, li, item->end)) {
        any_item = true;
        // The x-default entry of an Alt comes first, whatever its place.
        const std::string_view start = content.substr(item->begin, item->content_begin - item->begin);
        std::string text = unescaped(content.substr(item->content_begin, item->content_end - item->content_begin));
        if (start.find("x-default") != std::string_view::npos) out.insert(out.begin(), std::move(text));
        else out.push_back(std::move(text));
    }
    // Text without a list inside counts as one value, but only if it holds no markup; another
    // structure gives no values.
    if (!any_item && content.find('<') == std::string_view::npos) out.push_back(unescaped(content));
    return out;
}

// A match on the first item is enough, so a title's translations do not count as a difference.
// With joined, the items "A" and "B" also match "A; B" and "A, B".
bool same_list(const std::vector<std::string>& items, std::string_view value, bool joined) {
    if (items.empty()) return false;
    if (items.front() == value) return true;
    if (!joined) return false;
    for (std::string_view separator : {"; ", ", "}) {
        std::string all;
        for (std::size_t i = 0; i < items.size(); ++i) all += (i ? std::string(separator) : "") + items[i];
        if (all == value) return true;
    }
    return false;
}

// dc:title (an Alt) or dc:creator (a Seq), set to one value unless the packet says the same.
bool set_list(std::string& packet, std::string_view name, std::string_view kind, std::string_view value) {
    const Prefix prefix = prefix_for(packet, kDcNamespace, "dc");
    const std::string qname = prefix.name + ":" + std::string(name);
    const bool alt = kind == "Alt";
    // Returning before an edit keeps the list as it is: several authors stay separate items when
    // the value merely joins them. An Alt holds alternatives of one text, so joining does not
    // apply to it.
    if (prefix.declared && same_list(list_values(packet, qname), value, !alt)) return true;
    const std::string rdf = rdf_prefix(packet);
    // For a title T this gives <rdf:Alt><rdf:li xml:lang="x-default">T</rdf:li></rdf:Alt>; a Seq
    // item has no language.
    const std::string list = "<" + rdf + ":" + std::string(kind) + "><" + rdf + ":li" +
                             (alt ? " xml:lang=\"x-default\"" : "") + ">" + element_text(value) + "</" + rdf +
                             ":li></" + rdf + ":" + std::string(kind) + ">";
    if (prefix.declared) {
        if (auto e = find_element(packet, qname)) {
            if (e->empty) packet.replace(e->begin, e->end - e->begin, "<" + qname + ">" + list + "</" + qname + ">");
            else packet.replace(e->content_begin, e->content_end - e->content_begin, list);
            return true;
        }
        if (auto a = find_attribute(packet, qname)) {
            // An attribute cannot hold child elements, so the value goes in as plain text without
            // the list.
            packet.replace(a->first, a->second, attribute_text(value));
            return true;
        }
    }
    return insert_property(packet, kDcNamespace, prefix.name, prefix.declared, "<" + qname + ">" + list + "</" + qname + ">");
}

}  // namespace

std::optional<std::string> updated_xmp(std::string_view packet, const XmpUpdate& update) {
    std::string out(packet);
    // Without an RDF end tag there is no place to add a description, so the packet is refused
    // before a change is made.
    if (out.find("</" + rdf_prefix(out) + ":RDF>") == std::string::npos) return std::nullopt;
    // The first failure stops the chain. Edits already made sit in the local copy, which is then
    // dropped, so the caller gets either the full update or nothing.
    bool ok = set_simple(out, kXmpNamespace, "xmp", "ModifyDate", update.date) &&
              set_simple(out, kXmpNamespace, "xmp", "MetadataDate", update.date) &&
              set_simple(out, kPdfNamespace, "pdf", "Producer", update.producer);
    // An absent title or author leaves the packet's own entry alone; a present but empty one is
    // written as an empty item.
    if (ok && update.title) ok = set_list(out, "title", "Alt", *update.title);
    if (ok && update.author) ok = set_list(out, "creator", "Seq", *update.author);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<std::string> xmp_simple_value(std::string_view packet, std::string_view namespace_uri,
                                            std::string_view name) {
    auto prefix = prefix_of(packet, namespace_uri);
    if (!prefix) return std::nullopt;
    const std::string qname = *prefix + ":" + std::string(name);
    // An element written as <q/> falls through to the attribute search, while <q></q> gives an
    // empty string. Content is returned with its white space, and markup inside it is not removed.
    if (auto e = find_element(packet, qname); e && !e->empty)
        return unescaped(packet.substr(e->content_begin, e->content_end - e->content_begin));
    if (auto a = find_attribute(packet, qname)) return unescaped(packet.substr(a->first, a->second));
    return std::nullopt;
}

}  // namespace core::pdf
