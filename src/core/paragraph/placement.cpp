// Picture placement editing: the page's operations are written back one per line with the
// chosen "Do" replaced.
#include "core/paragraph/placement.hpp"

#include "core/content/page_scan.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <cmath>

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
        const Matrix inverse = {p[3] / det, -p[1] / det, -p[2] / det, p[0] / det, (p[2] * p[5] - p[3] * p[4]) / det,
                                (p[1] * p[4] - p[0] * p[5]) / det};
        const Matrix x = concat_matrix(concat_matrix(p, transform->matrix), inverse);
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
    std::size_t reserve = 0;
    for (const auto& operation : operations) reserve += operation.source.size() + 1;
    std::string written;
    written.reserve(reserve + replacement.size());
    for (std::size_t i = 0; i < operations.size(); ++i) {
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
