/*
 * Turns the bytes of an XPS package into a PDF document. convert_xps opens the package, takes the
 * page list from page_names, draws the pages into the output held by one XpsConversion, then
 * finishes that output, embeds the fonts gathered on the way and sets title and author. page_names
 * follows the chain from package relationship to sequence to documents to pages, and searches the
 * parts by name or type where a link of the chain gives nothing.
 */
#include "core/xps/xps.hpp"

#include "core/flow/output.hpp"
#include "core/pdf/save.hpp"
#include "core/xps/page.hpp"

#include <algorithm>

namespace core::xps {

namespace {

// Parts by their extension, else by the content type the package gives them: a damaged or
// unusual package may name its parts anyhow.
std::vector<std::string> parts_named_or_typed(const XpsPackage& package, std::string_view suffix, std::string_view type) {
    auto found = parts_with_suffix(package, suffix);
    if (found.empty()) found = parts_of_type(package, type);
    return found;
}

// Names come back in the order of the lists, duplicates included, and at most max_pages of them;
// an empty result means that neither the lists nor the search found a page.
std::vector<std::string> page_names(const XpsPackage& package) {
    std::optional<std::string> sequence = read_package_rels(package, "/fixedrepresentation");
    if (!sequence) {
        auto all = parts_named_or_typed(package, ".fdseq", "fixeddocumentsequence");
        if (!all.empty()) sequence = all.front();
    }
    std::vector<std::string> documents;
    if (sequence) documents = read_source_list(package, *sequence, "DocumentReference");
    if (documents.empty()) documents = parts_named_or_typed(package, ".fdoc", "fixeddocument+xml");
    std::vector<std::string> pages;
    for (size_t i = 0; i < documents.size() && i < max_documents && pages.size() < max_pages; ++i) {
        auto listed = read_source_list(package, documents[i], "PageContent");
        for (auto& name : listed) {
            // A document that passes the limit is cut, not refused: with 49,990 pages gathered and
            // 20 listed here, the first 10 are taken.
            if (pages.size() == max_pages) break;
            pages.push_back(std::move(name));
        }
    }
    if (pages.empty()) {
        pages = parts_named_or_typed(package, ".fpage", "fixedpage");
        if (pages.size() > max_pages) pages.resize(max_pages);
    }
    return pages;
}

constexpr const char* kTooLarge = "This XPS document is too large to convert.";

}  // namespace

pdf::CoreResult<pdf::PdfDocument> convert_xps(std::string_view bytes) {
    auto package = open_package(bytes);
    if (!package) return std::unexpected(package.error());
    const auto pages = page_names(*package);
    if (pages.empty()) return std::unexpected(pdf::CoreError::damaged("This XPS document has no pages."));
    std::optional<XpsConversion> conversion;
    size_t drawn = 0;
    auto draw = [&](const std::vector<std::string>& names) -> pdf::CoreResult<void> {
        auto output = flow::OutputPdf::create();
        if (!output) return std::unexpected(output.error());
        // emplace drops the conversion of an earlier run with its output, fonts and budget, so a
        // second run starts afresh.
        conversion.emplace(XpsConversion{.output = std::move(*output), .package = *package});
        for (const auto& page : names) {
            // A page that fails is not counted but does not stop the run; an exceeded budget does,
            // whether or not this page was drawn.
            if (convert_fixed_page(*conversion, page)) ++drawn;
            if (conversion->budget.exceeded) return std::unexpected(pdf::CoreError::too_large(kTooLarge));
        }
        return {};
    };
    if (auto ok = draw(pages); !ok) return std::unexpected(ok.error());
    // Documents that list only pages that cannot be read: the package's other pages are drawn
    // instead, in a new output without the blank pages the listed ones left.
    if (drawn == 0) {
        std::vector<std::string> others;
        for (auto& page : parts_named_or_typed(*package, ".fpage", "fixedpage"))
            if (std::find(pages.begin(), pages.end(), page) == pages.end()) others.push_back(std::move(page));
        if (!others.empty())
            if (auto ok = draw(others); !ok) return std::unexpected(ok.error());
    }
    if (drawn == 0) return std::unexpected(damaged_package_error());

    std::string title, author;
    if (auto core_name = read_package_rels(*package, "/core-properties")) {
        if (auto core = read_part_xml(*package, *core_name)) {
            bool have_title = false, have_author = false;
            for (const auto& child : core->children) {
                if (!child.is_element()) continue;
                const auto local = xml::local_name(child.name);
                // The flag, not the text, marks a title as found, so an empty first title still
                // wins over a later one.
                if (local == "title" && !have_title) title = element_text(child), have_title = true;
                if (local == "creator" && !have_author) author = element_text(child), have_author = true;
            }
        }
    }
    auto doc = std::move(conversion->output).finish();
    // Fonts go in after the drawing is over, once finish() has given the document that receives
    // them; each one is used up by the move.
    for (auto& font : conversion->fonts) {
        if (auto ok = std::move(font).embed(doc); !ok) return std::unexpected(ok.error());
    }
    if (auto ok = pdf::set_info_entry(doc, "Title", title); !ok) return std::unexpected(ok.error());
    if (auto ok = pdf::set_info_entry(doc, "Author", author); !ok) return std::unexpected(ok.error());
    return doc;
}

}  // namespace core::xps
