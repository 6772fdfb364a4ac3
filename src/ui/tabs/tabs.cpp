#include "ui/tabs/tabs.hpp"

#include "core/base/utf.hpp"
#include "core/esign/signature.hpp"
#include "core/fonts/fonts.hpp"
#include "core/formscript/runner.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"
#include "ui/app.hpp"
#include "ui/editing/commit.hpp"
#include "ui/editing/form_commands.hpp"
#include "ui/view/find_state.hpp"
#include "ui/view/intake.hpp"
#include "ui/worker/worker.hpp"

#include <malloc.h>

#include <chrono>

namespace ui::tabs {
namespace {

std::string display_name(const std::optional<std::filesystem::path>& path) {
    if (!path) return "Untitled.pdf";
    auto name = path->filename();
    return core::base::utf8_sanitise(name.empty() ? path->native() : name.native());
}

void reset_interaction(App& app) {
    app.selected_pages.clear();
    app.acting_signer.reset();
}

void name_script_problems(App& app, std::vector<std::string> problems) {
    if (problems.empty()) return;
    std::string text;
    for (const auto& message : problems) text += (text.empty() ? "" : "\n") + message;
    set_error_status(app, std::move(text));
}

}  // namespace

bool is_same_file(const std::filesystem::path& to_open, const std::filesystem::path& open) {
    if (same_path_components(to_open, open)) return true;
    std::error_code ec;
    auto resolved_open = std::filesystem::canonical(open, ec);
    if (ec) return false;
    auto resolved = std::filesystem::canonical(to_open, ec);
    return !ec && same_path_components(resolved, resolved_open);
}

std::optional<std::size_t> find_open_tab(const App& app, const std::filesystem::path& path) {
    auto same = [&](const view::Document& doc) { return doc.path && is_same_file(path, *doc.path); };
    if (app.active && same(*app.active)) return app.active_tab;
    for (std::size_t i = 0; i < app.parked.size(); ++i)
        if (same(app.parked[i].document)) return i < app.active_tab ? i : i + 1;
    return std::nullopt;
}

ParkedTab park_active(App& app) {
    // A form test belongs to the tab in view: its entries go before the tab is parked.
    editing::leave_form_test(app, false);
    app.field_properties.reset();
    app.radio_group.reset();
    view::Document& doc = *app.active;
    // A parked tab keeps only the images around its current page.
    view::evict_far_textures(doc, app.current_page, app.current_page);
    ParkedTab tab{std::move(static_cast<TabView&>(app)), std::move(doc)};
    tab.tool = app.tool;
    tab.tool_mode = app.tool_mode;
    tab.tool_variant = app.tool_variant;
    if (app.comparison) tab.comparison = std::move(*app.comparison);
    app.comparison.reset();
    app.comparison_shown = false;
    app.active.reset();
    app.selected_pages.clear();
    return tab;
}

void close_document(App& app) {
    editing::leave_form_test(app, false);
    app.field_properties.reset();
    app.radio_group.reset();
    app.active.reset();
    app.field_editor.reset();
    app.paragraph_editor.reset();
    app.comparison.reset();
    app.comparison_shown = false;
    app.job.reset();
    reset_interaction(app);
    app.current_page = 0;
    app.scroll_request = ScrollRequest{0, 0};
    app.fit_mode = FitMode::Width;
    app.status.reset();
    app.request_signer = 0;
    app.form_design = false;
    app.document_open = false;
    app.tool = Tool::Home;
    app.tool_mode = ToolMode::Select;
    app.tool_variant = 0;
    reset_tool(app);
    app.find() = view::fresh_find_state(std::move(app.find().query));
}

void let_font_configuration_rest(App& app) {
    const auto due = core::fonts::let_configuration_go_after(kFontConfigurationRest);
    // Asked once for each time it falls due, not in every frame until then.
    if (!due || app.font_configuration_due == due) return;
    app.font_configuration_due = due;
    app.repaint.request_repaint_after(
        std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now()));
}

bool install_document(App& app, core::pdf::OpenedPdf opened, std::optional<std::filesystem::path> path,
                      bool opened_with_password, view::Snapshot file_bytes,
                      std::optional<core::pdf::CoreResult<view::Snapshot>> serialised,
                      std::optional<view::OpeningFacts> facts,
                      bool pages_provisional, std::optional<bool> signed_file, bool tree_unchecked,
                      std::optional<core::threads::Receiver<worker::EarlyParse>> early_parse) {
    const bool encrypted = opened.was_encrypted;
    // A file named relatively (on the command line) is kept by its absolute path: it is shown,
    // copied and handed to other programs, whose working folder is not ours.
    if (path && !path->empty() && path->is_relative()) {
        std::error_code error;
        if (auto absolute = std::filesystem::absolute(*path, error); !error) path = absolute.lexically_normal();
    }
    if (!serialised) serialised = core::pdf::serialize_opened_pdf(opened.document);
    std::optional<core::pdf::PageList> pages;
    if (facts) pages = std::move(facts->pages);
    auto record = view::document_record(std::move(opened.document), display_name(path), path, std::move(*serialised),
                                        std::move(pages));
    auto doc = view::new_document(std::move(record), app.repaint, app.settings.read_scans, app.start_thread,
                                  std::move(early_parse));
    if (!doc) {
        set_error_status(app, "Cannot open the document: " + core::pdf::core_error_text(doc.error()));
        return false;
    }
    if (facts) {
        doc->page_objects = std::move(facts->page_objects);
        doc->form_field_list = std::move(facts->form_fields);
    }
    std::optional<std::string_view> notice;
    if (encrypted) {
        // The file's own encryption is carried over by later saves, passwords and all;
        // without its permissions password its permissions bind while it is open.
        doc->kept_encryption = opened.encryption;
        if (!opened.full_access) {
            doc->restrictions = opened.permissions;
            if (!opened_with_password) notice = kRestrictionsNotice;
        }
    }
    doc->pages_provisional = pages_provisional && facts;
    doc->page_list_wanted = doc->pages_provisional && core::pages::form_or_opening_scripts(doc->pdf);
    doc->tree_unchecked = tree_unchecked;
    if (signed_file)
        doc->signed_file = *signed_file;
    else if (doc->pages_provisional)
        doc->signatures_unchecked = true;  // asked once the first page is on screen
    else
        doc->signed_file = core::esign::rewrite_breaks_signatures(doc->pdf);
    if (app.active) {
        auto tab = park_active(app);
        app.parked.insert(app.parked.begin() + static_cast<std::ptrdiff_t>(std::min(app.active_tab, app.parked.size())),
                          std::move(tab));
    }
    app.active_tab = app.parked.size();
    close_document(app);
    if (file_bytes && !encrypted && doc->signatures_unchecked) doc->unchecked_bytes = std::move(file_bytes);
    if (file_bytes && !encrypted && doc->signed_file) doc->opened_bytes = std::move(file_bytes);
    // A signed protected file is kept as opened too: its updates are written with its own
    // encryption, so saving keeps its signatures.
    if (encrypted && doc->signed_file && doc->kept_encryption) doc->opened_bytes = doc->kept_encryption->bytes;
    if (path) {
        auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
        // The first page need not wait for the disk.
        if (remember_recent_file(app.settings, *path, now.count()))
            write_settings_in_background(app.settings, app.settings_file);
    }
    app.active = std::move(*doc);
    app.document_open = true;
    bool task = app.pending_tool < TOOL_COUNT;
    app.tool = task ? static_cast<Tool>(app.pending_tool) : Tool::View;
    app.pending_tool = NO_TOOL;
    app.selection = NoSelection{};
    app.tool_mode = task ? default_mode(app.tool) : ToolMode::Select;
    app.tool_variant = 0;
    reset_tool(app);
    if (app.pending_design) app.form_design = true;
    app.pending_design = false;
    if (notice) set_status_text(app, *notice);
    // Scripts the form cannot run are named now rather than at the first field filled (or
    // as soon as the later facts have them).
    if (!app.active->pages_provisional)
        name_script_problems(app, facts ? std::move(facts->script_problems) : core::formscript::run_compile_check(app.active->pdf));
    return true;
}

namespace {

// The slow road of opening, for a document that was shown on the renderer's word for its page
// tree when the object model's reading of it disagrees: what opening the file would have given.
void reopen_with_its_tree(App& app) {
    view::Document& doc = *app.active;
    const std::optional<std::filesystem::path> path = doc.path;
    const std::string name = doc.name;
    // Nothing has changed the bytes: edits are refused until now.
    view::Snapshot file = doc.bytes;
    app.active.reset();
    auto got = core::render::open_or_repair(file);
    if (!got) {
        close_document(app);
        set_error_status(app, "Cannot open " + name + ": " + core::pdf::core_error_text(got.error()));
        return;
    }
    const bool repaired = got->repaired != nullptr;
    // The damaged bytes are no base for an incremental update of the repaired document.
    if (install_document(app, std::move(got->opened), path, false, repaired ? nullptr : std::move(file)) && repaired)
        set_status_text(app, core::render::kRepairedNotice);
}

}  // namespace

void notice_changed_on_disk(App& app) {
    if (!app.active || !app.active->path || !app.active->on_disk) return;
    view::Document& doc = *app.active;
    if (doc.change_told_for == doc.on_disk || app.clock < doc.disk_looked_at + 1.0) return;
    doc.disk_looked_at = app.clock;
    // The system's facts alone: the digest of a young file would read all of it every second.
    core::pdf::FileIdentity facts = *doc.on_disk;
    facts.digest.reset();
    if (core::pdf::is_same_file(*doc.path, facts)) return;
    doc.change_told_for = doc.on_disk;
    set_status(app, core::pdf::changed_file_text(*doc.path) + " A save asks before writing over it.");
}

void check_signatures_after_first_page(App& app) {
    if (app.active && app.active->tree_reopen) return reopen_with_its_tree(app);
    if (!app.active || !app.active->signatures_unchecked) return;
    // After the frame that showed the page in view (which `confirm_page_list` counts).
    if (app.active->pages_provisional && app.active->provisional_frames == 0) return;
    // A long plain file left alone is not read through for signatures: what could act on one
    // (a click, a key, a save, the signatures panel) asks first, as does the page list when
    // something wants it. A form, where signatures live, is asked at once.
    if (app.active->pages_provisional && !app.active->page_list_wanted) {
        if (!view::check_page_tree(*app.active)) reopen_with_its_tree(app);
        return;
    }
    view::check_signatures(*app.active);
    if (app.active->tree_reopen) reopen_with_its_tree(app);
}

void confirm_page_list(App& app, shell::Shell& shell) {
    if (!app.active || !app.active->pages_provisional) return;
    view::Document& doc = *app.active;
    // The frame that shows the page in view goes out first; this one follows at once.
    const bool page_shown = doc.render_error || doc.page_textures.find(app.current_page);
    if (!page_shown) return;  // its image's arrival asks for the frame
    if (doc.provisional_frames++ == 0) {
        shell.request_repaint();
        return;
    }
    // A long file left alone is shown from the tree's word alone: reading every page costs a
    // second's work and a parse of the whole file that nothing shown needs.
    if (!doc.page_list_wanted) return;
    std::optional<view::OpeningFacts> read;
    if (!doc.page_list_read) {
        // Read on a parse of its own: on a long file this is a second's work, and the window
        // goes on answering meanwhile.
        auto [sender, receiver] = core::threads::make_channel<view::PageListRead>();
        auto body = [bytes = doc.bytes, repaint = app.repaint, sender = std::move(sender)]() mutable {
            view::PageListRead read;
            // Parsed first, so that it lies below the facts' parse in this thread's heap, which
            // can then be handed back.
            if (auto unread = view::open_snapshot(bytes)) read.unread_model = std::move(*unread);
            if (auto copy = view::open_snapshot(bytes); copy) read.facts = view::opening_facts(*copy);
            // The parse held every page's objects; without this its heap stays with the process.
            malloc_trim(0);
            (void)sender.send(std::move(read));
            repaint.request_repaint();
        };
        if (app.start_thread(core::threads::ThreadKind::Document, "page list", std::move(body))) {
            doc.page_list_read = std::move(receiver);
            doc.page_list_generation = doc.generation;
            return;
        }
    } else {
        std::optional<view::PageListRead> answer;
        const core::threads::Received state = doc.page_list_read->try_receive(answer);
        if (state == core::threads::Received::Empty) return;
        doc.page_list_read.reset();
        // The bytes changed meanwhile: the next frame reads theirs.
        if (doc.page_list_generation != doc.generation) {
            shell.request_repaint();
            return;
        }
        if (answer) {
            read = std::move(answer->facts);
            if (answer->unread_model) view::adopt_unread_model(doc, std::move(*answer->unread_model));
        }
    }
    doc.pages_provisional = false;
    if (!read) {
        // No worker, or its parse failed: read here as before.
        read = view::opening_facts(view::reading_model(doc));
        view::count_pages_read(doc, read->pages.size());
    }
    view::OpeningFacts& facts = *read;
    doc.page_objects = std::move(facts.page_objects);
    doc.page_numbers.clear();
    doc.form_field_list = std::move(facts.form_fields);
    if (facts.pages != doc.pages) {
        doc.pages = std::move(facts.pages);
        if (app.current_page >= doc.pages.size()) app.current_page = doc.pages.empty() ? 0 : doc.pages.size() - 1;
    }
    name_script_problems(app, std::move(facts.script_problems));
    view::release_reader(doc);  // held for this parse's end; the first page is shown
}

void restore_parked_tab(App& app, ParkedTab tab) {
    app.active = std::move(tab.document);
    app.document_open = true;
    static_cast<TabView&>(app) = std::move(static_cast<TabView&>(tab));
    app.tool = tab.tool;
    app.tool_mode = tab.tool_mode;
    app.tool_variant = tab.tool_variant;
    app.comparison = std::move(tab.comparison);
    app.comparison_shown = app.comparison.has_value();
    app.selection = NoSelection{};
    app.find() = view::fresh_find_state(std::move(app.find().query));
    app.page_number_text = std::to_string(app.current_page + 1);
    app.scroll_request.reset();
    app.scroll_restore = app.scroll_offset;
}

void switch_tab(App& app, std::size_t position) {
    if (position == app.active_tab || position > app.parked.size() || !app.active) return;
    if (app.job) {
        set_status_text(app, kWaitForTask);
        return;
    }
    // The value being typed stays with the document it was typed into.
    if (!editing::commit_open_editors(app)) return;
    std::size_t index = position > app.active_tab ? position - 1 : position;
    ParkedTab chosen = std::move(app.parked[index]);
    app.parked.erase(app.parked.begin() + static_cast<std::ptrdiff_t>(index));
    std::size_t at = position < app.active_tab ? app.active_tab - 1 : app.active_tab;
    auto tab = park_active(app);
    app.parked.insert(app.parked.begin() + static_cast<std::ptrdiff_t>(std::min(at, app.parked.size())),
                      std::move(tab));
    app.active_tab = position;
    restore_parked_tab(app, std::move(chosen));
}

}  // namespace ui::tabs
