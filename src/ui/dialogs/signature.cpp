/*
 * Draws the body in which the user makes a handwritten look by drawing, typing or choosing a
 * picture, and runs one frame of that dialog or of the sign dialog. The body only edits
 * SignatureDialogState; signature_frame then turns the outcome into a request for the caller, or
 * puts the state back into the slot so that the dialog is there for the next frame. A sign dialog
 * that asked for a look travels along in waiting and is handed back both on confirm and on close.
 */
#include "ui/dialogs/signature.hpp"

#include "core/content/picture.hpp"
#include "core/fonts/fonts.hpp"
#include "pki/x509.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/icons/icons.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>

namespace ui::dialogs {

namespace {

constexpr std::string_view kModes[] = {"Draw", "Type", "Picture"};
constexpr ImU32 kInk = widgets::rgb(12, 30, 110);

// Points are stored relative to the pad's top left corner, so a drawing keeps its shape and place
// when the window moves. The invisible button claims the mouse, which keeps a drag on the pad from
// moving the window.
void drawing_pad(std::vector<core::esign::Stroke>& strokes) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size{static_cast<float>(core::esign::kPadWidth), static_cast<float>(core::esign::kPadHeight)};
    ImGui::InvisibleButton("##pad", size);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 end{at.x + size.x, at.y + size.y};
    draw.AddRectFilled(at, end, widgets::rgb(255, 255, 255), 4);
    draw.AddRect(at, end, widgets::rgb(160, 160, 160), 4, 0, 1);
    draw.AddLine({at.x + 20, end.y - 40}, {end.x - 20, end.y - 40}, widgets::rgb(200, 200, 200), 1);
    // Each press opens a new stroke, so lifting the pen leaves a gap instead of a joining line.
    if (ImGui::IsItemActivated()) strokes.emplace_back();
    // The button stays active while the mouse is held, even outside the pad, so coordinates can be
    // negative or larger than the pad.
    if (ImGui::IsItemActive() && !strokes.empty()) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        add_stroke_point(strokes.back(), mouse.x - at.x, mouse.y - at.y);
    }
    for (const auto& stroke : strokes) {
        // A click without movement leaves one point, which has no line to draw, so it is shown as
        // a dot.
        if (stroke.size() == 1) {
            draw.AddCircleFilled({at.x + float(stroke[0].first), at.y + float(stroke[0].second)}, 1.2f, kInk);
            continue;
        }
        std::vector<ImVec2> points;
        for (auto [x, y] : stroke) points.push_back({at.x + float(x), at.y + float(y)});
        if (points.size() > 1) draw.AddPolyline(points.data(), static_cast<int>(points.size()), kInk, 0, 2);
    }
}

std::size_t point_count(const std::vector<core::esign::Stroke>& strokes) {
    std::size_t n = 0;
    for (const auto& s : strokes) n += s.size();
    return n;
}

}  // namespace

SignatureDialogState signature_dialog_start(std::optional<SignDialogState> waiting) {
    SignatureDialogState state;
    if (waiting) state.waiting = std::make_shared<SignDialogState>(std::move(*waiting));
    return state;
}

// The distance is taken from the last kept point, not the last mouse position, so a slow movement
// still adds up. After (10, 10), the point (10.5, 10.5) gives 1 and is dropped, while (11, 10.5)
// gives 1.5 and joins. A mouse held still adds nothing, however many frames pass.
void add_stroke_point(core::esign::Stroke& stroke, double x, double y) {
    if (!stroke.empty() && std::abs(x - stroke.back().first) + std::abs(y - stroke.back().second) <= 1) return;
    stroke.emplace_back(x, y);
}

bool signature_mode_valid(const SignatureDialogState& state) {
    switch (static_cast<SignatureMode>(state.mode)) {
        // The points are counted over all strokes: one short line is enough, and so are two
        // separate dots, but a single dot is not.
        case SignatureMode::Draw: return point_count(state.strokes) >= 2;
        // A name of white space only counts as empty, because the look is made from the trimmed
        // name.
        case SignatureMode::Type: return !pki::x509::trim_white_space(state.typed_name).empty();
        case SignatureMode::Picture: return state.picture.has_value();
    }
    return false;
}

void signature_pad_footer(std::vector<core::esign::Stroke>& strokes) {
    widgets::caption("Sign with the mouse, pen or finger.");
    ImGui::SameLine();
    if (widgets::button(icons::NO_ICON, "Clear").clicked) strokes.clear();
}

// The button only raises choose_picture. signature_frame sees it after the body is drawn and
// passes the whole state on in a PickSignaturePicture request.
void signature_picture_row(SignatureDialogState& state) {
    if (widgets::button(icons::NO_ICON, "Choose picture…").clicked) state.choose_picture = true;
    ImGui::SameLine();
    widgets::caption(state.picture_status.empty() ? "A photo or scan of your signature" : state.picture_status);
    ImGui::Checkbox("Make the white paper background transparent", &state.transparent);
}

std::string unusable_picture_text(std::string_view why) { return "Cannot use that picture: " + std::string(why); }

void take_signature_picture(SignatureDialogState& state, const std::filesystem::path& path) {
    auto picture = core::content::read_picture_file(path);
    if (!picture) {
        // Only the status changes on failure: a picture read earlier stays in the state and still
        // counts as chosen.
        state.picture_status = unusable_picture_text(core::pdf::core_error_text(picture.error()));
        return;
    }
    // The decoded picture is a variant, and the generic visitor works because each alternative has
    // a width and a height. A file scan.png of 800 by 600 gives the status "scan.png (800 × 600)".
    const auto [w, h] = std::visit([](const auto& p) { return std::pair(p.width, p.height); }, *picture);
    const std::string name = path.has_filename() ? path.filename().string() : path.string();
    state.picture_status = name + " (" + std::to_string(w) + " × " + std::to_string(h) + ")";
    state.picture = std::move(*picture);
}

std::uint8_t signature_dialog(SignatureDialogState& state, float width, std::string_view title) {
    dialog_title(width, title);
    // The preview keeps only a view of the name, so the trimmed text must live until
    // signature_preview has run. It is taken before the text field is drawn, so a keystroke
    // reaches the preview one frame later.
    const std::string trimmed_name = pki::x509::trim_white_space(state.typed_name);
    widgets::segmented_choice(state.mode, kModes);
    ImGui::Dummy({0, 8 - ImGui::GetStyle().ItemSpacing.y});
    switch (static_cast<SignatureMode>(state.mode)) {
        case SignatureMode::Draw:
            drawing_pad(state.strokes);
            signature_pad_footer(state.strokes);
            break;
        case SignatureMode::Type:
            ImGui::SetNextItemWidth(width);
            ImGui::InputTextWithHint("##typed name", "Type your name", &state.typed_name);
            widgets::caption("Your name is set in a handwriting-style font.");
            break;
        case SignatureMode::Picture:
            signature_picture_row(state);
            break;
    }
    // What the chosen tab would make, as the sign dialog will show it.
    PreviewContent preview;
    switch (static_cast<SignatureMode>(state.mode)) {
        case SignatureMode::Draw: preview.strokes = &state.strokes; break;
        case SignatureMode::Type: preview.name = trimmed_name; break;
        case SignatureMode::Picture:
            if (state.picture)
                preview.picture = std::visit([](const auto& p) { return std::pair(p.width, p.height); }, *state.picture);
            break;
    }
    ImGui::Dummy({0, 4});
    signature_preview(preview);
    widgets::caption("This is how your signature looks on the page. A digital ID can be added when you sign.");
    return widgets::dialog_buttons("Use this signature", signature_mode_valid(state));
}

// An empty result means the transparency step failed; without that step the picture is copied
// unchanged and cannot fail here.
std::optional<core::content::DecodedPicture> load_signature_picture(bool transparent,
                                                                  const core::content::DecodedPicture& picture) {
    if (!transparent) return picture;
    auto pixels = core::esign::make_paper_transparent(picture);
    if (!pixels) return std::nullopt;
    return core::content::DecodedPicture(std::move(*pixels));
}

// Only the chosen mode counts: strokes drawn earlier are ignored when the Type tab is confirmed.
// The strokes and the picture are copied, so the dialog state stays whole for the caller.
std::optional<core::esign::SignatureLook> make_signature_look(const SignatureDialogState& state) {
    using core::esign::SignatureLook;
    switch (static_cast<SignatureMode>(state.mode)) {
        case SignatureMode::Draw: return SignatureLook{SignatureLook::Drawn{state.strokes}};
        case SignatureMode::Type:
            return SignatureLook{SignatureLook::Typed{
                pki::x509::trim_white_space(state.typed_name),
                core::fonts::load_family_font(core::fonts::FamilyKind::Handwriting, false, core::fonts::FaceStyle::Italic)}};
        case SignatureMode::Picture: {
            if (!state.picture) return std::nullopt;
            auto picture = load_signature_picture(state.transparent, *state.picture);
            if (!picture) return std::nullopt;
            return SignatureLook{SignatureLook::Picture{std::move(*picture)}};
        }
    }
    return std::nullopt;
}

}  // namespace ui::dialogs

namespace ui::dialogs {

// The state comes in by value and has to leave again through a request or the slot; on a close
// with nothing waiting it is simply dropped.
std::optional<DialogRequest> signature_frame(Dialog& slot, SignatureDialogState state) {
    const std::uint8_t outcome = show_modal([&] { return signature_dialog(state, kSignatureWidth, kSignatureTitle); });
    // The flag is cleared before the state moves into the request, otherwise the dialog would ask
    // for a picture again as soon as it came back. This goes before the outcome tests, which would
    // end the dialog or put it back.
    if (std::exchange(state.choose_picture, false)) return PickSignaturePicture{std::move(state)};
    // The look itself may be empty here, when the paper cannot be made transparent; the request is
    // sent all the same.
    if (outcome == widgets::OUTCOME_CONFIRM && signature_mode_valid(state))
        return SignatureLookChosen{make_signature_look(state), state.waiting};
    if (outcome == widgets::OUTCOME_CLOSE) {
        // Closing sends a request without a look, so the waiting sign dialog returns with its
        // entries kept.
        if (state.waiting) return SignatureLookChosen{std::nullopt, state.waiting};
        return std::nullopt;
    }
    // The state goes back only into an empty slot, so a dialog that was placed there during the
    // frame is not overwritten.
    if (std::holds_alternative<NoDialog>(slot)) slot = std::move(state);
    return std::nullopt;
}

// The modal's own outcome is always "stay"; the action that sign_dialog returns decides instead.
// Cancel drops the state, any other action moves it into the request together with the action, and
// Stay keeps the dialog for the next frame.
std::optional<DialogRequest> sign_dialog_frame(Dialog& slot, SignDialogState state) {
    SignDialogAction action = SignDialogAction::Stay;
    show_modal([&] {
        dialog_title(kSignDialogWidth, sign_dialog_view(state).heading);
        action = sign_dialog(kSignDialogWidth, state);
        return widgets::OUTCOME_STAY;
    });
    if (action == SignDialogAction::Cancel) return std::nullopt;
    if (action != SignDialogAction::Stay) return SignDialogSubmit{std::move(state), action};
    if (std::holds_alternative<NoDialog>(slot)) slot = std::move(state);
    return std::nullopt;
}

}  // namespace ui::dialogs
