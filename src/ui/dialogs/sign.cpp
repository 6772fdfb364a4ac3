#include "ui/dialogs/sign.hpp"

#include "core/pdf/geometry.hpp"
#include "ui/dialogs/id_form.hpp"
#include "ui/dialogs/protect.hpp"
#include "ui/icons/icons.hpp"
#include "ui/dialogs/rows.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace ui::dialogs {

namespace {

constexpr ImU32 kSlate = widgets::rgb(90, 102, 118);
constexpr ImU32 kInk = widgets::rgb(12, 30, 110);
constexpr ImU32 kPreviewBorder = widgets::rgb(220, 225, 232);
constexpr ImU32 kNothingGrey = widgets::rgb(154, 165, 180);
constexpr ImU32 kPanelFill = widgets::rgb(244, 247, 251);
constexpr float kFieldWidth = 330;

void gap(float height) { row_gap(height); }

void wrapped(ImU32 colour, std::string_view text, float width) { wrapped_text(colour, text, width); }

// One line at 12 points in the colour.
void small_line(ImU32 colour, std::string_view text) {
    ImFont* font = widgets::regular_font();
    const ImVec2 size = widgets::text_size(font, 12, text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    widgets::draw_text(*ImGui::GetWindowDrawList(), font, 12, at, colour, text);
}

void centred_text(ImDrawList& painter, ImVec2 min, ImVec2 max, float size, ImU32 colour, std::string_view text) {
    ImFont* font = widgets::regular_font();
    const ImVec2 extent = widgets::text_size(font, size, text);
    widgets::draw_text(painter, font, size, {(min.x + max.x - extent.x) / 2, (min.y + max.y - extent.y) / 2}, colour, text);
}

// The content inside a filled frame with rounded corners, drawn behind it once its size is known.
void framed(ImU32 fill, float margin, float width, const std::function<void()>& content) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    painter.ChannelsSplit(2);
    painter.ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos({start.x + margin, start.y + margin});
    ImGui::BeginGroup();
    content();
    ImGui::EndGroup();
    const ImVec2 end{start.x + width, ImGui::GetItemRectMax().y + margin};
    painter.ChannelsSetCurrent(0);
    painter.AddRectFilled(start, end, fill, 8);
    painter.ChannelsMerge();
    ImGui::SetCursorScreenPos({start.x, end.y});
    ImGui::Dummy({0, 0});
}

void preview_strokes(ImDrawList& painter, ImVec2 min, ImVec2 max, const std::vector<core::esign::Stroke>& strokes) {
    core::pdf::Rect box = core::pdf::kNoBounds;
    for (const auto& stroke : strokes)
        for (auto [x, y] : stroke) box = core::pdf::unite(box, core::pdf::Point{x, y});
    if (box.x0 > box.x1) return;
    const double w = std::max(box.width(), 1.0), h = std::max(box.height(), 1.0);
    const double room_w = max.x - min.x - 20, room_h = max.y - min.y - 20;
    const double s = std::min(room_w / w, room_h / h);
    const double ox = min.x + 10 + (room_w - w * s) / 2, oy = min.y + 10 + (room_h - h * s) / 2;
    for (const auto& stroke : strokes) {
        std::vector<ImVec2> points;
        for (auto [x, y] : stroke)
            points.push_back({static_cast<float>(ox + (x - box.x0) * s), static_cast<float>(oy + (y - box.y0) * s)});
        if (points.size() == 1) painter.AddCircleFilled(points[0], 0.9f, kInk);
        else if (points.size() > 1) painter.AddPolyline(points.data(), static_cast<int>(points.size()), kInk, 0, 1.8f);
    }
}

std::size_t point_count(const std::vector<core::esign::Stroke>& strokes) {
    std::size_t n = 0;
    for (const auto& stroke : strokes) n += stroke.size();
    return n;
}

}  // namespace

DigitalIdChooser::~DigitalIdChooser() {
    wipe(pin);
    wipe(form.password);
    wipe(form.repeat_password);
}

bool chosen_id_usable(const DigitalIdChooser& chooser) {
    return chooser.selected < chooser.ids.size() && chooser.ids[chooser.selected].usable;
}

std::optional<std::uint8_t> certify_permission(std::uint8_t level) {
    switch (level) {
        case kFillInAndSign: return 2;
        case kChangeNothing: return 1;
        case kFillSignComment: return 3;
        default: return std::nullopt;
    }
}

std::string picture_preview_text(std::uint32_t width, std::uint32_t height) {
    return "Picture (" + std::to_string(width) + " \xC3\x97 " + std::to_string(height) + ")";
}

PreviewContent preview_content(const std::optional<core::esign::SignatureLook>& look) {
    PreviewContent content;
    if (!look) return content;
    using Look = core::esign::SignatureLook;
    if (const auto* drawn = std::get_if<Look::Drawn>(&look->value)) content.strokes = &drawn->strokes;
    else if (const auto* typed = std::get_if<Look::Typed>(&look->value)) content.name = typed->name;
    else
        content.picture = std::visit([](const auto& p) { return std::pair(p.width, p.height); },
                                     std::get<Look::Picture>(look->value).picture);
    return content;
}

void signature_preview(const PreviewContent& content) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max{min.x + kPreviewWidth, min.y + kPreviewHeight};
    ImGui::Dummy({kPreviewWidth, kPreviewHeight});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(min, max, widgets::WHITE, 8);
    painter.AddRect(min, max, kPreviewBorder, 8, 0, 1);
    if (content.strokes && point_count(*content.strokes) > 0) {
        preview_strokes(painter, min, max, *content.strokes);
    } else if (!content.name.empty()) {
        painter.PushClipRect(min, max, true);
        centred_text(painter, min, max, std::min(0.42f * kPreviewHeight, 30.0f), kInk, content.name);
        painter.PopClipRect();
    } else if (content.picture) {
        centred_text(painter, min, max, 13, kSlate, picture_preview_text(content.picture->first, content.picture->second));
    } else {
        centred_text(painter, min, max, 13, kNothingGrey, "Nothing yet");
    }
}

ChooserAction digital_id_chooser(float width, DigitalIdChooser& chooser) {
    ChooserAction action = ChooserAction::None;
    if (chooser.selected >= chooser.ids.size()) chooser.selected = 0;
    if (!chooser.store_problem.empty()) {
        widgets::notice_box(widgets::NoticeTone::Warning, 36, chooser.store_problem, width);
        gap(6);
    }
    if (chooser.ids.empty()) {
        chooser.adding = true;
        widgets::notice_box(widgets::NoticeTone::Information, 3,
                            "You have no digital ID yet. Add one from a file or make one now.", width);
        gap(6);
    } else {
        ImGui::SetNextItemWidth(kFieldWidth);
        if (ImGui::BeginCombo("##digital_id", chooser.ids[chooser.selected].label.c_str())) {
            for (std::size_t i = 0; i < chooser.ids.size(); ++i)
                if (ImGui::Selectable(chooser.ids[i].label.c_str(), i == chooser.selected)) chooser.selected = i;
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        if (widgets::button(icons::NO_ICON, chooser.adding ? "Hide" : "Add another\xE2\x80\xA6").clicked)
            chooser.adding = !chooser.adding;
        const ChooserEntry& chosen = chooser.ids[chooser.selected];
        if (!chosen.validity.empty()) small_line(chosen.usable ? kSlate : widgets::ERROR_RED, chosen.validity);
        if (chosen.locked) {
            widgets::caption("PIN of your certificate database");
            ImGui::SetNextItemWidth(kFieldWidth);
            ImGui::InputText("##pin", &chooser.pin, ImGuiInputTextFlags_Password);
        }
    }
    if (chooser.adding) {
        gap(4);
        framed(kPanelFill, 10, width, [&] {
            switch (digital_id_form(width - 20, chooser.form)) {
                case IdFormAction::ChooseFile: action = ChooserAction::PickFile; break;
                case IdFormAction::AddFile: action = ChooserAction::AddFile; break;
                case IdFormAction::Create: action = ChooserAction::CreateId; break;
                case IdFormAction::None: break;
            }
        });
    }
    return action;
}

SignDialogView sign_dialog_view(const SignDialogState& state) {
    SignDialogView view;
    const bool field = state.request_field.has_value();
    view.heading = state.initials ? kInitialsTitle : field ? kSignFieldTitle : kSignDialogTitle;
    view.look_caption = state.initials ? "Your initials" : "Your handwritten signature";
    view.look_button = state.look ? "Change\xE2\x80\xA6" : "Create\xE2\x80\xA6";
    view.show_look_box = !field && state.look;
    view.kind_choice = field && !state.initials;
    const bool digital = state.digital && !state.initials;
    if (view.kind_choice)
        view.kind_text = digital ? "Adds a certificate-based digital signature: anyone can check who signed and that "
                                   "nothing was changed since."
                                 : "Places your signature in the field. Simple, and enough for many everyday documents.";
    view.digital_part = digital;
    view.certify_choice = digital && state.may_certify;
    view.certify_note = view.certify_choice && state.certify_level != kNoCertification;
    if (digital) {
        view.confirm = "Sign and save\xE2\x80\xA6";
        view.confirm_enabled = chosen_id_usable(state.chooser);
    } else {
        view.confirm = state.initials ? "Add initials" : "Sign";
        view.confirm_enabled = state.look.has_value();
    }
    return view;
}

SignDialogAction sign_dialog(float width, SignDialogState& state) {
    SignDialogAction action = SignDialogAction::Stay;
    const SignDialogView view = sign_dialog_view(state);

    // The look: its preview, and beside it the caption, "Create…"/"Change…" and the check box.
    signature_preview(preview_content(state.look));
    ImGui::SameLine(0, 8);
    ImGui::BeginGroup();
    widgets::caption(view.look_caption);
    const auto look_button = widgets::button(54, view.look_button);
    if (look_button.clicked) action = SignDialogAction::MakeLook;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Draw it, type it, or use a picture");
    if (view.show_look_box) ImGui::Checkbox("Show it in the signature", &state.show_look);
    ImGui::EndGroup();
    gap(8);

    if (view.kind_choice) {
        static constexpr std::string_view kKinds[] = {"Signature only", "Signature + digital ID"};
        std::size_t kind = state.digital ? 1 : 0;
        if (widgets::segmented_choice(kind, kKinds)) state.digital = kind == 1;
        gap(4);
        wrapped(kSlate, sign_dialog_view(state).kind_text, width);
        gap(6);
    }
    if (sign_dialog_view(state).digital_part) {
        widgets::caption("Digital ID");
        switch (digital_id_chooser(width, state.chooser)) {
            case ChooserAction::PickFile: action = SignDialogAction::PickIdFile; break;
            case ChooserAction::AddFile: action = SignDialogAction::AddIdFile; break;
            case ChooserAction::CreateId: action = SignDialogAction::CreateId; break;
            case ChooserAction::None: break;
        }
        gap(6);
        if (ImGui::BeginTable("##reason_place", 2, ImGuiTableFlags_SizingFixedFit)) {
            auto row = [](const char* label, const char* id, std::string& text, const char* hint) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(label);
                ImGui::TableNextColumn();
                ImGui::SetNextItemWidth(kFieldWidth);
                ImGui::InputTextWithHint(id, hint, &text);
            };
            row("Reason", "##reason", state.reason, "optional, e.g. I approve this document");
            row("Place", "##place", state.location, "optional");
            ImGui::EndTable();
        }
        if (view.certify_choice) {
            gap(6);
            widgets::caption("After signing, other people may");
            static constexpr std::string_view kLevels[] = {"Do anything", "Fill in, sign, comment", "Fill in and sign",
                                                           "Change nothing"};
            std::size_t shown = 0;
            for (std::size_t i = 0; i < std::size(kCertifyOrder); ++i)
                if (kCertifyOrder[i] == state.certify_level) shown = i;
            if (widgets::segmented_choice(shown, kLevels)) state.certify_level = kCertifyOrder[shown];
            if (state.certify_level != kNoCertification) {
                gap(2);
                wrapped(kSlate, "The document is certified: programs warn when it is changed beyond what you allow.",
                        width);
            }
        }
        gap(4);
        wrapped(kSlate, "The signed document is saved as a file; you choose where next.", width);
    }

    if (!state.error.empty()) {
        gap(4);
        wrapped(widgets::ERROR_RED, state.error, width);
    }
    const SignDialogView now = sign_dialog_view(state);
    const std::uint8_t outcome = widgets::dialog_buttons(now.confirm, now.confirm_enabled);
    if (outcome == widgets::OUTCOME_CONFIRM) return SignDialogAction::Sign;
    if (outcome == widgets::OUTCOME_CLOSE) return SignDialogAction::Cancel;
    return action;
}

}  // namespace ui::dialogs
