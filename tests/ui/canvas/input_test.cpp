// Pointer input on the pages, fed as real pointer events through headless frames: drags that
// select text and copy it, clicks on comments and links, moving a comment, the comment
// gestures with their dialogs down to the saved file, panning with the middle button, and
// the gesture previews.
#include "ui/canvas/input.hpp"

#include "core/forms/create.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"
#include "ui/app.hpp"
#include "ui/canvas/comments.hpp"
#include "ui/canvas/deleting.hpp"
#include "ui/frame/dialog_requests.hpp"
#include "ui/signing/state.hpp"
#include "ui/view/column.hpp"
#include "ui/view/hit.hpp"

#include "support/test_support.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/drawn.hpp"
#include "ui/files/files.hpp"
#include "ui/headless_frame.hpp"
#include "ui/text_pages.hpp"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>

namespace {

using namespace ui::shell;
using ui::view::Point;

constexpr float kWidth = 1000, kHeight = 800;
// The toolkit floors pointer positions to whole screen units: 1.5 points at 50 %.
constexpr double kNear = 1.6;

// Two letter pages, the second turned by 90. Page 1 has a link to page 2 (5), a note (6), a
// link to a web address (7), a link to page 999 (8) and a file link (9).
std::string pages_pdf() {
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 >>",
            "<< /Type /Annot /Subtype /Link /Rect [100 600 200 650] /Dest [4 0 R /XYZ 0 0 0] >>",
            "<< /Type /Annot /Subtype /Text /Rect [300 100 320 120] /Contents (Note) >>",
            "<< /Type /Annot /Subtype /Link /Rect [100 500 200 550] /A << /S /URI /URI (https://example.org) >> >>",
            "<< /Type /Annot /Subtype /Link /Rect [100 400 200 450] /Dest [3 0 R /Fit] >>",
            "<< /Type /Annot /Subtype /Link /Rect [100 300 200 350] /A << /S /Launch /F (a.txt) >> >>",
        },
        "/Root 1 0 R");
}

using test_pages::glyph_row;

// The App with a document drawn in a panel filling the display at 50 %.
struct Pages {
    std::unique_ptr<Shell> shell = Shell::headless(GraphicsBackend::OpenGl, kWidth, kHeight);
    ui::App app;

    explicit Pages(const std::string& bytes = pages_pdf()) {
        auto doc = ui::view::document_record(test::parse(bytes), "a.pdf", std::nullopt);
        EXPECT_TRUE(doc.has_value());
        app.active = std::move(*doc);
        app.tool = ui::Tool::View;
        app.fit_mode = ui::FitMode::None;
        app.zoom = 0.5f;  // both pages in view, unscrolled
        app.user_name = "Ann";
    }
    ui::view::Document& doc() { return *app.active; }

    bool frame(std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        return test_frame::run(*shell, [&](Shell& s) {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({kWidth, kHeight});
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
            ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PopStyleVar();
            ui::canvas::document_view(app, s);
            ImGui::End();
            // As the App's frame does: the one dialog, and what its answer asks for.
            if (auto request = ui::dialogs::show_dialogs(app.dialog(), doc().pages.size()))
                ui::frame::run_dialog_request(app, std::move(*request));
        }, std::move(input));
    }

    ui::view::PagePlacement placement(std::uint64_t page) {
        auto layout = ui::view::layout_column(doc().pages, app.zoom, kWidth);
        return {layout.pages[page], doc().pages[page], layout.scale, page};
    }
    ImVec2 screen(std::uint64_t page, Point p) {
        auto s = ui::view::page_point_to_screen(placement(page), p.x, p.y);
        return {s.x, s.y};
    }

    // Press at `from`, move there in steps, hold for `hold` more frames, release.
    void drag(ImVec2 from, ImVec2 to, int steps = 4, ui::shell::PointerButton button = PointerButton::Primary,
              std::vector<InputEvent> held_keys = {}) {
        ASSERT_TRUE(frame({PointerMoved{from.x, from.y}}));
        auto press = held_keys;
        press.push_back(PointerButtonEvent{button, true, from.x, from.y});
        ASSERT_TRUE(frame(press));
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            ASSERT_TRUE(frame({PointerMoved{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}}));
        }
        ASSERT_TRUE(frame({PointerButtonEvent{button, false, to.x, to.y}}));
        ASSERT_TRUE(frame());
    }
    void click(ImVec2 at) {
        ASSERT_TRUE(frame({PointerMoved{at.x, at.y}}));
        ASSERT_TRUE(frame({PointerButtonEvent{PointerButton::Primary, true, at.x, at.y}}));
        ASSERT_TRUE(frame({PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}}));
        ASSERT_TRUE(frame());
    }
    void copy() {
        ASSERT_TRUE(frame({KeyEvent{GLFW_KEY_LEFT_CONTROL, true, GLFW_MOD_CONTROL},
                           KeyEvent{GLFW_KEY_C, true, GLFW_MOD_CONTROL}}));
        ASSERT_TRUE(frame({KeyEvent{GLFW_KEY_C, false, 0}, KeyEvent{GLFW_KEY_LEFT_CONTROL, false, 0}}));
    }
};

// Types into the open dialog's focused field and presses its first button, as the user would.
void type_and_confirm(Pages& pages, const std::string& text) {
    ASSERT_TRUE(pages.frame());  // the field takes the focus
    std::vector<InputEvent> typing;
    for (char c : text) typing.push_back(TextEvent{static_cast<char32_t>(c)});
    ASSERT_TRUE(pages.frame(typing));
    ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
    ASSERT_NE(dialog, nullptr);
    // The confirm button is the first in the row at the frame's foot, inside its padding.
    const float x = dialog->Pos.x + 20 + 12, y = dialog->Pos.y + dialog->Size.y - 20 - 10;
    ASSERT_TRUE(pages.frame({PointerMoved{x, y}}));
    ASSERT_TRUE(pages.frame({PointerButtonEvent{PointerButton::Primary, true, x, y}}));
    ASSERT_TRUE(pages.frame({PointerButtonEvent{PointerButton::Primary, false, x, y}}));
    ASSERT_TRUE(pages.frame());
}

std::vector<double> numbers_of(QPDFObjectHandle array) {
    std::vector<double> out;
    for (auto& item : array.getArrayAsVector()) out.push_back(*core::pdf::number_value(item));
    return out;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (unsigned char c : text + " ") {
        if (std::isalnum(c) || c >= 0x80) {
            word += static_cast<char>(c);
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(PagePointer, DragAcrossTextSelectsItAndCtrlCCopiesIt) {
    Pages pages;
    pages.doc().text_layers[0] = glyph_row("abcdef", 100, 100);
    ASSERT_TRUE(pages.frame());
    // From the middle of "b" to the middle of "e".
    pages.drag(pages.screen(0, {115, 105}), pages.screen(0, {145, 105}));
    auto* text = std::get_if<ui::TextSelection>(&pages.app.selection);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->first, 1u);
    EXPECT_EQ(text->last, 4u);
    EXPECT_TRUE(std::holds_alternative<ui::view::NoGesture>(pages.app.gesture()));
    pages.copy();
    EXPECT_EQ(pages.shell->clipboard_text(), "bcde");

    // Backwards selects the same glyphs.
    pages.drag(pages.screen(0, {145, 105}), pages.screen(0, {115, 105}));
    text = std::get_if<ui::TextSelection>(&pages.app.selection);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::min(text->first, text->last), 1u);
    EXPECT_EQ(std::max(text->first, text->last), 4u);
}

TEST(PagePointer, WholePageSelectionCopiesTheWordsOfTheCorpusPage) {
    for (const char* name : {"002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf",
                             "004-pdflatex-4-pages_pdflatex-4-pages.pdf"}) {
        const auto file = test::corpus_dir() / "pdf" / name;
        const std::string bytes = test::read_file(file);
        auto display = core::render::load_for_display(std::make_shared<const std::string>(bytes));
        ASSERT_TRUE(display.has_value()) << name;
        auto layer = core::render::page_text(*display, 0);
        ASSERT_TRUE(layer.has_value() && !layer->glyphs.empty()) << name;

        Pages pages(bytes);
        const auto& glyphs = layer->glyphs;
        auto centre = [](const core::render::Glyph& g) {
            return Point{(g.quad[0].x + g.quad[2].x) / 2, (g.quad[0].y + g.quad[2].y) / 2};
        };
        const Point first = centre(glyphs.front()), last = centre(glyphs.back());
        pages.doc().text_layers[0] = std::make_shared<const core::render::PageText>(std::move(*layer));
        ASSERT_TRUE(pages.frame());
        pages.drag(pages.screen(0, first), pages.screen(0, last), 8);
        pages.copy();

        auto pdftotext = test::run({"pdftotext", "-q", "-f", "1", "-l", "1", file.string(), "-"});
        ASSERT_EQ(pdftotext.exit_code, 0);
        EXPECT_EQ(words(pages.shell->clipboard_text()), words(pdftotext.out)) << name;
    }
}

TEST(PagePointer, ClickingCommentsAndLinks) {
    Pages pages;
    ASSERT_TRUE(pages.frame());
    // A note is selected in any tool; Delete then removes it as one edit.
    pages.click(pages.screen(0, {310, 110}));
    auto* comment = std::get_if<ui::CommentSelection>(&pages.app.selection);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->object, 6u);
    ui::canvas::delete_selection(pages.app);
    EXPECT_EQ(pages.doc().undo.size(), 1u);
    EXPECT_EQ(pages.doc().pdf.qpdf().getObject(3, 0).getKey("/Annots").getArrayNItems(), 4);

    // A link to page 2 is followed in the View tool.
    pages.click(pages.screen(0, {150, 620}));
    EXPECT_GT(pages.app.scroll_offset[1], 100);  // taken by the column: page 2 comes up
    EXPECT_EQ(pages.app.current_page, 1u);
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(pages.app.selection));
    pages.app.scroll_request = ui::ScrollRequest{0, 0};
    ASSERT_TRUE(pages.frame());
    ASSERT_TRUE(pages.frame());

    // A web address asks "Open link?" first; a file link does nothing.
    pages.click(pages.screen(0, {150, 520}));
    auto* web = std::get_if<ui::dialogs::OpenLinkDialog>(&pages.app.dialog());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->target, "https://example.org");
    pages.app.dialog() = ui::dialogs::NoDialog{};
    pages.click(pages.screen(0, {150, 320}));
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(pages.app.dialog()));

    // In the Edit tool a link is selected instead of followed.
    pages.app.tool = ui::Tool::Edit;
    pages.click(pages.screen(0, {150, 520}));
    comment = std::get_if<ui::CommentSelection>(&pages.app.selection);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->object, 7u);
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(pages.app.dialog()));

    // A click beside every page clears the selection.
    pages.click({5, 300});
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(pages.app.selection));
}

TEST(PagePointer, LinkTargetsAreHeldToTheDocumentsPages) {
    struct Case {
        const char* target;
        std::optional<std::uint64_t> page;
    } cases[] = {
        {"page:1", 0}, {"page:0", 0}, {"page:7", 6}, {"page:999", 9},
        {"page:", std::nullopt}, {"page:2x", std::nullopt}, {"file:a.txt", std::nullopt}, {"https://a.org", std::nullopt},
    };
    auto jump = [](const char* target, std::size_t pages) -> std::optional<std::uint64_t> {
        auto answer = ui::canvas::link_click(target, pages);
        if (auto* to = std::get_if<ui::canvas::JumpToPage>(&answer)) return to->page;
        return std::nullopt;
    };
    for (const auto& c : cases) EXPECT_EQ(jump(c.target, 10), c.page) << c.target;
    EXPECT_EQ(jump("page:1", 0), std::nullopt);
}

TEST(PagePointer, DraggingASelectedCommentMovesItAsOneEdit) {
    Pages pages;
    pages.app.tool = ui::Tool::Comment;
    ASSERT_TRUE(pages.frame());
    pages.click(pages.screen(0, {310, 110}));
    ASSERT_TRUE(std::holds_alternative<ui::CommentSelection>(pages.app.selection));
    // 30 points right and 20 down on the screen: y falls by 20 in page space.
    pages.drag(pages.screen(0, {310, 110}), pages.screen(0, {340, 90}));
    EXPECT_EQ(pages.doc().undo.size(), 1u);
    auto rect = pages.doc().pdf.qpdf().getObject(6, 0).getKey("/Rect");
    EXPECT_NEAR(*core::pdf::number_value(rect.getArrayItem(0)), 330, kNear);
    EXPECT_NEAR(*core::pdf::number_value(rect.getArrayItem(1)), 80, kNear);
    // The moved comment is still selected and found where it went.
    EXPECT_TRUE(std::holds_alternative<ui::CommentSelection>(pages.app.selection));

    // Saved and read back, the file holds the new place; qpdf finds nothing wrong with it.
    test::TempDir dir;
    ASSERT_TRUE(ui::files::save_document(pages.app, dir / "moved.pdf"));
    auto saved = test::parse(test::read_file(dir / "moved.pdf"));
    std::optional<QPDFObjectHandle> moved;
    QPDFObjectHandle first_page = saved.qpdf().getAllPages()[0];
    for (auto& annot : first_page.getKey("/Annots").getArrayAsVector())
        if (annot.getKey("/Subtype").isName() && annot.getKey("/Subtype").getName() == "/Text") moved = annot;
    ASSERT_TRUE(moved.has_value());
    EXPECT_NEAR(*core::pdf::number_value(moved->getKey("/Rect").getArrayItem(0)), 330, kNear);
    EXPECT_NEAR(*core::pdf::number_value(moved->getKey("/Rect").getArrayItem(3)), 100, kNear);
    auto check = test::run({"qpdf", "--check", (dir / "moved.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
}

TEST(PagePointer, InkStrokesAndRedactionAreasOnATurnedPage) {
    Pages pages;
    pages.app.tool = ui::Tool::Comment;
    pages.app.tool_mode = ui::ToolMode::Pen;
    pages.app.stroke_width = 2;
    ASSERT_TRUE(pages.frame());
    // Page 2 is turned by 90: page y runs to the right on the screen, page x downwards.
    const ImVec2 from = pages.screen(1, {100, 100}), to = pages.screen(1, {100, 300});
    EXPECT_LT(from.x, to.x);
    pages.drag(from, to, 20);
    EXPECT_EQ(pages.doc().undo.size(), 1u);
    auto annots = pages.doc().pdf.qpdf().getObject(4, 0).getKey("/Annots");
    ASSERT_TRUE(annots.isArray());
    ASSERT_EQ(annots.getArrayNItems(), 1);
    auto ink = annots.getArrayItem(0);
    EXPECT_EQ(ink.getKey("/Subtype").getName(), "/Ink");
    std::vector<double> points;
    for (auto& n : ink.getKey("/InkList").getArrayItem(0).getArrayAsVector()) points.push_back(*core::pdf::number_value(n));
    ASSERT_GE(points.size(), 4u);
    EXPECT_NEAR(points[1], 100, kNear);
    EXPECT_NEAR(points[points.size() - 1], 300, kNear);
    EXPECT_NEAR(points[points.size() - 2], 100, kNear);
    // No two points closer than 1.5 screen units.
    for (std::size_t i = 2; i + 1 < points.size(); i += 2)
        EXPECT_GT(std::hypot(points[i] - points[i - 2], points[i + 1] - points[i - 1]) * 0.6667, 1.5);

    pages.app.tool = ui::Tool::Redact;
    pages.app.tool_mode = ui::ToolMode::MarkArea;
    pages.drag(pages.screen(1, {100, 100}), pages.screen(1, {200, 300}));
    ASSERT_EQ(pages.doc().redaction_marks.size(), 1u);
    const core::pdf::Rect& r = pages.doc().redaction_marks[0].rect;
    EXPECT_NEAR(r.x0, 100, kNear);
    EXPECT_NEAR(r.y0, 100, kNear);
    EXPECT_NEAR(r.x1, 200, kNear);
    EXPECT_NEAR(r.y1, 300, kNear);
}

TEST(PagePointer, PreviewWhileDraggingAndChangingToolDropsTheGesture) {
    constexpr ImU32 fill = IM_COL32(30, 110, 230, 30);
    Pages pages;
    pages.app.tool = ui::Tool::Forms;
    pages.app.tool_mode = ui::ToolMode::PlaceField;
    ASSERT_TRUE(pages.frame());
    const ImVec2 from = pages.screen(0, {100, 700}), to = pages.screen(0, {250, 650});
    ASSERT_TRUE(pages.frame({PointerMoved{from.x, from.y}}));
    ASSERT_TRUE(pages.frame({PointerButtonEvent{PointerButton::Primary, true, from.x, from.y}}));
    ASSERT_TRUE(pages.frame({PointerMoved{to.x, to.y}}));
    ASSERT_TRUE(pages.frame({PointerMoved{to.x, to.y + 1}}));
    auto drawn = test_drawn::drawn_in(fill);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_NEAR(drawn->left, from.x, 1.5);
    EXPECT_NEAR(drawn->right, to.x, 1.5);
    // The page's middle line (x 306) is 4 units away at most: snapped, with its guide.
    ASSERT_TRUE(pages.frame({PointerMoved{pages.screen(0, {304.5, 650}).x, to.y}}));
    auto* dragging = std::get_if<ui::view::DragGesture>(&pages.app.gesture());
    ASSERT_NE(dragging, nullptr);
    EXPECT_DOUBLE_EQ(dragging->end.x, 306);
    EXPECT_EQ(pages.app.snap_guides.size(), 1u);

    // Another mode drops it: the release applies nothing.
    pages.app.tool_mode = ui::ToolMode::MarkArea;
    ASSERT_TRUE(pages.frame({PointerMoved{to.x, to.y}}));
    EXPECT_TRUE(std::holds_alternative<ui::view::NoGesture>(pages.app.gesture()));
    ASSERT_TRUE(pages.frame({PointerButtonEvent{PointerButton::Primary, false, to.x, to.y}}));
    EXPECT_TRUE(pages.doc().redaction_marks.empty());
}

// In form design a field dragged by its body lands on the other field's line; dragged by a
// corner it takes the other field's width, unless Alt is held. At 50 % the tolerance is 6 points,
// so the pointer's rounding to whole screen units does not decide the outcome.
TEST(PagePointer, MovedAndResizedFieldsSnapToTheOtherFields) {
    using K = core::forms::PlacementKind;
    auto opened = core::pdf::new_pdf();
    ASSERT_TRUE(core::forms::create_field(opened.document, 0, {100, 600, 200, 620}, K::Text, "a"));
    ASSERT_TRUE(core::forms::create_field(opened.document, 0, {300, 400, 360, 430}, K::Text, "b"));
    auto bytes = core::pdf::serialize_pdf(opened.document);
    ASSERT_TRUE(bytes);
    Pages pages(*bytes);
    pages.app.tool = ui::Tool::Forms;
    pages.app.form_design = true;
    pages.app.tool_mode = ui::ToolMode::Select;
    ASSERT_TRUE(pages.frame());
    auto b = [&] {
        for (const auto& f : *ui::view::form_fields(pages.doc()))
            if (f.name == "b") return f.rect;
        ADD_FAILURE() << "no field b";
        return core::pdf::Rect{};
    };

    // Its bottom-right corner pulled 97 wide: 100, the width of a.
    pages.click(pages.screen(0, {330, 415}));
    ASSERT_TRUE(std::holds_alternative<ui::FieldSelection>(pages.app.selection));
    pages.drag(pages.screen(0, {360, 400}), pages.screen(0, {397, 380}));
    EXPECT_DOUBLE_EQ(b().x1 - b().x0, 100);
    EXPECT_NEAR(b().y0, 380, kNear);
    // With Alt the pointer alone decides.
    pages.drag(pages.screen(0, {400, 381}), pages.screen(0, {396, 340}), 4, PointerButton::Primary,
               {KeyEvent{GLFW_KEY_LEFT_ALT, true, GLFW_MOD_ALT}});
    ASSERT_TRUE(pages.frame({KeyEvent{GLFW_KEY_LEFT_ALT, false, 0}}));
    EXPECT_NEAR(b().x1 - b().x0, 96, kNear);
    EXPECT_NEAR(b().y0, 340, kNear);

    // Moved so that its bottom edge comes 4 points above a's: it lines up exactly.
    const auto before = b();
    const double dx = 400 - before.x0, dy = 604 - before.y0;
    const ImVec2 from = pages.screen(0, {before.x0 + 10, before.y0 + 10}),
                 to = pages.screen(0, {before.x0 + 10 + dx, before.y0 + 10 + dy});
    ASSERT_TRUE(pages.frame({PointerMoved{from.x, from.y}}));
    ASSERT_TRUE(pages.frame({PointerButtonEvent{PointerButton::Primary, true, from.x, from.y}}));
    ASSERT_TRUE(pages.frame({PointerMoved{(from.x + to.x) / 2, (from.y + to.y) / 2}}));
    ASSERT_TRUE(pages.frame({PointerMoved{to.x, to.y}}));
    // The preview shows the line it lands on, across the page at a's bottom edge.
    const auto guide = test_drawn::drawn_in(IM_COL32(224, 90, 154, 255));
    ASSERT_TRUE(guide.has_value());
    EXPECT_NEAR((guide->top + guide->bottom) / 2, pages.screen(0, {0, 600}).y, 1.0);
    ASSERT_TRUE(pages.frame({PointerButtonEvent{PointerButton::Primary, false, to.x, to.y}}));
    ASSERT_TRUE(pages.frame());
    EXPECT_DOUBLE_EQ(b().y0, 600);
    EXPECT_NEAR(b().x0, 400, kNear);
    EXPECT_NEAR(b().y1 - b().y0, before.y1 - before.y0, 1e-6);
}

TEST(PagePointer, MiddleButtonPans) {
    Pages pages;
    ASSERT_TRUE(pages.frame());
    pages.app.scroll_request = ui::ScrollRequest{0, 200};
    ASSERT_TRUE(pages.frame());
    ASSERT_TRUE(pages.frame());
    const float before = pages.app.scroll_offset[1];
    ASSERT_GT(before, 100);
    pages.drag({500, 300}, {500, 400}, 4, PointerButton::Middle);
    // Dragging the page down scrolls up by as much.
    EXPECT_NEAR(pages.app.scroll_offset[1], before - 100, 2);
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(pages.app.selection));
}

TEST(PagePointer, DoubleClickOpensTheCommentAndFollowsALinkOncePerClick) {
    Pages pages;
    ASSERT_TRUE(pages.frame());
    auto double_click = [&](ImVec2 at) {
        ASSERT_TRUE(pages.frame({PointerMoved{at.x, at.y}}));
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(pages.frame({PointerButtonEvent{PointerButton::Primary, true, at.x, at.y}}));
            ASSERT_TRUE(pages.frame({PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}}));
        }
        ASSERT_TRUE(pages.frame());
    };
    double_click(pages.screen(0, {310, 110}));
    auto* note = std::get_if<ui::dialogs::NoteDialog>(&pages.app.dialog());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->existing, core::pdf::ObjectId(6, 0));
    EXPECT_EQ(note->text, "Note");
    EXPECT_FALSE(note->position.has_value());  // edits the comment, adds none
    EXPECT_TRUE(std::holds_alternative<ui::CommentSelection>(pages.app.selection));

    // A single click only selects.
    pages.app.dialog() = ui::dialogs::NoDialog{};
    pages.click(pages.screen(0, {310, 110}));
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(pages.app.dialog()));

    // A double click on a web link asks once: the question, shown at once, takes the second click.
    int asked = 0;
    bool was_open = false;
    const ImVec2 link = pages.screen(0, {150, 520});
    ASSERT_TRUE(pages.frame({PointerMoved{link.x, link.y}}));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(pages.frame({PointerButtonEvent{PointerButton::Primary, true, link.x, link.y}}));
        ASSERT_TRUE(pages.frame({PointerButtonEvent{PointerButton::Primary, false, link.x, link.y}}));
        const bool open = std::holds_alternative<ui::dialogs::OpenLinkDialog>(pages.app.dialog());
        asked += open && !was_open;
        was_open = open;
    }
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(was_open);
}

TEST(PagePointer, PointerShapesByModeAndWhatLiesBelow) {
    using ui::canvas::Shape;
    Pages pages;
    pages.doc().text_layers[0] = glyph_row("abc", 100, 700);
    const std::vector<ui::view::PagePlacement> shown = {pages.placement(0)};
    auto shape_at = [&](Point p) { return ui::canvas::pointer_shape(pages.app, pages.doc(), shown, pages.screen(0, p)); };
    struct Case {
        ui::Tool tool;
        ui::ToolMode mode;
        Point at;
        Shape shape;
    } cases[] = {
        {ui::Tool::View, ui::ToolMode::Select, {150, 620}, Shape::Hand},      // a link in the View tool
        {ui::Tool::Edit, ui::ToolMode::Select, {150, 620}, Shape::Default},   // the same link in the Edit tool
        {ui::Tool::View, ui::ToolMode::Select, {310, 110}, Shape::Default},   // a note
        {ui::Tool::View, ui::ToolMode::Select, {115, 705}, Shape::Text},      // a line of text
        {ui::Tool::View, ui::ToolMode::Select, {400, 300}, Shape::Default},
        {ui::Tool::Comment, ui::ToolMode::Pen, {400, 300}, Shape::Crosshair},
        {ui::Tool::Comment, ui::ToolMode::Shape, {400, 300}, Shape::Crosshair},
        {ui::Tool::Comment, ui::ToolMode::Markup, {400, 300}, Shape::Text},
        {ui::Tool::Comment, ui::ToolMode::Note, {400, 300}, Shape::Hand},
        {ui::Tool::Edit, ui::ToolMode::SelectPicture, {400, 300}, Shape::Default},  // no picture there
    };
    for (const auto& c : cases) {
        pages.app.tool = c.tool;
        pages.app.tool_mode = c.mode;
        EXPECT_EQ(shape_at(c.at), c.shape) << int(c.mode) << " at " << c.at.x << "," << c.at.y;
    }
    // Beside the page the shape is left alone.
    EXPECT_EQ(ui::canvas::pointer_shape(pages.app, pages.doc(), shown, {2, 2}), std::nullopt);
}

TEST(PagePointer, PicturesAreSelectedMovedAndResizedFromTheirCorners) {
    // A picture drawn 100 × 50 at (100, 600).
    const std::string content = "q 100 0 0 50 100 600 cm /Im0 Do Q";
    Pages pages(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /XObject << /Im0 5 0 R >> >> >>",
            test::stream_object(content),
            test::stream_object(std::string(3, '\xff'),
                                "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                                "/BitsPerComponent 8"),
        },
        "/Root 1 0 R"));
    pages.app.tool = ui::Tool::Edit;
    pages.app.tool_mode = ui::ToolMode::SelectPicture;
    ASSERT_TRUE(pages.frame());
    ASSERT_EQ(ui::view::page_pictures(pages.doc(), 0)->size(), 1u);

    pages.click(pages.screen(0, {150, 625}));
    auto* selected = std::get_if<ui::PictureSelection>(&pages.app.selection);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->placement, 0u);

    // Dragged from inside: moved by the drag as one edit, and still selected.
    pages.drag(pages.screen(0, {150, 625}), pages.screen(0, {180, 595}));
    auto moved = ui::view::page_pictures(pages.doc(), 0);
    ASSERT_EQ(moved->size(), 1u);
    EXPECT_NEAR((*moved)[0].matrix.e, 130, kNear);
    EXPECT_NEAR((*moved)[0].matrix.f, 570, kNear);
    EXPECT_NEAR((*moved)[0].matrix.a, 100, 1e-6);
    EXPECT_NEAR((*moved)[0].matrix.d, 50, 1e-6);
    EXPECT_EQ(pages.doc().undo.size(), 1u);
    selected = std::get_if<ui::PictureSelection>(&pages.app.selection);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->placement, 0u);

    // Pressed a few units from the top-right corner: resized about the bottom-left one,
    // proportions kept.
    const auto& m = (*moved)[0].matrix;
    const ImVec2 corner = pages.screen(0, {m.e + 100, m.f + 50});
    pages.drag({corner.x - 3, corner.y + 3}, pages.screen(0, {m.e + 200, m.f + 100}));
    auto resized = ui::view::page_pictures(pages.doc(), 0);
    ASSERT_EQ(resized->size(), 1u);
    EXPECT_NEAR((*resized)[0].matrix.a, 200, 5);
    EXPECT_NEAR((*resized)[0].matrix.d * 2, (*resized)[0].matrix.a, 1e-3);
    EXPECT_NEAR((*resized)[0].matrix.e, 130, kNear);  // the anchor stays
    EXPECT_NEAR((*resized)[0].matrix.f, 570, kNear);
    EXPECT_EQ(pages.doc().undo.size(), 2u);

    // A press on empty paper clears the selection and starts nothing.
    pages.drag(pages.screen(0, {400, 300}), pages.screen(0, {450, 250}));
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(pages.app.selection));
}

TEST(PagePointer, EditTextClicksSayWhyTextCannotBeChangedYet) {
    Pages pages;
    pages.app.tool = ui::Tool::Edit;
    pages.app.tool_mode = ui::ToolMode::EditText;
    ASSERT_TRUE(pages.frame());
    pages.doc().text_layers.erase(0);
    pages.doc().pending.clear();  // room to ask for the layer again
    pages.click(pages.screen(0, {115, 705}));
    ASSERT_TRUE(pages.app.status.has_value());
    EXPECT_EQ(pages.app.status->text, "Still reading the text of this page; try again in a moment.");

    // Words read from a scanned picture are refused.
    core::render::PageText scanned = *glyph_row("abc", 100, 700);
    for (auto& g : scanned.glyphs) g.recognised = true;
    pages.doc().text_layers[0] = std::make_shared<const core::render::PageText>(scanned);
    pages.app.status.reset();
    pages.click(pages.screen(0, {115, 705}));
    ASSERT_TRUE(pages.app.status.has_value());
    EXPECT_TRUE(pages.app.status->text.starts_with("This text is part of a scanned picture"));

    // Beside every line nothing happens.
    pages.app.status.reset();
    pages.click(pages.screen(0, {400, 300}));
    EXPECT_FALSE(pages.app.status.has_value());
}

TEST(PagePointer, CommentGesturesReachTheSavedFile) {
    Pages pages;
    pages.app.tool = ui::Tool::Comment;
    pages.app.tool_colour = {255, 0, 0};
    pages.doc().text_layers[0] = glyph_row("abcdef", 100, 100);
    ASSERT_TRUE(pages.frame());
    auto dialog_open = [&] { return !std::holds_alternative<ui::dialogs::NoDialog>(pages.app.dialog()); };

    // Strike out from "b" to "e": over those glyphs only.
    pages.app.tool_mode = ui::ToolMode::Markup;
    pages.app.tool_variant = 2;
    pages.drag(pages.screen(0, {115, 105}), pages.screen(0, {145, 105}));
    EXPECT_EQ(pages.doc().undo.size(), 1u);

    // A rectangle on the turned page: the drag's box in page space.
    pages.app.tool_mode = ui::ToolMode::Shape;
    pages.app.tool_variant = 0;
    pages.drag(pages.screen(1, {100, 100}), pages.screen(1, {200, 300}));
    EXPECT_EQ(pages.doc().undo.size(), 2u);

    // A note: the click opens the dialog, and what is typed lands as its text.
    pages.app.tool_mode = ui::ToolMode::Note;
    pages.click(pages.screen(0, {400, 200}));
    ASSERT_TRUE(std::holds_alternative<ui::dialogs::NoteDialog>(pages.app.dialog()));
    type_and_confirm(pages, "Look here");
    EXPECT_FALSE(dialog_open());
    EXPECT_EQ(pages.doc().undo.size(), 3u);

    // A text box over the dragged box.
    pages.app.tool_mode = ui::ToolMode::TextBox;
    pages.drag(pages.screen(0, {300, 700}), pages.screen(0, {500, 650}));
    ASSERT_TRUE(std::holds_alternative<ui::dialogs::TextBoxDialog>(pages.app.dialog()));
    type_and_confirm(pages, "Boxed");
    EXPECT_EQ(pages.doc().undo.size(), 4u);

    // A link over a dragged area; the address is completed to a web one.
    pages.app.tool_mode = ui::ToolMode::AddLink;
    pages.drag(pages.screen(0, {300, 300}), pages.screen(0, {400, 250}));
    auto* link = std::get_if<ui::dialogs::LinkDialog>(&pages.app.dialog());
    ASSERT_NE(link, nullptr);
    link->address = "example.com:8080/x";
    type_and_confirm(pages, "");
    EXPECT_FALSE(dialog_open()) << (pages.app.status ? pages.app.status->text : "");
    EXPECT_EQ(pages.doc().undo.size(), 5u);

    // Double-clicking the new note in the Select mode edits its text.
    pages.app.tool_mode = ui::ToolMode::Select;
    const ImVec2 note = pages.screen(0, {405, 195});
    ASSERT_TRUE(pages.frame({PointerMoved{note.x, note.y}}));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(pages.frame({PointerButtonEvent{PointerButton::Primary, true, note.x, note.y}}));
        ASSERT_TRUE(pages.frame({PointerButtonEvent{PointerButton::Primary, false, note.x, note.y}}));
    }
    auto* editing = std::get_if<ui::dialogs::NoteDialog>(&pages.app.dialog());
    ASSERT_NE(editing, nullptr);
    EXPECT_EQ(editing->text, "Look here");
    ASSERT_TRUE(pages.frame());  // the field takes the focus with the caret at the start
    ASSERT_TRUE(pages.frame({KeyEvent{GLFW_KEY_END, true, 0}}));
    ASSERT_TRUE(pages.frame({KeyEvent{GLFW_KEY_END, false, 0}}));
    type_and_confirm(pages, "!");
    EXPECT_EQ(pages.doc().undo.size(), 6u);

    test::TempDir dir;
    ASSERT_TRUE(ui::files::save_document(pages.app, dir / "commented.pdf"));
    auto check = test::run({"qpdf", "--check", (dir / "commented.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    auto saved = test::parse(test::read_file(dir / "commented.pdf"));
    auto all = saved.qpdf().getAllPages();
    // The comments the gestures made, by subtype; the file's own links and note are left out
    // (the full save numbers objects anew, so they are told apart by content).
    std::map<std::string, QPDFObjectHandle> added;
    for (auto& page : all) {
        for (auto& annot : page.getKey("/Annots").getArrayAsVector()) {
            const std::string subtype = annot.getKey("/Subtype").getName();
            const bool own_link = subtype == "/Link" && annot.getKey("/A").unparse().find("8080") == std::string::npos;
            const bool own_note = subtype == "/Text" && annot.getKey("/Contents").getUTF8Value() == "Note";
            if (!own_link && !own_note) added[subtype] = annot;
        }
    }
    ASSERT_TRUE(added.count("/StrikeOut"));
    auto quad = numbers_of(added["/StrikeOut"].getKey("/QuadPoints"));
    ASSERT_EQ(quad.size(), 8u);
    EXPECT_EQ(*std::min_element(quad.begin(), quad.end()), 100);  // glyphs b to e: 110..150 × 100..110
    EXPECT_EQ(*std::max_element(quad.begin(), quad.end()), 150);
    EXPECT_NE(std::find(quad.begin(), quad.end(), 110), quad.end());
    EXPECT_EQ(numbers_of(added["/StrikeOut"].getKey("/C")), (std::vector<double>{1, 0, 0}));

    ASSERT_TRUE(added.count("/Square"));
    auto rect = numbers_of(added["/Square"].getKey("/Rect"));
    ASSERT_EQ(rect.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(rect[i], (std::array<double, 4>{100, 100, 200, 300})[i], kNear);
    EXPECT_EQ(all[1].getKey("/Annots").getArrayItem(0).getKey("/Subtype").getName(), "/Square");

    ASSERT_TRUE(added.count("/Text"));
    EXPECT_EQ(added["/Text"].getKey("/Contents").getUTF8Value(), "Look here!");
    auto anchor = numbers_of(added["/Text"].getKey("/Rect"));
    EXPECT_NEAR(anchor[0], 400, kNear);  // the icon hangs down and right from the click
    EXPECT_NEAR(anchor[3], 200, kNear);

    ASSERT_TRUE(added.count("/FreeText"));
    EXPECT_EQ(added["/FreeText"].getKey("/Contents").getUTF8Value(), "Boxed");
    auto box = numbers_of(added["/FreeText"].getKey("/Rect"));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(box[i], (std::array<double, 4>{300, 650, 500, 700})[i], kNear);

    ASSERT_TRUE(added.count("/Link"));
    EXPECT_EQ(added["/Link"].getKey("/A").getKey("/URI").getUTF8Value(), "https://example.com:8080/x");
    auto area = numbers_of(added["/Link"].getKey("/Rect"));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(area[i], (std::array<double, 4>{300, 250, 400, 300})[i], kNear);

    // Each gesture was one step: undoing six leaves the pages as they were.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(ui::undo_redo_document(pages.doc(), ui::UndoDirection::Undo, pages.app.status, pages.app.clock));
    EXPECT_EQ(pages.doc().pdf.qpdf().getObject(3, 0).getKey("/Annots").getArrayNItems(), 5);
    EXPECT_FALSE(pages.doc().pdf.qpdf().getObject(4, 0).getKey("/Annots").isArray() &&
                 pages.doc().pdf.qpdf().getObject(4, 0).getKey("/Annots").getArrayNItems() > 0);
}

// However fast the pointer moves, a drag starts where the button went down: here the press
// and the first move reach the window in one frame, for every tool that drags.
TEST(PagePointer, EveryDragStartsAtThePressEvenWhenThePointerMovesInThePressFrame) {
    using ui::Tool;
    using ui::ToolMode;
    using core::forms::PlacementKind;
    // A page with a note (300, 100)-(320, 120), a picture 100 × 50 at (100, 600) and a text
    // field (300, 400)-(360, 430).
    auto document = [] {
        auto opened = core::pdf::new_pdf();
        EXPECT_TRUE(core::forms::create_field(opened.document, 0, {300, 400, 360, 430}, PlacementKind::Text, "f"));
        auto page = opened.document.qpdf().getObject(core::pdf::page_ids(opened.document).at(0));
        auto note = opened.document.qpdf().makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Text /Rect [300 100 320 120] /Contents (Note) >>"));
        page.getKey("/Annots").appendItem(note);
        auto image = opened.document.qpdf().newStream(std::string(3, '\xff'));
        image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(1));
        image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
        image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        auto resources = page.getKey("/Resources");
        if (!resources.isDictionary()) {
            resources = QPDFObjectHandle::newDictionary();
            page.replaceKey("/Resources", resources);
        }
        resources.replaceKey("/XObject", QPDFObjectHandle::parse("<< >>"));
        resources.getKey("/XObject").replaceKey("/Im0", image);
        EXPECT_TRUE(core::content::append_page_content(opened.document, page.getObjGen(), "q 100 0 0 50 100 600 cm /Im0 Do Q\n", false));
        auto bytes = core::pdf::serialize_pdf(opened.document);
        EXPECT_TRUE(bytes);
        return *bytes;
    }();
    struct Case {
        const char* what;
        Tool tool;
        ToolMode mode;
        bool design = false;
        Point from, to;
        std::function<void(Pages&)> setup = {};
        // What the drag leaves, once released.
        std::function<void(Pages&)> outcome = {};
    };
    const Case cases[] = {
        {"redaction area", Tool::Redact, ToolMode::MarkArea, false, {100, 300}, {200, 200}, {}, [](Pages& p) {
             ASSERT_EQ(p.doc().redaction_marks.size(), 1u);
             const core::pdf::Rect& r = p.doc().redaction_marks[0].rect;
             const double want[] = {100, 200, 200, 300};
             EXPECT_NEAR(r.x0, want[0], kNear);
             EXPECT_NEAR(r.y0, want[1], kNear);
             EXPECT_NEAR(r.x1, want[2], kNear);
             EXPECT_NEAR(r.y1, want[3], kNear);
         }},
        {"text box", Tool::Comment, ToolMode::TextBox, false, {300, 700}, {500, 650}, {}, [](Pages& p) {
             auto* box = std::get_if<ui::dialogs::TextBoxDialog>(&p.app.dialog());
             ASSERT_NE(box, nullptr);
             // Page view coordinates, y down.
             const Point top_left = ui::view::page_to_view(p.doc().pages[0], {300, 700}),
                         bottom_right = ui::view::page_to_view(p.doc().pages[0], {500, 650});
             const double want[] = {top_left.x, top_left.y, bottom_right.x, bottom_right.y};
             EXPECT_NEAR(box->box.x0, want[0], kNear);
             EXPECT_NEAR(box->box.y0, want[1], kNear);
             EXPECT_NEAR(box->box.x1, want[2], kNear);
             EXPECT_NEAR(box->box.y1, want[3], kNear);
             p.app.dialog() = ui::dialogs::NoDialog{};
         }},
        {"rectangle comment", Tool::Comment, ToolMode::Shape, false, {100, 300}, {200, 200}},
        {"new field", Tool::Forms, ToolMode::PlaceField, false, {100, 300}, {220, 280}},
        {"crop", Tool::Edit, ToolMode::CropPages, false, {100, 700}, {500, 200}},
        {"text selection", Tool::View, ToolMode::Select, false, {115, 105}, {165, 105},
         [](Pages& p) { p.doc().text_layers[0] = glyph_row("abcdefgh", 100, 100); }},
        {"highlight", Tool::Comment, ToolMode::Markup, false, {115, 105}, {165, 105},
         [](Pages& p) { p.doc().text_layers[0] = glyph_row("abcdefgh", 100, 100); }},
        {"moved comment", Tool::Comment, ToolMode::Select, false, {310, 110}, {360, 60},
         [](Pages& p) { p.click(p.screen(0, {310, 110})); }},
        {"moved picture", Tool::Edit, ToolMode::SelectPicture, false, {150, 625}, {250, 525}, {}, [](Pages& p) {
             auto moved = ui::view::page_pictures(p.doc(), 0);
             ASSERT_EQ(moved->size(), 1u);
             EXPECT_NEAR((*moved)[0].matrix.e, 200, kNear);
             EXPECT_NEAR((*moved)[0].matrix.f, 500, kNear);
         }},
        {"resized picture", Tool::Edit, ToolMode::SelectPicture, false, {198, 648}, {298, 698},
         [](Pages& p) { p.click(p.screen(0, {150, 625})); }},
        {"moved field", Tool::Forms, ToolMode::Select, true, {330, 415}, {430, 315},
         [](Pages& p) { p.click(p.screen(0, {330, 415})); }},
        {"resized field", Tool::Forms, ToolMode::Select, true, {360, 400}, {420, 350},
         [](Pages& p) { p.click(p.screen(0, {330, 415})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pages pages(document);
        pages.app.tool = c.tool;
        pages.app.tool_mode = c.mode;
        pages.app.form_design = c.design;
        ASSERT_TRUE(pages.frame());
        if (c.setup) c.setup(pages);
        ASSERT_TRUE(pages.frame());
        const ImVec2 from = pages.screen(0, c.from), to = pages.screen(0, c.to);
        // The press and the first quarter of the way in one frame, the rest after.
        ASSERT_TRUE(pages.frame({PointerMoved{from.x, from.y}, PointerButtonEvent{PointerButton::Primary, true, from.x, from.y},
                                 PointerMoved{from.x + (to.x - from.x) / 4, from.y + (to.y - from.y) / 4}}));
        for (int i = 2; i <= 4; ++i)
            ASSERT_TRUE(pages.frame({PointerMoved{from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4}}));
        const auto& geometry = pages.doc().pages[0];
        const Point view_from = ui::view::page_to_view(geometry, c.from);
        auto near = [](Point a, Point b) { return std::abs(a.x - b.x) <= kNear && std::abs(a.y - b.y) <= kNear; };
        std::visit(ui::view::Overloaded{
                       [&](const ui::view::NoGesture&) { ADD_FAILURE() << "no gesture started"; },
                       [&](const ui::view::DragGesture& g) { EXPECT_TRUE(near(g.start, view_from)) << g.start.x << " " << g.start.y; },
                       [&](const ui::view::TextSelectGesture& g) { EXPECT_EQ(g.anchor, 1u); },
                       [&](const ui::view::StrokeGesture& g) { EXPECT_TRUE(near(g.points.front(), c.from)); },
                       [&](const ui::view::MoveCommentGesture& g) { EXPECT_TRUE(near(g.start, c.from)); },
                       [&](const ui::view::MovePictureGesture& g) {
                           EXPECT_STRNE(c.what, "resized picture");
                           EXPECT_TRUE(near(g.start, c.from));
                       },
                       [&](const ui::view::ResizePictureGesture& g) {
                           EXPECT_STREQ(c.what, "resized picture");
                           EXPECT_EQ(g.corner, 2u);
                       },
                       [&](const ui::view::MoveFieldGesture& g) {
                           EXPECT_STRNE(c.what, "resized field");
                           EXPECT_TRUE(near(g.start, c.from));
                       },
                       [&](const ui::view::ResizeFieldGesture& g) {
                           EXPECT_STREQ(c.what, "resized field");
                           EXPECT_TRUE(near(g.anchor, ui::view::page_to_view(geometry, {300, 430})));
                       },
                   },
                   pages.app.gesture());
        ASSERT_TRUE(pages.frame({PointerButtonEvent{PointerButton::Primary, false, to.x, to.y}}));
        ASSERT_TRUE(pages.frame());
        if (c.outcome) c.outcome(pages);
    }
}

// A sweep the window system delivers at once (arrive, press, move, release in one go) marks
// all that was swept: the release waits until the moves were seen with the button held.
TEST(PagePointer, ASweepDeliveredAtOnceMarksAllOfIt) {
    for (bool in_one_frame : {true, false}) {
        SCOPED_TRACE(in_one_frame ? "in one frame" : "press, then the rest in one frame");
        Pages pages;
        pages.app.tool = ui::Tool::Redact;
        pages.app.tool_mode = ui::ToolMode::MarkArea;
        ASSERT_TRUE(pages.frame() && pages.frame());
        const ImVec2 from = pages.screen(0, {100, 300}), mid = pages.screen(0, {150, 250}), to = pages.screen(0, {200, 200});
        std::vector<InputEvent> sweep{PointerMoved{from.x, from.y}, PointerButtonEvent{PointerButton::Primary, true, from.x, from.y}};
        if (!in_one_frame) {
            ASSERT_TRUE(pages.frame(std::move(sweep)));
            sweep.clear();
        }
        sweep.insert(sweep.end(), {PointerMoved{mid.x, mid.y}, PointerMoved{to.x, to.y},
                                   PointerButtonEvent{PointerButton::Primary, false, to.x, to.y}});
        ASSERT_TRUE(pages.frame(std::move(sweep)));
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(pages.frame());
        ASSERT_EQ(pages.doc().redaction_marks.size(), 1u);
        const core::pdf::Rect& r = pages.doc().redaction_marks[0].rect;
        const double want[] = {100, 200, 200, 300};
        EXPECT_NEAR(r.x0, want[0], kNear);
        EXPECT_NEAR(r.y0, want[1], kNear);
        EXPECT_NEAR(r.x1, want[2], kNear);
        EXPECT_NEAR(r.y1, want[3], kNear);
    }
}

namespace {

ui::view::Point picture_centre_at(ui::view::Document& doc, std::uint64_t page, std::size_t index) {
    return ui::view::picture_centre(ui::view::page_pictures(doc, page)->at(index));
}

}  // namespace

// The kept look is placed by clicks and drags on any page as often as the user likes; the
// Sign tool's Select then picks each placed signature, moves and resizes it, and Delete
// takes it off, every step undoable.
TEST(PagePointer, PlacedSignaturesArePlacedAgainAndAgainAndSelectedMovedResizedAndDeleted) {
    Pages pages;
    pages.app.tool = ui::Tool::Sign;
    pages.app.signing().signature_look =
        core::esign::SignatureLook{core::esign::SignatureLook::Drawn{{{{0, 0}, {60, 20}, {120, 0}}}}};
    pages.app.tool_mode = ui::ToolMode::PlaceSignature;
    ASSERT_TRUE(pages.frame());

    pages.click(pages.screen(0, {400, 600}));
    pages.drag(pages.screen(1, {300, 200}), pages.screen(1, {400, 300}));
    pages.click(pages.screen(0, {400, 300}));
    EXPECT_EQ(pages.doc().undo.size(), 3u);
    EXPECT_EQ(pages.app.tool_mode, ui::ToolMode::PlaceSignature);
    auto first = ui::view::page_pictures(pages.doc(), 0);
    ASSERT_EQ(first->size(), 2u);
    EXPECT_TRUE((*first)[0].signature && (*first)[1].signature);
    ASSERT_EQ(ui::view::page_pictures(pages.doc(), 1)->size(), 1u);
    // A click gives a box 48 points high centred on it; the ink fills its width (260).
    const Point placed = picture_centre_at(pages.doc(), 0, 1);
    EXPECT_NEAR(placed.x, 400, kNear);
    EXPECT_NEAR(placed.y, 300, kNear);
    EXPECT_NEAR((*first)[1].quad[1].x - (*first)[1].quad[0].x, 260 + 48.0 / 28, 1.0);

    pages.app.tool_mode = ui::ToolMode::Select;
    ui::reset_tool(pages.app);
    pages.click(pages.screen(0, {400, 300}));
    auto* selected = std::get_if<ui::PictureSelection>(&pages.app.selection);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->placement, 1u);

    // Dragged: moved by the drag, the other signature left where it was.
    pages.drag(pages.screen(0, {400, 300}), pages.screen(0, {430, 270}));
    EXPECT_EQ(pages.doc().undo.size(), 4u);
    const Point moved = picture_centre_at(pages.doc(), 0, 1);
    EXPECT_NEAR(moved.x, 430, 2 * kNear);
    EXPECT_NEAR(moved.y, 270, 2 * kNear);
    EXPECT_NEAR(picture_centre_at(pages.doc(), 0, 0).y, 600, kNear);
    selected = std::get_if<ui::PictureSelection>(&pages.app.selection);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->placement, 1u);

    // From its top-right corner: twice as wide about the bottom-left one.
    auto quad = ui::view::page_pictures(pages.doc(), 0)->at(1).quad;
    const double width = quad[1].x - quad[0].x;
    const Point far{quad[0].x + 2 * (quad[2].x - quad[0].x), quad[0].y + 2 * (quad[2].y - quad[0].y)};
    pages.drag(pages.screen(0, quad[2]), pages.screen(0, far));
    EXPECT_EQ(pages.doc().undo.size(), 5u);
    quad = ui::view::page_pictures(pages.doc(), 0)->at(1).quad;
    EXPECT_NEAR(quad[1].x - quad[0].x, 2 * width, 6);
    ASSERT_TRUE(std::holds_alternative<ui::PictureSelection>(pages.app.selection));

    // Delete takes the selected one off; undo brings it back.
    ui::canvas::delete_selection(pages.app);
    EXPECT_EQ(pages.doc().undo.size(), 6u);
    EXPECT_EQ(ui::view::page_pictures(pages.doc(), 0)->size(), 1u);
    EXPECT_NEAR(picture_centre_at(pages.doc(), 0, 0).y, 600, kNear);
    ASSERT_TRUE(ui::undo_redo_document(pages.doc(), ui::UndoDirection::Undo, pages.app.status, 0));
    EXPECT_EQ(ui::view::page_pictures(pages.doc(), 0)->size(), 2u);

    // A press on empty paper drops the selection; the pointer shows what can be moved.
    pages.click(pages.screen(0, {400, 300}));
    ASSERT_TRUE(std::holds_alternative<ui::PictureSelection>(pages.app.selection));
    pages.drag(pages.screen(0, {500, 100}), pages.screen(0, {520, 80}));
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(pages.app.selection));
    std::vector<ui::view::PagePlacement> shown{pages.placement(0), pages.placement(1)};
    EXPECT_EQ(ui::canvas::pointer_shape(pages.app, pages.doc(), shown, pages.screen(0, {400, 600})),
              ui::canvas::Shape::Move);
    EXPECT_NE(ui::canvas::pointer_shape(pages.app, pages.doc(), shown, pages.screen(0, {500, 100})),
              ui::canvas::Shape::Move);
}
