/*
 * Walks a content stream operation by operation, keeping the graphics and text state and showing
 * each step to a visitor. For each operation the state changes first, then the visitor sees it,
 * and only then may a form drawn by a "Do" be walked, by the same route with one more level of
 * depth. Each stream has its own stacks of open "q" and marked spans, so a form cannot close what
 * its drawing stream opened. The list of forms being walked is shared by all levels and stops
 * recursion.
 */
#include "core/content/walk.hpp"

#include "core/pdf/objects.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace core::content {

pdf::Matrix translation_matrix(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

QPDFObjectHandle resource_entry(QPDFObjectHandle resources, std::string_view category, const std::string& name) {
    // Following a reference can make qpdf read and parse the object, which may throw on a damaged
    // file; the caller then sees null, just as for a missing entry.
    try {
        resources = pdf::follow_references(resources);
        if (!resources.isDictionary()) return QPDFObjectHandle::newNull();
        auto group = pdf::follow_references(resources.getKey(pdf::pdf_key(category)));
        if (!group.isDictionary()) return QPDFObjectHandle::newNull();
        return pdf::follow_references(group.getKey("/" + name));
    } catch (const std::exception&) {
        return QPDFObjectHandle::newNull();
    }
}

namespace {

double number_or(std::span<const ContentOperand> operands, std::size_t i, double fallback) {
    if (i < operands.size())
        if (const double* n = operands[i].number()) return *n;
    return fallback;
}

// Unlike resource_entry, this tells an entry that is absent or not a stream (kind None) from one
// whose reading failed (Unreadable). The name is filled in before the lookup, so a visitor can
// still see what was asked for.
DrawnXObject drawn_xobject(QPDFObjectHandle resources, const ContentOperation& op) {
    DrawnXObject drawn;
    const std::string* name = op.operands.empty() ? nullptr : op.operands[0].name();
    if (!name) return drawn;
    drawn.name = *name;
    try {
        resources = pdf::follow_references(resources);
        if (!resources.isDictionary()) return drawn;
        auto group = pdf::follow_references(resources.getKey("/XObject"));
        if (!group.isDictionary()) return drawn;
        auto object = pdf::follow_references(group.getKey("/" + *name));
        if (!object.isStream()) return drawn;
        auto subtype = pdf::follow_references(object.getDict().getKey("/Subtype"));
        drawn.object = object;
        drawn.kind = subtype.isNameAndEquals("/Image") ? XObjectKind::Image
                     : subtype.isNameAndEquals("/Form") ? XObjectKind::Form
                                                        : XObjectKind::Other;
    } catch (const std::exception&) {
        // Clears the object so that an Unreadable result never carries a stream.
        drawn.object = QPDFObjectHandle::newNull();
        drawn.kind = XObjectKind::Unreadable;
    }
    return drawn;
}

// A form's /Matrix when it is six numbers, the identity otherwise.
pdf::Matrix form_matrix(QPDFObjectHandle dict) {
    auto array = pdf::follow_references(dict.getKey("/Matrix"));
    if (!array.isArray() || array.getArrayNItems() != 6) return pdf::identity_matrix;
    double m[6];
    for (int i = 0; i < 6; ++i) {
        auto item = pdf::follow_references(array.getArrayItem(i));
        // One bad entry discards the whole matrix rather than just that number. Errors thrown
        // while reading it are caught in read_form.
        if (!item.isNumber()) return pdf::identity_matrix;
        m[i] = item.getNumericValue();
    }
    return pdf::Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
}

// The bytes and matrix of a form to enter; nothing when it cannot be read.
struct ReadForm {
    std::string bytes;
    pdf::Matrix matrix = pdf::identity_matrix;
    QPDFObjectHandle resources;
};

std::optional<ReadForm> read_form(QPDFObjectHandle stream, QPDFObjectHandle drawing_resources) {
    try {
        ReadForm form;
        // The data is fully decoded before the form counts as entered, so a stream that cannot be
        // decoded leads to a refusal and not to a half-walked form.
        form.bytes = pdf::buffer_string(stream.getStreamData(qpdf_dl_all));
        auto dict = stream.getDict();
        form.matrix = form_matrix(dict);
        form.resources = pdf::follow_references(dict.getKey("/Resources"));
        // Only a missing or non-dictionary /Resources falls back to those of the drawing stream;
        // an empty dictionary counts as the form's own and hides them.
        if (!form.resources.isDictionary()) form.resources = drawing_resources;
        return form;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What one stream's walk keeps besides the state.
struct StreamFrame {
    // Parallel to saved_at: both are pushed by "q" and popped by "Q" together, and must stay the
    // same length.
    std::vector<GraphicsState> saved;
    std::vector<std::size_t> saved_at;  // the index of each saving "q"
    // The index of each BDC or BMC still open, innermost last.
    std::vector<std::size_t> marked;
};

class Walker {
public:
    explicit Walker(ContentVisitor& visitor) : visitor_(visitor) {}

    // The state is taken by value and the frame is local, so whatever a stream leaves open or
    // changed at its end is dropped and does not reach the stream that drew it.
    pdf::CoreResult<void> walk(std::span<const ContentOperation> ops, QPDFObjectHandle resources, WalkState state,
                               int depth) {
        StreamFrame frame;
        for (std::size_t i = 0; i < ops.size(); ++i)
            if (auto done = visit(ops[i], i, ops, resources, state, frame, depth); !done) return done;
        return {};
    }

    // The same, parsing one operation at a time: each step's `operations` is its own only.
    pdf::CoreResult<void> walk_streamed(std::string_view bytes, QPDFObjectHandle resources, WalkState state) {
        StreamFrame frame;
        OperationReader reader(bytes);
        for (std::size_t i = 0;; ++i) {
            auto op = reader.next();
            if (!op) return {};
            // The operation is gone after this step, so a visitor must not keep references to it.
            // Forms drawn from here are still parsed whole by draw_form.
            if (auto done = visit(*op, i, std::span(&*op, 1), resources, state, frame, 0); !done) return done;
        }
    }

private:
    pdf::CoreResult<void> visit(const ContentOperation& op, std::size_t i, std::span<const ContentOperation> ops,
                                QPDFObjectHandle resources, WalkState& state, StreamFrame& frame, int depth) {
        std::size_t closes = kNothingClosed;
        // Applied before the visitor is called, so at a "Q" or EMC the closed entry is already off
        // its stack and only `closes` tells where it began, while a BDC already finds itself last
        // in `marked`.
        const bool ignored = !apply(op, i, resources, state, frame, closes);
        DrawnXObject drawn;
        if (op.op == Operator::Do) drawn = drawn_xobject(resources, op);
        // The step refers to the frame's stack and to the local `drawn`, so it is valid only
        // during this visit. It stays good while a form is walked, because the form uses a frame
        // of its own.
        const WalkStep step{op,     i,      ops,     resources, depth, frame.saved.size(), frame.marked,
                            closes, ignored, op.op == Operator::Do ? &drawn : nullptr};
        if (auto done = visitor_.operation(step, state); !done) return done;
        // Asked after operation(), so the form starts from the state as the visitor left it.
        if (drawn.kind == XObjectKind::Form && visitor_.enter_form(step, state))
            if (auto done = draw_form(step, state, depth); !done) return done;
        return {};
    }

    // Changes the state as the operation says; false when its operands do not fit or it
    // has nothing to close. `closes` is set to the index of what a Q or EMC closes.
    static bool apply(const ContentOperation& op, std::size_t index, QPDFObjectHandle resources, WalkState& state,
                      StreamFrame& frame, std::size_t& closes) {
        const auto& operands = op.operands;
        switch (op.op) {
        case Operator::q:
            // Only the GraphicsState part is copied: the text matrices and in_text are not saved
            // by "q", and "Q" below leaves them alone.
            frame.saved.push_back(state);
            frame.saved_at.push_back(index);
            break;
        case Operator::Q:
            if (frame.saved.empty()) return false;
            static_cast<GraphicsState&>(state) = std::move(frame.saved.back());
            frame.saved.pop_back();
            closes = frame.saved_at.back();
            frame.saved_at.pop_back();
            break;
        case Operator::cm: {
            auto m = operands_matrix(operands);
            if (!m) return false;
            // The new matrix acts first and the old one after it. With a scale of 2 in force, "1 0
            // 0 1 10 0 cm" moves the origin by 20 in the outer space, not by 10.
            state.ctm = concat(*m, state.ctm);
            break;
        }
        case Operator::BT:
            state.text_matrix = state.line_matrix = pdf::identity_matrix;
            state.in_text = true;
            break;
        case Operator::ET:
            state.in_text = false;
            break;
        case Operator::Tm: {
            auto m = operands_matrix(operands);
            if (!m) return false;
            // Tm replaces both matrices and is not combined with the previous ones, so the next Td
            // counts from here.
            state.text_matrix = state.line_matrix = *m;
            break;
        }
        case Operator::Td:
            next_line(state, number_or(operands, 0, 0), number_or(operands, 1, 0));
            break;
        case Operator::TD:
            // "0 -14 TD" sets the leading to 14, so that a later T* moves down by the same 14.
            state.text.leading = -number_or(operands, 1, 0);
            next_line(state, number_or(operands, 0, 0), number_or(operands, 1, 0));
            break;
        case Operator::TStar:
        // The quote operators also show text. Their line move happens here, so the visitor finds
        // the text matrix at the start of the new line.
        case Operator::Quote:
            next_line(state, 0, -state.text.leading);
            break;
        case Operator::DoubleQuote:
            // The operands are word spacing, then character spacing, then the string; both
            // spacings stay in force afterwards.
            state.text.word_spacing = number_or(operands, 0, 0);
            state.text.char_spacing = number_or(operands, 1, 0);
            next_line(state, 0, -state.text.leading);
            break;
        case Operator::Tc:
            state.text.char_spacing = number_or(operands, 0, 0);
            break;
        case Operator::Tw:
            state.text.word_spacing = number_or(operands, 0, 0);
            break;
        case Operator::Tz:
            state.text.scale = number_or(operands, 0, 100);
            break;
        case Operator::TL:
            state.text.leading = number_or(operands, 0, 0);
            break;
        case Operator::Ts:
            state.text.rise = number_or(operands, 0, 0);
            break;
        case Operator::Tf: {
            const std::string* name = operands.empty() ? nullptr : operands[0].name();
            state.text.size = number_or(operands, 1, 0);
            state.text.font_name = name ? *name : std::string();
            // Resolved at once against this stream's resources, because the same name may mean
            // another font in a form that inherits this state.
            state.text.font = name ? resource_entry(resources, "/Font", *name) : QPDFObjectHandle::newNull();
            break;
        }
        case Operator::BDC:
        case Operator::BMC:
            frame.marked.push_back(index);
            break;
        case Operator::EMC:
            if (frame.marked.empty()) return false;
            closes = frame.marked.back();
            frame.marked.pop_back();
            break;
        default:
            // Operators that do not touch the tracked state count as applied, not as ignored.
            break;
        }
        return true;
    }

    // The offset is in the line's own space: from a line matrix of {2, 0, 0, 2, 100, 700}, a move
    // by (0, -14) gives y = 700 - 28 = 672. Copying the line matrix to the text matrix drops any
    // advance a visitor added for shown glyphs.
    static void next_line(WalkState& state, double tx, double ty) {
        state.line_matrix = concat(translation_matrix(tx, ty), state.line_matrix);
        state.text_matrix = state.line_matrix;
    }

    pdf::CoreResult<void> draw_form(const WalkStep& step, const WalkState& state, int depth) {
        QPDFObjectHandle stream = step.xobject->object;
        const pdf::ObjectId id = stream.getObjGen();
        // Only forms still open count, so one drawn twice in a row is walked twice, while A
        // drawing B drawing A is refused at the second A.
        if (std::find(open_.begin(), open_.end(), id) != open_.end())
            return visitor_.form_refused(step, FormRefusal::AlreadyOpen);
        // The walked content has depth 0, so a form may be walked at depth 12, but a form drawn
        // inside that one is refused.
        if (depth >= kMaxFormDepth) return visitor_.form_refused(step, FormRefusal::TooDeep);
        auto read = read_form(stream, step.resources);
        if (!read) return visitor_.form_refused(step, FormRefusal::Unreadable);
        const auto ops = parse_content(std::string_view(read->bytes));
        FormStream form{stream, read->resources, ops, read->matrix};
        // Must come before the walk: the form's resources and matrix are read back from `form`
        // below, so a visitor's replacement takes effect.
        visitor_.begin_form(step, form);

        // The form inherits the current matrix and text parameters, but starts outside any text
        // object with fresh text matrices, even if its "Do" stood between BT and ET.
        WalkState inner;
        static_cast<GraphicsState&>(inner) = state;
        inner.ctm = concat(form.matrix, state.ctm);
        open_.push_back(id);
        auto walked = walk(ops, form.resources, std::move(inner), depth + 1);
        // Popped before the error check so that the list matches the nesting again on both paths.
        // After an error end_form is not called.
        open_.pop_back();
        if (!walked) return walked;
        return visitor_.end_form(step);
    }

    ContentVisitor& visitor_;
    std::vector<pdf::ObjectId> open_;  // the forms being walked, outermost first
};

}  // namespace

pdf::CoreResult<void> walk_content(std::span<const ContentOperation> operations, QPDFObjectHandle resources,
                                   ContentVisitor& visitor, const GraphicsState& start) {
    WalkState state;
    // Only the graphics state comes from the caller; the text matrices start as the identity and
    // no text object is open.
    static_cast<GraphicsState&>(state) = start;
    return Walker(visitor).walk(operations, resources, std::move(state), 0);
}

pdf::CoreResult<void> walk_content(std::string_view bytes, QPDFObjectHandle resources, ContentVisitor& visitor,
                                   const GraphicsState& start) {
    // Steps point into this list, so it has to live until the walk returns.
    const auto operations = parse_content(bytes);
    return walk_content(operations, resources, visitor, start);
}

pdf::CoreResult<void> walk_content_streamed(std::string_view bytes, QPDFObjectHandle resources,
                                            ContentVisitor& visitor, const GraphicsState& start) {
    WalkState state;
    static_cast<GraphicsState&>(state) = start;
    return Walker(visitor).walk_streamed(bytes, resources, std::move(state));
}

}  // namespace core::content
