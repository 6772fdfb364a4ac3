// Form fields filled in on the page, fed as real pointer and key events through headless
// frames: the editor over a text field, Tab order, the input checks, check boxes, choices,
// password fields kept out of the file, and open editors committed before a save, a close, a
// tab switch and quitting; the saved files read back. Also the labels and request-field rules.
#include "ui/canvas/field_editor.hpp"

#include "core/forms/create.hpp"
#include "core/forms/properties.hpp"
#include "core/pdf/save.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/tabs/tabs.hpp"
#include "ui/view/column.hpp"
#include "ui/widgets/widgets.hpp"

#include "support/test_support.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/drawn.hpp"
#include "ui/files/files.hpp"
#include "ui/headless_frame.hpp"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace ui::shell;
using core::forms::FormField;
using ui::view::Point;

// The same width goes to the shell, to the window and to the layout that centre_of and box_of
// compute. If one of them differed, the computed click points would no longer fall on the drawn
// fields.
constexpr float kWidth = 1000, kHeight = 800;

// One A4 page: name, zip (ZIP code format), agree (check box), secret (password), colour
// (dropdown of three), ro (read-only and required text), sig (signature), in that order.
std::string form_pdf() {
    auto opened = core::pdf::new_pdf();
    auto& doc = opened.document;
    using K = core::forms::PlacementKind;
    // The order matters: the tab tests expect name, zip, agree, secret, colour. Rectangles are in
    // PDF points with y growing upwards, so name at 700 lies above zip at 650.
    const std::vector<std::tuple<const char*, K, core::pdf::Rect>> made = {
        {"name", K::Text, {100, 700, 300, 722}},     {"zip", K::Text, {100, 650, 300, 672}},
        {"agree", K::CheckBox, {100, 600, 114, 614}}, {"secret", K::Text, {100, 550, 300, 572}},
        {"colour", K::Dropdown, {100, 500, 300, 522}}, {"ro", K::Text, {100, 450, 300, 472}},
        {"sig", K::Signature, {100, 380, 300, 428}},
    };
    for (const auto& [name, kind, rect] : made) EXPECT_TRUE(core::forms::create_field(doc, 0, rect, kind, name));
    // The properties are read, changed and written back whole, so a field keeps every setting that
    // is not named here.
    for (const auto& field : core::forms::read_fields(doc)) {
        auto properties = core::forms::read_field_properties(doc, field);
        if (field.name == "zip") properties.format = core::forms::format::ZipCode{};
        if (field.name == "colour") properties.choices = {"Red", "Green", "Blue"};
        if (field.name == "ro") properties.read_only = properties.required = true;
        EXPECT_TRUE(core::forms::apply_field_properties(doc, field, properties)) << field.name;
        // Sets the password flag, bit position 14 of /Ff, which is 1 << 13. It is written into the
        // raw dictionary after apply_field_properties, so nothing that call writes can replace it.
        if (field.name == "secret")
            doc.qpdf().getObject(field.field).replaceKey("/Ff", QPDFObjectHandle::newInteger(1 << 13));
    }
    auto bytes = core::pdf::serialize_pdf(doc);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a string.
    EXPECT_TRUE(bytes);
    return *bytes;
}

// The map holds copies taken at the time of the call, so it has to be built again after an edit to
// see the new value. With two fields of one name, emplace keeps the first. The tests look names up
// with at(), which throws for a missing field.
std::map<std::string, FormField> fields_by_name(core::pdf::PdfDocument& doc) {
    std::map<std::string, FormField> out;
    for (auto& f : core::forms::read_fields(doc)) out.emplace(f.name, f);
    return out;
}

// One event for each byte, cast straight to a code point, so the text has to be plain ASCII; a
// multi-byte UTF-8 character would arrive as several wrong ones.
std::vector<InputEvent> typed(const std::string& text) {
    std::vector<InputEvent> out;
    for (char c : text) out.push_back(TextEvent{static_cast<char32_t>(c)});
    return out;
}

// The modifier goes down before the key, so it already counts as held when the key arrives.
// Nothing is released here; key_up does that in a later frame. Alt is not covered and has to be
// sent by the caller.
std::vector<InputEvent> key(int glfw_key, int mods = 0) {
    std::vector<InputEvent> out;
    if (mods & GLFW_MOD_SHIFT) out.push_back(KeyEvent{GLFW_KEY_LEFT_SHIFT, true, mods});
    if (mods & GLFW_MOD_CONTROL) out.push_back(KeyEvent{GLFW_KEY_LEFT_CONTROL, true, mods});
    out.push_back(KeyEvent{glfw_key, true, mods});
    return out;
}
// Releases Shift and Control whether or not they were pressed, so the caller need not repeat the
// modifiers.
std::vector<InputEvent> key_up(int glfw_key) {
    return {KeyEvent{glfw_key, false, 0}, KeyEvent{GLFW_KEY_LEFT_SHIFT, false, 0},
            KeyEvent{GLFW_KEY_LEFT_CONTROL, false, 0}};
}

// The page column alone, in a window filling the display at 50 %.
struct FormPage {
    std::unique_ptr<Shell> shell = Shell::headless(GraphicsBackend::OpenGl, kWidth, kHeight);
    ui::App app;

    // FitMode::None with a set zoom keeps the scale independent of the window, so the points
    // computed by centre_of stay valid from frame to frame. The form is parsed from bytes in
    // memory, with no file on disk.
    FormPage() {
        auto doc = ui::view::document_record(test::parse(form_pdf()), "form.pdf", std::nullopt);
        EXPECT_TRUE(doc.has_value());
        app.active = std::move(*doc);
        app.tool = ui::Tool::View;
        app.fit_mode = ui::FitMode::None;
        app.zoom = 0.5f;
    }
    ui::view::Document& doc() { return *app.active; }

    // Draws one complete frame with the given events. Called without events it lets time pass,
    // which a newly opened editor needs to take the keyboard.
    bool frame(std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        return test_frame::run(*shell, [&](Shell& s) {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({kWidth, kHeight});
            // Without padding the page column starts at the window's corner, as centre_of assumes.
            // ImGui reads the padding in Begin, so the style can be popped right after it.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
            ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PopStyleVar();
            ui::canvas::document_view(app, s);
            ImGui::End();
            // A request made in a dialog is carried out in the same frame. The dialogs are drawn
            // after End, outside the page window.
            if (auto request = ui::dialogs::show_dialogs(app.dialog(), doc().pages.size()))
                ui::frame::run_dialog_request(app, std::move(*request));
        }, std::move(input));
    }
    // Repeats the view's own layout with the same zoom and width to find where a field is on the
    // screen. It works for fields on the first page alone. For name, the centre is ((100 + 300) /
    // 2, (700 + 722) / 2) = (200, 711) in page points, which is then turned into window units.
    ImVec2 centre_of(const std::string& name) {
        const auto field = fields_by_name(doc().pdf).at(name);
        auto layout = ui::view::layout_column(doc().pages, app.zoom, kWidth);
        ui::view::PagePlacement placement{layout.pages[0], doc().pages[0], layout.scale, 0};
        auto s = ui::view::page_point_to_screen(placement, (field.rect.x0 + field.rect.x1) / 2,
                                                (field.rect.y0 + field.rect.y1) / 2);
        return {s.x, s.y};
    }
    // The move, the press and the release each get a frame of their own, so the pointer is over
    // the field before the button goes down and the release is seen as a separate change. A failed
    // ASSERT in these helpers leaves the helper, not the test that called it.
    void click(const std::string& name) {
        const ImVec2 at = centre_of(name);
        ASSERT_TRUE(frame({PointerMoved{at.x, at.y}}));
        ASSERT_TRUE(frame({PointerButtonEvent{PointerButton::Primary, true, at.x, at.y}}));
        ASSERT_TRUE(frame({PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}}));
        ASSERT_TRUE(frame());
        ASSERT_TRUE(frame());  // the editor takes the keyboard
    }
    // The release follows in a second frame. The two empty frames after it let an editor opened by
    // the key take the keyboard, so text can be typed as soon as press returns.
    void press(int glfw_key, int mods = 0) {
        ASSERT_TRUE(frame(key(glfw_key, mods)));
        ASSERT_TRUE(frame(key_up(glfw_key)));
        ASSERT_TRUE(frame());
        ASSERT_TRUE(frame());
    }
    // An empty name means that no editor is open; the fields of the form all have names.
    std::string editing() { return app.field_editor ? app.field_editor->field.name : std::string(); }
};

}  // namespace

TEST(FieldsOnThePage, TypedValuesAreCheckedStoredAndTabbedThrough) {
    FormPage page;
    ASSERT_TRUE(page.frame());
    page.click("name");
    ASSERT_EQ(page.editing(), "name");
    ASSERT_TRUE(page.frame(typed("Ann Lee")));
    page.press(GLFW_KEY_TAB);
    // Committed as one edit, and the next fillable field (the ZIP code) is open.
    EXPECT_EQ(fields_by_name(page.doc().pdf).at("name").value, "Ann Lee");
    EXPECT_EQ(page.doc().undo.size(), 1u);
    ASSERT_EQ(page.editing(), "zip");

    // A ZIP code with letters is refused with what the field takes; the field keeps its value
    // and Tab does not move on.
    ASSERT_TRUE(page.frame(typed("12a45")));
    page.press(GLFW_KEY_TAB);
    // Refused by Tab, the editor closes and its text is dropped. A save differs: there the refused
    // editor stays open with its text, as ARefusedValueKeepsItsEditorAndTheSaveWaits expects.
    EXPECT_EQ(page.editing(), "");
    ASSERT_TRUE(page.app.status);
    EXPECT_TRUE(page.app.status->error);
    EXPECT_EQ(page.app.status->text, "This field takes a 5-digit ZIP code.");
    EXPECT_EQ(fields_by_name(page.doc().pdf).at("zip").value, "");
    EXPECT_EQ(page.doc().undo.size(), 1u);

    page.click("zip");
    // The blanks around the digits must not count: the value stored is 12345. It also shows that
    // the refused 12a45 is gone, as the typing would otherwise have gone on after it.
    ASSERT_TRUE(page.frame(typed(" 12345 ")));
    page.press(GLFW_KEY_ENTER);  // Enter ends a one-line editor
    EXPECT_EQ(page.editing(), "");
    EXPECT_EQ(fields_by_name(page.doc().pdf).at("zip").value, "12345");

    // Opened again by a click, typing goes on after the value.
    page.click("name");
    ASSERT_TRUE(page.frame(typed("!")));
    page.press(GLFW_KEY_ENTER);
    EXPECT_EQ(fields_by_name(page.doc().pdf).at("name").value, "Ann Lee!");

    // Shift+Tab in the first fillable field wraps to the last one (the read-only field and
    // the signature are skipped); Tab from an unchanged field moves on without an edit.
    page.click("name");
    page.press(GLFW_KEY_TAB, GLFW_MOD_SHIFT);
    EXPECT_EQ(page.editing(), "colour");
    page.press(GLFW_KEY_TAB);
    EXPECT_EQ(page.editing(), "name");
    // The three edits are Ann Lee, the ZIP code and the added exclamation mark. The refused ZIP
    // code and the two moves with Tab through unchanged fields add none.
    EXPECT_EQ(page.doc().undo.size(), 3u);

    test::TempDir dir;
    // The last Tab left an editor open on name. It holds the unchanged value, so dropping it loses
    // nothing before the save.
    page.app.field_editor.reset();
    ASSERT_TRUE(ui::files::save_document(page.app, dir / "filled.pdf"));
    auto check = test::run({"qpdf", "--check", (dir / "filled.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    // Parses the file from disk, so the values compared are those that were written and not those
    // of the live model.
    auto saved = test::parse(test::read_file(dir / "filled.pdf"));
    auto fields = fields_by_name(saved);
    EXPECT_EQ(fields.at("name").value, "Ann Lee!");
    EXPECT_EQ(fields.at("zip").value, "12345");
}

TEST(FieldsOnThePage, CheckBoxesToggleChoicesAskAndReadOnlyFieldsSaySo) {
    FormPage page;
    ASSERT_TRUE(page.frame());
    page.click("agree");
    EXPECT_TRUE(fields_by_name(page.doc().pdf).at("agree").checked);
    page.click("agree");
    EXPECT_FALSE(fields_by_name(page.doc().pdf).at("agree").checked);
    // Each toggle is an edit of its own, so switching the box on and off leaves two entries even
    // though the value is back where it began.
    EXPECT_EQ(page.doc().undo.size(), 2u);

    page.click("ro");
    EXPECT_EQ(page.editing(), "");
    ASSERT_TRUE(page.app.status);
    EXPECT_EQ(page.app.status->text, "This field is read-only.");

    page.click("colour");
    // A click on a dropdown opens no editor on the page but a dialog, which carries its own copy
    // of the field.
    auto* choice = std::get_if<ui::dialogs::ChoiceDialog>(&page.app.dialog());
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->field.name, "colour");
    page.app.dialog() = ui::dialogs::NoDialog{};
    // The request is run by hand, as if the dialog had sent it. The assignment above has replaced
    // the dialog that choice pointed into, so choice may be tested here but no longer followed.
    ui::frame::run_dialog_request(page.app, ui::dialogs::SetFieldChoice{choice ? fields_by_name(page.doc().pdf).at("colour")
                                                                        : FormField{},
                                                                 "Green"});
    EXPECT_EQ(fields_by_name(page.doc().pdf).at("colour").value, "Green");

    // The Comment tool draws no fields, but a click in its Select mode still fills them in.
    page.app.tool = ui::Tool::Comment;
    page.click("name");
    EXPECT_EQ(page.editing(), "name");

    // An empty signature field opens the sign dialog for itself.
    page.app.tool = ui::Tool::View;
    page.app.dialog() = ui::dialogs::NoDialog{};
    page.click("sig");
    auto* sign = std::get_if<ui::dialogs::SignDialogState>(&page.app.dialog());
    ASSERT_NE(sign, nullptr);
    // place is a variant. Its string alternative holds the name of an existing field, so the
    // dialog is set to sign that field.
    ASSERT_TRUE(std::holds_alternative<std::string>(sign->place));
    EXPECT_EQ(std::get<std::string>(sign->place), "sig");
}

TEST(FieldsOnThePage, APasswordStaysInMemoryAndNeverReachesTheFile) {
    FormPage page;
    ASSERT_TRUE(page.frame());
    page.click("secret");
    ASSERT_EQ(page.editing(), "secret");
    ASSERT_TRUE(page.frame(typed("hunter22")));
    page.press(GLFW_KEY_ENTER);
    EXPECT_EQ(page.editing(), "");
    // A typed password is kept beside the document and not in it, so it is no edit: there is
    // nothing to undo and nothing to save.
    EXPECT_FALSE(page.doc().modified);
    EXPECT_TRUE(page.doc().undo.empty());
    // Opened again, the editor holds what was typed.
    page.click("secret");
    ASSERT_TRUE(page.app.field_editor);
    EXPECT_EQ(page.app.field_editor->text, "hunter22");
    // Closes the editor first, so that the save deals with the stored password and not with one
    // still being typed.
    page.app.field_editor.reset();

    test::TempDir dir;
    ASSERT_TRUE(ui::files::save_document(page.app, dir / "secret.pdf"));
    // Uncompressed, no stream or string holds the password or its dots.
    auto qdf = test::run({"qpdf", "--qdf", "--object-streams=disable", (dir / "secret.pdf").string(),
                          (dir / "plain.pdf").string()});
    ASSERT_EQ(qdf.exit_code, 0) << qdf.out;
    const std::string plain = test::read_file(dir / "plain.pdf");
    EXPECT_EQ(plain.find("hunter22"), std::string::npos);
    // Three dots in a row are looked for, because a single byte of that value can turn up by
    // chance in binary data.
    EXPECT_EQ(plain.find("\x95\x95\x95"), std::string::npos);
    auto saved = test::parse(test::read_file(dir / "secret.pdf"));
    const auto secret = fields_by_name(saved).at("secret");
    // Asks the raw dictionary, since an empty value from read_fields would not tell a missing /V
    // from an empty one.
    EXPECT_FALSE(saved.qpdf().getObject(secret.field).hasKey("/V"));
}

TEST(FieldsOnThePage, APasswordTheFileBroughtIsTakenOutOfIt) {
    FormPage page;
    {
        auto field = fields_by_name(page.doc().pdf).at("secret");
        // The value is written into the raw dictionary, past the editor. Serializing and
        // installing the result then brings the bytes and the model into step, as with a file that
        // came with a password.
        page.doc().pdf.qpdf().getObject(field.field).replaceKey("/V", QPDFObjectHandle::newUnicodeString("old"));
        // The bytes as the file would bring them: what the view reads.
        auto bytes = core::pdf::serialize_pdf(page.doc().pdf);
        ASSERT_TRUE(bytes);
        ui::view::install_document_bytes(page.doc(), ui::view::make_snapshot(std::move(*bytes)));
    }
    ASSERT_TRUE(page.frame());
    page.click("secret");
    ASSERT_TRUE(page.frame(typed("new")));
    page.press(GLFW_KEY_ENTER);
    const auto field = fields_by_name(page.doc().pdf).at("secret");
    EXPECT_FALSE(page.doc().pdf.qpdf().getObject(field.field).hasKey("/V"));
    // The value is new and not oldnew, although typing after a click goes on behind the existing
    // text: the file's password must not be offered in the editor. The map is keyed by the field's
    // object id.
    EXPECT_EQ(page.doc().password_values.at(field.field), "new");
}

namespace {

// The whole application, as the window runs it, with the form open in a tab.
struct FormApp {
    // Members are destroyed in reverse order, so the directory with the files outlives the shell
    // and the application that use them.
    test::TempDir dir;
    std::unique_ptr<Shell> shell = Shell::headless();
    ui::App app;

    // Writes the form to disk and installs it with its path, so a later Ctrl+S has a file to write
    // to. A second call opens another tab and parks the document that was active.
    void open(const std::string& name) {
        const auto path = dir / name;
        test::write_file(path, form_pdf());
        auto opened = core::pdf::open_pdf(test::read_file(path), std::nullopt);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(ui::tabs::install_document(app, std::move(*opened), path, false, nullptr));
        app.tool = ui::Tool::View;
        // The panels appear and take the keyboard in their first frames.
        ASSERT_TRUE(frame());
        ASSERT_TRUE(frame());
    }
    // close makes the frame behave as if the window had been asked to close, which is how the
    // tests quit.
    bool frame(std::vector<InputEvent> events = {}, bool close = false) {
        RawInput input;
        input.events = std::move(events);
        return shell->run_headless_frame(app, std::move(input), {}, close).has_value();
    }
    // The name field's editor open, focused, with `text` typed after its value.
    void type_into_name(const std::string& text) {
        // Opens the editor without a click, so no screen position has to be computed. The two
        // empty frames are needed before typing, because the editor does not have the keyboard
        // until then.
        ui::canvas::open_field_editor(app, *app.active, fields_by_name(app.active->pdf).at("name"), false);
        ASSERT_TRUE(frame());
        ASSERT_TRUE(frame());
        ASSERT_TRUE(frame(typed(text)));
        ASSERT_TRUE(app.field_editor);
        // Holds because the name field starts out empty; with an earlier value the text would come
        // after it.
        ASSERT_EQ(app.field_editor->text, text);
    }
    // The key goes down and up within one frame, and the modifiers are carried as a flag on both
    // events, without events of their own.
    void shortcut(int glfw_key, int mods) {
        ASSERT_TRUE(frame({KeyEvent{glfw_key, true, mods}, KeyEvent{glfw_key, false, mods}}));
    }
};

}  // namespace

TEST(FieldsOnThePage, CtrlSSavesTheValueBeingTyped) {
    FormApp form;
    form.open("form.pdf");
    form.type_into_name("Typed");
    form.shortcut(GLFW_KEY_S, GLFW_MOD_CONTROL);
    EXPECT_FALSE(form.app.field_editor);
    // The order is commit, then write. The typed value is an edit and sets modified, and the save
    // that follows clears it. Written the other way round, the file would lack the value and the
    // document would still count as changed.
    EXPECT_FALSE(form.app.active->modified);
    auto saved = test::parse(test::read_file(form.dir / "form.pdf"));
    EXPECT_EQ(fields_by_name(saved).at("name").value, "Typed");
}

TEST(FieldsOnThePage, ARefusedValueKeepsItsEditorAndTheSaveWaits) {
    FormApp form;
    form.open("form.pdf");
    ui::canvas::open_field_editor(form.app, *form.app.active, fields_by_name(form.app.active->pdf).at("zip"), false);
    ASSERT_TRUE(form.frame());
    ASSERT_TRUE(form.frame());
    ASSERT_TRUE(form.frame(typed("123")));
    // The file is read before the shortcut, so the comparison at the end shows that the refused
    // value stopped the whole save and not just that one field.
    const std::string before = test::read_file(form.dir / "form.pdf");
    form.shortcut(GLFW_KEY_S, GLFW_MOD_CONTROL);
    ASSERT_TRUE(form.app.field_editor);
    EXPECT_EQ(form.app.field_editor->text, "123");
    ASSERT_TRUE(form.app.status);
    EXPECT_EQ(form.app.status->text, "This field takes a 5-digit ZIP code.");
    EXPECT_EQ(test::read_file(form.dir / "form.pdf"), before);
}

TEST(FieldsOnThePage, CtrlWAndQuittingCommitFirstThenAskAboutTheChange) {
    // Closing the tab and quitting must behave alike, so both run through the same checks. Each
    // round gets a fresh application and file.
    for (bool quit : {false, true}) {
        FormApp form;
        form.open("form.pdf");
        form.type_into_name("Kept");
        if (quit)
            ASSERT_TRUE(form.frame({}, true));
        else
            form.shortcut(GLFW_KEY_W, GLFW_MOD_CONTROL);
        EXPECT_FALSE(form.shell->closing()) << quit;
        ASSERT_TRUE(form.app.active) << quit;
        EXPECT_FALSE(form.app.field_editor) << quit;
        // The document was unchanged until the commit. Had the editor been dropped instead, there
        // would be no change to ask about and the typed value would be lost without a word.
        EXPECT_TRUE(form.app.active->modified) << quit;
        EXPECT_EQ(fields_by_name(form.app.active->pdf).at("name").value, "Kept") << quit;
        EXPECT_TRUE(std::holds_alternative<ui::dialogs::SaveChangesDialog>(form.app.dialog())) << quit;
    }
}

TEST(FieldsOnThePage, ATabSwitchCommitsIntoTheTabLeft) {
    FormApp form;
    form.open("first.pdf");
    form.open("second.pdf");
    // The active document lives in app.active and the others in app.parked, so with two tabs one
    // is parked, both before and after the switch.
    ASSERT_EQ(form.app.parked.size(), 1u);
    form.type_into_name("Second");
    form.shortcut(GLFW_KEY_TAB, GLFW_MOD_CONTROL);
    EXPECT_EQ(form.app.active_tab, 0u);
    EXPECT_FALSE(form.app.field_editor);
    ASSERT_EQ(form.app.parked.size(), 1u);
    // After the switch the parked entry is second.pdf, the tab that was left.
    auto& left = form.app.parked[0].document;
    EXPECT_TRUE(left.modified);
    EXPECT_EQ(fields_by_name(left.pdf).at("name").value, "Second");
    // The tab switched to must not receive the value: a commit made after the switch would have
    // landed here.
    EXPECT_EQ(fields_by_name(form.app.active->pdf).at("name").value, "");
}

TEST(FieldLabels, ByRoleThenByKindAndFormat) {
    namespace k = core::forms::kind;
    namespace f = core::forms::format;
    // Builds a field with just the parts that decide the label. A known role wins over the kind: a
    // check box with the role Date becomes Date signed. The format counts for one-line text, so a
    // multi-line field with a percent format is still Multi-line.
    auto field = [](core::forms::FieldKind kind, core::forms::FieldFormat format = f::Any{}, std::string role = {}) {
        FormField out;
        out.kind = std::move(kind);
        out.format = std::move(format);
        out.role = std::move(role);
        return out;
    };
    const std::vector<std::pair<FormField, std::string>> cases = {
        {field(k::Text{}), "Text"},
        {field(k::Text{}, f::Percent{}), "Percent"},
        {field(k::Text{true, false}, f::Percent{}), "Multi-line"},
        {field(k::Text{}, f::SocialSecurity{}), "SSN"},
        {field(k::Text{}, f::ZipCode{}), "ZIP code"},
        {field(k::CheckBox{}), "Check"},
        {field(k::RadioButton{}), "Radio"},
        {field(k::Choice{{}, true, false}), "Dropdown"},
        {field(k::Choice{{}, false, false}), "List"},
        {field(k::PushButton{}), "Button"},
        {field(k::Signature{}), "Signature"},
        {field(k::CheckBox{}, f::Any{}, "Date"), "Date signed"},
        {field(k::Text{}, f::Any{}, "Name"), "Full name"},
        {field(k::Signature{}, f::Any{}, "Initials"), "Initials"},
        {field(k::Text{}, f::Any{}, "Stamp"), "Text"},  // not a role: by kind
    };
    // Inside the loop f is the field and hides the namespace alias of the same name.
    for (const auto& [f, label] : cases) EXPECT_EQ(ui::view::field_kind_label(f), label);
}

TEST(FieldTabOrder, WrapsAtBothEndsAndSkipsWhatCannotBeFilled) {
    namespace k = core::forms::kind;
    // Fillable are 0, 3, 4, 6 and 7. Skipped are the push button 1, the read-only 2, the signature
    // 5 and the hidden 8.
    std::vector<FormField> fields(9);
    const k::Text text;
    fields[0].kind = text;
    fields[1].kind = k::PushButton{};
    fields[2].kind = text;
    fields[2].read_only = true;
    fields[3].kind = text;
    fields[4].kind = k::CheckBox{};
    fields[5].kind = k::Signature{};
    fields[6].kind = k::RadioButton{};
    fields[7].kind = k::Choice{};
    fields[8].kind = k::CheckBox{};
    fields[8].hidden = true;
    // The current field is given by its widget id, so the ids have to differ; with equal ones the
    // starting place could not be told.
    for (int i = 0; i < 9; ++i) fields[i].widget = core::pdf::ObjectId(10 + i, 0);
    const std::vector<std::size_t> listed = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    auto next = [&](int from, bool back) {
        return ui::view::next_fillable_field(fields, listed, fields[from].widget, back);
    };
    EXPECT_EQ(next(0, false), 3u);
    EXPECT_EQ(next(3, false), 4u);  // check boxes, radio buttons and lists take the Tab too
    EXPECT_EQ(next(4, false), 6u);
    EXPECT_EQ(next(6, false), 7u);
    EXPECT_EQ(next(7, false), 0u);  // the last wraps to the first
    EXPECT_EQ(next(0, true), 7u);   // and back
    EXPECT_EQ(next(4, true), 3u);
    EXPECT_EQ(next(1, false), 0u);  // from a field that is not fillable: the first
    // The page's tab order, not the list's, decides.
    const std::vector<std::size_t> turned = {7, 6, 5, 4, 3, 2, 1, 0, 8};
    EXPECT_EQ(ui::view::next_fillable_field(fields, turned, fields[7].widget, false), 6u);
    // After 0 the list has just the hidden 8, so the search goes round to its first entry, 7.
    // Backwards from 7 it comes to 8 first, skips it and ends at 0.
    EXPECT_EQ(ui::view::next_fillable_field(fields, turned, fields[0].widget, false), 7u);
    EXPECT_EQ(ui::view::next_fillable_field(fields, turned, fields[7].widget, true), 0u);
    std::vector<FormField> single(1);
    single[0].kind = text;
    // With one fillable field there is nowhere else to go, so the answer is empty and not the
    // field itself.
    EXPECT_EQ(ui::view::next_fillable_field(single, {0}, single[0].widget, false), std::nullopt);
}

TEST(RequestFields, ColoursActingSignersAndWhoseFieldItIs) {
    ui::view::SignatureRequest request;
    // The signers are Ann, one without a name, and Bo, who is done. Indexes count from zero but
    // the notices count from one, so index 1 without a name reads signer 2, and index 9, beyond
    // the list, reads signer 10.
    request.signers = {{"Ann", "", false}, {"", "", false}, {"Bo", "", true}};
    EXPECT_TRUE(ui::view::is_acting_signer(request, 0, 0));
    EXPECT_FALSE(ui::view::is_acting_signer(request, std::nullopt, 0));
    EXPECT_FALSE(ui::view::is_acting_signer(request, 1, 0));
    EXPECT_FALSE(ui::view::is_acting_signer(request, 2, 2));  // done
    EXPECT_FALSE(ui::view::is_acting_signer(request, 7, 7));  // beyond the list
    EXPECT_EQ(ui::view::field_owner_notice(request, 0), "This field is for Ann.");
    EXPECT_EQ(ui::view::field_owner_notice(request, 1), "This field is for signer 2.");
    EXPECT_EQ(ui::view::field_owner_notice(request, 9), "This field is for signer 10.");
    EXPECT_EQ(ui::view::signer_name_at(request, 2), "Bo");
    EXPECT_EQ(ui::view::signer_name_at(request, 3), std::nullopt);

    FormField field;
    field.signer = 7;
    // Signer 7 gets the same colours as entry 1, so the palette repeats and two signers of a long
    // request can share a colour.
    EXPECT_EQ(ui::view::field_colour(field), ui::view::signer_colours(1).strong);
    field.signer.reset();
    // Without a signer the field falls back to the common green.
    EXPECT_EQ(ui::view::field_colour(field), ui::view::kFieldGreen);

    namespace k = core::forms::kind;
    // Builds a field from the three things that decide whether a request field still has to be
    // filled in. The role Signature counts as empty on a signature field but not on a text field,
    // blanks alone count as no text, and a date without a value is not reported as empty.
    auto empty = [](core::forms::FieldKind kind, std::string role, std::string value) {
        FormField f;
        f.kind = std::move(kind);
        f.role = std::move(role);
        f.value = std::move(value);
        return ui::view::request_field_empty(f);
    };
    EXPECT_TRUE(empty(k::Signature{}, "Signature", ""));
    EXPECT_TRUE(empty(k::Signature{}, "Initials", ""));
    EXPECT_FALSE(empty(k::Text{}, "Signature", ""));
    EXPECT_TRUE(empty(k::Text{}, "Text", " \t"));
    EXPECT_FALSE(empty(k::Text{}, "Text", "x"));
    EXPECT_FALSE(empty(k::Text{}, "Date", ""));
}

TEST(RequestFields, AnotherSignersFieldIsRefusedWithItsOwnersName) {
    FormPage page;
    ui::view::SignatureRequest two;
    two.signers = {{"Ann", "", false}, {"Bo", "", false}};
    // Puts the request into the document's cache, so the form itself needs no request data written
    // into it.
    page.doc().signature_request_cache = std::optional<ui::view::SignatureRequest>{two};
    // No acting signer has been chosen yet, so a field of signer index 1 is refused and the status
    // names its owner.
    EXPECT_FALSE(ui::canvas::may_use_request_field(page.app, page.doc(), true, 1));
    ASSERT_TRUE(page.app.status);
    EXPECT_EQ(page.app.status->text, "This field is for Bo.");
    page.app.acting_signer = 1;
    EXPECT_TRUE(ui::canvas::may_use_request_field(page.app, page.doc(), true, 1));
    // With false as the third argument the owner does not matter: signer 0 is accepted although
    // the acting signer is 1.
    EXPECT_TRUE(ui::canvas::may_use_request_field(page.app, page.doc(), false, 0));
}

TEST(FieldOverlay, LooksByToolAndState) {
    FormPage page;
    // The overlay is recognised by its colours: drawn_in looks for what was drawn in one exact
    // colour. A change to these colours in the drawing code has to be repeated here, or the checks
    // that expect nothing would pass for the wrong reason.
    const ImU32 required_red = ui::widgets::from_premultiplied(128, 35, 29, 170);
    const ImU32 click_to_sign = IM_COL32(61, 128, 35, 210);
    const ImU32 label_pill = IM_COL32(61, 128, 35, 215);
    // Gives the field's box on the screen at the current zoom, by the same layout as centre_of, so
    // it has to be called again after the zoom changes.
    auto box_of = [&](const std::string& name) {
        const auto field = fields_by_name(page.doc().pdf).at(name);
        auto layout = ui::view::layout_column(page.doc().pages, page.app.zoom, kWidth);
        ui::view::PagePlacement placement{layout.pages[0], page.doc().pages[0], layout.scale, 0};
        return ui::view::page_box_to_screen(placement, field.rect);
    };

    // Filling in: the required, empty field is outlined in red, the signature field invites a
    // click; no design labels.
    ASSERT_TRUE(page.frame());
    ASSERT_TRUE(page.frame());
    auto red = test_drawn::drawn_in(required_red);
    ASSERT_TRUE(red);
    const auto ro = box_of("ro");
    // Left and bottom are compared with a tolerance of 1.5 units, which leaves room for the
    // thickness of the outline.
    EXPECT_NEAR(red->left, ro.left, 1.5);
    EXPECT_NEAR(red->bottom, ro.bottom, 1.5);
    auto invitation = test_drawn::drawn_in(click_to_sign);
    ASSERT_TRUE(invitation);
    const auto sig = box_of("sig");
    // The text has to lie wholly within the width of the signature field.
    EXPECT_GT(invitation->left, sig.left);
    EXPECT_LT(invitation->right, sig.right);
    EXPECT_FALSE(test_drawn::drawn_in(label_pill));

    // At a zoom where the signature field is 50 units wide or less, the text is left out.
    page.app.zoom = 0.18f;
    ASSERT_TRUE(page.frame());
    ASSERT_TRUE(page.frame());
    // Checks the width first, so a change in the layout's scale shows up here and is not mistaken
    // for a fault in the rule about the text.
    EXPECT_LE(box_of("sig").right - box_of("sig").left, 50);
    EXPECT_FALSE(test_drawn::drawn_in(click_to_sign));

    // Designing: labels on the fields, and no red outline.
    page.app.zoom = 0.5f;
    page.app.tool = ui::Tool::Forms;
    page.app.form_design = true;
    ASSERT_TRUE(page.frame());
    ASSERT_TRUE(page.frame());
    EXPECT_TRUE(test_drawn::drawn_in(label_pill));
    EXPECT_FALSE(test_drawn::drawn_in(required_red));

    // The Edit tool draws no fields at all.
    page.app.tool = ui::Tool::Edit;
    page.app.form_design = false;
    ASSERT_TRUE(page.frame());
    // The same green at an opacity of 22 out of 255 is looked for, which would show a field even
    // where it has no label or outline.
    EXPECT_FALSE(test_drawn::drawn_in(IM_COL32(61, 128, 35, 22)));
}

// Tab visits every fillable field in the page's order, check boxes and lists included; a
// check box toggles with Space, a dropdown opens with Enter or Alt+Down, and a text field
// entered by Tab has its whole text selected, so typing replaces it.
TEST(FieldsOnThePage, TabVisitsEveryFillableKindAndSelectsTheTextEntered) {
    FormPage page;
    ASSERT_TRUE(page.frame());
    page.click("name");
    ASSERT_TRUE(page.frame(typed("Bob")));
    page.press(GLFW_KEY_TAB);
    ASSERT_EQ(page.editing(), "zip");
    page.press(GLFW_KEY_TAB);
    ASSERT_EQ(page.editing(), "agree");
    page.press(GLFW_KEY_SPACE);
    EXPECT_TRUE(fields_by_name(page.doc().pdf).at("agree").checked);
    page.press(GLFW_KEY_SPACE);
    EXPECT_FALSE(fields_by_name(page.doc().pdf).at("agree").checked);
    // The field editor also marks which check box or list has the keyboard, so toggling with Space
    // must leave it in place for the next Tab to start from.
    EXPECT_EQ(page.editing(), "agree");
    page.press(GLFW_KEY_TAB);
    ASSERT_EQ(page.editing(), "secret");
    page.press(GLFW_KEY_TAB);
    ASSERT_EQ(page.editing(), "colour");
    for (auto [opener, mods] : {std::pair{GLFW_KEY_ENTER, 0}, std::pair{GLFW_KEY_DOWN, GLFW_MOD_ALT}}) {
        // Clears the dialog of the round before, so the second opener cannot pass on the first
        // one's dialog.
        page.app.dialog() = ui::dialogs::NoDialog{};
        if (mods) {
            // key() presses just Shift and Control, so Alt is held down here by hand and released
            // after the press.
            ASSERT_TRUE(page.frame({KeyEvent{GLFW_KEY_LEFT_ALT, true, mods}}));
        }
        page.press(opener, mods);
        if (mods) {
            ASSERT_TRUE(page.frame({KeyEvent{GLFW_KEY_LEFT_ALT, false, 0}}));
        }
        auto* choice = std::get_if<ui::dialogs::ChoiceDialog>(&page.app.dialog());
        ASSERT_NE(choice, nullptr) << opener;
        EXPECT_EQ(choice->field.name, "colour");
    }
    // Keys go to the open dialog, not to the field behind it.
    page.press(GLFW_KEY_TAB);
    EXPECT_EQ(page.editing(), "colour");
    page.app.dialog() = ui::dialogs::NoDialog{};
    ASSERT_TRUE(page.frame());
    // From the last fillable field Tab wraps to the first, whose text is selected.
    page.press(GLFW_KEY_TAB);
    ASSERT_EQ(page.editing(), "name");
    // The old text is Bob. The result has to be exactly what is typed here, which fails if the
    // text was not selected on entry.
    ASSERT_TRUE(page.frame(typed("1990-01-02")));
    page.press(GLFW_KEY_ENTER);
    EXPECT_EQ(fields_by_name(page.doc().pdf).at("name").value, "1990-01-02");
    // Shift+Tab goes back through the same order.
    page.click("zip");
    // Backwards from zip comes name, then the wrap to colour, past the read-only field and the
    // signature, then secret and agree.
    for (const char* before : {"name", "colour", "secret", "agree"}) {
        page.press(GLFW_KEY_TAB, GLFW_MOD_SHIFT);
        EXPECT_EQ(page.editing(), before);
    }
}

// A multi-line field entered by Tab or Shift+Tab has its text selected as a one-line field
// has: what is typed replaces the old value instead of going in front of it.
TEST(FieldsOnThePage, TabIntoAMultiLineFieldSelectsItsText) {
    auto opened = core::pdf::new_pdf();
    auto& pdf = opened.document;
    using K = core::forms::PlacementKind;
    ASSERT_TRUE(core::forms::create_field(pdf, 0, {100, 700, 300, 722}, K::Text, "name"));
    ASSERT_TRUE(core::forms::create_field(pdf, 0, {100, 560, 300, 660}, K::Text, "notes"));
    for (const auto& field : core::forms::read_fields(pdf))
        if (field.name == "notes") {
            auto dict = pdf.qpdf().getObject(field.field);
            // Sets the multi-line flag, bit position 13 of /Ff, which is 1 << 12. The value holds
            // a line break, so the selection has to reach over both lines.
            dict.replaceKey("/Ff", QPDFObjectHandle::newInteger(1 << 12));
            dict.replaceKey("/V", QPDFObjectHandle::newUnicodeString("Bob\nSmith"));
        }
    auto bytes = core::pdf::serialize_pdf(pdf);
    ASSERT_TRUE(bytes);
    FormPage page;
    auto doc = ui::view::document_record(test::parse(*bytes), "form.pdf", std::nullopt);
    ASSERT_TRUE(doc.has_value());
    // Replaces the form that FormPage opened by itself, while its tool and zoom settings stay in
    // force.
    page.app.active = std::move(*doc);
    ASSERT_TRUE(page.frame());
    // With two fields both directions lead from name to notes, so one loop covers entering by Tab
    // and by Shift+Tab.
    for (int mods : {0, GLFW_MOD_SHIFT}) {
        SCOPED_TRACE(mods ? "Shift+Tab" : "Tab");
        page.click("name");
        page.press(GLFW_KEY_TAB, mods);
        ASSERT_EQ(page.editing(), "notes");
        // Each direction types a different date, so the second round cannot pass on the value left
        // by the first.
        ASSERT_TRUE(page.frame(typed(mods ? "1990-01-03" : "1990-01-02")));
        page.press(GLFW_KEY_TAB);
        EXPECT_EQ(fields_by_name(page.doc().pdf).at("notes").value, mods ? "1990-01-03" : "1990-01-02");
    }
}
