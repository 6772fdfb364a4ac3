// Picture placement editing: the page's operations are written back one per line with the
// chosen "Do" replaced.
#include "core/paragraph/placement.hpp"

#include "core/content/page_scan.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <cmath>
#include <optional>
#include <vector>

namespace core::paragraph {

Matrix concat_matrix(const Matrix& a, const Matrix& b) {
    return {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
            a[2] * b[1] + a[3] * b[3],        a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

Matrix matrix_about_point(double px, double py, const Matrix& m) {
    return {m[0], m[1], m[2], m[3], m[4] + px - (m[0] * px + m[2] * py), m[5] + py - (m[1] * px + m[3] * py)};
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

bool paints(std::string_view op) {
    return (content::is_path_painting(op) && op != "n") || op == "sh" || op == "Do" || op == "BI" || op == "Tj" || op == "TJ" ||
           op == "'" || op == "\"";
}

Matrix invert(const Matrix& m) {
    const double det = m[0] * m[3] - m[1] * m[2];
    return {m[3] / det, -m[1] / det, -m[2] / det, m[0] / det, (m[2] * m[5] - m[3] * m[4]) / det,
            (m[1] * m[4] - m[0] * m[5]) / det};
}

// A clip path: its first construction operation, its painting operation ("n" after
// "W"), and the current matrix it was built in.
struct ClipPath {
    std::size_t first = 0;
    std::size_t last = 0;
    Matrix ctm{};
};

// The clips that belong to the picture drawn at `placement`: those set before it in any
// q … Q around it that draws nothing but the picture. A block that also draws something
// else holds a clip shared with that drawing (a page's or a frame's), which stays put.
std::vector<ClipPath> own_clips(const std::vector<content::ContentOperation>& operations, std::size_t placement) {
    // The current matrix before each operation, the depth of each, and where each block
    // opens and closes.
    std::vector<Matrix> ctm(operations.size() + 1);
    std::vector<int> depth(operations.size() + 1, 0);
    std::vector<std::size_t> open(operations.size(), operations.size());
    std::vector<std::size_t> opened;
    std::vector<Matrix> saved;
    Matrix current = {1, 0, 0, 1, 0, 0};
    std::vector<std::size_t> around;  // the blocks open at the placement, innermost last
    for (std::size_t i = 0; i < operations.size(); ++i) {
        ctm[i] = current;
        depth[i] = static_cast<int>(opened.size());
        const auto& operation = operations[i];
        if (i == placement) around = opened;
        if (operation.op == "q") {
            opened.push_back(i);
            saved.push_back(current);
        } else if (operation.op == "Q" && !opened.empty()) {
            open[opened.back()] = i;
            opened.pop_back();
            current = saved.back();
            saved.pop_back();
        } else if (operation.op == "cm") {
            if (auto m = content::operands_matrix(operation.operands)) current = concat_matrix(*m, current);
        }
    }

    std::vector<ClipPath> clips;
    for (auto block = around.rbegin(); block != around.rend(); ++block) {
        const std::size_t begin = *block, end = open[*block];
        bool others = false;
        for (std::size_t i = begin + 1; i < end && !others; ++i)
            others = i != placement && paints(operations[i].op);
        if (others) break;
        const int level = depth[begin] + 1;
        for (std::size_t i = begin + 1; i < placement; ++i) {
            if (depth[i] != level || (operations[i].op != "W" && operations[i].op != "W*")) continue;
            std::size_t first = i;
            while (first > begin + 1 && content::is_path_construction(operations[first - 1].op)) --first;
            std::size_t last = i;
            if (i + 1 < placement && content::is_path_painting(operations[i + 1].op)) last = i + 1;
            clips.push_back({first, last, ctm[first]});
        }
    }
    return clips;
}

std::string point_text(const Matrix& m, double x, double y) {
    return pdf::write_number(m[0] * x + m[2] * y + m[4]) + " " + pdf::write_number(m[1] * x + m[3] * y + m[5]);
}

// One path construction operation with its points mapped by `m`; a rectangle becomes
// four lines, since a turn leaves it no longer upright.
std::string moved_path(const content::ContentOperation& operation, const Matrix& m) {
    std::vector<double> numbers;
    for (const auto& operand : operation.operands)
        if (const double* number = operand.number()) numbers.push_back(*number);
    std::string out;
    if (operation.op == "re" && numbers.size() == 4) {
        const double x = numbers[0], y = numbers[1], w = numbers[2], h = numbers[3];
        out = point_text(m, x, y) + " m " + point_text(m, x + w, y) + " l " + point_text(m, x + w, y + h) + " l " +
              point_text(m, x, y + h) + " l h\n";
        return out;
    }
    if (operation.op == "h" || numbers.size() % 2 != 0) return std::string(operation.source) + "\n";
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) out += point_text(m, numbers[i], numbers[i + 1]) + " ";
    out += operation.op;
    out += '\n';
    return out;
}

}  // namespace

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
    auto images = content::page_images(doc, page_index);
    if (!images) return std::unexpected(images.error());
    const content::PlacedImage* found = nullptr;
    for (const auto& image : *images)
        if (image.op_index == placement) {
            found = &image;
            break;
        }
    if (!found) return std::unexpected(pdf::CoreError::invalid("that image is no longer on the page"));
    const std::string name = found->name;
    const Matrix p = found->matrix;
    if (!content_decodes(doc, *page))
        return std::unexpected(pdf::CoreError::damaged(
            "part of this page's content cannot be read, so its pictures cannot be changed without losing it"));

    std::string replacement;
    if (const auto* transform = std::get_if<PictureTransform>(&edit)) {
        const double det = p[0] * p[3] - p[1] * p[2];
        if (!(std::abs(det) >= 1e-12))
            return std::unexpected(pdf::CoreError::refused("the image has a degenerate placement"));
        const Matrix x = concat_matrix(concat_matrix(p, transform->matrix), invert(p));
        replacement = "q " + content::matrix_operator(x);
        write_pdf_name(replacement, name);
        replacement += " Do Q";
    } else if (const auto* crop = std::get_if<PictureCrop>(&edit)) {
        const double left = crop->x0 > 0 ? crop->x0 : 0, right = crop->x1 < 1 ? crop->x1 : 1;
        const double bottom = crop->y0 > 0 ? crop->y0 : 0, top = crop->y1 < 1 ? crop->y1 : 1;
        if (left >= right || bottom >= top) return std::unexpected(pdf::CoreError::invalid("the crop area is empty"));
        replacement = "q " + pdf::write_number(left) + " " + pdf::write_number(bottom) + " " +
                      pdf::write_number(right - left) + " " + pdf::write_number(top - bottom) + " re W n ";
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
            const double det = clip.ctm[0] * clip.ctm[3] - clip.ctm[1] * clip.ctm[2];
            if (!(std::abs(det) >= 1e-12)) continue;
            const Matrix y = concat_matrix(concat_matrix(clip.ctm, transform->matrix), invert(clip.ctm));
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
        if (operation.op == "Do" && !operation.operands.empty() && operation.operands[0].name() &&
            *operation.operands[0].name() == name)
            still_drawn = true;

    if (auto set = content::set_page_contents(doc, *page, written); !set) return std::unexpected(set.error());
    if (!still_drawn && !has_form_without_resources(doc, *page))
        if (auto removed = content::remove_page_resource(doc, *page, "XObject", name); !removed)
            return std::unexpected(removed.error());
    return {};
}

}  // namespace core::paragraph
