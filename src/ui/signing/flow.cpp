/*
 * Describes the Sign tool's row as data, draws it and routes what the signing dialogs bring back.
 * A click on the row may replace app.dialog(), begin a request or toggle the side list. A
 * confirmed dialog comes back through run_signing_request, the answer of a file dialog through
 * receive_signing_answer. Both return false for what is not theirs, so the caller can pass it on.
 * The kept looks live in app.signing(), where the row reads whether a signature can be placed.
 */
#include "ui/signing/flow.hpp"

#include "ui/app.hpp"
#include "ui/dialogs/signature.hpp"
#include "ui/signing/copies.hpp"
#include "ui/signing/id_manager.hpp"
#include "ui/signing/requests.hpp"
#include "ui/signing/send.hpp"
#include "ui/signing/state.hpp"
#include "ui/widgets/widgets.hpp"
#include "ui/signing/sign_dialog.hpp"
#include "ui/toolbar/toolbar.hpp"

#include <algorithm>
#include <utility>

namespace ui::signing {

namespace {

constexpr std::string_view kPlaceNotice = "Now drag on the page where the signature should go.";

// Ends the look dialog in one of two ways. If another dialog is waiting, that dialog is shown
// again, with the new look or, after a cancel, with the one it had. If none is waiting, the look
// is kept as the signature and the tool goes straight on to placing it.
void keep_look(App& app, dialogs::SignatureLookChosen& chosen) {
    if (chosen.waiting) {
        if (chosen.look) {
            // The waiting dialog gets its copy before the look is moved into the kept slot; the
            // other way round it would receive a moved-from value.
            chosen.waiting->look = chosen.look;
            auto& kept = chosen.waiting->initials ? app.signing().initials_look : app.signing().signature_look;
            kept = std::move(chosen.look);
        }
        app.dialog() = std::move(*chosen.waiting);
        return;
    }
    if (!chosen.look) return;
    app.signing().signature_look = std::move(chosen.look);
    // Without an open document there is nowhere to place the signature, so the look is kept and
    // the tool stays as it was.
    if (!app.active) return;
    app.tool = Tool::Sign;
    app.tool_mode = ToolMode::PlaceSignature;
    reset_tool(app);
    set_status_text(app, kPlaceNotice);
}

}  // namespace

std::vector<SignRowItem> sign_row_items(bool has_look, ToolMode mode, bool list_shown) {
    using Kind = SignRowItem::Kind;
    using Does = SignRowItem::Does;
    // An item is selected when its mode is the current one, so at most one of the mode buttons is
    // lit.
    auto mode_item = [&](std::uint8_t icon, std::string_view label, std::string_view tip, ToolMode m) {
        return SignRowItem{Kind::Mode, icon, label, tip, Does::SetMode, m, mode == m};
    };
    std::vector<SignRowItem> items;
    items.push_back(mode_item(12, "Select", "Click a signature field to sign it", ToolMode::Select));
    // A default item is a separator.
    items.push_back({});
    items.push_back({Kind::Press, 54, has_look ? "Change my signature" : "Create my signature",
                     "Draw it, type it, or use a picture", Does::MakeLook});
    items.push_back(mode_item(75, "Place signature", "Drag where your signature should go; it becomes part of the page",
                              ToolMode::PlaceSignature));
    // Changes the item pushed just before, so it must stay directly behind that push.
    items.back().enabled = has_look;
    items.push_back({});
    items.push_back(mode_item(3, "Sign with digital ID",
                              "Drag a box for a certificate-based signature that reveals later changes",
                              ToolMode::PlaceDigitalSignature));
    items.push_back({Kind::Press, 68, "Request signatures", "Mark where other people should sign and pass the file to them",
                     Does::StartRequest});
    items.push_back({});
    items.push_back({Kind::Press, 38, "Digital IDs", "See, add or make the digital IDs you sign with", Does::DigitalIds});
    // ToolMode::Select is only a filler here: the fields are given by position, and it lets
    // list_shown land in `selected`.
    items.push_back({Kind::Toggle, 70, "Signatures", "Show or hide the list of signatures and whether they are valid",
                     Does::ShowList, ToolMode::Select, list_shown});
    return items;
}

void sign_row(App& app) {
    // The request row takes over only while a document is open; with none, the ordinary row is
    // drawn even if the flag is set.
    if (app.signer_bar_hidden && app.active) {
        request_row(app);
        return;
    }
    const AccentPair accents = accent_pair(Tool::Sign);
    const auto items = sign_row_items(app.signing().signature_look.has_value(), app.tool_mode, app.show_side_list);
    bool first = true;
    for (const auto& item : items) {
        // The exchange gives true once, for the first item, so every later one, separators
        // included, continues on the same line.
        if (!std::exchange(first, false)) ImGui::SameLine();
        bool clicked = false;
        switch (item.kind) {
            case SignRowItem::Kind::Separator: toolbar::ribbon_separator(); continue;
            case SignRowItem::Kind::Mode:
                ImGui::BeginDisabled(!item.enabled);
                // This button is handed the app and the mode and its result is not used here, so
                // SetMode items never get to the second switch.
                toolbar::tool_kind_button(accents, app, item.mode, item.icon, item.label, item.tooltip);
                ImGui::EndDisabled();
                // ImGui reports no hover on a disabled item unless asked with this flag, and the
                // hint matters only while the button is disabled.
                if (!item.enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                    ImGui::SetTooltip("Create your signature first");
                continue;
            case SignRowItem::Kind::Press:
                clicked = widgets::press_tool_button(accents, item.icon, item.label, item.tooltip);
                // "Create" and "Change" are not as wide: the slot fits either, so nothing after it moves.
                if (item.does == SignRowItem::Does::MakeLook) {
                    // The missing width is filled with an invisible item and no spacing: if the
                    // drawn button is 120 wide and the wider label needs 126, the Dummy is 6 wide.
                    const float widest = std::max(widgets::tool_button_width("Create my signature"),
                                                  widgets::tool_button_width("Change my signature"));
                    if (const float drawn = ImGui::GetItemRectSize().x; drawn < widest) {
                        ImGui::SameLine(0, 0);
                        ImGui::Dummy({widest - drawn, 0});
                    }
                }
                break;
            case SignRowItem::Kind::Toggle:
                clicked = toolbar::tool_button_with_tooltip(item.icon, item.label, item.selected, accents, item.tooltip);
                break;
        }
        if (!clicked) continue;
        switch (item.does) {
            case SignRowItem::Does::MakeLook: app.dialog() = dialogs::signature_dialog_start(); break;
            case SignRowItem::Does::StartRequest: start_request(app); break;
            case SignRowItem::Does::DigitalIds: open_digital_id_manager(app); break;
            case SignRowItem::Does::ShowList: app.show_side_list = !app.show_side_list; break;
            default: break;
        }
    }
}

// On true the request has been consumed and its state may be moved-from, so the caller must not
// read it again.
bool run_signing_request(App& app, dialogs::DialogRequest& request) {
    if (auto* submit = std::get_if<dialogs::SignDialogSubmit>(&request)) {
        run_sign_dialog_action(app, std::move(submit->state), submit->action);
        return true;
    }
    if (auto* chosen = std::get_if<dialogs::SignatureLookChosen>(&request)) {
        keep_look(app, *chosen);
        return true;
    }
    if (auto* pick = std::get_if<dialogs::PickSignaturePicture>(&request)) {
        const native::FileFilter pictures{"Pictures", {"png", "jpg", "jpeg"}};
        // Covers both a missing file dialog and one that would not open; the message then appears
        // in the signature form itself.
        if (!app.file_dialogs || !app.file_dialogs->show_with(native::DialogPurpose::SignaturePicture,
                                                              native::zenity_open_one_arguments(pictures)))
            pick->state.picture_status = dialogs::unusable_picture_text("no file dialog is available on this system");
        // The form goes back into app.dialog() in either case, because receive_signing_answer
        // looks for it there when the picture's path arrives.
        app.dialog() = std::move(pick->state);
        return true;
    }
    return false;
}

// An answer without paths means that nothing was chosen. The copy and send flows are told so with
// nullopt, since they may hold something that waits for the answer.
bool receive_signing_answer(App& app, const native::DialogAnswer& answer) {
    if (receive_id_answer(app, answer)) return true;
    if (answer.purpose == native::DialogPurpose::RequestCopy) {
        receive_send_path(app, answer.paths.empty() ? std::nullopt : std::optional(answer.paths.front()));
        return true;
    }
    if (answer.purpose == native::DialogPurpose::SignedCopy) {
        receive_copy_path(app, answer.paths.empty() ? std::nullopt : std::optional(answer.paths.front()));
        return true;
    }
    if (answer.purpose == native::DialogPurpose::SignaturePicture) {
        // The signature dialog may be gone by the time the answer comes. The path is then dropped,
        // but the answer still counts as taken.
        auto* state = std::get_if<dialogs::SignatureDialogState>(&app.dialog());
        if (state && !answer.paths.empty()) dialogs::take_signature_picture(*state, answer.paths.front());
        return true;
    }
    return false;
}

}  // namespace ui::signing
