// Start-up: read the command line and the settings, open the window with the chosen graphics
// back end, and when that fails start once more with the other one.
#include "core/pdf/ciphers.hpp"
#include "startup/startup.hpp"
#include "ui/frame/create_app.hpp"
#include "ui/settings.hpp"
#include "ui/shell/shell.hpp"
#include "ui/view/column.hpp"
#include "ui/worker/worker.hpp"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

PELAGRIN_CIPHERS_ON_FIRST_USE

int main(int argc, char** argv) {
    namespace shell = ui::shell;
    // Page images (a few MiB each) are made on the render thread and freed on the UI thread
    // as pages scroll by. Left to itself the allocator raises its mmap threshold after the
    // first such free and keeps every later image in its heaps, which then only grow: paging
    // through a long file held gigabytes. Large blocks are mapped and unmapped instead, from
    // the allocator's own first threshold: the driver's and the Vulkan loader's blocks of
    // 128 KiB to 1 MiB, zeroed and mostly unwritten or made anew for each frame, otherwise
    // leave the heaps about 2 MiB more resident at idle.
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    // One heap per thread by default: what each worker frees stays in its own heap, a few
    // MiB per thread that no other can reuse. Two heaps are enough for a UI thread and its
    // workers, which seldom allocate at the same moment.
    mallopt(M_ARENA_MAX, 2);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const startup::LaunchOptions options = startup::parse_command_line(arguments);
    // Only the back-end keys are used; the record is dropped here.
    shell::VulkanDriver last_driver;
    const startup::BackendChoice choice = [&] {
        const ui::Settings settings = ui::read_settings();
        last_driver = {settings.vulkan_driver, settings.vulkan_machine};
        return startup::choose_backend(options, settings.renderer, settings.renderer_worked);
    }();
    // Before any other thread: it sets the loader's variable.
    shell::restrict_graphics_drivers(choice.first, last_driver);
    // The file named first is read, parsed and serialised while the window starts, and its
    // first page drawn for the window as it opens.
    constexpr int kWindowWidth = 1180;
    std::optional<core::threads::Receiver<ui::worker::EarlyPageImage>> first_page;
    std::optional<core::threads::Receiver<ui::jobs::PreparedPdf>> first_prepared;
    std::optional<core::threads::Sender<shell::RepaintHandle>> first_page_wake;
    std::optional<core::threads::Receiver<ui::worker::EarlyParse>> first_parse;
    if (!options.files.empty()) {
        // Both read from the one buffer the first page's worker reads.
        auto [read_to, read_by] = core::threads::make_channel<ui::worker::ReadBytes>();
        auto [wake_to, wake_by] = core::threads::make_channel<shell::RepaintHandle>();
        // The renderer's parse vouches for the page tree, which the opening then need not read.
        auto [tree_to, tree_by] = core::threads::make_channel<core::render::PageTreeWord>();
        // The tab's render thread takes over the first page's parse.
        auto [parse_to, parse_by] = core::threads::make_channel<ui::worker::EarlyParse>();
        first_page_wake = std::move(wake_to);
        first_parse = std::move(parse_by);
        first_page = ui::worker::draw_first_page_early(options.files[0], kWindowWidth, ui::view::start_page_scale,
                                                       std::move(read_to), std::move(wake_by), std::move(tree_to),
                                                       std::move(parse_to));
        first_prepared = ui::frame::prepare_in_background(options.files[0], std::move(read_by), std::move(tree_by));
    }
    // The UI fonts are chosen and rasterised meanwhile, and the logo painted.
    auto fonts = ui::frame::prepare_fonts_in_background(ui::frame::named_ui_family(), 1, shell::font_atlas_cache_file());
    auto logo_pixels = ui::frame::paint_logo_in_background();
    // The graphics drivers load while the rest starts. A thread started while the drivers'
    // libraries are being loaded waits until they are (the loader's lock, some 30 ms on the
    // software driver): every worker above is started before the loader is.
    shell::GraphicsHeadStart head_start = shell::start_graphics_early(choice.first);

    shell::WindowOptions window;
    window.app_name = "PelagrinPDF";
    window.title = "Pelagrin PDF";
    window.width = kWindowWidth;
    window.height = 800;
    window.min_width = 760;
    window.min_height = 480;

    ui::frame::StartupArgs startup_args = startup::startup_args(options, choice.first);
    startup_args.first_file_prepared = std::move(first_prepared);
    startup_args.first_page_early = std::move(first_page);
    startup_args.first_page_parse = std::move(first_parse);
    startup_args.first_page_wake = std::move(first_page_wake);
    startup_args.logo_pixels = std::move(logo_pixels);
    startup_args.fonts_prepared = std::move(fonts);
    auto ran = shell::run(window, choice.first,
                          [&](shell::Shell& s) { return ui::frame::create_app(std::move(startup_args), s); },
                          std::move(head_start));
    // The settings file may still be being written; either way out, it is finished first.
    ui::wait_for_settings_writes();
    if (ran) {
        // Detached workers (render, reader, jobs) may still be inside a library: static
        // destructors must not run under them. Nothing is left to write at exit.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    // Asked after the first frame in a window; without one, before saying why there is none.
    ui::frame::require_crypto_library();
    // A fonts worker cut off inside fontconfig while the process exits could crash it.
    if (startup_args.fonts_prepared) (void)startup_args.fonts_prepared->receive();
    // So could the first page's, inside the renderer.
    if (startup_args.first_page_early) (void)startup_args.first_page_early->receive();

    const std::string error = shell::shell_error_text(ran.error());
    std::fprintf(stderr, "%s\n", startup::start_failure_line(choice.first, error).c_str());
    std::fflush(stderr);
    if (!options.second_try) {
        if (auto program = startup::executable_path();
            program && startup::start_process(*program, startup::relaunch_arguments(options, choice.first)))
            return 0;
    }
    const std::string message = startup::final_failure_message(choice.first, error);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    startup::show_error_dialog("Pelagrin PDF", message);
    return 1;
}
