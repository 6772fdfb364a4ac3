// A headless twin of the real program: the App built as the program builds it, on the same
// document and at the window's size, so a window test can find where to click (and check
// what the click does) before it clicks the real window there.
#pragma once

#include "ui/frame/create_app.hpp"
#include "ui/widgets/widgets.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <filesystem>
#include <memory>

namespace test_twin {

struct Twin {
    std::unique_ptr<ui::shell::Shell> shell;
    std::unique_ptr<ui::App> app;
    Twin(int width, int height, const std::filesystem::path& document, const std::filesystem::path& folder)
        : shell(ui::shell::Shell::headless(ui::shell::GraphicsBackend::OpenGl, static_cast<float>(width),
                                           static_cast<float>(height))) {
        ui::frame::CreationPlaces places;
        places.settings_file = folder / "PelagrinPDF.ini";
        places.executable = folder / "pelagrin-pdf";
        app = ui::frame::build_app(
            ui::frame::StartupArgs{document, std::nullopt, ui::shell::GraphicsBackend::OpenGl, false}, *shell, places);
    }
    ~Twin() { ui::widgets::set_fonts({}); }  // they belong to this twin's context
    bool frames(int count, ui::shell::RawInput input = {}) {
        bool ok = shell->run_headless_frame(*app, std::move(input)).has_value();
        for (int i = 1; i < count; ++i) ok = ok && shell->run_headless_frame(*app).has_value();
        return ok;
    }
    bool click(ImVec2 at) {
        using namespace ui::shell;
        return frames(1, {{PointerMoved{at.x, at.y}}}) &&
               frames(1, {{PointerButtonEvent{PointerButton::Primary, true, at.x, at.y}}}) &&
               frames(3, {{PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}}});
    }
    bool escape() {
        using namespace ui::shell;
        return frames(1, {{KeyEvent{GLFW_KEY_ESCAPE, true, 0}}}) && frames(3, {{KeyEvent{GLFW_KEY_ESCAPE, false, 0}}});
    }
};

}  // namespace test_twin
