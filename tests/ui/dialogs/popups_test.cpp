// Lists, menus and pickers opened inside the modal dialogs stay open and take a choice.
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/marks.hpp"

#include "ui/headless_frame.hpp"
#include "ui/items.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>

namespace {

using namespace ui::dialogs;
using namespace ui::shell;

// Holds a dialog slot and a headless shell together, so that a choice made in one frame can be
// read from `slot` after it. `slot` is public because a test fills it before the first frame and
// inspects it between frames.
class Frames {
public:
    Dialog slot;

    // Hands `slot` to show_dialogs by reference, so the dialog code changes the very object the
    // test reads. No events means a quiet frame. The result is a bool so that calls chain with
    // `&&`, which keeps their order and stops at the first frame that fails.
    bool frame(std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        return test_frame::run(*shell_, [&](Shell&) { show_dialogs(slot); }, std::move(input));
    }
    // The hover probe that the tests pass to find_item: it moves the pointer without pressing, so
    // searching for a widget does not click it.
    bool move(ImVec2 at) { return frame({PointerMoved{at.x, at.y}}); }
    // Press and release in one frame, as a touchpad tap gives them, then two quiet frames.
    bool tap(ImVec2 at) {
        // The move comes first in the batch, so that the press and release count at `at` and not
        // where the last search left the pointer.
        return frame({PointerMoved{at.x, at.y}, PointerButtonEvent{PointerButton::Primary, true, at.x, at.y},
                      PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}}) &&
               frame() && frame();
    }

private:
    std::unique_ptr<Shell> shell_ = Shell::headless(GraphicsBackend::OpenGl, 1000, 760);
};

// One list to try. `make` is a function because the test needs a second, untouched dialog to
// compare with at the end. `second_chosen` reads the result from the dialog's own state, not from
// the screen.
struct ListCase {
    const char* name;
    std::function<Dialog()> make;
    const char* combo;         // the list's label in the dialog's frame
    const char* second_entry;  // as the list shows it
    std::function<bool(const Dialog&)> second_chosen;
};

// The first two cases check for index 1, the second entry counting from zero; the font case
// compares the name, as its state holds a string. The language entry shows name and code together:
// {"deu", "German"} is looked up as "German (deu)".
std::vector<ListCase> list_cases() {
    return {
        {"digital ID",
         [] {
             SignDialogState state;
             state.chooser.ids = {{"Ann (first ID)"}, {"Ann (second ID)"}, {"Ann (third ID)"}};
             return Dialog(std::move(state));
         },
         "##digital_id", "Ann (second ID)",
         [](const Dialog& d) { return std::get<SignDialogState>(d).chooser.selected == 1; }},
        {"recognition language",
         [] {
             TextRecognitionDialog dialog;
             dialog.languages = {{"eng", "English"}, {"deu", "German"}};
             dialog.page_count = 3;
             return Dialog(std::move(dialog));
         },
         "##ocr_lang", "German (deu)",
         [](const Dialog& d) { return std::get<TextRecognitionDialog>(d).selected == 1; }},
        {"font",
         [] {
             TextLineDialog dialog = add_text_dialog(0, {10, 10});
             dialog.font_list = {"Sans serif (default)", "Serif (default)", "Monospace (default)"};
             // Starts on the first entry, so "Serif (default)" can only come from the tap.
             dialog.font_name = "Sans serif (default)";
             return Dialog(std::move(dialog));
         },
         "##font_family", "Serif (default)",
         [](const Dialog& d) { return std::get<TextLineDialog>(d).font_name == "Serif (default)"; }},
    };
}

TEST(DialogPopups, EachListOpensAndTakesItsSecondEntry) {
    for (const auto& c : list_cases()) {
        SCOPED_TRACE(c.name);
        Frames frames;
        frames.slot = c.make();
        ASSERT_TRUE(frames.frame() && frames.frame() && frames.frame());
        ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
        ASSERT_NE(dialog, nullptr);
        // The id is built from the label within the dialog window, so the search finds the widget
        // wherever the layout puts it.
        auto combo = test_items::find_item("##dialog", test_items::id_in(*dialog, {c.combo}),
                                           [&](ImVec2 at) { return frames.move(at); });
        ASSERT_TRUE(combo) << "the list is not in the dialog";
        ASSERT_TRUE(frames.tap(*combo));
        // Open, and still open some frames later.
        ASSERT_TRUE(frames.frame() && frames.frame());
        ImGuiWindow* list = test_items::top_popup();
        ASSERT_NE(list, nullptr) << "the list did not open";
        // The entry belongs to the popup's own window, so both the name and the id come from
        // `list` and not from the dialog.
        auto entry = test_items::find_item(list->Name, test_items::id_in(*list, {c.second_entry}),
                                           [&](ImVec2 at) { return frames.move(at); }, 6);
        ASSERT_TRUE(entry) << "the list lost its entry or closed";
        ASSERT_TRUE(frames.tap(*entry));
        EXPECT_TRUE(c.second_chosen(frames.slot));
        EXPECT_EQ(test_items::top_popup(), nullptr) << "the list stays open after the choice";
        // The dialog itself is still open and modal.
        EXPECT_EQ(frames.slot.index(), c.make().index());
    }
}

TEST(DialogPopups, WatermarkColourPickerOpensAndChangesTheColour) {
    Frames frames;
    frames.slot = WatermarkDialog{};
    ASSERT_TRUE(frames.frame() && frames.frame() && frames.frame());
    ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
    ASSERT_NE(dialog, nullptr);
    auto swatch = test_items::find_item("##dialog", test_items::id_in(*dialog, {"##colour", "##ColorButton"}),
                                        [&](ImVec2 at) { return frames.move(at); });
    ASSERT_TRUE(swatch);
    ASSERT_TRUE(frames.tap(*swatch));
    ASSERT_TRUE(frames.frame() && frames.frame());
    ImGuiWindow* picker = test_items::top_popup();
    ASSERT_NE(picker, nullptr) << "the colour picker did not open";
    // A copy taken before the tap, as the picker writes to the same dialog in the slot.
    const Rgb8 before = std::get<WatermarkDialog>(frames.slot).colour;
    // Near the top left of the picker's square: a light colour, unlike the red it starts with.
    ImVec2 at{picker->Pos.x + picker->WindowPadding.x + 12, picker->Pos.y + picker->Size.y / 2};
    ASSERT_TRUE(frames.tap(at));
    // Checked before std::get, which would throw if the tap had closed the dialog or replaced it.
    ASSERT_TRUE(std::holds_alternative<WatermarkDialog>(frames.slot));
    EXPECT_NE(std::get<WatermarkDialog>(frames.slot).colour, before);
}

}  // namespace
