// Printing through CUPS from the command line: the printer list, one printer's abilities,
// and the print dialog's job with its options.
#include "tools/probe.hpp"

#include "core/pdf/error.hpp"
#include "core/render/render.hpp"
#include "platform/print/print.hpp"
#include "support/wait.hpp"
#include "ui/print/print.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// One printer a line with three tab-separated fields. The last is "default" or "-", never empty,
// so a line splits the same way for each printer. No printers means no output and still exit
// status 0.
int printers(const probe::Args&) {
    auto list = platform::print::printers();
    if (!list) return probe::fail(list.error().text);
    for (const auto& p : *list)
        std::printf("%s\t%s\t%s\n", p.name.c_str(), p.status.c_str(), p.is_default ? "default" : "-");
    return 0;
}

int printer_caps(const probe::Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto caps = platform::print::printer_caps(args.positional[0], {});
    if (!caps) return probe::fail(caps.error().text);
    std::printf("copies %d\n", caps->max_copies);
    std::printf("paper %.1f x %.1f mm\n", caps->paper_width_mm, caps->paper_height_mm);
    std::printf("margins %.1f %.1f %.1f %.1f mm\n", caps->margin_left_mm, caps->margin_top_mm, caps->margin_right_mm,
                caps->margin_bottom_mm);
    std::printf("two-sided %s\n", caps->two_sided ? "yes" : "no");
    // colour has three states: 1 is yes, 0 is no, and other values print as unknown instead of
    // passing for a no.
    std::printf("colour %s\n", caps->colour == 1 ? "yes" : caps->colour == 0 ? "no" : "unknown");
    return 0;
}

// The index of `value` among `names`, or -1.
int choice(const probe::Args& args, const char* option, std::initializer_list<const char*> names) {
    auto value = args.option(option);
    // A missing option gives 0 and not -1, which makes the first name of each list the default.
    // With the fit list, no --fit gives 0, "shrink" gives 2 and "small" gives -1.
    if (!value) return 0;
    int i = 0;
    for (const char* name : names) {
        if (*value == name) return i;
        ++i;
    }
    return -1;
}

// Builds the settings the dialog would, starts the print thread and then turns its messages into
// lines of output until one of them ends the job. The exit status is 0 for a finished or cancelled
// job and 1 for a failed one.
int print(const probe::Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    std::ifstream in(args.positional[0], std::ios::binary);
    if (!in) return probe::fail("The file could not be read: " + args.positional[0]);
    std::stringstream content;
    content << in.rdbuf();
    auto bytes = std::make_shared<const std::string>(content.str());

    // The results for fit, direction and two-sided are cast straight to their enums below, so the
    // names must stay in the order of the enumerators. Colour and quality are only compared with
    // 1.
    int fit = choice(args, "fit", {"paper", "actual", "shrink"});
    int direction = choice(args, "direction", {"auto", "upright", "sideways"});
    int sides = choice(args, "two-sided", {"off", "long", "short"});
    int colour = choice(args, "colour", {"colour", "grey"});
    int quality = choice(args, "quality", {"normal", "fine"});
    if (fit < 0 || direction < 0 || sides < 0 || colour < 0 || quality < 0) return probe::usage();

    // The page sizes the dialog hands over, as the renderer sees the pages.
    auto display = core::render::load_for_display(bytes);
    if (!display) return probe::fail(display.error());
    std::vector<std::pair<double, double>> sizes;
    for (std::size_t i = 0; i < display->page_count(); ++i) {
        auto g = core::render::display_geometry(*display, i);
        if (!g) return probe::fail(g.error());
        // A page turned by 90 or 270 degrees is shown on its side, so its width and height change
        // places: 612 x 792 at 90 becomes 792 x 612. At 0 and 180 the remainder is 0 and the size
        // stays.
        bool quarter = g->rotation % 180 != 0;
        sizes.emplace_back(quarter ? g->height : g->width, quarter ? g->width : g->height);
    }
    // Mode 2 goes with the typed range, mode 0 with no range. The answer holds either an error
    // text or the page indices. This has to run before sizes is moved into the settings, since it
    // needs their count.
    auto selection = ui::print::page_selection(args.option("pages") ? 2 : 0, args.option("pages").value_or(""),
                                               sizes.size(), 0);
    if (auto* error = std::get_if<std::string>(&selection)) return probe::fail(*error);

    auto [sender, receiver] = core::threads::make_channel<ui::jobs::PrintJobMessage>();
    ui::print::PrintSettings s;
    // The sending end goes with the settings to the print thread, so this side keeps only the
    // receiver and can notice when the channel closes.
    s.reply = std::move(sender);
    s.printer_name = args.positional[1];
    s.document_name = std::filesystem::path(args.positional[0]).filename().string();
    s.copies = static_cast<std::uint16_t>(std::stoi(args.option("copies").value_or("1")));
    s.colour = colour == 1 ? ui::print::PrintColour::BlackAndWhite : ui::print::PrintColour::Colour;
    s.grey = colour == 1;
    s.two_sided = static_cast<ui::print::TwoSided>(sides);
    s.pages = std::get<std::vector<std::size_t>>(selection);
    s.page_sizes = std::move(sizes);
    s.bytes = bytes;
    s.orientation = static_cast<ui::print::PrintOrientation>(direction);
    s.resolution_limit = quality == 1 ? 600.0 : 300.0;
    s.fit = static_cast<ui::print::PrintFit>(fit);
    // Taken before s is moved away; the callback and the check for 0 both work on this flag.
    auto cancel = s.cancel;
    long cancel_after = std::stol(args.option("cancel-after").value_or("-1"));
    // Zero means cancelled before the thread starts. The callback could not do that, as its count
    // is already 1 at the first sheet. The default of -1 never matches that count, so nothing is
    // cancelled.
    if (cancel_after == 0) cancel->store(true);
    // Cancelled on the print thread itself, so the sheets that go out do not depend on how
    // quickly this thread reads the replies.
    s.after_sheet = [cancel, cancel_after, sent = 0L]() mutable {
        // Counts first and compares after: with --cancel-after 2 the flag is set once the second
        // sheet is done.
        if (++sent == cancel_after) cancel->store(true);
    };
    if (!ui::print::start_print_thread(std::move(s))) return probe::fail("Printing could not be started.");

    // A print thread that hangs is reported, not waited for until the test's own time runs out.
    constexpr auto kSilence = std::chrono::seconds(120);
    while (true) {
        std::optional<ui::jobs::PrintJobMessage> message;
        core::threads::Received state = core::threads::Received::Empty;
        // Polls every 5 ms and stops on a message or on a closed channel, leaving which of them in
        // state. The time limit starts afresh in each round, so it bounds the silence between two
        // messages and not the whole job.
        if (!test::wait_until([&] { return (state = receiver.try_receive(message)) != core::threads::Received::Empty; },
                              kSilence, std::chrono::milliseconds(5))) {
            std::printf("failed: the print thread said nothing for %lld s\n", static_cast<long long>(kSilence.count()));
            return 1;
        }
        // Finished, cancelled and failed jobs return below, so a channel that closes here did so
        // before the job reported its end. It is checked before message is dereferenced, because a
        // closed channel delivers none.
        if (state == core::threads::Received::Closed) {
            std::printf("failed: printing stopped unexpectedly\n");
            return 1;
        }
        if (auto* count = std::get_if<ui::jobs::PageCount>(&*message)) {
            std::printf("started %llu\n", static_cast<unsigned long long>(count->pages));
        } else if (std::holds_alternative<ui::jobs::PagePrinted>(*message)) {
            std::printf("page done\n");
        } else if (std::holds_alternative<ui::jobs::PrintFinished>(*message)) {
            std::printf("done\n");
            return 0;
        } else if (std::holds_alternative<ui::jobs::PrintCancelled>(*message)) {
            std::printf("cancelled\n");
            return 0;
        } else {
            // Whatever is left is taken to be PrintFailed, and std::get throws if it is not. A new
            // kind of message needs its own branch above this one.
            std::printf("failed: %s\n", std::get<ui::jobs::PrintFailed>(*message).text.c_str());
            return 1;
        }
        // Output to a pipe is held back in a buffer; flushing lets a reader see each step while
        // the job is still running.
        std::fflush(stdout);
    }
}

// The handler ignores its arguments, hence the empty usage text.
probe::Registration printers_command({"printers", "", printers});
probe::Registration caps_command({"printer-caps", "NAME", printer_caps});
probe::Registration print_command(
    {"print",
     "FILE PRINTER [--pages R] [--copies N] [--fit paper|actual|shrink] [--direction auto|upright|sideways] "
     "[--two-sided off|long|short] [--colour colour|grey] [--quality normal|fine] [--cancel-after N]",
     print});

}  // namespace
