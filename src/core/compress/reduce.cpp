#include "core/compress/compress.hpp"

#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>


namespace core::compress {

namespace {

// Drops the page-piece data of the catalog and of each page, and the pages' thumbnails. Each
// object is tried on its own, so one that cannot be read keeps only its own data; their
// number is what the user is told was left in.
std::size_t drop_piece_data(pdf::PdfDocument& doc) {
    std::size_t kept = 0;
    auto drop = [&](auto&& work) {
        auto dropped = pdf::guarded([&]() -> pdf::CoreResult<void> {
            work();
            return {};
        });
        if (!dropped) ++kept;
    };
    drop([&] { doc.qpdf().getRoot().removeKey("/PieceInfo"); });
    // A page tree that cannot be walked keeps its pages' data, counted as one.
    drop([&] {
        for (const auto& id : pdf::page_ids(doc))
            drop([&] {
                auto page = doc.qpdf().getObject(id);
                if (!page.isDictionary()) return;
                page.removeKey("/Thumb");
                page.removeKey("/PieceInfo");
            });
    });
    return kept;
}

// The bytes of the metadata a full save writes afresh: the catalog's XMP stream as stored and
// the document information dictionary as written.
std::int64_t metadata_bytes(pdf::PdfDocument& doc) {
    std::int64_t total = 0;
    (void)pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto xmp = doc.qpdf().getRoot().getKey("/Metadata");
        if (xmp.isStream()) total += static_cast<std::int64_t>(stored_bytes(xmp).size());
        return {};
    });
    (void)pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto info = doc.trailer().getKey("/Info");
        if (info.isDictionary()) total += static_cast<std::int64_t>(info.unparseResolved().size());
        return {};
    });
    return total;
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t mebibyte = 1024 * 1024;
    if (bytes < mebibyte) {
        double kilobytes = std::max(1.0, std::nearbyint(static_cast<double>(bytes) / 1024));  // ties to even
        return fmt::format("{} KB", static_cast<std::uint64_t>(kilobytes));
    }
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / mebibyte);
}

bool worth_keeping(std::uint64_t old_size, std::uint64_t new_size) {
    // Any gain the user can read off the two sizes is worth the save that writes it.
    return new_size < old_size && size_text(new_size) != size_text(old_size);
}

bool worth_offering(std::uint64_t old_size, std::uint64_t new_size, std::int64_t metadata_growth) {
    // The save gives a file without XMP a packet and refreshes dates and producer; saving it
    // unreduced would write the same, so that growth counts on the old side too.
    const auto old_as_saved = static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, static_cast<std::int64_t>(old_size) + metadata_growth));
    return new_size < old_size && worth_keeping(old_as_saved, new_size);
}

pdf::CoreResult<Reduction> reduce_document(std::string_view bytes, const CompressLevel& level) {
    // Measured against the file as it is: a file that only a save with object streams and
    // compressed streams makes smaller is made smaller too, and no second save is spent on
    // measuring the old one; the metadata the save refreshes counts on both sides alike.
    auto opened = pdf::open_pdf(bytes, std::nullopt);
    if (!opened) return std::unexpected(opened.error());
    pdf::PdfDocument& doc = opened->document;
    // Bytes whose page tree is lost are reduced as opening repairs them, not saved pageless.
    auto tree = pdf::guarded([&]() -> pdf::CoreResult<bool> {
        return !pdf::page_tree_lost(doc) || pdf::rebuild_page_tree(doc);
    });
    if (tree && !*tree) return std::unexpected(pdf::CoreError::damaged());
    Reduction result;
    result.old_size = bytes.size();
    const std::int64_t old_metadata = metadata_bytes(doc);

    reduce_pictures(doc, level, result.pictures_seen, result.pictures_smaller, &result.unreadable_pictures);
    // Lossless: text forms and old packings are deflated, as a plain save that decodes would.
    recode_streams(doc);
    fold_identical_streams(doc);
    if (level.drop_piece_info) result.piece_data_kept = drop_piece_data(doc);

    // The one full write: the save itself is what is offered, so nothing is written twice
    // (once to measure, once to keep), and saving it later writes the same again.
    auto saved = pdf::save_owned_pdf(doc, std::nullopt);
    if (!saved) return std::unexpected(saved.error());
    result.new_size = saved->size();
    result.metadata_growth = metadata_bytes(doc) - old_metadata;
    if (worth_offering(result.old_size, result.new_size, result.metadata_growth)) result.bytes = std::move(*saved);
    return result;
}

}  // namespace core::compress
