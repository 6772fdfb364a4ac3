/*
 * Holds the dialogs for merging files, splitting a document and agreeing to replace files, with
 * the rules that decide when they may be confirmed. A frame function takes its record by value,
 * draws it, and then returns a request, stores the record back into an empty slot, or lets it go.
 * Page ranges are read by one shared helper, both when the parts are counted to check a confirmed
 * split and when the split itself is made, so the two agree on what the text means.
 */
#include "ui/dialogs/dialogs.hpp"

#include "core/pages/pages.hpp"
#include "core/pdf/page_range.hpp"
#include "core/pdf/save.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace ui::dialogs {
namespace {

// The result points into the caller's characters, so it must not outlive them. Text made only of
// blanks gives an empty view.
std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The text goes through "%.*s" because a view need not end in a null character, and because a "%"
// in a file name must not be read as a format.
void wrapped_text(float width, std::string_view text) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::STRONG_TEXT);
    ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

// The pages of each range of "One file per page range", in order; blank ranges are skipped.
core::pdf::CoreResult<std::vector<std::vector<std::size_t>>> range_parts(std::string_view ranges, std::size_t count) {
    std::vector<std::vector<std::size_t>> parts;
    std::string_view rest = ranges;
    // Each round takes the text up to the next ";" or line break. "1-3; ;4-10" gives "1-3", a
    // blank piece that is skipped, and "4-10". Commas do not cut, so they reach the range parser
    // within their piece.
    while (!rest.empty()) {
        const auto cut = rest.find_first_of(";\n");
        std::string_view piece = trim(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
        if (piece.empty()) continue;
        auto range = core::pdf::PageRange::parse(piece, count);
        if (!range) return std::unexpected(range.error());
        // Told before the job starts rather than by the part that would hold it.
        std::vector<std::size_t> sorted = range->pages;
        // Sorting brings equal pages side by side for adjacent_find. It is done on a copy because
        // the part must keep the page order the range gave. Each piece is checked alone, so "1-3;
        // 2-4" may use pages 2 and 3 in both files.
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            return std::unexpected(core::pages::page_listed_twice());
        parts.push_back(std::move(range->pages));
    }
    return parts;
}

}  // namespace

// By number of pages this rounds up: 10 pages at 3 per file give (10 + 2) / 3 = 4 files. A count
// no larger than the file size returns 1 at once, which also covers 0 pages and keeps a huge file
// size out of the sum. By ranges, text holding only separators gives 0 without an error, and
// split_frame has to refuse that.
core::pdf::CoreResult<std::size_t> split_part_count(const SplitOptions& options, std::size_t count) {
    if (options.mode == 1) {
        const std::size_t per = std::max<std::uint64_t>(options.pages_per_file, 1);
        return count <= per ? 1 : (count + per - 1) / per;
    }
    auto parts = range_parts(options.ranges, count);
    if (!parts) return std::unexpected(parts.error());
    return parts->size();
}

// The page count is read, and the ranges are parsed, before the document is moved from. An error
// in the ranges therefore returns with `pdf` still intact.
core::pdf::CoreResult<core::pages::PartSource> split_parts(core::pdf::PdfDocument& pdf, const SplitOptions& options) {
    const std::size_t count = core::pdf::page_ids(pdf).size();
    if (options.mode == 1)
        return core::pages::split_every_of_copy(std::move(pdf), std::max<std::uint64_t>(options.pages_per_file, 1), count);
    auto ranges = range_parts(options.ranges, count);
    if (!ranges) return std::unexpected(ranges.error());
    return core::pages::extract_parts_of_copy(std::move(pdf), std::move(*ranges));
}

// A path that ends in a separator has an empty file name, which is when the whole path is shown.
std::string display_name(const std::filesystem::path& path) {
    auto name = path.filename().string();
    return name.empty() ? path.string() : name;
}

// The two endings are removed in a fixed order, so "a.PDF.pdf" becomes "a" while "a.pdf.PDF"
// becomes "a.pdf". A mixed-case ".Pdf" stays.
std::string split_prefix(std::string_view file_name) {
    while (file_name.ends_with(".pdf")) file_name.remove_suffix(4);
    while (file_name.ends_with(".PDF")) file_name.remove_suffix(4);
    return file_name.empty() ? "document" : std::string(file_name);
}

std::optional<std::string> safe_prefix(std::string_view prefix) {
    prefix = trim(prefix);
    if (prefix.empty() || prefix.find_first_of("/\\") != std::string_view::npos ||
        prefix.find("..") != std::string_view::npos)
        return std::nullopt;
    // The cast matters where char is signed: bytes of UTF-8 letters from 0x80 up would be negative
    // there and count as control characters.
    if (std::any_of(prefix.begin(), prefix.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return std::nullopt;
    return std::string(prefix);
}

// With a document open one file is enough, since it is added to that document; otherwise two are
// needed.
bool merge_enabled(const MergeOptions& options) {
    return options.files.size() >= (options.document_open ? 1u : 2u);
}

// Ranges only have to be non-blank here. Whether they can be read is found out in split_frame
// after the click.
bool split_enabled(const SplitOptions& options) {
    return options.folder && safe_prefix(options.prefix) && (options.mode == 1 || !trim(options.ranges).empty());
}

std::uint8_t merge_dialog(std::string_view title, bool document_open, std::vector<std::filesystem::path>& files,
                          bool& add_files) {
    constexpr float width = 520;
    dialog_title(width, title);
    wrapped_text(width, document_open ? "The files below are added to the end of the open document, in this order."
                                      : "The files below are combined into one new document, in this order.");
    // A click is only noted while the rows are drawn and carried out after the loop, so the list
    // does not change under the running index.
    std::optional<std::pair<std::size_t, int>> action;  // row, -1 up, +1 down, 0 remove
    const float list_height = std::min(260.0f, files.size() * (ImGui::GetFrameHeightWithSpacing()) + 4);
    if (!files.empty()) {
        ImGui::BeginChild("##merge files", {width, list_height}, false);
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The buttons have the same labels in every row and a file may be listed twice, so the
            // row number is what tells them apart.
            ImGui::PushID(static_cast<int>(i));
            // The arrows of the first and last rows do nothing at the ends, which keeps the swap
            // below inside the list.
            if (ImGui::SmallButton("\xE2\x96\xB2") && i > 0) action = {i, -1};
            ImGui::SameLine();
            if (ImGui::SmallButton("\xE2\x96\xBC") && i + 1 < files.size()) action = {i, 1};
            ImGui::SameLine();
            if (ImGui::SmallButton("Remove")) action = {i, 0};
            ImGui::SameLine();
            ImGui::TextUnformatted(fmt::format("{}. {}", i + 1, display_name(files[i])).c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", files[i].string().c_str());
            ImGui::PopID();
        }
        ImGui::EndChild();
    }
    if (action) {
        // For a move up, -1 is converted to unsigned and the sum wraps back to the row above: row
        // 2 swaps with row 1.
        auto [row, move] = *action;
        if (move == 0)
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(row));
        else
            std::swap(files[row], files[row + move]);
    }
    if (ImGui::Button("Add files\xE2\x80\xA6")) add_files = true;
    ImGui::Dummy({0, 6});
    // Tested after the noted action is applied, so a file removed in this frame no longer counts.
    // The threshold is the one in merge_enabled.
    return widgets::dialog_buttons("Merge", files.size() >= (document_open ? 1u : 2u));
}

std::uint8_t split_dialog(std::string_view title, SplitOptions& o, bool& choose_folder) {
    constexpr float width = 470;
    dialog_title(width, title);
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::STRONG_TEXT);
    if (ImGui::RadioButton("Same number of pages in each file", o.mode == 1)) o.mode = 1;
    ImGui::Indent(24);
    ImGui::BeginDisabled(o.mode != 1);
    // InputInt edits an int, so the 64-bit value is capped before the conversion.
    int per_file = static_cast<int>(std::min<std::uint64_t>(o.pages_per_file, 1'000'000));
    // At least 1 even for a document without pages, because std::clamp needs its upper bound not
    // to be below the lower one. With 12 pages, typing 50 gives 12.
    const int most = static_cast<int>(std::max<std::size_t>(std::min<std::size_t>(o.page_count, 1'000'000), 1));
    ImGui::SetNextItemWidth(120);
    if (ImGui::InputInt("##pages per file", &per_file)) o.pages_per_file = static_cast<std::uint64_t>(std::clamp(per_file, 1, most));
    ImGui::SameLine();
    ImGui::TextUnformatted("pages per file");
    ImGui::EndDisabled();
    ImGui::Unindent(24);
    if (ImGui::RadioButton("One file per page range", o.mode == 0)) o.mode = 0;
    ImGui::Indent(24);
    ImGui::BeginDisabled(o.mode != 0);
    ImGui::SetNextItemWidth(260);
    // The error speaks of the text as it was at the last click, so any edit clears it.
    if (ImGui::InputTextWithHint("##ranges", "e.g. 1-3; 4-10; 11-", &o.ranges)) o.error.clear();
    ImGui::EndDisabled();
    ImGui::Unindent(24);
    ImGui::Dummy({0, 6});
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("File name starts with");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    ImGui::InputText("##prefix", &o.prefix);
    // A blank prefix disables Split without a message; the red line is for typed text that is
    // refused.
    if (!trim(o.prefix).empty() && !safe_prefix(o.prefix)) {
        ImGui::PushStyleColor(ImGuiCol_Text, widgets::ERROR_RED);
        ImGui::TextUnformatted("A file name cannot hold /, \\, .. or control characters.");
        ImGui::PopStyleColor();
    }
    if (ImGui::Button("Folder\xE2\x80\xA6")) choose_folder = true;
    ImGui::SameLine();
    ImGui::TextUnformatted(o.folder ? o.folder->string().c_str() : "Choose where to save the files");
    ImGui::PopStyleColor();
    if (!o.error.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, widgets::ERROR_RED);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextWrapped("%s", o.error.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::Dummy({0, 6});
    return widgets::dialog_buttons("Split", split_enabled(o));
}

std::optional<DialogRequest> merge_frame(Dialog& slot, MergeOptions options) {
    bool add_files = false;
    const auto outcome =
        show_modal([&] { return merge_dialog("Merge PDF files", options.document_open, options.files, add_files); });
    if (outcome == widgets::OUTCOME_CONFIRM) return MergeRequest{std::move(options.files)};
    if (outcome == widgets::OUTCOME_CLOSE) return std::nullopt;
    // The list is stored before the picker is requested, so the files chosen so far are already in
    // the slot when that request is handled.
    if (std::holds_alternative<NoDialog>(slot)) slot = std::move(options);
    if (add_files) return PickMergeFiles{};
    return std::nullopt;
}

std::optional<DialogRequest> split_frame(Dialog& slot, SplitOptions options) {
    bool choose_folder = false;
    const auto outcome = show_modal([&] { return split_dialog("Split into several files", options, choose_folder); });
    if (outcome == widgets::OUTCOME_CONFIRM) {
        // A range that names no pages, or pages the document lacks, keeps the dialog open with
        // what was typed and says why.
        auto parts = split_part_count(options, options.page_count);
        // Reading the ranges can succeed and still name no file, as with ";" alone, so the count
        // is tested as well.
        if (parts && *parts > 0) {
            options.error.clear();
            return SplitRequest{std::move(options)};
        }
        // Control runs on from here to the store below: the outcome is neither confirm nor close
        // any more in effect, and the dialog reappears with its error.
        options.error = parts ? std::string(kNothingToSplit) : core::pdf::core_error_text(parts.error());
    }
    if (outcome == widgets::OUTCOME_CLOSE) return std::nullopt;
    if (std::holds_alternative<NoDialog>(slot)) slot = std::move(options);
    if (choose_folder) return PickSplitFolder{};
    return std::nullopt;
}

// `existing` must hold at least one path, because both wordings read its front. Only that first
// file's folder is named. Agreeing hands over the whole record, so the waiting split or extract
// travels with the answer.
std::optional<DialogRequest> replace_files_frame(Dialog& slot, ReplaceFilesDialog dialog) {
    const auto outcome = show_modal([&] {
        constexpr float width = 420;
        dialog_title(width, "Replace existing files?");
        const std::string text =
            dialog.existing.size() == 1
                ? fmt::format("\"{}\" already exists in {}. Replace it?", display_name(dialog.existing.front()),
                              dialog.existing.front().parent_path().string())
                : fmt::format("{} of the files already exist in {}, among them \"{}\". Replace them?",
                              dialog.existing.size(), dialog.existing.front().parent_path().string(),
                              display_name(dialog.existing.front()));
        wrapped_text(width, text);
        ImGui::Dummy({0, 6});
        return widgets::dialog_buttons("Replace", true);
    });
    if (outcome == widgets::OUTCOME_CONFIRM) return ReplaceAgreed{std::move(dialog)};
    if (outcome == widgets::OUTCOME_STAY && std::holds_alternative<NoDialog>(slot)) slot = std::move(dialog);
    return std::nullopt;
}

}  // namespace ui::dialogs
