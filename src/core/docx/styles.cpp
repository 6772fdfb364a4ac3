/*
 * Builds the lookup tables for styles and numbering from their XML roots. Styles take two passes,
 * because a style may be based on one that stands later: the first collects them as written, the
 * second lays each over its ancestors. The numbering loader works on its own and fills a ListState
 * with abstract definitions and the instances that refer to them by id. In both, a later entry
 * with the same id replaces the earlier one.
 */
#include "core/docx/styles.hpp"

#include "core/base/utf.hpp"
#include "core/package/package.hpp"
#include "core/package/values.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace core::docx {

namespace {

std::string lower_case(std::string_view text) {
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

// "heading 2" in any case is a level-2 heading; the rest must be a plain whole number.
std::optional<uint8_t> heading_from_name(std::string_view name) {
    const std::string lower = lower_case(name);
    if (lower.size() < 7 || !lower.starts_with("heading")) return std::nullopt;
    std::string_view rest = base::trim_unicode_white_space(std::string_view(lower).substr(7));
    if (rest.starts_with('-')) return std::nullopt;
    const auto value = package::parse_unsigned(rest);
    // "Heading 10" parses as a number but falls outside 1..9, so it is no heading.
    if (!value || *value > 255 || *value < 1 || *value > 9) return std::nullopt;
    return static_cast<uint8_t>(*value);
}

// Three answers are needed for inheritance: Unset lets a parent style's verdict stand, while None
// replaces it. A "tblBorders" whose sides are all "nil" gives None; one visible side is enough for
// Borders.
TableBorders table_borders_of(const xml::XmlNode& style) {
    const auto* tblpr = package::first_element(style.children, "tblPr");
    const auto* borders = tblpr ? package::first_element(tblpr->children, "tblBorders") : nullptr;
    if (!borders) return TableBorders::Unset;
    for (const auto& side : borders->children) {
        if (!side.is_element()) continue;
        const auto v = xml::attribute(side.attributes, "val");
        if (v && *v != "nil" && *v != "none") return TableBorders::Borders;
    }
    return TableBorders::None;
}

}  // namespace

StyleTable load_style_table(const xml::XmlNode& root, const ThemeFonts& theme) {
    StyleTable table;
    // The defaults stay apart from the styles. Merged into each paragraph style, they would
    // override the table style, which ranks between the two.
    if (const auto* defaults = package::first_element(root.children, "docDefaults")) {
        if (const auto* ppr_default = package::first_element(defaults->children, "pPrDefault")) {
            if (const auto* ppr = package::first_element(ppr_default->children, "pPr")) table.default_paragraph_props = read_paragraph_props(ppr->children);
        }
        if (const auto* rpr_default = package::first_element(defaults->children, "rPrDefault")) {
            if (const auto* rpr = package::first_element(rpr_default->children, "rPr")) table.default_run_props = read_run_props(rpr->children, theme);
        }
    }

    std::unordered_map<std::string, WordStyle> raw;
    size_t seen = 0;
    for (const auto& node : root.children) {
        if (!node.is_element() || xml::local_name(node.name) != "style") continue;
        // Style elements without an id count towards the limit too.
        if (++seen > max_styles) break;
        const auto id = xml::attribute(node.attributes, "styleId");
        if (!id) continue;
        WordStyle style;
        if (const auto* based = package::first_element(node.children, "basedOn")) {
            if (auto v = xml::attribute(based->attributes, "val")) style.based_on = std::string(*v);
        }
        if (const auto* ppr = package::first_element(node.children, "pPr")) style.paragraph = read_paragraph_props(ppr->children);
        if (const auto* rpr = package::first_element(node.children, "rPr")) style.run = read_run_props(rpr->children, theme);
        style.table_borders = table_borders_of(node);
        // The name is a fallback. A level of 0 read from "pPr" counts as set, so such a style
        // stays a non-heading even if its name is "heading 2".
        if (!style.paragraph.heading) {
            if (const auto* name = package::first_element(node.children, "name")) {
                if (auto v = xml::attribute(name->attributes, "val")) {
                    if (auto level = heading_from_name(*v)) style.paragraph.heading = level;
                }
            }
        }
        const auto type = xml::attribute(node.attributes, "type");
        const auto is_default = xml::attribute(node.attributes, "default");
        if (type == "paragraph" && (is_default == "true" || is_default == "on" || is_default == "1")) {
            table.default_paragraph_style = std::string(*id);
        }
        raw[std::string(*id)] = std::move(style);
    }

    // Follows the parents from the style up to its root, then merges in reverse. With A based on B
    // and B on C, the chain is A, B, C and the merge runs C, B, A, so the nearest setting wins. A
    // parent that is not in the table ends the chain. The views point into strings held by raw,
    // which must not change during this loop.
    for (const auto& [id, own] : raw) {
        std::vector<const WordStyle*> chain;
        std::vector<std::string_view> ids;
        std::string_view current = id;
        for (;;) {
            // Ancestors past the 32nd link are left out.
            if (ids.size() == max_style_chain) break;
            // A loop such as A, B, A stops at the second A, so each style is merged once.
            if (std::find(ids.begin(), ids.end(), current) != ids.end()) break;
            ids.push_back(current);
            const auto found = raw.find(std::string(current));
            if (found == raw.end()) break;
            chain.push_back(&found->second);
            if (!found->second.based_on) break;
            current = *found->second.based_on;
        }
        // based_on is left empty in the result, as the inherited settings are already folded in.
        WordStyle resolved;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            resolved.paragraph = merge_paragraph_props(resolved.paragraph, (*it)->paragraph);
            resolved.run = merge_run_props(resolved.run, (*it)->run);
            if ((*it)->table_borders != TableBorders::Unset) resolved.table_borders = (*it)->table_borders;
        }
        table.styles.emplace(id, std::move(resolved));
    }
    return table;
}

void load_numbering_tables(const xml::XmlNode& root, ListState& lists) {
    size_t abstracts = 0;
    size_t instances = 0;
    for (const auto& node : root.children) {
        if (!node.is_element()) continue;
        const auto name = xml::local_name(node.name);
        // The counter rises just for matching elements, so abstract definitions and instances have
        // separate limits.
        if (name == "abstractNum" && ++abstracts <= max_styles) {
            NumberingLevels levels;
            for (const auto& lvl : node.children) {
                if (!lvl.is_element() || xml::local_name(lvl.name) != "lvl") continue;
                const auto index = number_value(xml::attribute(lvl.attributes, "ilvl"));
                // Levels run from 0 to 8: "12" becomes 8, "-1" becomes 0, and a missing or
                // unreadable index means 0.
                const auto at = index ? static_cast<size_t>(std::clamp(std::trunc(*index), 0.0, 8.0)) : 0;
                levels[at] = read_numbering_level(lvl.children);
            }
            lists.abstract_numberings[std::string(xml::attribute(node.attributes, "abstractNumId").value_or(""))] = std::move(levels);
        } else if (name == "num" && ++instances <= max_styles) {
            Numbering numbering;
            // Just the id is stored, so the abstract definition may come before or after this
            // instance.
            if (const auto* abstract = package::first_element(node.children, "abstractNumId")) {
                numbering.abstract_id = std::string(xml::attribute(abstract->attributes, "val").value_or(""));
            }
            // The cursor carries over between calls, so each one must move it past the override it
            // returns or the loop would not end.
            std::span<const xml::XmlNode> cursor = node.children;
            while (auto o = read_level_override(cursor, "lvlOverride")) numbering.overrides.push_back(std::move(*o));
            lists.numberings[std::string(xml::attribute(node.attributes, "numId").value_or(""))] = std::move(numbering);
        }
    }
}

}  // namespace core::docx
