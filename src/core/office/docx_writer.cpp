/*
 * Turns the paragraphs, tables and pictures of pages into a Word package held in memory.
 * docx_package makes two passes over the blocks: the first settles each paragraph's runs, heading
 * level and list number, the second writes the body XML and gathers pictures and relationships.
 * body_size and heading_sizes have to run before the first pass, which measures headings against
 * them. open_list carries a list from one paragraph to the next, and the list's place in lists
 * becomes the number shared by the paragraph and numbering.xml. The parts are zipped last.
 */
#include "core/office/docx_writer.hpp"

#include "core/base/utf.hpp"
#include "core/paragraph/paragraph.hpp"
#include "core/paragraph/words.hpp"
#include "core/pdf/text_encoding.hpp"
#include "core/tables/bidi.hpp"
#include "core/xml/xml.hpp"
#include "core/zip/zip.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_set>

namespace core::office {

namespace {

// English Metric Units: 914400 to the inch, divided by 72 points.
constexpr double kEmuPerPoint = 12700;

// The attributes written with this take whole numbers; halves round away from zero, so 12.5 gives
// 13. A 64-bit value needs at most 20 characters with its sign, which the buffer holds.
std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(std::llround(value)));
    return buffer;
}
// A twip is a twentieth of a point: 72 points are 1440.
std::string twips(double points) { return number(points * 20); }

struct Run {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool mono = false;
    std::array<std::uint8_t, 3> rgb{};
    bool rtl = false;  // holds right-to-left letters
    // Compares all but the text; adjacent runs that agree here can be joined.
    bool same_look(const Run& o) const {
        return bold == o.bold && italic == o.italic && mono == o.mono && rgb == o.rgb && rtl == o.rtl;
    }
};

// The paragraph's text split where the glyphs' look changes (the size is the paragraph's:
// the finder splits paragraphs where it changes, and recognised words each have their own). The finder's text is followed
// exactly; the spaces it put between words go with the run before them. When the glyphs do not
// spell that text, one run in the paragraph's own look keeps every word.
std::vector<Run> styled_runs(const render::PageText& text, const paragraph::PageParagraph& p) {
    std::vector<Run> runs;
    // Byte offset in p.text up to which the runs already hold the text. It moves only when a glyph
    // matches.
    std::size_t pos = 0;
    for (const auto& line : p.lines) {
        for (std::size_t g : line) {
            if (g >= text.glyphs.size()) continue;
            const auto& glyph = text.glyphs[g];
            if (glyph.text.empty()) continue;
            // Looks ahead over blanks only. In "Big red", with pos after "Big", the glyph "r" is
            // found one byte further on and the blank between goes to the run of "Big". A glyph
            // that is itself a blank matches before it can be skipped.
            std::size_t at = pos;
            while (at < p.text.size() && p.text.compare(at, glyph.text.size(), glyph.text) != 0 &&
                   (p.text[at] == ' ' || p.text[at] == '\n' || p.text[at] == '\t'))
                ++at;
            // at may equal the text's size; compare then sees an empty rest and reports a
            // mismatch. pos stays, so the next glyph is tried from the same place.
            if (p.text.compare(at, glyph.text.size(), glyph.text) != 0) continue;  // a glyph the finder left out
            Run look{"", glyph.style.bold, glyph.style.italic, glyph.style.mono, glyph.rgb};
            // Made before the gap is added, so blanks at the very start have a run to go to.
            if (runs.empty()) runs.push_back(look);
            if (at > pos) runs.back().text += p.text.substr(pos, at - pos);
            if (!runs.back().same_look(look)) runs.push_back(look);
            runs.back().text += glyph.text;
            pos = at + glyph.text.size();
        }
    }
    if (runs.empty() || pos < p.text.size()) {
        // Only blanks are left over, so the runs did spell the text. Anything else left over means
        // they did not, and they are given up for the single run below.
        if (!runs.empty() && p.text.find_first_not_of(" \n\t", pos) == std::string::npos) {
            runs.back().text += p.text.substr(pos);
            return runs;
        }
        return {Run{p.text, p.bold, p.italic, p.mono, p.colour}};
    }
    return runs;
}

// ---- Right-to-left paragraphs -----------------------------------------------------------------

// A paragraph whose letters are mostly right to left, read back line by line into the order it
// was written in. Nothing for any other paragraph.
std::optional<std::vector<Run>> right_to_left_runs(const render::PageText& text, const paragraph::PageParagraph& p) {
    // On an empty result, here or at the end, docx_package uses styled_runs instead.
    if (!tables::mostly_right_to_left(p.text)) return std::nullopt;
    std::vector<Run> runs;
    for (const auto& line : p.lines) {
        const auto pieces = tables::right_to_left_line(text, line);
        // Stands for the line break on the page and keeps the last word of one line apart from the
        // first of the next.
        if (!runs.empty() && !pieces.empty()) runs.back().text += ' ';
        for (const auto& piece : pieces) {
            // Spaces and punctuation go with the run before them, in its look.
            if (piece.strong == tables::Strong::Neutral && !runs.empty()) {
                runs.back().text += piece.text;
                continue;
            }
            // A neutral piece that comes first has no run to join, so it gets one of its own here
            // with rtl off.
            const auto& glyph = text.glyphs[piece.glyph];
            Run look{piece.text, glyph.style.bold, glyph.style.italic, glyph.style.mono, glyph.rgb,
                     piece.strong == tables::Strong::Right};
            if (!runs.empty() && runs.back().same_look(look)) runs.back().text += look.text;
            else runs.push_back(std::move(look));
        }
    }
    if (runs.empty()) return std::nullopt;
    return runs;
}

// Takes the first `bytes` bytes of text, and the blanks after them, off the runs.
void drop_prefix(std::vector<Run>& runs, std::size_t bytes) {
    // False while marker bytes are being cut, true once only blanks remain to be taken off. A
    // marker may end in the middle of a run or span several: with 2 bytes, the runs "1." and "
    // Intro" become the single run "Intro".
    bool blanks = false;
    for (auto it = runs.begin(); it != runs.end();) {
        if (!blanks) {
            const std::size_t cut = std::min(bytes, it->text.size());
            it->text.erase(0, cut);
            bytes -= cut;
            // A count of 0, used for a marker that stood in a paragraph of its own, gets here at
            // once, so only leading blanks go.
            if (bytes == 0) blanks = true;
        }
        if (blanks) {
            const auto first = it->text.find_first_not_of(" \t");
            it->text.erase(0, first == std::string::npos ? it->text.size() : first);
            if (!it->text.empty()) return;
        }
        // Emptied runs are erased, so they do not end up as empty runs in the document.
        it = it->text.empty() ? runs.erase(it) : it + 1;
    }
}

// ---- List markers ----------------------------------------------------------------------------

enum class Numbering { Bullet, Decimal, LowerLetter, UpperLetter, LowerRoman, UpperRoman };

// The parts of a list marker. same_list leaves the value out, so "(a)" and "(b)" belong together
// while "(a)" and "a." do not; callers compare the values themselves.
struct Marker {
    Numbering kind = Numbering::Bullet;
    std::string prefix, suffix;  // "(" and ")" of "(a)"; the bullet character itself for bullets
    // For letters the place in the alphabet, 3 for "c". Bullets keep 1.
    long value = 1;
    std::size_t bytes = 0;  // the marker's length in the paragraph's text
    bool weak = false;      // "a." or "-": a list only beside another item of the same list
    bool same_list(const Marker& o) const { return kind == o.kind && prefix == o.prefix && suffix == o.suffix; }
};

// Reads from the right and subtracts a digit smaller than the largest one seen so far: "xiv"
// counts 5, then 4, then 14. The digits d and m are not accepted, and an empty string gives
// nothing because the total stays 0.
std::optional<long> roman_value(std::u32string_view s) {
    long total = 0, previous = 0;
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        long v = 0;
        switch (std::tolower(static_cast<int>(*it))) {
            case 'i': v = 1; break;
            case 'v': v = 5; break;
            case 'x': v = 10; break;
            case 'l': v = 50; break;
            case 'c': v = 100; break;
            default: return std::nullopt;
        }
        total += v < previous ? -v : v;
        previous = std::max(previous, v);
    }
    return total > 0 ? std::optional<long>(total) : std::nullopt;
}

// Splits the first word into prefix, core and suffix and lets the core decide the kind: "(a)"
// becomes "(", "a" and ")". paragraph::list_marker decides first whether the word is a marker at
// all. A single letter comes out as a letter, "i" with value 9; settle_roman may change that once
// the neighbours are known.
std::optional<Marker> list_marker_of(std::string_view text) {
    const std::size_t end = text.find_first_of(" \t\n");
    if (end == std::string_view::npos || end == 0) return std::nullopt;  // a marker alone is no list item
    const std::string_view word = text.substr(0, end);
    const auto strength = paragraph::list_marker(word);
    if (strength == paragraph::ListMarker::None) return std::nullopt;
    Marker m;
    m.weak = strength == paragraph::ListMarker::Weak;
    m.bytes = end;
    const std::u32string w = base::utf8_decode(word);
    std::size_t first = 0, last = w.size();
    while (first < last && (w[first] == U'(' || w[first] == U'[')) ++first;
    while (last > first && (w[last - 1] == U')' || w[last - 1] == U'.' || w[last - 1] == U']')) --last;
    const std::u32string_view core(w.data() + first, last - first);
    m.prefix = base::utf32_to_utf8(w.substr(0, first));
    m.suffix = base::utf32_to_utf8(w.substr(last));
    // One character that is no ASCII letter or digit is a bullet. kind keeps its default, and the
    // character is stored as the prefix.
    if (w.size() == 1 && !(w[0] < 0x80 && std::isalnum(static_cast<int>(w[0])))) {
        // Symbol-font bullets sit in the private use area, which a Word reader shows as boxes.
        m.prefix = w[0] >= 0xE000 && w[0] <= 0xF8FF ? "\u2022" : std::string(word);
        m.suffix.clear();
        return m;
    }
    if (!core.empty() && std::all_of(core.begin(), core.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; })) {
        // Longer numbers are not list numbers; the limit also keeps std::stol within the range of
        // long.
        if (core.size() > 6) return std::nullopt;
        m.kind = Numbering::Decimal;
        m.value = std::stol(base::utf32_to_utf8(std::u32string(core)));
        return m;
    }
    // Both tests are true for an empty core, but roman_value gives nothing for it, so such a
    // marker is still refused.
    const bool lower = std::all_of(core.begin(), core.end(), [](char32_t c) { return c >= U'a' && c <= U'z'; });
    const bool upper = std::all_of(core.begin(), core.end(), [](char32_t c) { return c >= U'A' && c <= U'Z'; });
    if (core.size() == 1 && (lower || upper)) {
        m.kind = lower ? Numbering::LowerLetter : Numbering::UpperLetter;
        m.value = static_cast<long>(std::tolower(static_cast<int>(core[0])) - 'a' + 1);
        return m;
    }
    // Single letters have returned above, so this sees cores such as "iv". Mixed case like "Iv" is
    // neither lower nor upper and is refused.
    if (auto roman = roman_value(core); roman && (lower || upper)) {
        m.kind = lower ? Numbering::LowerRoman : Numbering::UpperRoman;
        m.value = *roman;
        return m;
    }
    return std::nullopt;
}

bool is_roman(const std::optional<Marker>& m) {
    return m && (m->kind == Numbering::LowerRoman || m->kind == Numbering::UpperRoman);
}

// A single "i", "v" or "x" is a letter unless the list around it counts in roman numerals:
// "i." before "ii.", or "v." after "iv.".
void settle_roman(std::vector<std::optional<Marker>>& markers) {
    // Works from left to right in place, so a letter just turned into a numeral counts as the
    // roman neighbour of the next one.
    for (std::size_t i = 0; i < markers.size(); ++i) {
        auto& m = markers[i];
        if (!m || (m->kind != Numbering::LowerLetter && m->kind != Numbering::UpperLetter)) continue;
        // Rebuilds the letter from its place in the alphabet: 9 gives "i", read as 1, and 22 gives
        // "v", read as 5. Lower case will do for both kinds, as roman_value ignores case.
        const auto roman = roman_value(std::u32string(1, static_cast<char32_t>('a' + m->value - 1)));
        if (!roman) continue;
        const auto& before = i > 0 ? markers[i - 1] : std::optional<Marker>{};
        const auto& after = i + 1 < markers.size() ? markers[i + 1] : std::optional<Marker>{};
        // After "iv." the "v." is read as 5, which is 4 + 1, and turns roman. Between "h." and
        // "j." the "i." has no roman neighbour and stays the ninth letter.
        const bool follows = is_roman(before) && before->value + 1 == *roman && before->suffix == m->suffix;
        const bool starts = *roman == 1 && is_roman(after) && after->value == 2 && after->suffix == m->suffix;
        if (!follows && !starts) continue;
        m->kind = m->kind == Numbering::LowerLetter ? Numbering::LowerRoman : Numbering::UpperRoman;
        m->value = *roman;
    }
}

struct ParagraphMarker {
    std::optional<Marker> marker;
    bool lone = false;  // the marker of the next paragraph, set apart from it by a tab
};

// The list marker of each paragraph. A marker the finder set apart as a paragraph of its own
// belongs to the paragraph that follows it on the same line.
std::vector<ParagraphMarker> page_markers(const std::vector<paragraph::PageParagraph>& paragraphs) {
    std::vector<ParagraphMarker> out(paragraphs.size());
    // First each paragraph is read on its own; the later steps correct this from the neighbours.
    for (std::size_t i = 0; i < paragraphs.size(); ++i) out[i].marker = list_marker_of(paragraphs[i].text);
    for (std::size_t i = 0; i + 1 < paragraphs.size(); ++i) {
        const auto& p = paragraphs[i];
        const auto& next = paragraphs[i + 1];
        // Only a paragraph without blanks can be a marker set apart, and the next one must not
        // have a marker already.
        if (p.text.find_first_of(" \t\n") != std::string::npos || out[i + 1].marker) continue;
        // list_marker_of refuses a marker with nothing after it, so a filler word is added.
        auto marker = list_marker_of(p.text + " x");
        // The two share a line when their heights overlap by at least half of the smaller one:
        // boxes 10 and 12 points high that share 6 points pass, as 6 is at least 5.
        const double overlap = std::min(p.bbox.y1, next.bbox.y1) - std::max(p.bbox.y0, next.bbox.y0);
        const double height = std::min(p.bbox.y1 - p.bbox.y0, next.bbox.y1 - next.bbox.y0);
        if (!marker || p.angle != next.angle || height <= 0 || overlap < 0.5 * height) continue;
        // The item's own text does not contain the marker, so drop_prefix has no bytes to cut.
        // docx_package also reads the 0 as a sign that the marker stood apart.
        marker->bytes = 0;
        out[i + 1].marker = std::move(marker);
        out[i].lone = true;
    }
    // Markers set apart are left out, so an item's neighbours in this list are the items before
    // and after it.
    std::vector<std::optional<Marker>> sequence;
    for (const auto& m : out)
        if (!m.lone) sequence.push_back(m.marker);
    settle_roman(sequence);
    auto follows = [](const std::optional<Marker>& a, const std::optional<Marker>& b) {
        return a && b && a->same_list(*b) && (a->kind == Numbering::Bullet || a->value + 1 == b->value);
    };
    // A weak marker needs a neighbour that continues the same list: "a." and "b." support each
    // other, while an "a." that merely opens a sentence is dropped. Strong markers stay without
    // support.
    std::vector<bool> keep(sequence.size());
    for (std::size_t k = 0; k < sequence.size(); ++k)
        keep[k] = sequence[k] && (!sequence[k]->weak || (k > 0 && follows(sequence[k - 1], sequence[k])) ||
                                  (k + 1 < sequence.size() && follows(sequence[k], sequence[k + 1])));
    for (std::size_t k = 0; k < sequence.size(); ++k)
        if (!keep[k]) sequence[k].reset();
    // k moves only for paragraphs that went into sequence, in the same order, so each result
    // returns to its own paragraph.
    for (std::size_t i = 0, k = 0; i < out.size(); ++i)
        if (!out[i].lone) out[i].marker = std::move(sequence[k++]);
    return out;
}

// ---- Blocks of the body ----------------------------------------------------------------------

struct ParagraphBlock {
    std::vector<Run> runs;
    int heading = 0;         // 1 to 3, or 0
    // Counts from 1, like w:numId in numbering.xml. A paragraph that became a heading does not get
    // one.
    std::optional<int> num;  // the numbering instance of a list paragraph
    bool left_out = false;   // a marker that went to its item
    bool bidi = false;       // a right-to-left paragraph
    double size = 0;
    double top = 0;
};

// The size most of the paragraphs' characters are set in.
double body_size(const std::vector<PageBlocks>& pages) {
    // Keyed by half points, the unit of w:sz, so sizes 10.4 and 10.6 both count as 21, or 10.5
    // points. The weight is the text's length in bytes.
    std::map<long, std::size_t> chars;
    for (const auto& page : pages)
        for (const auto& p : page.paragraphs) chars[std::lround(p.font_size * 2)] += p.text.size();
    // With no paragraphs there is nothing to measure, so 11 points stand in.
    if (chars.empty()) return 11;
    // On a tie max_element returns the first entry, which in this map is the smaller size.
    auto most = std::max_element(chars.begin(), chars.end(), [](auto& a, auto& b) { return a.second < b.second; });
    return std::max(most->first / 2.0, 4.0);
}

// With a body of 10 points a heading starts at 11.2. The length limit counts bytes, so text
// outside ASCII reaches it with fewer characters.
bool heading_like(const paragraph::PageParagraph& p, double body) {
    return p.font_size >= body * 1.12 && p.lines.size() <= 3 && p.text.size() <= 200;
}

// The sizes that make Heading 1, 2 and 3, largest first; smaller heading sizes share level 3.
std::vector<long> heading_sizes(const std::vector<PageBlocks>& pages, double body) {
    // Distinct sizes in half points, sorted downwards, so that the index gives the level: 18, 14
    // and 12 points become 36, 28 and 24. docx_package looks sizes up with the same test and
    // rounding, so a heading finds its own entry.
    std::set<long, std::greater<>> sizes;
    for (const auto& page : pages)
        for (const auto& p : page.paragraphs)
            if (heading_like(p, body)) sizes.insert(std::lround(p.font_size * 2));
    return {sizes.begin(), sizes.end()};
}

// ---- XML --------------------------------------------------------------------------------------

constexpr std::string_view kWordNamespaces =
    R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
    R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
    R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")";
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Six hexadecimal digits as w:color takes them: 255, 128, 0 becomes FF8000.
std::string hex_colour(const std::array<std::uint8_t, 3>& rgb) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
    return buffer;
}

void write_runs(std::string& out, const std::vector<Run>& runs, std::optional<double> size) {
    for (const auto& run : runs) {
        out += "<w:r>";
        std::string props;
        if (run.bold) props += "<w:b/>";
        if (run.italic) props += "<w:i/>";
        if (run.mono) props += R"(<w:rFonts w:ascii="Courier New" w:hAnsi="Courier New" w:cs="Courier New"/>)";
        // Black is the default of a run, so it is not written and the style decides the colour.
        if (run.rgb != std::array<std::uint8_t, 3>{}) props += "<w:color w:val=\"" + hex_colour(run.rgb) + "\"/>";
        // w:sz counts half points: 10.5 points are written as 21. Without a size the run follows
        // its style.
        if (size) props += "<w:sz w:val=\"" + number(*size * 2) + "\"/>";
        if (run.rtl) props += "<w:rtl/>";
        if (!props.empty()) out += "<w:rPr>" + props + "</w:rPr>";
        // Runs carry the blanks between words at their ends; without xml:space they could be lost
        // on reading.
        out += "<w:t xml:space=\"preserve\">" + xml_text(run.text) + "</w:t></w:r>";
    }
}

void write_paragraph(std::string& out, const ParagraphBlock& p, double body, bool page_break) {
    out += "<w:p>";
    // The elements of w:pPr have a fixed order in the schema: style, page break, numbering, then
    // bidi. Anything added here has to keep to it.
    std::string props;
    if (p.heading) props += "<w:pStyle w:val=\"Heading" + std::to_string(p.heading) + "\"/>";
    else if (p.num) props += "<w:pStyle w:val=\"ListParagraph\"/>";
    if (page_break) props += "<w:pageBreakBefore/>";
    if (p.num) props += "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + std::to_string(*p.num) + "\"/></w:numPr>";
    if (p.bidi) props += "<w:bidi/>";
    if (!props.empty()) out += "<w:pPr>" + props + "</w:pPr>";
    // A heading takes its size from its style, and small deviations follow the default. With a
    // body of 11 points, a paragraph of 10.5 gets no size of its own while one of 9 does.
    const bool sized = p.heading == 0 && p.size > 0 && std::abs(p.size - body) >= 1;
    write_runs(out, p.runs, sized ? std::optional<double>(p.size) : std::nullopt);
    out += "</w:p>";
}

void write_table(std::string& out, const tables::Table& table, const render::PageText& text) {
    // n edges bound n - 1 columns. With fewer than two edges the table is written as one column of
    // the default width.
    const std::size_t columns = table.column_edges.size() > 1 ? table.column_edges.size() - 1 : 1;
    out += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        out += std::string("<w:") + side + R"( w:val="single" w:sz="4" w:space="0" w:color="auto"/>)";
    out += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid>";
    std::vector<double> widths(columns, 72);
    // No column gets narrower than 9 points, so a sliver between two close edges stays usable.
    for (std::size_t c = 0; c + 1 < table.column_edges.size(); ++c)
        widths[c] = std::max(table.column_edges[c + 1] - table.column_edges[c], 9.0);
    for (double w : widths) out += "<w:gridCol w:w=\"" + twips(w) + "\"/>";
    out += "</w:tblGrid>";
    // The cell whose span covers grid cell (r, c): its row and column.
    auto origin = [&](std::size_t r, std::size_t c) -> std::pair<std::size_t, std::size_t> {
        // Searches from (r, c) upwards and to the left for a cell that is not covered and whose
        // spans reach the position. A cell at (0, 1) with row span 3 is found from (2, 1), since 0
        // + 3 > 2. The test comes before the decrement, so the unsigned indices end cleanly at 0.
        // If nothing matches, the position stands for itself.
        for (std::size_t r0 = r + 1; r0-- > 0;)
            for (std::size_t c0 = std::min(c, table.rows[r0].size() - 1) + 1; c0-- > 0;) {
                const auto& cell = table.rows[r0][c0];
                if (!cell.covered && r0 + cell.row_span > r && c0 + cell.column_span > c) return {r0, c0};
            }
        return {r, c};
    };
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto& row = table.rows[r];
        out += "<w:tr>";
        for (std::size_t c = 0; c < columns;) {
            // A covered position takes its span from the cell that covers it. Where the row is
            // shorter than the grid, cell is null and an empty cell fills the column.
            auto [r0, c0] = c < row.size() && row[c].covered ? origin(r, c) : std::pair{r, c};
            const tables::Cell* cell = c0 < table.rows[r0].size() ? &table.rows[r0][c0] : nullptr;
            // Limited to the columns that are left, so a row does not run past the grid. Inside
            // the loop columns - c is at least 1, which keeps the clamp's bounds in order.
            const std::size_t span = cell ? std::clamp<std::size_t>(cell->column_span, 1, columns - c) : 1;
            double width = 0;
            // The cell's width is the sum of the grid columns it spans, in step with w:gridSpan.
            for (std::size_t k = c; k < c + span; ++k) width += widths[k];
            out += "<w:tc><w:tcPr><w:tcW w:w=\"" + twips(width) + "\" w:type=\"dxa\"/>";
            if (span > 1) out += "<w:gridSpan w:val=\"" + std::to_string(span) + "\"/>";
            // A cell reaching down is merged with the cells below it; those hold nothing.
            if (cell && r0 < r) out += "<w:vMerge/>";
            else if (cell && cell->row_span > 1) out += "<w:vMerge w:val=\"restart\"/>";
            out += "</w:tcPr>";
            // Text goes only into the row where the cell starts. Rows further down repeat the cell
            // for w:vMerge but stay empty.
            const std::string content = cell && r0 == r ? cell->text : std::string();
            // Guards the access to the right edge in the call below; it is false for a table
            // without usable edges.
            const bool edges = c + span < table.column_edges.size();
            const CellLook look = cell && r0 == r && edges
                                      ? cell_look(text, cell->glyphs, table.column_edges[c], table.column_edges[c + span])
                                      : CellLook{};
            const std::string paragraph_props =
                look.alignment ? std::string("<w:pPr><w:jc w:val=\"") + look.alignment + "\"/></w:pPr>" : std::string();
            const std::string run_props = look.bold || look.italic ? std::string("<w:rPr>") + (look.bold ? "<w:b/>" : "") +
                                                                         (look.italic ? "<w:i/>" : "") + "</w:rPr>"
                                                                   : std::string();
            std::size_t start = 0;
            // Every cell holds at least one paragraph; each of its lines is one.
            do {
                // With no further newline find returns npos and the minimum gives the end of the
                // text. "a\nb" makes two paragraphs; an empty text makes one, since the condition
                // is tested only after the first pass.
                const std::size_t end = std::min(content.find('\n', start), content.size());
                out += "<w:p>" + paragraph_props + "<w:r>" + run_props + "<w:t xml:space=\"preserve\">" +
                       xml_text(content.substr(start, end - start)) + "</w:t></w:r></w:p>";
                start = end + 1;
            } while (start <= content.size());
            out += "</w:tc>";
            // Skips the columns the cell took, so positions covered within the same row get no
            // cell of their own.
            c += span;
        }
        out += "</w:tr>";
    }
    out += "</w:tbl>";
}

struct Media {
    // write_picture cuts off the six characters of "media/" to get the picture's name, so the
    // folder part has to keep that length.
    std::string name;  // "media/image1.png"
    std::string relationship;
    // Not owned: the bytes belong to the source's picture and have to live until they are zipped.
    const std::string* data = nullptr;
};

void write_picture(std::string& out, const PagePicture& picture, const Media& media, int id, bool turned,
                   bool page_break) {
    double w = picture.box.width(), h = picture.box.height();
    // The box lies in page space; on a page shown after a quarter turn its width and height change
    // places.
    if (turned) std::swap(w, h);
    // The size appears twice, in the inline extent and in the shape's transform, and both must
    // agree. A picture 72 points wide gets 914400. The id is counted per drawing, so one image
    // shown twice has two ids.
    const std::string cx = number(w * kEmuPerPoint), cy = number(h * kEmuPerPoint), n = std::to_string(id);
    out += "<w:p>";
    if (page_break) out += "<w:pPr><w:pageBreakBefore/></w:pPr>";
    out += "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx +
           "\" cy=\"" + cy + "\"/><wp:docPr id=\"" + n + "\" name=\"Picture " + n +
           "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
           "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
           "<pic:nvPicPr><pic:cNvPr id=\"" + n + "\" name=\"" + media.name.substr(6) +
           "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + media.relationship +
           "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
           "<a:ext cx=\"" + cx + "\" cy=\"" + cy +
           "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
           "</a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

// The first page's size, and margins from where its content lies (within an eighth and two
// inches), turned as the page is shown.
std::string section_properties(const PageContent* first, const PageBlocks* blocks) {
    // US Letter with one inch margins, kept when there is no page.
    double width = 612, height = 792;
    double left = 72, right = 72, top = 72, bottom = 72;
    if (first) {
        const auto& g = first->geometry;
        const bool turned = g.rotation == 90 || g.rotation == 270;
        width = turned ? g.height : g.width;
        height = turned ? g.width : g.height;
        pdf::Rect used = pdf::kNoBounds;
        // blocks must be set whenever first is; docx_package passes the two together.
        for (const auto& p : blocks->paragraphs) used = pdf::unite(used, p.bbox);
        for (const auto& t : first->tables) used = pdf::unite(used, t.box);
        for (const auto& p : first->pictures) used = pdf::unite(used, p.box);
        const auto [x0, y0, x1, y1] = used;
        // The sum stops being finite as soon as one of the four values is, so a single test covers
        // them all. The measured sides are those of the unturned page, so a turned one keeps the
        // default margins.
        if (!turned && std::isfinite(x0 + y0 + x1 + y1)) {
            auto clamp = [](double v) { return std::clamp(v, 9.0, 144.0); };
            left = clamp(x0 - g.x0);
            right = clamp(g.x0 + g.width - x1);
            top = clamp(g.y0 + g.height - y1);
            bottom = clamp(y0 - g.y0);
        }
        // At least 72 points must remain for text where the page has them. A page 100 points wide
        // with margins of 72 would have less than nothing left, so both become 14; a page narrower
        // than 72 gets margins of 0.
        if (width - left - right < 72) left = right = std::max((width - 72) / 2, 0.0);
        if (height - top - bottom < 72) top = bottom = std::max((height - 72) / 2, 0.0);
    }
    std::string out = "<w:sectPr><w:pgSz w:w=\"" + twips(width) + "\" w:h=\"" + twips(height) + "\"";
    // The size above is already the shown one; the attribute only names the orientation.
    if (width > height) out += " w:orient=\"landscape\"";
    // Header and footer lie at most half an inch from the edge, and no further in than the margin
    // itself.
    out += "/><w:pgMar w:top=\"" + twips(top) + "\" w:right=\"" + twips(right) + "\" w:bottom=\"" + twips(bottom) +
           "\" w:left=\"" + twips(left) + "\" w:header=\"" + twips(std::min(top, 36.0)) + "\" w:footer=\"" +
           twips(std::min(bottom, 36.0)) + "\" w:gutter=\"0\"/></w:sectPr>";
    return out;
}

std::string styles_xml(double body, const std::vector<long>& heading_half_points, bool serif) {
    const std::string face = serif ? "Times New Roman" : "Arial";
    std::string out(kDeclaration);
    out += "<w:styles" + std::string(kWordNamespaces) + "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"" +
           face + "\" w:hAnsi=\"" + face + "\" w:cs=\"" + face + "\" w:eastAsia=\"" + face + "\"/><w:sz w:val=\"" +
           number(body * 2) + "\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"120\"/>"
           "</w:pPr></w:pPrDefault></w:docDefaults>"
           "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
           "</w:style>";
    for (int level = 1; level <= 3; ++level) {
        const std::size_t i = static_cast<std::size_t>(level - 1);
        // Levels the document does not use still get a size: with a body of 10 points the
        // fallbacks are 14, 12 and 10 for levels 1 to 3. The sizes found are in half points, hence
        // the division.
        const double size = i < heading_half_points.size() ? heading_half_points[i] / 2.0 : body * (1.6 - 0.2 * level);
        out += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + std::to_string(level) +
               "\"><w:name w:val=\"heading " + std::to_string(level) +
               "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
               "<w:spacing w:before=\"240\" w:after=\"120\"/><w:outlineLvl w:val=\"" + std::to_string(level - 1) +
               "\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"" + number(size * 2) + "\"/></w:rPr></w:style>";
    }
    // Spacing and indents are in twips: items stand 2 points apart and are indented by half an
    // inch. write_table and write_paragraph refer to TableGrid and ListParagraph by these ids.
    out += "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/>"
           "<w:basedOn w:val=\"Normal\"/><w:qFormat/><w:pPr><w:spacing w:after=\"40\"/><w:ind w:left=\"720\"/>"
           "</w:pPr></w:style>"
           "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
           "<w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:left w:w=\"108\" w:type=\"dxa\"/>"
           "<w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>"
           "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/>"
           "<w:basedOn w:val=\"TableNormal\"/><w:pPr><w:spacing w:after=\"0\"/></w:pPr></w:style></w:styles>";
    return out;
}

struct ListFormat {
    Numbering kind;
    std::string prefix, suffix;
    long start;
};

// Each list gets an abstract definition and an instance of its own, so its count starts at its own
// value and does not run on from a similar list.
std::string numbering_xml(const std::vector<ListFormat>& lists) {
    std::string out(kDeclaration);
    out += "<w:numbering" + std::string(kWordNamespaces) + ">";
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const auto& list = lists[i];
        // Indexed by the value of Numbering, so the order must match the enum.
        static constexpr const char* kFormats[] = {"bullet", "decimal", "lowerLetter", "upperLetter", "lowerRoman",
                                                   "upperRoman"};
        // Word puts the item's number in place of "%1": a list of "(a)" items has the text "(%1)".
        // A bullet has no number and shows its character alone.
        const std::string text =
            list.kind == Numbering::Bullet ? list.prefix : list.prefix + "%1" + list.suffix;
        out += "<w:abstractNum w:abstractNumId=\"" + std::to_string(i) +
               "\"><w:multiLevelType w:val=\"singleLevel\"/><w:lvl w:ilvl=\"0\"><w:start w:val=\"" +
               std::to_string(list.start) + "\"/><w:numFmt w:val=\"" + kFormats[static_cast<int>(list.kind)] +
               "\"/><w:lvlText w:val=\"" + xml_text(text) +
               "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl>"
               "</w:abstractNum>";
    }
    // The schema wants all w:abstractNum elements before the first w:num, hence a second loop.
    // Instance ids start at 1, because a w:numId of 0 stands for no numbering, and they match
    // look.num in docx_package.
    for (std::size_t i = 0; i < lists.size(); ++i)
        out += "<w:num w:numId=\"" + std::to_string(i + 1) + "\"><w:abstractNumId w:val=\"" + std::to_string(i) +
               "\"/></w:num>";
    out += "</w:numbering>";
    return out;
}

std::string core_properties_xml(std::string_view title) {
    std::string out(kDeclaration);
    out += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    // An untitled source gets no title element rather than an empty one.
    if (!title.empty()) out += "<dc:title>" + xml_text(title) + "</dc:title>";
    out += "</cp:coreProperties>";
    return out;
}

}  // namespace

// Text taken from the source passes through here before it enters a part: runs, cells, list
// markers and the title. Validity comes before escaping, and the result is used both as element
// content and within the w:lvlText attribute.
std::string xml_text(std::string_view text) { return xml::escape(pdf::xml_valid_text(text)); }

pdf::CoreResult<std::string> docx_package(const ExportSource& source) {
    // Both passes below use these results by page index, so pages keeps the order and length of
    // source.pages.
    std::vector<PageBlocks> pages;
    pages.reserve(source.pages.size());
    for (const auto& page : source.pages) pages.push_back(page_blocks(page));
    const double body = body_size(pages);
    const auto headings = heading_sizes(pages, body);
    // Counted in bytes over the whole document; styles_xml gets the serif face when more than half
    // of the text is serif.
    std::size_t serif_chars = 0, chars = 0;
    for (const auto& page : pages)
        for (const auto& p : page.paragraphs) {
            chars += p.text.size();
            if (p.serif) serif_chars += p.text.size();
        }

    // Paragraph looks and list numbering across the whole document: a list goes on over a
    // page break as long as its numbers do.
    std::vector<std::vector<ParagraphBlock>> looks(pages.size());
    std::vector<ListFormat> lists;
    // The last item of the list still running. It lives outside the page loop, which is what lets
    // a list cross a page break.
    std::optional<Marker> open_list;
    for (std::size_t pi = 0; pi < pages.size(); ++pi) {
        const auto& page = pages[pi];
        const auto markers = page_markers(page.paragraphs);
        looks[pi].resize(page.paragraphs.size());
        for (const auto& block : page.order) {
            if (block.kind != Block::Paragraph) {
                // A table or picture ends the list; an item after it opens a new one that starts
                // at its own number.
                open_list.reset();
                continue;
            }
            if (markers[block.index].lone) {
                looks[pi][block.index].left_out = true;
                // Leaves open_list alone: the marker belongs to the item that follows, which is
                // compared with the list there.
                continue;
            }
            const auto& p = page.paragraphs[block.index];
            auto& look = looks[pi][block.index];
            if (auto rtl = right_to_left_runs(page.text, p)) {
                look.runs = std::move(*rtl);
                look.bidi = true;
            } else {
                look.runs = styled_runs(page.text, p);
            }
            look.size = p.font_size;
            const auto& marker = markers[block.index].marker;
            // "1. Introduction" set large is a numbered heading, its number kept as text; a
            // marker set apart from its item stays a list.
            if (heading_like(p, body) && (!marker || marker->bytes > 0)) {
                const auto at = std::find(headings.begin(), headings.end(), std::lround(p.font_size * 2));
                // The index in headings becomes the level, and everything past the second entry
                // shares level 3. Index 0 is level 1, index 4 is capped at 2 and gives level 3.
                look.heading = static_cast<int>(std::min<std::ptrdiff_t>(at - headings.begin(), 2)) + 1;
                open_list.reset();
                continue;
            }
            if (!marker) {
                open_list.reset();
                continue;
            }
            // "3." after "2." goes on with the open list. "5." after "2." starts a list whose
            // first number is 5, so the numbers shown stay those of the page. Bullets need only
            // look the same.
            const bool goes_on = open_list && open_list->same_list(*marker) &&
                                 (marker->kind == Numbering::Bullet || marker->value == open_list->value + 1);
            if (!goes_on) lists.push_back({marker->kind, marker->prefix, marker->suffix, marker->value});
            open_list = marker;
            // Read after the push, so the size of lists is the id, counted from 1, of the list
            // this item belongs to, whether new or running.
            look.num = static_cast<int>(lists.size());
            // Word draws the marker from the numbering; left in the text it would appear twice.
            drop_prefix(look.runs, marker->bytes);
        }
    }

    std::string document(kDeclaration);
    document += "<w:document" + std::string(kWordNamespaces) + "><w:body>";
    std::vector<Media> media;
    // Pictures that share the same data are stored once: the key is the address of the bytes, the
    // value an index into media.
    std::map<const std::string*, std::size_t> media_of;
    std::string relationships;
    int drawing = 0;
    for (std::size_t pi = 0; pi < pages.size(); ++pi) {
        const auto& content = source.pages[pi];
        const bool turned = content.geometry.rotation == 90 || content.geometry.rotation == 270;
        // Stays set until the page's first block is written, so that block carries the break. The
        // first page needs none.
        bool page_break = pi > 0;
        Block::Kind last = Block::Paragraph;
        for (const auto& block : pages[pi].order) {
            switch (block.kind) {
                case Block::Paragraph:
                    // Goes on to the next block without reaching the end of the loop, so a pending
                    // page break passes to the block that follows.
                    if (looks[pi][block.index].left_out) continue;
                    write_paragraph(document, looks[pi][block.index], body, page_break);
                    break;
                case Block::Table:
                    // Two tables in a row would be read as one.
                    if (page_break || last == Block::Table)
                        document += page_break ? "<w:p><w:pPr><w:pageBreakBefore/></w:pPr></w:p>" : "<w:p/>";
                    write_table(document, content.tables[block.index], content.text);
                    break;
                case Block::Picture: {
                    const auto& picture = content.pictures[block.index];
                    // media.size() is the index the new entry will have if it is pushed just
                    // below. If the data is known already, the stored index is kept and nothing is
                    // added.
                    auto [found, added] = media_of.try_emplace(picture.data.get(), media.size());
                    if (added) {
                        // The id links a:blip to the relationship, whose target is relative to the
                        // word folder; the same name is used when the file is zipped.
                        const std::string rid = "rIdImage" + std::to_string(media.size() + 1);
                        media.push_back({"media/image" + std::to_string(media.size() + 1) +
                                             (picture.jpeg ? ".jpeg" : ".png"),
                                         rid, picture.data.get()});
                        relationships += "<Relationship Id=\"" + rid +
                                         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                         "relationships/image\" Target=\"" + media.back().name + "\"/>";
                    }
                    write_picture(document, picture, media[found->second], ++drawing, turned, page_break);
                    break;
                }
            }
            last = block.kind;
            page_break = false;
        }
        // Still set, so no block was written on this page and the break needs a paragraph of its
        // own.
        if (page_break) document += "<w:p><w:pPr><w:pageBreakBefore/></w:pPr></w:p>";  // an empty page
    }
    // Word expects a paragraph after a table that ends the body.
    if (!pages.empty() && !pages.back().order.empty() && pages.back().order.back().kind == Block::Table)
        document += "<w:p/>";
    // The document has a single section, so the first page's size and margins apply to all pages.
    document += section_properties(source.pages.empty() ? nullptr : &source.pages.front(),
                                   pages.empty() ? nullptr : &pages.front());
    document += "</w:body></w:document>";

    std::string types(kDeclaration);
    // The extensions listed here must cover those given to the media names, .png and .jpeg, and
    // each fixed part must match a name in the list zipped below.
    types += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Default Extension=\"png\" ContentType=\"image/png\"/>"
             "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
             "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
             "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
             "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
             "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/"
             "vnd.openxmlformats-package.core-properties+xml\"/></Types>";
    std::string root(kDeclaration);
    root += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "officeDocument\" Target=\"word/document.xml\"/>"
            "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
            "core-properties\" Target=\"docProps/core.xml\"/></Relationships>";
    std::string word_relationships(kDeclaration);
    // styles.xml and numbering.xml are named here in all cases, so numbering.xml is written even
    // when the document has no lists.
    word_relationships +=
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rIdStyles\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "styles\" Target=\"styles.xml\"/>"
        "<Relationship Id=\"rIdNumbering\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/numbering\" Target=\"numbering.xml\"/>" +
        relationships + "</Relationships>";

    zip::ZipWriter zip;
    auto add = [&zip](std::string_view name, std::string_view data, bool compress) -> pdf::CoreResult<void> {
        return zip.add_file(name, data, compress);
    };
    const std::string core_xml = core_properties_xml(source.title);
    const std::string styles = styles_xml(body, headings, chars > 0 && serif_chars * 2 > chars);
    const std::string numbering = numbering_xml(lists);
    // The content types go first in the archive. The first part that cannot be added ends the
    // export with its error, and no partial package is returned.
    for (const auto& [name, data] : std::initializer_list<std::pair<std::string_view, const std::string*>>{
             {"[Content_Types].xml", &types},
             {"_rels/.rels", &root},
             {"docProps/core.xml", &core_xml},
             {"word/document.xml", &document},
             {"word/_rels/document.xml.rels", &word_relationships},
             {"word/styles.xml", &styles},
             {"word/numbering.xml", &numbering}})
        if (auto added = add(name, *data, true); !added) return std::unexpected(added.error());
    // Pictures are packed already: storing them again costs time and saves nothing.
    for (const auto& m : media)
        if (auto added = add("word/" + m.name, *m.data, false); !added) return std::unexpected(added.error());
    return zip.finish();
}

}  // namespace core::office
