#include "ui/reader/reader.hpp"

#include "core/content/page_scan.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/document.hpp"
#include "core/render/render.hpp"
#include "platform/ocr/ocr.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <unordered_map>

namespace ui::reader {
namespace {

std::vector<core::ocr::RecognisedLine> from_engine(std::vector<platform::ocr::Line> lines) {
    std::vector<core::ocr::RecognisedLine> out;
    out.reserve(lines.size());
    for (auto& line : lines) {
        core::ocr::RecognisedLine words;
        for (auto& word : line.words) words.push_back({std::move(word.text), {word.x0, word.y0, word.x1, word.y1}});
        out.push_back(std::move(words));
    }
    return out;
}

}  // namespace

core::pdf::Checked<core::ocr::ScanWords, ReadError> read_page(core::render::DisplayDocument& display, std::size_t page,
                                                           const core::pdf::PageGeometry& geometry,
                                                           const std::optional<std::string>& language) {
    double limit = static_cast<double>(platform::ocr::max_image_dimension()) - 2;
    double scale = core::ocr::recognition_scale(geometry, limit);
    // Grey, as the engine reads it: a quarter of the memory of RGBA, and nothing to convert.
    auto image = core::render::render_page(display, page, static_cast<float>(scale), {}, core::render::PixelFormat::grey);
    if (!image) return std::unexpected(ReadError{core::pdf::core_error_text(image.error()), false});
    auto lines = platform::ocr::recognize_grey(image->pixels, image->width, image->height, language, scale * 72);
    if (!lines) return std::unexpected(ReadError{std::move(lines.error().text), true});
    double width = std::max(core::ocr::displayed_size(geometry).first, 1.0);
    return core::ocr::ScanWords{from_engine(std::move(*lines)), image->width / width};
}

std::vector<std::uint64_t> visiting_order(std::uint64_t page, std::uint64_t count) {
    std::vector<std::uint64_t> order;
    if (count == 0) return order;
    std::uint64_t first = std::min(page, count - 1);
    for (std::uint64_t p = first; p < count; ++p) order.push_back(p);
    for (std::uint64_t p = 0; p < first; ++p) order.push_back(p);
    return order;
}

std::vector<std::uint64_t> window_order(std::uint64_t page, std::uint64_t count) {
    std::vector<std::uint64_t> order;
    if (page >= count) return order;
    for (std::uint64_t p = page; p < count && p <= page + kWindowAhead; ++p) order.push_back(p);
    for (std::uint64_t back = 1; back <= kWindowBehind && back <= page; ++back) order.push_back(page - back);
    return order;
}

std::optional<ReaderChannel> start_reader(shell::RepaintHandle repaint, ThreadStarter start) {
    auto [request_sender, request_receiver] = core::threads::make_channel<ReaderRequest>();
    auto [reply_sender, reply_receiver] = core::threads::make_channel<ReaderReply>();
    auto body = [requests = std::move(request_receiver), replies = std::move(reply_sender), repaint]() mutable {
        reader_thread(std::move(requests), std::move(replies), std::move(repaint));
    };
    auto started = start(core::threads::ThreadKind::Document, std::string(kReaderThreadName), std::move(body));
    if (!started) return std::nullopt;
    return ReaderChannel{std::move(request_sender), std::move(reply_receiver)};
}

bool Fingerprints::contains(std::uint64_t fingerprint) const {
    return std::binary_search(sorted_.begin(), sorted_.end(), fingerprint) ||
           std::find(recent_.begin(), recent_.end(), fingerprint) != recent_.end();
}

void Fingerprints::insert(std::uint64_t fingerprint) {
    if (contains(fingerprint)) return;
    recent_.push_back(fingerprint);
    if (recent_.size() < kMerged) return;
    std::sort(recent_.begin(), recent_.end());
    const auto middle = sorted_.insert(sorted_.end(), recent_.begin(), recent_.end());
    std::inplace_merge(sorted_.begin(), middle, sorted_.end());
    recent_.clear();
}

namespace {

// qpdf and the renderer keep every object they have parsed for as long as the document is
// open: reading on through a long file, the reader would hold the whole file's objects.
// Parsed again after so many pages, it holds only those of the pages it reads now (the page
// ids are of the same bytes).
constexpr int kPagesPerOpening = 256;

// The parses pages are read from: made when a page is to be read, let go when the reader rests.
struct Parses {
    core::pdf::PdfDocument pdf;
    core::render::DisplayDocument display;
    int read = 0;
};

std::optional<Parses> parse(const SharedBytes& bytes) {
    try {
        // Parsed from the snapshot itself, never a copy of it: bytes the program made need no
        // password.
        auto pdf = core::pdf::load_pdf_raw(bytes, "");
        auto display = core::render::load_for_display(bytes);
        if (!display) return std::nullopt;
        return Parses{std::move(pdf), std::move(*display)};
    } catch (...) {
        return std::nullopt;
    }
}

// The newest version of the bytes, for as long as it is the newest: what has been read of it,
// and what is still to read. Its parses come and go.
struct Version {
    std::uint64_t generation = 0;
    SharedBytes bytes;
    PageObjects given;
    bool opened = false;
    std::vector<core::pdf::ObjectId> pages;
    std::deque<std::uint64_t> order;  // the nearest need first
    std::vector<bool> done;
    std::vector<bool> asked;  // by the view, which waits for the answer
    std::uint64_t first = 0;  // the page the bytes came with
    bool whole = false;
    std::vector<ReaderRequest> early;  // asked before the version was opened
    std::optional<Parses> parses;
};

// Pages nobody waits for go at the lowest priority, asked ones at the reader's own. The nice
// value is the thread's own on Linux; when it cannot be changed the reader reads as it is.
class Priority {
public:
    Priority() {
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, self());
        if (errno == 0) base_ = nice;
    }
    void set(bool asked) {
        if (!base_) return;
        const int wanted = std::min(*base_ + (asked ? kReaderNice : kReadAheadNice), 19);
        if (wanted != now_ && ::setpriority(PRIO_PROCESS, self(), wanted) == 0) now_ = wanted;
    }

private:
    static id_t self() { return static_cast<id_t>(::gettid()); }
    std::optional<int> base_;
    int now_ = -100;
};

class Reader {
public:
    Reader(core::threads::Receiver<ReaderRequest> requests, core::threads::Sender<ReaderReply> replies, shell::RepaintHandle repaint)
        : requests_(std::move(requests)), replies_(std::move(replies)), repaint_(std::move(repaint)) {
        priority_.set(true);
    }

    void run() {
        for (;;) {
            if (!version_ || (version_->opened && version_->order.empty())) {
                // Nothing to read: the only place that waits.
                std::optional<ReaderRequest> request;
                if (version_ && version_->parses) {
                    const auto state = requests_.receive_until(std::chrono::steady_clock::now() + kParsesRest, request);
                    if (state == core::threads::Received::Closed) return;
                    if (state == core::threads::Received::Empty) {
                        rest(*version_);
                        continue;
                    }
                } else {
                    request = requests_.receive();
                    if (!request) return;
                }
                take(std::move(*request));
            }
            // What came meanwhile, before any parsing: a document dropped at once never gets its
            // bytes parsed, newer bytes replace these, and asked pages go first.
            for (std::optional<ReaderRequest> more;;) {
                const core::threads::Received state = requests_.try_receive(more);
                if (state == core::threads::Received::Closed) return;
                if (state == core::threads::Received::Empty) break;
                take(std::move(*more));
            }
            if (!version_) continue;
            if (!version_->opened && !open(*version_)) {
                // Nobody waits for words of bytes that cannot be read.
                const std::uint64_t generation = version_->generation;
                version_.reset();
                if (!send(ReaderUnreadable{generation})) return;
                continue;
            }
            if (!read_next(*version_)) return;
        }
    }

private:
    void take(ReaderRequest request) {
        if (request.bytes) {
            version_.emplace();
            version_->generation = request.generation;
            version_->bytes = std::move(request.bytes);
            version_->given = std::move(request.pages);
            version_->first = request.page;
            version_->whole = request.whole;
            return;
        }
        if (!version_ || request.generation != version_->generation) return;
        if (!version_->opened)
            version_->early.push_back(std::move(request));
        else
            ask(*version_, request);
    }

    // The page list, and the parses for the first pages; false when the bytes cannot be read.
    bool open(Version& v) {
        auto parses = parse(v.bytes);
        if (!parses) return false;
        try {
            const bool given = v.given && !v.given->empty();
            v.pages = given ? *v.given : core::pdf::page_ids(parses->pdf);
            v.given = nullptr;
            if (!given) {
                // The page tree just walked: only the objects of the pages to read are kept.
                if (auto again = parse(v.bytes)) parses = std::move(again);
                malloc_trim(0);
            }
        } catch (...) {
            return false;
        }
        v.parses = std::move(parses);
        v.opened = true;
        v.done.assign(v.pages.size(), false);
        v.asked.assign(v.pages.size(), false);
        if (v.pages.empty()) return true;
        const std::uint64_t first = std::min<std::uint64_t>(v.first, v.pages.size() - 1);
        if (v.whole) {
            const auto all = visiting_order(first, v.pages.size());
            v.order.assign(all.begin(), all.end());
        }
        for (auto p = window_order(first, v.pages.size()); !p.empty(); p.pop_back()) v.order.push_front(p.back());
        for (const auto& request : std::exchange(v.early, {})) ask(v, request);
        return true;
    }

    // An asked page goes first, then its window, when it is of these bytes and not read yet.
    static void ask(Version& v, const ReaderRequest& request) {
        const std::size_t n = v.pages.size();
        if (request.whole) {
            if (!std::exchange(v.whole, true) && n > 0)
                for (std::uint64_t p : visiting_order(std::min<std::uint64_t>(request.page, n - 1), n))
                    if (!v.done[p]) v.order.push_back(p);
            return;
        }
        if (request.page >= n || v.done[request.page]) return;
        v.asked[request.page] = true;
        for (auto p = window_order(request.page, n); !p.empty(); p.pop_back())
            if (!v.done[p.back()]) v.order.push_front(p.back());
    }

    // Its parses go: their heap would otherwise stay resident for as long as the window is left
    // alone; so do the pages of a mapped file.
    static void rest(Version& v) {
        v.parses.reset();
        v.bytes.let_pages_go();
        malloc_trim(0);
    }

    // Only the parsed objects go: parses that cannot be made again leave the ones in use.
    static void parse_again(Version& v) {
        if (auto again = parse(v.bytes)) {
            v.parses.reset();  // before the new ones are used, so their heap is given back first
            v.parses = std::move(again);
        } else {
            v.parses->read = 0;
        }
        // The old parses' objects go back to the system, not only to this thread's heap.
        malloc_trim(0);
    }

    // Reads the page at the front of the order; false when the thread is to end.
    bool read_next(Version& v) {
        // A request for a page already read adds nothing to the order.
        if (v.order.empty()) return true;
        const std::uint64_t q = v.order.front();
        v.order.pop_front();
        if (q >= v.pages.size() || v.done[q]) return true;
        v.done[q] = true;
        priority_.set(v.asked[q]);
        if (!v.parses) v.parses = parse(v.bytes);
        core::ocr::SharedScanWords words;
        if (v.parses) {
            try {
                words = result_for(v, q);
            } catch (...) {
                words = nullptr;  // not cached: tried again with the next bytes
            }
        }
        if (unavailable_to_send_) {
            if (!send(ReaderUnavailable{std::exchange(*unavailable_to_send_, {})})) return false;
            unavailable_to_send_.reset();
            engine_ = false;
        }
        const bool waited_for = words || v.asked[q];
        if (!send(ReaderPage{v.generation, q, std::move(words)}, waited_for)) return false;
        if (v.parses && ++v.parses->read >= kPagesPerOpening) parse_again(v);
        return true;
    }

    // An answer nobody waits for and that changes nothing on screen (a page without words
    // met on the way through the document) is taken in by a frame a little later, together
    // with the others: a frame for each would be a thousand frames for a thousand pages.
    bool send(ReaderReply reply, bool waited_for = true) {
        if (!replies_.send(std::move(reply))) return false;
        if (waited_for)
            repaint_.request_repaint();
        else
            repaint_.request_repaint_after(std::chrono::milliseconds(250));
        return true;
    }

    core::ocr::SharedScanWords result_for(Version& v, std::uint64_t q) {
        Parses& parses = *v.parses;
        std::uint64_t fingerprint = core::content::page_fingerprint(parses.pdf, v.pages[q]);
        if (no_words_.contains(fingerprint)) return nullptr;
        if (auto cached = words_.find(fingerprint); cached != words_.end()) return cached->second;
        auto scan = core::content::page_scan_summary(parses.pdf, v.pages[q]);
        if (scan.picture_share < 0.5 && scan.text_operator_count > 0) {
            no_words_.insert(fingerprint);
            return nullptr;
        }
        if (q >= parses.display.page_count()) return nullptr;
        auto text = core::render::page_text(parses.display, q);
        if (!text) return nullptr;
        if (!core::content::page_needs_text_recognition(scan.picture_share, scan.no_content, text->glyphs)) {
            no_words_.insert(fingerprint);
            return nullptr;
        }
        if (!engine_) return nullptr;
        auto geometry = core::pdf::page_geometry(parses.pdf, v.pages[q]);
        auto words = read_page(parses.display, q, geometry, std::nullopt);
        if (!words) {
            if (words.error().engine) unavailable_to_send_ = std::move(words.error().text);
            return nullptr;
        }
        auto shared = std::make_shared<const core::ocr::ScanWords>(std::move(*words));
        words_[fingerprint] = shared;
        return shared;
    }

    core::threads::Receiver<ReaderRequest> requests_;
    core::threads::Sender<ReaderReply> replies_;
    shell::RepaintHandle repaint_;
    Priority priority_;
    std::optional<Version> version_;
    // By page fingerprint, for the thread's whole life: after an edit only changed pages are
    // read again. The words of the pages read, and the pages that need no reading.
    std::unordered_map<std::uint64_t, core::ocr::SharedScanWords> words_;
    Fingerprints no_words_;
    bool engine_ = true;
    std::optional<std::string> unavailable_to_send_;
};

}  // namespace

void reader_thread(core::threads::Receiver<ReaderRequest> requests, core::threads::Sender<ReaderReply> replies, shell::RepaintHandle repaint) {
    // Recognising words can wait for what the user looks at: on a busy machine the reader
    // (and the engine's own threads, which inherit its priority) must not slow the first page
    // and paging.
    Reader(std::move(requests), std::move(replies), std::move(repaint)).run();
}

}  // namespace ui::reader
