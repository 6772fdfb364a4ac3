// Probe commands of the Word and Excel importers: a document read into a flow document,
// then set into a PDF, or the flow document written as the JSON that `flow-layout` reads.
#include "core/docx/document.hpp"
#include "core/flow/flow.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/save.hpp"
#include "core/xlsx/workbook.hpp"
#include "tools/probe.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

namespace {

using probe::Args;
using json = nlohmann::json;
namespace flow = core::flow;

// Three components are written, in the order in which they are held, as a plain array.
json colour(const flow::Colour& c) { return json::array({c[0], c[1], c[2]}); }

// Declared ahead because the functions call each other: a table's cells hold blocks, and a block
// may be a table again, so nested tables are written to whatever depth they have.
json blocks_json(const std::vector<flow::FlowBlock>& blocks);

json paragraph_json(const flow::FlowParagraph& p) {
    json runs = json::array();
    for (const auto& run : p.runs) {
        // These keys are written for each run, whatever their values. The optional ones below are
        // left out when unset, so a reader must take a missing key, not null, as "not given".
        json r = {{"text", run.text},          {"size", run.size},           {"colour", colour(run.colour)},
                  {"bold", run.bold},          {"italic", run.italic},       {"underline", run.underline},
                  {"strikethrough", run.strikethrough}, {"generic_family", run.generic_family},
                  {"vertical_position", run.vertical_position}};
        if (run.font_family) r["font_family"] = *run.font_family;
        if (run.highlight) r["highlight"] = colour(*run.highlight);
        if (run.link) r["link"] = *run.link;
        runs.push_back(std::move(r));
    }
    json j = {{"runs", std::move(runs)},
              {"left_indent", p.left_indent},
              {"right_indent", p.right_indent},
              {"first_line_indent", p.first_line_indent},
              {"space_before", p.space_before},
              {"space_after", p.space_after},
              {"line_spacing", p.line_spacing},
              {"tab_interval", p.tab_interval},
              {"heading", p.heading},
              {"heading_level", p.heading_level},
              {"justify", p.justify},
              {"keep_with_next", p.keep_with_next},
              {"alignment", p.alignment}};
    // The same rule holds for a paragraph: a list marker, anchor, outline title or shading appears
    // only if the paragraph has one.
    if (p.list_marker) j["list_marker"] = *p.list_marker;
    if (p.anchor) j["anchor"] = *p.anchor;
    if (p.outline_title) j["outline_title"] = *p.outline_title;
    if (p.shading) j["shading"] = colour(*p.shading);
    return j;
}

json table_json(const flow::FlowTable& table) {
    json rows = json::array();
    for (const auto& row : table.rows) {
        json cells = json::array();
        for (const auto& cell : row.cells) {
            // A cell's content goes back through blocks_json, so it has the same form as the
            // blocks of the document itself.
            json c = {{"blocks", blocks_json(cell.blocks)}, {"column_span", cell.column_span}};
            if (cell.background) c["background"] = colour(*cell.background);
            cells.push_back(std::move(c));
        }
        rows.push_back({{"cells", std::move(cells)}, {"header", row.header}});
    }
    return {{"column_widths", table.column_widths}, {"rows", std::move(rows)}, {"borders", table.borders}};
}

// Writes one object per block, in document order, with a single key that names the kind. A reader
// tells the kinds apart by that key, as in {"page_break": true}.
json blocks_json(const std::vector<flow::FlowBlock>& blocks) {
    json out = json::array();
    for (const auto& block : blocks) {
        if (const auto* p = std::get_if<flow::FlowParagraph>(&block.content)) {
            // The double braces matter: the inner pair starts with a string, so the library makes
            // it a key and its value, giving {"paragraph": ...}. With single braces the array
            // would get a two-element array instead.
            out.push_back({{"paragraph", paragraph_json(*p)}});
        } else if (const auto* t = std::get_if<flow::FlowTable>(&block.content)) {
            out.push_back({{"table", table_json(*t)}});
        } else if (const auto* picture = std::get_if<flow::FlowPicture>(&block.content)) {
            // "bytes" is the length of the picture data, not the data: a picture of 2048 bytes is
            // written as 2048. Width and height follow only when the document sets them.
            json pic = {{"bytes", picture->data.size()}, {"alignment", picture->alignment}};
            if (picture->width) pic["width"] = *picture->width;
            if (picture->height) pic["height"] = *picture->height;
            out.push_back({{"picture", std::move(pic)}});
        } else if (std::holds_alternative<flow::PageBreak>(block.content)) {
            out.push_back({{"page_break", true}});
        } else if (std::holds_alternative<flow::HorizontalRule>(block.content)) {
            out.push_back({{"horizontal_rule", true}});
        }
    }
    return out;
}

json document_json(const flow::FlowDocument& doc) {
    return {{"title", doc.title},           {"author", doc.author},           {"page_width", doc.page_width},
            {"page_height", doc.page_height}, {"margin_top", doc.margin_top},   {"margin_right", doc.margin_right},
            {"margin_bottom", doc.margin_bottom}, {"margin_left", doc.margin_left}, {"blocks", blocks_json(doc.blocks)}};
}

using Reader = core::pdf::CoreResult<flow::FlowDocument> (*)(std::string_view);

// probe xlsx|docx FILE OUT.pdf, or FILE --json OUT.json ("-" for standard output).
int office_command(const Args& args, Reader read) {
    // Both importers come through here and differ only in the reader passed in. With --json the
    // output path is the option's value, so one positional argument is left; without it OUT.pdf is
    // the second. Any other count gives the usage.
    const auto json_out = args.option("json");
    if (args.positional.size() != (json_out ? 1u : 2u)) return probe::usage();
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto doc = read(*bytes);
    if (!doc) return probe::fail(doc.error());
    if (json_out) {
        // dump(1) breaks lines and indents by one space a level. It throws on text that is not
        // valid UTF-8, so the readers' strings have to be UTF-8.
        const std::string text = document_json(*doc).dump(1) + "\n";
        if (*json_out == "-") {
            // fputs stops at a zero byte, but none can occur here, since the library writes
            // control characters as escapes.
            std::fputs(text.c_str(), stdout);
            return 0;
        }
        if (auto written = core::pdf::write_file_atomically(*json_out, text); !written) return probe::fail(written.error());
        return 0;
    }
    auto pdf = flow::layout_document(*doc);
    if (!pdf) return probe::fail(pdf.error());
    // A result other than 0 is passed on as the exit code, and the page count is then not printed.
    if (int rc = probe::write_pdf(*pdf, args.positional[1])) return rc;
    std::printf("pages: %zu\n", core::pdf::page_ids(*pdf).size());
    return 0;
}

// Each reader must fit the Reader type: a view of the file's bytes in, a flow document or an error
// out. The bytes stay alive in office_command during the call.
int cmd_xlsx(const Args& args) { return office_command(args, &core::xlsx::read_xlsx); }
int cmd_docx(const Args& args) { return office_command(args, &core::docx::read_docx); }

const probe::Registration xlsx_registration{{"xlsx", "FILE OUT.pdf | FILE --json OUT.json", cmd_xlsx}};
const probe::Registration docx_registration{{"docx", "FILE OUT.pdf | FILE --json OUT.json", cmd_docx}};

}  // namespace
