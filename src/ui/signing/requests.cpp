/*
 * Lets a sender arrange who signs a document and where, and lets a signer work through the fields
 * meant for them. The request itself lives in the document: each frame reads it afresh, and
 * changes go back through apply_edit or apply_edit_to. The App holds what is only of the moment,
 * such as the signer selected for arranging (request_signer), the one now signing (acting_signer)
 * and whether the signer bar is hidden. start_request leads to the arranging side, request_row and
 * request_panel, and hides the signer bar; closing the row brings the bar back. The drawing
 * functions mostly collect clicks in flags and act on them after the widgets are drawn.
 */
#include "ui/signing/requests.hpp"

#include "ui/app.hpp"
#include "ui/editing/form_commands.hpp"
#include "ui/icons/icons.hpp"
#include "ui/signing/send.hpp"
#include "ui/signing/state.hpp"
#include "ui/toolbar/toolbar.hpp"
#include "ui/view/fields.hpp"
#include "ui/view/hit.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace ui::signing {

namespace {

namespace esign = core::esign;

constexpr ImU32 kAccent = widgets::rgb(67, 83, 196);
constexpr ImU32 kSlate = widgets::rgb(90, 102, 118);
constexpr ImU32 kAmber = widgets::rgb(138, 90, 0);
constexpr ImU32 kDark = widgets::rgb(44, 62, 90);

// The spacing ImGui puts after the dummy is part of the gap: with a spacing of 4, gap(12) makes a
// dummy 8 high.
void gap(float height) { ImGui::Dummy({0, std::max(0.0f, height - ImGui::GetStyle().ItemSpacing.y)}); }

// Takes 0xRRGGBB and lets ImGui's macro put the channels in its own order: 0x4353C4 becomes red
// 67, green 83, blue 196 with full alpha.
ImU32 opaque(std::uint32_t rgb) {
    return IM_COL32((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, 255);
}
ImU32 strong_colour(std::uint64_t signer) { return opaque(view::signer_colours(signer).strong); }
ImU32 light_colour(std::uint64_t signer) { return opaque(view::signer_colours(signer).tint); }

void coloured_text(ImU32 colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void heading(std::string_view text) {
    ImGui::PushFont(widgets::semibold_font());
    coloured_text(widgets::STRONG_TEXT, text);
    ImGui::PopFont();
}

// A filled disc with the signer's number, as the rows and the send dialog show them.
void signer_disc(std::uint64_t signer, float size) {
    // The dummy reserves the space in the layout; the disc and number are painted over it. The
    // number is the index plus 1, and half its measured size is taken off the centre so that it
    // sits in the middle.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({size, size});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 centre{at.x + size / 2, at.y + size / 2};
    painter.AddCircleFilled(centre, size / 2 - 1, strong_colour(signer));
    const std::string number = std::to_string(signer + 1);
    const ImVec2 extent = widgets::text_size(widgets::semibold_font(), 11, number);
    widgets::draw_text(painter, widgets::semibold_font(), 11, {centre.x - extent.x / 2, centre.y - extent.y / 2},
                       widgets::WHITE, number);
}

void write_request_edit(App& app, const esign::SignatureRequest& request) {
    apply_edit(app, [&](core::pdf::PdfDocument& pdf) { return esign::write_request(pdf, request); });
}

// An index past the end is allowed and gets the numbered name too, so request_row can ask for
// signer 0 of an empty request and get "Signer 1".
std::string signer_label(const esign::SignatureRequest& request, std::size_t signer) {
    if (signer < request.signers.size() && !request.signers[signer].name.empty()) return request.signers[signer].name;
    return "Signer " + std::to_string(signer + 1);
}

// The tool goes back to selecting whether or not the edit succeeded; only the status text depends
// on it.
void discard(App& app) {
    const bool removed = apply_edit(app, [](core::pdf::PdfDocument& pdf) { return esign::discard_request(pdf); }).has_value();
    app.signer_bar_hidden = false;
    app.tool_mode = ToolMode::Select;
    app.gesture() = view::NoGesture{};
    if (removed) set_status_text(app, "The signature request was removed.");
}

// One signer's row; true when it asks to be selected. `remove` is set by its button.
bool signer_row(App& app, esign::RequestSigner& signer, std::size_t index, std::size_t fields, float width,
                bool& changed, bool& remove) {
    const bool selected = app.request_signer == index;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The fill belongs under the widgets but needs their final height, so they are drawn first in
    // channel 1 and the card afterwards in channel 0.
    painter.ChannelsSplit(2);
    painter.ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos({start.x + 8, start.y + 8});
    ImGui::BeginGroup();
    // Every row uses the labels "##name" and "##email"; without the index ImGui would take the
    // fields of different rows for the same widget.
    ImGui::PushID(static_cast<int>(index));
    signer_disc(index, 20);
    ImGui::SameLine();
    coloured_text(fields ? kSlate : kAmber, std::to_string(fields) + " field(s)");
    ImGui::SameLine(width - 36);
    if (signer.done) {
        coloured_text(widgets::SUCCESS_GREEN, "signed");
    } else if (widgets::icon_button(81, "Remove this signer and their fields").clicked) {
        remove = true;
    }
    bool select = false;
    ImGui::SetNextItemWidth(width - 30);
    // Typing goes straight into the caller's working copy, but `changed` is raised only when the
    // field is left. A name of ten letters thus leads to one edit of the document and not ten.
    ImGui::InputTextWithHint("##name", "Name", &signer.name);
    select |= ImGui::IsItemActivated();
    changed |= ImGui::IsItemDeactivated();
    ImGui::SetNextItemWidth(width - 30);
    ImGui::InputTextWithHint("##email", "E-mail address", &signer.email);
    select |= ImGui::IsItemActivated();
    changed |= ImGui::IsItemDeactivated();
    ImGui::PopID();
    ImGui::EndGroup();
    const ImVec2 end{start.x + width, ImGui::GetItemRectMax().y + 8};
    painter.ChannelsSetCurrent(0);
    const ImU32 fill = selected ? light_colour(index) : widgets::TOOL_STRIP_FILL;
    const ImU32 stroke = selected ? widgets::mix_colours(light_colour(index), strong_colour(index), 0.28f)
                                  : widgets::LIGHT_BORDER;
    painter.AddRectFilled(start, end, fill, 10);
    painter.AddRect(start, end, stroke, 10, 0, 1);
    painter.ChannelsMerge();
    ImGui::SetCursorScreenPos({start.x, end.y});
    ImGui::Dummy({0, 0});
    // This tests the bare rectangle, so letting the button go over a text field or the margin
    // selects the signer as well.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && ImGui::IsMouseHoveringRect(start, end)) select = true;
    return select;
}

}  // namespace

// Switches to arranging and selects the first signer. If the document already has a request, that
// one is kept; otherwise a new one with a single unnamed signer is written, so the panel has a row
// to show. Without a document only the App's state changes.
void start_request(App& app) {
    editing::leave_form_test(app, false);
    app.tool = Tool::Sign;
    app.tool_mode = ToolMode::Select;
    app.gesture() = view::NoGesture{};
    reset_tool(app);
    app.signer_bar_hidden = true;
    app.show_side_list = true;
    app.acting_signer.reset();
    app.repaint.request_repaint();
    app.request_signer = 0;
    if (!app.active || view::signature_request(*app.active)) return;
    esign::SignatureRequest request;
    request.sender_name = app.user_name;
    request.sender_email = app.settings.my_email;
    request.signers.emplace_back();
    write_request_edit(app, request);
}

// Draws the row even without a request, using an empty one, so the code below must cope with
// having no signers.
void request_row(App& app) {
    esign::SignatureRequest request;
    if (app.active)
        if (auto stored = view::signature_request(*app.active)) request = std::move(*stored);
    const std::size_t n = request.signers.size();
    // The selection can be left over from a longer list: with 2 signers, a request_signer of 4 is
    // taken as 1.
    const std::size_t i = n ? std::min<std::size_t>(app.request_signer, n - 1) : 0;
    const AccentPair sign_accents = accent_pair(Tool::Sign);
    toolbar::tool_kind_button(sign_accents, app, ToolMode::Select, 12, "Select", "Pick a field to move, resize or delete it");
    ImGui::SameLine();
    toolbar::ribbon_separator();
    ImGui::SameLine();
    ImGui::PushFont(widgets::semibold_font());
    coloured_text(strong_colour(i), "Fields for " + signer_label(request, i) + ":");
    ImGui::PopFont();
    static constexpr std::pair<std::uint8_t, const char*> kRoles[] = {
        {72, "Signature"}, {37, "Initials"}, {4, "Date signed"}, {87, "Full name"}, {22, "Text"}, {6, "Check box"}};
    // The strong colour fills the upper 32 bits and the light one the lower 32. The cast has to
    // come before the shift, because shifting a 32-bit value by 32 is undefined.
    const AccentPair signer_accents =
        (static_cast<AccentPair>(strong_colour(i)) << 32) | static_cast<AccentPair>(light_colour(i));
    for (std::uint8_t role = 0; role < 6; ++role) {
        ImGui::SameLine();
        const bool on = app.tool_mode == ToolMode::PlaceRequestField && app.tool_variant == role;
        if (widgets::tool_button(kRoles[role].first, kRoles[role].second, on, signer_accents).clicked) {
            if (n == 0) {
                set_status_text(app, "Add a signer in the panel on the right first.");
            } else {
                app.tool_mode = ToolMode::PlaceRequestField;
                reset_tool(app);
                // Set after reset_tool, so the chosen role stands whatever the reset does to the
                // variant. The value is the button's position in kRoles.
                app.tool_variant = role;
            }
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Click or drag on the page where this signer should fill it in");
    }
    ImGui::SameLine();
    toolbar::ribbon_separator();
    ImGui::SameLine();
    if (widgets::primary_button(68, "Send\xE2\x80\xA6", dark_accent(sign_accents)).clicked) open_send_dialog(app);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Save the request and pass the file on");
    ImGui::SameLine();
    if (widgets::press_tool_button(sign_accents, 88, "Close", "Stop arranging; the request stays in the document")) {
        app.signer_bar_hidden = false;
        app.tool_mode = ToolMode::Select;
        reset_tool(app);
    }
}

void request_panel(App& app) {
    if (widgets::panel_header(68, "Request signatures", Tool::Sign)) app.show_side_list = false;
    if (!app.active) return;
    auto current = view::signature_request(*app.active);
    if (!current) return;
    // The draft carries half-typed text from one frame to the next. It is taken out of the state
    // here and used only if the stored request still equals the one it started from; if something
    // else changed the request, such as another edit, the stored version wins.
    auto draft = std::exchange(app.signing().request_draft, std::nullopt);
    esign::SignatureRequest working = draft && draft->baseline == *current ? std::move(draft->working) : *current;

    heading("1  Who signs?");
    gap(4);
    const float width = ImGui::GetContentRegionAvail().x;
    const auto fields = view::form_fields(*app.active);
    bool changed = false, add = false, send = false, discard_now = false;
    std::optional<std::size_t> remove;
    // Rows only note what was clicked. Removing a signer inside the loop would change the list
    // while it is being drawn.
    for (std::size_t i = 0; i < working.signers.size(); ++i) {
        bool remove_this = false;
        if (signer_row(app, working.signers[i], i, esign::fields_of_signer(*fields, i), width - 18, changed, remove_this))
            app.request_signer = i;
        if (remove_this) remove = i;
        gap(6);
    }
    if (widgets::button(55, "Add signer").clicked) add = true;
    if (working.signers.size() >= 2) {
        gap(4);
        if (ImGui::Checkbox("They sign one after another, in this order", &working.ordered)) changed = true;
    }
    gap(12);
    heading("2  Where?");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, kSlate);
    ImGui::TextWrapped("Click a signer, choose a kind of field in the bar above, then click on the page.");
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    gap(12);
    heading("3  From");
    gap(2);
    ImGui::SetNextItemWidth(width - 12);
    ImGui::InputTextWithHint("##sender name", "Your name", &working.sender_name);
    changed |= ImGui::IsItemDeactivated();
    ImGui::SetNextItemWidth(width - 12);
    ImGui::InputTextWithHint("##sender email", "Your e-mail address", &working.sender_email);
    changed |= ImGui::IsItemDeactivated();
    gap(12);
    if (widgets::primary_button(68, "Send\xE2\x80\xA6", widgets::rgb(67, 83, 196)).clicked) send = true;
    ImGui::SameLine();
    if (widgets::button(icons::NO_ICON, "Discard request").clicked) discard_now = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove the request and all fields still waiting for a signature");

    bool wrote = false;
    // At most one of these edits is made per frame: removing comes before adding, and adding
    // before a plain change. Adding also stores text typed so far, since it writes the working
    // copy.
    if (remove) {
        const std::size_t t = *remove;
        apply_edit(app, [&](core::pdf::PdfDocument& pdf) { return esign::remove_request_signer(pdf, *current, t); });
        const std::size_t left = working.signers.size() - 1;
        // Keeps the selection inside the shorter list: with signer 2 of three selected, a removal
        // leaves two and selects 1. With nobody left it becomes 0.
        app.request_signer = left ? std::min<std::uint64_t>(app.request_signer, left - 1) : 0;
        app.gesture() = view::NoGesture{};
        wrote = true;
    } else if (add) {
        working.signers.emplace_back();
        app.request_signer = working.signers.size() - 1;
        write_request_edit(app, working);
        // Leaving a field without altering it makes no edit, because the copies are still equal. A
        // click on Send stores pending text even when no field has reported a change.
        wrote = true;
    } else if ((changed || send) && working != *current) {
        // The sender's name and address are remembered for later requests, and the settings file
        // is written only when one of them differs.
        if (working.sender_name != app.settings.my_name || working.sender_email != app.settings.my_email) {
            app.settings.my_name = working.sender_name;
            app.settings.my_email = working.sender_email;
            write_settings(app.settings, app.settings_file);
        }
        write_request_edit(app, working);
        wrote = true;
    }
    // After a write the stored request is the new starting point, so no draft is kept. Both copies
    // are moved away here and must not be read below.
    if (!wrote) app.signing().request_draft = RequestDraft{std::move(*current), std::move(working)};
    // Comes after the write above, so the dialog opens with the panel's changes already handed to
    // the document.
    if (send) open_send_dialog(app);
    else if (discard_now) discard(app);
}

bool signer_bar_shown(App& app) {
    if (!app.active || app.signer_bar_hidden) return false;
    if (app.tool != Tool::View && app.tool != Tool::Forms && app.tool != Tool::Sign) return false;
    return view::signature_request(*app.active).has_value();
}

// Needs an active document, which signer_bar_shown checks. It has two faces: progress and Finish
// for the person now signing, or the state of the request with a button for each signer who is not
// done.
void signer_bar(App& app) {
    const auto request = view::signature_request(*app.active);
    if (!request) return;
    const auto fields = view::form_fields(*app.active);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({18, 18});
    icons::paint_icon(painter, at, {at.x + 18, at.y + 18}, 72, kAccent);
    ImGui::SameLine();
    bool next = false, finish = false, leave = false, edit = false;
    std::optional<std::uint64_t> sign_as;
    const auto acting = app.acting_signer;
    ImGui::PushFont(widgets::semibold_font());
    // An acting signer who is past the end of the list or already done is ignored, and the bar
    // falls back to the general view. The font pushed above is popped once in either branch.
    if (acting && *acting < request->signers.size() && !request->signers[*acting].done) {
        coloured_text(kAccent, "Signing as " + request->signers[*acting].name);
        ImGui::PopFont();
        ImGui::SameLine();
        const std::size_t left = esign::fields_left(*fields, *acting);
        if (left > 0) {
            coloured_text(kDark, std::to_string(left) + " field(s) left. Click each highlighted field.");
            ImGui::SameLine();
            next = widgets::button(62, "Next field").clicked;
        } else {
            coloured_text(widgets::SUCCESS_GREEN, "All your fields are done.");
        }
        ImGui::SameLine();
        // Finish stays disabled until no field is left. The tooltip needs AllowWhenDisabled,
        // because ImGui does not otherwise report a disabled item as hovered.
        ImGui::BeginDisabled(left > 0);
        finish = widgets::primary_button(5, "Finish\xE2\x80\xA6", kAccent).clicked;
        ImGui::EndDisabled();
        if (left > 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Complete the highlighted fields first");
        ImGui::SameLine();
        leave = widgets::button(icons::NO_ICON, "Not now").clicked;
    } else {
        const std::string overview = esign::overview_text(*request);
        // Whether all have signed is read from the sentence itself, so rewording overview_text so
        // that it no longer starts with "Everyone" would change which buttons appear here.
        const bool all_done = overview.starts_with("Everyone");
        coloured_text(all_done ? widgets::SUCCESS_GREEN : kAccent, overview);
        ImGui::PopFont();
        if (all_done) {
            ImGui::SameLine();
            leave = widgets::button(70, "Check signatures").clicked;
        } else {
            if (!request->message.empty()) {
                ImGui::SameLine();
                const ImVec2 icon_at = ImGui::GetCursorScreenPos();
                ImGui::Dummy({18, 18});
                icons::paint_icon(painter, icon_at, {icon_at.x + 18, icon_at.y + 18}, 36, kAccent);
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", request->message.c_str());
            }
            ImGui::SameLine();
            coloured_text(kDark, "Sign as:");
            // Signers who are done get no button. One whose turn has not come gets a disabled
            // button, so the order stays visible.
            for (std::size_t i = 0; i < request->signers.size(); ++i) {
                if (request->signers[i].done) continue;
                ImGui::SameLine();
                ImGui::PushID(static_cast<int>(i));
                const bool may = esign::may_sign_now(*request, i);
                ImGui::BeginDisabled(!may);
                if (widgets::primary_button(icons::NO_ICON, signer_label(*request, i), strong_colour(i)).clicked) sign_as = i;
                ImGui::EndDisabled();
                if (!may && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                    ImGui::SetTooltip("It is not this person's turn yet");
                ImGui::PopID();
            }
            ImGui::SameLine();
            edit = widgets::button(icons::NO_ICON, "Edit request").clicked;
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("For the sender: change signers and fields");
        }
    }
    if (sign_as) {
        editing::enter_tool(app, Tool::Sign);
        app.gesture() = view::NoGesture{};
        // Has to be set before next_signer_field, which returns at once when nobody is acting.
        // Passing false keeps it quiet if there is nothing to fill in.
        app.acting_signer = sign_as;
        app.show_side_list = false;
        next_signer_field(app, false);
    }
    if (next) next_signer_field(app, true);
    // Shared by "Not now" and "Check signatures": both end the signing role and bring the side
    // list back.
    if (leave) {
        app.acting_signer.reset();
        editing::enter_tool(app, Tool::Sign);
        app.gesture() = view::NoGesture{};
        app.show_side_list = true;
    }
    if (edit) start_request(app);
    if (finish && acting) open_finish_dialog(app, *acting);
}

// Scrolls to the first field in read_fields order that the acting signer has yet to fill. Nothing
// remembers the last stop, so repeated calls go to the same field until it is filled. Fields on a
// page the document does not have are passed over.
void next_signer_field(App& app, bool announce) {
    if (!app.acting_signer || !app.active) return;
    view::Document& doc = *app.active;
    for (const auto& field : core::forms::read_fields(doc.pdf)) {
        if (!esign::still_to_fill(field, *app.acting_signer) || field.page >= doc.pages.size()) continue;
        const double top = view::rect_below_top(doc.pages[field.page], field.rect);
        // Leaves 140 above the field: one 500 below the page's top scrolls to 360, and one 100
        // below scrolls to 0.
        app.scroll_request = ScrollRequest{field.page, std::max(0.0, top - 140)};
        return;
    }
    if (announce) set_status_text(app, "Nothing left to fill in. Press Finish.");
}

bool apply_edit_place_request_field(App& app, view::Document& doc, std::uint64_t page, const core::pdf::Rect& rect,
                                    std::uint8_t role) {
    const auto request = view::signature_request(doc);
    if (!request || request->signers.empty()) {
        set_status_text(app, "Add a signer in the panel on the right first.");
        return false;
    }
    // An outdated selection falls back to the last signer; the subtraction is sound because an
    // empty list has returned above.
    const std::uint64_t signer = std::min<std::uint64_t>(app.request_signer, request->signers.size() - 1);
    // The role number is cast straight to the enum, so the two must keep the same order. Anything
    // above 5 counts as 5, the last of the six buttons in request_row.
    const auto kind = static_cast<esign::RequestFieldKind>(std::min<std::uint8_t>(role, 5));
    return apply_edit_to(doc, app.status, app.clock, [&](core::pdf::PdfDocument& pdf) {
               return esign::place_request_field(pdf, page, rect, signer, kind);
           }, app.edit_policy).has_value();
}

}  // namespace ui::signing
