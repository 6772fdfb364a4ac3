// "Share this document": the saved file passed on by e-mail, to another application, shown
// in its folder, or its location copied. The applications are listed by a worker, and each
// button's outside program runs on one too (with the platform's time limit); its result
// becomes the dialog's notice.
#pragma once

#include "platform/shell/shell.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
struct App;
}

namespace ui::print {

// The toolbar's share button: saves a changed or never-saved document first; the dialog
// opens only for a file on disk.
void open_share_dialog(App& app);

struct ShareRoutes;
// One frame of the dialog in the App's slot; false when it is to close. The buttons' routes
// run on a worker, one at a time, while the window draws on.
bool share_dialog(App& app, const ShareRoutes& routes);
bool share_dialog(App& app);

// The routes of the dialog's buttons, apart from drawing; each gives the new notice, or
// nothing to leave the old one in place.
struct ShareRoutes {
    decltype(&platform::shell::send_file_by_mail) send_file_by_mail = platform::shell::send_file_by_mail;
    decltype(&platform::shell::open_mail_link) open_mail_link = platform::shell::open_mail_link;
    decltype(&platform::shell::show_in_folder) show_in_folder = platform::shell::show_in_folder;
    decltype(&platform::shell::open_with) open_with = platform::shell::open_with;
};
std::string mail_route(const ShareRoutes& routes, const std::string& path, const std::string& display_name);
// Nothing when the file manager showed the file; else what happened instead.
std::optional<std::string> folder_route(const ShareRoutes& routes, const std::string& path);
inline constexpr std::string_view kFolderHandedOn =
    "The folder was handed to the desktop's file manager; it did not say whether a window opened.";
std::string open_with_route(const ShareRoutes& routes, const platform::shell::ShareTarget& target,
                            const std::string& path);

}  // namespace ui::print
