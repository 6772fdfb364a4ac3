// Passing a saved file on through the desktop: a new mail message with the file attached
// (xdg-email), a blank message through the "mailto" handler, the file shown in its folder
// (the file manager's FileManager1 ShowItems over D-Bus, else xdg-open on the folder), and
// the applications registered for PDF files. Helpers are started with argument vectors,
// never through a shell, and every call that waits for another program has a time limit.
#pragma once

#include "platform/util/util.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace platform::shell {

using util::Result;
using util::WinError;

struct Recipient {
    std::string name;
    std::string address;
};

// Byte by byte over UTF-8: letters, digits and "-._~" are kept (and "@" when `keep_at`);
// everything else becomes %XX in upper case.
std::string percent_encode(std::string_view text, bool keep_at = false);

// "mailto:" with the trimmed, non-blank addresses, "?subject=" (trimmed, line breaks as
// spaces) and "body=" (line breaks as CR LF), at most 2,000 characters: only the body is cut,
// at a whole character, and then ends in an encoded ellipsis.
std::string mail_link(const std::vector<Recipient>& recipients, std::string_view subject, std::string_view body);

// Opens the link in the desktop's "mailto" handler. No handler: "No mail program is set up
// on this computer." of kind NoMailProgram.
Result<void> open_mail_link(const std::vector<Recipient>& recipients, std::string_view subject, std::string_view body);

// A new message in the desktop mail program with `path` attached (xdg-email). Missing
// xdg-email, no program for "mailto" links, or xdg-email's answer that no mail program is
// there, is kind NoMailProgram. Success means only that the request was handed on: xdg-email
// cannot tell whether a message opened.
Result<void> send_file_by_mail(const std::vector<Recipient>& recipients, std::string_view subject,
                               std::string_view body, const std::string& path);

// Whether another program said it did what was asked, or only took the request.
enum class HandOff { Done, HandedOn };

// The file's folder in the file manager with the file selected (Done: the file manager
// answered); else the folder handed to the desktop's opener (HandedOn: it cannot tell).
Result<HandOff> show_in_folder(const std::string& path);

// An application that opens PDF files.
struct ShareTarget {
    std::string id;    // its desktop entry, "org.example.Viewer.desktop"
    std::string name;  // as people know it
};
std::vector<ShareTarget> share_targets();

// Opens `path` in the application `id` of `share_targets`.
Result<void> open_with(const std::string& id, const std::string& path);

}  // namespace platform::shell
