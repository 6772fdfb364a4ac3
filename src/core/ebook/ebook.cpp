/*
 * Builds one flow document from a book's chapters, added one call at a time in reading order. The
 * caller fills in the chapter paths, the picture source and the budget before the first chapter;
 * the aliases gathered from all chapters are applied by `finish`, which therefore has to come
 * after the last one.
 */
#include "core/ebook/ebook.hpp"

#include "core/html/html.hpp"
#include "core/package/package.hpp"
#include "core/zip/zip.hpp"

namespace core::ebook {

// "text/a.xhtml" gives "text/". The result is a view into `path` and must not outlive it.
std::string_view folder_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

pdf::CoreResult<bool> ChapterWalk::append(std::string_view text, const std::string& path, flow::FlowDocument& doc) {
    auto root = package::parse_xml_limited(text);
    if (!root) root = html::parse_html(text);
    if (!root) {
        // Told apart by its text: going over the limit stops the whole book, while other
        // unreadable markup only skips this chapter.
        if (root.error().text == pdf::CoreError::too_large().text) return std::unexpected(root.error());
        return false;
    }
    const auto folder = std::string(folder_of(path));
    html::WalkContext context;
    context.name = path;
    context.budget = budget;
    context.aliases = &aliases;
    // Web addresses stay as written; places in the book's chapters become "#{chapter}" or
    // "#{chapter}#{id}"; anything else (a file outside the book) is not linked.
    context.link = [&](std::string_view href) -> std::optional<std::string> {
        if (zip::uri_scheme(href)) return std::string(href);
        const auto hash = href.find('#');
        const auto fragment = hash == std::string_view::npos ? std::string_view{} : href.substr(hash + 1);
        // A bare "#n3" in "a.xhtml" means the chapter itself and becomes "#a.xhtml#n3".
        const auto target = hash == 0 ? path : zip::resolve_part_path(folder, href);
        if (!chapters.contains(target)) return std::nullopt;
        return fragment.empty() ? "#" + target : "#" + target + "#" + zip::percent_decode(fragment);
    };
    context.picture = [&](std::string_view src) -> std::optional<std::string> {
        if (!picture) return std::nullopt;
        return picture(zip::resolve_part_path(folder, src));
    };
    // Picture pages count in `read` too, so a chapter after one also gets its break.
    if (read > 0) {
        if (budget && !budget->take_blocks(1)) return std::unexpected(pdf::CoreError::too_large());
        doc.blocks.push_back({flow::PageBreak{}});
    }
    if (auto ok = html::append_html(*root, context, doc); !ok) return std::unexpected(ok.error());
    ++read;
    return true;
}

pdf::CoreResult<void> ChapterWalk::append_picture_page(std::string picture, const std::string& path, flow::FlowDocument& doc) {
    if (budget && !budget->take_blocks(1)) return std::unexpected(pdf::CoreError::too_large());
    doc.blocks.push_back({flow::PicturePage{std::move(picture), path}});
    ++read;
    return {};
}

void ChapterWalk::finish(flow::FlowDocument& doc) const { html::apply_aliases(doc, aliases); }

}  // namespace core::ebook
