/*
 * Shows a document's metadata and facts, and turns the edits into requests to set or remove the
 * metadata. The record is filled from the document once, edited on a copy in each frame, and
 * stored back while the dialog stays open. The four editable texts are matched to their keys by
 * position, so the key list, the pointer array and the input fields must keep the same order.
 * Nothing here writes to the document; changes leave as requests.
 */
#include "ui/dialogs/properties.hpp"

#include "core/pdf/save.hpp"
#include "ui/view/view.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <system_error>

namespace ui::dialogs {

namespace {

constexpr std::array<std::string_view, 4> kKeys = {"Title", "Author", "Subject", "Keywords"};

// A missing entry reads as empty text, so properties_changed sees no difference between an absent
// entry and an empty one.
std::string info_entry(view::Document& doc, std::string_view key) {
    return core::pdf::info_text(doc.pdf.trailer().getKey("/Info"), key).value_or("");
}

// The pointers lead into the record passed in and are valid only as long as it lives.
std::array<const std::string*, 4> values(const PropertiesOptions& o) {
    return {&o.title, &o.author, &o.subject, &o.keywords};
}

constexpr std::string_view kSignedQuestion =
    "This file is signed. Removing its metadata rewrites the whole file when you save, so the signatures "
    "will no longer verify. Remove the metadata anyway?";

}  // namespace

// "1.7" gives "PDF 1.7", "2.0" gives "PDF 2.0 (ISO 32000-2)".
std::string version_text(std::string_view version) {
    if (version.empty()) return "PDF (version not stated)";
    if (version.starts_with("2.")) return "PDF " + std::string(version) + " (ISO 32000-2)";
    return "PDF " + std::string(version);
}

// Facts may be added with an empty value, such as a missing producer; metadata_rows leaves those
// rows out. A document without a path gets no file or size row.
PropertiesOptions document_facts(view::Document& doc) {
    PropertiesOptions o;
    o.title = info_entry(doc, "Title");
    o.author = info_entry(doc, "Author");
    o.subject = info_entry(doc, "Subject");
    o.keywords = info_entry(doc, "Keywords");
    o.facts.emplace_back("Pages", std::to_string(doc.pages.size()));
    if (doc.path) {
        o.facts.emplace_back("File", doc.path->string());
        std::error_code error;
        // The error_code form does not throw when the file has been moved or cannot be read; the
        // size row is then left out.
        auto size = std::filesystem::file_size(*doc.path, error);
        if (!error) o.facts.emplace_back("Size on disk", file_size_text(size));
    }
    o.facts.emplace_back("Created with", info_entry(doc, "Creator"));
    o.facts.emplace_back("PDF producer", info_entry(doc, "Producer"));
    // The version the file declares, not the one a save would write.
    o.facts.emplace_back("Saved as", version_text(doc.pdf.version()));
    std::string protection = "None";
    // The order decides: protection set on the document is named ahead of encryption kept from the
    // file.
    if (doc.protection)
        protection = "AES-256 password protection";
    else if (doc.kept_encryption)
        protection = "Password protection, kept as the file had it";
    o.facts.emplace_back("Protection", protection);
    return o;
}

// Compares with what the document holds now, not with the values the dialog opened with.
bool properties_changed(const PropertiesOptions& options, view::Document& doc) {
    auto texts = values(options);
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (*texts[i] != info_entry(doc, kKeys[i])) return true;
    return false;
}

SetProperties properties_request(const PropertiesOptions& options) {
    SetProperties request;
    auto texts = values(options);
    // All four entries are sent, unchanged and empty ones included.
    for (std::size_t i = 0; i < kKeys.size(); ++i) request.entries[i] = {std::string(kKeys[i]), *texts[i]};
    return request;
}

void metadata_rows(PropertiesOptions& options) {
    // EndTable may only be called when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("##metadata rows", 2)) return;
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed, 340);
    std::string* fields[] = {&options.title, &options.author, &options.subject, &options.keywords};
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(kKeys[i].data(), kKeys[i].data() + kKeys[i].size());
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(340);
        // The four inputs share the label "##entry", so the index gives each its own identity.
        ImGui::PushID(static_cast<int>(i));
        ImGui::InputText("##entry", fields[i]);
        ImGui::PopID();
    }
    for (const auto& [label, value] : options.facts) {
        if (value.empty()) continue;
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(label.c_str());
        ImGui::TableNextColumn();
        // Position 0 wraps at the right edge of the column, which keeps a long file path inside
        // it.
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(value.c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::EndTable();
}

std::uint8_t properties_dialog(float width, std::string_view title, PropertiesOptions& options, bool& remove_metadata) {
    dialog_title(width, title);
    metadata_rows(options);
    ImGui::Dummy({0, 6});
    // The flag is only ever set here, so the caller has to start it as false.
    if (widgets::button(icons::NO_ICON, "Remove all metadata").clicked) remove_metadata = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Deletes title, author, dates and other hidden information");
    return widgets::dialog_buttons("OK", true);
}

std::optional<DialogRequest> properties_frame(Dialog& slot, PropertiesOptions options) {
    bool remove_metadata = false;
    std::uint8_t outcome =
        show_modal([&] { return properties_dialog(kPropertiesWidth, kPropertiesTitle, options, remove_metadata); });
    // Tested before the outcome, since pressing this button is not a confirmation. The record is
    // not stored back, so the dialog ends and texts typed into it are dropped.
    if (remove_metadata) return RemoveMetadata{};
    if (outcome == widgets::OUTCOME_CONFIRM) return properties_request(options);
    if (outcome == widgets::OUTCOME_STAY && std::holds_alternative<NoDialog>(slot)) slot = std::move(options);
    return std::nullopt;
}

std::optional<DialogRequest> remove_metadata_signed_frame(Dialog& slot, RemoveMetadataSignedDialog dialog) {
    std::uint8_t outcome = show_modal([&] {
        dialog_title(420, "Remove metadata from a signed file?");
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
        ImGui::TextWrapped("%.*s", static_cast<int>(kSignedQuestion.size()), kSignedQuestion.data());
        ImGui::PopTextWrapPos();
        return widgets::dialog_buttons("Remove anyway", true);
    });
    // The true marks that the question about the signatures was answered; the plain request from
    // properties_frame goes out without it.
    if (outcome == widgets::OUTCOME_CONFIRM) return RemoveMetadata{true};
    if (outcome == widgets::OUTCOME_STAY && std::holds_alternative<NoDialog>(slot)) slot = dialog;
    return std::nullopt;
}

}  // namespace ui::dialogs
