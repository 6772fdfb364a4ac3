#include "platform/ocr/ocr.hpp"

#include "platform/util/util.hpp"

#include <tesseract/capi.h>


#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace platform::ocr {
namespace {

constexpr std::string_view kEngineFailed = "The text recognition engine could not read this page.";
constexpr std::string_view kBadImage = "The page picture handed to text recognition was incomplete.";
constexpr std::string_view kNoEngine =
    "Text recognition is not available: the text engine's library (libtesseract) is not installed.";

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Where the traineddata files are: the folder the engine is told, so that what is listed is
// what it loads.
std::optional<std::filesystem::path> tessdata_folder() {
    std::error_code ec;
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
        std::filesystem::path p(prefix);
        if (std::filesystem::is_directory(p / "tessdata", ec)) return p / "tessdata";
        if (std::filesystem::is_directory(p, ec)) return p;
    }
    for (const char* candidate : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                                  "/usr/share/tessdata", "/usr/local/share/tessdata"})
        if (std::filesystem::is_directory(candidate, ec)) return std::filesystem::path(candidate);
    return std::nullopt;
}

std::vector<std::string> installed_codes() {
    std::vector<std::string> codes;
    auto folder = tessdata_folder();
    if (!folder) return codes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(*folder, ec)) {
        if (entry.path().extension() != ".traineddata") continue;
        std::string code = entry.path().stem().string();
        // Orientation detection and the equation model are no languages.
        if (code == "osd" || code == "equ") continue;
        codes.push_back(code);
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

// ISO 639 names and two-letter codes from the iso-codes package, read once.
struct IsoEntry {
    std::string alpha_2;
    std::string name;
};

// The JSON file is a flat list of objects of string fields; reading those pairs needs no
// general parser.
std::map<std::string, IsoEntry> read_iso_639() {
    std::map<std::string, IsoEntry> table;
    std::ifstream in("/usr/share/iso-codes/json/iso_639-3.json");
    if (!in) return table;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    std::size_t at = 0;
    while ((at = text.find('{', at)) != std::string::npos) {
        std::size_t end = text.find('}', at);
        if (end == std::string::npos) break;
        std::string_view object(text.data() + at + 1, end - at - 1);
        std::map<std::string, std::string> fields;
        std::size_t pos = 0;
        for (;;) {
            std::size_t k0 = object.find('"', pos);
            if (k0 == std::string_view::npos) break;
            std::size_t k1 = object.find('"', k0 + 1);
            std::size_t v0 = k1 == std::string_view::npos ? k1 : object.find('"', k1 + 1);
            std::size_t v1 = v0 == std::string_view::npos ? v0 : object.find('"', v0 + 1);
            if (v1 == std::string_view::npos) break;
            fields[std::string(object.substr(k0 + 1, k1 - k0 - 1))] = std::string(object.substr(v0 + 1, v1 - v0 - 1));
            pos = v1 + 1;
        }
        if (auto a3 = fields.find("alpha_3"); a3 != fields.end())
            table[a3->second] = IsoEntry{fields["alpha_2"], fields["name"]};
        at = end + 1;
    }
    return table;
}

const std::map<std::string, IsoEntry>& iso_639() {
    static const std::map<std::string, IsoEntry> table = read_iso_639();
    return table;
}

Language describe(const std::string& code) {
    if (code == "chi_sim") return {"zh-Hans", code, "Chinese (Simplified)"};
    if (code == "chi_tra") return {"zh-Hant", code, "Chinese (Traditional)"};
    std::string base = code.substr(0, code.find('_'));
    std::string suffix = code.size() > base.size() ? code.substr(base.size() + 1) : std::string();
    const auto& table = iso_639();
    auto found = table.find(base);
    std::string tag = found != table.end() && !found->second.alpha_2.empty() ? found->second.alpha_2 : base;
    std::string name = found != table.end() && !found->second.name.empty() ? found->second.name : code;
    if (!suffix.empty()) {
        tag += "-" + suffix;
        name += " (" + suffix + ")";
    }
    return {tag, code, name};
}

// The text engine's library, opened at the first page recognised: most starts never need it.
#define PELAGRIN_TESS_CALLS(X)                                                                         \
    X(TessBaseAPICreate) X(TessBaseAPIDelete) X(TessBaseAPIEnd) X(TessBaseAPIInit2)                      \
    X(TessBaseAPISetPageSegMode) X(TessBaseAPISetImage) X(TessBaseAPISetSourceResolution)               \
    X(TessBaseAPIRecognize) X(TessBaseAPIClear) X(TessBaseAPIGetIterator) X(TessResultIteratorDelete)   \
    X(TessResultIteratorGetPageIterator) X(TessPageIteratorIsAtBeginningOf) X(TessPageIteratorBoundingBox) \
    X(TessResultIteratorGetUTF8Text) X(TessDeleteText) X(TessResultIteratorConfidence) X(TessResultIteratorNext)

struct TessCalls {
#define PELAGRIN_TESS_SLOT(name) decltype(&::name) name = nullptr;
    PELAGRIN_TESS_CALLS(PELAGRIN_TESS_SLOT)
#undef PELAGRIN_TESS_SLOT
    // From the engine's OpenMP runtime, which the library brings with it.
    void (*set_max_active_levels)(int) = nullptr;
};

// Null when the library or one of its calls is missing.
const TessCalls* tess_calls() {
    static const util::SharedLibrary library("libtesseract.so.5");
    static const std::optional<TessCalls> calls = []() -> std::optional<TessCalls> {
        TessCalls c;
#define PELAGRIN_TESS_BIND(name) if (!library.bind(c.name, #name)) return std::nullopt;
        PELAGRIN_TESS_CALLS(PELAGRIN_TESS_BIND)
#undef PELAGRIN_TESS_BIND
        if (!library.bind(c.set_max_active_levels, "omp_set_max_active_levels")) return std::nullopt;
        return c;
    }();
    return calls ? &*calls : nullptr;
}

// The engine with the languages it was made for; ended before it goes.
struct EngineDeleter {
    void operator()(TessBaseAPI* api) const {
        const TessCalls& tess = *tess_calls();
        tess.TessBaseAPIEnd(api);
        tess.TessBaseAPIDelete(api);
    }
};
using EnginePtr = std::unique_ptr<TessBaseAPI, EngineDeleter>;

struct CachedEngine {
    EnginePtr api;
    std::string languages;  // "eng+deu"
};
thread_local std::optional<CachedEngine> engine_cache;

struct TextDeleter {
    void operator()(char* text) const { tess_calls()->TessDeleteText(text); }
};
using TessText = std::unique_ptr<char, TextDeleter>;

struct IteratorDeleter {
    void operator()(TessResultIterator* it) const { tess_calls()->TessResultIteratorDelete(it); }
};
using IteratorPtr = std::unique_ptr<TessResultIterator, IteratorDeleter>;

// The "+"-joined codes to load for a request, or nothing when none is installed.
std::optional<std::string> languages_for(const std::optional<std::string>& tag) {
    auto installed = installed_codes();
    auto is_installed = [&](const std::string& code) {
        return std::find(installed.begin(), installed.end(), code) != installed.end();
    };
    if (tag) {
        auto code = engine_code(*tag);
        if (code && is_installed(*code)) return *code;
        return std::nullopt;
    }
    std::string joined;
    for (const auto& code : user_language_codes()) {
        if (!is_installed(code)) continue;
        if (!joined.empty()) joined += '+';
        joined += code;
    }
    if (!joined.empty()) return joined;
    if (!installed.empty()) return installed.front();
    return std::nullopt;
}

// `languages` as `languages_for` gives them.
util::Checked<TessBaseAPI*, OcrError> engine_for(const TessCalls& tess, const std::string& languages) {
    if (engine_cache && engine_cache->languages == languages) return engine_cache->api.get();
    auto folder = tessdata_folder();
    EnginePtr api(tess.TessBaseAPICreate());
    // The line recogniser alone: with language data that also holds the older classifier, the
    // default would load it and run both on every word. Data without it falls back by itself.
    if (!api || !folder || tess.TessBaseAPIInit2(api.get(), folder->c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        return std::unexpected(OcrError{std::string(kNoLanguage)});
    tess.TessBaseAPISetPageSegMode(api.get(), tesseract::PSM_AUTO);
    engine_cache = CachedEngine{std::move(api), languages};
    return engine_cache->api.get();
}

// The part of a grey picture that holds anything darker than paper, widened by `margin` on
// every side and kept inside the picture; nothing when the picture is blank.
struct InkBox {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom excluded
};

std::optional<InkBox> ink_box(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height,
                              std::uint32_t margin) {
    // Well above any threshold the engine picks between paper and ink, so that faint strokes
    // still count; a grey or noisy background only makes the box bigger.
    constexpr std::uint8_t kPaper = 224;
    std::optional<InkBox> box;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = grey.data() + static_cast<std::size_t>(y) * width;
        // A branch-free minimum first: most rows of a page are blank.
        std::uint8_t darkest = 255;
        for (std::uint32_t x = 0; x < width; ++x) darkest = std::min(darkest, row[x]);
        if (darkest >= kPaper) continue;
        auto dark = [](std::uint8_t v) { return v < kPaper; };
        if (!box) {
            auto first = static_cast<std::uint32_t>(std::find_if(row, row + width, dark) - row);
            box = InkBox{first, y, first + 1, y + 1};
        }
        auto left = static_cast<std::uint32_t>(std::find_if(row, row + box->left, dark) - row);
        box->left = std::min(box->left, left);
        const std::uint8_t* end = row + width;
        const std::uint8_t* from_right = std::find_if(std::reverse_iterator(end), std::reverse_iterator(row + box->right), dark).base();
        box->right = std::max(box->right, static_cast<std::uint32_t>(from_right - row));
        box->bottom = y + 1;
    }
    if (!box) return std::nullopt;
    box->left = box->left > margin ? box->left - margin : 0;
    box->top = box->top > margin ? box->top - margin : 0;
    box->right = std::min(width, box->right + margin);
    box->bottom = std::min(height, box->bottom + margin);
    return box;
}

}  // namespace

std::uint32_t max_image_dimension() {
    // The engine has no limit of its own; this bounds the memory of one page picture.
    return 10000;
}

std::vector<Language> available_languages() {
    std::vector<Language> languages;
    for (const auto& code : installed_codes()) languages.push_back(describe(code));
    return languages;
}

std::optional<std::string> engine_code(std::string_view tag) {
    std::string t = lower(tag);
    std::replace(t.begin(), t.end(), '_', '-');
    if (t.empty() || t == "c" || t == "posix") return std::nullopt;
    if (t.starts_with("chi-sim")) return "chi_sim";
    if (t.starts_with("chi-tra")) return "chi_tra";
    if (t.starts_with("zh")) {
        bool traditional = t.find("hant") != std::string::npos || t.find("-tw") != std::string::npos ||
                           t.find("-hk") != std::string::npos || t.find("-mo") != std::string::npos;
        return traditional ? "chi_tra" : "chi_sim";
    }
    std::string primary = t.substr(0, t.find('-'));
    if (primary.size() == 3 && std::all_of(primary.begin(), primary.end(), ::isalpha)) {
        // An engine code with a script suffix ("deu_latf") is kept whole.
        std::string underscored = std::string(tag);
        if (underscored.find('_') != std::string::npos && underscored.size() > 3) return lower(underscored);
        return primary;
    }
    if (primary.size() != 2) return std::nullopt;
    for (const auto& [alpha_3, entry] : iso_639())
        if (entry.alpha_2 == primary) return alpha_3;
    return std::nullopt;
}

std::vector<std::string> user_language_codes() {
    std::vector<std::string> tags;
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view rest(list);
        while (!rest.empty()) {
            auto colon = rest.find(':');
            tags.emplace_back(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (const char* lang = std::getenv("LANG"); lang && *lang) tags.emplace_back(lang);
    std::vector<std::string> codes;
    for (auto tag : tags) {
        tag = tag.substr(0, tag.find_first_of(".@"));
        // The C locale's messages are English.
        auto code = tag == "C" || tag == "POSIX" ? std::optional<std::string>("eng") : engine_code(tag);
        if (code && std::find(codes.begin(), codes.end(), *code) == codes.end()) codes.push_back(*code);
    }
    return codes;
}

util::Checked<std::vector<Line>, OcrError> recognize(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                     std::uint32_t height, std::optional<std::string> tag,
                                                     double pixels_per_inch) {
    if (width == 0 || height == 0) return std::vector<Line>{};
    if (rgba.size() / 4 / width < height) return std::unexpected(OcrError{std::string(kBadImage)});
    // Laid over white and turned grey: the engine thresholds one channel as it would all three.
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* p = &rgba[i * 4];
        unsigned a = p[3];
        auto over_white = [a](unsigned c) { return (c * a + 255 * (255 - a)) / 255; };
        grey[i] = static_cast<std::uint8_t>((over_white(p[0]) * 299 + over_white(p[1]) * 587 + over_white(p[2]) * 114) / 1000);
    }
    return recognize_grey(grey, width, height, std::move(tag), pixels_per_inch);
}

util::Checked<std::vector<Line>, OcrError> recognize_grey(std::span<const std::uint8_t> grey, std::uint32_t width,
                                                          std::uint32_t height, std::optional<std::string> tag,
                                                          double pixels_per_inch) {
    if (width == 0 || height == 0) return std::vector<Line>{};
    if (grey.size() / width < height) return std::unexpected(OcrError{std::string(kBadImage)});
    // The engine's OpenMP teams spin while they wait; on a busy machine that makes a page
    // take a minute instead of a second. The setting belongs to the calling thread, so each
    // recognising thread (the reader, the job) makes it for itself.
    const TessCalls* calls = tess_calls();
    if (!calls) return std::unexpected(OcrError{std::string(kNoEngine)});
    const TessCalls& tess = *calls;
    tess.set_max_active_levels(0);
    auto languages = languages_for(tag);
    if (!languages) return std::unexpected(OcrError{std::string(kNoLanguage)});
    const int resolution = static_cast<int>(std::clamp(pixels_per_inch, 70.0, 2400.0));
    // Thresholding and layout cost by the pixel, and a page's margins are most of its pixels:
    // the engine is handed only the ink, with a tenth of an inch of paper around it, read in
    // place (rows keep the whole picture's stride). Its boxes are then moved back. A blank
    // page needs no engine at all, not even started.
    auto ink = ink_box(grey, width, height, static_cast<std::uint32_t>(resolution / 10));
    if (!ink) return std::vector<Line>{};
    auto engine = engine_for(tess, *languages);
    if (!engine) return std::unexpected(engine.error());
    TessBaseAPI* api = *engine;
    const double dx = ink->left, dy = ink->top;
    tess.TessBaseAPISetImage(api, grey.data() + static_cast<std::size_t>(ink->top) * width + ink->left,
                             static_cast<int>(ink->right - ink->left), static_cast<int>(ink->bottom - ink->top), 1,
                             static_cast<int>(width));
    tess.TessBaseAPISetSourceResolution(api, resolution);
    if (tess.TessBaseAPIRecognize(api, nullptr) != 0) {
        tess.TessBaseAPIClear(api);
        return std::unexpected(OcrError{std::string(kEngineFailed)});
    }
    std::vector<Line> lines;
    // An empty page gives no iterator, or one without words: no text and no box below.
    IteratorPtr it(tess.TessBaseAPIGetIterator(api));
    if (it) {
        const TessPageIterator* page = tess.TessResultIteratorGetPageIterator(it.get());
        do {
            if (tess.TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_TEXTLINE) || lines.empty()) {
                if (lines.empty() || !lines.back().words.empty()) lines.emplace_back();
            }
            TessText text(tess.TessResultIteratorGetUTF8Text(it.get(), tesseract::RIL_WORD));
            float confidence = tess.TessResultIteratorConfidence(it.get(), tesseract::RIL_WORD);
            int l = 0, t = 0, r = 0, b = 0;
            if (!text || !tess.TessPageIteratorBoundingBox(page, tesseract::RIL_WORD, &l, &t, &r, &b)) continue;
            if (confidence < kMinConfidence) continue;
            lines.back().words.push_back(Word{text.get(), std::min(l, r) + dx, std::min(t, b) + dy,
                                              std::max(l, r) + dx, std::max(t, b) + dy, confidence});
        } while (tess.TessResultIteratorNext(it.get(), tesseract::RIL_WORD));
    }
    std::erase_if(lines, [](const Line& line) { return line.words.empty(); });
    tess.TessBaseAPIClear(api);
    return lines;
}

}  // namespace platform::ocr
