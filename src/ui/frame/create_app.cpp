#include "ui/frame/create_app.hpp"

#include "core/fonts/fonts.hpp"
#include "core/threads/threads.hpp"
#include "icon/icon.hpp"
#include "platform/util/crypto.hpp"
#include "ui/jobs/open.hpp"
#include "ui/native/chooser.hpp"
#include "ui/toolbar/toolbar.hpp"
#include "ui/widgets/widgets.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <tuple>
#include <vector>

namespace ui::frame {
namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string trimmed(std::string_view text) {
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Latin, Greek and Cyrillic, the general punctuation, arrows, mathematical signs (the minus
// of "Ctrl+−") and geometric shapes are built in at once, so most text never waits; the
// characters of other scripts are loaded when some text first needs them.
const ImWchar UI_GLYPHS[] = {0x0020, 0x024F, 0x0370, 0x052F, 0x2000, 0x206F, 0x2190, 0x21FF,
                             0x2200, 0x22FF, 0x25A0, 0x25FF, 0};

// The built-in face's family, looked in first for other scripts when it serves the UI.
constexpr std::string_view BUILTIN_FAMILY = "DejaVu Sans";

constexpr float REGULAR_SIZE = 13.5f;
// Headings go up to 20 points: drawn from a larger rasterisation, they stay sharp.
constexpr float SEMIBOLD_SIZE = 20;

// The atlas reads the face in place, its installed file mapped where it can be, and `kept`
// holds those bytes for the atlas. A file that changed since it was chosen is not used.
ImFont* add_face(ImFontAtlas& atlas, const core::fonts::FaceData& face, float size, float pixels_per_point,
                 std::vector<core::pdf::SharedBytes>& kept) {
    if (!face.data) return nullptr;
    core::pdf::SharedBytes bytes;
    if (!face.file.empty())
        if (auto installed = core::pdf::read_installed_bytes(face.file); installed && **installed == *face.data)
            bytes = std::move(*installed);
    if (!bytes) bytes = core::pdf::SharedBytes(face.data);
    auto font = shell::add_font_in_place(atlas, bytes, size, pixels_per_point, static_cast<int>(face.index), UI_GLYPHS);
    if (!font) return nullptr;
    kept.push_back(std::move(bytes));
    return *font;
}

// The fonts built on the worker when they were built for this family and scale and come
// before the first frame, else built here. Characters the faces lack come from other
// installed faces, the UI family's first.
widgets::Fonts install_fonts(shell::Shell& shell, const std::optional<std::string>& named,
                             std::optional<core::threads::Receiver<PreparedFonts>>& built) {
    std::optional<PreparedFonts> prepared;
    if (built) prepared = built->receive();
    UiFonts fonts;
    if (prepared && prepared->named == named && prepared->pixels_per_point == shell.pixels_per_point() &&
        shell.use_font_atlas(std::move(prepared->atlas)))
        fonts = std::move(prepared->fonts);
    else
        fonts = add_ui_fonts(*ImGui::GetIO().Fonts, named, shell.pixels_per_point());
    shell.keep_font_bytes(std::move(fonts.bytes));
    if (fonts.regular) ImGui::GetIO().FontDefault = fonts.regular;
    shell.supply_glyphs({{fonts.regular, REGULAR_SIZE}, {fonts.semibold, SEMIBOLD_SIZE}}, std::move(fonts.glyph_family));
    return {fonts.regular, fonts.semibold};
}

ImVec4 colour(int r, int g, int b, float a = 1) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

void apply_style() {
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = {6, 6};
    // Buttons 10 across and 5 down around their content, and no field lower than 28.
    style.FramePadding = {10, std::max(5.0f, (28 - 13.5f) / 2)};
    // Dialogs and panels set their own margins; this one is the menus' and tooltips'.
    style.WindowPadding = {8, 8};
    style.ScrollbarSize = 8;
    style.ScrollbarRounding = 4;
    style.FrameRounding = 6;
    style.GrabRounding = 6;
    style.ChildRounding = 6;
    style.WindowRounding = 12;
    style.PopupRounding = 8;
    style.WindowBorderSize = 1;
    style.PopupBorderSize = 1;
    style.FrameBorderSize = 0;  // the program's widgets draw their own outlines

    ImVec4* c = style.Colors;
    const ImVec4 text = colour(11, 31, 59), rest = colour(238, 241, 246), hover = colour(227, 232, 240),
                 pressed = colour(214, 221, 232), blue = colour(13, 110, 253);
    c[ImGuiCol_Text] = text;
    c[ImGuiCol_WindowBg] = colour(255, 255, 255);
    c[ImGuiCol_ChildBg] = colour(255, 255, 255, 0);
    c[ImGuiCol_PopupBg] = colour(255, 255, 255);
    c[ImGuiCol_Border] = colour(220, 225, 232);
    c[ImGuiCol_Separator] = colour(220, 225, 232);
    for (auto [normal, hovered, active] : {std::tuple{ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive},
                                           std::tuple{ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive},
                                           std::tuple{ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive}}) {
        c[normal] = rest;
        c[hovered] = hover;
        c[active] = pressed;
    }
    c[ImGuiCol_TextSelectedBg] = colour(201, 221, 248);
    c[ImGuiCol_CheckMark] = blue;
    c[ImGuiCol_SliderGrab] = blue;
    c[ImGuiCol_SliderGrabActive] = blue;
    c[ImGuiCol_NavHighlight] = blue;
    c[ImGuiCol_ScrollbarBg] = colour(0, 0, 0, 0);
    c[ImGuiCol_ScrollbarGrab] = colour(11, 31, 59, 0.28f);
    c[ImGuiCol_ScrollbarGrabHovered] = colour(11, 31, 59, 0.75f);
    c[ImGuiCol_ScrollbarGrabActive] = colour(11, 31, 59, 0.75f);
}

// The logo the worker painted, else (it could not start or ended without it) painted here.
std::vector<std::uint8_t> logo_or_painted(std::optional<core::threads::Receiver<std::vector<std::uint8_t>>>& painted, int size) {
    std::optional<std::vector<std::uint8_t>> pixels;
    if (painted) pixels = painted->receive();
    if (!pixels || pixels->size() != static_cast<std::size_t>(size) * size * 4) return icon::paint_logo(size);
    return std::move(*pixels);
}

}  // namespace

UiFaces choose_ui_faces(const std::optional<std::string>& named) {
    using core::fonts::FaceStyle;
    std::vector<std::string> families;
    if (named) families.push_back(*named);
    if (auto system = core::fonts::generic_family("sans-serif")) families.push_back(*system);
    UiFaces faces;
    for (const std::string& family : families) {
        faces.regular = core::fonts::find_face(family, false, FaceStyle::Normal);
        if (!faces.regular) continue;
        faces.family = family;
        faces.semibold = core::fonts::find_face(family + " Semibold", false, FaceStyle::Normal);
        if (!faces.semibold) faces.semibold = core::fonts::find_face(family, true, FaceStyle::Normal);
        break;
    }
    return faces;
}

// Without any family, the built-in face serves both weights, and headings are then set in
// the regular weight.
UiFonts add_ui_fonts(ImFontAtlas& atlas, const std::optional<std::string>& named, float pixels_per_point) {
    UiFaces faces = choose_ui_faces(named);
    const core::fonts::FaceData& regular = faces.regular ? *faces.regular : core::fonts::builtin_face();
    UiFonts fonts;
    fonts.regular = add_face(atlas, regular, REGULAR_SIZE, pixels_per_point, fonts.bytes);
    fonts.semibold =
        add_face(atlas, faces.semibold ? *faces.semibold : regular, SEMIBOLD_SIZE, pixels_per_point, fonts.bytes);
    fonts.glyph_family = faces.regular ? faces.family : std::string(BUILTIN_FAMILY);
    return fonts;
}

std::optional<std::string> named_ui_family() { return env("PELAGRIN_UI_FONT"); }

UserNames system_user_names() {
    UserNames names;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        // The full name is the GECOS field up to its first comma.
        if (found->pw_gecos) {
            std::string_view gecos = found->pw_gecos;
            names.full_name = std::string(gecos.substr(0, gecos.find(',')));
        }
        if (found->pw_name) names.account = std::string(found->pw_name);
    }
    names.username = env("USERNAME");
    names.user = env("USER");
    return names;
}

std::string choose_user_name(std::string_view my_name, const UserNames& names) {
    if (!my_name.empty()) return std::string(my_name);
    for (const auto& name : {names.full_name, names.account})
        if (name)
            if (auto text = trimmed(*name); !text.empty()) return text;
    if (names.username) return *names.username;
    return names.user.value_or("");
}

CreationPlaces system_places() {
    CreationPlaces places;
    places.settings_file = settings_path();
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) places.executable = exe;
    places.xdg_state_home = env("XDG_STATE_HOME").value_or("");
    places.home = env("HOME").value_or("");
    places.ui_font_family = named_ui_family();
    places.names = system_user_names();
    return places;
}

std::unique_ptr<App> build_app(StartupArgs args, shell::Shell& shell, const CreationPlaces& places) {
    auto app = std::make_unique<App>();
    apply_style();
    widgets::set_fonts(install_fonts(shell, places.ui_font_family, args.fonts_prepared));

    static_assert(kLogoSize == static_cast<int>(toolbar::kLogoPoints));
    const int logo_size = std::max(1, static_cast<int>(std::lround(toolbar::kLogoPoints * shell.pixels_per_point())));
    if (auto logo = shell.create_texture(logo_size, logo_size, logo_or_painted(args.logo_pixels, logo_size)))
        app->logo = std::move(*logo);
    // Without a window there is nothing to paint the icon for.
    app->icon_wanted = shell.native_window() != nullptr;

    // A settings file that exists but could not be read stays as it is: `write_settings`
    // leaves it alone.
    LoadedSettings loaded = load_settings(places.settings_file);
    app->settings = std::move(loaded.settings);
    app->settings_file = loaded.file;
    const std::string worked(shell::settings_value(args.backend));
    bool changed = app->settings.renderer_worked != worked;
    app->settings.renderer_worked = worked;
    // The next start loads only this driver while the machine stays as it is.
    if (auto driver = shell.vulkan_driver();
        driver && (driver->manifest != app->settings.vulkan_driver || driver->machine != app->settings.vulkan_machine)) {
        app->settings.vulkan_driver = driver->manifest;
        app->settings.vulkan_machine = driver->machine;
        changed = true;
    }
    if (changed) write_settings_in_background(app->settings, app->settings_file);

    app->user_name = choose_user_name(app->settings.my_name, places.names);

    if (args.log) {
        if (auto where = pointer::log_location(places.executable, places.xdg_state_home, places.home))
            app->pointer.log = pointer::open_log(*where);
        pointer::PointerLog* log = app->pointer.log ? &*app->pointer.log : nullptr;
        pointer::log_line(log, std::string("PelagrinPDF 0.3.0 pointer log; window handle ") +
                                   (shell.native_window() ? "known" : "unknown"));
        pointer::log_line(log, "drawing with " + worked);
    }

    app->file_dialogs = native::system_dialogs(native::find_zenity(), shell.repaint_handle());

    app->repaint = shell.repaint_handle();
    if (args.first_file) {
        // The one wait of the UI thread on a worker: before the first frame, where it used to
        // do this work itself; by now the worker has mostly finished. A worker that ended
        // without an answer leaves the opening to this thread.
        std::optional<jobs::PreparedPdf> prepared;
        if (args.first_file_prepared) prepared = args.first_file_prepared->receive();
        if (prepared && prepared->path == *args.first_file) {
            prepared->early_parse = std::move(args.first_page_parse);
            jobs::open_prepared(*app, std::move(*prepared));
        } else {
            jobs::open_file_by_kind(*app, *args.first_file);
        }
        if (app->active && app->active->path == *args.first_file && args.first_page_early) {
            app->active->early_page = std::move(args.first_page_early);
            app->active->early_page_deadline = shell.time() + view::kEarlyPageHold;
            // A frame at the deadline, should nothing else come before it.
            shell.request_repaint_after(std::chrono::milliseconds(static_cast<int>(view::kEarlyPageHold * 1000) + 1));
        }
        if (args.first_page_wake) (void)args.first_page_wake->send(shell.repaint_handle());
    }
    app->pending_comparison = std::move(args.second_file);
    return app;
}

std::optional<core::threads::Receiver<jobs::PreparedPdf>> prepare_in_background(
    std::filesystem::path path, std::optional<core::threads::Receiver<worker::ReadBytes>> read_by,
    std::optional<core::threads::Receiver<core::render::PageTreeWord>> tree_by) {
    auto [sender, receiver] = core::threads::make_channel<jobs::PreparedPdf>();
    auto body = [path = std::move(path), sender = std::move(sender), read_by = std::move(read_by),
                 tree_by = std::move(tree_by)]() mutable {
        std::optional<worker::ReadBytes> bytes;
        if (read_by) bytes = read_by->receive();
        jobs::TreeWordSource tree_word;
        if (tree_by) tree_word = [&] { return tree_by->receive(); };
        // A long file's pages are read once its first is on screen.
        (void)sender.send(jobs::prepare_pdf(std::move(path), true, std::move(bytes), tree_word));
    };
    auto started = core::threads::spawn(core::threads::ThreadKind::Plain, "open", std::move(body));
    if (!started) return std::nullopt;
    return std::move(receiver);
}

std::optional<core::threads::Receiver<std::vector<std::uint8_t>>> paint_logo_in_background(int size) {
    auto [sender, receiver] = core::threads::make_channel<std::vector<std::uint8_t>>();
    auto body = [size, sender = std::move(sender)]() mutable {
        (void)sender.send(icon::paint_logo(size));
    };
    auto started = core::threads::spawn(core::threads::ThreadKind::Plain, "logo", std::move(body));
    if (!started) return std::nullopt;
    return std::move(receiver);
}

void set_icon_when_painted(App& app, shell::Shell& shell) {
    if (!app.icon_wanted || shell.frame_count() == 0) return;
    if (!app.icon_painting) {
        auto [sender, receiver] = core::threads::make_channel<std::vector<std::uint8_t>>();
        auto body = [sender = std::move(sender), repaint = app.repaint]() mutable {
            (void)sender.send(icon::paint_logo(kIconSize));
            repaint.request_repaint();
        };
        if (core::threads::spawn(core::threads::ThreadKind::Plain, "icon", std::move(body))) {
            app.icon_painting = std::move(receiver);
            return;
        }
    }
    std::optional<std::vector<std::uint8_t>> pixels;
    if (app.icon_painting && app.icon_painting->try_receive(pixels) == core::threads::Received::Empty) return;
    app.icon_wanted = false;
    app.icon_painting.reset();
    shell.set_icon(pixels && pixels->size() == std::size_t(kIconSize) * kIconSize * 4 ? *pixels
                                                                                     : icon::paint_logo(kIconSize),
                   kIconSize);
}

void require_crypto_library() {
    if (platform::util::crypto_available()) return;
    std::fputs("Pelagrin PDF cannot start: the crypto library (OpenSSL, libcrypto.so.3) is not installed.\n", stderr);
    std::fflush(stderr);
    // A settings file being written is finished first; nothing else is left to save.
    wait_for_settings_writes();
    std::_Exit(1);
}

void require_crypto_library_after_first_frame(const shell::Shell& shell) {
    static bool asked = false;  // the library is the process's, whichever window asks
    if (asked || shell.frame_count() == 0) return;
    asked = true;
    require_crypto_library();
}

std::optional<core::threads::Receiver<PreparedFonts>> prepare_fonts_in_background(std::optional<std::string> named,
                                                                   float pixels_per_point,
                                                                   std::filesystem::path kept) {
    auto [sender, receiver] = core::threads::make_channel<PreparedFonts>();
    auto body = [named = std::move(named), pixels_per_point, kept = std::move(kept), sender = std::move(sender)]() mutable {
        PreparedFonts prepared{named, pixels_per_point, shell::make_font_atlas(), {}};
        prepared.fonts = add_ui_fonts(*prepared.atlas, named, pixels_per_point);
        if (!prepared.fonts.regular || !prepared.fonts.semibold || !shell::build_font_atlas(*prepared.atlas, kept))
            return;
        for (const auto& bytes : prepared.fonts.bytes) bytes.let_pages_go();
        (void)sender.send(std::move(prepared));
    };
    auto started = core::threads::spawn(core::threads::ThreadKind::Plain, "fonts", std::move(body));
    if (!started) return std::nullopt;
    return std::move(receiver);
}

std::unique_ptr<shell::Application> create_app(StartupArgs args, shell::Shell& shell) {
    return build_app(std::move(args), shell, system_places());
}

}  // namespace ui::frame
