#include "core/compress/compress.hpp"

#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"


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

}  // namespace

bool worth_keeping(std::uint64_t old_size, std::uint64_t new_size) {
    return static_cast<double>(new_size) <= static_cast<double>(old_size) * 0.97;
}

pdf::CoreResult<Reduction> reduce_document(std::string_view bytes, const CompressLevel& level) {
    // Measured against the file as it is: a file that only a save with object streams and
    // compressed streams makes smaller is made smaller too, and no second save is spent on
    // measuring the old one.
    auto opened = pdf::open_pdf(bytes, std::nullopt);
    if (!opened) return std::unexpected(opened.error());
    pdf::PdfDocument& doc = opened->document;
    Reduction result;
    result.old_size = bytes.size();

    reduce_pictures(doc, level, result.pictures_seen, result.pictures_smaller, &result.unreadable_pictures);
    fold_identical_streams(doc);
    if (level.drop_piece_info) result.piece_data_kept = drop_piece_data(doc);

    // The one full write: the save itself is what is offered, so nothing is written twice
    // (once to measure, once to keep), and saving it later writes the same again.
    auto saved = pdf::save_owned_pdf(doc, std::nullopt);
    if (!saved) return std::unexpected(saved.error());
    result.new_size = saved->size();
    if (worth_keeping(result.old_size, result.new_size)) result.bytes = std::move(*saved);
    return result;
}

}  // namespace core::compress
