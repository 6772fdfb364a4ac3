/*
 * Reads ZIP archives held in memory, writes new ones and resolves references between their parts.
 * Reading takes two steps: ZipArchive::parse lists the entries from the central directory, or
 * recover from the local headers, and read_entry or read_entry_prefix then unpacks one entry from
 * the same bytes. The data_limit set while listing ties the steps together, since it bounds what
 * an entry may read. ZipWriter fills one buffer with entries and another with directory records,
 * and finish joins them under an end record. resolve_part_path makes paths in the form that
 * find_entry looks up.
 */
#include "core/zip/zip.hpp"

#include "core/base/utf.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

namespace core::zip {

namespace {

constexpr uint32_t end_record_signature = 0x06054b50;
constexpr uint32_t zip64_locator_signature = 0x07064b50;
constexpr uint32_t zip64_end_record_signature = 0x06064b50;
constexpr uint32_t central_header_signature = 0x02014b50;
constexpr uint32_t local_header_signature = 0x04034b50;

constexpr uint64_t end_record_size = 22;
constexpr uint64_t max_comment_size = 65535;
constexpr uint64_t central_header_size = 46;
constexpr uint64_t local_header_size = 30;
constexpr uint64_t zip64_end_record_size = 56;
constexpr uint32_t zip64_marker = 0xFFFFFFFF;

// The high half of code page 437, the encoding of ZIP names not written as UTF-8.
constexpr std::array<char16_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Callers check bounds first: every read below is inside the buffer.
uint16_t read16(std::string_view b, uint64_t pos) {
    // The cast to unsigned char matters where char is signed: a byte of 0x80 or more would turn
    // negative and fill the high bits. The bytes 50 4B give 0x4B50.
    auto at = [&](uint64_t k) { return static_cast<uint16_t>(static_cast<unsigned char>(b[pos + k])); };
    return static_cast<uint16_t>(at(0) | (at(1) << 8));
}

uint32_t read32(std::string_view b, uint64_t pos) {
    return uint32_t{read16(b, pos)} | (uint32_t{read16(b, pos + 2)} << 16);
}

uint64_t read64(std::string_view b, uint64_t pos) {
    return uint64_t{read32(b, pos)} | (uint64_t{read32(b, pos + 4)} << 32);
}

// Whether `length` bytes from `pos` lie inside a buffer of `size` bytes, without wrapping.
bool fits(uint64_t size, uint64_t pos, uint64_t length) { return pos <= size && size - pos >= length; }

// Valid UTF-8 is kept whatever the header's flags say; otherwise each byte is taken as code page
// 437, where 0x82 picks cp437_high[2]. Backslashes become slashes in both cases, so that lookups
// need to deal with one separator.
std::string decode_name(std::string_view raw) {
    std::string name;
    if (base::utf8_valid(raw)) {
        name.assign(raw);
    } else {
        for (unsigned char b : raw) base::append_utf8(name, b < 0x80 ? char32_t{b} : char32_t{cp437_high[b - 0x80]});
    }
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// What a local and a central header both say of an entry, before any Zip64 block.
ZipEntry header_entry(std::string_view raw_name, uint16_t method, uint16_t flags, uint32_t compressed,
                      uint32_t uncompressed, uint64_t offset) {
    // data_limit is not set here, as one header cannot tell it: set_data_limits works it out for
    // parse, and recover sets it itself.
    ZipEntry entry;
    entry.name = decode_name(raw_name);
    entry.method = method;
    entry.encrypted = (flags & 1) != 0;
    entry.compressed_size = compressed;
    entry.uncompressed_size = uncompressed;
    entry.local_header_offset = offset;
    return entry;
}

// Replaces the header fields marked 0xFFFFFFFF by the values of the Zip64 block.
pdf::CoreResult<void> apply_zip64_extra(std::string_view extra, ZipEntry& entry, uint32_t raw_uncompressed,
                                   uint32_t raw_compressed, uint32_t raw_offset) {
    uint64_t q = 0;
    while (extra.size() - q >= 4) {
        uint16_t id = read16(extra, q);
        uint16_t size = read16(extra, q + 2);
        if (id != 0x0001) {
            q += 4 + uint64_t{size};
            // Without this exit the unsigned subtraction in the loop condition would wrap once q
            // is past the end, and the reads would run on.
            if (q > extra.size()) break;
            continue;
        }
        // The three pairs stand in the order in which the block stores its values, so their order
        // must stay.
        uint64_t cursor = q + 4;
        for (auto [raw, field] : {std::pair{raw_uncompressed, &entry.uncompressed_size},
                                  std::pair{raw_compressed, &entry.compressed_size},
                                  std::pair{raw_offset, &entry.local_header_offset}}) {
            // A field that is not marked takes no room in the block, so the cursor moves for
            // marked ones only. With uncompressed size and offset marked but a compressed size of
            // 500, the first 8 bytes are the uncompressed size and the next 8 the offset.
            if (raw != zip64_marker) continue;
            if (!fits(extra.size(), cursor, 8)) return std::unexpected(damaged_error());
            *field = read64(extra, cursor);
            cursor += 8;
        }
        break;
    }
    return {};
}

struct EndRecord {
    uint64_t entry_count;
    uint64_t directory_offset;
};

// Searches backwards for the end record, as a comment of up to 65535 bytes may follow it. For
// 70000 bytes the search runs from 69978 down to 4443; a buffer below 22 bytes is tried at 0.
pdf::CoreResult<EndRecord> find_end_record(std::string_view bytes) {
    const uint64_t n = bytes.size();
    const uint64_t highest = n >= end_record_size ? n - end_record_size : 0;
    const uint64_t lowest = n >= end_record_size + max_comment_size ? n - end_record_size - max_comment_size : 0;
    std::optional<uint64_t> found;
    for (uint64_t pos = highest + 1; pos-- > lowest;) {
        if (fits(n, pos, 4) && read32(bytes, pos) == end_record_signature) {
            found = pos;
            break;
        }
    }
    if (!found || !fits(n, *found, 20)) return std::unexpected(damaged_error());
    const uint64_t pos = *found;
    EndRecord record{read16(bytes, pos + 10), read32(bytes, pos + 16)};
    // Maximum values may point to a Zip64 record or be real. If no locator leads to such a record,
    // they are kept as they stand.
    const bool at_maximum = record.entry_count == 0xFFFF || record.directory_offset == 0xFFFFFFFF;
    // The locator takes the 20 bytes right before the end record; pos >= 20 is tested first so
    // that pos - 20 cannot wrap.
    if (pos >= 20 && at_maximum && read32(bytes, pos - 20) == zip64_locator_signature) {
        uint64_t zip64 = read64(bytes, pos - 20 + 8);
        if (fits(n, zip64, 4) && read32(bytes, zip64) == zip64_end_record_signature) {
            if (!fits(n, zip64, zip64_end_record_size)) return std::unexpected(damaged_error());
            record.entry_count = read64(bytes, zip64 + 32);
            record.directory_offset = read64(bytes, zip64 + 48);
        }
    }
    return record;
}

// Owns one zlib stream over raw Deflate data (no zlib header or trailer), either way.
class ZStream {
public:
    enum class Mode { Inflate, Deflate };

    // stream_ is zeroed before this body runs, which makes zlib use its own allocator. Negative
    // window bits select raw Deflate.
    explicit ZStream(Mode mode) : mode_(mode) {
        ready_ = mode == Mode::Inflate ? inflateInit2(&stream_, -MAX_WBITS) == Z_OK
                                       : deflateInit2(&stream_, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~ZStream() {
        if (!ready_) return;
        if (mode_ == Mode::Inflate) {
            inflateEnd(&stream_);
        } else {
            deflateEnd(&stream_);
        }
    }
    // zlib's internal state points back to its z_stream, so a copy at another address would not
    // work.
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;

    bool ready() const { return ready_; }
    z_stream& stream() { return stream_; }

private:
    Mode mode_;
    z_stream stream_{};
    bool ready_ = false;
};

// zlib counts its buffers in uInt, so a larger length is cut here; inflate_limited asks again for
// what is left.
uInt chunk(uint64_t left) { return static_cast<uInt>(std::min<uint64_t>(left, UINT_MAX)); }

// Deflate cannot expand data more than about 1032 times.
constexpr uint64_t max_deflate_ratio = 1032;
// Room taken at once; past it the output doubles as the stream really yields more.
constexpr uint64_t first_room_cap = uint64_t{64} << 20;

// Inflates raw Deflate data that must give at most `limit` bytes; one byte more is damage.
// The room taken first is what the declared size asks, but never more than the stream could
// possibly yield and never more than 64 MiB, so a header that lies costs little; the output
// is written in place without being cleared first.
pdf::CoreResult<std::string> inflate_limited(std::string_view data, uint64_t limit) {
    ZStream inflater(ZStream::Mode::Inflate);
    if (!inflater.ready()) return std::unexpected(inflate_error(Z_MEM_ERROR));
    z_stream& z = inflater.stream();
    const uint64_t possible = uint64_t{data.size()} * max_deflate_ratio + 65536;
    // For example, 1000 packed bytes that declare 1 GiB get the least of 1073741824, 1097536 and
    // 67108864, so 1097536 bytes.
    uint64_t room = std::min({limit, possible, first_room_cap});
    uint64_t produced = 0;
    uint64_t input_left = data.size();
    const char* input = data.data();
    std::optional<int> failure;
    bool ended = false;
    std::string out;
    // Runs the stream into out[produced, room); at room == limit, a one-byte probe tells a
    // stream that ends there from one that would go on.
    auto run = [&](char* buffer, size_t size) -> size_t {
        char probe = 0;
        while (!ended && !failure) {
            const bool probing = produced == size;
            if (probing && size < limit) break;  // full: make more room
            if (probing) {
                z.next_out = reinterpret_cast<Bytef*>(&probe);
                z.avail_out = 1;
            } else {
                // resize_and_overwrite keeps the bytes already written but may move them, so the
                // output pointer is worked out anew from `buffer`. The stream itself goes on where
                // it stopped.
                z.next_out = reinterpret_cast<Bytef*>(buffer + produced);
                z.avail_out = chunk(size - produced);
            }
            // New input is handed over once zlib has used up the last piece, so data longer than
            // UINT_MAX is fed in several pieces.
            if (z.avail_in == 0 && input_left > 0) {
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
                z.avail_in = chunk(input_left);
                input += z.avail_in;
                input_left -= z.avail_in;
            }
            const uInt before = z.avail_out;
            const int rc = inflate(&z, Z_NO_FLUSH);
            const uInt written = before - z.avail_out;
            // Tested before Z_STREAM_END: a stream that ends with this very byte is still one byte
            // too long.
            if (probing && written > 0) {
                failure = Z_DATA_ERROR;
            } else if (rc == Z_STREAM_END) {
                ended = true;
            } else if (rc == Z_BUF_ERROR && z.avail_in == 0 && input_left == 0) {
                failure = rc;  // the stream stops before its final block
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                failure = rc;
            }
            if (!probing) produced += written;
        }
        return static_cast<size_t>(produced);
    };
    // A round ends with a failure, the stream's end or a full buffer below `limit`, and the last
    // of these asks for more room. A stream that ends early gives a string shorter than `limit`.
    for (;;) {
        out.resize_and_overwrite(static_cast<size_t>(room), run);
        if (failure) return std::unexpected(inflate_error(*failure));
        if (ended) break;
        room = std::min(limit, room * 2);
    }
    return out;
}

// Each entry's data must end before the next local header in the file; entries sharing one
// header get no room at all. The central directory bounds the last entry before it.
void set_data_limits(std::vector<ZipEntry>& entries, uint64_t directory_offset) {
    std::vector<uint64_t> starts;
    starts.reserve(entries.size() + 1);
    for (const auto& entry : entries) starts.push_back(entry.local_header_offset);
    // With the directory in the list, the entry before it gets a limit too. Local headers at 0,
    // 500 and 900 and a directory at 1200 give the limits 500, 900 and 1200.
    starts.push_back(directory_offset);
    std::sort(starts.begin(), starts.end());
    for (auto& entry : entries) {
        auto same = std::equal_range(starts.begin(), starts.end(), entry.local_header_offset);
        if (same.second - same.first > 1 && entry.local_header_offset != directory_offset) {
            // A limit equal to the header's own offset lies before the entry's data, so the bounds
            // check on reading fails even for an entry of no bytes.
            entry.data_limit = entry.local_header_offset;
        } else if (same.second != starts.end()) {
            entry.data_limit = *same.second;
        }
    }
}

struct Measured {
    uint64_t consumed = 0;
    uint64_t produced = 0;
};

// Where a Deflate stream ends and how much it gives, inflating into a scratch buffer; more
// than `limit` bytes, or a stream without an end, is damage.
pdf::CoreResult<Measured> measure_deflate(std::string_view data, uint64_t limit) {
    ZStream inflater(ZStream::Mode::Inflate);
    if (!inflater.ready()) return std::unexpected(inflate_error(Z_MEM_ERROR));
    z_stream& z = inflater.stream();
    std::string scratch(size_t{1} << 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = chunk(data.size());
    uint64_t produced = 0;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(scratch.data());
        z.avail_out = static_cast<uInt>(scratch.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        produced += scratch.size() - z.avail_out;
        if (produced > limit) return std::unexpected(damaged_error());
        if (rc == Z_STREAM_END) return Measured{z.total_in, produced};
        // The output room is fresh in each call, so Z_BUF_ERROR here means that the input ran out
        // before the final block.
        if (rc != Z_OK) return std::unexpected(inflate_error(rc));
    }
}

// What a recovery may inflate only to find where entries end.
constexpr uint64_t max_recovery_inflation = uint64_t{2} << 30;

}  // namespace

// Lists entries by walking the local headers from the first byte, each found from the end of the
// one before, without the central directory. Whatever cannot be followed ends the walk, and the
// entries found so far are returned; finding none is an error.
pdf::CoreResult<ZipArchive> ZipArchive::recover(std::string_view bytes) {
    const uint64_t n = bytes.size();
    ZipArchive archive;
    archive.bytes = bytes;
    uint64_t p = 0, inflated = 0;
    while (fits(n, p, local_header_size) && read32(bytes, p) == local_header_signature) {
        const uint16_t flags = read16(bytes, p + 6);
        const uint32_t raw_compressed = read32(bytes, p + 18);
        const uint32_t raw_uncompressed = read32(bytes, p + 22);
        const uint64_t name_length = read16(bytes, p + 26);
        const uint64_t extra_length = read16(bytes, p + 28);
        if (!fits(n, p + local_header_size, name_length + extra_length)) break;
        ZipEntry entry = header_entry(bytes.substr(p + local_header_size, name_length), read16(bytes, p + 8), flags,
                                      raw_compressed, raw_uncompressed, p);
        // A local header holds no offset: nothing of the Zip64 block is read for one.
        if (!apply_zip64_extra(bytes.substr(p + local_header_size + name_length, extra_length), entry, raw_uncompressed,
                               raw_compressed, 0))
            break;
        const uint64_t start = p + local_header_size + name_length + extra_length;
        uint64_t next = 0;
        // Flag bit 3 means that the sizes come after the data, so those in the header are not
        // used. A Deflate stream marks its own end and can be measured; stored or encrypted data
        // gives no such mark, and the walk stops there.
        if (flags & 8) {
            if (entry.method != 8 || entry.encrypted || inflated >= max_recovery_inflation) break;
            // The total over the entries is bounded as well: with 1.5 GiB already inflated, this
            // entry may yield at most 512 MiB.
            auto measured = measure_deflate(bytes.substr(start), std::min(max_entry_size, max_recovery_inflation - inflated));
            if (!measured) break;
            inflated += measured->produced;
            entry.compressed_size = measured->consumed;
            entry.uncompressed_size = measured->produced;
            // The data descriptor: an optional signature, the CRC and two sizes of 4 or 8 bytes.
            const uint64_t end = start + measured->consumed;
            next = end;
            // CRC and sizes take 12 or 20 bytes, with the signature 16 or 24. A length counts only
            // if a local header follows it, since nothing in the descriptor itself says which form
            // it has.
            for (uint64_t length : {12, 16, 20, 24})
                if (fits(n, end + length, 4) && read32(bytes, end + length) == local_header_signature) {
                    next = end + length;
                    break;
                }
            // No local header follows the descriptor, so this is the last entry within reach, and
            // next = n ends the loop.
            if (next == end) next = n;
        } else {
            if (!fits(n, start, entry.compressed_size)) break;  // cut inside its data
            next = start + entry.compressed_size;
        }
        entry.data_limit = start + entry.compressed_size;
        archive.entries.push_back(std::move(entry));
        p = next;
    }
    if (archive.entries.empty()) return std::unexpected(damaged_error());
    return archive;
}

pdf::CoreError damaged_error() { return pdf::CoreError::damaged("The file is damaged or is not the kind of file its name says."); }

pdf::CoreError inflate_error(int) { return damaged_error(); }

// Lists the entries from the central directory. The record's count is just an upper bound for the
// loop and reserves no memory, as a Zip64 count can be any 64-bit number.
pdf::CoreResult<ZipArchive> ZipArchive::parse(std::string_view bytes) {
    auto end = find_end_record(bytes);
    if (!end) return std::unexpected(end.error());
    const uint64_t n = bytes.size();
    ZipArchive archive;
    archive.bytes = bytes;
    uint64_t p = end->directory_offset;
    for (uint64_t k = 0; k < end->entry_count; ++k) {
        // A directory cut short, or followed by other bytes, ends the list quietly.
        if (!fits(n, p, 4) || read32(bytes, p) != central_header_signature) break;
        if (!fits(n, p, central_header_size)) return std::unexpected(damaged_error());
        const uint16_t flags = read16(bytes, p + 8);
        const uint32_t raw_compressed = read32(bytes, p + 20);
        const uint32_t raw_uncompressed = read32(bytes, p + 24);
        const uint32_t raw_offset = read32(bytes, p + 42);
        const uint64_t name_length = read16(bytes, p + 28);
        const uint64_t extra_length = read16(bytes, p + 30);
        const uint64_t comment_length = read16(bytes, p + 32);
        if (!fits(n, p + central_header_size, name_length + extra_length)) return std::unexpected(damaged_error());
        ZipEntry entry = header_entry(bytes.substr(p + central_header_size, name_length), read16(bytes, p + 10), flags,
                                      raw_compressed, raw_uncompressed, raw_offset);
        std::string_view extra = bytes.substr(p + central_header_size + name_length, extra_length);
        if (auto zip64 = apply_zip64_extra(extra, entry, raw_uncompressed, raw_compressed, raw_offset); !zip64) {
            return std::unexpected(zip64.error());
        }
        archive.entries.push_back(std::move(entry));
        // The comment length is not checked here: if it leads past the end, the first test of the
        // next round ends the list.
        p += central_header_size + name_length + extra_length + comment_length;
    }
    // Needs the final offsets of all entries, so it runs after the loop, when the Zip64 values are
    // in place.
    set_data_limits(archive.entries, end->directory_offset);
    return archive;
}

// Looks for an exact match in the whole list first, then without regard to ASCII case, so a later
// "a.xml" wins over an earlier "A.xml" when "a.xml" is asked for. Among equal names the first
// wins, and no match gives null. The pointer goes into `entries` and lasts no longer than they do.
const ZipEntry* find_entry(std::span<const ZipEntry> entries, std::string_view name) {
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    for (const auto& entry : entries) {
        if (entry.name == name) return &entry;
    }
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const auto& entry : entries) {
        if (entry.name.size() == name.size() &&
            std::equal(name.begin(), name.end(), entry.name.begin(), [&](char a, char b) { return lower(a) == lower(b); })) {
            return &entry;
        }
    }
    return nullptr;
}

namespace {

pdf::CoreError protected_entry_error() { return pdf::CoreError::refused("This file is protected and cannot be opened here."); }
pdf::CoreError packing_error() { return pdf::CoreError::unsupported("This file is packed in a way that is not supported."); }

// The entry's packed bytes, after its local header.
pdf::CoreResult<std::string_view> entry_data(std::string_view bytes, const ZipEntry& entry) {
    const uint64_t n = bytes.size();
    const uint64_t header = entry.local_header_offset;
    if (!fits(n, header, local_header_size) || read32(bytes, header) != local_header_signature) {
        return std::unexpected(damaged_error());
    }
    // The lengths are taken from the local header, since its extra block may differ in size from
    // the one in the directory.
    const uint64_t start = header + local_header_size + read16(bytes, header + 26) + read16(bytes, header + 28);
    // The data must fit both the file and the entry's own limit: 400 bytes from 530 end at 930 and
    // are refused under a limit of 900.
    if (!fits(n, start, entry.compressed_size) || !fits(entry.data_limit, start, entry.compressed_size)) {
        return std::unexpected(damaged_error());
    }
    return bytes.substr(start, entry.compressed_size);
}

}  // namespace

pdf::CoreResult<std::string> read_entry_prefix(std::string_view bytes, const ZipEntry& entry, size_t limit) {
    if (entry.encrypted) return std::unexpected(protected_entry_error());
    auto data = entry_data(bytes, entry);
    if (!data) return std::unexpected(data.error());
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(limit, entry.uncompressed_size));
    if (entry.method == 0) return std::string(data->substr(0, wanted));
    if (entry.method != 8)
        return std::unexpected(packing_error());
    ZStream inflater(ZStream::Mode::Inflate);
    if (!inflater.ready()) return std::unexpected(inflate_error(Z_MEM_ERROR));
    z_stream& z = inflater.stream();
    std::string out(wanted, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data->data()));
    z.avail_in = chunk(data->size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(wanted);
    // The stream need not reach its end: the loop is over once `wanted` bytes are out, and the
    // rest stays packed. With `wanted` at 0 it does not run at all.
    while (z.avail_out > 0) {
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) return std::unexpected(inflate_error(rc));
    }
    // A stream that ends before `wanted` bytes leaves room unused, which is cut off here.
    out.resize(wanted - z.avail_out);
    return out;
}

pdf::CoreResult<std::string> read_entry(std::string_view bytes, const ZipEntry& entry) {
    if (entry.encrypted) return std::unexpected(protected_entry_error());
    if (entry.uncompressed_size > max_entry_size)
        return std::unexpected(pdf::CoreError::too_large("A part of this file is too large to open."));
    const uint64_t n = bytes.size();
    const uint64_t header = entry.local_header_offset;
    // The same location and bounds checks as in entry_data; a change to one belongs in the other
    // too.
    if (!fits(n, header, local_header_size) || read32(bytes, header) != local_header_signature) {
        return std::unexpected(damaged_error());
    }
    const uint64_t start = header + local_header_size + read16(bytes, header + 26) + read16(bytes, header + 28);
    if (!fits(n, start, entry.compressed_size) || !fits(entry.data_limit, start, entry.compressed_size)) {
        return std::unexpected(damaged_error());
    }
    std::string_view data = bytes.substr(start, entry.compressed_size);
    switch (entry.method) {
        case 0:
            // Stored data may be shorter than declared but not longer, the same rule that
            // inflate_limited keeps for Deflate.
            if (data.size() > entry.uncompressed_size) return std::unexpected(damaged_error());
            return std::string(data);
        case 8:
            return inflate_limited(data, entry.uncompressed_size);
        default:
            return std::unexpected(packing_error());
    }
}

pdf::CoreResult<std::string> read_mimetype(const ZipArchive& archive) {
    const ZipEntry* entry = find_entry(archive.entries, "mimetype");
    if (!entry) return std::unexpected(pdf::CoreError::damaged("The file has no part named mimetype."));
    return read_entry(archive.bytes, *entry);
}

// ---- Writer ----------------------------------------------------------------------------

namespace {

// Values the plain form's 32-bit fields can hold; 0xFFFFFFFF itself would tell readers to
// look for a Zip64 record that is not there.
constexpr uint64_t max_field_value = 0xFFFFFFFE;
constexpr size_t max_entries = 0xFFFF;

constexpr const char* kPackageTooLarge =
    "The document is too large to be saved in this format (a package must stay below 4 GB).";

// Writes the low byte first whatever the machine's byte order, so 0x0800 becomes 00 08. Bits above
// the lowest 16 are dropped, so ranges must be checked before.
void put16(std::string& out, uint64_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, uint64_t v) {
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}

uint32_t crc32_of(std::string_view data) {
    return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Compresses `data` in a single call, so its length must fit zlib's uInt; add_file has checked
// that beforehand.
pdf::CoreResult<std::string> deflate_raw(std::string_view data) {
    ZStream deflater(ZStream::Mode::Deflate);
    auto failed = [] { return std::unexpected(pdf::CoreError::internal("There is not enough memory to compress the file.")); };
    if (!deflater.ready()) return failed();
    z_stream& z = deflater.stream();
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // deflateBound's room is enough for one call to finish the stream.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return failed();
    out.resize(z.total_out);
    return out;
}

}  // namespace

// Adds one entry to both buffers. The refusals all come before the first write to them, so a
// failed call leaves the writer as it was. `name` is written as given and must be UTF-8, because
// the header says it is; a name used twice gives two entries.
pdf::CoreResult<void> ZipWriter::add_file(std::string_view name, std::string_view data, bool compress) {
    if (count_ >= max_entries)
        return std::unexpected(
            pdf::CoreError::too_large("The document has too many parts to be saved in this format."));
    if (name.size() > 0xFFFF)
        return std::unexpected(pdf::CoreError::too_large("A part name is too long to be saved in this format."));
    const uint64_t offset = archive_.size();
    if (data.size() > max_field_value || offset > max_field_value)
        return std::unexpected(pdf::CoreError::too_large(kPackageTooLarge));
    // Declared outside the if because `stored` may be a view into it until the data is written.
    std::string deflated;
    if (compress) {
        auto packed = deflate_raw(data);
        if (!packed) return std::unexpected(packed.error());
        deflated = std::move(*packed);
    }
    const std::string_view stored = compress ? std::string_view(deflated) : data;
    // Checked again for the packed form, since Deflate can make data that does not compress
    // slightly larger.
    if (stored.size() > max_field_value) return std::unexpected(pdf::CoreError::too_large(kPackageTooLarge));

    // These 26 bytes are alike in both headers: 4 + 26 make the 30 of the local one, and 4 + 2 +
    // 26 + 10 + 4 the 46 of the central one.
    std::string shared;
    put16(shared, 20);      // version needed to extract
    put16(shared, 0x0800);  // the name is UTF-8
    put16(shared, compress ? 8 : 0);
    put16(shared, 0);       // 00:00:00
    put16(shared, 0x0021);  // 1980-01-01: the same entries always give the same bytes
    put32(shared, crc32_of(data));
    put32(shared, stored.size());
    put32(shared, data.size());
    put16(shared, name.size());
    put16(shared, 0);  // no extra field

    put32(archive_, local_header_signature);
    archive_ += shared;
    archive_ += name;
    archive_ += stored;

    put32(directory_, central_header_signature);
    put16(directory_, 20);  // version made by
    directory_ += shared;
    directory_.append(10, '\0');  // comment length, disk, internal and external attributes
    put32(directory_, offset);
    directory_ += name;
    ++count_;
    return {};
}

// Joins the entries, the directory and the end record, then empties the writer so that it can
// start a new archive. An error leaves the contents in place.
pdf::CoreResult<std::string> ZipWriter::finish() {
    const uint64_t offset = archive_.size();
    if (offset > max_field_value || directory_.size() > max_field_value)
        return std::unexpected(pdf::CoreError::too_large(kPackageTooLarge));
    std::string out = std::move(archive_);
    out += directory_;
    put32(out, end_record_signature);
    // The two zeros are disk numbers, and the count is written twice: for this disk and for the
    // whole archive.
    put16(out, 0);
    put16(out, 0);
    put16(out, count_);
    put16(out, count_);
    put32(out, directory_.size());
    put32(out, offset);
    put16(out, 0);
    // A moved-from string has no certain content, so it is cleared before it can be used again.
    archive_.clear();
    directory_.clear();
    count_ = 0;
    return out;
}

// ---- References between parts ---------------------------------------------------------

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Decodes %XX escapes; an incomplete or malformed one is copied as it stands, so "50%" stays
// "50%".
std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            // "%+A" is accepted as a sign before a single digit, like the number parsers.
            int hi = text[i + 1] == '+' ? 0 : hex_digit(text[i + 1]);
            int lo = hex_digit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    // Runs on the whole result, as one character may span several escapes: %C3%A9 is a single
    // letter of two bytes.
    return base::utf8_sanitise(bytes);
}

// Gives the package path that `reference` leads to, without a leading slash. `base_directory`
// needs its trailing slash, since the two are joined without one: "a/b/" and "../c.png" give
// "a/c.png".
std::string resolve_part_path(std::string_view base_directory, std::string_view reference) {
    // Cut before decoding, so that an escaped %23 stays a "#" in the name instead of starting a
    // fragment.
    reference = reference.substr(0, reference.find_first_of("#?"));
    std::string decoded = percent_decode(reference);
    std::string path;
    if (!decoded.empty() && decoded.front() == '/') {
        path = decoded.substr(1);
    } else {
        path.assign(base_directory);
        path += decoded;
    }
    // These are views into `path`, which must not change until `out` is built.
    std::vector<std::string_view> kept;
    std::string_view rest = path;
    while (true) {
        size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        if (segment == "..") {
            // A ".." with nothing left to remove is ignored, so "../../x" from "a/" gives "x". As
            // decoding came first, "%2E%2E" counts as ".." too.
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::string out;
    for (auto segment : kept) {
        if (!out.empty()) out += '/';
        out += segment;
    }
    return out;
}

// Gives the text before the first colon, as a view into `reference`, if it is made of scheme
// characters. "a/b:c" gives none because of the slash.
std::optional<std::string_view> uri_scheme(std::string_view reference) {
    size_t colon = reference.find(':');
    // One letter before the colon is not taken as a scheme, so a drive path such as "C:/a" gives
    // none.
    if (colon == std::string_view::npos || colon < 2) return std::nullopt;
    for (char c : reference.substr(0, colon)) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!ok) return std::nullopt;
    }
    return reference.substr(0, colon);
}

}  // namespace core::zip
