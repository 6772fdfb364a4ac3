// ZIP packages (Word, Excel, XPS, EPUB, comic archives): the reader over an archive held in
// memory, the writer of the exports, and the resolution of references between parts.
// Archives come from strangers: every size is checked before it is used, nothing is
// inflated past what an entry declares, and entry names are only ever compared, never used
// as paths on disk.
#pragma once

#include "core/pdf/error.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::zip {

// No entry larger than this is ever read (exactly 1 GiB is allowed).
inline constexpr uint64_t max_entry_size = uint64_t{1} << 30;

struct ZipEntry {
    // UTF-8 when the stored bytes are valid UTF-8, otherwise read as code page 437; every
    // "\" is turned into "/".
    std::string name;
    uint64_t uncompressed_size = 0;
    uint64_t compressed_size = 0;
    uint64_t local_header_offset = 0;
    // Where the next entry's local header (or the central directory) starts: an entry's data
    // may not run into another's, which is how overlapping-entry bombs multiply one stream.
    uint64_t data_limit = UINT64_MAX;
    uint16_t method = 0;  // 0 stored, 8 Deflate; others are listed but cannot be read
    bool encrypted = false;
};

// The entries of an archive as its central directory lists them, over the caller's bytes
// (which must stay alive and unchanged while the archive is used).
struct ZipArchive {
    std::vector<ZipEntry> entries;
    std::string_view bytes;

    static pdf::CoreResult<ZipArchive> parse(std::string_view bytes);
    // For an archive whose central directory is lost (a download cut short): the entries
    // whose local headers and data follow one another whole from the start. A Deflate entry
    // that gives its sizes only after its data is inflated once to find its end; a stored one
    // like it ends the walk. Fails when not one entry is whole.
    static pdf::CoreResult<ZipArchive> recover(std::string_view bytes);
};
using Archive = ZipArchive;

// The entry named `name` (leading "/" ignored): an exact match, else the first that matches
// ignoring ASCII case; none otherwise.
const ZipEntry* find_entry(std::span<const ZipEntry> entries, std::string_view name);

// The uncompressed bytes of one entry. Stored and Deflate entries only; data beyond the
// declared uncompressed size is damage. CRCs are not checked.
pdf::CoreResult<std::string> read_entry(std::string_view bytes, const ZipEntry& entry);

// At most the first `limit` uncompressed bytes of one entry, inflating no further.
pdf::CoreResult<std::string> read_entry_prefix(std::string_view bytes, const ZipEntry& entry, size_t limit);

// The bytes of the entry named "mimetype".
pdf::CoreResult<std::string> read_mimetype(const ZipArchive& archive);

pdf::CoreError damaged_error();
// A Deflate stream that cannot be inflated; zlib's own code is not shown to the user.
pdf::CoreError inflate_error(int zlib_code);

// Builds an archive in memory: one local header and data per entry, the central directory
// and the end record after the last. Refuses what the plain (not Zip64) form cannot hold
// rather than write a corrupt package.
class ZipWriter {
public:
    // Appends one entry, deflated (level 6) or stored. The name is written as given, flagged
    // UTF-8; forward slashes, no leading "/" and no repeated names are the caller's duty.
    // On failure the writer is unchanged.
    pdf::CoreResult<void> add_file(std::string_view name, std::string_view data, bool compress);

    // The finished archive; the writer is left empty.
    pdf::CoreResult<std::string> finish();

    size_t entry_count() const { return count_; }

private:
    std::string archive_;
    std::string directory_;
    size_t count_ = 0;
};

// The part name a reference inside a package names: fragment and query dropped, percent-
// decoded, relative to `base_directory` (the referring part's folder with its trailing "/",
// or empty for the root) unless it starts with "/"; "." and empty segments dropped, ".."
// never climbing above the package root.
std::string resolve_part_path(std::string_view base_directory, std::string_view reference);

// "%41" gives "A"; malformed escapes stay as written; the bytes are then read as UTF-8.
std::string percent_decode(std::string_view text);

// The scheme of a reference ("mailto" of "mailto:x"), or none for a relative reference or a
// drive letter.
std::optional<std::string_view> uri_scheme(std::string_view reference);

}  // namespace core::zip
