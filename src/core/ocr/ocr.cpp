/*
 * Maps words recognised on a picture of a page back to page space and uses them in two ways: as
 * invisible glyphs merged into the text layer in memory, and as invisible text written into the
 * PDF. Pixel positions are divided by the picture's scale, then displayed_to_page undoes rotation
 * and crop box. page_text_from_words first runs drop_words_on_text against the text already there;
 * add_ocr_text writes what it is given without that filter. For each page add_ocr_text makes fonts
 * as words need them, collects text operators, embeds the fonts and only then appends the content
 * stream.
 */
#include "core/ocr/ocr.hpp"

#include "core/base/utf.hpp"
#include "core/content/content.hpp"
#include "core/content/page_scan.hpp"
#include "core/fonts/fonts.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace core::ocr {
namespace {

// Rotation must already be reduced to 0, 90, 180 or 270: 360, 450 or -90 lands in the default and
// counts as no turn.
int quarter_turns(int rotation) {
    switch (rotation) {
        case 90: return 1;
        case 180: return 2;
        case 270: return 3;
        default: return 0;
    }
}

}  // namespace

// Each case starts from the page corner shown at the top left and follows the page axes along
// which u and v run. On a crop box from (0, 0) to (612, 792), displayed point (10, 20) is page
// point (10, 772) unrotated and (20, 10) at rotation 90.
pdf::Point displayed_to_page(const pdf::PageGeometry& g, double u, double v) {
    const double x0 = g.crop_box.x0, y0 = g.crop_box.y0, x1 = g.crop_box.x1, y1 = g.crop_box.y1;
    switch (quarter_turns(g.rotation)) {
        case 1: return {v + x0, u + y0};
        case 2: return {x1 - u, v + y0};
        case 3: return {x1 - v, y1 - u};
        default: return {u + x0, y1 - v};
    }
}

std::pair<double, double> displayed_size(const pdf::PageGeometry& g) {
    double w = std::abs(g.crop_box.x1 - g.crop_box.x0), h = std::abs(g.crop_box.y1 - g.crop_box.y0);
    if (quarter_turns(g.rotation) % 2 == 1) std::swap(w, h);
    return {w, h};
}

double recognition_scale(const pdf::PageGeometry& geometry, double limit) {
    auto [w, h] = displayed_size(geometry);
    // The 1.0 keeps the division below defined for an empty crop box.
    double longest = std::max({w, h, 1.0});
    // For a longest side of 842 points, a limit of 2000 gives about 2.38; a limit of 4000 would
    // give 4.75 and is capped at about 4.17.
    return std::min(limit / longest, 300.0 / 72.0);
}

std::vector<RecognisedLine> drop_words_on_text(const std::vector<RecognisedLine>& lines, double scale,
                                               const render::PageText& text, const pdf::PageGeometry& geometry) {
    // The negated comparison also catches NaN, so the divisions below get a positive scale.
    if (!(scale >= 1e-6)) scale = 1e-6;
    // Pointers into text.lines. Lines made up only of recognised glyphs stay out, so words from an
    // earlier recognition do not block new ones.
    std::vector<const render::TextLine*> existing;
    for (const auto& line : text.lines)
        for (std::size_t i = line.start; i < line.end && i < text.glyphs.size(); ++i)
            if (!text.glyphs[i].recognised) {
                existing.push_back(&line);
                break;
            }
    std::vector<RecognisedLine> kept;
    for (const auto& line : lines) {
        RecognisedLine survivors;
        for (const auto& word : line) {
            if (!content::has_non_white_space(word.text) || word.box.empty()) continue;
            // Only the centre is tested: a word that merely touches a line of real text at its
            // edge stays.
            const pdf::Point middle = word.box.centre();
            pdf::Point centre = displayed_to_page(geometry, middle.x / scale, middle.y / scale);
            if (std::any_of(existing.begin(), existing.end(), [&](const auto* line) { return line->box.contains(centre); }))
                continue;
            survivors.push_back(word);
        }
        if (!survivors.empty()) kept.push_back(std::move(survivors));
    }
    return kept;
}

render::PageText page_text_from_words(const render::PageText& text, const ScanWords& words,
                                      const pdf::PageGeometry& geometry) {
    // New glyphs and lines are only appended to this copy, so the glyph indices held by the
    // existing lines stay valid.
    render::PageText merged = text;
    double scale = words.scale >= 1e-6 ? words.scale : 1e-6;
    for (const auto& line : drop_words_on_text(words.lines, scale, text, geometry)) {
        std::vector<render::Glyph> glyphs;
        for (const auto& word : line) {
            std::u32string chars = base::utf8_decode(word.text);
            if (chars.empty()) continue;
            // A space between words, so that the words of a line read apart.
            if (!glyphs.empty()) {
                const auto& last = glyphs.back();
                render::Glyph space;
                space.text = " ";
                // Quad corners run bottom left, bottom right, top right, top left as displayed.
                // The space therefore reaches from the right edge of the last glyph to the left
                // edge of this word.
                space.quad = {last.quad[1], displayed_to_page(geometry, word.box.x0 / scale, word.box.y1 / scale),
                              displayed_to_page(geometry, word.box.x0 / scale, word.box.y0 / scale), last.quad[2]};
                space.size = last.size;
                space.invisible = space.recognised = true;
                glyphs.push_back(space);
            }
            // Only the word has a box, so its width is shared equally among the characters. "abc"
            // in a box from 100 to 160 pixels has a step of 20; at scale 2 the "b" spans 120 to
            // 140 pixels, or 60 to 70 points.
            double step = word.box.width() / static_cast<double>(chars.size());
            for (std::size_t i = 0; i < chars.size(); ++i) {
                double left = (word.box.x0 + step * i) / scale, right = (word.box.x0 + step * (i + 1)) / scale;
                double top = word.box.y0 / scale, bottom = word.box.y1 / scale;
                render::Glyph glyph;
                glyph.text = base::utf32_to_utf8(std::u32string(1, chars[i]));
                glyph.quad = {displayed_to_page(geometry, left, bottom), displayed_to_page(geometry, right, bottom),
                              displayed_to_page(geometry, right, top), displayed_to_page(geometry, left, top)};
                glyph.size = bottom - top;
                glyph.invisible = glyph.recognised = true;
                glyphs.push_back(std::move(glyph));
            }
        }
        if (glyphs.empty()) continue;
        // Taken before the insert below: the new line covers the glyphs from start up to, but not
        // including, start + glyphs.size().
        std::size_t start = merged.glyphs.size();
        // One line per recognised line, whatever the gaps between its words.
        render::TextLine joined{pdf::kNoBounds, start, start + glyphs.size()};
        for (const auto& glyph : glyphs)
            for (const auto& corner : glyph.quad) joined.box = pdf::unite(joined.box, corner);
        merged.glyphs.insert(merged.glyphs.end(), glyphs.begin(), glyphs.end());
        merged.lines.push_back(joined);
    }
    return merged;
}

// ---- The invisible text layer ------------------------------------------------------------

namespace {

// A face that may be chosen for a word, and its font on the current page once a word needed it.
struct Candidate {
    fonts::FaceData face;
    std::optional<fonts::Font> font;
    std::string resource;
    // Set once the font could not be made or listed on the page, so later words do not try again.
    bool failed = false;
};

// The order is the order of preference, because add_ocr_text takes the first face that covers a
// word. Faces are compared by name in add, since several families may lead to the same face.
std::vector<Candidate> font_candidates() {
    std::vector<Candidate> out;
    auto add = [&](fonts::FaceData face) {
        if (std::any_of(out.begin(), out.end(), [&](const Candidate& c) { return c.face.name == face.name; })) return;
        out.push_back(Candidate{std::move(face), std::nullopt, {}, false});
    };
    std::optional<fonts::FaceData> first;
    for (std::string_view family : {"Arial", "Segoe UI", "Helvetica", "Liberation Sans", "DejaVu Sans", "Noto Sans"})
        if ((first = fonts::find_face(family, false, fonts::FaceStyle::Normal))) break;
    add(first ? std::move(*first) : fonts::builtin_face());
    for (std::string_view family : {"Segoe UI", "Arial Unicode MS", "Microsoft YaHei", "Yu Gothic", "Malgun Gothic",
                                    "Nirmala UI", "Leelawadee UI", "Ebrima", "Noto Sans", "Noto Sans CJK SC",
                                    "DejaVu Sans"})
        if (auto face = fonts::find_face(family, false, fonts::FaceStyle::Normal)) add(std::move(*face));
    // Always last, even when a family above already gave the same face.
    out.push_back(Candidate{fonts::builtin_face(), std::nullopt, {}, false});
    return out;
}

// Makes the font and lists it in the page's resources on first use; later calls return the stored
// outcome. True means that both font and resource are set.
bool make_font(pdf::PdfDocument& doc, pdf::ObjectId page, Candidate& candidate) {
    if (candidate.font) return true;
    if (candidate.failed) return false;
    auto font = fonts::Font::create(doc, candidate.face);
    if (!font) {
        candidate.failed = true;
        return false;
    }
    auto name = content::add_page_resource(doc, page, "Font", font->id());
    if (!name) {
        candidate.failed = true;
        return false;
    }
    candidate.resource = std::move(*name);
    candidate.font.emplace(std::move(*font));
    return true;
}

bool covers(const fonts::Font& font, std::string_view text) {
    for (char32_t c : base::utf8_decode(text)) {
        std::string one = base::utf32_to_utf8(std::u32string(1, c));
        // White space needs no glyph, so it does not rule a font out.
        if (content::has_non_white_space(one) && !font.has_glyph(c)) return false;
    }
    return true;
}

}  // namespace

pdf::CoreResult<std::uint64_t> add_ocr_text(pdf::PdfDocument& doc, const std::vector<OcrPage>& pages) {
    std::uint64_t total = 0;
    for (const auto& result : pages) {
        auto page = pdf::page_id(doc, result.page);
        if (!page) return std::unexpected(page.error());
        pdf::PageGeometry geometry = pdf::page_geometry(doc, *page);
        double scale = result.scale >= 1e-6 ? result.scale : 1e-6;
        // Built anew for each page: a resource name belongs to one page, and embedding uses the
        // font up.
        auto candidates = font_candidates();
        std::vector<const RecognisedWord*> words;
        for (const auto& line : result.lines)
            for (const auto& word : line) words.push_back(&word);

        std::string operators;
        std::uint64_t written = 0;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const RecognisedWord& word = *words[i];
            std::string text = base::utf8_sanitise(base::trim_unicode_white_space(word.text));
            if (text.empty() || !(word.box.width() > 0) || !(word.box.height() > 0)) continue;
            Candidate* chosen = nullptr;
            for (auto& candidate : candidates) {
                if (!make_font(doc, *page, candidate)) continue;
                if (covers(*candidate.font, text)) {
                    chosen = &candidate;
                    break;
                }
            }
            // No face covers the whole word, so the built-in face at the end takes it. The loop
            // has already tried to make its font; if that failed, the word is skipped.
            if (!chosen) chosen = &candidates.back();
            if (!chosen->font) continue;
            fonts::Font& font = *chosen->font;
            double upm = font.units_per_em();
            double h = word.box.height() / scale;
            double extent = std::max((font.ascender() - font.descender()) / upm, 0.5);
            // Size at which ascender to descender fills the box: 0.9 and -0.3 em make an extent of
            // 1.2, so a box 12 points high gets size 10.
            double size = std::clamp(h / extent, 1.0, 400.0);
            double width = font.text_width(text, size);
            if (!(width > 0)) continue;
            // Zero unless the clamp changed the size. A 600 point box with extent 1.2 wants size
            // 500, gets 400, fills 480 points and leaves 60 above and below.
            double slack = (h - extent * size) / 2;
            // Tz takes a percentage: a word 60 points wide that the font sets in 50 gets 120.
            double stretch = std::clamp(word.box.width() / scale / width * 100, 10.0, 1000.0);
            // Added after the width was measured, so the stretch fits the word alone and the space
            // falls past its box.
            if (i + 1 < words.size()) text += ' ';
            double x = word.box.x0 / scale;
            // Baseline below the page's top edge, negative because the layer's y runs upwards.
            // Size 10, an ascender of 0.9 em and a box top at 100 points give -109.
            double y = -(slack + size * font.ascender() / upm + word.box.y0 / scale);
            operators += "/" + chosen->resource + " " + pdf::write_number(size) + " Tf\n" + pdf::write_number(stretch) +
                         " Tz\n1 0 0 1 " + pdf::write_number(x) + " " + pdf::write_number(y) + " Tm\n" +
                         font.encode_text(text) + " Tj\n";
            ++written;
        }
        // Runs after the page's last encode_text. It takes in each font that was made, even one
        // passed over for every word, because the page's resources already name it.
        for (auto& candidate : candidates)
            if (candidate.font) {
                auto embedded = std::move(*candidate.font).embed(doc);
                candidate.font.reset();
                if (!embedded) return std::unexpected(embedded.error());
            }
        if (written > 0) {
            // Layer space: the displayed page's top-left corner at the origin, y upwards.
            pdf::Point origin = displayed_to_page(geometry, 0, 0);
            pdf::Point along = displayed_to_page(geometry, 1, 0);
            pdf::Point up = displayed_to_page(geometry, 0, -1);
            // Built from differences of mapped points, so rotation is handled in displayed_to_page
            // alone. Unrotated this is 1 0 0 1 x0 y1; rotation 90 gives 0 1 -1 0 x0 y0.
            pdf::Matrix layer = {along.x - origin.x, along.y - origin.y, up.x - origin.x,
                                     up.y - origin.y,    origin.x,           origin.y};
            // q and Q confine the matrix and the invisible render mode to this stream.
            std::string stream = "q\n" + content::matrix_operator(layer) + "BT\n3 Tr\n" + operators + "ET\nQ\n";
            if (auto appended = content::append_page_content(doc, *page, stream, false); !appended)
                return std::unexpected(appended.error());
        }
        total += written;
    }
    return total;
}

}  // namespace core::ocr
