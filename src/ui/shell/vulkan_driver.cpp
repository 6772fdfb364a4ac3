/*
 * Works out whether a start can limit the Vulkan loader to one manifest, and produces the two
 * strings that are remembered for it. manifest_of_library turns a loaded library into a manifest
 * path by reading the JSON files of the folders it is given, while installed_drivers_print
 * condenses manifests and render nodes into a fingerprint. driver_to_restrict_to later compares
 * the stored fingerprint with a fresh one. Nothing is cached between calls: environment and file
 * system are read anew, and unreadable folders or files count as missing data.
 */
#include "ui/shell/vulkan_driver.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <system_error>

namespace ui::shell {
namespace {

namespace fs = std::filesystem;

// A variable set to the empty string counts as unset and gives the fallback.
std::string env_or(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string(fallback);
}

// Empty entries are dropped: "a::b" gives "a" and "b", and an empty list gives no parts. A last
// entry without a colon ends at list.size() through the min, which also moves start past the end
// and stops the loop.
std::vector<std::string> split_colons(const std::string& list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start) parts.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A file that can't be opened reads as empty text, so callers need no separate error path.
std::string read_small_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), {});
    return text;
}

}  // namespace

bool drivers_chosen_by_user() {
    for (const char* name : {"VK_DRIVER_FILES", "VK_ICD_FILENAMES", "VK_ADD_DRIVER_FILES", "VK_LOADER_DRIVERS_SELECT",
                             "VK_LOADER_DRIVERS_DISABLE"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

// Folders are neither checked for existence nor deduplicated. With HOME=/home/a and no XDG
// variables, the roots are /home/a/.config, /etc/xdg, /etc, /home/a/.local/share, /usr/local/share
// and /usr/share.
std::vector<fs::path> manifest_folders() {
    // The loader's search on Linux: the configuration folders, then the data folders.
    const std::string home = env_or("HOME", "");
    std::vector<fs::path> roots;
    if (!home.empty() || std::getenv("XDG_CONFIG_HOME"))
        roots.push_back(env_or("XDG_CONFIG_HOME", home + "/.config"));
    for (const std::string& dir : split_colons(env_or("XDG_CONFIG_DIRS", "/etc/xdg"))) roots.push_back(dir);
    roots.push_back("/etc");
    if (!home.empty() || std::getenv("XDG_DATA_HOME"))
        roots.push_back(env_or("XDG_DATA_HOME", home + "/.local/share"));
    for (const std::string& dir : split_colons(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))) roots.push_back(dir);
    std::vector<fs::path> folders;
    for (const fs::path& root : roots) folders.push_back(root / "vulkan" / "icd.d");
    return folders;
}

std::string installed_drivers_print() {
    std::ostringstream print;
    std::error_code ec;
    for (const fs::path& folder : manifest_folders()) {
        std::vector<std::string> lines;
        // The error_code overloads keep a missing folder from throwing; it simply adds no lines.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& path = it->path();
            const auto size = fs::file_size(path, ec);
            const auto time = fs::last_write_time(path, ec).time_since_epoch().count();
            lines.push_back(path.string() + ' ' + std::to_string(ec ? 0 : size) + ' ' + std::to_string(ec ? 0 : time));
            ec.clear();
        }
        ec.clear();
        // Directory order is unspecified, so lines are sorted to keep the print stable. Sorting
        // stays within one folder, so the search order of the folders still counts.
        std::sort(lines.begin(), lines.end());
        for (const std::string& line : lines) print << line << '\n';
    }
    std::vector<std::string> devices;
    for (fs::directory_iterator it("/sys/class/drm", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The same directory also lists card nodes and connectors, which are skipped.
        if (!name.starts_with("renderD")) continue;
        const fs::path device = it->path() / "device";
        devices.push_back(name + ' ' + read_small_file(device / "vendor") + ' ' + read_small_file(device / "device"));
    }
    std::sort(devices.begin(), devices.end());
    for (const std::string& device : devices) print << device << '\n';
    // Kept short in the settings: a 64-bit FNV-1a hash of the text.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // The cast stops a signed char from sign-extending into the upper hash bits; the unsigned
    // product wraps modulo 2^64.
    for (const char c : print.str()) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    char hex[17];
    // Filled from the right, lowest four bits first, so leading zeros stay and the length is fixed
    // at 16: 0x1f ends in "1f" after fourteen zeros.
    for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = "0123456789abcdef"[hash & 15];
    hex[16] = '\0';
    return hex;
}

// A plain text scan, not a JSON parser: the first "library_path" key counts, then the next colon,
// then the next quoted string. An empty value or a missing closing quote gives no result.
std::optional<std::string> manifest_library(const std::string& text) {
    std::size_t at = text.find("\"library_path\"");
    if (at == std::string::npos) return std::nullopt;
    at = text.find(':', at);
    if (at == std::string::npos) return std::nullopt;
    at = text.find('"', at);
    if (at == std::string::npos) return std::nullopt;
    std::string value;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '"') return value.empty() ? std::nullopt : std::optional(value);
        if (text[i] == '\\' && i + 1 < text.size()) ++i;  // JSON's \/ and \\ in paths
        value += text[i];
    }
    return std::nullopt;
}

// Folders are tried in the given order and manifests by sorted path, so the first match is the
// same on each run. Both sides are canonicalised where a path is given, which lets a symlink match
// its target.
std::optional<fs::path> manifest_of_library(const fs::path& library, const std::vector<fs::path>& folders) {
    std::error_code ec;
    const fs::path loaded = fs::weakly_canonical(library, ec);
    if (ec) return std::nullopt;
    for (const fs::path& folder : folders) {
        std::vector<fs::path> manifests;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".json") manifests.push_back(it->path());
        ec.clear();
        std::sort(manifests.begin(), manifests.end());
        for (const fs::path& manifest : manifests) {
            auto named = manifest_library(read_small_file(manifest));
            if (!named) continue;
            const fs::path path(*named);
            bool same = false;
            // An absolute path is compared directly, one with a slash is resolved against the
            // manifest's folder, and a bare name is compared by file name alone.
            if (path.is_absolute()) same = fs::weakly_canonical(path, ec) == loaded;
            else if (named->find('/') != std::string::npos) same = fs::weakly_canonical(folder / path, ec) == loaded;
            else same = path.filename() == loaded.filename();  // found by the system's library search
            ec.clear();
            if (same) return manifest;
        }
    }
    return std::nullopt;
}

// The cheap tests come first; the fingerprint, which walks folders and reads device files, is
// computed last. No result means no restriction.
std::optional<std::string> driver_to_restrict_to(const VulkanDriver& remembered) {
    if (remembered.manifest.empty() || remembered.machine.empty() || drivers_chosen_by_user()) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(remembered.manifest, ec)) return std::nullopt;
    if (remembered.machine != installed_drivers_print()) return std::nullopt;
    return remembered.manifest;
}

}  // namespace ui::shell
