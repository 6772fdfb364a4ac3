/*
 * Replaces, turns, mirrors or deletes a picture placed on a page. Both functions read the page's
 * picture list afresh, check the placement number against it, and take from that entry the
 * op_index that core::paragraph::edit_picture needs. The change itself runs inside apply_edit_to.
 * Only the action on the selected picture touches app.selection.
 */
#include "ui/pictures.hpp"

#include "core/content/picture.hpp"
#include "core/paragraph/placement.hpp"
#include "ui/app.hpp"
#include "ui/view/hit.hpp"

namespace ui {

bool apply_edit_replace_picture(App& app, view::Document& doc, const core::pages::DecodedPicture& picture,
                                std::uint64_t page, std::uint64_t placement) {
    auto pictures = view::page_pictures(doc, page);
    if (!pictures || placement >= pictures->size()) {
        set_error_status(app, "That picture is no longer on the page.");
        return false;
    }
    const std::uint64_t op = (*pictures)[placement].op_index;
    auto done = apply_edit_to(
        doc, app.status, app.clock,
        [&](core::pdf::PdfDocument& pdf) {
            // The image object is added inside the edit, so it belongs to the same undo step as
            // the swap.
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
    // Copied out because `selected` points into app.selection, which is assigned again below.
    const std::uint64_t page = selected->page;
    auto pictures = view::page_pictures(doc, page);
    if (!pictures || selected->placement >= pictures->size()) return;
    const auto& picture = (*pictures)[selected->placement];
    if (action == PictureAction::Delete) {
        const std::uint64_t op = picture.op_index;
        if (apply_edit_to(doc, app.status, app.clock, [&](core::pdf::PdfDocument& pdf) {
                return core::paragraph::edit_picture(pdf, page, op, core::paragraph::PictureDelete{});
            }, app.edit_policy))
            app.selection = NoSelection{};
        return;
    }
    const view::Point centre = view::picture_centre(picture);
    // The zeros of the turns are cos 90° in doubles; the content writer writes them as 0.
    constexpr double c = 6.123233995736766e-17;
    core::paragraph::Matrix linear;
    switch (action) {
        case PictureAction::RotateLeft: linear = {c, 1, -1, c, 0, 0}; break;
        case PictureAction::RotateRight: linear = {c, -1, 1, c, 0, 0}; break;
        case PictureAction::MirrorLeftRight: linear = {-1, 0, 0, 1, 0, 0}; break;
        // None and Delete have returned already, so this is the top-to-bottom mirror: y changes
        // sign and x is kept.
        default: linear = {1, 0, 0, -1, 0, 0}; break;
    }
    // The matrices above act about the origin; this makes the picture's centre the fixed point
    // instead. A left-right mirror with the centre at x = 100 takes x = 120 to 80.
    const auto m = core::paragraph::matrix_about_point(centre.x, centre.y, linear);
    const std::uint64_t op = picture.op_index;
    apply_edit_to(
        doc, app.status, app.clock,
        [&](core::pdf::PdfDocument& pdf) {
            return core::paragraph::edit_picture(pdf, page, op, core::paragraph::PictureTransform{m});
        },
        app.edit_policy);
    // The centre stays where it was, so the nearest placement there is the same picture.
    auto after = view::page_pictures(doc, page);
    if (auto near = view::picture_near(*after, centre))
        app.selection = PictureSelection{page, static_cast<std::uint32_t>(*near)};
    else
        app.selection = NoSelection{};
}

}  // namespace ui
