#include "core/ebook/ebook.hpp"

#include "core/html/html.hpp"
#include "core/zip/zip.hpp"

namespace core::ebook {

pdf::CoreResult<xml::XmlNode> parse_xml_limited(std::string_view text) { return xml::parse(text, max_xml_depth); }

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

}  // namespace

std::strong_ordering natural_name_order(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    auto at = [](std::string_view s, size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < a.size() && j < b.size()) {
        if (is_digit(at(a, i)) && is_digit(at(b, j))) {
            size_t a_end = i, b_end = j;
            while (a_end < a.size() && is_digit(at(a, a_end))) ++a_end;
            while (b_end < b.size() && is_digit(at(b, b_end))) ++b_end;
            while (i < a_end && at(a, i) == '0') ++i;
            while (j < b_end && at(b, j) == '0') ++j;
            // Compared as digit strings, so runs of any length never overflow.
            if (auto c = (a_end - i) <=> (b_end - j); c != 0) return c;
            if (auto c = a.substr(i, a_end - i).compare(b.substr(j, b_end - j)); c != 0) return c <=> 0;
            i = a_end;
            j = b_end;
            continue;
        }
        if (auto c = fold(at(a, i)) <=> fold(at(b, j)); c != 0) return c;
        ++i;
        ++j;
    }
    if (auto c = (a.size() - i) <=> (b.size() - j); c != 0) return c;
    return a.compare(b) <=> 0;
}

std::string_view folder_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

pdf::CoreResult<bool> ChapterWalk::append(std::string_view text, const std::string& path, flow::FlowDocument& doc) {
    auto root = parse_xml_limited(text);
    if (!root) root = html::parse_html(text);
    if (!root) {
        if (root.error().text == html::too_large_error().text) return std::unexpected(root.error());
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
        const auto target = hash == 0 ? path : zip::resolve_part_path(folder, href);
        if (!chapters.contains(target)) return std::nullopt;
        return fragment.empty() ? "#" + target : "#" + target + "#" + zip::percent_decode(fragment);
    };
    context.picture = [&](std::string_view src) -> std::optional<std::string> {
        if (!picture) return std::nullopt;
        return picture(zip::resolve_part_path(folder, src));
    };
    if (read > 0) {
        if (budget && !budget->take_blocks(1)) return std::unexpected(too_large_error());
        doc.blocks.push_back({flow::PageBreak{}});
    }
    if (auto ok = html::append_html(*root, context, doc); !ok) return std::unexpected(ok.error());
    ++read;
    return true;
}

void ChapterWalk::finish(flow::FlowDocument& doc) const { html::apply_aliases(doc, aliases); }

}  // namespace core::ebook
