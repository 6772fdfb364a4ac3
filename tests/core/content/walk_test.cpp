/*
 * Runs content streams through the walker and checks what a visitor is told: the graphics and text
 * state after each operation, which operations are ignored, what a Q or EMC closes, and when forms
 * are entered or refused. A recording visitor copies each step into a list, and the tests compare
 * that list with values worked out by hand. Form cases draw from one small document whose object
 * numbers the resources rely on. The streamed walk is tested against the listed walk instead of
 * against fixed values.
 */
#include "core/content/walk.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace core;
using namespace core::content;

namespace {

// A copy of what the visitor saw at one operation. `index` and `closes` are positions within the
// operation's own stream, so they must be read together with `depth` once forms are involved.
struct Seen {
    std::string op;
    int depth = 0;
    pdf::Matrix ctm = pdf::identity_matrix;
    bool ignored = false;
    size_t index = 0;
    size_t closes = kNothingClosed;
};

// Records every operation and form event; enters every form.
class Recorder : public ContentVisitor {
public:
    // The walker calls this after applying the operation, so `state` already includes a cm or the
    // restoring done by a Q. A Do is reported before the operations of the form it enters. Ignored
    // operations arrive here too, with their flag set.
    pdf::CoreResult<void> operation(const WalkStep& step, WalkState& state) override {
        seen.push_back(
            {std::string(step.operation.keyword()), step.depth, state.ctm, step.ignored, step.index, step.closes});
        // Keeps the full state of the latest call, which after the walk is the state at the end of
        // the content. Its text fields are not in `seen`.
        last = state;
        if (step.operation.inline_image) inline_data.push_back(step.operation.inline_image->data);
        return {};
    }
    bool enter_form(const WalkStep&, const WalkState&) override { return true; }
    // Returning success lets the walk go on past the refused form, so one run can collect several
    // refusals. The depth is that of the Do, not of the form it names.
    pdf::CoreResult<void> form_refused(const WalkStep& step, FormRefusal why) override {
        refusals.push_back({why, step.depth});
        return {};
    }
    void begin_form(const WalkStep&, FormStream&) override { ++begun; }
    pdf::CoreResult<void> end_form(const WalkStep&) override {
        ++ended;
        return {};
    }

    std::vector<Seen> seen;
    WalkState last;
    std::vector<std::string> inline_data;
    std::vector<std::pair<FormRefusal, int>> refusals;
    int begun = 0;
    int ended = 0;
};

int max_depth(const Recorder& r) {
    int d = 0;
    for (const auto& s : r.seen) d = std::max(d, s.depth);
    return d;
}

}  // namespace

// Each sequence is judged by the state after its last operation. In the TD case the text starts at
// y = 20, TD moves down 14 and also sets the leading to 14, and T* moves down by that leading: 20
// - 14 - 14 = -8. ET leaves the text matrix as it was, while BT sets it back to identity.
TEST(WalkContent, GraphicsAndTextStateAfterEachSequence) {
    struct Case {
        const char* content;
        pdf::Matrix ctm;             // after the last operation
        pdf::Matrix text_matrix;     // after the last operation
        // Positions of the ignored operations. In `q Q Q 1 0 0 1 3 4 cm` the second Q has nothing
        // to restore, so the list is {2}.
        std::vector<size_t> ignored;
        size_t saved = 0;       // q's still open at the end
    } cases[] = {
        {"q 2 0 0 2 0 0 cm q 1 0 0 1 5 5 cm Q 0 0 m", {2, 0, 0, 2, 0, 0}, pdf::identity_matrix, {}, 1},
        {"q 2 0 0 2 0 0 cm Q", pdf::identity_matrix, pdf::identity_matrix, {}, 0},
        // A Q with no q of its own is ignored: the matrix set before it stays.
        {"1 0 0 1 3 4 cm Q", {1, 0, 0, 1, 3, 4}, pdf::identity_matrix, {1}, 0},
        {"q Q Q 1 0 0 1 3 4 cm", {1, 0, 0, 1, 3, 4}, pdf::identity_matrix, {2}, 0},
        // cm and Tm need six numbers; the others are left out.
        {"1 0 0 1 3 cm 2 0 0 2 0 0 cm", {2, 0, 0, 2, 0, 0}, pdf::identity_matrix, {0}, 0},
        {"1 0 0 1 /X 5 6 cm", pdf::identity_matrix, pdf::identity_matrix, {0}, 0},
        {"BT 1 0 0 1 10 20 Tm 0 -14 TD T* ET", pdf::identity_matrix, {1, 0, 0, 1, 10, -8}, {}, 0},
        {"BT 1 0 0 1 10 20 Tm 1 0 0 Tm ET", pdf::identity_matrix, {1, 0, 0, 1, 10, 20}, {2}, 0},
        // The text matrix is not part of what q saves.
        {"BT q 5 6 Td Q ET", pdf::identity_matrix, {1, 0, 0, 1, 5, 6}, {}, 0},
        {"BT 2 0 0 2 0 0 Tm 3 4 Td BT ET", pdf::identity_matrix, pdf::identity_matrix, {}, 0},
        {"EMC /Tag BMC EMC", pdf::identity_matrix, pdf::identity_matrix, {0}, 0},
    };
    for (const auto& c : cases) {
        Recorder r;
        ASSERT_TRUE(walk_content(std::string_view(c.content), QPDFObjectHandle::newNull(), r)) << c.content;
        EXPECT_EQ(r.last.ctm, c.ctm) << c.content;
        EXPECT_EQ(r.last.text_matrix, c.text_matrix) << c.content;
        std::vector<size_t> ignored;
        // These sequences draw no forms, so a position in `seen` is also the position in the
        // stream.
        for (size_t i = 0; i < r.seen.size(); ++i)
            if (r.seen[i].ignored) ignored.push_back(i);
        EXPECT_EQ(ignored, c.ignored) << c.content;
    }
}

TEST(WalkContent, TextStateIsSavedAndRestored) {
    Recorder r;
    // Six text settings change between q and Q and must all fall back to their starting values,
    // where the scale is 100 and not 0. The closing Tc shows that settings still take effect after
    // the restore.
    ASSERT_TRUE(walk_content(std::string_view("q 3 Tc 4 Tw 50 Tz 12 TL 2 Ts /F1 9 Tf Q 7 Tc"),
                             QPDFObjectHandle::newNull(), r));
    EXPECT_EQ(r.last.text.char_spacing, 7);
    EXPECT_EQ(r.last.text.word_spacing, 0);
    EXPECT_EQ(r.last.text.scale, 100);
    EXPECT_EQ(r.last.text.leading, 0);
    EXPECT_EQ(r.last.text.size, 0);
    EXPECT_EQ(r.last.text.font_name, "");

    Recorder quote;
    // The double-quote operator takes word spacing, character spacing and a string, then moves to
    // the next line before showing it. With a leading of 10 that puts y at -10. The x stays 0, so
    // the walker does not advance the matrix by the width of the shown text.
    ASSERT_TRUE(walk_content(std::string_view("BT /F1 9 Tf 10 TL 1 2 (a) \" ET"), QPDFObjectHandle::newNull(), quote));
    EXPECT_EQ(quote.last.text.word_spacing, 1);
    EXPECT_EQ(quote.last.text.char_spacing, 2);
    EXPECT_EQ(quote.last.text.font_name, "F1");
    EXPECT_EQ(quote.last.text.size, 9);
    EXPECT_EQ(quote.last.text_matrix, (pdf::Matrix{1, 0, 0, 1, 0, -10}));
}

TEST(WalkContent, InlineImageDataHoldingEIIsOneOperation) {
    Recorder r;
    // 4 x 1 samples of 8 bits make 4 bytes of data, `aEIb`, with an EI in the middle that must not
    // end the image. The newline before the real EI is not part of the data. The cm behind it
    // shows that parsing resumes at the right place.
    ASSERT_TRUE(walk_content(std::string_view("BI /W 4 /H 1 /BPC 8 /CS /G ID aEIb\nEI 1 0 0 1 7 7 cm"),
                             QPDFObjectHandle::newNull(), r));
    ASSERT_EQ(r.seen.size(), 2u);
    EXPECT_EQ(r.seen[0].op, "BI");
    EXPECT_EQ(r.inline_data, (std::vector<std::string>{"aEIb"}));
    EXPECT_EQ(r.last.ctm, (pdf::Matrix{1, 0, 0, 1, 7, 7}));
}

namespace {

// Page resources name: /Self 5 (a form that draws itself), /Chain 6 (the first of 14 forms
// each drawing the next), /Scaled 20 (a form with a Matrix and no Resources, drawing /Broken
// through the page's), /Broken 21 (a form whose data does not decode).
pdf::PdfDocument forms_document() {
    // Objects are numbered from 1 in list order, and both the references here and `page_resources`
    // use those numbers. Inserting an object in the middle would shift the later ones and make
    // names point at the wrong form.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
        test::stream_object(""),
        test::stream_object("1 0 0 1 1 0 cm /Self Do",
                            "/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Self 5 0 R >> >>"),
    };
    // Step k makes object 6 + k, which draws object 7 + k, so the chain covers 6 to 19. The last
    // one paints no form and ends the chain. Its length must exceed kMaxFormDepth, or the TooDeep
    // case would never be reached.
    for (int k = 0; k < 14; ++k) {
        const std::string next = std::to_string(7 + k);
        objects.push_back(test::stream_object(
            k == 13 ? "0 0 m" : "1 0 0 1 0 1 cm /N Do",
            "/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /N " + next + " 0 R >> >>"));
    }
    objects.push_back(
        test::stream_object("0 0 m /Broken Do", "/Subtype /Form /BBox [0 0 1 1] /Matrix [2 0 0 2 10 10]"));
    objects.push_back(test::stream_object("not deflated", "/Subtype /Form /BBox [0 0 1 1] /Filter /FlateDecode"));
    return test::parse(test::make_pdf(objects, "/Root 1 0 R"));
}

// Builds the dictionary to hand to the walker directly; the page object itself has none. Its
// entries refer to objects owned by `doc`, which must outlive the walk.
QPDFObjectHandle page_resources(pdf::PdfDocument& doc) {
    auto xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Self", doc.qpdf().getObject(5, 0));
    xobjects.replaceKey("/Chain", doc.qpdf().getObject(6, 0));
    xobjects.replaceKey("/Scaled", doc.qpdf().getObject(20, 0));
    xobjects.replaceKey("/Broken", doc.qpdf().getObject(21, 0));
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    return resources;
}

}  // namespace

// A form is refused while it is still open, not for the rest of the walk: `/Self Do /Self Do`
// walks it twice and refuses the inner Do each time. A refused form counts neither as begun nor as
// ended, and a name that is not in the resources is no refusal at all.
TEST(WalkContent, FormsEnteredOnceAtMostTwelveDeep) {
    auto doc = forms_document();
    struct Case {
        const char* content;
        int deepest;
        std::vector<std::pair<FormRefusal, int>> refusals;
        int forms_walked;
    } cases[] = {
        // The form's own Do is not entered again.
        {"/Self Do", 1, {{FormRefusal::AlreadyOpen, 1}}, 1},
        {"/Self Do /Self Do", 1, {{FormRefusal::AlreadyOpen, 1}, {FormRefusal::AlreadyOpen, 1}}, 2},
        {"/Chain Do", kMaxFormDepth, {{FormRefusal::TooDeep, kMaxFormDepth}}, kMaxFormDepth},
        {"/Broken Do", 0, {{FormRefusal::Unreadable, 0}}, 0},
        {"/Missing Do", 0, {}, 0},
    };
    for (const auto& c : cases) {
        Recorder r;
        ASSERT_TRUE(walk_content(std::string_view(c.content), page_resources(doc), r)) << c.content;
        EXPECT_EQ(max_depth(r), c.deepest) << c.content;
        EXPECT_EQ(r.refusals, c.refusals) << c.content;
        EXPECT_EQ(r.begun, c.forms_walked) << c.content;
        EXPECT_EQ(r.ended, c.forms_walked) << c.content;
    }
}

TEST(WalkContent, FormStartsFromItsDoAndGivesTheStateBack) {
    auto doc = forms_document();
    Recorder r;
    // The walk starts from a given matrix, a shift by (0, 3), instead of identity. The eight steps
    // are Tf, q, cm, Do, then m and Do inside the form, then m and Q back on the page.
    ASSERT_TRUE(walk_content(std::string_view("/F1 9 Tf q 1 0 0 1 5 0 cm /Scaled Do 0 0 m Q"), page_resources(doc), r,
                             GraphicsState{{1, 0, 0, 1, 0, 3}, {}}));
    ASSERT_EQ(r.seen.size(), 8u);
    EXPECT_EQ(r.seen[4].op, "m");
    EXPECT_EQ(r.seen[4].depth, 1);
    // The offset adds up as (10, 10) from the form, (5, 0) from the cm and (0, 3) from the start,
    // giving (15, 13).
    EXPECT_EQ(r.seen[4].ctm, (pdf::Matrix{2, 0, 0, 2, 15, 13}));  // the form's Matrix, then the Do's
    // Without Resources of its own the form draws with those of the page.
    EXPECT_EQ(r.refusals, (std::vector<std::pair<FormRefusal, int>>{{FormRefusal::Unreadable, 1}}));
    EXPECT_EQ(r.seen[6].depth, 0);
    // The form's scale of 2 is gone once it ends, though it contains no Q. After the page's own Q
    // the cm is undone as well, while the font set before the q remains.
    EXPECT_EQ(r.seen[6].ctm, (pdf::Matrix{1, 0, 0, 1, 5, 3}));
    EXPECT_EQ(r.last.ctm, (pdf::Matrix{1, 0, 0, 1, 0, 3}));
    EXPECT_EQ(r.last.text.font_name, "F1");
}

// The S is the third of four operations, so three calls show that the walk stops at once, and the
// visitor's own error must come back unchanged.
TEST(WalkContent, VisitorErrorEndsTheWalk) {
    struct Stopper : ContentVisitor {
        int calls = 0;
        pdf::CoreResult<void> operation(const WalkStep& step, WalkState&) override {
            ++calls;
            if (step.operation.op == Operator::S) return std::unexpected(pdf::CoreError::internal("stop"));
            return {};
        }
    } stopper;
    auto walked = walk_content(std::string_view("0 0 m 1 1 l S 2 2 m"), QPDFObjectHandle::newNull(), stopper);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().text, "stop");
    EXPECT_EQ(stopper.calls, 3);
}

// Walked as it is parsed, a stream gives the same steps, states and forms as walked from its
// list of operations.
TEST(WalkContent, StreamedWalkSeesWhatTheListedWalkSees) {
    auto doc = forms_document();
    // Between them these cover nested and unmatched q and Q, operands of the wrong kind, text and
    // marked content, an inline image, an array operand, forms entered and refused, and empty
    // content.
    const char* contents[] = {
        "q 2 0 0 2 0 0 cm q 1 0 0 1 5 5 cm Q 0 0 m",
        "q Q Q 1 0 0 1 3 4 cm",
        "1 0 0 1 /X 5 6 cm BT 1 0 0 1 10 20 Tm 0 -14 TD T* ET EMC /Tag BMC EMC",
        "BI /W 4 /H 1 /BPC 8 /CS /G ID aEIb\nEI 1 0 0 1 7 7 cm [ (a) 3 ] TJ",
        "/F1 9 Tf q 1 0 0 1 5 0 cm /Scaled Do 0 0 m Q /Self Do /Chain Do /Missing Do",
        "",
    };
    for (const char* content : contents) {
        Recorder listed, streamed;
        ASSERT_TRUE(walk_content(std::string_view(content), page_resources(doc), listed)) << content;
        ASSERT_TRUE(walk_content_streamed(std::string_view(content), page_resources(doc), streamed)) << content;
        // Must hold before the loop, which indexes both lists by the length of one.
        ASSERT_EQ(streamed.seen.size(), listed.seen.size()) << content;
        for (size_t i = 0; i < listed.seen.size(); ++i) {
            EXPECT_EQ(streamed.seen[i].op, listed.seen[i].op) << content << " #" << i;
            EXPECT_EQ(streamed.seen[i].depth, listed.seen[i].depth) << content << " #" << i;
            EXPECT_EQ(streamed.seen[i].ctm, listed.seen[i].ctm) << content << " #" << i;
            EXPECT_EQ(streamed.seen[i].ignored, listed.seen[i].ignored) << content << " #" << i;
            EXPECT_EQ(streamed.seen[i].index, listed.seen[i].index) << content << " #" << i;
            EXPECT_EQ(streamed.seen[i].closes, listed.seen[i].closes) << content << " #" << i;
        }
        EXPECT_EQ(streamed.inline_data, listed.inline_data) << content;
        EXPECT_EQ(streamed.refusals, listed.refusals) << content;
        EXPECT_EQ(streamed.begun, listed.begun) << content;
        EXPECT_EQ(streamed.last.text_matrix, listed.last.text_matrix) << content;
    }
}

// A Q names the q it restores and an EMC the BDC or BMC it ends, both of their own stream;
// what closes nothing there names nothing.
TEST(WalkContent, QAndEmcNameWhatTheyClose) {
    constexpr size_t none = kNothingClosed;
    struct Case {
        const char* content;
        std::vector<size_t> closes;
    };
    // In the first case the Q at 5 closes the q at 3, and the Q at 9 closes the q at 1 although
    // two marked spans are open. The EMCs at 10 and 11 then close 8 and 7, innermost first. Saved
    // states and marked spans are thus matched independently, and may overlap as in the third
    // case.
    const std::vector<Case> cases = {
        {"Q q BT q ET Q EMC /P BMC /S <<>> BDC Q EMC EMC Q",
         {none, none, none, none, none, 3, none, none, none, 1, 8, 7, none}},
        {"q q Q q Q Q Q", {none, none, 1, none, 3, 0, none}},
        {"/A BMC q EMC EMC Q", {none, none, 0, none, 1}},
    };
    for (const auto& c : cases) {
        Recorder r;
        ASSERT_TRUE(walk_content(std::string_view(c.content), QPDFObjectHandle::newNull(), r)) << c.content;
        std::vector<size_t> closes;
        for (const auto& seen : r.seen) closes.push_back(seen.closes);
        EXPECT_EQ(closes, c.closes) << c.content;
    }

    // A form's Q cannot restore the q open around its Do, nor its EMC end a span there.
    auto doc = test::parse(test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>", test::stream_object(""),
         test::stream_object("Q q EMC Q", "/Subtype /Form /BBox [0 0 1 1]")},
        "/Root 1 0 R"));
    auto xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Fm", doc.qpdf().getObject(5, 0));
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    Recorder r;
    ASSERT_TRUE(walk_content(std::string_view("q /P BMC /Fm Do EMC Q"), resources, r));
    // Depth is needed to tell positions apart, as each stream counts from 0. The form's last Q
    // gives {1, 1}, its own q, while the page's EMC gives {0, 1}, the BMC. The form's first Q and
    // its EMC close nothing, so the page's span and q are still open for the final {0, 1} and {0,
    // 0}.
    std::vector<std::pair<int, size_t>> closes;
    for (const auto& seen : r.seen) closes.emplace_back(seen.depth, seen.closes);
    EXPECT_EQ(closes, (std::vector<std::pair<int, size_t>>{
                          {0, none}, {0, none}, {0, none}, {1, none}, {1, none}, {1, none}, {1, 1}, {0, 1}, {0, 0}}));
}
