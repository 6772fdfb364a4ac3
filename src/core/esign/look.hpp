// The user's handwritten signature: strokes drawn on the pad, a name set in a handwriting
// face, or a picture of a signature on paper; and the step that makes a picture's white
// paper transparent.
#pragma once

#include "core/fonts/fonts.hpp"
#include "core/content/picture.hpp"
#include "core/pages/pages.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace core::esign {

// Points from the drawing pad's top-left corner, y growing downwards (the pad is 460 x 170).
using Stroke = std::vector<std::pair<double, double>>;

struct SignatureLook {
    struct Drawn {
        std::vector<Stroke> strokes;
    };
    struct Typed {
        std::string name;  // trimmed
        fonts::FaceData face;
    };
    struct Picture {
        content::DecodedPicture picture;
    };
    std::variant<Drawn, Typed, Picture> value;
};

inline constexpr double kPadWidth = 460;
inline constexpr double kPadHeight = 170;

// Pixels of lightness 235 and above lose all their alpha, 171 and below keep it, the ones
// between fade linearly. A JPEG is decoded first. Nothing when it cannot be decoded or the
// pixels do not fill the picture's size.
std::optional<content::PicturePixels> make_paper_transparent(const content::DecodedPicture& picture);

}  // namespace core::esign
