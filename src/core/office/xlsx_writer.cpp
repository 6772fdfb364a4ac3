/*
 * Turns page contents into the bytes of an .xlsx package, one worksheet per page. xlsx_package
 * runs the pages through sheet_of, which sets tables and the text outside them into a Sheet from
 * top to bottom and returns its XML. The sheets share one Workbook, which hands out the indices of
 * strings and cell styles as cells are written. Its string and style parts can therefore be
 * written only after the last sheet is built. The remaining parts are fixed text or depend on the
 * sheet count, the title and whether there are shared strings, and go into the zip with the
 * sheets.
 */
#include "core/office/xlsx_writer.hpp"

#include "core/base/utf.hpp"
#include "core/office/cell_values.hpp"
#include "core/paragraph/paragraph.hpp"
#include "core/tables/bidi.hpp"
#include "core/xml/xml.hpp"
#include "core/zip/zip.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>

namespace core::office {
namespace {

// What a worksheet can hold.
constexpr std::size_t kMaxRows = 1048576;
constexpr std::size_t kMaxColumns = 16384;
constexpr std::size_t kMaxCellUnits = 32767;  // UTF-16 code units in one cell

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The namespace behind the "r:" prefix; workbook_xml needs it for the r:id that ties a sheet to
// its relationship.
constexpr std::string_view kRelsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Valid UTF-8 with only the characters XML 1.0 allows, escaped for text and attributes.
std::string xml_text(std::string_view text) {
    std::string clean;
    // U+FFFE and U+FFFF are dropped here because XML 1.0 forbids them even as character
    // references.
    for (char32_t c : base::utf8_decode(text))
        if (c != 0xFFFE && c != 0xFFFF) base::append_utf8(clean, c);
    std::string out = xml::escape(clean);
    // A stray carriage return would read back as a line feed.
    std::string kept;
    // This has to follow the escaping: a "&#13;" put in earlier would have its ampersand escaped
    // and show up as literal text.
    for (char c : out) {
        if (c == '\r') kept += "&#13;";
        else kept += c;
    }
    return kept;
}

// Spreadsheet readers turn "_x0041_" into "A": an underscore that starts such a sequence is
// itself written as its escape so the text reads back as given.
std::string protect_escapes(std::string_view text) {
    auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    std::string out;
    // Only the opening underscore is replaced, so "_x0041_" becomes "_x005F_x0041_". The scan then
    // goes on at the "x", so a closing underscore that also opens another sequence, as in
    // "_x0041_x0042_", is escaped in its turn.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 6 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && is_hex(text[i + 2]) &&
            is_hex(text[i + 3]) && is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_') {
            out += "_x005F_";
            continue;
        }
        out += text[i];
    }
    return out;
}

// At most what one cell holds, cut between characters.
std::string cell_limit(std::string text) {
    // Walks whole characters by their lead byte, so the text must be valid UTF-8. A four-byte
    // character counts as two units, being a surrogate pair in UTF-16: after 32766 ASCII letters
    // an emoji would bring the count to 32768, so the cut falls before it and 32766 units remain.
    std::size_t units = 0, i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        units += length == 4 ? 2 : 1;
        if (units > kMaxCellUnits) {
            text.resize(i);
            break;
        }
        i += length;
    }
    return text;
}

// Letters for a column counted from 0. The digits run from A = 1 to Z = 26 with no zero, hence the
// "- 1" before each remainder and division: 0 gives "A", 25 gives "Z", and 26 becomes 27, which
// yields "A", then 1, then "A" again, so "AA".
std::string column_name(std::size_t column) {
    std::string name;
    ++column;
    while (column > 0) {
        name.insert(name.begin(), static_cast<char>('A' + (column - 1) % 26));
        column = (column - 1) / 26;
    }
    return name;
}

// Row and column both count from 0 here and from 1 in the sheet: row 4, column 1 is "B5".
std::string cell_ref(std::size_t row, std::size_t column) { return column_name(column) + std::to_string(row + 1); }

// std::to_chars writes the shortest digits that read back as the same double and ignores the
// locale, so the decimal sign stays a point, as the file format demands.
std::string number_text(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc{} ? std::string(buffer, end) : std::string("0");
}

// Length in code points of the longest line, as the measure for column widths: "ab\nabcd" gives 4.
// The last line has no line feed after it, so the return has to compare it too.
std::size_t display_length(std::string_view text) {
    std::size_t longest = 0, current = 0;
    for (char32_t c : base::utf8_decode(text)) {
        if (c == U'\n') {
            longest = std::max(longest, current);
            current = 0;
        } else {
            ++current;
        }
    }
    return std::max(longest, current);
}

// What sets one cell format apart from another. The comparison operator covers every field, since
// Style is a map key in Workbook: a field left out of it would make differing cells share a
// format. An empty format means the general number format, id 0.
struct Style {
    std::string format;
    bool wrap = false;
    bool border = false;
    bool bold = false;
    bool italic = false;
    std::string alignment;  // "center", "right", or empty for the kind's own
    auto operator<=>(const Style&) const = default;
};

// The strings and styles shared by all sheets. Indices are given out at first use and never
// change, because cells already written as XML hold them.
class Workbook {
public:
    // Equal texts share an index while each use is counted: "a", "b", "a" return 0, 1, 0, and
    // shared_strings then reports a count of 3 and a uniqueCount of 2. Each call must therefore
    // stand for one cell written.
    std::size_t string_index(const std::string& text) {
        auto [it, added] = string_indices_.try_emplace(text, strings_.size());
        if (added) strings_.push_back(text);
        ++string_uses_;
        return it->second;
    }

    // The position of the style in cellXfs. 0 is the plain default, which styles() writes itself,
    // so the first style registered here gets 1.
    std::size_t style_index(const Style& style) {
        if (style == Style{}) return 0;
        auto [it, added] = styles_.try_emplace(style, style_order_.size() + 1);
        if (added) style_order_.push_back(style);
        return it->second;
    }

    bool has_strings() const { return !strings_.empty(); }

    std::string shared_strings() const {
        std::string out(kXmlHead);
        out += "<sst xmlns=\"" + std::string(kMain) + "\" count=\"" + std::to_string(string_uses_) + "\" uniqueCount=\"" +
               std::to_string(strings_.size()) + "\">";
        for (const auto& s : strings_) out += "<si><t xml:space=\"preserve\">" + xml_text(protect_escapes(s)) + "</t></si>";
        out += "</sst>";
        return out;
    }

    // Must run after the last style_index call, or cells would point past the end of cellXfs.
    std::string styles() const {
        static const std::map<std::string, int> builtin = {{"0", 1},  {"0.00", 2}, {"#,##0", 3},
                                                           {"#,##0.00", 4}, {"0%", 9},   {"0.00%", 10}};
        // Formats without a built-in id are numbered from 164, below which ids are reserved for
        // built-ins: the first new one gets 164, the second 165. The map lists them by code rather
        // than by id, which does no harm as each entry states its id.
        std::map<std::string, int> custom;
        for (const auto& s : style_order_)
            if (!s.format.empty() && !builtin.contains(s.format) && !custom.contains(s.format))
                custom.emplace(s.format, 164 + static_cast<int>(custom.size()));
        std::string out(kXmlHead);
        out += "<styleSheet xmlns=\"" + std::string(kMain) + "\">";
        if (!custom.empty()) {
            out += "<numFmts count=\"" + std::to_string(custom.size()) + "\">";
            for (const auto& [code, id] : custom)
                out += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + xml_text(code) + "\"/>";
            out += "</numFmts>";
        }
        // Fonts 0 to 3: regular, bold, italic, bold italic.
        out += "<fonts count=\"4\">";
        // The order has to match the font number worked out below, bold 1 plus italic 2: bold
        // italic is 3, the last entry.
        for (const char* look : {"", "<b/>", "<i/>", "<b/><i/>"})
            out += std::string("<font>") + look + "<sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>";
        // Spreadsheet programs expect the first two fills to be "none" and "gray125", so both are
        // listed though the cells use only fill 0. Border 0 is empty and border 1 is the thin
        // frame that Style::border selects.
        out += "</fonts>"
               "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
               "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
               "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
               "<border><left style=\"thin\"><color auto=\"1\"/></left><right style=\"thin\"><color auto=\"1\"/></right>"
               "<top style=\"thin\"><color auto=\"1\"/></top><bottom style=\"thin\"><color auto=\"1\"/></bottom>"
               "<diagonal/></border></borders>"
               "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
        out += "<cellXfs count=\"" + std::to_string(style_order_.size() + 1) + "\">";
        // Entry 0, which a cell gets when it names no style. The entries after it must follow
        // style_order_, as their positions are the indices already handed out.
        out += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
        for (const auto& s : style_order_) {
            int id = 0;
            // at() cannot fail here: the loop above entered every format that is not built in.
            if (!s.format.empty()) id = builtin.contains(s.format) ? builtin.at(s.format) : custom.at(s.format);
            const int font = (s.bold ? 1 : 0) + (s.italic ? 2 : 0);
            out += "<xf numFmtId=\"" + std::to_string(id) + "\" fontId=\"" + std::to_string(font) +
                   "\" fillId=\"0\" borderId=\"" + (s.border ? "1" : "0") + "\" xfId=\"0\"";
            if (id) out += " applyNumberFormat=\"1\"";
            if (font) out += " applyFont=\"1\"";
            if (s.border) out += " applyBorder=\"1\"";
            // The alignment is a child element, so only this branch opens the xf and closes it
            // with its own tag.
            if (s.wrap || !s.alignment.empty()) {
                out += " applyAlignment=\"1\"><alignment";
                if (!s.alignment.empty()) out += " horizontal=\"" + s.alignment + "\"";
                if (s.wrap) out += " vertical=\"top\" wrapText=\"1\"";
                out += "/></xf>";
            } else {
                out += "/>";
            }
        }
        out += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
               "</styleSheet>";
        return out;
    }

private:
    std::vector<std::string> strings_;
    std::unordered_map<std::string, std::size_t> string_indices_;
    std::size_t string_uses_ = 0;
    std::map<Style, std::size_t> styles_;
    // Styles in the order of their numbers: entry i is cell format i + 1, after the default.
    std::vector<Style> style_order_;
};

// The column is kept beside the finished XML so that Sheet::xml can sort a row without parsing it.
struct SheetCell {
    std::size_t column = 0;
    std::string xml;  // the whole <c> element
};

// One worksheet as rows of cells, filled top to bottom.
class Sheet {
public:
    // Keeps a reference, so the workbook must outlive the sheet.
    explicit Sheet(Workbook& book) : book_(book) {}

    // Also the number of rows so far, skipped ones included. Callers place new content here, which
    // keeps it below what is already set.
    std::size_t next_row() const { return rows_.size(); }
    void skip_row() { rows_.emplace_back(); }

    // A text or, when it reads wholly as one, a number.
    void put(std::size_t row, std::size_t column, const std::string& text, bool border, const CellLook& look = {}) {
        while (rows_.size() <= row) rows_.emplace_back();
        Style style;
        style.border = border;
        style.bold = look.bold;
        style.italic = look.italic;
        if (look.alignment) style.alignment = look.alignment;
        std::string xml = "<c r=\"" + cell_ref(row, column) + "\"";
        // An empty text still makes a cell when bordered, so that the frame of an empty table cell
        // is drawn. Without a border no cell is written, though the row has been added by then.
        if (text.empty()) {
            if (!border) return;
            xml += " s=\"" + std::to_string(book_.style_index(style)) + "\"/>";
        } else if (auto number = read_number(text)) {
            style.format = number->format;
            // Style 0 is what a cell without the attribute has, so it is left out.
            if (const auto s = book_.style_index(style)) xml += " s=\"" + std::to_string(s) + "\"";
            xml += "><v>" + number_text(number->value) + "</v></c>";
        } else {
            // Cut before the string is registered, so that the shared table never holds a text
            // longer than a cell may have.
            const std::string kept = cell_limit(text);
            // Line feeds inside a cell show as separate lines only when wrapping is on.
            style.wrap = kept.find('\n') != std::string::npos;
            if (const auto s = book_.style_index(style)) xml += " s=\"" + std::to_string(s) + "\"";
            xml += " t=\"s\"><v>" + std::to_string(book_.string_index(kept)) + "</v></c>";
        }
        // Nothing checks for a cell already at this place, so a row and column may be put only
        // once; a second call would write two elements with the same reference.
        rows_[row].push_back({column, std::move(xml)});
        if (widths_.size() <= column) widths_.resize(column + 1, 0);
        widths_[column] = std::max(widths_[column], display_length(text));
        last_column_ = std::max(last_column_, column);
    }

    void merge(std::size_t row, std::size_t column, std::size_t rows, std::size_t columns) {
        // Both ends of the range are inclusive, hence the "- 1": 2 rows by 3 columns from row 4,
        // column 1 give "B5:D6". Both spans must be at least 1.
        merges_.push_back(cell_ref(row, column) + ":" + cell_ref(row + rows - 1, column + columns - 1));
    }

    pdf::CoreResult<std::string> xml() const {
        // last_column_ counts from 0, so 16383 is the last one allowed, while the row check
        // compares a count. The limits are checked here once rather than on each put.
        if (rows_.size() > kMaxRows || last_column_ >= kMaxColumns)
            return std::unexpected(pdf::CoreError::too_large("A page holds more rows or columns than a worksheet can."));
        std::string out(kXmlHead);
        out += "<worksheet xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" + std::string(kRelsNs) + "\">";
        out += "<dimension ref=\"" +
               (rows_.empty() ? std::string("A1") : "A1:" + cell_ref(rows_.size() - 1, last_column_)) + "\"/>";
        std::string cols;
        // Columns whose longest line has at most 8 characters keep the default width. Others get
        // two characters of room and stop at 100: 20 becomes 22, 150 becomes 100.
        for (std::size_t c = 0; c < widths_.size(); ++c) {
            if (widths_[c] <= 8) continue;
            const std::size_t width = std::min<std::size_t>(widths_[c] + 2, 100);
            cols += "<col min=\"" + std::to_string(c + 1) + "\" max=\"" + std::to_string(c + 1) + "\" width=\"" +
                    std::to_string(width) + "\" customWidth=\"1\"/>";
        }
        if (!cols.empty()) out += "<cols>" + cols + "</cols>";
        out += "<sheetData>";
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            // Empty rows need no element. The gap stays visible because the next row states its
            // own number.
            if (rows_[r].empty()) continue;
            // Sorts a copy, as the method is const. Cells must stand in column order within a row,
            // whatever order they were put in.
            auto cells = rows_[r];
            std::stable_sort(cells.begin(), cells.end(),
                             [](const SheetCell& a, const SheetCell& b) { return a.column < b.column; });
            out += "<row r=\"" + std::to_string(r + 1) + "\">";
            for (const auto& c : cells) out += c.xml;
            out += "</row>";
        }
        out += "</sheetData>";
        // Left out when there is nothing to merge, since the element may not be empty. The schema
        // also fixes the order: cols, sheetData, mergeCells.
        if (!merges_.empty()) {
            out += "<mergeCells count=\"" + std::to_string(merges_.size()) + "\">";
            for (const auto& m : merges_) out += "<mergeCell ref=\"" + m + "\"/>";
            out += "</mergeCells>";
        }
        out += "</worksheet>";
        return out;
    }

private:
    Workbook& book_;
    // Indexed by row from 0; an empty entry is a blank row.
    std::vector<std::vector<SheetCell>> rows_;
    std::vector<std::size_t> widths_;
    std::size_t last_column_ = 0;
    std::vector<std::string> merges_;
};

// Sets the table below everything already on the sheet, its first column in column A. `text` must
// be the layer the cells' glyph indices refer to, that is the whole page's.
void put_table(Sheet& sheet, const tables::Table& table, const render::PageText& text) {
    const std::size_t top = sheet.next_row();
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
            const auto& cell = table.rows[r][c];
            // A span never reaches past the table, so merged ranges stay inside it.
            const std::size_t rows = std::min(cell.row_span, table.rows.size() - r);
            const std::size_t columns = std::min(cell.column_span, table.rows[r].size() - c);
            // The right edge of the cell is entry c + columns, so a table of three columns needs
            // four edges. When the edges fall short the cell keeps the plain look instead of
            // reading past the end.
            const bool edges = c + columns < table.column_edges.size();
            const CellLook look = !cell.covered && edges
                                      ? cell_look(text, cell.glyphs, table.column_edges[c], table.column_edges[c + columns])
                                      : CellLook{};
            // Cells covered by a span are written too, empty but bordered, so that the frame runs
            // around the whole merged range.
            sheet.put(top + r, c, cell.covered ? std::string() : cell.text, true, look);
            if (!cell.covered && (rows > 1 || columns > 1)) sheet.merge(top + r, c, rows, columns);
        }
    // A row without cells still takes its place.
    while (sheet.next_row() < top + table.rows.size()) sheet.skip_row();
}

// The page text outside every table, as its own text layer.
render::PageText text_outside(const PageContent& page) {
    // Marks glyphs by index. Indices beyond the text layer are ignored.
    std::vector<bool> in_table(page.text.glyphs.size(), false);
    for (const auto& t : page.tables)
        for (const auto& row : t.rows)
            for (const auto& cell : row)
                for (std::size_t g : cell.glyphs)
                    if (g < in_table.size()) in_table[g] = true;
    render::PageText out;
    for (std::size_t i = 0; i < page.text.glyphs.size(); ++i)
        if (!in_table[i]) out.glyphs.push_back(page.text.glyphs[i]);
    // Dropping glyphs shifts the indices of those after them, so the lines are built anew from the
    // glyphs that remain.
    out.lines = render::build_lines(out.glyphs);
    return out;
}

// Merges two sequences: paragraphs in the finder's order and tables sorted from the top down. Each
// table goes before the first paragraph whose top is not above its own, and tables left over
// follow the last paragraph.
pdf::CoreResult<std::string> sheet_of(const PageContent& page, Workbook& book) {
    Sheet sheet(book);
    // Paragraph lines index into `rest`, table cells into page.text; the two numberings must not
    // be mixed in the calls below.
    const render::PageText rest = text_outside(page);
    const auto paragraphs = paragraph::find_paragraphs(rest, page.rotation);
    // The rotation is in tenths of a degree, so 900 becomes 90.0. Tops are compared in this frame,
    // where a larger y1 is higher, so that "above" also holds on a page whose text runs sideways.
    const auto upright = paragraph::frame_of(page.rotation / 10.0);
    auto top_of = [&upright](const pdf::Rect& box) { return paragraph::box_in_frame(upright, box).y1; };

    std::vector<const tables::Table*> pending;
    for (const auto& t : page.tables) pending.push_back(&t);
    // Total order, so a table with damaged edges cannot upset the sort.
    std::stable_sort(pending.begin(), pending.end(), [&](const tables::Table* a, const tables::Table* b) {
        // The arguments are swapped to put the highest table first; the loop below stops at the
        // first table that is too low and relies on this.
        return paragraph::total_less(top_of(b->box), top_of(a->box));
    });
    std::size_t next_table = 0;
    bool after_table = false;
    // Leaves one blank row above the table unless it opens the sheet. The blank row below is left
    // to the next line of text, so two tables in a row are parted by one blank row, not two.
    auto emit_table = [&](const tables::Table& t) {
        if (sheet.next_row() > 0) sheet.skip_row();
        put_table(sheet, t, page.text);
        after_table = true;
    };
    for (const auto& p : paragraphs) {
        // With tables at 700 and 400 and a paragraph at 500, the first table is written now and
        // the second waits. At equal heights the table goes first.
        while (next_table < pending.size() &&
               top_of(pending[next_table]->box) >= top_of(p.bbox))
            emit_table(*pending[next_table++]);
        // Decided once for the paragraph, so that a short line of digits or Latin letters is read
        // the same way as the lines around it.
        const bool right_to_left = tables::mostly_right_to_left(p.text);
        for (const auto& line : p.lines) {
            const std::string text = right_to_left ? tables::right_to_left_text(rest, tables::placed_left_to_right(rest, line))
                                                   : tables::glyph_text(rest, line);
            // Skipped before the flag is looked at, so an empty line does not use up the blank row
            // due after a table.
            if (text.empty()) continue;
            if (after_table) {
                sheet.skip_row();
                after_table = false;
            }
            // A line outside a table has no cell edges, so zeros are passed and the alignment that
            // comes back is dropped; only bold and italic are kept.
            const CellLook look = cell_look(rest, line, 0, 0);
            sheet.put(sheet.next_row(), 0, text, false, CellLook{look.bold, look.italic, nullptr});
        }
    }
    while (next_table < pending.size()) emit_table(*pending[next_table++]);
    return sheet.xml();
}

// A workbook without texts has no shared-string part: an empty one is not always accepted.
std::string content_types(std::size_t sheets, bool strings) {
    std::string out(kXmlHead);
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    for (std::size_t i = 1; i <= sheets; ++i)
        out += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
               ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    out += "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    // The flag must be the one given to workbook_rels, and the part must then really be in the
    // package: a declared part that is absent makes the file unreadable to strict readers.
    if (strings)
        out += "<Override PartName=\"/xl/sharedStrings.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
    out += "<Override PartName=\"/docProps/core.xml\" "
           "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
           "<Override PartName=\"/docProps/app.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
           "</Types>";
    return out;
}

// The links from the package root. Readers find the workbook through the officeDocument entry
// rather than by its path.
std::string package_rels() {
    std::string out(kXmlHead);
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
           "officeDocument\" Target=\"xl/workbook.xml\"/>"
           "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
           "core-properties\" Target=\"docProps/core.xml\"/>"
           "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
           "extended-properties\" Target=\"docProps/app.xml\"/>"
           "</Relationships>";
    return out;
}

std::string workbook_xml(std::size_t sheets) {
    std::string out(kXmlHead);
    out += "<workbook xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" + std::string(kRelsNs) +
           "\"><bookViews><workbookView/></bookViews><sheets>";
    // Sheets are named by their position among the exported pages, from 1. The rId numbers must
    // match those in workbook_rels.
    for (std::size_t i = 1; i <= sheets; ++i)
        out += "<sheet name=\"Page " + std::to_string(i) + "\" sheetId=\"" + std::to_string(i) + "\" r:id=\"rId" +
               std::to_string(i) + "\"/>";
    out += "</sheets></workbook>";
    return out;
}

std::string workbook_rels(std::size_t sheets, bool strings) {
    std::string out(kXmlHead);
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // Sheets take the ids from 1 up, then styles, then shared strings: with 3 sheets, rId1 to
    // rId3, rId4 and rId5. Targets are relative to the xl folder.
    for (std::size_t i = 1; i <= sheets; ++i)
        out += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" + type + "worksheet\" Target=\"worksheets/sheet" +
               std::to_string(i) + ".xml\"/>";
    out += "<Relationship Id=\"rId" + std::to_string(sheets + 1) + "\" Type=\"" + type +
           "styles\" Target=\"styles.xml\"/>";
    if (strings)
        out += "<Relationship Id=\"rId" + std::to_string(sheets + 2) + "\" Type=\"" + type +
               "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    out += "</Relationships>";
    return out;
}

std::string core_properties(std::string_view title) {
    std::string out(kXmlHead);
    out += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    // The title is free text from the document, so it is escaped; an empty one leaves the element
    // out.
    if (!title.empty()) out += "<dc:title>" + xml_text(title) + "</dc:title>";
    out += "</cp:coreProperties>";
    return out;
}

std::string app_properties() {
    std::string out(kXmlHead);
    out += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
           "<Application>Pelagrin PDF</Application></Properties>";
    return out;
}

}  // namespace

// Fails as a whole: the first page that does not fit a worksheet, or the first part the zip
// refuses, ends the export with that error. A list without pages is refused, as a workbook needs
// at least one sheet.
pdf::CoreResult<std::string> xlsx_package(const std::vector<PageContent>& pages, std::string_view title) {
    if (pages.empty()) return std::unexpected(pdf::CoreError::invalid("The document has no pages to export."));
    Workbook book;
    std::vector<std::string> sheets;
    sheets.reserve(pages.size());
    for (const auto& page : pages) {
        auto xml = sheet_of(page, book);
        if (!xml) return std::unexpected(xml.error());
        sheets.push_back(std::move(*xml));
    }
    zip::ZipWriter zip;
    auto add = [&zip](std::string_view name, const std::string& data) { return zip.add_file(name, data, true); };
    // Built only after the loop above, since styles() and has_strings() depend on what the sheets
    // have registered.
    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml", content_types(sheets.size(), book.has_strings())},
        {"_rels/.rels", package_rels()},
        {"docProps/core.xml", core_properties(title)},
        {"docProps/app.xml", app_properties()},
        {"xl/workbook.xml", workbook_xml(sheets.size())},
        {"xl/_rels/workbook.xml.rels", workbook_rels(sheets.size(), book.has_strings())},
        {"xl/styles.xml", book.styles()},
    };
    if (book.has_strings()) parts.emplace_back("xl/sharedStrings.xml", book.shared_strings());
    for (const auto& [name, data] : parts)
        if (auto added = add(name, data); !added) return std::unexpected(added.error());
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (auto added = add("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i]); !added)
            return std::unexpected(added.error());
    return zip.finish();
}

}  // namespace core::office
