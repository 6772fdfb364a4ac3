#include "ui/pictures.hpp"

#include "core/content/picture.hpp"
#include "core/paragraph/placement.hpp"
#include "ui/app.hpp"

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
            const core::pdf::ObjectId image = core::content::image_xobject_from_picture(pdf, picture);
            return core::paragraph::edit_picture(pdf, page, op, core::paragraph::PictureReplace{image});
        },
        app.edit_policy);
    return done.has_value();
}

}  // namespace ui
