// The Redact tool's row: how to mark, the phrase to look for with "Mark all", the marks made
// so far, whether the metadata goes too, applying the marks and the record.
#pragma once

namespace ui {
struct App;
}

namespace ui::tools {

void redact_row(App& app);

}  // namespace ui::tools
