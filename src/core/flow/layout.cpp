/*
 * Starts a layout run with its page frame, output document and default font, and hashes the keys
 * of the style font cache.
 */
#include "core/flow/layout.hpp"
#include "core/flow/fallback.hpp"

namespace core::flow {

size_t StyleFontKeyHash::operator()(const StyleFontKey& key) const {
    // The flags are shifted to separate bits: bold, italic and generic family 1 mix in 2, 4 and 8.
    size_t h = key.family ? std::hash<std::string>()(*key.family) : 0x9E3779B97F4A7C15ull;
    return h ^ (size_t(key.bold) << 1) ^ (size_t(key.italic) << 2) ^ (size_t(key.generic_family) << 3);
}

pdf::CoreResult<FlowLayout> start_layout(const FlowDocument& doc, const FontSource& source) {
    auto output = OutputPdf::create();
    if (!output) return std::unexpected(output.error());
    FlowLayout layout{std::move(*output)};
    layout.frame = page_frame(doc);
    // Only the address is kept, so the source must outlive the layout.
    layout.source = &source;

    std::optional<FlowFont> font;
    fonts::FaceData face;
    for (std::string_view family : fonts::family_candidates(fonts::FamilyKind::Serif)) {
        auto found = source.database->find_face(family, false, fonts::FaceStyle::Normal);
        if (!found) continue;
        if (auto made = new_flow_font(layout.output.document(), *found)) {
            font = std::move(*made);
            face = std::move(*found);
        }
        // The first family found decides: if its font cannot be made, the built-in face follows,
        // not the next family.
        break;
    }
    std::string key_name = face.name;
    if (!font) {
        face = fonts::builtin_face();
        auto made = new_flow_font(layout.output.document(), face);
        if (!made) return std::unexpected(made.error());
        font = std::move(*made);
        key_name = builtin_face_name;
    }
    layout.fonts.push_back(std::move(*font));
    layout.face_index.emplace(std::pair{key_name, face.index}, 0);
    return layout;
}

}  // namespace core::flow
