// What the Redact tool keeps for the whole window: the "Word or phrase" being searched for,
// "Also remove metadata", and a report waiting for the place the user picks.
#pragma once

#include <optional>
#include <string>

namespace ui::toolbar {

// A report made and waiting for the place the user picks for it.
struct PendingReport {
    std::string bytes;
    bool verified = false;
};

struct RedactionState {
    std::string redaction_phrase;
    bool remove_metadata = true;
    std::optional<PendingReport> pending_report;
};

}  // namespace ui::toolbar
