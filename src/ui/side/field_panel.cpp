/*
 * Draws the side panel that shows and edits the selected form field, anew in each frame. The panel
 * finds the field in the active document and keeps a working copy of its properties in the app,
 * which the rows change in place. Each row reports when a change is finished, and not at every
 * keystroke or drag step. At the end of the frame a finished change that differs from what was
 * read is written as one edit, and the copy is dropped so that the next frame reads the document
 * again. The remaining functions convert between stored values and what the rows show: labels,
 * list positions, text and rectangles.
 */
#include "ui/side/field_panel.hpp"

#include "ui/app.hpp"
#include "ui/canvas/deleting.hpp"
#include "ui/canvas/field_editor.hpp"
#include "ui/editing/form_commands.hpp"
#include "ui/icons/icons.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace ui::side {
namespace {

namespace f = core::forms::format;
namespace c = core::forms::calc;
using core::forms::FieldProperties;
using core::forms::FormField;

constexpr ImU32 kFormsGreen = widgets::rgb(35, 128, 61);
constexpr ImU32 kSlate = widgets::rgb(90, 102, 118);

void gap(float units) { ImGui::Dummy({0, units}); }

// The font is pushed before its size is read, so the scale is relative to that font: 12 over a 16
// pixel font gives 0.75. The window's scale must be 1 on entry, and it is set back to 1 at the
// end.
void muted_text(std::string_view text, float size) {
    ImFont* font = widgets::regular_font();
    ImGui::PushFont(font);
    ImGui::SetWindowFontScale(size / ImGui::GetFontSize());
    ImGui::PushStyleColor(ImGuiCol_Text, kSlate);
    // Zero wraps at the window's right edge; the text is passed with its end because a view need
    // not be null-terminated.
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(1);
    ImGui::PopFont();
}

// A pick list of `entries`; the index picked this frame, if any.
std::optional<std::size_t> pick_list(const char* id, std::string_view shown, std::span<const std::string_view> entries,
                                     std::optional<std::size_t> current, float width) {
    std::optional<std::size_t> picked;
    // ImGui gives zero and negative widths meanings of their own, so a very narrow panel must not
    // pass one on.
    ImGui::SetNextItemWidth(std::max(width, 40.0f));
    // ImGui wants null-terminated strings, which a view does not promise; hence the copies here
    // and for the entries.
    const std::string preview(shown);
    if (ImGui::BeginCombo(id, preview.c_str())) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string entry(entries[i]);
            // An empty `current` equals no index, so no row is marked. Picking the marked row
            // again is reported too; callers that care compare.
            if (ImGui::Selectable(entry.c_str(), current == i)) picked = i;
        }
        ImGui::EndCombo();
    }
    return picked;
}

// A single-line input that reports a change in the frame it loses the keyboard.
bool text_input(const char* id, std::string& text, float width, ImGuiInputTextFlags flags = 0) {
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, &text, flags);
    // True also when the box was left with its text unchanged. The panel's comparison with the
    // properties as read keeps that from becoming an edit.
    return ImGui::IsItemDeactivated();
}

// The value is written only on a click, so 7 decimals from a document stay 7 until a segment is
// chosen.
bool decimals_row(std::uint8_t& decimals) {
    gap(6);
    widgets::caption("Decimals");
    static constexpr std::string_view kSegments[] = {"0", "1", "2", "3", "4"};
    // Five or more, as read from a document, selects no segment.
    std::size_t segment = decimals < 5 ? decimals : 99;
    if (!widgets::segmented_choice(segment, kSegments)) return false;
    decimals = static_cast<std::uint8_t>(segment);
    return true;
}

bool pattern_row(const char* id, std::string_view caption, std::string& pattern, std::span<const std::string_view> list,
                 float width) {
    gap(6);
    widgets::caption(caption);
    // A pattern that is not in the list is still shown as the preview, with no row marked, and
    // stays until another is picked.
    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == pattern) current = i;
    auto picked = pick_list(id, pattern, list, current, width - 8);
    if (!picked) return false;
    pattern = std::string(list[*picked]);
    return true;
}

// Relies on the variant's alternatives standing in the order of CALCULATION_ENTRIES, with typed-in
// values first. A script has no row and gives nothing.
std::optional<std::size_t> calculation_entry(const core::forms::FieldCalculation& calculation) {
    if (std::holds_alternative<c::Script>(calculation)) return std::nullopt;
    return calculation.index();
}

std::vector<std::string> calculation_names(const core::forms::FieldCalculation& calculation) {
    return std::visit(
        [](const auto& k) -> std::vector<std::string> {
            // Tests each alternative for a `names` member at compile time, so kinds without source
            // fields give an empty list.
            if constexpr (requires { k.names; })
                return k.names;
            else
                return {};
        },
        calculation);
}

// Applies the working copy as one edit; the editor is read afresh in every case.
void apply_change(App& app, const FormField& record, const FieldProperties& working) {
    apply_edit(app, [&](core::pdf::PdfDocument& pdf) { return core::forms::apply_field_properties(pdf, record, working); });
    // This destroys the object that `working` refers to when the panel calls, so nothing may read
    // it after this.
    app.field_properties.reset();
}

void help_view(App& app) {
    gap(8);
    muted_text("No field selected.", ImGui::GetFontSize());
    gap(4);
    muted_text("Choose a kind of field above and click on the page to place it. Click a field to change it here.", 12.5f);
    gap(12);
    if (!app.active) return;
    const auto fields = view::form_fields(*app.active);
    if (!fields->empty()) muted_text(std::to_string(fields->size()) + " field(s) in this document.", 12.5f);
}

// Painting through the draw list does not move ImGui's cursor. Each part therefore notes its
// position, reserves its size with a Dummy, and paints there.
void kind_line(const FormField& record) {
    const KindLine line = field_kind_line(record);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({18, 18});
    icons::paint_icon(painter, at, {at.x + 18, at.y + 18}, line.icon, kFormsGreen);
    ImGui::SameLine();
    const ImVec2 text_at = ImGui::GetCursorScreenPos();
    const ImVec2 size = widgets::text_size(widgets::semibold_font(), 13, line.label);
    ImGui::Dummy(size);
    widgets::draw_text(painter, widgets::semibold_font(), 13, {text_at.x, text_at.y + 1}, kFormsGreen, line.label);
    if (record.signer) {
        ImGui::SameLine();
        const ImVec2 note_at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(widgets::text_size(widgets::regular_font(), 12, "· for a signer"));
        widgets::draw_text(painter, widgets::regular_font(), 12, {note_at.x, note_at.y + 2}, kSlate, "· for a signer");
    }
}

}  // namespace

// The kinds are tried in turn, and what matches none of them is labelled a signature. A new kind
// needs its own test before the last line.
KindLine field_kind_line(const FormField& field) {
    namespace k = core::forms::kind;
    if (const auto* text = std::get_if<k::Text>(&field.kind)) {
        // Tested before the format, so a multi-line field is named as such whatever format it has.
        if (text->multiline) return {"Multi-line text", 48};
        // Rows follow the order of the format variant: index 2, a date, gives "Date" with icon 4.
        // The last row also takes any index beyond the table.
        static constexpr KindLine kByFormat[] = {{"Text", 22},    {"Number", 31},   {"Date", 4},     {"Amount", 31},
                                                 {"Money", 31},   {"Percent", 31},  {"Time", 4},     {"ZIP code", 31},
                                                 {"Phone", 31},   {"SSN", 31},      {"Scripted", 22}};
        return kByFormat[std::min(field.format.index(), std::size(kByFormat) - 1)];
    }
    if (std::holds_alternative<k::CheckBox>(field.kind)) return {"Check box", 6};
    if (std::holds_alternative<k::RadioButton>(field.kind)) return {"Radio button", 57};
    if (const auto* choice = std::get_if<k::Choice>(&field.kind)) return choice->combo ? KindLine{"Dropdown", 16} : KindLine{"List", 43};
    if (std::holds_alternative<k::PushButton>(field.kind)) return {"Button", 58};
    return {"Signature", 72};
}

// Gives one choice per line, with blanks trimmed at both ends and empty lines dropped: " Red
// \r\n\nBlue\n" becomes "Red" and "Blue". Order and duplicates are kept.
std::vector<std::string> split_choices(std::string_view text) {
    std::vector<std::string> out;
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; };
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a further line break the rest becomes empty, which ends the loop; adding 1 to
        // npos would wrap to 0 and take the same text again.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && blank(line.front())) line.remove_prefix(1);
        while (!line.empty() && blank(line.back())) line.remove_suffix(1);
        if (!line.empty()) out.emplace_back(line);
    }
    return out;
}

// Line breaks go between choices only, so an empty list gives empty text and the last line has no
// break after it.
std::string join_choices(const std::vector<std::string>& choices) {
    std::string out;
    for (std::size_t i = 0; i < choices.size(); ++i) out += (i ? "\n" : "") + choices[i];
    return out;
}

// PDF coordinates grow upwards, so "below" means a smaller y. The step is the height plus 6
// points: a field from y 100 to 120 is copied to 74 to 94. With its lower edge at 20, the step of
// 26 would pass the page origin, so the copy goes above, to 46 to 66.
core::pdf::Rect copy_rect(const core::pdf::Rect& r) {
    const double g = (r.y1 - r.y0) + 6;
    if (g < r.y0) return {r.x0, r.y0 - g, r.x1, r.y1 - g};
    return {r.x0, r.y0 + g, r.x1, r.y1 + g};
}

// A point is 1/72 inch and an inch 25.4 mm, rounded to whole millimetres: 144 by 72 points reads
// "Size 51 × 25 mm".
std::string size_label(const core::pdf::Rect& r) {
    auto mm = [](double points) { return static_cast<long long>(std::llround(points * 25.4 / 72)); };
    return "Size " + std::to_string(mm(r.x1 - r.x0)) + " × " + std::to_string(mm(r.y1 - r.y0)) + " mm";
}

// `entry` is a row of FORMAT_ENTRIES, not a variant index. The options start from fixed values, so
// changing the kind does not carry over the old pattern, sign or decimals. Row 0 and unknown rows
// accept anything.
core::forms::FieldFormat preset_format(std::size_t entry) {
    switch (entry) {
        case 1: return f::Number{};
        case 2: return f::Amount{2};
        case 3: return f::Money{"$", 2};
        case 4: return f::Percent{0};
        case 5: return f::Date{"dd/mm/yyyy"};
        case 6: return f::Time{"HH:MM"};
        case 7: return f::ZipCode{};
        case 8: return f::Phone{};
        case 9: return f::SocialSecurity{};
        default: return f::Any{};
    }
}

// The reverse of preset_format, and the two must change together: variant index 2, a date, gives
// row 5, and preset_format(5) makes a date again.
std::optional<std::size_t> format_entry(const core::forms::FieldFormat& format) {
    // Variant order: Any, Number, Date, Amount, Money, Percent, Time, ZipCode, Phone, SSN, Scripted.
    static constexpr std::size_t kEntries[] = {0, 1, 5, 2, 3, 4, 6, 7, 8, 9};
    // The table stops before the scripted format at index 10, which has no row to pick.
    if (format.index() >= std::size(kEntries)) return std::nullopt;
    return kEntries[format.index()];
}

// Row numbers match those calculation_entry returns. Row 0 and any row above 5 give a typed-in
// value and let the names go.
core::forms::FieldCalculation calculation_of(std::size_t entry, std::vector<std::string> names) {
    switch (entry) {
        case 1: return c::Sum{std::move(names)};
        case 2: return c::Product{std::move(names)};
        case 3: return c::Average{std::move(names)};
        case 4: return c::Minimum{std::move(names)};
        case 5: return c::Maximum{std::move(names)};
        default: return c::TypedIn{};
    }
}

// Edits `names` in place: a ticked field goes to the end, an unticked one is removed wherever it
// occurs. Names that are not among the candidates stay. `changed` is only ever set, never cleared,
// so an earlier change survives.
void calculation_sources(const std::vector<std::string>& candidates, std::vector<std::string>& names, bool& changed) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& name = candidates[i];
        bool ticked = std::find(names.begin(), names.end(), name) != names.end();
        // The index keeps the check boxes apart for ImGui even if two candidates have the same
        // name.
        ImGui::PushID(static_cast<int>(i));
        shell::note_text(name);
        if (ImGui::Checkbox(name.c_str(), &ticked)) {
            if (ticked)
                names.push_back(name);
            else
                std::erase(names, name);
            changed = true;
        }
        ImGui::PopID();
    }
}

bool field_format_picker(FieldProperties& working, float width) {
    bool changed = false;
    gap(6);
    widgets::caption("Accepts");
    const auto entry = format_entry(working.format);
    const std::string_view shown = entry ? FORMAT_ENTRIES[*entry] : std::string_view("Scripted by its author");
    // For a scripted format `entry` is empty, so any pick counts as different and replaces the
    // scripts.
    if (auto picked = pick_list("##text_format", shown, FORMAT_ENTRIES, entry, width - 8); picked && picked != entry) {
        working.format = preset_format(*picked);
        changed = true;
    }
    // Runs after a pick has been stored, so the rows for the new format appear in the same frame.
    // Formats without options draw nothing.
    std::visit(
        [&](auto& format) {
            using F = std::decay_t<decltype(format)>;
            if constexpr (std::is_same_v<F, f::Date>) {
                // `|=` calls the row in every case. A short-circuiting `||` would leave the row
                // out of a frame in which something had already changed.
                changed |= pattern_row("##date_format", "Date is written as", format.pattern, DATE_PATTERNS, width);
            } else if constexpr (std::is_same_v<F, f::Time>) {
                changed |= pattern_row("##time_format", "Time is written as", format.pattern, TIME_PATTERNS, width);
            } else if constexpr (std::is_same_v<F, f::Money>) {
                gap(6);
                widgets::caption("Currency sign");
                ImGui::SetNextItemWidth(60);
                // Four characters at most, counted as characters rather than bytes.
                ImGui::InputText("##currency", &format.currency, ImGuiInputTextFlags_CallbackEdit,
                                 [](ImGuiInputTextCallbackData* data) {
                                     int count = 0;
                                     for (int i = 0; i < data->BufTextLen; ++i) {
                                         // UTF-8 continuation bytes have the form 10xxxxxx and are
                                         // skipped, so "€", three bytes long, counts once.
                                         if ((static_cast<unsigned char>(data->Buf[i]) & 0xC0) == 0x80) continue;
                                         // Cuts at the first byte of the fifth character, so no
                                         // character is split: "12345" is cut at byte 4 and leaves
                                         // "1234".
                                         if (++count > 4) {
                                             data->DeleteChars(i, data->BufTextLen - i);
                                             break;
                                         }
                                     }
                                     return 0;
                                 });
                // Asks about the item drawn last, so it must stay ahead of the decimals row, which
                // draws items of its own.
                changed |= ImGui::IsItemDeactivated();
                changed |= decimals_row(format.decimals);
            } else if constexpr (std::is_same_v<F, f::Amount> || std::is_same_v<F, f::Percent>) {
                changed |= decimals_row(format.decimals);
            } else if constexpr (std::is_same_v<F, f::Scripted>) {
                gap(4);
                muted_text("This field checks and formats its value with scripts of its own. They are kept as they "
                           "are; choose another kind to replace them.",
                           12);
            }
        },
        working.format);
    return changed;
}

// Works on a copy of the row and the names, and writes a new calculation only when something
// changed. Until then the one that was read stays as it is, scripts included.
bool value_source_section(const std::vector<std::string>& candidates, FieldProperties& working, float width) {
    gap(12);
    widgets::caption("Value");
    const auto current = calculation_entry(working.calculation);
    // 6 stands for a script. It lies outside the rows 0 to 5, so any pick differs from it.
    std::size_t chosen_entry = current.value_or(6);
    // Keeping the names lets a switch from one kind to another, say sum to average, hold on to the
    // ticked fields.
    std::vector<std::string> chosen_names = current && *current >= 1 ? calculation_names(working.calculation)
                                                                     : std::vector<std::string>{};
    bool changed = false;
    const std::string_view shown = current ? CALCULATION_ENTRIES[*current] : std::string_view("Worked out by a script");
    if (auto picked = pick_list("##calc_kind", shown, CALCULATION_ENTRIES, current, width - 8);
        picked && *picked != chosen_entry) {
        chosen_entry = *picked;
        changed = true;
    }
    // Leaves a script alone until a row is picked; in the frame of the pick the code goes on and
    // replaces it.
    if (!current && !changed) {
        muted_text("The author's calculation script is kept as it is.", 12);
        return false;
    }
    // Row 0, a typed-in value, has no source fields to show.
    if (chosen_entry >= 1 && chosen_entry <= 5) {
        if (candidates.empty()) {
            muted_text("Add the fields to add up first; they can then be picked here.", 12);
        } else {
            widgets::caption("Fields it is worked out from");
            const float row = ImGui::GetFrameHeightWithSpacing();
            // Grows with the list up to 140 and scrolls beyond that: with rows of 25, three
            // candidates take 79, while ten would need 254 and get 140.
            const float height = std::min(140.0f, row * static_cast<float>(candidates.size()) + 4);
            ImGui::BeginChild("##calc_sources", {width - 8, height}, false);
            calculation_sources(candidates, chosen_names, changed);
            ImGui::EndChild();
            muted_text("The value updates by itself whenever one of these changes, here and in other PDF programs.", 12);
        }
    }
    if (!changed) return false;
    working.calculation = calculation_of(chosen_entry, std::move(chosen_names));
    return true;
}

// Font size 0 means automatic, and anything under 0.5 is shown as such. `text_field` adds the
// length limit, which a choice field does not show.
bool size_row(FieldProperties& working, bool text_field) {
    bool changed = false;
    ImGui::BeginGroup();
    widgets::caption("Text size");
    bool automatic = working.font_size < 0.5;
    if (ImGui::Checkbox("Auto", &automatic)) {
        // Switching automatic off starts from 10 points, since there is no earlier size to return
        // to.
        working.font_size = automatic ? 0 : 10;
        changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Fit the text to the field");
    if (!automatic) {
        ImGui::SameLine();
        float size = static_cast<float>(working.font_size);
        ImGui::SetNextItemWidth(70);
        // The size follows the drag in the working copy, but a change is reported only when the
        // drag or typing ends, so one drag makes one edit.
        if (ImGui::DragFloat("##font_size", &size, 0.25f, 4, 48, "%.2f pt", ImGuiSliderFlags_AlwaysClamp))
            working.font_size = size;
        changed |= ImGui::IsItemDeactivatedAfterEdit();
    }
    ImGui::EndGroup();
    if (!text_field) return changed;
    ImGui::SameLine(0, 12);
    ImGui::BeginGroup();
    widgets::caption("Longest text");
    ImGui::SetNextItemWidth(90);
    const std::uint32_t low = 0, high = 5000;
    // A limit of 0 means none. A format without a placeholder makes ImGui show the words in place
    // of the number.
    const char* shown = working.max_len < 1 ? "no limit" : "%u letters";
    ImGui::DragScalar("##max_len", ImGuiDataType_U32, &working.max_len, 0.2f, &low, &high, shown,
                      ImGuiSliderFlags_AlwaysClamp);
    changed |= ImGui::IsItemDeactivatedAfterEdit();
    ImGui::EndGroup();
    return changed;
}

// `position` counts from 0 and is shown from 1: position 0 of 3 reads "1 of 3". The result is the
// neighbouring position to move to, or nothing. At either end the click is ignored, so the target
// stays within 0 to count - 1.
std::optional<std::size_t> tab_order_row(std::size_t position, std::size_t count) {
    std::optional<std::size_t> target;
    widgets::caption("Tab order on this page");
    ImGui::SameLine();
    const std::string place = std::to_string(position + 1) + " of " + std::to_string(count);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(widgets::text_size(widgets::semibold_font(), 13, place));
    widgets::draw_text(painter, widgets::semibold_font(), 13, at, widgets::STRONG_TEXT, place);
    ImGui::SameLine();
    if (widgets::small_icon_button(position + 1 < count, 14, "Later in the Tab order").clicked && position + 1 < count)
        target = position + 1;
    ImGui::SameLine();
    if (widgets::small_icon_button(position > 0, 85, "Earlier in the Tab order").clicked && position > 0)
        target = position - 1;
    return target;
}

void field_properties_panel(App& app) {
    if (widgets::panel_header(30, "Field settings", Tool::Forms)) app.show_side_list = false;
    const auto* selected = std::get_if<FieldSelection>(&app.selection);
    if (!selected) {
        // Dropped with the selection, so selecting a field again starts from a fresh read.
        app.field_properties.reset();
        help_view(app);
        return;
    }
    if (!app.active) return;
    view::Document& doc = *app.active;
    const auto fields = view::form_fields(doc);
    const core::pdf::ObjectId id(static_cast<int>(selected->object), selected->generation);
    const auto found = std::find_if(fields->begin(), fields->end(), [&](const FormField& f) { return f.widget == id; });
    // The selection may name a field the document no longer lists. Clearing both it and the editor
    // sends the next frame to the help text.
    if (found == fields->end()) {
        app.selection = NoSelection{};
        app.field_properties.reset();
        return;
    }
    // A copy, so that it stays readable while the edits at the end change the document.
    const FormField record = *found;
    const std::size_t page = selected->page;
    auto& editor = app.field_properties;
    // The working copy belongs to one field in one state of the document. If either differs,
    // everything is read again; otherwise old properties could be written over newer ones.
    if (!editor || editor->object != selected->object || editor->generation != selected->generation ||
        editor->bytes_generation != doc.generation) {
        FieldPropertiesEditor loaded;
        loaded.working = core::forms::read_field_properties(doc.pdf, record);
        // Kept untouched beside the working copy, to tell at the end whether anything really
        // differs.
        loaded.as_read = loaded.working;
        loaded.choices_text = join_choices(loaded.working.choices);
        loaded.calculation_sources = core::forms::calculation_source_names(doc.pdf);
        // A field must not be offered as a source for its own calculation.
        std::erase(loaded.calculation_sources, record.name);
        loaded.object = selected->object;
        loaded.generation = selected->generation;
        loaded.bytes_generation = doc.generation;
        editor = std::move(loaded);
    }
    // The place counts only fields on the same page, in list order. With fields on pages 0, 0, 1,
    // 1 the fourth gets position 1 of 2. The field itself is in the list, so the count is at least
    // 1.
    std::size_t position = 0, count = 0;
    for (const auto& f : *fields) {
        if (f.page != record.page) continue;
        if (f.widget == record.widget) position = count;
        ++count;
    }

    kind_line(record);
    // Returns before any input or button is drawn, so this panel offers no way to change a signed
    // field.
    if (record.is_signed) {
        gap(8);
        widgets::notice_box(widgets::NoticeTone::Information, 44, "This field is signed and can no longer be changed.");
        return;
    }
    namespace k = core::forms::kind;
    const auto* text = std::get_if<k::Text>(&record.kind);
    const bool choice = std::holds_alternative<k::Choice>(record.kind);
    const bool radio = std::holds_alternative<k::RadioButton>(record.kind);
    // Refers into app.field_properties, so the rows' changes last from frame to frame while a box
    // is being edited.
    FieldProperties& working = editor->working;
    const float width = ImGui::GetContentRegionAvail().x;
    bool changed = false;

    gap(6);
    widgets::caption(radio ? "Question (shared by its buttons)" : "Name");
    changed |= text_input("##name", working.name, width);
    if (radio) {
        gap(6);
        widgets::caption("This button stands for");
        changed |= text_input("##export", working.export_value, width);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("The answer recorded when this button is chosen. Letters and digits.");
    }
    gap(6);
    widgets::caption("Hint shown to the person filling in");
    changed |= text_input("##tooltip", working.tooltip, width);
    gap(8);
    changed |= ImGui::Checkbox("Required", &working.required);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Must be filled in");
    ImGui::SameLine(0, 8);
    changed |= ImGui::Checkbox("Read only", &working.read_only);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Shown but cannot be changed");
    // Multi-line text gets no format row, though it does get the value and alignment rows below.
    if (text && !text->multiline) changed |= field_format_picker(working, width);
    if (text) {
        changed |= value_source_section(editor->calculation_sources, working, width);
        gap(6);
        widgets::caption("Alignment");
        static constexpr std::string_view kAlignments[] = {"Left", "Centre", "Right"};
        // The control works on a std::size_t, so the stored byte is widened here and narrowed
        // again only after a click.
        std::size_t alignment = working.alignment;
        if (widgets::segmented_choice(alignment, kAlignments)) {
            working.alignment = static_cast<std::uint8_t>(alignment);
            changed = true;
        }
    }
    if (text || choice) {
        gap(6);
        changed |= size_row(working, text != nullptr);
    }
    if (choice) {
        gap(6);
        widgets::caption("Choices (one per line)");
        // Typing goes into the raw text, so blank lines and trailing spaces stay while the box has
        // the keyboard. The list is made from it only on leaving.
        ImGui::InputTextMultiline("##choices", &editor->choices_text, {width, ImGui::GetTextLineHeight() * 4 + 8});
        if (ImGui::IsItemDeactivated()) {
            working.choices = split_choices(editor->choices_text);
            changed = true;
        }
    }
    gap(12);
    ImGui::Separator();
    gap(4);
    // Only noted here. It is acted on below, once it is known that no property change comes first.
    const auto move = tab_order_row(position, count);
    gap(4);
    {
        const std::string label = size_label(record.rect);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(widgets::text_size(widgets::regular_font(), 12, label));
        widgets::draw_text(*ImGui::GetWindowDrawList(), widgets::regular_font(), 12, at, kSlate, label);
    }
    gap(10);
    widgets::Response duplicate = widgets::button(10, "Duplicate");
    if (duplicate.hovered) ImGui::SetTooltip("Place a copy just below");
    ImGui::SameLine();
    widgets::Response remove = widgets::button(81, "Delete");
    if (remove.hovered) ImGui::SetTooltip("Remove this field (Del)");

    // At most one action per frame, because each may change the document that the record was read
    // from. A finished property change comes first. If the values equal those read, as after
    // leaving a box untouched, the other actions still get their turn.
    if (changed && working != editor->as_read) {
        apply_change(app, record, working);
    } else if (move) {
        editing::apply_edit_field_tab_order(app, record, *move);
    } else if (duplicate.clicked) {
        // The selection moves to the copy only when one was made; otherwise the original stays
        // selected. The copy is on the same page, so the page index is reused.
        if (auto copy = editing::apply_edit_copy_field(app, record, copy_rect(record.rect)))
            canvas::select_field(app, doc, page, static_cast<std::uint32_t>(copy->getObj()),
                               static_cast<std::uint16_t>(copy->getGen()));
    } else if (remove.clicked) {
        canvas::delete_selection(app);
    }
}

}  // namespace ui::side
