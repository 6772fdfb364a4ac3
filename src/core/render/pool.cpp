/*
 * Sets up the two page runs, drawing and text reading, and decides how many threads a run gets.
 * Each run has one source, so a worker's span holds one document and the work uses index 0.
 */
#include "core/render/pool.hpp"

#include <sched.h>

#include <algorithm>

namespace core::render {

std::size_t usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The count falls back to one CPU when the affinity cannot be read.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
}

std::size_t page_workers(std::size_t items, std::size_t most) {
    // With 8 CPUs, `most` 4 and 3 items this gives 3.
    return std::max<std::size_t>(std::min({usable_cpus(), most, items}), 1);
}

PageRun<RenderedPage> render_pages(pdf::SharedBytes bytes, std::vector<PageToDraw> pages,
                                   PixelFormat format, PoolOptions options) {
    // Taken before `pages` is moved into the closure, which leaves the parameter without its
    // items.
    const std::size_t count = pages.size();
    auto work = [pages = std::move(pages), format](std::span<DisplayDocument> documents,
                                                   std::size_t item) -> pdf::CoreResult<RenderedPage> {
        return render_page(documents[0], pages[item].page, pages[item].scale, {}, format);
    };
    return PageRun<RenderedPage>({std::move(bytes)}, count, std::move(work), std::move(options));
}

PageRun<PageText> page_texts(pdf::SharedBytes bytes, std::size_t pages, PoolOptions options) {
    auto work = [](std::span<DisplayDocument> documents, std::size_t item) { return page_text(documents[0], item); };
    return PageRun<PageText>({std::move(bytes)}, pages, std::move(work), std::move(options));
}

}  // namespace core::render
