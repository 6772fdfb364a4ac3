// The page list and the page tree operations: inserting and merging, copies of pages,
// merging and splitting files. A page's inherited attributes and geometry are core::pdf's.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/page_geometry.hpp"
#include "core/pdf/geometry.hpp"
#include "core/pdf/save.hpp"

#include <array>
#include <expected>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::pages {

// The page list as the page tree's root and first page tell it, without reading every page:
// the root's count of pages, each of the first page's geometry. Nothing when the tree does
// not say so plainly (no count, more pages than the file has objects, no first page within
// 64 levels). The list itself comes from `page_ids` and `page_geometry`; on a long file this
// is a few objects read instead of every page.
std::optional<pdf::PageList> provisional_pages(pdf::PdfDocument& doc);

// The page at `index` as the tree's counts place it, reading only the nodes on the way down
// (and, where a node's count equals its number of kids, only the kid sought): a page brought
// into view before the full list is read. Nothing when the tree does not say so plainly.
std::optional<pdf::ObjectId> page_at(pdf::PdfDocument& doc, std::size_t index);

// Whether the document has a form, or scripts that run as it opens: both are read with every
// page (the fields' widgets, the scripts' problems named at once), so a view that shows it
// wants the full page list without waiting to be asked. True when that cannot be told.
bool form_or_opening_scripts(pdf::PdfDocument& doc);

// Deletes the objects and turns every remaining reference to them, anywhere in the document
// or its trailer, into null. Ids the document does not hold are ignored.
void remove_objects(pdf::PdfDocument& doc, const std::set<pdf::ObjectId>& ids);

// Replaces, at any depth of a direct value or an object's own contents, each reference to
// one of `ids` by null. Stream data is not looked into.
void null_references(QPDFObjectHandle object, const std::set<pdf::ObjectId>& ids);

// Removes every object nothing reaches from the trailer; returns how many went.
std::size_t prune(pdf::PdfDocument& doc);

// An independent copy of the document, every object under its own number.
pdf::CoreResult<pdf::PdfDocument> clone_document(pdf::PdfDocument& doc);

// ---- Page tree operations -----------------------------------------------------------------
// Page indices count from 0; messages name pages from 1. The changing operations may leave
// earlier steps done when they fail: callers run them inside an edit, or on a clone.

// Gives every page its own Resources, MediaBox, CropBox and Rotate and hangs all pages
// directly under the root node. Returns the root's id; `pages`, when given, gets the pages
// in order (what page_ids answers next, without walking the tree again).
pdf::CoreResult<pdf::ObjectId> flatten_page_tree(pdf::PdfDocument& doc, std::vector<pdf::ObjectId>* pages = nullptr);

// Makes `pages` the children of `node` in that order (Parent, Kids, Count), and takes the
// inheritable attributes off the node. The list is the caller's to get right.
pdf::CoreResult<void> set_kids(pdf::PdfDocument& doc, pdf::ObjectId node, const std::vector<pdf::ObjectId>& pages);

// The faults of a page list that cannot make a document, each sentence written once.
pdf::CoreError page_listed_twice();
pdf::CoreError no_page_left();

// Keeps exactly the listed pages in the listed order; dropped pages go with their
// annotations, and every reference to them becomes null (emptied Kids, Fields, Annots and CO
// slots are taken out).
pdf::CoreResult<void> set_page_order(pdf::PdfDocument& doc, const std::vector<std::size_t>& order);

// A new document holding the listed pages in that order; `doc` is not changed. Outlines,
// OpenAction, StructTreeRoot and PageLabels go unless every page is kept.
pdf::CoreResult<pdf::PdfDocument> extract_pages(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages);

// The page's resources cut to what its content draws with: a direct dictionary whose kinds
// (fonts, pictures and forms, graphics states, colour spaces, patterns, shadings, marked
// properties) name only those, other entries as they were. The page's own resources when that
// cannot be told: content that cannot be decoded, or a form, pattern, soft mask or Type3 font
// that draws with the page's resources for want of its own. For pages leaving the pages they
// shared their resources with.
QPDFObjectHandle resources_drawn(pdf::PdfDocument& doc, pdf::ObjectId page);

// The parts of a split made one at a time, so that each is written and let go before the
// next is made and a split's peak is that of one part whatever their number. `make(k)` is
// called with k from 0 below `count`, in order, at most once each.
struct PartSource {
    std::size_t count = 0;
    std::function<pdf::CoreResult<pdf::PdfDocument>(std::size_t)> make;
    // Writes part k into an open file without making it a document of its own, when the
    // source can (a split's runs of pages); save_parts then uses it instead of `make`.
    std::function<pdf::CoreResult<void>(std::size_t, int, const std::optional<pdf::Protection>&)> write;
};

// Parts of `pages_per_part` pages (at least 1), the last one shorter, cut from a document
// the caller gives away (a file opened only to be split).
pdf::CoreResult<PartSource> split_every_of_copy(pdf::PdfDocument doc, std::size_t pages_per_part,
                                                std::size_t page_count);

// A part for each list of pages (in its order), cut from a document the caller gives away.
pdf::CoreResult<PartSource> extract_parts_of_copy(pdf::PdfDocument doc, std::vector<std::vector<std::size_t>> parts);

// split_every_of_copy's parts all at once, from a copy of `doc`, which is not changed.
pdf::CoreResult<std::vector<pdf::PdfDocument>> split_every(pdf::PdfDocument& doc, std::size_t pages_per_part,
                                                           std::size_t page_count);

// "{prefix}_{k}.pdf" with k (from 1) padded with zeros to the digits of `parts`.
std::string part_file_name(std::string_view prefix, std::size_t k, std::size_t parts);

// The parts of a split or an extract saved to their targets (the parts are changed on the
// way). `cancelled` is asked before each part and once more before any file that was there
// is replaced; a cancel or a failure removes what was written, so no target changes and no
// temporary file stays; false when cancelled. A new file is written in place. A file already
// there is replaced through the temporary file beside it and a rename, after every part is
// written; then the folder's file system is flushed once, as until then a crash could take
// the old file without leaving the new one. New files are not flushed: losing them in a
// crash costs nothing the user had, and the flush would cost more than writing them. A
// rename that fails leaves the parts before it in place and names its part.
struct PartError {
    std::size_t part = 0;
    pdf::CoreError error;
};
pdf::Checked<bool, PartError> save_parts(std::vector<pdf::PdfDocument>& parts,
                                          const std::vector<std::filesystem::path>& targets,
                                          const std::optional<pdf::Protection>& protection,
                                          const std::function<bool()>& cancelled);
// The same for parts made one at a time: each is made after the cancel is asked, written,
// and let go before the next is made. A part that cannot be made fails as one not written.
pdf::Checked<bool, PartError> save_parts(PartSource& parts, const std::vector<std::filesystem::path>& targets,
                                          const std::optional<pdf::Protection>& protection,
                                          const std::function<bool()>& cancelled);

// Adds `angle` degrees to each listed page's rotation (a page listed twice turns twice).
pdf::CoreResult<void> rotate_pages(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages, int angle);

// Fails with a message naming the fault when the page tree loops, has a node without Kids,
// a Count that disagrees with its pages, or no pages reference at all.
pdf::CoreResult<void> check_page_tree(pdf::PdfDocument& doc);

// Puts every page of `other` (which is not changed) into `doc` before the page now at
// `position` (after the last one when beyond it), with everything those pages use under
// new numbers, and merges its form fields.
pdf::CoreResult<void> insert_pages(pdf::PdfDocument& doc, pdf::PdfDocument& other, std::size_t position);

// Inserts after each listed page (ascending) a copy that shares its content and resources;
// its comments are copied too, form widgets stay with the original.
pdf::CoreResult<void> duplicate_pages(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages);

// Inserts an empty page of width × height points after the page `after` (at the end when
// beyond it).
pdf::CoreResult<void> add_blank_page(pdf::PdfDocument& doc, std::size_t after, double width, double height);

// Crops each listed page to the same share of its displayed area: x0 y0 x1 y1 as fractions
// of the displayed width and height from the top-left corner. The page gets a CropBox of its
// own (clipped to the media box) and loses TrimBox, BleedBox and ArtBox. Fails on the first
// page where the area lies outside the page or is under 4 points either way.
pdf::CoreResult<void> crop_pages(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages,
                                 const std::array<double, 4>& fractions);

// Takes the page's own CropBox away (an inherited one stays).
pdf::CoreResult<void> remove_crop(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages);

// insert_pages for a document the caller gives away (a file opened only to be merged): it
// is changed and used up instead of copied first.
pdf::CoreResult<void> insert_pages_of_copy(pdf::PdfDocument& doc, pdf::PdfDocument other, std::size_t position);

// What a file's pages and form became the first time it was merged: its pages, and its
// top-level fields with the names they came with (the merge may have renamed them).
struct MergedFile {
    std::vector<pdf::ObjectId> pages;
    std::vector<std::pair<pdf::ObjectId, QPDFObjectHandle>> fields;
};

// insert_pages_of_copy at the end of `doc`, answering what came over.
pdf::CoreResult<MergedFile> append_pages_of_copy(pdf::PdfDocument& doc, pdf::PdfDocument other);

// Appends another copy of a file merged before: its pages, their annotations and its form
// fields are made anew, as each copy needs its own; contents, fonts, pictures and other
// resources are shared with the first copy. Its fields take free names.
pdf::CoreResult<void> append_again(pdf::PdfDocument& doc, const MergedFile& first);

// Files appended to one document, each read once however often it is named: a file named
// again (the same file, not one of the same name) is copied with append_again.
class FileMerger {
public:
    // `own`: the file `doc` was read from, unchanged since, so that naming it again copies
    // doc's own pages.
    explicit FileMerger(pdf::PdfDocument& doc, const std::optional<std::filesystem::path>& own = std::nullopt);
    // Appends the pages of `file`; `open` reads it when it was not merged before, and its
    // document is used up.
    pdf::CoreResult<void> append(const std::filesystem::path& file,
                                 const std::function<pdf::CoreResult<pdf::PdfDocument>()>& open);

private:
    struct Seen {
        std::uint64_t device = 0, inode = 0;
        MergedFile brought;
    };
    pdf::PdfDocument& doc_;
    std::vector<Seen> seen_;
};

// Merges another document's AcroForm (already copied into `doc`) into doc's: its fields are
// appended, a field whose name is taken is renamed, its DA is taken when doc has none, and
// its DR resources fill in names doc lacks.
pdf::CoreResult<void> merge_form_fields(pdf::PdfDocument& doc, QPDFObjectHandle acroform);

}  // namespace core::pages
