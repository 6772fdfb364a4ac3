/*
 * Translates dialog values and page gestures into core requests, then hands each one to apply_edit
 * or apply_edit_to as a callback that changes the PDF. A dialog's life runs through three
 * functions: open_mark_dialog fills in its starting values, receive_mark_answer puts a chosen
 * picture into it while it is open, and run_mark_request picks the matching edit once it is
 * confirmed. The Bates fields of app.settings link one run of numbering to the next dialog, so
 * they change after a successful stamp and not before. Page indices count from zero throughout;
 * one is added where a page number is shown or worked out.
 */
#include "ui/canvas/marks.hpp"

#include "core/bates/bates.hpp"
#include "core/content/picture.hpp"
#include "ui/app.hpp"
#include "ui/canvas/comments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace ui::canvas {
namespace annots = core::annots;
using core::pdf::PdfDocument;

namespace {

core::content::Colour components(const dialogs::Rgb8& c) { return colour_components(Rgb{c[0], c[1], c[2]}); }

// Shared by adding and replacing a line, so both read the dialog alike. The angle is copied when
// the dialog came from a picked line; otherwise the placement keeps its default angle.
annots::TextPlacement text_line_placement(const dialogs::TextLineDialog& d) {
    annots::TextPlacement placement;
    placement.text = d.text;
    placement.face = dialogs::font_for_choice(d.font_name, d.bold, d.italic);
    placement.size = d.size;
    placement.colour = components(d.colour);
    if (d.picked_line) placement.angle = d.picked_line->angle;
    return placement;
}

// Stamps first and records the follow-on number second. The settings are touched after the edit
// has succeeded, so a failed stamp uses up no numbers.
void number_pages(App& app, const dialogs::NumberPages& request) {
    const auto& d = request.dialog;
    core::bates::BatesSettings settings;
    settings.prefix = d.prefix;
    settings.suffix = d.suffix;
    settings.face = core::fonts::load_family_font(core::fonts::FamilyKind::SansSerif, false,
                                                  core::fonts::FaceStyle::Normal);
    settings.pages = request.pages;
    settings.start = d.start;
    settings.digits = d.digits;
    settings.margin = d.distance;
    settings.size = d.size;
    settings.colour = components(d.colour);
    // The dialog stores "top" while the core takes "bottom", hence the negation; the header and
    // footer request below does the same.
    settings.bottom = !d.top;
    settings.align = d.align;
    auto result = apply_edit(app, [&](PdfDocument& pdf) { return core::bates::stamp_numbers(pdf, settings); });
    if (!result) return;
    // Kept for the rest of the run even when the file cannot take it, so a number is never
    // handed out twice.
    app.settings.bates_prefix = d.prefix;
    app.settings.bates_suffix = d.suffix;
    app.settings.bates_digits = d.digits;
    app.settings.bates_next = result->next;
    write_settings(app.settings, app.settings_file);
    std::string text = "Numbered " + result->first + " to " + result->last +
                       ". The next document of the set continues at " + std::to_string(result->next) + ".";
    // The values above are already in app.settings, so this run carries on from them either way;
    // the added sentence tells the user that the next run will not.
    if (!app.settings_file.writable)
        text += " The settings file could not be read, so this number is not kept after the program closes.";
    set_status(app, std::move(text));
}

void remove_numbers(App& app) {
    auto report = apply_edit(app, [&](PdfDocument& pdf) { return core::bates::remove_all_numbers(pdf); });
    if (!report) return;
    std::string text = "The numbers were taken off " + std::to_string(report->pages) + " pages.";
    if (!report->skipped.empty()) {
        text += " Pages left as they were, as their content could not be read whole:";
        // Skipped pages are zero-based indices and are shown one-based: {0, 4} becomes " 1, 5",
        // and the full stop follows after the loop.
        for (std::size_t i = 0; i < report->skipped.size(); ++i)
            text += (i ? ", " : " ") + std::to_string(report->skipped[i] + 1);
        text += ".";
    }
    set_status(app, std::move(text));
}

}  // namespace

void apply_edit_crop(App& app, view::Document& doc, const view::PageCropRequest& request) {
    std::vector<std::size_t> pages;
    // With all_pages and a page_count of 3 the list becomes 0, 1, 2; otherwise it holds the one
    // requested page. Either way a single crop_pages call handles the whole list, which keeps it
    // one edit.
    if (request.all_pages) {
        pages.resize(request.page_count);
        std::iota(pages.begin(), pages.end(), std::size_t{0});
    } else {
        pages.push_back(request.page);
    }
    const std::array<double, 4> fractions = {request.fractions.x0, request.fractions.y0, request.fractions.x1,
                                             request.fractions.y1};
    apply_edit_to(doc, app.status, app.clock,
                  [&](PdfDocument& pdf) { return core::pages::crop_pages(pdf, pages, fractions); }, app.edit_policy);
}

bool apply_edit_add_text(App& app, std::uint64_t page, double x, double y, const annots::TextPlacement& placement) {
    // The final false makes the point the top-left corner of the block. Replacement passes true,
    // which sets the text on the old line's baseline instead.
    return apply_edit(app, [&](PdfDocument& pdf) { return annots::place_text(pdf, page, x, y, placement, false); })
        .has_value();
}

bool apply_edit_replace_text(App& app, const std::vector<core::redact::RedactionArea>& areas, bool write_new,
                             std::uint64_t page, double x, double y, const annots::TextPlacement& placement) {
    // Removal and writing share one callback so that they succeed or fail as one edit. Split into
    // two edits, a failed placement would leave the old line already gone, and undo would take two
    // steps.
    return apply_edit(app, [&](PdfDocument& pdf) -> core::pdf::CoreResult<void> {
               // No cover box and nothing but the glyphs: the new line takes the old one's place.
               auto removed = core::redact::apply_redactions(pdf, areas, {});
               if (!removed) return std::unexpected(removed.error());
               // Removing without writing counts as success. run_mark_request asks for this when
               // the dialog's text is empty by has_text, so clearing a line deletes it.
               if (!write_new) return {};
               auto placed = annots::place_text(pdf, page, x, y, placement, true);
               if (!placed) return std::unexpected(placed.error());
               return {};
           })
        .has_value();
}

bool apply_edit_place_signature(App& app, view::Document& doc, std::uint64_t page, const annots::SignatureLook& look,
                                const core::pdf::Rect& box, const core::content::Colour& ink) {
    return apply_edit_to(doc, app.status, app.clock,
                         [&](PdfDocument& pdf) { return annots::place_signature(pdf, page, look, box, ink); },
                         app.edit_policy)
        .has_value();
}

// Converts between two variants with the same three cases. Drawn and Typed are tested first and
// std::get takes the remainder, so a new alternative needs its own branch here or std::get throws.
annots::SignatureLook placed_look(const core::esign::SignatureLook& look) {
    if (const auto* drawn = std::get_if<core::esign::SignatureLook::Drawn>(&look.value))
        return annots::DrawnLook{drawn->strokes};
    if (const auto* typed = std::get_if<core::esign::SignatureLook::Typed>(&look.value))
        return annots::TypedLook{typed->name, typed->face};
    const auto& picture = std::get<core::esign::SignatureLook::Picture>(look.value).picture;
    annots::PictureLook placed{picture};
    // The picture is itself a variant, and its size is read through a generic visitor; each
    // picture type must therefore have width and height members.
    std::visit(
        [&](const auto& p) {
            placed.width = p.width;
            placed.height = p.height;
        },
        picture);
    return placed;
}

core::pdf::Rect signature_click_box(const annots::SignatureLook& look, double x, double y) {
    // A ratio of 3 gives 3 * 48 = 144 wide, so a click at (100, 200) yields the box 28, 176, 172,
    // 224. A ratio of 0.5 would give 24 and is raised to 60; a ratio of 10 would give 480 and is
    // cut to 260. In those clamped cases the box no longer has the look's own ratio.
    const double w = std::clamp(annots::signature_aspect_ratio(look) * 48, 60.0, 260.0);
    return {x - w / 2, y - 24, x + w / 2, y + 24};
}

bool apply_edit_watermark(App& app, const annots::Watermark& watermark) {
    return apply_edit(app, [&](PdfDocument& pdf) { return annots::stamp_watermark(pdf, watermark); }).has_value();
}

bool apply_edit_header_footer(App& app, const annots::HeaderFooter& request) {
    return apply_edit(app, [&](PdfDocument& pdf) { return annots::stamp_header_footer(pdf, request); }).has_value();
}

void open_mark_dialog(App& app, MarkDialogKind kind) {
    // The dialogs act on the active document, and the Bates case reads its PDF below, so nothing
    // opens without one.
    if (!app.active) return;
    switch (kind) {
        case MarkDialogKind::Watermark: app.dialog() = dialogs::WatermarkDialog{}; return;
        case MarkDialogKind::HeaderFooter: app.dialog() = dialogs::header_footer_dialog(false); return;
        case MarkDialogKind::PageNumbers: app.dialog() = dialogs::header_footer_dialog(true); return;
        case MarkDialogKind::Bates: {
            dialogs::BatesDialog d;
            d.prefix = app.settings.bates_prefix;
            d.suffix = app.settings.bates_suffix;
            // Zero in the settings means no value is stored yet, for the next number and for the
            // digit count alike; the dialog then starts at 1 with 6 digits.
            d.start = app.settings.bates_next == 0 ? 1 : app.settings.bates_next;
            d.digits = app.settings.bates_digits == 0 ? 6 : app.settings.bates_digits;
            d.existing = core::bates::find_numbers(app.active->pdf);
            // Set when the settings file cannot be written and no number is known. Once a stamp in
            // this run has stored a non-zero bates_next, the flag stays off.
            d.next_unknown = !app.settings_file.writable && app.settings.bates_next == 0;
            app.dialog() = std::move(d);
            return;
        }
    }
}

// The result says whether the request belonged here, not whether its edit worked: a failed edit
// still returns true. The request is not const because the watermark branch moves its pages and
// picture out, so the caller must not reuse those afterwards.
bool run_mark_request(App& app, dialogs::DialogRequest& request) {
    if (auto* add = std::get_if<dialogs::AddTextLine>(&request)) {
        const auto& d = add->dialog;
        apply_edit_add_text(app, d.page, d.origin[0], d.origin[1], text_line_placement(d));
    } else if (auto* replace = std::get_if<dialogs::ReplaceTextLine>(&request)) {
        const auto& d = replace->dialog;
        // A ReplaceTextLine must come with picked_line set, since its areas say what to remove.
        apply_edit_replace_text(app, d.picked_line->areas, dialogs::has_text(d.text), d.page, d.origin[0],
                                d.origin[1], text_line_placement(d));
    } else if (auto* mark = std::get_if<dialogs::AddWatermark>(&request)) {
        auto& d = mark->dialog;
        annots::Watermark w;
        w.pages = std::move(mark->pages);
        w.opacity = d.opacity;
        w.angle = d.rotation;
        w.behind = d.behind;
        // The picture is used when it is both chosen and loaded; otherwise the watermark is built
        // from the text fields.
        if (d.use_picture && d.picture) {
            annots::PictureWatermark p;
            // The size is read before the next line moves the picture away.
            std::visit([&](const auto& v) { p.width = v.width, p.height = v.height; }, *d.picture);
            p.picture = std::move(*d.picture);
            p.scale = d.width_share;
            w.content = std::move(p);
        } else {
            w.content = annots::TextWatermark{
                d.text, core::fonts::load_family_font(core::fonts::FamilyKind::SansSerif, true,
                                                      core::fonts::FaceStyle::Normal),
                d.size, components(d.colour)};
        }
        if (apply_edit_watermark(app, w)) set_status(app, "Watermark added.");
    } else if (auto* header = std::get_if<dialogs::AddHeaderFooter>(&request)) {
        const auto& d = header->dialog;
        annots::HeaderFooter h;
        h.text = d.text;
        h.face = core::fonts::load_family_font(core::fonts::FamilyKind::SansSerif, false,
                                               core::fonts::FaceStyle::Normal);
        h.pages = header->pages;
        h.margin = d.distance;
        h.size = d.size;
        // Shift between a page's own number and the printed one. Starting at 1 on a first page of
        // index 2 gives 1 - 3 = -2, so page 3 prints 1 and page 4 prints 2. The cast to a signed
        // type lets the shift go below zero, and front() requires at least one page in the
        // request.
        h.offset = d.start - static_cast<std::int64_t>(header->pages.front() + 1);
        h.colour = components(d.colour);
        h.bottom = !d.top;
        h.align = d.alignment;
        h.date = annots::local_date_text();
        if (apply_edit_header_footer(app, h)) set_status(app, "Added.");
    } else if (auto* numbers = std::get_if<dialogs::NumberPages>(&request)) {
        number_pages(app, *numbers);
    } else if (std::holds_alternative<dialogs::RemoveNumbers>(request)) {
        remove_numbers(app);
    } else if (std::holds_alternative<dialogs::PickWatermarkPicture>(request)) {
        // Starts the file chooser without waiting for it; the answer arrives later in
        // receive_mark_answer under the same purpose. Without file_dialogs nothing opens, yet the
        // request still counts as handled.
        if (app.file_dialogs)
            app.file_dialogs->show_with(native::DialogPurpose::WatermarkPicture,
                                        native::zenity_open_one_arguments({"Pictures", {"png", "jpg", "jpeg"}}));
    } else {
        return false;
    }
    return true;
}

bool receive_mark_answer(App& app, const native::DialogAnswer& answer) {
    if (answer.purpose != native::DialogPurpose::WatermarkPicture) return false;
    auto* dialog = std::get_if<dialogs::WatermarkDialog>(&app.dialog());
    // The watermark dialog may have been closed while the chooser was open, or the answer may hold
    // no path. Both leave everything as it was, and the answer is still claimed because its
    // purpose matched.
    if (!dialog || answer.paths.empty()) return true;
    auto picture = core::content::read_picture_file(answer.paths.front());
    // Cleared before the result is looked at, so a file that cannot be read leaves no picture
    // rather than the earlier one.
    dialog->picture.reset();
    if (picture) dialog->picture = std::move(*picture);
    return true;
}

}  // namespace ui::canvas
