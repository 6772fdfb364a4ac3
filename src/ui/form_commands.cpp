/*
 * Draws form fields or comments into the pages, each command as one edit of the active document,
 * then clears the selection and builds a notice from the counts in the report. When the edit
 * fails, the command returns before both of these steps.
 */
#include "ui/form_commands.hpp"

#include "core/forms/flatten.hpp"
#include "ui/app.hpp"

#include <string>
#include <vector>

namespace ui {

void flatten_form(App& app) {
    if (!app.active) return;
    auto report = apply_edit(app, [](core::pdf::PdfDocument& pdf) { return core::forms::flatten_form(pdf); });
    if (!report) return;
    // The selected object may be one of those just flattened, so no selection is kept.
    app.selection = NoSelection{};
    std::string text = std::to_string(report->removed) + " fields flattened.";
    if (report->kept_signed > 0) text += " Signed fields stay as they are.";
    if (report->kept_undrawable > 0)
        text += " " + std::to_string(report->kept_undrawable) +
                (report->kept_undrawable == 1 ? " field could not be drawn and stays a field."
                                              : " fields could not be drawn and stay fields.");
    set_status(app, text);
}

void flatten_comments(App& app) {
    if (!app.active) return;
    // The core call takes page indices from zero: three pages give 0, 1 and 2.
    std::vector<std::size_t> pages(app.active->pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = i;
    auto report =
        apply_edit(app, [&](core::pdf::PdfDocument& pdf) { return core::forms::flatten_comments(pdf, pages); });
    if (!report) return;
    app.selection = NoSelection{};
    // With 3 removed and 1 undrawable the notice reads: 3 comments flattened. 1 comment could not
    // be drawn and stays a comment.
    std::string text = std::to_string(report->removed) + (report->removed == 1 ? " comment" : " comments") +
                       " flattened.";
    if (report->kept_undrawable > 0)
        text += " " + std::to_string(report->kept_undrawable) +
                (report->kept_undrawable == 1 ? " comment could not be drawn and stays a comment."
                                              : " comments could not be drawn and stay comments.");
    set_status(app, text);
}

}  // namespace ui
