// The renderer of a shell without a window: frames are built and then dropped, textures are
// only numbered. Tests of the application and the widgets run their frames on it.
#include "ui/shell/renderer.hpp"

#include <unordered_set>

namespace ui::shell::detail {
namespace {

class NullRenderer final : public Renderer {
public:
    void window_hints() override {}
    ShellResult<void> attach(GLFWwindow*) override { return {}; }

    ShellResult<void> new_frame() override {
        ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
        if (!fonts.IsBuilt() || !fonts.TexID) {  // an atlas built elsewhere has no texture yet
            unsigned char* pixels = nullptr;
            int width = 0, height = 0;
            fonts.GetTexDataAsRGBA32(&pixels, &width, &height);
            fonts.SetTexID(reinterpret_cast<ImTextureID>(std::uintptr_t{1}));
        }
        return {};
    }

    ShellResult<void> render(ImDrawData*, std::uint64_t serial) override {
        skip(serial);
        return {};
    }

    void skip(std::uint64_t serial) override {
        for (auto id : store->take_freeable(serial)) live_.erase(id);
    }

    ShellResult<std::uint64_t> create_texture(int, int, std::span<const std::uint8_t>, TextureFilter, TextureAlpha,
                                              TexturePixels) override {
        live_.insert(next_id_);
        return next_id_++;
    }

    bool refill_texture(std::uint64_t id, int, int, std::span<const std::uint8_t>, TexturePixels) override {
        return live_.contains(id);
    }

    void shut_down() override { live_.clear(); }

private:
    std::uint64_t next_id_ = 2;  // 1 is the font atlas
    std::unordered_set<std::uint64_t> live_;
};

}  // namespace

std::unique_ptr<Renderer> make_null_renderer() { return std::make_unique<NullRenderer>(); }

}  // namespace ui::shell::detail
