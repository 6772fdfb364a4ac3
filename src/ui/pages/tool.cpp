// The Pages tool: its row of buttons and the page edits behind them, merging and splitting
// files, and the organiser grid.
#include "ui/pages/pages.hpp"
#include "ui/saving.hpp"

#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/jobs/split_job.hpp"
#include "ui/tabs/tabs.hpp"
#include "ui/toolbar/toolbar.hpp"
#include "ui/widgets/widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace ui::pages {
namespace {

// A4 in points, for a blank page when no page record tells the size.
constexpr double kA4Width = 595.276, kA4Height = 841.89;

void separator() { toolbar::ribbon_separator(); }

void next() { ImGui::SameLine(); }

// Every page image may now belong to another page: they are all dropped.
void forget_page_images(view::Document& doc) {
    view::forget_page_textures(doc);
    doc.thumbnails.clear();
}

}  // namespace

// Gives the pages a command acts on, as 0-based indices, sorted and without repeats. With nothing
// selected it falls back to the current page, so the result is never empty and front() and back()
// can be used unchecked. The order matters too: callers search the list with binary_search. A
// selection of 4, 1, 4 comes out as 1, 4.
std::vector<std::size_t> target_pages(const App& app) {
    if (app.selected_pages.empty()) return {static_cast<std::size_t>(app.current_page)};
    std::vector<std::size_t> targets(app.selected_pages.begin(), app.selected_pages.end());
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    return targets;
}

// Works out a full new page order and applies it as one edit. `drop` names a gap, from 0 before
// the first page to n after the last, counted while the moved pages are still in place. With five
// pages, 1 and 3 selected and drop 4, the loop builds 0, 2, 1, 3, 4 and placed is 2. Pages
// selected apart end up side by side.
void move_selected_pages(App& app, std::size_t drop) {
    if (!app.active) return;
    const auto targets = target_pages(app);
    const std::size_t n = app.active->pages.size();
    std::vector<std::size_t> order;
    std::size_t placed = 0;
    // The loop runs one step past the last page so that a drop at n still finds its gap; the b < n
    // test keeps that extra step from adding a page that is not there.
    for (std::size_t b = 0; b <= n; ++b) {
        if (b == drop) {
            placed = order.size();
            order.insert(order.end(), targets.begin(), targets.end());
        }
        if (b < n && !std::binary_search(targets.begin(), targets.end(), b)) order.push_back(b);
    }
    bool unchanged = order.size() == n;
    for (std::size_t i = 0; unchanged && i < n; ++i) unchanged = order[i] == i;
    if (unchanged) return;
    auto done = apply_edit(app, Permission::Assemble, [&](core::pdf::PdfDocument& pdf) { return core::pages::set_page_order(pdf, order); });
    if (!done) return;
    forget_page_images(*app.active);
    app.selected_pages.clear();
    // The moved pages now lie in one run from placed, so the selection follows them to their new
    // indices.
    for (std::size_t i = 0; i < targets.size(); ++i) app.selected_pages.push_back(placed + i);
    app.current_page = placed;
    app.scroll_request = ScrollRequest{placed, 0};
}

void delete_selected_pages(App& app) {
    const auto targets = target_pages(app);
    // The open document is tested first, since its page count is read next. Getting past this test
    // also means that at least one page remains, so remaining - 1 further down cannot wrap below
    // zero.
    if (!app.active || targets.size() >= app.active->pages.size()) {
        set_error_status(app, "A document needs at least one page.");
        return;
    }
    const std::size_t remaining = app.active->pages.size() - targets.size();
    auto done = apply_edit(app, Permission::Assemble, [&](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        std::vector<std::size_t> kept;
        // Pages are counted in the document being edited rather than in the view's list, so the
        // kept indices fit the object that set_page_order changes. The empty check repeats the
        // one-page rule against this count.
        const std::size_t m = core::pdf::page_ids(pdf).size();
        for (std::size_t i = 0; i < m; ++i)
            if (!std::binary_search(targets.begin(), targets.end(), i)) kept.push_back(i);
        if (kept.empty()) return std::unexpected(core::pdf::CoreError::invalid("cannot delete every page of the document"));
        return core::pages::set_page_order(pdf, kept);
    });
    if (!done) return;
    forget_page_images(*app.active);
    app.selected_pages.clear();
    // The current page may lie beyond the new end: of ten pages with 8 and 9 deleted, remaining is
    // 8 and a current page of 9 becomes 7.
    app.current_page = std::min<std::uint64_t>(app.current_page, remaining - 1);
    app.scroll_request = ScrollRequest{app.current_page, 0};
    set_status(app, fmt::format("{} page(s) deleted.", targets.size()));
}

core::pdf::CoreResult<void> duplicate_pages(core::pdf::PdfDocument& pdf, const std::vector<std::size_t>& targets) {
    return core::pages::duplicate_pages(pdf, targets);
}

core::pdf::CoreResult<void> add_blank_page(core::pdf::PdfDocument& pdf, std::size_t last_target,
                                           const core::pdf::PageList& records) {
    double w = kA4Width, h = kA4Height;
    if (last_target < records.size()) {
        const auto& page = records[last_target];
        w = page.crop_box.x1 - page.crop_box.x0;
        h = page.crop_box.y1 - page.crop_box.y0;
        // The crop box is measured before rotation. A box 600 wide and 800 high on a page turned
        // by 90 is seen as 800 by 600, and the blank page is made in that shape.
        if (page.rotation == 90 || page.rotation == 270) std::swap(w, h);
    }
    return core::pages::add_blank_page(pdf, last_target, w, h);
}

core::pdf::CoreResult<void> remove_crop(core::pdf::PdfDocument& pdf, const std::vector<std::size_t>& targets) {
    return core::pages::remove_crop(pdf, targets);
}

void extract_pages_to(App& app, std::filesystem::path path, std::vector<std::size_t> pages, bool replace_agreed) {
    // The extension comes first, so the existence test, the question and the save all use the same
    // final name.
    path = with_pdf_extension(std::move(path));
    if (!app.active) return;
    auto failed = [&app](const core::pdf::CoreError& error) {
        set_error_status(app, "Could not extract: " + core::pdf::core_error_text(error));
    };
    std::error_code ec;
    // The name may have gained ".pdf" after the file dialog's own question: ask again.
    if (!replace_agreed && std::filesystem::exists(path, ec)) {
        app.dialog() = dialogs::ReplaceFilesDialog{{path}, std::nullopt, dialogs::PendingExtract{path, std::move(pages)}};
        return;
    }
    if (auto fresh = detail::reload_if_stale(*app.active, app.edit_policy); !fresh) {
        failed(fresh.error());
        return;
    }
    auto part = core::pages::extract_pages(app.active->pdf, pages);
    if (!part) {
        failed(part.error());
        return;
    }
    // The protection set for the document applies to pages taken out of it too.
    if (auto saved = core::pdf::save_pdf_file(*part, path, app.active->protection); !saved) {
        failed(saved.error());
        return;
    }
    set_status(app, fmt::format("{} page(s) saved to {}", pages.size(), path.string()));
}

void insert_from_file(App& app, const std::filesystem::path& path) {
    auto opened = core::pdf::open_pdf_file(path);
    if (!opened) {
        set_error_status(app, "Cannot read " + dialogs::display_name(path) + ": " + core::pdf::core_error_text(opened.error()));
        return;
    }
    if (!app.active) return;
    const std::size_t count = core::pdf::page_ids(opened->document).size();
    // The insertion point is the index behind the last target: with pages 1 and 3 selected it is
    // 4. target_pages is never empty, so back() is valid here.
    const std::size_t after = target_pages(app).back() + 1;
    // The file was opened only for this: its pages are moved over rather than copied first.
    auto done = apply_edit(app, Permission::Assemble, [&](core::pdf::PdfDocument& pdf) {
        return core::pages::insert_pages_of_copy(pdf, std::move(opened->document), after);
    });
    if (done) set_status(app, fmt::format("{} page(s) inserted.", count));
}

namespace {

// What the status says of a file that cannot be merged.
std::string refusal(const std::filesystem::path& path, const core::pdf::CoreError& error) {
    if (error.kind == core::pdf::CoreErrorKind::PasswordRequired || error.kind == core::pdf::CoreErrorKind::WrongPassword)
        return dialogs::display_name(path) +
               " is password-protected. Open it, remove the protection under Protect, save, and merge again.";
    return "Cannot read " + dialogs::display_name(path) + ": " + core::pdf::core_error_text(error);
}

// Appends each file in turn through `merger`, which reads a file once however often it is
// named and lets each go once its pages are over. `refused` names the file that could not
// be read.
core::pdf::CoreResult<void> append_files(core::pages::FileMerger& merger, const std::vector<std::filesystem::path>& files,
                                         std::size_t from, std::optional<std::string>& refused) {
    for (std::size_t i = from; i < files.size(); ++i) {
        const auto& path = files[i];
        // The opener passed here sets refused only when opening fails. A caller that gets an error
        // with refused still empty therefore knows that something other than reading a file went
        // wrong.
        auto appended = merger.append(path, [&]() -> core::pdf::CoreResult<core::pdf::PdfDocument> {
            auto one = core::pdf::open_pdf_file(path);
            if (!one) {
                refused = refusal(path, one.error());
                return std::unexpected(one.error());
            }
            return std::move(one->document);
        });
        // The first failure ends the run with the earlier files already appended to the document,
        // so the caller has to roll the document back or drop it.
        if (!appended) return appended;
    }
    return {};
}

}  // namespace

// There are two routes. With a document open, every file is appended to it as one edit. Without
// one, the first file is opened as the base, the others are appended to it, and the result is
// installed as a new unsaved document.
void merge_files(App& app, const std::vector<std::filesystem::path>& files) {
    std::optional<std::string> refused;
    if (app.active) {
        // A failed edit is put back from the bytes, so a file that cannot be read after
        // others were appended leaves the document as it was.
        auto done = apply_edit(app, Permission::Assemble, [&](core::pdf::PdfDocument& pdf) {
            // The open document may differ from its file: naming that file reads it.
            core::pages::FileMerger merger(pdf);
            return append_files(merger, files, 0, refused);
        });
        if (refused) set_error_status(app, *refused);
        if (done) set_status(app, fmt::format("{} file(s) appended.", files.size()));
        return;
    }
    if (files.empty()) {
        set_error_status(app, "Merging failed: nothing to merge");
        return;
    }
    auto first = core::pdf::open_pdf_file(files.front());
    if (!first) {
        set_error_status(app, refusal(files.front(), first.error()));
        return;
    }
    auto merged_all = core::pdf::guarded([&]() -> core::pdf::CoreResult<void> {
        // The base was just read from files.front(), so the merger is told its path, and appending
        // begins at index 1. For A, B, A the base is A and the loop appends B and then A again.
        core::pages::FileMerger merger(first->document, files.front());
        return append_files(merger, files, 1, refused);
    });
    if (!merged_all) {
        // A file that could not be opened has its own message in refused; other failures get the
        // general text. The half-built document goes away with `first`, as nothing has been
        // installed yet.
        set_error_status(app, refused ? *refused : "Merging failed: " + core::pdf::core_error_text(merged_all.error()));
        return;
    }
    core::pdf::OpenedPdf merged = std::move(*first);
    // The bytes are made here: the installer would otherwise take the first file's as read.
    core::pdf::CoreResult<view::Snapshot> bytes = std::unexpected(core::pdf::CoreError::internal());
    if (auto written = core::pdf::serialize_pdf(merged.document)) bytes = view::make_snapshot(std::move(*written));
    else bytes = std::unexpected(written.error());
    if (!tabs::install_document(app, std::move(merged), std::nullopt, false, nullptr, std::move(bytes))) return;
    // The name and the mark are set after install_document has succeeded, since app.active holds
    // the merged document only from then on. It counts as modified because it has not been saved
    // to a file yet.
    app.active->name = "Merged.pdf";
    app.active->modified = true;
    set_status(app, "Files merged. Use Save to write the new document.");
}

void split_document(App& app, const dialogs::SplitOptions& options, bool replace_agreed) {
    if (!app.active || !options.folder) return;
    auto prefix = dialogs::safe_prefix(options.prefix);
    if (!prefix) {
        set_error_status(app, "A file name cannot hold /, \\, .. or control characters.");
        return;
    }
    auto parts = dialogs::split_part_count(options, app.active->pages.size());
    if (!parts) {
        set_error_status(app, core::pdf::core_error_text(parts.error()));
        return;
    }
    if (*parts == 0) {
        set_error_status(app, std::string(dialogs::kNothingToSplit));
        return;
    }
    // All names are worked out up front, so one question can cover every clash and the job gets a
    // finished list. Parts are numbered from 1: three parts use k = 1, 2 and 3, and the total is
    // passed along with each.
    std::vector<std::filesystem::path> targets;
    for (std::size_t k = 1; k <= *parts; ++k)
        targets.push_back(*options.folder / core::pages::part_file_name(*prefix, k, *parts));
    if (!replace_agreed) {
        std::vector<std::filesystem::path> existing;
        std::error_code ec;
        for (const auto& target : targets)
            if (std::filesystem::exists(target, ec)) existing.push_back(target);
        if (!existing.empty()) {
            // No part has been written at this point. The dialog keeps a copy of the options,
            // which is enough to call this function again with replace_agreed true; the names are
            // then built anew.
            app.dialog() = dialogs::ReplaceFilesDialog{std::move(existing), options, std::nullopt};
            return;
        }
    }
    jobs::start_split(app, options, std::move(targets));
}

void open_merge_dialog(App& app) { app.dialog() = dialogs::MergeOptions{{}, app.active.has_value()}; }

void open_split_dialog(App& app) {
    dialogs::SplitOptions options;
    if (app.active) {
        options.prefix = dialogs::split_prefix(app.active->name);
        options.page_count = app.active->pages.size();
        // A starting folder comes only from a document whose path has a parent. Otherwise the
        // folder is left unset, and split_document does nothing until one is chosen.
        if (app.active->path && app.active->path->has_parent_path()) options.folder = app.active->path->parent_path();
    }
    app.dialog() = std::move(options);
}

// True means the answer belonged to this tool, even when it held no path and nothing was done;
// false leaves it for others to handle.
bool receive_answer(App& app, const native::DialogAnswer& answer) {
    using native::DialogPurpose;
    switch (answer.purpose) {
        case DialogPurpose::InsertPages:
            if (!answer.paths.empty()) insert_from_file(app, answer.paths.front());
            return true;
        case DialogPurpose::ExtractPages:
            // The pages are looked up when the answer arrives, so a selection changed while the
            // file dialog was open is the one saved.
            if (!answer.paths.empty()) extract_pages_to(app, answer.paths.front(), target_pages(app));
            return true;
        case DialogPurpose::MergeFiles:
            // The merge dialog may have been closed or replaced meanwhile; get_if then gives null
            // and the paths are dropped. Otherwise they go behind those already listed, so files
            // can be picked in several rounds.
            if (auto* merge = std::get_if<dialogs::MergeOptions>(&app.dialog()))
                merge->files.insert(merge->files.end(), answer.paths.begin(), answer.paths.end());
            return true;
        case DialogPurpose::SplitFolder:
            if (auto* split = std::get_if<dialogs::SplitOptions>(&app.dialog()); split && !answer.paths.empty())
                split->folder = answer.paths.front();
            return true;
        default:
            return false;
    }
}

void pages_tool(App& app, AccentPair accents) {
    const auto targets = target_pages(app);
    const std::size_t n = app.active ? app.active->pages.size() : 0;
    const std::string label = app.selected_pages.empty() ? fmt::format("Page {}", app.current_page + 1)
                                                         : fmt::format("{} selected", app.selected_pages.size());
    ImGui::AlignTextToFramePadding();
    ImGui::PushFont(widgets::semibold_font());
    ImGui::TextUnformatted(label.c_str());
    ImGui::PopFont();
    next();
    separator();
    next();
    auto edit = [&](auto&& change) {
        if (app.active) return apply_edit(app, Permission::Assemble, change).has_value();
        return false;
    };
    if (toolbar::ribbon_button(accents, 64, "", "Rotate left"))
        edit([&](core::pdf::PdfDocument& pdf) { return core::pages::rotate_pages(pdf, targets, -90); });
    next();
    if (toolbar::ribbon_button(accents, 63, "", "Rotate right"))
        edit([&](core::pdf::PdfDocument& pdf) { return core::pages::rotate_pages(pdf, targets, 90); });
    next();
    if (toolbar::ribbon_button(accents, 81, "Delete", "Delete the selected pages (Del)")) delete_selected_pages(app);
    next();
    // The edit runs only on a click, and the selection is cleared only if it succeeded. The
    // indices no longer fit then: with pages 0 and 2 duplicated, index 2 holds the old page 1.
    if (toolbar::ribbon_button(accents, 10, "Duplicate", "Insert a copy right after each selected page") &&
        edit([&](core::pdf::PdfDocument& pdf) { return duplicate_pages(pdf, targets); }))
        app.selected_pages.clear();
    next();
    // With pages 2 and 3 selected the drop gap is 1, which puts them before page 1. The condition
    // front() > 0 keeps the subtraction from wrapping on the first page.
    if (toolbar::enabled_ribbon_button(app.active && targets.front() > 0, accents, 40, "",
                                       "Move one place towards the start"))
        move_selected_pages(app, targets.front() - 1);
    next();
    // The gap is back() + 2 because back() + 1 is the gap right behind the selection, where a
    // single block would stay put. Of five pages with 1 and 2 selected, gap 4 gives 0, 3, 1, 2, 4.
    // The condition keeps the gap at n or less.
    if (toolbar::enabled_ribbon_button(app.active && targets.back() + 1 < n, accents, 62, "",
                                       "Move one place towards the end"))
        move_selected_pages(app, targets.back() + 2);
    next();
    separator();
    next();
    if (toolbar::ribbon_button(accents, 24, "Blank page", "Add an empty page after the selection") && app.active) {
        const auto records = app.active->pages;
        edit([&](core::pdf::PdfDocument& pdf) { return add_blank_page(pdf, targets.back(), records); });
    }
    next();
    if (toolbar::ribbon_button(accents, 86, "From file", "Add the pages of another PDF after the selection") &&
        app.file_dialogs)
        app.file_dialogs->show_with(native::DialogPurpose::InsertPages,
                                    native::zenity_open_one_arguments(native::pdf_filter()));
    next();
    if (toolbar::ribbon_button(accents, 20, "Extract", "Save the selected pages as a new PDF") && app.file_dialogs)
        app.file_dialogs->show_with(native::DialogPurpose::ExtractPages,
                                    native::zenity_save_arguments(native::pdf_filter(), "Extracted pages.pdf", std::nullopt));
    next();
    separator();
    next();
    // No page is changed here. The button switches the view to crop mode and brings the first
    // target into sight at whole-page fit, ready for the drag.
    if (toolbar::ribbon_button(accents, 11, "Crop", "Cut away the margins of a page")) {
        app.tool = Tool::View;
        app.tool_mode = ToolMode::CropPages;
        reset_tool(app);
        app.scroll_request = ScrollRequest{targets.front(), 0};
        app.fit_mode = FitMode::Page;
        app.current_page = targets.front();
        set_status(app, "Drag over the part of the page you want to keep.");
    }
    next();
    ImGui::AlignTextToFramePadding();
    ImGui::Checkbox("all pages alike", &app.crop_all_pages);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Crop every page the same way");
    next();
    if (toolbar::ribbon_button(accents, 83, "Undo crop", "Show the full page again"))
        edit([&](core::pdf::PdfDocument& pdf) { return remove_crop(pdf, targets); });
    next();
    separator();
    next();
    if (toolbar::ribbon_button(accents, 73, "Split", "Save this document as several files")) open_split_dialog(app);
    next();
    if (toolbar::ribbon_button(accents, 46, "Merge", "Append other PDF files to this document")) open_merge_dialog(app);
    next();
    if (toolbar::ribbon_button(accents, 67, "Select all", "Select every page (Ctrl+A)")) {
        // Cleared first so that no page is listed twice. With no document n is 0 and the selection
        // ends up empty.
        app.selected_pages.clear();
        for (std::size_t i = 0; i < n; ++i) app.selected_pages.push_back(i);
    }
}

}  // namespace ui::pages
