/*
 * Walks worksheet and shared-string markup as a flat run of tokens, without building a tree, and
 * keeps the cells inside the sheet limits along with the layout settings around them. What nesting
 * would tell is held in a few local variables, and a cell with content is stored when its end tag
 * arrives. Shared strings come second, because the cells already scanned decide which entries are
 * read. Print titles widen the frozen counts the scan has set, so they are applied after it. When
 * the budget runs out, a worksheet scan stops with a flag and its partial result, while the shared
 * strings end in an error.
 */
#include "core/xlsx/scan.hpp"

#include "core/base/utf.hpp"
#include "core/package/package.hpp"
#include "core/package/tags.hpp"
#include "core/package/values.hpp"
#include "core/xlsx/xlsx.hpp"

#include <algorithm>
#include <cctype>

namespace core::xlsx {

namespace {

using Token = package::RawXmlToken;

// Caps on the two lists that the cell limits do not bound. Entries past them are ignored and do
// not set truncated.
constexpr size_t max_column_entries = 16'384;
constexpr size_t max_merges = 20'000;

bool is_true(const std::optional<std::string>& value) { return value && (*value == "1" || *value == "true"); }

// Without a type a cell is a number, and so is one whose type is unknown. A "d" cell holds its
// date as written text, so it is kept as text and not converted to a serial number.
CellType cell_type(const std::optional<std::string>& t) {
    if (!t) return CellType::Number;
    if (*t == "s") return CellType::SharedString;
    if (*t == "str" || *t == "inlineStr" || *t == "d") return CellType::Text;
    if (*t == "b") return CellType::Boolean;
    if (*t == "e") return CellType::Error;
    return CellType::Number;
}

// The limit is checked before the append, so the last token goes in whole: at 32,766 bytes a token
// of 10 still makes 32,776. CDATA is taken literally, since "&amp;" inside it means those five
// characters.
void append_text(std::string& out, const Token& token) {
    if (out.size() >= max_cell_text) return;
    out += token.cdata ? std::string(token.text) : xml::decode_entities(token.text);
}

// Rows and columns are zero-based here, so index 4,999 is the last row that fits and 5,000 the
// first that does not.
bool fits(uint64_t row, uint64_t column, size_t stored) {
    return row < max_sheet_rows && column < max_sheet_columns && stored < max_stored_cells;
}


// The elements that may stand inside a skipped row. "row" is not among them, so a row that is
// never closed cannot swallow the next one: its start tag ends the skip.
bool is_cell_part(std::string_view local) {
    static constexpr std::string_view parts[] = {"c",      "v",     "f",         "is",     "t",       "r",
                                                 "rPh",    "rPr",   "rFont",     "b",      "i",       "u",
                                                 "strike", "sz",    "color",     "family", "charset", "scheme",
                                                 "vertAlign", "outline", "shadow", "condense", "extend"};
    return std::find(std::begin(parts), std::end(parts), local) != std::end(parts);
}

// Where a row past the row limit ends, once the size note is due: its cells are dropped
// unread, so only what could still count is looked at. That is a cell whose reference brings
// it back within the limit, or anything but a cell's parts; either sends the row back to the
// token scan. Most of a large sheet's scan is these rows.
struct SkippedRow {
    std::string_view rest;  // the text after the row's end tag
    uint64_t next_column = 0;
    // Handed back with next_column so that the token scan goes on in the state it would have
    // reached by reading the row itself.
    size_t phonetic_depth = 0;
    bool in_inline_string = false;
};
// The text starts right after the row's start tag. Anything doubtful gives none, and as the caller
// moves its cursor only on success, the token scan then reads the same row from its beginning.
std::optional<SkippedRow> skip_row_past_limit(std::string_view text) {
    SkippedRow row;
    size_t i = 0;
    for (;;) {
        i = text.find('<', i);
        if (i == std::string_view::npos || i + 1 >= text.size()) return std::nullopt;
        // Comments, CDATA and processing instructions may hold "<" or ">" as plain text, which
        // this search would take for tags.
        if (text[i + 1] == '!' || text[i + 1] == '?') return std::nullopt;
        if (text[i + 1] == '/') {
            const size_t close = text.find('>', i + 2);
            if (close == std::string_view::npos) return std::nullopt;
            std::string_view name = text.substr(i + 2, close - i - 2);
            // An end tag may have white space before its ">", as in "</row >".
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r' || name.back() == '\n'))
                name.remove_suffix(1);
            const auto local = xml::local_name(name);
            if (local == "row") {
                row.rest = text.substr(close + 1);
                return row;
            }
            if (!is_cell_part(local)) return std::nullopt;
            if (local == "rPh" && row.phonetic_depth > 0) --row.phonetic_depth;
            if (local == "is") row.in_inline_string = false;
            // The same reset as at a cell's end in scan_worksheet; the two have to stay in step,
            // or the state handed back would differ from a full read.
            if (local == "c") {
                row.phonetic_depth = 0;
                row.in_inline_string = false;
            }
            i = close + 1;
            continue;
        }
        // When no end of the name is found, the end of the text stands in for it; the loop below
        // then does not run and the row goes back to the token scan.
        const size_t name_end = package::tag_name_end(text, i + 1).value_or(text.size());
        const auto local = xml::local_name(text.substr(i + 1, name_end - i - 1));
        if (!is_cell_part(local)) return std::nullopt;
        size_t close = name_end;
        // A ">" inside a quoted attribute value does not end the tag, so quotes are followed until
        // the one that opened them comes again.
        for (char quote = 0; close < text.size(); ++close) {
            const char ch = text[close];
            if (quote) {
                if (ch == quote) quote = 0;
            } else if (ch == '"' || ch == '\'') {
                quote = ch;
            } else if (ch == '>') {
                break;
            }
        }
        if (close >= text.size()) return std::nullopt;
        const std::string_view tag = text.substr(i + 1, close - i - 1);
        const bool self_closing = tag.ends_with('/');
        if (local == "c") {
            const auto r = package::raw_tag_attribute(tag, "r");
            const auto position = r ? parse_cell_reference(*r) : std::nullopt;
            // A cell inside a late row may still name an early one. "A5001" is row index 5,000 and
            // is passed over; "A5000" is index 4,999, which could count, so the row is given back.
            // A missing or unreadable reference gives it back too.
            if (!position || position->row < max_sheet_rows) return std::nullopt;
            row.next_column = position->column + 1;
        } else if (local == "rPh" && !self_closing) {
            ++row.phonetic_depth;
        } else if (local == "is") {
            row.in_inline_string = !self_closing;
        }
        i = close + 1;
    }
}
}  // namespace

// Start tags set the state, text goes to the open cell, and end tags store it. Rows and cells
// without a reference take the place after the one before them, so the position is tracked even
// for cells that are dropped.
WorksheetScan scan_worksheet(std::string_view name, std::string_view text, package::ConversionBudget* budget) {
    WorksheetScan scan;
    scan.name = std::string(name);
    uint64_t current_row = 0;
    uint64_t next_row = 0;
    uint64_t current_column = 0;
    size_t phonetic_depth = 0;
    bool in_inline_string = false;
    // True only inside a value or the visible text of an inline string. Formula text and the white
    // space between tags therefore never reach a cell.
    bool collecting = false;
    std::optional<ScannedCell> open;
    // Without a budget nothing is counted. A cell the budget refuses is not kept, and the flag
    // ends the main loop before the next token.
    auto store = [&](ScannedCell cell) {
        // A kept cell's raw text counts as well: two hundred sheets of long values would
        // otherwise all be held at once.
        if (budget && (!budget->take_scanned_cell() || !budget->take_text(cell.text.size()))) {
            scan.over_budget = true;
            return;
        }
        scan.cells.push_back(std::move(cell));
    };
    std::string_view cursor = text;
    while (!scan.over_budget) {
        const Token token = package::next_raw_token(cursor);
        if (token.kind == Token::Kind::End) break;
        if (token.kind == Token::Kind::Text) {
            if (open && collecting) append_text(open->text, token);
            continue;
        }
        const auto local = xml::local_name(token.name);
        if (token.kind == Token::Kind::EndTag) {
            if (local == "rPh") {
                if (phonetic_depth > 0) --phonetic_depth;
            } else if (local == "is") {
                in_inline_string = false;
            } else if (local == "t" || local == "v") {
                collecting = false;
            } else if (local == "c") {
                if (open) {
                    // A cell outside the limits is followed to its end tag to learn whether it had
                    // text. An empty one that only carries a style is no loss, so it does not set
                    // truncated.
                    if (!fits(open->row, open->column, scan.cells.size())) {
                        if (!open->text.empty()) scan.truncated = true;
                    } else {
                        store(std::move(*open));
                    }
                    open.reset();
                }
                // Cleared even if the inner tags were never closed, so that a broken phonetic run
                // or inline string in one cell cannot silence the text of the next.
                phonetic_depth = 0;
                in_inline_string = false;
                collecting = false;
            }
            continue;
        }
        const std::string_view tag = token.tag;
        if (local == "row") {
            const auto r = raw_number_attribute(tag, "r");
            // The attribute counts from 1 and the index from 0. After r="7", index 6, a row
            // without a usable number gets index 7.
            const uint64_t index = r && *r >= 1 ? whole_count(*r) - 1 : next_row;
            current_row = index;
            next_row = index + 1;
            current_column = 0;
            // Rows past the limit are never shown, so a sheet of millions of hidden rows keeps
            // no more than the limit's worth.
            if (index < max_sheet_rows && is_true(package::raw_tag_attribute(tag, "hidden"))) scan.hidden_rows.insert(index);
            // Skipping cannot tell whether the dropped cells had text, so it waits until truncated
            // is already set. It also starts with no open cell, no phonetic run and no inline
            // string, which is why all three must be clear here.
            if (index >= max_sheet_rows && scan.truncated && !token.self_closing && !open && phonetic_depth == 0 &&
                !in_inline_string) {
                if (const auto skipped = skip_row_past_limit(cursor)) {
                    // The cursor now stands after the row's end tag. That tag is not seen by this
                    // loop, which does nothing at the end of a row anyway.
                    cursor = skipped->rest;
                    current_column = skipped->next_column;
                    phonetic_depth = skipped->phonetic_depth;
                    in_inline_string = skipped->in_inline_string;
                }
            }
        } else if (local == "rPh") {
            if (!token.self_closing) ++phonetic_depth;
        } else if (local == "col") {
            const auto min = raw_number_attribute(tag, "min");
            const auto max = raw_number_attribute(tag, "max");
            // Both ends count from 1 and are inclusive: min="2" max="4" becomes first 1 and last
            // 3. The last column is not cut to the sheet limit, so a range may reach far beyond
            // it.
            if (!min || !max || *min < 1 || *max < *min || scan.columns.size() >= max_column_entries) continue;
            ColumnInfo column;
            column.first = whole_count(*min) - 1;
            column.last = std::max(whole_count(*max) - 1, column.first);
            // A negative or unreadable width leaves has_width false; the entry is still kept, as
            // it may hide its columns.
            if (const auto width = raw_number_attribute(tag, "width"); width && *width >= 0) {
                column.has_width = true;
                column.width = *width;
            }
            column.hidden = is_true(package::raw_tag_attribute(tag, "hidden"));
            scan.columns.push_back(column);
        } else if (local == "c") {
            ScannedCell cell;
            cell.row = current_row;
            cell.column = current_column;
            // Cells are most of a worksheet: their three attributes are read in one pass.
            std::optional<std::string> r, t, s;
            package::for_each_raw_attribute(tag, [&](std::string_view attr, std::string_view value) {
                const auto name = xml::local_name(attr);
                auto* slot = name == "r" ? &r : name == "t" ? &t : name == "s" ? &s : nullptr;
                if (slot && !*slot) *slot = xml::decode_entities(value);
                return !(r && t && s);
            });
            if (r) {
                // An unreadable reference leaves the cell at its implied position. A readable one
                // moves this cell alone: current_row stays, so a later cell without a reference is
                // still in the row's own line.
                if (const auto position = parse_cell_reference(*r)) {
                    cell.row = position->row;
                    cell.column = position->column;
                }
            }
            cell.type = cell_type(t);
            if (s) {
                if (const auto style = package::parse_decimal(base::trim_unicode_white_space(*s))) cell.style = whole_count(*style);
            }
            // Counted from the cell's own column, kept or not: after a cell at C2, one without a
            // reference in that row goes to column D.
            current_column = cell.column + 1;
            // The first cell past a limit does not come this way unless truncated is set; it is
            // opened below so that its end tag can decide about the note.
            if (!token.self_closing && !fits(cell.row, cell.column, scan.cells.size()) && scan.truncated) {
                // Dropped whatever it holds, and the note is already due: its text is not kept.
                open.reset();
            } else if (!token.self_closing) {
                open = std::move(cell);
            } else if (fits(cell.row, cell.column, scan.cells.size())) {
                store(std::move(cell));
            }
        } else if (local == "v") {
            collecting = open && !token.self_closing;
        } else if (local == "t") {
            // Text counts only inside an inline string and outside phonetic runs, which repeat the
            // reading of the text. Several runs are joined: "Hel" and "lo" give "Hello".
            collecting = phonetic_depth == 0 && in_inline_string && open && !token.self_closing;
        } else if (local == "is") {
            in_inline_string = !token.self_closing;
        } else if (local == "mergeCell") {
            if (scan.merges.size() >= max_merges) continue;
            const auto ref = package::raw_tag_attribute(tag, "ref").value_or("");
            const auto colon = ref.find(':');
            // A reference to a single cell merges nothing and is passed over.
            if (colon == std::string::npos) continue;
            const auto a = parse_cell_reference(std::string_view(ref).substr(0, colon));
            const auto b = parse_cell_reference(std::string_view(ref).substr(colon + 1));
            if (!a || !b) continue;
            // The corners may come in any order: "C5:A2" is stored as rows 1 to 4 and columns 0 to
            // 2. The range is not cut to the sheet limits.
            scan.merges.push_back({std::min(a->row, b->row), std::min(a->column, b->column), std::max(a->row, b->row),
                                   std::max(a->column, b->column)});
        } else if (local == "pageSetup") {
            scan.landscape = package::raw_tag_attribute(tag, "orientation") == "landscape";
            scan.paper_size.reset();
            if (const auto paper = raw_number_attribute(tag, "paperSize")) {
                // Capped before the cast, so that a huge number cannot wrap round to a small,
                // valid-looking one.
                scan.paper_size = static_cast<uint32_t>(std::min<uint64_t>(whole_count(*paper), UINT32_MAX));
            }
        } else if (local == "pageMargins") {
            auto side = [&](std::string_view attribute) -> std::optional<double> {
                const auto inches = raw_number_attribute(tag, attribute);
                if (!inches) return std::nullopt;
                // Inches become points, at most 200 of them: 0.75 gives 54, while 3 would give 216
                // and is cut to 200.
                return std::clamp(*inches * 72, 0.0, 200.0);
            };
            const auto left = side("left"), right = side("right"), top = side("top"), bottom = side("bottom");
            // All four sides or none; a partial set leaves the margins as they were.
            if (left && right && top && bottom) scan.margins = PageMargins{*left, *right, *top, *bottom};
        } else if (local == "pane") {
            const auto state = package::raw_tag_attribute(tag, "state");
            // A pane that is split but not frozen gives its splits as distances, not as counts of
            // rows and columns, so it is left out.
            if (state == "frozen" || state == "frozenSplit") {
                auto split = [&](std::string_view attribute) {
                    const auto value = raw_number_attribute(tag, attribute);
                    return value && *value > 0 ? std::min<uint64_t>(whole_count(*value), max_sheet_rows) : 0;
                };
                scan.frozen_rows = split("ySplit");
                scan.frozen_columns = split("xSplit");
            }
        } else if (local == "drawing") {
            scan.drawing_id = std::string(package::raw_tag_attribute(tag, "id").value_or(""));
        } else if (local == "sheetFormatPr") {
            const auto width = raw_number_attribute(tag, "defaultColWidth");
            scan.default_column_width = width && *width > 0 ? width : std::nullopt;
        }
    }
    return scan;
}

// Only ever raises the frozen counts, so a frozen pane larger than the titles stays.
// "Sheet1!$A:$B,Sheet1!$1:$2" makes both counts at least 2.
void apply_print_titles(WorksheetScan& scan, std::string_view reference) {
    // The parts are split at commas outside a quoted sheet name.
    std::vector<std::string_view> parts;
    bool quoted = false;
    size_t from = 0;
    // Runs one step past the text so that the last part, which no comma follows, is added as well.
    for (size_t i = 0; i <= reference.size(); ++i) {
        // An apostrophe within a quoted name is doubled, which switches the flag twice and leaves
        // it as it was.
        if (i < reference.size() && reference[i] == '\'') quoted = !quoted;
        if (i == reference.size() || (reference[i] == ',' && !quoted)) {
            parts.push_back(reference.substr(from, i - from));
            from = i + 1;
        }
    }
    for (std::string_view part : parts) {
        // The last "!" is used, as a quoted sheet name may contain one itself.
        if (const size_t bang = part.rfind('!'); bang != std::string_view::npos) part.remove_prefix(bang + 1);
        const size_t colon = part.find(':');
        if (colon == std::string_view::npos) continue;
        // One end of the range: "$3" (a row) or "$C" (a column), 1-based; 0 when unreadable.
        auto end_of = [](std::string_view e, bool& letters) -> uint64_t {
            e = base::trim_unicode_white_space(e);
            if (e.starts_with('$')) e.remove_prefix(1);
            if (e.empty()) return 0;
            letters = std::isalpha(static_cast<unsigned char>(e[0])) != 0;
            uint64_t n = 0;
            for (char c : e) {
                // Letters are read in base 26 with A as 1: "AB" is 1 * 26 + 2 = 28. Any mixture,
                // such as "$A$1", is unreadable and gives 0, so a range of plain cells is never
                // taken for titles.
                if (letters && std::isalpha(static_cast<unsigned char>(c))) n = n * 26 + uint64_t(std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
                else if (!letters && c >= '0' && c <= '9') n = n * 10 + uint64_t(c - '0');
                else return 0;
                n = std::min<uint64_t>(n, uint64_t{1} << 32);  // far past any sheet, and no overflow
            }
            return n;
        };
        bool first_letters = false, last_letters = false;
        const uint64_t first = end_of(part.substr(0, colon), first_letters), last = end_of(part.substr(colon + 1), last_letters);
        // Also turns away unreadable ends: a first of 0 is not 1, and a last of 0 is below it.
        // With the range starting at 1, its last number is the count of rows or columns.
        if (first != 1 || last < first || first_letters != last_letters) continue;
        if (first_letters) scan.frozen_columns = std::max(scan.frozen_columns, std::min(last, max_sheet_columns));
        else scan.frozen_rows = std::max(scan.frozen_rows, std::min(last, max_sheet_rows));
    }
}

std::optional<uint64_t> shared_string_index(std::string_view text) {
    return package::parse_unsigned(base::trim_unicode_white_space(text));
}

// Entries are known only by their position, so each one is counted, wanted or not. If the budget
// runs out, the flag is set and the strings read so far are discarded.
SharedStrings scan_shared_strings(std::string_view text, const std::unordered_set<uint64_t>& needed, package::ConversionBudget& budget,
                                  bool& over_budget) {
    SharedStrings strings;
    if (needed.empty()) return strings;
    const uint64_t largest = *std::max_element(needed.begin(), needed.end());
    uint64_t index = 0;
    size_t phonetic_depth = 0;
    std::optional<std::string> current;
    bool collecting = false;
    std::string_view cursor = text;
    for (;;) {
        const Token token = package::next_raw_token(cursor);
        if (token.kind == Token::Kind::End) break;
        if (token.kind == Token::Kind::Text) {
            if (collecting && current && current->size() < max_cell_text) {
                current->append(token.cdata ? std::string(token.text) : xml::decode_entities(token.text));
            }
            continue;
        }
        const auto local = xml::local_name(token.name);
        if (token.kind == Token::Kind::Start) {
            if (local == "si") {
                if (token.self_closing) {
                    // An empty entry still takes up an index, but gets no string in the result.
                    ++index;
                } else if (needed.contains(index)) {
                    // Present only while inside a wanted entry, so the text of the others is never
                    // copied.
                    current.emplace();
                } else {
                    current.reset();
                }
            } else if (local == "rPh") {
                if (!token.self_closing) ++phonetic_depth;
            } else if (local == "t") {
                collecting = phonetic_depth == 0 && current && !token.self_closing;
            }
            continue;
        }
        if (local == "rPh") {
            if (phonetic_depth > 0) --phonetic_depth;
        } else if (local == "t") {
            collecting = false;
        } else if (local == "si") {
            if (current) {
                // Charged once per entry, however many cells name it.
                if (!budget.take_text(current->size())) {
                    over_budget = true;
                    return {};
                }
                strings.insert_or_assign(index, std::move(*current));
                current.reset();
            }
            ++index;
            // Nothing past the largest wanted index can be needed, so the rest of a long part is
            // not read.
            if (index > largest) break;
        }
    }
    return strings;
}

pdf::CoreResult<SharedStrings> read_shared_strings(const zip::ZipArchive& archive, const package::RelationshipMap& relationships,
                                                   const std::vector<WorksheetScan>& sheets, package::ConversionBudget& budget) {
    std::unordered_set<uint64_t> needed;
    for (const auto& sheet : sheets) {
        for (const auto& cell : sheet.cells) {
            if (cell.type != CellType::SharedString) continue;
            // A cell whose text is no index is passed over here and does not fail the conversion.
            if (const auto index = shared_string_index(cell.text)) needed.insert(*index);
        }
    }
    if (needed.empty()) return SharedStrings{};
    const std::string part = package::relationship_target(relationships, "sharedStrings", "xl/sharedStrings.xml");
    // A workbook without the part gives no strings and no error; a part that exists but cannot be
    // read is an error.
    if (!zip::find_entry(archive.entries, part)) return SharedStrings{};
    auto bytes = package::read_part_bytes(archive, part, package::scanned_part_limit);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string text = xml::decode_owned_text(std::move(*bytes));
    bytes->clear();
    bool over_budget = false;
    auto strings = scan_shared_strings(text, needed, budget, over_budget);
    if (over_budget) return std::unexpected(pdf::CoreError::too_large());
    return strings;
}

}  // namespace core::xlsx
