#include "ui/dialogs/protect.hpp"

#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cstring>

namespace ui::dialogs {

ProtectOptions::~ProtectOptions() {
    wipe(open_password);
    wipe(change_password);
}

void wipe(std::string& text) {
    // The whole capacity, so characters left over from a longer or moved-out text go too;
    // explicit_bzero is not optimised away although the text is cleared right after.
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

ProtectOptions protect_options_for(const std::optional<core::pdf::Protection>& pending) {
    ProtectOptions options;
    if (!pending) return options;
    options.open_password = pending->user_password;
    if (pending->owner_password != pending->user_password) options.change_password = pending->owner_password;
    options.permissions = pending->permissions;
    return options;
}

bool protect_allowed(const ProtectOptions& options) {
    return !options.open_password.empty() || !options.change_password.empty();
}

core::pdf::Protection protection_from(const ProtectOptions& options) {
    core::pdf::Protection protection;
    protection.user_password = options.open_password;
    protection.owner_password = options.change_password.empty() ? options.open_password : options.change_password;
    protection.permissions = options.permissions;
    return protection;
}

void password_rows(std::string& open_password, std::string& change_password, bool show) {
    const ImGuiInputTextFlags flags = show ? ImGuiInputTextFlags_None : ImGuiInputTextFlags_Password;
    if (ImGui::BeginTable("##password rows", 2)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthFixed, 230);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Password to open");
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(230);
        ImGui::InputTextWithHint("##open password", "empty = anyone can open", &open_password, flags);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("Password to change\nthese settings");
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(230);
        ImGui::InputTextWithHint("##change password", "optional", &change_password, flags);
        ImGui::EndTable();
    }
}

std::uint8_t protect_dialog(float width, std::string_view title, ProtectOptions& options) {
    dialog_title(width, title);
    password_rows(options.open_password, options.change_password, options.show_passwords);
    ImGui::Checkbox("Show passwords", &options.show_passwords);
    ImGui::Dummy({0, 6});
    ImGui::TextUnformatted("People who open the document may:");
    core::pdf::Permissions& p = options.permissions;
    ImGui::Checkbox("Print", &p.print);
    ImGui::Checkbox("Copy text and pictures", &p.copy);
    ImGui::Checkbox("Change the content", &p.modify);
    ImGui::Checkbox("Add comments", &p.annotate);
    ImGui::Checkbox("Fill in form fields", &p.fill_forms);
    ImGui::Checkbox("Insert, delete and rotate pages", &p.assemble);
    ImGui::Dummy({0, 6});
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::rgb(90, 90, 90));
    ImGui::TextWrapped(
        "Encryption: AES-256 (PDF 2.0). Without the opening password the content cannot be read. The permission "
        "switches rely on the reading program honouring them. A lost password cannot be recovered.");
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    return widgets::dialog_buttons("Protect", protect_allowed(options));
}

std::optional<DialogRequest> protect_frame(Dialog& slot, ProtectOptions options) {
    std::uint8_t outcome = show_modal([&] { return protect_dialog(kProtectWidth, kProtectTitle, options); });
    if (outcome == widgets::OUTCOME_CONFIRM && protect_allowed(options)) return SetProtection{protection_from(options)};
    if (outcome == widgets::OUTCOME_STAY && std::holds_alternative<NoDialog>(slot)) slot = std::move(options);
    return std::nullopt;
}

}  // namespace ui::dialogs
