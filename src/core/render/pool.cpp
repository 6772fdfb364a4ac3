#include "core/render/pool.hpp"

#include "core/render/internal.hpp"

#include <sched.h>

#include <algorithm>

namespace core::render {

std::size_t usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
}

std::size_t page_workers(std::size_t items, std::size_t most) {
    return std::max<std::size_t>(std::min({usable_cpus(), most, items}), 1);
}

PageRun<RenderedPage> render_pages(std::shared_ptr<const std::string> bytes, std::vector<PageToDraw> pages,
                                   PixelFormat format, PoolOptions options) {
    const std::size_t count = pages.size();
    // One parse for all workers: each of its own parsed the file and decoded its fonts and
    // glyphs again, a fifth more work in all.
    auto shared = std::make_shared<SharedDisplay>(std::move(bytes));
    auto work = [shared, pages = std::move(pages), format](std::span<DisplayDocument>,
                                                           std::size_t item) -> pdf::CoreResult<RenderedPage> {
        return shared->render_page(pages[item].page, pages[item].scale, format);
    };
    return PageRun<RenderedPage>({}, count, std::move(work), std::move(options));
}

PageRun<PageText> page_texts(std::shared_ptr<const std::string> bytes, std::size_t pages, PoolOptions options) {
    auto work = [](std::span<DisplayDocument> documents, std::size_t item) { return page_text(documents[0], item); };
    return PageRun<PageText>({std::move(bytes)}, pages, std::move(work), std::move(options));
}

}  // namespace core::render
