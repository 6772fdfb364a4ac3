/*
 * Turns a request for a file, several files or a folder into an answer by drawing a chooser inside
 * the ImGui window, either on its own or after zenity has failed. A request becomes a
 * ChooserRequest, open() fills the shown state from it, draw() runs the widgets once a frame, and
 * finish() swaps the shown state for an answer that poll() hands out once. Every change of folder
 * goes through go_to(), which relists the entries and drops the picks. The falling-back variant
 * keeps the last request in zenity's argument form, so that it can be replayed in the window.
 */
#include "ui/native/chooser.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <set>
#include <system_error>

namespace ui::native {
namespace fs = std::filesystem;

namespace {

std::string no_folder_text(const std::string& folder) { return "There is no folder \"" + folder + "\"."; }

// Changes ASCII letters only: "PDF" becomes "pdf", while the bytes of accented letters in UTF-8
// stay as they are.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// "Name | *.pdf *.PDF": the name, then each pattern's extension.
FileFilter read_filter(const std::string& text) {
    FileFilter filter;
    // For "PDF document | *.pdf" the bar is at 13, the name loses its trailing space, and the one
    // extension is "pdf".
    const auto bar = text.find('|');
    std::string name = text.substr(0, bar);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    filter.name = name;
    // Without a bar the whole text is the name and the extension list stays empty.
    if (bar == std::string::npos) return filter;
    std::size_t at = bar + 1;
    while (at < text.size()) {
        // min() turns "no further space" into the end of the text, so the last pattern is read
        // too. Doubled or leading spaces give an empty pattern, which matches neither test below.
        const auto end = std::min(text.find(' ', at), text.size());
        std::string pattern = text.substr(at, end - at);
        if (pattern == "*" || pattern == "*.*") filter.extensions.push_back("*");
        else if (pattern.starts_with("*.")) filter.extensions.push_back(lower(pattern.substr(2)));
        at = end + 1;
    }
    return filter;
}

// An unset or an empty HOME both lead to the root folder, so callers get an absolute start in
// either case.
fs::path home_folder() {
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::path("/");
}

// The error_code form makes a missing or unreadable path count as "not a folder" instead of
// throwing in the middle of a frame.
bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Whether `window` is `owner` or a pop-up or child opened from it.
bool belongs_to(const ImGuiWindow* window, const ImGuiWindow* owner) {
    for (; window; window = window->ParentWindow)
        if (window == owner) return true;
    return false;
}

// The veil and the chooser over every other window, but under the chooser's own pop-ups:
// raising them every frame would bury the list a click just opened.
void bring_to_front(ImGuiWindow* veil, ImGuiWindow* chooser) {
    // g.Windows is in display order, back to front. The search runs from the top down: if it meets
    // the chooser before a foreign window, nothing covers it and the order is left alone.
    ImGuiContext& g = *GImGui;
    bool buried = false;
    for (int i = g.Windows.Size - 1; i >= 0; --i) {
        ImGuiWindow* w = g.Windows[i];
        if (w == chooser) break;
        // Windows not drawn last frame cover nothing; the veil, tooltips and the chooser's own
        // pop-ups may lie above it without counting as burying it.
        if (!w->WasActive || w == veil || (w->Flags & ImGuiWindowFlags_Tooltip) || belongs_to(w, chooser)) continue;
        buried = true;
        break;
    }
    if (!buried) return;
    // Each call puts its window on top, so the order matters: the veil first, the chooser above
    // it, and the chooser's pop-ups last.
    ImGui::BringWindowToDisplayFront(veil);
    ImGui::BringWindowToDisplayFront(chooser);
    // Collected before being raised, because raising a window reorders g.Windows, the very list
    // being walked here.
    std::vector<ImGuiWindow*> own;
    for (ImGuiWindow* w : g.Windows)
        if (w != chooser && w->RootWindow == w && belongs_to(w, chooser)) own.push_back(w);
    for (ImGuiWindow* w : own) ImGui::BringWindowToDisplayFront(w);
}

// Two optionals hold the state: shown_ while the user is choosing, answer_ from finish() until
// poll() takes it. is_open() covers both, so a new request is refused until the old answer is
// collected, while holds_window() ends as soon as the chooser closes.
class InWindowDialogs final : public FileDialogs {
public:
    explicit InWindowDialogs(shell::RepaintHandle repaint) : repaint_(std::move(repaint)) {}

    bool show_open(const std::vector<FileFilter>& filters, const std::optional<fs::path>& folder) override {
        ChooserRequest request{ChooserMode::OpenMany, filters, folder.value_or(fs::path()), "Open"};
        return open(DialogPurpose::Open, std::move(request));
    }
    bool show_save(const FileFilter& filter, const std::string& preset_name,
                   const std::optional<fs::path>& folder) override {
        // Folder and name are joined here and taken apart again by open(): "/home/a" and "x.pdf"
        // start in /home/a with "x.pdf" in the name box.
        ChooserRequest request{ChooserMode::Save, {filter}, folder ? *folder / preset_name : fs::path(preset_name), "Save as"};
        return open(DialogPurpose::SaveAs, std::move(request));
    }
    bool show_with(DialogPurpose purpose, const std::vector<std::string>& arguments) override {
        return open(purpose, read_zenity_arguments(arguments));
    }
    std::optional<DialogAnswer> poll() override { return std::exchange(answer_, std::nullopt); }
    bool is_open() const override { return shown_.has_value() || answer_.has_value(); }
    bool holds_window() const override { return shown_.has_value(); }
    void draw() override {
        // draw_shown() may close the chooser, so the mark is set afterwards. It is cleared only by
        // the context that set it; drawing in another context leaves it alone.
        draw_shown();
        ImGuiContext* here = ImGui::GetCurrentContext();
        if (shown_) shown_in = here;
        else if (shown_in == here) shown_in = nullptr;
    }

    // The context in which a chooser was last left shown; there is one window per program.
    static inline ImGuiContext* shown_in = nullptr;

private:
    void draw_shown();
    // Everything that belongs to one showing. It is dropped whole by finish(); of the chooser's
    // own choices only recent_ lives on to the next request.
    struct Shown {
        DialogPurpose purpose;
        ChooserRequest request;
        fs::path folder;
        std::string folder_text;  // the folder box, typed into
        std::string name;         // the file name box: a name, or a whole typed path
        // Names within `folder`, not paths; go_to() empties the set because they mean nothing
        // elsewhere.
        std::set<std::string> picked;
        // An index into request.filters; it stays 0 when there are none, which filter() then
        // reports as null.
        std::size_t filter = 0;
        std::vector<FolderEntry> entries;
        std::string problem;
        bool take_focus = true;
    };

    bool open(DialogPurpose purpose, ChooserRequest request) {
        if (is_open()) return false;
        Shown shown{purpose, std::move(request), {}, {}, {}, {}, 0, {}, {}, true};
        fs::path start = shown.request.start;
        // A start that is not an existing folder is read as a file in one, even if that file does
        // not exist yet, as with a name to save under.
        if (!start.empty() && !is_folder(start)) {
            shown.name = start.filename().string();
            start = start.parent_path();
        }
        // With no usable folder in the request, the last one used is next, then the working
        // folder.
        if (start.empty() || !is_folder(start)) start = recent_.empty() ? fs::current_path() : recent_.front();
        // Must come before go_to(), which reads the mode and filters from shown_ and writes the
        // listing into it.
        shown_ = std::move(shown);
        go_to(start);
        return true;
    }

    // Null stands for "no filter", which list_folder() takes as every file.
    const FileFilter* filter() const {
        return shown_->filter < shown_->request.filters.size() ? &shown_->request.filters[shown_->filter] : nullptr;
    }

    void go_to(const fs::path& folder) {
        std::error_code error;
        // Resolving "..", "." and links gives one spelling per folder, so the comparison below
        // sees a real move and not merely another way of typing the same place.
        fs::path absolute = fs::weakly_canonical(fs::absolute(folder, error), error);
        if (error || !is_folder(absolute)) {
            // A failed move sets only the message; the old folder, its entries and the picks stay
            // usable.
            shown_->problem = no_folder_text(folder.string());
            return;
        }
        // A name picked or typed in the folder left behind means nothing in the new one; a
        // name to save under goes along.
        if (absolute != shown_->folder && shown_->request.mode != ChooserMode::Save) shown_->name.clear();
        shown_->folder = absolute;
        shown_->folder_text = absolute.string();
        shown_->picked.clear();
        shown_->problem.clear();
        shown_->entries = list_folder(absolute, shown_->request.mode == ChooserMode::Folder ? nullptr : filter());
        // list_folder() without a filter returns files as well, so they are taken out when only
        // folders can be chosen.
        if (shown_->request.mode == ChooserMode::Folder)
            std::erase_if(shown_->entries, [](const FolderEntry& e) { return !e.folder; });
    }

    // Ends the showing with these paths; an empty list means cancelled, which is not a failure.
    // Since shown_ is reset here, callers must not touch a reference into it afterwards.
    void finish(std::vector<fs::path> paths) {
        // A chosen folder is itself worth returning to; in the other modes, and on cancel, it is
        // the folder being looked at.
        if (shown_->request.mode != ChooserMode::Folder || paths.empty()) remember(shown_->folder);
        else remember(paths.front());
        answer_ = DialogAnswer{shown_->purpose, std::move(paths), false};
        shown_.reset();
        repaint_.request_repaint();
    }

    void remember(const fs::path& folder) {
        if (folder.empty()) return;
        // Removing the folder before adding it in front keeps the list free of duplicates and
        // newest first: a, b, c becomes c, a, b when c is used again. At most eight are kept.
        std::erase(recent_, folder);
        recent_.push_front(folder);
        if (recent_.size() > 8) recent_.pop_back();
    }

    // The confirm button, Enter in the name box, or a double click on a file.
    void confirm() {
        // The name box wins over the picks. With several files picked, draw_entries() leaves the
        // box empty, so that case reaches the part below; a name typed after picking replaces the
        // picks.
        Shown& s = *shown_;
        const ChooserMode mode = s.request.mode;
        if (!s.name.empty()) {
            const fs::path path = typed_path(s.folder, s.name);
            // Tested before the modes part: outside Folder mode, typing the name of a folder and
            // pressing Enter walks into it and answers nothing. The path was built beforehand, so
            // the name can be cleared.
            if (is_folder(path)) {
                s.name.clear();
                if (mode == ChooserMode::Folder) return finish({path});
                return go_to(path);
            }
            if (mode == ChooserMode::Folder) {
                s.problem = no_folder_text(s.name);
                return;
            }
            // A file to save need not exist, but its folder must: "new/x.pdf" is turned down while
            // "new" is missing.
            if (mode == ChooserMode::Save) {
                if (!is_folder(path.parent_path())) {
                    s.problem = no_folder_text(path.parent_path().string());
                    return;
                }
                return finish({path});
            }
            std::error_code error;
            if (!fs::is_regular_file(path, error)) {
                s.problem = "There is no file \"" + s.name + "\".";
                return;
            }
            return finish({path});
        }
        // An empty name box in Folder mode chooses the folder being shown.
        if (mode == ChooserMode::Folder) return finish({s.folder});
        if (s.picked.empty()) {
            s.problem = mode == ChooserMode::Save ? "Type a name for the file." : "Choose a file first.";
            return;
        }
        // Walking the entries rather than the set returns the files in the order they are listed,
        // which ignores case, and not in the set's byte order.
        std::vector<fs::path> paths;
        for (const auto& entry : s.entries)
            if (!entry.folder && s.picked.contains(entry.name)) paths.push_back(s.folder / entry.name);
        finish(std::move(paths));
    }

    void draw_entries();

    shell::RepaintHandle repaint_;
    std::optional<Shown> shown_;
    std::optional<DialogAnswer> answer_;
    std::deque<fs::path> recent_;
};

void InWindowDialogs::draw_entries() {
    Shown& s = *shown_;
    // Entering a folder replaces s.entries and confirming may destroy s, so both wait until the
    // loop over the entries is over.
    std::optional<fs::path> enter;
    bool open_file = false;
    for (const auto& entry : s.entries) {
        const std::string label = (entry.folder ? "[folder]  " : "") + entry.name;
        const bool picked = s.picked.contains(entry.name);
        if (ImGui::Selectable(label.c_str(), picked, ImGuiSelectableFlags_AllowDoubleClick)) {
            // One click on a folder only fills the name box, and only in Folder mode; a double
            // click enters it. Neither touches the picked files.
            if (entry.folder) {
                if (ImGui::IsMouseDoubleClicked(0)) enter = s.folder / entry.name;
                else if (s.request.mode == ChooserMode::Folder) s.name = entry.name;
                continue;
            }
            // Ctrl toggles one file where several are allowed; a plain click, or a click in
            // another mode, makes this file the only pick.
            if (s.request.mode == ChooserMode::OpenMany && ImGui::GetIO().KeyCtrl) {
                if (picked) s.picked.erase(entry.name);
                else s.picked.insert(entry.name);
            } else {
                s.picked = {entry.name};
            }
            // One pick shows its name; none or several empty the box, so that confirm() goes by
            // the set. Picking a.pdf and then b.pdf with Ctrl clears "a.pdf" from it.
            s.name = s.picked.size() == 1 ? *s.picked.begin() : std::string();
            open_file = ImGui::IsMouseDoubleClicked(0);
        }
    }
    if (enter) go_to(*enter);
    else if (open_file) confirm();
}

void InWindowDialogs::draw_shown() {
    if (!shown_) return;
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    // A veil over the window, the dialog slot's frame included, that takes the pointer.
    ImGui::SetNextWindowPos({0, 0});
    // Drawn before the chooser and as large as the display, it lies between the chooser and the
    // rest and catches clicks meant for windows below.
    ImGui::SetNextWindowSize(screen);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 60));
    ImGui::Begin("##file chooser veil", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGuiWindow* veil = ImGui::GetCurrentWindow();
    ImGui::End();
    ImGui::PopStyleColor();

    // Leaves a margin of at least 12 on each side: a display of 600 by 400 gives 576 by 376, one
    // of 800 by 600 the full 720 by 480.
    const ImVec2 size{std::min(720.0f, screen.x - 24), std::min(480.0f, screen.y - 24)};
    ImGui::SetNextWindowPos({screen.x / 2, screen.y / 2}, ImGuiCond_Always, {0.5f, 0.5f});
    ImGui::SetNextWindowSize(size);
    // Null until the chooser has been drawn once, so the first frame always asks for the focus.
    // Later it is asked for only when the focus is outside the chooser and its children; asking
    // every frame would take it from an open pop-up.
    ImGuiWindow* before = ImGui::FindWindowByName(kChooserWindow);
    bool inside = false;
    for (const ImGuiWindow* w = GImGui->NavWindow; w && before; w = w->ParentWindow) inside = inside || w == before;
    if (!inside) ImGui::SetNextWindowFocus();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 255, 255, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(30, 35, 45, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {16, 14});
    ImGui::Begin(kChooserWindow, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    // Called between Begin and End, where the current window is the chooser.
    bring_to_front(veil, ImGui::GetCurrentWindow());
    Shown& s = *shown_;
    const ChooserMode mode = s.request.mode;
    // Read once, without key repeat, before the widgets run. The filter list may use it up below;
    // what is left of it cancels the dialog.
    bool escape = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    const std::string title = !s.request.title.empty() ? s.request.title
                              : mode == ChooserMode::Save     ? "Save as"
                              : mode == ChooserMode::Folder   ? "Choose a folder"
                                                              : "Open";
    ImGui::TextUnformatted(title.c_str());
    ImGui::Separator();

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Folder");
    ImGui::SameLine();
    // At the root there is nowhere to go up to, so the button does nothing.
    if (ImGui::Button("Up") && s.folder.has_parent_path() && s.folder != s.folder.root_path()) go_to(s.folder.parent_path());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputText("##folder", &s.folder_text, ImGuiInputTextFlags_EnterReturnsTrue))
        go_to(typed_path(s.folder, s.folder_text));

    // Room kept under the lists for two rows with frames (name and buttons), one line of text
    // (problem or folder) and 8 spare. The lists take the rest, but at least 60.
    const float foot = ImGui::GetFrameHeightWithSpacing() * 2 + ImGui::GetTextLineHeightWithSpacing() + 8;
    const float body = std::max(60.0f, ImGui::GetContentRegionAvail().y - foot);
    ImGui::BeginChild("##places", {170, body}, true);
    ImGui::TextDisabled("Places");
    if (ImGui::Selectable("Home")) go_to(home_folder());
    if (!recent_.empty()) ImGui::TextDisabled("Recent folders");
    std::optional<fs::path> recent_pick;
    for (const auto& folder : recent_) {
        // The text after "##" is not shown but is part of the ImGui id, so /a/docs and /b/docs
        // both read "docs" and remain separate items. The root has no last component and shows its
        // whole path.
        const std::string label = (folder.filename().empty() ? folder.string() : folder.filename().string()) + "##" + folder.string();
        if (ImGui::Selectable(label.c_str())) recent_pick = folder;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", folder.c_str());
    }
    ImGui::EndChild();
    if (recent_pick) go_to(*recent_pick);
    ImGui::SameLine();
    ImGui::BeginChild("##entries", {0, body}, true);
    if (s.entries.empty()) ImGui::TextDisabled(mode == ChooserMode::Folder ? "No folders here" : "No matching files here");
    draw_entries();
    ImGui::EndChild();
    // finish() has then destroyed what s refers to. End and both colour pops are still owed to
    // ImGui before returning, or its stacks would be left unbalanced.
    if (!shown_) {  // a double click chose a file
        ImGui::End();
        ImGui::PopStyleColor(2);
        return;
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(mode == ChooserMode::Folder ? "Folder name" : "File name");
    ImGui::SameLine();
    const bool with_filters = !s.request.filters.empty() && mode != ChooserMode::Folder;
    ImGui::SetNextItemWidth(with_filters ? -200.0f : -1.0f);
    // On the first frame only; repeating it would pull the keyboard back from the folder box each
    // frame.
    if (s.take_focus) ImGui::SetKeyboardFocusHere();
    s.take_focus = false;
    bool confirmed = ImGui::InputText("##name", &s.name, ImGuiInputTextFlags_EnterReturnsTrue);
    if (with_filters) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        if (ImGui::BeginCombo("##filter", s.request.filters[s.filter].name.c_str())) {
            std::optional<std::size_t> chosen;
            for (std::size_t i = 0; i < s.request.filters.size(); ++i)
                if (ImGui::Selectable(s.request.filters[i].name.c_str(), i == s.filter)) chosen = i;
            // Escape closes the innermost pop-up only, not the dialog under it.
            if (escape) {
                ImGui::CloseCurrentPopup();
                escape = false;
            }
            ImGui::EndCombo();
            // Going to the same folder lists it again under the new filter. The name box keeps its
            // text, the picks are dropped.
            if (chosen) {
                s.filter = *chosen;
                go_to(s.folder);
            }
        }
    }
    if (!s.problem.empty()) ImGui::TextColored({0.75f, 0.15f, 0.12f, 1}, "%s", s.problem.c_str());
    else ImGui::TextDisabled("%s", s.folder.c_str());
    const char* confirm_label = mode == ChooserMode::Save ? "Save" : mode == ChooserMode::Folder ? "Choose" : "Open";
    // Two buttons of 80 leave 30 for the gap and the right edge; max() keeps them from moving left
    // of the normal position in a narrow window.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowWidth() - 190));
    // The button stands before the || so that it is drawn even when Enter has already confirmed;
    // the other way round it would vanish for that frame. Cancel below follows the same rule.
    confirmed = ImGui::Button(confirm_label, {80, 0}) || confirmed;
    ImGui::SameLine();
    const bool cancelled = ImGui::Button("Cancel", {80, 0}) || escape;
    ImGui::End();
    ImGui::PopStyleColor(2);
    // Last of all, since both calls may destroy s and the window is closed by now. Cancel wins if
    // both happen in one frame.
    if (cancelled) finish({});
    else if (confirmed) confirm();
}

// zenity first; its failure hands the same request to the in-window dialog.
class FallingBackDialogs final : public FileDialogs {
public:
    FallingBackDialogs(std::filesystem::path program, shell::RepaintHandle repaint)
        : helper_(process_dialogs(std::move(program), repaint)), own_(in_window_dialogs(repaint)) {}

    bool show_open(const std::vector<FileFilter>& filters, const std::optional<fs::path>& folder) override {
        // Even plain open and save requests are put into zenity's arguments, the one form that
        // both dialogs accept and that asked_ can store.
        return show_with(DialogPurpose::Open, zenity_open_arguments(filters, folder));
    }
    bool show_save(const FileFilter& filter, const std::string& preset_name,
                   const std::optional<fs::path>& folder) override {
        return show_with(DialogPurpose::SaveAs, zenity_save_arguments(filter, preset_name, folder));
    }
    bool show_with(DialogPurpose purpose, const std::vector<std::string>& arguments) override {
        if (is_open()) return false;
        // Kept before the start, because zenity may also fail later, when poll() needs the request
        // again.
        asked_ = {purpose, arguments};
        if (helper_->show_with(purpose, arguments)) return true;
        return own_->show_with(purpose, arguments);
    }
    std::optional<DialogAnswer> poll() override {
        if (auto answer = helper_->poll()) {
            if (!answer->failed) return answer;
            // The failure is hidden from the caller: the in-window dialog opens with the same
            // request and is_open() stays true. Only if it refuses does the failed answer get
            // through.
            if (own_->show_with(asked_.first, asked_.second)) return std::nullopt;
            return answer;
        }
        return own_->poll();
    }
    bool is_open() const override { return helper_->is_open() || own_->is_open(); }
    bool holds_window() const override { return own_->holds_window(); }
    void draw() override { own_->draw(); }

private:
    std::unique_ptr<FileDialogs> helper_, own_;
    std::pair<DialogPurpose, std::vector<std::string>> asked_;
};

}  // namespace

// The null test comes first, so that having neither a chooser nor a current context does not count
// as a match.
bool chooser_shown() { return InWindowDialogs::shown_in && InWindowDialogs::shown_in == ImGui::GetCurrentContext(); }

ChooserRequest read_zenity_arguments(const std::vector<std::string>& arguments) {
    ChooserRequest request;
    bool save = false, folder = false, many = false;
    // Arguments not named here, such as --file-selection and --separator, are passed over. A
    // repeated --filename or --title replaces the earlier one, while filters add up in order.
    for (const auto& argument : arguments) {
        if (argument == "--save") save = true;
        else if (argument == "--directory") folder = true;
        else if (argument == "--multiple") many = true;
        else if (argument.starts_with("--filename=")) request.start = argument.substr(11);
        else if (argument.starts_with("--title=")) request.title = argument.substr(8);
        else if (argument.starts_with("--file-filter=")) request.filters.push_back(read_filter(argument.substr(14)));
    }
    // Folder outranks save, and save outranks multiple, whatever the order of the arguments.
    request.mode = folder ? ChooserMode::Folder : save ? ChooserMode::Save : many ? ChooserMode::OpenMany : ChooserMode::OpenOne;
    return request;
}

// Only the last extension counts: "a.tar.gz" is matched as "gz". A name without one, ".pdf"
// included, is taken by "*" alone.
bool filter_takes(const FileFilter& filter, const fs::path& name) {
    std::string extension = lower(name.extension().string());
    if (!extension.empty()) extension.erase(0, 1);
    for (const auto& taken : filter.extensions)
        if (taken == "*" || (!extension.empty() && lower(taken) == extension)) return true;
    return false;
}

std::vector<FolderEntry> list_folder(const fs::path& folder, const FileFilter* filter) {
    std::vector<FolderEntry> folders, files;
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return {};
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        // One entry whose kind cannot be read does not end the listing; it is treated as a file. A
        // link to a folder counts as a folder.
        std::error_code kind_error;
        if (entry.is_directory(kind_error)) folders.push_back({name, true});
        else if (!filter || filter_takes(*filter, entry.path())) files.push_back({name, false});
    }
    auto by_name = [](const FolderEntry& a, const FolderEntry& b) {
        const auto la = lower(a.name), lb = lower(b.name);
        // Names that differ only in case are ordered by their bytes, so "A.pdf" comes before
        // "a.pdf" each time and the order never depends on the disk.
        return la != lb ? la < lb : a.name < b.name;
    };
    std::sort(folders.begin(), folders.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

// Only "~" alone or before a slash means home; "~bob" is an ordinary name in `folder`. With /a as
// the folder, "b/c" gives /a/b/c.
fs::path typed_path(const fs::path& folder, const std::string& text) {
    if (text == "~") return home_folder();
    if (text.starts_with("~/")) return home_folder() / text.substr(2);
    const fs::path path(text);
    return path.is_absolute() ? path : folder / path;
}

std::unique_ptr<FileDialogs> in_window_dialogs(shell::RepaintHandle repaint) {
    return std::make_unique<InWindowDialogs>(std::move(repaint));
}

std::unique_ptr<FileDialogs> system_dialogs(std::optional<fs::path> program, shell::RepaintHandle repaint) {
    if (!program) return in_window_dialogs(std::move(repaint));
    return std::make_unique<FallingBackDialogs>(std::move(*program), std::move(repaint));
}

}  // namespace ui::native
