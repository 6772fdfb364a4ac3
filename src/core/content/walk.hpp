// One walk over a content stream's operations that keeps the graphics and text state, enters
// the form XObjects the content draws when asked to, and shows every operation to a visitor.
// The picture scan, size reduction, the paragraph readers, redaction and the q/Q balance are
// all visitors of it, so that bad content reads the same way everywhere:
// - "Q" without a "q" of its own stream is ignored, as readers ignore it;
// - "cm" and "Tm" without six numbers are ignored;
// - a missing or non-number operand of Tc, Tw, Tz, TL, Ts, Td, TD, Tf and '"' reads as 0
//   (Tz as 100); "Tf" without a name leaves no font;
// - "EMC" without an open "BDC"/"BMC" of its own stream is ignored;
// - a form is entered at most kMaxFormDepth deep and never while it is already being walked.
#pragma once

#include "core/content/content.hpp"
#include "core/pdf/error.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace core::content {

// The text state parameters; q saves them with the rest of the graphics state.
struct TextState {
    double char_spacing = 0;  // Tc
    double word_spacing = 0;  // Tw
    double scale = 100;       // Tz, in percent
    double leading = 0;       // TL
    double size = 0;          // of Tf
    double rise = 0;          // Ts
    std::string font_name;    // Tf's resource name; empty before a Tf
    // That name's entry in the resources of the stream that chose it (forms drawn later keep
    // it, whatever their own resources hold); null when there is none.
    QPDFObjectHandle font;
};

// What "q" saves and "Q" restores; a form starts with the state of its "Do".
struct GraphicsState {
    pdf::Matrix ctm = pdf::identity_matrix;
    TextState text;
};

struct WalkState : GraphicsState {
    pdf::Matrix text_matrix = pdf::identity_matrix;  // not saved by q; BT resets it
    pdf::Matrix line_matrix = pdf::identity_matrix;  // the start of the current line
    bool in_text = false;                  // between BT and ET
};

enum class XObjectKind { None, Image, Form, Other, Unreadable };

// The XObject a "Do" names in the resources of its stream.
struct DrawnXObject {
    std::string name;         // without the slash; empty when the operand is not a name
    QPDFObjectHandle object;  // the stream, for Image, Form and Other
    XObjectKind kind = XObjectKind::None;  // None: no such stream; Unreadable: reading it failed
};

inline constexpr std::size_t kNothingClosed = static_cast<std::size_t>(-1);

// One operation as the visitor sees it, after its change to the state.
struct WalkStep {
    const ContentOperation& operation;
    std::size_t index;                             // among the operations of its stream
    std::span<const ContentOperation> operations;  // the whole stream
    QPDFObjectHandle resources;                    // the stream's
    int depth;                                     // 0 for the walked content, 1 in a form it draws...
    std::size_t saved;                             // "q"s of this stream still open
    std::span<const std::size_t> marked;           // indices of this stream's open BDC/BMC
    std::size_t closes;                            // a Q's "q", an EMC's BDC/BMC; else kNothingClosed
    bool ignored;                                  // the operation did not fit and changed nothing
    const DrawnXObject* xobject;                   // for "Do" only
};

// The content of a form about to be walked.
struct FormStream {
    QPDFObjectHandle stream;
    // Its own Resources, or those of the stream that draws it; a visitor may put a copy in
    // their place that it changes while the form is walked.
    QPDFObjectHandle resources;
    std::span<const ContentOperation> operations;
    pdf::Matrix matrix = pdf::identity_matrix;  // its /Matrix, already applied to the state
};

enum class FormRefusal { TooDeep, AlreadyOpen, Unreadable };

inline constexpr int kMaxFormDepth = 12;

class ContentVisitor {
public:
    virtual ~ContentVisitor() = default;
    // Every operation in stream order. The walker does not measure glyphs: the visitor of a
    // text-showing operator may move the text matrix by what it shows. An error ends the
    // walk with it.
    virtual pdf::CoreResult<void> operation(const WalkStep& step, WalkState& state) = 0;
    // After the operation of a "Do" whose XObject is a form: whether to walk the form now.
    virtual bool enter_form(const WalkStep&, const WalkState&) { return false; }
    // A form the visitor would enter that cannot be; an error ends the walk.
    virtual pdf::CoreResult<void> form_refused(const WalkStep&, FormRefusal) { return {}; }
    virtual void begin_form(const WalkStep&, FormStream&) {}
    // Once the form's operations are walked; the state is back to that of its "Do".
    virtual pdf::CoreResult<void> end_form(const WalkStep&) { return {}; }
};

// Walks the operations with `resources` (null for none). Errors are the visitor's; the
// walker's own reading of objects never throws, the visitor's exceptions pass through.
pdf::CoreResult<void> walk_content(std::span<const ContentOperation> operations, QPDFObjectHandle resources,
                                   ContentVisitor& visitor, const GraphicsState& start = {});
pdf::CoreResult<void> walk_content(std::string_view bytes, QPDFObjectHandle resources, ContentVisitor& visitor,
                                   const GraphicsState& start = {});
// The same without the stream's list of operations: a step's `operations` is its own only
// (its index still counts from the stream's start), for a visitor that never looks around.
pdf::CoreResult<void> walk_content_streamed(std::string_view bytes, QPDFObjectHandle resources,
                                            ContentVisitor& visitor, const GraphicsState& start = {});

// The matrix (x, y) → (x + tx, y + ty).
pdf::Matrix translation_matrix(double tx, double ty);

// The resource of the category ("/Font", "/XObject", ...) under the name (without the
// slash), references followed; null when there is none or it cannot be read.
QPDFObjectHandle resource_entry(QPDFObjectHandle resources, std::string_view category, const std::string& name);

}  // namespace core::content
