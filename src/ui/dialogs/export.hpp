// "Export": writes a copy of the document as a Word document, an Excel workbook or plain
// text; the PDF itself is not changed.
#pragma once

#include "ui/dialogs/dialogs.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui::view {
struct Document;
}

namespace ui::dialogs {

inline constexpr std::string_view kExportTitle = "Export";
inline constexpr float kExportWidth = 470;

struct ExportTarget {
    std::string_view title;
    std::string_view extension;
    std::string_view filter_name;
    std::string_view description;
};
inline constexpr std::array<ExportTarget, 3> kExportTargets = {{
    {"Word document (.docx)", "docx", "Word document",
     "Text, headings, lists, tables and pictures as a document you can go on writing in. The layout comes close; it "
     "is not a copy of the page."},
    {"Excel workbook (.xlsx)", "xlsx", "Excel workbook",
     "The tables found on the pages, one sheet per page, with numbers as numbers. Pages without a table become rows "
     "of text."},
    {"Plain text (.txt)", "txt", "Plain text", "The words only, page after page."},
}};

// The target's row; an index above 2 counts as 2.
const ExportTarget& export_target(std::size_t index);

// The document's name with a final ".pdf" or ".PDF" (only these two) taken off, then the
// target's extension: "Contract.PDF" -> "Contract.docx", "report.Pdf" -> "report.Pdf.docx".
std::string export_suggested_name(std::string_view name, std::size_t target);

// The dialog's record for the document: how far its background reader of scanned pages has
// got, taken once; the first target chosen.
ExportChoice export_choice(const view::Document& doc);

// The content; 1 "Export…", 0 "Cancel" or Escape, 2 nothing yet.
std::uint8_t export_form(float width, std::string_view title, std::size_t& target, const ExportChoice& choice);

// Draws the open dialog for this frame; its request once "Export…" was clicked. The dialog
// stays in the slot until the save dialog has answered with a file.
std::optional<DialogRequest> export_frame(Dialog& slot, ExportChoice choice);

}  // namespace ui::dialogs
