/*
 * Turns the settings into key=value text and back, picks the file that holds them and keeps writes
 * from several threads in order. The location is worked out once per process; loading pairs the
 * parsed values with a flag that says whether that file may be written, and both write functions
 * do nothing without a path or that flag. Foreground and background writes meet in one function,
 * where numbered texts are compared under a mutex so that an older text never replaces a newer
 * one. A failed write is stored until it is taken, and a separate counter lets a caller wait for
 * background writes to finish.
 */
#include "ui/settings.hpp"

#include "core/base/utf.hpp"
#include "core/pdf/save.hpp"
#include "core/threads/threads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>

namespace ui {
namespace {

// The result is a view into the argument, so it is valid only as long as the text behind it.
std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\r\n\f\v";
    auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(space);
    return s.substr(first, last - first + 1);
}

// The whole value must be a number: "12x", "-5" and anything past 64 bits give 0. from_chars takes
// no plus sign, so one is removed first: "+5" gives 5, "++5" gives 0.
std::uint64_t read_unsigned(std::string_view value) {
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return 0;
    std::uint64_t n = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (error != std::errc() || end != value.data() + value.size()) return 0;
    return n;
}

// The digits are read as an unsigned magnitude and the sign is applied afterwards, so that the
// lowest 64-bit value can be read too. Whatever does not parse or fit gives 0.
std::int64_t read_signed(std::string_view value) {
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    // from_chars is given no sign here: a lone "-" has become empty, and "+-5" still starts with
    // one.
    if (value.empty() || value.front() == '+' || value.front() == '-') return 0;
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), magnitude);
    if (error != std::errc() || end != value.data() + value.size()) return 0;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > max + 1) return 0;
        // For -9223372036854775808 the magnitude is max + 1, which has no positive signed form to
        // negate, so the minimum is returned directly.
        return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    return magnitude > max ? 0 : static_cast<std::int64_t>(magnitude);
}

bool is_valid_utf8(std::string_view text) { return core::base::utf8_sanitise(text) == text; }

// Texts are one line each in the file.
std::string one_line(std::string_view text) {
    // A line break left in a text would end its entry, and what follows would be read back as an
    // entry of its own: "A\nkeep_recent=0" would switch a setting.
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Works on the text of the path alone: "." and ".." are folded, symbolic links are not followed
// and the file need not exist. When the current folder cannot be found, the path comes back as
// given.
std::filesystem::path full_path(const std::filesystem::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal();
}

// An unset variable and an empty one look the same to the caller.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

// Never fails: lines without "=" (such as the heading) and unknown keys are skipped, and absent
// keys keep their defaults. A repeated key takes its last value, except "recent", which adds one
// entry per line.
Settings parse_settings(std::string_view text) {
    Settings s;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only the first "=" separates, so a value may contain more of them.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        if (key == "renderer") s.renderer = value;
        else if (key == "renderer_worked") s.renderer_worked = value;
        else if (key == "vulkan_driver") s.vulkan_driver = value;
        else if (key == "vulkan_machine") s.vulkan_machine = value;
        else if (key == "my_name") s.my_name = value;
        else if (key == "my_email") s.my_email = value;
        else if (key == "last_id_file") s.last_id_file = value;
        else if (key == "bates_prefix") s.bates_prefix = value;
        else if (key == "bates_suffix") s.bates_suffix = value;
        else if (key == "bates_digits") s.bates_digits = read_unsigned(value);
        else if (key == "bates_next") s.bates_next = read_unsigned(value);
        else if (key == "keep_recent") s.keep_recent = value != "0";
        else if (key == "read_scans") s.read_scans = value != "0";
        else if (key == "recent") {
            // The time comes before the path because a path may itself contain a bar:
            // "1700|/a|b.pdf" gives time 1700 and path "/a|b.pdf".
            std::size_t bar = value.find('|');
            if (bar == std::string_view::npos) continue;
            s.recent.push_back({std::filesystem::path(std::string(value.substr(bar + 1))),
                                read_signed(value.substr(0, bar))});
        }
    }
    // The entries listed first are kept; remember_recent_file puts the newest there.
    if (s.recent.size() > max_recent_files) s.recent.resize(max_recent_files);
    return s;
}

std::optional<std::filesystem::path> application_data_folder(const SettingsPlaces& places) {
    if (!places.appdata.empty()) return std::filesystem::path(places.appdata);
    // The base-directory rules ignore a relative XDG_CONFIG_HOME.
    if (!places.xdg_config_home.empty() && places.xdg_config_home.front() == '/')
        return std::filesystem::path(places.xdg_config_home);
    if (!places.home.empty()) return std::filesystem::path(places.home) / ".config";
    return std::nullopt;
}

// A settings file beside the program wins, then a new one there if the folder accepts files, then
// the user's configuration folder. The settings file itself is not created here.
std::optional<std::filesystem::path> locate_settings_file(const SettingsPlaces& places) {
    namespace fs = std::filesystem;
    if (places.executable && places.executable->has_parent_path()) {
        fs::path folder = places.executable->parent_path();
        fs::path candidate = folder / "PelagrinPDF.ini";
        std::error_code ec;
        // The link itself is examined, so a link whose target is gone still counts as a file that
        // is there.
        if (fs::symlink_status(candidate, ec).type() != fs::file_type::not_found && !ec) return candidate;
        fs::path probe = folder / (".pelagrinpdf-" + std::to_string(places.process_id) + ".tmp");
        // Making a real file tests the folder as a whole, read-only mounts included. The process
        // id keeps two running programs from using the same name, and O_EXCL never opens an
        // existing file.
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
        ::unlink(probe.c_str());
        if (fd >= 0) return candidate;
    }
    auto base = application_data_folder(places);
    if (!base) return std::nullopt;
    fs::path folder = *base / "Pelagrin PDF";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // This check decides, not the error of the creation above.
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    return folder / "PelagrinPDF.ini";
}

// Computed at the first call and kept: later changes to the environment have no effect.
// Initialising a local static is thread-safe.
const std::optional<std::filesystem::path>& settings_path() {
    static const std::optional<std::filesystem::path> path = [] {
        SettingsPlaces places;
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) places.executable = exe;
        places.process_id = static_cast<int>(::getpid());
        places.appdata = environment("APPDATA");
        places.xdg_config_home = environment("XDG_CONFIG_HOME");
        places.home = environment("HOME");
        return locate_settings_file(places);
    }();
    return path;
}

// No path or no file is a success with defaults, as on a first run. An error means that something
// is there but could not be used, which load_settings turns into a ban on writing.
core::pdf::Checked<Settings, SettingsReadError> read_settings_checked(const std::optional<std::filesystem::path>& path) {
    if (!path) return Settings{};
    std::error_code ec;
    auto type = std::filesystem::status(*path, ec).type();
    if (type == std::filesystem::file_type::not_found) return Settings{};
    if (type == std::filesystem::file_type::directory) return std::unexpected(SettingsReadError::Unreadable);
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::unexpected(SettingsReadError::Unreadable);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(SettingsReadError::Unreadable);
    // One invalid byte refuses the whole file, rather than some of its entries.
    if (!is_valid_utf8(text)) return std::unexpected(SettingsReadError::NotUtf8);
    return parse_settings(text);
}

// Hides the difference between a missing file and an unreadable one; load_settings keeps it for
// callers that will write.
Settings read_settings() { return read_settings_checked(settings_path()).value_or(Settings{}); }

LoadedSettings load_settings(const std::optional<std::filesystem::path>& path) {
    auto read = read_settings_checked(path);
    // Marked not writable, so that these defaults are never saved over a file that could not be
    // read.
    if (!read) return {Settings{}, SettingsFile{path, false}};
    return {std::move(*read), SettingsFile{path, true}};
}

std::string settings_text(const Settings& s) {
    std::string text = "; PelagrinPDF settings. Delete this file to reset them.\n";
    auto line = [&](std::string_view key, std::string_view value) {
        text += key;
        text += '=';
        text += value;
        text += '\n';
    };
    line("renderer", one_line(s.renderer));
    line("renderer_worked", one_line(s.renderer_worked));
    line("vulkan_driver", one_line(s.vulkan_driver));
    line("vulkan_machine", one_line(s.vulkan_machine));
    line("keep_recent", s.keep_recent ? "1" : "0");
    line("my_name", one_line(s.my_name));
    line("my_email", one_line(s.my_email));
    line("last_id_file", one_line(s.last_id_file));
    line("read_scans", s.read_scans ? "1" : "0");
    line("bates_prefix", one_line(s.bates_prefix));
    line("bates_suffix", one_line(s.bates_suffix));
    line("bates_digits", std::to_string(s.bates_digits));
    line("bates_next", std::to_string(s.bates_next));
    // A path on Linux can hold any bytes, and a single invalid one would make the next read refuse
    // the entire file.
    for (const auto& recent : s.recent)
        line("recent", std::to_string(recent.time) + "|" + one_line(core::base::utf8_sanitise(recent.path.native())));
    return text;
}

namespace {

// Every text gets a number when it is made; a file keeps the highest number written to it.
std::atomic<std::uint64_t> g_texts_made{0};
// Held during the file write itself, so two settings writes never overlap.
std::mutex g_write_mutex;
std::map<std::filesystem::path, std::uint64_t> g_newest_written;  // under g_write_mutex
// The last write that failed, until the frame tells the user.
std::optional<core::pdf::CoreError> g_write_failure;  // under g_write_mutex

// Separate from the write mutex, so that counting a write does not wait for the disk.
std::mutex g_background_mutex;
std::condition_variable g_background_done;
int g_background_writes = 0;  // under g_background_mutex

// If text 6 reaches the file before text 5, then 5 is dropped when its turn comes. A path not seen
// before starts at 0, below every number given out.
void write_in_order(const std::filesystem::path& path, const std::string& text, std::uint64_t number) {
    std::lock_guard lock(g_write_mutex);
    auto& newest = g_newest_written[path];
    if (number < newest) return;
    if (auto written = core::pdf::write_file_atomically(path, text); !written) g_write_failure = written.error();
    // Raised after a failed write too: an older text still must not take its place.
    newest = number;
}

}  // namespace

void write_settings(const Settings& settings, const SettingsFile& file) {
    if (!file.path || !file.writable) return;
    std::string text = settings_text(settings);
    write_in_order(*file.path, text, ++g_texts_made);
}

void write_settings_in_background(const Settings& settings, const SettingsFile& file) {
    if (!file.path || !file.writable) return;
    // The text and its number are made on the calling thread: the settings may change freely
    // afterwards, and the order is that of the calls, not of the threads' scheduling.
    auto write = [path = *file.path, text = settings_text(settings), number = ++g_texts_made] {
        write_in_order(path, text, number);
    };
    {
        // Counted before the thread starts; otherwise wait_for_settings_writes could see zero
        // while a write was still about to begin.
        std::lock_guard lock(g_background_mutex);
        ++g_background_writes;
    }
    auto finished = [] {
        std::lock_guard lock(g_background_mutex);
        --g_background_writes;
        g_background_done.notify_all();
    };
    if (!core::threads::spawn(core::threads::ThreadKind::Plain, "settings", [write, finished] {
            write();
            finished();
        })) {
        // With no thread to be had, the caller writes the text itself, and the count still returns
        // to zero.
        write();
        finished();
    }
}

// Taking the failure clears it, so each is handed out once. A later successful write does not
// clear it, and a newer failure replaces it.
std::optional<core::pdf::CoreError> take_settings_write_failure() {
    std::lock_guard lock(g_write_mutex);
    return std::exchange(g_write_failure, std::nullopt);
}

// Covers only background writes; a failure among them can still be taken afterwards.
void wait_for_settings_writes() {
    std::unique_lock lock(g_background_mutex);
    g_background_done.wait(lock, [] { return g_background_writes == 0; });
}

// False, with the list untouched, when recent files are not kept. A file already listed moves to
// the front with its new time: adding b to a, b, c gives b, a, c.
bool remember_recent_file(Settings& settings, const std::filesystem::path& path, std::int64_t time) {
    if (!settings.keep_recent) return false;
    auto full = full_path(path);
    std::erase_if(settings.recent, [&](const RecentFile& r) { return r.path.compare(full) == 0; });
    settings.recent.insert(settings.recent.begin(), RecentFile{full, time});
    if (settings.recent.size() > max_recent_files) settings.recent.resize(max_recent_files);
    return true;
}

void add_recent_file(Settings& settings, const SettingsFile& file, const std::filesystem::path& path,
                     std::int64_t time) {
    if (remember_recent_file(settings, path, time)) write_settings(settings, file);
}

// Compares spelling, not files on disk: "/a/./b/" equals "/a/b", since empty parts and inner dots
// are dropped. A leading dot stays, so "./a" differs from "a", and ".." is not folded.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto parts = [](const std::filesystem::path& path) {
        std::vector<std::filesystem::path> out;
        for (const auto& part : path)
            if (!part.empty() && (part != "." || out.empty())) out.push_back(part);
        return out;
    };
    return parts(a) == parts(b);
}

void clear_recent_files(Settings& settings, const SettingsFile& file) {
    settings.recent.clear();
    write_settings(settings, file);
}

}  // namespace ui
