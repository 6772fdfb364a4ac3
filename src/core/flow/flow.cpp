/*
 * Sets a flow document into pages and hands the result to finish_document. PageFlow pulls blocks
 * into a queue of items, places them one after another on the current page and emits that page
 * when the next item does not fit. An item that must wait goes back to the front of the queue, so
 * reading order holds across pages. The queue, the page's entries and the y position are shared by
 * all its steps, and every page change goes through new_page, which resets them together.
 */
#include "core/flow/flow.hpp"
#include "core/flow/emit.hpp"
#include "core/flow/finish.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

namespace core::flow {

namespace {

// Distributes the items over pages. Blocks are laid out only when nothing is waiting, so
// memory holds the page being filled and the block being placed, not the whole document.
class PageFlow {
public:
    PageFlow(FlowLayout& layout, const FlowDocument& doc, FlowWatch* watch)
        : layout_(layout), doc_(doc), watch_(watch), y_(layout.frame.margin_top) {}

    void run() {
        while (refill()) {
            // The item leaves the queue before it is placed, because place may push it, or what
            // remains of it, back to the front.
            FlowItem x = std::move(pending_.front());
            pending_.pop_front();
            place(std::move(x));
        }
        if (!page_.empty()) emit();
    }

private:
    bool refill() {
        // A loop, since a block may produce no items at all; the result is false only when the
        // queue is empty and the blocks have run out.
        while (pending_.empty() && next_block_ < doc_.blocks.size()) {
            BlockItems produced = layout_block(layout_, doc_.blocks[next_block_++], layout_.content_width(), 0);
            carry_.apply(produced);
            for (auto& item : produced.items) pending_.push_back(std::move(item));
        }
        if (watch_) watch_->peak_pending = std::max(watch_->peak_pending, pending_.size());
        return !pending_.empty();
    }

    double bottom() const { return layout_.frame.height - layout_.frame.margin_bottom; }
    bool only_headers() const { return page_.size() == header_count_; }

    void emit() {
        if (watch_ && watch_->page) watch_->page(pages_, page_);
        ++pages_;
        emit_page(layout_, page_);
    }

    void new_page(bool fresh) {
        // An empty page is not written, so two page breaks in a row leave no blank page between
        // them.
        if (!page_.empty()) emit();
        y_ = layout_.frame.margin_top;
        previous_after_ = 0;
        header_count_ = 0;
        fresh_ = fresh;
    }

    static double header_height(const TableRowItem& row) {
        double sum = 0;
        if (row.header_rows)
            for (const auto& header : *row.header_rows) sum += header.height;
        return sum;
    }

    // Height and space after are read before the item is moved away. The space after is not added
    // to y_ but held back, so that it can be merged with the next item's space before.
    void put(FlowItem item, double top) {
        const double height = item.height();
        previous_after_ = item.space_after();
        page_.push_back({std::move(item), top});
        y_ = top + height;
        fresh_ = false;
    }

    void place(FlowItem x) {
        if (std::holds_alternative<PageBreakItem>(x.content)) {
            new_page(true);
            return;
        }
        if (const auto* picture = std::get_if<PicturePageItem>(&x.content)) {
            new_page(true);
            // The picture page takes a number too, so the numbers the watch sees stay in step with
            // the pages written.
            ++pages_;
            emit_picture_page(layout_, *picture);
            return;
        }
        const double content_height = layout_.content_height();
        auto* row = std::get_if<TableRowItem>(&x.content);
        // A row that opens a page brings copies of its table's header rows, unless they would take
        // half the content height or more: at a height of 700, headers of 50 are repeated and
        // headers of 350 are not.
        if (row && page_.empty() && row->header_rows) {
            const double s = header_height(*row);
            if (s > 0 && s < 0.5 * content_height) {
                for (const auto& header : *row->header_rows) {
                    page_.push_back({FlowItem{header}, y_});
                    y_ += header.height;
                }
                header_count_ = page_.size();
            }
        }

        // Neighbouring spaces merge into the larger one: 12 after and 8 before give 12, not 20.
        // NaN leaves the previous item's space alone. Space before the first item is kept on a
        // fresh page and dropped on a page begun by overflow or opened by repeated headers.
        double sp;
        if (page_.empty() && fresh_)
            sp = x.space_before();
        else if (only_headers())
            sp = 0;
        else
            sp = std::isnan(x.space_before()) ? previous_after_ : std::max(previous_after_, x.space_before());

        const double room = bottom() - y_ - sp;
        const bool fits = x.height() <= room + 0.01;
        if (row && !fits) {
            const double h = header_height(*row);
            // The most a row can get on a page of its own, less the headers that would be repeated
            // there: 700 with headers of 50 gives 650. A taller row would fit on no page, so it is
            // split; a lower one moves whole.
            const double limit = content_height - (h < 0.5 * content_height ? h : 0);
            if (row->height > limit) {
                split_row(std::move(x), room, sp);
                return;
            }
        }
        // With no content on the page yet, even an item that is too tall is placed; sending it on
        // would repeat the same step on every new page without end.
        if (fits || only_headers()) {
            put(std::move(x), y_ + sp);
            return;
        }
        move_to_next_page(std::move(x));
    }

    // X and the entries its keep flags tie it to go to the next page; the first entry
    // after the repeated headers always stays, so no page is left without content.
    void move_to_next_page(FlowItem x) {
        const size_t n = page_.size();
        const size_t h = header_count_;
        size_t group_start = n;
        if (x.keep() && n > h + 1) {
            // Walks back from the last entry to the first one without a keep flag, which leads the
            // group. With a header, A, B, C (keep) and X (keep), the walk stops at B: B, C and X
            // move, and A stays.
            for (size_t i = n; i-- > h + 1;) {
                if (!page_[i].item.keep()) {
                    group_start = i;
                    break;
                }
                if (i == h + 1) break;  // the chain reaches the page's first entry: only X moves
                group_start = i;
            }
            // The walk ended without finding a leader, so the chain is not moved.
            if (group_start < n && page_[group_start].item.keep()) group_start = n;
        }
        // Pushed in reverse, X first, so that the queue starts with the group in its old order.
        // The moved-from entries are cut off before new_page emits the rest.
        pending_.push_front(std::move(x));
        for (size_t i = n; i-- > group_start;) pending_.push_front(std::move(page_[i].item));
        page_.resize(group_start);
        new_page(false);
    }

    // A row taller than any page allows is cut between lines: what fits here, the rest on
    // the following pages.
    void split_row(FlowItem x, double room, double sp) {
        auto& row = std::get<TableRowItem>(x.content);
        // A row's height is its tallest cell's lines plus 4, so the lines get that much less.
        const double avail = room - 4;
        std::vector<size_t> counts(row.cells.size(), 0);
        bool any = false;
        for (size_t c = 0; c < row.cells.size(); ++c) {
            const auto& lines = row.cells[c].lines;
            double total = 0;
            for (size_t i = 0; i < lines.size(); ++i) {
                const double add = (i > 0 ? stacked_gap(lines[i - 1].space_after, lines[i].space_before) : 0) +
                                   lines[i].height;
                // Cells are cut independently: with 40 available and lines of 15 without gaps, two
                // fit and the third would reach 45.
                if (total + add > avail) break;
                total += add;
                counts[c] = i + 1;
            }
            any = any || counts[c] > 0;
        }
        // Nothing fits. The row, still untouched, moves on if the page has content; otherwise one
        // line per cell is forced, so that every round makes progress.
        if (!any) {
            if (!only_headers()) {
                move_to_next_page(std::move(x));
                return;
            }
            for (size_t c = 0; c < row.cells.size(); ++c) counts[c] = row.cells[c].lines.empty() ? 0 : 1;
        }

        // Copied before the lines are divided.
        TableRowItem rest = row;  // keeps the header rows and the borders flag
        double first_height = 0, rest_height = 0;
        bool rest_has_lines = false;
        for (size_t c = 0; c < row.cells.size(); ++c) {
            auto& lines = row.cells[c].lines;
            auto& rest_lines = rest.cells[c].lines;
            rest_lines.assign(std::make_move_iterator(lines.begin() + counts[c]), std::make_move_iterator(lines.end()));
            lines.resize(counts[c]);
            first_height = std::max(first_height, stacked_height(lines));
            rest_height = std::max(rest_height, stacked_height(rest_lines));
            rest_has_lines = rest_has_lines || !rest_lines.empty();
        }
        row.height = 4 + first_height;
        row.space_after = 0;
        rest.height = 4 + rest_height;
        rest.space_before = 0;
        // The rest must not be tied to the part just placed, or it could pull that part along.
        rest.keep = false;

        put(std::move(x), y_ + sp);
        // Queued ahead of everything else, the rest opens the next page, where place repeats the
        // headers and may split it again.
        if (rest_has_lines) pending_.push_front(FlowItem{std::move(rest)});
        new_page(false);
    }

    FlowLayout& layout_;
    const FlowDocument& doc_;
    FlowWatch* watch_;
    std::deque<FlowItem> pending_;
    std::vector<FlowPageItem> page_;
    size_t next_block_ = 0;
    KeepCarry carry_;
    size_t pages_ = 0;
    // The lower edge of the last item placed, without its space after.
    double y_;
    double previous_after_ = 0;
    // How many entries at the start of page_ are repeated headers; they do not count as content.
    size_t header_count_ = 0;
    bool fresh_ = true;
};

// A document that fills no page still gets one blank page, of its own size.
void size_reserved_page(FlowLayout& layout) {
    auto reserved = layout.output.reserved_page();
    if (!reserved) return;
    try {
        QPDFObjectHandle page = layout.output.document().qpdf().getObject(*reserved);
        if (!page.isDictionary()) return;
        page.replaceKey("/MediaBox", pdf::rect_to_array(0, 0, layout.frame.width, layout.frame.height));
    } catch (const std::exception&) {
        // The blank page keeps the size it was made with: the document is still whole.
    }
}

}  // namespace

std::string scripts_without_face_note(const std::set<std::string>& scripts) {
    if (scripts.empty()) return {};
    std::vector<std::string> names;
    // "symbol" is no script name a reader would know, so it is worded separately: han, symbol and
    // thai give "han and thai text and some symbols".
    for (const auto& script : scripts)
        if (script != "symbol") names.push_back(script);
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
        list += names[i];
        std::replace(list.begin(), list.end(), '_', ' ');
    }
    if (scripts.contains("symbol")) list += list.empty() ? "some symbols" : " text and some symbols";
    else list += " text";
    return "No installed font has the characters of " + list +
           ": they are drawn as empty boxes, and can still be found and copied.";
}

pdf::CoreResult<pdf::PdfDocument> layout_document(const FlowDocument& doc, const FontSource& source,
                                                  FlowWatch* watch, std::string* note) {
    auto layout = start_layout(doc, source);
    if (!layout) return std::unexpected(layout.error());
    size_reserved_page(*layout);
    auto flowed = pdf::guarded([&]() -> pdf::CoreResult<void> {
        PageFlow(*layout, doc, watch).run();
        return {};
    });
    if (!flowed) return std::unexpected(flowed.error());
    // The scripts must be read here, before the layout is moved into finish_document.
    if (note) {
        const std::string missing = scripts_without_face_note(layout->scripts_without_face);
        if (!missing.empty()) *note += (note->empty() ? "" : " ") + missing;
    }
    return finish_document(std::move(*layout), doc);
}

pdf::CoreResult<pdf::PdfDocument> layout_document(const FlowDocument& doc, std::string& note) {
    return layout_document(doc, system_fonts(), nullptr, &note);
}

pdf::CoreResult<pdf::PdfDocument> layout_document(const FlowDocument& doc) {
    return layout_document(doc, system_fonts());
}

}  // namespace core::flow
