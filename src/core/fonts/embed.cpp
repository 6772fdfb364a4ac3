// The Font: making one from a face, encoding text into CIDs, and embedding the subset as
// a Type0 font with Identity-H, one CIDFont, a descriptor, widths and a ToUnicode CMap.
#include "core/base/utf.hpp"
#include "core/fonts/fonts.hpp"
#include "core/pdf/objects.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace core::fonts {

namespace {

// The font dictionary, font file, descriptor, CID map, CIDFont and CMap.
constexpr long long kObjectsPerFont = 6;

bool object_numbers_left(pdf::PdfDocument& doc, long long needed) {
    return static_cast<long long>(doc.qpdf().getObjectCount()) <= INT_MAX - needed;
}

std::string base_font_name(const std::string& name, uint32_t object_number, size_t glyph_count) {
    std::string kept;
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') kept += c;
    if (kept.empty()) kept = "Font";
    return subset_tag(object_number, glyph_count) + "+" + kept;
}

QPDFObjectHandle name_object(const std::string& name) { return QPDFObjectHandle::newName("/" + name); }

// A stream of the bytes, deflated when zlib manages it.
QPDFObjectHandle add_stream(pdf::PdfDocument& doc, QPDFObjectHandle dict, const std::string& data) {
    QPDFObjectHandle stream = doc.qpdf().newStream();
    if (auto packed = pdf::flate_compress(data))
        stream.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    else
        stream.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    for (const auto& key : dict.getKeys()) stream.getDict().replaceKey(key, dict.getKey(key));
    return stream;
}

// [first [w w ...] first [w ...] ...], one run per stretch of consecutive CIDs.
QPDFObjectHandle width_array(const std::map<uint32_t, UsedGlyph>& used) {
    std::vector<std::pair<uint32_t, std::vector<QPDFObjectHandle>>> runs;
    for (const auto& [cid, glyph] : used) {
        if (runs.empty() || cid != runs.back().first + runs.back().second.size()) runs.push_back({cid, {}});
        // std::round takes halves away from zero.
        runs.back().second.push_back(pdf::number_object(std::round(glyph.width)));
    }
    QPDFObjectHandle w = QPDFObjectHandle::newArray();
    for (auto& [first, widths] : runs) {
        w.appendItem(QPDFObjectHandle::newInteger(first));
        w.appendItem(QPDFObjectHandle::newArray(widths));
    }
    return w;
}

std::string to_unicode_cmap(const std::map<uint32_t, UsedGlyph>& used) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<uint32_t, const std::string*>> entries;
    for (const auto& [cid, glyph] : used)
        if (!glyph.text.empty()) entries.emplace_back(cid, &glyph.text);
    for (size_t start = 0; start < entries.size(); start += 100) {
        size_t count = std::min<size_t>(100, entries.size() - start);
        out += fmt::format("{} beginbfchar\n", count);
        for (size_t i = start; i < start + count; ++i) {
            out += fmt::format("<{:04X}> <", entries[i].first);
            std::string units = base::utf16be_encode(base::utf8_decode(*entries[i].second));
            for (unsigned char byte : units) out += fmt::format("{:02X}", byte);
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

}  // namespace

std::string subset_tag(uint32_t object_number, size_t glyph_count) {
    uint64_t seed = uint64_t{object_number} * 2654435761ULL + uint64_t{glyph_count};
    std::string tag;
    for (int i = 0; i < 6; ++i) {
        tag += static_cast<char>('A' + seed % 26);
        seed /= 26;
    }
    return tag;
}

Font::Font() { cid_of_ascii_.fill(UINT32_MAX); }
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

double Font::units_per_em() const { return face_->metrics().units_per_em; }
double Font::ascender() const { return face_->metrics().ascender; }
double Font::descender() const { return face_->metrics().descender; }
OutlineKind Font::outline() const { return face_->metrics().outline; }

pdf::CoreResult<Font> Font::create(pdf::PdfDocument& doc, FaceData face) {
    auto parsed = ParsedFace::parse(face.data, face.index);
    if (!parsed) return std::unexpected(pdf::CoreError::unreadable_part("font " + face.name, parsed.error()));
    // Whether a face may be embedded is decided by a trial subset alone.
    if (auto trial = subset_face(face.data, face.index, {0}); !trial)
        return std::unexpected(pdf::CoreError::unembeddable_part("font " + face.name, trial.error()));
    if (!object_numbers_left(doc, kObjectsPerFont))
        return std::unexpected(pdf::CoreError::too_large("the document has no object number left for a font"));

    Font font;
    font.name_ = std::move(face.name);
    font.data_ = std::move(face.data);
    font.face_index_ = face.index;
    font.face_ = std::make_unique<ParsedFace>(std::move(*parsed));
    // An empty dictionary holds the number until embedding: the object model drops every
    // dictionary entry whose value is null, references to null objects included.
    auto id = pdf::guarded([&]() -> pdf::CoreResult<pdf::ObjectId> {
        return doc.qpdf().makeIndirectObject(QPDFObjectHandle::newDictionary()).getObjGen();
    });
    if (!id) return std::unexpected(id.error());
    font.id_ = *id;
    // The missing glyph draws its box at its own width: at zero width every character the
    // face lacks would pile up on one spot.
    font.used_[font.cid_for(0)] = UsedGlyph{0, font.glyph_width(0), {}};
    return font;
}

uint32_t Font::cid_for(uint32_t glyph) {
    if (face_->metrics().outline == OutlineKind::Cff) return face_->cff_cid(glyph).value_or(glyph);
    auto [it, added] = cid_of_glyph_.try_emplace(glyph, static_cast<uint32_t>(cid_of_glyph_.size()));
    return it->second;
}

std::string Font::encode_text(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 + 4 * text.size());
    out += '<';
    auto append = [&](char32_t c) {
        if (c == U'\t' || c == 0xA0) c = U' ';
        uint32_t* known = c < 128 ? &cid_of_ascii_[c] : nullptr;
        uint32_t cid = 0;
        if (known && *known != UINT32_MAX) {
            cid = *known;
        } else if (auto it = known ? cid_of_char_.end() : cid_of_char_.find(c); it != cid_of_char_.end()) {
            cid = it->second;
        } else {
            uint32_t glyph = glyph_index(*face_, c).value_or(0);
            std::string one;
            if (glyph == 0) base::append_utf8(one, c);
            const auto missing = glyph == 0 ? missing_cid(one) : std::nullopt;
            cid = missing ? *missing : cid_for(glyph);
            if (!used_.contains(cid)) {
                UsedGlyph entry{glyph, face_->advance(glyph).value_or(0) / units_per_em() * 1000, {}};
                if (glyph != 0) base::append_utf8(entry.text, c);
                used_.emplace(cid, std::move(entry));
            }
            if (known) *known = cid;
            else cid_of_char_.emplace(c, cid);
        }
        if (cid > 0xFFFF) {
            out += fmt::format("{:04X}", cid);
            return;
        }
        const char hex[4] = {digits[cid >> 12], digits[(cid >> 8) & 15], digits[(cid >> 4) & 15], digits[cid & 15]};
        out.append(hex, 4);
    };
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char c : text) append(static_cast<char32_t>(c));
    } else {
        for (char32_t c : base::utf8_decode(text)) append(c);
    }
    out += '>';
    return out;
}

std::optional<uint32_t> Font::glyph_for(char32_t c) const { return glyph_index(*face_, c); }

double Font::glyph_width(uint32_t glyph) const {
    return face_->advance(glyph).value_or(0) / units_per_em() * 1000;
}

std::string Font::encode_glyph(uint32_t glyph, std::string_view text) {
    if (glyph >= face_->glyph_count()) glyph = 0;
    const uint32_t cid = cid_for(glyph);
    if (!used_.contains(cid)) used_.emplace(cid, UsedGlyph{glyph, glyph_width(glyph), glyph != 0 ? std::string(text) : std::string()});
    return fmt::format("{:04X}", cid);
}

// The missing glyph stands for every character the face lacks: each text it stands for gets
// a CID of its own that draws it, so the ToUnicode CMap gives that text back. A CFF face's
// CIDs are its own, so there the text has to travel beside the glyph.
std::optional<uint32_t> Font::missing_cid(std::string_view text) {
    if (text.empty() || face_->metrics().outline == OutlineKind::Cff) return std::nullopt;
    auto [at, added] = cid_of_missing_.try_emplace(std::string(text), 0);
    if (added) {
        const auto cid = static_cast<uint32_t>(cid_of_glyph_.size());
        cid_of_glyph_.emplace(kMissingGlyphKeys + cid, cid);  // keeps the CIDs one run
        used_.emplace(cid, UsedGlyph{0, glyph_width(0), std::string(text)});
        at->second = cid;
    }
    return at->second;
}

Font::EncodedCluster Font::encode_cluster(std::span<const uint32_t> glyphs, std::string_view text) {
    EncodedCluster out;
    if (glyphs.size() == 1 && glyphs[0] == 0) {
        if (auto cid = missing_cid(text)) {
            out.hex = fmt::format("{:04X}", *cid);
            out.text_mapped = true;
            return out;
        }
    }
    for (uint32_t glyph : glyphs)
        out.hex += encode_glyph(glyph, glyphs.size() == 1 ? text : std::string_view());
    if (glyphs.size() == 1 && glyphs[0] != 0 && glyphs[0] < face_->glyph_count()) {
        std::string& mapped = used_.at(cid_for(glyphs[0])).text;
        // A glyph first drawn inside a cluster of several glyphs has no text of its own yet.
        if (mapped.empty()) mapped = std::string(text);
        out.text_mapped = mapped == text;
    } else if (glyphs.size() > 1) {
        map_cluster_glyphs(glyphs, text);
    }
    return out;
}

// The cluster's text travels as ActualText, which not every reader takes; a glyph that
// stands for no text yet gets the character the face itself maps to it, so such readers find
// the letters rather than nothing. In a complex script a glyph the shaper made (a conjunct, a
// half form) has no character of its own: it takes what is left of the cluster's text.
void Font::map_cluster_glyphs(std::span<const uint32_t> glyphs, std::string_view text) {
    const std::u32string chars = base::utf8_decode(text);
    std::vector<bool> taken(chars.size(), false);
    std::vector<std::string*> open;
    for (uint32_t glyph : glyphs) {
        if (glyph == 0 || glyph >= face_->glyph_count()) continue;
        std::string& mapped = used_.at(cid_for(glyph)).text;
        if (!mapped.empty()) {
            // A glyph that already stands for one of the cluster's characters accounts for it.
            for (std::size_t i = 0; i < chars.size(); ++i)
                if (!taken[i] && mapped == base::utf32_to_utf8(std::u32string(1, chars[i]))) {
                    taken[i] = true;
                    break;
                }
            continue;
        }
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (taken[i] || glyph_for(chars[i]) != glyph) continue;
            base::append_utf8(mapped, chars[i]);
            taken[i] = true;
            break;
        }
        if (mapped.empty()) open.push_back(&mapped);
    }
    const bool complex = std::none_of(chars.begin(), chars.end(), [](char32_t c) { return c < 0x590; });
    if (open.empty() || !complex) return;
    for (std::size_t i = 0; i < chars.size(); ++i)
        if (!taken[i]) base::append_utf8(*open.front(), chars[i]);
}

double Font::text_width(std::string_view text, double size) const {
    if (needs_shaping(text))
        if (const Shaper* shaping = shaper()) return shaping->shape(text).width() / 1000 * size;
    double units = 0;
    for (char32_t c : base::utf8_decode(text)) units += face_->advance(glyph_index(*face_, c).value_or(0)).value_or(0);
    return units / units_per_em() * size;
}

bool Font::has_glyph(char32_t c) const { return face_ && glyph_index(*face_, c).has_value(); }

pdf::CoreResult<void> Font::embed(pdf::PdfDocument& doc) && {
    // Whatever happens, the font is spent.
    Font font = std::move(*this);
    if (!font.face_) return std::unexpected(font_embedding_failed(pdf::CoreError::internal("the font was already embedded")));

    std::vector<uint32_t> glyphs;
    for (const auto& [cid, glyph] : font.used_) glyphs.push_back(glyph.glyph);
    auto subset = subset_face(font.data_, font.face_index_, glyphs);
    if (!subset) return std::unexpected(font_embedding_failed(subset.error()));
    if (!object_numbers_left(doc, kObjectsPerFont - 1))
        return std::unexpected(font_embedding_failed(pdf::CoreError::too_large("the document has no object number left")));

    const FaceMetrics& m = font.face_->metrics();
    const bool cff = m.outline == OutlineKind::Cff;
    const double s = 1000.0 / m.units_per_em;
    const std::string base_font = base_font_name(font.name_, font.id_.getObj(), font.used_.size());
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        QPDFObjectHandle file_dict = QPDFObjectHandle::newDictionary();
        if (cff)
            file_dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/OpenType"));
        else
            file_dict.replaceKey("/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(subset->size())));
        QPDFObjectHandle font_file = add_stream(doc, file_dict, *subset);

        int flags = 4 + (m.fixed_pitch ? 1 : 0) + (m.italic ? 64 : 0);
        QPDFObjectHandle descriptor = doc.qpdf().makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /FontDescriptor >>"));
        descriptor.replaceKey("/FontName", name_object(base_font));
        descriptor.replaceKey("/Flags", QPDFObjectHandle::newInteger(flags));
        descriptor.replaceKey("/FontBBox", pdf::rect_to_array(m.bbox[0] * s, m.bbox[1] * s, m.bbox[2] * s, m.bbox[3] * s));
        descriptor.replaceKey("/ItalicAngle", pdf::number_object(m.italic_angle));
        descriptor.replaceKey("/Ascent", pdf::number_object(m.ascender * s));
        descriptor.replaceKey("/Descent", pdf::number_object(m.descender * s));
        descriptor.replaceKey("/CapHeight", pdf::number_object(m.cap_height * s));
        descriptor.replaceKey("/StemV", QPDFObjectHandle::newInteger(m.bold ? 140 : 80));
        descriptor.replaceKey(cff ? "/FontFile3" : "/FontFile2", font_file);

        QPDFObjectHandle cid_font = QPDFObjectHandle::parse(
            "<< /Type /Font /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 >>");
        cid_font.replaceKey("/Subtype", QPDFObjectHandle::newName(cff ? "/CIDFontType0" : "/CIDFontType2"));
        cid_font.replaceKey("/BaseFont", name_object(base_font));
        cid_font.replaceKey("/FontDescriptor", descriptor);
        cid_font.replaceKey("/W", width_array(font.used_));
        if (!cff) {
            // The subset keeps the face's glyph ids; CIDs are handed out in first-use order.
            bool identity = true;
            std::string map;
            for (const auto& [cid, glyph] : font.used_) {
                identity = identity && cid == glyph.glyph;
                map += static_cast<char>(glyph.glyph >> 8);
                map += static_cast<char>(glyph.glyph & 0xFF);
            }
            cid_font.replaceKey("/CIDToGIDMap", identity ? QPDFObjectHandle::newName("/Identity")
                                                         : add_stream(doc, QPDFObjectHandle::newDictionary(), map));
        }
        cid_font = doc.qpdf().makeIndirectObject(cid_font);

        QPDFObjectHandle cmap = add_stream(doc, QPDFObjectHandle::newDictionary(), to_unicode_cmap(font.used_));

        QPDFObjectHandle type0 = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>");
        type0.replaceKey("/BaseFont", name_object(base_font));
        type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid_font}));
        type0.replaceKey("/ToUnicode", cmap);
        doc.qpdf().replaceObject(font.id_, type0);
        return {};
    });
}

}  // namespace core::fonts
