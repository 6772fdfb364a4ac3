/*
 * Puts typed values into text and choice fields of the PDF and queues new appearances for their
 * widgets. Both store functions first refuse records of other kinds, then open one appearance
 * batch, pass the values through store_one and finish the batch. The document's need-appearances
 * flag is cleared last, and an error returns before that point. The failure report at the end is
 * separate and works only on the caller's message list and title set.
 */
#include "core/formscript/fields.hpp"

#include "core/base/utf.hpp"
#include "core/forms/appearance.hpp"
#include "core/forms/forms.hpp"
#include "core/pdf/objects.hpp"

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <vector>

namespace core::formscript {

namespace {

// Writes V and queues the appearances of every widget of the field in the batch.
pdf::CoreResult<void> store_one(pdf::PdfDocument& doc, forms::AppearanceBatch& batch, const forms::FormField& record,
                                std::string_view value, std::optional<std::string_view> formatted) {
    const auto* text = std::get_if<forms::kind::Text>(&record.kind);
    const auto* choice = std::get_if<forms::kind::Choice>(&record.kind);
    std::string display(value);
    if (text && text->password) {
        display.clear();
        // Adds the mark once for each element utf8_decode returns, not once for each byte of the
        // value.
        for (std::size_t n = base::utf8_decode(value).size(); n > 0; --n) display += "\xE2\x80\xA2";
    } else if (choice) {
        // The value is an export text, while the widget shows the display text. With the option
        // ("de", "Germany") the value "de" is drawn as "Germany"; a value that fits no option is
        // drawn as typed.
        auto it = std::find_if(choice->options.begin(), choice->options.end(),
                               [&](const auto& option) { return option.first == value; });
        if (it != choice->options.end()) display = it->second;
    }
    // A password is shown masked and never stored: the file would give it away to anyone.
    if (formatted && !(text && text->password)) display = std::string(*formatted);
    auto stored = pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto field = doc.qpdf().getObject(record.field);
        if (!field.isDictionary()) pdf::throw_pdf_error(pdf::CoreError::not_a_dictionary("the field"));
        if (text && text->password)
            field.removeKey("/V");
        else
            field.replaceKey("/V", pdf::string_to_pdf_text(value));
        // /I holds the indices of the selected options and would still name the old selection
        // beside the new V.
        if (choice) field.removeKey("/I");
        return {};
    });
    if (!stored) return std::unexpected(stored.error());
    std::vector<pdf::ObjectId> widgets;
    forms::collect_widgets(doc, record.field, widgets, 0);
    std::set<pdf::ObjectId> drawn;
    for (const auto& widget : widgets) {
        // A widget a damaged tree lists more than once is drawn once.
        if (!drawn.insert(widget).second) continue;
        pdf::CoreResult<void> queued;
        if (text) {
            queued = batch.add_text(widget, display, text->multiline);
        } else if (choice->combo) {
            queued = batch.add_text(widget, display, false);
        } else {
            // A list draws every option and marks one, so display is not used here. The first
            // option with the export text wins; without a match no row is marked.
            std::vector<std::string> rows;
            std::optional<std::size_t> selected;
            for (std::size_t i = 0; i < choice->options.size(); ++i) {
                rows.push_back(choice->options[i].second);
                if (!selected && choice->options[i].first == value) selected = i;
            }
            queued = batch.add_list(widget, rows, selected);
        }
        if (!queued) return queued;
    }
    return {};
}

// store_one dereferences choice whenever text is null, so records of other kinds must be stopped
// by this test first.
bool takes_text(const forms::FormField& record) {
    return std::holds_alternative<forms::kind::Text>(record.kind) ||
           std::holds_alternative<forms::kind::Choice>(record.kind);
}

}  // namespace

pdf::CoreResult<void> store_field_value(pdf::PdfDocument& doc, const forms::FormField& record, std::string_view value,
                                        std::optional<std::string_view> formatted) {
    if (!takes_text(record)) return std::unexpected(forms::field_takes_no_text());
    auto batch = forms::AppearanceBatch::start(doc);
    if (!batch) return std::unexpected(batch.error());
    if (auto stored = store_one(doc, *batch, record, value, formatted); !stored) return stored;
    if (auto finished = std::move(*batch).finish(); !finished) return finished;
    forms::clear_need_appearances(doc);
    return {};
}

pdf::CoreResult<void> store_field_values(pdf::PdfDocument& doc, const std::vector<FieldValue>& values) {
    // The whole list is checked before anything is written, so one null or unfit field rejects it
    // with the document unchanged.
    for (const auto& v : values)
        if (!v.field || !takes_text(*v.field))
            return std::unexpected(forms::field_takes_no_text());
    if (values.empty()) return {};
    auto batch = forms::AppearanceBatch::start(doc);
    if (!batch) return std::unexpected(batch.error());
    for (const auto& v : values)
        if (auto stored = store_one(doc, *batch, *v.field, v.value, std::nullopt); !stored) return stored;
    if (auto finished = std::move(*batch).finish(); !finished) return finished;
    forms::clear_need_appearances(doc);
    return {};
}

void report_script_failure(std::vector<std::string>& messages, std::set<std::string>& reported, std::string_view title,
                           std::string_view error) {
    // The title counts as reported before the limit is tested, so a failure dropped at 100
    // messages is not added later either.
    if (!reported.emplace(title).second) return;
    if (messages.size() >= 100) return;
    messages.push_back(std::string(title) + " did not finish: " + std::string(error) + ".");
}

}  // namespace core::formscript
