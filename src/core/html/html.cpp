/*
 * Turns HTML text into a flow document of paragraphs, tables, rules and page breaks. parse_html
 * has libxml2 read the text and copies the result into an XmlNode tree; append_html then sends a
 * Walker over that tree, which collects text and pictures in one open paragraph and files it when
 * a block begins or ends. Looks and indents travel down the tree in a Format copied for each
 * element. Ids become paragraph anchors, and ids that share a paragraph are recorded as aliases,
 * so apply_aliases must run after the appending is done. Text, pictures and blocks are charged to
 * the context's budget when it has one, and running out fails the conversion.
 */
#include "core/html/html.hpp"

#include "core/zip/zip.hpp"
#include "platform/util/util.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>

namespace core::html {

namespace {

// The HTML parser, opened at the first page of HTML rather than at every start.
#define PELAGRIN_XML_CALLS(X) X(xmlInitParser) X(htmlReadMemory) X(xmlDocGetRootElement) X(xmlFreeDoc)
PELAGRIN_CALL_TABLE(XmlCalls, PELAGRIN_XML_CALLS)
PELAGRIN_OPEN_CALLS(XmlCalls, libxml_calls, "libxml2.so.2", PELAGRIN_XML_CALLS)

// Only reached after parse_html found the library.
const XmlCalls& libxml() { return *libxml_calls(); }

// Frees through the loaded call table. unique_ptr does not call its deleter on null, so a failed
// read needs no special case.
struct DocFree {
    void operator()(xmlDoc* doc) const { libxml().xmlFreeDoc(doc); }
};
using DocHandle = std::unique_ptr<xmlDoc, DocFree>;

// Changes only A to Z, so the bytes of UTF-8 letters pass through untouched and the locale plays
// no part.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A no-break space is not in this set, so it survives the collapsing of white space.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The inline look and the block settings an element passes to what it holds.
struct Format {
    // In points, as are the indents and spaces below.
    double size = 11;
    double left_indent = 0;
    double right_indent = 0;
    double space_after = 0;
    std::optional<std::string> link;
    // 0 outside headings, otherwise the level from 1 to 6.
    uint8_t heading = 0;
    // 0 is the normal line, 1 is raised (sup) and 2 is lowered (sub).
    uint8_t vertical = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool mono = false;
    bool pre = false;
    bool centre = false;
    // Set by thead and read when a row below it is entered.
    bool header_rows = false;
};

// What an element does to the walk. Other has no block effect of its own, and its children are
// still walked; Skip drops the element with all it holds; Break, Rule, Picture and PageBreak are
// handled on entering, and their children are not visited.
enum class Tag {
    Other, Skip, Block, Paragraph, Heading, Pre, Quote, List, Item, Break, Rule, Picture, Table, Row, Cell, Anchor,
    PageBreak, Drawing
};

struct ListState {
    bool ordered = false;
    // The number given last, so an item adds one before using it.
    uint64_t counter = 0;
};

// A table still being filled. It becomes a block only when its element ends, so it can collect
// rows while nested tables come and go.
struct TableBuild {
    flow::FlowTable table;
    std::vector<size_t> header_cells;  // cells of each row that are th
    // True while text belongs in the last cell of the last row. It is set only after such a cell
    // has been pushed, and sink() relies on that.
    bool cell_open = false;
    // The indent around the table, saved because the format is reset for its cells; finish_table
    // takes it off the available width.
    double left_indent = 0;
};

// One level of the walk: the element, the index of its next child, and the format its children
// start from. It points into the caller's tree, which must outlive the walk.
struct Frame {
    const xml::XmlNode* node = nullptr;
    size_t next = 0;
    Format format;
    Tag tag = Tag::Other;
};

constexpr std::array<double, 6> heading_sizes = {22, 18, 15, 13, 11.5, 11};

// Expects a local name already in lower case. An unknown name gives Other, so unfamiliar elements
// still show their text.
Tag tag_of(std::string_view name) {
    static const std::unordered_map<std::string_view, Tag> tags = {
        {"head", Tag::Skip}, {"script", Tag::Skip}, {"style", Tag::Skip}, {"template", Tag::Skip},
        {"title", Tag::Skip}, {"svg", Tag::Drawing}, {"object", Tag::Skip}, {"iframe", Tag::Skip},
        {"div", Tag::Block}, {"section", Tag::Block}, {"article", Tag::Block}, {"header", Tag::Block},
        {"footer", Tag::Block}, {"nav", Tag::Block}, {"aside", Tag::Block}, {"main", Tag::Block},
        {"figure", Tag::Block}, {"figcaption", Tag::Block}, {"address", Tag::Block}, {"body", Tag::Block},
        {"dl", Tag::Block}, {"dt", Tag::Block}, {"caption", Tag::Block}, {"center", Tag::Block},
        {"p", Tag::Paragraph}, {"h1", Tag::Heading}, {"h2", Tag::Heading}, {"h3", Tag::Heading},
        {"h4", Tag::Heading}, {"h5", Tag::Heading}, {"h6", Tag::Heading}, {"pre", Tag::Pre},
        {"blockquote", Tag::Quote}, {"dd", Tag::Quote}, {"ul", Tag::List}, {"ol", Tag::List},
        {"li", Tag::Item}, {"br", Tag::Break}, {"hr", Tag::Rule}, {"img", Tag::Picture},
        {"table", Tag::Table}, {"tr", Tag::Row}, {"td", Tag::Cell}, {"th", Tag::Cell}, {"a", Tag::Anchor},
        // Mobipocket's mbp:pagebreak
        {"pagebreak", Tag::PageBreak},
    };
    auto it = tags.find(name);
    return it == tags.end() ? Tag::Other : it->second;
}

// A length attribute in CSS pixels as points; nothing unless a plain positive number.
std::optional<double> pixel_length(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), v);
    if (ec != std::errc() || !std::isfinite(v) || v <= 0 || v > 100000) return std::nullopt;
    // The number may stand alone or be followed directly by "px". Anything else, such as "50%",
    // gives nothing.
    if (end != value->data() + value->size() && std::string_view(end, value->data() + value->size() - end) != "px") {
        return std::nullopt;
    }
    // CSS has 96 pixels to the inch and a point is 1/72 inch, so "200px" becomes 150 points.
    return v * 0.75;
}

// The old font element's size, 1 to 7 or relative to 3, as points around 11 pt text.
std::optional<double> font_size(std::optional<std::string_view> value) {
    static constexpr std::array<double, 7> sizes = {8, 9.5, 11, 13, 16, 20, 26};
    if (!value || value->empty()) return std::nullopt;
    std::string_view v = *value;
    const int sign = v.front() == '+' ? 1 : v.front() == '-' ? -1 : 0;
    if (sign) v.remove_prefix(1);
    int n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    // "+2" gives level 5 and so 16 points, "-1" gives level 2 and 9.5 points, and "9" is held to
    // level 7, 26 points. The sum is made in 64 bits because a huge number after the sign would
    // overflow an int.
    const int64_t level = sign ? 3 + int64_t{sign} * n : n;
    return sizes[static_cast<size_t>(std::clamp<int64_t>(level, 1, 7) - 1)];
}

// Walks one tree and appends to the document. Text gathers in paragraph_ until flush() files it
// through add_block(), which asks sink() whether it goes into a table cell or into the document.
// Both references must stay valid for the whole walk.
class Walker {
public:
    Walker(const WalkContext& context, flow::FlowDocument& doc) : context_(context), doc_(doc) {
        // The context's name waits as the first id, so a link to the name itself leads to the
        // first paragraph this walk opens.
        if (!context_.name.empty()) pending_ids_.push_back(context_.name);
    }

    // Goes depth first with its own stack, so deeply nested input does not use up the call stack.
    // Each element gets enter() before its children and leave() after them, except those that end
    // on entering.
    pdf::CoreResult<void> run(const xml::XmlNode& root) {
        std::vector<Frame> stack;
        stack.push_back({&root, 0, Format{}, Tag::Other});
        while (!stack.empty()) {
            // Helpers cannot return an error themselves; they set failed_, and the walk stops here
            // on the next round.
            if (failed_) return std::unexpected(pdf::CoreError::too_large());
            Frame& top = stack.back();
            if (top.next < top.node->children.size()) {
                const auto& child = top.node->children[top.next++];
                if (!child.is_element()) {
                    add_text(child.text, top.format);
                    continue;
                }
                // The child starts with a copy of its parent's format. enter() changes the copy,
                // so nothing has to be undone when the element ends.
                Frame frame{&child, 0, top.format, tag_of(lower_ascii(xml::local_name(child.name)))};
                // Left before enter(), so an id on a skipped element is not recorded.
                if (frame.tag == Tag::Skip) continue;
                if (frame.tag == Tag::Drawing) {
                    // Of a drawing, only the pictures it places can be shown (a cover's page).
                    std::vector<const xml::XmlNode*> images;
                    xml::descendants_named(std::span(&child, 1), "image", images);
                    for (const auto* image : images) add_picture(*image, xml::attribute(image->attributes, "href"), top.format);
                    continue;
                }
                enter(child, frame);
                if (frame.tag == Tag::Break || frame.tag == Tag::Rule || frame.tag == Tag::Picture ||
                    frame.tag == Tag::PageBreak) {
                    continue;
                }
                // Growing the stack may move its frames, so `top` must not be used after this
                // line.
                stack.push_back(std::move(frame));
                continue;
            }
            leave(top);
            stack.pop_back();
        }
        // Text outside any block element has nothing to close it and is filed here. This can
        // exceed the budget too, so failed_ is checked once more.
        flush();
        if (failed_) return std::unexpected(pdf::CoreError::too_large());
        return {};
    }

private:
    const WalkContext& context_;
    flow::FlowDocument& doc_;
    // The paragraph being filled. It is in no block list until flush() moves it there.
    std::optional<flow::FlowParagraph> paragraph_;
    // Whether the text so far ends in a space or line break, in which case the next text loses its
    // leading space.
    bool trailing_space_ = false;
    // Ids met since the last paragraph was opened; the next one to open takes them.
    std::vector<std::string> pending_ids_;
    // The marker of a list item that has had no content yet.
    std::optional<std::string> pending_marker_;
    std::vector<ListState> lists_;
    // The open tables, innermost last.
    std::vector<TableBuild> tables_;
    bool failed_ = false;

    // Picks the innermost table that has a cell open, or else the document. Text between cells,
    // such as a caption, therefore lands ahead of its table, which is added only when it ends. The
    // reference is for immediate use, since a change to tables_ or the rows may move the list.
    std::vector<flow::FlowBlock>& sink() {
        for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) {
            if (it->cell_open) return it->table.rows.back().cells.back().blocks;
        }
        return doc_.blocks;
    }

    // Without a budget there is no limit. A refused block is dropped and the walk ends with an
    // error.
    void add_block(flow::FlowBlock block) {
        if (context_.budget && !context_.budget->take_blocks(1)) {
            failed_ = true;
            return;
        }
        sink().push_back(std::move(block));
    }

    flow::FlowParagraph& open_paragraph(const Format& format) {
        // Block settings come from the first text or picture in the paragraph; the format is
        // ignored once the paragraph is open.
        if (paragraph_) return *paragraph_;
        flow::FlowParagraph p;
        p.left_indent = format.left_indent;
        p.right_indent = format.right_indent;
        p.space_after = format.space_after;
        p.alignment = format.centre ? 1 : 0;
        if (format.heading) {
            p.heading = true;
            p.heading_level = format.heading;
            p.space_before = 10;
            p.keep_with_next = true;
        }
        if (format.pre) p.tab_interval = 48;
        // Taken and cleared in one step, so a list item of several paragraphs shows its marker on
        // the first alone.
        p.list_marker = std::exchange(pending_marker_, std::nullopt);
        if (!pending_ids_.empty()) {
            // A paragraph carries one anchor, so the first id becomes that anchor and the rest are
            // noted as aliases of it. Waiting ids "ch1" and "ch1#a" give the anchor "ch1" and the
            // alias "ch1#a" to "ch1". For an id used twice as an alias, try_emplace keeps the
            // first target.
            p.anchor = pending_ids_.front();
            if (context_.aliases) {
                for (size_t k = 1; k < pending_ids_.size(); ++k) context_.aliases->try_emplace(pending_ids_[k], *p.anchor);
            }
            pending_ids_.clear();
        }
        trailing_space_ = false;
        return paragraph_.emplace(std::move(p));
    }

    // Does nothing when no paragraph is open, so callers can use it freely at any block boundary.
    void flush() {
        if (!paragraph_) return;
        auto& runs = paragraph_->runs;
        // Takes off the one space that collapsing may leave at the end of a block.
        if (!runs.empty() && !runs.back().picture && runs.back().text.ends_with(' ')) runs.back().text.pop_back();
        auto p = std::move(*paragraph_);
        // Moving out of the optional leaves it engaged, so it is reset by hand; otherwise the next
        // text would go into the emptied paragraph.
        paragraph_.reset();
        add_block({std::move(p)});
    }

    flow::FlowRun make_run(const Format& format) const {
        flow::FlowRun run;
        run.size = format.size;
        run.bold = format.bold;
        run.italic = format.italic;
        run.underline = format.underline;
        run.strikethrough = format.strike;
        run.generic_family = format.mono ? 2 : 0;
        run.vertical_position = format.vertical;
        run.link = format.link;
        return run;
    }

    // Compares what make_run sets, so a property added there needs a test here, or differing texts
    // would be merged. A picture run never takes text.
    static bool same_look(const flow::FlowRun& a, const flow::FlowRun& b) {
        return !a.picture && a.size == b.size && a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
               a.strikethrough == b.strikethrough && a.generic_family == b.generic_family &&
               a.vertical_position == b.vertical_position && a.link == b.link;
    }

    void append_run_text(std::string_view text, const Format& format) {
        // Charged before a paragraph is opened, so a refusal leaves nothing half added.
        if (context_.budget && !context_.budget->take_text(text.size())) {
            failed_ = true;
            return;
        }
        auto& p = open_paragraph(format);
        auto run = make_run(format);
        if (!p.runs.empty() && same_look(p.runs.back(), run)) {
            p.runs.back().text += text;
        } else {
            run.text = std::string(text);
            p.runs.push_back(std::move(run));
        }
        // A line break counts as well, so the space that often starts the source line after br is
        // not shown.
        trailing_space_ = !text.empty() && (text.back() == ' ' || text.back() == '\n');
    }

    void add_text(std::string_view text, const Format& format) {
        if (format.pre) {
            // A line end right after <pre> is not shown; the rest keeps its lines.
            if (!paragraph_ && text.starts_with('\n')) text.remove_prefix(1);
            if (!paragraph_ && text.starts_with("\r\n")) text.remove_prefix(2);
            if (text.empty()) return;
            std::string kept;
            kept.reserve(text.size());
            // Turns CR LF and a lone CR into one line feed: "a\r\nb\rc" becomes "a\nb\nc".
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\r') {
                    kept += '\n';
                    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                } else {
                    kept += text[i];
                }
            }
            append_run_text(kept, format);
            return;
        }
        std::string collapsed = collapse_white_space(text);
        std::string_view view = collapsed;
        // At a paragraph's start and after a space the leading space is dropped: "Hello " followed
        // by " world" gives "Hello world". White space between two blocks shrinks to nothing here
        // and so opens no paragraph.
        if ((!paragraph_ || trailing_space_) && view.starts_with(' ')) view.remove_prefix(1);
        if (view.empty()) return;
        append_run_text(view, format);
    }

    // A link function in the context decides alone. Otherwise fragments and addresses with a
    // scheme are kept, and a relative address gives no link.
    std::optional<std::string> link_of(std::string_view href) const {
        if (context_.link) return context_.link(href);
        if (href.starts_with('#')) {
            if (href.size() == 1) return std::nullopt;
            // Must match the form enter() gives to ids: in a context named "ch1", "#a" becomes
            // "#ch1#a", which finds the id "ch1#a".
            return context_.name.empty() ? std::string(href) : "#" + context_.name + std::string(href);
        }
        if (zip::uri_scheme(href)) return std::string(href);
        return std::nullopt;
    }

    void add_picture(const xml::XmlNode& node, std::optional<std::string_view> src, const Format& format) {
        std::optional<std::string> bytes;
        if (src && context_.picture) bytes = context_.picture(*src);
        // When the picture cannot be had, its alt text stands in for it, if there is any.
        if (!bytes) {
            if (auto alt = xml::attribute(node.attributes, "alt"); alt && !alt->empty()) add_text(*alt, format);
            return;
        }
        if (context_.budget && !context_.budget->take_picture(bytes->size())) {
            failed_ = true;
            return;
        }
        auto& p = open_paragraph(format);
        auto run = make_run(format);
        flow::FlowPicture picture;
        picture.width = pixel_length(xml::attribute(node.attributes, "width"));
        picture.height = pixel_length(xml::attribute(node.attributes, "height"));
        picture.data = std::move(*bytes);
        run.picture = std::move(picture);
        p.runs.push_back(std::move(run));
        // A space that follows a picture is kept.
        trailing_space_ = false;
    }

    // Applies an element's effect before its children are walked. Block elements flush first, so
    // text before them is filed as its own paragraph with its own settings.
    void enter(const xml::XmlNode& node, Frame& frame) {
        auto& f = frame.format;
        const auto name = lower_ascii(xml::local_name(node.name));
        if (auto id = xml::attribute(node.attributes, "id"); id && !id->empty()) {
            // Recorded before the switch. Flushing opens no paragraph, so the id waits for the
            // element's own content.
            pending_ids_.push_back(context_.name.empty() ? std::string(*id) : context_.name + "#" + std::string(*id));
        }
        switch (frame.tag) {
            case Tag::Skip:
            case Tag::Drawing:
            case Tag::Other: break;
            case Tag::Block:
            case Tag::Paragraph:
                flush();
                if (frame.tag == Tag::Paragraph) f.space_after = 8;
                if (name == "center") f.centre = true;
                if (name == "dt") f.bold = true;
                break;
            case Tag::Heading:
                flush();
                // tag_of gives Heading to h1 through h6 alone, so the second character is a digit
                // from 1 to 6 and the index below stays in range.
                f.heading = static_cast<uint8_t>(name[1] - '0');
                f.size = heading_sizes[f.heading - 1];
                f.bold = true;
                f.space_after = 6;
                break;
            case Tag::Pre:
                flush();
                f.pre = f.mono = true;
                f.size = 10;
                f.space_after = 8;
                break;
            case Tag::Quote:
                flush();
                // Added to the inherited indent, so nested quotes step further in. A dd element
                // comes this way too but leaves the right side alone.
                f.left_indent += 28;
                if (name == "blockquote") f.right_indent += 28;
                break;
            case Tag::List:
                flush();
                lists_.push_back({name == "ol", 0});
                if (name == "ol") {
                    if (auto start = xml::attribute(node.attributes, "start")) {
                        int64_t v = 1;
                        std::from_chars(start->data(), start->data() + start->size(), v);
                        // One less than the first number, because an item counts up before use:
                        // start="5" stores 4 and the first item shows "5.". Unreadable text and
                        // values below 1 start at 1.
                        lists_.back().counter = static_cast<uint64_t>(std::max<int64_t>(v, 1) - 1);
                    }
                }
                f.left_indent += 24;
                break;
            case Tag::Item:
                flush();
                // An item outside any list is treated as unnumbered, and a little further down it
                // gets the indent that a list would have given it.
                if (lists_.empty() || !lists_.back().ordered) {
                    pending_marker_ = "\xE2\x80\xA2";
                } else {
                    pending_marker_ = std::to_string(++lists_.back().counter) + ".";
                }
                if (lists_.empty()) f.left_indent += 24;
                f.space_after = 2;
                break;
            // Stays inside the paragraph, and opens one if there is none.
            case Tag::Break: append_run_text("\n", f); break;
            case Tag::Rule:
                flush();
                add_block({flow::HorizontalRule{}});
                break;
            case Tag::Picture: add_picture(node, xml::attribute(node.attributes, "src"), f); break;
            case Tag::PageBreak:
                flush();
                // Not in a table, and never a blank page at the start or twice in a row.
                if (tables_.empty() && !doc_.blocks.empty() && !std::holds_alternative<flow::PageBreak>(doc_.blocks.back().content)) {
                    add_block({flow::PageBreak{}});
                }
                break;
            case Tag::Table: {
                flush();
                TableBuild build;
                build.table.borders = true;
                build.left_indent = f.left_indent;
                tables_.push_back(std::move(build));
                // Cells start from the plain format, so bold text, links and indents around the
                // table do not reach into it.
                f = Format{};
                break;
            }
            case Tag::Row:
                // A row or cell outside any table has no effect on the layout; its content is
                // walked like that of an unknown element.
                if (tables_.empty()) break;
                flush();
                tables_.back().cell_open = false;
                tables_.back().table.rows.push_back({});
                tables_.back().table.rows.back().header = f.header_rows;
                tables_.back().header_cells.push_back(0);
                break;
            case Tag::Cell: {
                if (tables_.empty()) break;
                flush();
                auto& build = tables_.back();
                // A cell placed directly in the table gets a row made for it.
                if (build.table.rows.empty()) {
                    build.table.rows.push_back({});
                    build.header_cells.push_back(0);
                }
                flow::FlowTableCell cell;
                int64_t span = 1;
                if (auto colspan = xml::attribute(node.attributes, "colspan")) {
                    std::from_chars(colspan->data(), colspan->data() + colspan->size(), span);
                }
                // The span is held to 1 through 64: "0" and unreadable text give 1, and "1000"
                // gives 64.
                cell.column_span = flow::column_span(static_cast<size_t>(std::clamp<int64_t>(span, 1, 64)));
                build.table.rows.back().cells.push_back(std::move(cell));
                // From here on sink() leads into this cell, so the flag must follow the push.
                build.cell_open = true;
                if (name == "th") {
                    f.bold = true;
                    ++build.header_cells.back();
                }
                break;
            }
            case Tag::Anchor:
                // Without href the inherited link stays; with one that link_of() turns down, the
                // text has no link.
                if (auto href = xml::attribute(node.attributes, "href")) f.link = link_of(*href);
                if (auto anchor = xml::attribute(node.attributes, "name"); anchor && !anchor->empty()) {
                    // Old-style named anchors are recorded in the same form as ids, so links find
                    // either.
                    pending_ids_.push_back(context_.name.empty() ? std::string(*anchor)
                                                                 : context_.name + "#" + std::string(*anchor));
                }
                break;
        }
        // These looks go by name and come after the switch, so they add to what the tag has set.
        if (name == "b" || name == "strong") f.bold = true;
        if (name == "i" || name == "em" || name == "cite" || name == "var" || name == "dfn") f.italic = true;
        if (name == "u" || name == "ins") f.underline = true;
        if (name == "s" || name == "strike" || name == "del") f.strike = true;
        if (name == "sup") f.vertical = 1;
        if (name == "sub") f.vertical = 2;
        if (name == "code" || name == "kbd" || name == "samp" || name == "tt") f.mono = true;
        if (name == "thead") f.header_rows = true;
        if (name == "font") {
            if (auto size = font_size(xml::attribute(node.attributes, "size"))) f.size = *size;
        }
    }

    // Closes what enter() opened. Inline elements need nothing, since their format goes away with
    // the frame.
    void leave(const Frame& frame) {
        switch (frame.tag) {
            case Tag::Block:
            case Tag::Paragraph:
            case Tag::Heading:
            case Tag::Pre:
            case Tag::Quote:
            case Tag::Item: flush(); break;
            case Tag::List:
                flush();
                if (!lists_.empty()) lists_.pop_back();
                break;
            case Tag::Row:
                if (tables_.empty()) break;
                flush();
                tables_.back().cell_open = false;
                break;
            case Tag::Cell:
                if (tables_.empty()) break;
                // The flush must come before the cell is closed: sink() reads cell_open, and in
                // the other order the cell's last paragraph would land outside the table.
                flush();
                tables_.back().cell_open = false;
                break;
            case Tag::Table: finish_table(); break;
            default: break;
        }
    }

    void finish_table() {
        flush();
        if (tables_.empty()) return;
        TableBuild build = std::move(tables_.back());
        // Removed from the stack before add_block(), so that sink() leads to the enclosing cell or
        // the document instead of the table being finished.
        tables_.pop_back();
        auto& rows = build.table.rows;
        std::erase_if(rows, [](const flow::FlowTableRow& row) { return row.cells.empty(); });
        // A table without a single cell leaves no block behind.
        if (rows.empty()) return;
        // Leading rows of header cells only repeat as the table's heading.
        for (size_t r = 0; r < rows.size() && r < build.header_cells.size(); ++r) {
            if (build.header_cells[r] != rows[r].cells.size() && !rows[r].header) break;
            rows[r].header = true;
        }
        // The widest row sets the number of columns, with spans counted: cells spanning 1 and 3
        // make 4 columns.
        size_t columns = 1;
        for (const auto& row : rows) {
            size_t n = 0;
            for (const auto& cell : row.cells) n += flow::column_span(cell.column_span);
            columns = std::max(columns, n);
        }
        const auto frame = flow::page_frame(doc_);
        const double width = std::max(frame.content_width() - build.left_indent, 72.0);
        // The width is shared out evenly. With 400 points of content width, an indent of 24 and 4
        // columns, each gets 94. The floor of 72 keeps the width positive under deep indents.
        build.table.column_widths.assign(columns, width / static_cast<double>(columns));
        for (auto& row : rows) {
            for (auto& cell : row.cells) {
                // Gives an empty cell one empty paragraph, so each cell of a finished table holds
                // at least one block.
                if (cell.blocks.empty()) cell.blocks.push_back({flow::FlowParagraph{}});
            }
        }
        add_block({std::move(build.table)});
    }
};

// Points links at an aliased id to the anchor its paragraph really has, going into table cells as
// well. One lookup is enough, because an alias always names a paragraph's anchor and not another
// alias.
void rewrite_links(std::vector<flow::FlowBlock>& blocks, const std::unordered_map<std::string, std::string>& aliases) {
    for (auto& block : blocks) {
        if (auto* p = std::get_if<flow::FlowParagraph>(&block.content)) {
            for (auto& run : p->runs) {
                if (!run.link || !run.link->starts_with('#')) continue;
                if (auto it = aliases.find(run.link->substr(1)); it != aliases.end()) *run.link = "#" + it->second;
            }
        } else if (auto* t = std::get_if<flow::FlowTable>(&block.content)) {
            for (auto& row : t->rows) {
                for (auto& cell : row.cells) rewrite_links(cell.blocks, aliases);
            }
        }
    }
}

}  // namespace

// Turns each run of white space into one space, at both ends too: "  a \n b " becomes " a b ". The
// outer spaces are kept because neighbouring inline texts need them; callers drop them where they
// do not belong.
std::string collapse_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool space = false;
    for (char c : text) {
        if (is_space(c)) {
            space = true;
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    if (space) out += ' ';
    return out;
}

// Reads the text as UTF-8 and returns a tree that owns its data, so the libxml2 document is freed
// on return. Text without a root element gives an empty html element and is no error.
pdf::CoreResult<xml::XmlNode> parse_html(std::string_view text) {
    if (!libxml_calls()) {
        return std::unexpected(pdf::CoreError::unsupported(
            "HTML cannot be read here: the XML library (libxml2) is not installed."));
    }
    static std::once_flag init;
    // Guards the library's setup when several threads parse their first page at once.
    std::call_once(init, [] { libxml().xmlInitParser(); });
    // htmlReadMemory takes its length as an int, so a larger text must be refused before the cast.
    if (text.size() > static_cast<size_t>(INT32_MAX)) return std::unexpected(pdf::CoreError::too_large());
    DocHandle doc(libxml().htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                          HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    if (!doc) return std::unexpected(pdf::CoreError::damaged("The HTML of this document cannot be read."));
    const xmlNode* top = libxml().xmlDocGetRootElement(doc.get());
    xml::XmlNode root = xml::XmlNode::element("html");
    if (!top) return root;
    // Copied without recursion: `open` holds the node being filled at each depth.
    std::vector<xml::XmlNode*> open = {&root};
    const xmlNode* node = top;
    const xmlNode* stop = top->parent;
    while (node && node != stop) {
        bool descend = false;
        if (node->type == XML_ELEMENT_NODE) {
            // libxml2 stops reading at its own depth of 256 and hands back what it read; a
            // cut document is refused rather than shown as if whole.
            if (open.size() >= max_html_depth) return std::unexpected(pdf::CoreError::too_large());
            auto element = xml::XmlNode::element(reinterpret_cast<const char*>(node->name));
            for (const xmlAttr* a = node->properties; a; a = a->next) {
                std::string value;
                // A value may come as several text nodes, which are joined; an attribute without a
                // value gets an empty one.
                for (const xmlNode* t = a->children; t; t = t->next) {
                    if (t->content) value += reinterpret_cast<const char*>(t->content);
                }
                element.attributes.emplace_back(reinterpret_cast<const char*>(a->name), std::move(value));
            }
            if (node == top) {
                // Assigned in place, so the pointer to the root in `open` stays valid.
                root = std::move(element);
            } else {
                open.back()->children.push_back(std::move(element));
                open.push_back(&open.back()->children.back());
            }
            // Only elements are descended into. Comments and other node types are stepped over
            // with whatever they hold.
            descend = true;
        } else if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content && node != top) {
            open.back()->children.push_back(xml::XmlNode::text_node(reinterpret_cast<const char*>(node->content)));
        }
        if (descend && node->children) {
            node = node->children;
            continue;
        }
        // Done with this node: close it if it was opened, then climb to the next sibling.
        while (node && node != stop) {
            // Each finished element takes its entry off `open`, keeping the last entry the parent
            // of the next node. The top element stays, as its entry is the root itself.
            if (node->type == XML_ELEMENT_NODE && node != top) open.pop_back();
            if (node == top) {
                node = stop;
                break;
            }
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
        }
    }
    return root;
}

flow::FlowDocument empty_html_document() {
    flow::FlowDocument doc;
    doc.margin_top = doc.margin_bottom = doc.margin_left = doc.margin_right = 56.7;  // 2 cm
    return doc;
}

// Each call uses a fresh Walker, so open lists, tables and waiting ids do not carry over to the
// next tree appended to the same document. On failure, the blocks added so far remain in the
// document.
pdf::CoreResult<void> append_html(const xml::XmlNode& root, const WalkContext& context, flow::FlowDocument& doc) {
    Walker walker(context, doc);
    return walker.run(root);
}

// For use after the last append_html(), because a link may lead to an id that comes later.
void apply_aliases(flow::FlowDocument& doc, const std::unordered_map<std::string, std::string>& aliases) {
    if (!aliases.empty()) rewrite_links(doc.blocks, aliases);
}

pdf::CoreResult<flow::FlowDocument> html_to_flow(std::string_view text, package::ConversionBudget& budget) {
    // Charges the source text before parsing it. The text placed in runs is charged again during
    // the walk.
    if (!budget.take_text(text.size())) return std::unexpected(pdf::CoreError::too_large());
    auto root = parse_html(text);
    if (!root) return std::unexpected(root.error());
    auto doc = empty_html_document();
    // Read straight from the tree, because the walk skips head and title.
    doc.title = first_text_named(*root, "title");
    std::unordered_map<std::string, std::string> aliases;
    WalkContext context;
    context.budget = &budget;
    context.aliases = &aliases;
    if (auto ok = append_html(*root, context, doc); !ok) return std::unexpected(ok.error());
    apply_aliases(doc, aliases);
    return doc;
}

// Returns the text of the first match in document order, trimmed and with its white space
// collapsed, or an empty string when there is none. The name to look for must be given in lower
// case.
std::string first_text_named(const xml::XmlNode& root, std::string_view local) {
    std::vector<const xml::XmlNode*> found;
    // descendants_named matches the local name exactly; HTML names may be any case.
    std::vector<const xml::XmlNode*> stack = {&root};
    while (!stack.empty()) {
        const auto* node = stack.back();
        stack.pop_back();
        if (!node->is_element()) continue;
        if (lower_ascii(xml::local_name(node->name)) == local) {
            auto text = collapse_white_space(xml::text_content(std::span(node, 1)));
            if (text.starts_with(' ')) text.erase(0, 1);
            if (text.ends_with(' ')) text.pop_back();
            return text;
        }
        // Pushed in reverse so that the first child is looked at first, which keeps the search in
        // document order.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(&*it);
    }
    return {};
}

}  // namespace core::html
