// Deleting the selection: the Delete key on a whole application object with a document.
#include "ui/canvas/deleting.hpp"

#include "core/annots/annots.hpp"
#include "core/content/page_scan.hpp"
#include "core/forms/forms.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/entries.hpp"
#include "ui/app.hpp"
#include "ui/view/view.hpp"

#include "support/test_support.hpp"
#include "ui/document_window.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace ui::shell;
using Id = core::pdf::ObjectId;

// The press and the release travel in one RawInput, so a single headless frame sees the whole
// keystroke and no key is left held for the next one. mods is just a flag on both events; no event
// for the modifier key itself is sent.
RawInput keys(int key, int mods) { return RawInput{{KeyEvent{key, true, mods}, KeyEvent{key, false, mods}}}; }

// Page 1 holds a sticky note (4) with its popup (5), a reply to the note (6) and a square (7).
std::string commented_pdf() {
    // The strings become objects 1 to 8 in the order listed, which the references inside them,
    // /Root and the object numbers in the tests rely on; a string inserted in the middle would
    // shift them. Object 8 is a second page without annotations, so a selection can name a page
    // that exists but does not hold the note.
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R 6 0 R 7 0 R] >>",
            "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Note) /Popup 5 0 R /P 3 0 R >>",
            "<< /Type /Annot /Subtype /Popup /Rect [40 10 140 60] /Parent 4 0 R >>",
            "<< /Type /Annot /Subtype /Text /Rect [10 40 30 60] /Contents (Reply) /IRT 4 0 R >>",
            "<< /Type /Annot /Subtype /Square /Rect [50 50 90 90] >>",
            "<< /Type /Page /Parent 2 0 R >>",
        },
        "/Root 1 0 R");
}

struct Deleting : ::testing::Test, test_frame::DocumentWindow {
    Deleting() : DocumentWindow("notes.pdf") {}

    // A failed open here is a fatal failure in SetUp, so the test body does not run and the tests
    // can follow app.active without checking it first.
    void SetUp() override { ASSERT_TRUE(open(commented_pdf())); }
    // True means that the frame ran, not that something was deleted. Refused and empty deletes
    // return true as well, so the tests read the outcome from app.
    bool press_delete() { return shell->run_headless_frame(app, keys(GLFW_KEY_DELETE, 0)).has_value(); }
    // Reads the ids from the live model at each call, in the order of the page's list. page counts
    // from zero, and at() throws for a page that does not exist.
    std::vector<core::pdf::ObjectId> annots(std::size_t page = 0) {
        return core::pdf::page_annot_ids(app.active->pdf, core::pdf::page_ids(app.active->pdf).at(page));
    }
    // Nothing about the document changed since `bytes`.
    void expect_untouched(const ui::view::Snapshot& bytes) {
        // An edit leaves three traces: new bytes, an undo entry and the modified flag. Checking
        // them together catches a path that sets just one of them.
        EXPECT_EQ(app.active->bytes, bytes);
        EXPECT_TRUE(app.active->undo.empty());
        EXPECT_FALSE(app.active->modified);
    }
};

// The note has both kinds of dependants: a popup that goes with it and a reply that outlives it.
// The steps build on each other: delete, save, then undo, so undo also has to work across a save.
TEST_F(Deleting, ANoteGoesWithItsPopupAndTheReplyStaysOnceUndoBringsItBack) {
    const auto before = annots();
    ASSERT_EQ(before.size(), 4u);
    // The values are the page index, the object number and the generation: page 0, object 4,
    // generation 0.
    app.selection = ui::CommentSelection{0, 4, 0};
    ASSERT_TRUE(press_delete());

    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(app.selection));
    EXPECT_FALSE(app.status) << app.status->text;
    // The list was 4, 5, 6, 7. Taking out the note and its popup leaves 6 and 7 in their old
    // order.
    EXPECT_EQ(annots(), (std::vector{Id(6, 0), Id(7, 0)}));
    EXPECT_EQ(app.active->undo.size(), 1u);
    EXPECT_TRUE(app.active->modified);
    auto& qpdf = app.active->pdf.qpdf();
    // The page's list was written as a direct array and must still be one after the edit, not
    // moved out into an object of its own.
    auto page_annots = qpdf.getObject(3, 0).getKey("/Annots");
    EXPECT_TRUE(page_annots.isArray() && !page_annots.isIndirect());
    // qpdf answers a number that has no object with null, so this shows that the objects
    // themselves are gone and were not merely dropped from the page's list.
    EXPECT_TRUE(qpdf.getObject(4, 0).isNull());
    EXPECT_TRUE(qpdf.getObject(5, 0).isNull());
    // qpdf resolves a reference to a missing object as null, so this holds whether the key was
    // removed or still points at the deleted note.
    EXPECT_TRUE(qpdf.getObject(6, 0).getKey("/IRT").isNull());  // the reply stays, its target gone
    EXPECT_EQ(core::pdf::text_entry(qpdf.getObject(6, 0), "/Contents"), "Reply");

    // The installed bytes say the same, and they make a sound file.
    auto reopened = ui::view::reopen(*app.active->bytes);
    // The model and the installed bytes are separate copies of the document. Parsing the bytes
    // afresh catches an edit that reached the model alone.
    ASSERT_TRUE(reopened);
    EXPECT_EQ(core::pdf::page_annot_ids(*reopened, core::pdf::page_ids(*reopened).at(0)).size(), 2u);
    // The save has to come before the qpdf check below, which reads the file from disk.
    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_S, GLFW_MOD_CONTROL)));
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Saved.");
    auto check = test::run({"qpdf", "--check", file.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;

    ASSERT_TRUE(shell->run_headless_frame(app, keys(GLFW_KEY_Z, GLFW_MOD_CONTROL)));
    EXPECT_EQ(annots(), before);
    // Undo has to bring the objects back under their old numbers, or the references from 4 to 5
    // and from 6 to 4 would not meet their targets again.
    auto popup = app.active->pdf.qpdf().getObject(5, 0);
    EXPECT_EQ(popup.getKey("/Subtype").getName(), "/Popup");
    EXPECT_EQ(app.active->pdf.qpdf().getObject(4, 0).getKey("/Popup").getObjGen(), core::pdf::ObjectId(5, 0));
    EXPECT_EQ(app.active->pdf.qpdf().getObject(6, 0).getKey("/IRT").getObjGen(), core::pdf::ObjectId(4, 0));
}

TEST_F(Deleting, ACommentWithoutAPopupLeavesTheRestInOrder) {
    // Object 6 sits in the middle of the list and refers to the note through /IRT. Deleting the
    // reply must not follow that link: the note and its popup stay.
    app.selection = ui::CommentSelection{0, 6, 0};
    ASSERT_TRUE(press_delete());
    EXPECT_EQ(annots(), (std::vector{Id(4, 0), Id(5, 0), Id(7, 0)}));
    EXPECT_EQ(app.active->pdf.qpdf().getObject(4, 0).getKey("/Popup").getObjGen(), core::pdf::ObjectId(5, 0));
    EXPECT_EQ(app.active->undo.size(), 1u);
}

TEST_F(Deleting, ASelectedPictureIsRemovedAsOneEdit) {
    const fs::path pictures = dir / "pictures.pdf";
    // The image is 2 by 2 pixels of one 8-bit gray component, which makes the four bytes of its
    // stream. The page content scales it to 100 by 100 points at (10, 10).
    test::write_file(pictures, test::make_pdf(
                                   {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << "
                                    "/XObject << /Im0 5 0 R >> >> >>",
                                    test::stream_object("q 100 0 0 100 10 10 cm /Im0 Do Q"),
                                    test::stream_object(std::string(4, '\0'), "/Subtype /Image /Width 2 /Height 2 "
                                                                              "/ColorSpace /DeviceGray /BitsPerComponent 8")},
                                   "/Root 1 0 R"));
    // The third argument hands the frame a file to open. The name check then confirms that it has
    // become the active document, which the selections below refer to.
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {pictures}));
    ASSERT_EQ(app.active->name, "pictures.pdf");
    app.selection = ui::PictureSelection{0, 1};  // the page has one picture: nothing happens
    ASSERT_TRUE(press_delete());
    EXPECT_TRUE(app.active->undo.empty());
    app.selection = ui::PictureSelection{0, 0};  // its place in the list, as a click selects it
    ASSERT_TRUE(press_delete());
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(app.selection));
    EXPECT_TRUE(core::content::page_images(app.active->pdf, 0)->empty());
    // One entry, because the attempt with index 1 above added none.
    EXPECT_EQ(app.active->undo.size(), 1u);
    EXPECT_TRUE(app.active->modified);
}

TEST_F(Deleting, SelectionsThatNameNothingOnlyClear) {
    const auto bytes = app.active->bytes;
    const ui::Selection stale[] = {
        ui::CommentSelection{0, 40, 0},  // no such object
        ui::CommentSelection{1, 4, 0},   // the object is not on that page
        ui::CommentSelection{0, 4, 3},   // another generation
        ui::CommentSelection{5, 4, 0},   // no such page
        ui::CommentSelection{0, 0, 0},   // an entry written straight into the array
        ui::FieldSelection{0, "name"},   // no field of that name
        ui::PictureSelection{0, 1},      // no picture on the page
    };
    for (const auto& selection : stale) {
        // The selection has to be set anew in each round, since the delete before it cleared it.
        // The document needs no reset, because every round must leave it untouched.
        app.selection = selection;
        ASSERT_TRUE(press_delete());
        EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(app.selection)) << selection.index();
        expect_untouched(bytes);
        EXPECT_FALSE(app.status);
    }
    EXPECT_EQ(annots().size(), 4u);
}

TEST_F(Deleting, AModelOutOfStepIsReloadedFirstAndAFailedReloadChangesNothing) {
    const auto bytes = app.active->bytes;
    app.active->model_stale = true;
    // The replaced reopen ignores the bytes and fails, so the reload is the step that goes wrong.
    // Its message must reach the status line unchanged.
    app.edit_policy.reopen = [](std::string_view) -> core::pdf::CoreResult<core::pdf::PdfDocument> {
        return std::unexpected(core::pdf::CoreError::damaged("the bytes could not be read"));
    };
    app.selection = ui::CommentSelection{0, 4, 0};
    ASSERT_TRUE(press_delete());
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(app.selection));
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->error);
    EXPECT_EQ(app.status->text, "the bytes could not be read");
    expect_untouched(bytes);

    // An empty policy drops the failing reopen. model_stale is not set again here; the delete has
    // to reload by itself and clear the flag before it edits.
    app.edit_policy = {};
    app.selection = ui::CommentSelection{0, 7, 0};
    ASSERT_TRUE(press_delete());
    EXPECT_FALSE(app.active->model_stale);
    EXPECT_EQ(annots(), (std::vector{Id(4, 0), Id(5, 0), Id(6, 0)}));
    EXPECT_EQ(app.active->undo.size(), 1u);
}

TEST_F(Deleting, ATextSelectionStaysAndNothingIsDeleted) {
    const auto bytes = app.active->bytes;
    app.tool = ui::Tool::View;
    app.selection = ui::TextSelection{0, 1, 3};
    ASSERT_TRUE(press_delete());
    ASSERT_TRUE(std::holds_alternative<ui::TextSelection>(app.selection));
    EXPECT_EQ(std::get<ui::TextSelection>(app.selection).last, 3u);
    expect_untouched(bytes);

    // Once the document is closed, a left-over selection is simply dropped.
    app.active.reset();
    app.selection = ui::CommentSelection{0, 4, 0};
    // Called directly rather than through a frame, so this tests delete_selection itself with no
    // active document: it must clear the selection without following app.active.
    ui::canvas::delete_selection(app);
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(app.selection));
}

}  // namespace

namespace {

// Page 1: a text field (4) and a signed signature field (5) whose value is a signature.
std::string form_pdf() {
    // Objects 4 and 5 are field and widget in one dictionary, so each is listed both in /Fields
    // and in the page's /Annots, and a delete has to clear both lists. Field 5 counts as signed
    // through its /V, which points at object 6.
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [10 10 110 30] /P 3 0 R >>",
            "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /V 6 0 R /Rect [10 50 110 80] /P 3 0 R >>",
            "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >>",
        },
        "/Root 1 0 R");
}

struct DeletingFields : ::testing::Test, test_frame::DocumentWindow {
    DeletingFields() : DocumentWindow("form.pdf") {}

    void SetUp() override { ASSERT_TRUE(open(form_pdf())); }
    bool press_delete() { return shell->run_headless_frame(app, keys(GLFW_KEY_DELETE, 0)).has_value(); }
    // Names come in the order in which read_fields returns the fields, so the comparisons below
    // also fix that order.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& f : core::forms::read_fields(app.active->pdf)) out.push_back(f.name);
        return out;
    }
};

TEST_F(DeletingFields, ASelectedFieldGoesAsOneUndoableEdit) {
    app.selection = ui::FieldSelection{0, "name"};
    ASSERT_TRUE(press_delete());
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(app.selection));
    EXPECT_EQ(names(), std::vector<std::string>{"sig"});
    EXPECT_EQ(app.active->undo.size(), 1u);
    // Looks at the raw /Fields array, so an entry left behind would show even if read_fields
    // passed over it.
    auto fields = app.active->pdf.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields");
    EXPECT_EQ(fields.getArrayNItems(), 1);
}

TEST_F(DeletingFields, ASignedFieldIsRefusedAndNothingChanges) {
    const auto bytes = app.active->bytes;
    app.selection = ui::FieldSelection{0, "sig"};
    ASSERT_TRUE(press_delete());
    EXPECT_EQ(names(), (std::vector<std::string>{"name", "sig"}));
    EXPECT_EQ(app.active->bytes, bytes);
    EXPECT_TRUE(app.active->undo.empty());
    ASSERT_TRUE(app.status);
    // Just the phrase is searched for, so the message may carry other words around it.
    EXPECT_NE(app.status->text.find("a signed field cannot be deleted"), std::string::npos);
}

}  // namespace
