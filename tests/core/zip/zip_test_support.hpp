// Hand-made ZIP archives for the reader's tests: every field can be set, so damaged and
// hostile archives can be built byte by byte.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ziptest {

// Little-endian, as ZIP fields are. Only the low 16 bits are kept, so a larger value wraps
// silently: 0x12345 is written as the bytes 45 23.
inline void put16(std::string& out, uint64_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, uint64_t v) {
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}
inline void put64(std::string& out, uint64_t v) {
    put32(out, v & 0xFFFFFFFF);
    put32(out, v >> 32);
}
// Starts from the highest byte, so bytes 78 56 34 12 give 0x12345678. The cast to unsigned char
// keeps bytes from 0x80 up from sign-extending into the result. The caller must make sure that pos
// + 4 lies inside the view.
inline uint32_t get32(std::string_view b, size_t pos) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[pos + static_cast<size_t>(k)]);
    return v;
}
// Overwrites in place and never changes the length, so offsets already recorded in the archive
// stay valid.
inline void set32(std::string& b, size_t pos, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[pos + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
}
inline void set16(std::string& b, size_t pos, uint16_t v) {
    b[pos] = static_cast<char>(v & 0xFF);
    b[pos + 1] = static_cast<char>(v >> 8);
}

inline uint32_t crc_of(std::string_view data) {
    return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Raw Deflate, as zlib makes it (an independent path from the writer's).
inline std::string raw_deflate(std::string_view data, int level = 9) {
    // Negative window bits make zlib leave out its own header and checksum, the bare form that
    // method 8 entries hold.
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // With room for the worst case, a single deflate call with Z_FINISH can take the whole input.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// build() copies these fields into both headers without checking them against each other, so a
// wrong crc or size goes out as set. Only the compressed size is always taken from data.
struct Entry {
    std::string name;
    std::string data;  // as stored: already compressed for method 8
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t crc = 0;
    uint64_t uncompressed = 0;
    bool zip64 = false;  // sizes and offset only in a Zip64 extra block

    static Entry stored(std::string name, std::string data) {
        // data is copied, not moved: the braces evaluate left to right, and crc_of(data) and
        // data.size() still need it afterwards.
        Entry e{std::move(name), data, 0, 0, crc_of(data), data.size()};
        return e;
    }
    static Entry deflated(std::string name, std::string_view plain) {
        return Entry{std::move(name), raw_deflate(plain), 8, 0, crc_of(plain), plain.size()};
    }
};

struct Options {
    std::string comment;
    bool zip64_end = false;                // Zip64 end record and locator, 32-bit fields at maximum
    std::optional<uint64_t> claimed_count;  // entries the end record claims
    // Not counted in the directory size, so the end record no longer sits at directory offset plus
    // size.
    std::string after_directory;           // bytes between the directory and the end record
};

inline std::string build(const std::vector<Entry>& entries, const Options& options = {}) {
    std::string out, directory;
    for (const auto& e : entries) {
        const uint64_t offset = out.size();
        const uint16_t version = e.zip64 ? 45 : 20;
        std::string local_extra, central_extra;
        if (e.zip64) {
            put16(local_extra, 1);
            put16(local_extra, 16);
            put64(local_extra, e.uncompressed);
            put64(local_extra, e.data.size());
            put16(central_extra, 1);
            // Three 8-byte values, 24 bytes. The local block has 16 because it carries no offset.
            put16(central_extra, 24);
            put64(central_extra, e.uncompressed);
            put64(central_extra, e.data.size());
            put64(central_extra, offset);
        }
        // The run of fields that local and central headers have in common, from the version needed
        // to the extra length.
        auto shared = [&](std::string& o, const std::string& extra) {
            put16(o, version);
            put16(o, e.flags);
            put16(o, e.method);
            put16(o, 0);
            // DOS date 1 January 1980: year 0, month 1 << 5, day 1. Zero would mean month 0 and
            // day 0.
            put16(o, 0x21);
            put32(o, e.crc);
            put32(o, e.zip64 ? 0xFFFFFFFF : e.data.size());
            put32(o, e.zip64 ? 0xFFFFFFFF : e.uncompressed);
            put16(o, e.name.size());
            put16(o, extra.size());
        };
        put32(out, 0x04034b50);
        shared(out, local_extra);
        out += e.name + local_extra + e.data;
        put32(directory, 0x02014b50);
        put16(directory, version);
        shared(directory, central_extra);
        // Comment length, disk number and attributes, all zero.
        directory.append(10, '\0');
        put32(directory, e.zip64 ? 0xFFFFFFFF : offset);
        directory += e.name + central_extra;
    }
    const uint64_t directory_offset = out.size();
    out += directory + options.after_directory;
    const uint64_t count = options.claimed_count.value_or(entries.size());
    if (options.zip64_end) {
        const uint64_t record = out.size();
        put32(out, 0x06064b50);
        // Counts the bytes after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, directory.size());
        put64(out, directory_offset);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, record);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put32(out, 0);
    // Without Zip64 the count is cut to 16 bits, so a claimed 65537 is written as 1.
    put16(out, options.zip64_end ? 0xFFFF : count);
    put16(out, options.zip64_end ? 0xFFFF : count);
    put32(out, options.zip64_end ? 0xFFFFFFFF : directory.size());
    put32(out, options.zip64_end ? 0xFFFFFFFF : directory_offset);
    put16(out, options.comment.size());
    out += options.comment;
    return out;
}

// Where the central header of entry `index` starts (archives without a comment or Zip64).
inline size_t central_header(std::string_view archive, size_t index) {
    // The end record is 22 bytes with its directory offset at byte 16, hence 6 from the end.
    size_t pos = get32(archive, archive.size() - 6);
    for (size_t i = 0; i < index; ++i) {
        auto len16 = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(archive[at]) | (static_cast<unsigned char>(archive[at + 1]) << 8)); };
        // 46 fixed bytes, then name, extra and comment: a five-letter name alone moves on by 51.
        pos += 46 + len16(pos + 28) + len16(pos + 30) + len16(pos + 32);
    }
    return pos;
}

}  // namespace ziptest
