// Where a rewritten paragraph's block goes in the page content: in the place of the text it
// replaces, so that whatever reads the content in order (text extraction, find, copy, the
// comparison of two versions) meets it where the old paragraph stood.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core::paragraph {

// The content `after` (the page once the old text was taken out of `before`) with `block`
// put before the first operation the removal changed. A text object open there is closed
// and opened again behind the block with its line position kept; under a transformation
// the block is drawn through its inverse, so it keeps page coordinates. Nothing when the
// removal changed no operation or the place's transformation cannot be undone.
std::optional<std::string> splice_block(std::string_view before, std::string_view after, std::string_view block);

}  // namespace core::paragraph
