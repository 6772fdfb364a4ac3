/*
 * Stamps page numbers as marked blocks of content, finds them again and removes them together with
 * the other kinds of mark. Removal and search both parse a page into operations and let a visitor
 * flag those between a mark's BDC and its EMC. Removal then writes the page again from the
 * operations left unflagged, which it does only when the parse accounts for every byte. Stamping
 * first removes earlier numbers from the listed pages, then appends a new block to each, and
 * embeds the font last.
 */
#include "core/bates/bates.hpp"

#include "core/content/picture.hpp"
#include "core/content/walk.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"
#include "core/text/text.hpp"

#include <fmt/format.h>
#include <qpdf/Pl_String.hh>

#include <algorithm>
#include <limits>

namespace core::bates {

using content::Operator;

namespace {

// The page's content, every stream decoded in full; nothing when any stream cannot be.
std::optional<std::string> whole_content(pdf::PdfDocument& doc, pdf::ObjectId page) {
    // A page without contents gives an empty string, which is a success; only a stream that is
    // missing or fails to decode gives nothing. The newline after each stream keeps the last token
    // of one from running into the first of the next.
    auto dict = doc.qpdf().getObject(page);
    auto contents = dict.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    if (contents.isArray()) {
        for (int i = 0; i < contents.getArrayNItems(); ++i) streams.push_back(contents.getArrayItem(i));
    } else if (!contents.isNull()) {
        streams.push_back(contents);
    }
    std::string out;
    for (auto& stream : streams) {
        if (!stream.isStream()) return std::nullopt;
        std::string data;
        Pl_String sink("content", nullptr, data);
        try {
            if (!stream.pipeStreamData(&sink, 0, qpdf_dl_all, true, false)) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        out += data;
        out += '\n';
    }
    return out;
}

// White space and comments only, as left between the operations of content parsed whole.
bool only_gaps(std::string_view bytes) {
    // A comment runs to the end of its line, so what it holds is not examined: "% BT" is a gap,
    // while "BT" alone is not.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '%') {
            while (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\r') ++i;
            continue;
        }
        if (!std::string_view(" \t\r\n\f", 6).contains(c) && c != '\0') return false;
    }
    return true;
}

// True when every byte of the content belongs to an operation or lies between them.
bool parsed_whole(std::string_view bytes, const std::vector<content::ContentOperation>& operations) {
    // `bytes` must be the very string the operations were parsed from, because each position comes
    // from subtracting pointers into it. `at` is the end of the last operation: for "q  Q" it goes
    // 0, 1, 4, and the gap checked between them is two spaces.
    std::size_t at = 0;
    for (const auto& operation : operations) {
        const auto start = static_cast<std::size_t>(operation.source.data() - bytes.data());
        if (start < at || !only_gaps(bytes.substr(at, start - at))) return false;
        at = start + operation.source.size();
    }
    // The size is compared first, since substr throws for a start past the end.
    return at <= bytes.size() && only_gaps(bytes.substr(at));
}

const content::ContentOperand* entry(const content::OperandDictionary& entries, std::string_view key) {
    for (const auto& [name, value] : entries)
        if (name == key) return &value;
    return nullptr;
}

// The subtype of a mark the BDC opens, when it is one of ours.
bool opens_mark(const content::ContentOperation& operation, const std::vector<std::string_view>& subtypes) {
    // A property list given by name, as a reference to the page's resources, is not an inline
    // dictionary and so does not match.
    if (operation.op != Operator::BDC || operation.operands.size() != 2) return false;
    const std::string* tag = operation.operands[0].name();
    const auto* properties = operation.operands[1].dictionary();
    if (!tag || *tag != "Artifact" || !properties) return false;
    const auto* subtype = entry(*properties, "Subtype");
    const std::string* name = subtype ? subtype->name() : nullptr;
    return name && std::find(subtypes.begin(), subtypes.end(), *name) != subtypes.end();
}

pdf::CoreResult<RemovalReport> remove_subtypes(pdf::PdfDocument& doc, const std::vector<std::uint64_t>& pages,
                                               const std::vector<std::string_view>& subtypes) {
    // Pages are handled one by one: a cheap text search, a full decode and parse, the flagging,
    // then the rewrite. Pages that drop out at the search or have no mark are left untouched and
    // are not reported; only a page that names a subtype but cannot be read whole reaches
    // `skipped`.
    return pdf::guarded([&]() -> pdf::CoreResult<RemovalReport> {
        RemovalReport report;
        const auto ids = pdf::page_ids(doc);
        for (std::uint64_t index : pages) {
            if (index >= ids.size()) continue;
            const auto id = ids[index];
            // A quick look first: only pages holding one of the subtype names are parsed.
            const std::string quick = content::page_content_bytes(doc, id);
            if (std::none_of(subtypes.begin(), subtypes.end(),
                             [&](std::string_view s) { return quick.find(s) != std::string::npos; }))
                continue;
            // The operations point into this string, so it has to outlive the rebuilding below.
            auto bytes = whole_content(doc, id);
            std::vector<content::ContentOperation> operations;
            if (bytes) operations = content::parse_content(*bytes);
            if (!bytes || !parsed_whole(*bytes, operations)) {
                // Rebuilding from part of the content would drop the rest for good.
                report.skipped.push_back(index);
                continue;
            }
            auto mask = marks_mask(operations, subtypes);
            // Each mark adds a text, even an empty one, so no texts means no marks and the page
            // need not be rewritten.
            if (mask.texts.empty()) continue;
            std::string kept;
            for (std::size_t i = 0; i < operations.size(); ++i) {
                if (mask.flags[i]) continue;
                // The operation's own bytes are copied, not formatted again, so numbers and
                // strings keep their spelling. Comments between operations are lost. The q before
                // a number's BDC and the Q after its EMC are outside the flags and stay as a
                // balanced pair.
                kept += operations[i].source;
                kept += '\n';
            }
            if (auto set = content::set_page_contents(doc, id, kept); !set) return std::unexpected(set.error());
            ++report.pages;
        }
        return report;
    });
}

std::vector<std::uint64_t> every_page(pdf::PdfDocument& doc) {
    std::vector<std::uint64_t> all(pdf::page_ids(doc).size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
}

}  // namespace

// The width is passed as an argument of its own, after the number: "AB", 42, 6 and "-X" give
// "AB000042-X".
std::string number_text(std::string_view prefix, std::uint64_t number, std::uint64_t digits, std::string_view suffix) {
    const auto width = static_cast<int>(std::min<std::uint64_t>(digits, 18));
    return fmt::format("{}{:0{}}{}", prefix, number, width, suffix);
}

std::optional<std::string> contents_entry(const content::OperandDictionary& entries) {
    const auto* value = entry(entries, "Contents");
    if (!value || !value->string()) return std::nullopt;
    return *value->string();
}

namespace {

// Flags each operation from the BDC of one of our marks to the EMC that closes it.
class MarkFinder : public content::ContentVisitor {
public:
    // Keeps a reference to the subtypes, so the caller's list must live as long as the finder. The
    // flags are sized in advance, one per operation, because they are set by index.
    MarkFinder(std::size_t count, const std::vector<std::string_view>& subtypes) : subtypes_(subtypes) {
        mask.flags.assign(count, false);
    }
    pdf::CoreResult<void> operation(const content::WalkStep& step, content::WalkState&) override {
        const auto& operation = step.operation;
        if (!open_) {
            if (!opens_mark(operation, subtypes_)) return {};
            mask.flags[step.index] = true;
            auto text = contents_entry(*operation.operands[1].dictionary());
            // An entry is added even when the mark has no Contents, which keeps the texts one per
            // mark.
            mask.texts.push_back(text ? pdf::pdf_text_to_string(*text) : std::string());
            open_ = step.index;
            return {};
        }
        // Marked content nested inside the mark has its own EMC, which closes another BDC index;
        // it is flagged like the rest and does not end the mark.
        mask.flags[step.index] = true;
        if (operation.op == Operator::EMC && step.closes == *open_) open_.reset();
        return {};
    }
    MarkMask mask;

private:
    const std::vector<std::string_view>& subtypes_;
    std::optional<std::size_t> open_;  // the BDC of the mark being flagged
};

}  // namespace

MarkMask marks_mask(const std::vector<content::ContentOperation>& operations,
                    const std::vector<std::string_view>& subtypes) {
    MarkFinder finder(operations.size(), subtypes);
    // Only its visitor could fail the walk, and it never does.
    (void)content::walk_content(operations, QPDFObjectHandle::newNull(), finder);
    // A member is not moved by a plain return, so the move spares a copy of the flags and texts.
    return std::move(finder.mask);
}

MarkMask bates_mask(const std::vector<content::ContentOperation>& operations) {
    return marks_mask(operations, {annots::kBatesSubtype});
}

pdf::CoreResult<RemovalReport> remove_marks(pdf::PdfDocument& doc, const std::vector<std::uint64_t>& pages) {
    return remove_subtypes(doc, pages, {annots::kBatesSubtype});
}

// The list of all pages is taken at the time of the call.
pdf::CoreResult<RemovalReport> remove_all_numbers(pdf::PdfDocument& doc) { return remove_marks(doc, every_page(doc)); }

pdf::CoreResult<RemovalReport> remove_all_marks(pdf::PdfDocument& doc) {
    return remove_subtypes(doc, every_page(doc),
                           {annots::kBatesSubtype, annots::kWatermarkSubtype, annots::kHeaderSubtype,
                            annots::kFooterSubtype});
}

pdf::CoreResult<BatesResult> stamp_numbers(pdf::PdfDocument& doc, const BatesSettings& settings) {
    if (settings.pages.empty()) return std::unexpected(pdf::CoreError::invalid("There are no pages to number."));
    // Keeps the count from wrapping, the `next` value included: with 3 pages the largest start is
    // the maximum less 3, and `next` is then the maximum itself.
    if (settings.start > std::numeric_limits<std::uint64_t>::max() - settings.pages.size())
        return std::unexpected(pdf::CoreError::invalid("The start number is too large."));
    // Has to come before any stamping, or it would take off the new numbers as well.
    if (auto removed = remove_marks(doc, settings.pages); !removed) return std::unexpected(removed.error());
    return pdf::guarded([&]() -> pdf::CoreResult<BatesResult> {
        // The face is chosen by the prefix and suffix, the parts of a label that may need letters
        // the wanted face lacks; without a better one the wanted face is kept.
        auto font = fonts::font_or_fallback(
            doc, fonts::face_for_text(settings.face, settings.face.name, settings.prefix + settings.suffix).value_or(settings.face));
        if (!font) return std::unexpected(font.error());
        const auto ids = pdf::page_ids(doc);
        // Values above 2 are brought down to 2, so the cast gets 0, 1 or 2.
        const auto align = static_cast<text::TextAlign>(std::min<std::uint8_t>(settings.align, 2));
        BatesResult result;
        std::uint64_t number = settings.start;
        for (std::uint64_t index : settings.pages) {
            if (index >= ids.size()) continue;
            const auto id = ids[index];
            const auto geometry = pdf::page_geometry(doc, id);
            double w = geometry.crop_box.x1 - geometry.crop_box.x0, h = geometry.crop_box.y1 - geometry.crop_box.y0;
            // Layout is done on the page as it is viewed. A 612 by 792 crop box turned by 90
            // degrees is 792 wide and 612 high, so a margin of 28 leaves a line width of 736.
            if (geometry.rotation == 90 || geometry.rotation == 270) std::swap(w, h);
            const std::string label = number_text(settings.prefix, number, settings.digits, settings.suffix);
            auto name = content::add_page_resource(doc, id, "Font", font->id());
            if (!name) return std::unexpected(name.error());
            auto block = text::draw_text_lines(*font, *name, {label}, settings.size, settings.colour, align, 1.2,
                                               std::max(w - 2 * settings.margin, 10.0));
            // `top` is measured down from the upper edge of the view: with a height of 612, a
            // margin of 28 and a block of 12, a number at the bottom starts at 572. The matrix
            // below turns this into page coordinates.
            const double top = settings.bottom ? h - settings.margin - block.height : settings.margin;
            // The q and Q keep the matrix and text settings from reaching content appended later,
            // and the mark opens and closes inside them so that the two kinds of nesting do not
            // cross.
            std::string mark = "q\n" + annots::mark_open(annots::kBatesSubtype, label);
            mark += content::matrix_operator(content::view_to_page_matrix(geometry, settings.margin, top, 0));
            mark += block.ops + "EMC\nQ\n";
            if (auto appended = content::append_page_content(doc, id, mark, false); !appended)
                return std::unexpected(appended.error());
            if (result.pages == 0) result.first = label;
            result.last = label;
            ++result.pages;
            ++number;
        }
        // The call consumes the font, so it waits until the last page has been drawn with it.
        if (auto embedded = std::move(*font).embed(doc); !embedded) return std::unexpected(embedded.error());
        // Where a later run can carry on; when no listed index had a page it equals `start`.
        result.next = number;
        return result;
    });
}

std::optional<NumbersSummary> find_numbers(pdf::PdfDocument& doc) {
    NumbersSummary summary;
    try {
        // Pages are visited in document order, so `last` is simply overwritten until the loop
        // ends. Nothing is rewritten here, so the check that the content parsed whole is not
        // needed.
        for (auto id : pdf::page_ids(doc)) {
            const std::string bytes = content::page_content_bytes(doc, id);
            if (bytes.find(annots::kBatesSubtype) == std::string::npos) continue;
            auto mask = bates_mask(content::parse_content(bytes));
            if (mask.texts.empty()) continue;
            if (summary.pages == 0) summary.first = mask.texts.front();
            summary.last = mask.texts.front();
            ++summary.pages;
        }
    } catch (const std::exception&) {
        // a page that cannot be read ends the count: the marks found so far are the summary
    }
    if (summary.pages == 0) return std::nullopt;
    return summary;
}

}  // namespace core::bates
