// The dialogs of text lines and page marks.
#include "core/base/utf.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/text_rows.hpp"

#include "core/pdf/page_range.hpp"
#include "ui/dialogs/rows.hpp"
#include "ui/view/gesture.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui::dialogs {
namespace {

// Degrees in one radian, for the result of atan2.
constexpr double kDegrees = 57.29577951308232;

void colour_button(const char* id, Rgb8& colour) {
    // ImGui edits floats from 0 to 1, so the bytes are converted on the way in and written back
    // only after a change. Rounding matters there: 128 / 255 * 255 may come out just below 128,
    // and cutting off the fraction would darken the colour by one step.
    float rgb[3] = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f};
    if (ImGui::ColorEdit3(id, rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel))
        for (int i = 0; i < 3; ++i) colour[i] = static_cast<std::uint8_t>(std::lround(std::clamp(rgb[i], 0.0f, 1.0f) * 255));
}

// Leaves the cursor on the same line, so the next widget drawn stands beside the text.
void label(const char* text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine();
}

void drag_float(const char* id, float& value, float speed, float low, float high, const char* format = "%.1f") {
    // Clamped before drawing too, so a value that arrives out of range is corrected even if the
    // user never touches the field.
    value = std::clamp(value, low, high);
    ImGui::SetNextItemWidth(90);
    ImGui::DragFloat(id, &value, speed, low, high, format, ImGuiSliderFlags_AlwaysClamp);
    value = std::clamp(value, low, high);
}

void drag_u64(const char* id, std::uint64_t& value, float speed, std::uint64_t low, std::uint64_t high) {
    value = std::clamp(value, low, high);
    ImGui::SetNextItemWidth(120);
    // DragScalar reads value and limits through untyped pointers, so they must have exactly the
    // type named by ImGuiDataType_U64.
    ImGui::DragScalar(id, ImGuiDataType_U64, &value, speed, &low, &high, nullptr, ImGuiSliderFlags_AlwaysClamp);
    value = std::clamp(value, low, high);
}

void heading(float width, std::string_view title) { dialog_title(width, title); }

// Puts the record back for the next frame, but only while the dialog stays open and nothing else
// has taken the slot. On any other outcome the record is dropped. The result is always empty, so a
// caller can return it directly as "no request".
template <class Record>
std::optional<DialogRequest> stay(Dialog& slot, Record dialog, std::uint8_t outcome) {
    if (outcome == widgets::OUTCOME_STAY && std::holds_alternative<NoDialog>(slot)) slot = std::move(dialog);
    return std::nullopt;
}

// The range of a confirmed mark dialog, or its notice. The range is read before the record
// moves into the request.
template <class Request, class Record>
std::optional<DialogRequest> with_range(std::size_t page_count, Record& dialog) {
    // The outcome owns its page list, so the record can be moved away afterwards.
    auto outcome = mark_range(dialog.range, page_count);
    if (!outcome.error.empty()) return ShowError{outcome.error};
    return Request{std::move(dialog), std::move(outcome.pages)};
}

}  // namespace

// Starts both adding and editing: edit_text_dialog_for_line calls it and then overwrites the
// style, text and origin. As long as picked_line is unset, the dialog adds a line.
TextLineDialog add_text_dialog(std::uint64_t page, std::array<double, 2> at) {
    TextLineDialog dialog;
    dialog.font_name = std::string(SANS_CHOICE);
    dialog.font_list = font_choices();
    dialog.page = page;
    dialog.origin = at;
    return dialog;
}

std::optional<TextLineDialog> edit_text_dialog_for_line(const core::render::PageText& text, std::size_t line,
                                                        std::uint64_t page, const core::pdf::PageGeometry& geometry) {
    if (line >= text.lines.size()) return std::nullopt;
    const auto& l = text.lines[line];
    // An empty line or one that points past the glyphs is refused; the code below relies on a
    // first glyph being there.
    if (l.start >= l.end || l.end > text.glyphs.size()) return std::nullopt;
    TextLineDialog dialog = add_text_dialog(page, {});
    PickedLine picked;
    for (std::size_t k = l.start; k < l.end; ++k) {
        const auto& glyph = text.glyphs[k];
        dialog.text += glyph.text;
        const auto& q = glyph.quad;
        const double cx = (q[0].x + q[1].x + q[2].x + q[3].x) / 4, cy = (q[0].y + q[1].y + q[2].y + q[3].y) / 4;
        // A box of 0.6 by 0.6 around the glyph's middle, not its whole quad, which could reach
        // into a neighbouring line. A centre at (100, 200) gives 99.7 to 100.3 across and 199.7 to
        // 200.3 up.
        picked.areas.push_back({{cx - 0.3, cy - 0.3, cx + 0.3, cy + 0.3}, page});
    }
    const auto& first = text.glyphs[l.start];
    const auto& q = first.quad;
    // Estimates the baseline as 22% of the way from corner 0 to corner 3. With corner 0 at y 700
    // and corner 3 at y 712 that is 702.64. Both coordinates are interpolated, so it holds for
    // rotated lines too.
    const view::Point base{q[0].x + 0.22 * (q[3].x - q[0].x), q[0].y + 0.22 * (q[3].y - q[0].y)};
    const auto origin = view::page_to_view(geometry, base);
    dialog.origin = {origin.x, origin.y};
    const auto a = view::page_to_view(geometry, {q[0].x, q[0].y}), b = view::page_to_view(geometry, {q[1].x, q[1].y});
    // The direction of the edge from corner 0 to corner 1, in view coordinates. The minus turns y
    // around, so a line rising on screen has a positive angle: from (100, 300) to (110, 290) gives
    // 45 degrees.
    double angle = std::atan2(-(b.y - a.y), b.x - a.x) * kDegrees;
    // A tilt under half a degree counts as level, so tiny errors in the corners don't set the new
    // text askew.
    if (std::abs(angle) < 0.5) angle = 0;
    picked.angle = angle;
    // Font, size and colour come from the first glyph alone; a line of mixed styles takes on the
    // look of its beginning. Mono is tested before serif, so a font marked as both becomes mono.
    const auto& style = first.style;
    dialog.font_name = std::string(style.mono ? MONO_CHOICE : style.serif ? SERIF_CHOICE : SANS_CHOICE);
    dialog.bold = style.bold;
    dialog.italic = style.italic;
    // Rounded to a tenth, then kept between 2 and 400: 11.96 becomes 12, and 0.5 becomes 2.
    dialog.size = static_cast<float>(std::clamp(std::round(first.size * 10) / 10, 2.0, 400.0));
    dialog.colour = first.rgb;
    // Having picked_line set is what makes the dialog show "Edit text" and end in ReplaceTextLine.
    dialog.picked_line = std::move(picked);
    return dialog;
}

HeaderFooterDialog header_footer_dialog(bool page_numbers) {
    HeaderFooterDialog dialog;
    dialog.page_numbers = page_numbers;
    if (page_numbers) {
        dialog.text = "{page}";
        dialog.top = false;
    }
    return dialog;
}

// Fills either the pages or the error, so callers need to test only the error. A range that parses
// but selects no page is an error as well, which means a successful result holds at least one
// page.
RangeOutcome mark_range(std::string_view text, std::size_t page_count) {
    auto pages = core::pdf::distinct_pages(core::base::trim_unicode_white_space(text), page_count);
    if (!pages) return {{}, core::pdf::core_error_text(pages.error())};
    if (pages->empty()) return {{}, std::string(core::pdf::kNoPagesInRange)};
    return {{pages->begin(), pages->end()}, {}};
}

void insert_at_caret(std::string& text, std::optional<std::size_t>& caret, std::string_view field) {
    // The caret is a byte offset and may be out of date, so it is limited to the text's length;
    // without one the field goes to the end.
    std::size_t at = caret ? std::min(*caret, text.size()) : text.size();
    // Never inside a character: back to the start of the one the caret would split.
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    text.insert(at, field);
    // Moves behind the inserted field, so a second insertion follows the first. In "aé" a caret at
    // byte 2 splits the é and steps back to 1; inserting "{page}" gives "a{page}é" with the caret
    // at 7.
    caret = at + field.size();
}

std::string bates_preview(const BatesDialog& d, std::size_t page_count) {
    // The numbers the range's pages will carry; a document without pages previews the start.
    std::uint64_t numbered = 1;
    if (page_count > 0) {
        auto range = mark_range(d.range, page_count);
        if (!range.error.empty()) return "Page range: " + range.error;
        numbered = range.pages.size();
    }
    // The first page carries the start number itself: start 100 over 5 pages ends at 104. The
    // subtraction can't wrap, because numbered is at least 1 here.
    const std::uint64_t last = d.start + (numbered - 1);
    return "First page: " + core::bates::number_text(d.prefix, d.start, d.digits, d.suffix) +
           "     Last page: " + core::bates::number_text(d.prefix, last, d.digits, d.suffix);
}

std::uint8_t text_line_dialog_body(TextLineDialog& dialog) {
    const bool editing = dialog.picked_line.has_value();
    heading(460, editing ? "Edit text" : "Add text");
    ImGui::PushItemWidth(460);
    // Asked for once, on the first frame. The call applies to the next widget, so it has to come
    // right before the text box.
    if (dialog.take_focus) {
        ImGui::SetKeyboardFocusHere();
        dialog.take_focus = false;
    }
    const float rows = editing ? 2 : 4;
    ImGui::InputTextMultiline("##text", &dialog.text,
                              {460, ImGui::GetTextLineHeight() * rows + ImGui::GetStyle().FramePadding.y * 2});
    // The multi-line box takes no hint text, so it is painted over the empty box, inset by the
    // frame padding to sit where typing would begin, and hidden while the box is in use.
    if (dialog.text.empty() && !ImGui::IsItemActive()) {
        ImVec2 at = ImGui::GetItemRectMin();
        at.x += ImGui::GetStyle().FramePadding.x;
        at.y += ImGui::GetStyle().FramePadding.y;
        ImGui::GetWindowDrawList()->AddText(at, widgets::CAPTION_TEXT, "Type the text");
    }
    ImGui::PopItemWidth();
    ImGui::Dummy({0, 4});
    text_font_row(dialog.font_name, dialog.size, dialog.font_list);
    text_style_row(dialog.bold, dialog.italic, dialog.colour);
    if (editing) {
        ImGui::Dummy({0, 4});
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(90, 90, 90, 255));
        ImGui::TextWrapped("The old line is removed from the file and the new text is set in the font chosen here. "
                           "Leave the box empty to delete the line.");
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        // Enabled even for empty text, because that is how a line gets deleted; adding below
        // requires some text.
        return widgets::dialog_buttons("Replace", true);
    }
    return widgets::dialog_buttons("Add", has_text(dialog.text));
}

std::uint8_t watermark_dialog_body(WatermarkDialog& d) {
    heading(440, "Watermark");
    ImGui::PushID("watermark kind row");
    // The explicit width keeps the item from filling the whole row, which would leave no room for
    // the second one beside it.
    if (ImGui::Selectable("Text", !d.use_picture, 0, {ImGui::CalcTextSize("Text").x + 12, 0})) d.use_picture = false;
    ImGui::SameLine();
    if (ImGui::Selectable("Picture", d.use_picture, 0, {ImGui::CalcTextSize("Picture").x + 12, 0})) d.use_picture = true;
    ImGui::PopID();
    if (d.use_picture) {
        // Only a flag: marks_dialog_frame turns it into a request once the modal has been drawn.
        if (widgets::button(icons::NO_ICON, "Choose picture\xe2\x80\xa6").clicked) d.choose_picture = true;
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        if (d.picture) {
            auto [w, h] = std::visit([](const auto& p) { return std::pair{p.width, p.height}; }, *d.picture);
            ImGui::Text("%s", (std::to_string(w) + " \xc3\x97 " + std::to_string(h) + " pixels").c_str());
        } else {
            ImGui::TextUnformatted("No picture chosen");
        }
        ImGui::SetNextItemWidth(260);
        ImGui::SliderFloat("Width (share of page)", &d.width_share, 0.05f, 1, "%.2f", ImGuiSliderFlags_AlwaysClamp);
    } else {
        ImGui::SetNextItemWidth(440);
        ImGui::InputText("##watermark text", &d.text);
        label("Size");
        drag_float("##size", d.size, 1, 6, 300, "%.0f");
        ImGui::SameLine();
        label("Colour");
        colour_button("##colour", d.colour);
    }
    ImGui::SetNextItemWidth(260);
    ImGui::SliderFloat("Opacity", &d.opacity, 0.05f, 1, "%.2f", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SetNextItemWidth(260);
    ImGui::SliderFloat("Rotation \xc2\xb0", &d.rotation, -90, 90, "%.0f", ImGuiSliderFlags_AlwaysClamp);
    ImGui::Checkbox("Behind the page content", &d.behind);
    page_range_row(d.range);
    // Only the kind in use counts, so text typed earlier doesn't enable the button while a picture
    // is still to be chosen.
    const bool ready = d.use_picture ? d.picture.has_value() : has_text(d.text);
    return widgets::dialog_buttons("Add watermark", ready);
}

std::uint8_t header_footer_dialog_body(HeaderFooterDialog& d) {
    heading(440, d.page_numbers ? "Page numbers" : "Header & footer");
    ImGui::PushID("top bottom row");
    if (ImGui::Selectable("Top of page (header)", d.top, 0, {ImGui::CalcTextSize("Top of page (header)").x + 12, 0}))
        d.top = true;
    ImGui::SameLine();
    if (ImGui::Selectable("Bottom of page (footer)", !d.top, 0,
                          {ImGui::CalcTextSize("Bottom of page (footer)").x + 12, 0}))
        d.top = false;
    ImGui::PopID();
    ImGui::SetNextItemWidth(440);
    // Pressing a button took the keyboard from the box, so the box holds no edit of its own
    // when a field goes in; it then takes the keyboard back.
    if (std::exchange(d.take_keyboard, false)) ImGui::SetKeyboardFocusHere();
    // Runs each frame while the box is active. It first applies a caret set by a button, once, and
    // then records where the caret is, so the position is still known after a click has taken the
    // keyboard away. ImGui takes a plain function pointer here, so the lambda captures nothing and
    // gets the dialog through UserData.
    auto follow_caret = [](ImGuiInputTextCallbackData* data) {
        auto& dialog = *static_cast<HeaderFooterDialog*>(data->UserData);
        if (std::exchange(dialog.caret_moved, false) && dialog.caret)
            data->CursorPos = data->SelectionStart = data->SelectionEnd =
                static_cast<int>(std::min<std::size_t>(*dialog.caret, static_cast<std::size_t>(data->BufTextLen)));
        dialog.caret = static_cast<std::size_t>(data->CursorPos);
        return 0;
    };
    ImGui::InputTextWithHint("##text", "Text", &d.text, ImGuiInputTextFlags_CallbackAlways, follow_caret, &d);
    ImGui::PushID("placeholder buttons row");
    label("Insert:");
    // The text changes at once; the two flags act on the next frame, when the box regains the
    // keyboard and its callback places the caret. With "No " and the caret at 3, "Page number"
    // gives "No {page}" and a caret at 9.
    auto insert = [&](std::string_view field) {
        insert_at_caret(d.text, d.caret, field);
        d.take_keyboard = d.caret_moved = true;
    };
    if (widgets::button(icons::NO_ICON, "Page number").clicked) insert("{page}");
    ImGui::SameLine();
    if (widgets::button(icons::NO_ICON, "Page count").clicked) insert("{pages}");
    ImGui::SameLine();
    if (widgets::button(icons::NO_ICON, "Date").clicked) insert("{date}");
    if (d.page_numbers) {
        ImGui::SameLine();
        if (widgets::button(icons::NO_ICON, "\"Page 1 of 9\"").clicked) {
            // Replaces the whole text, so the old caret means nothing any more and is dropped: the
            // next field inserted goes to the end unless the box is used first.
            d.text = "Page {page} of {pages}";
            d.caret.reset();
            d.take_keyboard = d.caret_moved = false;
        }
    }
    ImGui::PopID();
    alignment_row(d.alignment);
    label("Text size");
    drag_float("##size", d.size, 0.5f, 5, 48);
    ImGui::SameLine();
    label("Distance from edge");
    drag_float("##distance", d.distance, 1, 5, 150, "%.0f pt");
    ImGui::SameLine();
    colour_button("##colour", d.colour);
    label("Numbering starts at");
    // Numbering may start below zero, so this needs a signed drag of its own instead of drag_u64.
    d.start = std::clamp<std::int64_t>(d.start, -9999, 99999);
    const std::int64_t low = -9999, high = 99999;
    ImGui::SetNextItemWidth(90);
    ImGui::DragScalar("##start", ImGuiDataType_S64, &d.start, 0.25f, &low, &high, nullptr, ImGuiSliderFlags_AlwaysClamp);
    d.start = std::clamp<std::int64_t>(d.start, low, high);
    page_range_row(d.range);
    return widgets::dialog_buttons("Add", has_text(d.text));
}

// remove is only ever set to true here, so the caller must pass it in as false.
std::uint8_t bates_dialog_body(BatesDialog& d, std::size_t page_count, bool& remove) {
    heading(460, "Bates numbers");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    note_line("Every page gets a running number with a fixed prefix, as used for sets of legal documents.");
    ImGui::PopTextWrapPos();
    // ImGui adds its item spacing after the dummy, so that is subtracted to make 10 in total: with
    // a spacing of 4 the dummy is 6 high.
    ImGui::Dummy({0, 10 - ImGui::GetStyle().ItemSpacing.y});
    if (d.existing) {
        // Without a first number there is no span to name, so the notice falls back to the count
        // of pages.
        const std::string notice =
            d.existing->first.empty()
                ? std::to_string(d.existing->pages) +
                      " pages of this document already carry numbers. Numbering again replaces them."
                : "This document is numbered " + d.existing->first + " to " + d.existing->last +
                      ". Numbering again replaces these numbers.";
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
        ImGui::PushStyleColor(ImGuiCol_Text, widgets::STRONG_TEXT);
        // Passed as an argument, not as the format: a percent sign in the numbers would otherwise
        // be read as a format code.
        ImGui::TextWrapped("%s", notice.c_str());
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        if (widgets::button(icons::NO_ICON, "Remove the numbers").clicked) remove = true;
        ImGui::Dummy({0, 6 - ImGui::GetStyle().ItemSpacing.y});
    }
    if (d.next_unknown) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
        note_line("The settings file could not be read, so the number where this set continues is not "
                         "known: check \"Starts at\".");
        ImGui::PopTextWrapPos();
    }
    label("Prefix");
    ImGui::SetNextItemWidth(150);
    ImGui::InputTextWithHint("##prefix", "e.g. ABC-", &d.prefix);
    ImGui::SameLine();
    label("Suffix");
    ImGui::SetNextItemWidth(110);
    ImGui::InputText("##suffix", &d.suffix);
    label("Starts at");
    // The upper limit is the largest number of 12 digits, matching the highest setting of
    // "Digits".
    drag_u64("##start", d.start, 1, 0, 999999999999ULL);
    ImGui::SameLine();
    label("Digits");
    drag_u64("##digits", d.digits, 0.1f, 1, 12);
    ImGui::Dummy({0, 4});
    if (ImGui::RadioButton("Top of page", d.top)) d.top = true;
    ImGui::SameLine();
    if (ImGui::RadioButton("Bottom of page", !d.top)) d.top = false;
    alignment_row(d.align);
    label("Text size");
    drag_float("##size", d.size, 0.5f, 5, 36);
    ImGui::SameLine();
    label("Distance from edge");
    drag_float("##distance", d.distance, 1, 5, 150, "%.0f pt");
    ImGui::SameLine();
    colour_button("##colour", d.colour);
    page_range_row(d.range);
    ImGui::Dummy({0, 4});
    // Built after the fields, so it shows this frame's edits, or the range error in place of the
    // numbers.
    const std::string preview = bates_preview(d, page_count);
    ImFont* font = widgets::semibold_font();
    const ImVec2 size = widgets::text_size(font, 13, preview);
    // Taken before the dummy moves the cursor on. Text painted through the draw list takes up no
    // room in the layout; the dummy reserves it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    ImGui::GetWindowDrawList()->AddText(font, 13, at, widgets::STRONG_TEXT, preview.data(),
                                        preview.data() + preview.size());
    // A faulty range doesn't grey the button; with_range reports it after the click.
    return widgets::dialog_buttons("Number the pages", page_count > 0);
}

// Draws the dialog if it is one of the four kinds known here and sets handled to false otherwise,
// so the caller can tell "not mine" from "no request yet". dialog is the record being drawn, and
// slot is where stay puts it back for the next frame.
std::optional<DialogRequest> marks_dialog_frame(Dialog& slot, Dialog& dialog, std::size_t page_count, bool& handled) {
    handled = true;
    if (auto* line = std::get_if<TextLineDialog>(&dialog)) {
        auto outcome = show_modal([&] { return text_line_dialog_body(*line); });
        if (outcome == widgets::OUTCOME_CONFIRM) {
            if (line->picked_line) return ReplaceTextLine{std::move(*line)};
            return AddTextLine{std::move(*line)};
        }
        return stay(slot, std::move(*line), outcome);
    }
    if (auto* mark = std::get_if<WatermarkDialog>(&dialog)) {
        auto outcome = show_modal([&] { return watermark_dialog_body(*mark); });
        if (outcome == widgets::OUTCOME_CONFIRM) return with_range<AddWatermark>(page_count, *mark);
        // Cleared before the record goes back into the slot; left set, it would ask for a picture
        // again on every frame.
        const bool pick = std::exchange(mark->choose_picture, false);
        // The record returns to the slot before the picture request goes out, so the dialog
        // remains open with its settings while a picture is chosen.
        stay(slot, std::move(*mark), outcome);
        if (pick && outcome == widgets::OUTCOME_STAY) return PickWatermarkPicture{};
        return std::nullopt;
    }
    if (auto* header = std::get_if<HeaderFooterDialog>(&dialog)) {
        auto outcome = show_modal([&] { return header_footer_dialog_body(*header); });
        if (outcome == widgets::OUTCOME_CONFIRM) return with_range<AddHeaderFooter>(page_count, *header);
        return stay(slot, std::move(*header), outcome);
    }
    if (auto* bates = std::get_if<BatesDialog>(&dialog)) {
        bool remove = false;
        auto outcome = show_modal([&] { return bates_dialog_body(*bates, page_count, remove); });
        // Takes precedence over the modal's outcome and skips stay, so the edited settings are not
        // put back.
        if (remove) return RemoveNumbers{};
        if (outcome == widgets::OUTCOME_CONFIRM) return with_range<NumberPages>(page_count, *bates);
        return stay(slot, std::move(*bates), outcome);
    }
    handled = false;
    return std::nullopt;
}

}  // namespace ui::dialogs
