// WAITING FOR THE APPLICATION OBJECT: until it exists, the creator shows the empty window
// with the logo in its middle, so start-up and both back ends can be run and checked. The
// application object replaces `PlaceholderApp` and fills in the rest of the creator (style,
// fonts, settings, author name, log, opening the files).
#include "ui/create_app.hpp"

#include "icon.hpp"

namespace ui {
namespace {

class PlaceholderApp final : public shell::Application {
public:
    explicit PlaceholderApp(shell::Texture logo) : logo_(std::move(logo)) {}

    void update(shell::Shell& shell) override {
        if (!logo_) return;
        ImVec2 size = ImGui::GetIO().DisplaySize;
        ImVec2 half(static_cast<float>(logo_.width()) / 2, static_cast<float>(logo_.height()) / 2);
        ImVec2 centre(size.x / 2, size.y / 2);
        ImGui::GetBackgroundDrawList()->AddImage(logo_.id(), ImVec2(centre.x - half.x, centre.y - half.y),
                                                 ImVec2(centre.x + half.x, centre.y + half.y));
    }

private:
    shell::Texture logo_;
};

}  // namespace

std::unique_ptr<shell::Application> create_app(StartupArgs args, shell::Shell& shell) {
    ImGui::StyleColorsLight();
    // The home page's background.
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(244 / 255.0f, 247 / 255.0f, 251 / 255.0f, 1.0f);
    constexpr int logo_size = 96;
    auto logo = shell.create_texture(logo_size, logo_size, icon::paint_logo(logo_size));
    return std::make_unique<PlaceholderApp>(logo ? std::move(*logo) : shell::Texture{});
}

}  // namespace ui
