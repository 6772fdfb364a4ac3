/*
 * Turns one Word paragraph element into flow blocks appended to the caller's list. read_paragraph
 * layers the properties from lowest to highest (document defaults, table style, paragraph style,
 * the paragraph's own), then advances the list counters and has the runs read into a
 * ParagraphBuilder. append_run_text collects text there, and flush_paragraph turns what has been
 * collected into a block, once for each piece. The reader carries the list counters, the budgets
 * and the last paragraph written from call to call, so paragraphs must be read in document order.
 */
#include "core/docx/paragraphs.hpp"

#include "core/docx/runs.hpp"
#include "core/package/package.hpp"

#include <algorithm>
#include <cmath>

namespace core::docx {

namespace {

bool same_colour(const std::optional<flow::Colour>& a, const std::optional<flow::Colour>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
}

// Has to compare every field that flow_run copies from the style, plus the link; a field left out
// would let text join a run of another look and lose its own. Capitals need no check, because
// append_run_text has already changed the text itself.
bool same_look(const flow::FlowRun& run, const RunStyle& style, const std::optional<std::string>& link) {
    return run.link == link && run.generic_family == static_cast<uint8_t>(style.font_class) && run.font_family == style.font &&
           run.size == style.size && run.bold == style.bold && run.italic == style.italic && run.underline == style.underline &&
           run.strikethrough == style.strike && run.colour == style.color && same_colour(run.highlight, style.background) &&
           run.vertical_position == style.vertical;
}

// The numbering's indents: a level's indents stand under the paragraph's own, and when the
// numbering comes from the style, under the style's as well.
void apply_level_indents(ParagraphProps& combined, const ParagraphProps& own, const ParagraphProps* style,
                         const NumberingLevel& level) {
    // The paragraph's own indent wins. With level indent 36 and style indent 18, numbering set on
    // the paragraph gives 36, while numbering that comes from the style gives 18.
    auto pick = [&](std::optional<double> ParagraphProps::*field, const std::optional<double>& from_level) {
        if ((own.*field)) {
            combined.*field = own.*field;
        } else if (own.numbering) {
            if (from_level) combined.*field = from_level;
        } else if (style && (style->*field)) {
            combined.*field = style->*field;
        } else {
            combined.*field = from_level;
        }
    };
    pick(&ParagraphProps::left_indent, level.left_indent);
    pick(&ParagraphProps::first_line_indent, level.first_line_indent);
}

}  // namespace

// The factor multiplies the font size, so rules given in points are divided by the largest run.
// 1.2 is the single-line factor used when no rule is set.
double line_spacing_factor(const std::optional<LineSpacing>& line, double largest) {
    // Keeps the divisor at 1 or more, also for a NaN size.
    largest = std::max(1.0, std::isnan(largest) ? 1.0 : largest);
    double factor = 1.2;
    if (line) {
        switch (line->rule) {
            // The value is in lines here: 1.5 lines give 1.8.
            case LineRule::Auto: factor = line->value * 1.2; break;
            // A minimum of 24 points gives 2.0 over 12-point text; over 40-point text it would
            // give 0.6, so 1.2 holds.
            case LineRule::AtLeast: factor = std::max(line->value / largest, 1.2); break;
            // Exact spacing may fall below 1.2: 12 points over 12-point text give 1.0.
            case LineRule::Exact: factor = line->value / largest; break;
        }
    }
    return std::clamp(factor, 0.5, 10.0);
}

// Wrappers stand for themselves, but sdt keeps its content in a child beside its properties. Of
// AlternateContent one branch is taken, Fallback only where no Choice exists, since both describe
// the same content. Names not listed, such as del and moveFrom, give none.
const xml::XmlNode* inline_container(const xml::XmlNode& element) {
    const auto name = xml::local_name(element.name);
    if (name == "ins" || name == "moveTo" || name == "smartTag" || name == "customXml" || name == "fldSimple" ||
        name == "sdtContent" || name == "dir" || name == "bdo") {
        return &element;
    }
    if (name == "sdt") return package::first_element(element.children, "sdtContent");
    if (name == "AlternateContent") {
        if (const auto* choice = package::first_element(element.children, "Choice")) return choice;
        return package::first_element(element.children, "Fallback");
    }
    return nullptr;
}

void append_run_text(WordReader& reader, ParagraphBuilder& builder, std::string_view text, const RunStyle& style,
                     const std::optional<std::string>& link) {
    std::string piece = style.caps ? upper_case(text) : std::string(text);
    // Charged after upper-casing, which can lengthen the text. The extra one makes an empty run
    // cost something too.
    if (!reader.take_text(piece.size() + 1)) return;
    // Text is never added to a picture run, since a lone picture run later becomes a picture
    // block.
    if (!builder.runs.empty() && !builder.runs.back().picture && same_look(builder.runs.back(), style, link)) {
        builder.runs.back().text += piece;
        return;
    }
    auto run = flow_run(style, std::move(piece));
    run.link = link;
    builder.runs.push_back(std::move(run));
}

void flush_paragraph(WordReader& reader, ParagraphBuilder& builder) {
    if (builder.runs.empty()) return;
    // Asked before the runs are moved out, so a refusal leaves the builder as it was.
    if (!reader.take_blocks(1)) return;
    std::vector<flow::FlowRun> runs = std::move(builder.runs);
    // A moved-from vector has no promised content; clearing it makes it ready for the next piece.
    builder.runs.clear();
    // Later pieces continue the same paragraph, so they get no label, first-line indent or space
    // before.
    const bool first = builder.pieces++ == 0;
    const ParagraphProps& p = builder.props;
    const uint8_t alignment = p.alignment.value_or(0);
    // A picture alone becomes a block of its own, which takes over the paragraph's alignment.
    if (runs.size() == 1 && runs.front().picture) {
        flow::FlowPicture picture = std::move(*runs.front().picture);
        picture.alignment = alignment;
        builder.blocks.push_back({std::move(picture)});
        return;
    }
    double largest = 1;
    for (const auto& run : runs) {
        if (!std::isnan(run.size)) largest = std::max(largest, run.size);
    }
    flow::FlowParagraph para;
    para.runs = std::move(runs);
    if (first) {
        para.list_marker = std::move(builder.pending_label);
        para.marker_at_indent = para.list_marker.has_value();
        builder.pending_label.reset();
        para.first_line_indent = p.first_line_indent.value_or(0);
        para.space_before = p.space_before.value_or(0);
    }
    // Two layers of optional: the outer one says whether any layer set shading, the inner one
    // whether that setting is a colour or none.
    para.shading = p.shading.value_or(std::nullopt);
    para.left_indent = p.left_indent.value_or(0);
    para.right_indent = p.right_indent.value_or(0);
    para.space_after = p.space_after.value_or(0);
    para.line_spacing = line_spacing_factor(p.line, largest);
    para.tab_interval = 36;
    const uint8_t heading = p.heading.value_or(0);
    para.heading = heading > 0;
    para.heading_level = heading > 0 ? heading : 1;
    para.justify = p.justify.value_or(false);
    para.keep_with_next = p.keep_with_next.value_or(false);
    para.alignment = alignment;
    builder.blocks.push_back({std::move(para)});
}

void read_paragraph(WordReader& reader, const xml::XmlNode& p, std::vector<flow::FlowBlock>& out, size_t depth) {
    const auto* ppr = package::first_element(p.children, "pPr");
    ParagraphProps own;
    std::optional<std::string_view> style_id;
    if (ppr) {
        own = read_paragraph_props(ppr->children);
        if (const auto* pstyle = package::first_element(ppr->children, "pStyle")) style_id = xml::attribute(pstyle->attributes, "val");
    }
    const auto& table = reader.style_table;
    const WordStyle* style = nullptr;
    if (style_id) {
        if (auto found = table.styles.find(std::string(*style_id)); found != table.styles.end()) style = &found->second;
    }
    // Also reached when the paragraph names a style the table does not hold.
    if (!style && table.default_paragraph_style) {
        if (auto found = table.styles.find(*table.default_paragraph_style); found != table.styles.end()) style = &found->second;
    }

    ParagraphProps combined = table.default_paragraph_props;
    RunProps base_run = table.default_run_props;
    // Only the last table style on the stack applies; those before it are not merged in.
    if (!reader.table_styles.empty()) {
        combined = merge_paragraph_props(combined, reader.table_styles.back().first);
        base_run = merge_run_props(base_run, reader.table_styles.back().second);
    }
    if (style) {
        combined = merge_paragraph_props(combined, style->paragraph);
        base_run = merge_run_props(base_run, style->run);
    }
    combined = merge_paragraph_props(combined, own);

    // Word leaves out the space between two paragraphs of one style where either asks for it
    // (its list paragraphs do): each drops its own space on that side.
    auto& last = reader.last_paragraph;
    flow::FlowParagraph* previous = nullptr;
    // The previous block counts only if it is still the last one in this same list and had the
    // same style; two paragraphs without a style match as well, both pointers being null.
    if (last.blocks == &out && last.index + 1 == out.size() && last.style == style)
        previous = std::get_if<flow::FlowParagraph>(&out[last.index].content);
    if (previous && combined.contextual_spacing.value_or(false)) combined.space_before = 0;
    if (previous && last.contextual) previous->space_after = 0;

    ParagraphBuilder builder;
    if (combined.numbering) {
        // Moves the counters on, so it must run exactly once for each numbered paragraph.
        auto label = list_label(reader.lists, *combined.numbering);
        // Needed even when the label's text is empty, since the level's indents still apply.
        if (label) apply_level_indents(combined, own, style ? &style->paragraph : nullptr, label->level);
        if (label && !label->text.empty()) {
            if (!reader.take_text(label->text.size())) return;
            builder.pending_label = std::move(label->text);
        }
    }
    // This may reallocate out, so previous must not be used from here on.
    if (combined.page_break_before.value_or(false)) out.push_back({flow::PageBreak{}});

    // The paragraph mark's properties matter only for an empty paragraph, where they set the size
    // of its line.
    RunProps mark;
    if (ppr) {
        if (const auto* rpr = package::first_element(ppr->children, "rPr")) mark = read_run_props(rpr->children, reader.theme);
    }
    builder.props = combined;
    builder.base_run = base_run;
    read_run_children(reader, p, builder, depth);
    flush_paragraph(reader, builder);
    if (builder.blocks_before.empty() && builder.blocks.empty() && builder.blocks_after.empty()) {
        // An empty paragraph with a top or bottom border is drawn as a rule; any other gets one
        // empty run, so that it still takes up a line.
        if (combined.border.value_or(false)) {
            builder.blocks.push_back({flow::HorizontalRule{}});
        } else {
            append_run_text(reader, builder, "", run_style(merge_run_props(base_run, mark)), std::nullopt);
            flush_paragraph(reader, builder);
        }
    }
    for (auto* list : {&builder.blocks_before, &builder.blocks, &builder.blocks_after}) {
        std::move(list->begin(), list->end(), std::back_inserter(out));
    }
    // Cleared first, so that a picture, rule or page break at the end stops the next paragraph
    // from dropping space against older text.
    last = {};
    if (!out.empty() && std::holds_alternative<flow::FlowParagraph>(out.back().content))
        last = {&out, out.size() - 1, style, combined.contextual_spacing.value_or(false)};
    if (ppr) {
        if (const auto* section = package::first_element(ppr->children, "sectPr")) {
            // The next section's type decides; a section break with none after it ends nothing.
            const auto next = reader.next_section_new_page.find(section);
            // The map is looked up by the node's address, so this must be the same tree the map
            // was built from.
            if (next != reader.next_section_new_page.end() && next->second) out.push_back({flow::PageBreak{}});
        }
    }
}

}  // namespace core::docx
