// A Word document (.docx) read into a flow document: the body's paragraphs and tables in
// reading order, then the notes it refers to, on the first section's pages.
#pragma once

#include "core/docx/numbering.hpp"
#include "core/docx/properties.hpp"
#include "core/docx/styles.hpp"
#include "core/flow/model.hpp"
#include "core/package/budget.hpp"
#include "core/package/package.hpp"
#include "core/pdf/error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core::docx {

struct OpenField {
    std::string instruction;
    std::optional<std::string> link;
};

struct NoteReference {
    std::string id;
    bool endnote = false;
    std::string label;
};

inline constexpr size_t max_note_references = 10'000;
inline constexpr size_t max_table_depth = 6;
inline constexpr uint64_t max_picture_bytes = uint64_t{256} << 20;

// The working state of one conversion, handed by reference to every converter.
struct WordReader {
    StyleTable style_table;
    std::vector<OpenField> fields;
    std::vector<NoteReference> note_references;
    std::vector<std::pair<ParagraphProps, RunProps>> table_styles;
    ThemeFonts theme;
    const zip::ZipArchive* package = nullptr;
    ListState lists;
    // The paragraph last read, for the spacing between two paragraphs of one style.
    struct LastParagraph {
        const std::vector<flow::FlowBlock>* blocks = nullptr;
        size_t index = 0;
        const void* style = nullptr;
        bool contextual = false;
    } last_paragraph;
    package::RelationshipMap relationships;
    std::string part_name;  // the part `relationships` belongs to
    std::unordered_map<std::string, std::optional<std::string>> picture_cache;
    uint64_t picture_bytes_taken = 0;
    // For each section's properties that ends a section, whether the section after it
    // starts on a new page: a section's own type says how it begins, not how it ends.
    std::unordered_map<const xml::XmlNode*, bool> next_section_new_page;
    // Drawings shown only as placeholders with their text.
    size_t charts_not_drawn = 0;
    size_t diagrams_not_drawn = 0;
    size_t pictures_not_drawn = 0;
    bool reading_notes = false;
    package::ConversionBudget* budget = nullptr;
    bool over_budget = false;

    // False, and the conversion is to end, once the text or block budget is spent.
    bool take_text(uint64_t bytes);
    bool take_blocks(uint64_t count);
};

// Whether the section these properties describe begins on a new page (any type but
// "continuous").
bool section_starts_new_page(const xml::XmlNode& section);

pdf::CoreResult<flow::FlowDocument> read_docx(std::string_view bytes);
pdf::CoreResult<flow::FlowDocument> read_docx(std::string_view bytes, package::ConversionBudget& budget);

// The node's element children turned into blocks, appended in document order; the one place
// block-level content is dispatched (body, notes, cells, text boxes).
void read_blocks(WordReader& reader, const xml::XmlNode& node, std::vector<flow::FlowBlock>& out, size_t depth);

struct PageSetup {
    double width = 595.276;
    double height = 841.89;
    double top = 56.7, right = 56.7, bottom = 56.7, left = 56.7;
};

// From the first "sectPr" below the body's children.
PageSetup first_section_page(const xml::XmlNode& body);

}  // namespace core::docx
