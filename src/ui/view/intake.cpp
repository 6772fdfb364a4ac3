/*
 * Starts the render thread for a document record, ties the two together with three channels, and
 * later drains the background reader's replies into that record. Opening must finish the channel
 * hookup before the first request goes out, and a reader, if wanted, is started after that.
 * Draining works on the same record: it updates the scan answers, the set of outstanding requests
 * and the cached text layers together, so they stay in step.
 */
#include "ui/view/intake.hpp"

#include <cstring>

namespace ui::view {

core::pdf::CoreResult<Document> new_document(core::pdf::PdfDocument pdf, std::optional<std::filesystem::path> path,
                                              std::string name, shell::RepaintHandle repaint, bool read_scans,
                                              core::threads::Starter start) {
    return new_document(document_record(std::move(pdf), std::move(name), std::move(path)), std::move(repaint),
                        read_scans, start);
}

// The reader is started held back: it gets the bytes only when `release_reader` runs. `start`
// serves both threads, and `repaint` is copied into the render thread's closure because the reader
// needs it afterwards.
core::pdf::CoreResult<Document> new_document(core::pdf::CoreResult<Document> doc, shell::RepaintHandle repaint,
                                              bool read_scans, core::threads::Starter start,
                                              std::optional<core::threads::Receiver<worker::EarlyParse>> early) {
    // Checked before any channel or thread exists, so a failed record leaves nothing to undo.
    if (!doc) return std::unexpected(doc.error());
    auto [request_sender, request_receiver] = core::threads::make_channel<worker::RenderRequest>();
    auto [reply_sender, reply_receiver] = core::threads::make_channel<worker::RenderReply>();
    auto [spent_sender, spent_receiver] = core::threads::make_channel<worker::SpentPixels>();
    auto started = start(core::threads::ThreadKind::Document, std::string(worker::kRenderThreadName),
                         [requests = std::move(request_receiver), replies = std::move(reply_sender), repaint,
                          spent = std::move(spent_receiver)]() mutable {
                             worker::render_thread(std::move(requests), std::move(replies), std::move(repaint), std::move(spent));
                         });
    // Without its render thread the document could never be shown: this open fails, the
    // program and the other tabs go on.
    if (!started)
        return std::unexpected(
            core::pdf::CoreError::internal(std::string("cannot start the render thread: ") + std::strerror(started.error().code)));
    // The document keeps the opposite ends of those moved into the thread. They must be in place
    // before the send below, which puts the open request ahead of any page request.
    doc->render_channel = worker::RenderChannel{std::move(request_sender), std::move(reply_receiver), std::move(spent_sender)};
    (void)doc->render_channel.requests.send(worker::OpenRequest{doc->generation, doc->bytes, std::move(early)});
    // A reader the system refuses leaves scanned pages unread; the document opens all the same.
    if (read_scans) set_reader(*doc, true, repaint, start, true);
    return doc;
}

void receive_scan_words(Document& doc) {
    if (!doc.reader) return;
    std::optional<reader::ReaderReply> reply;
    while (doc.reader && doc.reader->replies.try_receive(reply) == core::threads::Received::Value) {
        if (auto* page = std::get_if<reader::ReaderPage>(&*reply)) {
            // Skipped before the erase, so an answer about older bytes cannot clear a request
            // still pending for the current ones.
            if (page->generation != doc.generation) continue;
            doc.scan_requested.erase(page->page);
            // Taken off before the new answer is stored, so a page answered twice counts once: 1,
            // then 0, then 1 again, or 0 if the new answer has no words.
            if (doc.scan_words.words(page->page)) --doc.scan_words_found;
            doc.scan_words.set(page->page, page->words);
            if (page->words) ++doc.scan_words_found;
            // Merged from the raw layer, not the merged one, so words from an earlier answer do
            // not pile up.
            if (auto raw = doc.raw_text_layers.find(page->page); raw != doc.raw_text_layers.end())
                doc.text_layers.insert_or_assign(page->page, merge_scan_words(doc, page->page, raw->second));
        } else if (auto* unavailable = std::get_if<reader::ReaderUnavailable>(&*reply)) {
            doc.scan_notice = std::move(unavailable->text);
        } else if (auto* unreadable = std::get_if<reader::ReaderUnreadable>(&*reply)) {
            if (unreadable->generation != doc.generation) continue;
            // No page will get words: answer them all, so that nothing waits for the reader.
            for (std::uint64_t p = 0; p < doc.pages.size(); ++p)
                if (!doc.scan_words.contains(p)) doc.scan_words.set(p, nullptr);
            // Pages now marked as answered are refused by `request_scan_words`, so this set does
            // not refill for them.
            doc.scan_requested.clear();
        }
    }
}

}  // namespace ui::view
