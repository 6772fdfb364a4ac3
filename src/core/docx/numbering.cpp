/*
 * Reads list level definitions from numbering XML and works out the label of each list paragraph.
 * list_label finds the numbering and its abstract numbering, applies the level overrides, moves
 * the counters on and fills in the level's text pattern. The counters live in ListState and change
 * with every label produced, so it has to be called once per list paragraph, in document order.
 */
#include "core/docx/numbering.hpp"

#include "core/base/utf.hpp"
#include "core/package/package.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core::docx {

namespace {

// Accepts an optional sign and decimal digits, with white space around them; anything else, or a
// number beyond 64 bits signed, gives none. The digits are gathered unsigned up to 2^63, because
// the lowest int64_t has a magnitude one above the highest.
std::optional<int64_t> whole_number(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view t = base::trim_unicode_white_space(*text);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        // The first test keeps `value * 10` from wrapping before the second looks at the exact
        // sum.
        if (value > (uint64_t{1} << 63) / 10 || value * 10 + digit > (uint64_t{1} << 63)) return std::nullopt;
        value = value * 10 + digit;
    }
    // 2^63 itself is valid only with a minus sign.
    if (!negative && value > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

std::optional<std::string_view> child_val(std::span<const xml::XmlNode> children, std::string_view name) {
    const auto* child = package::first_element(children, name);
    return child ? xml::attribute(child->attributes, "val") : std::nullopt;
}

// Word lists have nine levels, 0 to 8. A higher number is held at 8, a negative one at 0, and a
// missing or unreadable one counts as 0, so the result can index the levels directly.
uint32_t level_index(std::optional<std::string_view> text) {
    const auto v = number_value(text);
    return v ? static_cast<uint32_t>(std::clamp(std::trunc(*v), 0.0, 8.0)) : 0;
}

// Past z the letter is repeated, as Word does, rather than counted on as in spreadsheet columns:
// 26 is "z", 27 is "aa", 28 is "bb". Values below 1 give "a", and the repeat stops at 8 letters so
// that a huge number can't make a huge label.
std::string letters(int64_t value, bool upper) {
    const uint64_t n = value <= 1 ? 0 : static_cast<uint64_t>(value) - 1;
    const char c = static_cast<char>((upper ? 'A' : 'a') + n % 26);
    return std::string(std::min<uint64_t>(n / 26, 7) + 1, c);
}

// Symbol and Wingdings bullets by the low byte of their private-use character.
char32_t bullet_for(char32_t c) {
    // Only the low byte counts, so U+F0A7 and a plain 0xA7 both become U+25AA. Codes without an
    // entry become the round bullet U+2022.
    switch (c & 0xFF) {
        case 0x2D: return 0x2013;
        case 0x6E:
        case 0xA7: return 0x25AA;
        case 0x6F:
        case 0x71: return 0x25A1;
        case 0x76: return 0x2756;
        case 0xA8: return 0x25E6;
        case 0xD8: return 0x27A2;
        case 0xFC: return 0x2713;
        default: return 0x2022;
    }
}

}  // namespace

NumberingLevel read_numbering_level(std::span<const xml::XmlNode> children) {
    NumberingLevel level;
    if (const auto* ppr = package::first_element(children, "pPr")) {
        if (const auto* ind = package::first_element(ppr->children, "ind")) {
            level.left_indent = twips_value(xml::attribute(ind->attributes, "left"));
            // "start" is the newer name for the same indent and is used only when "left" gives no
            // value.
            if (!level.left_indent) level.left_indent = twips_value(xml::attribute(ind->attributes, "start"));
            if (auto hanging = twips_value(xml::attribute(ind->attributes, "hanging"))) {
                // A hanging indent pulls the first line back, so it is stored as a negative first
                // line indent: 18 becomes -18. It wins over "firstLine" when both are present.
                level.first_line_indent = -*hanging;
            } else {
                level.first_line_indent = twips_value(xml::attribute(ind->attributes, "firstLine"));
            }
        }
    }
    if (const auto* rpr = package::first_element(children, "rPr")) {
        if (const auto* fonts = package::first_element(rpr->children, "rFonts")) {
            auto name = xml::attribute(fonts->attributes, "ascii");
            if (!name) name = xml::attribute(fonts->attributes, "hAnsi");
            std::string lower(name.value_or(""));
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // Matches part of the name in any letter case, so "Wingdings 2" counts too. list_label
            // then maps every character of such a bullet through bullet_for.
            level.symbol_font = lower.find("symbol") != std::string::npos || lower.find("wingdings") != std::string::npos ||
                                lower.find("webdings") != std::string::npos;
        }
    }
    level.start = whole_number(child_val(children, "start")).value_or(1);
    const auto* fmt = package::first_element(children, "numFmt");
    // Word 2010 and later write a format older readers lack (a "custom" one) as a choice
    // with the older format as its fallback; the fallback is what this reader knows.
    if (!fmt)
        if (const auto* alternate = package::first_element(children, "AlternateContent"))
            if (const auto* fallback = package::first_element(alternate->children, "Fallback"))
                fmt = package::first_element(fallback->children, "numFmt");
    if (fmt) level.format = std::string(xml::attribute(fmt->attributes, "val").value_or("decimal"));
    level.pattern = std::string(child_val(children, "lvlText").value_or(""));
    if (const auto* legal = package::first_element(children, "isLgl")) level.legal = on_off(*legal);
    return level;
}

// Moves the caller's span past the element it returns, so repeated calls yield the overrides one
// by one, and none at the end. Other nodes are skipped on the way.
std::optional<LevelOverride> read_level_override(std::span<const xml::XmlNode>& cursor, std::string_view name) {
    while (!cursor.empty()) {
        const auto& node = cursor.front();
        cursor = cursor.subspan(1);
        if (!node.is_element() || xml::local_name(node.name) != name) continue;
        LevelOverride o;
        o.level = level_index(xml::attribute(node.attributes, "ilvl"));
        o.start_override = whole_number(child_val(node.children, "startOverride"));
        if (const auto* lvl = package::first_element(node.children, "lvl")) o.replacement = read_numbering_level(lvl->children);
        return o;
    }
    return std::nullopt;
}

// Takes the largest piece that still fits, again and again; with 900, 400, 90 and the like in the
// table no subtraction step is needed: 1994 gives m, cm, xc, iv. Zero and negative values give an
// empty string, and the length limit ends the loop for huge ones.
std::string roman_numeral(int64_t value) {
    static constexpr std::pair<int64_t, std::string_view> pairs[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                                      {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                                                                      {5, "v"},    {4, "iv"},   {1, "i"}};
    std::string out;
    for (const auto& [n, text] : pairs) {
        while (value >= n && out.size() < 64) {
            out += text;
            value -= n;
        }
    }
    return out;
}

std::string format_number(int64_t value, std::string_view format) {
    if (format == "none") return {};
    // Roman numerals are used from 1 to 3999; outside that range the number falls through to
    // decimal.
    if ((format == "lowerRoman" || format == "upperRoman") && value >= 1 && value <= 3999) {
        std::string r = roman_numeral(value);
        if (format == "upperRoman") std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return r;
    }
    if (format == "lowerLetter") return letters(value, false);
    if (format == "ordinal") {
        // English, as the document's other words are not known: 1st, 2nd, 3rd, 4th, 11th.
        const int64_t last_two = (value % 100 + 100) % 100, last = last_two % 10;
        const char* suffix = last_two >= 11 && last_two <= 13 ? "th" : last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
        return std::to_string(value) + suffix;
    }
    if (format == "upperLetter") return letters(value, true);
    std::string decimal = std::to_string(value);
    // Pads to two digits: 7 becomes "07", 12 stays as it is.
    if (format == "decimalZero" && decimal.size() < 2) decimal.insert(0, "0");
    return decimal;
}

// Gives none, and leaves the counters alone, for id "0", which is Word's way of saying that a
// paragraph is in no list, and for an id whose definitions are not found.
std::optional<ListLabel> list_label(ListState& lists, const NumberingRef& ref) {
    if (ref.id == "0") return std::nullopt;
    const auto numbering = lists.numberings.find(ref.id);
    if (numbering == lists.numberings.end()) return std::nullopt;
    const auto abstract = lists.abstract_numberings.find(numbering->second.abstract_id);
    if (abstract == lists.abstract_numberings.end()) return std::nullopt;

    // A copy, because replacements apply to this numbering alone while others may share the
    // abstract one.
    NumberingLevels levels = abstract->second;
    for (const auto& o : numbering->second.overrides) {
        if (o.replacement) levels[o.level] = *o.replacement;
    }
    // Counters belong to the abstract numbering, so two numberings built on it continue one count
    // unless a start override steps in.
    auto& counters = lists.list_counters[numbering->second.abstract_id];
    // Start overrides apply just once, at the first paragraph of this numbering; applied each
    // time, they would hold the list at the same number.
    if (lists.numberings_started.insert(ref.id).second) {
        for (const auto& o : numbering->second.overrides) {
            if (o.start_override) {
                // One less than the wanted start, because the step below adds 1 to a counter that
                // is already set: an override of 5 stores 4 and the first label shows 5. The
                // lowest int64_t is left as it is, since subtracting from it would overflow.
                counters[o.level] = *o.start_override == std::numeric_limits<int64_t>::min() ? *o.start_override : *o.start_override - 1;
            }
        }
    }
    const uint32_t l = std::min<uint32_t>(ref.level, 8);
    if (counters[l]) {
        if (*counters[l] < std::numeric_limits<int64_t>::max()) ++*counters[l];
    } else {
        // The first use of a level takes its start value without adding 1.
        counters[l] = levels[l].start;
    }
    // Levels above that have not been used yet get their start value, so a list that opens at the
    // second level can show "1.1". The value is kept, so a first-level paragraph after it becomes
    // 2.
    for (uint32_t k = 0; k < l; ++k) {
        if (!counters[k]) counters[k] = levels[k].start;
    }
    // Deeper levels start afresh after a paragraph of this level: after 1.1 and 1.2, a new 2 is
    // followed by 2.1.
    for (uint32_t k = l + 1; k < 9; ++k) counters[k].reset();

    const NumberingLevel& level = levels[l];
    std::string text;
    if (level.format == "bullet") {
        for (char32_t c : base::utf8_decode(level.pattern)) {
            base::append_utf8(text, (c >= 0xF000 && c <= 0xF0FF) || level.symbol_font ? bullet_for(c) : c);
        }
    } else {
        text = level.pattern;
        for (uint32_t k = 1; k <= l + 1; ++k) {
            const std::string token = "%" + std::to_string(k);
            // With "legal" set, the levels above show decimal numbers whatever their own format:
            // II and 1 give "2.1" instead of "II.1". The level itself keeps its format.
            const std::string_view fmt = k - 1 < l && level.legal ? std::string_view("decimal") : std::string_view(levels[k - 1].format);
            const std::string number = format_number(counters[k - 1].value_or(levels[k - 1].start), fmt);
            // "%1" stands for the first level, so k is one above the index. With counters 2 and 3,
            // "%1.%2" becomes "2.3". The search goes on behind the inserted number, which is
            // therefore not scanned again for this token.
            for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + number.size())) {
                text.replace(at, token.size(), number);
            }
        }
    }
    return ListLabel{std::move(text), level};
}

}  // namespace core::docx
