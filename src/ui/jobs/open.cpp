#include "ui/jobs/open.hpp"

#include "core/base/utf.hpp"
#include "core/esign/signature.hpp"
#include "core/pages/pages.hpp"
#include "core/render/render.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/jobs/convert_job.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/tabs/tabs.hpp"

namespace ui::jobs {

void open_file_by_kind(App& app, const std::filesystem::path& path) {
    if (auto tab = tabs::find_open_tab(app, path)) {
        if (*tab == app.active_tab) {
            // Opened again from the home page: show it to read.
            if (app.tool == Tool::Home) {
                app.tool = Tool::View;
                reset_tool(app);
            }
            return;
        }
        tabs::switch_tab(app, *tab);
        return;
    }
    if (app.job || std::holds_alternative<dialogs::PasswordDialog>(app.dialog())) {
        app.pending_opens.push_back(path);
        return;
    }
    open_prepared(app, prepare_pdf(path));
}

PreparedPdf prepare_pdf(std::filesystem::path path, bool pages_later,
                        std::optional<core::pdf::CoreResult<view::Snapshot>> read_before,
                        const TreeWordSource& tree_word) {
    // Read once: the parsers, the renderer and the tab all share this one buffer.
    core::pdf::CoreResult<view::Snapshot> bytes = std::unexpected(core::pdf::CoreError::internal());
    if (read_before && (!*read_before || **read_before)) bytes = std::move(*read_before);
    else bytes = core::pdf::read_shared_bytes(path);
    PreparedPdf prepared{std::move(path), std::move(bytes)};
    if (!prepared.file_bytes) return prepared;
    prepared.identity = core::pdf::identify_file(prepared.path, **prepared.file_bytes);
    // What a save of this file killed on its way left beside it goes now.
    (void)core::pdf::remove_stale_temporaries(prepared.path);
    const std::string name = jobs::path_display_name(prepared.path);
    auto kind = core::ebook::decide_kind(**prepared.file_bytes, name);
    std::string lower = name;
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    // A refused file named .pdf is still tried as a PDF: its header may lie past the sniff.
    if (!kind && lower.ends_with(".pdf")) kind = core::ebook::ImportKind::Pdf;
    prepared.kind = kind;
    if (!kind || *kind != core::ebook::ImportKind::Pdf) return prepared;
    std::optional<core::render::PageTreeWord> word;
    auto tree_sound = [&] { return (word = tree_word()).has_value(); };
    auto got = pages_later && tree_word ? core::render::open_or_repair(*prepared.file_bytes, tree_sound)
                                        : core::render::open_or_repair(*prepared.file_bytes);
    if (!got) {
        prepared.opened = std::unexpected(got.error());
    } else {
        prepared.repaired = got->repaired != nullptr;
        prepared.tree_unchecked = got->tree_unchecked;
        prepared.opened = std::move(got->opened);
    }
    if (*prepared.opened) prepared.serialised = core::pdf::serialize_opened_pdf((*prepared.opened)->document);
    if (!prepared.serialised || !*prepared.serialised) return prepared;
    core::pdf::PdfDocument& document = (*prepared.opened)->document;
    // The first page shows before the signature check, as before the full page list.
    if (prepared.tree_unchecked) {
        // The object model reads the page itself: its numbers as it holds them, and without
        // reading its parents when the renderer saw none holding a box or a turn.
        const core::pdf::PageGeometry first = word->parents_hold_geometry
                                                  ? core::pdf::page_geometry(document, word->first_page)
                                                  : core::pdf::own_page_geometry(document, word->first_page);
        prepared.facts = view::OpeningFacts{core::pdf::PageList(word->pages, first), {}, {}};
        prepared.pages_provisional = true;
        return prepared;
    }
    if (pages_later)
        if (auto pages = core::pages::provisional_pages(document)) {
            prepared.facts = view::OpeningFacts{std::move(*pages), {}, {}};
            prepared.pages_provisional = true;
            return prepared;
        }
    prepared.signed_file = core::esign::rewrite_breaks_signatures(document);
    // The model the tab keeps would hold every page of a long file parsed for as long as it
    // is open, and the page tree's root the checks above read: a file kept as it came is
    // read on this parse and kept as a fresh one. One that was written out anew has had every
    // object parsed already. The fresh parse comes first, below the heap of this one, which
    // can then be handed back.
    auto unread = core::pdf::unread_parse(document);
    prepared.facts = view::opening_facts(document);
    if (unread) document = std::move(*unread);
    return prepared;
}

void open_prepared(App& app, PreparedPdf prepared) {
    auto& bytes = prepared.file_bytes;
    if (!bytes) {
        set_error_status(app, "Cannot open " + core::base::utf8_sanitise(prepared.path.string()) + ": " +
                                  core::pdf::core_error_text(bytes.error()));
        return;
    }
    const std::string name = jobs::path_display_name(prepared.path);
    auto& kind = *prepared.kind;
    if (!kind) {
        set_error_status(app, "Cannot open " + name + ". " + core::pdf::core_error_text(kind.error()));
        return;
    }
    if (*kind != core::ebook::ImportKind::Pdf) {
        jobs::start_conversion(app, prepared.path, *kind, std::string(**bytes));
        return;
    }
    auto& opened = *prepared.opened;
    if (!opened) {
        if (opened.error().kind == core::pdf::CoreErrorKind::PasswordRequired ||
            opened.error().kind == core::pdf::CoreErrorKind::WrongPassword) {
            dialogs::PasswordDialog ask{prepared.path, std::move(*bytes)};
            ask.identity = prepared.identity;
            app.dialog() = std::move(ask);
            return;
        }
        set_error_status(app, "Cannot open " + name + ": " + core::pdf::core_error_text(opened.error()));
        return;
    }
    // The damaged bytes are no base for an incremental update of the repaired document.
    view::Snapshot file_bytes;
    if (!prepared.repaired) file_bytes = std::move(*bytes);
    const bool installed = tabs::install_document(app, std::move(*opened), prepared.path, false, std::move(file_bytes),
                                                  std::move(prepared.serialised), std::move(prepared.facts),
                                                  prepared.pages_provisional, prepared.signed_file,
                                                  prepared.tree_unchecked, std::move(prepared.early_parse));
    if (installed) app.active->on_disk = prepared.identity;
    if (installed && prepared.repaired) set_status_text(app, core::render::kRepairedNotice);
}

}  // namespace ui::jobs
