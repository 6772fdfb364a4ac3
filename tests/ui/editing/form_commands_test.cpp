// The Forms ribbon's document commands on a whole application object.
#include "ui/editing/form_commands.hpp"

#include "core/forms/create.hpp"
#include "core/forms/forms.hpp"
#include "core/pdf/save.hpp"
#include "ui/app.hpp"
#include "ui/canvas/field_editor.hpp"
#include "ui/canvas/gesture.hpp"
#include "ui/editing/commit.hpp"
#include "ui/files/files.hpp"
#include "ui/tools/forms.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace ui::shell;

TEST(FormCommands, FlattenFormIsOneUndoableEditWithItsNotice) {
    test::TempDir dir;
    auto shell = Shell::headless();
    ui::App app;
    // Settings go to the temporary folder, so the test does not depend on the user's own file or
    // change it.
    app.settings_file = {dir / "PelagrinPDF.ini", true};
    const fs::path file = dir / "form.pdf";
    // Neither widget has an /AP appearance. The text field can still be drawn from its /V value,
    // while the unsigned signature field gives nothing to draw.
    test::write_file(file, test::make_pdf(
                               {
                                   "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
                                   "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R] >>",
                                   "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (Ann) /Rect [10 10 110 30] >>",
                                   "<< /Type /Annot /Subtype /Widget /FT /Sig /T (b) /Rect [10 50 110 80] >>",
                               },
                               "/Root 1 0 R"));
    // The frame itself opens the file it is given, so app.active is only set once this has run.
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {file}));
    ASSERT_TRUE(app.active);
    ui::editing::flatten_form(app);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "1 fields flattened. 1 field could not be drawn and stays a field.");
    // Flattening one field and leaving the other is still a single step to undo.
    EXPECT_EQ(app.active->undo.size(), 1u);
    EXPECT_TRUE(app.active->modified);
    auto fields = core::forms::read_fields(app.active->pdf);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].name, "b");
}

}  // namespace

namespace {

using core::forms::FormField;
using K = core::forms::PlacementKind;

// One page with the fields given, each made by the form model.
std::string form_pdf(const std::vector<std::tuple<const char*, K, core::pdf::Rect>>& made) {
    // The fields come from create_field instead of written PDF source, so they carry whatever the
    // form model gives a new field. An empty list yields a page without fields.
    auto opened = core::pdf::new_pdf();
    for (const auto& [name, kind, rect] : made)
        EXPECT_TRUE(core::forms::create_field(opened.document, 0, rect, kind, name));
    auto bytes = core::pdf::serialize_pdf(opened.document);
    EXPECT_TRUE(bytes);
    return *bytes;
}

// Rectangles are left, bottom, right, top with y growing upwards, so "first" is the highest. The
// order of creation is also the order from top to bottom, which the tab order test relies on.
const std::vector<std::tuple<const char*, K, core::pdf::Rect>> kThreeTexts = {
    {"first", K::Text, {100, 700, 300, 722}}, {"second", K::Text, {100, 650, 300, 672}},
    {"third", K::Text, {100, 600, 300, 622}}};

// Works without a shell or frames: open puts the application straight into form design with a
// document in place.
struct FormApp : ::testing::Test {
    ui::App app;
    void open(const std::string& bytes) {
        auto doc = ui::view::document_record(test::parse(bytes), "form.pdf", std::nullopt);
        ASSERT_TRUE(doc.has_value());
        app.active = std::move(*doc);
        app.document_open = true;
        app.tool = ui::Tool::Forms;
        app.form_design = true;
    }
    ui::view::Document& doc() { return *app.active; }
    // Returns a copy that later edits do not update, so a test has to ask again after each change.
    FormField field(const std::string& name) {
        for (const auto& f : *ui::view::form_fields(doc()))
            if (f.name == name) return f;
        ADD_FAILURE() << "no field " << name;
        return {};
    }
    // The names come in the order of the field list, which is what the tab order test compares.
    std::vector<std::string> names_on_page() {
        std::vector<std::string> out;
        for (const auto& f : *ui::view::form_fields(doc())) out.push_back(f.name);
        return out;
    }
    void type(const std::string& name, const std::string& value) {
        EXPECT_TRUE(ui::editing::run_form_action(app, doc(), field(name), ui::view::SetText{value}));
    }
};

// The preview remembers the snapshot it started from, and leaving it rewinds to that one. Undo
// entries from before the test stay; everything added during it goes, redo included.
TEST_F(FormApp, LeavingThePreviewTakesEveryTestEntryOutAndTheSecondCallDoesNothing) {
    open(form_pdf(kThreeTexts));
    type("third", "kept");  // an entry made before the test stays
    const auto before = doc().bytes;
    // Cleared so that the flag can be seen to return to its value from the start of the test,
    // although typing sets it.
    doc().modified = false;
    ui::editing::start_form_test(app);
    EXPECT_FALSE(app.form_design);
    EXPECT_EQ(app.tool_mode, ui::ToolMode::Select);
    type("first", "Ann");
    type("second", "Lee");
    EXPECT_EQ(field("second").value, "Lee");
    ASSERT_TRUE(ui::undo_redo_document(doc(), ui::UndoDirection::Undo, app.status, app.clock));  // a redo entry
    EXPECT_TRUE(ui::editing::leave_form_test(app, true));
    // Snapshots compare by pointer, so this is the very buffer from before the test.
    EXPECT_EQ(doc().bytes, before);
    // The one entry belongs to "kept", which was typed before the preview began.
    EXPECT_EQ(doc().undo.size(), 1u);
    EXPECT_TRUE(doc().redo.empty());
    EXPECT_FALSE(doc().modified);
    EXPECT_EQ(field("first").value, "");
    EXPECT_EQ(field("third").value, "kept");
    EXPECT_TRUE(app.form_design);
    EXPECT_TRUE(app.show_side_list);
    EXPECT_FALSE(app.form_test);
    // Nothing typed: the flag stays as it was, and a second call changes nothing.
    doc().modified = true;
    ui::editing::start_form_test(app);
    EXPECT_TRUE(ui::editing::leave_form_test(app, false));
    EXPECT_TRUE(doc().modified);
    EXPECT_EQ(doc().bytes, before);
    // No test is running any more. That counts as success, so a caller may call this without
    // checking first.
    EXPECT_TRUE(ui::editing::leave_form_test(app, false));
}

// Saving ends the preview first, so the rewind happens before anything is written to the file.
TEST_F(FormApp, SavingDuringThePreviewWritesTheFileWithoutTheTestEntries) {
    test::TempDir dir;
    open(form_pdf(kThreeTexts));
    ui::editing::start_form_test(app);
    type("first", "only a test");
    // Hidden here so that the check below can see leaving the preview bring it back.
    app.show_side_list = false;
    ASSERT_TRUE(ui::files::save_document(app, dir / "saved.pdf"));
    EXPECT_FALSE(app.form_test);
    EXPECT_TRUE(app.form_design);
    EXPECT_TRUE(app.show_side_list);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Preview closed: the test entries were not saved.");
    // A separate program reads the saved file, so the result does not lean on the state of this
    // application object.
    auto probe = test::run({test::probe_path().string(), "fields", (dir / "saved.pdf").string()});
    EXPECT_EQ(probe.exit_code, 0) << probe.out;
    // The field itself must be in the file; only the text typed into it must not.
    EXPECT_NE(probe.out.find("first\ttext"), std::string::npos) << probe.out;
    EXPECT_EQ(probe.out.find("only a test"), std::string::npos) << probe.out;
}

// If the rewind fails, saving has to stop, or the test entries would end up in the user's file.
TEST_F(FormApp, ASaveStopsWhenTheTestEntriesCannotBeRemoved) {
    test::TempDir dir;
    open(form_pdf(kThreeTexts));
    ui::editing::start_form_test(app);
    type("first", "typed in the test");
    // The bytes the test started from can no longer be read.
    app.form_test->snapshot = std::make_shared<const std::string>("not a PDF");
    // The typed bytes are still a valid document and could be written; the refusal comes from the
    // failed rewind alone.
    EXPECT_FALSE(ui::files::save_document(app, dir / "saved.pdf"));
    EXPECT_FALSE(fs::exists(dir / "saved.pdf"));
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->error);
    EXPECT_EQ(app.status->text.rfind("The test entries could not be removed: ", 0), 0u) << app.status->text;
    EXPECT_FALSE(app.form_test);  // the test is over all the same
    // Nothing was rewound, so the typed text is still in the open document.
    EXPECT_EQ(field("first").value, "typed in the test");
}

TEST_F(FormApp, RadioButtonsPlacedInOneGoShareAGroupUntilTheKindIsPickedAgain) {
    open(form_pdf({}));
    app.tool = ui::Tool::Forms;
    // Start and end are the same point, so this is a click on page 0 and not a drag.
    auto place = [&](double x) {
        app.gesture() = ui::view::DragGesture{0, {x, 100}, {x, 100}};
        ui::canvas::apply_page_gesture(app, doc());
    };
    ui::tools::choose_field_kind(app, 5);
    place(100);
    place(130);
    // The tool stays in placing mode after each button, which is what lets several go into one
    // group.
    EXPECT_EQ(app.tool_mode, ui::ToolMode::PlaceField);
    // Picking the kind again starts a new group even though it is the same kind, so the third
    // button gets another name.
    ui::tools::choose_field_kind(app, 5);
    place(200);
    auto fields = *ui::view::form_fields(doc());
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].name, fields[1].name);
    EXPECT_NE(fields[2].name, fields[0].name);
    const auto* selected = std::get_if<ui::FieldSelection>(&app.selection);
    ASSERT_NE(selected, nullptr);
    // The selection holds the widget's object number and follows the button placed last.
    EXPECT_EQ(selected->object, static_cast<std::uint32_t>(fields[2].widget.getObj()));
    EXPECT_EQ(doc().undo.size(), 3u);
}

TEST_F(FormApp, CopiesKeepTheSettingsUnderANameOfTheirOwn) {
    open(form_pdf({{"amount", K::Text, {100, 700, 200, 722}},
                   {"choice", K::RadioButton, {100, 650, 114, 664}},
                   {"box", K::CheckBox, {100, 600, 114, 614}}}));
    {
        // Sets a format, a tooltip and the required flag, so that a copy with default settings
        // would fail the checks below.
        auto properties = core::forms::read_field_properties(doc().pdf, field("amount"));
        properties.format = core::forms::format::Amount{3};
        properties.tooltip = "How much";
        properties.required = true;
        ASSERT_TRUE(ui::apply_edit_to(doc(), app.status, app.clock, [&](core::pdf::PdfDocument& pdf) {
            return core::forms::apply_field_properties(pdf, field("amount"), properties);
        }));
    }
    EXPECT_EQ(ui::editing::copy_placement_kind(field("amount")), 2);
    auto copy = ui::editing::apply_edit_copy_field(app, field("amount"), {100, 650, 200, 672});
    ASSERT_TRUE(copy);
    // The copy's name is not known in advance, so it is found by the object and generation number
    // returned for its widget.
    auto made = ui::view::field_by_widget(doc(), copy->getObj(), copy->getGen());
    ASSERT_TRUE(made);
    EXPECT_NE(made->name, "amount");
    EXPECT_EQ(made->tooltip, "How much");
    EXPECT_TRUE(made->required);
    EXPECT_EQ(made->format, core::forms::FieldFormat(core::forms::format::Amount{3}));
    EXPECT_EQ(made->rect, (core::pdf::Rect{100, 650, 200, 672}));

    auto radio = ui::editing::apply_edit_copy_field(app, field("choice"), {130, 650, 144, 664});
    ASSERT_TRUE(radio);
    // A radio button is the exception to the new name: buttons of one group share it, so the copy
    // joins "choice".
    EXPECT_EQ(ui::view::field_by_widget(doc(), radio->getObj(), radio->getGen())->name, "choice");

    // A push button cannot be copied: an error and no edit.
    FormField button = field("box");
    // Only this local copy becomes a push button. The document still holds a check box, so the
    // refusal rests on the kind passed in.
    button.kind = core::forms::kind::PushButton{};
    const auto undo = doc().undo.size();
    EXPECT_FALSE(ui::editing::apply_edit_copy_field(app, button, {0, 0, 20, 20}));
    EXPECT_EQ(app.status->text, "this kind of field cannot be copied");
    EXPECT_EQ(doc().undo.size(), undo);
}

TEST_F(FormApp, TabOrderMovesOneFieldAndAutoOrderSortsThePage) {
    open(form_pdf(kThreeTexts));
    // Positions count from 0 in the finished list: "first" moved to 2 ends up behind "second" and
    // "third".
    ASSERT_TRUE(ui::editing::apply_edit_field_tab_order(app, field("first"), 2));
    EXPECT_EQ(names_on_page(), (std::vector<std::string>{"second", "third", "first"}));
    ASSERT_TRUE(ui::editing::apply_edit_field_tab_order(app, field("third"), 0));
    EXPECT_EQ(names_on_page(), (std::vector<std::string>{"third", "second", "first"}));
    ASSERT_TRUE(ui::editing::apply_edit_field_tab_order(app, field("second"), 99));  // beyond: last
    EXPECT_EQ(names_on_page(), (std::vector<std::string>{"third", "first", "second"}));
    // Sorts by place on the page and no longer by the moves above. The top edges are 722, 672 and
    // 622, which gives first, second, third.
    ui::editing::set_page_tab_order(app, 0);
    EXPECT_EQ(names_on_page(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(app.status->text, "Tab order of this page set from top to bottom.");
    // Three moves and one sort, each a step of its own.
    EXPECT_EQ(doc().undo.size(), 4u);
}

TEST_F(FormApp, FieldsMoveAndResizeByTheirGesturesButNeverBelowSixPoints) {
    open(form_pdf(kThreeTexts));
    const FormField f = field("first");
    // The same object and generation numbers serve all the gestures below, as the edits in between
    // do not renumber the widget.
    const auto object = static_cast<std::uint32_t>(f.widget.getObj());
    const auto generation = static_cast<std::uint16_t>(f.widget.getGen());
    auto run = [&](ui::view::PageGesture g) {
        app.gesture() = std::move(g);
        ui::canvas::apply_page_gesture(app, doc());
    };
    // The field moves by the way from the first point to the second, +10 and -20, and keeps its
    // size: left 100 becomes 110 and bottom 700 becomes 680.
    run(ui::view::MoveFieldGesture{0, object, generation, {150, 710}, {160, 690}});
    EXPECT_EQ(field("first").rect, (core::pdf::Rect{110, 680, 310, 702}));
    // The top-left corner as displayed stays; the pointer takes the bottom-right one.
    const ui::view::Point top_left = ui::view::view_corner(doc().pages[0], field("first").rect, 0);
    // View points grow downwards, PDF points upwards. 100 to the right puts the right edge at 110
    // + 100 = 210, and 52 down puts the bottom at 702 - 52 = 650, while the top stays.
    run(ui::view::ResizeFieldGesture{0, object, generation, top_left, {top_left.x + 100, top_left.y + 52}});
    EXPECT_EQ(field("first").rect, (core::pdf::Rect{110, 650, 210, 702}));
    // Corner 0 is the top left as displayed and corner 2 the one opposite.
    EXPECT_EQ(ui::view::view_corner(doc().pages[0], field("first").rect, 2),
              (ui::view::Point{top_left.x + 100, top_left.y + 52}));
    const auto undo = doc().undo.size();
    // A width of 5 is under the minimum of 6, so the whole gesture is dropped. The field is not
    // widened to 6, and no undo entry is made.
    run(ui::view::ResizeFieldGesture{0, object, generation, top_left, {top_left.x + 5, top_left.y + 20}});  // 5 wide
    EXPECT_EQ(field("first").rect, (core::pdf::Rect{110, 650, 210, 702}));
    EXPECT_EQ(doc().undo.size(), undo);
}

}  // namespace
