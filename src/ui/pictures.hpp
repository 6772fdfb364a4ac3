// Picture edits of the document view that go beyond the pointer's moves: swapping a placed
// picture for another one.
#pragma once

#include "core/pages/pages.hpp"
#include "ui/view/view.hpp"

#include <cstdint>

namespace ui {

struct App;

// Puts `picture` in place of the placement numbered `placement` (its position in the page's
// picture list), keeping its place and size, as one undoable edit. False, with the error
// shown, when the picture is no longer there or the edit failed; the document is then as
// it was.
bool apply_edit_replace_picture(App& app, view::Document& doc, const core::pages::DecodedPicture& picture,
                                std::uint64_t page, std::uint64_t placement);

}  // namespace ui
