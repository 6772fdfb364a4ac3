// The application creator that start-up hands to the window layer: the look of the whole
// interface, the fonts, the settings, the user's name, the pointer log and the first files.
#pragma once

#include "core/fonts/fonts.hpp"
#include "core/threads/channel.hpp"
#include "ui/app.hpp"
#include "ui/jobs/open.hpp"
#include "ui/shell/shell.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::frame {

// The UI fonts in an atlas: the UI family's regular and semibold faces (see choose_ui_faces),
// else the built-in face for both, and the family looked in first for other scripts.
struct UiFonts {
    ImFont* regular = nullptr;
    ImFont* semibold = nullptr;
    std::string glyph_family;
    std::vector<core::pdf::SharedBytes> bytes;  // what the atlas reads the faces from
};
UiFonts add_ui_fonts(ImFontAtlas& atlas, const std::optional<std::string>& named, float pixels_per_point);

// The UI fonts chosen and rasterised into an atlas of their own, for one family named and
// one pixel scale.
struct PreparedFonts {
    std::optional<std::string> named;
    float pixels_per_point = 1;
    shell::FontAtlas atlas;
    UiFonts fonts;
};

// What start-up hands to the creator, moved in once.
struct StartupArgs {
    std::optional<std::filesystem::path> first_file;
    std::optional<std::filesystem::path> second_file;
    shell::GraphicsBackend backend = shell::GraphicsBackend::DirectX12;
    bool log = false;
    // The first file as prepared by `prepare_in_background`, when that was started.
    std::optional<core::threads::Receiver<jobs::PreparedPdf>> first_file_prepared;
    // The top bar's logo as painted by `paint_logo_in_background`, when that was started.
    // The window's icon is painted after the first frame (`set_icon_when_painted`).
    std::optional<core::threads::Receiver<std::vector<std::uint8_t>>> logo_pixels;
    // The UI fonts as built by `prepare_fonts_in_background`, when that was started.
    std::optional<core::threads::Receiver<PreparedFonts>> fonts_prepared;
    // The first file's first page as drawn by `worker::draw_first_page_early`, when started,
    // and the parse it was drawn from.
    std::optional<core::threads::Receiver<worker::EarlyPageImage>> first_page_early;
    std::optional<core::threads::Receiver<worker::EarlyParse>> first_page_parse;
    // Where the window's repaint handle goes for that worker to wake the window with.
    std::optional<core::threads::Sender<shell::RepaintHandle>> first_page_wake;
};

// The top bar's logo at one pixel a point (`toolbar::kLogoPoints`); at another scale it is
// painted for that one. A texel a pixel, each from 16 samples: finer than a filtered larger one.
inline constexpr int kLogoSize = 26;
inline constexpr int kIconSize = 64;  // the window's

// Paints the logo `size` square on a "logo" worker while the window starts; none when the
// thread could not be started: the creator then paints it itself.
std::optional<core::threads::Receiver<std::vector<std::uint8_t>>> paint_logo_in_background(int size = kLogoSize);

// The window's icon is nowhere in the window's pixels: it is painted on a worker once the
// first frame has been drawn, and handed to the window in the frame after it arrives.
void set_icon_when_painted(App& app, shell::Shell& shell);

// Keys, hashes and signatures open the crypto library at their first use, where its absence
// would end a session with edits unsaved: the window asks for it at its start instead, and
// without it says so on standard error and ends the program with status 1.
void require_crypto_library();
// That question, asked once the first frame has been drawn (opening the library is no part of
// what the first frame shows), before this frame's input can change any document.
void require_crypto_library_after_first_frame(const shell::Shell& shell);

// Starts `prepare_pdf` of `path` on an "open" worker, so that the file named on the command
// line is read, parsed and serialised while the window and its graphics start. None when the
// thread could not be started: the creator then opens the file itself. With `read_by`, the
// file's bytes come from the worker that reads them for the first page (the file is read
// once); when that worker sends none, this one reads the file. With `tree_by`, that worker's
// word on the page tree stands in for reading it here (see `jobs::prepare_pdf`).
std::optional<core::threads::Receiver<jobs::PreparedPdf>> prepare_in_background(
    std::filesystem::path path, std::optional<core::threads::Receiver<worker::ReadBytes>> read_by = std::nullopt,
    std::optional<core::threads::Receiver<core::render::PageTreeWord>> tree_by = std::nullopt);

// The names the system knows for the user, each absent when it has none.
struct UserNames {
    std::optional<std::string> full_name;  // the account's full name (its GECOS field)
    std::optional<std::string> account;    // the account name
    std::optional<std::string> username;   // $USERNAME
    std::optional<std::string> user;       // $USER
};

UserNames system_user_names();

// The author name: `my_name` when not empty (as it stands), else the full name, else the
// account name (both trimmed, when not blank), else $USERNAME when set (even empty), else
// $USER, else empty.
std::string choose_user_name(std::string_view my_name, const UserNames& names);

// Where the creator looks; the system's places in the program, chosen ones in tests.
struct CreationPlaces {
    std::optional<std::filesystem::path> settings_file;
    std::optional<std::filesystem::path> executable;
    std::string xdg_state_home, home;  // for the log when the executable's folder is read-only
    std::optional<std::string> ui_font_family;  // $PELAGRIN_UI_FONT
    UserNames names;
};

CreationPlaces system_places();

// The UI faces: of the family named (by $PELAGRIN_UI_FONT) when it is installed, else of the
// family fontconfig gives for "sans-serif". The semibold face is the family's "Semibold"
// one, else its bold one, else absent. Nothing found leaves both absent and `family` empty.
struct UiFaces {
    std::string family;
    std::optional<core::fonts::FaceData> regular, semibold;
};
UiFaces choose_ui_faces(const std::optional<std::string>& named);

// $PELAGRIN_UI_FONT: the family the UI is set in, when installed.
std::optional<std::string> named_ui_family();

// Chooses and builds the UI fonts on a "fonts" worker while the window starts, for the scale
// most screens have (the window's own is known only once it exists). None when the thread
// could not be started, and the worker ends without an answer when the fonts could not be
// built: the creator then does it all itself, as it does for another family or scale. With
// `kept`, the atlas comes from that file when it was built there from the same fonts, and is
// kept there otherwise (`shell::build_font_atlas`).
std::optional<core::threads::Receiver<PreparedFonts>> prepare_fonts_in_background(std::optional<std::string> named,
                                                                   float pixels_per_point = 1,
                                                                   std::filesystem::path kept = {});

// Builds the App before the first frame. Never fails: every step has a quiet fallback.
std::unique_ptr<App> build_app(StartupArgs args, shell::Shell& shell, const CreationPlaces& places);

// Called once by the window layer after the window and its graphics exist.
std::unique_ptr<shell::Application> create_app(StartupArgs args, shell::Shell& shell);

}  // namespace ui::frame
