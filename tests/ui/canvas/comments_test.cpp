// The comment edits on a whole application object: undo steps, the Delete key, the dialogs'
// confirmations and rules, the Comment row, and opening link addresses.
#include "ui/canvas/comments.hpp"

#include "core/annots/annots.hpp"
#include "core/forms/forms.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/entries.hpp"
#include "ui/app.hpp"
#include "ui/editing/form_commands.hpp"
#include "ui/files/files.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/native/browser.hpp"
#include "ui/side/side.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "ui/document_window.hpp"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace annots = core::annots;
using namespace ui::shell;
using core::pdf::ObjectId;

// Enough for the application's own shortcuts. A key meant for an ImGui field has to be held across
// a frame, as the hold helper further down does.
RawInput keys(int key, int mods = 0) { return RawInput{{KeyEvent{key, true, mods}, KeyEvent{key, false, mods}}}; }

// DocumentWindow brings the app, the file and the open() and frame() calls used below, so each
// test works on an application with a three-page document open. The user name set here is what the
// new comments carry as their author.
struct Comments : ::testing::Test, test_frame::DocumentWindow {
    Comments() : DocumentWindow("three.pdf") {}

    void SetUp() override {
        app.user_name = "Tester";
        // A failed assertion in SetUp makes GoogleTest skip the test body, so no test runs without
        // its document.
        ASSERT_TRUE(open(test::make_blank_pages_pdf(3)));
        app.tool = ui::Tool::Comment;
    }
    // Asks the PDF itself and not the list the view keeps, so the two can be checked against each
    // other. A page number past the end throws from at().
    std::vector<ObjectId> annots_on(std::size_t page = 0) {
        return core::pdf::page_annot_ids(app.active->pdf, core::pdf::page_ids(app.active->pdf).at(page));
    }
};

TEST_F(Comments, EveryKindIsOneUndoStepAndTheDeleteKeyRemovesIt) {
    const core::content::Colour red{1, 0, 0};
    // No fill, line width 2, full opacity, red line.
    const annots::ShapeStyle style{std::nullopt, 2, 1, red};
    using Make = std::function<std::optional<ObjectId>()>;
    // One line of text as four corners, from the lower left round to the upper left: 80 points
    // wide and 12 high.
    auto quads = std::vector<annots::Quad>{{{{100, 200}, {180, 200}, {180, 212}, {100, 212}}}};
    std::vector<std::pair<const char*, Make>> kinds;
    // kind is captured by value because the closures run after this loop has ended. What they take
    // by reference lives as long as the test.
    for (auto kind : {annots::MarkupKind::Highlight, annots::MarkupKind::Underline, annots::MarkupKind::StrikeOut,
                      annots::MarkupKind::Squiggly})
        kinds.emplace_back("markup", [&, kind] {
            return ui::canvas::apply_edit_text_markup(app, *app.active, 0, kind, quads, red, app.user_name);
        });
    for (auto kind : {annots::ShapeKind::Rectangle, annots::ShapeKind::Ellipse, annots::ShapeKind::Line,
                      annots::ShapeKind::Arrow})
        kinds.emplace_back("shape", [&, kind] {
            return ui::canvas::apply_edit_shape(app, *app.active, 0, kind, {10, 10}, {90, 60}, style, app.user_name);
        });
    kinds.emplace_back("ink", [&] {
        // One stroke of three points; the outer list could hold more strokes.
        return ui::canvas::apply_edit_ink(app, *app.active, 0, {{{10, 10}, {30, 40}, {50, 10}}}, style, app.user_name);
    });
    kinds.emplace_back("note", [&] { return ui::canvas::apply_edit_add_note(app, 0, 50, 700, "Hi", red, "Tester"); });
    kinds.emplace_back("text box",
                       [&] { return ui::canvas::apply_edit_add_text_box(app, 0, {50, 50, 200, 100}, "Box", 11, red, "Tester"); });
    kinds.emplace_back("link", [&] { return ui::canvas::apply_edit_add_link(app, 0, {1, 1, 40, 40}, std::string("example.com")); });

    for (const auto& [name, make] : kinds) {
        SCOPED_TRACE(name);
        // Each round adds two undo steps, the making and the deleting, so the counts are compared
        // with the start of the round.
        const auto undo_before = app.active->undo.size();
        auto id = make();
        ASSERT_TRUE(id) << (app.status ? app.status->text : "");
        EXPECT_EQ(app.active->undo.size(), undo_before + 1);
        // The page must hold this one comment and no other, which works because the round before
        // has deleted its own.
        EXPECT_EQ(annots_on(), std::vector{*id});
        // The list the view and the side panel read has it, under the label the list shows.
        auto listed = ui::view::page_annotations(*app.active, 0);
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_FALSE(ui::side::annotation_kind_label(listed->front().subtype).empty());
        const std::string kind = name;
        if (kind == "note" || kind == "text box") {
            EXPECT_EQ(listed->front().contents, kind == "note" ? "Hi" : "Box");
        }
        if (kind == "link") {
            // The address was given as "example.com"; the scheme is added when the link is made.
            EXPECT_EQ(listed->front().target, "https://example.com");
        }
        // A selected comment is named by its page and its object and generation numbers. The
        // Delete key acts on this selection.
        app.selection = ui::CommentSelection{0, static_cast<std::uint32_t>(id->getObj()),
                                             static_cast<std::uint16_t>(id->getGen())};
        ASSERT_TRUE(frame(keys(GLFW_KEY_DELETE)));
        EXPECT_TRUE(annots_on().empty());
        EXPECT_EQ(app.active->undo.size(), undo_before + 2);
    }
    // Undo brings the last one back.
    ASSERT_TRUE(frame(keys(GLFW_KEY_Z, GLFW_MOD_CONTROL)));
    EXPECT_EQ(annots_on().size(), 1u);
}

TEST_F(Comments, FlattenDrawsTheCommentsIntoThePagesAsOneStep) {
    const core::content::Colour red{1, 0, 0};
    ASSERT_TRUE(ui::canvas::apply_edit_add_note(app, 0, 50, 700, "Hi", red, "Tester"));
    ASSERT_TRUE(ui::canvas::apply_edit_shape(app, *app.active, 1, annots::ShapeKind::Ellipse, {10, 10}, {90, 60},
                                     {std::nullopt, 2, 1, red}, "Tester"));
    // A link on the same page as the note: flattening has to tell the two apart and not clear the
    // page as a whole.
    auto link = ui::canvas::apply_edit_add_link(app, 0, {1, 1, 40, 40}, std::string("example.com"));
    ASSERT_TRUE(link);
    const auto undo_before = app.active->undo.size();
    ui::editing::flatten_comments(app);
    // Two pages change, yet a single undo takes it back.
    EXPECT_EQ(app.active->undo.size(), undo_before + 1);
    EXPECT_EQ(annots_on(0), std::vector{*link});  // links stay live
    EXPECT_TRUE(annots_on(1).empty());
    ASSERT_TRUE(app.status);
    // The note and the ellipse make two; the link is not counted.
    EXPECT_EQ(app.status->text, "2 comments flattened.");
    ASSERT_TRUE(ui::files::save_document(app, file));
    auto check = test::run({"qpdf", "--check", file.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    // The ellipse is now part of the second page's drawing.
    auto saved = test::parse(test::read_file(file));
    auto page = saved.qpdf().getAllPages().at(1);
    // Flattening may remove the Annots entry or leave an empty array, and either will do.
    EXPECT_FALSE(page.getKey("/Annots").isArray() && page.getKey("/Annots").getArrayNItems() > 0);
    std::string content;
    for (auto& stream : page.getPageContents()) {
        // The streams are decoded first, as the operators cannot be found in compressed data.
        auto data = stream.getStreamData(qpdf_dl_generalized);
        content.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    // Do is the PDF operator that paints a form or an image. The page was blank, so finding it
    // means the ellipse is drawn from the page's content.
    EXPECT_NE(content.find("Do"), std::string::npos) << content;
}

TEST_F(Comments, AFailedEditLeavesTheDocumentAndSaysWhy) {
    // Kept to show at the end that neither failed edit changed the document's bytes.
    const auto bytes = app.active->bytes;
    // The page index 3 is one past the last of three pages. The message counts from 1 and so
    // speaks of page 4.
    EXPECT_FALSE(ui::canvas::apply_edit_add_link(app, 0, {1, 1, 40, 40}, std::uint64_t{3}));
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->error);
    EXPECT_EQ(app.status->text, "page 4 does not exist");
    // No quads means no text is selected, and the edit is refused before anything is added.
    EXPECT_FALSE(ui::canvas::apply_edit_text_markup(app, *app.active, 0, annots::MarkupKind::Highlight, {}, {1, 1, 0}, ""));
    EXPECT_EQ(app.status->text, "select some text first");
    EXPECT_EQ(app.active->bytes, bytes);
    EXPECT_TRUE(app.active->undo.empty());
    EXPECT_TRUE(annots_on().empty());
}

TEST_F(Comments, ConfirmedDialogsCarryOutTheirEdits) {
    // Colours of the tool run from 0 to 255, those in the PDF from 0 to 1, so the third component
    // of C must come out as 1.
    app.tool_colour = {0, 0, 255};
    ui::frame::run_dialog_request(app, ui::dialogs::AddNote{1, 100, 700, "  Note text \n"});
    auto notes = annots_on(1);
    ASSERT_EQ(notes.size(), 1u);
    auto note = app.active->pdf.qpdf().getObject(notes[0]);
    EXPECT_EQ(core::pdf::text_entry(note, "Contents"), "  Note text \n");  // as typed
    EXPECT_EQ(core::pdf::text_entry(note, "T"), "Tester");
    EXPECT_EQ(note.getKey("/C").getArrayItem(2).getNumericValue(), 1);

    // Emptying a comment is a real edit: the Contents entry stays with an empty string, and the
    // undo list grows to two steps.
    ui::frame::run_dialog_request(app, ui::dialogs::SetCommentText{notes[0], ""});
    EXPECT_EQ(app.active->pdf.qpdf().getObject(notes[0]).getKey("/Contents").getStringValue(), "");
    EXPECT_EQ(app.active->undo.size(), 2u);

    // The colon before the port must not be taken for the end of a scheme, or this address would
    // be refused as an unknown kind.
    ui::frame::run_dialog_request(app, ui::dialogs::AddLink{0, {1, 1, 50, 50}, std::string("example.com:8080/x")});
    ASSERT_TRUE(app.status);
    EXPECT_FALSE(app.status->error);
    EXPECT_EQ(app.status->text, "Link added.");
    // Blanks alone are no address. The edit reports an error, and the page keeps the one link from
    // before.
    ui::frame::run_dialog_request(app, ui::dialogs::AddLink{0, {1, 1, 50, 50}, std::string("   ")});
    EXPECT_TRUE(app.status->error);
    EXPECT_EQ(app.status->text, "enter a web address");
    EXPECT_EQ(annots_on(0).size(), 1u);

    ui::frame::run_dialog_request(app, ui::dialogs::OpenAddress{"file:///etc/passwd"});
    EXPECT_TRUE(app.status->error);
    EXPECT_EQ(app.status->text, "This link was not opened: only web and mail addresses are.");
}

TEST_F(Comments, EditNoteOpensTheDialogWithTheCurrentText) {
    // The text leaves ASCII on purpose, and the emoji needs two UTF-16 units, so an encoding slip
    // on the way into the PDF and back would show.
    auto id = ui::canvas::apply_edit_add_note(app, 0, 100, 700, "Grüße 🙂", {1, 1, 0}, "");
    ASSERT_TRUE(id);
    app.selection = ui::CommentSelection{0, static_cast<std::uint32_t>(id->getObj()), 0};
    ui::canvas::edit_selected_comment(app);
    auto* dialog = std::get_if<ui::dialogs::NoteDialog>(&app.dialog());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text, "Grüße 🙂");
    // An id without a position marks the dialog as changing an existing note; a new note has the
    // position and no id.
    EXPECT_EQ(dialog->existing, *id);
    EXPECT_FALSE(dialog->position);

    // A vanished comment opens the dialog with an empty text.
    app.selection = ui::CommentSelection{0, 999, 0};
    ui::canvas::edit_selected_comment(app);
    ASSERT_TRUE(std::holds_alternative<ui::dialogs::NoteDialog>(app.dialog()));
    EXPECT_EQ(std::get<ui::dialogs::NoteDialog>(app.dialog()).text, "");
}

TEST_F(Comments, DialogsStayOpenUntilEscapeAndKeepTheSizeInRange) {
    // One of each comment dialog. The text box begins with size 100, beyond the largest allowed,
    // to see it brought back.
    ui::dialogs::Dialog dialogs[] = {
        ui::dialogs::NoteDialog{std::array<double, 2>{10, 10}, "", 0, std::nullopt},
        ui::dialogs::TextBoxDialog{"", 0, {10, 10, 100, 100}, 100.0f},
        ui::dialogs::LinkDialog{},
        ui::dialogs::OpenLinkDialog{"ftp://files.example.com"},
    };
    for (auto& dialog : dialogs) {
        SCOPED_TRACE(dialog.index());
        app.dialog() = dialog;
        // A frame without input must leave the dialog open.
        ASSERT_TRUE(frame());
        ASSERT_EQ(app.dialog().index(), dialog.index());
        if (auto* box = std::get_if<ui::dialogs::TextBoxDialog>(&app.dialog())) {
            // One drawn frame has pulled the 100 down to 72.
            EXPECT_EQ(box->size, 72.0f);
        }
        ASSERT_TRUE(frame(keys(GLFW_KEY_ESCAPE)));
        EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
    }
    // Escape drops what the dialogs held: none of them made an edit.
    EXPECT_TRUE(app.active->undo.empty());
}

// Typing into a dialog and pressing its confirm button carries the edit out.
TEST_F(Comments, TypedTextBoxAndNoteReachTheDocument) {
    auto confirm_at = [] {
        // ImGui finds a window by name once it has been drawn, so a frame with the dialog has to
        // come first.
        ImGuiWindow* frame = ImGui::FindWindowByName("##dialog");
        EXPECT_TRUE(frame);
        // The confirm button is the first in the row at the frame's foot, inside its padding.
        return std::array<float, 2>{frame->Pos.x + 20 + 12, frame->Pos.y + frame->Size.y - 20 - 10};
    };
    // Moving, pressing and releasing get a frame each, so the button is hovered before it is
    // pressed and held before it is let go. An ASSERT in this lambda leaves the lambda but not the
    // test, which is why the callers check the outcome themselves.
    auto type_and_confirm = [&](const std::string& text) {
        ASSERT_TRUE(frame());  // the field takes the focus
        RawInput typing;
        // One event for each byte, which is right for ASCII text; anything else would have to be
        // decoded first.
        for (char c : text) typing.events.push_back(TextEvent{static_cast<char32_t>(c)});
        ASSERT_TRUE(frame(typing));
        auto [x, y] = confirm_at();
        ASSERT_TRUE(frame(RawInput{{PointerMoved{x, y}}}));
        ASSERT_TRUE(frame(RawInput{{PointerButtonEvent{PointerButton::Primary, true, x, y}}}));
        ASSERT_TRUE(frame(RawInput{{PointerButtonEvent{PointerButton::Primary, false, x, y}}}));
    };
    app.tool_colour = {0, 128, 0};
    // A drag that ends where it began counts as a click and gets the default box.
    app.dialog() = ui::canvas::text_box_dialog_for_drag(0, {72, 72}, {72, 72});
    ASSERT_TRUE(frame());
    type_and_confirm("Typed words");
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));
    auto listed = annots_on(0);
    ASSERT_EQ(listed.size(), 1u) << (app.status ? app.status->text : "");
    EXPECT_EQ(core::pdf::text_entry(app.active->pdf.qpdf().getObject(listed[0]), "Contents"), "Typed words");
    EXPECT_EQ(app.active->undo.size(), 1u);

    // "Edit note" on it, emptied: the edit is allowed and leaves an empty Contents.
    app.selection = ui::CommentSelection{0, static_cast<std::uint32_t>(listed[0].getObj()), 0};
    ui::canvas::edit_selected_comment(app);
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());
    ASSERT_EQ(std::get<ui::dialogs::NoteDialog>(app.dialog()).text, "Typed words");
    // ImGui sees a key only while it is held across a frame.
    auto hold = [&](int key, int mods) {
        // With mods 0 the first event is a release of Ctrl, so the same helper serves plain keys.
        // The second frame lets go of both keys.
        ASSERT_TRUE(frame(RawInput{{KeyEvent{GLFW_KEY_LEFT_CONTROL, mods != 0, mods}, KeyEvent{key, true, mods}}}));
        ASSERT_TRUE(frame(RawInput{{KeyEvent{key, false, mods}, KeyEvent{GLFW_KEY_LEFT_CONTROL, false, 0}}}));
    };
    // Ctrl+A selects the whole text, so a single Backspace empties the field.
    hold(GLFW_KEY_A, GLFW_MOD_CONTROL);
    hold(GLFW_KEY_BACKSPACE, 0);
    ASSERT_EQ(std::get<ui::dialogs::NoteDialog>(app.dialog()).text, "");
    // With no text to type, this sends just the click on the confirm button.
    type_and_confirm("");
    EXPECT_EQ(app.active->pdf.qpdf().getObject(listed[0]).getKey("/Contents").getStringValue(), "");
    // Two steps in all: the new text box and the emptied text.
    EXPECT_EQ(app.active->undo.size(), 2u);
}

TEST_F(Comments, TheCommentRowDrawsInEveryMode) {
    const std::pair<ui::ToolMode, std::uint8_t> modes[] = {
        {ui::ToolMode::Select, 0}, {ui::ToolMode::Markup, 3}, {ui::ToolMode::Note, 0},
        {ui::ToolMode::TextBox, 0}, {ui::ToolMode::Shape, 0}, {ui::ToolMode::Shape, 3}, {ui::ToolMode::Pen, 0}};
    // What is checked is that a frame runs through with each mode and variant, not what it looks
    // like.
    for (auto [mode, variant] : modes) {
        app.tool_mode = mode;
        app.tool_variant = variant;
        ASSERT_TRUE(frame());
    }
    // No comment was added in this test, so the row is also drawn with a selection that matches
    // none.
    app.selection = ui::CommentSelection{0, 1, 0};
    ASSERT_TRUE(frame());
}

TEST(CommentDialogs, TheLinkPageMustNameAPage) {
    struct Case {
        const char* text;
        std::size_t pages;
        std::optional<std::uint64_t> page;
    } cases[] = {
        {"12", 12, 12}, {"  12 ", 12, 12}, {"+12", 12, 12}, {"003", 12, 3}, {"0", 12, {}},   {"13", 12, {}},
        {"-1", 12, {}}, {"3.0", 12, {}},   {"+", 12, {}},   {"twelve", 12, {}}, {"", 12, {}}, {"1", 0, {}},
        {"99999999999999999999999", 12, {}},
    };
    // Blanks around the number, a leading plus and leading zeros are accepted. The number counts
    // from 1 and must lie within the page count, so "0", "13" of 12 and "1" of 0 give nothing, as
    // does a number too long for 64 bits.
    for (const auto& c : cases) EXPECT_EQ(ui::dialogs::link_page_number(c.text, c.pages), c.page) << c.text;

    // Both targets are filled in, and the web flag alone decides which one goes into the request.
    ui::dialogs::LinkDialog link;
    link.page = 2;
    link.rect = {1, 2, 3, 4};
    link.address = "  example.com  ";
    link.page_text = "2";
    auto web = ui::dialogs::add_link_request(link, 12);
    ASSERT_TRUE(web);
    EXPECT_EQ(std::get<std::string>(std::get<ui::dialogs::AddLink>(*web).target), "example.com");
    link.web = false;
    auto jump = ui::dialogs::add_link_request(link, 12);
    ASSERT_TRUE(jump);
    // The dialog's "2" counts from 1, the request's page from 0.
    EXPECT_EQ(std::get<std::uint64_t>(std::get<ui::dialogs::AddLink>(*jump).target), 1u);

    EXPECT_FALSE(ui::dialogs::has_text(" \n\t "));
    EXPECT_TRUE(ui::dialogs::has_text(" x "));
    // A note without a point or an id changes nothing.
    EXPECT_FALSE(ui::dialogs::note_request(ui::dialogs::NoteDialog{}));
}

TEST(CommentDialogs, GesturesOpenTheirDialogsByTheFourPointRule) {
    // Moving 3 points each way stays under the rule's four, so this is a click: the box starts at
    // the point and is 180 wide and 60 high.
    auto click = ui::canvas::text_box_dialog_for_drag(1, {100, 100}, {103, 103});
    EXPECT_EQ(click.box, (core::pdf::Rect{100, 100, 280, 160}));
    EXPECT_EQ(click.size, 11.0f);
    // 5 points across is a drag even though the height is just 3. The drag ran from right to left,
    // and the corners come out in order.
    auto drag = ui::canvas::text_box_dialog_for_drag(1, {105, 100}, {100, 103});
    EXPECT_EQ(drag.box, (core::pdf::Rect{100, 100, 105, 103}));
    // A click makes no link, as there is no default size for one. The next drag, 40 by 3, is long
    // enough in one direction.
    EXPECT_FALSE(ui::canvas::link_dialog_for_drag(0, {10, 10}, {13, 13}));
    auto link = ui::canvas::link_dialog_for_drag(0, {50, 10}, {10, 13});
    ASSERT_TRUE(link);
    EXPECT_EQ(link->rect, (core::pdf::Rect{10, 10, 50, 13}));
    EXPECT_TRUE(link->web);

    // Page targets count from 1 and are held to the document: 40 of 12 becomes the last page,
    // index 11, and 0 becomes the first, index 0.
    EXPECT_EQ(std::get<ui::canvas::JumpToPage>(ui::canvas::link_click("page:40", 12)).page, 11u);
    EXPECT_EQ(std::get<ui::canvas::JumpToPage>(ui::canvas::link_click("page:0", 12)).page, 0u);
    // A web link leads to a dialog that asks first; the click itself opens nothing.
    EXPECT_EQ(std::get<ui::dialogs::OpenLinkDialog>(ui::canvas::link_click("https://example.com", 12)).target,
              "https://example.com");
    // The scheme in any case: the link is offered as the document writes it.
    EXPECT_EQ(std::get<ui::dialogs::OpenLinkDialog>(ui::canvas::link_click("HTTPS://example.com", 12)).target,
              "HTTPS://example.com");
    for (const char* nothing : {"ftp://example.com", "page:x", "javascript:x", "JavaScript:x"})
        EXPECT_TRUE(std::holds_alternative<std::monostate>(ui::canvas::link_click(nothing, 12))) << nothing;
}

TEST(CommentDialogs, ShapeStylesFollowTheRibbon) {
    using annots::ShapeKind;
    // The fill is a pale tint of the line colour: the full red stays at 1, and the green rises
    // from 0 to 0.75.
    auto filled = ui::canvas::shape_style({255, 0, 0}, 3, true, ShapeKind::Ellipse);
    ASSERT_TRUE(filled.fill);
    EXPECT_EQ(filled.fill->red, 1.0f);
    EXPECT_EQ(filled.fill->green, 0.75f);
    EXPECT_EQ(filled.width, 3);
    EXPECT_EQ(filled.opacity, 1);
    // An arrow has no inside, so it gets no fill even with filling switched on.
    EXPECT_FALSE(ui::canvas::shape_style({255, 0, 0}, 3, true, ShapeKind::Arrow).fill);
    EXPECT_FALSE(ui::canvas::shape_style({255, 0, 0}, 3, false, ShapeKind::Rectangle).fill);
}

TEST(CommentDialogs, KindLabels) {
    const std::pair<const char*, const char*> labels[] = {
        {"Ink", "Drawing"},     {"Text", "Note"},       {"Square", "Rectangle"}, {"Circle", "Ellipse"},
        {"FreeText", "Text box"}, {"StrikeOut", "Strike-out"}, {"Squiggly", "Squiggly"}, {"Link", "Link"},
    };
    // The names on the left are the subtypes as a PDF writes them, those on the right what the
    // side panel shows.
    for (auto [subtype, label] : labels) EXPECT_EQ(ui::side::annotation_kind_label(subtype), label);
}

// Whether a running process names `text` on its command line (a zombie names nothing).
bool some_process_names(const std::string& text) {
    // With an error code in place of an exception, a /proc that cannot be opened leaves the loop
    // empty and the answer false.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        // Under /proc the folders named with digits alone are the processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends while it is read fails the read: it names nothing any more.
        try {
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            // The arguments in cmdline are parted by zero bytes, so the whole file is read and
            // searched as one string.
            const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (line.find(text) != std::string::npos) return true;
        } catch (const std::ios_base::failure&) {
        }
    }
    return false;
}

TEST(OpenAddress, OnlyWebAndMailAddressesReachTheOpenerAsOneArgument) {
    test::TempDir dir;
    const fs::path opener = dir / "opener";
    const fs::path record = dir / "record";
    // The script writes a bar after each argument it gets, so an address split in two would show
    // as two bars in the record.
    test::write_file(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> '" + record.string() + "'; done\n");
    ::chmod(opener.c_str(), 0755);
    EXPECT_FALSE(ui::native::open_address("file:///etc/passwd", opener));
    EXPECT_FALSE(ui::native::open_address("ftp://example.com", opener));
    // A blank, a semicolon and quotes: if a shell ever read this address, it would run touch and
    // leave the file "pwned".
    const std::string tricky = "https://example.com/a b;touch '" + (dir / "pwned").string() + "'";
    ASSERT_TRUE(ui::native::open_address(tricky, opener));
    // The opener is not waited for: it has done all it will once it has written and no process
    // it or a shell could have started, all named with this folder, is left.
    EXPECT_TRUE(test::wait_until([&] { return fs::exists(record) && !some_process_names(dir.path().string()); },
                                 test::kPatience, std::chrono::milliseconds(10)))
        << "the opener's end";
    // One bar at the very end means one argument, and nothing before it means the two refused
    // addresses never reached the opener.
    EXPECT_EQ(test::read_file(record), tricky + "|");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_EQ(ui::native::open_address_arguments("mailto:a@example.com"),
              (std::vector<std::string>{"xdg-open", "mailto:a@example.com"}));
}

}  // namespace

namespace {

// An opener that fails says so once it ends, off the window's thread; one that opened the
// address says nothing. The App's frame turns what it said into the error notice.
TEST(OpenAddress, AFailedOpenerIsToldAndTheFrameShowsIt) {
    test::TempDir dir;
    auto shell = ui::shell::Shell::headless();
    struct Case {
        int exit_code;
        std::string told;
    };
    // xdg-open itself documents 3 as a missing tool and 4 as a failed action, so the two get
    // different messages. On 0 nothing is sent.
    const Case cases[] = {
        {0, ""},
        {3, "The link was not opened: no program for web or mail addresses is installed."},
        {4, "The link was not opened: the program for it reported a failure."},
    };
    for (const auto& c : cases) {
        const fs::path opener = dir / ("opener" + std::to_string(c.exit_code));
        test::write_file(opener, "#!/bin/sh\nexit " + std::to_string(c.exit_code) + "\n");
        ::chmod(opener.c_str(), 0755);
        auto [to, from] = core::threads::make_channel<std::string>();
        // The sending end moves into the report, so once that is gone the channel counts as
        // closed. The repaint handle goes with it so that the window can be woken for the message.
        ASSERT_TRUE(ui::native::open_address("https://example.com/", opener,
                                             ui::native::OpenerReport{std::move(to), shell->repaint_handle()}));
        std::optional<std::string> said;
        core::threads::Received got = core::threads::Received::Empty;
        // The wait ends on a message or on a closed channel. The opener that succeeds gives the
        // second, and said stays empty.
        ASSERT_TRUE(test::wait_until([&] { return (got = from.try_receive(said)) != core::threads::Received::Empty; },
                                     test::kPatience, std::chrono::milliseconds(5)));
        EXPECT_EQ(said.value_or(""), c.told) << c.exit_code;
    }

    ui::App app;
    auto [to, from] = core::threads::make_channel<std::string>();
    app.opener_reports.push_back(std::move(from));
    // The channel is open but has nothing in it, so this frame must show no notice and keep
    // waiting for the report.
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_FALSE(app.status);
    to.send(ui::native::opener_failure_text(3));
    ASSERT_TRUE(shell->run_headless_frame(app));
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->error);
    EXPECT_EQ(app.status->text, ui::native::opener_failure_text(3));
    // The sender still exists here, so it was the message that took the report off the list, not a
    // closed channel.
    EXPECT_TRUE(app.opener_reports.empty());
}

}  // namespace
