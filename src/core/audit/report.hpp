// The redaction report: the record of a saved file and what reading it again found, laid
// out as a short PDF to keep with the file.
#pragma once

#include "core/audit/audit.hpp"
#include "core/flow/model.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace core::audit {

inline constexpr std::string_view kNoRecord = "This document has no redaction record.";

// The flow document the report is laid out from; fails only without steps.
pdf::CoreResult<flow::FlowDocument> report_flow(std::string_view file_name, const SavedFileCheck& check);
pdf::CoreResult<pdf::PdfDocument> redaction_report(std::string_view file_name, const SavedFileCheck& check);

// "Contract - redaction report.pdf" for "Contract.pdf".
std::string report_file_name(const std::filesystem::path& saved);

struct MadeReport {
    SavedFileCheck check;
    std::string bytes;  // the report as saved with the full save
};

// Reads the saved file from disk, checks it and lays the report out; nothing is written.
pdf::CoreResult<MadeReport> make_redaction_report(const std::filesystem::path& saved);

}  // namespace core::audit
