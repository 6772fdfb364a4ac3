/*
 * Runs the dialog that passes a signature request on, either from the sender or from a signer who
 * has finished. The dialog's state lives in the App's dialog slot; each frame takes it out, draws
 * it and puts it back, and while a save dialog is open it waits in `pending_send` instead. A
 * delivery choice goes through `start_delivery` to `deliver`, directly or by way of
 * `receive_send_path`. There the request step must come before the bytes are made, and the file
 * must be written before `delivery_text` hands it on. Failures put the state back with an error
 * text, so the user can try again.
 */
#include "ui/signing/send.hpp"

#include "core/pdf/incremental.hpp"
#include "core/pdf/save.hpp"
#include "pki/cms.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/page_files.hpp"
#include "ui/icons/icons.hpp"
#include "ui/saving.hpp"
#include "ui/signing/copies.hpp"
#include "ui/signing/id_manager.hpp"
#include "ui/signing/state.hpp"
#include "ui/dialogs/rows.hpp"
#include "ui/view/fields.hpp"
#include "ui/view/view.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace ui::signing {

namespace {

namespace esign = core::esign;

constexpr ImU32 kSlate = widgets::rgb(90, 102, 118);
constexpr ImU32 kGoesTo = widgets::rgb(44, 62, 90);
constexpr std::string_view kSealTip =
    "Adds a certificate-based signature so that any change other than filling in and signing is detected";

void gap(float height) { dialogs::row_gap(height); }

void wrapped(ImU32 colour, std::string_view text, float width) { dialogs::wrapped_text(colour, text, width); }

std::string trimmed(std::string_view text) { return platform::util::trim(text); }

// Returned by value, so a caller can hold the request as it was while the document is edited.
// Without an active document or a stored request the result is an empty request.
esign::SignatureRequest stored_request(App& app) {
    return app.active ? view::signature_request(*app.active).value_or(esign::SignatureRequest{}) : esign::SignatureRequest{};
}

// `finishing` separates the two uses of the dialog: empty for the sender, otherwise the zero-based
// index of the signer who is done. Signer 0 is valid, so tests must ask whether the optional holds
// a value, not whether the number is nonzero.
SendDialogState new_state(App& app, std::optional<std::uint64_t> finishing) {
    SendDialogState state;
    state.finishing = finishing;
    const auto request = stored_request(app);
    state.message = request.message.empty() ? std::string(esign::kDefaultRequestMessage) : request.message;
    state.chooser = new_chooser(app);
    return state;
}

// The request step: a finishing signer's fields are completed, or the sender's message kept.
bool request_step(App& app, const SendDialogState& state) {
    const std::string message = trimmed(state.message);
    const std::string date = esign::date_text(static_cast<std::int64_t>(now_unix_seconds()));
    // Both variants go through `apply_edit` as one edit of the document, and an error from either
    // comes back as false. The finishing branch returns before the message is touched, since the
    // compose view offers a signer no message box.
    return apply_edit(app, [&](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
               if (state.finishing) return esign::fill_signer_fields(pdf, *state.finishing, date);
               auto request = esign::read_request(pdf).value_or(esign::SignatureRequest{});
               request.message = message;
               return esign::write_request(pdf, request);
           }).has_value();
}

// Makes the bytes of the copy from the document as it stands after the request step. `app.active`
// must be set; `deliver` checks that first.
core::pdf::CoreResult<std::string> copy_bytes(App& app, SendDialogState& state) {
    view::Document& doc = *app.active;
    if (state.seal) {
        auto bytes = document_bytes_for_signing(doc);
        if (!bytes) return std::unexpected(bytes.error());
        auto chosen = chosen_digital_id(app, state.chooser);
        if (!chosen) return std::unexpected(chosen.error());
        const DigitalId& id = **chosen;
        esign::SignatureOptions options;
        options.name = signer_name(id);
        options.reason = state.finishing ? "Signed as requested" : "Sent for signature";
        options.subfilter = "ETSI.CAdES.detached";
        // The signature goes into a gap in the file whose size is fixed before signing, so it has
        // to be estimated from the certificate and its chain. Too small a gap could not hold the
        // finished signature, hence the 64 bytes on top.
        options.reserved_size = pki::cms::estimate_signature_size(id.credentials->certificate, id.credentials->chain) + 64;
        // Only the sender's seal certifies the document. A PDF takes a single certification, and
        // it belongs to the first signature, so a finishing signer adds an ordinary one.
        if (!state.finishing) options.certify = 2;  // filling in and signing stay allowed
        auto credentials = id.credentials;
        auto sealed = esign::sign_document(*bytes, {state.finishing.has_value(), state.finishing}, options, *credentials,
                                           static_cast<std::int64_t>(now_unix_seconds()), signing_password(doc));
        return sealed;
    }
    // An incremental save appends the changes to the bytes as opened, which leaves the ranges
    // covered by existing signatures untouched. It needs those bytes and no protection set;
    // otherwise the document is written anew.
    if (doc.opened_bytes && !doc.protection)
        return core::pdf::save_pdf_incremental(doc.opened_bytes, doc.pdf, signing_password(doc));
    // Newly set protection takes precedence: the encryption kept from opening is passed on only
    // when there is none.
    return core::pdf::save_pdf(doc.pdf, doc.protection, doc.protection ? std::nullopt : doc.kept_encryption);
}

// From the chosen path on: the request step, the bytes, the copy written and reopened, the
// delivery. Every failure leaves the compose view with its sentence.
void deliver(App& app, SendDialogState state, Delivery delivery, const std::filesystem::path& path) {
    // The path may come from a save dialog several frames after the choice, and the document may
    // have been closed since.
    if (!app.active) return;
    // Read before the request step, because that step changes the request. The recipients are then
    // worked out from the same state the compose view used for its "Goes to" line.
    const auto before = stored_request(app);
    if (!request_step(app, state)) {
        state.error = "The document could not be prepared.";
        app.dialog() = std::move(state);
        return;
    }
    // Read again so that the mail texts describe the request as it now stands in the document.
    const auto after = stored_request(app);
    auto bytes = copy_bytes(app, state);
    if (!bytes) {
        state.error = core::pdf::core_error_text(bytes.error());
        app.dialog() = std::move(state);
        return;
    }
    if (auto written = core::pdf::write_file_atomically(path, *bytes); !written) {
        state.error = save_failed_text(written.error());
        app.dialog() = std::move(state);
        return;
    }
    // The bytes and both requests are already in hand here, so nothing below depends on which
    // document is active after the reopening.
    reopen_written_file(app, path);
    app.signer_bar_hidden = false;
    app.acting_signer.reset();
    const std::string name = dialogs::display_name(path);
    const auto recipients = esign::send_recipients(before, state.finishing);
    const auto texts = esign::send_texts(after, state.finishing.has_value(), name, state.message);
    state.error.clear();
    // `delivery_text` does more than word the result: for mail it also performs the hand-over, so
    // it must run once, and only after the file exists at `path`.
    state.result = SendResult{path, delivery,
                              "Saved as " + name + ". " +
                                  delivery_text(SendRoutes{}, delivery, recipients, texts, path.string(), name)};
    app.dialog() = std::move(state);
}

}  // namespace

// Expects the slot to be empty and owns the state from here on. Each refusal moves it back into
// the slot with an error; success leaves it in `pending_send` or gives it to `deliver`.
void start_delivery(App& app, SendDialogState state, Delivery delivery) {
    // An index at or past the end of the list means that no ID is chosen. With two IDs, 0 and 1
    // pass and 2 is refused.
    if (state.seal && state.chooser.selected >= app.signing().digital_ids.ids.size()) {
        state.error = "Choose a digital ID.";
        app.dialog() = std::move(state);
        return;
    }
    if (!app.active) return;
    if (state.seal && app.active->protection) {
        state.error = "Remove the password protection (Protect) before sealing with a digital ID.";
        app.dialog() = std::move(state);
        return;
    }
    const std::string name = proposed_copy_name(app.active->name, state.finishing ? kSignedSuffix : " - to sign");
    std::optional<std::filesystem::path> folder;
    // A document that was never saved, or whose path is a bare file name, gives no folder to
    // propose.
    if (app.active->path && app.active->path->has_parent_path()) folder = app.active->path->parent_path();
    if (app.file_dialogs && app.file_dialogs->show_with(native::DialogPurpose::RequestCopy,
                                                        native::zenity_save_arguments(native::pdf_filter(), name, folder))) {
        // The delivery is stored with the state because the answer arrives later through
        // `receive_send_path`, which gets only the path.
        state.pending = delivery;
        app.signing().pending_send = std::move(state);
        return;
    }
    // No dialog to ask with: beside the document, never over an existing file.
    const std::filesystem::path target = folder.value_or(std::filesystem::current_path()) / name;
    if (std::filesystem::exists(target)) {
        state.error = native::no_file_dialog_name_taken_text(name);
        app.dialog() = std::move(state);
        return;
    }
    deliver(app, std::move(state), delivery, target);
}

namespace {

void signer_line(const esign::RequestSigner& signer, std::size_t index) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({18, 18});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const auto colour = view::signer_colours(index).strong;
    // The colour is packed as 0xRRGGBB, while ImGui wants separate channels: 0x336699 becomes 51,
    // 102, 153. The radius of 8 around the centre at 9 leaves one pixel free on each side of the
    // 18-pixel square reserved above.
    painter.AddCircleFilled({at.x + 9, at.y + 9}, 8, IM_COL32((colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff, 255));
    // Signers are counted from 0 in the request but from 1 on screen. Half the text's extent is
    // taken off the centre below, so "1" and "10" both sit in the middle of the disc.
    const std::string number = std::to_string(index + 1);
    const ImVec2 extent = widgets::text_size(widgets::semibold_font(), 10.5f, number);
    widgets::draw_text(painter, widgets::semibold_font(), 10.5f, {at.x + 9 - extent.x / 2, at.y + 9 - extent.y / 2},
                       widgets::WHITE, number);
    ImGui::SameLine();
    ImGui::PushFont(widgets::semibold_font());
    ImGui::TextUnformatted(signer.name.c_str());
    ImGui::PopFont();
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, kSlate);
    ImGui::TextUnformatted(signer.email.empty() ? "no e-mail address" : signer.email.c_str());
    ImGui::PopStyleColor();
}

// Draws one frame and returns the delivery pressed in it, if any. `cancel` is set in each frame,
// but `add` only while sealing is ticked, so the caller must start it at `None`.
std::optional<Delivery> compose_view(App& app, SendDialogState& state, const esign::SignatureRequest& request,
                                     bool& cancel, ChooserAction& add) {
    constexpr float kWidth = 520;
    dialogs::dialog_title(kWidth, state.finishing ? "Finish and send back" : "Send for signature");
    if (state.finishing) {
        // The signer is marked done on a copy, because the document records it only at delivery.
        // With three signers, none done and signer 0 finishing, two stay open and the notice says
        // "2 more signer(s) to go."; at zero the other sentence appears.
        auto marked = request;
        if (*state.finishing < marked.signers.size()) marked.signers[*state.finishing].done = true;
        const auto open = std::count_if(marked.signers.begin(), marked.signers.end(), [](const auto& s) { return !s.done; });
        widgets::notice_box(widgets::NoticeTone::Success, 5,
                            open ? "Your part is done. " + std::to_string(open) + " more signer(s) to go."
                                 : "You are the last to sign. The finished document goes back to the sender.");
        gap(8);
        ImGui::Checkbox("Also seal my part with my digital ID", &state.seal);
    } else {
        for (std::size_t i = 0; i < request.signers.size(); ++i) signer_line(request.signers[i], i);
        if (request.ordered && request.signers.size() >= 2)
            wrapped(kSlate, "They sign one after another: each passes the file to the next.", kWidth);
        gap(8);
        widgets::caption("Message");
        ImGui::InputTextMultiline("##message", &state.message, {kWidth, ImGui::GetTextLineHeight() * 3 + 8});
        gap(6);
        ImGui::Checkbox("Seal with my digital ID first", &state.seal);
    }
    // Refers to the last item drawn, which is the seal checkbox in both branches. An item added
    // after either checkbox would take over the tooltip.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kSealTip.data());
    if (state.seal) {
        gap(4);
        widgets::caption("Digital ID");
        add = digital_id_chooser(kWidth, state.chooser);
    }
    gap(8);
    const std::string goes_to = esign::recipients_text(esign::send_recipients(request, state.finishing));
    wrapped(kSlate, "Goes to:", kWidth);
    ImGui::SameLine();
    wrapped(kGoesTo, goes_to, kWidth - 70);
    wrapped(kSlate, "The file itself carries the request. Nothing is uploaded anywhere: it travels by e-mail or any way you like.",
            kWidth);
    if (!state.error.empty()) {
        gap(4);
        wrapped(widgets::ERROR_RED, state.error, kWidth);
    }
    gap(10);
    std::optional<Delivery> choice;
    // Sealing without a usable ID blocks the three delivery buttons. Cancel is drawn after
    // `EndDisabled`, so it keeps working.
    ImGui::BeginDisabled(state.seal && !dialogs::chosen_id_usable(state.chooser));
    if (widgets::primary_button(45, "E-mail", widgets::PRIMARY_BLUE).clicked) choice = Delivery::Mail;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Saves the file and opens a new message in your mail program with it attached");
    ImGui::SameLine();
    if (widgets::button(69, "Share\xE2\x80\xA6").clicked) choice = Delivery::Share;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Saves the file and opens the sharing panel");
    ImGui::SameLine();
    if (widgets::button(65, "Save file only").clicked) choice = Delivery::SaveOnly;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Saves the file; you pass it on yourself");
    ImGui::EndDisabled();
    gap(4);
    cancel = widgets::button(icons::NO_ICON, "Cancel").clicked || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    return choice;
}

// The result view; true when "Done" was pressed.
bool result_view(App& app, const SendResult& result) {
    dialogs::dialog_title(460, "Ready");
    widgets::notice_box(widgets::NoticeTone::Success, 5, result.text);
    gap(6);
    wrapped(kSlate, result.path.string(), 460);
    gap(10);
    const bool done = widgets::primary_button(icons::NO_ICON, "Done", widgets::PRIMARY_BLUE).clicked;
    ImGui::SameLine();
    if (widgets::button(29, "Show in folder").clicked) {
        auto shown = platform::shell::show_in_folder(result.path.string());
        // Three outcomes: an error is reported, a mere hand-over is described as such, and
        // otherwise the opened folder speaks for itself and no status is set.
        if (!shown) set_error_status(app, shown.error().text);
        else if (*shown == platform::shell::HandOff::HandedOn)
            set_status(app, "The folder was handed to the desktop's file manager; it did not say whether a window opened.");
    }
    return done;
}

}  // namespace

void open_send_dialog(App& app) {
    if (!app.active) return;
    const auto request = view::signature_request(*app.active);
    if (!request) return;
    // `send_check` returns the reason for a refusal, or nothing when the request may go out. A
    // refusal goes to the status line and no dialog opens.
    if (auto refused = esign::send_check(*request, *view::form_fields(*app.active))) {
        set_error_status(app, *refused);
        return;
    }
    app.dialog() = new_state(app, std::nullopt);
}

void open_finish_dialog(App& app, std::uint64_t signer) {
    if (!app.active || !view::signature_request(*app.active)) return;
    app.dialog() = new_state(app, signer);
}

bool run_send_dialog(App& app) {
    auto* slot = std::get_if<SendDialogState>(&app.dialog());
    if (!slot) return false;
    if (!app.active || !view::signature_request(*app.active)) return false;
    SendDialogState state = std::move(*slot);
    // The slot is emptied while the state is held locally, so each path below must either put the
    // state back, pass it on, or mean to drop it.
    app.dialog() = dialogs::NoDialog{};
    const auto request = *view::signature_request(*app.active);
    bool close = false, cancel = false;
    ChooserAction add = ChooserAction::None;
    std::optional<Delivery> choice;
    // The modal is always told to stay. Closing is decided afterwards from the flags, once drawing
    // is over and the state can be moved.
    dialogs::show_modal([&]() -> std::uint8_t {
        if (state.result) close = result_view(app, *state.result);
        else choice = compose_view(app, state, request, cancel, add);
        return widgets::OUTCOME_STAY;
    });
    // `close` is set only by the result view, so `state.result` holds a value here.
    if (close) {
        // "Share…" ends in the sharing panel for the written file.
        if (state.result->delivery == Delivery::Share) app.dialog() = dialogs::ShareDialog{state.result->path, ""};
        return false;
    }
    if (cancel) return false;
    run_chooser_action(app, state.chooser, add);
    if (choice) {
        // Returns true although the slot may now be empty: during a save dialog the state waits in
        // `pending_send`.
        start_delivery(app, std::move(state), *choice);
        return true;
    }
    app.dialog() = std::move(state);
    return true;
}

void receive_send_path(App& app, const std::optional<std::filesystem::path>& chosen) {
    // Taking the state out also clears it, so a second answer, or one that nobody waits for, ends
    // at the next check.
    auto state = std::exchange(app.signing().pending_send, std::nullopt);
    if (!state) return;
    const Delivery delivery = state->pending;
    if (!chosen) {
        app.dialog() = std::move(*state);
        return;
    }
    deliver(app, std::move(*state), delivery, with_pdf_extension(*chosen));
}

// Carries out the mail hand-over through `routes` and returns the sentence for its outcome. For
// sharing it only checks that a target exists; the panel itself opens when "Done" is pressed in
// `run_send_dialog`.
std::string delivery_text(const SendRoutes& routes, Delivery delivery, const std::vector<esign::Recipient>& recipients,
                          const esign::SendTexts& texts, const std::string& path, const std::string& file_name) {
    std::vector<platform::shell::Recipient> to;
    for (const auto& r : recipients) to.push_back({r.name, r.email});
    switch (delivery) {
        case Delivery::Mail: {
            auto sent = routes.send_file_by_mail(to, texts.subject, texts.body, path);
            // The mail program never says whether its message opened: only the hand-over is known.
            if (sent)
                return "The file was handed to your mail program: a new message with it attached should open there; "
                       "check it and press Send.";
            if (sent.error().kind == platform::util::ErrorKind::UserCancelled)
                return "The message was cancelled; you can send the file later.";
            // Only a missing mail program leads on to the mail link below. Any other failure ends
            // here with its own text.
            if (sent.error().kind != platform::util::ErrorKind::NoMailProgram)
                return "The mail program could not be opened (" + sent.error().text +
                       "); attach the file to a message yourself.";
            // A mail link cannot be relied on to carry an attachment, so the body gains a line
            // naming the file to attach.
            auto link = routes.open_mail_link(
                to, texts.subject, texts.body + "\n(Please attach the file \"" + file_name + "\".)");
            // The folder is shown whether or not the link opened, since in both cases the user
            // attaches the file by hand. A failed link is reported first, and the folder's outcome
            // only chooses among the remaining sentences.
            auto folder = routes.show_in_folder(path);
            if (!link)
                return "No desktop mail program is set up, and a blank message could not be asked for either (" +
                       link.error().text + "). The file is saved: attach it to a message by hand.";
            if (!folder)
                return "No desktop mail program is set up, so a blank message was asked for instead: attach " + path +
                       " to it.";
            if (*folder == platform::shell::HandOff::Done)
                return "No desktop mail program is set up, so a blank message was asked for instead: drag the file "
                       "from the folder window into it.";
            return "No desktop mail program is set up, so a blank message was asked for instead, and the file's "
                   "folder was handed to the file manager: attach " + path + " to the message.";
        }
        case Delivery::Share: {
            // A route that is set answers for itself; a null one means asking the platform whether
            // any share target exists.
            const bool available = routes.sharing_available ? routes.sharing_available()
                                                            : !platform::shell::share_targets().empty();
            if (!available)
                return "Sharing is not available here (no application that opens PDF files is installed); attach the "
                       "file to a message yourself.";
            return "Choose in the sharing panel how to send it.";
        }
        case Delivery::SaveOnly: {
            if (recipients.empty()) return "Pass this file on to: the people who should sign.";
            std::string names;
            // The separator is added only once a name is there: Ann and Ben give "Ann, Ben", and
            // Ann alone gives "Ann".
            for (const auto& r : recipients) names += (names.empty() ? "" : ", ") + r.name;
            return "Pass this file on to: " + names + ".";
        }
    }
    // Reached only by a value that has no case above; the result is then an empty text.
    return {};
}

}  // namespace ui::signing
