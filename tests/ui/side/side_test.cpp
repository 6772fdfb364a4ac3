// The side panel's comments list: what each row says, which pages are listed, and what a
// click or double click on a row does to the selection, the view and the dialog slot.
#include "ui/side/side.hpp"

#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"

#include "ui/drawn.hpp"
#include "ui/headless_frame.hpp"
#include "support/test_support.hpp"
#include "ui/text_pages.hpp"

#include <gtest/gtest.h>

namespace {

using ui::side::CommentRow;
using ui::view::PageAnnotation;

// Sets just what the row texts are made from; the other members keep their defaults, so a test
// that needs one, such as `arrow`, sets it afterwards.
PageAnnotation annotation(std::string subtype, std::string contents = "", std::string author = "") {
    PageAnnotation a;
    a.subtype = std::move(subtype);
    a.contents = std::move(contents);
    a.author = std::move(author);
    return a;
}

// Checks the fixed table of kinds first, then the two lines of a row, which build on the same
// labels.
TEST(CommentRows, KindLabelsIconsTitlesAndSubtitles) {
    const struct {
        const char* subtype;
        const char* label;
        int icon;
    } kinds[] = {
        {"Text", "Note", 49},        {"FreeText", "Text box", 79}, {"Highlight", "Highlight", 33},
        {"Underline", "Underline", 82}, {"StrikeOut", "Strike-out", 76}, {"Squiggly", "Squiggly", 74},
        {"Square", "Rectangle", 58}, {"Circle", "Ellipse", 18},    {"Line", "Line", 41},
        {"Ink", "Drawing", 54},      {"Stamp", "Stamp", 75},       {"Polygon", "Polygon", 8},
        {"text", "text", 8},  // exact and case-sensitive
    };
    // A subtype without an entry of its own is shown under its own name with icon 8. "text" in
    // lower case takes that way too, so it is not taken for a note.
    for (const auto& k : kinds) {
        EXPECT_EQ(ui::side::annotation_kind_label(k.subtype), k.label);
        EXPECT_EQ(ui::side::comment_icon(k.subtype), k.icon) << k.subtype;
    }
    // The title is the comment's text on one line, with the ends trimmed and line breaks turned
    // into spaces; blank text falls back to the kind's label. The subtitle joins author and label
    // with a middle dot, written here as its two UTF-8 bytes, and is the label alone when there is
    // no author.
    const struct {
        PageAnnotation annotation;
        const char* title;
        const char* subtitle;
    } rows[] = {
        {annotation("Text", "  \n ", "Reviewer"), "Note", "Reviewer \xc2\xb7 Note"},
        {annotation("Text", ""), "Note", "Note"},
        {annotation("Highlight", " first line\nsecond line\n", "Ann"), "first line second line", "Ann \xc2\xb7 Highlight"},
        {annotation("Line", "", "Ann"), "Line", "Ann \xc2\xb7 Line"},
        {[] {
             auto arrow = annotation("Line", "", "Ann");
             // An arrow is a Line annotation with this flag, so the label depends on more than the
             // subtype; title and subtitle must both follow it.
             arrow.arrow = true;
             return arrow;
         }(),
         "Arrow", "Ann \xc2\xb7 Arrow"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ui::side::comment_title(r.annotation), r.title);
        EXPECT_EQ(ui::side::comment_subtitle(r.annotation), r.subtitle);
    }
}

TEST(CommentRows, LongDocumentsListTheTwoHundredPagesAroundTheCurrentOne) {
    using Window = std::pair<std::uint64_t, std::uint64_t>;
    // The window is a half-open range of page indexes. Up to 400 pages are listed whole, whichever
    // is current; from 401 on it runs from 100 before the current page to 100 after, cut at both
    // ends of the document: page 50 of 1000 gives 0 to 150, page 999 gives 899 to 1000. An empty
    // document gives an empty range.
    const struct {
        std::uint64_t pages, current;
        Window window;
    } cases[] = {
        {1000, 500, {400, 600}}, {1000, 50, {0, 150}}, {1000, 999, {899, 1000}},
        {400, 399, {0, 400}},    {401, 0, {0, 100}},   {0, 0, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::side::comment_page_window(c.pages, c.current), c.window) << c.pages << " " << c.current;
}

// Reading the annotations of all pages would make the list slow in long documents, so the pages
// outside the window must stay unread.
TEST(CommentRows, OnlyThePagesOfTheWindowAreRead) {
    auto doc = test_pages::text_document(test::make_blank_pages_pdf(1000), false);
    EXPECT_TRUE(ui::side::comment_rows(doc, 500).empty());
    // A page that was read has an entry even if it holds no comment, so the size of this map tells
    // how many pages were read: 400 to 599, with 600 already outside.
    EXPECT_EQ(doc.annotations.size(), 200u);
    EXPECT_TRUE(doc.annotations.contains(400));
    EXPECT_TRUE(doc.annotations.contains(599));
    EXPECT_FALSE(doc.annotations.contains(600));
}

// Page 1 holds only a link; page 2 (turned by `rotation`) a note near its top and a square.
std::string commented_pdf(int rotation = 0) {
    // The strings become objects 1, 2, 3 and so on in this order, so the link is object 5, the
    // note 6 and the square 7. The tests find comments by these numbers; an object put in between
    // shifts them.
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /Rotate " + std::to_string(rotation) + " /Annots [6 0 R 7 0 R] >>",
            "<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI (https://example.org) >> >>",
            "<< /Type /Annot /Subtype /Text /Rect [100 740 120 760] /Contents (Top note) /T (Reviewer) >>",
            "<< /Type /Annot /Subtype /Square /Rect [100 300 150 320] >>",
        },
        "/Root 1 0 R");
}

// Rows come page by page, and within a page in the order of its /Annots list, not by position. The
// link is an annotation too, but not a comment, so the first page gives no row.
TEST(CommentRows, LinksAreLeftOutAndRowsFollowPageAndListOrder) {
    auto doc = test_pages::text_document(commented_pdf(), false);
    auto rows = ui::side::comment_rows(doc, 0);
    ASSERT_EQ(rows.size(), 2u);
    // Page indexes start at 0, so this is the second page, although the list was asked for around
    // the first.
    EXPECT_EQ(rows[0].page, 1u);
    EXPECT_EQ(rows[0].annotation.subtype, "Text");
    EXPECT_EQ(rows[1].annotation.object_number, 7u);

    auto links_only = test_pages::text_document(test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
         "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
         "<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI (x) >> >>"},
        "/Root 1 0 R"), false);
    EXPECT_TRUE(ui::side::comment_rows(links_only, 0).empty());
}

// The offset is the distance from the top of the page as shown, turning included, to the comment's
// upper edge, less 90 points, and never below 0. Unturned, the square's top at 320 gives 792 - 320
// - 90 = 382, while the note's 792 - 760 = 32 is under 90 and gives 0. Turned by 90 the left edge
// is on top, 100 - 90 = 10; by 270 the right edge is, 612 - 150 - 90 = 372.
TEST(CommentRows, AClickSelectsTheCommentAndScrollsItNinetyPointsBelowTheTop) {
    const struct {
        int rotation;
        std::uint32_t object;
        double offset;
    } cases[] = {
        {0, 7, 792 - 320 - 90},  // the square's top edge
        {0, 6, 0},               // the note lies within 90 points of the page top
        {90, 7, 100 - 90},       // turned: the left edge comes to the top
        {270, 7, 612 - 150 - 90},
    };
    for (const auto& c : cases) {
        ui::App app;
        app.active = test_pages::text_document(commented_pdf(c.rotation), false);
        app.tool = ui::Tool::Comment;
        // Starts in another mode, so that the change to Select is seen to come from the click.
        app.tool_mode = ui::ToolMode::Markup;
        auto rows = ui::side::comment_rows(*app.active, 0);
        auto row = std::find_if(rows.begin(), rows.end(), [&](const CommentRow& r) { return r.annotation.object_number == c.object; });
        ASSERT_NE(row, rows.end());
        ui::side::select_comment(app, *row);
        auto* selected = std::get_if<ui::CommentSelection>(&app.selection);
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected->page, 1u);
        EXPECT_EQ(selected->object, c.object);
        EXPECT_EQ(app.tool_mode, ui::ToolMode::Select);
        // Selecting does not scroll by itself; it leaves a request with page and offset in the
        // app, which is what can be checked without a view.
        ASSERT_TRUE(app.scroll_request);
        EXPECT_EQ(app.scroll_request->page, 1u);
        EXPECT_DOUBLE_EQ(app.scroll_request->offset, c.offset) << c.rotation << " " << c.object;
    }
}

// A row filled in the selected pale yellow (the header's icon square shares the colour but
// is far narrower).
bool selected_row_drawn() {
    auto fill = test_drawn::drawn_in(IM_COL32(255, 241, 204, 255));
    return fill && fill->right - fill->left > 100;
}

// Comments are told apart by object number. Those written inline have none and all read as 0, so
// selecting one would mark the others too; the rule is to show them, scroll to them and never
// select them.
TEST(CommentRows, CommentsWithoutANumberAreShownButNeverSelected) {
    // Two comments written straight into the page's list: both are object 0.
    ui::App app;
    app.active = test_pages::text_document(test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
         "<< /Type /Page /Parent 2 0 R /Annots [<< /Subtype /Text /Rect [10 10 30 30] >> "
         "<< /Subtype /Square /Rect [100 300 150 320] >>] >>"},
        "/Root 1 0 R"), false);
    // An earlier selection, so that the check below shows it was cleared and not merely left
    // empty.
    app.selection = ui::CommentSelection{0, 9, 0};
    auto rows = ui::side::comment_rows(*app.active, 0);
    ASSERT_EQ(rows.size(), 2u);
    ui::side::select_comment(app, rows[1]);
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(app.selection));
    ASSERT_TRUE(app.scroll_request);  // it is still brought into view
    EXPECT_DOUBLE_EQ(app.scroll_request->offset, 792 - 320 - 90);

    test_frame::Harness harness(400, 600);
    app.tool = ui::Tool::Comment;
    // Object 0 set by hand matches the number of both rows, so a plain comparison would fill both
    // in yellow; the list has to treat 0 as no match.
    app.selection = ui::CommentSelection{0, 0, 0};
    ASSERT_TRUE(harness.frame([&] { ui::side::side_panel(app); }));
    EXPECT_FALSE(selected_row_drawn());  // no row shows as selected
}

// Takes the list through real pointer events, one step building on the other: a click, the frame
// that shows it, a double click on another row, then a change of tool.
TEST(CommentsList, ClickingARowSelectsItAndOnlyTheCommentToolShowsTheList) {
    test_frame::Harness harness(400, 600);
    ui::App app;
    app.active = test_pages::text_document(commented_pdf(), false);
    app.tool = ui::Tool::Comment;
    auto draw = [&] { ui::side::side_panel(app); };
    ASSERT_TRUE(harness.frame(draw));
    // The kind icons are drawn in brown (as is the header's); the last row's is the lowest.
    auto icons = test_drawn::drawn_in(IM_COL32(148, 101, 0, 255));
    ASSERT_TRUE(icons);
    // The bounds of the brown colour end at the lowest icon, so a point 4 above that edge is in
    // the last row, and 100 to the right is past its icon. That row is the square, object 7.
    ASSERT_TRUE(harness.click(draw, {icons->left + 100, icons->bottom - 4}));
    auto* selected = std::get_if<ui::CommentSelection>(&app.selection);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->object, 7u);
    EXPECT_TRUE(app.scroll_request);
    // The selected row is filled in pale yellow.
    ASSERT_TRUE(harness.frame(draw));
    EXPECT_TRUE(selected_row_drawn());
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(app.dialog()));  // a click only selects

    // A double click on the row above (rows are 44 high) opens "Edit note" for that comment
    // with its text.
    const ImVec2 first{icons->left + 100, icons->bottom - 4 - 44};
    // The pointer is moved in a frame of its own, so the row is already under it when the first
    // press arrives.
    ASSERT_TRUE(harness.frame(draw, {ui::shell::PointerMoved{first.x, first.y}}));
    // Press and release each get a frame, twice at the same point, which ImGui takes as a double
    // click. The earlier click was 44 pixels lower and does not count towards it.
    for (int i = 0; i < 2; ++i) {
        for (bool down : {true, false})
            ASSERT_TRUE(harness.frame(
                draw, {ui::shell::PointerButtonEvent{ui::shell::PointerButton::Primary, down, first.x, first.y}}));
    }
    auto* note = std::get_if<ui::dialogs::NoteDialog>(&app.dialog());
    ASSERT_NE(note, nullptr);
    // The id of the existing comment makes this an edit of that note; the empty position goes with
    // it, as no new note is to be placed.
    EXPECT_EQ(note->existing, core::pdf::ObjectId(6, 0));
    EXPECT_EQ(note->text, "Top note");
    EXPECT_FALSE(note->position.has_value());
    // Fetched again, since the double click has set the selection anew and the earlier pointer may
    // no longer match what is held.
    selected = std::get_if<ui::CommentSelection>(&app.selection);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->object, 6u);
    // Closed by hand, so the frame for the other tool is drawn without a dialog left open.
    app.dialog() = ui::dialogs::NoDialog{};

    // Other tools show nothing of it.
    app.tool = ui::Tool::Edit;
    app.selection = ui::NoSelection{};
    ASSERT_TRUE(harness.frame(draw));
    EXPECT_FALSE(test_drawn::drawn_in(IM_COL32(148, 101, 0, 255)));
    EXPECT_FALSE(selected_row_drawn());
}

}  // namespace
