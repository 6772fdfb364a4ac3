/*
 * Reads an EPUB book into one flow document. The container names the package document, whose
 * manifest maps ids to parts and whose spine gives the reading order; the parts are then fetched
 * from the archive and sorted by their bytes into picture pages, SVG pages and markup chapters,
 * which `ChapterWalk` appends. One budget is shared by the chapters, pictures and style sheets.
 * Links are settled last, when all the chapters are in the document.
 */
#include "core/ebook/epub.hpp"

#include "core/ebook/ebook.hpp"
#include "core/html/html.hpp"
#include "core/package/entries.hpp"
#include "core/package/package.hpp"
#include "core/package/values.hpp"
#include "core/render/picture.hpp"
#include "core/zip/zip.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace core::ebook {

namespace {

pdf::CoreError damaged() { return pdf::CoreError::damaged_part("EPUB book"); }

// Takes one space off each end, relying on the collapse to have left no more than that.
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

// A part that is missing, cannot be unpacked or cannot be parsed gives the same error, so callers
// need not tell these cases apart.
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
    // The first rootfile with the package media type wins at once. Failing that, the first one
    // with any path is used, so a container with a wrong or absent media type still opens.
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

// One entry of the manifest map, whose key is the item's id. The path is already resolved against
// the package document's folder and can be looked up in the archive as it is.
struct ManifestItem {
    std::string path;
    std::string media_type;
    std::string fallback;  // another item's id
};

// What a reader here can show of an item as its media type names it.
bool shown_media_type(std::string_view type) {
    // Any "image/" type passes, even one that cannot be decoded; that is found out later from the
    // bytes.
    return type == "application/xhtml+xml" || type == "text/html" || type == "image/svg+xml" || type.starts_with("image/");
}

// The item itself, or for a type nothing here shows the first item of its fallback chain
// that one does show; the item itself when none does.
const ManifestItem* shown_item(const std::unordered_map<std::string, ManifestItem>& manifest, const ManifestItem* item) {
    const ManifestItem* at = item;
    // The limit of 16 hops ends a chain that runs in a circle, such as two items naming each other
    // as fallback. The item first asked for is then returned.
    for (int hop = 0; hop < 16 && !shown_media_type(at->media_type); ++hop) {
        auto next = manifest.find(at->fallback);
        if (next == manifest.end()) return item;
        at = &next->second;
    }
    return shown_media_type(at->media_type) ? at : item;
}

// Markup: after white space and a byte-order mark, a '<'.
bool looks_like_markup(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const auto first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '<';
}

// A style sheet or chapter that sets its text top to bottom ("writing-mode: vertical-rl",
// the old "tb-rl", with or without a prefix).
bool writes_vertically(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The name is looked for anywhere in the lowered text, so "-epub-writing-mode" is found as
    // well. The 12 added below is the length of "writing-mode".
    for (size_t at = lower.find("writing-mode"); at != std::string::npos; at = lower.find("writing-mode", at + 1)) {
        size_t k = at + 12;
        while (k < lower.size() && (lower[k] == ' ' || lower[k] == '\t' || lower[k] == '\n' || lower[k] == '\r')) ++k;
        // Without a colon the words are no declaration, and the search goes on behind them.
        if (k >= lower.size() || lower[k] != ':') continue;
        ++k;
        while (k < lower.size() && (lower[k] == ' ' || lower[k] == '\t' || lower[k] == '\n' || lower[k] == '\r' || lower[k] == '"' || lower[k] == '\'')) ++k;
        const std::string_view value = std::string_view(lower).substr(k);
        // "vertical-rl", "vertical-lr" and "tb-rl" count; "horizontal-tb" begins with neither word
        // and does not.
        if (value.starts_with("vertical") || value.starts_with("tb")) return true;
    }
    return false;
}

// Has three outcomes for the caller: not SVG, so try it as a chapter; SVG with a picture, so make
// a page of it; SVG without one, so report it as not shown.
struct SvgPage {
    bool svg = false;                    // the part is an SVG document
    std::optional<std::string> picture;  // the first picture it names that can be read
};

// An SVG page can be shown here when it draws a picture, as covers and comics do.
SvgPage svg_page(std::string_view text, const std::string& path, const ChapterWalk& walk) {
    auto root = package::parse_xml_limited(text);
    if (!root || xml::local_name(root->name) != "svg") return {};
    SvgPage page{true, std::nullopt};
    std::vector<const xml::XmlNode*> images;
    xml::descendants_named(std::span(&*root, 1), "image", images);
    for (const auto* image : images) {
        const auto href = xml::attribute(image->attributes, "href");
        // References with a scheme, such as web addresses and "data:", are passed over; only parts
        // of the book are tried.
        if (!href || zip::uri_scheme(*href) || !walk.picture) continue;
        // The assignment is meant: the first picture that can be read is kept and ends the search.
        if ((page.picture = walk.picture(zip::resolve_part_path(folder_of(path), *href)))) break;
    }
    return page;
}

}  // namespace

pdf::CoreResult<flow::FlowDocument> epub_to_flow(std::string_view bytes, package::ConversionBudget& budget,
                                              std::vector<std::string>* not_shown) {
    auto archive = zip::Archive::parse(bytes);
    if (!archive)
        return std::unexpected(
            pdf::CoreError::unreadable_part("archive", archive.error()));
    auto opf_path = package_path(*archive);
    if (!opf_path) return std::unexpected(opf_path.error());
    auto package = read_xml_entry(*archive, *opf_path);
    if (!package) return std::unexpected(package.error());
    // A view into `opf_path`, which has to stay alive while the manifest is read.
    const auto opf_folder = folder_of(*opf_path);

    auto doc = html::empty_html_document();
    doc.title = first_text(*package, "title");
    doc.author = first_text(*package, "creator");

    std::unordered_map<std::string, ManifestItem> manifest;
    std::vector<std::string> style_sheets;
    std::vector<const xml::XmlNode*> items;
    xml::descendants_named(std::span(&*package, 1), "item", items);
    for (const auto* item : items) {
        auto id = xml::attribute(item->attributes, "id");
        auto href = xml::attribute(item->attributes, "href");
        if (!id || !href) continue;
        ManifestItem entry{zip::resolve_part_path(opf_folder, *href),
                           std::string(xml::attribute(item->attributes, "media-type").value_or("")),
                           std::string(xml::attribute(item->attributes, "fallback").value_or(""))};
        // The path is copied here because the entry is moved into the map next. On a repeated id
        // `try_emplace` keeps the first item.
        if (entry.media_type == "text/css") style_sheets.push_back(entry.path);
        manifest.try_emplace(std::string(*id), std::move(entry));
    }
    // Points into `manifest`, which is complete by now and must not lose items while these
    // pointers are in use.
    std::vector<const ManifestItem*> chapters;
    std::unordered_set<std::string> chapter_set;
    std::vector<const xml::XmlNode*> itemrefs;
    xml::descendants_named(std::span(&*package, 1), "itemref", itemrefs);
    for (const auto* itemref : itemrefs) {
        if (xml::attribute(itemref->attributes, "linear").value_or("yes") == "no") continue;
        auto it = manifest.find(std::string(xml::attribute(itemref->attributes, "idref").value_or("")));
        // An idref without an item is skipped, and so is a path already listed: a spine of a, b, a
        // gives a, b.
        if (it == manifest.end() || !chapter_set.insert(it->second.path).second) continue;
        chapters.push_back(shown_item(manifest, &it->second));
    }

    ChapterWalk walk;
    // Complete before the first chapter is appended, so that links to chapters further on are
    // recognised.
    walk.chapters = std::move(chapter_set);
    walk.budget = &budget;
    // Compares the picture with what the budget has left but takes nothing from it; the SVG branch
    // below charges its picture itself. One that is too large is treated as not there, not as an
    // error.
    walk.picture = [&](std::string_view name) -> std::optional<std::string> {
        const auto* picture = zip::find_entry(archive->entries, name);
        if (!picture || !package::is_picture_name(name)) return std::nullopt;
        // The budget is checked before inflating: a small entry may declare a huge size.
        if (picture->uncompressed_size > budget.pictures_left()) return std::nullopt;
        auto data = zip::read_entry(bytes, *picture);
        if (!data) return std::nullopt;
        return std::move(*data);
    };
    bool vertical = false;
    for (const ManifestItem* chapter : chapters) {
        const std::string& path = chapter->path;
        const auto* entry = zip::find_entry(archive->entries, path);
        if (!entry) continue;
        // What an item is comes from its media type and its bytes, never from its place in
        // the spine: picture books list their pictures there.
        const bool picture_type = chapter->media_type.starts_with("image/") && chapter->media_type != "image/svg+xml";
        // Decided on the declared size, before inflating. Markup is charged to the text budget; an
        // item typed as a picture charges 0 there and is only compared with the pictures left, its
        // real size being taken once it proves decodable.
        if (!budget.take_text(picture_type ? 0 : entry->uncompressed_size) ||
            (picture_type && entry->uncompressed_size > budget.pictures_left()))
            return std::unexpected(pdf::CoreError::too_large());
        auto data = zip::read_entry(bytes, *entry);
        if (!data) {
            if (not_shown) not_shown->push_back(path);
            continue;
        }
        // The bytes overrule the media type: a PNG listed as XHTML still becomes a picture page.
        if (render::is_decodable_picture(*data)) {
            if (!budget.take_picture(data->size())) return std::unexpected(pdf::CoreError::too_large());
            if (auto ok = walk.append_picture_page(std::move(*data), path, doc); !ok) return std::unexpected(ok.error());
            continue;
        }
        const std::string text = picture_type ? std::string() : xml::decode_text(*data);
        // An item typed as a picture that did not decode is not tried as text, and other bytes
        // without a leading '<' are not set as a chapter.
        if (picture_type || !looks_like_markup(text)) {
            if (not_shown) not_shown->push_back(path);
            continue;
        }
        // Must come before `append`, which would parse the SVG as XML and take it for a chapter.
        if (auto svg = svg_page(text, path, walk); svg.svg) {
            if (!svg.picture) {
                if (not_shown) not_shown->push_back(path);
                continue;
            }
            if (!budget.take_picture(svg.picture->size())) return std::unexpected(pdf::CoreError::too_large());
            if (auto ok = walk.append_picture_page(std::move(*svg.picture), path, doc); !ok) return std::unexpected(ok.error());
            continue;
        }
        vertical = vertical || writes_vertically(text);
        auto ok = walk.append(text, path, doc);
        // Two levels of result: an error ends the conversion, while false means this chapter was
        // skipped and is only named.
        if (!ok) return std::unexpected(ok.error());
        if (!*ok && not_shown) not_shown->push_back(path);
    }
    // Counts picture pages as well as markup chapters, so a book made of pictures alone passes.
    if (walk.read == 0) return std::unexpected(pdf::CoreError::damaged("This EPUB book has no chapters that can be read."));
    // Sheets are read only until vertical writing is found, and not at all if a chapter already
    // showed it. One that exceeds the text budget is skipped and does not fail the book, as its
    // only use here is this note.
    for (size_t i = 0; i < style_sheets.size() && !vertical; ++i) {
        const auto* entry = zip::find_entry(archive->entries, style_sheets[i]);
        if (!entry || !budget.take_text(entry->uncompressed_size)) continue;
        if (auto data = zip::read_entry(bytes, *entry)) vertical = writes_vertically(*data);
    }
    if (vertical) doc.left_out = std::string(package::vertical_text_note);
    walk.finish(doc);
    return doc;
}

}  // namespace core::ebook
