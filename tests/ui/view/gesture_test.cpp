// Finished page gestures carried out by tool mode: the coordinate rules they share, the
// selections and marks they leave, the comments they add and the comment move as undoable
// edits, the dialogs they open, and the requests kept for builders still to come.
#include "ui/view/gesture.hpp"

#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "ui/app.hpp"
#include "ui/canvas/gesture.hpp"
#include "ui/dialogs/dialogs.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

using ui::view::Point;
using ui::view::Rect;

core::pdf::PageGeometry geometry(int rotation) {
    core::pdf::PageGeometry g;
    g.crop_box = {10, 20, 610, 820};
    g.rotation = rotation;
    return g;
}

// Page 1 (3) carries an ink comment (4), a line (5) whose L is a reference (6), a highlight
// (7), a comment without a rectangle (8), and a comment whose Rect is not numbers (9).
std::string annotated_pdf() {
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 7 0 R 8 0 R 9 0 R] >>",
            "<< /Type /Annot /Subtype /Ink /Rect [10 10 50 50] /InkList [[10 10 20 20] [30 30 40 40]] /BS << /W 2 >> >>",
            "<< /Type /Annot /Subtype /Line /Rect [100 100 200 200] /L 6 0 R >>",
            "[100 100 200 200]",
            "<< /Type /Annot /Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [0 10 10 10 0 0 10 0] /C [1 1 0] >>",
            "<< /Type /Annot /Subtype /Text /Contents (x) >>",
            "<< /Type /Annot /Subtype /Text /Rect [(a) 1 2 3] >>",
        },
        "/Root 1 0 R");
}

std::vector<double> numbers(QPDFObjectHandle array) {
    std::vector<double> out;
    for (auto& item : array.getArrayAsVector()) {
        if (item.isArray())
            for (auto& inner : item.getArrayAsVector()) out.push_back(*core::pdf::number_value(inner));
        else
            out.push_back(*core::pdf::number_value(item));
    }
    return out;
}

struct Gestures : ::testing::Test {
    ui::App app;

    void SetUp() override {
        auto doc = ui::view::document_record(test::parse(annotated_pdf()), "a.pdf", std::nullopt);
        ASSERT_TRUE(doc.has_value());
        app.active = std::move(*doc);
        app.tool = ui::Tool::Comment;
        app.user_name = "Ann";
    }
    ui::view::Document& doc() { return *app.active; }
    void apply(ui::view::PageGesture gesture) {
        app.gesture() = std::move(gesture);
        ui::canvas::apply_page_gesture(app, doc());
        EXPECT_TRUE(std::holds_alternative<ui::view::NoGesture>(app.gesture()));  // consumed
    }
    QPDFObjectHandle object(int number) { return doc().pdf.qpdf().getObject(number, 0); }
    // The comment added last to the page, as the saved bytes hold it.
    QPDFObjectHandle saved_last_comment() {
        saved = test::parse(*doc().bytes);
        auto annots = saved->qpdf().getObject(3, 0).getKey("/Annots").getArrayAsVector();
        return annots.empty() ? QPDFObjectHandle::newNull() : annots.back();
    }
    std::optional<core::pdf::PdfDocument> saved;

    // A layer of one line of four glyphs, each 25 wide and 10 high, from (100, 700).
    void give_text_layer() {
        core::render::PageText text;
        for (int i = 0; i < 4; ++i) {
            core::render::Glyph g;
            g.text = "abcd"[i];
            g.size = 10;
            const double x = 100 + 25 * i;
            g.quad = {{{x, 700}, {x + 25, 700}, {x + 25, 710}, {x, 710}}};
            text.glyphs.push_back(g);
        }
        text.lines = core::render::build_lines(text.glyphs);
        doc().text_layers[0] = std::make_shared<const core::render::PageText>(std::move(text));
    }
};

}  // namespace

TEST(GestureCoordinates, ViewAndPageSpaceForTheFourRotations) {
    struct Case {
        int rotation;
        Point page, view;
    } cases[] = {
        {0, {110, 720}, {100, 100}},
        {45, {110, 720}, {100, 100}},  // anything else counts as none
        {90, {110, 720}, {700, 100}},
        {180, {110, 720}, {500, 700}},
        {270, {110, 720}, {100, 500}},
    };
    for (const auto& c : cases) {
        auto v = ui::view::page_to_view(geometry(c.rotation), c.page);
        EXPECT_DOUBLE_EQ(v.x, c.view.x) << c.rotation;
        EXPECT_DOUBLE_EQ(v.y, c.view.y) << c.rotation;
        auto back = ui::view::view_to_page(geometry(c.rotation), v);
        EXPECT_DOUBLE_EQ(back.x, c.page.x) << c.rotation;
        EXPECT_DOUBLE_EQ(back.y, c.page.y) << c.rotation;
    }
    // On a page turned by 90 a drag from (10, 20) to (110, 70) covers x0 + 20 to x0 + 70 and
    // y0 + 10 to y0 + 110.
    EXPECT_EQ(ui::view::view_rect_to_page(geometry(90), {10, 20}, {110, 70}), (Rect{30, 30, 80, 130}));
    EXPECT_EQ(ui::view::view_rect_to_page(geometry(0), {110, 70}, {10, 20}), (Rect{20, 750, 120, 800}));
}

TEST(GestureCoordinates, ClickOrDragAndTheMovementThreshold) {
    EXPECT_TRUE(ui::view::is_click({0, 0}, {3.9, 3.9}));
    EXPECT_TRUE(ui::view::is_click({5, 5}, {1.1, 1.1}));
    EXPECT_FALSE(ui::view::is_click({0, 0}, {3.9, 10}));
    EXPECT_FALSE(ui::view::is_click({0, 0}, {4, 0}));
    EXPECT_FALSE(ui::view::moved_enough({0, 0}, {0.2, 0.2}));
    EXPECT_FALSE(ui::view::moved_enough({0, 0}, {0.25, -0.25}));
    EXPECT_TRUE(ui::view::moved_enough({0, 0}, {0.4, 0.2}));
}

TEST(GestureCoordinates, PictureScaleIsHeldWithinItsBounds) {
    const core::content::Quad square = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    EXPECT_DOUBLE_EQ(ui::view::picture_scale(square, 2, {20, 20}), 2);
    EXPECT_DOUBLE_EQ(ui::view::picture_scale(square, 2, {1000, 1000}), 50);  // 100 times: held at 50
    EXPECT_DOUBLE_EQ(ui::view::picture_scale(square, 2, {0, 0}), 0.02);      // onto the opposite corner
    EXPECT_DOUBLE_EQ(ui::view::picture_scale(square, 0, {5, 5}), 0.5);
}

TEST_F(Gestures, MovingACommentMovesAllItsPointsAsOneEdit) {
    apply(ui::view::MoveCommentGesture{0, 4, 0, {100, 100}, {105, 97}});
    EXPECT_EQ(numbers(object(4).getKey("/Rect")), (std::vector<double>{15, 7, 55, 47}));
    EXPECT_EQ(numbers(object(4).getKey("/InkList")), (std::vector<double>{15, 7, 25, 17, 35, 27, 45, 37}));
    EXPECT_EQ(doc().undo.size(), 1u);
    EXPECT_TRUE(doc().modified);

    apply(ui::view::MoveCommentGesture{0, 5, 0, {0, 0}, {5, -3}});
    EXPECT_EQ(numbers(object(5).getKey("/L")), (std::vector<double>{105, 97, 205, 197}));
    EXPECT_FALSE(object(5).getKey("/L").isIndirect());  // the value now lives in the annotation
    apply(ui::view::MoveCommentGesture{0, 7, 0, {0, 0}, {1, 1}});
    EXPECT_EQ(numbers(object(7).getKey("/QuadPoints")), (std::vector<double>{1, 11, 11, 11, 1, 1, 11, 1}));
    EXPECT_EQ(doc().undo.size(), 3u);

    // The moves reach the saved file.
    auto reread = test::parse(*doc().bytes);
    EXPECT_EQ(numbers(reread.qpdf().getObject(4, 0).getKey("/Rect")), (std::vector<double>{15, 7, 55, 47}));

    // Undo takes back one move.
    ASSERT_TRUE(ui::undo_redo_document(doc(), ui::UndoDirection::Undo, app.status, app.clock));
    EXPECT_EQ(numbers(object(7).getKey("/QuadPoints")), (std::vector<double>{0, 10, 10, 10, 0, 0, 10, 0}));
    EXPECT_EQ(numbers(object(5).getKey("/L")), (std::vector<double>{105, 97, 205, 197}));
}

TEST_F(Gestures, CommentMovesThatDoNothingOrFail) {
    apply(ui::view::MoveCommentGesture{0, 4, 0, {0, 0}, {0.2, 0.2}});  // a tremor
    EXPECT_TRUE(doc().undo.empty());
    EXPECT_FALSE(app.status.has_value());

    for (int broken : {8, 9}) {
        apply(ui::view::MoveCommentGesture{0, static_cast<std::uint32_t>(broken), 0, {0, 0}, {5, 5}});
        ASSERT_TRUE(app.status.has_value());
        EXPECT_TRUE(app.status->error);
        EXPECT_EQ(app.status->text, "annotation has no rectangle");
        EXPECT_TRUE(doc().undo.empty());  // left as it was
    }
    // An object that is no dictionary.
    apply(ui::view::MoveCommentGesture{0, 6, 0, {0, 0}, {5, 5}});
    EXPECT_TRUE(doc().undo.empty());
    EXPECT_EQ(numbers(object(6)), (std::vector<double>{100, 100, 200, 200}));
}

TEST_F(Gestures, TextSelectionsByMode) {
    give_text_layer();
    app.tool_mode = ui::ToolMode::Select;
    apply(ui::view::TextSelectGesture{0, 3, 1});
    auto* text = std::get_if<ui::TextSelection>(&app.selection);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->first, 1u);
    EXPECT_EQ(text->last, 3u);

    // One glyph only, or no text layer yet: nothing.
    app.selection = ui::NoSelection{};
    apply(ui::view::TextSelectGesture{0, 2, 2});
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(app.selection));
    doc().text_layers.clear();
    apply(ui::view::TextSelectGesture{0, 0, 3});
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(app.selection));

    // Mark text: the line's box shrunk by min(2 %, 0.4) across and 14 % up and down.
    give_text_layer();
    app.tool_mode = ui::ToolMode::MarkText;
    apply(ui::view::TextSelectGesture{0, 0, 3});
    ASSERT_EQ(doc().redaction_marks.size(), 1u);
    const core::pdf::Rect& r = doc().redaction_marks[0].rect;
    EXPECT_NEAR(r.x0, 100.4, 1e-9);
    EXPECT_NEAR(r.x1, 199.6, 1e-9);
    EXPECT_NEAR(r.y0, 701.4, 1e-9);
    EXPECT_NEAR(r.y1, 708.6, 1e-9);

    // Markup: one undoable comment of the ribbon's kind over the selected glyphs only.
    app.tool_mode = ui::ToolMode::Markup;
    app.tool_colour = {255, 0, 0};
    const char* kinds[] = {"/Highlight", "/Underline", "/StrikeOut", "/Squiggly"};
    for (std::uint8_t kind = 0; kind < 4; ++kind) {
        app.tool_variant = kind;
        give_text_layer();  // an edit drops the page's text layer until it is read again
        apply(ui::view::TextSelectGesture{0, 0, 1});
        ASSERT_EQ(doc().undo.size(), kind + 1u);
        auto markup = saved_last_comment();
        ASSERT_TRUE(markup.isDictionary());
        EXPECT_EQ(markup.getKey("/Subtype").getName(), kinds[kind]);
        auto quad = numbers(markup.getKey("/QuadPoints"));
        ASSERT_EQ(quad.size(), 8u);
        EXPECT_EQ(*std::min_element(quad.begin(), quad.end()), 100);  // glyphs 0 and 1: 100..150 × 700..710
        EXPECT_EQ(*std::max_element(quad.begin(), quad.end()), 710);
        EXPECT_NE(std::find(quad.begin(), quad.end(), 150), quad.end());
        EXPECT_EQ(numbers(markup.getKey("/C")), (std::vector<double>{1, 0, 0}));
        EXPECT_EQ(markup.getKey("/T").getUTF8Value(), "Ann");
    }
}

TEST_F(Gestures, DragsByMode) {
    // The page is 612 × 792 unrotated: view (x, y) is page (x, 792 − y).
    app.tool_mode = ui::ToolMode::MarkArea;
    apply(ui::view::DragGesture{0, {10, 10}, {12, 13}});  // a click marks nothing
    EXPECT_TRUE(doc().redaction_marks.empty());
    apply(ui::view::DragGesture{0, {10, 10}, {110, 60}});
    ASSERT_EQ(doc().redaction_marks.size(), 1u);
    EXPECT_EQ(doc().redaction_marks[0].rect, (core::pdf::Rect{10, 732, 110, 782}));

    // Each placement is a field of the document, selected at once; only check boxes and radio
    // buttons keep the placing mode.
    struct FieldCase {
        std::uint8_t kind;
        Point start, end;
        Rect want;
    } fields[] = {
        {4, {100, 100}, {130, 112}, {100, 680, 112, 692}},  // check box dragged 30 × 12: a 12 square
        {4, {100, 100}, {107, 106}, {93, 685, 107, 699}},   // 7 × 6: the default 14 box centred
        {5, {100, 100}, {100, 100}, {93, 685, 107, 699}},   // a radio button's click
        {0, {100, 100}, {101, 101}, {100, 670, 270, 692}},  // a text field's click: 170 × 22
        {0, {100, 100}, {300, 150}, {100, 642, 300, 692}},  // dragged: the drag's box
        {7, {50, 50}, {50, 50}, {50, 678, 220, 742}},        // list: 170 × 64
    };
    for (const auto& c : fields) {
        app.tool_mode = ui::ToolMode::PlaceField;
        app.tool_variant = c.kind;
        const std::size_t undo_before = doc().undo.size();
        apply(ui::view::DragGesture{0, c.start, c.end});
        EXPECT_EQ(doc().undo.size(), undo_before + 1);
        const auto* selected = std::get_if<ui::FieldSelection>(&app.selection);
        ASSERT_NE(selected, nullptr);
        auto placed = ui::view::field_by_widget(doc(), selected->object, selected->generation);
        ASSERT_TRUE(placed.has_value());
        EXPECT_EQ(placed->rect, c.want) << int(c.kind) << " to " << c.end.x;
        const bool keeps_mode = c.kind == 4 || c.kind == 5;
        EXPECT_EQ(app.tool_mode, keeps_mode ? ui::ToolMode::PlaceField : ui::ToolMode::Select) << int(c.kind);
    }

    const std::size_t placed = doc().undo.size();
    app.tool_mode = ui::ToolMode::TextBox;
    struct BoxCase {
        Point start, end;
        core::pdf::Rect want;  // view space
    } boxes[] = {
        {{40, 50}, {41, 52}, {40, 50, 220, 110}},  // a click: 180 × 60 from the press
        {{200, 300}, {100, 250}, {100, 250, 200, 300}},
    };
    for (const auto& c : boxes) {
        apply(ui::view::DragGesture{0, c.start, c.end});
        auto* box = std::get_if<ui::dialogs::TextBoxDialog>(&app.dialog());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->box, c.want);
        EXPECT_EQ(box->page, 0u);
    }

    app.dialog() = ui::dialogs::NoDialog{};
    app.tool_mode = ui::ToolMode::AddLink;
    apply(ui::view::DragGesture{0, {40, 50}, {42, 52}});  // a click adds no link
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
    apply(ui::view::DragGesture{0, {40, 50}, {140, 90}});
    auto* link = std::get_if<ui::dialogs::LinkDialog>(&app.dialog());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->rect, (core::pdf::Rect{40, 702, 140, 742}));  // page space
    EXPECT_EQ(doc().undo.size(), placed);  // the dialogs change nothing until confirmed
}

TEST_F(Gestures, ShapeDragsAddOneCommentEach) {
    app.tool_mode = ui::ToolMode::Shape;
    apply(ui::view::DragGesture{0, {40, 50}, {41, 52}});  // a click makes no shape
    EXPECT_TRUE(doc().undo.empty());

    app.shape_filled = true;
    app.tool_colour = {0, 0, 255};
    app.stroke_width = 3;
    struct Case {
        std::uint8_t variant;
        const char* subtype;
        bool filled;
    } cases[] = {{0, "/Square", true}, {1, "/Circle", true}, {2, "/Line", false}, {3, "/Line", false}};
    for (const auto& c : cases) {
        app.tool_variant = c.variant;
        apply(ui::view::DragGesture{0, {200, 100}, {100, 50}});
        auto shape = saved_last_comment();
        ASSERT_TRUE(shape.isDictionary());
        EXPECT_EQ(shape.getKey("/Subtype").getName(), c.subtype);
        EXPECT_EQ(numbers(shape.getKey("/C")), (std::vector<double>{0, 0, 1}));
        // Only rectangles and ellipses are filled, each stroke component lightened.
        EXPECT_EQ(shape.hasKey("/IC"), c.filled) << c.subtype;
        if (c.filled) { EXPECT_EQ(numbers(shape.getKey("/IC")), (std::vector<double>{0.75, 0.75, 1})); }
        if (c.variant >= 2) {  // a line or an arrow keeps its direction: (200, 692) to (100, 742)
            EXPECT_EQ(numbers(shape.getKey("/L")), (std::vector<double>{200, 692, 100, 742}));
        }
        auto rect = numbers(shape.getKey("/Rect"));
        EXPECT_LE(rect[0], 100);
        EXPECT_GE(rect[2], 200);
        EXPECT_LE(rect[1], 692);
        EXPECT_GE(rect[3], 742);
        EXPECT_EQ(shape.getKey("/LE").isArray(), c.variant == 3);
    }
    EXPECT_EQ(doc().undo.size(), 4u);
}

TEST_F(Gestures, InkStrokesBecomeOneInkComment) {
    app.tool_mode = ui::ToolMode::Pen;
    app.stroke_width = 2;
    app.tool_colour = {255, 0, 0};
    apply(ui::view::StrokeGesture{0, {{10, 10}}});  // one point adds nothing
    EXPECT_TRUE(doc().undo.empty());
    apply(ui::view::StrokeGesture{0, {{10, 10}, {20, 10}, {20, 30}}});
    EXPECT_EQ(doc().undo.size(), 1u);
    auto ink = saved_last_comment();
    ASSERT_TRUE(ink.isDictionary());
    EXPECT_EQ(ink.getKey("/Subtype").getName(), "/Ink");
    EXPECT_EQ(numbers(ink.getKey("/InkList")), (std::vector<double>{10, 10, 20, 10, 20, 30}));
    EXPECT_EQ(numbers(ink.getKey("/C")), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(ink.getKey("/T").getUTF8Value(), "Ann");
    auto rect = numbers(ink.getKey("/Rect"));
    EXPECT_LE(rect[0], 9);  // the stroke's half width stays inside
    EXPECT_GE(rect[3], 31);
    ASSERT_TRUE(ui::undo_redo_document(doc(), ui::UndoDirection::Undo, app.status, app.clock));
    EXPECT_EQ(doc().pdf.qpdf().getObject(3, 0).getKey("/Annots").getArrayAsVector().size(), 5u);
}

TEST(GestureCoordinates, BoxesForANewPicture) {
    struct Case {
        double width, height, page_width;
        Point start, end;
        Rect want;
    } cases[] = {
        // A click: 0.75 points a pixel, at most half the page wide, from the click.
        {800, 600, 595, {50, 60}, {51, 61}, {50, 60, 347.5, 283.125}},
        {200, 100, 595, {50, 60}, {50, 60}, {50, 60, 200, 135}},
        {200, 0, 595, {0, 0}, {0, 0}, {0, 0, 150, 0.75}},  // no height counts as 1
        // A drag: the largest box of the picture's proportions, at the drag's top-left.
        {200, 100, 595, {10, 20}, {310, 120}, {10, 20, 210, 120}},
        {200, 100, 595, {10, 20}, {110, 320}, {10, 20, 110, 70}},
        {200, 100, 595, {310, 120}, {10, 20}, {10, 20, 210, 120}},
        // Too flat to hold any of the picture: placed as by a click.
        {200, 100, 595, {10, 20}, {110, 20.5}, {10, 20, 160, 95}},
    };
    for (const auto& c : cases) {
        const Rect box = ui::view::placed_picture_box(c.width, c.height, c.page_width, c.start, c.end);
        EXPECT_NEAR(box.x0, c.want.x0, 1e-9) << c.width << " to " << c.end.x << " " << "x0";
        EXPECT_NEAR(box.y0, c.want.y0, 1e-9) << c.width << " to " << c.end.x << " " << "y0";
        EXPECT_NEAR(box.x1, c.want.x1, 1e-9) << c.width << " to " << c.end.x << " " << "x1";
        EXPECT_NEAR(box.y1, c.want.y1, 1e-9) << c.width << " to " << c.end.x << " " << "y1";
    }
}

TEST(GestureCoordinates, CropAreasInThePicturesOwnSquare) {
    struct Case {
        core::pdf::Matrix placement;
        Rect page_box;
        Rect want;
    } cases[] = {
        {{100, 0, 0, 50, 10, 10}, {10, 10, 60, 60}, {0, 0, 0.5, 1}},
        // Reaching beyond the picture reaches beyond its square; the engine clamps it.
        {{100, 0, 0, 50, 10, 10}, {0, 35, 200, 100}, {-0.1, 0.5, 1.9, 1.8}},
        // Turned a quarter: page y runs along the picture's x.
        {{0, 100, -50, 0, 60, 10}, {10, 10, 60, 60}, {0, 0, 0.5, 1}},
        // Mirrored left-right.
        {{-100, 0, 0, 50, 110, 10}, {10, 10, 60, 60}, {0.5, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        auto f = ui::view::picture_fractions(c.placement, c.page_box);
        ASSERT_TRUE(f);
        EXPECT_NEAR(f->x0, c.want.x0, 1e-9) << c.placement.a << " " << "x0";
        EXPECT_NEAR(f->y0, c.want.y0, 1e-9) << c.placement.a << " " << "y0";
        EXPECT_NEAR(f->x1, c.want.x1, 1e-9) << c.placement.a << " " << "x1";
        EXPECT_NEAR(f->y1, c.want.y1, 1e-9) << c.placement.a << " " << "y1";
    }
    EXPECT_FALSE(ui::view::picture_fractions({1, 2, 2, 4, 0, 0}, {0, 0, 1, 1}));
}
