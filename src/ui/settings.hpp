// The settings record, where its file lives, and reading and writing it.
#pragma once

#include "core/pdf/error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct RecentFile {
    std::filesystem::path path;
    std::int64_t time = 0;  // seconds since 1970-01-01 UTC
};

struct Settings {
    std::string renderer;
    std::string renderer_worked;
    // The Vulkan driver's manifest that served the last run, and the installed drivers'
    // print then (`shell::VulkanDriver`).
    std::string vulkan_driver;
    std::string vulkan_machine;
    std::vector<RecentFile> recent;  // newest first, at most 8
    std::string my_name;
    std::string my_email;
    std::string last_id_file;
    std::string bates_prefix;
    std::string bates_suffix;
    std::uint64_t bates_digits = 0;
    std::uint64_t bates_next = 0;
    bool keep_recent = true;
    bool read_scans = true;
};

inline constexpr std::size_t max_recent_files = 8;

// The settings text as read from the file (valid UTF-8 assumed).
Settings parse_settings(std::string_view text);

// Where the file "PelagrinPDF.ini" lives, decided once per run: beside the executable when it
// is there or that folder is writable, else in "Pelagrin PDF" under the application-data
// folder (APPDATA, else XDG_CONFIG_HOME, else ~/.config). None when neither can be used.
const std::optional<std::filesystem::path>& settings_path();

// The same decision without the once-per-run cell, from explicit inputs.
struct SettingsPlaces {
    std::optional<std::filesystem::path> executable;
    int process_id = 0;
    std::string appdata;          // empty when unset
    std::string xdg_config_home;  // empty when unset
    std::string home;             // empty when unset
};
std::optional<std::filesystem::path> locate_settings_file(const SettingsPlaces& places);
// The application-data folder for these inputs, if any.
std::optional<std::filesystem::path> application_data_folder(const SettingsPlaces& places);

enum class SettingsReadError { Unreadable, NotUtf8 };

// Missing location or missing file: the defaults. A file that exists but cannot be read, or
// is not UTF-8, is an error, so that the caller can keep from overwriting it.
core::pdf::Checked<Settings, SettingsReadError> read_settings_checked(const std::optional<std::filesystem::path>& path);

// Never fails: the defaults on any trouble.
Settings read_settings();

// Where the file goes and whether this run may write it: a file that exists but could not be
// read is left alone for the whole run rather than replaced by the defaults.
struct SettingsFile {
    std::optional<std::filesystem::path> path;
    bool writable = false;
};

struct LoadedSettings {
    Settings settings;
    SettingsFile file;
};

// The settings at `path` (the defaults on any trouble), and whether they may be written back.
LoadedSettings load_settings(const std::optional<std::filesystem::path>& path);

// The whole file as written: header, the keys in their order, then one line per recent file.
std::string settings_text(const Settings& settings);

// Replaces the whole file at once, when it may be written. A failure is kept for
// take_settings_write_failure: the program goes on with the settings it has.
void write_settings(const Settings& settings, const SettingsFile& file);

// The same write on a thread of its own, so that opening a file never waits for the disk
// (each write is flushed to disk before it replaces the file). Writes to a file land in the
// order their texts were made: an older text never replaces a newer one, whichever thread
// writes it. Written here when no thread can be started.
void write_settings_in_background(const Settings& settings, const SettingsFile& file);
// Waits for the writes started in the background: before the process ends.
void wait_for_settings_writes();
// The last write, in the foreground or the background, that failed since the last call.
std::optional<core::pdf::CoreError> take_settings_write_failure();

// Puts `path` (made absolute) first on the recent list, without duplicates, at most eight
// entries, and writes the file. Nothing at all when keep_recent is off.
void add_recent_file(Settings& settings, const SettingsFile& file, const std::filesystem::path& path,
                     std::int64_t time);
// The same without writing; false (nothing changed) when keep_recent is off.
bool remember_recent_file(Settings& settings, const std::filesystem::path& path, std::int64_t time);

// The same path however it was written: repeated and trailing separators and "." folders
// after the first part do not count; letter case does. Nothing on disk is looked at.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

// The start screen's "Clear list": empties the list whatever keep_recent says, and writes.
void clear_recent_files(Settings& settings, const SettingsFile& file);

}  // namespace ui
