// The settings menu behind the main toolbar's "More" button.
#include "ui/frame/menu.hpp"

#include "ui/app.hpp"
#include "ui/files/files.hpp"
#include "ui/view/view.hpp"
#include "ui/widgets/widgets.hpp"

#include <algorithm>

namespace ui::frame {
namespace {

// A full-width command of the menu; the menu closes after it.
bool command(std::string_view label, bool is_enabled) {
    ImGui::BeginDisabled(!is_enabled);
    bool clicked = ImGui::Button(std::string(label).c_str(), {std::max(210.0f, ImGui::GetContentRegionAvail().x), 0});
    ImGui::EndDisabled();
    if (clicked) ImGui::CloseCurrentPopup();
    return clicked;
}

void renderer_choice(App& app, const char* label, std::string_view value) {
    if (ImGui::RadioButton(label, app.settings.renderer == value)) {
        app.settings.renderer = value;
        write_settings(app.settings, app.settings_file);
    }
}

void read_scans_changed(App& app) {
    write_settings(app.settings, app.settings_file);
    if (!app.active) return;
    // Off: the reader ends and the text layers go back to those extracted. On: a new reader
    // is given the current bytes.
    view::set_reader(*app.active, app.settings.read_scans, app.repaint, app.start_thread);
}

}  // namespace

void settings_menu(App& app) {
    ImGui::PushID("settings menu");
    ImGui::Dummy({210, 0});
    bool document = app.active.has_value();
    if (command("Save as\xe2\x80\xa6", document)) files::save_document_as(app);
    if (command("Properties\xe2\x80\xa6", document)) files::open_properties(app);
    if (command("New blank document", true)) files::run_file_action(app, NewBlankAction{});
    if (command("Close document", document)) files::request_file_action(app, CloseDocumentAction{});
    ImGui::Separator();
    widgets::caption("Graphics (applies at next start)");
    renderer_choice(app, "Automatic", "");
    // The "directx" setting is served by this platform's second back end, named as it is.
    renderer_choice(app, std::string(shell::user_name(shell::GraphicsBackend::DirectX12)).c_str(), "directx");
    renderer_choice(app, std::string(shell::user_name(shell::GraphicsBackend::OpenGl)).c_str(), "opengl");
    ImGui::Separator();
    if (ImGui::Checkbox("Read scanned pages automatically", &app.settings.read_scans)) read_scans_changed(app);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Scanned pages are pictures. With this on, their text is recognised in the background when a "
                          "document is opened, so it can be found, selected and copied. The file is not changed.");
    if (ImGui::Checkbox("Remember recent files", &app.settings.keep_recent)) {
        if (!app.settings.keep_recent) app.settings.recent.clear();
        write_settings(app.settings, app.settings_file);
    }
    ImGui::Separator();
    if (command("Quit", true)) files::request_file_action(app, QuitAction{});
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Close the program (Ctrl+Q)");
    ImGui::PopID();
}

}  // namespace ui::frame
