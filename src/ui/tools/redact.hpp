// The Redact tool's row: the phrase to look for with "Mark all", and the marks made so far.
#pragma once

namespace ui {
struct App;
}

namespace ui::tools {

// WAITING FOR THE REDACTION ISSUE: the mode buttons "Mark text" and "Mark area", "Also
// remove metadata", "Apply redactions" and "Record" join this row.
void redact_row(App& app);

}  // namespace ui::tools
