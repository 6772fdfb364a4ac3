// Breaking text into lines that fit a width in a Font.
#include "core/base/utf.hpp"
#include "core/fonts/fonts.hpp"

namespace core::fonts {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Breaks one piece, appending its lines.
void wrap_piece(const Font& font, std::string_view piece, double size, double max_width,
                std::vector<std::string>& lines) {
    auto width = [&](std::u32string_view t) { return font.text_width(base::utf32_to_utf8(t), size); };
    std::u32string current;
    for (std::string_view word_bytes : split(piece, ' ')) {
        std::u32string word = base::utf8_decode(word_bytes);
        std::u32string candidate = current.empty() ? word : current + U' ' + word;
        if (current.empty() || width(candidate) <= max_width) {
            current = std::move(candidate);
        } else {
            lines.push_back(base::utf32_to_utf8(current));
            current = std::move(word);
        }
        // A word wider than the line is cut into the longest prefixes that fit.
        while (current.size() >= 2 && width(current) > max_width) {
            size_t n = 1;
            for (size_t k = current.size() - 1; k >= 2; --k) {
                if (width(std::u32string_view(current).substr(0, k)) <= max_width) {
                    n = k;
                    break;
                }
            }
            lines.push_back(base::utf32_to_utf8(std::u32string_view(current).substr(0, n)));
            current.erase(0, n);
        }
    }
    lines.push_back(base::utf32_to_utf8(current));
}

}  // namespace

std::vector<std::string> wrap_lines(const Font& font, std::string_view text, double size, bool wrap,
                                    double max_width) {
    // A width that is not a number fails the comparison and turns wrapping off.
    const bool wrapping = wrap && max_width > 0;
    std::vector<std::string> lines;
    for (std::string_view piece : split(text, '\n')) {
        while (piece.ends_with('\r')) piece.remove_suffix(1);
        if (wrapping)
            wrap_piece(font, piece, size, max_width, lines);
        else
            lines.emplace_back(piece);
    }
    return lines;
}

}  // namespace core::fonts
