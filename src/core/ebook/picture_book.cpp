/*
 * Turns a list of named pictures into a PDF with one page per picture that can be drawn. The
 * entries are sorted first, so the pages and the list of skipped names follow the same natural
 * name order. Each picture then becomes an image object in the builder's document and a page
 * scaled to fit it. A skipped picture only raises a count, and the last step uses that count when
 * no page was made.
 */
#include "core/ebook/picture_book.hpp"

#include "core/base/utf.hpp"
#include "core/flow/picture.hpp"
#include "core/package/entries.hpp"
#include "core/pdf/objects.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace core::ebook {

bool is_picture_file(std::string_view bytes) {
    return bytes.starts_with("\x89PNG\r\n\x1A\n") || bytes.starts_with("\xFF\xD8\xFF");
}

// A side of 1,000 pixels gives 750 pt. The cap takes over above 19,200 pixels: 20,000 gives a
// scale of 0.72, so that side is exactly 14,400 pt. Both sides share the scale, which keeps the
// proportions.
double picture_page_scale(uint32_t width, uint32_t height) {
    return std::min(0.75, flow::max_page_side / std::max(width, height));
}

pdf::CoreResult<pdf::PdfDocument> finish_picture_book(flow::OutputPdf builder, size_t damaged,
                                                      std::string_view subject) {
    if (!builder.pages().empty()) return std::move(builder).finish();
    std::string text = fmt::format("{} has no pictures that can be shown.", subject);
    if (damaged > 0)
        text += fmt::format(" {} of its pictures are damaged or in a format that cannot be shown here.", damaged);
    return std::unexpected(pdf::CoreError::damaged(std::move(text)));
}

std::string pages_not_shown_note(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    constexpr size_t named = 5;
    std::string text = names.size() == 1 ? std::string("1 page could not be shown: ")
                                         : fmt::format("{} pages could not be shown: ", names.size());
    // Names may come from an archive in any encoding, so each is made valid UTF-8 first. Seven
    // names list five and end with " and 2 more".
    for (size_t i = 0; i < names.size() && i < named; ++i) text += (i ? ", " : "") + base::utf8_sanitise(names[i]);
    if (names.size() > named) text += fmt::format(" and {} more", names.size() - named);
    return text + ".";
}

pdf::CoreResult<pdf::PdfDocument> pictures_to_pdf(std::vector<package::PictureEntry> entries, std::string_view subject,
                                                  std::vector<std::string>* not_shown) {
    // Stable, so entries whose names compare equal keep the order they came in.
    std::stable_sort(entries.begin(), entries.end(), [](const package::PictureEntry& a, const package::PictureEntry& b) {
        return package::natural_name_order(a.name, b.name) < 0;
    });
    auto builder = flow::OutputPdf::create();
    if (!builder) return std::unexpected(builder.error());
    size_t damaged = 0;
    for (auto& entry : entries) {
        std::optional<flow::PictureObject> picture;
        if (entry.bytes) picture = flow::picture_xobject(builder->document(), *entry.bytes);
        // Each picture's bytes go as soon as its image object holds them.
        entry.bytes.reset();
        if (!picture) {
            ++damaged;
            if (not_shown) not_shown->push_back(entry.name);
            continue;
        }
        const double s = picture_page_scale(picture->width, picture->height);
        const double w = picture->width * s, h = picture->height * s;
        // An image fills the unit square, so the matrix stretches it to the whole page: 1000 x 500
        // pixels gives "750 0 0 375 0 0 cm".
        std::string content =
            fmt::format("q\n{} 0 0 {} 0 0 cm\n/Im0 Do\nQ\n", pdf::write_number(w), pdf::write_number(h));
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", builder->document().qpdf().getObject(picture->id));
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        builder->add_page(w, h, std::move(content), resources);
    }
    return finish_picture_book(std::move(*builder), damaged, subject);
}

}  // namespace core::ebook
