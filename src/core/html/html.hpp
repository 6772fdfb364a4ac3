// HTML into the flow model: the markup of web pages and e-book chapters read into a tree
// (our XML reader for XHTML, libxml2's HTML parser for the rest) and walked once, without
// recursion, into paragraphs, tables, lists and pictures. No style sheets are read: the
// look is 11 pt serif on A4 with the usual weights of headings and inline markup.
#pragma once

#include "core/flow/model.hpp"
#include "core/package/budget.hpp"
#include "core/pdf/error.hpp"
#include "core/xml/xml.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace core::html {

// Markup nested this deep is refused, whichever parser read it.
inline constexpr size_t max_html_depth = 256;

// Markup that need not be XML, as libxml2's HTML parser reads it (no network, no entities
// fetched), into our tree. Refuses nesting that reaches max_html_depth.
pdf::CoreResult<xml::XmlNode> parse_html(std::string_view text);

// Where the walk of one document or chapter finds what lies outside it.
struct WalkContext {
    // The name of the document or chapter: the anchors of its ids are "{name}#{id}", and
    // the document itself is anchored at "{name}" when the name is not empty.
    std::string name;
    // An href as the walk should link it: "#..." for a place in the book, the href itself
    // for another site, nothing for no link. Without it, "#id" links into this document
    // and other hrefs stay as written.
    std::function<std::optional<std::string>(std::string_view href)> link;
    // The bytes of a picture an img names; nothing when it cannot be found.
    std::function<std::optional<std::string>(std::string_view src)> picture;
    package::ConversionBudget* budget = nullptr;
    // Ids that fell on a paragraph already anchored, as "{anchor}" of the one it carries;
    // apply_aliases turns links to them into links to that anchor once the book is walked.
    std::unordered_map<std::string, std::string>* aliases = nullptr;
};

// Appends the body of the tree to the document. The budget's texts, blocks and pictures are
// counted; once one is spent the walk stops with "too large or too deeply nested".
pdf::CoreResult<void> append_html(const xml::XmlNode& root, const WalkContext& context, flow::FlowDocument& doc);

void apply_aliases(flow::FlowDocument& doc, const std::unordered_map<std::string, std::string>& aliases);

// The look of every document the walk fills: A4 with 2 cm margins.
flow::FlowDocument empty_html_document();

// A whole HTML file as a document; its title gives the Title.
pdf::CoreResult<flow::FlowDocument> html_to_flow(std::string_view text, package::ConversionBudget& budget);

// The text of the first element of that local name (any case), white space collapsed.
std::string first_text_named(const xml::XmlNode& root, std::string_view local);

// White space as HTML shows it: runs of space, tab, CR, LF and FF are one space.
std::string collapse_white_space(std::string_view text);

}  // namespace core::html
