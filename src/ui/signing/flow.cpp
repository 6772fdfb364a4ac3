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

namespace ui::signing {

namespace {

constexpr std::string_view kPlaceNotice = "Now drag on the page where the signature should go.";

void keep_look(App& app, dialogs::SignatureLookChosen& chosen) {
    if (chosen.waiting) {
        if (chosen.look && chosen.waiting->initials && !chosen.waiting->digital) {
            app.signing().initials_look = std::move(chosen.look);
            chosen.waiting->has_initials = true;
        } else if (chosen.look) {
            app.signing().signature_look = std::move(chosen.look);
            chosen.waiting->has_look = true;
        }
        app.dialog() = std::move(*chosen.waiting);
        return;
    }
    if (!chosen.look) return;
    app.signing().signature_look = std::move(chosen.look);
    if (!app.active) return;
    app.tool = Tool::Sign;
    app.tool_mode = ToolMode::PlaceSignature;
    reset_tool(app);
    set_status_text(app, kPlaceNotice);
}

}  // namespace

void sign_row(App& app) {
    if (app.signer_bar_hidden && app.active) {
        request_row(app);
        return;
    }
    const AccentPair accents = accent_pair(Tool::Sign);
    const bool has_look = app.signing().signature_look.has_value();
    if (toolbar::ribbon_button(accents, 72, has_look ? "Change my signature" : "Create my signature",
                               "Draw, type or pick the handwritten signature shown on the page"))
        app.dialog() = dialogs::signature_dialog_start();
    ImGui::SameLine();
    if (toolbar::enabled_ribbon_button(app.active.has_value(), accents, 44, "Sign with a digital ID",
                                       "Drag a box on the page, then choose the digital ID that signs") &&
        app.active) {
        app.tool_mode = ToolMode::PlaceDigitalSignature;
        reset_tool(app);
    }
    ImGui::SameLine();
    if (widgets::press_tool_button(accents, 68, "Request signatures",
                                   "Mark where other people should sign and pass the file to them"))
        start_request(app);
    ImGui::SameLine();
    toolbar::ribbon_separator();
    ImGui::SameLine();
    if (widgets::press_tool_button(accents, 38, "Digital IDs", "See, add or make the digital IDs you sign with"))
        open_digital_id_manager(app);
    ImGui::SameLine();
    if (widgets::tool_button(70, "Signatures", app.show_side_list, accents).clicked)
        app.show_side_list = !app.show_side_list;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Show or hide the list of signatures and whether they are valid");
}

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
        if (!app.file_dialogs || !app.file_dialogs->show_with(native::DialogPurpose::SignaturePicture,
                                                              native::zenity_open_one_arguments(pictures)))
            pick->state.picture_status = "Cannot use that picture: no file dialog is available on this system";
        app.dialog() = std::move(pick->state);
        return true;
    }
    return false;
}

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
        auto* state = std::get_if<dialogs::SignatureDialogState>(&app.dialog());
        if (state && !answer.paths.empty()) dialogs::take_signature_picture(*state, answer.paths.front());
        return true;
    }
    return false;
}

}  // namespace ui::signing
