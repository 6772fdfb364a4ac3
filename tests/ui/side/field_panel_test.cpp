// The Forms tool's "Field settings" panel: its helpers, and the panel drawn in headless frames
// with real key and pointer events, each change checked in the document and the saved file.
#include "ui/side/field_panel.hpp"

#include "core/forms/create.hpp"
#include "core/pdf/save.hpp"
#include "ui/app.hpp"
#include "ui/canvas/field_editor.hpp"
#include "ui/tools/forms.hpp"
#include "ui/widgets/widgets.hpp"

#include "support/test_support.hpp"
#include "ui/drawn.hpp"
#include "ui/editing/form_commands.hpp"
#include "ui/files/files.hpp"
#include "ui/headless_frame.hpp"
#include "ui/soft_raster.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>

namespace {

using namespace ui::shell;
using core::forms::FormField;
using K = core::forms::PlacementKind;
namespace f = core::forms::format;

// Covers the panel's pure helpers, which need no window: choice text, the place of a copy, size
// text, the kind line, and the mapping between list entries and the format and calculation
// variants.
TEST(FieldPanelHelpers, ChoicesSizesCopiesAndKindLines) {
    // Splits at the line feeds, then trims: the carriage return and the spaces around "b" go, and
    // lines left empty make no choice. That lets text typed loosely, or with Windows line ends,
    // give a clean list.
    EXPECT_EQ(ui::side::split_choices("a\r\n\n  b  \n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ui::side::split_choices(""), std::vector<std::string>{});
    EXPECT_EQ(ui::side::join_choices({"Red", "Green"}), "Red\nGreen");
    // Room below: the copy goes 6 points under; a field low on the page gets it above.
    EXPECT_EQ(ui::side::copy_rect({100, 700, 300, 722}), (core::pdf::Rect{100, 672, 300, 694}));
    // The field is 20 high, so a copy below would run from -16 to 4, off the page; it goes 6
    // points above the top edge instead, 30 + 6 = 36 up to 56.
    EXPECT_EQ(ui::side::copy_rect({0, 10, 50, 30}), (core::pdf::Rect{0, 36, 50, 56}));
    // Points become whole millimetres, rounded to the nearest: 72 points are 25.4 mm, shown as 25,
    // and 36 points are 12.7 mm, shown as 13.
    EXPECT_EQ(ui::side::size_label({0, 0, 72, 36}), "Size 25 × 13 mm");

    // Order of choice for the kind line: a multi-line text field says so even with a number
    // format, a plain text field is named after its format, and the other kinds go by the kind
    // itself. A scripted format has its own label but keeps the plain text icon, 22.
    struct Case {
        core::forms::FieldKind kind;
        core::forms::FieldFormat format;
        std::string_view label;
        std::uint8_t icon;
    } cases[] = {
        {core::forms::kind::Text{true}, f::Number{}, "Multi-line text", 48},
        {core::forms::kind::Text{}, f::Any{}, "Text", 22},
        {core::forms::kind::Text{}, f::Money{"EUR", 1}, "Money", 31},
        {core::forms::kind::Text{}, f::Time{"HH:MM"}, "Time", 4},
        {core::forms::kind::Text{}, f::SocialSecurity{}, "SSN", 31},
        {core::forms::kind::Text{}, f::Scripted{}, "Scripted", 22},
        {core::forms::kind::Choice{{}, true}, f::Any{}, "Dropdown", 16},
        {core::forms::kind::Choice{}, f::Any{}, "List", 43},
        {core::forms::kind::PushButton{}, f::Any{}, "Button", 58},
        {core::forms::kind::Signature{}, f::Any{}, "Signature", 72},
    };
    for (const auto& c : cases) {
        FormField field;
        field.kind = c.kind;
        field.format = c.format;
        EXPECT_EQ(ui::side::field_kind_line(field).label, c.label);
        EXPECT_EQ(ui::side::field_kind_line(field).icon, c.icon) << c.label;
    }

    // Formats by their entry, and the entry shown: only the variant counts.
    EXPECT_EQ(ui::side::format_entry(f::Amount{3}), 2u);
    // The currency and the decimals differ from the entry's own preset, "$" and 2, yet the entry
    // is still 3; so a field read from a document finds its entry whatever its settings are.
    EXPECT_EQ(ui::side::format_entry(f::Money{"EUR", 1}), 3u);
    EXPECT_EQ(ui::side::format_entry(f::Date{"dd.mm.yyyy"}), 5u);
    // A scripted format has no entry to pick, so callers must be ready for an empty result.
    EXPECT_EQ(ui::side::format_entry(f::Scripted{}), std::nullopt);
    EXPECT_EQ(ui::side::preset_format(3), core::forms::FieldFormat(f::Money{"$", 2}));
    EXPECT_EQ(ui::side::preset_format(5), core::forms::FieldFormat(f::Date{"dd/mm/yyyy"}));
    // Ties the two mappings together: the preset of entry i must lead back to i. An entry inserted
    // in FORMAT_ENTRIES without the matching change in both functions fails here.
    for (std::size_t i = 0; i < std::size(ui::side::FORMAT_ENTRIES); ++i)
        EXPECT_EQ(ui::side::format_entry(ui::side::preset_format(i)), i);
    // Entry 3 carries the source names into the average, in the order given; entry 0, below, drops
    // them, as a typed-in value has no sources.
    EXPECT_EQ(ui::side::calculation_of(3, {"a", "b"}),
              core::forms::FieldCalculation(core::forms::calc::Average{{"a", "b"}}));
    EXPECT_EQ(ui::side::calculation_of(0, {"a"}), core::forms::FieldCalculation(core::forms::calc::TypedIn{}));
}

// Clicks the source boxes in an order unlike the one they are drawn in, because the names list
// must follow the clicks. Names that are not candidates have no box and must survive the edits.
TEST(CalculationSources, TickingAppendsInClickOrderAndClearingRemovesEveryCopy) {
    test_frame::Harness harness(300, 300);
    const std::vector<std::string> candidates = {"a", "b", "c"};
    std::vector<std::string> names = {"c", "x", "c"};  // as read: c twice, x no longer a field
    bool changed = false;
    std::vector<ImRect> boxes;
    auto draw = [&] {
        // A click may draw the boxes again, so the list is emptied first; index i then stands for
        // candidate i in the latest drawing.
        boxes.clear();
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            // One call per candidate, so that the last item ImGui knows afterwards is that
            // candidate's box and its rectangle can be kept for the clicks. The pushed index keeps
            // the ids of the calls apart.
            ui::side::calculation_sources({candidates[i]}, names, changed);
            boxes.push_back(ImGui::GetCurrentContext()->LastItemData.Rect);
            ImGui::PopID();
        }
    };
    ASSERT_TRUE(harness.frame(draw));
    ASSERT_TRUE(harness.click(draw, boxes[1].GetCenter()));
    EXPECT_TRUE(changed);
    ASSERT_TRUE(harness.click(draw, boxes[0].GetCenter()));
    // "b" was clicked before "a", so it comes first although the candidates run a, b, c. The
    // double "c" and the unknown "x" stay where they were.
    EXPECT_EQ(names, (std::vector<std::string>{"c", "x", "c", "b", "a"}));
    ASSERT_TRUE(harness.click(draw, boxes[2].GetCenter()));  // ticked: both copies go
    EXPECT_EQ(names, (std::vector<std::string>{"x", "b", "a"}));
}

// Guards against edits made by mere drawing: a frame without input must report no change and leave
// the working properties as they were, or showing a field would be enough to alter it.
TEST(FieldFormatPicker, NothingChangesWithoutAPickAndAScriptedFormatKeepsItsScripts) {
    test_frame::Harness harness(300, 400);
    core::forms::FieldProperties working;
    working.format = f::Amount{3};
    // Starts as true, so the check for false can pass only if the drawing callback has stored the
    // picker's answer.
    bool changed = true;
    ASSERT_TRUE(harness.frame([&] { changed = ui::side::field_format_picker(working, 280); }));
    EXPECT_FALSE(changed);
    EXPECT_EQ(working.format, core::forms::FieldFormat(f::Amount{3}));
    // The script has to come through the frame with its text intact; were the section to fall back
    // to one of its list entries, the field would lose its calculation.
    working.calculation = core::forms::calc::Script{"event.value = 1;"};
    ASSERT_TRUE(harness.frame([&] { changed = ui::side::value_source_section({"a"}, working, 280); }));
    EXPECT_FALSE(changed);
    EXPECT_EQ(working.calculation, core::forms::FieldCalculation(core::forms::calc::Script{"event.value = 1;"}));
}

// Builds a one-page form of `count` text fields, "field 0" onwards, in rows of five, and a check
// box "tick" below. Columns are 110 points apart and rows 7.5, with fields 6 high, so neighbours
// do not touch: "field 7" is in column 2 of row 1, with its left edge at 260 and its top at 752.5.
// With 500 fields the last row's top is at 17.5, still above the page's lower edge.
std::string form_pdf(int count) {
    auto opened = core::pdf::new_pdf();
    for (int i = 0; i < count; ++i) {
        const double x = 40 + (i % 5) * 110, y = 760 - (i / 5) * 7.5;
        // EXPECT rather than ASSERT, as GoogleTest's ASSERT macros return without a value and so
        // do not compile in a function that returns one.
        EXPECT_TRUE(core::forms::create_field(opened.document, 0, {x, y - 6, x + 100, y}, K::Text,
                                              "field " + std::to_string(i)));
    }
    EXPECT_TRUE(core::forms::create_field(opened.document, 0, {100, 20, 114, 34}, K::CheckBox, "tick"));
    auto bytes = core::pdf::serialize_pdf(opened.document);
    EXPECT_TRUE(bytes);
    return *bytes;
}

// Makes one text event per char, which suits ASCII, where a byte is a whole character. There are
// no key events in it, so typing cannot leave an input or confirm it.
std::vector<InputEvent> typed(const std::string& text) {
    std::vector<InputEvent> out;
    for (char c : text) out.push_back(TextEvent{static_cast<char32_t>(c)});
    return out;
}

// The panel alone in a window as wide as the side panel.
struct Panel {
    // Declared before the app, so it is built first and destroyed last; the app's members are gone
    // before the harness is.
    test_frame::Harness harness{292, 760};
    ui::App app;
    ImRect last_item;  // the last item the panel drew ("Delete" for an unsigned field)

    // Opens the bytes as the active document and sets the Forms tool with form design on, the
    // state the tests need before the first frame. EXPECT is used because an ASSERT cannot return
    // from a constructor.
    explicit Panel(const std::string& bytes) {
        auto doc = ui::view::document_record(test::parse(bytes), "form.pdf", std::nullopt);
        EXPECT_TRUE(doc.has_value());
        app.active = std::move(*doc);
        app.document_open = true;
        app.tool = ui::Tool::Forms;
        app.form_design = true;
    }
    ui::view::Document& doc() { return *app.active; }
    // The closure holds `this`, so it must not outlive the Panel or be used after the Panel has
    // moved. It notes the last item in the same frame, right after the panel is drawn, before
    // anything else can take that place.
    std::function<void()> draw() {
        return [this] {
            ui::side::field_properties_panel(app);
            last_item = ImGui::GetCurrentContext()->LastItemData.Rect;
        };
    }
    bool frame(std::vector<InputEvent> events = {}) { return harness.frame(draw(), std::move(events), 0.1f); }
    // Presses and releases in separate frames, then draws once more without events, so the panel
    // has had a turn after the release when the caller checks. A failed frame ends the sequence
    // and gives false.
    bool key(int glfw_key) {
        return frame({KeyEvent{glfw_key, true, 0}}) && frame({KeyEvent{glfw_key, false, 0}}) && frame();
    }
    bool click(ImVec2 at) { return harness.click(draw(), at); }
    // Selects through the canvas's own function, by the widget's object and generation number,
    // since the selection holds no name. If no field has the name, nothing is called and the
    // selection stays as it was.
    void select(const std::string& name) {
        for (const auto& f : *ui::view::form_fields(doc()))
            if (f.name == name)
                ui::canvas::select_field(app, doc(), f.page, static_cast<std::uint32_t>(f.widget.getObj()),
                                       static_cast<std::uint16_t>(f.widget.getGen()));
    }
    // Returns a copy, which stays usable when a later edit changes the form; empty if no field has
    // the name, which the tests use to show that a field is gone.
    std::optional<FormField> field(const std::string& name) {
        for (const auto& f : *ui::view::form_fields(doc()))
            if (f.name == name) return f;
        return std::nullopt;
    }
};

// Follows a name from the input to the document: typing changes no more than the input, Enter
// applies it as one undo step, and applying the same name again adds none.
TEST(FieldPanel, ANameIsAppliedWhenTheInputIsLeftAndOnlyWhenItChanged) {
    Panel panel(form_pdf(3));
    ASSERT_TRUE(panel.frame());  // the help view without a selection
    panel.select("field 1");
    ASSERT_TRUE(panel.frame());
    ASSERT_TRUE(panel.app.field_properties);
    EXPECT_EQ(panel.app.field_properties->working.name, "field 1");
    // The window takes the keyboard; Tab goes to the first input, "Name", all of it selected.
    ASSERT_TRUE(panel.click({280, 750}));
    // Selected once more, so the field is the selection whatever the click on the panel's lower
    // end did to it.
    panel.select("field 1");
    ASSERT_TRUE(panel.key(GLFW_KEY_TAB));
    ASSERT_TRUE(panel.frame(typed("client")));
    ASSERT_TRUE(panel.frame());
    EXPECT_TRUE(panel.doc().undo.empty());  // typing alone writes nothing
    ASSERT_TRUE(panel.key(GLFW_KEY_ENTER));
    EXPECT_EQ(panel.doc().undo.size(), 1u);
    // Both lookups are needed: the new name alone would also be found if the edit had added a
    // field instead of renaming this one.
    ASSERT_TRUE(panel.field("client"));
    EXPECT_FALSE(panel.field("field 1"));
    // Retyping the name it has makes no edit (Tab goes on to the hint, Shift+Tab comes back).
    ASSERT_TRUE(panel.frame());
    ASSERT_TRUE(panel.key(GLFW_KEY_TAB));
    // Shift is sent as a key and as the modifier of Tab, as a real keyboard would do; without it
    // the focus would go on to the next input. The next frame lets go of Tab while Shift is still
    // down.
    ASSERT_TRUE(panel.frame({KeyEvent{GLFW_KEY_LEFT_SHIFT, true, GLFW_MOD_SHIFT}, KeyEvent{GLFW_KEY_TAB, true, GLFW_MOD_SHIFT}}));
    ASSERT_TRUE(panel.frame({KeyEvent{GLFW_KEY_TAB, false, GLFW_MOD_SHIFT}, KeyEvent{GLFW_KEY_LEFT_SHIFT, false, 0}}));
    ASSERT_TRUE(panel.frame(typed("client")));
    ASSERT_TRUE(panel.frame());
    ASSERT_TRUE(panel.app.field_properties);
    EXPECT_EQ(panel.app.field_properties->working.name, "client");
    ASSERT_TRUE(panel.key(GLFW_KEY_ENTER));
    // Still the one step of the rename: the text equals the field's present name, so leaving the
    // input writes nothing.
    EXPECT_EQ(panel.doc().undo.size(), 1u);
}

// Runs the two buttons in turn. Delete acts on the selection, so it removes the copy only because
// Duplicate has moved the selection there.
TEST(FieldPanel, DuplicateSelectsTheCopyAndDeleteRemovesIt) {
    test::TempDir dir;
    Panel panel(form_pdf(2));
    panel.select("field 0");
    ASSERT_TRUE(panel.frame());
    // ImGui can lay out from what it measured in the frame before, so the button's place is read
    // after a second one.
    ASSERT_TRUE(panel.frame());
    // Kept as a value, as the frames drawn by the click overwrite `last_item`.
    const ImRect remove = panel.last_item;
    ASSERT_GT(remove.GetWidth(), 10);
    // "Duplicate" stands left of "Delete" in the same row, so 20 pixels left of that button's edge
    // falls on it. Another order or a wider gap between the two needs a new point here.
    const ImVec2 duplicate{remove.Min.x - 20, remove.GetCenter().y};
    ASSERT_TRUE(panel.click(duplicate));
    ASSERT_EQ(panel.doc().undo.size(), 1u);
    const auto* selected = std::get_if<ui::FieldSelection>(&panel.app.selection);
    ASSERT_NE(selected, nullptr);
    auto copy = ui::view::field_by_widget(panel.doc(), selected->object, selected->generation);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->name, "field 0");
    // "field 0" is made at {40, 754, 140, 760}; with room below, its copy belongs 6 points under
    // it, at {40, 742, 140, 748}.
    EXPECT_EQ(copy->rect, ui::side::copy_rect(panel.field("field 0")->rect));
    EXPECT_EQ(panel.doc().pages.size(), 1u);
    ASSERT_TRUE(ui::files::save_document(panel.app, dir / "copied.pdf"));
    // The saved file is read by a separate program, so the copy must be in the written bytes and
    // not just in this process's document.
    auto probe = test::run({test::probe_path().string(), "fields", (dir / "copied.pdf").string()});
    EXPECT_NE(probe.out.find(copy->name + "\ttext"), std::string::npos) << probe.out;

    // Draws the panel for the copy, so that `last_item` is now the copy's own "Delete" button.
    ASSERT_TRUE(panel.frame());
    ASSERT_TRUE(panel.click(panel.last_item.GetCenter()));  // "Delete"
    EXPECT_EQ(panel.doc().undo.size(), 2u);
    EXPECT_FALSE(ui::view::field_by_widget(panel.doc(), copy->widget.getObj(), copy->widget.getGen()));
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(panel.app.selection));
    ASSERT_TRUE(panel.frame());  // the help view again
}

// Two cases in which the usual rows must not be shown: a selection whose field has vanished, and a
// field that is signed.
TEST(FieldPanel, AnUndoneFieldLeavesTheHelpViewAndASignedFieldOnlyItsNotice) {
    Panel panel(form_pdf(1));
    auto copy = ui::editing::apply_edit_copy_field(panel.app, *panel.field("tick"), {200, 20, 214, 34});
    ASSERT_TRUE(copy);
    ui::canvas::select_field(panel.app, panel.doc(), 0, copy->getObj(), copy->getGen());
    ASSERT_TRUE(panel.frame());
    EXPECT_TRUE(panel.app.field_properties);
    // The unsigned field shows no notice. This makes the later check for the same colour
    // meaningful, as the colour is not part of the panel in general.
    EXPECT_FALSE(test_drawn::drawn_in(ui::widgets::notice_fill(ui::widgets::NoticeTone::Information)));
    // Undoing the copy takes the selected field away: the selection goes, the help view shows.
    ui::undo_redo(panel.app, false);
    ASSERT_TRUE(panel.frame());
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(panel.app.selection));
    // The working copy has to go with the selection; kept, it would describe a field that is no
    // longer in the document.
    EXPECT_FALSE(panel.app.field_properties);

    // A signed field: the notice and nothing to change.
    auto signed_pdf = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
         "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
         "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /Rect [10 10 110 60] /V 5 0 R >>",
         "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >>"},
        "/Root 1 0 R");
    Panel signed_panel(signed_pdf);
    signed_panel.select("sig");
    // The field counts as signed because its /V entry refers to a signature dictionary; checked
    // first, so the notice below is tested on the right kind of field.
    ASSERT_TRUE(signed_panel.field("sig")->is_signed);
    ASSERT_TRUE(signed_panel.frame());
    EXPECT_TRUE(test_drawn::drawn_in(ui::widgets::notice_fill(ui::widgets::NoticeTone::Information)));
    EXPECT_LT(signed_panel.last_item.Max.y, 150);  // no rows, no buttons below the notice
}

// A 500-field form: after the first frame the panel reads nothing from the document again.
// A frame of a large form must not read the form again: the working copy, calculation
// candidates included, is kept until the selection or the document changes.
TEST(FieldPanel, FramesOfAFiveHundredFieldFormKeepTheWorkingCopy) {
    Panel panel(form_pdf(500));
    panel.select("field 250");
    ASSERT_TRUE(panel.frame());
    ASSERT_TRUE(panel.app.field_properties);
    // A marker no form field has. Building the working copy again would fill the list from the
    // form and lose it, so finding it later proves the copy was kept, with no need to measure
    // time.
    panel.app.field_properties->calculation_sources.push_back("kept by the frames");
    for (int i = 0; i < 20; ++i) {
        // Goes to the harness directly, because the tool's own row is drawn in the same frame and
        // must not cause a new reading of the form either.
        ASSERT_TRUE(panel.harness.frame([&] {
            ui::tools::forms_row(panel.app);
            ui::side::field_properties_panel(panel.app);
        }));
    }
    ASSERT_TRUE(panel.app.field_properties);
    EXPECT_EQ(panel.app.field_properties->calculation_sources.back(), "kept by the frames");
    // The other half of the rule: a new selection must replace the working copy, or the panel
    // would show and edit the values of the field before.
    panel.select("field 251");
    ASSERT_TRUE(panel.frame());
    ASSERT_TRUE(panel.app.field_properties);
    EXPECT_NE(panel.app.field_properties->calculation_sources.back(), "kept by the frames");
}

// The panel's picture, kept as a test artifact.
TEST(FieldPanel, ThePanelIsDrawnAsASidePanel) {
    Panel panel(form_pdf(3));
    panel.select("field 2");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(panel.frame());
    // The same size as the harness's window, on opaque white, so panel and picture match pixel for
    // pixel.
    test_raster::Canvas canvas(292, 760, {1, 1, 1, 1});
    // ImGui's draw data lasts until the next frame begins, so it is turned into pixels before
    // anything else is drawn.
    test_raster::rasterise(*ImGui::GetDrawData(), canvas);
    std::filesystem::create_directories(PELAGRIN_ARTIFACTS_DIR);
    ASSERT_TRUE(test_raster::write_png(canvas, std::string(PELAGRIN_ARTIFACTS_DIR) + "/field_settings.png"));
    // The kind line is drawn in the Forms green.
    EXPECT_TRUE(test_drawn::drawn_in(IM_COL32(35, 128, 61, 255)));
}

}  // namespace
