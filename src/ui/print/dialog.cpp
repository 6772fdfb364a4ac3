/*
 * Draws the print dialog one frame at a time from the PrintDialog record in the App's dialog slot.
 * A frame first collects what the printer threads have sent, then asks for abilities still
 * missing, works out the page selection, and draws the rows and the preview from it. The threads
 * get their own values and answer through channels, so the record is read and changed on the
 * drawing side alone and needs no lock. The printer's settings sheet edits a copy, which reaches
 * the record on OK and makes the abilities be asked for again. A confirmed dialog closes once the
 * print thread has started.
 */
#include "ui/print/dialog.hpp"

#include "core/threads/threads.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/icons/icons.hpp"
#include "ui/print/print.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace ui::print {

namespace {

constexpr ImU32 CAPTION = IM_COL32(90, 102, 118, 255);
constexpr ImU32 ERROR_RED = IM_COL32(192, 52, 43, 255);
constexpr ImU32 READY_GREEN = IM_COL32(31, 122, 74, 255);
constexpr ImU32 AMBER = IM_COL32(138, 90, 0, 255);
constexpr ImU32 PREVIEW_FILL = IM_COL32(233, 238, 245, 255);
constexpr ImU32 SHEET_LINE = IM_COL32(220, 225, 232, 255);
constexpr ImU32 PAGER_TEXT = IM_COL32(44, 62, 90, 255);
const ImVec2 PREVIEW_CELL{300, 372};
// In points, about 4 mm, used for all four sides of the preview. The print job takes the margins
// the printer reports instead, so a fitted page can sit slightly differently on paper than it does
// here.
constexpr double PREVIEW_MARGIN = 11.3;

// Matches CapsStarter, so request_caps can be given another way of starting the inquiry. When the
// thread cannot be spawned the sender dies with the lambda, which closes the channel, and
// take_caps sees that on a later frame.
bool start_caps_thread(core::threads::Sender<CapsReply> reply, std::string printer,
                       std::optional<platform::print::PrinterSettings> saved) {
    // The values sit behind a shared pointer so that the lambda stays copyable and its const call
    // can still move them out. The body therefore has to run no more than once.
    auto shared = std::make_shared<std::tuple<core::threads::Sender<CapsReply>, std::string, std::optional<platform::print::PrinterSettings>>>(
        std::move(reply), std::move(printer), std::move(saved));
    return core::threads::spawn(core::threads::ThreadKind::Plain, "printer", [shared] {
               auto& [r, p, s] = *shared;
               printer_caps_thread(std::move(r), std::move(p), std::move(s));
           }).has_value();
}

// The label cell every row starts with.
void label_cell(std::string_view label) {
    // The dummy reserves a fixed 96 by 30 cell whatever the text measures, so the controls of all
    // rows start at the same x. The text is drawn over it, centred in height: 16 high text starts
    // 7 below the top. An empty label keeps the column free for a row that continues the one
    // above.
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({96, 30});
    ImVec2 size = widgets::text_size(widgets::regular_font(), 13, label);
    widgets::draw_text(*ImGui::GetWindowDrawList(), widgets::regular_font(), 13, {at.x, at.y + (30 - size.y) / 2},
                       widgets::enabled() ? CAPTION : widgets::DISABLED, label);
    ImGui::SameLine(0, 0);
}

// ImGui adds its item spacing after the dummy, so that spacing is taken off the height first. With
// a spacing of 3 the dummy is 1 high and the two together give 4.
void end_row() { ImGui::Dummy({0, 4 - ImGui::GetStyle().ItemSpacing.y}); }

// One labelled row of exclusive choices, with the index of the chosen label kept in `value`. The
// result tells whether it changed in this frame, for callers that have to reset something that
// depends on it.
bool choice_row(std::string_view label, std::size_t& value, std::span<const std::string_view> labels) {
    label_cell(label);
    ImGui::AlignTextToFramePadding();
    bool changed = widgets::segmented_choice(value, labels);
    end_row();
    return changed;
}

// Coloured text that still takes part in the layout: the dummy claims the measured extent, so
// SameLine and the next row work as after any item, and the draw list paints into it. Inside a
// disabled block the given colour gives way to the disabled one.
void text_in(ImU32 colour, float size, std::string_view text) {
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImVec2 extent = widgets::text_size(widgets::regular_font(), size, text);
    ImGui::Dummy(extent);
    widgets::draw_text(*ImGui::GetWindowDrawList(), widgets::regular_font(), size, at,
                       widgets::enabled() ? colour : widgets::DISABLED, text);
}

// Draws the rows from "Copies" to "Quality" and writes the choices straight into the record. Rows
// that depend on the printer follow d.caps, so they can appear or vanish when an inquiry is
// answered.
void option_rows(PrintDialog& d, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    label_cell("Copies");
    // The widget edits an int while the record holds 16 bits, so the value goes through a copy.
    // Clamping to 1 and copies_limit, which is at most 999, keeps the cast back from losing
    // anything.
    int copies = d.copies;
    ImGui::SetNextItemWidth(120);
    if (ImGui::DragInt("##copies", &copies, 0.05f, 1, copies_limit(d), "%d", ImGuiSliderFlags_AlwaysClamp))
        d.copies = static_cast<std::uint16_t>(std::clamp(copies, 1, copies_limit(d)));
    end_row();
    static constexpr std::array<std::string_view, 3> PAGES{"All", "This page", "Choose"};
    // A new choice or range text gives another page list, in which the old preview position means
    // nothing, so the preview goes back to the first entry.
    if (choice_row("Pages", d.pages_choice, PAGES)) d.preview_page = 0;
    if (d.pages_choice == 2) {
        label_cell("");
        ImGui::SetNextItemWidth(220);
        if (ImGui::InputTextWithHint("##range", "for example 1-3, 5, 8-", &d.range_text)) d.preview_page = 0;
        end_row();
    }
    static constexpr std::array<std::string_view, 3> SIZE{"Fit to paper", "Actual size", "Shrink if too big"};
    choice_row("Size", d.size, SIZE);
    static constexpr std::array<std::string_view, 3> DIRECTION{"Automatic", "Upright", "Sideways"};
    choice_row("Direction", d.direction, DIRECTION);
    // This has to come before the row is tested: a printer that cannot do two-sided printing hides
    // the row, and an earlier "Flip on long edge" would otherwise go into the job with no control
    // left to undo it.
    apply_hidden_rows(d);
    if (two_sided_shown(d)) {
        static constexpr std::array<std::string_view, 3> SIDES{"Off", "Flip on long edge", "Flip on short edge"};
        choice_row("Two-sided", d.two_sided, SIDES);
    }
    if (colour_shown(d)) {
        static constexpr std::array<std::string_view, 2> COLOUR{"Colour", "Black and white"};
        choice_row("Colour", d.colour, COLOUR);
    }
    label_cell("Quality");
    static constexpr std::array<std::string_view, 2> QUALITY{"Normal", "Fine"};
    widgets::segmented_choice(d.quality, QUALITY);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    // These figures must agree with the resolution_limit that settings_for derives from the same
    // choice.
    text_in(CAPTION, 12, d.quality == 0 ? "300 dpi" : "600 dpi, slower");
    end_row();
    ImGui::EndDisabled();
}

// Steps through the positions of the page list, not through the document. With the list {4, 7} and
// position 1 the label names page 8 and says 2 of 2.
void preview_pager(std::size_t& preview_page, const std::vector<std::size_t>& list) {
    ImGui::Dummy({72, 28});
    ImGui::SameLine(0, 0);
    // The position is unsigned, so the test is repeated beside the click: a decrement at 0 would
    // wrap round to a huge index.
    if (widgets::small_icon_button(preview_page > 0, 40, "Previous page").clicked && preview_page > 0) --preview_page;
    ImGui::SameLine(0, 0);
    std::string label = preview_page < list.size() ? "Page " + std::to_string(list[preview_page] + 1) + " \xC2\xB7 " +
                                                         std::to_string(preview_page + 1) + " of " +
                                                         std::to_string(list.size())
                                                   : "Nothing to print";
    ImVec2 at = ImGui::GetCursorScreenPos();
    // The label gets a fixed width of 112 and is centred in it, so the "Next page" button stays in
    // place while the text changes length.
    ImGui::Dummy({112, 28});
    ImVec2 size = widgets::text_size(widgets::regular_font(), 12.5f, label);
    widgets::draw_text(*ImGui::GetWindowDrawList(), widgets::regular_font(), 12.5f,
                       {at.x + (112 - size.x) / 2, at.y + (28 - size.y) / 2}, PAGER_TEXT, label);
    ImGui::SameLine(0, 0);
    // Adding 1 to the position, rather than taking 1 from the size, keeps the comparison right for
    // an empty list, where size() - 1 would wrap.
    if (widgets::small_icon_button(preview_page + 1 < list.size(), 62, "Next page").clicked &&
        preview_page + 1 < list.size())
        ++preview_page;
}

// Draws the page at the current position as place_page would put it on the chosen paper, scaled
// into the cell, with the pager below. A selection that is an error counts as an empty list: the
// cell stays blank and the pager says "Nothing to print".
void paint_preview(const PageSelection& selection, PrintDialog& d, view::Document& doc, shell::Shell& shell) {
    static const std::vector<std::size_t> none;
    const auto* list = std::get_if<std::vector<std::size_t>>(&selection);
    const auto& pages = list ? *list : none;
    // The list may have become shorter since the last frame, so the position is pulled back to the
    // last entry before it is used as an index.
    d.preview_page = pages.empty() ? 0 : std::min(d.preview_page, pages.size() - 1);
    ImVec2 cell = ImGui::GetCursorScreenPos();
    ImGui::Dummy(PREVIEW_CELL);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(cell, {cell.x + PREVIEW_CELL.x, cell.y + PREVIEW_CELL.y}, PREVIEW_FILL, 10);
    if (d.preview_page < pages.size()) {
        std::size_t p = pages[d.preview_page];
        // A selected index can lie past the document's pages, since page_selection answers {0} for
        // a document without any. Such a page is shown at a size of 595 by 842.
        double w = 595, h = 842;
        if (p < doc.pages.size()) std::tie(w, h) = view::displayed_size(doc.pages[p]);
        auto [a, b] = paper_points(d.caps);
        Margins m{PREVIEW_MARGIN, PREVIEW_MARGIN, PREVIEW_MARGIN, PREVIEW_MARGIN};
        // The job calls the same function with the same fit and orientation, which is what keeps
        // preview and print alike. The caps stand behind the paper size, so until they come the
        // sheet is A4.
        Placement place = place_page(w, h, a, b, m, static_cast<PrintFit>(std::min<std::size_t>(d.size, 2)),
                                     static_cast<PrintOrientation>(std::min<std::size_t>(d.direction, 2)));
        // The smaller ratio makes the whole sheet fit with at least 18 pixels free on each side.
        // For 595 by 842 the ratios are 264 / 595 = 0.444 and 336 / 842 = 0.399, so the sheet is
        // drawn about 237 by 336.
        float s = static_cast<float>(std::min((PREVIEW_CELL.x - 36) / place.sheet_width,
                                              (PREVIEW_CELL.y - 36) / place.sheet_height));
        ImVec2 sheet_size{static_cast<float>(place.sheet_width) * s, static_cast<float>(place.sheet_height) * s};
        ImVec2 sheet{cell.x + (PREVIEW_CELL.x - sheet_size.x) / 2, cell.y + (PREVIEW_CELL.y - sheet_size.y) / 2};
        ImVec2 sheet_end{sheet.x + sheet_size.x, sheet.y + sheet_size.y};
        painter.AddRectFilled({sheet.x - 1, sheet.y + 1}, {sheet_end.x + 1, sheet_end.y + 3}, IM_COL32(0, 0, 0, 22), 2);
        painter.AddRectFilled(sheet, sheet_end, IM_COL32_WHITE, 1);
        ImVec2 image{sheet.x + static_cast<float>(place.x) * s, sheet.y + static_cast<float>(place.y) * s};
        ImVec2 image_end{image.x + static_cast<float>(place.width) * s, image.y + static_cast<float>(place.height) * s};
        auto texture = doc.thumbnails.show(p);
        if (texture && texture->texture) {
            // At actual size a page may be larger than the paper. Clipping cuts it at the sheet's
            // edge, as the paper will.
            painter.PushClipRect(sheet, sheet_end, true);
            // Black and white merely dims the thumbnail with a light grey tint; the colours in it
            // are not converted.
            painter.AddImage(texture->texture.id(), image, image_end, {0, 0}, {1, 1},
                             d.colour == 1 ? IM_COL32(235, 235, 235, 255) : IM_COL32_WHITE);
            painter.PopClipRect();
        } else {
            // Nothing else need wake the window when the thumbnail arrives, so the dialog asks for
            // another frame until there is a texture.
            shell.request_repaint_after(60ms);
        }
        float pixels_per_point = ImGui::GetIO().DisplayFramebufferScale.x;
        // The scale gives the longer side 300 logical pixels: 842 points at a framebuffer scale of
        // 2 give 600 / 842, about 0.71. The 1.0 in the maximum keeps a page of no size from
        // dividing by zero.
        view::request_thumbnail(doc, p, static_cast<float>(pixels_per_point * 300 / std::max({w, h, 1.0})));
        painter.AddRect(sheet, sheet_end, SHEET_LINE, 1, 0, 1);
    }
    ImGui::Dummy({0, 6 - ImGui::GetStyle().ItemSpacing.y});
    preview_pager(d.preview_page, pages);
}

// The printer's own sheet: paper, tray, media type, quality. True when it was confirmed.
void settings_sheet(PrintDialog& d) {
    // The sheet's presence in the record decides whether the popup exists. The popup is opened
    // again whenever it is found closed while d.sheet is set, so closing it for good means
    // resetting d.sheet as well.
    if (!d.sheet) return;
    if (!ImGui::IsPopupOpen("Printer settings")) ImGui::OpenPopup("Printer settings");
    ImGui::SetNextWindowSize({420, 0});
    if (!ImGui::BeginPopupModal("Printer settings", nullptr, ImGuiWindowFlags_NoResize)) return;
    if (d.sheet->choices.empty()) ImGui::TextWrapped("This printer offers no further settings.");
    for (auto& choice : d.sheet->choices) {
        label_cell(choice.label);
        ImGui::SetNextItemWidth(280);
        // A printer that names no default of its own uses one we cannot name.
        std::string shown = choice.current.empty() ? "Printer's default" : choice.current;
        // The printer's options are stored by value but shown by label. A current value missing
        // from the list is shown as it stands.
        for (const auto& [value, label] : choice.values)
            if (value == choice.current) shown = label;
        // The option name after "##" is not displayed; it gives each combo an identity of its own.
        if (ImGui::BeginCombo(("##" + choice.option).c_str(), shown.c_str())) {
            for (const auto& [value, label] : choice.values)
                if (ImGui::Selectable(label.c_str(), value == choice.current)) choice.current = value;
            ImGui::EndCombo();
        }
        end_row();
    }
    std::uint8_t outcome = widgets::dialog_buttons("OK", true);
    if (outcome == widgets::OUTCOME_CONFIRM) {
        platform::print::PrinterSettings chosen;
        // Options without a current value are left out, so the printer's own default goes on
        // applying to them.
        for (const auto& choice : d.sheet->choices)
            if (!choice.current.empty()) chosen.emplace_back(choice.option, choice.current);
        d.saved_settings = std::move(chosen);
        // The saved settings can change the paper and with it the abilities. Forgetting which
        // printer was asked makes request_caps ask again for the same name, now with the new
        // settings.
        d.caps_requested_for.reset();  // the new paper shows in the preview
    }
    // Confirming and cancelling both end here. After a cancel the edits go with the sheet and
    // saved_settings stays as it was.
    if (outcome != widgets::OUTCOME_STAY) {
        d.sheet.reset();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Fills d.sheet, which settings_sheet draws from the next frame on; a failure leaves it unset and
// puts its text into d.message. The caller must have checked d.selected against the printer list,
// because it is used as an index at once. The questions to the printer run within the frame, not
// on a thread.
void open_settings_sheet(PrintDialog& d) {
    const std::string& name = d.printers[d.selected].name;
    if (platform::util::trim(name).empty()) {
        d.message = platform::print::kNoPrinterSelected;
        return;
    }
    auto saved = d.saved_settings.value_or(platform::print::PrinterSettings{});
    auto checked = platform::print::check_saved_settings(name, saved);
    if (!checked) {
        d.message = checked.error().text;
        return;
    }
    // The choices are asked for with the settings as the check returned them, not with the saved
    // ones.
    auto choices = platform::print::printer_choices(name, *checked);
    if (!choices) {
        d.message = choices.error().text;
        return;
    }
    d.sheet = SettingsSheet{name, std::move(*choices)};
}

// Gathers all that the print thread reads, so that it works from this record and not from the App
// or the dialog. An active document and a valid d.selected are required.
PrintSettings settings_for(App& app, const PrintDialog& d, std::vector<std::size_t> pages,
                           core::threads::Sender<jobs::PrintJobMessage> reply, shell::Shell& shell) {
    const view::Document& doc = *app.active;
    PrintSettings s;
    s.reply = std::move(reply);
    s.printer_name = d.printers[d.selected].name;
    s.document_name = doc.name;
    s.saved_settings = d.saved_settings.value_or(platform::print::PrinterSettings{});
    s.copies = std::max<std::uint16_t>(d.copies, 1);
    // The colour choice goes into the job twice: here as the option for the queue, and below as
    // `grey`, which makes the page images themselves grey.
    s.colour = d.colour == 0 ? PrintColour::Colour : PrintColour::BlackAndWhite;
    // The casts rely on the dialog's labels standing in the order of the enumerators. The limit of
    // 2 keeps an index beyond the last label from becoming a value with no name.
    s.two_sided = static_cast<TwoSided>(std::min<std::size_t>(d.two_sided, 2));
    s.pages = std::move(pages);
    // Sizes are stored for the whole document, not just the selection, because the renderer looks
    // them up by document page index.
    for (const auto& page : doc.pages) s.page_sizes.push_back(view::displayed_size(page));
    s.repaint = shell.repaint_handle();
    s.bytes = doc.bytes;
    s.orientation = static_cast<PrintOrientation>(std::min<std::size_t>(d.direction, 2));
    s.resolution_limit = d.quality == 0 ? 300.0 : 600.0;
    s.grey = d.colour == 1;
    s.fit = static_cast<PrintFit>(std::min<std::size_t>(d.size, 2));
    return s;
}

}  // namespace

// Sends one answer, the list or the error text, and ends. The two types in the reply are how
// take_printer_list tells them apart.
void list_printers_thread(core::threads::Sender<PrintersReply> reply) {
    auto list = platform::print::printers();
    if (list) reply.send(std::move(*list));
    else reply.send(list.error().text);
}

// Sends a reply on success and failure alike. Empty caps mean that the name was blank, the saved
// settings were refused or the printer did not answer. The name goes back with them so that
// take_caps can recognise an answer that comes too late.
void printer_caps_thread(core::threads::Sender<CapsReply> reply, std::string printer,
                         std::optional<platform::print::PrinterSettings> saved) {
    std::optional<platform::print::PrinterCaps> caps;
    if (!platform::util::trim(printer).empty()) {
        auto settings = saved ? platform::print::check_saved_settings(printer, *saved)
                              : platform::util::Result<platform::print::PrinterSettings>{};
        if (settings) {
            auto answer = platform::print::printer_caps(printer, *settings);
            if (answer) caps = *answer;
        }
    }
    reply.send(CapsReply{std::move(printer), caps});
}

bool take_printer_list(PrintDialog& d) {
    if (!d.printers_reply) return false;
    std::optional<PrintersReply> reply;
    core::threads::Received state = d.printers_reply->try_receive(reply);
    if (state == core::threads::Received::Empty) return true;
    // Any state but Empty ends the wait, so the receiver is dropped and later frames return at the
    // top. Closed means that the thread ended without sending.
    d.printers_reply.reset();
    if (state == core::threads::Received::Closed) {
        d.list_error = "The list of printers could not be read.";
        return false;
    }
    if (auto* text = std::get_if<std::string>(&*reply)) {
        d.list_error = *text;
        return false;
    }
    d.printers = std::move(std::get<0>(*reply));
    // The first printer stays selected when none is marked as the default.
    d.selected = 0;
    for (std::size_t i = 0; i < d.printers.size(); ++i)
        if (d.printers[i].is_default) {
            d.selected = i;
            break;
        }
    // An empty list is treated as an error so that controls_enabled turns the dialog off and the
    // notice explains why.
    if (d.printers.empty()) d.list_error = std::string(NO_PRINTERS);
    return false;
}

bool take_caps(PrintDialog& d) {
    if (!d.caps_reply) return false;
    std::optional<CapsReply> reply;
    core::threads::Received state = d.caps_reply->try_receive(reply);
    if (state == core::threads::Received::Empty) return true;
    // Dropping the receiver lets request_caps, which runs next in the frame, start an inquiry for
    // a printer picked in the meantime.
    d.caps_reply.reset();
    if (state == core::threads::Received::Value && d.selected < d.printers.size() && reply->printer == d.printers[d.selected].name)
        d.caps = reply->caps;  // a failed inquiry leaves it pending
    return false;
}

// Called on each frame, but it starts at most one inquiry at a time. The name is noted before the
// start and kept after a failure, so a printer that gives no answer is not asked again on every
// frame. The old caps are cleared at once, which puts the rows and the preview back to their
// pending state.
void request_caps(PrintDialog& d, CapsStarter start) {
    if (d.selected >= d.printers.size() || d.caps_reply) return;
    const std::string& name = d.printers[d.selected].name;
    if (d.caps_requested_for && *d.caps_requested_for == name) return;
    d.caps_requested_for = name;
    d.caps.reset();
    auto [sender, receiver] = core::threads::make_channel<CapsReply>();
    d.caps_reply = std::make_shared<core::threads::Receiver<CapsReply>>(std::move(receiver));
    start(std::move(sender), name, d.saved_settings);  // a failed start closes the channel
}

// Picking the selected printer again keeps its settings. The abilities need no reset here, since
// request_caps notices that the name differs from the one it last asked for.
void printer_picked(PrintDialog& d, std::size_t index) {
    if (index == d.selected) return;
    d.selected = index;
    d.saved_settings.reset();
}

bool controls_enabled(const PrintDialog& d) { return !d.list_error && !d.printers_reply; }

int copies_limit(const PrintDialog& d) {
    if (!d.caps) return 999;
    // A reported maximum of 0 still allows one copy, and 5000 is cut to 999. Beyond keeping the
    // field usable, this keeps the lower bound of the clamp in option_rows below the upper.
    return std::clamp(d.caps->max_copies, 1, 999);
}

bool two_sided_shown(const PrintDialog& d) { return !d.caps || d.caps->two_sided; }
bool colour_shown(const PrintDialog& d) { return !d.caps || d.caps->colour != 0; }

void apply_hidden_rows(PrintDialog& d) {
    if (!two_sided_shown(d)) d.two_sided = 0;
}

std::string confirm_label(const std::variant<std::vector<std::size_t>, std::string>& selection) {
    const auto* list = std::get_if<std::vector<std::size_t>>(&selection);
    if (!list) return "Print";
    if (list->size() == 1) return "Print 1 page";
    return "Print " + std::to_string(list->size()) + " pages";
}

bool status_is_ready(std::string_view status) {
    // The length is tested first because the comparison reads as many characters from "ready" as
    // the status has. Setting bit 0x20 turns an upper case letter into lower case, 'R' 0x52 into
    // 'r' 0x72, so any mix of cases matches.
    return status.size() == 5 && std::equal(status.begin(), status.end(), "ready",
                                            [](char c, char r) { return (c | 0x20) == r; });
}

void open_print_dialog(App& app) {
    if (!app.active) {
        set_status(app, "Open a document first.");
        return;
    }
    if (auto notice = denied(*app.active, Permission::Print)) {
        set_error_status(app, std::string(*notice));
        return;
    }
    // The dialog is built aside and moved into the slot at the end. The thread may answer before
    // that; the answer waits in the channel for the first frame.
    PrintDialog d;
    auto [sender, receiver] = core::threads::make_channel<PrintersReply>();
    d.printers_reply = std::make_shared<core::threads::Receiver<PrintersReply>>(std::move(receiver));
    auto shared = std::make_shared<core::threads::Sender<PrintersReply>>(std::move(sender));
    if (auto started = core::threads::spawn(core::threads::ThreadKind::Plain, "printers",
                                            [shared] { list_printers_thread(std::move(*shared)); });
        !started) {
        // Without a thread no answer will come, so the receiver is dropped to end the waiting. The
        // dialog still opens and shows the reason.
        d.printers_reply.reset();
        d.list_error = "The list of printers could not be read: " + core::threads::thread_error_text(started.error()) + ".";
    }
    app.dialog() = std::move(d);
}

bool print_dialog(App& app, shell::Shell& shell) {
    auto* d = std::get_if<PrintDialog>(&app.dialog());
    if (!d || !app.active) return false;
    bool waiting = take_printer_list(*d);
    // take_caps stands on the left of the || on purpose: the other way round it would be skipped
    // while the printer list is awaited.
    waiting = take_caps(*d) || waiting;
    request_caps(*d, start_caps_thread);
    // An inquiry that request_caps has just started is not part of `waiting`, so the receiver is
    // tested too. The repaints are what make the dialog look into its channels again.
    if (waiting || d->caps_reply) shell.request_repaint_after(80ms);
    // Worked out once, before the widgets run. A choice changed while drawing therefore reaches
    // the preview and the button on the next frame, and both agree within this one.
    PageSelection selection = page_selection(d->pages_choice, d->range_text, app.active->pages.size(), app.current_page);
    const bool enabled = controls_enabled(*d);
    bool settings_clicked = false;
    std::uint8_t answer = dialogs::show_modal([&]() -> std::uint8_t {
        // The sheet's Escape and Cancel close the sheet only, not the dialog under it.
        const bool sheet_open = d->sheet.has_value();
        dialogs::dialog_title(720, "Print");
        ImGui::BeginGroup();
        ImGui::PushID("settings column");
        // Has no height, but holds the left column at 400 wide so that the preview beside it does
        // not move.
        ImGui::Dummy({400, 0});
        if (d->list_error) {
            widgets::notice_box(widgets::NoticeTone::Warning, 36, *d->list_error, 400);
            ImGui::Dummy({0, 8 - ImGui::GetStyle().ItemSpacing.y});
        }
        label_cell("Printer");
        if (d->printers_reply) {
            ImGui::AlignTextToFramePadding();
            text_in(CAPTION, 13, "Looking for printers\xE2\x80\xA6");
        } else {
            ImGui::BeginDisabled(!enabled);
            ImGui::SetNextItemWidth(280);
            std::string face = d->selected < d->printers.size() ? d->printers[d->selected].name : "No printer";
            if (ImGui::BeginCombo("##printer", face.c_str())) {
                for (std::size_t i = 0; i < d->printers.size(); ++i) {
                    std::string entry = d->printers[i].name + (d->printers[i].is_default ? "  (default)" : "");
                    // The index after "##" keeps two printers of the same name apart for ImGui
                    // without being shown.
                    if (ImGui::Selectable((entry + "##" + std::to_string(i)).c_str(), i == d->selected))
                        printer_picked(*d, i);
                }
                ImGui::EndCombo();
            }
            ImGui::EndDisabled();
        }
        end_row();
        if (enabled && d->selected < d->printers.size()) {
            label_cell("");
            settings_clicked = widgets::button(80, "Printer settings\xE2\x80\xA6").clicked;
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Paper, tray, quality and everything else this printer offers");
            const std::string& status = d->printers[d->selected].status;
            if (!status.empty()) {
                ImGui::SameLine();
                ImGui::AlignTextToFramePadding();
                text_in(status_is_ready(status) ? READY_GREEN : AMBER, 12, status);
            }
            end_row();
        }
        option_rows(*d, enabled);
        std::string red = d->message;
        // A message from an earlier step goes before a range error. An empty range field shows no
        // error, though its selection is one, so "Print" is merely disabled until something is
        // typed.
        if (red.empty() && d->pages_choice == 2 && !platform::util::trim(d->range_text).empty())
            if (auto* error = std::get_if<std::string>(&selection)) red = *error;
        if (!red.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ERROR_RED);
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 400);
            ImGui::TextWrapped("%s", red.c_str());
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
        }
        bool can_print = enabled && std::holds_alternative<std::vector<std::size_t>>(selection);
        std::uint8_t outcome = widgets::dialog_buttons(confirm_label(selection), can_print);
        ImGui::PopID();
        ImGui::EndGroup();
        ImGui::SameLine(0, 16);
        ImGui::BeginGroup();
        paint_preview(selection, *d, *app.active, shell);
        ImGui::EndGroup();
        settings_sheet(*d);
        // `sheet_open` was read before drawing because the sheet may have closed itself in this
        // very frame. The same key press would then also count as the dialog's own answer.
        return sheet_open || d->sheet ? widgets::OUTCOME_STAY : outcome;
    });
    if (settings_clicked && d->selected < d->printers.size()) open_settings_sheet(*d);
    if (answer == widgets::OUTCOME_CLOSE) return false;
    if (answer != widgets::OUTCOME_CONFIRM) return true;
    auto* pages = std::get_if<std::vector<std::size_t>>(&selection);
    // The list is tested again because a disabled button is no promise that settings_for gets a
    // valid printer and a page list.
    if (d->selected >= d->printers.size() || !pages) return true;
    auto [sender, receiver] = core::threads::make_channel<jobs::PrintJobMessage>();
    PrintSettings settings = settings_for(app, *d, *pages, std::move(sender), shell);
    // Cancel flag, name and page count are taken out before the settings are moved to the thread.
    // The job slot and the thread share the one flag.
    auto cancel = settings.cancel;
    std::string printer = settings.printer_name;
    // Counts a single pass. The thread sends a PageCount that includes repeated passes before its
    // first sheet.
    std::uint64_t total = settings.pages.size();
    if (!start_print_thread(std::move(settings))) {
        // The dialog stays open with its choices, so the user can try again.
        d->message = "Printing could not be started.";
        return true;
    }
    app.job = jobs::Job{"", jobs::PrintJob{std::move(receiver), std::move(printer), std::move(cancel), total, 0}};
    return false;
}

}  // namespace ui::print
