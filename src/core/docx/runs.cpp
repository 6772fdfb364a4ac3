/*
 * Walks the inline content of a paragraph and appends text, breaks, pictures and note marks to a
 * ParagraphBuilder. read_run_children goes through runs and the wrappers around them and works out
 * each run's formatting; read_run_content then emits what the run holds, in document order. Open
 * fields are kept on the reader, since a field may begin in one run and end in a later one, while
 * a hyperlink element's target sits in the builder for as long as its children are read. Both
 * loops give up as soon as the reader is over budget.
 */
#include "core/docx/runs.hpp"

#include "core/base/utf.hpp"
#include "core/docx/numbering.hpp"
#include "core/docx/pictures.hpp"
#include "core/package/package.hpp"

namespace core::docx {

namespace {

constexpr size_t max_instruction = 4096;

bool is_unicode_space(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Searches from the innermost open field outwards, so a field without a link, such as a page
// number inside a HYPERLINK field, still takes the link of the field around it.
std::optional<std::string> field_link(const std::vector<OpenField>& fields) {
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        if (it->link) return it->link;
    }
    return std::nullopt;
}

void note_reference(WordReader& reader, const xml::XmlNode& element, bool endnote, const RunStyle& style,
                    ParagraphBuilder& builder) {
    // Mark and record are skipped together, so no label appears in the text without an entry in
    // note_references.
    if (reader.reading_notes || reader.note_references.size() >= max_note_references) return;
    int64_t n = 1;
    // Footnotes and endnotes are numbered apart, from 1: after two footnotes and one endnote, the
    // next endnote has n = 2.
    for (const auto& ref : reader.note_references) n += ref.endnote == endnote ? 1 : 0;
    NoteReference ref;
    ref.id = std::string(xml::attribute(element.attributes, "id").value_or(""));
    ref.endnote = endnote;
    ref.label = endnote ? roman_numeral(n) : std::to_string(n);
    RunStyle mark = style;
    mark.vertical = 1;
    append_run_text(reader, builder, ref.label, mark, std::nullopt);
    reader.note_references.push_back(std::move(ref));
}

}  // namespace

// The keyword is matched in capitals only. A quoted target may hold spaces: HYPERLINK "a b" \o
// "tip" gives a b.
std::optional<std::string> hyperlink_target(std::string_view instruction) {
    std::string_view rest = base::trim_unicode_white_space(instruction);
    if (!rest.starts_with("HYPERLINK")) return std::nullopt;
    rest = base::trim_unicode_white_space(rest.substr(9));
    // A leading backslash starts a switch such as \l, which names a place inside the document, so
    // there is no outside target.
    if (rest.empty() || rest.front() == '\\') return std::nullopt;
    if (rest.front() == '"') {
        rest.remove_prefix(1);
        const auto close = rest.find('"');
        // Without a closing quote, find gives npos and substr takes everything that is left.
        const std::string_view target = rest.substr(0, close);
        if (target.empty()) return std::nullopt;
        return std::string(target);
    }
    std::string out;
    for (char32_t c : base::utf8_decode(rest)) {
        if (is_unicode_space(c)) break;
        base::append_utf8(out, c);
    }
    return out;
}

// Reads a hexadecimal code and picks a Unicode look-alike by its low byte alone, so "F0FC" and
// "FC" both give the check mark U+2713. Missing, unreadable or unlisted codes give a bullet.
char32_t symbol_character(std::optional<std::string_view> code) {
    constexpr char32_t bullet = 0x2022;
    if (!code) return bullet;
    std::string_view text = *code;
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return bullet;
    uint64_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return bullet;
        value = value * 16 + static_cast<uint64_t>(digit);
        // Tested after each digit, so the next multiplication cannot overflow and the cast to
        // char32_t loses nothing.
        if (value > 0xFFFFFFFF) return bullet;
    }
    if (!base::is_scalar_value(static_cast<char32_t>(value))) return bullet;
    switch (value & 0xFF) {
        case 0x2D: return 0x2013;
        case 0x6E:
        case 0xA7: return 0x25AA;
        case 0x6F:
        case 0x71: return 0x25A1;
        case 0x76: return 0x2756;
        case 0xA8: return 0x25E6;
        case 0xD8: return 0x27A2;
        case 0xFC: return 0x2713;
        default: return bullet;
    }
}

void read_run_children(WordReader& reader, const xml::XmlNode& element, ParagraphBuilder& builder, size_t depth) {
    for (const auto& child : element.children) {
        if (reader.over_budget) return;
        if (!child.is_element()) continue;
        const auto name = xml::local_name(child.name);
        if (name == "r") {
            // Later layers win: the paragraph's base, then the character style, then the run's own
            // settings. If the style sets bold and the run sets bold to false, the text is not
            // bold. An unknown style id adds nothing.
            RunProps props = builder.base_run;
            if (const auto* rpr = package::first_element(child.children, "rPr")) {
                RunProps own = read_run_props(rpr->children, reader.theme);
                if (own.style) {
                    const auto found = reader.style_table.styles.find(*own.style);
                    if (found != reader.style_table.styles.end()) props = merge_run_props(props, found->second.run);
                }
                props = merge_run_props(props, own);
            }
            read_run_content(reader, child, props, builder, depth);
        } else if (name == "hyperlink") {
            std::optional<std::string> link;
            if (const auto id = xml::attribute(child.attributes, "r:id")) {
                const auto found = reader.relationships.find(std::string(*id));
                // An internal or unknown relationship leaves the link unset. The text inside may
                // then still take a link from an open field.
                if (found != reader.relationships.end() && found->second.external) link = found->second.target;
            }
            // The outer link is put back afterwards, so text following a nested hyperlink keeps
            // the link it had before.
            auto saved = std::exchange(builder.current_link, std::move(link));
            read_run_children(reader, child, builder, depth);
            builder.current_link = std::move(saved);
        } else if (name == "oMath" || name == "oMathPara") {
            // A formula is flattened to the joined text of its "t" elements, in the paragraph's
            // base look and without a link.
            std::vector<const xml::XmlNode*> texts;
            xml::descendants_named(child.children, "t", texts);
            std::string text;
            for (const auto* t : texts) text += xml::text_content(t->children);
            append_run_text(reader, builder, text, run_style(builder.base_run), std::nullopt);
        } else if (const auto* inner = inline_container(child)) {
            read_run_children(reader, *inner, builder, depth);
        }
    }
}

// The order of the tests matters: page breaks, field marks and AlternateContent come before the
// hidden check, the visible content after it. Elements matching no branch, such as deleted text in
// "delText", add nothing.
void read_run_content(WordReader& reader, const xml::XmlNode& run, const RunProps& props, ParagraphBuilder& builder,
                      size_t depth) {
    const RunStyle style = run_style(props);
    for (const auto& child : run.children) {
        if (reader.over_budget) return;
        if (!child.is_element()) continue;
        const auto name = xml::local_name(child.name);
        // Worked out anew for each child, because a fldChar earlier in the same run can open or
        // close a field. A hyperlink element takes precedence over a field.
        const std::optional<std::string> link = builder.current_link ? builder.current_link : field_link(reader.fields);
        if (name == "br" && xml::attribute(child.attributes, "type") == "page") {
            // The text gathered so far has to become a block first, or the break would land ahead
            // of it.
            flush_paragraph(reader, builder);
            builder.blocks.push_back({flow::PageBreak{}});
        } else if (name == "fldChar") {
            const auto type = xml::attribute(child.attributes, "fldCharType");
            if (type == "begin") {
                reader.fields.push_back({});
            } else if (type == "separate") {
                // The instruction is complete at this point and the field's visible result
                // follows, so the link is set here. A "separate" or "end" without an open field is
                // ignored.
                if (!reader.fields.empty()) reader.fields.back().link = hyperlink_target(reader.fields.back().instruction);
            } else if (type == "end") {
                if (!reader.fields.empty()) reader.fields.pop_back();
            }
        } else if (name == "instrText") {
            // Word may split an instruction over several runs, so the pieces are joined on the
            // innermost field. The length is tested before appending, so the last piece can carry
            // it past the limit.
            if (!reader.fields.empty() && reader.fields.back().instruction.size() < max_instruction) {
                reader.fields.back().instruction += xml::text_content(child.children);
            }
        } else if (name == "AlternateContent") {
            if (const auto* inner = inline_container(child)) read_run_content(reader, *inner, props, builder, depth);
        } else if (style.hidden) {
            // Hidden runs must still have their field marks handled above; skipping them sooner
            // would leave the field stack out of balance.
            continue;
        } else if (name == "t") {
            append_run_text(reader, builder, xml::text_content(child.children), style, link);
        } else if (name == "cr" || name == "br") {
            append_run_text(reader, builder, "\n", style, link);
        } else if (name == "tab" || name == "ptab") {
            append_run_text(reader, builder, "\t", style, link);
        } else if (name == "sym") {
            std::string text;
            base::append_utf8(text, symbol_character(xml::attribute(child.attributes, "char")));
            // Caps is cleared on a copy, so the rest of the run keeps its setting.
            RunStyle plain = style;
            plain.caps = false;
            append_run_text(reader, builder, text, plain, link);
        } else if (name == "noBreakHyphen") {
            append_run_text(reader, builder, "\u2011", style, link);
        } else if (name == "drawing" || name == "pict" || name == "object") {
            read_drawing(reader, child, builder, depth);
        } else if (name == "footnoteReference" || name == "endnoteReference") {
            note_reference(reader, child, name == "endnoteReference", style, builder);
        }
    }
}

}  // namespace core::docx
