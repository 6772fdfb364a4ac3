// Opening a file by its content: a PDF into a tab of its own (a password asked for first
// when it needs one), every other kind it can read through the conversion job.
#pragma once

#include "core/ebook/kind.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"
#include "core/render/render.hpp"
#include "ui/view/view.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ui {
struct App;
}

namespace ui::jobs {

// Opens any file by its content: shows its tab when it is already open, queues it while a
// job runs or a password is being asked for, asks for a password when a PDF needs one, and
// hands every other kind it can read to the conversion job.
void open_file_by_kind(App& app, const std::filesystem::path& path);

// A file read, its kind decided and, for a PDF, parsed and serialised: the part of opening
// that needs no App, so that it can run on a worker (the file named on the command line,
// while the window starts). Its result is handed over whole to `open_prepared` on the UI
// thread.
struct PreparedPdf {
    std::filesystem::path path;
    core::pdf::CoreResult<view::Snapshot> file_bytes;
    std::optional<core::pdf::CoreResult<core::ebook::ImportKind>> kind;  // when the file was read
    std::optional<core::pdf::CoreResult<core::pdf::OpenedPdf>> opened;      // when it is a PDF
    std::optional<core::pdf::CoreResult<view::Snapshot>> serialised;   // when it was parsed
    std::optional<view::OpeningFacts> facts;                           // when it was serialised
    bool pages_provisional = false;  // `facts` is the page tree's word, with no script check
    bool repaired = false;           // `opened` was read from the renderer's repair of the file
    // Whether a rewrite of `opened` would break signatures: it reads every object, which on a
    // long file would hold back the first frame were the window's thread to ask. Not asked
    // with `pages_provisional`: the tab asks once the first page is on screen.
    std::optional<bool> signed_file;
    // The page tree was taken on the renderer's word and not read (see `view::check_page_tree`).
    bool tree_unchecked = false;
    // The file as its bytes were read.
    std::optional<core::pdf::FileIdentity> identity;
    // The renderer's parse of the same bytes made while the window started, for the tab's
    // render thread (`worker::EarlyParse`).
    std::optional<core::threads::Receiver<worker::EarlyParse>> early_parse;
};
// The renderer's word on the file's page tree, waited for; none when it gave none.
using TreeWordSource = std::function<std::optional<core::render::PageTreeWord>()>;
// With `pages_later`, a page tree that states its count is not read page by page here: `facts`
// then holds `core::pages::provisional_pages` (and the tab reads the rest once it is shown).
// `bytes`, when given, is the file as another worker already read it (or why it could not).
// With `pages_later` and a word from `tree_word` on a file that opens as it is, the page tree
// is not read at all: `facts` holds that word's count of its first page, and the tab checks the
// tree once the first page is on screen, before anything acts on the document.
PreparedPdf prepare_pdf(std::filesystem::path path, bool pages_later = false,
                        std::optional<core::pdf::CoreResult<view::Snapshot>> bytes = std::nullopt,
                        const TreeWordSource& tree_word = {});

// `open_file_by_kind` after its reading, parsing and serialising were done by `prepare_pdf`.
void open_prepared(App& app, PreparedPdf prepared);

}  // namespace ui::jobs
