// Picture edits of the document view: the Edit row's turns and mirrors of the selected
// picture, swapping a placed picture for another, placing a new one and cropping one, and
// the picture files the row asks for.
#pragma once

#include "core/content/picture.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/geometry.hpp"
#include "ui/native/dialog.hpp"
#include "ui/view/gesture.hpp"
#include "ui/view/view.hpp"

#include <cstdint>
#include <optional>

namespace ui {
struct App;
}

namespace ui::canvas {


// Puts `picture` in place of the placement numbered `placement` (its position in the page's
// picture list), keeping its place and size, as one undoable edit. False, with the error
// shown, when the picture is no longer there or the edit failed; the document is then as
// it was.
bool apply_edit_replace_picture(App& app, view::Document& doc, const core::content::DecodedPicture& picture,
                                std::uint64_t page, std::uint64_t placement);

// The Edit row's picture buttons, numbered as the row asks for them.
enum class PictureAction : std::uint8_t { None = 0, RotateLeft, RotateRight, MirrorLeftRight, MirrorTopBottom, Delete };

// Turns or mirrors the selected picture about its centre as one edit (or deletes it), and
// selects it again. Nothing happens without a selected picture that is still on its page.
void apply_picture_action(App& app, PictureAction action);

// Draws `picture` as a new image object into the page's view-space box, over what the page
// shows, as one undoable edit. False, with the error shown, when that failed.
bool apply_edit_place_picture(App& app, view::Document& doc, const core::content::DecodedPicture& picture,
                              std::uint64_t page, const view::Rect& box);

// The part of a placed picture to keep, in its own unit square (x from its left edge, y
// from its bottom edge); the engine clamps it to the picture.
struct PictureCropRequest {
    std::uint64_t page = 0;
    std::uint64_t placement = 0;  // position in the page's picture list
    core::pdf::Rect rect{0, 0, 1, 1};
};
// Clips the placement to that part as one undoable edit; false, with the error shown, when
// the picture is gone or nothing of it would be left.
bool apply_edit_picture(App& app, view::Document& doc, const PictureCropRequest& crop);

// Selects the page's placement whose centre is nearest `centre` (the first of equals); no
// selection without a centre or without pictures on the page.
void reselect_picture(App& app, view::Document& doc, std::uint64_t page, std::optional<view::Point> centre);

// Shows the file dialog for "Add picture" (PlacePicture) or "Replace" (ReplacePicture, for
// the selected picture); the answer comes back through `receive_picture_answer`.
void ask_picture_file(App& app, native::DialogPurpose purpose);
// Takes a picture dialog's answer: a picture to place waits in `App::picture_to_place` with
// the PlacePicture mode, a replacement is put in place. A file that does not decode says so
// and changes nothing; a cancelled dialog changes nothing. False for other dialogs' answers.
bool receive_picture_answer(App& app, const native::DialogAnswer& answer);

}  // namespace ui::canvas
