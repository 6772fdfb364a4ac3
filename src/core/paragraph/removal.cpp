// Paragraph removal steps.
#include "core/paragraph/removal.hpp"

#include "core/content/content.hpp"
#include "core/pages/pages.hpp"
#include "core/paragraph/blocks.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace core::paragraph {

using content::Operator;

pdf::Rect glyph_removal_area(const render::Glyph& glyph, double factor) {
    const auto& q = glyph.quad;
    double cx = (q[0].x + q[1].x + q[2].x + q[3].x) * 0.25, cy = (q[0].y + q[1].y + q[2].y + q[3].y) * 0.25;
    const double vx = q[1].x - q[0].x, vy = q[1].y - q[0].y, len = std::hypot(vx, vy);
    if (len > 0 && 0.002 * glyph.size > len) {
        cx += glyph.size * 0.25 * vx / len;
        cy += glyph.size * 0.25 * vy / len;
    }
    // A NaN corner coordinate is passed over: std::min and std::max keep the box's side then.
    pdf::Rect box = pdf::kNoBounds;
    for (const auto& p : q) box = pdf::unite(box, p);
    const double w = box.x1 >= box.x0 ? box.width() : 0, h = box.y1 >= box.y0 ? box.height() : 0;
    const double hx = std::max(factor * w, 0.01), hy = std::max(factor * h, 0.01);
    return {cx - hx, cy - hy, cx + hx, cy + hy};
}

void restore_figure_alt_texts(pdf::PdfDocument& source, pdf::PdfDocument& copy) {
    for (QPDFObjectHandle object : source.qpdf().getAllObjects()) {
        try {
            if (!object.isDictionary() || object.isStream()) continue;
            QPDFObjectHandle s = object.getKey("/S");
            if (!s.isName() || s.getName() != "/Figure" || !object.hasKey("/Alt")) continue;
            QPDFObjectHandle target = copy.qpdf().getObject(object.getObjGen());
            if (!target.isDictionary()) continue;
            QPDFObjectHandle alt = object.getKey("/Alt");
            // A reference names the same object in the copy, whose numbering is the same.
            target.replaceKey("/Alt", alt.isIndirect() ? copy.qpdf().getObject(alt.getObjGen()) : alt.shallowCopy());
        } catch (const std::exception&) {
            // an object that cannot be read is skipped
        }
    }
}

namespace {

// A page whose XObjects include a stream without Resources of its own may draw with the
// page's fonts from there, so none is removed.
bool xobject_may_use_page_fonts(pdf::PdfDocument& doc, pdf::ObjectId page) {
    try {
        auto resources = pdf::inherited_attribute(doc, page, "Resources");
        if (!resources || !resources->isDictionary() || !resources->hasKey("/XObject")) return false;
        QPDFObjectHandle xobjects = pdf::follow_references(resources->getKey("/XObject"));
        if (!xobjects.isDictionary()) return false;
        for (const auto& [key, value] : xobjects.ditems()) {
            QPDFObjectHandle object = pdf::follow_references(value);
            if (object.isStream() && !object.getDict().hasKey("/Resources")) return true;
        }
    } catch (const std::exception&) {
        // What cannot be read may use them: the page keeps its fonts.
        return true;
    }
    return false;
}

}  // namespace

pdf::CoreResult<void> drop_emptied_blocks(pdf::PdfDocument& copy, pdf::ObjectId page) {
    const std::string bytes = content::page_content_bytes(copy, page);
    const auto ops = content::parse_content(bytes);
    std::vector<StoredBlock> emptied;
    for (auto& block : find_stored_blocks(ops))
        if (block.shows_no_text) emptied.push_back(std::move(block));
    if (emptied.empty()) return {};
    std::string rewritten;
    for (std::size_t k = 0; k < ops.size(); ++k) {
        const bool inside = std::any_of(emptied.begin(), emptied.end(),
                                        [&](const StoredBlock& b) { return k >= b.first_op && k <= b.last_op; });
        if (inside) continue;
        rewritten.append(ops[k].source);
        rewritten += '\n';
    }
    std::set<std::string> used;
    for (const auto& op : content::parse_content(std::string_view(rewritten)))
        if (op.op == Operator::Tf && !op.operands.empty())
            if (const auto* name = op.operands[0].name()) used.insert(*name);
    if (auto set = content::set_page_contents(copy, page, rewritten); !set) return set;
    if (xobject_may_use_page_fonts(copy, page)) return {};
    for (const auto& block : emptied)
        for (const auto& name : block.font_names)
            if (!used.contains(name))
                if (auto removed = content::remove_page_resource(copy, page, "Font", name); !removed) return removed;
    return {};
}

}  // namespace core::paragraph
