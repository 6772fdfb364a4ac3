// The redaction engine: removes for good what lies under marked rectangles of pages.
#pragma once

#include "core/content/content.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core::redact {

// A marked rectangle in the page's default user space; `page` counts from 0. Used only
// when wider and higher than 0.01.
struct RedactionArea {
    pdf::Rect rect;
    std::uint64_t page = 0;
};

struct RedactionOptions {
    std::optional<content::Colour> cover;
    bool pictures = false;
    bool drawings = false;
    bool comments_and_fields = false;
};

struct RedactionResult {
    std::uint64_t characters = 0;
    std::uint64_t pictures = 0;  // placements repainted or removed
    // Placements that went whole (counted in `pictures`): inline pictures, and pictures that
    // could not be decoded; the others were repainted.
    std::uint64_t pictures_removed_whole = 0;
    std::uint64_t drawings = 0;
    std::uint64_t comments_and_fields = 0;
    // Clips and shadings on a marked page that were left in place; a caller that checks the
    // result must not call such a page clean.
    std::uint64_t kept_geometry = 0;

    friend bool operator==(const RedactionResult&, const RedactionResult&) = default;
};

using Quad = std::array<pdf::Point, 4>;

// Overlap of a convex quadrilateral (corners in order) and a normalised rectangle; touching
// is no overlap.
bool quad_meets_rect(const Quad& quad, const pdf::Rect& rect);

// How a subpath's box (page space) lies under the areas: wholly inside one (with 0.05 to
// spare), or, when filled, with at least half its slightly grown box under one, it is
// covered; reaching under an area otherwise, it is partly under.
enum class PathCover { Apart, Partly, Covered };
PathCover path_cover(const pdf::Rect& box, bool stroke_only, std::span<const pdf::Rect> areas);

// Removes the glyphs under the areas and, as the options say, the pictures, drawings and
// comments and fields; paints cover boxes when a cover colour is given. Every page is
// worked out before anything is changed, so a failure leaves the document as it was.
pdf::CoreResult<RedactionResult> apply_redactions(pdf::PdfDocument& doc, std::span<const RedactionArea> areas,
                                                  const RedactionOptions& options);

// "3 characters, 0 pictures, 0 drawings, 0 comments or fields; 1 picture repainted": the
// pictures removed are those that went whole.
std::string counts_phrase(const RedactionResult& result);

// What applying the areas would take, worked out without changing the document: the boxes
// of the glyphs the overlap rule removes (page space, for the marks' preview and the cover),
// and the pages (from 0, one entry a placement) of pictures that cannot be repainted.
struct RedactionPreview {
    std::vector<RedactionArea> glyphs;
    std::vector<std::uint64_t> whole_pictures;
};
pdf::CoreResult<RedactionPreview> preview_redactions(pdf::PdfDocument& doc, std::span<const RedactionArea> areas,
                                                     bool pictures);

}  // namespace core::redact
