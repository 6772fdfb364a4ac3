/*
 * Hands links, files and folders to other desktop programs, either through GIO calls or by running
 * xdg-email and xdg-open. GIO is reached through a table of calls that stays null when the library
 * cannot be opened, so without_gio has to be asked before gio() or an owner type below is used. A
 * path is first checked and made absolute, then goes to the chosen program, and a failure comes
 * back as a WinError with text for the user. Mail text passes through the line-break and
 * percent-encoding helpers first. Opening a mail link or an application needs GIO, while attaching
 * a file and showing a folder can go on without it.
 */
#include "platform/shell/shell.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace platform::shell {

namespace {

using util::error_text;
using util::ErrorKind;

// The desktop's services library (gio), opened at the first question for the desktop: it
// and the four libraries it brings in would otherwise be loaded at every start.
#define PELAGRIN_GIO_CALLS(X)                                                                                  \
    X(g_object_unref) X(g_clear_error) X(g_free) X(g_app_info_get_default_for_uri_scheme)                     \
    X(g_app_info_launch_uris) X(g_file_new_for_path) X(g_file_get_uri) X(g_bus_get_sync) X(g_variant_builder_init) \
    X(g_variant_builder_add) X(g_dbus_connection_call_sync) X(g_variant_new) X(g_variant_unref)               \
    X(g_app_info_get_all_for_type) X(g_app_info_get_id) X(g_app_info_get_display_name) X(g_app_info_should_show) \
    X(g_list_free_full) X(g_desktop_app_info_new) X(g_app_info_launch)

// Calls made through gio() must be named in the list above, so a new GLib or GIO call is added
// there first.
PELAGRIN_CALL_TABLE(GioCalls, PELAGRIN_GIO_CALLS)

// Null when the library or one of its calls is missing.
PELAGRIN_OPEN_CALLS(GioCalls, gio_calls, "libgio-2.0.so.0", PELAGRIN_GIO_CALLS)

// Only reached after an entry point found the library.
const GioCalls& gio() { return *gio_calls(); }

// The result reads the other way round from usual: empty means the library is there, a value is
// the error to hand to the caller.
std::optional<WinError> without_gio() {
    if (gio_calls()) return std::nullopt;
    return WinError{"The desktop's services cannot be reached: their library (GIO, libgio-2.0) is not installed."};
}

// Counted in encoded characters, so one accented letter of two UTF-8 bytes uses six of them.
constexpr std::size_t LINK_LIMIT = 2000;
constexpr int DBUS_TIMEOUT_MS = 5000;

// Gives back one reference, so an owner may hold only a pointer whose reference belongs to the
// caller. The release goes through the table, which must therefore be loaded before an owner is
// filled.
template <class T>
struct GObjectFree {
    void operator()(T* object) const { gio().g_object_unref(object); }
};
template <class T>
using GObjectOwner = std::unique_ptr<T, GObjectFree<T>>;

// Pass the address of `error` to a GLib call, which fills it only on failure; clearing one that is
// still null does nothing. Copying is barred because two owners would free the same GError.
struct GErrorOwner {
    GError* error = nullptr;
    GErrorOwner() = default;
    GErrorOwner(const GErrorOwner&) = delete;
    ~GErrorOwner() { gio().g_clear_error(&error); }
    std::string text() const { return error && error->message ? error->message : ""; }
};

struct GFreeString {
    void operator()(char* s) const { gio().g_free(s); }
};
using GString = std::unique_ptr<char, GFreeString>;

// Takes an unsigned byte so that the bytes of a non-ASCII character, 0x80 and up, fall outside
// each range and get encoded.
bool kept_byte(unsigned char c, bool keep_at) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || (keep_at && c == '@');
}

// Must count exactly what percent_encode writes without `keep_at`, since mail_link measures the
// body with it before encoding: "a b" counts 1 + 3 + 1 = 5.
std::size_t encoded_length(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += kept_byte(c, false) ? 1 : 3;
    return n;
}

// The length of the UTF-8 character starting at `c`.
std::size_t char_length(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    // A stray continuation byte or an invalid lead counts as one byte, so a scan over broken UTF-8
    // still moves forward.
    return 1;
}

std::string crlf_lines(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\r\n";
            // Swallows the LF of a CR LF pair, which would otherwise come out as two line breaks.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// Each byte is replaced on its own, so a CR LF pair becomes two spaces and the length stays the
// same.
std::string spaces_for_breaks(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

// An existing plain file or folder, made absolute; `missing` names what was not found.
Result<std::string> existing_path(const std::string& path, std::string_view missing, bool folder_allowed) {
    struct stat st {};
    // stat follows symbolic links, so a link to a plain file passes as one and a dangling link
    // counts as not found.
    if (path.empty() || stat(path.c_str(), &st) != 0 || (!folder_allowed && !S_ISREG(st.st_mode)))
        return std::unexpected(WinError{std::string(missing) + path});
    auto absolute = util::absolute_path(path);
    if (!absolute) return std::unexpected(absolute.error());
    return absolute->string();
}

// Asks the file manager over D-Bus to show the file: nothing when it did, else why not.
std::optional<std::string> file_manager_failure(const std::string& absolute) {
    GObjectOwner<GFile> file(gio().g_file_new_for_path(absolute.c_str()));
    GString uri(gio().g_file_get_uri(file.get()));  // non-ASCII bytes percent-encoded

    GErrorOwner error;
    GObjectOwner<GDBusConnection> bus(gio().g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error.error));
    if (bus) {
        GVariantBuilder items;
        // A GVariantType is simply its type string, here an array of strings, so a cast is enough.
        gio().g_variant_builder_init(&items, reinterpret_cast<const GVariantType*>("as"));
        gio().g_variant_builder_add(&items, "s", uri.get());
        GErrorOwner call_error;
        // g_variant_new takes over the builder's contents, and the call takes over the floating
        // value it returns, so neither is released here. Only the answer has to be.
        GVariant* answer = gio().g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", gio().g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, DBUS_TIMEOUT_MS, nullptr,
            &call_error.error);
        if (answer) {
            gio().g_variant_unref(answer);
            return std::nullopt;
        }
        return error_text("Could not show the file in the file manager", call_error.text());
    }
    return error_text("Could not show the file in the file manager", error.text());
}

}  // namespace

std::string percent_encode(std::string_view text, bool keep_at) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (kept_byte(c, keep_at)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high half of the byte comes first: 0xC3 gives "%C3". The unsigned loop variable
            // keeps the index within 0 to 15.
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

std::string mail_link(const std::vector<Recipient>& recipients, std::string_view subject, std::string_view body) {
    std::string link = "mailto:";
    // Tracks whether an address has been written, not the position in the list, so a blank entry
    // at the start or in the middle leaves no stray comma.
    bool first = true;
    for (const auto& r : recipients) {
        std::string address = util::trim(r.address);
        if (address.empty()) continue;
        if (!first) link += ',';
        first = false;
        link += percent_encode(address, true);
    }
    // The first field opens with "?" and a later one with "&", so a blank subject leaves the "?"
    // to the body.
    std::string separator = "?";
    std::string trimmed = util::trim(subject);
    if (!trimmed.empty()) {
        link += "?subject=" + percent_encode(spaces_for_breaks(trimmed));
        separator = "&";
    }
    if (body.empty()) return link;
    std::string text = crlf_lines(body);
    link += separator + "body=";
    // Measured after "body=" is appended, so the field name is paid for. The comparison comes
    // first because the unsigned subtraction would wrap: a link of 100 characters leaves 1,900.
    std::size_t room = link.size() > LINK_LIMIT ? 0 : LINK_LIMIT - link.size();
    if (encoded_length(text) <= room) return link + percent_encode(text);
    // Nine is the encoded length of the ellipsis, three UTF-8 bytes at three characters each; a
    // room of 1,900 leaves 1,891 for the text.
    std::size_t budget = room < 9 ? 0 : room - 9;
    std::size_t used = 0, end = 0;
    while (end < text.size()) {
        // The minimum keeps a character cut short at the end of the text from reaching past it.
        std::size_t n = std::min(char_length(static_cast<unsigned char>(text[end])), text.size() - end);
        std::size_t cost = encoded_length(std::string_view(text).substr(end, n));
        // Stops before a character that does not fit whole, so no partial UTF-8 sequence is
        // encoded.
        if (used + cost > budget) break;
        used += cost;
        end += n;
    }
    // The cut can fall between the CR and the LF of a line break; the loop below then drops the
    // lone CR, while a complete pair ends in LF and stays.
    std::string run = text.substr(0, end);
    while (!run.empty() && run.back() == '\r') run.pop_back();
    return link + percent_encode(run) + percent_encode("\xE2\x80\xA6");
}

Result<void> open_mail_link(const std::vector<Recipient>& recipients, std::string_view subject, std::string_view body) {
    if (auto missing = without_gio()) return std::unexpected(*missing);
    std::string link = mail_link(recipients, subject, body);
    GObjectOwner<GAppInfo> handler(gio().g_app_info_get_default_for_uri_scheme("mailto"));
    if (!handler)
        return std::unexpected(WinError{"No mail program is set up on this computer.", ErrorKind::NoMailProgram});
    // A one-entry list on the stack, so it must not be freed with a GLib list call. It borrows the
    // text of `link`, which has to live until the launch returns.
    GList uris{const_cast<char*>(link.c_str()), nullptr, nullptr};
    GErrorOwner error;
    if (!gio().g_app_info_launch_uris(handler.get(), &uris, nullptr, &error.error))
        return std::unexpected(WinError{error_text("Could not open the mail program", error.text())});
    return {};
}

Result<void> send_file_by_mail(const std::vector<Recipient>& recipients, std::string_view subject,
                               std::string_view body, const std::string& path) {
    auto file = existing_path(path, "The file to attach was not found: ", false);
    if (!file) return std::unexpected(file.error());
    std::vector<std::string> args{"--subject", spaces_for_breaks(util::trim(subject))};
    if (!body.empty()) {
        args.push_back("--body");
        args.push_back(crlf_lines(body));
    }
    args.push_back("--attach");
    args.push_back(*file);  // absolute: it cannot be taken for an option
    for (const auto& r : recipients) {
        std::string address = util::trim(r.address);
        if (address.empty()) continue;
        // The address is xdg-email's last kind of argument; a mailto: link keeps one that
        // starts with "-" from being read as an option.
        args.push_back("mailto:" + percent_encode(address, true));
    }
    const std::string no_program =
        "No mail program that can receive files from other apps is set up on this computer.";
    // Without a program for mail links xdg-email hands the message to a web browser, even a
    // text one, and still ends in success.
    if (!without_gio()) {
        GObjectOwner<GAppInfo> handler(gio().g_app_info_get_default_for_uri_scheme("mailto"));
        if (!handler) return std::unexpected(WinError{no_program, ErrorKind::NoMailProgram});
    }
    // A failed start and a timeout are ruled out before the exit status is given a meaning.
    auto run = util::run_program("xdg-email", args, 30s);
    if (!run.started) return std::unexpected(WinError{no_program, ErrorKind::NoMailProgram});
    if (run.timed_out) return std::unexpected(WinError{"The mail program did not answer in time."});
    if (run.exit_status == 0) return {};
    if (run.exit_status == 3) return std::unexpected(WinError{no_program, ErrorKind::NoMailProgram});
    if (run.exit_status == 2) return std::unexpected(WinError{"The mail program could not read the file to attach."});
    return std::unexpected(
        WinError{"The mail program reported a problem (xdg-email exit status " + std::to_string(run.exit_status) + ")."});
}

Result<HandOff> show_in_folder(const std::string& path) {
    auto absolute = existing_path(path, "The file was not found: ", true);
    if (!absolute) return std::unexpected(absolute.error());
    // Kept until the end: if the fallback fails too, the user is told why the file manager could
    // not be used, not why xdg-open failed.
    std::string first_failure;
    if (auto missing = without_gio()) {
        first_failure = missing->text;
    } else if (auto failure = file_manager_failure(*absolute)) {
        first_failure = *failure;
    } else {
        return HandOff::Done;
    }
    // The folder itself, opened by the desktop's default program for folders.
    std::string folder = std::filesystem::path(*absolute).parent_path().string();
    auto run = util::run_program("xdg-open", {folder}, 10s);
    if (run.started && !run.timed_out && run.exit_status == 0) return HandOff::HandedOn;
    return std::unexpected(WinError{first_failure});
}

std::vector<ShareTarget> share_targets() {
    std::vector<ShareTarget> targets;
    // A missing library gives an empty list, the same as when no application is registered.
    if (without_gio()) return targets;
    GList* all = gio().g_app_info_get_all_for_type("application/pdf");
    for (GList* it = all; it; it = it->next) {
        auto* info = static_cast<GAppInfo*>(it->data);
        const char* id = gio().g_app_info_get_id(info);
        const char* name = gio().g_app_info_get_display_name(info);
        if (id && name && gio().g_app_info_should_show(info)) targets.push_back({id, name});
    }
    // Releases the applications together with the list. `id` and `name` belong to them, so the
    // strings are copied into `targets` before this point.
    gio().g_list_free_full(all, gio().g_object_unref);
    return targets;
}

Result<void> open_with(const std::string& id, const std::string& path) {
    auto absolute = existing_path(path, "The file to share was not found: ", false);
    if (!absolute) return std::unexpected(absolute.error());
    if (auto missing = without_gio()) return std::unexpected(*missing);
    // Null when the desktop entry can no longer be loaded, which can happen if the application was
    // removed after the list of targets was made.
    GObjectOwner<GDesktopAppInfo> app(gio().g_desktop_app_info_new(id.c_str()));
    if (!app) return std::unexpected(WinError{"The application \"" + id + "\" is no longer installed."});
    GObjectOwner<GFile> file(gio().g_file_new_for_path(absolute->c_str()));
    GList files{file.get(), nullptr, nullptr};
    GErrorOwner error;
    // The list borrows `file` and the cast only views `app` as the interface it implements; both
    // owners release their objects after the launch returns.
    if (!gio().g_app_info_launch(reinterpret_cast<GAppInfo*>(app.get()), &files, nullptr, &error.error))
        return std::unexpected(WinError{error_text("Could not open the file in that application", error.text())});
    return {};
}

}  // namespace platform::shell
