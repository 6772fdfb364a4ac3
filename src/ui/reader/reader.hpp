// The background reader of scanned pages: the "reader" thread of a document finds the pages
// that are pictures rather than text, recognises their words and sends them back, so that
// they can be found, selected and copied. The document itself is never changed; the words
// live in the document's caches. Pages the view asks for are read first.
#pragma once

#include "core/ocr/ocr.hpp"
#include "core/pages/pages.hpp"
#include "core/render/render.hpp"
#include "core/threads/threads.hpp"
#include "core/threads/channel.hpp"
#include "ui/shell/shell.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ui::reader {

using SharedBytes = core::pdf::SharedBytes;

using PageObjects = std::shared_ptr<const std::vector<core::pdf::ObjectId>>;

// With bytes: the version to read, from `page`. Without: read `page` of this generation next.
// Either way the reader reads the page and a window of pages around it, then waits: the view
// asks for what it shows, and a long file is never read through unless `whole` asks for all
// of its pages (an export that writes the words of every page).
// `pages`, when given, are the page objects of these very bytes, as the window read them:
// walking the page tree again would parse every page of a long file at once.
struct ReaderRequest {
    SharedBytes bytes;
    std::uint64_t generation = 0;
    std::uint64_t page = 0;
    PageObjects pages = nullptr;
    bool whole = false;
};

// One page visited; `words` is null when the page has none to offer.
struct ReaderPage {
    std::uint64_t generation = 0;
    std::uint64_t page = 0;
    core::ocr::SharedScanWords words;
};
// The engine cannot be used; sent at most once.
struct ReaderUnavailable {
    std::string text;
};
// These bytes cannot be opened: no page of this generation will get words.
struct ReaderUnreadable {
    std::uint64_t generation = 0;
};
using ReaderReply = std::variant<ReaderPage, ReaderUnavailable, ReaderUnreadable>;

struct ReaderChannel {
    core::threads::Sender<ReaderRequest> requests;
    core::threads::Receiver<ReaderReply> replies;
};

inline constexpr std::string_view kReaderThreadName = "reader";
// How much lower than the window the reader runs: added to its nice value. Pages nobody waits
// for (the window around an asked page, a whole document) are read at the lowest priority.
inline constexpr int kReaderNice = 10;
inline constexpr int kReadAheadNice = 19;

// The pages read around an asked one: the next ones, where paging goes, and a few before.
inline constexpr std::uint64_t kWindowAhead = 8;
inline constexpr std::uint64_t kWindowBehind = 2;

// How long the reader keeps its parses with nothing to read: paging asks every few hundred
// milliseconds, a window left alone gets their memory back.
inline constexpr std::chrono::milliseconds kParsesRest{1500};

using ThreadStarter = core::threads::Starter;

// Why a page could not be read; `engine` when the engine itself cannot be used.
struct ReadError {
    std::string text;
    bool engine = false;
};

// Renders the page at the recognition scale and reads it. The words come back with the
// picture's pixels per point (its width over the displayed page's width).
core::pdf::Checked<core::ocr::ScanWords, ReadError> read_page(core::render::DisplayDocument& display, std::size_t page,
                                                           const core::pdf::PageGeometry& geometry,
                                                           const std::optional<std::string>& language);

// The order pages are visited in for a whole document from `page` among `count`: from that
// page (at most the last) to the end, then from the first.
std::vector<std::uint64_t> visiting_order(std::uint64_t page, std::uint64_t count);

// The window read for an asked page among `count`: the page, the kWindowAhead after it, then
// the kWindowBehind before it, nearest first.
std::vector<std::uint64_t> window_order(std::uint64_t page, std::uint64_t count);

// The fingerprints of the pages found to need no reading, for the reader's whole life: eight
// bytes a page in one block. As nodes of a map they would be as many small blocks made among
// the reader's parses, each holding a heap page around it resident (4-8 MiB on a file of
// 10,000 different pages). The newest wait unsorted until there are enough to merge.
class Fingerprints {
public:
    bool contains(std::uint64_t fingerprint) const;
    void insert(std::uint64_t fingerprint);
    std::size_t size() const { return sorted_.size() + recent_.size(); }

private:
    static constexpr std::size_t kMerged = 256;
    std::vector<std::uint64_t> sorted_, recent_;
};

// Starts the thread; nothing (and no error) when the system refuses it.
std::optional<ReaderChannel> start_reader(shell::RepaintHandle repaint, ThreadStarter start = core::threads::spawn);

// The body of the thread: until the request channel closes or a reply cannot be delivered.
void reader_thread(core::threads::Receiver<ReaderRequest> requests, core::threads::Sender<ReaderReply> replies, shell::RepaintHandle repaint);

}  // namespace ui::reader
