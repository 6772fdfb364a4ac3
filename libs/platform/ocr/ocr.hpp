// The system's text recognition engine (Tesseract here) behind a small interface: an RGBA
// picture in, lines of words with their boxes in pixels out. Each thread keeps its own
// engine, made at its first recognition and kept for the language it was made for.
#pragma once

#include "platform/util/util.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ocr {

// Box in pixels of the recognised picture, origin at its top-left corner, y downwards;
// x0 <= x1 and y0 <= y1.
struct Word {
    std::string text;  // UTF-8
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float confidence = 0;  // 0 to 100
};

// Never empty.
struct Line {
    std::vector<Word> words;
};

// A recognition language: the BCP-47 tag the program passes around, the engine's own code
// and the name people know it by.
struct Language {
    std::string tag;           // "en", "de", "zh-Hans"
    std::string code;          // "eng", "deu", "chi_sim"
    std::string display_name;  // "English"
};

struct OcrError {
    std::string text;  // one sentence for the user
};

inline constexpr std::string_view kNoLanguage =
    "No OCR language is installed. Install one with your system's package manager (the package "
    "tesseract-ocr- followed by the language's code, for example tesseract-ocr-eng).";

// Words the engine is less sure of than this are dropped: on drawings it reads lines and
// curves as short words of low confidence.
inline constexpr float kMinConfidence = 60;

// The longest picture side handed to the engine; callers render at most this minus 2.
std::uint32_t max_image_dimension();

// The installed languages, in the order of their codes; empty when none is installed.
std::vector<Language> available_languages();

// The engine code for a tag ("en-US" -> "eng", "zh-Hans" -> "chi_sim"); an engine code is
// taken as it is. Nothing when the language is unknown.
std::optional<std::string> engine_code(std::string_view tag);

// The engine codes the user's environment asks for (LANGUAGE, then LANG; the C locale is
// English), in order, without repeats, whether installed or not.
std::vector<std::string> user_language_codes();

// Recognises an RGBA picture (width × height × 4 bytes, top row first), laid over white.
// Without a tag the user's languages that are installed are used, else the first installed
// one. `pixels_per_inch` tells the engine the picture's resolution.
util::Checked<std::vector<Line>, OcrError> recognize(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                     std::uint32_t height, std::optional<std::string> tag,
                                                     double pixels_per_inch = 300);
// The same for a grey picture (width × height bytes), as the engine reads one.
util::Checked<std::vector<Line>, OcrError> recognize_grey(std::span<const std::uint8_t> grey, std::uint32_t width,
                                                          std::uint32_t height, std::optional<std::string> tag,
                                                          double pixels_per_inch = 300);

}  // namespace platform::ocr
