/*
 * Finds or loads the font for a glyph run and returns its index in the conversion's font list.
 * select_glyph_font looks in the cache first, then tries the package part as it stands, then with
 * its leading bytes unmasked, and last an installed or built-in face. Results of every route go
 * into one cache.
 */
#include "core/xps/glyph_fonts.hpp"
#include "core/base/utf.hpp"

#include "core/fonts/face.hpp"

#include <charconv>
#include <memory>

namespace core::xps {

// The key is the 32 hex digits in the last path segment before its first dot; dashes and braces
// are passed over. The bytes change in place, and as XOR undoes itself, a second call would mask
// them again.
bool deobfuscate_font(std::string_view part_name, std::string& bytes) {
    std::string_view segment = part_name.substr(part_name.rfind('/') + 1);
    segment = segment.substr(0, segment.find('.'));
    std::string digits;
    for (char c : segment) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    }
    if (digits.size() != 32 || bytes.size() < 32) return false;
    unsigned char key[16];
    for (size_t i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
    for (size_t i = 0; i < 16; ++i) {
        // The key runs backwards: byte 0 meets key byte 15, and the second 16 bytes repeat the
        // pattern.
        bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ key[15 - i]);
        bytes[16 + i] = static_cast<char>(static_cast<unsigned char>(bytes[16 + i]) ^ key[15 - i]);
    }
    return true;
}

namespace {

// fonts and font_from_package are parallel lists, so both must grow together for one index to
// serve both.
std::optional<size_t> add_font(XpsConversion& conversion, fonts::FaceData face, bool from_package) {
    auto font = fonts::Font::create(conversion.output.document(), std::move(face));
    if (!font) return std::nullopt;
    conversion.fonts.push_back(std::move(*font));
    conversion.font_from_package.push_back(from_package);
    return conversion.fonts.size() - 1;
}

std::optional<size_t> fallback_font(XpsConversion& conversion, bool bold, bool italic) {
    // Part keys contain a "#" and these do not, so the two kinds cannot collide in the shared
    // cache.
    const std::string key = std::string("fallback:") + (bold ? "b" : "") + (italic ? "i" : "");
    if (auto found = conversion.font_cache.find(key); found != conversion.font_cache.end()) return found->second;
    std::optional<fonts::FaceData> face;
    for (std::string_view family : {"Arial", "Segoe UI", "Helvetica", "Liberation Sans", "DejaVu Sans", "Noto Sans"}) {
        face = fonts::find_face(family, bold, italic ? fonts::FaceStyle::Italic : fonts::FaceStyle::Normal);
        if (face) break;
    }
    std::optional<size_t> result;
    if (face) result = add_font(conversion, std::move(*face), false);
    // Reached when no listed family is installed or the one found could not be loaded.
    if (!result) result = add_font(conversion, fonts::builtin_face(), false);
    conversion.font_cache[key] = result;
    return result;
}

}  // namespace

std::optional<size_t> select_glyph_font(XpsConversion& conversion, std::string_view base, std::string_view uri, bool bold,
                                        bool italic) {
    const size_t hash = uri.find('#');
    const std::string part = zip::resolve_part_path(base, uri.substr(0, hash));
    uint32_t index = 0;
    if (hash != std::string_view::npos) {
        std::string_view text = base::trim_unicode_white_space(uri.substr(hash + 1));
        if (text.starts_with('+')) text.remove_prefix(1);
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
        // A fragment such as "1x" parses as 1 but leaves text behind, so it falls back to face 0.
        if (ec != std::errc() || end != text.data() + text.size()) index = 0;
    }
    const std::string key = lower_ascii(part) + "#" + std::to_string(index);
    if (auto found = conversion.font_cache.find(key); found != conversion.font_cache.end()) return found->second;

    std::optional<size_t> result;
    auto bytes = read_part(conversion.package, part, max_font_part);
    if (bytes && conversion.budget.take(conversion.budget.fonts, XpsBudget::max_fonts, bytes->size())) {
        auto shared = std::make_shared<std::string>(std::move(*bytes));
        bool usable = fonts::ParsedFace::parse(shared, index).has_value();
        // Unmasking alters the shared bytes, so it must wait until the plain parse has failed.
        if (!usable && deobfuscate_font(part, *shared)) usable = fonts::ParsedFace::parse(shared, index).has_value();
        if (usable) result = add_font(conversion, fonts::FaceData{"XpsFont", shared, index}, true);
    }
    if (!result) result = fallback_font(conversion, bold, italic);
    // A missing result is stored as well, so the same face is not tried again for each run.
    conversion.font_cache[key] = result;
    return result;
}

}  // namespace core::xps
