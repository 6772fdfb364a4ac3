// Stored blocks and text starts.
#include "core/paragraph/blocks.hpp"

#include "core/formscript/fields.hpp"
#include "core/paragraph/numbers.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/text_encoding.hpp"

#include <cmath>

namespace core::paragraph {

namespace {

bool is_identity(const content::Matrix& m) {
    return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0;
}

std::optional<LayoutParameters> block_layout(const content::ContentOperation& bdc) {
    if (bdc.operands.size() < 2) return std::nullopt;
    const auto* props = bdc.operands[1].dictionary();
    if (!props || props->empty()) return std::nullopt;
    auto first_number = [&](char key) -> std::optional<double> {
        for (const auto& [name, value] : *props)
            if (name.size() == 1 && name[0] == key) {
                const double* n = value.number();
                if (n && std::isfinite(*n)) return *n;
                return std::nullopt;
            }
        return std::nullopt;
    };
    auto a = first_number('A'), x = first_number('X'), w = first_number('W'), i = first_number('I');
    if (!a || !x || !w || !i) return std::nullopt;
    auto l = property_number(*props, 'L'), s = property_number(*props, 'S'), j = property_number(*props, 'J');
    if (!l || !s || !j) return std::nullopt;
    if (!(*w > 0) || !(*l > 0) || !(*s > 0)) return std::nullopt;
    LayoutParameters p;
    p.x = *x;
    p.w = *w;
    p.i = *i;
    p.l = *l;
    p.s = *s;
    const double whole = std::trunc(*a);
    p.align = whole == 1 ? 1 : whole == 2 ? 2 : 0;
    p.justify = *j != 0;
    return p;
}

bool shows_string(const content::ContentOperation& op) {
    if (op.operands.empty()) return false;
    const auto* array = op.operands[0].array();
    if (!array) return false;
    for (const auto& item : *array)
        if (const auto* s = item.string(); s && !s->empty()) return true;
    return false;
}

}  // namespace

std::vector<StoredBlock> find_stored_blocks(const std::vector<content::ContentOperation>& ops) {
    const std::size_t n = ops.size();
    std::vector<StoredBlock> blocks;
    if (n < 2) return blocks;
    std::vector<content::Matrix> after(n);
    {
        content::Matrix ctm = content::identity_matrix;
        std::vector<content::Matrix> saved;
        for (std::size_t k = 0; k < n; ++k) {
            const auto& op = ops[k];
            if (op.op == "q") {
                saved.push_back(ctm);
            } else if (op.op == "Q") {
                if (!saved.empty()) {
                    ctm = saved.back();
                    saved.pop_back();
                }
            } else if (op.op == "cm") {
                if (auto m = content::operands_matrix(op.operands)) ctm = content::concat(*m, ctm);
            }
            after[k] = ctm;
        }
    }
    std::size_t l = 1;
    while (l < n) {
        const auto& bdc = ops[l];
        const std::string* tag = bdc.op == "BDC" && !bdc.operands.empty() ? bdc.operands[0].name() : nullptr;
        if (!tag || *tag != kBlockTag || ops[l - 1].op != "q" || !is_identity(after[l]) || l + 1 >= n) {
            ++l;
            continue;
        }
        std::size_t e = l + 1;
        while (e < n && ops[e].op != "EMC") ++e;
        if (e >= n || e + 1 >= n || ops[e + 1].op != "Q") {
            ++l;
            continue;
        }
        StoredBlock block;
        block.layout = block_layout(bdc);
        std::optional<content::Point> pending;
        for (std::size_t i = l + 1; i < e; ++i) {
            const auto& op = ops[i];
            if (op.op == "BT" || op.op == "ET" || op.op == "rg") continue;
            if (op.op == "Tf") {
                if (!op.operands.empty())
                    if (const auto* name = op.operands[0].name()) block.font_names.push_back(*name);
            } else if (op.op == "Tm") {
                if (auto m = content::operands_matrix(op.operands)) {
                    pending = content::transform_point(after[i], {(*m)[4], (*m)[5]});
                    if (!block.first_origin) block.first_origin = pending;
                } else {
                    pending.reset();
                }
            } else if (op.op == "TJ") {
                if (shows_string(op)) {
                    block.shows_no_text = false;
                    if (pending) block.line_origins.push_back(*pending);
                }
                pending.reset();
            } else {
                block.shows_no_text = false;
            }
        }
        block.first_op = l - 1;
        block.last_op = e + 1;
        blocks.push_back(std::move(block));
        l = e + 2;
    }
    return blocks;
}

namespace {

struct WalkState {
    content::Matrix ctm;
    content::Matrix tm = content::identity_matrix;
    double leading = 0;
    double rise = 0;
    std::optional<std::string> font;
};

double operand_value(const content::ContentOperation& op, std::size_t i) {
    if (i >= op.operands.size()) return 0;
    const double* n = op.operands[i].number();
    return n ? *n : 0;
}

QPDFObjectHandle entry(pdf::PdfDocument& doc, QPDFObjectHandle dict, const std::string& key) {
    if (!dict.isDictionary() || !dict.hasKey(key)) return QPDFObjectHandle::newNull();
    return formscript::resolve_object(doc, dict.getKey(key));
}

std::optional<std::string> base_font_of(pdf::PdfDocument& doc, QPDFObjectHandle resources, const std::string& name) {
    QPDFObjectHandle fonts = entry(doc, resources, "/Font");
    if (!fonts.isDictionary()) return std::nullopt;
    QPDFObjectHandle font = entry(doc, fonts, "/" + name);
    if (!font.isDictionary()) return std::nullopt;
    QPDFObjectHandle base = entry(doc, font, "/BaseFont");
    if (!base.isName()) return std::nullopt;
    return pdf::utf8_sanitise(base.getName().substr(1));
}

void move_text(content::Matrix& t, double tx, double ty) {
    t[4] += tx * t[0] + ty * t[2];
    t[5] += tx * t[1] + ty * t[3];
}

}  // namespace

void walk_text_starts(pdf::PdfDocument& doc, std::vector<TextStart>& records, std::string_view content,
                      QPDFObjectHandle resources, const content::Matrix& start, unsigned depth) {
    const auto ops = content::parse_content(content);
    WalkState state{start};
    std::vector<WalkState> saved;
    bool fresh = false;
    for (const auto& op : ops) {
        const std::string_view o = op.op;
        try {
            if (o == "q") {
                saved.push_back(state);
            } else if (o == "Q") {
                if (!saved.empty()) {
                    const content::Matrix tm = state.tm;  // the text matrix is not saved
                    state = std::move(saved.back());
                    state.tm = tm;
                    saved.pop_back();
                }
            } else if (o == "cm") {
                if (auto m = content::operands_matrix(op.operands)) state.ctm = content::concat(*m, state.ctm);
            } else if (o == "BT") {
                state.tm = content::identity_matrix;
            } else if (o == "Tm") {
                if (auto m = content::operands_matrix(op.operands)) state.tm = *m;
            } else if (o == "Td") {
                move_text(state.tm, operand_value(op, 0), operand_value(op, 1));
            } else if (o == "TD") {
                const double ty = op.operands.size() >= 2 ? operand_value(op, 1) : 0;
                state.leading = -ty;
                move_text(state.tm, operand_value(op, 0), ty);
            } else if (o == "T*" || o == "'" || o == "\"") {
                move_text(state.tm, 0, -state.leading);
            } else if (o == "TL") {
                state.leading = operand_value(op, 0);
            } else if (o == "Ts") {
                state.rise = operand_value(op, 0);
            } else if (o == "Tf") {
                const std::string* name = op.operands.empty() ? nullptr : op.operands[0].name();
                state.font = name ? base_font_of(doc, resources, *name) : std::nullopt;
            } else if (o == "Do" && !op.operands.empty() && depth < 8) {
                if (const std::string* name = op.operands[0].name()) {
                    QPDFObjectHandle xobjects = entry(doc, resources, "/XObject");
                    QPDFObjectHandle form = xobjects.isDictionary() ? entry(doc, xobjects, "/" + *name)
                                                                    : QPDFObjectHandle::newNull();
                    if (form.isStream()) {
                        QPDFObjectHandle dict = form.getDict();
                        QPDFObjectHandle subtype = dict.getKey("/Subtype");
                        if (subtype.isName() && subtype.getName() == "/Form") {
                            content::Matrix matrix = content::identity_matrix;
                            QPDFObjectHandle m = entry(doc, dict, "/Matrix");
                            if (m.isArray()) {
                                auto numbers = number_array(m.getArrayAsVector(), doc);
                                if (numbers.size() == 6)
                                    matrix = {numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
                            }
                            QPDFObjectHandle inner = entry(doc, dict, "/Resources");
                            if (!inner.isDictionary()) inner = resources;
                            std::string bytes;
                            try {
                                bytes = pdf::buffer_string(form.getStreamData(qpdf_dl_all));
                            } catch (const std::exception&) {
                                bytes = pdf::buffer_string(form.getRawStreamData());
                            }
                            walk_text_starts(doc, records, bytes, inner, content::concat(matrix, state.ctm), depth + 1);
                        }
                    }
                }
            }
        } catch (const std::exception&) {
            // an object that cannot be read adds nothing
        }
        auto record = [&] {
            if (state.font) {
                const content::Point p = content::transform_point(state.tm, {0, state.rise});
                records.push_back({content::transform_point(state.ctm, p), *state.font});
            }
            fresh = false;
        };
        if (o == "'" || o == "\"") {
            record();
        } else if (o == "BT" || o == "Td" || o == "TD" || o == "Tm" || o == "T*") {
            fresh = true;
        } else if ((o == "Tj" || o == "TJ") && fresh) {
            record();
        }
    }
}

}  // namespace core::paragraph
