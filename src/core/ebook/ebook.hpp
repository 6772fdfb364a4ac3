// The chapter walk of the e-book importers and the folder of a path in a book.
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
#include <unordered_set>

namespace core::ebook {

// The folder part of a path inside a package, with its final "/"; empty at the top.
std::string_view folder_of(std::string_view path);

// A book's chapters as one flow document, read in order (EPUB spines, Kindle parts).
struct ChapterWalk {
    std::unordered_set<std::string> chapters;  // paths of every chapter links may reach
    // The bytes of a picture by its path in the book; nothing when it is not there.
    std::function<std::optional<std::string>(std::string_view path)> picture;
    package::ConversionBudget* budget = nullptr;
    std::unordered_map<std::string, std::string> aliases;
    size_t read = 0;  // chapters appended so far

    // The chapter at `path` appended, as XML when it is, else as HTML; each after the first
    // starts a page. Markup neither parser reads is skipped (false); past the budget or
    // nested too deeply is an error.
    pdf::CoreResult<bool> append(std::string_view text, const std::string& path, flow::FlowDocument& doc);
    // A chapter that is a picture: a page of its own, which links to `path` reach.
    pdf::CoreResult<void> append_picture_page(std::string picture, const std::string& path, flow::FlowDocument& doc);
    // Links to ids that fell on an anchored paragraph pointed at that paragraph.
    void finish(flow::FlowDocument& doc) const;
};

}  // namespace core::ebook
