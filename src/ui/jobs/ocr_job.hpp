// The text recognition job: the "ocr" thread reads the chosen pages of a snapshot of the
// document and sends each page's words; when it has finished they are written into the
// document as invisible text in one undoable edit.
#pragma once

#include "core/ocr/ocr.hpp"
#include "core/pages/pages.hpp"
#include "core/render/render.hpp"
#include "core/threads/channel.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/shell/shell.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui {
struct App;
}

namespace ui::jobs {

struct OcrJobInput {
    core::threads::Sender<OcrJobMessage> sender;
    std::vector<std::uint64_t> pages;  // in the order to read them
    core::pdf::PageList geometries;  // one per page of the document
    std::optional<std::string> language;  // a language tag; none: the user's languages
    worker::SharedBytes bytes;
    CancelFlag cancel;
    shell::RepaintHandle repaint;
    bool skip_pages_with_text = true;
};

inline constexpr std::string_view kOcrStoppedUnexpectedly = "text recognition stopped unexpectedly";

// Whether a page needs reading, from its pictures and content and its text layer; a page the
// object model does not have (none) counts as one without content.
bool page_needs_reading(core::pdf::PdfDocument& doc, std::optional<core::pdf::ObjectId> page,
                        const core::render::PageText& text);

// The body of the "ocr" thread: one OcrPageRead or OcrSkipped per page reached, then exactly
// one OcrFailed or OcrFinished, each followed by a repaint request.
void ocr_job(OcrJobInput input);

// Starts the thread on the active document's current snapshot. Nothing without a document,
// or (with the notice "Could not start text recognition.") when the thread cannot start.
std::optional<Job> start_ocr(App& app, std::vector<std::uint64_t> pages, std::optional<std::string> language,
                             bool skip_pages_with_text);

// Writes the words read into the active document as invisible text, one edit; the number of
// words written, or nothing (the edit showed why) without a document or on failure.
std::optional<std::uint64_t> apply_edit_add_ocr_text(App& app, const std::vector<OcrPageRead>& pages);

}  // namespace ui::jobs
