#include "core/ebook/mobi.hpp"

#include "core/ebook/convert.hpp"
#include "core/ebook/ebook.hpp"
#include "core/html/html.hpp"
#include "core/package/package.hpp"
#include "platform/util/util.hpp"

#include <libxml/xmlerror.h>
#include <mobi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

namespace core::ebook {

namespace {

// The Mobipocket library, opened at the first Kindle book rather than at every start.
#define PELAGRIN_MOBI_CALLS(X) X(mobi_free_rawml) X(mobi_free) X(mobi_get_filemeta_by_type) X(mobi_get_text_maxsize) X(mobi_get_rawml) X(mobi_init_rawml) X(mobi_init) X(mobi_load_file) X(mobi_is_encrypted) X(mobi_exists_mobiheader) X(mobi_parse_rawml_opt) X(mobi_meta_get_title) X(mobi_meta_get_author)

PELAGRIN_CALL_TABLE(MobiCalls, PELAGRIN_MOBI_CALLS)

// Null when the library or one of its calls is missing.
PELAGRIN_OPEN_CALLS(MobiCalls, mobi_calls, "libmobi.so.0", PELAGRIN_MOBI_CALLS)

// libmobi brings libxml2 in; its error handler is set in that same library.
#define PELAGRIN_XML_ERROR_CALLS(X) X(xmlSetGenericErrorFunc)
PELAGRIN_CALL_TABLE(XmlErrorCalls, PELAGRIN_XML_ERROR_CALLS)
PELAGRIN_OPEN_CALLS(XmlErrorCalls, xml_error_calls, "libxml2.so.2", PELAGRIN_XML_ERROR_CALLS)

// Only reached after the entry point found the library.
const MobiCalls& mobi() { return *mobi_calls(); }

struct MobiFree {
    void operator()(MOBIData* m) const { mobi().mobi_free(m); }
};
struct RawmlFree {
    void operator()(MOBIRawml* r) const { mobi().mobi_free_rawml(r); }
};
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
struct CharFree {
    void operator()(char* s) const { std::free(s); }
};

pdf::CoreError damaged() { return pdf::CoreError::damaged_part("e-book"); }

std::string owned_text(char* text) {
    std::unique_ptr<char, CharFree> owner(text);
    return owner ? html::collapse_white_space(owner.get()) : std::string{};
}

// libmobi's own names for the rebuilt files, which its markup links to.
std::string part_name(size_t uid) { return fmt::format("part{:05}.html", uid); }

std::string resource_name(const MOBIPart& part) {
    return fmt::format("resource{:05}.{}", part.uid, mobi().mobi_get_filemeta_by_type(part.type).extension);
}

// PalmDOC without a Mobipocket header: the decoded records are the text itself.
pdf::CoreResult<flow::FlowDocument> palmdoc_text(const MOBIData* m, size_t file_size, package::ConversionBudget& budget) {
    // PalmDOC's compression makes at most five bytes of one, so a header that claims more
    // text than that is not believed (nor allocated for).
    const size_t max = std::min(mobi().mobi_get_text_maxsize(m), file_size * 8);
    if (max == 0 || max > package::ConversionBudget::max_text_bytes || !budget.take_text(max)) {
        return std::unexpected(max == 0 ? damaged() : pdf::CoreError::too_large());
    }
    std::string text(max + 1, '\0');
    size_t length = text.size();
    if (mobi().mobi_get_rawml(m, text.data(), &length) != MOBI_SUCCESS) return std::unexpected(damaged());
    text.resize(std::min(length, max));
    return text_to_flow(decode_text_file(text));
}

// The old form marks its chapter titles only with larger type; its table of contents
// names the places they start, which become headings (and so the outline) when the
// markup has none of its own. Nested entries are the deeper levels.
void headings_from_ncx(const MOBIRawml& rawml, const ChapterWalk& walk, flow::FlowDocument& doc) {
    for (const auto& block : doc.blocks) {
        if (const auto* p = std::get_if<flow::FlowParagraph>(&block.content); p && p->heading) return;
    }
    const MOBIPart* ncx = rawml.resources;
    while (ncx && ncx->type != T_NCX) ncx = ncx->next;
    if (!ncx || !ncx->data) return;
    auto root = package::parse_xml_limited(std::string_view(reinterpret_cast<const char*>(ncx->data), ncx->size));
    if (!root) return;
    std::unordered_map<std::string, uint8_t> levels;
    // (node, depth) pairs, walked without recursion.
    std::vector<std::pair<const xml::XmlNode*, uint8_t>> stack = {{&*root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        const bool point = xml::local_name(node->name) == "navPoint";
        if (point) {
            for (const auto& child : node->children) {
                if (!child.is_element() || xml::local_name(child.name) != "content") continue;
                std::string src(xml::attribute(child.attributes, "src").value_or(""));
                if (auto alias = walk.aliases.find(src); alias != walk.aliases.end()) src = alias->second;
                levels.try_emplace(std::move(src), std::min<uint8_t>(depth + 1, 6));
            }
        }
        for (const auto& child : node->children) {
            if (child.is_element()) stack.emplace_back(&child, static_cast<uint8_t>(depth + (point ? 1 : 0)));
        }
    }
    for (auto& block : doc.blocks) {
        auto* p = std::get_if<flow::FlowParagraph>(&block.content);
        if (!p || !p->anchor) continue;
        if (auto it = levels.find(*p->anchor); it != levels.end()) {
            p->heading = true;
            p->heading_level = it->second;
            p->keep_with_next = true;
        }
    }
}

void ignore_xml_error(void*, const char*, ...) {}

}  // namespace

pdf::CoreError copy_protected_error() {
    return pdf::CoreError::refused("This book is copy-protected and cannot be opened here.");
}

pdf::CoreResult<flow::FlowDocument> mobi_to_flow(std::string_view bytes, package::ConversionBudget& budget) {
    if (bytes.empty()) return std::unexpected(damaged());
    if (!mobi_calls()) {
        return std::unexpected(pdf::CoreError::unsupported(
            "Kindle and Mobipocket books cannot be opened here: the e-book library (libmobi) is not installed."));
    }
    // libmobi writes the table of contents with libxml2, which reports odd characters of a
    // damaged book on stderr; the handler is this thread's own.
    if (const XmlErrorCalls* xml = xml_error_calls()) xml->xmlSetGenericErrorFunc(nullptr, ignore_xml_error);
    std::unique_ptr<MOBIData, MobiFree> m(mobi().mobi_init());
    if (!m) return std::unexpected(damaged());
    {
        // libmobi reads from a stream; the bytes are only read through it.
        std::unique_ptr<FILE, FileClose> file(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"));
        if (!file || mobi().mobi_load_file(m.get(), file.get()) != MOBI_SUCCESS) return std::unexpected(damaged());
    }
    if (mobi().mobi_is_encrypted(m.get())) return std::unexpected(copy_protected_error());
    if (!mobi().mobi_exists_mobiheader(m.get())) return palmdoc_text(m.get(), bytes.size(), budget);

    std::unique_ptr<MOBIRawml, RawmlFree> rawml(mobi().mobi_init_rawml(m.get()));
    if (!rawml) return std::unexpected(damaged());
    if (mobi().mobi_get_text_maxsize(m.get()) > package::ConversionBudget::max_text_bytes)
        return std::unexpected(pdf::CoreError::too_large());
    if (mobi().mobi_parse_rawml_opt(rawml.get(), m.get(), true, false, true) != MOBI_SUCCESS) return std::unexpected(damaged());

    auto doc = html::empty_html_document();
    doc.title = owned_text(mobi().mobi_meta_get_title(m.get()));
    doc.author = owned_text(mobi().mobi_meta_get_author(m.get()));

    std::unordered_map<std::string, const MOBIPart*> pictures;
    for (const MOBIPart* part = rawml->resources; part; part = part->next) {
        const bool drawable = part->type == T_JPG || part->type == T_PNG || part->type == T_GIF || part->type == T_BMP;
        if (drawable) pictures.emplace(resource_name(*part), part);
    }
    ChapterWalk walk;
    walk.budget = &budget;
    for (const MOBIPart* part = rawml->markup; part; part = part->next) {
        if (part->type == T_HTML) walk.chapters.insert(part_name(part->uid));
    }
    walk.picture = [&](std::string_view path) -> std::optional<std::string> {
        auto it = pictures.find(std::string(path));
        if (it == pictures.end() || !it->second->data) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(it->second->data), it->second->size);
    };
    for (const MOBIPart* part = rawml->markup; part; part = part->next) {
        if (part->type != T_HTML || !part->data) continue;
        if (!budget.take_text(part->size)) return std::unexpected(pdf::CoreError::too_large());
        const std::string_view text(reinterpret_cast<const char*>(part->data), part->size);
        if (auto ok = walk.append(text, part_name(part->uid), doc); !ok) return std::unexpected(ok.error());
    }
    if (walk.read == 0) return std::unexpected(pdf::CoreError::damaged("This e-book has no text that can be read."));
    headings_from_ncx(*rawml, walk, doc);
    walk.finish(doc);
    return doc;
}

}  // namespace core::ebook
