#include "core/ebook/epub.hpp"

#include "core/ebook/ebook.hpp"
#include "core/html/html.hpp"
#include "core/package/entries.hpp"
#include "core/package/package.hpp"
#include "core/zip/zip.hpp"

#include <unordered_map>
#include <unordered_set>

namespace core::ebook {

namespace {

pdf::CoreError damaged() { return pdf::CoreError::damaged("This EPUB book is damaged and cannot be read."); }

std::string trimmed(std::string text) {
    text = html::collapse_white_space(text);
    if (text.starts_with(' ')) text.erase(0, 1);
    if (text.ends_with(' ')) text.pop_back();
    return text;
}

std::string first_text(const xml::XmlNode& root, std::string_view local) {
    std::vector<const xml::XmlNode*> found;
    xml::descendants_named(std::span(&root, 1), local, found);
    return found.empty() ? std::string{} : trimmed(xml::text_content(std::span(found.front(), 1)));
}

pdf::CoreResult<xml::XmlNode> read_xml_entry(const zip::Archive& archive, std::string_view name) {
    const auto* entry = zip::find_entry(archive.entries, name);
    if (!entry) return std::unexpected(damaged());
    auto data = zip::read_entry(archive.bytes, *entry);
    if (!data) return std::unexpected(damaged());
    auto root = package::parse_xml_limited(xml::decode_text(*data));
    if (!root) return std::unexpected(damaged());
    return root;
}

// The package document's path as container.xml gives it.
pdf::CoreResult<std::string> package_path(const zip::Archive& archive) {
    auto container = read_xml_entry(archive, "META-INF/container.xml");
    if (!container) return std::unexpected(container.error());
    std::vector<const xml::XmlNode*> rootfiles;
    xml::descendants_named(std::span(&*container, 1), "rootfile", rootfiles);
    std::optional<std::string> any;
    for (const auto* rootfile : rootfiles) {
        auto path = xml::attribute(rootfile->attributes, "full-path");
        if (!path || path->empty()) continue;
        if (xml::attribute(rootfile->attributes, "media-type").value_or("") == "application/oebps-package+xml") {
            return zip::resolve_part_path("", *path);
        }
        if (!any) any = zip::resolve_part_path("", *path);
    }
    if (any) return *any;
    return std::unexpected(damaged());
}

}  // namespace

pdf::CoreResult<flow::FlowDocument> epub_to_flow(std::string_view bytes, package::ConversionBudget& budget) {
    auto archive = zip::Archive::parse(bytes);
    if (!archive)
        return std::unexpected(
            pdf::CoreError::of(archive.error().kind, "The archive cannot be read: " + pdf::core_error_text(archive.error())));
    auto opf_path = package_path(*archive);
    if (!opf_path) return std::unexpected(opf_path.error());
    auto package = read_xml_entry(*archive, *opf_path);
    if (!package) return std::unexpected(package.error());
    const auto opf_folder = folder_of(*opf_path);

    auto doc = html::empty_html_document();
    doc.title = first_text(*package, "title");
    doc.author = first_text(*package, "creator");

    std::unordered_map<std::string, std::string> manifest;
    std::vector<const xml::XmlNode*> items;
    xml::descendants_named(std::span(&*package, 1), "item", items);
    for (const auto* item : items) {
        auto id = xml::attribute(item->attributes, "id");
        auto href = xml::attribute(item->attributes, "href");
        if (id && href) manifest.try_emplace(std::string(*id), zip::resolve_part_path(opf_folder, *href));
    }
    std::vector<std::string> chapters;
    std::unordered_set<std::string> chapter_set;
    std::vector<const xml::XmlNode*> itemrefs;
    xml::descendants_named(std::span(&*package, 1), "itemref", itemrefs);
    for (const auto* itemref : itemrefs) {
        if (xml::attribute(itemref->attributes, "linear").value_or("yes") == "no") continue;
        auto it = manifest.find(std::string(xml::attribute(itemref->attributes, "idref").value_or("")));
        if (it == manifest.end() || !chapter_set.insert(it->second).second) continue;
        chapters.push_back(it->second);
    }

    ChapterWalk walk;
    walk.chapters = std::move(chapter_set);
    walk.budget = &budget;
    walk.picture = [&](std::string_view name) -> std::optional<std::string> {
        const auto* picture = zip::find_entry(archive->entries, name);
        if (!picture || !package::is_picture_name(name)) return std::nullopt;
        // The budget is checked before inflating: a small entry may declare a huge size.
        if (picture->uncompressed_size > budget.pictures_left()) return std::nullopt;
        auto data = zip::read_entry(bytes, *picture);
        if (!data) return std::nullopt;
        return std::move(*data);
    };
    for (const auto& path : chapters) {
        const auto* entry = zip::find_entry(archive->entries, path);
        if (!entry) continue;
        if (!budget.take_text(entry->uncompressed_size)) return std::unexpected(pdf::CoreError::too_large());
        auto data = zip::read_entry(bytes, *entry);
        if (!data) continue;
        if (auto ok = walk.append(xml::decode_text(*data), path, doc); !ok) return std::unexpected(ok.error());
    }
    if (walk.read == 0) return std::unexpected(pdf::CoreError::damaged("This EPUB book has no chapters that can be read."));
    walk.finish(doc);
    return doc;
}

}  // namespace core::ebook
