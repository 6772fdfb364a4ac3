#include "core/compress/compress.hpp"

#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include <future>

namespace core::compress {

bool worth_keeping(std::uint64_t old_size, std::uint64_t new_size) {
    return static_cast<double>(new_size) <= static_cast<double>(old_size) * 0.97;
}

pdf::CoreResult<Reduction> reduce_document(std::string_view bytes, const CompressLevel& level) {
    // The old size is a save of a second reading of the same bytes, made while the pictures
    // are worked on.
    auto old_size = std::async(std::launch::async, [bytes]() -> pdf::CoreResult<std::uint64_t> {
        auto untouched = pdf::open_pdf(bytes, std::nullopt);
        if (!untouched) return std::unexpected(untouched.error());
        return pdf::opened_saved_size(untouched->document);
    });
    auto opened = pdf::open_pdf(bytes, std::nullopt);
    if (!opened) return std::unexpected(opened.error());
    pdf::PdfDocument& doc = opened->document;
    Reduction result;

    reduce_pictures(doc, level, result.pictures_seen, result.pictures_smaller, &result.unreadable_pictures);
    fold_identical_streams(doc);
    if (level.drop_piece_info) {
        try {
            doc.qpdf().getRoot().removeKey("/PieceInfo");
        } catch (const std::exception&) {
        }
        try {
            for (const auto& id : pdf::page_ids(doc)) {
                auto page = doc.qpdf().getObject(id);
                if (!page.isDictionary()) continue;
                page.removeKey("/Thumb");
                page.removeKey("/PieceInfo");
            }
        } catch (const std::exception&) {
        }
    }

    auto before = old_size.get();
    if (!before) return std::unexpected(before.error());
    result.old_size = *before;
    auto after = pdf::saved_size(doc);
    if (!after) return std::unexpected(after.error());
    result.new_size = *after;
    if (!worth_keeping(result.old_size, result.new_size)) return result;
    auto serialised = pdf::serialize_pdf(doc);
    if (!serialised) return std::unexpected(serialised.error());
    result.bytes = std::move(*serialised);
    return result;
}

}  // namespace core::compress
