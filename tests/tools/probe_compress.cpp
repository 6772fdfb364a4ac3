// Probe command of the file size reduction: the same work as the reduce-size job.
#include "core/compress/compress.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/save.hpp"
#include "tools/probe.hpp"

#include <cstdio>
#include <string>

namespace {

// IN OUT LEVEL (0 light, 1 balanced, 2 strong). OUT is written only when the result is kept,
// as a full save of the reduced document.
int reduce(const probe::Args& args) {
    const auto& a = args.positional;
    if (a.size() != 3 || a[2].size() != 1 || a[2][0] < '0' || a[2][0] > '2') return probe::usage();
    auto bytes = core::pdf::read_file_bytes(a[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto reduced = core::compress::reduce_document(*bytes, core::compress::kLevels[a[2][0] - '0']);
    if (!reduced) return probe::fail(reduced.error());
    std::printf("old size: %llu\nnew size: %llu\npictures seen: %llu\npictures made smaller: %llu\n",
                static_cast<unsigned long long>(reduced->old_size), static_cast<unsigned long long>(reduced->new_size),
                static_cast<unsigned long long>(reduced->pictures_seen),
                static_cast<unsigned long long>(reduced->pictures_smaller));
    for (const auto& picture : reduced->unreadable_pictures)
        std::printf("unreadable picture: page %zu, object %d\n", picture.page + 1, picture.id.getObj());
    if (!reduced->bytes) {
        std::printf("kept: no\n");
        return 0;
    }
    // The bytes are the save already: written as they are.
    if (auto written = core::pdf::write_file_atomically(a[1], *reduced->bytes); !written) return probe::fail(written.error());
    std::printf("kept: yes\n");
    return 0;
}

probe::Registration reduce_command{{"reduce", "IN OUT LEVEL (0 light, 1 balanced, 2 strong)", reduce}};

}  // namespace
