// The header and footer dialog driven in the window with real pointer and key events: its
// insert buttons put their field where the caret stands in the text box.
#include "ui/dialogs/marks.hpp"

#include "ui/app.hpp"
#include "ui/canvas/marks.hpp"
#include "ui/icons/icons.hpp"

#include "support/test_support.hpp"
#include "ui/items.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace {

using namespace ui::shell;

struct Window {
    test::TempDir dir;
    std::unique_ptr<Shell> shell = Shell::headless();
    ui::App app;

    bool frame(std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        return shell->run_headless_frame(app, std::move(input)).has_value();
    }
    bool click(ImVec2 at) {
        return frame({PointerMoved{at.x, at.y}}) && frame({PointerButtonEvent{PointerButton::Primary, true, at.x, at.y}}) &&
               frame({PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}}) && frame();
    }
    bool key(int glfw_key) { return frame({KeyEvent{glfw_key, true, 0}}) && frame({KeyEvent{glfw_key, false, 0}}); }
    bool type(std::string_view text) {
        std::vector<InputEvent> typing;
        for (char c : text) typing.push_back(TextEvent{static_cast<char32_t>(c)});
        return frame(std::move(typing)) && frame();
    }
    // Where the pointer hovers the widget `id` of the dialog frame.
    std::optional<ImVec2> find(ImGuiID id) {
        return test_items::find_item("##dialog", id, [&](ImVec2 at) { return frame({PointerMoved{at.x, at.y}}); }, 6);
    }
};

ImGuiID insert_button_id(const ImGuiWindow& window, std::string_view label) {
    const ImGuiID row = ImHashStr("placeholder buttons row", 0, window.ID);
    const int icon = ui::icons::NO_ICON;
    return ImHashStr(label.data(), label.size(), ImHashData(&icon, sizeof icon, row));
}

TEST(HeaderFooterDialog, InsertButtonsPutTheirFieldAtTheCaretOrAtTheEnd) {
    Window w;
    const auto file = w.dir / "doc.pdf";
    test::write_file(file, test::make_blank_pages_pdf(2));
    ASSERT_TRUE(w.shell->run_headless_frame(w.app, {}, {file}));
    ASSERT_TRUE(w.app.active);
    ui::canvas::open_mark_dialog(w.app, ui::canvas::MarkDialogKind::HeaderFooter);
    ASSERT_TRUE(w.frame() && w.frame() && w.frame());
    auto text = [&] { return std::get<ui::dialogs::HeaderFooterDialog>(w.app.dialog()).text; };
    ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
    ASSERT_NE(dialog, nullptr);
    const auto box = w.find(test_items::id_in(*dialog, {"##text"}));
    const auto page_number = w.find(insert_button_id(*dialog, "Page number"));
    const auto page_count = w.find(insert_button_id(*dialog, "Page count"));
    ASSERT_TRUE(box);
    ASSERT_TRUE(page_number);
    ASSERT_TRUE(page_count);

    // The box never had the caret: the field goes at the end.
    ASSERT_TRUE(w.click(*page_count));
    EXPECT_EQ(text(), "{pages}");

    // Typed, then the caret moved back before " of ": the field goes there, and typing goes on
    // after it.
    ASSERT_TRUE(w.click(*box));
    ASSERT_TRUE(w.key(GLFW_KEY_HOME));
    ASSERT_TRUE(w.type("Page  of "));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(w.key(GLFW_KEY_LEFT));
    ASSERT_TRUE(w.click(*page_number));
    EXPECT_EQ(text(), "Page {page} of {pages}");
    ASSERT_TRUE(w.type("!"));
    EXPECT_EQ(text(), "Page {page}! of {pages}");

    // With the caret at the end, two presses put two fields one after the other.
    ASSERT_TRUE(w.key(GLFW_KEY_END));
    ASSERT_TRUE(w.click(*page_count));
    ASSERT_TRUE(w.click(*page_count));
    EXPECT_EQ(text(), "Page {page}! of {pages}{pages}{pages}");
}

// After an insert the box has the keyboard back, and gives it up to the next field clicked.
TEST(HeaderFooterDialog, AfterAnInsertTheNextFieldClickedTakesTheTyping) {
    Window w;
    const auto file = w.dir / "doc.pdf";
    test::write_file(file, test::make_blank_pages_pdf(4));
    ASSERT_TRUE(w.shell->run_headless_frame(w.app, {}, {file}));
    ui::canvas::open_mark_dialog(w.app, ui::canvas::MarkDialogKind::HeaderFooter);
    ASSERT_TRUE(w.frame() && w.frame() && w.frame());
    auto dialog = [&] { return std::get<ui::dialogs::HeaderFooterDialog>(w.app.dialog()); };
    ImGuiWindow* frame = ImGui::FindWindowByName("##dialog");
    ASSERT_NE(frame, nullptr);
    const auto box = w.find(test_items::id_in(*frame, {"##text"}));
    const auto date = w.find(insert_button_id(*frame, "Date"));
    const auto pages = w.find(test_items::id_in(*frame, {"page range row", "##pages"}));
    ASSERT_TRUE(box && date && pages);
    ASSERT_TRUE(w.click(*box));
    ASSERT_TRUE(w.type("abc"));
    ASSERT_TRUE(w.click(*date));
    // The frames the loop runs by itself before the next input.
    for (int i = 0; i < 5 && w.shell->focus_landing(); ++i) ASSERT_TRUE(w.frame());
    // One quick click: the pointer comes, the button goes down and up, all in one frame.
    ASSERT_TRUE(w.frame({PointerMoved{pages->x, pages->y}, PointerButtonEvent{PointerButton::Primary, true, pages->x, pages->y},
                         PointerButtonEvent{PointerButton::Primary, false, pages->x, pages->y}}) &&
                w.frame() && w.frame());
    ASSERT_TRUE(w.type("2"));
    EXPECT_EQ(dialog().text, "abc{date}");
    EXPECT_EQ(dialog().range, "2");
}

TEST(HeaderFooterDialog, InsertingNeverSplitsACharacter) {
    std::string text = "\xc3\xa9t\xc3\xa9";  // "été"
    std::optional<std::size_t> caret = 1;       // inside the first "é"
    ui::dialogs::insert_at_caret(text, caret, "{date}");
    EXPECT_EQ(text, "{date}\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(caret, 6u);
    caret.reset();
    ui::dialogs::insert_at_caret(text, caret, "{page}");
    EXPECT_EQ(text, "{date}\xc3\xa9t\xc3\xa9{page}");
}

}  // namespace
