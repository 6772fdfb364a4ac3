// Probe commands of the page operations.
#include "core/pages/pages.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/page_range.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"
#include "tools/probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using probe::Args;
using core::pdf::CoreResult;

// As the window opens a file: one the object model cannot read is read from the renderer's
// repair of it, and a lost page tree is rebuilt of the pages the file holds.
CoreResult<core::pdf::OpenedPdf> open_as_the_window(const std::string& path) {
    auto bytes = core::pdf::read_shared_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto got = core::render::open_or_repair(std::move(*bytes));
    if (!got) return std::unexpected(got.error());
    return std::move(got->opened);
}

// The page numbers in the result count from 0, while the text counts from 1. The count is taken
// from the document as it is now, so this must be called before an operation changes it.
CoreResult<std::vector<std::size_t>> pages_of(const std::string& text, core::pdf::PdfDocument& doc) {
    auto range = core::pdf::PageRange::parse(text, core::pdf::page_ids(doc).size());
    if (!range) return std::unexpected(range.error());
    return range->pages;
}

// IN OUT then one operation; the result is written to OUT (split writes its parts instead).
int pages_op(const Args& args) {
    const auto& a = args.positional;
    if (a.size() < 3) return probe::usage();
    auto opened = open_as_the_window(a[0]);
    if (!opened) return probe::fail(opened.error());
    auto& doc = opened->document;
    const std::string& op = a[2];
    // Counts the arguments after the operation's name: need(2) asks for a[3] and a[4]. An
    // operation with too few matches no branch and ends in the usage at the bottom, like an
    // unknown name.
    auto need = [&](std::size_t n) { return a.size() >= 3 + n; };
    // Starts out as success, which the merge loop needs: it tests this value before its first
    // append.
    CoreResult<void> done;
    if (op == "reorder" && need(1)) {
        auto order = pages_of(a[3], doc);
        if (!order) return probe::fail(order.error());
        done = core::pages::set_page_order(doc, *order);
    } else if (op == "rotate" && need(2)) {
        auto pages = pages_of(a[4], doc);
        if (!pages) return probe::fail(pages.error());
        // The angle comes first and the pages second, as in "rotate 90 1-2".
        done = core::pages::rotate_pages(doc, *pages, std::atoi(a[3].c_str()));
    } else if (op == "delete" && need(1)) {
        auto gone = pages_of(a[3], doc);
        if (!gone) return probe::fail(gone.error());
        // Deleting is done as a new order that leaves pages out. For "delete 2" of four pages,
        // gone is {1} and kept becomes {0, 2, 3}.
        std::vector<std::size_t> kept;
        for (std::size_t i = 0; i < core::pdf::page_ids(doc).size(); ++i)
            if (std::find(gone->begin(), gone->end(), i) == gone->end()) kept.push_back(i);
        done = core::pages::set_page_order(doc, kept);
    } else if (op == "insert" && need(2)) {
        auto other = open_as_the_window(a[3]);
        if (!other) return probe::fail(other.error());
        // "insert OTHER n": the pages come after page n (0 puts them first).
        done = core::pages::insert_pages_of_copy(doc, std::move(other->document), std::strtoull(a[4].c_str(), nullptr, 10));
    } else if (op == "duplicate" && need(1)) {
        auto pages = pages_of(a[3], doc);
        if (!pages) return probe::fail(pages.error());
        done = core::pages::duplicate_pages(doc, *pages);
    } else if (op == "blank" && need(1)) {
        auto after = core::pdf::read_page_number(a[3], core::pdf::page_ids(doc).size());
        if (!after) return probe::fail(after.error());
        auto id = core::pdf::page_id(doc, *after);
        if (!id) return probe::fail(id.error());
        // The new page takes its size from the page it is named after.
        auto g = core::pdf::page_geometry(doc, *id);
        double w = g.crop_box.x1 - g.crop_box.x0;
        double h = g.crop_box.y1 - g.crop_box.y0;
        // The crop box is measured before rotation, so a quarter turn swaps the sides to match
        // what is seen: 595 by 842 turned by 90 becomes 842 by 595. A turn of 180 leaves them as
        // they are.
        if (g.rotation == 90 || g.rotation == 270) std::swap(w, h);
        done = core::pages::add_blank_page(doc, *after, w, h);
    } else if (op == "merge" && need(1)) {
        // IN is named as it was read, so naming it again copies its pages.
        core::pages::FileMerger merger(doc, std::filesystem::path(a[0]));
        for (std::size_t i = 3; i < a.size() && done; ++i) {
            // Keeps a failure to open the file apart from a failure of the merge itself. The first
            // is reported with the file's name in front; the second ends the loop through done and
            // is reported below without it.
            std::optional<core::pdf::CoreError> unread;
            done = merger.append(a[i], [&]() -> CoreResult<core::pdf::PdfDocument> {
                auto other = open_as_the_window(a[i]);
                if (!other) {
                    unread = other.error();
                    return std::unexpected(other.error());
                }
                return std::move(other->document);
            });
            if (unread) return probe::fail(a[i] + ": " + core::pdf::core_error_text(*unread));
        }
    } else if ((op == "split" || op == "extract") && need(2)) {
        // Taken first because both branches below move the document away. For the same reason this
        // operation returns by itself and does not fall through to the page count and save at the
        // end.
        const std::size_t count = core::pdf::page_ids(doc).size();
        CoreResult<core::pages::PartSource> parts;
        if (op == "split") {
            parts = core::pages::split_every_of_copy(std::move(doc), std::strtoull(a[3].c_str(), nullptr, 10), count);
        } else {
            // "extract 1-3;5;2,4 DIR": a part for each range, as "One file per page range".
            std::vector<std::vector<std::size_t>> ranges;
            std::string_view rest = a[3];
            while (!rest.empty()) {
                // "1-3;5;2,4" is cut into "1-3", "5" and "2,4", giving {0,1,2}, {4} and {1,3}. At
                // the last one find returns npos, substr then takes all that is left, and rest
                // becomes empty. A semicolon at the very end adds no further range.
                const auto cut = rest.find(';');
                auto range = core::pdf::PageRange::parse(rest.substr(0, cut), count);
                if (!range) return probe::fail(range.error());
                ranges.push_back(std::move(range->pages));
                rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
            }
            parts = core::pages::extract_parts_of_copy(std::move(doc), std::move(ranges));
        }
        if (!parts) return probe::fail(parts.error());
        // OUT serves only as a name here: "out/book.pdf" gives the prefix "book", and the parts go
        // to the directory in a[4].
        const std::string prefix = std::filesystem::path(a[1]).stem().string();
        std::vector<std::filesystem::path> targets;
        for (std::size_t k = 0; k < parts->count; ++k)
            targets.push_back(std::filesystem::path(a[4]) / core::pages::part_file_name(prefix, k + 1, parts->count));
        // The callback always answers false, so the save is never cancelled from here. The error
        // carries the index of its part, which picks the file name to report.
        if (auto saved = core::pages::save_parts(*parts, targets, std::nullopt, [] { return false; }); !saved)
            return probe::fail(targets[saved.error().part].string() + ": " +
                               core::pdf::core_error_text(saved.error().error));
        for (const auto& path : targets) std::printf("part: %s\n", path.c_str());
        std::printf("parts: %zu\n", parts->count);
        return 0;
    } else {
        return probe::usage();
    }
    if (!done) return probe::fail(done.error());
    // Counted before the save, because the save works on this very document.
    const std::size_t pages = core::pdf::page_ids(doc).size();
    // The document was made here only to be written: the save works on it, not on a copy.
    if (auto saved = core::pdf::save_owned_pdf_file(doc, a[1], std::nullopt); !saved) return probe::fail(saved.error());
    std::printf("pages: %zu\n", pages);
    return 0;
}

// OUT has to be given for split and extract too, although no file is written under that name.
probe::Registration pages_op_command{
    {"pages-op",
     "IN OUT reorder 3,1,2 | rotate 90 1-2 | delete 2 | insert OTHER 2 | duplicate 1 | blank 2 | merge A B C | split 2 DIR | extract 1-3;5 DIR",
     pages_op}};

}  // namespace
