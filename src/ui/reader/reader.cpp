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
        for (auto& word : line.words) words.push_back({std::move(word.text), word.x0, word.y0, word.x1, word.y1});
        out.push_back(std::move(words));
    }
    return out;
}

}  // namespace

std::expected<core::ocr::ScanWords, ReadError> read_page(core::render::DisplayDocument& display, std::size_t page,
                                                           const core::pdf::PageGeometry& geometry,
                                                           const std::optional<std::string>& language) {
    double limit = static_cast<double>(platform::ocr::max_image_dimension()) - 2;
    double scale = core::ocr::recognition_scale(geometry, limit);
    auto image = core::render::render_page(display, page, static_cast<float>(scale));
    if (!image) return std::unexpected(ReadError{core::pdf::core_error_text(image.error()), false});
    auto lines = platform::ocr::recognize(image->pixels, image->width, image->height, language, scale * 72);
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

// qpdf keeps every object it has parsed for as long as the document is open: read to the end of
// a long file, the reader would hold the whole file's objects. Opened again after so many
// pages, it holds only those of the pages it reads now (the page ids are of the same bytes).
constexpr int kPagesPerOpening = 256;

// One version of the bytes being read.
struct Version {
    std::uint64_t generation = 0;
    SharedBytes bytes;
    core::pdf::PdfDocument pdf;
    core::render::DisplayDocument display;
    std::vector<core::pdf::ObjectId> pages;
    std::deque<std::uint64_t> order;
    std::vector<bool> done;
    std::vector<bool> asked;  // by the view, which waits for the answer
    int read_since_open = 0;
};

class Reader {
public:
    Reader(core::threads::Receiver<ReaderRequest> requests, core::threads::Sender<ReaderReply> replies, shell::RepaintHandle repaint)
        : requests_(std::move(requests)), replies_(std::move(replies)), repaint_(std::move(repaint)) {}

    void run() {
        std::optional<ReaderRequest> next;
        for (;;) {
            if (!next) {
                next = requests_.receive();  // idle: the only place that blocks
                if (!next) return;
                if (!next->bytes) {
                    next.reset();
                    continue;
                }
            }
            ReaderRequest request = std::move(*next);
            next.reset();
            // What came meanwhile, before any parsing: a document dropped at once never gets
            // its bytes parsed, and newer bytes replace these.
            std::vector<ReaderRequest> asked;
            for (std::optional<ReaderRequest> more;;) {
                core::threads::Received state = requests_.try_receive(more);
                if (state == core::threads::Received::Closed) return;
                if (state == core::threads::Received::Empty) break;
                if (more->bytes) {
                    request = std::move(*more);
                    asked.clear();
                } else {
                    asked.push_back(std::move(*more));
                }
            }
            auto version = open(request);
            if (!version) {
                // Nobody waits for words of bytes that cannot be read.
                if (!send(ReaderUnreadable{request.generation})) return;
                continue;
            }
            for (const auto& page : asked) ask(*version, page);
            const Outcome outcome = work(*version, next);
            if (outcome == Outcome::End) return;
            if (outcome == Outcome::Idle) {
                // Its parses go before it waits: their heap would otherwise stay resident for
                // as long as the window is left alone; so do the pages of a mapped file.
                version->bytes.let_pages_go();
                version.reset();
                malloc_trim(0);
            }
        }
    }

private:
    enum class Outcome { Idle, NewBytes, End };

    std::optional<Version> open(const ReaderRequest& request) {
        try {
            // Parsed from the snapshot itself, never a copy of it: bytes the program made
            // need no password.
            auto document = core::pdf::load_pdf_raw(request.bytes, "");
            auto display = core::render::load_for_display(request.bytes);
            if (!display) return std::nullopt;
            const bool given = request.pages && !request.pages->empty();
            auto pages = given ? *request.pages : core::pdf::page_ids(document);
            Version v{request.generation, request.bytes, std::move(document), std::move(*display), std::move(pages)};
            auto order = visiting_order(request.page, v.pages.size());
            v.order.assign(order.begin(), order.end());
            v.done.assign(v.pages.size(), false);
            v.asked.assign(v.pages.size(), false);
            if (!given) open_again(v);  // the page tree just walked
            return v;
        } catch (...) {
            return std::nullopt;
        }
    }

    // Only the parsed objects go: a copy that cannot be made leaves the one in use.
    static void open_again(Version& v) {
        v.read_since_open = 0;
        try {
            v.pdf = core::pdf::load_pdf_raw(v.bytes, "");
        } catch (...) {
            // the copy in use stays
        }
        // The old copy's objects go back to the system, not only to this thread's heap.
        malloc_trim(0);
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

    // A page the view asks for goes first, when it is of these bytes and not read yet.
    static void ask(Version& v, const ReaderRequest& request) {
        if (request.page < v.done.size() && request.generation == v.generation && !v.done[request.page]) {
            v.order.push_front(request.page);
            v.asked[request.page] = true;
        }
    }

    Outcome work(Version& v, std::optional<ReaderRequest>& next) {
        for (;;) {
            // Requests are taken in between pages only.
            std::optional<ReaderRequest> request;
            for (;;) {
                core::threads::Received state = requests_.try_receive(request);
                if (state == core::threads::Received::Closed) return Outcome::End;
                if (state == core::threads::Received::Empty) break;
                if (request->bytes) {
                    next = std::move(request);
                    return Outcome::NewBytes;
                }
                ask(v, *request);
            }
            if (v.order.empty()) return Outcome::Idle;
            std::uint64_t q = v.order.front();
            v.order.pop_front();
            if (v.done[q]) continue;
            v.done[q] = true;
            core::ocr::SharedScanWords words;
            try {
                words = result_for(v, q);
            } catch (...) {
                words = nullptr;  // not cached: tried again with the next bytes
            }
            if (unavailable_to_send_) {
                if (!send(ReaderUnavailable{std::exchange(*unavailable_to_send_, {})})) return Outcome::End;
                unavailable_to_send_.reset();
                engine_ = false;
            }
            const bool waited_for = words || v.asked[q];
            if (!send(ReaderPage{v.generation, q, std::move(words)}, waited_for)) return Outcome::End;
            if (++v.read_since_open >= kPagesPerOpening) open_again(v);
        }
    }

    core::ocr::SharedScanWords result_for(Version& v, std::uint64_t q) {
        std::uint64_t fingerprint = core::content::page_fingerprint(v.pdf, v.pages[q]);
        if (no_words_.contains(fingerprint)) return nullptr;
        if (auto cached = words_.find(fingerprint); cached != words_.end()) return cached->second;
        auto scan = core::content::page_scan_summary(v.pdf, v.pages[q]);
        if (scan.picture_share < 0.5 && scan.text_operator_count > 0) {
            no_words_.insert(fingerprint);
            return nullptr;
        }
        if (q >= v.display.page_count()) return nullptr;
        auto text = core::render::page_text(v.display, q);
        if (!text) return nullptr;
        if (!core::content::page_needs_text_recognition(scan.picture_share, scan.no_content, text->glyphs)) {
            no_words_.insert(fingerprint);
            return nullptr;
        }
        if (!engine_) return nullptr;
        auto geometry = core::pdf::page_geometry(v.pdf, v.pages[q]);
        auto words = read_page(v.display, q, geometry, std::nullopt);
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
    // (and the engine's own threads, which inherit this) must not slow the first page and
    // paging. The nice value is the thread's own on Linux; when it cannot be lowered, it
    // reads at the usual priority.
    const auto self = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, self, std::min(nice + kReaderNice, 19));
    Reader(std::move(requests), std::move(replies), std::move(repaint)).run();
}

}  // namespace ui::reader
