/*
 * Scans the raw text of a start tag from left to right, without building a tree. Both functions
 * rest on one set of delimiters, which ends tag names, attribute names and unquoted values alike.
 */
#include "core/docx/docx.hpp"

#include "core/xml/xml.hpp"

namespace core::docx {

namespace {

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_delimiter(char c) { return is_space(c) || c == '/' || c == '=' || c == '>'; }

}  // namespace

std::optional<std::size_t> tag_name_end(std::string_view text, std::size_t start) {
    for (std::size_t i = start; i < text.size(); ++i) {
        if (is_delimiter(text[i])) return i;
    }
    return std::nullopt;
}

std::optional<std::string> raw_tag_attribute(std::string_view tag, std::string_view name) {
    // The text may begin with "<" or directly with the tag name.
    if (tag.empty() || is_delimiter(tag[0])) return std::nullopt;
    auto name_end = tag_name_end(tag, tag[0] == '<' ? 1 : 0);
    if (!name_end) return std::nullopt;
    std::size_t i = *name_end;
    auto skip_space = [&] {
        while (i < tag.size() && is_space(tag[i])) ++i;
    };
    for (;;) {
        skip_space();
        if (i >= tag.size() || tag[i] == '>') return std::nullopt;
        // Only "/>" ends the tag; a stray slash is stepped over.
        if (tag[i] == '/') {
            if (i + 1 < tag.size() && tag[i + 1] == '>') return std::nullopt;
            ++i;
            continue;
        }
        std::size_t start = i;
        i = tag_name_end(tag, i).value_or(tag.size());
        std::string_view attr = tag.substr(start, i - start);
        skip_space();
        // Stays empty for an attribute without "=", which still counts as found.
        std::string_view value;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            skip_space();
            // Inside quotes "/", "=" and ">" belong to the value; an unclosed quote ends the
            // search with none.
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                std::size_t close = tag.find(tag[i], i + 1);
                if (close == std::string_view::npos) return std::nullopt;
                value = tag.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                std::size_t end = tag_name_end(tag, i).value_or(tag.size());
                value = tag.substr(i, end - i);
                i = end;
            }
        }
        // The first match wins, so asking for "id" returns "r:id" if that comes before a plain
        // "id". Entities are decoded only for the match.
        if (attr == name || xml::local_name(attr) == name) return xml::decode_entities(value);
    }
}

}  // namespace core::docx
