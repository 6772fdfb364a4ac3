// Picture books: one page per picture, in the order people number pages, each page just
// large enough for its picture.
#pragma once

#include "core/flow/output.hpp"
#include "core/package/entries.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::ebook {

// The import dispatcher calls this for a single picture file, as one entry named "picture",
// and for comic archives with the subject "This comic book".
// Pictures that cannot be shown (unreadable, in a format no decoder here reads, damaged, too
// large) are skipped, their names added to `not_shown` when given; when none can be shown
// the error says how many were damaged.
pdf::CoreResult<pdf::PdfDocument> pictures_to_pdf(std::vector<package::PictureEntry> entries,
                                                  std::string_view subject = "This file",
                                                  std::vector<std::string>* not_shown = nullptr);

// "2 pages could not be shown: 03.webp, 07.webp." naming at most five; empty for none.
std::string pages_not_shown_note(const std::vector<std::string>& names);

// The finished document when the builder holds a page; otherwise "{subject} has no
// pictures that can be shown." with the number of damaged entries when there are any.
pdf::CoreResult<pdf::PdfDocument> finish_picture_book(flow::OutputPdf builder, size_t damaged,
                                                      std::string_view subject);

// Bytes that begin as a PNG or a JPEG does.
bool is_picture_file(std::string_view bytes);

// The page side for a picture side: 0.75 pt per pixel, less when the longer side would
// pass 14,400 pt.
double picture_page_scale(uint32_t width, uint32_t height);

}  // namespace core::ebook
