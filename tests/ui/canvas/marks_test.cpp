// The page-mark edits on a whole application object: the crop gesture, added and replaced
// text lines, the Bates numbers' settings, and the dialogs' starting values and rules.
#include "ui/canvas/marks.hpp"

#include "core/pages/pages.hpp"
#include "core/render/render.hpp"
#include "ui/app.hpp"
#include "ui/canvas/gesture.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/signing/state.hpp"

#include "support/test_support.hpp"
#include "ui/document_window.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>

namespace {

namespace fs = std::filesystem;
using namespace ui::shell;

// Fixture that joins a gtest test with a document window, so each test drives a whole app and then
// looks at the result. The helpers read it by two routes: crop_of and contents ask the open PDF
// object, while text_of parses the document's bytes again.
struct MarkEdits : ::testing::Test, test_frame::DocumentWindow {
    MarkEdits() : DocumentWindow("doc.pdf") {}

    // Gives the box as its written-out PDF array, or an empty string when the page dictionary
    // itself has no /CropBox. The page index counts from 0.
    std::string crop_of(std::size_t page) {
        auto& pdf = app.active->pdf;
        auto object = pdf.qpdf().getObject(core::pdf::page_ids(pdf).at(page));
        return object.hasKey("/CropBox") ? object.getKey("/CropBox").unparse() : "";
    }
    // Loads the current bytes afresh on each call, so the result is a snapshot. Call it again
    // after an edit, since line and glyph indexes belong to the snapshot they came from.
    core::render::PageText text_of(std::size_t page) {
        auto display = core::render::load_for_display(app.active->bytes);
        EXPECT_TRUE(display);
        auto text = core::render::page_text(*display, page);
        EXPECT_TRUE(text);
        return *text;
    }
    // Joins the glyphs in page order and puts nothing between lines, so search for words within
    // one line only.
    std::string words_of(std::size_t page) {
        std::string words;
        for (const auto& glyph : text_of(page).glyphs) words += glyph.text;
        return words;
    }
    // Runs one frame of the real shell without a window, feeding it the given input events. False
    // means the frame failed.
    bool frame(std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        return shell->run_headless_frame(app, std::move(input)).has_value();
    }
    // Presses the open dialog's confirm button (the first of the row at the frame's foot) as
    // the user would.
    void confirm_dialog() {
        // Two frames run first so that the dialog has been laid out before its position and size
        // are read.
        ASSERT_TRUE(frame() && frame());
        ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
        ASSERT_NE(dialog, nullptr);
        // Aims 12 points into the button past a 20 point margin, and 10 points above the margin at
        // the foot. A dialog at (100, 50) sized 400 by 300 is clicked at (132, 320). A change to
        // the dialog's margins or button row must be followed here.
        const float x = dialog->Pos.x + 20 + 12, y = dialog->Pos.y + dialog->Size.y - 20 - 10;
        // Move, press and release each get their own frame, because ImGui reacts to a button that
        // is hovered, then held, then let go.
        ASSERT_TRUE(frame({PointerMoved{x, y}}));
        ASSERT_TRUE(frame({PointerButtonEvent{PointerButton::Primary, true, x, y}}));
        ASSERT_TRUE(frame({PointerButtonEvent{PointerButton::Primary, false, x, y}}));
        ASSERT_TRUE(frame());
    }
    // Takes the content bytes of each page in page order, so that two snapshots can be compared to
    // see which pages changed.
    std::vector<std::string> contents() {
        std::vector<std::string> out;
        for (auto id : core::pdf::page_ids(app.active->pdf)) out.push_back(core::content::page_content_bytes(app.active->pdf, id));
        return out;
    }
};

// Sets the tool and the finished drag directly and then applies it, so no pointer input is needed.
// The undo at the end of each pass gives the next one an uncropped document.
TEST_F(MarkEdits, TheCropDragCropsOnePageOrAllAlikeAsOneStepAndEndsTheGesture) {
    ASSERT_TRUE(open(test::make_blank_pages_pdf(3)));
    for (bool all : {false, true}) {
        app.crop_all_pages = all;
        app.tool_mode = ui::ToolMode::CropPages;
        app.gesture() = ui::view::DragGesture{1, {61.2, 198}, {550.8, 594}};
        const auto steps = app.active->undo.size();
        ui::canvas::apply_page_gesture(app, *app.active);
        EXPECT_EQ(app.active->undo.size(), steps + 1);
        EXPECT_EQ(crop_of(1), "[ 61.2 198 550.8 594 ]");
        // With the flag off, page 0 must stay without a box; with it on, page 0 must get the same
        // box as the dragged page 1.
        EXPECT_EQ(crop_of(0), all ? crop_of(1) : "");
        EXPECT_EQ(app.tool_mode, ui::ToolMode::Select);
        ui::undo_redo(app, false);
    }
    // Too small: nothing cropped, the reason shown.
    app.tool_mode = ui::ToolMode::CropPages;
    // This drag is 290 high but only 2 wide, so one short side is enough to refuse it.
    app.gesture() = ui::view::DragGesture{0, {10, 10}, {12, 300}};
    ui::canvas::apply_page_gesture(app, *app.active);
    EXPECT_EQ(crop_of(0), "");
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "the crop area is too small");
}

TEST_F(MarkEdits, AddedTextHangsBelowThePointAndAReplacedLineIsGoneForGood) {
    ASSERT_TRUE(open(test::make_simple_pdf("Old words here")));
    // The point is measured from the top of the page as displayed: 100 down on a page 792 high is
    // 692 in page space, the limit used for the glyphs below.
    auto add = ui::dialogs::add_text_dialog(0, {72, 100});
    add.text = "Brand new line";
    ui::frame::run_dialog_request(app, ui::dialogs::AddTextLine{add});
    auto text = text_of(0);
    EXPECT_NE(words_of(0).find("Brand new line"), std::string::npos);
    // The point is the top of the first line: the glyphs lie below it as displayed.
    for (const auto& glyph : text.glyphs)
        if (glyph.text == "B") { EXPECT_LT(glyph.quad[3].y, 792 - 100 + 0.5); }

    // Finds the line by its first glyph. The original line starts with O and the added one with B,
    // so the letter tells them apart whatever their order.
    std::optional<std::size_t> old_line;
    for (std::size_t i = 0; i < text.lines.size(); ++i)
        if (text.glyphs[text.lines[i].start].text == "O") old_line = i;
    ASSERT_TRUE(old_line);
    auto edit = ui::dialogs::edit_text_dialog_for_line(text, *old_line, 0, app.active->pages[0]);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text, "Old words here");
    edit->text = "Fresh";
    const auto steps = app.active->undo.size();
    ui::frame::run_dialog_request(app, ui::dialogs::ReplaceTextLine{*edit});
    // Removing the old line and writing the new one count as a single undo step.
    EXPECT_EQ(app.active->undo.size(), steps + 1);
    const auto words = words_of(0);
    EXPECT_EQ(words.find("Old"), std::string::npos) << words;
    EXPECT_NE(words.find("Fresh"), std::string::npos) << words;

    // An emptied text deletes the line and writes nothing.
    text = text_of(0);
    // The replacement changed the page, so the line is looked up again in the fresh snapshot.
    for (std::size_t i = 0; i < text.lines.size(); ++i)
        if (text.glyphs[text.lines[i].start].text == "F") old_line = i;
    edit = ui::dialogs::edit_text_dialog_for_line(text, *old_line, 0, app.active->pages[0]);
    ASSERT_TRUE(edit);
    // Text made only of spaces and line breaks counts as emptied.
    edit->text = " \n";
    ui::frame::run_dialog_request(app, ui::dialogs::ReplaceTextLine{*edit});
    EXPECT_EQ(words_of(0).find("Fresh"), std::string::npos);
}

TEST(TextLineDialog, AnEditedLineOpensWithItsStyleSizeAndAngle) {
    // Builds a page with one line of one glyph, turned by the given angle, and opens the edit
    // dialog on it as page index 2. The line's own box stays all zero, so the expected origin can
    // come only from the glyph.
    auto line = [](double size, double angle_degrees, core::render::GlyphStyle style) {
        core::render::PageText text;
        // Divides by 180/pi to turn degrees into radians.
        const double a = angle_degrees / 57.29577951308232, c = std::cos(a), s = std::sin(a);
        core::render::Glyph glyph;
        glyph.text = "x";
        glyph.size = size;
        glyph.style = style;
        glyph.rgb = {10, 20, 30};
        // Page space: lower start, lower end, upper end, upper start; 0.22 em below the baseline.
        const double x0 = 100, y0 = 500 - 0.22 * size;
        // At size 10 and angle 0 the corners are (100, 497.8), (110, 497.8), (110, 507.8) and
        // (100, 507.8), which puts the baseline at 500.
        glyph.quad = {{{x0, y0}, {x0 + size * c, y0 + size * s}, {x0 + size * c - size * s, y0 + size * s + size * c},
                       {x0 - size * s, y0 + size * c}}};
        text.glyphs.push_back(glyph);
        text.lines.push_back({{0, 0, 0, 0}, 0, 1});
        return ui::dialogs::edit_text_dialog_for_line(text, 0, 2, core::pdf::PageGeometry{});
    };
    // The style flags run serif, monospace, bold, italic. The size 9.96 must open rounded to 10.
    auto serif = line(9.96, 0, {true, false, true, false});
    ASSERT_TRUE(serif);
    EXPECT_EQ(serif->font_name, "Serif (default)");
    EXPECT_TRUE(serif->bold);
    EXPECT_FALSE(serif->italic);
    EXPECT_FLOAT_EQ(serif->size, 10);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(serif->colour, (ui::dialogs::Rgb8{10, 20, 30}));
    EXPECT_NEAR(serif->origin[0], 100, 1e-6);
    EXPECT_NEAR(serif->origin[1], 792 - 500, 1e-6);  // the baseline, as displayed
    EXPECT_EQ(serif->picked_line->areas.size(), 1u);
    EXPECT_EQ(serif->picked_line->areas[0].page, 2u);
    // Sizes are held within 2 to 400, so 1.2 is raised and 512 is lowered.
    EXPECT_FLOAT_EQ(line(1.2, 0, {})->size, 2);
    EXPECT_FLOAT_EQ(line(512, 0, {})->size, 400);
    // A tilt of 0.3 degrees is treated as level, while 0.6 is kept as a real angle.
    EXPECT_EQ(line(12, 0.3, {})->picked_line->angle, 0);
    EXPECT_NEAR(line(12, 0.6, {})->picked_line->angle, 0.6, 1e-6);
    EXPECT_EQ(line(12, 0, {false, true, false, false})->font_name, "Monospace (default)");
    const auto fonts = line(12, 0, {})->font_list;
    // Stops the test before the indexing below if the list is short. Other fonts may follow the
    // three defaults, whose order is fixed.
    ASSERT_GE(fonts.size(), 3u);
    EXPECT_EQ(fonts[0], "Sans serif (default)");
    EXPECT_EQ(fonts[1], "Serif (default)");
    EXPECT_EQ(fonts[2], "Monospace (default)");
}

TEST(MarkDialogs, OpenWithTheirStartingValuesAndReadTheRange) {
    auto numbers = ui::dialogs::header_footer_dialog(true);
    EXPECT_EQ(numbers.text, "{page}");
    EXPECT_FALSE(numbers.top);
    auto header = ui::dialogs::header_footer_dialog(false);
    EXPECT_EQ(header.text, "");
    EXPECT_TRUE(header.top);
    EXPECT_EQ(header.alignment, 1);

    // Ranges are typed from 1 but give indexes from 0. Empty text means all pages, case and outer
    // spaces are ignored, and pages keep the order typed, so "3, 1" gives 2 then 0.
    EXPECT_EQ(ui::dialogs::mark_range("", 3).pages, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(ui::dialogs::mark_range(" ALL ", 3).pages, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(ui::dialogs::mark_range("3, 1", 3).pages, (std::vector<std::uint64_t>{2, 0}));
    EXPECT_FALSE(ui::dialogs::mark_range("7", 3).error.empty());
    EXPECT_FALSE(ui::dialogs::mark_range("x", 3).error.empty());

    // A page named twice is marked once.
    EXPECT_EQ(ui::dialogs::mark_range("2, 1-3", 3).pages, (std::vector<std::uint64_t>{1, 0, 2}));

    // The preview numbers the pages the range names.
    ui::dialogs::BatesDialog bates;
    bates.prefix = "ABC-";
    EXPECT_EQ(ui::dialogs::bates_preview(bates, 12), "First page: ABC-000001     Last page: ABC-000012");
    // With no pages the last number falls back to the first, not to one below it.
    EXPECT_EQ(ui::dialogs::bates_preview(bates, 0), "First page: ABC-000001     Last page: ABC-000001");
    bates.range = "2-3";
    bates.start = 7;
    EXPECT_EQ(ui::dialogs::bates_preview(bates, 4), "First page: ABC-000007     Last page: ABC-000008");
    bates.range = "1,3-4";
    // The last number is start plus the count of named pages less one: pages 1, 3 and 4 give 7 + 3
    // - 1 = 9. The highest page number plays no part.
    EXPECT_EQ(ui::dialogs::bates_preview(bates, 4), "First page: ABC-000007     Last page: ABC-000009");
    bates.range = "7";
    // A range error takes the place of the whole preview.
    EXPECT_EQ(ui::dialogs::bates_preview(bates, 4), "Page range: page 7 is outside 1-4");
}

// Each mark, confirmed in its dialog with a range, lands on the pages the range names and
// on no other; a range that cannot be read changes nothing and says why.
TEST_F(MarkEdits, EveryMarkLandsOnThePagesItsRangeNames) {
    ASSERT_TRUE(open(test::make_blank_pages_pdf(4)));
    // The baseline for every comparison below; each pass must bring the document back to it.
    const auto blank = contents();
    using Kind = ui::canvas::MarkDialogKind;
    const struct {
        std::string range;
        std::vector<bool> marked;
    } ranges[] = {
        {"2", {false, true, false, false}},
        {"1-3", {true, true, true, false}},
        {"1,3-4", {true, false, true, true}},
        {"all", {true, true, true, true}},
        {"", {true, true, true, true}},
    };
    for (Kind kind : {Kind::Watermark, Kind::HeaderFooter, Kind::PageNumbers, Kind::Bates}) {
        for (const auto& c : ranges) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << ", range \"" << c.range << "\"");
            ui::canvas::open_mark_dialog(app, kind);
            // The slot holds one dialog at a time and get_if gives null for the others, so only
            // the matching branch sets its range.
            auto& slot = app.dialog();
            if (auto* d = std::get_if<ui::dialogs::WatermarkDialog>(&slot)) d->range = c.range;
            if (auto* d = std::get_if<ui::dialogs::HeaderFooterDialog>(&slot)) {
                d->range = c.range;
                // Page numbers open with "{page}" and keep it; a plain header opens empty and is
                // given text here.
                if (d->text.empty()) d->text = "Header {page}";
            }
            if (auto* d = std::get_if<ui::dialogs::BatesDialog>(&slot)) d->range = c.range;
            const auto steps = app.active->undo.size();
            confirm_dialog();
            EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
            ASSERT_EQ(app.active->undo.size(), steps + 1) << (app.status ? app.status->text : "");
            // Compares every page with the baseline in both directions, so a missing mark and a
            // stray one both fail.
            const auto now = contents();
            for (std::size_t page = 0; page < 4; ++page)
                EXPECT_EQ(now[page] != blank[page], c.marked[page]) << "page " << page + 1;
            ui::undo_redo(app, false);
            // Undo must restore the exact bytes. This is an ASSERT because the next range would
            // otherwise start from a marked document.
            ASSERT_EQ(contents(), blank);
        }
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << ", a bad range");
        ui::canvas::open_mark_dialog(app, kind);
        // The requires checks are settled at compile time for each dialog type, so types without
        // these members still compile and are left alone. Having both text and page_numbers picks
        // out the header and footer dialog.
        std::visit([](auto& d) {
            if constexpr (requires { d.range; }) d.range = "2-7";
            if constexpr (requires { d.text; d.page_numbers; }) if (d.text.empty()) d.text = "Header";
        }, app.dialog());
        const auto steps = app.active->undo.size();
        confirm_dialog();
        EXPECT_EQ(app.active->undo.size(), steps);
        EXPECT_EQ(contents(), blank);
        ASSERT_TRUE(app.status);
        EXPECT_TRUE(app.status->error);
        EXPECT_EQ(app.status->text, "page 7 is outside 1-4");
    }
}

// The next number is kept for the run even when the settings file could not be read (and so
// is not written): a second document of the set never starts again at 1.
TEST_F(MarkEdits, TheNextBatesNumberIsNeverReusedWhenTheSettingsFileCannotBeRead) {
    ASSERT_TRUE(open(test::make_blank_pages_pdf(3)));
    for (bool readable : {true, false}) {
        // Each pass has its own path, so the file written in the first cannot satisfy the check in
        // the second.
        const fs::path settings = dir / (readable ? "good.ini" : "bad.ini");
        // Fresh settings put the next number back to 1, undoing what the previous pass stored.
        app.settings = {};
        app.settings_file = {settings, readable};
        ui::canvas::open_mark_dialog(app, ui::canvas::MarkDialogKind::Bates);
        auto* dialog = std::get_if<ui::dialogs::BatesDialog>(&app.dialog());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->start, 1u);
        EXPECT_EQ(dialog->digits, 6u);
        EXPECT_FALSE(dialog->existing);
        EXPECT_EQ(dialog->next_unknown, !readable);
        dialog->prefix = "SET-";
        // Three pages starting at 1 use the numbers 1 to 3, which leaves 4 as the next.
        ui::frame::run_dialog_request(app, ui::dialogs::NumberPages{*dialog, {0, 1, 2}});
        EXPECT_EQ(app.settings.bates_next, 4u);
        ASSERT_TRUE(app.status);
        // Position 0 means the message starts with this text; the remark about a number that was
        // not kept may follow it.
        EXPECT_EQ(app.status->text.find("Numbered SET-000001 to SET-000003. The next document of the set continues "
                                        "at 4."),
                  0u)
            << app.status->text;
        EXPECT_EQ(app.status->text.find("not kept") != std::string::npos, !readable);
        EXPECT_EQ(fs::exists(settings), readable);
        // The line break in the search text keeps a value such as 40 from matching.
        if (readable) { EXPECT_NE(test::read_file(settings).find("bates_next=4\n"), std::string::npos); }

        ui::canvas::open_mark_dialog(app, ui::canvas::MarkDialogKind::Bates);
        dialog = std::get_if<ui::dialogs::BatesDialog>(&app.dialog());
        ASSERT_TRUE(dialog);
        // In the unreadable pass no file exists, so this 4 can come only from the settings held in
        // memory.
        EXPECT_EQ(dialog->start, 4u);
        EXPECT_EQ(dialog->prefix, "SET-");
        ASSERT_TRUE(dialog->existing);
        EXPECT_EQ(dialog->existing->first, "SET-000001");
        EXPECT_EQ(dialog->existing->last, "SET-000003");

        // Takes the numbers off again, so that the next pass finds no existing run in the same
        // document.
        ui::frame::run_dialog_request(app, ui::dialogs::RemoveNumbers{});
        EXPECT_EQ(app.status->text, "The numbers were taken off 3 pages.");
        app.dialog() = ui::dialogs::NoDialog{};
    }
}

}  // namespace

namespace {

// A click places the look in a box 48 points high, its width by the look's ratio in 60..260.
TEST(SignatureClick, TheBoxFollowsTheLooksRatioWithinItsLimits) {
    const auto face =
        core::fonts::load_family_font(core::fonts::FamilyKind::SansSerif, false, core::fonts::FaceStyle::Normal);
    // Four bytes per pixel, at a width to height ratio of 10.
    core::content::PicturePixels wide{std::vector<std::uint8_t>(1000 * 100 * 4), 1000, 100};
    // All boxes are centred on the click at (300, 300), so y runs from 276 to 324. The first look
    // is 216 wide, inside the limits; the single letter is raised to 60; the picture would be 48 *
    // 10 = 480 wide and is cut to 260.
    struct Case {
        core::annots::SignatureLook look;
        core::pdf::Rect box;
    } cases[] = {{core::annots::TypedLook{"Ann Jansen", face}, {192, 276, 408, 324}},
                 {core::annots::TypedLook{"A", face}, {270, 276, 330, 324}},
                 {core::annots::PictureLook{wide, 1000, 100}, {170, 276, 430, 324}}};
    for (const auto& c : cases) {
        auto box = ui::canvas::signature_click_box(c.look, 300, 300);
        EXPECT_NEAR(box.x0, c.box.x0, 1e-9);
        EXPECT_NEAR(box.y0, c.box.y0, 1e-9);
        EXPECT_NEAR(box.x1, c.box.x1, 1e-9);
        EXPECT_NEAR(box.y1, c.box.y1, 1e-9);
    }
}

// Applies the same tool twice, first with no look chosen and then with a drawn one. The tool mode
// is set only once, so it must outlast the attempt that did nothing.
TEST_F(MarkEdits, ThePlacedSignatureIsOneStepAndNothingHappensWithoutALook) {
    ASSERT_TRUE(open(test::make_blank_pages_pdf(2)));
    app.tool_mode = ui::ToolMode::PlaceSignature;
    app.gesture() = ui::view::DragGesture{1, {100, 100}, {101, 101}};
    const auto steps = app.active->undo.size();
    ui::canvas::apply_page_gesture(app, *app.active);
    EXPECT_EQ(app.active->undo.size(), steps);

    // A drawn look is a list of strokes, here one stroke through three points.
    app.signing().signature_look = core::esign::SignatureLook{core::esign::SignatureLook::Drawn{{{{0, 0}, {30, 10}, {60, 0}}}}};
    app.gesture() = ui::view::DragGesture{1, {100, 100}, {300, 160}};
    ui::canvas::apply_page_gesture(app, *app.active);
    EXPECT_EQ(app.active->undo.size(), steps + 1);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Signature placed. It is now part of the page.");
    const auto content =
        core::content::page_content_bytes(app.active->pdf, core::pdf::page_ids(app.active->pdf).at(1));
    // RG sets the stroke colour in a PDF content stream; the three values are 12, 30 and 110
    // divided by 255, to four decimals. Finding them in the page's own content shows that the
    // signature was drawn into the page.
    EXPECT_NE(content.find("0.0471 0.1176 0.4314 RG"), std::string::npos) << content;
}

}  // namespace
