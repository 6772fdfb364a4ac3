// Many pages of a document drawn or read on several threads and handed back in page order.
// Each worker parses the shared, read-only bytes into renderer documents of its own (MuPDF
// contexts are never shared), so a worker's page comes out exactly as on one thread.
#pragma once

#include "core/pdf/error.hpp"
#include "core/render/render.hpp"
#include "core/threads/ordered.hpp"
#include "core/threads/threads.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace core::render {

// Past four, the workers' own parses and caches cost more memory than the pages gain, and
// the drawing itself stops scaling on a shared machine.
inline constexpr std::size_t kMostPageWorkers = 4;

// The CPUs this process may run on (its affinity, not the machine's count).
std::size_t usable_cpus();

// The threads a run over `items` uses: the usable CPUs, at most `most`, at most one an
// item, at least one.
std::size_t page_workers(std::size_t items, std::size_t most = kMostPageWorkers);

struct PoolOptions {
    std::size_t most_workers = kMostPageWorkers;
    // Results made ahead of the taker, finished or in the making; 0: two a worker.
    std::size_t window = 0;
    std::string thread_name = "pages";
};

// Runs `work(documents, item)` for items 0, 1, ... on the workers and gives the results back
// in item order. `documents` are the worker's own renderer documents of `sources`, in their
// order, parsed at the worker's first item. Work runs on several threads at once: it may
// only read what it was given, and touch nothing of the caller's that another item touches.
// A failed item is that item's error only; a source that cannot be parsed fails each item.
// Destroying the run stops it: items not yet begun are never made, and the destructor waits
// for those in the making.
template <class T>
class PageRun {
public:
    using Work = std::function<pdf::CoreResult<T>(std::span<DisplayDocument> documents, std::size_t item)>;

    PageRun(std::vector<pdf::SharedBytes> sources, std::size_t items, Work work,
            PoolOptions options = {})
        : workers_(items == 0 ? 0 : page_workers(items, options.most_workers)) {
        const std::size_t window = options.window ? options.window : 2 * workers_;
        state_ = std::make_shared<State>(items, window, std::move(sources), std::move(work));
        for (std::size_t i = 0; i < workers_; ++i) {
            state_->results.worker_begins();
            bool ran = false;
            try {
                ran = threads::spawn(threads::ThreadKind::Document, options.thread_name,
                                     [state = state_] { run_worker(*state); state->results.worker_ends(); })
                          .has_value();
            } catch (...) {
                // Thrown on, it would leave the workers already started running the work of a
                // caller that has gone; they take this one's items instead.
            }
            if (ran) ++started_;
            else state_->results.worker_ends();
        }
    }
    ~PageRun() {
        if (state_) state_->results.close_and_wait();
    }
    PageRun(const PageRun&) = delete;
    PageRun& operator=(const PageRun&) = delete;

    // The next item's result, waiting for it; none once every item has been given back.
    // Items no worker could make (no thread started) come back as an internal error.
    std::optional<pdf::CoreResult<T>> next() {
        if (given_ >= state_->items) return std::nullopt;
        ++given_;
        if (auto result = state_->results.take()) return result;
        return pdf::CoreResult<T>(std::unexpected(pdf::CoreError::internal(
            started_ == 0 ? "no worker thread could be started for the pages" : "the page workers stopped unexpectedly")));
    }

    std::size_t workers() const { return workers_; }

private:
    struct State {
        State(std::size_t n, std::size_t window, std::vector<pdf::SharedBytes> s, Work w)
            : items(n), results(n, window), sources(std::move(s)), work(std::move(w)) {}
        const std::size_t items;
        threads::OrderedChannel<pdf::CoreResult<T>> results;
        const std::vector<pdf::SharedBytes> sources;
        const Work work;
    };

    // Everything the worker made is gone before it reports its end.
    static void run_worker(State& state) {
        std::vector<DisplayDocument> documents;
        std::optional<pdf::CoreError> unreadable;
        bool loaded = false;
        while (auto item = state.results.claim()) {
            pdf::CoreResult<T> result = std::unexpected(pdf::CoreError::internal());
            try {
                if (!loaded) {
                    loaded = true;
                    unreadable = load_all(state.sources, documents);
                }
                if (unreadable) result = std::unexpected(*unreadable);
                else result = state.work(documents, *item);
            } catch (const std::bad_alloc&) {
                result = std::unexpected(pdf::CoreError::too_large("not enough memory for this page"));
            } catch (...) {
                // An exception must not end the program from a thread of its own.
                result = std::unexpected(pdf::CoreError::internal("the page could not be made"));
            }
            state.results.put(*item, std::move(result));
        }
    }

    static std::optional<pdf::CoreError> load_all(const std::vector<pdf::SharedBytes>& sources,
                                                  std::vector<DisplayDocument>& documents) {
        documents.reserve(sources.size());
        for (const auto& bytes : sources) {
            auto loaded = load_for_display(bytes);
            if (!loaded) return loaded.error();
            documents.push_back(std::move(*loaded));
        }
        return std::nullopt;
    }

    std::size_t workers_ = 0;
    std::size_t started_ = 0;
    std::size_t given_ = 0;
    std::shared_ptr<State> state_;
};

// One page to draw: its index and scale.
struct PageToDraw {
    std::size_t page = 0;
    float scale = 1;
};

// The pages drawn as render_page draws them, in the order listed.
PageRun<RenderedPage> render_pages(pdf::SharedBytes bytes, std::vector<PageToDraw> pages,
                                   PixelFormat format, PoolOptions options = {});

// Every page's text layer, as page_text reads it, in page order; `pages` is the document's
// page count.
PageRun<PageText> page_texts(pdf::SharedBytes bytes, std::size_t pages, PoolOptions options = {});

}  // namespace core::render
