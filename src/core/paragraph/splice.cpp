// Where a rewritten paragraph's block goes in the page content.
#include "core/paragraph/splice.hpp"

#include "core/content/content.hpp"
#include "core/paragraph/blocks.hpp"
#include "core/pdf/objects.hpp"

#include <cmath>
#include <vector>

namespace core::paragraph {

using content::Operator;

namespace {

using pdf::Matrix;

// The state in force before an operation, as far as putting a block there needs it.
struct Place {
    pdf::Matrix ctm = pdf::identity_matrix;
    bool in_text = false;
    std::size_t text_start = 0;  // the "BT" of the open text object
    pdf::Matrix line = pdf::identity_matrix;
    bool at_line_start = true;  // nothing shown since the line matrix was set
    bool shown = false;         // the text object has shown something
    int marked = 0;
    int marked_at_text = 0;
    std::optional<std::size_t> own_block;  // the "q" of an earlier rewrite's block we are in
};

double number(const content::ContentOperation& op, std::size_t k) {
    if (k >= op.operands.size()) return 0;
    const double* n = op.operands[k].number();
    return n && std::isfinite(*n) ? *n : 0;
}

// The operations that set the line position without reading the one shown to.
bool sets_line(Operator op) {
    return op == Operator::Td || op == Operator::TD || op == Operator::TStar || op == Operator::Tm ||
           op == Operator::Quote || op == Operator::DoubleQuote;
}

std::vector<Place> places_of(const std::vector<content::ContentOperation>& ops) {
    std::vector<Place> places;
    places.reserve(ops.size());
    Place state;
    std::vector<pdf::Matrix> saved;
    std::vector<bool> marked_own;  // per open marked sequence: whether it is an earlier block
    double leading = 0;
    auto move_line = [&](double tx, double ty) {
        state.line = pdf::concat({1, 0, 0, 1, tx, ty}, state.line);
        state.at_line_start = true;
    };
    for (std::size_t i = 0; i < ops.size(); ++i) {
        places.push_back(state);
        const auto& op = ops[i];
        const Operator name = op.op;
        if (name == Operator::q) {
            saved.push_back(state.ctm);
        } else if (name == Operator::Q) {
            if (!saved.empty()) {
                state.ctm = saved.back();
                saved.pop_back();
            }
        } else if (name == Operator::cm) {
            if (auto m = content::operands_matrix(op.operands)) state.ctm = pdf::concat(*m, state.ctm);
        } else if (name == Operator::BT) {
            state.in_text = true;
            state.text_start = i;
            state.line = pdf::identity_matrix;
            state.at_line_start = true;
            state.shown = false;
            state.marked_at_text = state.marked;
        } else if (name == Operator::ET) {
            state.in_text = false;
        } else if (name == Operator::TL) {
            leading = number(op, 0);
        } else if (name == Operator::Td) {
            move_line(number(op, 0), number(op, 1));
        } else if (name == Operator::TD) {
            leading = -number(op, 1);
            move_line(number(op, 0), number(op, 1));
        } else if (name == Operator::TStar) {
            move_line(0, -leading);
        } else if (name == Operator::Tm) {
            if (auto m = content::operands_matrix(op.operands)) state.line = *m;
            state.at_line_start = true;
        } else if (name == Operator::Quote || name == Operator::DoubleQuote) {
            move_line(0, -leading);
            state.at_line_start = false;
            state.shown = true;
        } else if (name == Operator::Tj || name == Operator::TJ) {
            state.at_line_start = false;
            state.shown = true;
        } else if (name == Operator::BDC || name == Operator::BMC) {
            const std::string* tag = op.operands.empty() ? nullptr : op.operands[0].name();
            const bool own = name == Operator::BDC && tag && *tag == kBlockTag && i > 0 && ops[i - 1].op == Operator::q;
            if (own && !state.own_block) state.own_block = i - 1;
            marked_own.push_back(own);
            ++state.marked;
        } else if (name == Operator::EMC && !marked_own.empty()) {
            if (marked_own.back()) state.own_block.reset();
            marked_own.pop_back();
            --state.marked;
        }
    }
    return places;
}

}  // namespace

std::optional<std::string> splice_block(std::string_view before, std::string_view after, std::string_view block) {
    const auto old_ops = content::parse_content(before);
    const auto ops = content::parse_content(after);
    std::size_t j = 0;
    while (j < ops.size() && j < old_ops.size() && ops[j].source == old_ops[j].source) ++j;
    if (j >= ops.size()) return std::nullopt;
    const auto places = places_of(ops);

    // Outside a text object the block goes right there; inside one, before the object when it
    // showed nothing yet, else at the latest line start before the change that lies in no
    // marked sequence of the object's own, where the object is closed and opened again;
    // failing that, before the object too.
    std::size_t at = j;
    bool split = false;
    if (places[j].own_block) {
        at = *places[j].own_block;
    } else if (places[j].in_text) {
        const std::size_t start = places[j].text_start;
        at = start;
        for (std::size_t p = places[j].shown ? j : start; p > start; --p) {
            const Place& here = places[p];
            if (!here.shown) break;
            if (here.marked == here.marked_at_text && (here.at_line_start || sets_line(ops[p].op))) {
                at = p;
                split = true;
                break;
            }
        }
    }
    const Place& place = places[at];
    const bool turned = place.ctm != pdf::identity_matrix;
    // An infinite determinant is refused too: its inverse would be all zeros.
    const auto undo = !turned ? std::optional<pdf::Matrix>(pdf::identity_matrix)
                      : std::isfinite(place.ctm.determinant()) ? pdf::invert(place.ctm)
                                                                 : std::nullopt;
    if (!undo) return std::nullopt;

    std::string out;
    out.reserve(after.size() + block.size() + 128);
    for (std::size_t k = 0; k < at; ++k) {
        out.append(ops[k].source);
        out += '\n';
    }
    if (split) out += "ET\n";
    if (turned) out += "q\n" + content::matrix_operator(*undo);
    out.append(block);
    if (turned) out += "Q\n";
    if (split) {
        out += "BT\n";
        for (double v : {place.line.a, place.line.b, place.line.c, place.line.d, place.line.e, place.line.f}) out += pdf::write_number(v) + ' ';
        out += "Tm\n";
    }
    for (std::size_t k = at; k < ops.size(); ++k) {
        out.append(ops[k].source);
        out += '\n';
    }
    return out;
}

}  // namespace core::paragraph
