/*
 * Reads a workbook into one flow document in two passes, because all sheets share one page size
 * that depends on the widest of them. The first pass scans the visible sheets and makes their
 * blocks and drawings, while one conversion budget and one count of cells run through them in
 * workbook order. Then paper, orientation and margins are settled, and the second pass cuts the
 * tables to the content width and puts each sheet on a page of its own.
 */
#include "core/xlsx/workbook.hpp"

#include "core/base/utf.hpp"
#include "core/package/package.hpp"
#include "core/xlsx/drawings.hpp"
#include "core/xlsx/scan.hpp"
#include "core/xlsx/styles.hpp"
#include "core/xlsx/tables.hpp"
#include "core/xlsx/xlsx.hpp"

#include <algorithm>
#include <unordered_map>
#include <variant>

namespace core::xlsx {

namespace {

// Counts the sheets not marked hidden, including those that are then skipped for want of a usable
// relationship.
constexpr size_t max_sheets_looked_at = 200;

struct Paper {
    double width;
    double height;
};

// Sizes in points, upright; read_xlsx swaps the sides for landscape. A missing code counts as 9,
// which like any code not listed gives the default size.
Paper paper_of(std::optional<uint32_t> code) {
    switch (code.value_or(9)) {
        case 1: return {612, 792};
        case 5: return {612, 1008};
        case 8: return {841.89, 1190.55};
        case 11: return {419.53, 595.276};
        default: return {595.276, 841.89};
    }
}

// A chart sheet: a page of its own for its chart, after this many worksheets.
struct ChartSheet {
    std::string name;
    std::vector<SheetDrawing> drawings;
    size_t worksheets_before = 0;
};

// Holds a worksheet's blocks and drawings until the page width is known, since its table can't be
// cut into bands before that.
struct MadeSheet {
    SheetBlocks sheet;
    std::vector<SheetDrawing> drawings;
};

}  // namespace

pdf::CoreResult<flow::FlowDocument> read_xlsx(std::string_view bytes) {
    package::ConversionBudget budget;
    return read_xlsx(bytes, budget);
}

pdf::CoreResult<flow::FlowDocument> read_xlsx(std::string_view bytes, package::ConversionBudget& budget) {
    auto archive = package::open_package(bytes, package::OfficeKind::Excel);
    if (!archive) return std::unexpected(archive.error());
    const std::string workbook_part = package::main_part_name(*archive, "xl/workbook.xml");
    auto workbook = package::read_part_xml(*archive, workbook_part);
    if (!workbook) return std::unexpected(workbook.error());
    const auto relationships = package::read_relationships(*archive, workbook_part);

    bool date1904 = false;
    if (const auto* properties = package::first_element(workbook->children, "workbookPr")) {
        const auto value = xml::attribute(properties->attributes, "date1904");
        date1904 = value == "true" || value == "1";
    }

    // Print titles are defined names scoped to a sheet by its place in the sheet list.
    std::unordered_map<std::string, std::string> print_titles;
    // The key is the sheet's place as text, to be matched with std::to_string below. If a sheet
    // has several such names, the first one stays.
    for (const auto* name : child_elements(workbook->children, "definedNames", "definedName")) {
        const auto sheet = xml::attribute(name->attributes, "localSheetId");
        if (sheet && xml::attribute(name->attributes, "name") == "_xlnm.Print_Titles")
            print_titles.try_emplace(std::string(base::trim_unicode_white_space(*sheet)), xml::text_content(name->children));
    }

    std::vector<WorksheetScan> sheets;
    std::vector<std::string> sheet_parts;  // beside `sheets`
    std::vector<ChartSheet> chart_sheets;
    size_t looked_at = 0;
    size_t position = 0;
    for (const auto* entry : child_elements(workbook->children, "sheets", "sheet")) {
        // Counted before any sheet is skipped, because the print titles' sheet ids count hidden
        // sheets too. With a hidden sheet first, the visible one after it has place 1, not 0.
        const size_t place = position++;
        const auto state = xml::attribute(entry->attributes, "state");
        if (state == "hidden" || state == "veryHidden") continue;
        if (++looked_at > max_sheets_looked_at) break;
        const auto id = xml::attribute(entry->attributes, "id");
        const auto rel = id ? relationships.find(std::string(*id)) : relationships.end();
        // A sheet entry that leads nowhere, or out of the package, is passed over; a worksheet
        // part that is found but can't be read ends the whole conversion.
        if (rel == relationships.end() || rel->second.external) continue;
        if (rel->second.type == "chartsheet") {
            const std::string drawing = chart_sheet_drawing(*archive, rel->second.target);
            // Remembers how many worksheets were kept before this chart, from which charts_before
            // restores the workbook's order.
            ChartSheet chart{std::string(xml::attribute(entry->attributes, "name").value_or("Chart")), {}, sheets.size()};
            if (!drawing.empty())
                chart.drawings = sheet_drawings(*archive, rel->second.target, drawing, [](uint64_t) { return 0.0; });
            // A chart sheet without a drawing gets no page, not even one with its title.
            if (!chart.drawings.empty()) chart_sheets.push_back(std::move(chart));
            continue;
        }
        if (rel->second.type != "worksheet") continue;
        auto part = package::read_part_bytes(*archive, rel->second.target, package::scanned_part_limit);
        if (!part) return std::unexpected(part.error());
        const std::string text = xml::decode_owned_text(std::move(*part));
        part->clear();
        auto scan = scan_worksheet(xml::attribute(entry->attributes, "name").value_or("Sheet"), text, &budget);
        if (scan.over_budget) return std::unexpected(pdf::CoreError::too_large());
        if (const auto titles = print_titles.find(std::to_string(place)); titles != print_titles.end())
            apply_print_titles(scan, titles->second);
        sheets.push_back(std::move(scan));
        // Added together with the scan, so that one index serves both lists; the drawings are
        // looked up by this part name.
        sheet_parts.push_back(rel->second.target);
    }
    if (sheets.empty())
        return std::unexpected(
            pdf::CoreError::unsupported("This workbook has no visible worksheet that can be converted."));

    // Has to follow the loop above, as it is given all the scanned sheets.
    auto strings = read_shared_strings(*archive, relationships, sheets, budget);
    if (!strings) return std::unexpected(strings.error());
    const auto theme = read_theme_colors(*archive, relationships);
    const auto styles = read_styles(*archive, relationships, theme);

    flow::FlowDocument doc;
    const WorksheetScan* setup_sheet = nullptr;
    double widest = 0;
    uint64_t cells_left = workbook_cell_budget;
    // Worksheets with something to show, and chart sheets, in workbook order.
    std::vector<std::variant<MadeSheet, const ChartSheet*>> shown;
    std::vector<SheetDrawing> all_drawings;
    size_t next_chart = 0;
    // Puts out the chart sheets due before a given worksheet. `worksheets_before` counts entries
    // of `sheets`, not shown pages, so a chart after two worksheets comes before index 2 even if
    // one of the two had nothing to show.
    auto charts_before = [&](size_t worksheet) {
        for (; next_chart < chart_sheets.size() && chart_sheets[next_chart].worksheets_before <= worksheet; ++next_chart) {
            const ChartSheet& chart = chart_sheets[next_chart];
            all_drawings.insert(all_drawings.end(), chart.drawings.begin(), chart.drawings.end());
            // Points into `chart_sheets`, which must not grow or move from here until the pages
            // are written.
            shown.emplace_back(&chart);
        }
    };
    for (size_t i = 0; i < sheets.size(); ++i) {
        const auto& sheet = sheets[i];
        charts_before(i);
        auto made = sheet_blocks(sheet, styles, *strings, date1904, cells_left, budget);
        if (!made) return std::unexpected(made.error());
        // What one sheet leaves is all the next one gets, so the order of this loop decides which
        // sheets are cut short.
        cells_left = made->cells_left;
        std::vector<SheetDrawing> drawings;
        if (!sheet.drawing_id.empty())
            drawings = sheet_drawings(*archive, sheet_parts[i], sheet.drawing_id,
                                      [&](uint64_t column) { return column_points(sheet, column); });
        if (made->blocks.empty() && drawings.empty()) continue;
        // A sheet with drawings but no values has no blocks yet, so its title is added here.
        if (made->blocks.empty()) made->blocks.push_back(sheet_title_block(sheet.name));
        widest = std::max(widest, made->table_width);
        // The first worksheet with something to show sets paper and margins for the whole
        // document.
        if (!setup_sheet) setup_sheet = &sheet;
        all_drawings.insert(all_drawings.end(), drawings.begin(), drawings.end());
        shown.emplace_back(MadeSheet{std::move(*made), std::move(drawings)});
    }
    // The largest possible index lets out the charts that stand after the last worksheet.
    charts_before(SIZE_MAX);
    // No worksheet had anything to show, so the first one gives the page setup and its title, and
    // the document is not left empty.
    if (!setup_sheet) {
        setup_sheet = &sheets.front();
        doc.blocks.push_back(sheet_title_block(setup_sheet->name));
    }

    const Paper paper = paper_of(setup_sheet->paper_size);
    const PageMargins margins = setup_sheet->margins.value_or(PageMargins{50.4, 50.4, 54, 54});
    const bool any_landscape = std::any_of(sheets.begin(), sheets.end(), [](const auto& s) { return s.landscape; });
    // One landscape sheet turns all pages, even if it shows nothing itself. So does a wide table:
    // on the default paper and margins there are 595.276 - 100.8, about 494.5 points, so a table
    // of 600 turns the page, which then has about 741 points of room.
    const bool landscape = any_landscape || widest > paper.width - margins.left - margins.right;
    doc.page_width = landscape ? paper.height : paper.width;
    doc.page_height = landscape ? paper.width : paper.height;
    // Each margin is held to 0.3 of its side, so that at least 0.4 of the page is left for content
    // however large the sheet's margins are.
    doc.margin_top = std::min(margins.top, 0.3 * doc.page_height);
    doc.margin_bottom = std::min(margins.bottom, 0.3 * doc.page_height);
    doc.margin_left = std::min(margins.left, 0.3 * doc.page_width);
    doc.margin_right = std::min(margins.right, 0.3 * doc.page_width);

    // Only now is the page's width known: a table wider than it goes on in bands, and the
    // drawings' boxes take their own widths within it.
    const double content_width = doc.page_width - doc.margin_left - doc.margin_right;
    for (auto& page : shown) {
        // The break goes before a page rather than after it, so the document neither begins nor
        // ends with one.
        if (!doc.blocks.empty()) doc.blocks.push_back({flow::PageBreak{}});
        const std::vector<SheetDrawing>* drawings = nullptr;
        if (auto* chart = std::get_if<const ChartSheet*>(&page)) {
            doc.blocks.push_back(sheet_title_block((*chart)->name));
            drawings = &(*chart)->drawings;
        } else {
            auto& made = std::get<MadeSheet>(page);
            for (auto& block : made.sheet.blocks) {
                if (auto* table = std::get_if<flow::FlowTable>(&block.content)) {
                    // The table is moved out here, so the heading columns have to come from the
                    // sheet's own record beside it.
                    auto bands = column_bands(std::move(*table), content_width, made.sheet.heading_columns);
                    std::move(bands.begin(), bands.end(), std::back_inserter(doc.blocks));
                } else {
                    doc.blocks.push_back(std::move(block));
                }
            }
            drawings = &made.drawings;
        }
        // Each drawing is charged as one block, before any of the boxes is made.
        if (!budget.take_blocks(drawings->size())) return std::unexpected(pdf::CoreError::too_large());
        for (const auto& drawing : *drawings) doc.blocks.push_back(drawing_box(drawing, content_width));
    }
    doc.left_out = drawings_note(all_drawings);
    doc.title = package::read_title(*archive);
    return doc;
}

}  // namespace core::xlsx
