/*
 * Shows the "Digital IDs" dialog and carries out adding an ID, whether read from a file or newly
 * made. Both routes end in add_bytes, which opens the bytes with the form's password against the
 * list in app.signing().digital_ids. Choosing a path takes two steps: a form button opens a file
 * dialog, and receive_id_answer later hands the path to whichever dialog is then open, which may
 * also be the sign or send dialog. Failures are left in form.error for the form to show.
 */
#include "ui/signing/id_manager.hpp"

#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/protect.hpp"
#include "ui/icons/icons.hpp"
#include "ui/signing/copies.hpp"
#include "ui/signing/details.hpp"
#include "ui/signing/send.hpp"
#include "ui/signing/sign_dialog.hpp"
#include "ui/signing/state.hpp"
#include "ui/dialogs/rows.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace ui::signing {

namespace {

constexpr ImU32 kSlate = widgets::rgb(90, 102, 118);
constexpr ImU32 kIdBlue = widgets::rgb(67, 83, 196);
constexpr float kWidth = 520;
const native::FileFilter kIdFiles{"Digital ID", {"pfx", "p12"}};

void gap(float height) { dialogs::row_gap(height); }

void wrapped(ImU32 colour, std::string_view text, float width = kWidth) { dialogs::wrapped_text(colour, text, width); }

std::string file_name(const std::filesystem::path& path) {
    // A path that ends in a separator has no file name, so the whole path is used instead of an
    // empty label.
    return path.has_filename() ? path.filename().string() : path.string();
}

std::int64_t now() { return static_cast<std::int64_t>(now_unix_seconds()); }

// Draws one ID as a rounded box. The box's height is known only after the facts have wrapped, yet
// it must lie under the text. The text is therefore drawn first into channel 1, then the box into
// channel 0, and the merge puts them in the right order.
void id_row(const DigitalId& id, bool highlighted, std::int64_t time) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    painter.ChannelsSplit(2);
    painter.ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos({start.x + 10, start.y + 7});
    ImGui::BeginGroup();
    const ImVec2 icon = ImGui::GetCursorScreenPos();
    ImGui::Dummy({22, 22});
    icons::paint_icon(painter, icon, {icon.x + 22, icon.y + 22}, 3, kIdBlue);
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::PushFont(widgets::semibold_font());
    ImGui::TextUnformatted(id.summary.subject_name.c_str());
    ImGui::PopFont();
    wrapped(kSlate, digital_id_facts(id, time), kWidth - 60);
    ImGui::EndGroup();
    ImGui::EndGroup();
    // The last item is the outer group, so its bottom edge plus 7 matches the inset of 7 at the
    // top.
    const ImVec2 end{start.x + kWidth, ImGui::GetItemRectMax().y + 7};
    painter.ChannelsSetCurrent(0);
    painter.AddRectFilled(start, end, highlighted ? widgets::rgb(223, 235, 255) : widgets::TOOL_STRIP_FILL, 8);
    painter.ChannelsMerge();
    ImGui::SetCursorScreenPos({start.x, end.y});
    // Moving the cursor alone does not enlarge an ImGui window; the empty item makes the box's
    // lower edge count.
    ImGui::Dummy({0, 0});
}

// The form; the index of an ID added this frame.
std::optional<std::size_t> id_form(App& app, DigitalIdDialogState& form) {
    // Only AddFile can give an index in the same frame. ChooseFile and Create merely open a file
    // dialog, whose answer arrives through receive_id_answer, and a text returned by either means
    // that it did not open.
    switch (dialogs::digital_id_form(kWidth, form)) {
        case dialogs::IdFormAction::ChooseFile:
            if (auto refused = ask_for_id_file(app)) form.error = *refused;
            return std::nullopt;
        case dialogs::IdFormAction::AddFile: return add_id_from_file(app, form);
        case dialogs::IdFormAction::Create:
            if (auto refused = ask_where_to_save_id(app, form)) form.error = *refused;
            return std::nullopt;
        case dialogs::IdFormAction::None: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::size_t> add_bytes(App& app, DigitalIdDialogState& form, pki::ByteView bytes,
                                     const std::filesystem::path& path) {
    // The password is needed here and wiped on the next line whatever the outcome, so nothing
    // after that may rely on it.
    auto index = open_digital_id_file(app.signing().digital_ids.ids, bytes, form.password, file_name(path));
    dialogs::wipe(form.password);  // typed again after a wrong one, never kept after a right one
    if (!index) {
        form.error = core::pdf::core_error_text(index.error());
        return std::nullopt;
    }
    // Reached only when the ID opened, so a wrong password or an unreadable file does not replace
    // the remembered path.
    app.settings.last_id_file = path.string();
    write_settings(app.settings, app.settings_file);
    form.error.clear();
    return *index;
}

}  // namespace

// Gives, for example, "self-made · valid until 5 Mar 2026 · from me.pfx". An ID still counts as
// valid in the very second of not_after.
std::string digital_id_facts(const DigitalId& id, std::int64_t time) {
    const auto& s = id.summary;
    std::string text = s.self_signed ? "self-made" : "issued by " + s.issuer_name;
    text += " \xC2\xB7 ";
    text += s.not_after < time ? "expired" : "valid until " + date_text(s.not_after);
    return text + " \xC2\xB7 from " + id.source;
}

// Each early return leaves a sentence in form.error and does not touch the password, which is
// wiped only once the file could be read and was tried.
std::optional<std::size_t> add_id_from_file(App& app, DigitalIdDialogState& form) {
    if (!form.chosen_file) {
        form.error = "Choose a digital-ID file first.";
        return std::nullopt;
    }
    auto bytes = core::pdf::read_file_bytes(*form.chosen_file);
    if (!bytes) {
        form.error = core::pdf::core_error_text(bytes.error());
        return std::nullopt;
    }
    return add_bytes(app, form, pki::view(*bytes), *form.chosen_file);
}

// Makes the ID, saves it and then adds it from the saved bytes just as a chosen file would be.
// Saving has to come first, because both steps use form.password and add_bytes wipes it.
std::optional<std::size_t> create_id_at(App& app, DigitalIdDialogState& form, const std::filesystem::path& chosen) {
    // The completed path is used for writing, for the ID's source name and for the settings, so
    // all three agree.
    const auto path = id_file_path(chosen);
    auto bytes = save_self_made_id(form, now(), path);
    if (!bytes) {
        form.error = core::pdf::core_error_text(bytes.error());
        return std::nullopt;
    }
    auto index = add_bytes(app, form, pki::view(*bytes), path);
    // add_bytes has already set the error. The file written above stays on disk.
    if (!index) return std::nullopt;
    dialogs::wipe(form.repeat_password);
    remember_new_id(app.settings, form, path);
    // add_bytes wrote the settings before the name and e-mail could be filled in, so they are
    // written again.
    write_settings(app.settings, app.settings_file);
    return index;
}

void open_digital_id_manager(App& app) {
    DigitalIdManagerState state;
    // Each opening starts from a fresh form, so an earlier error, file choice or password does not
    // come back.
    state.form = new_id_dialog_state(app.settings);
    app.dialog() = std::move(state);
}

// Draws one frame of the manager. False means that another dialog is open or that the user has
// just finished; the dialog is not cleared from app.dialog() here.
bool run_digital_id_manager(App& app) {
    // `slot` points into app.dialog(), so nothing called while drawing may put another dialog
    // there.
    auto* slot = std::get_if<DigitalIdManagerState>(&app.dialog());
    if (!slot) return false;
    // Runs before the list is drawn, so IDs from the certificate database and any problem with it
    // show in this same frame.
    list_store_certificates(app.signing().digital_ids, now());
    bool done = false;
    dialogs::show_modal([&]() -> std::uint8_t {
        dialogs::dialog_title(kWidth, "Digital IDs");
        wrapped(kSlate, "A digital ID is a certificate with a private key. Signing with it lets anyone check who signed "
                        "and that nothing changed afterwards.");
        gap(8);
        if (app.signing().digital_ids.ids.empty()) wrapped(kSlate, "No digital IDs yet.");
        if (const std::string& problem = app.signing().digital_ids.store_problem; !problem.empty())
            wrapped(kSlate, problem);
        const std::int64_t time = now();
        for (std::size_t i = 0; i < app.signing().digital_ids.ids.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            id_row(app.signing().digital_ids.ids[i], slot->highlighted == i, time);
            ImGui::PopID();
            gap(4);
        }
        gap(6);
        ImGui::PushFont(widgets::semibold_font());
        ImGui::TextUnformatted("Add a digital ID");
        ImGui::PopFont();
        gap(2);
        // The rows above are already drawn, so a new ID appears, highlighted, in the next frame.
        if (auto added = id_form(app, slot->form)) slot->highlighted = *added;
        gap(4);
        wrapped(widgets::DISABLED, "IDs from files stay loaded until you close the program; their passwords are never "
                                   "stored. IDs in your certificate database are listed automatically.");
        gap(8);
        // The button stands first in the condition because the right side is skipped when the left
        // is true; in the other order, pressing Escape would leave the button undrawn for that
        // frame.
        done = widgets::primary_button(icons::NO_ICON, "Done", widgets::PRIMARY_BLUE).clicked ||
               ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        // The modal is always told to stay; closing is reported through `done`.
        return widgets::OUTCOME_STAY;
    });
    return !done;
}

// Nothing returned means that the dialog is open and its answer will follow; a text is the reason
// to show. The name "Ada" is proposed as "Ada.pfx".
std::optional<std::string> ask_where_to_save_id(App& app, const DigitalIdDialogState& form) {
    const std::string name = pki::x509::trim_white_space(form.name) + ".pfx";
    if (app.file_dialogs && app.file_dialogs->show_with(native::DialogPurpose::DigitalIdSave,
                                                        native::zenity_save_arguments(kIdFiles, name, std::nullopt)))
        return std::nullopt;
    return std::string(native::kNoFileDialogText);
}

std::optional<std::string> ask_for_id_file(App& app) {
    if (app.file_dialogs &&
        app.file_dialogs->show_with(native::DialogPurpose::DigitalIdFile, native::zenity_open_one_arguments(kIdFiles)))
        return std::nullopt;
    return std::string(native::kNoFileDialogText);
}

// Takes both digital-ID purposes, even when no dialog is left to use the path, so that no other
// receiver sees them.
bool receive_id_answer(App& app, const native::DialogAnswer& answer) {
    if (answer.purpose != native::DialogPurpose::DigitalIdFile && answer.purpose != native::DialogPurpose::DigitalIdSave)
        return false;
    // The sign and send dialogs choose a file for their digital-ID chooser.
    DigitalIdChooser* chooser = nullptr;
    // app.dialog() holds one dialog at a time, so at most one of these two lookups succeeds.
    if (auto* sign = std::get_if<SignDialogState>(&app.dialog())) chooser = &sign->chooser;
    if (auto* send = std::get_if<SendDialogState>(&app.dialog())) chooser = &send->chooser;
    if (chooser) {
        if (answer.paths.empty()) return true;
        auto& form = chooser->form;
        if (answer.purpose == native::DialogPurpose::DigitalIdFile) {
            // The file is only noted here. It is read when the user has typed its password and
            // presses the form's add button.
            form.chosen_file = answer.paths.front();
            form.error.clear();
        } else if (auto added = create_id_at(app, form, answer.paths.front())) {
            // Tells the chooser which ID is new, where the manager would highlight its row.
            chooser_took_id(app, *chooser, *added);
        }
        return true;
    }
    auto* manager = std::get_if<DigitalIdManagerState>(&app.dialog());
    // The manager may have been closed while the file dialog was open, or the choice cancelled;
    // either way there is nothing to change.
    if (!manager || answer.paths.empty()) return true;
    auto& form = manager->form;
    if (answer.purpose == native::DialogPurpose::DigitalIdFile) {
        form.chosen_file = answer.paths.front();
        form.error.clear();
    } else if (auto added = create_id_at(app, form, answer.paths.front())) {
        manager->highlighted = *added;
    }
    return true;
}

}  // namespace ui::signing
