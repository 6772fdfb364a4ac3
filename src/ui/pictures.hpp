// Picture edits of the document view that go beyond the pointer's moves: the Edit row's
// turns and mirrors of the selected picture, and swapping a placed picture for another.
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

// The Edit row's picture buttons, numbered as the row asks for them.
enum class PictureAction : std::uint8_t { None = 0, RotateLeft, RotateRight, MirrorLeftRight, MirrorTopBottom, Delete };

// Turns or mirrors the selected picture about its centre as one edit (or deletes it), and
// selects it again. Nothing happens without a selected picture that is still on its page.
void apply_picture_action(App& app, PictureAction action);

}  // namespace ui
