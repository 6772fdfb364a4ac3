// Editing text where it stands: the editor's place and size, the notice after a rewrite, and
// the editor opened over a paragraph by a click, left with Escape.
#include "ui/view/paragraph_editor.hpp"

#include "ui/app.hpp"
#include "ui/view/column.hpp"

#include "support/test_support.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/paragraph_editor.hpp"
#include "ui/headless_frame.hpp"
#include "ui/text_pages.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace {

using namespace ui::shell;

TEST(ParagraphEditor, NoticeAfterARewrite) {
    using ui::view::ParagraphRewrite;
    const std::vector<std::tuple<ParagraphRewrite, std::string, bool>> cases = {
        {{true, "", 0, false, false}, "The paragraph was removed.", false},
        {{false, "DejaVu Sans", 0, false, false}, "Paragraph changed (font: DejaVu Sans).", false},
        {{false, "DejaVu Sans", 0, true, false},
         "Paragraph changed (font: DejaVu Sans). The text was made a little smaller so that it fits.", false},
        {{false, "Serif", 3, true, true},
         "Paragraph changed (font: Serif). 3 characters do not exist in this font and are missing. The new text needs "
         "more room than the page has here and now runs into what follows. Shorten it, or press Undo.",
         true},
    };
    for (const auto& [outcome, text, error] : cases) {
        auto [got, got_error] = ui::view::rewrite_notice(outcome);
        EXPECT_EQ(got, text);
        EXPECT_EQ(got_error, error) << text;
    }
}

TEST(ParagraphEditor, PlaceAndFontSize) {
    // One line 50 wide near the page's right edge: no wider than the room up to 12 before the
    // edge, never narrower than 140.
    auto near_edge = ui::view::paragraph_editor_box({500, 100, 550, 112}, 700, 1, 10, 1.3333334f);
    EXPECT_FLOAT_EQ(near_edge.min.x, 496);
    EXPECT_FLOAT_EQ(near_edge.max.x - near_edge.min.x, 700 - 496 - 12);
    auto far_from_edge = ui::view::paragraph_editor_box({100, 100, 150, 112}, 900, 1, 10, 1.3333334f);
    EXPECT_FLOAT_EQ(far_from_edge.max.x - far_from_edge.min.x, 140 + 260);
    auto squeezed = ui::view::paragraph_editor_box({500, 100, 550, 112}, 560, 1, 10, 1.3333334f);
    EXPECT_FLOAT_EQ(squeezed.max.x - squeezed.min.x, 140);
    auto lines = ui::view::paragraph_editor_box({100, 100, 400, 160}, 900, 4, 10, 1);
    EXPECT_FLOAT_EQ(lines.max.x - lines.min.x, 308);
    EXPECT_FLOAT_EQ(lines.min.y, 97);
    EXPECT_FLOAT_EQ(lines.max.y, 163);
    // Small print is edited at the interface's own size, so that it can be read.
    EXPECT_FLOAT_EQ(ui::view::paragraph_editor_box({}, 0, 1, 4, 1.3333334f).font_size, 13);
    EXPECT_FLOAT_EQ(ui::view::paragraph_editor_box({}, 0, 1, 60, 2.6666667f).font_size, 60);
}

TEST(ParagraphEditor, TheTextIsWrappedAtTheWidthAndReadBackWhole) {
    // Ten units a character.
    const auto measure = [](std::string_view text) { return 10.0f * static_cast<float>(text.size()); };
    const std::string text = "one two three four\nfive sixsixsixsix";
    const std::string shown = ui::view::with_soft_breaks(text, 90, measure);
    EXPECT_EQ(shown, "one two \r\nthree \r\nfour\nfive \r\nsixsixsixsix");
    EXPECT_EQ(ui::view::without_soft_breaks(shown), text);
    // A hard break typed after a soft one stays; a stray carriage return goes.
    EXPECT_EQ(ui::view::without_soft_breaks("a \r\n\nb\rc"), "a \nbc");
    EXPECT_EQ(ui::view::with_soft_breaks("", 90, measure), "");
    EXPECT_EQ(ui::view::with_soft_breaks("short", 90, measure), "short");
}


// The file as the active document, shown at half size in the Edit text mode.
bool open_in_edit_text_mode(ui::App& app, const std::string& file) {
    auto doc = ui::view::document_record(test::parse(file), "a.pdf", std::nullopt);
    if (!doc) return false;
    app.active = std::move(*doc);
    app.tool = ui::Tool::Edit;
    app.tool_mode = ui::ToolMode::EditText;
    app.fit_mode = ui::FitMode::None;
    app.zoom = 0.5f;
    return true;
}

TEST(ParagraphEditor, AClickOpensItOverTheParagraphAndEscapeLeavesTheTextAlone) {
    auto shell = Shell::headless(GraphicsBackend::OpenGl, 1000, 800);
    ui::App app;
    ASSERT_TRUE(open_in_edit_text_mode(app, test::make_blank_pages_pdf(1)));
    app.active->text_layers[0] = test_pages::glyph_row("Hello", 100, 700);
    auto frame = [&](std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        return test_frame::run(*shell, [&](Shell& s) {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1000, 800});
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
            ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PopStyleVar();
            ui::canvas::document_view(app, s);
            ImGui::End();
        }, std::move(input));
    };
    auto layout = ui::view::layout_column(app.active->pages, app.zoom, 1000);
    ui::view::PagePlacement placement{layout.pages[0], app.active->pages[0], layout.scale, 0};
    const auto at = ui::view::page_point_to_screen(placement, 125, 705);
    auto click = [&](std::vector<InputEvent> held = {}) {
        ASSERT_TRUE(frame({PointerMoved{at.x, at.y}}));
        held.push_back(PointerButtonEvent{PointerButton::Primary, true, at.x, at.y});
        ASSERT_TRUE(frame(held));
        ASSERT_TRUE(frame({PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}}));
        ASSERT_TRUE(frame());
        ASSERT_TRUE(frame());
    };
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());  // the paragraphs are found once the layer is there

    // With Alt held the line would go to the one-line dialog, never to the paragraph editor.
    click({KeyEvent{GLFW_KEY_LEFT_ALT, true, GLFW_MOD_ALT}});
    ASSERT_TRUE(frame({KeyEvent{GLFW_KEY_LEFT_ALT, false, 0}}));
    EXPECT_FALSE(app.paragraph_editor);

    click();
    ASSERT_TRUE(app.paragraph_editor);
    EXPECT_EQ(app.paragraph_editor->text, "Hello");
    EXPECT_EQ(app.paragraph_editor->page, 0u);
    ASSERT_TRUE(frame({TextEvent{U'!'}}));
    ASSERT_TRUE(frame({KeyEvent{GLFW_KEY_ESCAPE, true, 0}}));
    ASSERT_TRUE(frame({KeyEvent{GLFW_KEY_ESCAPE, false, 0}}));
    EXPECT_FALSE(app.paragraph_editor);
    EXPECT_TRUE(app.active->undo.empty());

    // Left unchanged (Ctrl+Enter), it changes nothing and says nothing.
    click();
    ASSERT_TRUE(app.paragraph_editor);
    ASSERT_TRUE(frame({KeyEvent{GLFW_KEY_LEFT_CONTROL, true, GLFW_MOD_CONTROL},
                       KeyEvent{GLFW_KEY_ENTER, true, GLFW_MOD_CONTROL}}));
    ASSERT_TRUE(frame({KeyEvent{GLFW_KEY_ENTER, false, 0}, KeyEvent{GLFW_KEY_LEFT_CONTROL, false, 0}}));
    EXPECT_FALSE(app.paragraph_editor);
    EXPECT_FALSE(app.status);
    EXPECT_TRUE(app.active->undo.empty());

    // Leaving the Edit text mode drops it.
    click();
    ASSERT_TRUE(app.paragraph_editor);
    app.tool_mode = ui::ToolMode::Select;
    ASSERT_TRUE(frame());
    EXPECT_FALSE(app.paragraph_editor);
}

// The page's text as the render thread reads it from the document's bytes.
std::string page_words(const ui::view::Document& doc) {
    auto shown = core::render::load_for_display(doc.bytes);
    if (!shown) return "(unreadable)";
    auto text = core::render::page_text(*shown, 0);
    std::string out;
    if (text)
        for (const auto& g : text->glyphs) out += g.text;
    return out;
}

// A window showing "Hello" in the Edit text mode, with the paragraph editor opened over it.
class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(open_in_edit_text_mode(app, test::make_simple_pdf("Hello")));
        auto shown = core::render::load_for_display(app.active->bytes);
        ASSERT_TRUE(shown);
        auto text = core::render::page_text(*shown, 0);
        ASSERT_TRUE(text);
        app.active->text_layers[0] = std::make_shared<const core::render::PageText>(std::move(*text));
        ASSERT_TRUE(frame());
        ASSERT_TRUE(frame());
        auto paragraphs = ui::view::page_paragraphs(*app.active, 0);
        ASSERT_TRUE(paragraphs && paragraphs->size() == 1);
        const auto& b = (*paragraphs)[0].bbox;
        ASSERT_TRUE(ui::canvas::edit_text_click(app, *app.active, 0, {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}, false));
        ASSERT_TRUE(frame());
        ASSERT_TRUE(frame());
    }
    bool frame(std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        return test_frame::run(*shell, [&](Shell& s) {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1000, 800});
            ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
            ui::canvas::document_view(app, s);
            ImGui::End();
        }, std::move(input));
    }
    // Ctrl+Enter ends the editing.
    bool commit() {
        return frame({KeyEvent{GLFW_KEY_LEFT_CONTROL, true, GLFW_MOD_CONTROL}, KeyEvent{GLFW_KEY_ENTER, true, GLFW_MOD_CONTROL}}) &&
               frame({KeyEvent{GLFW_KEY_ENTER, false, 0}, KeyEvent{GLFW_KEY_LEFT_CONTROL, false, 0}});
    }
    std::unique_ptr<Shell> shell = Shell::headless(GraphicsBackend::OpenGl, 1000, 800);
    ui::App app;
};

TEST_F(EditorWindow, TypedTextIsWrittenIntoThePageAndUndoBringsTheOldBack) {
    ASSERT_TRUE(frame({TextEvent{U'!'}}));
    ASSERT_TRUE(app.paragraph_editor);
    EXPECT_EQ(app.paragraph_editor->text, "Hello!");
    ASSERT_TRUE(commit());
    EXPECT_FALSE(app.paragraph_editor);
    ASSERT_TRUE(app.status);
    EXPECT_FALSE(app.status->error) << app.status->text;
    EXPECT_EQ(app.status->text.rfind("Paragraph changed (font: ", 0), 0u) << app.status->text;
    EXPECT_EQ(app.active->undo.size(), 1u);
    EXPECT_EQ(page_words(*app.active), "Hello!");

    ui::undo_redo(app, false);
    EXPECT_EQ(page_words(*app.active), "Hello");
}

TEST_F(EditorWindow, ALongTextIsShownWrappedAndWrittenWithoutTheBreaksOfTheEditor) {
    // Typed a character at a time: each edit wraps the text again at the editor's width.
    std::string typed;
    for (int k = 0; k < 12; ++k) typed += " word" + std::to_string(k);
    for (char c : typed) ASSERT_TRUE(frame({TextEvent{static_cast<char32_t>(c)}}));
    ASSERT_TRUE(app.paragraph_editor);
    EXPECT_EQ(app.paragraph_editor->text, "Hello" + typed);
    ASSERT_TRUE(commit());
    EXPECT_FALSE(app.paragraph_editor);
    // The page breaks the lines where its paragraph's width runs out; the words are all there.
    auto squeezed = [](std::string text) {
        std::erase(text, ' ');
        return text;
    };
    EXPECT_EQ(squeezed(page_words(*app.active)), squeezed("Hello" + typed));
}


}  // namespace
