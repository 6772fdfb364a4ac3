/*
 * Carries picture commands through to document edits, with the file dialog split into two halves
 * that share state in App. ask_picture_file shows the dialog and, for a replacement, stores the
 * tab and selection in picture_to_replace; receive_picture_answer later takes that target back,
 * decodes the file and either swaps the picture or leaves it in picture_to_place. Edits of an
 * existing placement turn its list position into an op_index just before apply_edit_to runs. After
 * a turn, mirror or replacement the selection is found again by the picture's centre, not by its
 * old position.
 */
#include "ui/canvas/pictures.hpp"

#include "core/annots/annots.hpp"
#include "core/content/picture.hpp"
#include "core/paragraph/placement.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/signature.hpp"
#include "ui/view/hit.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace ui::canvas {
namespace {

constexpr std::string_view kPictureGoneText = "That picture is no longer on the page.";

// Reads and decodes the chosen file; a failure is told and gives nothing.
std::optional<core::content::DecodedPicture> chosen_picture(App& app, const std::filesystem::path& path) {
    // The file is decoded before any edit starts, so an unreadable one costs no undo step.
    auto picture = core::content::read_picture_file(path);
    if (picture) return std::move(*picture);
    set_error_status(app, dialogs::unusable_picture_text(core::pdf::core_error_text(picture.error())));
    return std::nullopt;
}

}  // namespace

void reselect_picture(App& app, view::Document& doc, std::uint64_t page, std::optional<view::Point> centre) {
    // Cleared first, so each early return below leaves nothing selected.
    app.selection = NoSelection{};
    if (!centre) return;
    auto pictures = view::page_pictures(doc, page);
    if (!pictures) return;
    if (auto near = view::picture_near(*pictures, *centre))
        app.selection = PictureSelection{page, static_cast<std::uint32_t>(*near)};
}

bool apply_edit_place_picture(App& app, view::Document& doc, const core::content::DecodedPicture& picture,
                              std::uint64_t page, const view::Rect& box) {
    auto done = apply_edit_to(
        doc, app.status, app.clock,
        [&](core::pdf::PdfDocument& pdf) {
            // The image object is created inside the callback, in the same edit that draws it, so
            // the two are not separate undo steps.
            const core::pdf::ObjectId image = core::content::image_xobject_from_picture(pdf, picture);
            return core::annots::place_xobject(pdf, page, image, {box.x0, box.y0, box.x1, box.y1}, 0, 1, false);
        },
        app.edit_policy);
    return done.has_value();
}

bool apply_edit_picture(App& app, view::Document& doc, const PictureCropRequest& crop) {
    auto pictures = view::page_pictures(doc, crop.page);
    // Positions count from zero: with three pictures on the page, placement 2 passes and placement
    // 3 is refused with the message.
    if (!pictures || crop.placement >= pictures->size()) {
        set_error_status(app, std::string(kPictureGoneText));
        return false;
    }
    const std::uint64_t op = (*pictures)[crop.placement].op_index;
    auto done = apply_edit_to(
        doc, app.status, app.clock,
        [&](core::pdf::PdfDocument& pdf) {
            return core::paragraph::edit_picture(pdf, crop.page, op, core::paragraph::PictureCrop{crop.rect});
        },
        app.edit_policy);
    return done.has_value();
}

void ask_picture_file(App& app, native::DialogPurpose purpose) {
    if (!app.active) return;
    if (purpose == native::DialogPurpose::ReplacePicture) {
        const auto* selected = std::get_if<PictureSelection>(&app.selection);
        if (!selected) return;
        // The target is fixed when the dialog opens, so selecting something else meanwhile does
        // not change which picture is replaced.
        app.picture_to_replace = std::pair{app.active_tab, *selected};
    }
    if (!app.file_dialogs || !app.file_dialogs->show_with(purpose, native::zenity_open_one_arguments(
                                                                       {"Pictures", {"png", "jpg", "jpeg"}}))) {
        // No answer will come from a dialog that could not be shown, so the waiting target is
        // dropped.
        app.picture_to_replace.reset();
        set_error_status(app, std::string(native::kNoFileDialogText));
    }
}

// True means the answer was a picture dialog's and is used up, even when it was cancelled or its
// file failed to decode; it does not mean that anything changed.
bool receive_picture_answer(App& app, const native::DialogAnswer& answer) {
    if (answer.purpose == native::DialogPurpose::PlacePicture) {
        // The row that asked may have gone while the dialog was open.
        if (answer.paths.empty() || !app.active || app.tool != Tool::Edit) return true;
        auto picture = chosen_picture(app, answer.paths.front());
        if (!picture) return true;
        app.picture_to_place = std::move(*picture);
        app.tool_mode = ToolMode::PlacePicture;
        reset_tool(app);
        return true;
    }
    if (answer.purpose != native::DialogPurpose::ReplacePicture) return false;
    // Taking the target out empties the slot on every path, so a cancelled or failed answer leaves
    // no old target behind for the next one.
    auto target = std::exchange(app.picture_to_replace, std::nullopt);
    // The target's page and placement mean something only in the tab they were picked in, so an
    // answer that arrives with another tab active is dropped.
    if (answer.paths.empty() || !target || !app.active || target->first != app.active_tab) return true;
    auto picture = chosen_picture(app, answer.paths.front());
    if (!picture) return true;
    view::Document& doc = *app.active;
    const auto [page, placement] = target->second;
    auto pictures = view::page_pictures(doc, page);
    std::optional<view::Point> centre;
    // The centre is read before the edit, while the placement number still matches the list. It
    // stays empty if the picture is gone, and reselect_picture then clears the selection.
    if (pictures && placement < pictures->size()) centre = view::picture_centre((*pictures)[placement]);
    apply_edit_replace_picture(app, doc, *picture, page, placement);
    reselect_picture(app, doc, page, centre);
    return true;
}

bool apply_edit_replace_picture(App& app, view::Document& doc, const core::content::DecodedPicture& picture,
                                std::uint64_t page, std::uint64_t placement) {
    auto pictures = view::page_pictures(doc, page);
    if (!pictures || placement >= pictures->size()) {
        set_error_status(app, std::string(kPictureGoneText));
        return false;
    }
    // The edit addresses the picture by its op_index in the page content, not by its place in the
    // list.
    const std::uint64_t op = (*pictures)[placement].op_index;
    auto done = apply_edit_to(
        doc, app.status, app.clock,
        [&](core::pdf::PdfDocument& pdf) {
            const core::pdf::ObjectId image = core::content::image_xobject_from_picture(pdf, picture);
            return core::paragraph::edit_picture(pdf, page, op, core::paragraph::PictureReplace{image});
        },
        app.edit_policy);
    return done.has_value();
}

void apply_picture_action(App& app, PictureAction action) {
    const auto* selected = std::get_if<PictureSelection>(&app.selection);
    if (!selected || !app.active || action == PictureAction::None) return;
    view::Document& doc = *app.active;
    // Copied out because selected points into app.selection, which is overwritten further down.
    const std::uint64_t page = selected->page;
    auto pictures = view::page_pictures(doc, page);
    if (!pictures || selected->placement >= pictures->size()) return;
    const auto& picture = (*pictures)[selected->placement];
    if (action == PictureAction::Delete) {
        const std::uint64_t op = picture.op_index;
        // The selection is cleared only when the edit succeeded; after a failure the picture stays
        // selected.
        if (apply_edit_to(doc, app.status, app.clock, [&](core::pdf::PdfDocument& pdf) {
                return core::paragraph::edit_picture(pdf, page, op, core::paragraph::PictureDelete{});
            }, app.edit_policy))
            app.selection = NoSelection{};
        return;
    }
    const view::Point centre = view::picture_centre(picture);
    // The zeros of the turns are cos 90° in doubles; the content writer writes them as 0.
    constexpr double c = 6.123233995736766e-17;
    core::pdf::Matrix linear;
    switch (action) {
        // With the matrix order a, b, c, d, a left turn sends (1, 0) to (0, 1) and (0, 1) to (-1,
        // 0); the right turn has the two signs swapped.
        case PictureAction::RotateLeft: linear = {c, 1, -1, c, 0, 0}; break;
        case PictureAction::RotateRight: linear = {c, -1, 1, c, 0, 0}; break;
        case PictureAction::MirrorLeftRight: linear = {-1, 0, 0, 1, 0, 0}; break;
        // Only MirrorTopBottom gets here, since None and Delete have already returned; a new
        // action needs its own case or it would mirror too.
        default: linear = {1, 0, 0, -1, 0, 0}; break;
    }
    const auto m = core::paragraph::matrix_about_point(centre.x, centre.y, linear);
    const std::uint64_t op = picture.op_index;
    apply_edit_to(
        doc, app.status, app.clock,
        [&](core::pdf::PdfDocument& pdf) {
            return core::paragraph::edit_picture(pdf, page, op, core::paragraph::PictureTransform{m});
        },
        app.edit_policy);
    // The centre stays where it was, so the nearest placement there is the same picture.
    reselect_picture(app, doc, page, centre);
}

}  // namespace ui::canvas
