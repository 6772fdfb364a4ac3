// Appearance streams of form widgets: check boxes and radio buttons in the house style, and
// the text that text fields, combo boxes and list boxes show, set in an embedded font.
#pragma once

#include "core/content/content.hpp"
#include "core/pdf/document.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::forms {

// A widget's look as its DA string, Q and MK colours give it.
struct WidgetStyle {
    std::optional<content::Colour> background;
    std::optional<content::Colour> border;
    double font_size = 0;  // 0: no size given
    bool fit_size = false;   // DA sets a size of 0: as large as fits
    double border_width = 1; // BS's W, else the third number of Border
    content::Colour text_colour;
    uint8_t alignment = 0;  // 0 left, 1 centre, 2 right
};

WidgetStyle read_widget_style(pdf::PdfDocument& doc, pdf::ObjectId widget);

// A new Form XObject stream holding the content.
pdf::ObjectId form_xobject(pdf::PdfDocument& doc, QPDFObjectHandle bbox, std::string_view content);

// The on and off streams of a check box (a tick) or radio button (a dot) w by h.
std::pair<pdf::ObjectId, pdf::ObjectId> check_box_appearance(pdf::PdfDocument& doc, double w, double h, bool radio);
// Those streams as a widget's AP: N with the on state (named without its "/") and Off.
QPDFObjectHandle on_off_appearance(pdf::PdfDocument& doc, const std::string& on_state, double w, double h, bool radio);
// The AP other readers draw for a check box or radio button of another program that came
// without one, from its MK colours and border width, in a square as high as the widget's
// smaller side: the background and border, and when on a check mark in ZapfDingbats or a dot.
QPDFObjectHandle shown_on_off_appearance(pdf::PdfDocument& doc, pdf::ObjectId widget, const std::string& on_state,
                                         double w, double h, bool radio);

// Appearances of many widgets set in one embedded font: filling a whole form then writes
// one subset font instead of one per widget. Nothing is stored until finish(), which embeds
// the font, then stores each stream and makes it its widget's only normal appearance.
class AppearanceBatch {
public:
    static pdf::CoreResult<AppearanceBatch> start(pdf::PdfDocument& doc);
    AppearanceBatch(AppearanceBatch&&) noexcept;
    AppearanceBatch& operator=(AppearanceBatch&&) noexcept;
    ~AppearanceBatch();

    pdf::CoreResult<void> add_text(pdf::ObjectId widget, std::string_view text, bool multiline);
    // A push button: its MK colours and its caption.
    pdf::CoreResult<void> add_button(pdf::ObjectId widget, std::string_view caption);
    pdf::CoreResult<void> add_list(pdf::ObjectId widget, const std::vector<std::string>& entries,
                                   std::optional<std::size_t> selected);
    pdf::CoreResult<void> finish() &&;

private:
    struct State;
    explicit AppearanceBatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Builds the widget's normal appearance from the text and makes it the widget's only one.
pdf::CoreResult<void> text_field_appearance(pdf::PdfDocument& doc, pdf::ObjectId widget, std::string_view text,
                                            bool multiline);

// The same for a list box: one row per entry from the top, the selected row highlighted.
pdf::CoreResult<void> list_box_appearance(pdf::PdfDocument& doc, pdf::ObjectId widget,
                                          const std::vector<std::string>& entries, std::optional<std::size_t> selected);

}  // namespace core::forms
