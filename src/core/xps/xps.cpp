#include "core/xps/xps.hpp"

#include "core/flow/output.hpp"
#include "core/pdf/save.hpp"
#include "core/xps/page.hpp"

namespace core::xps {

namespace {

std::vector<std::string> page_names(const XpsPackage& package) {
    std::optional<std::string> sequence = read_package_rels(package, "/fixedrepresentation");
    if (!sequence) {
        auto all = parts_with_suffix(package, ".fdseq");
        if (!all.empty()) sequence = all.front();
    }
    std::vector<std::string> documents;
    if (sequence) documents = read_source_list(package, *sequence, "DocumentReference");
    if (documents.empty()) documents = parts_with_suffix(package, ".fdoc");
    std::vector<std::string> pages;
    for (size_t i = 0; i < documents.size() && i < max_documents && pages.size() < max_pages; ++i) {
        auto listed = read_source_list(package, documents[i], "PageContent");
        for (auto& name : listed) {
            if (pages.size() == max_pages) break;
            pages.push_back(std::move(name));
        }
    }
    if (pages.empty()) {
        pages = parts_with_suffix(package, ".fpage");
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
    auto output = flow::OutputPdf::create();
    if (!output) return std::unexpected(output.error());
    XpsConversion conversion{.output = std::move(*output), .package = *package};
    size_t drawn = 0;
    for (const auto& page : pages) {
        if (convert_fixed_page(conversion, page)) ++drawn;
        if (conversion.budget.exceeded) return std::unexpected(pdf::CoreError::too_large(kTooLarge));
    }
    if (drawn == 0)
        return std::unexpected(pdf::CoreError::damaged("This XPS document is damaged: none of its pages can be read."));

    std::string title, author;
    if (auto core_name = read_package_rels(*package, "/core-properties")) {
        if (auto core = read_part_xml(*package, *core_name)) {
            bool have_title = false, have_author = false;
            for (const auto& child : core->children) {
                if (!child.is_element()) continue;
                const auto local = xml::local_name(child.name);
                if (local == "title" && !have_title) title = element_text(child), have_title = true;
                if (local == "creator" && !have_author) author = element_text(child), have_author = true;
            }
        }
    }
    auto doc = std::move(conversion.output).finish();
    for (auto& font : conversion.fonts) {
        if (auto ok = std::move(font).embed(doc); !ok) return std::unexpected(ok.error());
    }
    if (auto ok = pdf::set_info_entry(doc, "Title", title); !ok) return std::unexpected(ok.error());
    if (auto ok = pdf::set_info_entry(doc, "Author", author); !ok) return std::unexpected(ok.error());
    return doc;
}

}  // namespace core::xps
