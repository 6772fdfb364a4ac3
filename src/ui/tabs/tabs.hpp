// Tabs: one document shown at a time, the others parked with the view state they were left in.
#pragma once

#include "core/pdf/document.hpp"
#include "ui/app.hpp"
#include "ui/view/comparison.hpp"
#include "ui/view/view.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace ui::tabs {

// A tab that is not shown: its document and the view state it was left in.
struct ParkedTab : TabView {
    view::Document document;
    bool signer_bar_hidden = false;
    // The tool it was left in; the colour and selection are the App's, not the tab's.
    Tool tool = Tool::View;
    ToolMode tool_mode = ToolMode::Select;
    std::uint8_t tool_variant = 0;
    // The comparison it showed, with the other document's render thread.
    std::optional<view::ComparisonState> comparison;
};

inline constexpr std::string_view kWaitForTask = "Please wait until the current task has finished.";
inline constexpr std::string_view kRestrictionsNotice =
    "This file carries permission restrictions: they stay with it when you save. The password that allows "
    "changing the protection lifts them.";

// Whether the file about to be opened at `to_open` is the open document's file at `open`:
// the same path however written, or the same file once links are followed. A path that
// cannot be resolved is only ever the same as itself.
bool is_same_file(const std::filesystem::path& to_open, const std::filesystem::path& open);

// The strip position of the tab showing `path`, if it is open.
std::optional<std::size_t> find_open_tab(const App& app, const std::filesystem::path& path);

// A freshly opened PDF in a new last tab, the active one parked. `file_bytes` are the file's
// bytes as read, kept for incremental saves of a signed, unencrypted file. False (with the
// notice "Cannot open the document: ...") when no tab was made; its render thread is started
// here. `serialised` and `facts`, when given, are the document's serialisation and what
// opening reads from it, already made (on a worker); with `pages_provisional`, `facts` holds
// only the page tree's word and `confirm_page_list` reads the rest. `signed_file`, when
// given, is `core::esign::rewrite_breaks_signatures` of `opened` asked on that worker; without
// it, a document with `pages_provisional` is asked by `check_signatures_after_first_page`.
bool install_document(App& app, core::pdf::OpenedPdf opened, std::optional<std::filesystem::path> path,
                      bool opened_with_password, view::Snapshot file_bytes,
                      std::optional<core::pdf::CoreResult<view::Snapshot>> serialised = std::nullopt,
                      std::optional<view::OpeningFacts> facts = std::nullopt,
                      bool pages_provisional = false, std::optional<bool> signed_file = std::nullopt,
                      bool tree_unchecked = false,
                      std::optional<core::threads::Receiver<worker::EarlyParse>> early_parse = std::nullopt);

// Once per frame, before the view: on a document opened with the page tree's word for its
// pages, once a frame has shown the image of the page in view, has the page list read in full
// on a worker, and when it is in replaces the word when it differs (the current page kept
// within it) and names the form's scripts that cannot run. Until then the view leaves out what would read every page (field frames, the
// pointer's shape over comments).
void confirm_page_list(App& app, shell::Shell& shell);

// Once per frame, before the frame's input reaches the documents: the active document's
// pending signature check (see `view::Document::signatures_unchecked`) is answered once a
// frame has shown its page in view; on a long file, only once its page list is wanted (until
// then input that may act, a save and the signatures panel ask for it). A document whose page
// tree's check asks for it (`view::Document::tree_reopen`) is opened again from its bytes as
// any such file opens, with its tree rebuilt or its damage repaired, in a last tab of its own.
void check_signatures_after_first_page(App& app);

// Once per frame, at most once a second: when the active document's file is no longer the one
// it read or last saved (another program wrote it), the status line says so, once for that
// file; a save then asks before writing over it.
void notice_changed_on_disk(App& app);

// Makes a strip position active; refused while a job runs.
void switch_tab(App& app, std::size_t position);

void restore_parked_tab(App& app, ParkedTab tab);

// Drops the active document and puts the App back in the start-screen state.
void close_document(App& app);

// fontconfig's configuration once no font has been matched for a while (the UI fonts at the
// start, a form's appearances): between frames.
inline constexpr std::chrono::seconds kFontConfigurationRest{2};
void let_font_configuration_rest(App& app);

// The active document into a parked tab, with the App's view state.
ParkedTab park_active(App& app);

// ---- The tab strip ------------------------------------------------------------------------
// What a tab shows of its document.
struct TabLabel {
    std::string name;  // the file name, "Untitled.pdf" without a file
    bool modified = false;
};

// Collected while the row is drawn, acted on after it.
struct TabRequests {
    std::optional<std::size_t> close;  // position in the row
    std::optional<std::size_t> show;
    bool open_another = false;  // the new-tab button: the open-dialog file action
};

// (strip width − 60) shared by the tabs, kept within 110..220.
float tab_width(float strip_width, std::size_t count);

// `text` as it fits in `max_width` at `size` points: whole, or cut and ended with "…".
std::string fitted_label(ImFont* font, float size, float max_width, const std::string& text);

// The tabs left to right, the active one at `active`, then the new-tab button. `strip_width`
// and `strip_height` are the strip's.
void tab_row(float strip_width, float strip_height, std::span<const TabLabel> tabs, std::size_t active,
             TabRequests& requests);

// The strip height, placed by the frame update as a top panel while a document is active.
inline constexpr float kStripHeight = 32;

}  // namespace ui::tabs
