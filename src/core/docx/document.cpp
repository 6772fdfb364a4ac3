/*
 * Turns the bytes of a Word package into a flow document. read_docx opens the package, reads the
 * main part and fails if either step fails or there is no body; theme, styles and numbering may be
 * absent. It fills one WordReader with these tables, and read_blocks then walks the body, handing
 * each paragraph and table to its own converter with that reader. Notes come after the body, since
 * reading the body collects the references to them. Page setup, title and the notices of what was
 * left out are added last. Running out of budget sets a flag on the reader that ends the walk and
 * turns the result into an error.
 */
#include "core/docx/document.hpp"

#include "core/base/utf.hpp"
#include "core/docx/notes.hpp"
#include "core/docx/paragraphs.hpp"
#include "core/docx/pictures.hpp"
#include "core/docx/tables.hpp"
#include "core/package/package.hpp"
#include "core/package/values.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace core::docx {

namespace {

// Missing parts and parts that do not parse are both treated as absent.
std::optional<xml::XmlNode> optional_part(const zip::ZipArchive& archive, const package::RelationshipMap& relationships,
                                          std::string_view type, std::string_view default_name) {
    const std::string name = package::relationship_target(relationships, type, default_name);
    if (!zip::find_entry(archive.entries, name)) return std::nullopt;
    auto part = package::read_part_xml(archive, name);
    if (!part) return std::nullopt;
    return std::move(*part);
}

// Each "t" element is tested on its own, and one with more than white space is enough. A header
// that holds just a picture or blank text is therefore not reported.
bool has_words(const xml::XmlNode& part) {
    std::vector<const xml::XmlNode*> texts;
    xml::descendants_named(std::span(&part, 1), "t", texts);
    return std::any_of(texts.begin(), texts.end(), [](const xml::XmlNode* t) {
        return !base::trim_unicode_white_space(xml::text_content(std::span(t, 1))).empty();
    });
}

// Headers and footers are not converted; the notice says how many that hold text are left
// out. A part counts once, however many sections use it.
std::string unconverted_headers_note(const zip::ZipArchive& archive, const package::RelationshipMap& relationships,
                                     const std::vector<const xml::XmlNode*>& sections) {
    // Holds part names, shared by headers and footers, so three sections that refer to one header
    // part add 1 to the count, not 3.
    std::set<std::string> seen;
    size_t headers = 0, footers = 0;
    for (const auto* section : sections) {
        for (const auto& child : section->children) {
            if (!child.is_element()) continue;
            const auto name = xml::local_name(child.name);
            if (name != "headerReference" && name != "footerReference") continue;
            const auto id = xml::attribute(child.attributes, "id");
            const auto rel = id ? relationships.find(std::string(*id)) : relationships.end();
            // The insert has to stay last in this condition: it records the target, so it may run
            // only for a known, internal relationship. It also comes before the part is read, so a
            // part used by many sections is parsed once at most.
            if (rel == relationships.end() || rel->second.external || !seen.insert(rel->second.target).second) continue;
            auto part = package::read_part_xml(archive, rel->second.target);
            if (!part || !has_words(*part)) continue;
            ++(name == "headerReference" ? headers : footers);
        }
    }
    std::vector<std::string> parts;
    if (headers) parts.push_back(package::counted(headers, "header", "headers"));
    if (footers) parts.push_back(package::counted(footers, "footer", "footers"));
    if (parts.empty()) return {};
    // The verb follows the total: one header alone gives "is", one header and one footer give
    // "are".
    return "Headers and footers are not converted: " + package::listed(parts) + " with text " +
           (headers + footers == 1 ? "is" : "are") + " left out.";
}

// Sections, table cells or paragraphs written top to bottom (Word's tbRl and its kin, and the
// turned btLr): their text is set across the page.
bool has_vertical_text(const xml::XmlNode& body) {
    std::vector<const xml::XmlNode*> directions;
    xml::descendants_named(body.children, "textDirection", directions);
    return std::any_of(directions.begin(), directions.end(), [](const xml::XmlNode* direction) {
        // A direction without a value counts as "lrTb", ordinary horizontal text. The prefix test
        // takes in variants such as "tbRlV" along with "tbRl" and "btLr".
        const auto value = xml::attribute(direction->attributes, "val").value_or("lrTb");
        return value.starts_with("tb") || value.starts_with("bt");
    });
}

}  // namespace

// The flag is never cleared here, so after one refusal every later call returns false, even for an
// amount that would still fit. Without a budget nothing is counted.
bool WordReader::take_text(uint64_t bytes) {
    if (budget && !budget->take_text(bytes)) over_budget = true;
    return !over_budget;
}

// Sets the same flag as take_text, so running out of either allowance stops both.
bool WordReader::take_blocks(uint64_t count) {
    if (budget && !budget->take_blocks(count)) over_budget = true;
    return !over_budget;
}

// An element that is neither a paragraph nor a table, but for which inline_container finds inner
// content, is walked as if its children stood here, at the same depth. Other elements are passed
// over. When the budget runs out the function just returns and `out` keeps what was read so far,
// so callers must look at over_budget before using the result.
void read_blocks(WordReader& reader, const xml::XmlNode& node, std::vector<flow::FlowBlock>& out, size_t depth) {
    for (const auto& child : node.children) {
        if (reader.over_budget) return;
        if (!child.is_element()) continue;
        const auto name = xml::local_name(child.name);
        if (name == "p") {
            read_paragraph(reader, child, out, depth);
        } else if (name == "tbl") {
            read_table(reader, child, out, depth);
        } else if (const auto* inner = inline_container(child)) {
            read_blocks(reader, *inner, out, depth);
        }
    }
}

PageSetup first_section_page(const xml::XmlNode& body) {
    PageSetup page;
    std::vector<const xml::XmlNode*> sections;
    xml::descendants_named(body.children, "sectPr", sections);
    if (sections.empty()) return page;
    // The front entry is the first section only if the list is in document order. In Word's format
    // the last section's properties stand at the end of the body and earlier ones inside
    // paragraphs, so a document with one section has just that final entry.
    const auto& section = *sections.front();
    if (const auto* size = package::first_element(section.children, "pgSz")) {
        const auto w = twips_value(xml::attribute(size->attributes, "w"));
        const auto h = twips_value(xml::attribute(size->attributes, "h"));
        // Width and height are taken together or not at all: a width of 600 with a height of 5000
        // leaves both at the A4 defaults, not a mix of the two.
        if (w && h && *w >= 72 && *w <= 3000 && *h >= 72 && *h <= 3000) {
            page.width = *w;
            page.height = *h;
        }
    }
    if (const auto* margins = package::first_element(section.children, "pgMar")) {
        // A negative margin is legal in Word, where the sign tells how the text gives way to the
        // header or footer; only its size matters here. The cap keeps a stated margin to 40% of
        // the page: on a width of 600, a left margin of 300 becomes 240. This needs the page size
        // to be settled first.
        auto margin = [&](std::string_view name, double cap) {
            const auto v = twips_value(xml::attribute(margins->attributes, name));
            return v ? std::min(std::abs(*v), cap) : 56.7;
        };
        page.top = margin("top", 0.4 * page.height);
        page.bottom = margin("bottom", 0.4 * page.height);
        page.left = margin("left", 0.4 * page.width);
        page.right = margin("right", 0.4 * page.width);
    }
    return page;
}

// With no type element, or one without a value, the answer is true, since Word's default is a
// section on the next page.
bool section_starts_new_page(const xml::XmlNode& section) {
    const auto* type = package::first_element(section.children, "type");
    return !type || xml::attribute(type->attributes, "val") != "continuous";
}

// Gives this one conversion a budget of its own; the other overload draws on the caller's, which
// may already be partly spent.
pdf::CoreResult<flow::FlowDocument> read_docx(std::string_view bytes) {
    package::ConversionBudget budget;
    return read_docx(bytes, budget);
}

pdf::CoreResult<flow::FlowDocument> read_docx(std::string_view bytes, package::ConversionBudget& budget) {
    auto archive = package::open_package(bytes, package::OfficeKind::Word);
    if (!archive) return std::unexpected(archive.error());
    const std::string main_part = package::main_part_name(*archive, "word/document.xml");
    auto document = package::read_part_xml(*archive, main_part);
    if (!document) return std::unexpected(document.error());
    const auto* body = package::first_element(document->children, "body");
    if (!body) return std::unexpected(pdf::CoreError::damaged("This Word document has no text part that can be read."));
    const package::RelationshipMap relationships = package::read_relationships(*archive, main_part);

    WordReader reader;
    // The theme has to be read before the styles, because load_style_table is given its fonts.
    if (auto theme = optional_part(*archive, relationships, "theme", "word/theme/theme1.xml")) {
        reader.theme.major = package::theme_font(theme->children, "majorFont");
        reader.theme.minor = package::theme_font(theme->children, "minorFont");
    }
    if (auto styles = optional_part(*archive, relationships, "styles", "word/styles.xml")) {
        reader.style_table = load_style_table(*styles, reader.theme);
    }
    if (auto numbering = optional_part(*archive, relationships, "numbering", "word/numbering.xml")) {
        load_numbering_tables(*numbering, reader.lists);
    }
    // The reader points at the local archive and the caller's budget, and below it is keyed by
    // nodes of the document tree. It must not outlive this call, and the tree must not be changed
    // while it is in use.
    reader.package = &*archive;
    reader.relationships = relationships;
    reader.part_name = main_part;
    reader.budget = &budget;
    std::vector<const xml::XmlNode*> sections;
    xml::descendants_named(body->children, "sectPr", sections);
    // Each section's properties are paired with the type of the section after them. With three
    // sections, the first entry holds the second's type and the second entry the third's; the last
    // has no entry. Writing the test as `i + 1 < size` also keeps an empty list from wrapping
    // around.
    for (size_t i = 0; i + 1 < sections.size(); ++i) reader.next_section_new_page[sections[i]] = section_starts_new_page(*sections[i + 1]);

    flow::FlowDocument doc;
    read_blocks(reader, *body, doc.blocks, 0);
    // Passes the local map, not reader.relationships, because append_notes replaces the reader's
    // map with that of each notes part while it still needs the main part's.
    if (!reader.over_budget) append_notes(reader, relationships, doc.blocks);
    // One check covers both the body and the notes, so a document cut short by the budget is never
    // returned as if it were whole.
    if (reader.over_budget) return std::unexpected(pdf::CoreError::too_large());

    const PageSetup page = first_section_page(*body);
    doc.page_width = page.width;
    doc.page_height = page.height;
    doc.margin_top = page.top;
    doc.margin_right = page.right;
    doc.margin_bottom = page.bottom;
    doc.margin_left = page.left;
    doc.title = package::read_title(*archive);
    std::vector<std::string> notes;
    // not_drawn_note takes the reader, so it is asked only after the body and the notes have both
    // been read.
    for (std::string note : {not_drawn_note(reader), unconverted_headers_note(*archive, relationships, sections)})
        if (!note.empty()) notes.push_back(std::move(note));
    if (has_vertical_text(*body)) notes.emplace_back(package::vertical_text_note);
    for (const auto& note : notes) doc.left_out += (doc.left_out.empty() ? "" : " ") + note;
    return doc;
}

}  // namespace core::docx
