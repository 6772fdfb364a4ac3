#include "core/forms/appearance.hpp"

#include "core/fonts/fonts.hpp"
#include "core/forms/forms.hpp"
#include "core/formscript/fields.hpp"
#include "core/pdf/objects.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <mutex>

namespace core::forms {

namespace {

using pdf::write_number;

QPDFObjectHandle box_array(double w, double h) {
    return pdf::rect_to_array(std::min(0.0, w), std::min(0.0, h), std::max(0.0, w), std::max(0.0, h));
}

// The face every field appearance is set in, looked up once: reading a font file per
// widget would dominate filling a large form.
const fonts::FaceData& field_face() {
    static std::once_flag once;
    static fonts::FaceData face;
    std::call_once(once, [] {
        for (std::string_view family : {"Arial", "Segoe UI", "Helvetica", "Liberation Sans", "DejaVu Sans", "Noto Sans"})
            if (auto found = fonts::find_face(family, false, fonts::FaceStyle::Normal)) {
                face = std::move(*found);
                return;
            }
        face = fonts::builtin_face();
    });
    return face;
}

std::string single_line(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\n', ' ');
    std::replace(out.begin(), out.end(), '\r', ' ');
    return out;
}

struct Prepared {
    QPDFObjectHandle widget;
    double w = 0;
    double h = 0;
    WidgetStyle style;
};

pdf::CoreResult<Prepared> prepare(pdf::PdfDocument& doc, pdf::ObjectId id) {
    Prepared p;
    try {
        p.widget = doc.qpdf().getObject(id);
        if (!p.widget.isDictionary()) throw std::runtime_error("the widget is not a dictionary");
        auto rect = p.widget.hasKey("/Rect") ? read_rect(p.widget.getKey("/Rect")) : std::nullopt;
        if (!rect) return std::unexpected(pdf::CoreError::message("field has no rectangle"));
        p.w = (*rect)[2] - (*rect)[0];
        p.h = (*rect)[3] - (*rect)[1];
    } catch (const std::exception& e) {
        return std::unexpected(pdf::core_error_from_pdf_error(e));
    }
    p.style = read_widget_style(doc, id);
    return p;
}

std::string box_parts(const Prepared& p) {
    std::string out;
    if (p.style.background)
        out += text::fill_colour_op(*p.style.background) + "0 0 " + write_number(p.w) + " " + write_number(p.h) + " re\nf\n";
    if (p.style.border)
        out += text::stroke_colour_op(*p.style.border) + "1 w\n0.5 0.5 " + write_number(p.w - 1) + " " +
               write_number(p.h - 1) + " re\nS\n";
    return out;
}

// Stores the stream and points the widget at it.
void install(pdf::PdfDocument& doc, const Prepared& p, pdf::ObjectId font_id, const std::string& content) {
    auto stream = QPDFObjectHandle::newStream(&doc.qpdf(), content);
    auto dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", box_array(p.w, p.h));
    auto fonts_dict = QPDFObjectHandle::newDictionary();
    fonts_dict.replaceKey("/F0", doc.qpdf().getObject(font_id));
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts_dict);
    dict.replaceKey("/Resources", resources);
    auto stored = doc.qpdf().makeIndirectObject(stream);
    auto ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", stored);
    QPDFObjectHandle widget = p.widget;
    widget.replaceKey("/AP", ap);
}

std::string text_content(fonts::Font& font, const Prepared& p, std::string_view value, bool multiline) {
    double size = p.style.font_size;
    if (size <= 0.5) {
        if (multiline) {
            size = 10;
        } else {
            size = std::min(12.0, std::max(4.0, p.h - 4));
            const double measured = font.text_width(value, size);
            if (measured > p.w - 4 && measured > 0) size = std::max((p.w - 4) * size / measured, 4.0);
        }
    }
    std::vector<std::string> lines;
    if (multiline)
        lines = fonts::wrap_lines(font, value, size, true, std::max(p.w - 4, 4.0));
    else
        lines.push_back(single_line(value));
    auto block = text::draw_text_lines(font, "F0", lines, size, p.style.text_colour,
                                       static_cast<text::TextAlign>(p.style.alignment), 1.2, std::max(p.w - 4, 1.0));
    const double origin_y = multiline ? p.h - 2 : (p.h + block.height) / 2;
    return box_parts(p) + "/Tx BMC\nq\n1 1 " + write_number(p.w - 2) + " " + write_number(p.h - 2) +
           " re\nW n\n1 0 0 1 2 " + write_number(origin_y) + " cm\n" + block.ops + "Q\nEMC\n";
}

std::string list_content(fonts::Font& font, const Prepared& p, const std::vector<std::string>& entries,
                         std::optional<std::size_t> selected) {
    const double size = p.style.font_size > 0.5 ? p.style.font_size : 10;
    std::vector<std::string> lines;
    for (const auto& entry : entries) lines.push_back(single_line(entry));
    auto block = text::draw_text_lines(font, "F0", lines, size, p.style.text_colour, text::TextAlign::Left, 1.2,
                                       std::max(p.w - 4, 1.0));
    std::string content = box_parts(p) + "/Tx BMC\nq\n1 1 " + write_number(p.w - 2) + " " + write_number(p.h - 2) +
                          " re\nW n\n";
    if (selected) {
        const double row = 1.2 * size;
        content += "0.80 0.87 0.98 rg\n1 " + write_number((p.h - 2) - static_cast<double>(*selected + 1) * row) + " " +
                   write_number(p.w - 2) + " " + write_number(row) + " re\nf\n";
    }
    return content + "1 0 0 1 3 " + write_number(p.h - 2) + " cm\n" + block.ops + "Q\nEMC\n";
}

}  // namespace

WidgetStyle read_widget_style(pdf::PdfDocument& doc, pdf::ObjectId id) {
    WidgetStyle style;
    try {
        std::string da;
        if (auto entry = formscript::inherited_field_entry(doc, id, "/DA"); entry && entry->value.isString()) {
            da = entry->value.getStringValue();
        } else {
            auto acroform = formscript::resolve_object(doc, doc.qpdf().getRoot().getKey("/AcroForm"));
            if (acroform.isDictionary()) {
                auto form_da = formscript::resolve_object(doc, acroform.getKey("/DA"));
                if (form_da.isString()) da = form_da.getStringValue();
            }
        }
        for (const auto& op : content::parse_content(da)) {
            const auto& a = op.operands;
            auto num = [&](std::size_t i) -> float {
                return i < a.size() && a[i].number() ? static_cast<float>(*a[i].number()) : 0.0f;
            };
            if (op.op == "g") {
                float g = num(0);
                style.text_colour = {g, g, g};
            } else if (op.op == "rg") {
                style.text_colour = {num(0), num(1), num(2)};
            } else if (op.op == "Tf") {
                style.font_size = a.size() >= 2 && a[1].number() ? *a[1].number() : 0;
            }
        }
        if (auto q = formscript::inherited_field_entry(doc, id, "/Q"); q && q->value.isInteger()) {
            auto v = q->value.getIntValue();
            style.alignment = v == 1 ? 1 : v == 2 ? 2 : 0;
        }
        auto widget = doc.qpdf().getObject(id);
        if (widget.isDictionary()) {
            auto mk = formscript::resolve_object(doc, widget.getKey("/MK"));
            if (mk.isDictionary()) {
                style.background = content::colour_from_array(mk.getKey("/BG"));
                style.border = content::colour_from_array(mk.getKey("/BC"));
            }
        }
    } catch (const std::exception&) {
    }
    return style;
}

pdf::ObjectId form_xobject(pdf::PdfDocument& doc, QPDFObjectHandle bbox, std::string_view content) {
    auto stream = QPDFObjectHandle::newStream(&doc.qpdf(), std::string(content));
    auto dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", bbox.shallowCopy());
    dict.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    return doc.qpdf().makeIndirectObject(stream).getObjGen();
}

std::pair<pdf::ObjectId, pdf::ObjectId> check_box_appearance(pdf::PdfDocument& doc, double w, double h, bool radio) {
    auto bbox = box_array(w, h);
    std::string off, mark;
    if (!radio) {
        off = "0.4 0.4 0.4 RG\n1 w\n1 1 1 rg\n0.5 0.5 " + write_number(w - 1) + " " + write_number(h - 1) + " re\nB\n";
        const double width = std::max(std::min(w, h) * 0.12, 1.0);
        mark = "0 0 0 RG\n" + write_number(width) + " w\n1 J\n1 j\n" + write_number(0.22 * w) + " " +
               write_number(0.52 * h) + " m\n" + write_number(0.42 * w) + " " + write_number(0.28 * h) + " l\n" +
               write_number(0.78 * w) + " " + write_number(0.76 * h) + " l\nS\n";
    } else {
        const double x0 = std::min(0.5, w - 0.5), x1 = std::max(0.5, w - 0.5);
        const double y0 = std::min(0.5, h - 0.5), y1 = std::max(0.5, h - 0.5);
        const double cx = (x0 + x1) / 2, rx = (x1 - x0) / 2, cy = (y0 + y1) / 2, ry = (y1 - y0) / 2;
        const double k = 0.5523;
        auto pt = [](double x, double y) { return write_number(x) + " " + write_number(y); };
        off = "0.4 0.4 0.4 RG\n1 w\n1 1 1 rg\n" + pt(cx + rx, cy) + " m\n" +
              pt(cx + rx, cy + k * ry) + " " + pt(cx + k * rx, cy + ry) + " " + pt(cx, cy + ry) + " c\n" +
              pt(cx - k * rx, cy + ry) + " " + pt(cx - rx, cy + k * ry) + " " + pt(cx - rx, cy) + " c\n" +
              pt(cx - rx, cy - k * ry) + " " + pt(cx - k * rx, cy - ry) + " " + pt(cx, cy - ry) + " c\n" +
              pt(cx + k * rx, cy - ry) + " " + pt(cx + rx, cy - k * ry) + " " + pt(cx + rx, cy) + " c\nh\nB\n";
        const double x = std::min(0.3 * w, 0.7 * w), y = std::min(0.3 * h, 0.7 * h);
        mark = "0 0 0 rg\n" + pt(x, y) + " " + write_number(std::max(0.3 * w, 0.7 * w) - x) + " " +
               write_number(std::max(0.3 * h, 0.7 * h) - y) + " re\nf\n";
    }
    auto on_id = form_xobject(doc, bbox, off + mark);
    auto off_id = form_xobject(doc, bbox, off);
    return {on_id, off_id};
}

struct AppearanceBatch::State {
    pdf::PdfDocument& doc;
    fonts::Font font;
    std::vector<std::pair<Prepared, std::string>> pending;
};

AppearanceBatch::AppearanceBatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
AppearanceBatch::AppearanceBatch(AppearanceBatch&&) noexcept = default;
AppearanceBatch& AppearanceBatch::operator=(AppearanceBatch&&) noexcept = default;
AppearanceBatch::~AppearanceBatch() = default;

pdf::CoreResult<AppearanceBatch> AppearanceBatch::start(pdf::PdfDocument& doc) {
    auto font = fonts::font_or_fallback(doc, field_face());
    if (!font) return std::unexpected(font.error());
    return AppearanceBatch(std::make_unique<State>(doc, std::move(*font), std::vector<std::pair<Prepared, std::string>>{}));
}

pdf::CoreResult<void> AppearanceBatch::add_text(pdf::ObjectId widget, std::string_view text, bool multiline) {
    auto prepared = prepare(state_->doc, widget);
    if (!prepared) return std::unexpected(prepared.error());
    auto content = text_content(state_->font, *prepared, text, multiline);
    state_->pending.emplace_back(std::move(*prepared), std::move(content));
    return {};
}

pdf::CoreResult<void> AppearanceBatch::add_list(pdf::ObjectId widget, const std::vector<std::string>& entries,
                                                std::optional<std::size_t> selected) {
    auto prepared = prepare(state_->doc, widget);
    if (!prepared) return std::unexpected(prepared.error());
    auto content = list_content(state_->font, *prepared, entries, selected);
    state_->pending.emplace_back(std::move(*prepared), std::move(content));
    return {};
}

pdf::CoreResult<void> AppearanceBatch::finish() && {
    auto& doc = state_->doc;
    const pdf::ObjectId font_id = state_->font.id();
    if (auto embedded = std::move(state_->font).embed(doc); !embedded) return embedded;
    try {
        for (const auto& [prepared, content] : state_->pending) install(doc, prepared, font_id, content);
    } catch (const std::exception& e) {
        return std::unexpected(pdf::core_error_from_pdf_error(e));
    }
    return {};
}

pdf::CoreResult<void> text_field_appearance(pdf::PdfDocument& doc, pdf::ObjectId widget, std::string_view value,
                                            bool multiline) {
    auto prepared = prepare(doc, widget);
    if (!prepared) return std::unexpected(prepared.error());
    auto batch = AppearanceBatch::start(doc);
    if (!batch) return std::unexpected(batch.error());
    if (auto added = batch->add_text(widget, value, multiline); !added) return added;
    return std::move(*batch).finish();
}

pdf::CoreResult<void> list_box_appearance(pdf::PdfDocument& doc, pdf::ObjectId widget,
                                          const std::vector<std::string>& entries, std::optional<std::size_t> selected) {
    auto prepared = prepare(doc, widget);
    if (!prepared) return std::unexpected(prepared.error());
    auto batch = AppearanceBatch::start(doc);
    if (!batch) return std::unexpected(batch.error());
    if (auto added = batch->add_list(widget, entries, selected); !added) return added;
    return std::move(*batch).finish();
}

}  // namespace core::forms
