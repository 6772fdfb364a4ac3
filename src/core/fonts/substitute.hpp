// The installed face that stands in for a PDF font when a paragraph is rewritten, and the
// fonts the new text is set in: that face, a fallback for the characters it lacks, and the
// advance of every character.
#pragma once

#include "core/fonts/fonts.hpp"
#include "core/render/render.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace core::fonts {

// Alphanumeric characters only, lower-cased ("Times New Roman" gives "timesnewroman").
std::string normalize_font_name(std::string_view name);
// The normalized family has at least 4 bytes and the key begins with it.
bool family_is_prefix(std::string_view key, std::string_view family);

// A face close to the PDF font `name` (subset tag allowed) and the paragraph's style;
// the built-in face when nothing else is found.
FaceData substitute_family(const std::optional<std::string>& name, const render::GlyphStyle& style,
                           const FontDatabase& db);
FaceData substitute_family(const std::optional<std::string>& name, const render::GlyphStyle& style);

// The typographic family (name 16), else the family (name 1), else the PostScript name.
std::string face_family_name(const FaceData& face);

struct CharAdvance {
    double advance = 0;  // em, whole thousandths: what the text is measured and set with
    bool use_fallback = false;
    bool shown = false;
    double own = 0;  // em: the face's own advance, before `ParagraphFonts::scale`
};

enum class CurrentFont : std::uint8_t { Main = 0, Fallback = 1, None = 2 };

struct ParagraphFonts {
    Font main;
    std::string main_resource;
    std::string family;
    std::optional<Font> fallback;
    std::string fallback_resource;
    std::map<char32_t, CharAdvance> advances;
    CurrentFont current = CurrentFont::None;
    // The text may be set in metrics other than the face's own (those a paragraph showed):
    // its glyphs are then drawn widened by `scale` and placed at `advances`, with `kerning`
    // (em) between the pairs it lists.
    double scale = 1;
    std::map<std::pair<char32_t, char32_t>, double> kerning;

    double text_width(std::string_view text, double size) const;
    std::size_t count_unshown(std::string_view text) const;
    const CharAdvance* entry(char32_t c) const;
    // Writes both fonts into the document; the first failure is returned.
    pdf::CoreResult<void> embed(pdf::PdfDocument& doc) &&;
};

// Loads the face (the built-in one when it cannot be), lists it in the page's Font
// resources, and adds a fallback face for the characters of `text` it lacks when an
// installed face has them.
pdf::CoreResult<ParagraphFonts> load_substitute_font(pdf::PdfDocument& doc, pdf::ObjectId page, FaceData face,
                                                     std::string_view text, const FontDatabase& db);
pdf::CoreResult<ParagraphFonts> load_substitute_font(pdf::PdfDocument& doc, pdf::ObjectId page, FaceData face,
                                                     std::string_view text);

}  // namespace core::fonts
