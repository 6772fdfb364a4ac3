#include "core/rar/rar.hpp"

#include "core/package/entries.hpp"
#include "platform/util/util.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <expected>
#include <memory>
#include <optional>

namespace core::rar {

namespace {

// The archive library, opened at the first comic archive in RAR form: it and the six
// libraries it brings in would otherwise be loaded at every start.
#define PELAGRIN_ARCHIVE_CALLS(X) X(archive_read_free) X(archive_read_data) X(archive_read_new) X(archive_read_support_format_rar5) X(archive_read_support_format_rar) X(archive_read_open_memory) X(archive_read_next_header) X(archive_entry_filetype) X(archive_entry_pathname_utf8) X(archive_entry_pathname) X(archive_entry_size_is_set) X(archive_entry_size) X(archive_entry_is_encrypted)

PELAGRIN_CALL_TABLE(ArchiveCalls, PELAGRIN_ARCHIVE_CALLS)

// Null when the library or one of its calls is missing.
PELAGRIN_OPEN_CALLS(ArchiveCalls, libarchive_calls, "libarchive.so.13", PELAGRIN_ARCHIVE_CALLS)

// Only reached after the entry point found the library.
const ArchiveCalls& libarchive() { return *libarchive_calls(); }

struct ArchiveFree {
    void operator()(archive* a) const { libarchive().archive_read_free(a); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveFree>;

enum class ReadFailure { Damaged, TooLarge };

// The entry's bytes, read in pieces and counted as they come, so that a size the header
// understates cannot take more than the budget allows.
pdf::Checked<std::string, ReadFailure> read_data(archive* a, package::ConversionBudget& budget) {
    std::string data;
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t n = libarchive().archive_read_data(a, buffer, sizeof buffer);
        if (n == 0) return data;
        if (n < 0) return std::unexpected(ReadFailure::Damaged);
        if (!budget.take_picture(static_cast<uint64_t>(n))) return std::unexpected(ReadFailure::TooLarge);
        data.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

pdf::CoreError damaged_archive_error() { return pdf::CoreError::damaged("The archive is damaged or is not a RAR file."); }

pdf::CoreResult<std::vector<package::PictureEntry>> read_pictures(std::string_view bytes, package::ConversionBudget& budget) {
    if (!libarchive_calls()) {
        return std::unexpected(pdf::CoreError::unsupported(
            "Comic archives in RAR form cannot be opened here: the archive library (libarchive) is not installed."));
    }
    ArchiveHandle a(libarchive().archive_read_new());
    if (!a) return std::unexpected(damaged_archive_error());
    libarchive().archive_read_support_format_rar(a.get());
    libarchive().archive_read_support_format_rar5(a.get());
    if (libarchive().archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        return std::unexpected(damaged_archive_error());
    }
    std::vector<package::PictureEntry> entries;
    bool any_header = false;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = libarchive().archive_read_next_header(a.get(), &entry);
        // An archive that ends before its first entry is no comic book at all.
        if (r == ARCHIVE_EOF) {
            if (!any_header) return std::unexpected(damaged_archive_error());
            break;
        }
        // A damaged header ends the walk; what came before it is still shown.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            if (!any_header) return std::unexpected(damaged_archive_error());
            break;
        }
        any_header = true;
        if (libarchive().archive_entry_filetype(entry) != AE_IFREG) continue;
        const char* name = libarchive().archive_entry_pathname_utf8(entry);
        if (!name) name = libarchive().archive_entry_pathname(entry);
        if (!name || !package::is_picture_name(name)) continue;
        // A declared size past what is left is refused before anything is inflated.
        const int64_t declared = libarchive().archive_entry_size_is_set(entry) ? libarchive().archive_entry_size(entry) : 0;
        if (declared < 0 || static_cast<uint64_t>(declared) > budget.pictures_left()) {
            return std::unexpected(pdf::CoreError::too_large());
        }
        std::optional<std::string> bytes;
        if (!libarchive().archive_entry_is_encrypted(entry)) {
            auto data = read_data(a.get(), budget);
            if (!data && data.error() == ReadFailure::TooLarge) return std::unexpected(pdf::CoreError::too_large());
            if (data) bytes = std::move(*data);
        }
        entries.push_back({name, std::move(bytes)});
    }
    return entries;
}

}  // namespace core::rar
