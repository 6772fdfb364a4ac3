/*
 * Draws the home page anew each frame and turns its clicks into changes of the App. The drawing
 * functions fill a `HomeRequests` on the way down from `task_picker`, and `carry_out` acts on it
 * once the page is complete, so no document opens halfway through drawing. The recent list is the
 * exception: its edits go straight into the settings and are written at once. A chosen task passes
 * through `choose_task`, which changes the tool state and returns a `TaskOutcome` with the steps
 * left for the App.
 */
#include "ui/app.hpp"

#include "core/base/utf.hpp"
#include "ui/editing/form_commands.hpp"
#include "ui/files/files.hpp"
#include "ui/home/home.hpp"
#include "ui/pages/pages.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ui::home {
namespace {

namespace fs = std::filesystem;
using widgets::rgb;

constexpr ImU32 NAVY = rgb(11, 31, 59);
constexpr ImU32 SLATE = rgb(90, 102, 118);
constexpr ImU32 PALE_SLATE = rgb(154, 165, 180);
constexpr ImU32 LIGHT_BLUE = rgb(220, 238, 251);
constexpr ImU32 BLUE = rgb(29, 111, 176);

ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }

using widgets::draw_text;

void draw_centred_text(ImDrawList& painter, ImFont* font, float size, ImVec2 centre, ImU32 colour,
                       std::string_view text) {
    ImVec2 extent = widgets::text_size(font, size, text);
    draw_text(painter, font, size, {centre.x - extent.x / 2, centre.y - extent.y / 2}, colour, text);
}

// A label at its own size, laid out as one item.
void label(ImFont* font, float size, ImU32 colour, std::string_view text) {
    ImVec2 extent = widgets::text_size(font, size, text);
    ImVec2 at = ImGui::GetCursorScreenPos();
    // The space is reserved first because `IsItemVisible` asks about the last item; text scrolled
    // out of view still takes its room.
    ImGui::Dummy(extent);
    if (ImGui::IsItemVisible()) draw_text(*ImGui::GetWindowDrawList(), font, size, at, colour, text);
}

// A label wrapping within `width`.
void wrapped_label(float width, ImFont* font, float size, ImU32 colour, std::string_view text) {
    ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, width, text.data(), text.data() + text.size());
    ImVec2 at = ImGui::GetCursorScreenPos();
    // Takes the full `width` even when the text is narrower; the height is that of the wrapped
    // lines.
    ImGui::Dummy({width, extent.y});
    if (ImGui::IsItemVisible())
        ImGui::GetWindowDrawList()->AddText(font, size, at, colour, text.data(), text.data() + text.size(), width);
}

std::string path_text(const fs::path& path) { return core::base::utf8_sanitise(path.native()); }

// Each side dashed on its own from its first corner, clockwise: 7 on, 5 off.
void dashed_outline(ImDrawList& painter, ImVec2 min, ImVec2 max, ImU32 colour, float thickness) {
    const ImVec2 corners[4] = {min, {max.x, min.y}, max, {min.x, max.y}};
    for (int side = 0; side < 4; ++side) {
        ImVec2 from = corners[side], to = corners[(side + 1) % 4];
        float length = std::hypot(to.x - from.x, to.y - from.y);
        if (length <= 0) continue;
        ImVec2 step{(to.x - from.x) / length, (to.y - from.y) / length};
        for (float start = 0; start < length; start += 12) {
            // The last dash stops at the corner: a side 28 long gets 0-7, 12-19 and 24-28.
            float end = std::min(start + 7, length);
            painter.AddLine({from.x + step.x * start, from.y + step.y * start},
                            {from.x + step.x * end, from.y + step.y * end}, colour, thickness);
        }
    }
}

// Paints the drop area only; `open_column` lays the button over its lower part, which is why
// nothing is drawn below the line of file types.
void drop_target(float width, bool files_hovering) {
    ImVec2 top_left = ImGui::GetCursorScreenPos();
    // A `Dummy` has no ID of its own, so the hover animation needs one made here.
    ImGuiID id = ImGui::GetID("drop target");
    ImGui::Dummy({width, 178});  // reacts to no click
    float t = widgets::animate_bool(id, files_hovering, 0.15f);
    float cx = top_left.x + width / 2, top = top_left.y;
    if (!ImGui::IsItemVisible()) return;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImVec2 bottom_right = top_left + ImVec2(width, 178);
    // The tint goes from 0.35 at rest to 1 when files hover and the animation has run.
    painter.AddRectFilled(top_left, bottom_right, widgets::mix_colours(widgets::WHITE, LIGHT_BLUE, 0.35f + 0.65f * t), 14);
    ImU32 border = widgets::mix_colours(widgets::mix_colours(LIGHT_BLUE, BLUE, 0.28f), BLUE, t);
    dashed_outline(painter, top_left + ImVec2(1, 1), bottom_right + ImVec2(-1, -1), border, 1.5f);
    painter.AddRectFilled({cx - 24, top + 46 - 24}, {cx + 24, top + 46 + 24}, LIGHT_BLUE, 9);
    // The icon fills 0.56 of its 48 square, so it reaches 13.44 to each side of the centre.
    float half = 0.56f * 48 / 2;
    icons::paint_icon(painter, {cx - half, top + 46 - half}, {cx + half, top + 46 + half}, 86, BLUE);
    draw_centred_text(painter, widgets::semibold_font(), 15, {cx, top + 90}, NAVY,
                      files_hovering ? "Let go to open it" : "Drop a file here");
    draw_centred_text(painter, widgets::regular_font(), 11.5f, {cx, top + 109}, SLATE,
                      "PDF \xc2\xb7 Word \xc2\xb7 Excel \xc2\xb7 e-books \xc2\xb7 comics \xc2\xb7 XPS \xc2\xb7 pictures");
}

std::int64_t now_seconds() {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // A clock set before 1970 counts as 0 rather than as a negative time.
    return std::max<std::int64_t>(0, now.count());
}

// One row; true when it was clicked.
bool recent_row(float width, std::size_t index, const RecentFile& entry, std::int64_t now,
                std::optional<std::size_t>& removal) {
    // Every row uses the names "row" and "row menu"; the index keeps their IDs apart. Each way out
    // of the function has to pop it again.
    ImGui::PushID(static_cast<int>(index));
    ImVec2 min = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton("row", {width, 48});
    if (!ImGui::IsItemVisible()) {  // scrolled out of view: its space only
        ImGui::PopID();
        return false;
    }
    bool hovered = ImGui::IsItemHovered();
    float t = widgets::animate_bool(ImGui::GetItemID(), hovered, 0.12f);
    ImVec2 max = min + ImVec2(width, 48);
    float cy = min.y + 24;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(min, max, widgets::mix_colours(widgets::TRANSPARENT, widgets::WHITE, t), 9);
    if (t > 0) painter.AddRect(min, max, widgets::mix_colours(widgets::TRANSPARENT, widgets::LIGHT_BORDER, t), 9, 0, 1);
    painter.AddRectFilled({min.x + 8, cy - 16}, {min.x + 40, cy + 16}, rgb(253, 228, 228), 9);
    float half = 0.56f * 32 / 2;
    icons::paint_icon(painter, {min.x + 24 - half, cy - half}, {min.x + 24 + half, cy + half}, 23, rgb(180, 40, 30));
    // Name and folder are cut off 92 before the right edge, which leaves the age its own space
    // however long the path is.
    painter.PushClipRect({min.x + 50, min.y}, {max.x - 92, max.y}, true);
    draw_text(painter, widgets::semibold_font(), 13.5f, {min.x + 50, min.y + 7}, NAVY, recent_name(entry.path));
    draw_text(painter, widgets::regular_font(), 11.5f, {min.x + 50, min.y + 26}, SLATE, recent_folder(entry.path));
    painter.PopClipRect();
    // An entry dated later than `now` gives a negative age, which `age_text` shows as "just now".
    std::string age = age_text(now - entry.time);
    ImVec2 age_size = widgets::text_size(widgets::regular_font(), 11.5f, age);
    draw_text(painter, widgets::regular_font(), 11.5f, {max.x - 12 - age_size.x, cy - age_size.y / 2}, PALE_SLATE, age);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        std::string tooltip = path_text(entry.path);
        shell::note_text(tooltip);
        // The path goes in as an argument, not as the format, since a file name may contain
        // percent signs.
        ImGui::SetTooltip("%s", tooltip.c_str());
    }
    // The menu opens on a right click on the last item, so no other item may be laid out in this
    // window between the row's button and this call.
    if (ImGui::BeginPopupContextItem("row menu")) {
        recent_row_menu(index, removal);
        ImGui::EndPopup();
    }
    ImGui::PopID();
    return clicked;
}

}  // namespace

widgets::Response open_file_button(ImVec2 size) {
    return widgets::primary_button(29, "Open a file", widgets::PRIMARY_BLUE, size);
}

// Leaves 24 on each side until the width reaches its limit of 980: 1000 available gives width 952
// and margin 24, 1200 gives 980 and 110. Below 468 the width stays at 420, so the column can be
// wider than the space it was given.
ColumnLayout task_column_layout(float available_width) {
    float width = std::min(std::max(available_width - 48, 420.0f), 980.0f);
    float margin = std::max((available_width - width) / 2, 16.0f);
    return {width, std::round(margin * 32) / 32};  // std::round takes halves away from zero
}

void task_column(const std::function<void(float width)>& task_picker) {
    ColumnLayout layout = task_column_layout(ImGui::GetContentRegionAvail().x);
    ImGui::Dummy({0, 26});
    // An item as wide as the margin, followed by `SameLine` without spacing, puts the group at the
    // margin; the group then makes each new line of the picker start there too.
    ImGui::Dummy({layout.margin, 0});
    ImGui::SameLine(0, 0);
    ImGui::BeginGroup();
    if (task_picker) task_picker(layout.width);
    ImGui::EndGroup();
}

// Minutes are cut off, hours and days rounded to the nearest. 90 gives "1 min ago" and 5399 "89
// min ago"; 5400 is already "2 h ago", 129599 is "36 h ago" and 129600, a day and a half, "2 days
// ago".
std::string age_text(std::int64_t age) {
    if (age < 90) return "just now";
    if (age < 5400) return std::to_string(age / 60) + " min ago";
    if (age < 129600) return std::to_string((age + 1800) / 3600) + " h ago";
    return std::to_string(age / 86400 + (age % 86400 >= 43200 ? 1 : 0)) + " days ago";  // no overflow near the top
}

std::string recent_name(const fs::path& path) {
    fs::path name = path.filename();
    // A path ending in a separator has an empty file name, and so has the root.
    return path_text(name.empty() ? path : name);
}

std::string recent_folder(const fs::path& path) {
    // The root counts as its own parent, so without the first test a row for "/" would show it on
    // both lines. A bare file name fails the second test.
    if (!path.has_relative_path() || !path.has_parent_path()) return "";
    return path_text(path.parent_path());
}

// `path` must not refer into `settings.recent`: the erase moves or destroys the entries, and the
// name is read from `path` afterwards. `recent_section` passes its own copy.
std::string drop_missing_recent_file(Settings& settings, const SettingsFile& file, const fs::path& path) {
    std::erase_if(settings.recent, [&](const RecentFile& r) { return same_path_components(r.path, path); });
    write_settings(settings, file);
    return recent_name(path) + " is no longer there.";
}

void clear_recent_button(Settings& settings, const SettingsFile& file) {
    ImFont* font = widgets::regular_font();
    ImVec2 extent = widgets::text_size(font, 12, "Clear list");
    ImVec2 at = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton("Clear list", extent);
    if (ImGui::IsItemVisible()) draw_text(*ImGui::GetWindowDrawList(), font, 12, at, SLATE, "Clear list");
    if (clicked) clear_recent_files(settings, file);
}

void recent_header(float width, Settings& settings, const SettingsFile& file) {
    float row_height = ImGui::GetFrameHeight();
    ImVec2 row = ImGui::GetCursorScreenPos();
    float right = row.x + width;
    ImFont* bold = widgets::semibold_font();
    float title_height = widgets::text_size(bold, 14, "Recent").y;
    ImGui::SetCursorScreenPos({row.x, row.y + (row_height - title_height) / 2});
    label(bold, 14, NAVY, "Recent");
    if (!settings.recent.empty()) {
        // Measured with the same font and size as in `clear_recent_button`; if the two differ, the
        // button no longer ends at the right edge.
        ImVec2 extent = widgets::text_size(widgets::regular_font(), 12, "Clear list");
        ImGui::SetCursorScreenPos({right - extent.x, row.y + (row_height - extent.y) / 2});
        clear_recent_button(settings, file);
    }
    // Title and button were placed by hand, each at its own height. Going back to the row's start
    // and reserving all of it makes the next item begin below the row, with or without the button.
    ImGui::SetCursorScreenPos({row.x, row.y});
    ImGui::Dummy({right - row.x, row_height});
}

void recent_row_menu(std::size_t index, std::optional<std::size_t>& removal) {
    if (widgets::button(icons::NO_ICON, "Remove from this list").clicked) {
        // Only noted here, because the caller is still looping over the list; `recent_section`
        // erases the entry after the loop.
        removal = index;
        ImGui::CloseCurrentPopup();
    }
}

void recent_section(float width, Settings& settings, const SettingsFile& file, HomeRequests& requests) {
    ImGui::PushID("recent");
    recent_header(width, settings, file);
    ImGui::Dummy({0, 4 - ImGui::GetStyle().ItemSpacing.y});
    // Tested after the header, whose "Clear list" may have just emptied the list in this same
    // frame.
    if (settings.recent.empty()) {
        wrapped_label(width, widgets::regular_font(), ImGui::GetFontSize(), SLATE, "Files you open will be listed here.");
        wrapped_label(width, widgets::regular_font(), 12, PALE_SLATE,
                      "The list is kept in one small file on this computer (PelagrinPDF.ini), nowhere else.");
        ImGui::PopID();
        return;
    }
    // Read once, so all rows of a frame measure their age from the same moment.
    std::int64_t now = now_seconds();
    std::optional<std::size_t> removal;
    // A copy of the path, not a reference: the entry may be erased below before the path is used.
    std::optional<fs::path> clicked;
    for (std::size_t i = 0; i < settings.recent.size(); ++i)
        if (recent_row(width, i, settings.recent[i], now, removal)) clicked = settings.recent[i].path;
    ImGui::PopID();
    if (removal && *removal < settings.recent.size()) {
        settings.recent.erase(settings.recent.begin() + static_cast<std::ptrdiff_t>(*removal));
        write_settings(settings, file);
    }
    if (!clicked) return;
    std::error_code ec;
    auto type = fs::status(*clicked, ec).type();
    // An error from the status call counts like a missing file: the entry leaves the list and a
    // notice is shown instead of a document being opened.
    if (!ec && type != fs::file_type::not_found) requests.open_path = *clicked;
    else requests.error = drop_missing_recent_file(settings, file, *clicked);
}

void open_column(float width, Settings& settings, const SettingsFile& file, bool files_hovering,
                 HomeRequests& requests) {
    ImGui::PushID("open column");
    ImGui::BeginGroup();
    ImVec2 top_left = ImGui::GetCursorScreenPos();
    drop_target(width, files_hovering);
    // Remembers where the layout continues, because the button is placed back inside the area just
    // drawn. Without the return to `after`, the recent files would follow the button instead of
    // the area.
    ImVec2 after = ImGui::GetCursorScreenPos();
    // Centres the 150 by 34 button across the column and at 144 down, so it ends at 161 of the
    // area's 178.
    ImGui::SetCursorScreenPos({top_left.x + width / 2 - 75, top_left.y + 144 - 17});
    widgets::Response open = open_file_button({150, 34});
    if (open.hovered) ImGui::SetTooltip("Choose a file (Ctrl+O)");
    if (open.clicked) requests.open_dialog = true;
    ImGui::SetCursorScreenPos(after);
    ImGui::Dummy({width, 26 - ImGui::GetStyle().ItemSpacing.y});
    recent_section(width, settings, file, requests);
    ImGui::EndGroup();
    ImGui::PopID();
}

// The cards appear in this order, row by row. Two entries share `Tool::Forms` and differ only in
// the follow-up, which `choose_task` reads to switch form design on. For the merge and
// new-document entries it returns before using the tool.
const std::array<widgets::HomeTask, 12> HOME_TASKS = {{
    {"Read and search", "Open, find text, copy", 21, Tool::View, widgets::FOLLOW_NOTHING},
    {"Comment", "Highlight, notes, shapes", 8, Tool::Comment, widgets::FOLLOW_NOTHING},
    {"Edit", "Text, pictures, links", 17, Tool::Edit, widgets::FOLLOW_NOTHING},
    {"Organise pages", "Reorder, rotate, crop", 52, Tool::Pages, widgets::FOLLOW_NOTHING},
    {"Fill in a form", "Type into fields", 30, Tool::Forms, widgets::FOLLOW_NOTHING},
    {"Create a form", "Add fillable fields", 22, Tool::Forms, widgets::FOLLOW_FORM_DESIGN},
    {"Sign", "Sign or ask others to", 72, Tool::Sign, widgets::FOLLOW_NOTHING},
    {"Redact", "Remove content for good", 59, Tool::Redact, widgets::FOLLOW_NOTHING},
    {"Protect", "Password, permissions", 44, Tool::Protect, widgets::FOLLOW_NOTHING},
    {"Merge files", "Several PDFs into one", 46, Tool::Tools, widgets::FOLLOW_MERGE},
    {"Recognize text", "Make scans searchable", 50, Tool::Tools, widgets::FOLLOW_NOTHING},
    {"New document", "Start with a blank page", 24, Tool::Tools, widgets::FOLLOW_NEW_DOCUMENT},
}};

// The right part is what remains after rounding the left down, so nothing is lost: 1000 gives 440
// and 536, with 24 between them. That gap must agree with the one in `home_columns`.
HomeLayout home_layout(float width) {
    if (width < 760) return {false, width, width};
    float left = std::floor(0.44f * width);
    return {true, left, width - left - 24};
}

// Rounds the card width down so that a row never exceeds the grid: 660 gives three cards of 213,
// 536 two of 263. The gap of 10 is also passed to `task_card_row` and has to match.
TaskGridLayout task_grid_layout(float width) {
    int columns = width >= 660 ? 3 : width >= 400 ? 2 : 1;
    return {columns, std::floor((width - static_cast<float>(columns - 1) * 10) / static_cast<float>(columns))};
}

namespace {

void back_bar(float width, std::string_view name, HomeRequests& requests) {
    ImVec2 min = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton("back to document", {width, 44});
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (clicked) requests.back_to_document = true;
    if (!ImGui::IsItemVisible()) return;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImVec2 max = min + ImVec2(width, 44);
    float cy = min.y + 22;
    painter.AddRectFilled(min, max, LIGHT_BLUE, 10);
    icons::paint_icon(painter, {min.x + 24 - 9, cy - 9}, {min.x + 24 + 9, cy + 9}, 23, BLUE);
    std::string text = "Back to " + std::string(name);
    ImVec2 extent = widgets::text_size(widgets::semibold_font(), 14, text);
    draw_text(painter, widgets::semibold_font(), 14, {min.x + 44, cy - extent.y / 2}, BLUE, text);
    icons::paint_icon(painter, {max.x - 22 - 8, cy - 8}, {max.x - 22 + 8, cy + 8}, 62, BLUE);
}

// Moves the cursor down by `amount` in total. ImGui adds the item spacing after the item, so it is
// taken off first: with a spacing of 4, 18 becomes an item 14 high.
void space(float amount) { ImGui::Dummy({0, amount - ImGui::GetStyle().ItemSpacing.y}); }

}  // namespace

void task_grid(float width, bool wide, HomeRequests& requests) {
    ImGui::PushID("task grid");
    ImGui::BeginGroup();
    // Below the open column the heading needs a gap; beside it, it starts level with the column's
    // top.
    if (!wide) space(18);
    label(widgets::semibold_font(), 14, NAVY, "Tasks");
    space(6);
    TaskGridLayout layout = task_grid_layout(width);
    std::optional<widgets::TaskChoice> chosen;
    std::span<const widgets::HomeTask> tasks(HOME_TASKS);
    for (std::size_t first = 0; first < tasks.size(); first += static_cast<std::size_t>(layout.columns)) {
        // The last row may be short. Twelve tasks fill rows of three, two or one evenly, so this
        // matters once the table changes length.
        auto row = tasks.subspan(first, std::min<std::size_t>(static_cast<std::size_t>(layout.columns), tasks.size() - first));
        widgets::task_card_row(row, layout.card_width, 10, chosen);
        space(4);
    }
    ImGui::EndGroup();
    ImGui::PopID();
    if (chosen) requests.task = chosen;
}

void home_columns(float left, float right, bool wide, HomePage& page, HomeRequests& requests) {
    open_column(left, page.settings, page.settings_file, page.files_hovering, requests);
    // Works because `open_column` closes its group last: the whole column counts as one item, and
    // the grid starts beside its top.
    if (wide) ImGui::SameLine(0, 24);
    task_grid(right, wide, requests);
}

void task_picker(float width, HomePage& page, HomeRequests& requests) {
    ImGui::PushID("task picker");
    ImGui::BeginGroup();
    if (page.document_name) {
        back_bar(width, *page.document_name, requests);
        space(18);
    }
    label(widgets::semibold_font(), 22, NAVY, "What would you like to do?");
    space(2);
    label(widgets::regular_font(), ImGui::GetFontSize(), SLATE,
          "Open a document, or pick a task and choose the file next.");
    space(16);
    HomeLayout layout = home_layout(width);
    home_columns(layout.left, layout.right, layout.wide, page, requests);
    space(28);
    ImGui::EndGroup();
    ImGui::PopID();
}

// Merging and a new document return at once and leave the tool state as it was. The other tasks
// either wait for a file or take effect on the open document.
TaskOutcome choose_task(ToolState& tools, bool& form_design, bool& pending_form_design, widgets::TaskChoice choice) {
    TaskOutcome outcome;
    switch (choice.follow_up) {
        case widgets::FOLLOW_MERGE: outcome.merge_dialog = true; return outcome;
        case widgets::FOLLOW_NEW_DOCUMENT: outcome.new_document = true; return outcome;
        default: break;
    }
    bool design = choice.follow_up == widgets::FOLLOW_FORM_DESIGN;
    if (!tools.document_open) {
        tools.pending_tool = static_cast<std::uint8_t>(choice.tool);
        // Written for every waiting task, also as false, so an earlier wish for form design does
        // not carry over to a different task.
        pending_form_design = design;
        outcome.open_dialog = true;
        return outcome;
    }
    outcome.leave_form_test = true;
    tools.tool = choice.tool;
    tools.selection = NoSelection{};
    tools.tool_mode = default_mode(choice.tool);
    tools.tool_variant = 0;
    reset_tool(tools);
    form_design = design;
    return outcome;
}

TaskOutcome return_to_document(ToolState& tools) {
    tools.tool = Tool::View;
    tools.selection = NoSelection{};
    tools.tool_mode = ToolMode::Select;
    tools.tool_variant = 0;
    reset_tool(tools);
    return TaskOutcome{.leave_form_test = true};
}

namespace {

// By now `choose_task` or `return_to_document` has already set the new tool; only the steps that
// need the whole App remain.
void carry_out(App& app, const TaskOutcome& outcome) {
    if (outcome.leave_form_test) editing::leave_form_test(app, false);
    if (outcome.open_dialog) files::run_file_action(app, OpenFileDialogAction{});
    if (outcome.new_document) files::run_file_action(app, NewBlankAction{});
    if (outcome.merge_dialog) pages::open_merge_dialog(app);
}

}  // namespace

void carry_out(App& app, const HomeRequests& requests) {
    if (requests.error) set_error_status(app, *requests.error);
    // Has to come before the file actions. A task card that opens the dialog sets its pending tool
    // further down, in `choose_task`, and so keeps it.
    if (requests.open_dialog || requests.open_path) app.pending_tool = NO_TOOL;
    if (requests.open_dialog) files::run_file_action(app, OpenFileDialogAction{});
    if (requests.open_path) files::run_file_action(app, OpenPathAction{*requests.open_path});
    if (requests.back_to_document) carry_out(app, return_to_document(app));
    if (requests.task) carry_out(app, choose_task(app, app.form_design, app.pending_design, *requests.task));
}

void task_picker(float width, App& app, bool files_hovering) {
    // The page refers to the App's own settings, so edits to the recent list land there directly;
    // the document's name is a copy. The requests start empty each frame, so a click is carried
    // out once.
    HomePage page{app.settings, app.settings_file, std::nullopt, files_hovering};
    if (app.active) page.document_name = app.active->name;
    HomeRequests requests;
    task_picker(width, page, requests);
    carry_out(app, requests);
}

}  // namespace ui::home
