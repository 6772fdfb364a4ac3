// What the probe commands that read scanned pages share: the recognition job run as the
// program runs it, over every page of a document.
#pragma once

#include "core/pdf/document.hpp"
#include "ui/jobs/ocr_job.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace probe_ocr {

// Every message the job sent, in order, for the pages without text of `doc` (read from `bytes`).
std::vector<ui::jobs::OcrJobMessage> read_every_page(core::pdf::PdfDocument& doc,
                                                     core::pdf::SharedBytes bytes,
                                                     std::optional<std::string> language);

}  // namespace probe_ocr
