// Arbitrary markup through libxml2's HTML parser (and our XML reader first, as EPUB
// chapters go) and the walk into the flow model: a document or a sentence, never a crash,
// whatever the nesting.
#include "core/html/html.hpp"
#include "core/package/package.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto root = core::package::parse_xml_limited(text);
    if (!root) root = core::html::parse_html(text);
    if (!root) {
        if (root.error().text.empty()) std::abort();
        return 0;
    }
    auto doc = core::html::empty_html_document();
    core::package::ConversionBudget budget;
    core::html::WalkContext context;
    context.name = "chapter.xhtml";
    context.budget = &budget;
    context.picture = [](std::string_view) { return std::optional<std::string>("not a picture"); };
    auto ok = core::html::append_html(*root, context, doc);
    if (!ok && ok.error().text.empty()) std::abort();
    return 0;
}
