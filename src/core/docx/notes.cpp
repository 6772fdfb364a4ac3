/*
 * Appends the notes that the body refers to, after a rule: first all footnotes, then all endnotes,
 * each in the order of the references. It must run after the body is read, as it works from the
 * references gathered in the reader. Each note goes through read_blocks like body content and then
 * gets its label put in front.
 */
#include "core/docx/notes.hpp"

#include "core/base/utf.hpp"
#include "core/package/package.hpp"

#include <unordered_map>

namespace core::docx {

namespace {

std::string trim_start(std::string_view text) {
    const std::string_view trimmed = base::trim_unicode_white_space(text);
    // Finds the start by pointer distance, which needs `trimmed` to be a view into `text`.
    // Trailing space is kept, and text that is all white space gives an empty string.
    return std::string(text.substr(trimmed.empty() ? text.size() : static_cast<size_t>(trimmed.data() - text.data())));
}

// Copies the first run found in a paragraph, so the label takes on the note's own formatting, then
// drops the picture and link, which belong to the note's content. If there is no run, the default
// formatting is used.
flow::FlowRun mark_run(const std::vector<flow::FlowBlock>& blocks, const std::string& label) {
    flow::FlowRun mark;
    for (const auto& block : blocks) {
        const auto* p = std::get_if<flow::FlowParagraph>(&block.content);
        if (!p || p->runs.empty()) continue;
        mark = p->runs.front();
        mark.picture.reset();
        break;
    }
    mark.text = label + " ";
    mark.vertical_position = 1;
    mark.link.reset();
    return mark;
}

void lead_with_mark(std::vector<flow::FlowBlock>& blocks, const std::string& label) {
    flow::FlowRun mark = mark_run(blocks, label);
    if (!blocks.empty()) {
        if (auto* p = std::get_if<flow::FlowParagraph>(&blocks.front().content)) {
            // The label already ends in a space, so leading space in the note would double the
            // gap.
            if (!p->runs.empty()) p->runs.front().text = trim_start(p->runs.front().text);
            p->runs.insert(p->runs.begin(), std::move(mark));
            return;
        }
    }
    // A note that is empty or begins with something other than a paragraph, such as a table, gets
    // a paragraph just for its label.
    flow::FlowParagraph lead;
    lead.runs.push_back(std::move(mark));
    lead.line_spacing = 1.2;
    lead.tab_interval = 36;
    blocks.insert(blocks.begin(), {std::move(lead)});
}

}  // namespace

void append_notes(WordReader& reader, const package::RelationshipMap& main_relationships, std::vector<flow::FlowBlock>& out) {
    if (reader.note_references.empty()) return;
    out.push_back({flow::HorizontalRule{}});
    reader.reading_notes = true;
    for (const bool endnotes : {false, true}) {
        const std::string_view type = endnotes ? "endnotes" : "footnotes";
        const std::string_view element = endnotes ? "endnote" : "footnote";
        const std::string name = package::relationship_target(main_relationships, type, "word/" + std::string(type) + ".xml");
        if (!zip::find_entry(reader.package->entries, name)) continue;
        auto part = package::read_part_xml(*reader.package, name);
        if (!part) continue;
        // Relationship ids have meaning only within their own part, so the reader has to switch to
        // this part's map before its notes are read. The main part's map stays in
        // main_relationships for finding the endnotes on the second pass.
        reader.relationships = package::read_relationships(*reader.package, name);
        reader.part_name = name;
        // The first note of each id counts.
        std::unordered_map<std::string_view, const xml::XmlNode*> notes;
        for (const auto& child : part->children) {
            if (!child.is_element() || xml::local_name(child.name) != element) continue;
            if (const auto id = xml::attribute(child.attributes, "id")) notes.emplace(*id, &child);
        }
        // read_blocks runs while this loop walks the list, so reading a note must not add
        // references to it: growth could invalidate the iteration.
        for (const auto& ref : reader.note_references) {
            if (ref.endnote != endnotes) continue;
            const auto found = notes.find(ref.id);
            if (found == notes.end()) continue;
            const xml::XmlNode* note = found->second;
            std::vector<flow::FlowBlock> blocks;
            read_blocks(reader, *note, blocks, 0);
            // The extra 1 is the space after the label. The caller learns of this early end from
            // over_budget.
            if (reader.over_budget || !reader.take_text(ref.label.size() + 1)) return;
            lead_with_mark(blocks, ref.label);
            std::move(blocks.begin(), blocks.end(), std::back_inserter(out));
        }
    }
}

}  // namespace core::docx
