/*
 * Draws the window's one modal dialog, a frame at a time, and turns what the user chose into a
 * request for the application. show_dialogs empties the slot and hands the record to the frame
 * function of its kind, which draws it through show_modal. That function either returns a request,
 * returns nothing to close, or puts the record back into the slot so that the dialog is drawn
 * again next frame. The forms only draw and report a button; the frame functions decide what it
 * means. Between frames the state lives in the slot and in the storage of the ImGui window
 * "##dialog", which the dialogs share: the top edge and the text box last typed in.
 */
#include "ui/dialogs/dialogs.hpp"
#include "core/compress/compress.hpp"
#include "ui/dialogs/properties.hpp"
#include "ui/dialogs/redaction.hpp"
#include "ui/native/chooser.hpp"
#include "ui/dialogs/protect.hpp"
#include "ui/dialogs/reduce.hpp"
#include "ui/dialogs/export.hpp"

#include "ui/dialogs/ocr.hpp"

#include "ui/saving.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <cmath>
#include <utility>

namespace ui::dialogs {
namespace {

constexpr ImU32 VEIL = widgets::from_premultiplied(14, 18, 26, 90);
constexpr ImU32 SHADOW = widgets::from_premultiplied(0, 0, 0, 46);
constexpr ImU32 WRONG_RED = widgets::rgb(180, 30, 30);

// The `false` turns key repeat off, so a key held down counts once and not again on later frames.
bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// A soft shadow under the frame: ImGui has none, so a few widening translucent layers.
void paint_shadow(ImDrawList& painter, ImVec2 min, ImVec2 max) {
    constexpr int layers = 8;
    constexpr float blur = 32;
    for (int i = 0; i < layers; ++i) {
        // Spread grows evenly from 2 pixels at i = 0 (16 * 1 / 8) to 16 at i = 7. The layers
        // overlap, so the shadow is darkest next to the frame and fades outwards.
        float spread = blur / 2 * (i + 1) / layers;
        // Integer division: each layer gets alpha 5, and replaces SHADOW's own alpha with it. The
        // corner radius starts from 12, the rounding show_modal gives the frame, and grows with
        // the spread so the corners stay parallel.
        int alpha = 46 / layers;
        painter.AddRectFilled({min.x - spread, min.y + 10 - spread}, {max.x + spread, max.y + 10 + spread},
                              (SHADOW & ~IM_COL32_A_MASK) | (ImU32(alpha) << IM_COL32_A_SHIFT), 12 + spread);
    }
}

// Checks a password by opening the bytes with it, on the frame that confirms. A wrong one keeps
// the dialog open with an emptied field; another failure to open a file closes it with an error.
std::optional<DialogRequest> password_frame(Dialog& slot, PasswordDialog dialog) {
    const bool opening = dialog.purpose == PasswordPurpose::Open;
    std::uint8_t outcome =
        show_modal([&] { return password_form(380, opening ? "Password required" : "Permissions password", dialog); });
    if (outcome == widgets::OUTCOME_CLOSE) return std::nullopt;
    if (outcome == widgets::OUTCOME_CONFIRM && !opening) {
        // Only the password that allows changing the protection will do; the one that
        // opens the file is not it.
        auto opened = core::pdf::open_pdf(*dialog.bytes, dialog.password);
        // An open that succeeds is not enough here: it must also give full access and the file
        // must be encrypted. The request takes the password from the opened document's encryption
        // record, not the text typed.
        if (opened && opened->full_access && opened->encryption)
            return UnlockProtection{dialog.purpose, opened->encryption->password};
        dialog.wrong = true;
        wipe(dialog.password);
        ImGui::ClearActiveID();
        dialog.take_focus = true;
    } else if (outcome == widgets::OUTCOME_CONFIRM) {
        auto opened = core::pdf::open_pdf(*dialog.bytes, dialog.password);
        if (opened)
            return InstallDocument{std::move(*opened), dialog.path, dialog.password, dialog.identity};
        // Only the two password errors are worth another try. With any other kind no password
        // would help, so the dialog ends and the error is shown instead.
        if (opened.error().kind != core::pdf::CoreErrorKind::PasswordRequired &&
            opened.error().kind != core::pdf::CoreErrorKind::WrongPassword)
            return ShowError{"Cannot open " + dialog.path.string() + ": " + core::pdf::core_error_text(opened.error())};
        dialog.wrong = true;
        wipe(dialog.password);
        // The field keeps its own copy while it has the focus; it reads the emptied text
        // when it takes the focus again.
        ImGui::ClearActiveID();
        dialog.take_focus = true;
    }
    // show_dialogs emptied the slot before this frame, so a dialog found in it now was put there
    // since, and it is kept rather than overwritten.
    if (std::holds_alternative<NoDialog>(slot)) slot = std::move(dialog);
    return std::nullopt;
}

// The form reports through `choice` and not through an outcome, so the modal's result is ignored.
// A choice still at 0 means that no button was clicked in this frame, and the record goes back
// into the slot.
std::optional<DialogRequest> save_changes_frame(Dialog& slot, SaveChangesDialog dialog) {
    std::uint8_t choice = 0;
    show_modal([&] {
        save_changes_form(380, "Save your changes?", choice);
        return widgets::OUTCOME_STAY;
    });
    switch (choice) {
        case 1: return SaveThenRun{dialog.action};
        case 2: return DiscardThenRun{dialog.action};
        case 3: return std::nullopt;
        default: break;
    }
    if (std::holds_alternative<NoDialog>(slot)) slot = std::move(dialog);
    return std::nullopt;
}

std::optional<DialogRequest> changed_file_frame(Dialog& slot, ChangedFileDialog dialog) {
    std::uint8_t choice = 0;
    show_modal([&] {
        changed_file_form(420, dialog.text, choice);
        return widgets::OUTCOME_STAY;
    });
    switch (choice) {
        // The target is left out on purpose of this request: a copy goes under another name, and
        // only the follow-up action is still needed.
        case 1: return SaveCopyInstead{std::move(dialog.then)};
        case 2: return OverwriteChanged{std::move(dialog.target), std::move(dialog.then)};
        case 3: return std::nullopt;
        default: break;
    }
    if (std::holds_alternative<NoDialog>(slot)) slot = std::move(dialog);
    return std::nullopt;
}

std::optional<DialogRequest> signatures_end_frame(Dialog& slot, SignaturesEndDialog dialog) {
    std::uint8_t outcome = show_modal([&] { return signatures_end_form(420, "Save without the signatures?"); });
    if (outcome == widgets::OUTCOME_CONFIRM) return SaveAnyway{std::move(dialog.target), std::move(dialog.then)};
    // A close outcome passes by this line with the slot still empty, which is what closes the
    // dialog.
    if (outcome == widgets::OUTCOME_STAY && std::holds_alternative<NoDialog>(slot)) slot = std::move(dialog);
    return std::nullopt;
}

}  // namespace

namespace {

// The frame's distance from the window's edges when it is as tall as the window allows.
constexpr float EDGE = 12;
// Where the frame's top edge was put when the dialog first showed.
const ImGuiID TOP_KEY = ImHashStr("##dialog top");

// Whether the keyboard focus is in the frame or in a list, menu or sheet opened from it.
bool focus_inside(const ImGuiWindow* frame) {
    // NavWindow is the window with the focus. A pop-up has the window it was opened from as its
    // parent, so climbing from an open list reaches the frame; climbing from the veil or a panel
    // does not. With no focused window the loop does not run and the answer is false.
    for (const ImGuiWindow* w = GImGui->NavWindow; w; w = w->ParentWindow)
        if (w == frame) return true;
    return false;
}

}  // namespace

void centre_next_dialog() {
    // All dialogs share this one window, so the next would inherit the last one's top. A negative
    // value makes show_modal centre it. Before the first dialog there is no window and nothing to
    // reset.
    if (ImGuiWindow* frame = ImGui::FindWindowByName("##dialog")) frame->StateStorage.SetFloat(TOP_KEY, -1);
}

// Has to run in every frame while a dialog is open: WasActive tells whether the frame was drawn in
// the frame before, and after a gap the dialog is centred anew and its remembered text box
// forgotten. The focus is decided first, from last frame's state, because both Begin calls below
// change it.
std::uint8_t show_modal(const std::function<std::uint8_t()>& content) {
    ImVec2 screen = ImGui::GetIO().DisplaySize;
    // The focus goes back to the frame only from elsewhere: taking it every frame would close
    // the lists and menus opened over the frame.
    ImGuiWindow* frame = ImGui::FindWindowByName("##dialog");
    // Nor from the program's own file dialog opened over it.
    const bool refocus = !native::chooser_shown() && (!frame || !frame->WasActive || !focus_inside(frame));
    // A click beside the frame took the focus: the text box that had the keyboard gets it back.
    const bool focus_came_back = refocus && frame && frame->WasActive;
    // The veil: a window over everything that takes the pointer, so nothing behind reacts. A
    // click on it takes the focus but leaves it under the frame.
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(screen);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, VEIL);
    ImGui::Begin("##dialog veil", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Kept beyond End: the veil is later moved right under the frame, and the shadow is painted
    // into its draw list so that it lies behind the frame.
    ImGuiWindow* veil = ImGui::GetCurrentWindow();
    // Over the panels without taking the focus, which would end the typing in a field.
    if (refocus) ImGui::BringWindowToDisplayFront(veil);
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);

    // Centred when it first shows, then held by its top edge: a dialog whose content grows or
    // shrinks does not move what is under the pointer. It never passes the window's edges; a
    // taller content scrolls.
    const bool shown_before = frame && frame->WasActive;
    const float top = shown_before ? frame->StateStorage.GetFloat(TOP_KEY, -1) : -1;
    if (top >= 0) {
        // Keeps the old top unless the frame would then pass the lower edge. In a window 800 high,
        // a frame 600 high leaves 800 - 12 - 600 = 188, so a top of 250 becomes 188 and one of 100
        // stays. The outer max wins when both cannot hold, so the upper edge stays in view.
        // SizeFull is the size from the last frame.
        const float bottom_room = screen.y - EDGE - frame->SizeFull.y;
        ImGui::SetNextWindowPos({screen.x / 2, std::max(EDGE, std::min(top, bottom_room))}, ImGuiCond_Always, {0.5f, 0});
    } else {
        ImGui::SetNextWindowPos({screen.x / 2, screen.y / 2}, ImGuiCond_Always, {0.5f, 0.5f});
    }
    // The lower bound of 1 keeps the limits positive in a window smaller than the two margins,
    // such as one of size 0.
    ImGui::SetNextWindowSizeConstraints({0, 0}, {std::max(1.0f, screen.x - 2 * EDGE), std::max(1.0f, screen.y - 2 * EDGE)});
    if (refocus) ImGui::SetNextWindowFocus();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {20, 20});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, widgets::WHITE);
    ImGui::PushStyleColor(ImGuiCol_Border, widgets::LIGHT_BORDER);
    ImGui::Begin("##dialog", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
    // Begin has already used these for the window itself; popping them before content() keeps them
    // from reaching the pop-ups that the content opens.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    ImGuiContext& g = *GImGui;
    frame = ImGui::GetCurrentWindow();
    // The top is taken once the dialog is measured and seen.
    const bool seen = frame->HiddenFramesCannotSkipItems == 0 && frame->HiddenFramesCanSkipItems == 0;
    // Until the dialog was both drawn before and visible, -1 is stored, so the next frame centres
    // it again with the size measured by then. From then on the real top is held.
    frame->StateStorage.SetFloat(TOP_KEY, shown_before && seen ? frame->Pos.y : -1);
    const ImGuiID kept_key = ImGui::GetID("##text box with the keyboard");
    // The window's storage outlives a dialog, so a newly shown one must not inherit the text box
    // of the last.
    if (!shown_before) frame->StateStorage.SetInt(kept_key, 0);
    const auto kept = static_cast<ImGuiID>(frame->StateStorage.GetInt(kept_key, 0));
    // The keyboard is given back only if no other item has become active and ImGui's text state
    // still belongs to that box. It has to happen before content() draws the box, which then finds
    // itself active and goes on with that state.
    if (focus_came_back && kept != 0 && g.ActiveId == 0 && g.InputTextState.ID == kept) {
        ImGui::SetActiveID(kept, frame);
        ImGui::SetFocusID(kept, frame);
    }
    // Right under the frame, so the frame's own pop-ups stay above both.
    ImGui::BringWindowToDisplayBehind(veil, frame);
    // The shadow at this frame's size, and none while a new content is measured unseen: the
    // window keeps the last dialog's size until then.
    if (frame->HiddenFramesCannotSkipItems == 0 && frame->HiddenFramesCanSkipItems == 0)
        paint_shadow(*veil->DrawList, frame->Pos, {frame->Pos.x + frame->Size.x, frame->Pos.y + frame->Size.y});
    std::uint8_t outcome = content();
    // InputTextState names the text box last edited, so comparing it with the active item leaves
    // out a button being held. RootWindow also admits a box inside a child window of the frame.
    if (g.ActiveId != 0 && g.ActiveIdWindow && g.ActiveIdWindow->RootWindow == frame && g.InputTextState.ID == g.ActiveId)
        frame->StateStorage.SetInt(kept_key, static_cast<int>(g.ActiveId));
    ImGui::End();
    return outcome;
}

void dialog_title(float width, std::string_view title) {
    // An invisible item of the full width: the frame sizes itself to its content, so this is what
    // sets the dialog's width.
    ImGui::Dummy({width, 0});
    ImGui::PushItemWidth(width);
    ImFont* font = widgets::semibold_font();
    ImVec2 size = widgets::text_size(font, 18, title);
    // AddText paints without taking part in the layout. The position is read first, and then a
    // dummy of the measured size reserves the room; the other way round the title would be drawn
    // below its own space.
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    ImGui::GetWindowDrawList()->AddText(font, 18, at, widgets::STRONG_TEXT, title.data(), title.data() + title.size());
    // The dummy and the item spacing ImGui adds after it take 10 pixels together, whatever the
    // style: with a spacing of 4 the dummy is 6 high. The gaps in the forms below are made the
    // same way.
    ImGui::Dummy({0, 10 - ImGui::GetStyle().ItemSpacing.y});
    ImGui::PopItemWidth();
}

// With this destructor declared, the struct has no implicit move constructor, so std::move on a
// PasswordDialog copies it. Each copy wipes its own password at its end, including those left
// behind in show_dialogs and password_frame; a request that needs the password must hold a copy of
// its own.
PasswordDialog::~PasswordDialog() { wipe(password); }

std::uint8_t password_form(float width, std::string_view title, PasswordDialog& dialog) {
    dialog_title(width, title);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::STRONG_TEXT);
    // A path that ends in a separator has no file name, so the whole path is shown.
    const std::string name = dialog.path.has_filename() ? dialog.path.filename().string() : dialog.path.string();
    shell::note_text(name);
    if (dialog.purpose == PasswordPurpose::Open)
        ImGui::TextWrapped("\"%s\" is protected. Enter its password to open it.", name.c_str());
    else
        ImGui::TextWrapped("Enter the password that allows changing the protection of \"%s\".", name.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::Dummy({0, 6 - ImGui::GetStyle().ItemSpacing.y});
    // SetKeyboardFocusHere aims at the next item, so no other item may come between it and the
    // password field. The flag is cleared at once, or the field would take the focus back in each
    // frame; password_frame sets it again after a wrong password.
    if (dialog.take_focus) {
        ImGui::SetKeyboardFocusHere();
        dialog.take_focus = false;
    }
    ImGui::SetNextItemWidth(width);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {8, 6});
    ImGui::PushStyleColor(ImGuiCol_Border, widgets::BORDER);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, widgets::WHITE);
    ImGui::InputText("##password", &dialog.password, ImGuiInputTextFlags_Password);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    // Stays visible while the next attempt is typed, since neither this form nor password_frame
    // clears the flag.
    if (dialog.wrong) ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(WRONG_RED), "That password is not correct.");
    std::uint8_t outcome =
        widgets::dialog_buttons(dialog.purpose == PasswordPurpose::Open ? "Open" : "Continue", !dialog.password.empty());
    // Either Enter key stands for the confirm button, but is looked at only when the buttons gave
    // no outcome, so a click on one of them comes first.
    if (outcome == widgets::OUTCOME_STAY && (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)))
        return widgets::OUTCOME_CONFIRM;
    return outcome;
}

// The numbers are the ones save_changes_frame switches on. Without a click `choice` is left as it
// was, so the caller must set it to 0 before each frame.
void save_changes_buttons(std::uint8_t& choice) {
    if (widgets::primary_button(icons::NO_ICON, "Save", widgets::PRIMARY_BLUE).clicked) choice = 1;
    ImGui::SameLine();
    if (widgets::button(icons::NO_ICON, "Don't save").clicked) choice = 2;
    ImGui::SameLine();
    if (widgets::button(icons::NO_ICON, "Cancel").clicked) choice = 3;
}

void save_changes_form(float width, std::string_view title, std::uint8_t& choice) {
    dialog_title(width, title);
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::STRONG_TEXT);
    ImGui::TextUnformatted("This document has changes that were not saved yet.");
    ImGui::PopStyleColor();
    ImGui::Dummy({0, 10 - ImGui::GetStyle().ItemSpacing.y});
    save_changes_buttons(choice);
}

void changed_file_form(float width, std::string_view text, std::uint8_t& choice) {
    dialog_title(width, "Changed by another program");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::STRONG_TEXT);
    // A string_view need not end in a null character, so its length is passed along. Going through
    // "%.*s" also keeps a percent sign in the text from being read as a format.
    ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
    ImGui::PopStyleColor();
    ImGui::TextWrapped("%.*s", static_cast<int>(kChangedFileAdvice.size()), kChangedFileAdvice.data());
    ImGui::PopTextWrapPos();
    ImGui::Dummy({0, 10 - ImGui::GetStyle().ItemSpacing.y});
    if (widgets::primary_button(icons::NO_ICON, "Save as a copy", widgets::PRIMARY_BLUE).clicked) choice = 1;
    ImGui::SameLine();
    if (widgets::button(icons::NO_ICON, "Overwrite").clicked) choice = 2;
    ImGui::SameLine();
    if (widgets::button(icons::NO_ICON, "Cancel").clicked) choice = 3;
}

// Hands on the button row's outcome as it is. Unlike password_form, it does not read the Enter key
// itself.
std::uint8_t signatures_end_form(float width, std::string_view title) {
    dialog_title(width, title);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::STRONG_TEXT);
    ImGui::TextWrapped("%.*s", static_cast<int>(kSignaturesEndQuestion.size()), kSignaturesEndQuestion.data());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::Dummy({0, 10 - ImGui::GetStyle().ItemSpacing.y});
    return widgets::dialog_buttons("Save anyway", true);
}

std::vector<std::string> font_choices() {
    // These labels are also the keys that font_for_choice compares with, so a choice must be
    // passed back unchanged.
    std::vector<std::string> choices{std::string(SANS_CHOICE), std::string(SERIF_CHOICE), std::string(MONO_CHOICE)};
    const auto& installed = core::fonts::installed_families();
    choices.insert(choices.end(), installed.begin(), installed.end());
    return choices;
}

core::fonts::FaceData font_for_choice(std::string_view choice, bool bold, bool italic) {
    using core::fonts::FamilyKind;
    auto style = italic ? core::fonts::FaceStyle::Italic : core::fonts::FaceStyle::Normal;
    // The three default labels are compared before the installed families are searched, so they
    // always give the default faces.
    if (choice == SERIF_CHOICE) return core::fonts::load_family_font(FamilyKind::Serif, bold, style);
    if (choice == MONO_CHOICE) return core::fonts::load_family_font(FamilyKind::Monospace, bold, style);
    if (choice == SANS_CHOICE) return core::fonts::load_family_font(FamilyKind::SansSerif, bold, style);
    // An installed family is looked up with the weight and slant asked for. When nothing is found,
    // the sans face below is loaded with the same two, so bold and italic are not dropped.
    if (auto face = core::fonts::find_face(choice, bold, style)) return std::move(*face);
    return core::fonts::load_family_font(FamilyKind::SansSerif, bold, style);
}

std::string file_size_text(std::uint64_t bytes) { return core::compress::size_text(bytes); }

std::optional<DialogRequest> show_dialogs(Dialog& slot, std::size_t page_count) {
    // The slot is emptied before anything is drawn, so closing is the default: a dialog stays open
    // only if its frame function puts the record back.
    Dialog dialog = std::exchange(slot, NoDialog{});
    if (auto* password = std::get_if<PasswordDialog>(&dialog)) return password_frame(slot, std::move(*password));
    if (auto* save = std::get_if<SaveChangesDialog>(&dialog)) return save_changes_frame(slot, std::move(*save));
    if (auto* end = std::get_if<SignaturesEndDialog>(&dialog)) return signatures_end_frame(slot, std::move(*end));
    if (auto* changed = std::get_if<ChangedFileDialog>(&dialog)) return changed_file_frame(slot, std::move(*changed));
    if (auto* ocr = std::get_if<TextRecognitionDialog>(&dialog)) return text_recognition_frame(slot, std::move(*ocr));
    if (auto* merge = std::get_if<MergeOptions>(&dialog)) return merge_frame(slot, std::move(*merge));
    if (auto* split = std::get_if<SplitOptions>(&dialog)) return split_frame(slot, std::move(*split));
    if (auto* replace = std::get_if<ReplaceFilesDialog>(&dialog)) return replace_files_frame(slot, std::move(*replace));
    if (auto* protect = std::get_if<ProtectOptions>(&dialog)) return protect_frame(slot, std::move(*protect));
    if (auto* properties = std::get_if<PropertiesOptions>(&dialog)) return properties_frame(slot, std::move(*properties));
    if (auto* signed_ = std::get_if<RemoveMetadataSignedDialog>(&dialog)) return remove_metadata_signed_frame(slot, *signed_);
    if (auto* look = std::get_if<SignatureDialogState>(&dialog)) return signature_frame(slot, std::move(*look));
    if (auto* sign = std::get_if<SignDialogState>(&dialog)) return sign_dialog_frame(slot, std::move(*sign));
    if (auto* reduce = std::get_if<ReduceSizeOptions>(&dialog)) return reduce_size_frame(slot, *reduce);
    if (auto* exporting = std::get_if<ExportChoice>(&dialog)) return export_frame(slot, *exporting);
    if (auto* choice = std::get_if<ChoiceDialog>(&dialog)) return choice_dialog_frame(slot, std::move(*choice));
    if (auto* apply = std::get_if<ApplyRedactionsDialog>(&dialog)) return apply_redactions_frame(slot, *apply);
    if (auto* record = std::get_if<RedactionRecordDialog>(&dialog)) return redaction_record_frame(slot, std::move(*record));
    // An empty result can mean that the dialog is still open or was cancelled, so it cannot tell
    // whether the kind was a page-mark one; `handled` does. The dialog is passed by reference,
    // because it is still needed below when it was not.
    bool handled = false;
    auto marks = marks_dialog_frame(slot, dialog, page_count, handled);
    if (handled) return marks;
    // Whatever no branch above took ends here, an empty slot's NoDialog included.
    return comment_dialog_frame(slot, std::move(dialog), page_count);
}

}  // namespace ui::dialogs
