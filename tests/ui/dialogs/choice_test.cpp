// The choice field's value list and dialog: clicks choose an export value, and a field that
// is not a choice closes the dialog at once.
#include "ui/dialogs/dialogs.hpp"

#include "ui/headless_frame.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace {

TEST(ChoiceList, AClickChoosesTheLinesExportValueAndTheChosenLineChangesNothing) {
    test_frame::Harness harness(400, 300);
    const std::vector<std::pair<std::string, std::string>> options = {{"r", "Red"}, {"g", "Green"}, {"g", "Also green"}};
    std::string value = "none of them";
    int changes = 0;
    std::vector<ImRect> lines;
    auto draw = [&] {
        lines.clear();
        for (std::size_t i = 0; i < options.size(); ++i) {
            // One option at a time, so that each line's rectangle can be read back.
            std::vector<std::pair<std::string, std::string>> one = {options[i]};
            ImGui::PushID(static_cast<int>(i));
            if (ui::dialogs::choice_list(one, value)) ++changes;
            lines.push_back(ImGui::GetCurrentContext()->LastItemData.Rect);
            ImGui::PopID();
        }
    };
    ASSERT_TRUE(harness.frame(draw));
    ASSERT_TRUE(harness.click(draw, lines[1].GetCenter()));
    EXPECT_EQ(value, "g");
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(harness.click(draw, lines[2].GetCenter()));  // the same export value
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(harness.click(draw, lines[0].GetCenter()));
    EXPECT_EQ(value, "r");
    EXPECT_EQ(changes, 2);
}

TEST(ChoiceDialog, AFieldThatIsNotAChoiceClosesTheDialogAtOnce) {
    test_frame::Harness harness(600, 400);
    ui::dialogs::Dialog slot = ui::dialogs::NoDialog{};
    ui::dialogs::ChoiceDialog dialog;
    dialog.field.kind = core::forms::kind::Text{};
    std::optional<ui::dialogs::DialogRequest> request;
    ASSERT_TRUE(harness.frame([&] { request = ui::dialogs::choice_dialog_frame(slot, dialog); }));
    EXPECT_FALSE(request);
    EXPECT_TRUE(std::holds_alternative<ui::dialogs::NoDialog>(slot));
}

}  // namespace
