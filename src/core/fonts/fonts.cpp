// The database of installed faces (over fontconfig), family lookup by the CSS matching
// rules, the built-in face and the fallback to it.
#include "core/base/utf.hpp"
#include "core/fonts/fonts.hpp"
#include "core/fonts/fontconfig.hpp"

#include <fontconfig/fontconfig.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <tuple>

namespace core::fonts {

namespace {

// fontconfig's configuration of the installed fonts, shared by whoever asks while it is held.
// fontconfig's own default would keep it, with every font cache it maps (0.8 MiB here), for
// the rest of the run.
std::atomic<std::shared_ptr<FcConfig>> g_configuration;
// Ticks of the steady clock at the latest request for the configuration. system_configuration
// writes it before it publishes a configuration, so whenever let_configuration_go_after finds one
// held, a real time stands here and not the initial 0.
std::atomic<std::chrono::steady_clock::rep> g_configuration_asked{0};

// Gives the held configuration or loads one and publishes it; null when fontconfig cannot load.
// Callers keep the returned shared_ptr for as long as they use anything fontconfig lends from it,
// because let_configuration_go_after may drop the global reference at any moment.
std::shared_ptr<FcConfig> system_configuration() {
    g_configuration_asked.store(std::chrono::steady_clock::now().time_since_epoch().count());
    if (auto held = g_configuration.load()) return held;
    std::shared_ptr<FcConfig> fresh(FcInitLoadConfigAndFonts(), FcConfigDeleter{});
    if (!fresh) return nullptr;
    // A null expected value makes the exchange succeed only while nothing is published; on failure
    // it is overwritten with the configuration that got there first, and `fresh` is destroyed on
    // return.
    std::shared_ptr<FcConfig> held;
    // Two threads asking at once both load it; the second keeps the first's.
    if (!g_configuration.compare_exchange_strong(held, fresh)) return held;
    return fresh;
}

// The order within each of these lists is the order of preference: load_family_font takes the
// first family that is installed and reads.
constexpr std::array<std::string_view, 6> kSansSerif = {"Arial",           "Segoe UI",    "Helvetica",
                                                        "Liberation Sans", "DejaVu Sans", "Noto Sans"};
constexpr std::array<std::string_view, 5> kSerif = {"Times New Roman", "Georgia", "Liberation Serif", "DejaVu Serif",
                                                    "Noto Serif"};
constexpr std::array<std::string_view, 4> kMonospace = {"Courier New", "Consolas", "Liberation Mono",
                                                        "DejaVu Sans Mono"};
// The last entry is a plain serif, reached when none of the script-like families before it can be
// loaded.
constexpr std::array<std::string_view, 8> kHandwriting = {"Segoe Script",  "Lucida Handwriting", "Brush Script MT",
                                                          "Ink Free",      "Comic Sans MS",      "URW Chancery L",
                                                          "Z003",          "DejaVu Serif"};

// Compared with a face's PostScript name, not its family name; builtin_face uses the path below
// when no listed face matches.
constexpr std::string_view kBuiltinName = "DejaVuSans";
constexpr const char* kBuiltinPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Accepts an extension written wholly in lower or wholly in upper case: "a.ttf" and "a.TTF" count,
// "a.Ttf" does not. Both list_faces and faces_covering filter with it, so listing and fallback
// agree on which files exist.
bool counted_extension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    for (std::string_view good : {".ttf", ".ttc", ".otf", ".otc"}) {
        std::string upper(good);
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(std::toupper(c)); });
        if (ext == good || ext == upper) return true;
    }
    return false;
}

// A number fontconfig may hold as an integer, a double or (for variable fonts) a range;
// a range gives the preferred value when it lies inside, else its nearest end.
std::optional<double> pattern_number(FcPattern* pattern, const char* object, double preferred) {
    // The value still belongs to the pattern and is not freed here.
    FcValue value;
    if (FcPatternGet(pattern, object, 0, &value) != FcResultMatch) return std::nullopt;
    switch (value.type) {
        case FcTypeInteger: return value.u.i;
        case FcTypeDouble: return value.u.d;
        case FcTypeRange: {
            double begin = 0, end = 0;
            if (!FcRangeGetDouble(value.u.r, &begin, &end)) return std::nullopt;
            // With 100 preferred, a range of 75 to 125 gives 100 and a range of 50 to 75 gives 75.
            return std::clamp(preferred, begin, end);
        }
        default: return std::nullopt;
    }
}

// Upright and weight 400, reading a weight that is neither integer nor double as regular.
bool regular_as_listed(FcPattern* pattern) {
    // FcPatternGetInteger leaves its output alone when the property is missing, so a face without
    // a slant reads as upright.
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
    double weight = FC_WEIGHT_REGULAR;
    FcValue value;
    if (FcPatternGet(pattern, FC_WEIGHT, 0, &value) == FcResultMatch)
        weight = value.type == FcTypeInteger ? value.u.i : value.type == FcTypeDouble ? value.u.d : weight;
    // fontconfig has its own weight scale, so the value is converted before the comparison: its
    // regular, 80, becomes 400, while its medium, 100, becomes 500 and fails.
    return slant == FC_SLANT_ROMAN && FcWeightToOpenTypeDouble(weight) == 400;
}

// The character map's blocks; nothing when the pattern has no character map.
std::optional<CharacterBlocks> character_blocks(FcPattern* pattern) {
    // Borrowed from the pattern, so it is not destroyed here.
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(pattern, FC_CHARSET, 0, &charset) != FcResultMatch) return std::nullopt;
    CharacterBlocks blocks;
    FcChar32 map[FC_CHARSET_MAP_SIZE];
    FcChar32 next = 0;
    // Each page covers 256 code points as eight 32-bit words. U+0041 is in the page with base 0,
    // at word 2, bit 1 (65 = 2 * 32 + 1). Pages come in ascending order, so stopping at the first
    // base from 0x30000 on keeps exactly planes 0 to 2, and the blocks end up sorted by base.
    for (FcChar32 base = FcCharSetFirstPage(charset, map, &next); base != FC_CHARSET_DONE && base < 0x30000;
         base = FcCharSetNextPage(charset, map, &next)) {
        if (std::any_of(std::begin(map), std::end(map), [](FcChar32 word) { return word != 0; })) {
            std::array<uint32_t, 8> bits{};
            std::copy(std::begin(map), std::end(map), bits.begin());
            blocks.emplace_back(base, bits);
        }
    }
    return blocks;
}

// Every face the database counts, with its character map when `with_blocks` (then faces
// without one are left out): reading character maps costs, and only fallback needs them.
std::vector<CoveredFace> list_faces(FcConfig* config, bool with_blocks) {
    // An empty pattern matches every font. The object set decides which properties the listed
    // patterns carry, so a property read further down must be named here too or it will always
    // look missing.
    FcPatternOwner pattern(FcPatternCreate());
    FcObjectSetOwner objects(FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_WIDTH, FC_SLANT, FC_FILE,
                                              FC_INDEX, nullptr));
    // Without this property character_blocks would find no map and every face would be skipped.
    if (with_blocks && !FcObjectSetAdd(objects.get(), FC_CHARSET)) return {};
    FcFontSetOwner set(FcFontList(config, pattern.get(), objects.get()));
    std::vector<CoveredFace> faces;
    if (!set) return faces;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        FcChar8* file = nullptr;
        int index = 0;
        // The strings fontconfig returns point into the set, which is freed on return; they are
        // copied into the face before that.
        if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
        if (FcPatternGetInteger(p, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        // Named instances of variable fonts carry their number above bit 16; hb-subset
        // cannot instance them, so only the default instance counts.
        if (index < 0 || index >= 0x10000) continue;
        CoveredFace covered;
        InstalledFace& face = covered.face;
        face.file = reinterpret_cast<const char*>(file);
        if (!counted_extension(face.file)) continue;
        face.index = static_cast<uint32_t>(index);
        if (with_blocks) {
            auto blocks = character_blocks(p);
            if (!blocks) continue;
            covered.blocks = std::move(*blocks);
            covered.regular = regular_as_listed(p);
        }
        FcChar8* text = nullptr;
        // A face can carry several family names, for instance in different languages. All are
        // kept, and FontDatabase::match accepts any of them, while family_names shows the first.
        for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &text) == FcResultMatch; ++n)
            face.families.emplace_back(reinterpret_cast<const char*>(text));
        if (FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &text) == FcResultMatch)
            face.postscript_name = reinterpret_cast<const char*>(text);
        // Stored on the OpenType scale, which choose_weight expects: fontconfig's bold, 200,
        // becomes 700. A variable font whose range includes regular is recorded as 400. A missing
        // weight leaves the field's default.
        if (auto w = pattern_number(p, FC_WEIGHT, FC_WEIGHT_REGULAR)) face.weight = FcWeightToOpenTypeDouble(*w);
        if (auto w = pattern_number(p, FC_WIDTH, FC_WIDTH_NORMAL)) face.width = *w;
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(p, FC_SLANT, 0, &slant);
        // Oblique has the larger constant in fontconfig (110 against 100 for italic), so it has to
        // be tested first.
        face.style = slant >= FC_SLANT_OBLIQUE ? FaceStyle::Oblique
                     : slant >= FC_SLANT_ITALIC ? FaceStyle::Italic
                                                : FaceStyle::Normal;
        faces.push_back(std::move(covered));
    }
    // Sorting brings equal file and index pairs together, which std::unique needs, and fixes the
    // order in which match settles ties, whatever order fontconfig lists the faces in.
    std::sort(faces.begin(), faces.end(), [](const CoveredFace& a, const CoveredFace& b) {
        return std::tie(a.face.file, a.face.index) < std::tie(b.face.file, b.face.index);
    });
    // A file reached twice (through two configured folders or a link) counts once.
    faces.erase(std::unique(faces.begin(), faces.end(),
                            [](const CoveredFace& a, const CoveredFace& b) {
                                return a.face.file == b.face.file && a.face.index == b.face.index;
                            }),
                faces.end());
    return faces;
}

// Takes just the face out of each entry; without blocks being asked for, the coverage fields were
// never filled.
std::vector<InstalledFace> installed_faces(FcConfig* config) {
    std::vector<InstalledFace> faces;
    for (CoveredFace& listed : list_faces(config, false)) faces.push_back(std::move(listed.face));
    return faces;
}

// Starts from an empty configuration rather than the system's, so the listing sees the fonts of
// these folders and no installed ones. The result of adding a folder is not checked: one that
// cannot be added contributes no faces. Null when fontconfig cannot create the configuration.
FcConfigOwner config_with_folders(const std::vector<std::filesystem::path>& folders) {
    FcConfigOwner config(FcConfigCreate());
    if (!config) return config;
    for (const auto& folder : folders)
        FcConfigAppFontAddDir(config.get(), reinterpret_cast<const FcChar8*>(folder.c_str()));
    return config;
}

// The CSS rule for weights: exact; from a desired weight in 400..500 the heavier ones up to
// 500, then lighter ones going down, then heavier ones above 500; below 400 lighter first;
// above 500 heavier first.
double choose_weight(double desired, const std::set<double>& available) {
    // The set must not be empty: the final dereferences below rely on at least one weight being
    // there.
    if (available.contains(desired)) return desired;
    // The exact weight is already ruled out, so the element before lower_bound is the nearest one
    // strictly below.
    auto lighter = [&]() -> std::optional<double> {
        auto it = available.lower_bound(desired);
        if (it == available.begin()) return std::nullopt;
        return *std::prev(it);
    };
    auto heavier = [&](double from) -> std::optional<double> {
        auto it = available.upper_bound(from);
        if (it == available.end()) return std::nullopt;
        return *it;
    };
    // For 400, the set {300, 500, 700} gives 500, {300, 700} gives 300 and {600, 700} gives 600.
    if (desired >= 400 && desired <= 500) {
        if (auto h = heavier(desired); h && *h <= 500) return *h;
        if (auto l = lighter()) return *l;
        // Nothing lies from the desired weight to 500 and nothing below it, so a non-empty set
        // must have a weight above 500.
        return *heavier(500);
    }
    // For 300, the set {100, 400} gives 100, though both are not equally near: direction counts
    // before distance.
    if (desired < 400) {
        if (auto l = lighter()) return *l;
        return *heavier(desired);
    }
    // For 700, the set {400, 900} gives 900 and {400, 600} gives 600, the nearest lighter one.
    if (auto h = heavier(desired)) return *h;
    return *lighter();
}

// Normal width: the narrower widths nearest first, then the wider ones.
double choose_width(const std::set<double>& available) {
    // Needs a non-empty set. {75, 87.5, 125} gives 87.5; {125, 150} has nothing narrower and gives
    // 125.
    if (available.contains(100)) return 100;
    auto it = available.lower_bound(100);
    if (it != available.begin()) return *std::prev(it);
    return *it;
}

// Walks a fixed order of preference per style. A slanted request tries the other slanted style
// before upright, and an upright request takes oblique before italic. The desired style itself
// comes back if the set holds none of the three.
FaceStyle choose_style(FaceStyle desired, const std::set<FaceStyle>& available) {
    std::array<FaceStyle, 3> order;
    switch (desired) {
        case FaceStyle::Italic: order = {FaceStyle::Italic, FaceStyle::Oblique, FaceStyle::Normal}; break;
        case FaceStyle::Oblique: order = {FaceStyle::Oblique, FaceStyle::Italic, FaceStyle::Normal}; break;
        default: order = {FaceStyle::Normal, FaceStyle::Oblique, FaceStyle::Italic}; break;
    }
    for (FaceStyle s : order)
        if (available.contains(s)) return s;
    return desired;
}

// Loads a whole file and returns it only if the face at `index` parses. The parsed face is a trial
// and is dropped at once; what the caller gets is the shared bytes. An unreadable file and an
// unparsable face both give nothing.
std::optional<FaceData> read_face(const std::filesystem::path& file, uint32_t index, std::string name) {
    auto bytes = pdf::read_file_bytes(file);
    if (!bytes) return std::nullopt;
    FaceData face{std::move(name), std::make_shared<const std::string>(std::move(*bytes)), index, file};
    if (!ParsedFace::parse(face.data, face.index)) return std::nullopt;
    return face;
}

}  // namespace

// The spans view constexpr arrays of static storage, so they stay valid for the whole run. A kind
// without its own case gets the sans-serif list.
std::span<const std::string_view> family_candidates(FamilyKind kind) {
    switch (kind) {
        case FamilyKind::Serif: return kSerif;
        case FamilyKind::Monospace: return kMonospace;
        case FamilyKind::Handwriting: return kHandwriting;
        default: return kSansSerif;
    }
}

// If no configuration loads, the database is empty: each match then fails and load_family_font
// ends at the built-in face. The faces hold copies of fontconfig's strings, so the configuration
// may be let go afterwards.
FontDatabase FontDatabase::from_system() {
    FontDatabase db;
    // The configuration every match against the system uses: a new one would parse each
    // configuration file and read each font cache a second time.
    if (auto config = system_configuration()) db.faces_ = installed_faces(config.get());
    return db;
}

FontDatabase FontDatabase::from_folders(const std::vector<std::filesystem::path>& folders) {
    FontDatabase db;
    if (auto config = config_with_folders(folders)) db.faces_ = installed_faces(config.get());
    return db;
}

// Results own their paths, names and blocks, so they outlive the configuration that is destroyed
// on return.
std::vector<CoveredFace> covered_faces_in(const std::vector<std::filesystem::path>& folders) {
    auto config = config_with_folders(folders);
    if (!config) return {};
    return list_faces(config.get(), true);
}

// Loads a configuration of its own instead of the shared one, so this call neither publishes one
// nor postpones the release of one already held.
std::vector<CoveredFace> system_covered_faces() {
    FcConfigOwner config(FcInitLoadConfigAndFonts());
    if (!config) return {};
    return list_faces(config.get(), true);
}

// Family names are compared exactly, including letter case. The returned pointer points into
// faces_ and is valid while that vector is unchanged.
const InstalledFace* FontDatabase::match(std::string_view family, bool bold, FaceStyle style) const {
    std::vector<const InstalledFace*> candidates;
    for (const auto& face : faces_)
        if (std::find(face.families.begin(), face.families.end(), family) != face.families.end())
            candidates.push_back(&face);
    // This return is what guarantees the non-empty sets that choose_width and choose_weight need;
    // each later step keeps at least the face its choice came from.
    if (candidates.empty()) return nullptr;

    // Width first, then style, then weight; each step narrows the candidates.
    std::set<double> widths;
    for (auto* f : candidates) widths.insert(f->width);
    double width = choose_width(widths);
    std::erase_if(candidates, [&](auto* f) { return f->width != width; });

    std::set<FaceStyle> styles;
    for (auto* f : candidates) styles.insert(f->style);
    FaceStyle chosen_style = choose_style(style, styles);
    // Style outranks weight: a bold upright request against an upright 400 and an italic 700 drops
    // the italic here and ends with the 400.
    std::erase_if(candidates, [&](auto* f) { return f->style != chosen_style; });

    std::set<double> weights;
    for (auto* f : candidates) weights.insert(f->weight);
    double weight = choose_weight(bold ? 700 : 400, weights);
    // Several faces may be left with the same weight; the first in order of file and index wins.
    for (auto* f : candidates)
        if (f->weight == weight) return f;
    return candidates.front();
}

// The PostScript name identifies the face where it has one, otherwise the requested family does.
// If the matched file cannot be read or parsed, no second-best face is tried.
std::optional<FaceData> FontDatabase::find_face(std::string_view family, bool bold, FaceStyle style) const {
    const InstalledFace* face = match(family, bold, style);
    if (!face) return std::nullopt;
    std::string name = face->postscript_name.empty() ? std::string(family) : face->postscript_name;
    return read_face(face->file, face->index, std::move(name));
}

// Always returns a face: a family that is missing or fails to read is passed over, and the
// built-in face ends the search.
FaceData FontDatabase::load_family_font(FamilyKind kind, bool bold, FaceStyle style) const {
    for (std::string_view family : family_candidates(kind))
        if (auto face = find_face(family, bold, style)) return std::move(*face);
    return builtin_face();
}

std::vector<std::string> FontDatabase::family_names() const {
    std::vector<std::pair<std::string, std::string>> keyed;  // lower-case form, name
    for (const auto& face : faces_) {
        // Names starting with "." are the system's private faces, not for font pickers.
        if (face.families.empty() || face.families.front().starts_with('.')) continue;
        // ICU lowers letters beyond ASCII as well. The lower-case form serves as the sort key, so
        // "arial" sorts next to "Arial" and not after "Zapf"; the name shown keeps its own case.
        std::string lower;
        icu::UnicodeString::fromUTF8(face.families.front()).toLower().toUTF8String(lower);
        keyed.emplace_back(std::move(lower), face.families.front());
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Names that differ only in letter case are different families and both stay.
    keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.second == b.second; }),
                keyed.end());
    std::vector<std::string> names;
    for (auto& [lower, name] : keyed) names.push_back(std::move(name));
    return names;
}

// Drops the shared configuration once nobody has asked for it for `rest`. Before that it returns
// the moment at which the rest would end, so the caller can try again then; nothing means none is
// held by the global any more or another thread has just replaced it. Threads still using the
// configuration keep it alive through their own shared_ptr.
std::optional<std::chrono::steady_clock::time_point> let_configuration_go_after(
    std::chrono::steady_clock::duration rest) {
    auto held = g_configuration.load();
    if (!held) return std::nullopt;
    const std::chrono::steady_clock::time_point asked{
        std::chrono::steady_clock::duration(g_configuration_asked.load())};
    // Each new request moves this moment on: asked at 10 s with a rest of 5 s, a call at 12 s
    // returns 15 s.
    if (std::chrono::steady_clock::now() < asked + rest) return asked + rest;
    // One made again meanwhile by another thread stays.
    g_configuration.compare_exchange_strong(held, nullptr);
    return std::nullopt;
}

// Built on first use, once even if several threads arrive together, and never refreshed: fonts
// installed later are not seen in this run. Pointers that match gives out from it therefore stay
// valid.
const FontDatabase& font_database() {
    static const FontDatabase db = FontDatabase::from_system();
    return db;
}

std::optional<FaceData> find_face(std::string_view family, bool bold, FaceStyle style) {
    return font_database().find_face(family, bold, style);
}

FaceData load_family_font(FamilyKind kind, bool bold, FaceStyle style) {
    return font_database().load_family_font(kind, bold, style);
}

const std::vector<std::string>& installed_families() {
    static const std::vector<std::string> names = font_database().family_names();
    return names;
}

const std::vector<std::string>& installed_family_names() { return installed_families(); }

// Asks fontconfig which installed family it would use for a name such as "monospace". FcFontMatch
// picks the closest face there is, so an unknown name usually still gives some family rather than
// nothing.
std::optional<std::string> generic_family(std::string_view generic) {
    // The string_view need not end in a null character, so a temporary string supplies one; it
    // lives until the parse is over.
    FcPatternOwner pattern(FcNameParse(reinterpret_cast<const FcChar8*>(std::string(generic).c_str())));
    const auto config = system_configuration();
    if (!pattern || !config) return std::nullopt;
    // fontconfig requires both substitutions before matching: first the configured rules, which
    // turn generic names into real families, then defaults for what is still unset.
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    FcPatternOwner match(FcFontMatch(config.get(), pattern.get(), &result));
    FcChar8* family = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch) return std::nullopt;
    // Copied because the text belongs to `match`, which is freed on return.
    return std::string(reinterpret_cast<const char*>(family));
}

namespace {

// What the pattern tells about a face without opening its file. The name stays empty when
// fontconfig has none, and face_for_text then uses the file's stem.
struct CoveringFace {
    FaceLocation location;
    std::string postscript_name;
};

// The outline faces whose character map has every one of the characters, in the order
// fontconfig sorts them for `family` (fontconfig alone would substitute faces without them);
// at most `limit` of them.
std::vector<CoveringFace> faces_covering(const std::vector<char32_t>& chars, std::string_view family, size_t limit) {
    std::vector<CoveringFace> out;
    const auto config = system_configuration();  // outlives the sorted set, which it backs
    FcPatternOwner pattern(FcPatternCreate());
    // A raw handle without an owner, released by hand on the early return and at the end; a new
    // return in between has to release it too.
    FcCharSet* wanted = FcCharSetCreate();
    if (!config || !pattern || !wanted) {
        if (wanted) FcCharSetDestroy(wanted);
        return out;
    }
    for (char32_t c : chars) FcCharSetAddChar(wanted, c);
    // The pattern takes its own reference, so `wanted` remains ours to destroy and can be used for
    // the subset test below.
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(std::string(family).c_str()));
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // FcFalse turns trimming off. Trimming drops a face that adds no characters to those before
    // it, so if one face had "a" and the next "b", a later face with both could vanish, and that
    // is the one needed here.
    FcFontSetOwner sorted(FcFontSort(config.get(), pattern.get(), FcFalse, nullptr, &result));
    for (int i = 0; sorted && i < sorted->nfont && out.size() < limit; ++i) {
        FcPattern* p = sorted->fonts[i];
        FcCharSet* charset = nullptr;
        FcChar8* file = nullptr;
        FcChar8* name = nullptr;
        int index = 0;
        // Sorting only ranks faces by how well they fit; this test is what demands every
        // character.
        if (FcPatternGetCharSet(p, FC_CHARSET, 0, &charset) != FcResultMatch || !FcCharSetIsSubset(wanted, charset))
            continue;
        if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
        if (FcPatternGetInteger(p, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        std::filesystem::path path = reinterpret_cast<const char*>(file);
        // The same limits on index and extension as in list_faces.
        if (index < 0 || index >= 0x10000 || !counted_extension(path)) continue;
        CoveringFace face{FaceLocation{std::move(path), static_cast<uint32_t>(index)}, {}};
        if (FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch)
            face.postscript_name = reinterpret_cast<const char*>(name);
        out.push_back(std::move(face));
    }
    FcCharSetDestroy(wanted);
    return out;
}

}  // namespace

// Answers from fontconfig's data alone and does not open the file, so the face found may still
// fail to parse.
std::optional<FaceLocation> face_covering(char32_t ch, std::string_view family) {
    auto faces = faces_covering({ch}, family, 1);
    if (faces.empty()) return std::nullopt;
    return std::move(faces.front().location);
}

// Gives a replacement that covers the whole text, or nothing. Nothing has two meanings: `face`
// already has every drawn character, or no covering face could be read.
std::optional<FaceData> face_for_text(const FaceData& face, std::string_view family, std::string_view text) {
    auto parsed = ParsedFace::parse(face.data, face.index);
    std::vector<char32_t> wanted;
    bool lacking = false;
    for (char32_t c : base::utf8_decode(text)) {
        const auto type = u_charType(static_cast<UChar32>(c));
        // Spaces, controls and format characters (joiners, direction marks) draw nothing.
        if (u_isUWhiteSpace(static_cast<UChar32>(c)) || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) continue;
        // Every drawn character is collected, not just the lacking ones, because the replacement
        // must set the entire text by itself.
        wanted.push_back(c);
        // A face that does not parse lacks every drawn character, yet text made of spaces alone
        // still asks for no replacement.
        if (!parsed || !glyph_index(*parsed, c)) lacking = true;
    }
    if (!lacking) return std::nullopt;
    // A face that cannot be read is passed over for the next.
    for (auto& found : faces_covering(wanted, family, 4)) {
        std::string name = found.postscript_name.empty() ? found.location.file.stem().string() : found.postscript_name;
        if (auto read = read_face(found.location.file, found.location.index, std::move(name))) return read;
    }
    return std::nullopt;
}

// The file is looked up and read once per run, and all callers share those bytes. If reading
// fails, the empty string is kept for the rest of the run as well.
FaceData builtin_face() {
    static const FontBytes bytes = [] {
        std::filesystem::path file = kBuiltinPath;
        for (const auto& face : font_database().faces())
            if (face.postscript_name == kBuiltinName && face.index == 0) {
                file = face.file;
                break;
            }
        auto read = pdf::read_file_bytes(file);
        return std::make_shared<const std::string>(read ? std::move(*read) : std::string());
    }();
    return FaceData{std::string(kBuiltinName), bytes, 0};
}

// The error from the first attempt is dropped; the caller sees an error only if the built-in face
// fails too, and then it is that one's. `face` has been moved from by then and must not be used
// again.
pdf::CoreResult<Font> font_or_fallback(pdf::PdfDocument& doc, FaceData face) {
    auto font = Font::create(doc, std::move(face));
    if (font) return font;
    return Font::create(doc, builtin_face());
}

}  // namespace core::fonts
