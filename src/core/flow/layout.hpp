// The state of one layout run: the output document being built and everything the layout
// operations share while a flow document is set into pages (fonts and their caches,
// pictures, links, headings, anchors), and the page every output page has.
#pragma once

#include "core/flow/font.hpp"
#include "core/flow/model.hpp"
#include "core/flow/output.hpp"
#include "core/pdf/geometry.hpp"

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace core::flow {

// An installed face per-character fallback may use; its coverage has bit k set when the
// face maps some character of the block k * 256 .. k * 256 + 255 (below U+30000 only).
struct FallbackFace {
    std::string family;  // the first family name
    std::string postscript_name;
    std::filesystem::path file;
    uint32_t index = 0;
    std::bitset<768> coverage;
    // The character map itself: each covered block's base with its 256 bits, by base.
    std::vector<std::pair<uint32_t, std::array<uint32_t, 8>>> blocks;
    int rank = 14;
    bool non_regular = false;

    bool has(char32_t c) const;
};

// Where a layout finds faces: the font database that family lookups use and the ranked
// fallback list. The system's unless a caller (a test) pins its own.
struct FontSource {
    const fonts::FontDatabase* database = nullptr;
    const std::vector<FallbackFace>* fallback = nullptr;
};

// The system database with its fallback list, built once per process on first use.
const FontSource& system_fonts();

struct StyleFontKey {
    std::optional<std::string> family;
    bool bold = false;
    bool italic = false;
    uint8_t generic_family = 0;
    friend bool operator==(const StyleFontKey&, const StyleFontKey&) = default;
};

struct StyleFontKeyHash {
    size_t operator()(const StyleFontKey& key) const;
};

struct PictureCacheEntry {
    bool placed = false;
    size_t picture = 0;
    uint32_t pixel_width = 0;
    uint32_t pixel_height = 0;
    std::string bytes;  // compared on a hit: equal hashes alone never make two pictures one
};

struct PendingLink {
    pdf::Rect box;  // page space
    pdf::ObjectId page;
    std::string anchor;
};

struct FlowHeading {
    std::string title;
    pdf::ObjectId page;
    double y = 0;
    uint8_t level = 1;
};

struct AnchorTarget {
    pdf::ObjectId page;
    double y = 0;
};

struct FlowLayout {
    OutputPdf output;
    std::vector<FlowFont> fonts;  // font 0 is the document's default font
    std::map<std::pair<std::string, uint32_t>, size_t> face_index;
    std::unordered_map<StyleFontKey, size_t, StyleFontKeyHash> style_cache;
    std::unordered_map<char32_t, std::pair<bool, size_t>> char_cache;
    std::vector<size_t> fallback_used;
    unsigned failed_searches = 0;
    std::set<std::string> scripts_without_face;  // ICU's names of the scripts no face had
    std::vector<pdf::ObjectId> pictures;
    std::unordered_map<uint64_t, std::vector<PictureCacheEntry>> picture_cache;  // by hash and length
    std::vector<PendingLink> pending_links;
    std::vector<FlowHeading> headings;
    std::unordered_map<std::string, AnchorTarget> anchors;
    PageFrame frame;
    const FontSource* source = nullptr;

    double content_width() const { return frame.content_width(); }
    double content_height() const { return frame.content_height(); }
};

// The name the built-in face is known by in the face map.
inline constexpr std::string_view builtin_face_name = "Ubuntu-Light";

// Starts a layout of the document: its page frame, a new output document and the default
// font (the first installed serif family, else the built-in face) as font 0. Fails only
// when no default font can be made.
pdf::CoreResult<FlowLayout> start_layout(const FlowDocument& doc, const FontSource& source = system_fonts());

}  // namespace core::flow
