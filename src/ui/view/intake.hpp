// A document's workers as the view holds them: the record started with its render thread
// (and reader), and the UI's end that turns their answers into textures and text layers.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"
#include "ui/shell/shell.hpp"
#include "ui/view/view.hpp"
#include "ui/worker/worker.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace ui::view {

// The record of a newly opened document: serialised, its pages read, its render thread
// started and sent the bytes as generation 1. Fails with the serialiser's error, or when the
// system refuses the thread: that open fails and everything else goes on.
// With `read_scans` the background reader is started too and given the bytes.
core::pdf::CoreResult<Document> new_document(core::pdf::PdfDocument pdf, std::optional<std::filesystem::path> path,
                                              std::string name, shell::RepaintHandle repaint, bool read_scans,
                                              core::threads::Starter start = core::threads::spawn);
// The same from a record already made (or the error of making it). `early`, a parse of the
// same bytes made at start-up, goes to the render thread with them (`worker::OpenRequest`).
core::pdf::CoreResult<Document> new_document(core::pdf::CoreResult<Document> doc, shell::RepaintHandle repaint,
                                              bool read_scans, core::threads::Starter start = core::threads::spawn,
                                              std::optional<core::threads::Receiver<worker::EarlyParse>> early = {});

// Takes in, without waiting, every answer the render thread has sent: images become
// textures of the current generation, text layers go to the caches, a failure is kept once.
// Called once per frame before any panel is drawn (it also starts the frame of the
// document's texture caches); takes in the reader's answers first.
void receive_rendered(Document& doc, shell::Shell& shell);

// The page read ahead and held as pixels, made into its texture once it is among the pages in
// view, [first, last]: written into the texture of a page the view is leaving (outside
// `kept`, not shown in this frame) where the window layer can, else into a new one. Called
// before the pages are painted and before those no longer kept are let go.
void show_held_page(Document& doc, shell::Shell& shell, std::uint64_t first, std::uint64_t last,
                    std::pair<std::uint64_t, std::uint64_t> kept = {0, ~std::uint64_t{0}});

// The reader's answers: words per page (merged into cached text layers), the reason the
// engine cannot be used, and bytes it cannot read (every page answered without words).
void receive_scan_words(Document& doc);

}  // namespace ui::view
