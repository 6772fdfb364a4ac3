// Page marks written into page content: watermarks (a text or a picture, centred and turned)
// and headers and footers with page-number, page-count and date placeholders. Each mark is
// one block marked as a pagination artifact, so that it can be found again and taken off
// (`bates::remove_all_marks`).
#pragma once

#include "core/annots/annots.hpp"
#include "core/content/picture.hpp"
#include "core/pages/pages.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core::annots {

// The artifact subtypes of our own marks.
inline constexpr std::string_view kBatesSubtype = "BatesN";
inline constexpr std::string_view kWatermarkSubtype = "Watermark";
inline constexpr std::string_view kHeaderSubtype = "Header";
inline constexpr std::string_view kFooterSubtype = "Footer";

// Appends the bytes as a PDF string: literal when at least nine tenths are printable ASCII,
// else upper-case hexadecimal.
void pdf_string(std::string& out, std::string_view bytes);

// "/Artifact <</Type /Pagination /Subtype /{subtype}[ /Contents {text}]>> BDC\n"; the text
// (UTF-8) is written as PDF text, UTF-16BE when it is not all printable ASCII.
std::string mark_open(std::string_view subtype, std::optional<std::string_view> text);

struct TextWatermark {
    std::string text;  // lines separated by "\n"
    fonts::FaceData face;
    double size = 64;
    content::Colour colour;
};

struct PictureWatermark {
    content::DecodedPicture picture;
    std::uint32_t width = 0, height = 0;  // pixels
    double scale = 0.5;                   // the picture's width as a share of the displayed page width
};

struct Watermark {
    std::vector<std::uint64_t> pages;  // 0-based, stamped in this order
    std::variant<TextWatermark, PictureWatermark> content;
    double opacity = 1;
    double angle = 0;  // degrees, counter-clockwise as displayed
    bool behind = false;
};

// Stamps the watermark centred on each listed page as displayed; indices without a page are
// skipped. The font or picture is one object shared by all pages. The pages stamped.
pdf::CoreResult<std::uint64_t> stamp_watermark(pdf::PdfDocument& doc, const Watermark& watermark);

struct HeaderFooter {
    std::string text;  // may hold {page}, {pages} and {date}
    fonts::FaceData face;
    std::vector<std::uint64_t> pages;
    double margin = 28;
    double size = 10;
    std::int64_t offset = 0;  // added to each page's 1-based position and to the page count
    content::Colour colour;
    bool bottom = false;
    std::uint8_t align = 1;
    std::string date;  // what {date} becomes
};

// The text with every "{page}", then "{pages}", then "{date}" filled in.
std::string fill_placeholders(std::string_view text, std::int64_t page, std::int64_t pages, std::string_view date);

// Today in the system time zone, as YYYY-MM-DD.
std::string local_date_text();

// Writes the filled text at the top or bottom of each listed page as displayed, aligned
// between the side margins. The pages stamped.
pdf::CoreResult<std::uint64_t> stamp_header_footer(pdf::PdfDocument& doc, const HeaderFooter& request);

}  // namespace core::annots
