// Stored blocks and text starts.
#include "core/paragraph/blocks.hpp"

#include "core/base/utf.hpp"
#include "core/content/walk.hpp"
#include "core/formscript/fields.hpp"
#include "core/paragraph/numbers.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"

#include <cmath>

namespace core::paragraph {

using content::Operator;

namespace {

// A block put under a transformation is drawn through its inverse, written to four
// decimals: what is left of the two is the identity to within their rounding.
bool is_identity(const pdf::Matrix& m) {
    // The scale and skew terms may be off by less than 0.001 and the shift by less than 0.01. A
    // scale of 3 undone by 0.3333 leaves 0.9999, which is off by 0.0001 and passes; a real shift
    // of half a unit does not.
    return std::abs(m.a - 1) < 1e-3 && std::abs(m.b) < 1e-3 && std::abs(m.c) < 1e-3 && std::abs(m.d - 1) < 1e-3 &&
           std::abs(m.e) < 0.01 && std::abs(m.f) < 0.01;
}

// Reads back the numbers write_text_block puts in the block's property dictionary. One missing or
// unusable number gives no layout at all rather than a partly filled one; find_stored_blocks still
// lists the block.
std::optional<LayoutParameters> block_layout(const content::ContentOperation& bdc) {
    if (bdc.operands.size() < 2) return std::nullopt;
    const auto* props = bdc.operands[1].dictionary();
    if (!props || props->empty()) return std::nullopt;
    // The first entry with the key decides: if its value is not a finite number the lookup fails
    // at once, without trying a later entry of the same name.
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
    // Written as "not greater than zero" so that a NaN is refused along with zero and negative
    // values.
    if (!(*w > 0) || !(*l > 0) || !(*s > 0)) return std::nullopt;
    LayoutParameters p;
    p.x = *x;
    p.w = *w;
    p.i = *i;
    p.l = *l;
    p.s = *s;
    // The fraction is dropped first, so 1.9 centres and 2.5 sets to the right. Whatever is neither
    // 1 nor 2 after that, such as 3 or -1, falls back to left alignment.
    const double whole = std::trunc(*a);
    p.align = whole == 1 ? 1 : whole == 2 ? 2 : 0;
    // The writer uses 0 for unjustified, 1 for justified and 2 for justified with a stretched last
    // line. Any other non-zero number reads as plain justified.
    p.justify = *j != 0;
    p.justify_last = *j == 2;
    return p;
}

// An array holding just numbers or empty strings moves the text position but paints nothing, so it
// does not count.
bool shows_string(const content::ContentOperation& op) {
    if (op.operands.empty()) return false;
    const auto* array = op.operands[0].array();
    if (!array) return false;
    for (const auto& item : *array)
        if (const auto* s = item.string(); s && !s->empty()) return true;
    return false;
}

}  // namespace

// Looks for the exact frame q, BDC, ..., EMC, Q. Starting at index 1 keeps the look back at ops[l
// - 1] in range.
std::vector<StoredBlock> find_stored_blocks(const std::vector<content::ContentOperation>& ops) {
    const std::size_t n = ops.size();
    std::vector<StoredBlock> blocks;
    if (n < 2) return blocks;
    // The current matrix after each operation.
    struct Matrices : content::ContentVisitor {
        std::vector<pdf::Matrix> after;
        pdf::CoreResult<void> operation(const content::WalkStep&, content::WalkState& state) override {
            after.push_back(state.ctm);
            return {};
        }
    } matrices;
    // Only its visitor could fail the walk, and it never does.
    (void)content::walk_content(ops, QPDFObjectHandle::newNull(), matrices);
    // Indexed by position in ops below, so the visitor has to add one matrix for each operation,
    // whatever its kind.
    const std::vector<pdf::Matrix>& after = matrices.after;
    std::size_t l = 1;
    while (l < n) {
        const auto& bdc = ops[l];
        const std::string* tag = bdc.op == Operator::BDC && !bdc.operands.empty() ? bdc.operands[0].name() : nullptr;
        if (!tag || *tag != kBlockTag || ops[l - 1].op != Operator::q || !is_identity(after[l]) || l + 1 >= n) {
            ++l;
            continue;
        }
        std::size_t e = l + 1;
        while (e < n && ops[e].op != Operator::EMC) ++e;
        // The Q must directly follow the first EMC. When it does not, the scan moves on by one
        // operation instead of jumping past the EMC, so a proper block that starts further in is
        // still found.
        if (e >= n || e + 1 >= n || ops[e + 1].op != Operator::Q) {
            ++l;
            continue;
        }
        StoredBlock block;
        block.layout = block_layout(bdc);
        // The origin set by the latest Tm, waiting for the TJ that will use it.
        std::optional<pdf::Point> pending;
        for (std::size_t i = l + 1; i < e; ++i) {
            const auto& op = ops[i];
            if (op.op == Operator::BT || op.op == Operator::ET || op.op == Operator::rg || op.op == Operator::Tz ||
                op.op == Operator::Tc || op.op == Operator::Tw || op.op == Operator::Ts || op.op == Operator::Tr)
                continue;
            if (op.op == Operator::Tf) {
                if (!op.operands.empty())
                    if (const auto* name = op.operands[0].name()) block.font_names.push_back(*name);
            } else if (op.op == Operator::Tm) {
                if (auto m = content::operands_matrix(op.operands)) {
                    // The matrix's e and f are where its text origin lands; the current matrix
                    // then takes that point to the page's default coordinates.
                    pending = pdf::transform_point(after[i], {(*m).e, (*m).f});
                    if (!block.first_origin) block.first_origin = pending;
                } else {
                    pending.reset();
                }
            } else if (op.op == Operator::TJ) {
                if (shows_string(op)) {
                    block.shows_no_text = false;
                    if (pending) block.line_origins.push_back(*pending);
                }
                // One Tm accounts for one TJ, even a TJ that shows nothing. A line that changes
                // font midway has several TJs but adds one origin, while a list line adds two,
                // since its marker and its text each get a Tm.
                pending.reset();
            } else {
                // An operator not handled above might paint something, so shows_no_text stays true
                // only for blocks built entirely from the known ones.
                block.shows_no_text = false;
            }
        }
        block.first_op = l - 1;
        block.last_op = e + 1;
        blocks.push_back(std::move(block));
        // Resumes after the Q, so no two blocks share an operation.
        l = e + 2;
    }
    return blocks;
}

namespace {

// Records where text showing starts after each line move, with the BaseFont of the state's font.
class TextStarts : public content::ContentVisitor {
public:
    explicit TextStarts(std::vector<TextStart>& records) : records_(records) {}

    pdf::CoreResult<void> operation(const content::WalkStep& step, content::WalkState& state) override {
        const Operator o = step.operation.op;
        // These two operators move to the next line and show text in one go, so they record
        // without waiting for the flag.
        if (o == Operator::Quote || o == Operator::DoubleQuote) {
            record(state);
        } else if (o == Operator::BT || o == Operator::Td || o == Operator::TD || o == Operator::Tm || o == Operator::TStar) {
            // Just arms the flag. The next show records and clears it, so several Tj in a row on
            // one line give one start.
            fresh_.back() = true;
        } else if ((o == Operator::Tj || o == Operator::TJ) && fresh_.back()) {
            record(state);
        }
        return {};
    }
    bool enter_form(const content::WalkStep&, const content::WalkState&) override { return true; }
    // A form gets its own flag, so text inside it cannot use up a line move made by the stream
    // that draws it.
    void begin_form(const content::WalkStep&, content::FormStream&) override { fresh_.push_back(false); }
    pdf::CoreResult<void> end_form(const content::WalkStep&) override {
        fresh_.pop_back();
        return {};
    }

private:
    void record(const content::WalkState& state) {
        // Cleared before the font is looked at: a line whose font is unusable is given up, not
        // recorded later from the middle.
        fresh_.back() = false;
        try {
            QPDFObjectHandle font = pdf::follow_references(state.text.font);
            if (!font.isDictionary()) return;
            auto base = pdf::name_entry(font, "/BaseFont");
            if (!base) return;
            // The rise belongs to text space, so it goes through the text matrix before the
            // current matrix. With a rise of 3 and a plain shift to (100, 700), the start is (100,
            // 703).
            const pdf::Point p = pdf::transform_point(state.text_matrix, {0, state.text.rise});
            records_.push_back({pdf::transform_point(state.ctm, p), base::utf8_sanitise(*base)});
        } catch (const std::exception&) {
            // a font that cannot be read adds nothing
        }
    }

    std::vector<TextStart>& records_;
    std::vector<bool> fresh_{false};  // one for each stream being walked
};

}  // namespace

void walk_text_starts(pdf::PdfDocument& doc, std::vector<TextStart>& records, std::string_view content,
                      QPDFObjectHandle resources, const pdf::Matrix& start) {
    // Adds to what `records` already holds. `start` serves as the initial matrix, which is what
    // puts the origins in page space.
    TextStarts starts(records);
    // Only its visitor could fail the walk, and it never does.
    (void)content::walk_content(content, resources, starts, content::GraphicsState{start, {}});
}

}  // namespace core::paragraph
