// Probe commands of the flow layout: the lines of each top-level paragraph of a flow
// document given as JSON, the whole document set into a PDF, and the picture book of
// picture files.
#include "core/ebook/picture_book.hpp"
#include "core/flow/breaking.hpp"
#include "core/flow/flow.hpp"
#include "core/package/entries.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/save.hpp"
#include "tools/probe.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace {

using probe::Args;
using json = nlohmann::json;
namespace flow = core::flow;

// Stands for a number the JSON does not give. It compares unequal even to itself, so it has to be
// tested with std::isnan and not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A missing key and a value of another type both give NaN, so a 0 written in the document stays
// distinct from no value at all.
double number(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<double>() : kNaN;
}
// Only the JSON literal true counts; 1 and "true" read as false.
bool flag(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}
// A number written with a decimal point, such as 2.0, is not an integer to the JSON library and
// gives the fallback, as a missing key does.
template <class T>
T integer(const json& j, const char* key, T fallback = 0) {
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<T>() : fallback;
}
std::optional<std::string> text(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
// Anything but an array of exactly three entries means no colour. The entries themselves must be
// numbers: get throws on a string.
std::optional<flow::Colour> colour(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_array() || it->size() != 3) return std::nullopt;
    return flow::Colour{(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
}
// Differs from number() in how it reports absence: an empty optional instead of NaN, to suit the
// optional width and height of a picture.
std::optional<double> length(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// A file that is not named or cannot be read raises no error: the picture is returned with its
// data as the type initialises it, and the size and alignment are kept.
flow::FlowPicture read_picture(const json& j, const std::filesystem::path& base) {
    flow::FlowPicture picture;
    picture.width = length(j, "width");
    picture.height = length(j, "height");
    picture.alignment = integer<uint8_t>(j, "alignment");
    if (auto file = text(j, "file")) {
        std::filesystem::path path = *file;
        // Relative names count from the folder of the JSON document, not from the working
        // directory: "a.png" named in docs/x.json is read from docs/a.png.
        if (path.is_relative()) path = base / path;
        if (auto bytes = core::pdf::read_file_bytes(path)) picture.data = std::move(*bytes);
    }
    return picture;
}

// Does not fail on a missing or mistyped key. The find call gives end() even when j is not an
// object, so each helper falls back to its own empty value: NaN, false, 0 or an empty optional.
flow::FlowParagraph read_paragraph(const json& j, const std::filesystem::path& base) {
    flow::FlowParagraph p;
    if (auto runs = j.find("runs"); runs != j.end() && runs->is_array())
        for (const json& r : *runs) {
            // A run may carry a picture and text together; neither excludes the other.
            flow::FlowRun run;
            if (auto picture = r.find("picture"); picture != r.end() && picture->is_object())
                run.picture = read_picture(*picture, base);
            run.text = text(r, "text").value_or("");
            run.font_family = text(r, "font_family");
            run.highlight = colour(r, "highlight");
            run.size = number(r, "size");
            // Text without a colour is black, while a missing highlight stays empty, since no
            // highlight differs from a black one.
            run.colour = colour(r, "colour").value_or(flow::Colour{0, 0, 0});
            run.bold = flag(r, "bold");
            run.italic = flag(r, "italic");
            run.underline = flag(r, "underline");
            run.strikethrough = flag(r, "strikethrough");
            run.generic_family = integer<uint8_t>(r, "generic_family");
            run.vertical_position = integer<uint8_t>(r, "vertical_position");
            run.link = text(r, "link");
            p.runs.push_back(std::move(run));
        }
    p.list_marker = text(j, "list_marker");
    p.anchor = text(j, "anchor");
    p.outline_title = text(j, "outline_title");
    p.shading = colour(j, "shading");
    p.left_indent = number(j, "left_indent");
    p.right_indent = number(j, "right_indent");
    p.first_line_indent = number(j, "first_line_indent");
    p.space_before = number(j, "space_before");
    p.space_after = number(j, "space_after");
    p.line_spacing = number(j, "line_spacing");
    p.tab_interval = number(j, "tab_interval");
    p.heading = flag(j, "heading");
    p.heading_level = integer<uint8_t>(j, "heading_level");
    p.justify = flag(j, "justify");
    p.keep_with_next = flag(j, "keep_with_next");
    p.alignment = integer<uint8_t>(j, "alignment");
    return p;
}

// Cells whose blocks are still to be read: the reader keeps its own stack, so a table nested
// any number of levels deep does not overflow the probe's.
struct PendingCell {
    // Points into the parsed JSON, which has to stay alive and unchanged until the stack is empty.
    const json* blocks;
    // Points at the block list inside a cell already placed in its row. The cell must not be
    // copied elsewhere or shifted by a growing vector before the list is filled.
    std::vector<flow::FlowBlock>* into;
};

// Builds the rows and cells but leaves the cells' blocks empty, and pushes one entry for each cell
// that has a "blocks" key. The table is complete only after read_blocks has worked through those
// entries.
flow::FlowTable read_table(const json& j, std::vector<PendingCell>& pending) {
    flow::FlowTable table;
    if (auto widths = j.find("column_widths"); widths != j.end() && widths->is_array())
        for (const json& w : *widths) table.column_widths.push_back(w.is_number() ? w.get<double>() : kNaN);
    table.borders = flag(j, "borders");
    if (auto rows = j.find("rows"); rows != j.end() && rows->is_array())
        for (const json& r : *rows) {
            flow::FlowTableRow row;
            row.header = flag(r, "header");
            // The JSON pointers are held back until the row has all its cells. Taking the address
            // of a cell's blocks inside the loop would leave it dangling when row.cells grows and
            // reallocates.
            std::vector<const json*> contents;
            if (auto cells = r.find("cells"); cells != r.end() && cells->is_array())
                for (const json& c : *cells) {
                    flow::FlowTableCell cell;
                    cell.background = colour(c, "background");
                    cell.column_span = integer<size_t>(c, "column_span");
                    row.cells.push_back(std::move(cell));
                    auto blocks = c.find("blocks");
                    // A cell without blocks still gets a null entry, which keeps contents[i] in
                    // step with row.cells[i].
                    contents.push_back(blocks != c.end() ? &*blocks : nullptr);
                }
            // Moving the row and the table keeps the cells where they are.
            for (size_t i = 0; i < contents.size(); ++i)
                if (contents[i]) pending.push_back({contents[i], &row.cells[i].blocks});
            // It has to be a move: a copy would have new cells, while the pending entries would
            // still point at those of the local row, which is destroyed at the end of the loop
            // body.
            table.rows.push_back(std::move(row));
        }
    return table;
}

// Works from a stack that starts with the top-level array and gains the cells of each table met on
// the way. Cells are taken last in, first out, yet the order in the document holds, because each
// entry appends only to its own list and goes through its array from front to back.
std::vector<flow::FlowBlock> read_blocks(const json& top, const std::filesystem::path& base) {
    std::vector<flow::FlowBlock> out;
    std::vector<PendingCell> pending{{&top, &out}};
    while (!pending.empty()) {
        // Copied out before pop_back, which destroys the entry; read_table may also push onto the
        // same vector while these two are in use.
        const auto [blocks, into] = pending.back();
        pending.pop_back();
        // A "blocks" value of another type leaves the list empty and is not an error.
        if (!blocks->is_array()) continue;
        // The first matching key decides, in the order tested here: a block with both "paragraph"
        // and "table" is read as a paragraph. A block with none of the keys is skipped.
        for (const json& b : *blocks) {
            if (auto p = b.find("paragraph"); p != b.end())
                into->push_back({read_paragraph(*p, base)});
            else if (auto t = b.find("table"); t != b.end())
                into->push_back({read_table(*t, pending)});
            else if (auto pic = b.find("picture"); pic != b.end())
                into->push_back({read_picture(*pic, base)});
            else if (b.contains("page_break"))
                into->push_back({flow::PageBreak{}});
            else if (b.contains("horizontal_rule"))
                into->push_back({flow::HorizontalRule{}});
        }
    }
    return out;
}

// Page sizes and margins that are not given stay NaN, and title and author become empty strings.
// The base folder is handed down for the pictures.
flow::FlowDocument read_document(const json& j, const std::filesystem::path& base) {
    flow::FlowDocument doc;
    doc.title = text(j, "title").value_or("");
    doc.author = text(j, "author").value_or("");
    doc.page_width = number(j, "page_width");
    doc.page_height = number(j, "page_height");
    doc.margin_top = number(j, "margin_top");
    doc.margin_right = number(j, "margin_right");
    doc.margin_bottom = number(j, "margin_bottom");
    doc.margin_left = number(j, "margin_left");
    if (auto blocks = j.find("blocks"); blocks != j.end()) doc.blocks = read_blocks(*blocks, base);
    return doc;
}

int cmd_flow_lines(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    std::filesystem::path path = args.positional[0];
    auto bytes = core::pdf::read_file_bytes(path);
    if (!bytes) return probe::fail(bytes.error());
    // With exceptions turned off, broken JSON comes back as a discarded value. It is tested
    // together with valid JSON that is not an object, such as a bare array.
    json j = json::parse(*bytes, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return probe::fail("the flow document is not a JSON object");
    flow::FlowDocument doc = read_document(j, path.parent_path());
    auto layout = flow::start_layout(doc);
    if (!layout) return probe::fail(layout.error());
    std::string out;
    for (const auto& block : doc.blocks) {
        const auto* paragraph = std::get_if<flow::FlowParagraph>(&block.content);
        // Tables are not entered, so paragraphs inside cells print nothing.
        if (!paragraph) continue;
        // Each paragraph is broken at the full content width of the page, and the output does not
        // mark where one paragraph ends and the next begins.
        for (const auto& line : flow::break_lines(*layout, *paragraph, layout->content_width())) {
            out += fmt::format("line\t{}\t{}\n", line.height, line.keep ? 1 : 0);
            for (const auto& item : line.items) {
                const auto* t = std::get_if<flow::TextItem>(&item);
                if (!t) continue;
                // The text comes last, so a tab inside it cannot shift the columns before it.
                out += fmt::format("text\t{}\t{}\t{}\t{}\t{}\t{}\n", t->x, t->baseline, t->size, t->word_spacing,
                                   layout->fonts[t->font].font.name(), t->text);
            }
        }
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}


int cmd_flow_layout(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    std::filesystem::path path = args.positional[0];
    auto bytes = core::pdf::read_file_bytes(path);
    if (!bytes) return probe::fail(bytes.error());
    json j = json::parse(*bytes, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return probe::fail("the flow document is not a JSON object");
    const flow::FlowDocument doc = read_document(j, path.parent_path());
    // Frees the parsed tree before the layout starts. The document holds its own strings and
    // picture bytes, and the pending pointers into the tree are gone once read_document has
    // returned.
    j = json();
    auto pdf = flow::layout_document(doc);
    if (!pdf) return probe::fail(pdf.error());
    // A result other than 0 is the exit code of a failed write and is passed on, so the page count
    // is printed only for a file that was written.
    if (int rc = probe::write_pdf(*pdf, args.positional[1])) return rc;
    std::printf("pages: %zu\n", core::pdf::page_ids(*pdf).size());
    return 0;
}

// The output comes first and the pictures follow, so at least two arguments are needed. The
// entries keep the order of the command line.
int cmd_picture_book(const Args& args) {
    if (args.positional.size() < 2) return probe::usage();
    std::vector<core::package::PictureEntry> entries;
    for (size_t i = 1; i < args.positional.size(); ++i) {
        std::filesystem::path path = args.positional[i];
        auto bytes = core::pdf::read_file_bytes(path);
        // A file that cannot be read does not stop the command: it is handed on under its name
        // with no bytes, and pictures_to_pdf decides what becomes of it.
        entries.push_back({path.filename().string(), bytes ? std::optional(std::move(*bytes)) : std::nullopt});
    }
    auto doc = core::ebook::pictures_to_pdf(std::move(entries));
    if (!doc) return probe::fail(doc.error());
    // Written straight to the file: a picture book is mostly picture bytes, kept as they are.
    const std::filesystem::path out = args.positional[0];
    if (int rc = probe::write_pdf(*doc, out, true)) return rc;
    std::printf("pages: %zu\n", core::pdf::page_ids(*doc).size());
    return 0;
}

const probe::Registration flow_lines{{"flow-lines", "DOC.json", cmd_flow_lines}};
const probe::Registration flow_layout{{"flow-layout", "DOC.json OUT.pdf", cmd_flow_layout}};
const probe::Registration picture_book{{"picture-book", "OUT.pdf PICTURE...", cmd_picture_book}};

}  // namespace
