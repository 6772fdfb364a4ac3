/*
 * Draws the form for adding a digital ID and reports which button was clicked in this frame;
 * opening, checking and saving files is left to the caller. What the user types lives in the
 * caller's DigitalIdDialogState, so it lasts between frames. can_create_id decides whether the
 * create button is enabled, while create_id_problem words the reason, and the two must agree on
 * the same rules.
 */
#include "ui/dialogs/id_form.hpp"

#include "pki/x509.hpp"
#include "ui/dialogs/protect.hpp"
#include "ui/dialogs/rows.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace ui::dialogs {

namespace {

// Counted in characters, not bytes. The messages in create_id_problem and in the tooltip spell out
// the 4 and must change with it.
constexpr std::size_t kShortestPassword = 4;
constexpr ImU32 kSlate = widgets::rgb(90, 102, 118);

// Counts the bytes that start a UTF-8 character by skipping continuation bytes (10xxxxxx): "häß1"
// is 6 bytes but 4 characters.
std::size_t character_count(std::string_view utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

void gap(float height) { row_gap(height); }

void wrapped(ImU32 colour, std::string_view text, float width) { wrapped_text(colour, text, width); }

std::string file_name(const std::filesystem::path& path) {
    // A path that ends in a separator or is a bare root has no file name and is shown whole.
    return path.has_filename() ? path.filename().string() : path.string();
}

}  // namespace

bool can_create_id(const DigitalIdDialogState& state) {
    // A name of nothing but white space counts as missing. The passwords are compared byte for
    // byte, untrimmed.
    return !pki::x509::trim_white_space(state.name).empty() && character_count(state.password) >= kShortestPassword &&
           state.password == state.repeat_password;
}

std::string create_id_problem(const DigitalIdDialogState& state) {
    if (state.password.empty() && state.repeat_password.empty()) return {};
    // Tested before the comparison, so a short password is reported first even if the repeat
    // differs too.
    if (character_count(state.password) < kShortestPassword) return "The password needs at least 4 characters.";
    if (!state.repeat_password.empty() && state.password != state.repeat_password) return "The two passwords differ.";
    // An empty repeat means the user is still typing: the button stays grey, but no error is shown
    // yet.
    if (state.repeat_password.empty()) return {};
    if (pki::x509::trim_white_space(state.name).empty()) return "Enter your name.";
    return {};
}

IdFormAction digital_id_form(float width, DigitalIdDialogState& form) {
    static constexpr std::string_view kModes[] = {"Use a file (.pfx / .p12)", "Make a new ID"};
    // The file's password is no password for a new ID: switching forgets what was typed.
    if (widgets::segmented_choice(form.mode, kModes)) {
        // The error belongs to the mode being left. Name, e-mail, organisation and chosen file are
        // kept for switching back.
        form.error.clear();
        wipe(form.password);
        wipe(form.repeat_password);
    }
    gap(6);
    IdFormAction action = IdFormAction::None;
    if (form.mode == 0) {
        if (widgets::button(29, "Choose file\xE2\x80\xA6").clicked) action = IdFormAction::ChooseFile;
        ImGui::SameLine();
        wrapped(kSlate, form.chosen_file ? file_name(*form.chosen_file) : "No file chosen", width - 140);
        gap(4);
        widgets::caption("Password of that file");
        ImGui::SetNextItemWidth(260);
        ImGui::InputText("##id password", &form.password, ImGuiInputTextFlags_Password);
        gap(6);
        // Only the file is required here; an empty password does not grey the button.
        ImGui::BeginDisabled(!form.chosen_file);
        if (widgets::button(55, "Add this ID").clicked) action = IdFormAction::AddFile;
        ImGui::EndDisabled();
    } else {
        wrapped(kSlate,
                "A self-made ID proves that a document was not changed after you signed it. Other people's programs "
                "will show it as \"not verified\" until they choose to trust it; for an ID that is recognised "
                "everywhere, obtain one from a certificate authority.",
                width);
        gap(4);
        // Captions take the first 140 units, and the field gets the rest up to 250: a width of 300
        // leaves 160.
        const float field = std::min(250.0f, width - 140);
        auto row = [field](const char* caption, const char* id, std::string& text, ImGuiInputTextFlags flags = 0,
                           const char* hint = "") {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(caption);
            ImGui::SameLine(140);
            ImGui::SetNextItemWidth(field);
            ImGui::InputTextWithHint(id, hint, &text, flags);
        };
        row("Your name", "##new name", form.name);
        row("E-mail", "##new email", form.email);
        row("Organisation", "##new organisation", form.organisation, 0, "optional");
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Valid for");
        ImGui::SameLine(140);
        ImGui::SetNextItemWidth(field);
        // DragInt needs an int, so it edits a copy. A number typed into the field can pass the
        // drag limits, hence the clamp before storing: 50 becomes 10.
        int years = static_cast<int>(form.years);
        if (ImGui::DragInt("##years", &years, 0.1f, 1, 10, "%d years"))
            form.years = static_cast<std::uint32_t>(std::clamp(years, 1, 10));
        row("Password", "##new password", form.password, ImGuiInputTextFlags_Password);
        row("Repeat password", "##repeat password", form.repeat_password, ImGuiInputTextFlags_Password);
        gap(6);
        // Read after the fields are drawn, so it takes in what was typed in this frame.
        const bool ready = can_create_id(form);
        ImGui::BeginDisabled(!ready);
        if (widgets::button(65, "Create and save as\xE2\x80\xA6").clicked) action = IdFormAction::Create;
        ImGui::EndDisabled();
        // ImGui reports no hover on a disabled item without this flag, and the greyed button is
        // where the explanation is needed.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", ready ? "The ID is saved as a password-protected file that you keep"
                                          : "Enter your name and the same password (at least 4 characters) twice");
        if (const std::string problem = create_id_problem(form); !problem.empty()) {
            gap(4);
            wrapped(widgets::ERROR_RED, problem, width);
        }
    }
    // Shown in both modes. Within this form, only switching the mode clears it.
    if (!form.error.empty()) {
        gap(4);
        wrapped(widgets::ERROR_RED, form.error, width);
    }
    return action;
}

}  // namespace ui::dialogs
