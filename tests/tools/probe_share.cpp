// Passing a file on from the command line, through the share dialog's own routes: the mail
// link, the mail program, the file's folder and the applications for PDF files.
#include "tools/probe.hpp"

#include "platform/shell/shell.hpp"
#include "ui/dialogs/page_files.hpp"
#include "ui/print/share.hpp"

#include <cstdio>

namespace {

int mailto(const probe::Args& args) {
    if (args.positional.empty() || args.positional.size() > 2) return probe::usage();
    std::vector<platform::shell::Recipient> to;
    // Goes through the repeated options, so several --to each add a recipient, in the order given.
    // The name stays empty because the command line carries only the address.
    for (const auto& [name, value] : args.repeated)
        if (name == "to") to.push_back({"", value});
    std::printf("%s\n", platform::shell::mail_link(to, args.positional[0],
                                                   args.positional.size() > 1 ? args.positional[1] : "")
                            .c_str());
    return 0;
}

// Returns 0 whatever the route answers; the outcome is in the printed text, not in the exit code.
int send_mail(const probe::Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    const std::string& path = args.positional[0];
    std::printf("%s\n", ui::print::mail_route({}, path, ui::dialogs::display_name(path)).c_str());
    return 0;
}

int show_in_folder(const probe::Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto routes = ui::print::ShareRoutes{};
    // Two outcomes are not failures: Done prints "shown", and any other hand-off prints the
    // dialog's own wording.
    auto shown = routes.show_in_folder(args.positional[0]);
    if (!shown) return probe::fail(shown.error().text);
    std::printf("%s\n", *shown == platform::shell::HandOff::Done ? "shown"
                                                                  : std::string(ui::print::kFolderHandedOn).c_str());
    return 0;
}

// Without --open the targets are listed, one to a line, as id, tab and name. With it, the file
// goes to the target whose id matches exactly, and an id that matches none prints nothing. FILE is
// required in both cases, though listing does not use it.
int share_targets(const probe::Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto targets = platform::shell::share_targets();
    auto open = args.option("open");
    for (const auto& t : targets) {
        if (!open) std::printf("%s\t%s\n", t.id.c_str(), t.name.c_str());
        else if (t.id == *open) std::printf("%s\n", ui::print::open_with_route({}, t, args.positional[0]).c_str());
    }
    return 0;
}

// Each handler checks its own argument count, so a change to a usage line here needs the same
// change there.
probe::Registration mailto_command({"mailto", "[--to ADDRESS]... SUBJECT [BODY]", mailto});
probe::Registration send_mail_command({"send-mail", "FILE", send_mail});
probe::Registration folder_command({"show-in-folder", "FILE", show_in_folder});
probe::Registration targets_command({"share-targets", "FILE [--open ID]", share_targets});

}  // namespace
