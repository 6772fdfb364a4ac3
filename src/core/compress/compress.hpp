// Making a document smaller without touching what it shows: pictures that hold more pixels
// than their placements need are resampled or re-encoded, and streams stored more than once
// are kept once. Both passes change the document in place and cannot fail as a whole: a page,
// picture or stream that cannot be handled is left as it was.
#pragma once

#include "core/pdf/document.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core::compress {

struct CompressLevel {
    double target_dpi = 150;
    std::uint8_t jpeg_quality = 75;
    bool reencode_jpegs = false;     // a JPEG that needs no resampling is written again
    bool jpeg_for_lossless = false;  // a picture that was not JPEG may become one
    bool drop_piece_info = true;     // page-piece data and thumbnails go (the job's step)
};

// "Light", "Balanced", "Strong".
inline constexpr std::array<CompressLevel, 3> kLevels = {{
    {220.0, 85, false, false, true},
    {150.0, 75, false, true, true},
    {96.0, 60, true, true, true},
}};

// A picture the level would change whose stream cannot be read; `page` is the first page
// (from 0) that places it.
struct UnreadablePicture {
    pdf::ObjectId id;
    std::size_t page = 0;
};

// Raises `seen` for every distinct picture some page places and `smaller` for every picture
// whose stream was replaced; `unreadable`, when given, gets the pictures left as they were
// because they could not be read, in object order.
void reduce_pictures(pdf::PdfDocument& doc, const CompressLevel& level, std::uint64_t& seen, std::uint64_t& smaller,
                     std::vector<UnreadablePicture>* unreadable = nullptr);

// A stream's bytes as stored, read without the object model's intermediate copies. Throws
// the object model's errors.
std::string stored_bytes(QPDFObjectHandle stream);

// The pixels each placement needs, from the unit square's corners in page space (points).
struct NeededPixels {
    double width = 0;
    double height = 0;
};
void note_placement(NeededPixels& needed, const std::array<std::array<double, 2>, 4>& corners, double target_dpi);

// A separable triangle filter, the vertical pass first; `components` samples per pixel.
std::vector<std::uint8_t> resample(const std::vector<std::uint8_t>& pixels, unsigned components, std::uint32_t width,
                                   std::uint32_t height, std::uint32_t new_width, std::uint32_t new_height);

// Keeps each set of identical streams (data as stored and dictionary) once: the one with the
// lowest object number stays and every reference reachable from the trailer is moved to it.
void fold_identical_streams(pdf::PdfDocument& doc);

// Streams held in a text form (ASCII85, ASCIIHex) or an old packing (LZW, RunLength), alone
// or chained with Flate, are deflated from what they decode to when that is shorter; a chain
// ending in a picture codec stays. Their decoded data stay exactly as they were. A small
// stream can decode to gigabytes (LZW and Flate allow ratios of a thousand and more), so one
// that decodes past `max_decoded` bytes stays too. Answers how many were recoded.
std::size_t recode_streams(pdf::PdfDocument& doc, std::size_t max_decoded = std::size_t{256} << 20);

struct Walk {
    std::vector<pdf::ObjectId> worklist;
    std::set<pdf::ObjectId> queued;
};
// Rewrites, inside the value, each reference to a folded stream to the one that stays, and
// queues every reference met (after rewriting) the first time.
void remap_references(pdf::PdfDocument& doc, QPDFObjectHandle value, const std::map<pdf::ObjectId, pdf::ObjectId>& fold,
                      Walk& walk);

}  // namespace core::compress

namespace core::compress {

// The whole reduction of a document's bytes: both passes and the recoding of wasteful
// streams, then page-piece data and thumbnails dropped when the level says so.
struct Reduction {
    std::uint64_t old_size = 0;  // the bytes as given
    std::uint64_t new_size = 0;  // what saving the reduced document writes
    std::uint64_t pictures_seen = 0;
    std::uint64_t pictures_smaller = 0;
    std::vector<UnreadablePicture> unreadable_pictures;
    // The catalog and pages whose page-piece data could not be read, and so stays.
    std::size_t piece_data_kept = 0;
    // How far the metadata the save refreshes (XMP packet, document information) grew; a
    // save of the file as it is would write the same.
    std::int64_t metadata_growth = 0;
    // The reduced document as saving writes it, only when it is smaller than the bytes as
    // given and worth keeping against them with the metadata counted alike.
    std::optional<std::string> bytes;
};
pdf::CoreResult<Reduction> reduce_document(std::string_view bytes, const CompressLevel& level);

// A file's size as the program shows it: whole kilobytes (at least 1) below a megabyte, else
// megabytes to one decimal.
std::string size_text(std::uint64_t bytes);

// Whether a new size is worth offering: smaller, by enough that the sizes as shown differ.
bool worth_keeping(std::uint64_t old_size, std::uint64_t new_size);
// Whether a reduction of a file is offered: its save is smaller than the file, and worth
// keeping against the file with the growth of the metadata the save refreshes added to it.
bool worth_offering(std::uint64_t old_size, std::uint64_t new_size, std::int64_t metadata_growth);

}  // namespace core::compress
