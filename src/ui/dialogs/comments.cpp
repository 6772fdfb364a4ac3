// The note, text box and link dialogs and the question before a link is opened.
#include "core/base/utf.hpp"
#include "ui/dialogs/dialogs.hpp"

#include "ui/dialogs/rows.hpp"
#include "ui/tool_model.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui_stdlib.h>

#include <utility>

namespace ui::dialogs {
namespace {

// A multi-line field over the dialog's width, `rows` lines high, with a hint while empty.
void text_area(const char* id, std::string& text, int rows, std::string_view hint, bool& take_focus) {
    // The focus call acts on the next widget, so it must come before the field. Clearing the flag
    // makes it happen once; otherwise the field would grab the keyboard again every frame.
    if (take_focus) {
        ImGui::SetKeyboardFocusHere();
        take_focus = false;
    }
    // This reads the width the caller pushed, so text_area must be called between PushItemWidth
    // and PopItemWidth.
    const float width = ImGui::CalcItemWidth();
    // For example, 5 rows of 13 pixels with a padding of 3 above and below give 5 * 13 + 6 = 71.
    const float height = ImGui::GetTextLineHeight() * static_cast<float>(rows) + ImGui::GetStyle().FramePadding.y * 2;
    ImGui::InputTextMultiline(id, &text, {width, height});
    // ImGui's multi-line field has no hint of its own.
    if (text.empty() && !ImGui::IsItemActive()) {
        ImVec2 at = ImGui::GetItemRectMin();
        at.x += ImGui::GetStyle().FramePadding.x;
        at.y += ImGui::GetStyle().FramePadding.y;
        // Both ends of the hint are passed because a string_view need not end in a zero byte.
        ImGui::GetWindowDrawList()->AddText(at, widgets::CAPTION_TEXT, hint.data(), hint.data() + hint.size());
    }
}

// Puts a dialog that stays open back into the slot for the next frame. It does so only while the
// slot is empty, so a dialog opened there meanwhile is not overwritten. With any other outcome the
// record is dropped, which closes the dialog.
template <class Record>
std::optional<DialogRequest> stay_or_close(Dialog& slot, Record dialog, std::uint8_t outcome) {
    if (outcome == widgets::OUTCOME_STAY && std::holds_alternative<NoDialog>(slot)) slot = std::move(dialog);
    return std::nullopt;
}

}  // namespace

// Text of nothing but white space, Unicode spaces included, counts as empty.
bool has_text(std::string_view text) { return !core::base::trim_unicode_white_space(text).empty(); }

// The result counts from one, as typed: in a document of 12 pages "12" gives 12, while "0" and
// "13" give nothing. With no pages every number is refused.
std::optional<std::uint64_t> link_page_number(std::string_view text, std::size_t page_count) {
    auto number = parse_page_number(text);
    if (!number || *number < 1 || *number > page_count) return std::nullopt;
    return number;
}

std::uint8_t note_dialog_body(NoteDialog& dialog) {
    const bool editing = dialog.existing.has_value();
    dialog_title(380, editing ? "Edit note" : "New note");
    ImGui::PushItemWidth(380);
    text_area("##note", dialog.text, 5, "Type your comment", dialog.take_focus);
    ImGui::PopItemWidth();
    // An edited note may be emptied; a new one needs words.
    return widgets::dialog_buttons("OK", editing || has_text(dialog.text));
}

std::uint8_t text_box_dialog_body(TextBoxDialog& dialog) {
    dialog_title(400, "Text box");
    ImGui::PushItemWidth(400);
    text_area("##box text", dialog.text, 4, "Type the text for the box", dialog.take_focus);
    // Popped before the size row, so the 400 pixels apply to the text field alone.
    ImGui::PopItemWidth();
    text_size_row(dialog.size);
    return widgets::dialog_buttons("OK", has_text(dialog.text));
}

std::uint8_t add_link_dialog_body(LinkDialog& dialog, std::size_t page_count) {
    dialog_title(400, "Add link");
    // Both radio buttons show the one flag dialog.web, so exactly one is marked. Switching leaves
    // the address and the page text as they were, and only the chosen one decides whether the
    // button is enabled.
    if (ImGui::RadioButton("Open a web address", dialog.web)) dialog.web = true;
    ImGui::BeginDisabled(!dialog.web);
    ImGui::SetNextItemWidth(400);
    ImGui::InputTextWithHint("##address", "https://www.example.com/page", &dialog.address);
    ImGui::EndDisabled();
    ImGui::Dummy({0, 4});
    if (ImGui::RadioButton("Jump to a page of this document", !dialog.web)) dialog.web = false;
    link_page_row(dialog.web, dialog.page_text, page_count);
    const bool ready = dialog.web ? has_text(dialog.address) : link_page_number(dialog.page_text, page_count).has_value();
    return widgets::dialog_buttons("Add link", ready);
}

std::uint8_t open_link_dialog_body(OpenLinkDialog& dialog) {
    dialog_title(420, "Open link?");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::STRONG_TEXT);
    ImGui::TextUnformatted("This link leads to:");
    // Printed unformatted, so a percent sign in the address, as in "%20", is not read as a format
    // code; the wrap position lets a long address run over several lines.
    ImGui::TextUnformatted(dialog.target.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    const bool openable = core::annots::openable_address(dialog.target);
    if (!openable) note_line("Only web and mail addresses are opened.");
    return widgets::dialog_buttons("Open in browser", openable);
}

// An existing comment takes precedence over a position: its text is replaced and no note is added.
// With neither there is nothing to request. The text goes out as typed, untrimmed.
std::optional<DialogRequest> note_request(const NoteDialog& dialog) {
    if (dialog.existing) return SetCommentText{*dialog.existing, dialog.text};
    if (dialog.position)
        return AddNote{dialog.page, (*dialog.position)[0], (*dialog.position)[1], dialog.text};
    return std::nullopt;
}

std::optional<DialogRequest> add_link_request(const LinkDialog& dialog, std::size_t page_count) {
    if (dialog.web)
        return AddLink{dialog.page, dialog.rect, std::string(core::base::trim_unicode_white_space(dialog.address))};
    auto number = link_page_number(dialog.page_text, page_count);
    if (!number) return std::nullopt;
    // The typed number counts from one and the link target from zero, so "3" becomes 2. The check
    // above ensures at least 1, so the subtraction cannot wrap round.
    return AddLink{dialog.page, dialog.rect, *number - 1};
}

// Works on its own copy of the dialog: a confirmed one returns its request without being put back,
// so it closes, and one that stays open is moved back into the slot with its edits. Kinds not
// handled here give no request and leave the slot untouched.
std::optional<DialogRequest> comment_dialog_frame(Dialog& slot, Dialog dialog, std::size_t page_count) {
    if (auto* note = std::get_if<NoteDialog>(&dialog)) {
        auto outcome = show_modal([&] { return note_dialog_body(*note); });
        if (outcome == widgets::OUTCOME_CONFIRM) return note_request(*note);
        return stay_or_close(slot, std::move(*note), outcome);
    }
    if (auto* box = std::get_if<TextBoxDialog>(&dialog)) {
        auto outcome = show_modal([&] { return text_box_dialog_body(*box); });
        if (outcome == widgets::OUTCOME_CONFIRM)
            return AddTextBox{box->page, box->box, box->text, static_cast<double>(box->size)};
        return stay_or_close(slot, std::move(*box), outcome);
    }
    if (auto* link = std::get_if<LinkDialog>(&dialog)) {
        auto outcome = show_modal([&] { return add_link_dialog_body(*link, page_count); });
        if (outcome == widgets::OUTCOME_CONFIRM) return add_link_request(*link, page_count);
        return stay_or_close(slot, std::move(*link), outcome);
    }
    if (auto* open = std::get_if<OpenLinkDialog>(&dialog)) {
        auto outcome = show_modal([&] { return open_link_dialog_body(*open); });
        // The address is tested again here, not only for the button. A confirmed address that
        // fails falls through to stay_or_close, which closes the dialog without a request.
        if (outcome == widgets::OUTCOME_CONFIRM && core::annots::openable_address(open->target))
            return OpenAddress{open->target};
        return stay_or_close(slot, std::move(*open), outcome);
    }
    return std::nullopt;
}

}  // namespace ui::dialogs
