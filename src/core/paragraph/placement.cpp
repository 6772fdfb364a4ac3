// Picture placement editing: the page's operations are written back one per line with the
// chosen "Do" replaced.
#include "core/paragraph/placement.hpp"

#include "core/content/walk.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace core::paragraph {

using content::Operator;

pdf::Matrix matrix_about_point(double px, double py, const pdf::Matrix& m) {
    return {m.a, m.b, m.c, m.d, m.e + px - (m.a * px + m.c * py), m.f + py - (m.b * px + m.d * py)};
}

void write_pdf_name(std::string& out, std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr std::string_view kEscaped = "()<>[]{}/%#";
    out += '/';
    for (char ch : name) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x21 || byte > 0x7E || kEscaped.find(ch) != std::string_view::npos) {
            out += '#';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += ch;
        }
    }
}

bool content_decodes(pdf::PdfDocument& doc, pdf::ObjectId page) {
    for (pdf::ObjectId id : content::page_content_ids(doc, page)) {
        try {
            auto stream = doc.qpdf().getObject(id);
            if (stream.isStream()) (void)stream.getStreamData(qpdf_dl_all);
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

namespace {

pdf::CoreError image_gone_error() { return pdf::CoreError::invalid("that image is no longer on the page"); }
pdf::CoreError degenerate_placement_error() { return pdf::CoreError::refused("the image has a degenerate placement"); }
pdf::CoreError empty_crop_error() { return pdf::CoreError::invalid("the crop area is empty"); }

// The crop cut to the picture's unit square; the empty-crop error when nothing is left.
pdf::CoreResult<pdf::Rect> unit_crop(const PictureCrop& crop) {
    const pdf::Rect& r = crop.rect;
    const pdf::Rect cut{r.x0 > 0 ? r.x0 : 0, r.y0 > 0 ? r.y0 : 0, r.x1 < 1 ? r.x1 : 1, r.y1 < 1 ? r.y1 : 1};
    if (cut.x0 >= cut.x1 || cut.y0 >= cut.y1) return std::unexpected(empty_crop_error());
    return cut;
}

bool paints(Operator op) {
    return (content::is_path_painting(op) && op != Operator::n) || op == Operator::sh || op == Operator::Do ||
           op == Operator::BI || op == Operator::Tj || op == Operator::TJ || op == Operator::Quote ||
           op == Operator::DoubleQuote;
}

// A clip path: its first construction operation, its painting operation ("n" after
// "W"), and the current matrix it was built in.
struct ClipPath {
    std::size_t first = 0;
    std::size_t last = 0;
    pdf::Matrix ctm{};
};

// The current matrix and the count of open "q"s after each operation, and where each "q"
// is closed again.
class Blocks : public content::ContentVisitor {
public:
    explicit Blocks(std::size_t count) : closed(count, count) {}
    pdf::CoreResult<void> operation(const content::WalkStep& step, content::WalkState& state) override {
        ctm.push_back(state.ctm);
        depth.push_back(step.saved);
        if (step.operation.op == Operator::Q && step.closes != content::kNothingClosed)
            closed[step.closes] = step.index;
        return {};
    }
    std::vector<pdf::Matrix> ctm;
    std::vector<std::size_t> depth;
    std::vector<std::size_t> closed;  // for a "q", its "Q"; the count of operations when none
};

Blocks walk_blocks(const std::vector<content::ContentOperation>& operations) {
    Blocks blocks(operations.size());
    // Only its visitor could fail the walk, and it never does.
    (void)content::walk_content(operations, QPDFObjectHandle::newNull(), blocks);
    return blocks;
}

// The clips that belong to the picture drawn at `placement`: those set before it in any
// q … Q around it that draws nothing but the picture. A block that also draws something
// else holds a clip shared with that drawing (a page's or a frame's), which stays put.
std::vector<ClipPath> own_clips(const std::vector<content::ContentOperation>& operations, std::size_t placement) {
    const Blocks blocks = walk_blocks(operations);
    std::vector<ClipPath> clips;
    // The blocks open at the placement, innermost first. Path construction and clipping
    // leave the matrix and depth as they were.
    for (std::size_t begin = placement; begin-- > 0;) {
        if (operations[begin].op != Operator::q || blocks.closed[begin] < placement) continue;
        const std::size_t end = blocks.closed[begin];
        bool others = false;
        for (std::size_t i = begin + 1; i < end && !others; ++i)
            others = i != placement && paints(operations[i].op);
        if (others) break;
        const std::size_t level = blocks.depth[begin];
        for (std::size_t i = begin + 1; i < placement; ++i) {
            const Operator o = operations[i].op;
            if (blocks.depth[i] != level || (o != Operator::W && o != Operator::WStar)) continue;
            std::size_t first = i;
            while (first > begin + 1 && content::is_path_construction(operations[first - 1].op)) --first;
            std::size_t last = i;
            if (i + 1 < placement && content::is_path_painting(operations[i + 1].op)) last = i + 1;
            clips.push_back({first, last, blocks.ctm[first]});
        }
    }
    return clips;
}

std::string point_text(const pdf::Matrix& m, double x, double y) {
    const pdf::Point p = pdf::transform_point(m, {x, y});
    return pdf::write_number(p.x) + " " + pdf::write_number(p.y);
}

// One path construction operation with its points mapped by `m`; a rectangle becomes
// four lines, since a turn leaves it no longer upright.
std::string moved_path(const content::ContentOperation& operation, const pdf::Matrix& m) {
    std::vector<double> numbers;
    for (const auto& operand : operation.operands)
        if (const double* number = operand.number()) numbers.push_back(*number);
    std::string out;
    if (operation.op == Operator::re && numbers.size() == 4) {
        const double x = numbers[0], y = numbers[1], w = numbers[2], h = numbers[3];
        out = point_text(m, x, y) + " m " + point_text(m, x + w, y) + " l " + point_text(m, x + w, y + h) + " l " +
              point_text(m, x, y + h) + " l h\n";
        return out;
    }
    if (operation.op == Operator::h || numbers.size() % 2 != 0) return std::string(operation.source) + "\n";
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) out += point_text(m, numbers[i], numbers[i + 1]) + " ";
    out += operation.spelling();
    out += '\n';
    return out;
}

// A handwritten signature's span among the page's operations.
struct SignatureSpan {
    std::size_t begin = 0, end = 0;  // its BDC and the EMC that closes it
    pdf::Matrix matrix{};                 // its property list's, in the space the span opens in
    pdf::Matrix ctm{};                    // that space
};

class SpanLister : public content::ContentVisitor {
public:
    pdf::CoreResult<void> operation(const content::WalkStep& step, content::WalkState& state) override {
        if (step.depth != 0) return {};
        if (auto m = content::signature_mark_matrix(step.operation)) spans.push_back({step.index, 0, *m, state.ctm});
        if (step.operation.op == Operator::EMC && step.closes != content::kNothingClosed)
            for (auto& span : spans)
                if (span.begin == step.closes) span.end = step.index;
        return {};
    }
    std::vector<SignatureSpan> spans;  // an end of 0: never closed
};

// The spans of the page's whole content that are closed again; one left open is not ours
// to rewrite.
std::vector<SignatureSpan> signature_spans(std::string_view bytes, const std::vector<content::ContentOperation>& operations) {
    if (bytes.find(content::kSignatureTag) == std::string_view::npos) return {};
    SpanLister lister;
    // Only its visitor could fail the walk, and it never does.
    (void)content::walk_content(operations, QPDFObjectHandle::newNull(), lister);
    std::erase_if(lister.spans, [](const SignatureSpan& span) { return span.end == 0; });
    return lister.spans;
}

// Where the "q" at `open` is closed again; the end of the operations when it is not.
std::size_t matching_restore(const std::vector<content::ContentOperation>& operations, std::size_t open) {
    return walk_blocks(operations).closed[open];
}

// The span's BDC again, its property list with the new matrix.
std::string span_opening(const content::ContentOperation& bdc, const pdf::Matrix& matrix) {
    content::ContentOperand properties = bdc.operands[1];
    content::OperandArray numbers;
    for (double x : {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f}) numbers.push_back(content::ContentOperand::make_number(x));
    for (auto& [key, value] : std::get<content::OperandDictionary>(properties.value))
        if (key == content::kSignatureMatrixKey) value.value = numbers;
    std::string out;
    content::write_operand(out, bdc.operands[0]);
    out += ' ';
    content::write_operand(out, properties);
    return out + " BDC\n";
}

// The span rewritten: its body moved by a page-space transform, clipped to part of its box,
// swapped for an image on its box, or taken out.
pdf::CoreResult<void> edit_signature(pdf::PdfDocument& doc, pdf::ObjectId page, std::uint64_t begin,
                                     const PictureEdit& edit) {
    const std::string old = content::page_content_bytes(doc, page);
    const auto operations = content::parse_content(old);
    const auto spans = signature_spans(old, operations);
    const auto found = std::find_if(spans.begin(), spans.end(), [&](const auto& s) { return s.begin == begin; });
    if (found == spans.end()) return std::unexpected(image_gone_error());
    const SignatureSpan span = *found;

    // What takes the span's place: nothing, an image, or the span with the body from `body`
    // to `last` (both included) inside `opening` and `closing`.
    std::optional<std::string> replacement;
    std::string opening, closing;
    std::size_t body = span.begin + 1, last = span.end - 1;
    pdf::Matrix matrix = span.matrix;
    if (const auto* transform = std::get_if<PictureTransform>(&edit)) {
        const auto inverse = pdf::invert(span.ctm);
        if (!inverse) return std::unexpected(degenerate_placement_error());
        const pdf::Matrix x = pdf::concat(pdf::concat(span.ctm, transform->matrix), *inverse);
        matrix = pdf::concat(span.matrix, x);
        // A span already opened by "q" and a "cm" for its whole body takes the change into
        // that "cm", so that moving it again and again nests nothing.
        const bool folds = body + 1 < span.end && operations[body].op == Operator::q && operations[body + 1].op == Operator::cm &&
                           content::operands_matrix(operations[body + 1].operands) &&
                           matching_restore(operations, body) == last;
        if (folds) {
            opening = "q\n" + content::matrix_operator(
                                  pdf::concat(*content::operands_matrix(operations[body + 1].operands), x));
            body += 2;
        } else {
            opening = "q\n" + content::matrix_operator(x);
            closing = "Q\n";
        }
    } else if (const auto* crop = std::get_if<PictureCrop>(&edit)) {
        const auto cut = unit_crop(*crop);
        if (!cut) return std::unexpected(cut.error());
        opening = "q\n";
        const pdf::Point corners[] = {{cut->x0, cut->y0}, {cut->x1, cut->y0}, {cut->x1, cut->y1}, {cut->x0, cut->y1}};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto p = pdf::transform_point(span.matrix, corners[i]);
            opening += pdf::write_number(p.x) + " " + pdf::write_number(p.y) + (i == 0 ? " m\n" : " l\n");
        }
        opening += "h W n\n";
        closing = "Q\n";
    } else if (const auto* swap = std::get_if<PictureReplace>(&edit)) {
        auto fresh = content::add_page_resource(doc, page, "XObject", swap->image);
        if (!fresh) return std::unexpected(fresh.error());
        replacement = "q " + content::matrix_operator(span.matrix);
        write_pdf_name(*replacement, *fresh);
        *replacement += " Do Q\n";
    } else {
        replacement = "";
    }

    std::string written;
    written.reserve(old.size() + opening.size() + closing.size() + 64);
    for (std::size_t i = 0; i < operations.size(); ++i) {
        if (i == span.begin) {
            if (replacement) {
                written += *replacement;
                i = span.end;
                continue;
            }
            written += span_opening(operations[i], matrix) + opening;
            for (std::size_t j = body; j <= last && j < span.end; ++j) {
                written += operations[j].source;
                written += '\n';
            }
            written += closing + "EMC\n";
            i = span.end;
            continue;
        }
        written += operations[i].source;
        written += '\n';
    }
    return content::set_page_contents(doc, page, written);
}

}  // namespace

pdf::CoreResult<std::vector<PlacedPicture>> page_pictures(pdf::PdfDocument& doc, std::size_t page_index) {
    auto page = pdf::page_id(doc, page_index);
    if (!page) return std::unexpected(page.error());
    auto images = content::page_images(doc, page_index);
    if (!images) return std::unexpected(images.error());
    std::vector<PlacedPicture> pictures;
    for (auto& image : *images) pictures.push_back({std::move(image), false});
    const std::string bytes = content::page_content_bytes(doc, *page);
    for (const auto& span : signature_spans(bytes, content::parse_content(bytes))) {
        PlacedPicture picture;
        picture.signature = true;
        picture.op_index = span.begin;
        picture.matrix = pdf::concat(span.matrix, span.ctm);
        picture.quad = content::image_placement_quad({pdf::Point{0, 0}, {1, 0}, {1, 1}, {0, 1}}, picture.matrix);
        pictures.push_back(std::move(picture));
    }
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const auto& a, const auto& b) { return a.op_index < b.op_index; });
    return pictures;
}

bool has_form_without_resources(pdf::PdfDocument& doc, pdf::ObjectId page) {
    try {
        auto resources = pdf::inherited_attribute(doc, page, "Resources");
        if (!resources || !resources->isDictionary()) return false;
        if (!resources->hasKey("/XObject")) return false;
        QPDFObjectHandle xobjects = pdf::follow_references(resources->getKey("/XObject"));
        if (!xobjects.isDictionary()) return false;
        for (const auto& [key, value] : xobjects.ditems()) {
            QPDFObjectHandle object = pdf::follow_references(value);
            if (!object.isStream()) continue;
            QPDFObjectHandle dict = object.getDict();
            QPDFObjectHandle subtype = dict.getKey("/Subtype");
            if (!subtype.isName() || subtype.getName() != "/Form") continue;
            if (!dict.hasKey("/Resources")) return true;
        }
    } catch (const std::exception&) {
        // What cannot be read may draw with the page's resources: they stay.
        return true;
    }
    return false;
}

pdf::CoreResult<void> edit_picture(pdf::PdfDocument& doc, std::size_t page_index, std::uint64_t placement,
                                   const PictureEdit& edit) {
    auto page = pdf::page_id(doc, page_index);
    if (!page) return std::unexpected(page.error());
    auto pictures = page_pictures(doc, page_index);
    if (!pictures) return std::unexpected(pictures.error());
    const PlacedPicture* found = nullptr;
    for (const auto& picture : *pictures)
        if (picture.op_index == placement) {
            found = &picture;
            break;
        }
    if (!found) return std::unexpected(image_gone_error());
    const std::string name = found->name;
    const pdf::Matrix p = found->matrix;
    if (!content_decodes(doc, *page))
        return std::unexpected(pdf::CoreError::damaged(
            "part of this page's content cannot be read, so its pictures cannot be changed without losing it"));
    if (found->signature) return edit_signature(doc, *page, placement, edit);

    std::string replacement;
    if (const auto* transform = std::get_if<PictureTransform>(&edit)) {
        const auto inverse = pdf::invert(p);
        if (!inverse) return std::unexpected(degenerate_placement_error());
        const pdf::Matrix x = pdf::concat(pdf::concat(p, transform->matrix), *inverse);
        replacement = "q " + content::matrix_operator(x);
        write_pdf_name(replacement, name);
        replacement += " Do Q";
    } else if (const auto* crop = std::get_if<PictureCrop>(&edit)) {
        const auto cut = unit_crop(*crop);
        if (!cut) return std::unexpected(cut.error());
        replacement = "q " + pdf::write_number(cut->x0) + " " + pdf::write_number(cut->y0) + " " +
                      pdf::write_number(cut->width()) + " " + pdf::write_number(cut->height()) + " re W n ";
        write_pdf_name(replacement, name);
        replacement += " Do Q";
    } else if (const auto* swap = std::get_if<PictureReplace>(&edit)) {
        auto fresh = content::add_page_resource(doc, *page, "XObject", swap->image);
        if (!fresh) return std::unexpected(fresh.error());
        replacement = "/" + *fresh + " Do";
    }

    const std::string old = content::page_content_bytes(doc, *page);
    const auto operations = content::parse_content(old);
    // A picture drawn inside a clip of its own moves with it: the clip's path points are
    // mapped by the same page-space transform, seen in the matrix the path was built in.
    std::vector<std::optional<std::string>> moved(operations.size());
    if (const auto* transform = std::get_if<PictureTransform>(&edit)) {
        for (const ClipPath& clip : own_clips(operations, placement)) {
            const auto inverse = pdf::invert(clip.ctm);
            if (!inverse) continue;
            const pdf::Matrix y = pdf::concat(pdf::concat(clip.ctm, transform->matrix), *inverse);
            for (std::size_t i = clip.first; i < clip.last; ++i)
                if (content::is_path_construction(operations[i].op)) moved[i] = moved_path(operations[i], y);
        }
    }
    std::size_t reserve = 0;
    for (const auto& operation : operations) reserve += operation.source.size() + 1;
    std::string written;
    written.reserve(reserve + replacement.size());
    for (std::size_t i = 0; i < operations.size(); ++i) {
        if (moved[i]) {
            written += *moved[i];
            continue;
        }
        if (i == placement) {
            if (!replacement.empty()) {
                written += replacement;
                written += '\n';
            }
            continue;
        }
        written += operations[i].source;
        written += '\n';
    }

    bool still_drawn = false;
    for (const auto& operation : content::parse_content(written))
        if (operation.op == Operator::Do && !operation.operands.empty() && operation.operands[0].name() &&
            *operation.operands[0].name() == name)
            still_drawn = true;

    if (auto set = content::set_page_contents(doc, *page, written); !set) return std::unexpected(set.error());
    if (!still_drawn && !has_form_without_resources(doc, *page))
        if (auto removed = content::remove_page_resource(doc, *page, "XObject", name); !removed)
            return std::unexpected(removed.error());
    return {};
}

}  // namespace core::paragraph
