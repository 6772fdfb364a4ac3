/*
 * Walks the raw text of one start tag and hands out its attributes as slices, without building a
 * tree. tag_name_end finds where a name stops; next_raw_attribute uses it to step from one
 * attribute to the next, with the caller's position as the only state between calls;
 * raw_tag_attribute runs that walk until its name turns up and decodes only that value. The slices
 * point into the tag's text, which must outlive them.
 */
#include "core/package/tags.hpp"

#include "core/xml/xml.hpp"

namespace core::package {

namespace {

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The scanners test every character of a worksheet against the delimiters.
constexpr std::array<bool, 256> delimiters = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("\t\n\f\r /=>")) table[c] = true;
    return table;
}();

// The cast keeps bytes above 127 from becoming negative indexes where char is signed.
bool is_delimiter(char c) { return delimiters[static_cast<unsigned char>(c)]; }

}  // namespace

std::optional<std::size_t> tag_name_end(std::string_view text, std::size_t start) {
    for (std::size_t i = start; i < text.size(); ++i) {
        if (is_delimiter(text[i])) return i;
    }
    return std::nullopt;
}

std::optional<RawAttribute> next_raw_attribute(std::string_view tag, std::size_t& at) {
    std::size_t i = at;
    // Position 0 means the tag's own name is still ahead; every attribute returned leaves a later
    // position, so the name is skipped only once.
    if (i == 0) {
        if (tag.empty() || is_delimiter(tag[0])) return std::nullopt;
        auto name_end = tag_name_end(tag, tag[0] == '<' ? 1 : 0);
        if (!name_end) return std::nullopt;
        i = *name_end;
    }
    auto skip_space = [&] {
        while (i < tag.size() && is_space(tag[i])) ++i;
    };
    for (;;) {
        skip_space();
        if (i >= tag.size() || tag[i] == '>') break;
        if (tag[i] == '/') {
            if (i + 1 < tag.size() && tag[i + 1] == '>') break;
            ++i;
            continue;
        }
        std::size_t start = i;
        i = tag_name_end(tag, i).value_or(tag.size());
        RawAttribute attribute{tag.substr(start, i - start), {}};
        skip_space();
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            skip_space();
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                std::size_t close = tag.find(tag[i], i + 1);
                // Without its closing quote the attribute is dropped and the walk ends.
                if (close == std::string_view::npos) break;
                attribute.value = tag.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                std::size_t end = tag_name_end(tag, i).value_or(tag.size());
                attribute.value = tag.substr(i, end - i);
                i = end;
            }
        }
        at = i;
        return attribute;
    }
    at = tag.size();
    return std::nullopt;
}

std::optional<std::string> raw_tag_attribute(std::string_view tag, std::string_view name) {
    std::optional<std::string> found;
    for_each_raw_attribute(tag, [&](std::string_view attr, std::string_view value) {
        // The first match in tag order wins: for "id", an earlier "r:id" is taken before a later
        // plain "id".
        if (attr != name && xml::local_name(attr) != name) return true;
        found = xml::decode_entities(value);
        return false;
    });
    return found;
}

}  // namespace core::package
