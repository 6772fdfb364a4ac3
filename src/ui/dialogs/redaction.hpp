// The two redaction dialogs: "Apply redactions?" before marked content goes for good, and
// "Redaction record" with the steps the document keeps, the report and the record's removal.
#pragma once

#include "ui/dialogs/dialogs.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui::dialogs {

inline constexpr std::string_view kApplyRedactionsTitle = "Apply redactions?";
inline constexpr std::string_view kRedactionRecordTitle = "Redaction record";

// "Everything under the 3 marked areas — ..."; "areas" whatever the count.
std::string redact_confirm_text(std::size_t marks);
// "The picture on page 3 cannot be repainted and will be removed whole."
std::string whole_picture_text(std::uint64_t page);
// 1 confirm, 0 cancel (also Escape), 2 nothing yet.
std::uint8_t redact_confirm_form(float width, std::string_view title, const ApplyRedactionsDialog& dialog);

// "3 areas on 2 pages · 12 characters, ... removed".
std::string step_summary(const core::audit::RedactionStep& step);
void redaction_step_header(std::size_t number, const core::audit::RedactionStep& step, bool clean);
void redaction_steps_list(const std::vector<core::audit::RedactionStep>& steps);
// The choice of the button row: 1 "Save report…", 2 "Remove record from file", 3 "Close".
void redaction_record_buttons(std::uint8_t& choice);
void redaction_record_form(float width, std::string_view title, const RedactionRecordDialog& dialog,
                           std::uint8_t& choice);

std::optional<DialogRequest> apply_redactions_frame(Dialog& slot, ApplyRedactionsDialog dialog);
std::optional<DialogRequest> redaction_record_frame(Dialog& slot, RedactionRecordDialog dialog);

}  // namespace ui::dialogs
