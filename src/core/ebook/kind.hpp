// Deciding from a file's bytes what kind of document it is, before it is opened or converted.
#pragma once

#include "core/pdf/error.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace core::ebook {

// The converters are chosen by value, so the order is fixed.
enum class ImportKind : uint8_t {
    Pdf = 0,
    Word = 1,
    Excel = 2,
    Epub = 3,
    Kindle = 4,
    ComicZip = 5,
    ComicRar = 6,
    Xps = 7,
    Picture = 8,
    Text = 9,
};

// The kind's name in the job's texts ("EPUB book"); empty for a PDF.
std::string_view kind_name(ImportKind kind);
// A short fixed name for tools and logs ("epub").
std::string_view kind_key(ImportKind kind);

// The kind, or the refusal of the file (Unsupported, or Damaged for an empty or broken one)
// with its sentence. `file_name` gives the extension, which matters only for a few refusals
// and the text test.
pdf::CoreResult<ImportKind> decide_kind(std::string_view bytes, std::string_view file_name);

// What the opening says before its usual notice: for a file named .pdf that is something
// else, that it was not a PDF and what it was opened as; empty otherwise.
std::string misnamed_pdf_notice(ImportKind kind, std::string_view file_name);

bool is_epub_mimetype(std::string_view mimetype);

}  // namespace core::ebook
