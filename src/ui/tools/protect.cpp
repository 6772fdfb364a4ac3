/*
 * Shows in one line how the next save will protect the document, with buttons beside it that pass
 * the work to the files functions. The sentence and the buttons read the same two fields,
 * protection and kept_encryption, so a change to either shows when the row is next drawn.
 */
#include "ui/tools/protect.hpp"

#include "ui/app.hpp"
#include "ui/dialogs/protect.hpp"
#include "ui/files/files.hpp"
#include "ui/toolbar/toolbar.hpp"
#include "ui/view/view.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>

namespace ui::tools {

// Newly chosen protection is tested before the kept one, so it decides the sentence when both are
// set. A null document reads as not protected.
std::string_view protect_state_line(const view::Document* doc) {
    if (doc && doc->protection) {
        if (!doc->protection->user_password.empty()) return "A password is needed to open this document (AES-256).";
        return "Anyone can open it, but what they may do is restricted (AES-256).";
    }
    // A file opened with its password is saved with the protection it came with.
    if (doc && doc->kept_encryption) return "The protection this file was opened with is kept when you save.";
    return "This document is not protected.";
}

void protect_row(App& app) {
    const AccentPair accents = accent_pair(Tool::Protect);
    view::Document* doc = app.active ? &*app.active : nullptr;
    const float row_top = ImGui::GetCursorPosY();
    const std::string_view line = protect_state_line(doc);
    ImFont* font = widgets::semibold_font();
    const ImVec2 size = widgets::text_size(font, 13, line);
    ImGui::SetCursorPosY(row_top + (32 - size.y) / 2);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    widgets::draw_text(*ImGui::GetWindowDrawList(), font, 13, at, dark_accent(accents), line);
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top);
    const bool pending = doc && doc->protection;
    if (toolbar::enabled_ribbon_button(doc != nullptr, accents, 44, pending ? "Change password" : "Set password",
                                       "Choose who may open the document and what they may do") &&
        doc)
        files::change_protection(app);
    // Also offered when only the file's own encryption is kept, because a save would otherwise
    // write it again.
    if (doc && (doc->protection || doc->kept_encryption)) {
        ImGui::SameLine();
        if (toolbar::ribbon_button(accents, 81, "Remove protection", "Save the document without a password"))
            files::remove_protection(app);
    }
}

}  // namespace ui::tools
